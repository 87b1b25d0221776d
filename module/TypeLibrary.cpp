/*
 * Describes the type library in constant tables and hands them out through two accessors. The
 * library description goes to the COM module definition, while the Windows resource generator
 * combines it with the co-class list to write the IDL library block.
 */
#include "module/TypeLibrary.h"

#include <ExtensionInfo.h>

namespace {

// The IDL generator does not read this table: it takes the interface definitions from its input
// file and picks each co-class's interface by comparing CLSIDs.
constexpr TypeLibInterface kInterfaces[] = {
    {&IID_IExtensionManager, u"IExtensionManager"},
    {&IID_IExtensionInfo, u"IExtensionInfo"},
};

// The generator turns 5, 8 and 1033 into version(5.8) and lcid(1033). The help string spells the
// version out again, so a change of number has to be made in both places.
constexpr TypeLibDescription kLibrary = {
    &LIBID_EXTENSIONINFOLib, 5, 8, 1033, u"Veltrix ExtensionInfo 5.8 Type Library", kInterfaces,
};

// In the library's order; every help string is the co-class name and " Class". Registration of
// a type library writes nothing for co-classes: their keys come from the registry scripts.
constexpr TypeLibCoClass kCoClasses[] = {
    {&CLSID_ExtensionManager, u"ExtensionManager", u"ExtensionManager Class"},
    {&CLSID_VSIPExtensionInfo, u"VSIPExtensionInfo", u"VSIPExtensionInfo Class"},
    {&CLSID_VCSExtensionInfo, u"VCSExtensionInfo", u"VCSExtensionInfo Class"},
    {&CLSID_AxisExtensionInfo, u"AxisExtensionInfo", u"AxisExtensionInfo Class"},
    {&CLSID_UPnPExtensionInfo, u"UPnPExtensionInfo", u"UPnPExtensionInfo Class"},
    {&CLSID_GenericExtensionInfo, u"GenericExtensionInfo", u"GenericExtensionInfo Class"},
    {&CLSID_GEExtensionInfo, u"GEExtensionInfo", u"GEExtensionInfo Class"},
    {&CLSID_SonyExtensionInfo, u"SonyExtensionInfo", u"SonyExtensionInfo Class"},
    {&CLSID_GEDVMReExtensionInfo, u"GEDVMReExtensionInfo", u"GEDVMReExtensionInfo Class"},
    {&CLSID_ZeroConfExtensionInfo, u"ZeroConfExtensionInfo", u"ZeroConfExtensionInfo Class"},
    {&CLSID_ActiExtensionInfo, u"ActiExtensionInfo", u"ActiExtensionInfo Class"},
    {&CLSID_VivotekExtensionInfo, u"VivotekExtensionInfo", u"VivotekExtensionInfo Class"},
    {&CLSID_ArecontExtensionInfo, u"ArecontExtensionInfo", u"ArecontExtensionInfo Class"},
    {&CLSID_PanasonicExtensionInfo, u"PanasonicExtensionInfo", u"PanasonicExtensionInfo Class"},
    {&CLSID_GECamplusIPExtensionInfo, u"GECamplusIPExtensionInfo", u"GECamplusIPExtensionInfo Class"},
    {&CLSID_GEMegapixelExtensionInfo, u"GEMegapixelExtensionInfo", u"GEMegapixelExtensionInfo Class"},
    {&CLSID_VeltrixExtensionInfo, u"VeltrixExtensionInfo", u"VeltrixExtensionInfo Class"},
    {&CLSID_TollixExtensionInfo, u"TollixExtensionInfo", u"TollixExtensionInfo Class"},
    {&CLSID_GECamplus2IPExtensionInfo, u"GECamplus2IPExtensionInfo", u"GECamplus2IPExtensionInfo Class"},
    {&CLSID_PelcoExtensionInfo, u"PelcoExtensionInfo", u"PelcoExtensionInfo Class"},
    {&CLSID_OptelecomExtensionInfo, u"OptelecomExtensionInfo", u"OptelecomExtensionInfo Class"},
    {&CLSID_GenericPlusExtensionInfo, u"GenericPlusExtensionInfo", u"GenericPlusExtensionInfo Class"},
    {&CLSID_IQeyeExtensionInfo, u"IQeyeExtensionInfo", u"IQeyeExtensionInfo Class"},
};

}  // namespace

// Returns a reference to the one static object, because the module definition keeps its address
// rather than a copy.
const TypeLibDescription& ExtensionInfoTypeLibrary() { return kLibrary; }
// The order of the span is the order of the coclass blocks in the generated IDL; the manager is
// recognised there by its CLSID, not by its first position.
std::span<const TypeLibCoClass> ExtensionInfoCoClasses() { return kCoClasses; }
