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

// A string value of a document read from a file; empty when it is not a string.
std::u16string StringOf(TXmlConfig& document, int id) {
  TXmlConfigData value;
  if (!document.ReadTextValue(id, value) || value.GetType() != XmlConfigString) return {};
  return std::u16string(value.GetString().View());
}

// A flag of a document, or `otherwise` when the value is not a bool.
bool BoolOf(TXmlConfig& document, int id, bool otherwise) {
  TXmlConfigData value;
  if (!document.ReadTextValue(id, value) || value.GetType() != XmlConfigBool) return otherwise;
  return value.GetBool();
}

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
  Camera camera;
  if (!LoadXmlConfigFile(cameraFilePath, camera)) return;
  const std::u16string manufacturer = StringOf(camera, Camera::Manufacturer);
  if (!NamesAManufacturer(manufacturer)) return;
  const std::u16string productName = StringOf(camera, Camera::ProductType);
  const std::u16string description = StringOf(camera, Camera::ProductDescription);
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
  Driver driver;
  if (!LoadXmlConfigFile(driverFilePath, driver)) return;
  const std::u16string driverName = StringOf(driver, Driver::DriverName);
  const std::u16string driverDescription = StringOf(driver, Driver::DriverDescription);
  const bool manualAdd = BoolOf(driver, Driver::SupportsManualAdd, true);
  const bool brevantaAdd = BoolOf(driver, Driver::SupportsBrevantaAdd, true);
  const std::u16string_view path = driverFilePath.View();
  driver.ForEachModel([&](const TListedModel& model) {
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
