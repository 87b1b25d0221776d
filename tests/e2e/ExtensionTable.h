/*
 * Holds the expected answers as constant data, one row for each of the 22 extension types, with
 * the capability values nested in it. A test takes a row, calls the module with its type or clsid
 * and compares what comes back with the other fields; CapsDocument first turns the nested values
 * into the full text. Rows are filled by position, so the field order of both structs and the
 * value order in every row have to change together. The type numbers have gaps, and tests use some
 * of these as unknown types.
 */
#pragma once
// What every built-in extension answers, written down here independently of the module's own
// catalogue, so that a wrong value in the module shows.

#include <array>

#include <ExtensionInfo.h>

namespace e2e {

// Filled by position, so two swapped bools still compile. Type 3, for example, has {false, false,
// true, false, true, false, true, 80, 1800, 443}, which sets discPort, defCredentials and password
// and gives the ports 80, 1800 and 443.
struct ExpectedCaps {
  // A false flag does not remove anything from the document: its element is still written, with
  // "0".
  bool cmdPort, cmdPortRange, discPort, ssl, defCredentials, username, password;
  // The port numbers are written whatever the flags say. Type 1 has cmdPort false and still
  // expects 80, and type 3 has ssl false and still expects 443. Only discPortDef follows its flag
  // in this table: it is 0 in each row where discPort is false.
  unsigned cmdPortDef, discPortDef, sCmdPortDef;
};

// The text fields point to string literals, so copying a row, as the test parameters do, copies
// pointers whose targets last for the whole run.
struct ExpectedExtension {
  // The key passed to the manager's methods. It is not an index: type 4 is in the third row. It
  // must be unique, since test names are made from it.
  ULONG type;
  // In each row this is the name of the CLSID constant without its "CLSID_" prefix.
  const char16_t* coClass;
  // Points to the constant instead of repeating its value. Tests dereference it without a check,
  // so no row may leave it null.
  const CLSID* clsid;
  // Kept apart from displayName because the two can differ: type 7 has "GE MPEG-4" here and
  // "Interlogix MPEG-4" there, and type 30 has "Optelecom-NKF" and "Siqura".
  const char16_t* registryName;
  // Expected from GetExtensionName, with the same text through the manager and through the class.
  const char16_t* displayName;    // from the string table
  // Null for types 5, 6, 11, 25 and 31.
  const char16_t* manufacturer;   // null: a null BSTR
  // A bare file name without a folder. It is not unique, as types 7 and 9 share one DLL and so
  // count as installed together.
  const char16_t* dllFileName;
  // Null for types 5, 6, 11 and 31. It is independent of the manufacturer: type 25 has a file but
  // no manufacturer. Nor does it have to match the DLL name, as type 9 shows with
  // GEDVMReExtension.xml beside GEExtension.dll.
  const char16_t* unitSpecFile;   // null: a null BSTR
  // GUIDs are compared as text, so the braces and the upper-case digits count. Types 5 and 11 have
  // kNull here, and they are also the two with a limit of 0.
  const char16_t* extensionGuid;
  // Not an identifier of the type: types 25, 27, 30 and 31 share one value.
  const char16_t* helpersGuid;
  // kNull for types 6, 9, 27 and 30. It does not go with caps.discPort: type 4 has a GUID here
  // although its discPort is false.
  const char16_t* discoveryGuid;
  // kNull for most rows. Types 14 and 23 share one value, so it does not identify a type either.
  const char16_t* fwueGuid;
  // One of 0, 1 and 10 in this table. A test that gives its variable a start value should choose
  // some other number.
  ULONG maxInstances;
  ExpectedCaps caps;
};

// The text of the all-zero GUID, which the module must return as a real string. It is not the same
// as nullptr in a row, which stands for a null BSTR.
inline constexpr const char16_t* kNull = u"{00000000-0000-0000-0000-000000000000}";

// clang-format off
inline const std::array<ExpectedExtension, 22> kExpectedExtensions{{
  {1, u"VSIPExtensionInfo", &CLSID_VSIPExtensionInfo, u"Verint", u"Verint", u"Verint", u"VSIPExtension.dll", u"VSIPExtension.xml",
   u"{729C0047-CFDA-45CD-A180-80C16821E994}", u"{2B74A3C5-6561-473C-B682-AC5A8D64444B}", u"{441B77E8-BFB6-41C5-909D-0AF01D47670A}", u"{C6EBFB87-BEF0-441D-A865-A89BBC061C6D}", 10,
   {false, false, true, true, false, false, false, 80, 5510, 443}},
  {3, u"VCSExtensionInfo", &CLSID_VCSExtensionInfo, u"Bosch", u"Bosch", u"Bosch", u"VCSExtension.dll", u"VCSExtension.xml",
   u"{A2FBA514-5AAA-41D4-B8EB-466FB59CBF75}", u"{BE02D185-F312-429B-B52F-934C3BF024C6}", u"{E662D368-9884-4C4F-BE39-4EC2D2C70EC9}", u"{B5A242C5-A149-4E4D-915F-7416D2778639}", 10,
   {false, false, true, false, true, false, true, 80, 1800, 443}},
  {4, u"AxisExtensionInfo", &CLSID_AxisExtensionInfo, u"AXIS", u"AXIS", u"Axis", u"AxisExtension.dll", u"AxisExtension.xml",
   u"{96CA8B74-22D0-401A-9733-D279E7287096}", u"{63EA481F-28B7-414F-B066-1133DDC50BFE}", u"{F56AF111-BE99-4CB6-ACA2-BC194ABBF08E}", u"{F55A507F-8172-4D97-9BEB-F3F7E1957253}", 1,
   {true, true, false, true, true, true, true, 80, 0, 443}},
  {5, u"UPnPExtensionInfo", &CLSID_UPnPExtensionInfo, u"UPnP", u"UPnP", nullptr, u"UPnPExtension.dll", nullptr,
   kNull, u"{599C86C4-FA0A-4873-ACBA-F2CAA2B718DC}", u"{B882BB9F-D07A-42A5-80C3-3FF08C8E62F5}", kNull, 0,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {6, u"GenericExtensionInfo", &CLSID_GenericExtensionInfo, u"Generic", u"Generic", nullptr, u"GenericExtension.dll", nullptr,
   u"{ED4E380C-56E8-439B-908A-6F7F6021BF11}", u"{7099921A-214B-4EA1-BC88-C41EFFCDE249}", kNull, kNull, 1,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {7, u"GEExtensionInfo", &CLSID_GEExtensionInfo, u"GE MPEG-4", u"Interlogix MPEG-4", u"Interlogix", u"GEExtension.dll", u"GEExtension.xml",
   u"{459697FF-8F44-45A1-8295-B162DB548B59}", u"{9F0FB7CF-1107-4353-9696-E3B406C03CFB}", u"{3CCC08B2-EE13-4292-9852-6EC124A958D8}", u"{9BCABDDB-B495-41BC-A38D-8697B5D981A7}", 10,
   {true, true, true, false, true, false, true, 1024, 8092, 0}},
  {8, u"SonyExtensionInfo", &CLSID_SonyExtensionInfo, u"Sony", u"Sony", u"Sony", u"SonyExtension.dll", u"SonyExtension.xml",
   u"{954BB99C-07AB-41A9-851C-A62D9E9EABCB}", u"{EE2AB287-A632-47E2-9021-E259DEC3CCDD}", u"{E34A5FF5-F1B4-49B7-AB49-F6F3D34F7C2C}", u"{52242522-D114-47B5-B074-FD1057E9CAE9}", 1,
   {true, true, false, true, true, true, true, 80, 0, 443}},
  {9, u"GEDVMReExtensionInfo", &CLSID_GEDVMReExtensionInfo, u"GE Wavelet/JPEG 2000", u"Interlogix Wavelet/JPEG 2000", u"Interlogix", u"GEExtension.dll", u"GEDVMReExtension.xml",
   u"{087E4EA3-07EB-4A5A-84BE-4E3007723916}", u"{06B48439-496D-4E23-9A75-DD5DBBE86ED0}", kNull, kNull, 1,
   {true, true, false, false, true, false, true, 1024, 0, 0}},
  {11, u"ZeroConfExtensionInfo", &CLSID_ZeroConfExtensionInfo, u"Zero Configuration", u"Zero Configuration", nullptr, u"ZeroConfExtension.dll", nullptr,
   kNull, u"{541F453A-7401-4150-9E8E-DD7A8F01FD39}", u"{0751706F-BC92-4AB9-91D0-E1C6C60E1C00}", kNull, 0,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {14, u"ActiExtensionInfo", &CLSID_ActiExtensionInfo, u"ACTi", u"ACTi", u"ACTi", u"ActiExtension.dll", u"ActiExtension.xml",
   u"{C42E4F3C-126D-43FD-8E7C-791368EF271F}", u"{5D3C92D4-C02C-43AB-8C4D-7CFFD6032F80}", u"{80F1949B-8070-431F-9A0E-13BF9F55BC79}", u"{180913CD-259F-4149-A710-59A47CDB6764}", 10,
   {true, true, true, false, true, true, true, 80, 6005, 443}},
  {17, u"VivotekExtensionInfo", &CLSID_VivotekExtensionInfo, u"Vivotek", u"Vivotek", u"Vivotek", u"VivotekExtension.dll", u"VivotekExtension.xml",
   u"{FE016C5B-323A-430A-A671-097A6FB7CE2A}", u"{FF336628-E052-4AF1-8ED6-151A52B37EF5}", u"{4C7A46E2-C74B-4555-8560-5AF9D5C2DFAF}", kNull, 1,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {21, u"ArecontExtensionInfo", &CLSID_ArecontExtensionInfo, u"Arecont", u"Arecont", u"Arecont", u"ArecontExtension.dll", u"ArecontExtension.xml",
   u"{364F777E-F278-41E5-8244-FC5D4B6D9F27}", u"{8057BC3E-62E7-4FC1-884C-9B203DF1354D}", u"{92B5D73D-201E-4EBA-ADD3-83A275F6081E}", kNull, 1,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {22, u"PanasonicExtensionInfo", &CLSID_PanasonicExtensionInfo, u"Panasonic", u"Panasonic", u"Panasonic", u"PanasonicExtension.dll", u"PanasonicExtension.xml",
   u"{49CAADC5-1D08-4B4F-8489-460CEB8E276E}", u"{5701F182-E6B2-4DD1-B9E7-737AF26C329E}", u"{85905DD8-74DB-4E1E-A746-ED88A3763DE0}", kNull, 1,
   {true, true, false, true, true, true, true, 80, 0, 443}},
  {23, u"GECamplusIPExtensionInfo", &CLSID_GECamplusIPExtensionInfo, u"GE CamPlus IP", u"Interlogix CamPlus IP", u"Interlogix", u"GECamplusIPExtension.dll", u"GECamplusIPExtension.xml",
   u"{2ADE69D8-27BB-4C0B-897A-658C62F3BD2F}", u"{A5A206BD-4BB0-410C-91D6-018AC2D91FBF}", u"{050E0B0E-DC3A-4117-9E2A-898AE49DE5C1}", u"{180913CD-259F-4149-A710-59A47CDB6764}", 10,
   {true, true, true, false, true, true, true, 80, 6005, 443}},
  {24, u"GEMegapixelExtensionInfo", &CLSID_GEMegapixelExtensionInfo, u"GE Megapixel", u"Interlogix Megapixel", u"Interlogix", u"GEMegapixelExtension.dll", u"GEMegapixelExtension.xml",
   u"{1135C2BC-6FCF-4629-904F-169D3607463D}", u"{E9AD4B8D-0176-4965-933E-5711FF269732}", u"{591BC75C-8940-4B87-BCB1-617398045C76}", kNull, 1,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {25, u"VeltrixExtensionInfo", &CLSID_VeltrixExtensionInfo, u"Veltrix", u"Veltrix", nullptr, u"VeltrixExtension.dll", u"VeltrixExtension.xml",
   u"{36363A49-5420-421F-B33D-7C2A104C5977}", u"{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}", u"{63DCA98A-8B86-4176-92A2-C33CFE48E92B}", kNull, 1,
   {true, true, false, true, true, true, true, 80, 0, 443}},
  {27, u"TollixExtensionInfo", &CLSID_TollixExtensionInfo, u"Tollix", u"Tollix", u"Tollix", u"TollixExtension.dll", u"TollixExtension.xml",
   u"{1B04D89C-79B2-469F-980F-3428278FF2C2}", u"{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}", kNull, kNull, 1,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {28, u"GECamplus2IPExtensionInfo", &CLSID_GECamplus2IPExtensionInfo, u"GE CamPlus 2 IP", u"Interlogix CamPlus 2 IP", u"Interlogix", u"GECamplus2IPExtension.dll", u"GECamplus2IPExtension.xml",
   u"{F08AA309-5F0B-4C2C-A244-33E69240EE80}", u"{064F0823-35B1-40A4-BE86-420BF22BEB54}", u"{46A553FA-8D51-48EF-A60C-D4EED58D1104}", kNull, 1,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {29, u"PelcoExtensionInfo", &CLSID_PelcoExtensionInfo, u"Pelco", u"Pelco", u"Pelco", u"PelcoExtension.dll", u"PelcoExtension.xml",
   u"{C2323E6F-F8A1-4CEF-8EDE-39A2B1F3290F}", u"{583B02C9-B083-46B4-888B-BB19EB661D99}", u"{E305D17D-9F88-4E52-A608-4617C41DA33D}", kNull, 1,
   {false, false, false, false, true, true, true, 80, 0, 443}},
  {30, u"OptelecomExtensionInfo", &CLSID_OptelecomExtensionInfo, u"Optelecom-NKF", u"Siqura", u"Siqura", u"OptelecomExtension.dll", u"OptelecomExtension.xml",
   u"{5D25172A-71AC-4B35-9051-6F58C73E279D}", u"{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}", kNull, kNull, 1,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {31, u"GenericPlusExtensionInfo", &CLSID_GenericPlusExtensionInfo, u"Generic Plus", u"Generic Plus", nullptr, u"GenericPlusExtension.dll", nullptr,
   u"{D9F12102-A63F-4F0C-B90F-E801C9A8A325}", u"{B0E0F21B-127E-4A46-AB73-41EA30B7CBB0}", u"{5B8DA5B0-D473-4995-B888-91EA47FA4BDA}", u"{6C348870-B493-425A-AE94-EFCD0D35F5A0}", 1,
   {true, true, false, false, true, true, true, 80, 0, 443}},
  {34, u"IQeyeExtensionInfo", &CLSID_IQeyeExtensionInfo, u"IQinVision", u"IQinVision", u"IQinVision", u"IQeyeExtension.dll", u"IQeyeExtension.xml",
   u"{D59D4C80-8DCD-42FA-A59A-57D47E9DE710}", u"{91BB3CBE-914F-4650-878E-3A7E92B7688A}", u"{17EFCD18-8016-4157-9786-EAEDD78EA4AF}", kNull, 1,
   {true, true, false, false, true, true, true, 80, 0, 443}},
}};
// clang-format on

// The capability document the values describe: the twelve elements in table order, bools as
// "1"/"0", on one line.
std::u16string CapsDocument(const ExpectedCaps& caps);

}  // namespace e2e
