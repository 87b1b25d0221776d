#include "config/UnitProductList.h"

#include <memory>

#include "config/ElementNames.h"
#include "config/ParserMemory.h"
#include "config/WholeListAppend.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"
#include "xml/XmlNodeList.h"

namespace {

TUnitModelInfo ReadProduct(const TXmlElement& product) {
  TUnitModelInfo record;
  product.GetAttribute(u"Name", record.name);
  product.GetAttribute(u"Manufacturer", record.manufacturer);
  product.GetBoolAttribute(u"Default", record.isPreferred);
  product.GetAttribute(u"DiscoveryName", record.discoveryName);
  product.GetBoolAttribute(u"SupportsIPv6", record.supportsIPv6);
  return record;
}

}  // namespace

bool ReadProductList(const TStringEx& path, TPtrList<TUnitModelInfo>& products) {
  TXmlDocument document;
  document.Create(false);
  if (!document.LoadFromFile(path.c_str())) {
    ThrowIfParserOutOfMemory(document);
    return false;
  }
  TXmlElement root;
  if (!document.GetRootElement(root)) return false;

  TPtrList<TUnitModelInfo> read;
  TXmlNodeList lists;
  root.GetChildren(lists);
  for (std::unique_ptr<TXmlNode> list = lists.GetNext(); list != nullptr; list = lists.GetNext()) {
    if (!IsElementNamed(*list, u"ProductList")) continue;
    TXmlNodeList entries;
    list->GetChildren(entries);
    for (std::unique_ptr<TXmlNode> entry = entries.GetNext(); entry != nullptr; entry = entries.GetNext()) {
      if (!IsElementNamed(*entry, u"Product")) continue;
      read.Add(new TUnitModelInfo(ReadProduct(static_cast<const TXmlElement&>(*entry))));
    }
  }
  const bool added = !read.empty();
  AppendWholeList(products, read);
  return added;
}
