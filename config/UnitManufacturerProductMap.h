#pragma once
// TUnitManufacturerProductMap: the products the system knows, grouped by manufacturer, and the
// document "UnitManufacturerProductMap" that lists them.
//
// Manufacturers are ordered by their UTF-16 code units, case-sensitive, so the empty key comes
// first and "Acme" before "acme". Each manufacturer's products keep the order they were added
// in; the first product of a manufacturer and name wins and later ones are dropped. A name
// index per manufacturer keeps Add and Find from scanning the earlier products.

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

#include "config/UnitProductInfo.h"
#include "foundation/StringEx.h"

class TUnitManufacturerProductMap {
 public:
  TUnitManufacturerProductMap() = default;
  TUnitManufacturerProductMap(const TUnitManufacturerProductMap&) = default;
  TUnitManufacturerProductMap& operator=(const TUnitManufacturerProductMap&) = default;

  // Stores a copy of `product` under its Manufacturer (empty when absent), unless that
  // manufacturer already has a product of the same ProductName (case-sensitive).
  void Add(const TUnitProductInfo& product);
  // The first product of that manufacturer and name, assigned to `out` through its XML text;
  // false, `out` unchanged, when there is none.
  bool Find(const TStringEx& manufacturer, const TStringEx& productName, TUnitProductInfo& out);
  // The first product, in map order, whose ExtensionId (0 when absent) is `extensionId`: its
  // Manufacturer and ProductName (empty when absent). False, outputs unchanged, when none.
  bool FindByExtensionId(UINT extensionId, TStringEx& manufacturer, TStringEx& productName);
  // The whole map as one line: the root, then every product as its own element, manufacturers
  // in key order. Each product passes through the parser, so in the map an empty value prints
  // self-closing and whitespace inside values is condensed, as in any parsed document.
  void ToXml(TStringEx& out);
  // Empties the map, then adds one product per direct child of the document's root, in order;
  // a child that is no product element (a comment) becomes a product of default values.
  void FromXml(const TStringEx& xml);

  void Clear();
  bool IsEmpty() const { return groups.empty(); }
  size_t GetManufacturerCount() const { return groups.size(); }
  size_t GetProductCount() const { return productCount; }

 private:
  // Case-sensitive order of UTF-16 code units; the empty text first.
  struct CodeUnitLess {
    bool operator()(const TStringEx& a, const TStringEx& b) const {
      return std::u16string_view(a.c_str()) < std::u16string_view(b.c_str());
    }
  };

  struct Group {
    // deque: growing it never copies the products already held.
    std::deque<TUnitProductInfo> products;
    // ProductName -> position in `products` of the first product of that name.
    std::unordered_map<std::u16string, size_t> byName;
  };

  std::map<TStringEx, Group, CodeUnitLess> groups;
  size_t productCount = 0;
};
