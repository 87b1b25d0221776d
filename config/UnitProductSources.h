#pragma once
// The three sources of the manufacturer/product map, one file at a time: the product list of
// an installed extension's unit specification file, a generic camera file and a Generic Plus
// driver descriptor. Each adds the products its file yields, in file order, with the values
// the map gives products of its kind:
//
//   value               | extension product      | camera file          | Generic Plus model
//   --------------------+------------------------+----------------------+------------------------
//   Manufacturer        | Manufacturer attribute | Manufacturer         | model's Manufacturer
//   ProductName         | Name attribute         | ProductType          | model's Name
//   Description         | empty                  | ProductDescription   | DriverDescription
//   Integration         | empty                  | file name, no folder | DriverName
//                       |                        | and extension        |
//   ConfigFile          | empty                  | the file's path      | the file's path
//   ExtensionId         | the extension's type   | 6                    | 31
//   SupportsManualAdd   | true                   | true                 | SupportsManualAdd
//   SupportsBrevantaAdd | true                   | true                 | SupportsBrevantaAdd
//   IsDefaultProduct    | Default attribute      | false                | IsPreferredProduct
//   DiscoveryName       | DiscoveryName attribute| empty                | empty
//   SupportsIPv6        | SupportsIPv6 attribute | false                | false
//
// A product (or camera file) without a manufacturer is skipped; a manufacturer that begins with
// a zero unit (a reference to character 0) is none, as the system's texts end there. A file that cannot be read or
// does not parse adds nothing. Each file is read once and parsed once: camera files and driver
// descriptors by their document classes (TAddGenericUnitXmlConfig, TAddGenericPlusUnitXmlConfig,
// loaded by LoadXmlConfigFile; the few values the map wants read from the class's one parse,
// ReadTextValue, and a driver's models by ForEachModel), unit specification files as
// ReadProductList reads them.
// Running out of memory throws std::bad_alloc. With `findings`, each file, product or duplicate
// passed over is also told there, with its reason.

#include "config/InstallationFindings.h"
#include "config/UnitManufacturerProductMap.h"
#include "foundation/StringEx.h"
#include "platform/Types.h"

// The extension types of the camera files and of the Generic Plus drivers.
inline constexpr UINT kGenericExtensionType = 6;
inline constexpr UINT kGenericPlusExtensionType = 31;

void AddExtensionProducts(const TStringEx& specificationPath, UINT extensionType, TUnitManufacturerProductMap& map,
                          TInstallationFindings* findings = nullptr);
void AddCameraFileProduct(const TStringEx& cameraFilePath, TUnitManufacturerProductMap& map,
                          TInstallationFindings* findings = nullptr);
void AddGenericPlusDriverProducts(const TStringEx& driverFilePath, TUnitManufacturerProductMap& map,
                                  TInstallationFindings* findings = nullptr);
