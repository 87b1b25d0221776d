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
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"

namespace {

std::u16string TextOf(const TStringEx& text) { return std::u16string(text.c_str()); }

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
    parsed = document.Parse(text.c_str());
    ThrowIfParserOutOfMemory(parsed);
    return true;
  }

  const WideXmlElement* Root() const { return document.RootElement(); }
  // Why the file has no root: the parse's error, or none.
  std::u16string NoRootProblem() const {
    return parsed.Succeeded() ? std::u16string(u"has no root element") : u"is " + XmlParseProblem(parsed);
  }

  TXmlConfigData Value(int id) const {
    const TXmlConfigTag& tag = TagOf(tags, tagCount, id);
    TXmlConfigData value(tag.defaultValue);
    if (const WideXmlElement* root = Root(); root != nullptr) ReadXmlConfigTag(*root, tag, value);
    return value;
  }
  std::u16string String(int id) const {
    const TXmlConfigData value = Value(id);
    return value.GetType() == XmlConfigString ? TextOf(value.GetString()) : std::u16string();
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
  WideXmlParseResult parsed;
};

void Report(TInstallationFindings* findings, TFindingKind kind, const TStringEx& path, std::u16string_view reason) {
  if (findings != nullptr) findings->Skipped(kind, TextOf(path), reason);
}

// Why a camera file gave no manufacturer: it does not parse, has no root, has another document's
// root, or lacks the element.
std::u16string CameraWithoutManufacturer(const ParsedConfigFile& file) {
  const WideXmlElement* root = file.Root();
  if (root == nullptr) return file.NoRootProblem();
  const std::u16string expected = TextOf(TAddGenericUnitXmlConfig().GetRootName());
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
  TXmlDocument document;
  document.Create(false);
  if (!document.LoadFromFile(specificationPath.c_str())) {
    ThrowIfParserOutOfMemory(document);
    if (findings != nullptr) Report(findings, kFile, specificationPath, XmlFileProblem(TextOf(specificationPath)));
    return;
  }
  TXmlElement root;
  if (!document.GetRootElement(root)) return Report(findings, kFile, specificationPath, u"has no root element");
  const WideXmlElement& rootElement = *root.GetNode()->ToElement();
  // The file's name for findings, made only when they are asked for.
  const std::u16string source = findings != nullptr ? TextOf(specificationPath) : std::u16string();
  std::size_t listed = 0;
  ForEachListedProduct(rootElement, [&](const WideXmlElement& element) {
    ++listed;
    const TListedProduct product = ReadListedProduct(element);
    if (product.manufacturer.empty())
      return ReportProductWithoutManufacturer(findings, source, product.name);
    TUnitProductValues values;
    values.manufacturer = product.manufacturer;
    values.productName = product.name;
    values.extensionId = extensionType;
    values.isDefaultProduct = product.isDefault != 0;
    values.discoveryName = product.discoveryName;
    values.supportsIPv6 = product.supportsIPv6 != 0;
    AddProductOrReport(map, std::move(values), source, findings);
  });
  if (listed == 0 && findings != nullptr)
    Report(findings, kFile, specificationPath,
           u"lists no products: no Product in a ProductList directly below its root <" +
               std::u16string(rootElement.Value()) + u">");
}

void AddCameraFileProduct(const TStringEx& cameraFilePath, TUnitManufacturerProductMap& map,
                          TInstallationFindings* findings) {
  using Camera = TAddGenericUnitXmlConfig;
  constexpr TFindingKind kFile = TFindingKind::CameraFile;
  ParsedConfigFile file(Camera::Tags(), Camera::TagCount());
  if (!file.Load(cameraFilePath)) {
    if (findings != nullptr) Report(findings, kFile, cameraFilePath, XmlFileProblem(TextOf(cameraFilePath)));
    return;
  }
  TUnitProductValues values;
  values.manufacturer = file.String(Camera::Manufacturer);
  if (values.manufacturer.empty()) {
    if (findings != nullptr) Report(findings, kFile, cameraFilePath, CameraWithoutManufacturer(file));
    return;
  }
  values.productName = file.String(Camera::ProductType);
  values.description = file.String(Camera::ProductDescription);
  values.integration = TextOf(FileNameOfPath(cameraFilePath, false));
  values.configFile = TextOf(cameraFilePath);
  values.extensionId = kGenericExtensionType;
  AddProductOrReport(map, std::move(values), TextOf(cameraFilePath), findings);
}

void AddGenericPlusDriverProducts(const TStringEx& driverFilePath, TUnitManufacturerProductMap& map,
                                  TInstallationFindings* findings) {
  using Driver = TAddGenericPlusUnitXmlConfig;
  constexpr TFindingKind kFile = TFindingKind::DriverDescriptor;
  ParsedConfigFile file(Driver::Tags(), Driver::TagCount());
  if (!file.Load(driverFilePath)) {
    if (findings != nullptr) Report(findings, kFile, driverFilePath, XmlFileProblem(TextOf(driverFilePath)));
    return;
  }
  const WideXmlElement* root = file.Root();
  if (root == nullptr) return Report(findings, kFile, driverFilePath, file.NoRootProblem());  // no model list

  const std::u16string driverName = file.String(Driver::DriverName);
  const std::u16string driverDescription = file.String(Driver::DriverDescription);
  const bool manualAdd = file.Bool(Driver::SupportsManualAdd, true);
  const bool brevantaAdd = file.Bool(Driver::SupportsBrevantaAdd, true);
  const std::u16string path = TextOf(driverFilePath);
  std::size_t listed = 0;
  ForEachListedModel(*root, [&](const WideXmlElement& element) {
    ++listed;
    const TListedModel model = ReadListedModel(element);
    if (model.manufacturer.empty()) return ReportProductWithoutManufacturer(findings, path, model.name);
    TUnitProductValues values;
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
    AddProductOrReport(map, std::move(values), path, findings);
  });
  if (listed == 0 && findings != nullptr)
    Report(findings, kFile, driverFilePath, u"lists no models: no Model in the ModelList of its root");
}
