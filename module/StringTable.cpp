/*
 * Holds the module's display texts as one constant table, which both the module object and the
 * Windows resource generator read.
 */
#include "module/StringTable.h"

namespace {

// Texts must stay printable ASCII: the resource generator throws on any character outside 0x20 to
// 0x7E.
constexpr StringTableEntry kStrings[] = {
    {100, u"ExtensionInfo"},
    {101, u"Zero Configuration"},
    {102, u"ACTi"},
    {103, u"Archiver Extensions"},
    {104, u"AXIS"},
    {105, u"Interlogix MPEG-4"},
    {106, u"Interlogix Wavelet/JPEG 2000"},
    {107, u"Generic"},
    {111, u"Sim"},
    {112, u"Sony"},
    {114, u"UPnP"},
    {115, u"Bosch"},
    {116, u"Vivotek"},
    {117, u"Verint"},
    {118, u"VSIPSim"},
    {119, u"Panasonic"},
    {120, u"Arecont"},
    {121, u"Interlogix CamPlus IP"},
    {122, u"Interlogix Megapixel"},
    {123, u"Veltrix"},
    {125, u"Tollix"},
    {126, u"Interlogix CamPlus 2 IP"},
    {127, u"Pelco"},
    {128, u"Siqura"},
    {129, u"Generic Plus"},
    {132, u"IQinVision"},
};

}  // namespace

// The span views static constant data, ready before theModule's constructor reads it.
std::span<const StringTableEntry> ModuleStringTableEntries() { return kStrings; }
