#pragma once
// The type library EXTENSIONINFOLib as C++: its interfaces, the interfaces of the components it
// talks to, and every identifier a client needs. Including this header is all a client does;
// the platform headers it pulls in give COM activation, BSTR, task memory and the registry API.
//
// Interfaces carry default visibility (EXTINFO_EXPORT) so that their type information is one
// across every shared object of a process. Method order is the order of the interface tables
// and must never change.

#include "platform/Platform.h"

// ---------------------------------------------------------------------------------------------
// Library, interface and class identifiers.

// {1864D052-E8CA-406A-9336-DAF3F4957961}, version 5.8, locale 1033.
inline constexpr GUID LIBID_EXTENSIONINFOLib = {0x1864D052, 0xE8CA, 0x406A, {0x93, 0x36, 0xDA, 0xF3, 0xF4, 0x95, 0x79, 0x61}};

// {AEF090E9-8D43-4040-8644-F3ECBFA188B0}
inline constexpr IID IID_IExtensionManager = {0xAEF090E9, 0x8D43, 0x4040, {0x86, 0x44, 0xF3, 0xEC, 0xBF, 0xA1, 0x88, 0xB0}};
// {40A149D1-ED21-49A7-94E6-21B691ECAB09}
inline constexpr IID IID_IExtensionInfo = {0x40A149D1, 0xED21, 0x49A7, {0x94, 0xE6, 0x21, 0xB6, 0x91, 0xEC, 0xAB, 0x09}};
// {30639E8F-28A5-4079-92AE-7CD135356D98}: implemented by each extension's helpers component.
inline constexpr IID IID_IExtensionHelpers = {0x30639E8F, 0x28A5, 0x4079, {0x92, 0xAE, 0x7C, 0xD1, 0x35, 0x35, 0x6D, 0x98}};
// {F8B307C1-94E3-4722-A374-A1CEC2F699C7}: implemented by the Generic Plus driver components.
inline constexpr IID IID_IGenericPlusDriverInfo = {0xF8B307C1, 0x94E3, 0x4722, {0xA3, 0x74, 0xA1, 0xCE, 0xC2, 0xF6, 0x99, 0xC7}};

// {71B156AB-6A14-413A-A7EC-2A4113998C13}: the singleton manager.
inline constexpr CLSID CLSID_ExtensionManager = {0x71B156AB, 0x6A14, 0x413A, {0xA7, 0xEC, 0x2A, 0x41, 0x13, 0x99, 0x8C, 0x13}};

// The catalogue of extension types, below HKEY_LOCAL_MACHINE: a subkey Type<N> per type, holding
// ExtensionName and ExtensionInfoCLSID; the installation's settings are values of the key itself.
inline constexpr const WCHAR* kExtensionCatalogueKey = u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7";

// The 22 extension-information classes, in ascending order of their extension type number.
// {B7A0173F-44E5-4637-9B35-A79C487C25C7}, type 1
inline constexpr CLSID CLSID_VSIPExtensionInfo = {0xB7A0173F, 0x44E5, 0x4637, {0x9B, 0x35, 0xA7, 0x9C, 0x48, 0x7C, 0x25, 0xC7}};
// {6F5965E4-C8F6-4012-AC1E-D51454AA46AA}, type 3
inline constexpr CLSID CLSID_VCSExtensionInfo = {0x6F5965E4, 0xC8F6, 0x4012, {0xAC, 0x1E, 0xD5, 0x14, 0x54, 0xAA, 0x46, 0xAA}};
// {18F2BE0F-D4C5-404B-BBF3-FBEA602D1FC2}, type 4
inline constexpr CLSID CLSID_AxisExtensionInfo = {0x18F2BE0F, 0xD4C5, 0x404B, {0xBB, 0xF3, 0xFB, 0xEA, 0x60, 0x2D, 0x1F, 0xC2}};
// {84031291-F150-443B-9C4B-831341252468}, type 5
inline constexpr CLSID CLSID_UPnPExtensionInfo = {0x84031291, 0xF150, 0x443B, {0x9C, 0x4B, 0x83, 0x13, 0x41, 0x25, 0x24, 0x68}};
// {BFF559A2-97E7-4F2D-9659-0166AE646F01}, type 6
inline constexpr CLSID CLSID_GenericExtensionInfo = {0xBFF559A2, 0x97E7, 0x4F2D, {0x96, 0x59, 0x01, 0x66, 0xAE, 0x64, 0x6F, 0x01}};
// {8E166333-20E4-4406-B3DC-C311CF093DD5}, type 7
inline constexpr CLSID CLSID_GEExtensionInfo = {0x8E166333, 0x20E4, 0x4406, {0xB3, 0xDC, 0xC3, 0x11, 0xCF, 0x09, 0x3D, 0xD5}};
// {2F1175E0-4B7C-465A-9A65-8083A40AC43B}, type 8
inline constexpr CLSID CLSID_SonyExtensionInfo = {0x2F1175E0, 0x4B7C, 0x465A, {0x9A, 0x65, 0x80, 0x83, 0xA4, 0x0A, 0xC4, 0x3B}};
// {6ACA888C-F27F-420C-95E4-617B263C5F2B}, type 9
inline constexpr CLSID CLSID_GEDVMReExtensionInfo = {0x6ACA888C, 0xF27F, 0x420C, {0x95, 0xE4, 0x61, 0x7B, 0x26, 0x3C, 0x5F, 0x2B}};
// {BF09B994-FB81-4F60-9F06-70092ECEA1BB}, type 11
inline constexpr CLSID CLSID_ZeroConfExtensionInfo = {0xBF09B994, 0xFB81, 0x4F60, {0x9F, 0x06, 0x70, 0x09, 0x2E, 0xCE, 0xA1, 0xBB}};
// {300FB78F-A642-4D17-B607-1127A6822423}, type 14
inline constexpr CLSID CLSID_ActiExtensionInfo = {0x300FB78F, 0xA642, 0x4D17, {0xB6, 0x07, 0x11, 0x27, 0xA6, 0x82, 0x24, 0x23}};
// {ABAB9643-018C-4BC7-9489-676F79C8A004}, type 17
inline constexpr CLSID CLSID_VivotekExtensionInfo = {0xABAB9643, 0x018C, 0x4BC7, {0x94, 0x89, 0x67, 0x6F, 0x79, 0xC8, 0xA0, 0x04}};
// {05ED860E-DBFC-4D4C-87AF-B7658554E335}, type 21
inline constexpr CLSID CLSID_ArecontExtensionInfo = {0x05ED860E, 0xDBFC, 0x4D4C, {0x87, 0xAF, 0xB7, 0x65, 0x85, 0x54, 0xE3, 0x35}};
// {3C3CB224-8FF1-4122-BAED-6A788B69E01B}, type 22
inline constexpr CLSID CLSID_PanasonicExtensionInfo = {0x3C3CB224, 0x8FF1, 0x4122, {0xBA, 0xED, 0x6A, 0x78, 0x8B, 0x69, 0xE0, 0x1B}};
// {3931436D-627D-4BF3-8E95-F4CE9CF56600}, type 23
inline constexpr CLSID CLSID_GECamplusIPExtensionInfo = {0x3931436D, 0x627D, 0x4BF3, {0x8E, 0x95, 0xF4, 0xCE, 0x9C, 0xF5, 0x66, 0x00}};
// {0884C1EB-0FDE-4829-A3F4-12FAF8639046}, type 24
inline constexpr CLSID CLSID_GEMegapixelExtensionInfo = {0x0884C1EB, 0x0FDE, 0x4829, {0xA3, 0xF4, 0x12, 0xFA, 0xF8, 0x63, 0x90, 0x46}};
// {272DFBFA-1BE0-417C-9D1F-90F24AD4E944}, type 25
inline constexpr CLSID CLSID_VeltrixExtensionInfo = {0x272DFBFA, 0x1BE0, 0x417C, {0x9D, 0x1F, 0x90, 0xF2, 0x4A, 0xD4, 0xE9, 0x44}};
// {331A7BB4-2D49-4949-98C7-13ED4C6D2E1D}, type 27
inline constexpr CLSID CLSID_TollixExtensionInfo = {0x331A7BB4, 0x2D49, 0x4949, {0x98, 0xC7, 0x13, 0xED, 0x4C, 0x6D, 0x2E, 0x1D}};
// {BEF23374-D2F6-4C03-9321-E93E014AE54B}, type 28
inline constexpr CLSID CLSID_GECamplus2IPExtensionInfo = {0xBEF23374, 0xD2F6, 0x4C03, {0x93, 0x21, 0xE9, 0x3E, 0x01, 0x4A, 0xE5, 0x4B}};
// {BB5B5E65-8AB9-47CC-ABFA-2037BBC32283}, type 29
inline constexpr CLSID CLSID_PelcoExtensionInfo = {0xBB5B5E65, 0x8AB9, 0x47CC, {0xAB, 0xFA, 0x20, 0x37, 0xBB, 0xC3, 0x22, 0x83}};
// {4FFD1157-E388-41C3-B0F2-45B923FF1BA9}, type 30
inline constexpr CLSID CLSID_OptelecomExtensionInfo = {0x4FFD1157, 0xE388, 0x41C3, {0xB0, 0xF2, 0x45, 0xB9, 0x23, 0xFF, 0x1B, 0xA9}};
// {4B6DDE6B-5B9F-4468-BAD1-22CBBDBECD57}, type 31
inline constexpr CLSID CLSID_GenericPlusExtensionInfo = {0x4B6DDE6B, 0x5B9F, 0x4468, {0xBA, 0xD1, 0x22, 0xCB, 0xBD, 0xBE, 0xCD, 0x57}};
// {95C9B88F-0088-4C20-8620-BB5ED4DEB1E2}, type 34
inline constexpr CLSID CLSID_IQeyeExtensionInfo = {0x95C9B88F, 0x0088, 0x4C20, {0x86, 0x20, 0xBB, 0x5E, 0xD4, 0xDE, 0xB1, 0xE2}};

// ---------------------------------------------------------------------------------------------
// IExtensionInfo: what one extension family tells about itself. String results are new BSTRs
// owned by the caller; the variable passed in must hold null or a BSTR the callee may release.
struct EXTINFO_EXPORT IExtensionInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetExtensionInstalled(VARIANT_BOOL* pvbExtensionInstalled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionName(BSTR* pbstrExtensionName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetManufacturerName(BSTR* pbstrManufacturerName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionGuid(BSTR* pbstrGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionHelpersGuid(BSTR* pbstrGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUnitSpecificationsXmlPathString(BSTR* pbstrUnitSpecsXmlPathString) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAddUnitActiveXXmlCapsString(BSTR* pbstrAddUnitActiveXXmlCapsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDiscoveryGuid(BSTR* pbstrGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFWUEGuid(BSTR* pbstrGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxInstance(ULONG* pdwMaxInstance) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionDependencyInfo(BSTR* pbstrDependencyInfo) = 0;

 protected:
  ~IExtensionInfo() = default;
};
EXTINFO_INTERFACE_IID(IExtensionInfo, IID_IExtensionInfo);

// ---------------------------------------------------------------------------------------------
// IExtensionManager: the catalogue of extension types and everything asked of it as a whole.
// Type numbers are 1 to 511.
struct EXTINFO_EXPORT IExtensionManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetExtensionInstalled(ULONG dwExtensionType, VARIANT_BOOL* pvbExtensionInstalled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionName(ULONG dwExtensionType, BSTR* pbstrExtensionName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionGuid(ULONG dwExtensionType, BSTR* pbstrGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAddUnitActiveXXmlCapsString(ULONG dwExtensionType,
                                                                   BSTR* pbstrAddUnitActiveXXmlCapsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUnitManufacturerProductMapXmlString(
      BSTR* pbstrUnitManufacturerProductMapXmlString) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDiscoveryGuid(ULONG dwExtensionType, BSTR* pbstrGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFWUEGuid(ULONG dwExtensionType, BSTR* pbstrGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxInstance(ULONG dwExtensionType, ULONG* pdwMaxInstance) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateExtension(ULONG dwExtensionType, BSTR* pbstrInstanceGuid,
                                                    ULONG dwDiscoveryPort, ULONG* pdwError) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteExtension(ULONG dwExtensionType, BSTR bstrInstanceGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionInstanceGuidList(ULONG dwExtensionType,
                                                                 BYTE** ppbExtensionInstanceGuidList,
                                                                 INT* pnSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionInstanceData(ULONG dwExtensionType, BSTR bstrExtensionInstanceGuid,
                                                             ULONG* pdwDiscoveryPort) = 0;
  // The block is allocated with CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetExtensionTypeList(BYTE** ppbExtensionTypeList, INT* pnSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE EncryptPassword(BSTR bstrPassword, BSTR* pbstrEncryptedPassword) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionsDependencyInfo(BSTR* pbstrDependencyInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCameraPath(BSTR* pbstrPath) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionsPath(BSTR* pbstrPath) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGenericPlusDriversPath(BSTR* pbstrPath) = 0;

 protected:
  ~IExtensionManager() = default;
};
EXTINFO_INTERFACE_IID(IExtensionManager, IID_IExtensionManager);

// ---------------------------------------------------------------------------------------------
// IExtensionHelpers: instance management of one extension, implemented by a component the
// extension's installation provides. The manager calls SetExtensionType once, right after it
// created the object, and forwards everything else unchanged.
struct EXTINFO_EXPORT IExtensionHelpers : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateExtension(BSTR* pbstrInstanceGuid, ULONG dwDiscoveryPort,
                                                    ULONG* pdwError) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteExtension(BSTR bstrInstanceGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionInstanceGuidList(BYTE** ppbExtensionInstanceGuidList,
                                                                 INT* pnSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtensionInstanceData(BSTR bstrExtensionInstanceGuid,
                                                             ULONG* pdwDiscoveryPort) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExtensionType(ULONG dwExtensionType) = 0;

 protected:
  ~IExtensionHelpers() = default;
};
EXTINFO_INTERFACE_IID(IExtensionHelpers, IID_IExtensionHelpers);

// ---------------------------------------------------------------------------------------------
// IGenericPlusDriverInfo: what a Generic Plus driver component tells about itself. The three
// strings are new BSTRs owned and freed by the caller; the dependency report prints the second
// and the third.
struct EXTINFO_EXPORT IGenericPlusDriverInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDriverInfo(BSTR* pbstrDriverName, BSTR* pbstrDriverVersion,
                                                  BSTR* pbstrDriverDescription) = 0;

 protected:
  ~IGenericPlusDriverInfo() = default;
};
EXTINFO_INTERFACE_IID(IGenericPlusDriverInfo, IID_IGenericPlusDriverInfo);

// ---------------------------------------------------------------------------------------------
// TConsoleListener: what a host attaches to the module's console with the export
// Module_SetConsoleListener (null detaches). The module calls its first virtual operation with
// every line of console text, under the console's lock, so the listener must not wait for another
// thread that prints. The listener stays the host's; it must live until it is detached.
class EXTINFO_EXPORT TConsoleListener {
 public:
  virtual void OnConsoleText(const WCHAR* text) = 0;

 protected:
  ~TConsoleListener() = default;
};
