#pragma once
// CExtensionManager: the one IExtensionManager object of the process.
//
// It reads the catalogue of extension types from the registry once, at construction, keeps one
// IExtensionInfo object per valid Type<N> entry (created through COM only: the manager never
// links to the information classes) and forwards per-type questions to them. Whole-catalogue
// questions (type list, folders, dependency report) it answers itself.
//
// Locking. The catalogue maps are written at construction and by Shutdown only, but a client
// may call Shutdown while other calls are running. So every reader takes `mapLock` just long
// enough to look an object up and add a reference to it; the call into the object happens
// outside the lock, and the reference is released afterwards. Shutdown takes the maps' contents
// out under the lock and releases the objects outside it. No lock is ever held across a call
// into another object, since such a call may come back into the manager.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ExtensionInfo.h>
#include <ExtensionInfoCheck.h>

#include "config/InstallationFindings.h"
#include "config/UnitManufacturerProductMap.h"
#include "foundation/BaseTypeList.h"
#include "foundation/StringEx.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

class CExtensionManager : public ComObjectRoot,
                          public ComCoClass<CExtensionManager, &CLSID_ExtensionManager>,
                          public IExtensionManager,
                          public IExtensionInstallationCheck {
 public:
  // The installation check is the module's own tools' interface, outside the type library.
  using InterfaceMap = ComInterfaceMap<IExtensionManager, IExtensionInstallationCheck>;
  // One manager per process: every creation request gets the same object, never aggregated.
  using ClassFactory = ComClassFactorySingleton<CExtensionManager>;
  static constexpr bool kAggregatable = false;

  CExtensionManager();
  virtual ~CExtensionManager();
  CExtensionManager(const CExtensionManager&) = delete;
  CExtensionManager& operator=(const CExtensionManager&) = delete;

  // --- IExtensionManager, in type-library order ----------------------------------------------
  HRESULT STDMETHODCALLTYPE GetExtensionInstalled(ULONG dwExtensionType, VARIANT_BOOL* pvbExtensionInstalled) override;
  HRESULT STDMETHODCALLTYPE GetExtensionName(ULONG dwExtensionType, BSTR* pbstrExtensionName) override;
  HRESULT STDMETHODCALLTYPE GetExtensionGuid(ULONG dwExtensionType, BSTR* pbstrGuid) override;
  HRESULT STDMETHODCALLTYPE GetAddUnitActiveXXmlCapsString(ULONG dwExtensionType,
                                                           BSTR* pbstrAddUnitActiveXXmlCapsString) override;
  HRESULT STDMETHODCALLTYPE GetUnitManufacturerProductMapXmlString(
      BSTR* pbstrUnitManufacturerProductMapXmlString) override;
  HRESULT STDMETHODCALLTYPE GetDiscoveryGuid(ULONG dwExtensionType, BSTR* pbstrGuid) override;
  HRESULT STDMETHODCALLTYPE GetFWUEGuid(ULONG dwExtensionType, BSTR* pbstrGuid) override;
  HRESULT STDMETHODCALLTYPE GetMaxInstance(ULONG dwExtensionType, ULONG* pdwMaxInstance) override;
  HRESULT STDMETHODCALLTYPE CreateExtension(ULONG dwExtensionType, BSTR* pbstrInstanceGuid, ULONG dwDiscoveryPort,
                                            ULONG* pdwError) override;
  HRESULT STDMETHODCALLTYPE DeleteExtension(ULONG dwExtensionType, BSTR bstrInstanceGuid) override;
  HRESULT STDMETHODCALLTYPE GetExtensionInstanceGuidList(ULONG dwExtensionType, BYTE** ppbExtensionInstanceGuidList,
                                                         INT* pnSize) override;
  HRESULT STDMETHODCALLTYPE GetExtensionInstanceData(ULONG dwExtensionType, BSTR bstrExtensionInstanceGuid,
                                                     ULONG* pdwDiscoveryPort) override;
  HRESULT STDMETHODCALLTYPE GetExtensionTypeList(BYTE** ppbExtensionTypeList, INT* pnSize) override;
  HRESULT STDMETHODCALLTYPE EncryptPassword(BSTR bstrPassword, BSTR* pbstrEncryptedPassword) override;
  HRESULT STDMETHODCALLTYPE GetExtensionsDependencyInfo(BSTR* pbstrDependencyInfo) override;
  HRESULT STDMETHODCALLTYPE Shutdown() override;
  HRESULT STDMETHODCALLTYPE GetCameraPath(BSTR* pbstrPath) override;
  HRESULT STDMETHODCALLTYPE GetExtensionsPath(BSTR* pbstrPath) override;
  HRESULT STDMETHODCALLTYPE GetGenericPlusDriversPath(BSTR* pbstrPath) override;

  // --- IExtensionInstallationCheck (ExtensionManagerCheck.cpp) -------------------------------
  HRESULT STDMETHODCALLTYPE CheckInstallation(IInstallationFindingSink* pSink) override;
  HRESULT STDMETHODCALLTYPE CheckKeyFile(BSTR bstrPath, VARIANT_BOOL vbPrivateKey, BSTR* pbstrProblem) override;

  // --- internal -------------------------------------------------------------------------------
  // The helpers class identifier text of a type (E_INVALIDARG for a null pointer or a type
  // that is not in the catalogue, else the object's result).
  virtual HRESULT GetExtensionHelpersGuid(ULONG dwExtensionType, BSTR* pbstrGuid);

  // The object of a type with a reference of the caller's own (an empty holder when the type
  // is not in the catalogue, or after Shutdown).
  ComPtr<IExtensionInfo> FindExtensionInfo(ULONG dwExtensionType) const;

  // The type numbers of the catalogue, ascending; empty after Shutdown.
  TBaseTypeList<int> GetTypeList() const;

  // The helpers object of a type with a reference of the caller's own, created on first need
  // and kept until Shutdown; an empty holder when the type has no helpers object that can be
  // created (a failed attempt is not remembered), or after Shutdown.
  ComPtr<IExtensionHelpers> GetExtensionHelpers(ULONG dwExtensionType);

 private:
  using TypeMap = std::map<LONG, ComPtr<IExtensionInfo>>;
  using HelperMap = std::map<LONG, ComPtr<IExtensionHelpers>>;

  // One creation of a type's helpers object in progress: its creator fills it in and sets
  // `done`; callers for the same type on other threads wait on `helpersCreated` and take its
  // outcome. A call on the creating thread itself (the new object's SetExtensionType calling
  // back for its own type) would wait for ever, so it is told apart by `creator`.
  struct THelpersCreation {
    std::thread::id creator;
    bool done = false;
    ComPtr<IExtensionHelpers> helpers;
  };

  void LoadCatalogue();
  // The subkeys the catalogue load passed over: the subkey's name and why. Written by the
  // constructor only, so read without a lock.
  std::vector<std::pair<std::u16string, std::u16string>> catalogueSkips;
  // Steps 2 to 5 of obtaining a helpers object, without storing it; called without the lock.
  ComPtr<IExtensionHelpers> CreateExtensionHelpers(ULONG dwExtensionType);
  // A copy of the catalogue, each object with a reference of its own, for calls made outside
  // the lock.
  std::vector<std::pair<LONG, ComPtr<IExtensionInfo>>> SnapshotTypes() const;

  mutable std::mutex mapLock;  // guards the two maps' contents, never held across a call out
  TypeMap typeMap;
  HelperMap helperMap;
  // Types whose helpers object is being created right now, and the signal of each outcome.
  std::map<LONG, std::shared_ptr<THelpersCreation>> helpersInCreation;
  std::condition_variable helpersCreated;
  std::atomic<LONG> shutDown{0};

  // The manufacturer/product map (ExtensionManagerMap.cpp). Every request builds its own map
  // from the files, without any lock, and then swaps it in here: `productMap` is the last
  // request's map. `productMapLock` is held only for the swap, never while files are read.
  // With `findings`, every source passed over is told there too (the installation check).
  void BuildProductMap(TUnitManufacturerProductMap& map, TInstallationFindings* findings = nullptr);
  void AddInstalledExtensionProducts(TUnitManufacturerProductMap& map, TInstallationFindings* findings);
  void AddCameraFileProducts(TUnitManufacturerProductMap& map, TInstallationFindings* findings);
  void AddGenericPlusProducts(TUnitManufacturerProductMap& map, TInstallationFindings* findings);
  // A type whose products stay out of the map, with `why` ("is not installed").
  void ReportTypeOutOfMap(ULONG type, std::u16string_view why, TInstallationFindings& findings);
  std::mutex productMapLock;
  TUnitManufacturerProductMap productMap;
};
