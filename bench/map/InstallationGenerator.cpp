/*
 * Writes a made-up installation to disk and, in the same loops, builds the list of products those
 * files describe, so file text and expected record come from the same values. One seeded random
 * source feeds the extension, camera and driver loops in turn, so adding, dropping or moving a
 * draw changes what later draws give. A failed write throws and leaves the files written before it
 * in the folder.
 */
#include "InstallationGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace mapbench {
namespace {

namespace fs = std::filesystem;

// Installed extensions the generator can lay out: type number and file stem (the driver file
// "<stem>.dll" marks it installed, "<stem>.xml" is its unit specification file). Each has an
// instance limit above 0.
struct ExtensionFiles {
  unsigned type;
  const char* stem;
};
// Entries are taken from the front up to the requested count, so their ascending type order
// becomes the order of the returned products. A new entry belongs at its sorted place.
constexpr ExtensionFiles kExtensions[] = {
    {4, "AxisExtension"},     {8, "SonyExtension"},     {14, "ActiExtension"},   {17, "VivotekExtension"},
    {21, "ArecontExtension"}, {22, "PanasonicExtension"}, {29, "PelcoExtension"}, {34, "IQeyeExtension"},
};
constexpr int kManufacturers = 40;

// One test at the end covers both failures: a failed open leaves the stream in an error state that
// the write does not clear.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The format must take exactly one int; text beyond 63 characters is cut off.
std::string Numbered(const char* format, int number) {
  char text[64];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

class NameSource {
 public:
  // The default sizes make 440 products, so 440 * 5 / 40 = 55 names per maker. The floor of 1
  // serves small sets: 7 products give 35 / 40 = 0, and Pick would divide by zero.
  NameSource(unsigned seed, int products)
      : random(seed), namesPerManufacturer(std::max(1, products * 5 / kManufacturers)) {}
  // Five times as many names as products per maker: about one product in ten repeats one
  // drawn before.
  void Draw(GeneratedProduct& product) {
    product.manufacturer = Numbered("Maker%02d", Pick(kManufacturers));
    product.productName = Numbered("Model-%06d", Pick(namesPerManufacturer));
  }
  bool Flag() { return Pick(2) == 1; }
  // A plain remainder keeps a seed's result the same across standard libraries, which may
  // implement their distributions differently. The count must be above 0.
  int Pick(int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); }

 private:
  std::mt19937 random;
  int namesPerManufacturer;
};

const char* TrueOrFalse(bool flag) { return flag ? "true" : "false"; }

}  // namespace

// Files of the same name are overwritten but others stay, so a folder used before with larger
// sizes would hold products missing from the returned list.
GeneratedInstallation GenerateInstallation(const std::string& folder, const InstallationSize& size, unsigned seed) {
  if (size.extensions > static_cast<int>(std::size(kExtensions))) throw std::invalid_argument("too many extensions");
  GeneratedInstallation installation;
  NameSource names(seed, size.Products());

  for (int e = 0; e < size.extensions; ++e) {
    const ExtensionFiles& extension = kExtensions[e];
    WriteFile(folder + extension.stem + ".dll", "");
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<UnitSpecifications>\r\n  <ProductList>\r\n";
    for (int i = 0; i < size.productsPerExtension; ++i) {
      GeneratedProduct product;
      names.Draw(product);
      product.extensionId = extension.type;
      product.isDefaultProduct = names.Pick(8) == 0;
      product.supportsIPv6 = names.Flag();
      if (names.Flag()) product.discoveryName = "Disc " + product.productName;
      xml += "    <Product Name=\"" + product.productName + "\" Manufacturer=\"" + product.manufacturer + "\"";
      // A false default flag or an empty discovery name leaves its attribute out, while
      // SupportsIPv6 is written either way.
      if (product.isDefaultProduct) xml += " Default=\"true\"";
      if (!product.discoveryName.empty()) xml += " DiscoveryName=\"" + product.discoveryName + "\"";
      xml += std::string(" SupportsIPv6=\"") + TrueOrFalse(product.supportsIPv6) + "\"/>\r\n";
      installation.products.push_back(std::move(product));
    }
    xml += "  </ProductList>\r\n</UnitSpecifications>\r\n";
    WriteFile(folder + extension.stem + ".xml", xml);
    installation.files.push_back(folder + extension.stem + ".xml");
  }

  for (int c = 0; c < size.cameraFiles; ++c) {
    const std::string stem = Numbered("Camera %06d", c);
    const std::string path = folder + "Cam Files/" + stem + ".cam";
    GeneratedProduct product;
    names.Draw(product);
    product.description = Numbered("Generic camera %d", c);
    product.integration = stem;
    product.configFile = path;
    // This number is not in the camera file's text; only the record carries it.
    product.extensionId = 6;
    WriteFile(path, "<AddJpegUnitXMLConfig>\r\n  <Manufacturer>" + product.manufacturer + "</Manufacturer>\r\n"
                    "  <ProductType>" + product.productName + "</ProductType>\r\n"
                    "  <ProductDescription>" + product.description + "</ProductDescription>\r\n"
                    "  <ConfigURL>/config.html</ConfigURL>\r\n  <PingURL>BrevDefaultPingURL</PingURL>\r\n"
                    "  <InputNumber>1</InputNumber>\r\n  <JpegURLs>/jpg/image.jpg</JpegURLs>\r\n"
                    "  <MjpegURLs>/mjpg/video.mjpg</MjpegURLs>\r\n  <MjpegPorts>80</MjpegPorts>\r\n"
                    "  <MjpegBoundary>--myboundary</MjpegBoundary>\r\n  <PTZProtocolID>0</PTZProtocolID>\r\n"
                    "  <H264RTSPURLs>/h264</H264RTSPURLs>\r\n  <H264RTSPPorts>554</H264RTSPPorts>\r\n"
                    "  <RtpTimestampFrequency>90000</RtpTimestampFrequency>\r\n</AddJpegUnitXMLConfig>\r\n");
    installation.files.push_back(path);
    installation.products.push_back(std::move(product));
  }

  for (int d = 0; d < size.drivers; ++d) {
    const std::string path = folder + Numbered("Drivers/driver%05d/", d) + "descriptor.cam2";
    const std::string driverName = Numbered("Driver%05d", d);
    const std::string description = Numbered("Driver %d for many models", d);
    // Some descriptors leave the add flags out (true), others set them.
    const int flags = names.Pick(3);
    // 0 leaves both elements out and both flags true, 1 writes manual 0 and the other 1, 2 writes
    // manual 1 and the other 0. Both are never false together.
    const bool manualAdd = flags != 1;
    const bool brevantaAdd = flags != 2;
    std::string xml = "<AddGenericPlusUnitXMLConfig>\r\n  <DriverName>" + driverName + "</DriverName>\r\n"
                      "  <DriverIdGuid>{6F1A2B3C-0000-4000-8000-" + Numbered("%012d", d) + "}</DriverIdGuid>\r\n"
                      "  <DriverDescription>" + description + "</DriverDescription>\r\n";
    if (flags != 0) {
      xml += std::string("  <SupportsManualAdd>") + (manualAdd ? "1" : "0") + "</SupportsManualAdd>\r\n";
      xml += std::string("  <SupportsBrevantaAdd>") + (brevantaAdd ? "1" : "0") + "</SupportsBrevantaAdd>\r\n";
    }
    xml += "  <FromCommandPort>80</FromCommandPort>\r\n  <ModelList>\r\n";
    for (int m = 0; m < size.modelsPerDriver; ++m) {
      GeneratedProduct product;
      names.Draw(product);
      // The record takes the driver's description, not the model's own Description attribute
      // written below.
      product.description = description;
      product.integration = driverName;
      product.configFile = path;
      product.extensionId = 31;
      product.supportsManualAdd = manualAdd;
      product.supportsBrevantaAdd = brevantaAdd;
      product.isDefaultProduct = names.Pick(8) == 0;
      // The SupportsHttps draw is not recorded in the product, yet it still advances the random
      // sequence for the models that follow.
      xml += "    <Model Name=\"" + product.productName + "\" Manufacturer=\"" + product.manufacturer +
             "\" Description=\"Model of " + product.manufacturer + "\" SupportsHttps=\"" +
             TrueOrFalse(names.Flag()) + "\" IsPreferredProduct=\"" + TrueOrFalse(product.isDefaultProduct) +
             "\"/>\r\n";
      installation.products.push_back(std::move(product));
    }
    xml += "  </ModelList>\r\n</AddGenericPlusUnitXMLConfig>\r\n";
    WriteFile(path, xml);
    installation.files.push_back(path);
  }
  return installation;
}

void RemoveUnlessKept(const std::string& folder) {
  // Being set is enough, even to an empty value.
  if (std::getenv("EXTINFO_BENCH_KEEP") != nullptr) {
    std::printf("kept %s\n", folder.c_str());
    return;
  }
  // The error code overload keeps a failed removal from throwing; the result is dropped, so
  // leftovers go unreported.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace mapbench
