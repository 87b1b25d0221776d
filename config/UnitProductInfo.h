#pragma once
// TUnitProductInfo: one product of the manufacturer/product map, the document
// "UnitProductInfoXmlConfig".
//
//   id | element             | type     | default
//   ---+---------------------+----------+--------
//    0 | Manufacturer        | string   | ""       the map's grouping key
//    1 | ProductName         | string   | ""       unique within a manufacturer
//    2 | Description         | string   | ""
//    3 | Integration         | string   | ""
//    4 | ConfigFile          | string   | ""
//    5 | ExtensionId         | unsigned | 0
//    6 | SupportsManualAdd   | bool     | true
//    7 | SupportsBrevantaAdd | bool     | true
//    8 | IsDefaultProduct    | bool     | false
//    9 | DiscoveryName       | string   | ""
//   10 | SupportsIPv6        | bool     | false
//
// Every element is always written.

#include "config/XmlConfig.h"

class TUnitProductInfo : public TXmlConfig {
 public:
  enum TagId : int {
    Manufacturer = 0,
    ProductName = 1,
    Description = 2,
    Integration = 3,
    ConfigFile = 4,
    ExtensionId = 5,
    SupportsManualAdd = 6,
    SupportsBrevantaAdd = 7,
    IsDefaultProduct = 8,
    DiscoveryName = 9,
    SupportsIPv6 = 10,
  };

  TUnitProductInfo();
  // Note the order: the configuration file comes third, before description and integration.
  TUnitProductInfo(const TStringEx& manufacturer, const TStringEx& productName, const TStringEx& configFile,
                   const TStringEx& description, const TStringEx& integration, UINT extensionId,
                   bool supportsManualAdd, bool supportsBrevantaAdd, bool isDefaultProduct,
                   const TStringEx& discoveryName, bool supportsIPv6);
  TUnitProductInfo(const TUnitProductInfo&) = default;
  TUnitProductInfo(TUnitProductInfo&&) = default;
  TUnitProductInfo& operator=(const TUnitProductInfo&) = default;
  ~TUnitProductInfo() override;

  static const TXmlConfigTag* Tags();
  static int TagCount();
};
