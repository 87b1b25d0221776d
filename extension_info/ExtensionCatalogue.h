#pragma once
// The extension catalogue: every constant that distinguishes the 22 built-in extension
// information classes, in one table. The classes read their names, files, GUIDs, limits and
// capability presets from it; the module's registration scripts read their co-class names,
// CLSIDs, script resources, type numbers and registry names from it. Nothing else repeats
// these values.

#include <array>
#include <cstddef>

#include <ExtensionInfo.h>
#include "platform/HexDigits.h"

#include "config/AddUnitActiveXXmlCaps.h"

namespace extinfo {

// The tag ids of the add-unit capability document, as the document itself numbers them.
using TCapsTag = TAddUnitActiveXXmlCaps::TagId;

// One capability value a vendor constructor sets, applied in table order after the base
// defaults. A boolean tag takes `value` != 0.
struct TCapsPreset {
  TCapsTag tag;
  bool isBool;
  DWORD value;
};

constexpr TCapsPreset PresetBool(TCapsTag tag, bool value) { return {tag, true, value ? 1u : 0u}; }
constexpr TCapsPreset PresetUInt(TCapsTag tag, DWORD value) { return {tag, false, value}; }

inline constexpr std::size_t kMaxCapsPresets = 8;

namespace detail {

constexpr DWORD HexDigit(char c) {
  const int value = HexDigitValue(c);
  if (value < 0) throw "not a hexadecimal digit";  // a compile-time error in a constant expression
  return static_cast<DWORD>(value);
}

constexpr DWORD HexField(const char* text, int count) {
  DWORD value = 0;
  for (int i = 0; i < count; ++i) value = (value << 4) | HexDigit(text[i]);
  return value;
}

}  // namespace detail

// A GUID from its braced registry text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", evaluated at
// compile time, so the table reads as the identifiers are written everywhere else.
consteval GUID GuidFromText(const char (&text)[39]) {
  if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
      text[37] != '}')
    throw "not a braced GUID text";
  GUID guid{};
  guid.Data1 = detail::HexField(text + 1, 8);
  guid.Data2 = static_cast<WORD>(detail::HexField(text + 10, 4));
  guid.Data3 = static_cast<WORD>(detail::HexField(text + 15, 4));
  guid.Data4[0] = static_cast<BYTE>(detail::HexField(text + 20, 2));
  guid.Data4[1] = static_cast<BYTE>(detail::HexField(text + 22, 2));
  for (int i = 0; i < 6; ++i) guid.Data4[2 + i] = static_cast<BYTE>(detail::HexField(text + 25 + 2 * i, 2));
  return guid;
}

// One built-in extension family. Null texts stay in the null state (the methods that hand
// them out return a null BSTR).
struct TExtensionCatalogueEntry {
  LONG type;                           // registry type number, Type<N>
  const char* className;               // C++ class, for messages
  const WCHAR* coClassName;            // co-class of EXTENSIONINFOLib, also the ProgID stem
  const CLSID* clsid;                  // CLSID_<co-class>
  WORD scriptResourceId;               // registry script resource of the class
  const WCHAR* registryExtensionName;  // ExtensionName written into the catalogue key
  UINT nameStringId;                   // display name in the module's string table
  const WCHAR* manufacturerName;
  const WCHAR* dllFileName;            // driver file whose presence means "installed"
  const WCHAR* unitSpecificationsXmlFileName;
  GUID extensionGuid;
  GUID helpersGuid;                    // CLSID of the extension's helpers component
  GUID discoveryGuid;
  GUID fwueGuid;
  ULONG maxInstances;
  std::size_t presetCount;
  std::array<TCapsPreset, kMaxCapsPresets> presets;
};

namespace catalogue_rows {
// The tag names read as the table is written, in this namespace only.
using enum TAddUnitActiveXXmlCaps::TagId;

// Ordered by type number, the order in which the manager walks the types.
inline constexpr std::array<TExtensionCatalogueEntry, 22> kRows{{
    {1, "CVSIPExtensionInfo", u"VSIPExtensionInfo", &CLSID_VSIPExtensionInfo, 233, u"Verint", 117, u"Verint",
     u"VSIPExtension.dll", u"VSIPExtension.xml", GuidFromText("{729C0047-CFDA-45CD-A180-80C16821E994}"),
     GuidFromText("{2B74A3C5-6561-473C-B682-AC5A8D64444B}"), GuidFromText("{441B77E8-BFB6-41C5-909D-0AF01D47670A}"),
     GuidFromText("{C6EBFB87-BEF0-441D-A865-A89BBC061C6D}"), 10, 8,
     {PresetBool(CmdPort, false), PresetBool(CmdPortRange, false), PresetBool(DiscPort, true),
      PresetBool(SSL, true), PresetBool(DefCredentials, false), PresetBool(Username, false),
      PresetBool(Password, false), PresetUInt(DiscPortDef, 5510)}},
    {3, "CVCSExtensionInfo", u"VCSExtensionInfo", &CLSID_VCSExtensionInfo, 229, u"Bosch", 115, u"Bosch",
     u"VCSExtension.dll", u"VCSExtension.xml", GuidFromText("{A2FBA514-5AAA-41D4-B8EB-466FB59CBF75}"),
     GuidFromText("{BE02D185-F312-429B-B52F-934C3BF024C6}"), GuidFromText("{E662D368-9884-4C4F-BE39-4EC2D2C70EC9}"),
     GuidFromText("{B5A242C5-A149-4E4D-915F-7416D2778639}"), 10, 5,
     {PresetBool(Username, false), PresetBool(CmdPort, false), PresetBool(CmdPortRange, false),
      PresetBool(DiscPort, true), PresetUInt(DiscPortDef, 1800)}},
    {4, "CAxisExtensionInfo", u"AxisExtensionInfo", &CLSID_AxisExtensionInfo, 207, u"AXIS", 104, u"Axis",
     u"AxisExtension.dll", u"AxisExtension.xml", GuidFromText("{96CA8B74-22D0-401A-9733-D279E7287096}"),
     GuidFromText("{63EA481F-28B7-414F-B066-1133DDC50BFE}"), GuidFromText("{F56AF111-BE99-4CB6-ACA2-BC194ABBF08E}"),
     GuidFromText("{F55A507F-8172-4D97-9BEB-F3F7E1957253}"), 1, 1, {PresetBool(SSL, true)}},
    {5, "CUPnPExtensionInfo", u"UPnPExtensionInfo", &CLSID_UPnPExtensionInfo, 227, u"UPnP", 114, nullptr,
     u"UPnPExtension.dll", nullptr, GUID_NULL, GuidFromText("{599C86C4-FA0A-4873-ACBA-F2CAA2B718DC}"),
     GuidFromText("{B882BB9F-D07A-42A5-80C3-3FF08C8E62F5}"), GUID_NULL, 0, 0, {}},
    {6, "CGenericExtensionInfo", u"GenericExtensionInfo", &CLSID_GenericExtensionInfo, 213, u"Generic", 107, nullptr,
     u"GenericExtension.dll", nullptr, GuidFromText("{ED4E380C-56E8-439B-908A-6F7F6021BF11}"),
     GuidFromText("{7099921A-214B-4EA1-BC88-C41EFFCDE249}"), GUID_NULL, GUID_NULL, 1, 0, {}},
    {7, "CGEExtensionInfo", u"GEExtensionInfo", &CLSID_GEExtensionInfo, 209, u"GE MPEG-4", 105, u"Interlogix",
     u"GEExtension.dll", u"GEExtension.xml", GuidFromText("{459697FF-8F44-45A1-8295-B162DB548B59}"),
     GuidFromText("{9F0FB7CF-1107-4353-9696-E3B406C03CFB}"), GuidFromText("{3CCC08B2-EE13-4292-9852-6EC124A958D8}"),
     GuidFromText("{9BCABDDB-B495-41BC-A38D-8697B5D981A7}"), 10, 5,
     {PresetBool(Username, false), PresetUInt(CmdPortDef, 1024), PresetUInt(SCmdPortDef, 0),
      PresetBool(DiscPort, true), PresetUInt(DiscPortDef, 8092)}},
    {8, "CSonyExtensionInfo", u"SonyExtensionInfo", &CLSID_SonyExtensionInfo, 223, u"Sony", 112, u"Sony",
     u"SonyExtension.dll", u"SonyExtension.xml", GuidFromText("{954BB99C-07AB-41A9-851C-A62D9E9EABCB}"),
     GuidFromText("{EE2AB287-A632-47E2-9021-E259DEC3CCDD}"), GuidFromText("{E34A5FF5-F1B4-49B7-AB49-F6F3D34F7C2C}"),
     GuidFromText("{52242522-D114-47B5-B074-FD1057E9CAE9}"), 1, 1, {PresetBool(SSL, true)}},
    {9, "CGEDVMReExtensionInfo", u"GEDVMReExtensionInfo", &CLSID_GEDVMReExtensionInfo, 211, u"GE Wavelet/JPEG 2000",
     106, u"Interlogix", u"GEExtension.dll", u"GEDVMReExtension.xml",
     GuidFromText("{087E4EA3-07EB-4A5A-84BE-4E3007723916}"), GuidFromText("{06B48439-496D-4E23-9A75-DD5DBBE86ED0}"),
     GUID_NULL, GUID_NULL, 1, 3,
     {PresetBool(Username, false), PresetUInt(CmdPortDef, 1024), PresetUInt(SCmdPortDef, 0)}},
    {11, "CZeroConfExtensionInfo", u"ZeroConfExtensionInfo", &CLSID_ZeroConfExtensionInfo, 201,
     u"Zero Configuration", 101, nullptr, u"ZeroConfExtension.dll", nullptr, GUID_NULL,
     GuidFromText("{541F453A-7401-4150-9E8E-DD7A8F01FD39}"), GuidFromText("{0751706F-BC92-4AB9-91D0-E1C6C60E1C00}"),
     GUID_NULL, 0, 0, {}},
    {14, "CActiExtensionInfo", u"ActiExtensionInfo", &CLSID_ActiExtensionInfo, 203, u"ACTi", 102, u"ACTi",
     u"ActiExtension.dll", u"ActiExtension.xml", GuidFromText("{C42E4F3C-126D-43FD-8E7C-791368EF271F}"),
     GuidFromText("{5D3C92D4-C02C-43AB-8C4D-7CFFD6032F80}"), GuidFromText("{80F1949B-8070-431F-9A0E-13BF9F55BC79}"),
     GuidFromText("{180913CD-259F-4149-A710-59A47CDB6764}"), 10, 2,
     {PresetBool(DiscPort, true), PresetUInt(DiscPortDef, 6005)}},
    {17, "CVivotekExtensionInfo", u"VivotekExtensionInfo", &CLSID_VivotekExtensionInfo, 231, u"Vivotek", 116,
     u"Vivotek", u"VivotekExtension.dll", u"VivotekExtension.xml",
     GuidFromText("{FE016C5B-323A-430A-A671-097A6FB7CE2A}"), GuidFromText("{FF336628-E052-4AF1-8ED6-151A52B37EF5}"),
     GuidFromText("{4C7A46E2-C74B-4555-8560-5AF9D5C2DFAF}"), GUID_NULL, 1, 0, {}},
    {21, "CArecontExtensionInfo", u"ArecontExtensionInfo", &CLSID_ArecontExtensionInfo, 271, u"Arecont", 120,
     u"Arecont", u"ArecontExtension.dll", u"ArecontExtension.xml",
     GuidFromText("{364F777E-F278-41E5-8244-FC5D4B6D9F27}"), GuidFromText("{8057BC3E-62E7-4FC1-884C-9B203DF1354D}"),
     GuidFromText("{92B5D73D-201E-4EBA-ADD3-83A275F6081E}"), GUID_NULL, 1, 0, {}},
    {22, "CPanasonicExtensionInfo", u"PanasonicExtensionInfo", &CLSID_PanasonicExtensionInfo, 236, u"Panasonic",
     119, u"Panasonic", u"PanasonicExtension.dll", u"PanasonicExtension.xml",
     GuidFromText("{49CAADC5-1D08-4B4F-8489-460CEB8E276E}"), GuidFromText("{5701F182-E6B2-4DD1-B9E7-737AF26C329E}"),
     GuidFromText("{85905DD8-74DB-4E1E-A746-ED88A3763DE0}"), GUID_NULL, 1, 1, {PresetBool(SSL, true)}},
    {23, "CGECamplusIPExtensionInfo", u"GECamplusIPExtensionInfo", &CLSID_GECamplusIPExtensionInfo, 272,
     u"GE CamPlus IP", 121, u"Interlogix", u"GECamplusIPExtension.dll", u"GECamplusIPExtension.xml",
     GuidFromText("{2ADE69D8-27BB-4C0B-897A-658C62F3BD2F}"), GuidFromText("{A5A206BD-4BB0-410C-91D6-018AC2D91FBF}"),
     GuidFromText("{050E0B0E-DC3A-4117-9E2A-898AE49DE5C1}"), GuidFromText("{180913CD-259F-4149-A710-59A47CDB6764}"),
     10, 2, {PresetBool(DiscPort, true), PresetUInt(DiscPortDef, 6005)}},
    {24, "CGEMegapixelExtensionInfo", u"GEMegapixelExtensionInfo", &CLSID_GEMegapixelExtensionInfo, 273,
     u"GE Megapixel", 122, u"Interlogix", u"GEMegapixelExtension.dll", u"GEMegapixelExtension.xml",
     GuidFromText("{1135C2BC-6FCF-4629-904F-169D3607463D}"), GuidFromText("{E9AD4B8D-0176-4965-933E-5711FF269732}"),
     GuidFromText("{591BC75C-8940-4B87-BCB1-617398045C76}"), GUID_NULL, 1, 0, {}},
    {25, "CVeltrixExtensionInfo", u"VeltrixExtensionInfo", &CLSID_VeltrixExtensionInfo, 275, u"Veltrix", 123,
     nullptr, u"VeltrixExtension.dll", u"VeltrixExtension.xml", GuidFromText("{36363A49-5420-421F-B33D-7C2A104C5977}"),
     GuidFromText("{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}"), GuidFromText("{63DCA98A-8B86-4176-92A2-C33CFE48E92B}"),
     GUID_NULL, 1, 1, {PresetBool(SSL, true)}},
    {27, "CTollixExtensionInfo", u"TollixExtensionInfo", &CLSID_TollixExtensionInfo, 276, u"Tollix", 125, u"Tollix",
     u"TollixExtension.dll", u"TollixExtension.xml", GuidFromText("{1B04D89C-79B2-469F-980F-3428278FF2C2}"),
     GuidFromText("{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}"), GUID_NULL, GUID_NULL, 1, 0, {}},
    {28, "CGECamplus2IPExtensionInfo", u"GECamplus2IPExtensionInfo", &CLSID_GECamplus2IPExtensionInfo, 277,
     u"GE CamPlus 2 IP", 126, u"Interlogix", u"GECamplus2IPExtension.dll", u"GECamplus2IPExtension.xml",
     GuidFromText("{F08AA309-5F0B-4C2C-A244-33E69240EE80}"), GuidFromText("{064F0823-35B1-40A4-BE86-420BF22BEB54}"),
     GuidFromText("{46A553FA-8D51-48EF-A60C-D4EED58D1104}"), GUID_NULL, 1, 0, {}},
    {29, "CPelcoExtensionInfo", u"PelcoExtensionInfo", &CLSID_PelcoExtensionInfo, 278, u"Pelco", 127, u"Pelco",
     u"PelcoExtension.dll", u"PelcoExtension.xml", GuidFromText("{C2323E6F-F8A1-4CEF-8EDE-39A2B1F3290F}"),
     GuidFromText("{583B02C9-B083-46B4-888B-BB19EB661D99}"), GuidFromText("{E305D17D-9F88-4E52-A608-4617C41DA33D}"),
     GUID_NULL, 1, 2, {PresetBool(CmdPort, false), PresetBool(CmdPortRange, false)}},
    {30, "COptelecomExtensionInfo", u"OptelecomExtensionInfo", &CLSID_OptelecomExtensionInfo, 279, u"Optelecom-NKF",
     128, u"Siqura", u"OptelecomExtension.dll", u"OptelecomExtension.xml",
     GuidFromText("{5D25172A-71AC-4B35-9051-6F58C73E279D}"), GuidFromText("{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}"),
     GUID_NULL, GUID_NULL, 1, 0, {}},
    {31, "CGenericPlusExtensionInfo", u"GenericPlusExtensionInfo", &CLSID_GenericPlusExtensionInfo, 281,
     u"Generic Plus", 129, nullptr, u"GenericPlusExtension.dll", nullptr,
     GuidFromText("{D9F12102-A63F-4F0C-B90F-E801C9A8A325}"), GuidFromText("{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}"),
     GuidFromText("{5B8DA5B0-D473-4995-B888-91EA47FA4BDA}"), GuidFromText("{6C348870-B493-425A-AE94-EFCD0D35F5A0}"),
     1, 0, {}},
    {34, "CIQeyeExtensionInfo", u"IQeyeExtensionInfo", &CLSID_IQeyeExtensionInfo, 283, u"IQinVision", 132,
     u"IQinVision", u"IQeyeExtension.dll", u"IQeyeExtension.xml",
     GuidFromText("{D59D4C80-8DCD-42FA-A59A-57D47E9DE710}"), GuidFromText("{91BB3CBE-914F-4650-878E-3A7E92B7688A}"),
     GuidFromText("{17EFCD18-8016-4157-9786-EAEDD78EA4AF}"), GUID_NULL, 1, 0, {}},
}};

}  // namespace catalogue_rows

inline constexpr const std::array<TExtensionCatalogueEntry, 22>& kExtensionCatalogue = catalogue_rows::kRows;

// The entry of a type number; a compile-time error (in a constant expression) when the
// catalogue has none.
constexpr const TExtensionCatalogueEntry& CatalogueEntry(LONG type) {
  for (const TExtensionCatalogueEntry& entry : kExtensionCatalogue)
    if (entry.type == type) return entry;
  throw "no such extension type in the catalogue";
}

// Every entry's preset count fits its preset array and every type is in 1..511, ascending.
consteval bool CatalogueIsWellFormed() {
  LONG previous = 0;
  for (const TExtensionCatalogueEntry& entry : kExtensionCatalogue) {
    if (entry.presetCount > kMaxCapsPresets) return false;
    if (entry.type <= previous || entry.type > 511) return false;
    previous = entry.type;
  }
  return true;
}
static_assert(CatalogueIsWellFormed(), "catalogue types ascend within 1..511 and presets fit");

}  // namespace extinfo
