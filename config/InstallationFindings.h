#pragma once
// TInstallationFindings: where the readers tell what they pass over and why. The module skips
// silently what it cannot use; the installation check hands the readers one of these so that
// the very rules that skip an item also say so. The map request passes none and pays nothing.
//
// Each finding is one skipped item: its kind, the item (a file path, a catalogue key, a
// product "Manufacturer/Name") and the reason in words.

#include <string>
#include <string_view>

enum class TFindingKind {
  CatalogueEntry,         // a Type<N> subkey the catalogue passes over
  ExtensionType,          // a type of the catalogue whose products stay out of the map
  UnitSpecificationFile,  // an installed extension's product list that yields nothing
  CameraFile,             // a generic camera file that yields no product
  DriverDescriptor,       // a Generic Plus driver descriptor that yields no model
  Product,                // a product or model without a manufacturer
  DuplicateProduct,       // a product that loses to an earlier one of the same name
  KeyFile,                // a password encryption key file that cannot be used
  RegistryStore,          // a registry store that activation refuses
};

// The kind's name as reports show it ("unit-specification-file").
const char16_t* FindingKindName(TFindingKind kind);

class TInstallationFindings {
 public:
  virtual void Skipped(TFindingKind kind, std::u16string_view item, std::u16string_view reason) = 0;

 protected:
  ~TInstallationFindings() = default;
};

// Why an XML file could not be loaded: missing, a folder, unreadable (with the system's words),
// or not well-formed (the parser's error and position). For reports only: it reads the file
// again.
std::u16string XmlFileProblem(std::u16string_view path);
// The parser's words for a failed parse: "not well-formed XML (<error> at line R, column C)".
struct WideXmlParseResult;
std::u16string XmlParseProblem(const WideXmlParseResult& result);

// Adds `product` to `map`; when it loses to an earlier product of the same manufacturer and name
// and `findings` is given, tells so, naming `source` (the file it came from) and the winner.
class TUnitManufacturerProductMap;
struct TUnitProductView;
void AddProductOrReport(TUnitManufacturerProductMap& map, const TUnitProductView& product, std::u16string_view source,
                        TInstallationFindings* findings);
// A product or model without a manufacturer, found in `source`.
void ReportProductWithoutManufacturer(TInstallationFindings* findings, std::u16string_view source,
                                      std::u16string_view name);
