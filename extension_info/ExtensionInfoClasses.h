#pragma once
// The 22 built-in extension information classes. Each is TExtensionInfoBase bound to its
// co-class's CLSID, with the constants of its row of the extension catalogue; only the Generic
// Plus class has code of its own (its dependency report).

#include "extension_info/ExtensionCatalogue.h"
#include "extension_info/ExtensionInfoBase.h"

// A family class whose constants are the catalogue row of `Type`. Its constructor is the
// family constructor: the base with the driver file and name string, then the manufacturer and
// unit specification file where the row has them, then the row's capability presets in order,
// and finally the capability text is built, so that concurrent first requests only read it.
template <class T, const CLSID* Clsid, LONG Type>
class TCatalogueExtensionInfo : public TExtensionInfoBase<T, Clsid> {
  using Base = TExtensionInfoBase<T, Clsid>;

 public:
  static constexpr const extinfo::TExtensionCatalogueEntry& kEntry = extinfo::CatalogueEntry(Type);
  static_assert(kEntry.clsid == Clsid, "a class is bound to the CLSID of its own catalogue row");

  GUID InternalGetExtensionGuid() override { return kEntry.extensionGuid; }
  GUID InternalGetExtensionHelpersGuid() override { return kEntry.helpersGuid; }
  GUID InternalGetDiscoveryGuid() override { return kEntry.discoveryGuid; }
  GUID InternalGetFWUEGuid() override { return kEntry.fwueGuid; }
  ULONG InternalGetMaxInstance() override { return kEntry.maxInstances; }

 protected:
  TCatalogueExtensionInfo() : Base(kEntry.dllFileName, kEntry.nameStringId) {
    if (kEntry.manufacturerName != nullptr) this->manufacturerName = kEntry.manufacturerName;
    if (kEntry.unitSpecificationsXmlFileName != nullptr)
      this->unitSpecificationsXmlFileName = kEntry.unitSpecificationsXmlFileName;
    for (std::size_t i = 0; i < kEntry.presetCount; ++i) {
      const extinfo::TCapsPreset& preset = kEntry.presets[i];
      const int id = preset.tag;
      if (preset.isBool)
        this->addUnitCaps.SetBool(id, preset.value != 0);
      else
        this->addUnitCaps.SetUInt(id, preset.value);
    }
    (void)this->addUnitCaps.GetXml();
  }
};

#define EXTINFO_CATALOGUE_CLASS(ClassName, CoClass, Type)                                        \
  class ClassName : public TCatalogueExtensionInfo<ClassName, &CLSID_##CoClass, Type> {};        \
  static_assert(extinfo::CatalogueEntry(Type).clsid == &CLSID_##CoClass, #ClassName " row")

EXTINFO_CATALOGUE_CLASS(CVSIPExtensionInfo, VSIPExtensionInfo, 1);
EXTINFO_CATALOGUE_CLASS(CVCSExtensionInfo, VCSExtensionInfo, 3);
EXTINFO_CATALOGUE_CLASS(CAxisExtensionInfo, AxisExtensionInfo, 4);
EXTINFO_CATALOGUE_CLASS(CUPnPExtensionInfo, UPnPExtensionInfo, 5);
EXTINFO_CATALOGUE_CLASS(CGenericExtensionInfo, GenericExtensionInfo, 6);
EXTINFO_CATALOGUE_CLASS(CGEExtensionInfo, GEExtensionInfo, 7);
EXTINFO_CATALOGUE_CLASS(CSonyExtensionInfo, SonyExtensionInfo, 8);
EXTINFO_CATALOGUE_CLASS(CGEDVMReExtensionInfo, GEDVMReExtensionInfo, 9);
EXTINFO_CATALOGUE_CLASS(CZeroConfExtensionInfo, ZeroConfExtensionInfo, 11);
EXTINFO_CATALOGUE_CLASS(CActiExtensionInfo, ActiExtensionInfo, 14);
EXTINFO_CATALOGUE_CLASS(CVivotekExtensionInfo, VivotekExtensionInfo, 17);
EXTINFO_CATALOGUE_CLASS(CArecontExtensionInfo, ArecontExtensionInfo, 21);
EXTINFO_CATALOGUE_CLASS(CPanasonicExtensionInfo, PanasonicExtensionInfo, 22);
EXTINFO_CATALOGUE_CLASS(CGECamplusIPExtensionInfo, GECamplusIPExtensionInfo, 23);
EXTINFO_CATALOGUE_CLASS(CGEMegapixelExtensionInfo, GEMegapixelExtensionInfo, 24);
EXTINFO_CATALOGUE_CLASS(CVeltrixExtensionInfo, VeltrixExtensionInfo, 25);
EXTINFO_CATALOGUE_CLASS(CTollixExtensionInfo, TollixExtensionInfo, 27);
EXTINFO_CATALOGUE_CLASS(CGECamplus2IPExtensionInfo, GECamplus2IPExtensionInfo, 28);
EXTINFO_CATALOGUE_CLASS(CPelcoExtensionInfo, PelcoExtensionInfo, 29);
EXTINFO_CATALOGUE_CLASS(COptelecomExtensionInfo, OptelecomExtensionInfo, 30);
EXTINFO_CATALOGUE_CLASS(CIQeyeExtensionInfo, IQeyeExtensionInfo, 34);

#undef EXTINFO_CATALOGUE_CLASS

// Generic Plus lists its installed drivers and whether each driver's component answers.
class CGenericPlusExtensionInfo
    : public TCatalogueExtensionInfo<CGenericPlusExtensionInfo, &CLSID_GenericPlusExtensionInfo, 31> {
 public:
  HRESULT STDMETHODCALLTYPE GetExtensionDependencyInfo(BSTR* pbstrDependencyInfo) override;
};

// The report text itself, built from the drivers folder the manager reports.
TStringEx BuildGenericPlusDependencyReport();
