/*
 * Turns the Product elements of a specification file into records. A load step parses the bytes
 * into the caller's document, a walker visits the matching elements, and a reader takes each one's
 * attributes as views. ReadProductList chains the three and copies the views into records while
 * its document is still alive.
 */
#include "config/UnitProductList.h"

#include <memory>
#include <vector>

#include "config/InstallationFile.h"
#include "config/ListAttributes.h"
#include "config/ParserMemory.h"
#include "config/WholeListAppend.h"
#include "xml/WideXml.h"
#include "xml/XmlStrings.h"

TListedProduct ReadListedProduct(const WideXmlElement& product) {
  TListedProduct listed;
  listed.name = ListAttributeText(product, u"Name");
  listed.manufacturer = ListAttributeText(product, u"Manufacturer");
  listed.isDefault = ListAttributeFlag(product, u"Default");
  listed.discoveryName = ListAttributeText(product, u"DiscoveryName");
  listed.supportsIPv6 = ListAttributeFlag(product, u"SupportsIPv6");
  return listed;
}

void ForEachListedProduct(const WideXmlElement& root, const std::function<void(const WideXmlElement&)>& visit) {
  for (const WideXmlElement* list = root.FirstChildElement(u"ProductList"); list != nullptr;
       list = list->NextSiblingElement(u"ProductList")) {
    for (const WideXmlElement* product = list->FirstChildElement(u"Product"); product != nullptr;
         product = product->NextSiblingElement(u"Product"))
      visit(*product);
  }
}

// The root points into `document`, so the caller keeps that object alive while using it.
const WideXmlElement* LoadUnitSpecification(const TStringEx& path, WideXmlDocument& document) {
  std::vector<unsigned char> bytes;
  if (!ReadInstallationFile(path, bytes) || bytes.empty()) return nullptr;
  const WideXmlParseResult parsed = document.ParseFileBytes(bytes.data(), bytes.size());
  // Checked before the result is judged, so that running out of memory is not mistaken for a
  // malformed file.
  ThrowIfParserOutOfMemory(parsed);
  return parsed.Succeeded() ? document.RootElement() : nullptr;
}

bool ReadProductList(const TStringEx& path, TPtrList<TUnitModelInfo>& products) {
  WideXmlDocument document;
  const WideXmlElement* root = LoadUnitSpecification(path, document);
  if (root == nullptr) return false;
  TPtrList<TUnitModelInfo> read;
  ForEachListedProduct(*root, [&](const WideXmlElement& product) {
    const TListedProduct listed = ReadListedProduct(product);
    // Owns the record while the Assign calls may throw; after release, Add deletes it if it throws
    // itself.
    auto record = std::make_unique<TUnitModelInfo>();
    xmlstrings::Assign(record->name, listed.name);
    xmlstrings::Assign(record->manufacturer, listed.manufacturer);
    record->isPreferred = listed.isDefault;
    xmlstrings::Assign(record->discoveryName, listed.discoveryName);
    record->supportsIPv6 = listed.supportsIPv6;
    read.Add(record.release());
  });
  // Taken before the append, which leaves `read` empty on success.
  const bool added = !read.empty();
  AppendWholeList(products, read);
  return added;
}
