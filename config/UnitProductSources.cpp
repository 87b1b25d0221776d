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

void Report(TInstallationFindings* findings, TFindingKind kind, const TStringEx& path, std::u16string_view reason) {
  if (findings != nullptr) findings->Skipped(kind, path.View(), reason);
}

// A file that gave nothing because it could not be loaded: why, in words (read again, for
// reports only).
void ReportUnloadable(TInstallationFindings* findings, TFindingKind kind, const TStringEx& path) {
  if (findings != nullptr) Report(findings, kind, path, XmlFileProblem(path.View()));
}

// Why a camera file gave no manufacturer: it does not parse, has no root, has another document's
// root, or lacks the element.
std::u16string CameraWithoutManufacturer(TAddGenericUnitXmlConfig& camera, const TStringEx& path) {
  const WideXmlElement* root = camera.ParsedRoot();
  if (root == nullptr) return XmlFileProblem(path.View());
  const std::u16string expected(camera.GetRootName().View());
  const std::u16string actual(root->Value());
  if (actual != expected)
    return u"has no Manufacturer: its root is <" + actual + u">, a camera file's is <" + expected + u">";
  return u"has no Manufacturer";
}

}  // namespace

void AddExtensionProducts(const TStringEx& specificationPath, UINT extensionType, TUnitManufacturerProductMap& map,
                          TInstallationFindings* findings) {
  constexpr TFindingKind kFile = TFindingKind::UnitSpecificationFile;
  // Read as ReadProductList reads it, without keeping records of its own.
  WideXmlDocument document;
  const WideXmlElement* root = LoadUnitSpecification(specificationPath, document);
  if (root == nullptr) return ReportUnloadable(findings, kFile, specificationPath);
  const std::u16string_view source = specificationPath.View();
  std::size_t listed = 0;
  ForEachListedProduct(*root, [&](const WideXmlElement& element) {
    ++listed;
    const TListedProduct product = ReadListedProduct(element);
    if (!NamesAManufacturer(product.manufacturer))
      return ReportProductWithoutManufacturer(findings, source, product.name);
    TUnitProductView values;
    values.manufacturer = product.manufacturer;
    values.productName = product.name;
    values.extensionId = extensionType;
    values.isDefaultProduct = product.isDefault != 0;
    values.discoveryName = product.discoveryName;
    values.supportsIPv6 = product.supportsIPv6 != 0;
    AddProductOrReport(map, values, source, findings);
  });
  if (listed == 0 && findings != nullptr)
    Report(findings, kFile, specificationPath,
           u"lists no products: no Product in a ProductList directly below its root <" + std::u16string(root->Value()) +
               u">");
}

void AddCameraFileProduct(const TStringEx& cameraFilePath, TUnitManufacturerProductMap& map,
                          TInstallationFindings* findings) {
  using Camera = TAddGenericUnitXmlConfig;
  constexpr TFindingKind kFile = TFindingKind::CameraFile;
  Camera camera;
  if (!LoadXmlConfigFile(cameraFilePath, camera)) return ReportUnloadable(findings, kFile, cameraFilePath);
  const std::u16string manufacturer = StringOf(camera, Camera::Manufacturer);
  if (!NamesAManufacturer(manufacturer)) {
    if (findings != nullptr) Report(findings, kFile, cameraFilePath, CameraWithoutManufacturer(camera, cameraFilePath));
    return;
  }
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
  AddProductOrReport(map, values, cameraFilePath.View(), findings);
}

void AddGenericPlusDriverProducts(const TStringEx& driverFilePath, TUnitManufacturerProductMap& map,
                                  TInstallationFindings* findings) {
  using Driver = TAddGenericPlusUnitXmlConfig;
  constexpr TFindingKind kFile = TFindingKind::DriverDescriptor;
  Driver driver;
  if (!LoadXmlConfigFile(driverFilePath, driver)) return ReportUnloadable(findings, kFile, driverFilePath);
  // A text that does not parse has no model list.
  if (driver.ParsedRoot() == nullptr) return ReportUnloadable(findings, kFile, driverFilePath);
  const std::u16string driverName = StringOf(driver, Driver::DriverName);
  const std::u16string driverDescription = StringOf(driver, Driver::DriverDescription);
  const bool manualAdd = BoolOf(driver, Driver::SupportsManualAdd, true);
  const bool brevantaAdd = BoolOf(driver, Driver::SupportsBrevantaAdd, true);
  const std::u16string_view path = driverFilePath.View();
  std::size_t listed = 0;
  driver.ForEachModel([&](const TListedModel& model) {
    ++listed;
    if (!NamesAManufacturer(model.manufacturer)) return ReportProductWithoutManufacturer(findings, path, model.name);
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
    AddProductOrReport(map, values, path, findings);
  });
  if (listed == 0 && findings != nullptr)
    Report(findings, kFile, driverFilePath, u"lists no models: no Model in the ModelList of its root");
}
