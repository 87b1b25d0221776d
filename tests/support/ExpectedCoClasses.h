#pragma once
// What the module declares, for the tests of its type library and of its registration.

namespace extinfo::test {

// The module's 23 co-classes in type-library order, with their CLSIDs as registration writes
// them (lower case) and whether they are programmable (have a ProgID). Written down here, apart
// from the module's catalogue, so that a wrong entry there shows.
struct ExpectedCoClass {
  const char16_t* coClass;
  const char16_t* clsid;
  bool programmable;
};

inline constexpr ExpectedCoClass kExpectedCoClasses[] = {
    {u"ExtensionManager", u"{71b156ab-6a14-413a-a7ec-2a4113998c13}", false},
    {u"VSIPExtensionInfo", u"{b7a0173f-44e5-4637-9b35-a79c487c25c7}", true},
    {u"VCSExtensionInfo", u"{6f5965e4-c8f6-4012-ac1e-d51454aa46aa}", true},
    {u"AxisExtensionInfo", u"{18f2be0f-d4c5-404b-bbf3-fbea602d1fc2}", true},
    {u"UPnPExtensionInfo", u"{84031291-f150-443b-9c4b-831341252468}", true},
    {u"GenericExtensionInfo", u"{bff559a2-97e7-4f2d-9659-0166ae646f01}", true},
    {u"GEExtensionInfo", u"{8e166333-20e4-4406-b3dc-c311cf093dd5}", true},
    {u"SonyExtensionInfo", u"{2f1175e0-4b7c-465a-9a65-8083a40ac43b}", true},
    {u"GEDVMReExtensionInfo", u"{6aca888c-f27f-420c-95e4-617b263c5f2b}", true},
    {u"ZeroConfExtensionInfo", u"{bf09b994-fb81-4f60-9f06-70092ecea1bb}", true},
    {u"ActiExtensionInfo", u"{300fb78f-a642-4d17-b607-1127a6822423}", true},
    {u"VivotekExtensionInfo", u"{abab9643-018c-4bc7-9489-676f79c8a004}", true},
    {u"ArecontExtensionInfo", u"{05ed860e-dbfc-4d4c-87af-b7658554e335}", true},
    {u"PanasonicExtensionInfo", u"{3c3cb224-8ff1-4122-baed-6a788b69e01b}", true},
    {u"GECamplusIPExtensionInfo", u"{3931436d-627d-4bf3-8e95-f4ce9cf56600}", true},
    {u"GEMegapixelExtensionInfo", u"{0884c1eb-0fde-4829-a3f4-12faf8639046}", true},
    {u"VeltrixExtensionInfo", u"{272dfbfa-1be0-417c-9d1f-90f24ad4e944}", true},
    {u"TollixExtensionInfo", u"{331a7bb4-2d49-4949-98c7-13ed4c6d2e1d}", true},
    {u"GECamplus2IPExtensionInfo", u"{bef23374-d2f6-4c03-9321-e93e014ae54b}", true},
    {u"PelcoExtensionInfo", u"{bb5b5e65-8ab9-47cc-abfa-2037bbc32283}", true},
    {u"OptelecomExtensionInfo", u"{4ffd1157-e388-41c3-b0f2-45b923ff1ba9}", true},
    {u"GenericPlusExtensionInfo", u"{4b6dde6b-5b9f-4468-bad1-22cbbdbecd57}", true},
    {u"IQeyeExtensionInfo", u"{95c9b88f-0088-4c20-8620-bb5ed4deb1e2}", true},
};

}  // namespace extinfo::test
