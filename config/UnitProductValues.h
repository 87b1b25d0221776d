#pragma once
// TUnitProductValues: the eleven values of one product of the manufacturer/product map as plain
// data, for the products the map is built from in bulk. A product held this way prints in the
// map exactly as a TUnitProductInfo of the same values does after its text has been parsed
// again (see TUnitManufacturerProductMap), without building or parsing any text on the way.

#include <string>
#include <string_view>

#include "platform/Types.h"

struct TUnitProductValues {
  std::u16string manufacturer;
  std::u16string productName;
  std::u16string description;
  std::u16string integration;
  std::u16string configFile;
  UINT extensionId = 0;
  bool supportsManualAdd = true;
  bool supportsBrevantaAdd = true;
  bool isDefaultProduct = false;
  std::u16string discoveryName;
  bool supportsIPv6 = false;
};

// The same values as views of texts the caller holds (the attributes of a parsed file, a
// driver's texts shared by its models), so that nothing is copied before the map keeps it.
struct TUnitProductView {
  std::u16string_view manufacturer;
  std::u16string_view productName;
  std::u16string_view description;
  std::u16string_view integration;
  std::u16string_view configFile;
  UINT extensionId = 0;
  bool supportsManualAdd = true;
  bool supportsBrevantaAdd = true;
  bool isDefaultProduct = false;
  std::u16string_view discoveryName;
  bool supportsIPv6 = false;
};
