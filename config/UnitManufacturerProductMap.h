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
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/UnitProductInfo.h"
#include "config/UnitProductValues.h"
#include "foundation/StringEx.h"

class TUnitManufacturerProductMap {
 public:
  TUnitManufacturerProductMap() = default;
  TUnitManufacturerProductMap(const TUnitManufacturerProductMap& other);
  TUnitManufacturerProductMap& operator=(const TUnitManufacturerProductMap& other);
  TUnitManufacturerProductMap(TUnitManufacturerProductMap&&) noexcept = default;
  TUnitManufacturerProductMap& operator=(TUnitManufacturerProductMap&&) noexcept = default;
  ~TUnitManufacturerProductMap();

  // Stores a copy of `product` under its Manufacturer (empty when absent), unless that
  // manufacturer already has a product of the same ProductName (case-sensitive).
  void Add(const TUnitProductInfo& product);
  // The same for a product given by its values, which the map takes over; prints as a
  // TUnitProductInfo made of these values would. True when it was added. Texts end at their
  // first zero unit, as they do in a product's text.
  bool Add(TUnitProductValues&& product);
  // The first product of that manufacturer and name, assigned to `out` through its XML text;
  // false, `out` unchanged, when there is none.
  bool Find(const TStringEx& manufacturer, const TStringEx& productName, TUnitProductInfo& out);
  // The first product, in map order, whose ExtensionId (0 when absent) is `extensionId`: its
  // Manufacturer and ProductName (empty when absent). False, outputs unchanged, when none.
  bool FindByExtensionId(UINT extensionId, TStringEx& manufacturer, TStringEx& productName);
  // The whole map as one line: the root, then every product as its own element, manufacturers
  // in key order. Each product shows as its text parsed again would, so in the map an empty
  // value prints self-closing and whitespace inside values is condensed, as in any parsed
  // document.
  void ToXml(TStringEx& out);
  // The same text, appended to `out`; its length is MeasureXml().
  void PrintXml(std::u16string& out) const;
  std::size_t MeasureXml() const;
  // The same text written to `out`, which has room for MeasureXml() units (no terminator is
  // written), so that a caller can print straight into the string it hands out.
  void WriteXml(char16_t* out) const;
  // Empties the map, then adds one product per direct child of the document's root, in order;
  // a child that is no product element (a comment) becomes a product of default values.
  void FromXml(const TStringEx& xml);

  void Clear();
  void Swap(TUnitManufacturerProductMap& other) noexcept;
  bool IsEmpty() const { return groups.empty(); }
  size_t GetManufacturerCount() const { return groups.size(); }
  size_t GetProductCount() const { return productCount; }

 private:
  // A product added as an object: its text (for Find) and the element it contributes to the
  // map, printed once when it is added (none when its text has no root element).
  struct ObjectForm {
    TStringEx xml;
    std::u16string element;
    bool hasElement = false;
  };
  // `values` holds the product; for one added as an object only its Manufacturer, ProductName
  // and ExtensionId, the rest is `object`.
  struct Entry {
    TUnitProductValues values;
    std::unique_ptr<ObjectForm> object;
    // One bit per text value (VerbatimBit): set when it prints as it stands, found once when
    // the product is added rather than on every print.
    unsigned verbatim = 0;
  };
  // A name with its hash, computed once per added product for both the lookup and the insert.
  struct NameKey {
    std::u16string_view name;
    std::size_t hash;
    bool operator==(const NameKey& other) const { return name == other.name; }
  };
  struct NameKeyHash {
    std::size_t operator()(const NameKey& key) const { return key.hash; }
  };
  struct Group {
    // deque: growing it never moves the products already held, so the index's keys (views of
    // their names) stay valid.
    std::deque<Entry> products;
    // ProductName -> position in `products` of the first product of that name.
    std::unordered_map<NameKey, size_t, NameKeyHash> byName;
  };

  bool AddEntry(Entry&& entry);
  template <class Sink>
  void PrintTo(Sink& sink) const;

  // Case-sensitive order of UTF-16 code units (std::u16string's own); the empty text first.
  std::map<std::u16string, Group> groups;
  size_t productCount = 0;
};
