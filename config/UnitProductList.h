#pragma once
// The product list of an extension's unit specification file:
//
//   <AnyRoot>
//     <ProductList>
//       <Product Name="..." Manufacturer="..." Default="true|false" DiscoveryName="..."
//                SupportsIPv6="true|false" />
//       ...
//     </ProductList>
//     ... (any number of ProductList elements; other children are skipped)
//   </AnyRoot>
//
// The file is read in the XML layer's byte forms: FF FE at the start means UTF-16LE, anything
// else 8-bit text with each byte one character (so a UTF-8 byte-order mark becomes text before
// the root and the file yields no products).

#include <functional>
#include <string_view>

#include "config/UnitModelInfo.h"
#include "foundation/PtrList.h"
#include "foundation/StringEx.h"

class WideXmlDocument;
class WideXmlElement;

// Reads the unit specification file at `path` (ReadInstallationFile) into `document`, in the
// byte forms of the XML layer's file load; the root element, or null for a file that is not
// read, is empty or does not parse. Running out of memory throws std::bad_alloc.
const WideXmlElement* LoadUnitSpecification(const TStringEx& path, WideXmlDocument& document);

// Appends one record per Product element of every ProductList directly below the root, in
// file order. Absent text attributes are empty; Default and SupportsIPv6 count only as
// "true"/"false" in any case (anything else is 0). True when at least one product was added;
// false for a file that is missing or does not parse. The products are appended all at once:
// when memory runs out part way, std::bad_alloc leaves and `products` holds what it held before.
bool ReadProductList(const TStringEx& path, TPtrList<TUnitModelInfo>& products);

// The same rules on a document already parsed, for readers that keep no records: `visit` gets
// every Product element of every ProductList directly below `root`, in file order.
void ForEachListedProduct(const WideXmlElement& root, const std::function<void(const WideXmlElement&)>& visit);

// The attributes of one Product element as ReadProductList reads them (views into the element).
struct TListedProduct {
  std::u16string_view name;
  std::u16string_view manufacturer;
  int isDefault = 0;
  std::u16string_view discoveryName;
  int supportsIPv6 = 0;
};
TListedProduct ReadListedProduct(const WideXmlElement& product);
