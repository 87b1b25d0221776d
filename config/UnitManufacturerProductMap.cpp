#include "config/UnitManufacturerProductMap.h"

#include <memory>
#include <utility>

#include "config/ParserMemory.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"
#include "xml/XmlNodeList.h"

namespace {

const WCHAR kMapRootName[] = u"UnitManufacturerProductMap";

TStringEx StringOf(TUnitProductInfo& product, int id) {
  TStringEx text;
  product.GetString(id, text);
  return text;
}

}  // namespace

void TUnitManufacturerProductMap::Add(const TUnitProductInfo& product) {
  // The copy is read instead of the caller's object, whose text may not have been parsed yet.
  TUnitProductInfo copy(product);
  TStringEx manufacturer = StringOf(copy, TUnitProductInfo::Manufacturer);
  std::u16string name(StringOf(copy, TUnitProductInfo::ProductName).c_str());

  auto [position, inserted] = groups.try_emplace(std::move(manufacturer));
  Group& group = position->second;
  if (!inserted && group.byName.contains(name)) return;
  // A failure part-way (out of memory) leaves the map as it was: the index never names a
  // product that is not there, and no manufacturer is left without products.
  try {
    auto entry = group.byName.emplace(name, group.products.size()).first;
    try {
      group.products.push_back(std::move(copy));
    } catch (...) {
      group.byName.erase(entry);
      throw;
    }
  } catch (...) {
    if (inserted) groups.erase(position);
    throw;
  }
  ++productCount;
}

bool TUnitManufacturerProductMap::Find(const TStringEx& manufacturer, const TStringEx& productName,
                                       TUnitProductInfo& out) {
  auto group = groups.find(manufacturer);
  if (group == groups.end()) return false;
  auto entry = group->second.byName.find(std::u16string(productName.c_str()));
  if (entry == group->second.byName.end()) return false;
  out = group->second.products[entry->second];
  return true;
}

bool TUnitManufacturerProductMap::FindByExtensionId(UINT extensionId, TStringEx& manufacturer,
                                                    TStringEx& productName) {
  for (auto& [key, group] : groups) {
    for (TUnitProductInfo& product : group.products) {
      UINT id = 0;
      product.GetUInt(TUnitProductInfo::ExtensionId, id);
      if (id != extensionId) continue;
      manufacturer = StringOf(product, TUnitProductInfo::Manufacturer);
      productName = StringOf(product, TUnitProductInfo::ProductName);
      return true;
    }
  }
  return false;
}

void TUnitManufacturerProductMap::ToXml(TStringEx& out) {
  TXmlDocument document;
  document.Create(false);
  TXmlElement root;
  root.AddElement(kMapRootName, document);
  for (auto& [key, group] : groups) {
    for (TUnitProductInfo& product : group.products) {
      TXmlDocument scratch;
      scratch.Create(false);
      scratch.LoadFromString(product.GetXml().c_str());
      ThrowIfParserOutOfMemory(scratch);
      TXmlElement element;
      if (!scratch.GetRootElement(element)) continue;
      root.AppendChild(element);
    }
  }
  document.ToString(out);
}

void TUnitManufacturerProductMap::FromXml(const TStringEx& xml) {
  Clear();
  TXmlDocument document;
  document.Create(false);
  (void)document.LoadFromString(xml.c_str());
  ThrowIfParserOutOfMemory(document);
  TXmlElement root;
  if (!document.GetRootElement(root)) return;
  TXmlNodeList children;
  root.GetChildren(children);
  for (std::unique_ptr<TXmlNode> child = children.GetNext(); child != nullptr; child = children.GetNext()) {
    TStringEx text;
    child->ToString(text);
    TUnitProductInfo product;
    product.SetXml(text);
    Add(product);
  }
}

void TUnitManufacturerProductMap::Clear() {
  groups.clear();
  productCount = 0;
}
