#pragma once
// Lays out an installation of a given size for the manufacturer/product map: unit
// specification files for several installed extensions, generic camera files and Generic Plus
// driver descriptors, beside a module copy in `folder`. Names are drawn so that some products
// repeat across files and sources (the map keeps the first of each manufacturer and name).
//
// Plain C++ on purpose: the end-to-end tests use it to build the document they expect on their
// own, and the benchmark to time the request.

#include <string>
#include <vector>

namespace mapbench {

struct InstallationSize {
  int extensions = 4;             // installed extensions, each with its unit specification file
  int productsPerExtension = 50;  // products per unit specification file
  int cameraFiles = 40;           // files in "Cam Files"
  int drivers = 10;               // driver descriptors, one per folder below "Drivers"
  int modelsPerDriver = 20;       // models per descriptor

  int Products() const { return extensions * productsPerExtension + cameraFiles + drivers * modelsPerDriver; }
};

// One product as the map lists it, all texts plain ASCII that print as they stand.
struct GeneratedProduct {
  std::string manufacturer;
  std::string productName;
  std::string description;
  std::string integration;
  std::string configFile;
  unsigned extensionId = 0;
  bool supportsManualAdd = true;
  bool supportsBrevantaAdd = true;
  bool isDefaultProduct = false;
  std::string discoveryName;
  bool supportsIPv6 = false;
};

struct GeneratedInstallation {
  // Every product of every file, in the order the map request meets them: the extensions in
  // ascending type order, then the camera files, then the drivers, each in file order.
  std::vector<GeneratedProduct> products;
  // Every file the request reads, in the same order.
  std::vector<std::string> files;
};

// `folder` ends with '/' and holds (or will hold) the module; the extension driver files are
// empty placeholders. The same seed gives the same installation.
GeneratedInstallation GenerateInstallation(const std::string& folder, const InstallationSize& size, unsigned seed);

// Removes `folder` and all below it, unless EXTINFO_BENCH_KEEP is set: then the installations
// and module copies stay for a profiler that reads the module's symbols once the run is over,
// and the folder's path is printed.
void RemoveUnlessKept(const std::string& folder);

}  // namespace mapbench
