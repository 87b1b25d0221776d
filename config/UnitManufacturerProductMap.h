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
#include <vector>

#include "config/TextPool.h"
#include "config/UnitProductInfo.h"
#include "config/UnitProductValues.h"
#include "foundation/StringEx.h"

class TUnitManufacturerProductMap {
 public:
  TUnitManufacturerProductMap() = default;
  TUnitManufacturerProductMap(const TUnitManufacturerProductMap& other);
  TUnitManufacturerProductMap& operator=(const TUnitManufacturerProductMap& other);
  TUnitManufacturerProductMap(TUnitManufacturerProductMap&& other) noexcept;
  TUnitManufacturerProductMap& operator=(TUnitManufacturerProductMap&& other) noexcept;
  ~TUnitManufacturerProductMap();

  // Stores a copy of `product` under its Manufacturer (empty when absent), unless that
  // manufacturer already has a product of the same ProductName (case-sensitive).
  void Add(const TUnitProductInfo& product);
  // The same for a product given by its values, which the map takes over; prints as a
  // TUnitProductInfo made of these values would. True when it was added. Texts end at their
  // first zero unit, as they do in a product's text.
  bool Add(TUnitProductValues&& product);
  // The same for a product given by views; the map copies what it keeps.
  bool Add(const TUnitProductView& product);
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
  // `values` holds the product, its texts views into `texts`; for one added as an object only
  // its Manufacturer, ProductName and ExtensionId, the rest is `object`.
  struct Entry {
    TUnitProductView values;
    std::unique_ptr<ObjectForm> object;
    // One bit per text value (VerbatimBit): set when it prints as it stands, found once when
    // the product is added rather than on every print.
    unsigned verbatim = 0;
  };
  struct Group {
    // deque: growing it never moves the products already held, so the index's pointers stay
    // valid.
    std::deque<Entry> products;
  };
  // One slot of the index of every product by manufacturer and name: open addressing with
  // linear probing in a table of a power of two slots, at most half of them used. The hash is
  // kept beside the pointer, so that a probe reads the product only when the hashes agree.
  struct Slot {
    std::size_t hash = 0;
    const Entry* entry = nullptr;
  };

  static std::size_t KeyHash(std::u16string_view manufacturer, std::u16string_view productName);
  // The product of that manufacturer and name, or null.
  const Entry* FindEntry(std::u16string_view manufacturer, std::u16string_view productName, std::size_t hash) const;
  // Room in the index for one more product; may throw std::bad_alloc, changing nothing.
  void ReserveSlot();
  void PlaceSlot(std::size_t hash, const Entry* entry) noexcept;
  // Adds `entry`, whose texts are already in `texts`, unless it is a duplicate.
  bool AddEntry(Entry&& entry);
  bool AddEntry(Entry&& entry, std::size_t hash);
  template <class Sink>
  void PrintTo(Sink& sink) const;

  // Every text of every product. Declared first, so that it goes after the views into it.
  TTextPool texts;
  // Case-sensitive order of UTF-16 code units; the empty text first. The keys are views into
  // `texts`.
  std::map<std::u16string_view, Group, std::less<>> groups;
  std::vector<Slot> index;
  size_t productCount = 0;
  // The products that print an element, and the length of all their elements: MeasureXml.
  size_t printedCount = 0;
  std::size_t elementsLength = 0;
  // The texts of the product added last as values, and their verbatim bits: the models of one
  // driver share their description, driver name and file, which are then kept once.
  TUnitProductView last;
  unsigned lastVerbatim = 0;
};
