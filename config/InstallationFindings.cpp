#include "config/InstallationFindings.h"

#include <string>
#include <utility>

#include "config/UnitManufacturerProductMap.h"
#include "config/UnitProductInfo.h"
#include "config/UnitProductValues.h"
#include "foundation/FileEx.h"
#include "foundation/FileSystem.h"
#include "foundation/StringEx.h"
#include "platform/TextConversion.h"
#include "xml/WideXml.h"

const char16_t* FindingKindName(TFindingKind kind) {
  switch (kind) {
    case TFindingKind::CatalogueEntry: return u"catalogue-entry";
    case TFindingKind::ExtensionType: return u"extension-type";
    case TFindingKind::UnitSpecificationFile: return u"unit-specification-file";
    case TFindingKind::CameraFile: return u"camera-file";
    case TFindingKind::DriverDescriptor: return u"driver-descriptor";
    case TFindingKind::Product: return u"product";
    case TFindingKind::DuplicateProduct: return u"duplicate-product";
    case TFindingKind::KeyFile: return u"key-file";
    case TFindingKind::RegistryStore: return u"registry-store";
  }
  return u"item";  // a kind outside the enumeration, only by a cast
}

namespace {

std::u16string Decimal(int value) {
  const TStringEx text = TStringEx::FromUInt(static_cast<unsigned>(value < 0 ? 0 : value));
  return std::u16string(text.c_str());
}

// The system's words for a Win32 error, without the trailing line end and full stop.
std::u16string SystemWords(DWORD error) {
  WCHAR buffer[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      buffer, 512, nullptr);
  std::u16string words(buffer, length);
  while (!words.empty() && (words.back() == u'\n' || words.back() == u'\r' || words.back() == u'.' ||
                            words.back() == u' '))
    words.pop_back();
  if (words.empty()) words = u"error " + Decimal(static_cast<int>(error));
  return words;
}

}  // namespace

std::u16string XmlParseProblem(const WideXmlParseResult& result) {
  std::u16string text = u"not well-formed XML (";
  text += result.Text();
  if (result.row > 0) text += u" at line " + Decimal(result.row) + u", column " + Decimal(result.column);
  text += u")";
  return text;
}

std::u16string XmlFileProblem(std::u16string_view path) {
  const TStringEx file(std::u16string(path).c_str());
  if (!PathExists(file)) return u"the file does not exist";
  if (IsDirectory(file)) return u"a folder, not a file";
  TFileEx opened;
  if (!opened.OpenExisting(file, false)) return u"cannot be read: " + SystemWords(GetLastError());
  opened.Close();
  WideXmlDocument document;
  // By its UTF-16 name, as the readers open it.
  if (document.LoadFile(file.c_str())) {
    if (document.RootElement() == nullptr) return u"has no root element";
    return u"cannot be read";
  }
  if (!document.Error()) return u"is empty";
  return u"is " + XmlParseProblem(document.LastResult());
}

void AddProductOrReport(TUnitManufacturerProductMap& map, const TUnitProductView& product, std::u16string_view source,
                        TInstallationFindings* findings) {
  if (map.Add(product) || findings == nullptr) return;
  const std::u16string item = std::u16string(product.manufacturer) + u"/" + std::u16string(product.productName);
  const TStringEx manufacturer(std::u16string(product.manufacturer).c_str());
  const TStringEx name(std::u16string(product.productName).c_str());
  std::u16string reason = u"of type " + Decimal(static_cast<int>(product.extensionId)) + u" in " +
                          std::u16string(source) + u": loses to the earlier product of the same manufacturer and name";
  TUnitProductInfo winner;
  UINT winnerType = 0;
  TStringEx winnerFile;
  if (map.Find(manufacturer, name, winner) && winner.GetUInt(TUnitProductInfo::ExtensionId, winnerType)) {
    reason += u" (type " + Decimal(static_cast<int>(winnerType));
    if (winner.GetString(TUnitProductInfo::ConfigFile, winnerFile) && !winnerFile.IsEmpty())
      reason += u", " + std::u16string(winnerFile.c_str());
    reason += u")";
  }
  findings->Skipped(TFindingKind::DuplicateProduct, item, reason);
}

void ReportProductWithoutManufacturer(TInstallationFindings* findings, std::u16string_view source,
                                      std::u16string_view name) {
  if (findings == nullptr) return;
  findings->Skipped(TFindingKind::Product, std::u16string(source) + u": " + std::u16string(name),
                    u"has no Manufacturer");
}
