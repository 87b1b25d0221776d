#include "config/UnitProductSources.h"

#include <string>
#include <string_view>
#include <utility>

#include "config/AddGenericPlusUnitXmlConfig.h"
#include "config/AddGenericUnitXmlConfig.h"
#include "config/ParserMemory.h"
#include "config/UnitProductList.h"
#include "foundation/FileSystem.h"
#include "xml/WideXml.h"

namespace {

// Whether a manufacturer read from a file names one: the system's texts end at their first
// zero unit, so one that begins with a (decoded) zero is no manufacturer at all.
bool NamesAManufacturer(std::u16string_view manufacturer) {
  return !manufacturer.empty() && manufacturer.front() != u'\0';
}

// The row of `id` in a document class's table; every id asked for here is in its table.
const TXmlConfigTag& TagOf(const TXmlConfigTag* tags, int count, int id) {
  for (int row = 0; row < count; ++row)
    if (tags[row].id == id) return tags[row];
  return tags[0];  // not reached: the ids come from the class's own enumeration
}

// A document of one configuration class read from its file: the values come from the parsed
// root as the class reads them; a file whose text does not parse (or has no root element) has
// the table defaults.
class ParsedConfigFile {
 public:
  ParsedConfigFile(const TXmlConfigTag* tags, int tagCount) : tags(tags), tagCount(tagCount) {}

  bool Load(const TStringEx& path) {
    TStringEx text;
    if (!ReadXmlConfigFileText(path, text)) return false;
    const WideXmlParseResult parsed = document.Parse(text.c_str());
    ThrowIfParserOutOfMemory(parsed);
    return true;
  }

  const WideXmlElement* Root() const { return document.RootElement(); }

  TXmlConfigData Value(int id) const {
    const TXmlConfigTag& tag = TagOf(tags, tagCount, id);
    TXmlConfigData value(tag.defaultValue);
    if (const WideXmlElement* root = Root(); root != nullptr) ReadXmlConfigTag(*root, tag, value);
    return value;
  }
  std::u16string String(int id) const {
    const TXmlConfigData value = Value(id);
    return value.GetType() == XmlConfigString ? std::u16string(value.GetString().View()) : std::u16string();
  }
  // The flag, or `otherwise` when the value is not a bool.
  bool Bool(int id, bool otherwise) const {
    const TXmlConfigData value = Value(id);
    return value.GetType() == XmlConfigBool ? value.GetBool() : otherwise;
  }

 private:
  const TXmlConfigTag* tags;
  int tagCount;
  WideXmlDocument document;
};

}  // namespace

void AddExtensionProducts(const TStringEx& specificationPath, UINT extensionType, TUnitManufacturerProductMap& map) {
  // Read as ReadProductList reads it, without keeping records of its own.
  WideXmlDocument document;
  const WideXmlElement* root = LoadUnitSpecification(specificationPath, document);
  if (root == nullptr) return;
  ForEachListedProduct(*root, [&](const WideXmlElement& element) {
    const TListedProduct product = ReadListedProduct(element);
    if (!NamesAManufacturer(product.manufacturer)) return;
    TUnitProductView values;
    values.manufacturer = product.manufacturer;
    values.productName = product.name;
    values.extensionId = extensionType;
    values.isDefaultProduct = product.isDefault != 0;
    values.discoveryName = product.discoveryName;
    values.supportsIPv6 = product.supportsIPv6 != 0;
    map.Add(values);
  });
}

void AddCameraFileProduct(const TStringEx& cameraFilePath, TUnitManufacturerProductMap& map) {
  using Camera = TAddGenericUnitXmlConfig;
  ParsedConfigFile file(Camera::Tags(), Camera::TagCount());
  if (!file.Load(cameraFilePath)) return;
  const std::u16string manufacturer = file.String(Camera::Manufacturer);
  if (!NamesAManufacturer(manufacturer)) return;
  const std::u16string productName = file.String(Camera::ProductType);
  const std::u16string description = file.String(Camera::ProductDescription);
  const TStringEx integration = FileNameOfPath(cameraFilePath, false);
  TUnitProductView values;
  values.manufacturer = manufacturer;
  values.productName = productName;
  values.description = description;
  values.integration = integration.View();
  values.configFile = cameraFilePath.View();
  values.extensionId = kGenericExtensionType;
  map.Add(values);
}

void AddGenericPlusDriverProducts(const TStringEx& driverFilePath, TUnitManufacturerProductMap& map) {
  using Driver = TAddGenericPlusUnitXmlConfig;
  ParsedConfigFile file(Driver::Tags(), Driver::TagCount());
  if (!file.Load(driverFilePath)) return;
  const WideXmlElement* root = file.Root();
  if (root == nullptr) return;  // no root, no model list

  const std::u16string driverName = file.String(Driver::DriverName);
  const std::u16string driverDescription = file.String(Driver::DriverDescription);
  const bool manualAdd = file.Bool(Driver::SupportsManualAdd, true);
  const bool brevantaAdd = file.Bool(Driver::SupportsBrevantaAdd, true);
  const std::u16string_view path = driverFilePath.View();
  ForEachListedModel(*root, [&](const WideXmlElement& element) {
    const TListedModel model = ReadListedModel(element);
    if (!NamesAManufacturer(model.manufacturer)) return;
    TUnitProductView values;
    values.manufacturer = model.manufacturer;
    values.productName = model.name;
    values.description = driverDescription;
    values.integration = driverName;
    values.configFile = path;
    values.extensionId = kGenericPlusExtensionType;
    values.supportsManualAdd = manualAdd;
    values.supportsBrevantaAdd = brevantaAdd;
    values.isDefaultProduct = model.isPreferred != 0;
    // A model never claims IPv6: driver descriptors do not say it.
    values.supportsIPv6 = false;
    map.Add(values);
  });
}
