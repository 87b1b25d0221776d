/*
 * Defines a product record as a table of typed XML elements, handed to the TXmlConfig base
 * together with the root name. The long constructor first builds the default record and then
 * stores its arguments over it by tag id. The static accessors give out the same table and its
 * length without an object.
 */
#include "config/UnitProductInfo.h"

#include <iterator>

namespace {

using Product = TUnitProductInfo;

const TXmlConfigTag kTags[] = {
    {Product::Manufacturer, XmlConfigString, u"Manufacturer", TXmlConfigData(u"")},
    {Product::ProductName, XmlConfigString, u"ProductName", TXmlConfigData(u"")},
    {Product::Description, XmlConfigString, u"Description", TXmlConfigData(u"")},
    {Product::Integration, XmlConfigString, u"Integration", TXmlConfigData(u"")},
    {Product::ConfigFile, XmlConfigString, u"ConfigFile", TXmlConfigData(u"")},
    {Product::ExtensionId, XmlConfigUInt, u"ExtensionId", TXmlConfigData(0u)},
    {Product::SupportsManualAdd, XmlConfigBool, u"SupportsManualAdd", TXmlConfigData(true)},
    {Product::SupportsBrevantaAdd, XmlConfigBool, u"SupportsBrevantaAdd", TXmlConfigData(true)},
    {Product::IsDefaultProduct, XmlConfigBool, u"IsDefaultProduct", TXmlConfigData(false)},
    {Product::DiscoveryName, XmlConfigString, u"DiscoveryName", TXmlConfigData(u"")},
    {Product::SupportsIPv6, XmlConfigBool, u"SupportsIPv6", TXmlConfigData(false)},
};

const WCHAR kRootName[] = u"UnitProductInfoXmlConfig";

}  // namespace

// TagCount() is static, so it may be called here, before the base is constructed.
TUnitProductInfo::TUnitProductInfo() : TXmlConfig(kTags, TagCount(), kRootName) {}

TUnitProductInfo::TUnitProductInfo(const TStringEx& manufacturer, const TStringEx& productName,
                                   const TStringEx& configFile, const TStringEx& description,
                                   const TStringEx& integration, UINT extensionId, bool supportsManualAdd,
                                   bool supportsBrevantaAdd, bool isDefaultProduct, const TStringEx& discoveryName,
                                   bool supportsIPv6)
    : TUnitProductInfo() {
  // Values are stored by id, so these calls need not follow the parameter order. Callers must
  // follow it: the first five parameters share one type, and swapping configFile and description
  // would still compile.
  SetString(Manufacturer, manufacturer);
  SetString(ProductName, productName);
  SetString(ConfigFile, configFile);
  SetString(Description, description);
  SetString(Integration, integration);
  SetUInt(ExtensionId, extensionId);
  SetBool(SupportsManualAdd, supportsManualAdd);
  SetBool(SupportsBrevantaAdd, supportsBrevantaAdd);
  SetBool(IsDefaultProduct, isDefaultProduct);
  SetString(DiscoveryName, discoveryName);
  SetBool(SupportsIPv6, supportsIPv6);
}

TUnitProductInfo::~TUnitProductInfo() = default;

const TXmlConfigTag* TUnitProductInfo::Tags() { return kTags; }

// Taken from the array itself, so a row added to kTags is counted without a second edit; the
// present rows give 11, for ids 0 to 10.
int TUnitProductInfo::TagCount() { return static_cast<int>(std::size(kTags)); }
