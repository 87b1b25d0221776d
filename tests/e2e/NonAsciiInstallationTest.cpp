// An installation laid out under a folder whose name is not ASCII, with its unit specification,
// camera and driver files named so too, answers as an ASCII-named copy of the same installation
// does: the map, the dependency report, the three folders and the installed checks are complete
// and the same but for the names.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "FakeExtensions.h"
#include "SampleGenericPlusDrivers.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The names of one layout (UTF-8). Each file is alone in its folder, so that every listing has
// the same order in every layout.
struct LayoutNames {
  const char* label;
  std::string root;          // the installation's folder
  std::string specification;  // the unit specification file of a fake extension
  std::string camera;        // the one camera file (".cam"; its stem names its product's integration)
  std::string driverFolder;  // the folder of the one driver descriptor, below Drivers
  std::string driver;        // the driver descriptor
};

const LayoutNames kAscii = {"ascii", "Video-Plain", "Specification.xml", "Camera.cam", "Driver", "driver.cam2"};
// Latin-1 (in the ANSI code page of a western Windows) and CJK (in no such code page).
const LayoutNames kNonAscii[] = {
    {"latin1", "Vidéo Ça-ü", "Spécification.xml", "Caméra à.cam", "Pilote-ß", "pilote-é.cam2"},
    {"cjk", "監視カメラ", "仕様書.xml", "カメラ.cam", "ドライバ", "中文驱动.cam2"},
};

constexpr BYTE kFakeType = 60;

// What the manager answers about one installation.
struct Answers {
  std::u16string map;
  std::u16string report;
  std::u16string extensionsFolder;
  std::u16string cameraFolder;
  std::u16string driversFolder;
  VARIANT_BOOL axisInstalled = 5;
  VARIANT_BOOL sonyInstalled = 5;
};

std::u16string Text(HRESULT (STDMETHODCALLTYPE IExtensionManager::*method)(BSTR*), IExtensionManager& manager) {
  UniqueBstr text;
  EXPECT_EQ((manager.*method)(text.put()), S_OK);
  return TextOf(text.get()).value_or(u"(null)");
}

// `text` with every character reference "&#xHH;" the printer writes for 0x80-0xFF replaced by
// its character, so that names compare as the file system holds them.
std::u16string WithoutCharacterReferences(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = text.compare(i, 3, u"&#x") == 0 ? text.find(u';', i) : std::u16string::npos;
    if (end == std::u16string::npos || end - i > 8) {
      out.push_back(text[i++]);
      continue;
    }
    out.push_back(static_cast<char16_t>(std::stoul(U8(text.substr(i + 3, end - i - 3)), nullptr, 16)));
    i = end + 1;
  }
  return out;
}

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

std::u16string Replaced(std::u16string text, const std::string& from, const std::string& to) {
  const std::u16string what = U16(from), with = U16(to);
  for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

class NonAsciiInstallation : public testing::Test {
 protected:
  void SetUp() override {
    base = fs::canonical(extinfo::test::MakeTempSubfolder("names")).string() + "/";
    ASSERT_EQ(RegisterModule(DriverComponentPath()), S_OK);
  }

  // Lays the installation out under base + names.root, registers its module copy (which makes
  // its folder the extensions folder) and asks the manager of that copy.
  Answers LayOutAndAsk(const LayoutNames& names) {
    const std::string install = base + names.root + "/";
    EXPECT_EQ(RegisterModule(InstallModuleCopy(install)), S_OK);
    CreateFile(install + "AxisExtension.dll");
    CreateFile(install + "AxisExtension.xml",
               "<UnitSpecifications><ProductList><Product Name=\"M3045\" Manufacturer=\"Axis\" Default=\"true\"/>"
               "</ProductList></UnitSpecifications>");
    CreateFile(install + names.specification,
               "<F><ProductList><Product Name=\"F1\" Manufacturer=\"Fake\"/></ProductList></F>");
    CreateFile(install + "Cam Files/" + names.camera,
               "<AddJpegUnitXMLConfig><Manufacturer>Acme</Manufacturer><ProductType>Cam1</ProductType>"
               "<ProductDescription>A camera</ProductDescription></AddJpegUnitXMLConfig>");
    CreateFile(install + "Drivers/" + names.driverFolder + "/" + names.driver,
               "<AddGenericPlusUnitXMLConfig><DriverName>AcmeCam</DriverName><DriverInfoGuid>" +
                   U8(GuidText(CLSID_SampleAcmeDriverInfo)) +
                   "</DriverInfoGuid><ModelList><Model Name=\"Z1\" Manufacturer=\"Zeta\"/></ModelList>"
                   "</AddGenericPlusUnitXMLConfig>");

    // A fake extension whose unit specification file has the layout's name.
    FakeInstallation fake;
    fake.specificationFile = U16(names.specification);
    FakeBehaviour behaviour;
    behaviour.name = u"Fake";
    const FakeClassRegistration registration(FakeClsid(kFakeType), behaviour, fake);
    AddCatalogueEntry(u"Type" + U16(std::to_string(kFakeType)), GuidText(FakeClsid(kFakeType)));

    Answers answers;
    ComPtr<IExtensionManager> manager = CreateManager();
    if (!manager) return answers;
    answers.map = Text(&IExtensionManager::GetUnitManufacturerProductMapXmlString, *manager);
    answers.report = Text(&IExtensionManager::GetExtensionsDependencyInfo, *manager);
    answers.extensionsFolder = Text(&IExtensionManager::GetExtensionsPath, *manager);
    answers.cameraFolder = Text(&IExtensionManager::GetCameraPath, *manager);
    answers.driversFolder = Text(&IExtensionManager::GetGenericPlusDriversPath, *manager);
    EXPECT_EQ(manager->GetExtensionInstalled(4, &answers.axisInstalled), S_OK);
    EXPECT_EQ(manager->GetExtensionInstalled(8, &answers.sonyInstalled), S_OK);
    EXPECT_EQ(manager->Shutdown(), S_OK);
    return answers;
  }

  ComThread com;
  std::string base;
};

TEST_F(NonAsciiInstallation, TheAsciiNamedInstallationIsCompleteAndEachNonAsciiCopyAnswersTheSame) {
  const Answers ascii = LayOutAndAsk(kAscii);
  const std::string install = base + kAscii.root + "/";
  // Complete: every source of the map, the driver's line, the folders, the installed checks.
  for (const char* expected : {"<ProductName>M3045<", "<ProductName>F1<", "<ProductName>Cam1<", "<ProductName>Z1<"})
    EXPECT_NE(ascii.map.find(U16(expected)), std::u16string::npos) << expected << " in " << U8(ascii.map);
  EXPECT_NE(ascii.map.find(NativePath(install + "Cam Files/" + kAscii.camera)), std::u16string::npos) << U8(ascii.map);
  EXPECT_NE(ascii.report.find(u"AcmeCam              | 2.1.0.7"), std::u16string::npos) << U8(ascii.report);
  EXPECT_EQ(ascii.extensionsFolder, NativePath(install));
  EXPECT_EQ(ascii.cameraFolder, NativePath(install + "Cam Files/"));
  EXPECT_EQ(ascii.driversFolder, NativePath(install + "Drivers/"));
  EXPECT_EQ(ascii.axisInstalled, VARIANT_TRUE);
  EXPECT_EQ(ascii.sonyInstalled, VARIANT_FALSE);

  for (const LayoutNames& names : kNonAscii) {
    SCOPED_TRACE(names.label);
    const Answers other = LayOutAndAsk(names);
    // Read back in the ASCII layout's names, every answer is the ASCII layout's.
    auto asAscii = [&](std::u16string text) {
      text = WithoutCharacterReferences(text);
      for (auto [from, to] : {std::pair{names.root, kAscii.root}, {Stem(names.camera), Stem(kAscii.camera)},
                              {names.driverFolder, kAscii.driverFolder}, {names.driver, kAscii.driver}})
        text = Replaced(text, from, to);
      return text;
    };
    EXPECT_EQ(asAscii(other.map), WithoutCharacterReferences(ascii.map));
    EXPECT_EQ(other.report, ascii.report);
    EXPECT_EQ(other.extensionsFolder, NativePath(base + names.root + "/"));
    EXPECT_EQ(asAscii(other.cameraFolder), ascii.cameraFolder);
    EXPECT_EQ(asAscii(other.driversFolder), ascii.driversFolder);
    EXPECT_EQ(other.axisInstalled, VARIANT_TRUE);
    EXPECT_EQ(other.sonyInstalled, VARIANT_FALSE);
  }
}

}  // namespace
}  // namespace e2e
