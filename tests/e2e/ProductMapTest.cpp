// The manufacturer/product map through COM, on installations laid out by each test beside a
// copy of the module: which products of the three sources it lists, with which values, in
// which order; what it does with missing, broken and odd files; and that it is one well-formed
// document whatever it meets.

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "FakeExtensions.h"
#include "InstallationGenerator.h"
#include "platform/AllocationFaults.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using mapbench::GeneratedProduct;

// --- the expected document, written out here on its own -----------------------------------------

std::string Element(const std::string& name, const std::string& text) {
  if (text.empty()) return "<" + name + " />";
  return "<" + name + ">" + text + "</" + name + ">";
}

std::string Flag(bool flag) { return flag ? "1" : "0"; }

// One product as the map prints it: every value in table order, empty ones self-closing. The
// texts given here need no encoding.
std::string ProductElement(const GeneratedProduct& p) {
  return "<UnitProductInfoXmlConfig>" + Element("Manufacturer", p.manufacturer) +
         Element("ProductName", p.productName) + Element("Description", p.description) +
         Element("Integration", p.integration) + Element("ConfigFile", U8(NativePath(p.configFile))) +
         Element("ExtensionId", std::to_string(p.extensionId)) +
         Element("SupportsManualAdd", Flag(p.supportsManualAdd)) +
         Element("SupportsBrevantaAdd", Flag(p.supportsBrevantaAdd)) +
         Element("IsDefaultProduct", Flag(p.isDefaultProduct)) + Element("DiscoveryName", p.discoveryName) +
         Element("SupportsIPv6", Flag(p.supportsIPv6)) + "</UnitProductInfoXmlConfig>";
}

// The map of products met in this order: the first of each manufacturer and name kept,
// grouped by manufacturer in byte order (ASCII names: the order of their UTF-16 units).
std::u16string ExpectedMap(const std::vector<GeneratedProduct>& products) {
  std::map<std::string, std::vector<const GeneratedProduct*>> groups;
  std::set<std::pair<std::string, std::string>> seen;
  for (const GeneratedProduct& product : products) {
    if (!seen.insert({product.manufacturer, product.productName}).second) continue;
    groups[product.manufacturer].push_back(&product);
  }
  if (groups.empty()) return u"<UnitManufacturerProductMap />";
  std::string text = "<UnitManufacturerProductMap>";
  for (const auto& [manufacturer, group] : groups)
    for (const GeneratedProduct* product : group) text += ProductElement(*product);
  return U16(text + "</UnitManufacturerProductMap>");
}

GeneratedProduct ExtensionProduct(std::string manufacturer, std::string name, unsigned type, bool isDefault = false,
                                  std::string discoveryName = {}, bool ipv6 = false) {
  GeneratedProduct p;
  p.manufacturer = std::move(manufacturer);
  p.productName = std::move(name);
  p.extensionId = type;
  p.isDefaultProduct = isDefault;
  p.discoveryName = std::move(discoveryName);
  p.supportsIPv6 = ipv6;
  return p;
}

GeneratedProduct CameraProduct(std::string manufacturer, std::string name, std::string description,
                               std::string integration, std::string path) {
  GeneratedProduct p;
  p.manufacturer = std::move(manufacturer);
  p.productName = std::move(name);
  p.description = std::move(description);
  p.integration = std::move(integration);
  p.configFile = std::move(path);
  p.extensionId = 6;
  return p;
}

GeneratedProduct DriverProduct(std::string manufacturer, std::string name, std::string description,
                               std::string driverName, std::string path, bool manualAdd, bool brevantaAdd,
                               bool isDefault) {
  GeneratedProduct p;
  p.manufacturer = std::move(manufacturer);
  p.productName = std::move(name);
  p.description = std::move(description);
  p.integration = std::move(driverName);
  p.configFile = std::move(path);
  p.extensionId = 31;
  p.supportsManualAdd = manualAdd;
  p.supportsBrevantaAdd = brevantaAdd;
  p.isDefaultProduct = isDefault;
  return p;
}

// Whether xmllint, an independent reader, takes the text as well-formed XML. The Windows build
// has no xmllint; there the documents are held to the expected text alone, and the Linux run
// of the same case reads them with xmllint.
bool XmllintAccepts(const std::u16string& text) {
#if defined(_WIN32)
  (void)text;
  return true;
#endif
  const std::string path = extinfo::test::MakeTempSubfolder("xmllint") + "/map.xml";
  std::ofstream(path, std::ios::binary) << U8(text);
  const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// --- the installation --------------------------------------------------------------------------

class ProductMap : public testing::Test {
 protected:
  void SetUp() override {
    install = fs::canonical(extinfo::test::MakeTempSubfolder("map")).string() + "/install/";
    ASSERT_EQ(RegisterModule(InstallModuleCopy(install)), S_OK);
    cameras = install + "Cam Files/";
    drivers = install + "Drivers/";
  }

  // The document of one request on `manager` (S_OK expected).
  std::u16string MapOf(IExtensionManager& manager) {
    UniqueBstr text;
    EXPECT_EQ(manager.GetUnitManufacturerProductMapXmlString(text.put()), S_OK);
    return TextOf(text.get()).value_or(u"(null)");
  }
  std::u16string Map() {
    ComPtr<IExtensionManager> manager = CreateManager();
    EXPECT_TRUE(manager);
    return manager ? MapOf(*manager) : u"(no manager)";
  }

  // Axis (4) and Sony (8) installed, GE's specification file without its driver file; two
  // camera files and two driver descriptors. Returns the products in the order they are met.
  std::vector<GeneratedProduct> LayOutMixedInstallation() {
    CreateFile(install + "AxisExtension.dll");
    CreateFile(install + "AxisExtension.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UnitSpecifications>\n <ProductList>\n"
               "  <Product Name=\"M3045\" Manufacturer=\"Axis\" Default=\"true\" DiscoveryName=\"AXIS M3045\""
               " SupportsIPv6=\"true\"/>\n"
               "  <Product Name=\"Shared\" Manufacturer=\"Acme\"/>\n"
               "  <Product Name=\"NoMaker\"/>\n"
               "  <Product Name=\"ZeroMaker\" Manufacturer=\"&#x00;Axis\"/>\n"
               "  <Product Name=\"P1455\" Manufacturer=\"Axis\" Default=\"1\" SupportsIPv6=\"TRUE\"/>\n"
               " </ProductList>\n</UnitSpecifications>\n");
    CreateFile(install + "SonyExtension.dll");
    CreateFile(install + "SonyExtension.xml",
               "<Sony><ProductList><Product Name=\"Shared\" Manufacturer=\"Acme\" Default=\"true\"/></ProductList>"
               "<ProductList><Product Name=\"SNC\" Manufacturer=\"Sony\"/></ProductList></Sony>");
    CreateFile(install + "GEExtension.xml",
               "<GE><ProductList><Product Name=\"Uninstalled\" Manufacturer=\"GE\"/></ProductList></GE>");
    CreateFile(cameras + "ABC.cam",
               "<AddJpegUnitXMLConfig><Manufacturer>Acme</Manufacturer><ProductType>Cam1</ProductType>"
               "<ProductDescription>  A   generic\r\n camera </ProductDescription></AddJpegUnitXMLConfig>");
    CreateFile(cameras + "NoMaker.cam",
               "<AddJpegUnitXMLConfig><ProductType>Orphan</ProductType></AddJpegUnitXMLConfig>");
    CreateFile(drivers + "1/one.cam2",
               "<AddGenericPlusUnitXMLConfig><DriverName>One</DriverName>"
               "<DriverDescription>First driver</DriverDescription><SupportsBrevantaAdd>0</SupportsBrevantaAdd>"
               "<SupportsIPv6>1</SupportsIPv6>"  // no such setting: a model never claims IPv6
               "<ModelList><Model Name=\"Z1\" Manufacturer=\"Zeta\" IsPreferredProduct=\"TRUE\" SupportsIPv6=\"true\"/>"
               "<Model Name=\"Cam1\" Manufacturer=\"Acme\"/><Model Name=\"Lost\"/>"
               "<Model Name=\"ZeroMaker\" Manufacturer=\"&#x00;Zeta\"/></ModelList>"
               "</AddGenericPlusUnitXMLConfig>");
    CreateFile(drivers + "2/two.cam2",
               "<AddGenericPlusUnitXMLConfig><DriverName>Two</DriverName><SupportsManualAdd>false"
               "</SupportsManualAdd><ModelList><Model Name=\"Cam1\" Manufacturer=\"acme\" IsPreferredProduct=\"1\"/>"
               "<!-- a comment between models --><Model Name=\"Z2\" Manufacturer=\"Zeta\"/></ModelList>"
               "</AddGenericPlusUnitXMLConfig>");
    return {
        ExtensionProduct("Axis", "M3045", 4, true, "AXIS M3045", true),
        ExtensionProduct("Acme", "Shared", 4),
        ExtensionProduct("Axis", "P1455", 4, false, "", true),
        ExtensionProduct("Acme", "Shared", 8, true),  // a duplicate: type 4 came first
        ExtensionProduct("Sony", "SNC", 8),
        CameraProduct("Acme", "Cam1", "A generic camera", "ABC", cameras + "ABC.cam"),
        DriverProduct("Zeta", "Z1", "First driver", "One", drivers + "1/one.cam2", true, false, true),
        DriverProduct("Acme", "Cam1", "First driver", "One", drivers + "1/one.cam2", true, false, false),
        DriverProduct("acme", "Cam1", "", "Two", drivers + "2/two.cam2", false, true, false),
        DriverProduct("Zeta", "Z2", "", "Two", drivers + "2/two.cam2", false, true, false),
    };
  }

  ComThread com;
  std::string install;
  std::string cameras;
  std::string drivers;
};

TEST_F(ProductMap, ListsTheProductsOfTheThreeSourcesGroupedByManufacturer) {
  const std::vector<GeneratedProduct> met = LayOutMixedInstallation();
  const std::u16string document = Map();
  EXPECT_EQ(document, ExpectedMap(met));
  // Spot checks of the rules behind it, on the text itself.
  EXPECT_NE(document.find(u"<Manufacturer>Acme</Manufacturer><ProductName>Shared</ProductName><Description />"
                          u"<Integration /><ConfigFile /><ExtensionId>4</ExtensionId>"),
            std::u16string::npos);
  EXPECT_NE(document.find(u"<ProductName>Cam1</ProductName><Description>A generic camera</Description>"
                          u"<Integration>ABC</Integration><ConfigFile>" + NativePath(cameras + "ABC.cam") +
                          u"</ConfigFile><ExtensionId>6</ExtensionId>"),
            std::u16string::npos);
  EXPECT_EQ(document.find(u"Uninstalled"), std::u16string::npos);
  EXPECT_EQ(document.find(u"<SupportsIPv6>1</SupportsIPv6></UnitProductInfoXmlConfig><UnitProductInfoXmlConfig>"
                          u"<Manufacturer>Zeta"),
            std::u16string::npos);
  EXPECT_TRUE(XmllintAccepts(document));
}

TEST_F(ProductMap, TwoRequestsGiveTheSameDocumentAndAChangedFileIsReadAgain) {
  LayOutMixedInstallation();
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  const std::u16string first = MapOf(*manager);
  EXPECT_EQ(MapOf(*manager), first);

  CreateFile(cameras + "ABC.cam",
             "<AddJpegUnitXMLConfig><Manufacturer>Acme</Manufacturer><ProductType>Cam9</ProductType>"
             "</AddJpegUnitXMLConfig>");
  const std::u16string changed = MapOf(*manager);
  EXPECT_EQ(changed.find(u"<ProductName>Cam1</ProductName><Description>A generic"), std::u16string::npos);
  EXPECT_NE(changed.find(u"<ProductName>Cam9</ProductName><Description />"), std::u16string::npos);
}

TEST_F(ProductMap, AfterShutdownOnlyTheCameraFilesAndDriversAreListed) {
  std::vector<GeneratedProduct> met = LayOutMixedInstallation();
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  ASSERT_EQ(manager->Shutdown(), S_OK);
  std::erase_if(met, [](const GeneratedProduct& p) { return p.extensionId != 6 && p.extensionId != 31; });
  EXPECT_EQ(MapOf(*manager), ExpectedMap(met));
}

TEST_F(ProductMap, ReleasesTheCallersStringAndRefusesANullPointer) {
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->GetUnitManufacturerProductMapXmlString(nullptr), E_INVALIDARG);
  // The old string is the callee's to free: the leak checker of the sanitizer build holds it to it.
  BSTR text = SysAllocString(u"an older document");
  ASSERT_EQ(manager->GetUnitManufacturerProductMapXmlString(&text), S_OK);
  EXPECT_EQ(TextOf(text), u"<UnitManufacturerProductMap />");
  SysFreeString(text);
}

#if defined(EXTINFO_FAULT_INJECTION)
// Planned allocation failures exist only in the fault-injection build.
// The Nth string allocation of the request fails, N = 0, 1, 2, ... until a run injects no
// fault: a source whose string could not be made contributes nothing (the request still
// succeeds), the result string that cannot be made fails the request with E_OUTOFMEMORY and a
// null string; nothing leaks (the sanitizer run checks).
TEST_F(ProductMap, AResultThatCannotBeAllocatedFailsWithOutOfMemory) {
  const std::u16string expected = ExpectedMap(LayOutMixedInstallation());
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  int outOfMemory = 0;
  for (int n = 0; n < 400; ++n) {
    BSTR text = SysAllocString(u"old");
    PlanPlatformAllocationFailure(n);
    const HRESULT hr = manager->GetUnitManufacturerProductMapXmlString(&text);
    const bool injected = PlatformAllocationFailurePending() == FALSE;
    PlanPlatformAllocationFailure(-1);
    if (!injected) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(TextOf(text), expected);
      SysFreeString(text);
      EXPECT_GT(outOfMemory, 0);
      return;
    }
    if (hr == E_OUTOFMEMORY) {
      ++outOfMemory;
      EXPECT_EQ(text, nullptr) << "run " << n;
    } else {
      EXPECT_EQ(hr, S_OK) << "run " << n;
    }
    SysFreeString(text);
  }
  ADD_FAILURE() << "the request never ran without a fault";
}
#endif  // EXTINFO_FAULT_INJECTION

// Without "Cam Files" (and without a development camera folder) the camera pass adds nothing;
// without "Drivers" the module's own folder is searched for descriptors.
TEST_F(ProductMap, WithoutCameraFolderTheOtherSourcesStillCount) {
  CreateFile(install + "top.cam2",
             "<AddGenericPlusUnitXMLConfig><DriverName>Top</DriverName><ModelList>"
             "<Model Name=\"T\" Manufacturer=\"Top\"/></ModelList></AddGenericPlusUnitXMLConfig>");
  ASSERT_FALSE(fs::exists(cameras));
  EXPECT_EQ(Map(), ExpectedMap({DriverProduct("Top", "T", "", "Top", install + "top.cam2", true, true, false)}));
}

TEST_F(ProductMap, SpecificationFilesThatAreMissingBrokenOrEmptyContributeNothing) {
  CreateFile(install + "AxisExtension.dll");  // its specification file is missing
  CreateFile(install + "SonyExtension.dll");
  CreateFile(install + "SonyExtension.xml", "this is not XML <at all");
  CreateFile(install + "ActiExtension.dll");
  CreateFile(install + "ActiExtension.xml", "<Acti><Products><Product Name=\"X\" Manufacturer=\"ACTi\"/></Products></Acti>");
  CreateFile(install + "VivotekExtension.dll");
  CreateFile(install + "VivotekExtension.xml", "");
  CreateFile(install + "PelcoExtension.dll");
  fs::create_directories(install + "PelcoExtension.xml");  // a folder of the file's name
  CreateFile(install + "ArecontExtension.dll");
#if !defined(_WIN32)  // (Windows file systems have no FIFOs.)
  ASSERT_EQ(::mkfifo((install + "ArecontExtension.xml").c_str(), 0600), 0);  // no writer ever comes
#endif
  CreateFile(install + "PanasonicExtension.dll");
  CreateFile(install + "PanasonicExtension.xml",
             "<P><ProductList><Product Name=\"Kept\" Manufacturer=\"Panasonic\"/></ProductList></P>");
  EXPECT_EQ(Map(), ExpectedMap({ExtensionProduct("Panasonic", "Kept", 22)}));
}

// A specification file that ends in an unterminated comment is read as it always was: its
// products count.
TEST_F(ProductMap, ASpecificationFileWithAnUnfinishedTrailingCommentIsRead) {
  CreateFile(install + "AxisExtension.dll");
  CreateFile(install + "AxisExtension.xml",
             "<?xml version='1.0'?><U><ProductList><Product Name=\"Q\" Manufacturer=\"Axis\"/></ProductList></U>"
             "\n<!-- end of the list");
  EXPECT_EQ(Map(), ExpectedMap({ExtensionProduct("Axis", "Q", 4)}));
}

// Values that need encoding, or that hold an unfinished reference, still give a well-formed
// document, with the value as a reread of the product's text gives it.
TEST_F(ProductMap, ValuesWithMarkupCharactersAndBrokenReferencesStayWellFormed) {
  CreateFile(cameras + "odd.cam",
             "<AddJpegUnitXMLConfig><Manufacturer>A&amp;B \"Q\"</Manufacturer>"
             "<ProductType>bad &amp;#x1&lt;</ProductType><ProductDescription>caf\xE9 &amp;#x41;"
             "</ProductDescription></AddJpegUnitXMLConfig>");
  const std::u16string document = Map();
  EXPECT_TRUE(XmllintAccepts(document)) << U8(document);
  EXPECT_NE(document.find(u"<Manufacturer>A&amp;B &quot;Q&quot;</Manufacturer>"
                          u"<ProductName>bad &amp;#x1&lt;</ProductName>"
                          u"<Description>caf&#xE9; A</Description>"),
            std::u16string::npos)
      << U8(document);
}

TEST_F(ProductMap, ConcurrentRequestsGiveTheSameDocument) {
  const std::u16string expected = ExpectedMap(LayOutMixedInstallation());
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      ComThread threadCom;
      for (int i = 0; i < 10; ++i) {
        BSTR text = nullptr;
        if (manager->GetUnitManufacturerProductMapXmlString(&text) != S_OK || TextOf(text) != expected) ++wrong;
        SysFreeString(text);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A generated installation of some size against the document the test writes out itself from
// the generator's own list of what it wrote.
TEST_F(ProductMap, AGeneratedInstallationGivesTheDocumentOfItsList) {
  mapbench::InstallationSize size;
  size.extensions = 6;
  size.productsPerExtension = 120;
  size.cameraFiles = 150;
  size.drivers = 12;
  size.modelsPerDriver = 60;
  const mapbench::GeneratedInstallation installation = mapbench::GenerateInstallation(install, size, 1221);
  ASSERT_EQ(installation.products.size(), static_cast<size_t>(size.Products()));
  const std::u16string document = Map();
  const std::u16string expected = ExpectedMap(installation.products);
  ASSERT_GT(expected.size(), 100000u);
  EXPECT_TRUE(document == expected) << "the documents differ first at "
                                    << std::mismatch(document.begin(), document.end(), expected.begin(),
                                                     expected.end()).first - document.begin();
  EXPECT_TRUE(XmllintAccepts(document));
}

// --- extensions by what their objects answer ---------------------------------------------------

struct ExtensionCase {
  const char* what;
  FakeInstallation installation;
  bool listed;
};

// Each fake extension has a specification file of its own with one product; only those whose
// installed check and instance limit let it through are listed.
TEST_F(ProductMap, OnlyInstalledExtensionsWithAnInstanceLimitContribute) {
  auto behaviour = [](HRESULT installedResult, VARIANT_BOOL installed, HRESULT limitResult, ULONG limit) {
    FakeInstallation b;
    b.installedResult = installedResult;
    b.installed = installed;
    b.maxInstanceResult = limitResult;
    b.maxInstance = limit;
    return b;
  };
  const ExtensionCase cases[] = {
      {"installed, limit 3", behaviour(S_OK, VARIANT_TRUE, S_OK, 3), true},
      {"installed, limit 0", behaviour(S_OK, VARIANT_TRUE, S_OK, 0), false},
      {"not installed", behaviour(S_OK, VARIANT_FALSE, S_OK, 3), false},
      {"installed flag 1, not exactly VARIANT_TRUE", behaviour(S_OK, 1, S_OK, 3), false},
      {"installed check fails", behaviour(E_FAIL, VARIANT_TRUE, S_OK, 3), false},
      {"instance limit fails", behaviour(S_OK, VARIANT_TRUE, E_FAIL, 3), false},
      {"installed, limit 1", behaviour(S_OK, VARIANT_TRUE, S_OK, 1), true},
  };
  DeleteTree(HKEY_LOCAL_MACHINE, kCatalogueKey);
  CreateKey(HKEY_LOCAL_MACHINE, kCatalogueKey);
  std::vector<std::unique_ptr<FakeClassRegistration>> fakes;
  std::vector<GeneratedProduct> expected;
  BYTE number = 40;
  for (const ExtensionCase& c : cases) {
    ++number;
    FakeInstallation b = c.installation;
    const std::string file = "fake" + std::to_string(number) + ".xml";
    b.specificationFile = U16(file);
    CreateFile(install + file, "<F><ProductList><Product Name=\"" + std::string(c.what) +
                                   "\" Manufacturer=\"Fake\"/></ProductList></F>");
    fakes.push_back(std::make_unique<FakeClassRegistration>(FakeClsid(number), FakeBehaviour{}, b));
    AddCatalogueEntry(u"Type" + U16(std::to_string(number)), GuidText(FakeClsid(number)));
    if (c.listed) expected.push_back(ExtensionProduct("Fake", c.what, number));
  }
  // One more without any file name: the folder alone is read, which yields nothing.
  fakes.push_back(std::make_unique<FakeClassRegistration>(FakeClsid(60), FakeBehaviour{}));
  AddCatalogueEntry(u"Type60", GuidText(FakeClsid(60)));

  EXPECT_EQ(Map(), ExpectedMap(expected));
}

// --- bad input ---------------------------------------------------------------------------------

std::string RandomBytes(std::mt19937& random, size_t length) {
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Thousands of files that are no documents, or odd ones, among the readable ones: the document
// still lists every readable product and the request ends.
TEST_F(ProductMap, JunkAmongTheFilesNeitherStopsNorBreaksTheDocument) {
  const std::string valid =
      "<AddJpegUnitXMLConfig><Manufacturer>Good</Manufacturer><ProductType>Camera</ProductType>"
      "<ProductDescription>kept</ProductDescription></AddJpegUnitXMLConfig>";
  const std::string driver =
      "<AddGenericPlusUnitXMLConfig><DriverName>Good</DriverName><ModelList>"
      "<Model Name=\"Model\" Manufacturer=\"Good\"/></ModelList></AddGenericPlusUnitXMLConfig>";
  CreateFile(cameras + "0000 good.cam", valid);
  CreateFile(drivers + "0000/good.cam2", driver);

  std::mt19937 random(5);
  for (int i = 0; i < 2500; ++i) {
    const std::string stem = "junk" + std::to_string(i);
    switch (i % 5) {
      case 0: CreateFile(cameras + stem + ".cam", RandomBytes(random, 1 + random() % 300)); break;
      case 1: CreateFile(cameras + stem + ".cam", valid.substr(0, random() % valid.size())); break;
      case 2: CreateFile(drivers + "j/" + stem + ".cam2", driver.substr(0, random() % driver.size())); break;
      case 3: CreateFile(drivers + "k/" + stem + ".cam2", RandomBytes(random, 1 + random() % 300)); break;
      case 4: CreateFile(cameras + stem + ".cam", "plain text, no markup at all"); break;
    }
  }
  // A FIFO and a folder named like camera files, an unreadable file, names outside ASCII.
  // (Windows file systems have no FIFOs, and a file's permission bits do not lock it there.)
#if !defined(_WIN32)
  ASSERT_EQ(::mkfifo((cameras + "pipe.cam").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((drivers + "pipe.cam2").c_str(), 0600), 0);
#endif
  fs::create_directories(cameras + "folder.cam");
#if !defined(_WIN32)
  CreateFile(cameras + "locked.cam", valid);
  fs::permissions(cameras + "locked.cam", fs::perms::none);
#endif
  CreateFile(cameras + "Kam\xC3\xA9ra \xE4\xB8\xAD.cam",
             "<AddJpegUnitXMLConfig><Manufacturer>Unicode</Manufacturer><ProductType>Name</ProductType>"
             "</AddJpegUnitXMLConfig>");
  // A loop of links in the driver tree. (Linux only: making a link to a folder needs a
  // privilege on Windows, and Wine makes none.)
#if !defined(_WIN32)
  fs::create_directories(drivers + "loop");
  fs::create_directory_symlink("..", drivers + "loop/up");
  fs::create_directory_symlink(drivers + "loop", drivers + "loop/self");
#endif

  const std::u16string document = Map();
  EXPECT_TRUE(XmllintAccepts(document));
  EXPECT_NE(document.find(u"<Manufacturer>Good</Manufacturer><ProductName>Camera</ProductName>"), std::u16string::npos);
  EXPECT_NE(document.find(u"<Manufacturer>Good</Manufacturer><ProductName>Model</ProductName>"), std::u16string::npos);
  EXPECT_NE(document.find(u"<Integration>Kam&#xE9;ra \u4E2D</Integration>"), std::u16string::npos);
}

// Files rewritten, truncated and deleted while requests read them: every request answers with
// a well-formed document that holds the files left alone.
TEST_F(ProductMap, FilesChangingDuringTheRequestNeverBreakTheDocument) {
  CreateFile(cameras + "stable.cam",
             "<AddJpegUnitXMLConfig><Manufacturer>Stable</Manufacturer><ProductType>S</ProductType>"
             "</AddJpegUnitXMLConfig>");
  const std::string changing =
      "<AddGenericPlusUnitXMLConfig><DriverName>D</DriverName><ModelList><Model Name=\"M\" Manufacturer=\"C\"/>"
      "</ModelList></AddGenericPlusUnitXMLConfig>";
  for (int i = 0; i < 20; ++i) CreateFile(drivers + "c/" + std::to_string(i) + ".cam2", changing);

  // A change may be refused while a request reads the file (Windows keeps a file that is open
  // without delete or write sharing from being removed or rewritten); the writer then goes on.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::mt19937 random(9);
    while (!done) {
      const std::string path = drivers + "c/" + std::to_string(random() % 20) + ".cam2";
      std::error_code refused;
      switch (random() % 3) {
        case 0: fs::remove(path, refused); break;
        case 1: std::ofstream(path, std::ios::binary) << changing.substr(0, random() % changing.size()); break;
        case 2: std::ofstream(path, std::ios::binary) << changing; break;
      }
    }
  });
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  std::vector<std::u16string> documents;
  for (int i = 0; i < 30; ++i) documents.push_back(MapOf(*manager));
  done = true;
  writer.join();
  for (const std::u16string& document : documents) {
    EXPECT_NE(document.find(u"<Manufacturer>Stable</Manufacturer>"), std::u16string::npos);
    EXPECT_TRUE(document.ends_with(u"</UnitManufacturerProductMap>"));
  }
  EXPECT_TRUE(XmllintAccepts(documents.back()));
}

}  // namespace
}  // namespace e2e
