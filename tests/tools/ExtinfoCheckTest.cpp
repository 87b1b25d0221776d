// extinfo check, the installation doctor: every item the module passes over, found by the
// module's own readers, one line each (or JSON), a summary, and exit 1 when anything was skipped.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ExtensionInfo.h>
#if !defined(_WIN32)
#include <platform/RegistryStoreFile.h>
#endif

#include "ToolRunner.h"

namespace extinfo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The finding of that kind whose item contains `item`, or null.
const ordered_json* Finding(const ordered_json& report, const std::string& kind, const std::string& item) {
  // The first match in report order wins, and an empty item matches every finding of the kind,
  // because find("") returns 0. The report must hold a findings array. The returned pointer points
  // into the report, so it must not outlive it.
  for (const ordered_json& finding : report["findings"])
    if (finding["kind"] == kind && finding["item"].get<std::string>().find(item) != std::string::npos) return &finding;
  return nullptr;
}

// Replaces whatever the file held; binary mode keeps the bytes as given on each platform. The
// temporary stream is closed at the end of the statement, so the text is on disk before extinfo is
// started. A failed write is not reported here.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The installation's registry from this process, for the object's life: on Linux its own store
// file, opened afresh and closed again so that extinfo reads what was written; on Windows the
// system's (which the test main puts back after every case).
class InstallationRegistry {
 public:
  // The variable is set before the store is closed, so the next registry call in this process
  // opens the file of this installation and not one opened earlier for another test. The variable
  // stays set after the object is gone.
  explicit InstallationRegistry(const ToolInstallation& installation) {
#if defined(_WIN32)
    (void)installation;
#else
    ::setenv("BREVANTA_REGISTRY", installation.Registry().c_str(), 1);
    CloseRegistryStore();
#endif
  }
  ~InstallationRegistry() {
#if !defined(_WIN32)
    CloseRegistryStore();
#endif
  }
  // A copy would close the store in its own destructor while the first object still counts on it
  // being open.
  InstallationRegistry(const InstallationRegistry&) = delete;
  InstallationRegistry& operator=(const InstallationRegistry&) = delete;
};

// Writes a REG_SZ value into the installation's registry from this process.
void WriteRegistryText(const ToolInstallation& installation, const std::u16string& key, const std::u16string& name,
                       const std::u16string& value) {
  // Declared before the key holder and therefore destroyed after it: the key handle is released
  // first, then the store is closed.
  const InstallationRegistry registry(installation);
  HKEY opened = nullptr;
  // Creates the key if it is missing and opens it otherwise, so a case may name a key that the
  // sample lacks. A failed ASSERT leaves only this helper; the calling test goes on and then fails
  // on the finding it expects.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  UniqueHKey holder(opened);
  // The size is in bytes and includes the terminating null: "junk.der" has 8 characters, so (8 +
  // 1) * 2 = 18 bytes are written.
  ASSERT_EQ(RegSetValueExW(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
}

TEST(ExtinfoCheck, FindsEveryDeliberateFaultOfTheSampleByName) {
  const ToolInstallation installation("check-sample");
  // Skipped items are the answer of the command and not an error of it: the exit code is 1, yet
  // standard error stays empty and standard output is complete JSON.
  const ToolResult json = installation.Run({"check", "--json"});
  EXPECT_EQ(json.exitCode, 1) << json.err;
  EXPECT_EQ(json.err, "");
  const ordered_json report = ordered_json::parse(json.out);
  struct Expected {
    const char* kind;
    std::string item;
    const char* reason;
  };
  // Items and reasons are matched as substrings, so the parser's own words after "is not
  // well-formed XML (" and the rest of a path may vary. Only the first finding that matches kind
  // and item has its reason compared.
  for (const Expected& expected : {
           Expected{"camera-file", SystemPath("Cam Files/Broken.cam"), "is not well-formed XML ("},
           Expected{"camera-file", SystemPath("Cam Files/Misplaced.cam2"), "its root is <AddGenericPlusUnitXMLConfig>"},
           Expected{"extension-type", "type 27 (Tollix)", "is not installed"},
           Expected{"duplicate-product", "Interlogix/DVMRe 16CT", "of type 9 in "},
           Expected{"duplicate-product", "ACTi/Z81", "of type 22 in "},
           Expected{"duplicate-product", "Axis/M3045-V", "(type 4)"},
           Expected{"duplicate-product", "Acme/ND-220", "AcmeSpeedDome.cam2"},
           Expected{"key-file", "PasswordPrivateKeyFile", "is not set"},
       }) {
    const ordered_json* finding = Finding(report, expected.kind, expected.item);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(finding, nullptr) << expected.kind << " " << expected.item << "\n" << json.out;
    EXPECT_NE((*finding)["reason"].get<std::string>().find(expected.reason), std::string::npos) << finding->dump();
  }
  // Installed extensions with their files read whole are not findings; nor are the types that
  // have no unit specification file at all.
  EXPECT_EQ(Finding(report, "extension-type", "type 4 (AXIS)"), nullptr);
  // The empty item matches anything, so this demands that the report has no finding of this kind
  // at all.
  EXPECT_EQ(Finding(report, "unit-specification-file", ""), nullptr) << json.out;
  EXPECT_EQ(report["skippedCount"], report["findings"].size());

  // The text: one line per finding, in the same order, then the summary.
  const ToolResult text = installation.Run({"check"});
  EXPECT_EQ(text.exitCode, 1);
  // The expected text is built from the JSON of the earlier run, so the two forms cannot drift
  // apart in wording or order. It also requires that two runs on an unchanged installation report
  // the same findings in the same order.
  std::string expected;
  for (const ordered_json& finding : report["findings"])
    expected += finding["kind"].get<std::string>() + ": " + finding["item"].get<std::string>() + ": " +
                finding["reason"].get<std::string>() + "\n";
  expected += std::to_string(report["findings"].size()) + " items skipped\n";
  EXPECT_EQ(text.out, expected);
}

// One fault put into the sample installation, and the finding it must give.
struct FaultCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and made of
  // letters and digits.
  const char* name;
  // Run on the laid-out installation before extinfo is started; it may change files, the registry
  // or both.
  std::function<void(const ToolInstallation&)> fault;
  const char* kind;
  // A part of the finding's item, not the whole: "AcmeCam.cam2" is enough for a file deep in the
  // Drivers folder.
  const char* item;
  const char* reason;
};

// GoogleTest finds this by overload and prints the case's name in its messages; without it the
// parameter would be shown as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ExtinfoCheckFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ExtinfoCheckFault, IsFoundWithItsReason) {
  const ToolInstallation installation("check-fault");
  // The fault has to be in place before the run, since extinfo is a separate process that sees
  // only what is on disk and in the registry. The sample's other findings remain in the report, so
  // the expected one is searched for and the total is not compared.
  GetParam().fault(installation);
  const ToolResult result = installation.Run({"check", "--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const ordered_json report = ordered_json::parse(result.out);
  const ordered_json* finding = Finding(report, GetParam().kind, GetParam().item);
  ASSERT_NE(finding, nullptr) << result.out;
  EXPECT_NE((*finding)["reason"].get<std::string>().find(GetParam().reason), std::string::npos) << finding->dump();
}

// An empty name gives the installation folder itself.
fs::path In(const ToolInstallation& installation, const std::string& name) {
  return fs::path(installation.Folder()) / "installation" / name;
}

INSTANTIATE_TEST_SUITE_P(
    Extinfo, ExtinfoCheckFault,
    testing::Values(
        FaultCase{"UnitSpecificationFileMissing", [](const ToolInstallation& i) { fs::remove(In(i, "AxisExtension.xml")); },
                  "unit-specification-file", "AxisExtension.xml", "the file does not exist"},
        FaultCase{"UnitSpecificationFileNotXml",
                  [](const ToolInstallation& i) { Write(In(i, "AxisExtension.xml"), "<ProductList><Product"); },
                  "unit-specification-file", "AxisExtension.xml", "is not well-formed XML ("},
        FaultCase{"UnitSpecificationFileUnreadable",
                  [](const ToolInstallation& i) {
                    // The file has to go first, as a folder cannot be created under a name that a
                    // file holds. The path then exists but is no file, which must be told apart
                    // from the missing file of the first case.
                    fs::remove(In(i, "AxisExtension.xml"));
                    fs::create_directory(In(i, "AxisExtension.xml"));
                  },
                  "unit-specification-file", "AxisExtension.xml", "a folder, not a file"},
        FaultCase{"NoProductList",
                  [](const ToolInstallation& i) { Write(In(i, "AxisExtension.xml"), "<Units><Other/></Units>"); },
                  "unit-specification-file", "AxisExtension.xml", "lists no products"},
        FaultCase{"ProductWithoutManufacturer",
                  [](const ToolInstallation& i) {
                    // The file is well formed and does list a product, so the fault lies with the
                    // product alone. Its item is therefore the file's name followed by the
                    // product's: "AxisExtension.xml: Q1".
                    Write(In(i, "AxisExtension.xml"), R"(<U><ProductList><Product Name="Q1"/></ProductList></U>)");
                  },
                  "product", "AxisExtension.xml: Q1", "has no Manufacturer"},
        FaultCase{"DriverDescriptorNotXml",
                  [](const ToolInstallation& i) { Write(In(i, "Drivers/Acme/AcmeCam.cam2"), "<AddGenericPlus"); },
                  "driver-descriptor", "AcmeCam.cam2", "is not well-formed XML ("},
        FaultCase{"CatalogueEntryWhoseClassIsMissing",
                  [](const ToolInstallation& i) {
                    // Only the catalogue value is written, and the key Type99 is created along the
                    // way. No class is registered for this CLSID, so the entry points nowhere.
                    WriteRegistryText(i, u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7\\Type99", u"ExtensionInfoCLSID",
                                      u"{0D15EA5E-0000-4000-8000-000000000099}");
                  },
                  "catalogue-entry", "Type99", "the class is not registered"},
        FaultCase{"KeyFileNotAKey",
                  [](const ToolInstallation& i) {
                    // The registry value is a bare file name while the file lies in the
                    // installation folder. Getting "is not an RSA private key" rather than "the
                    // file does not exist" shows that the name was resolved to that file.
                    Write(In(i, "junk.der"), "not a key");
                    WriteRegistryText(i, u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7", u"PasswordPrivateKeyFile",
                                      u"junk.der");
                  },
                  "key-file", "junk.der", "is not an RSA private key"},
        FaultCase{"KeyFileMissing",
                  [](const ToolInstallation& i) {
                    WriteRegistryText(i, u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7", u"PasswordPublicKeyFile",
                                      u"/nonexistent/public.der");
                  },
                  "key-file", "/nonexistent/public.der", "the file does not exist"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(ExtinfoCheck, AnInstallationWithNothingSkippedExitsZero) {
  // The module registered without its catalogue, the folders present and empty, a key pair set.
  const ToolInstallation installation("check-clean");
  const fs::path folder = In(installation, "");
  // Only the module copy is kept, as the check runs through it. File names are compared instead of
  // paths, so it does not matter how the two paths are spelled.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != fs::path(installation.ModuleCopy()).filename()) fs::remove_all(entry.path());
  // Made after the loop, which would have removed them again.
  fs::create_directory(folder / "Cam Files");
  fs::create_directory(folder / "Drivers");
  const std::string keys = MakeKeyPairIn(installation.Folder());
  // Without this the report would hold the key-file finding "is not set" that the plain sample
  // gives. It runs before this process opens the registry, because extinfo writes the settings
  // itself.
  ASSERT_EQ(installation.Run({"keys", "--private", keys + "/private.der", "--public", keys + "/public.der"}).exitCode, 0);
  {
    // The inner block ends this object's life, and so closes the store, before extinfo reads it
    // below.
    const InstallationRegistry registry(installation);
    // This deletion is asserted, which proves that the path is right and that the store can be
    // changed. The results of the loop below are not looked at, so a type without a key does no
    // harm.
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7\\Type4"), ERROR_SUCCESS);
    for (const char* type : {"1", "3", "5", "6", "7", "8", "9", "11", "14", "17", "21", "22", "23", "24", "25", "27",
                             "28", "29", "30", "31", "34"}) {
      const std::string key = std::string("SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7\\Type") + type;
      // Widened character by character, which is correct because the key is plain ASCII.
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, std::u16string(key.begin(), key.end()).c_str());
    }
  }
  const ToolResult result = installation.Run({"check"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "nothing skipped: the module uses every item of the installation\n");
  const ordered_json report = ordered_json::parse(installation.Run({"check", "--json"}).out);
  // The whole value is compared, so an additional key in the report fails the test as well.
  EXPECT_EQ(report, ordered_json::parse(R"({"findings":[],"skippedCount":0})"));
}

TEST(ExtinfoCheck, AStoreOthersMayWriteIsTheFindingAndNoModuleIsReached) {
#if defined(_WIN32)
  // Skipping returns from the test, so nothing after it runs on Windows.
  GTEST_SKIP() << "the registry store file's owner and mode are the Linux platform's; on Windows the registry is "
                  "the system's";
#endif
  const ToolInstallation installation("check-store");
  // Sets mode 0777 on the folder that holds the store, which is the mode the reason must name
  // below.
  fs::permissions(installation.Folder(), fs::perms::all);
  const ToolResult result = installation.Run({"check", "--json"});
  // Put back to 0700 before any assertion, since a failing ASSERT returns at once and would leave
  // the folder open to all.
  fs::permissions(installation.Folder(), fs::perms::owner_all);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const ordered_json report = ordered_json::parse(result.out);
  // Exactly one finding: the sample's own faults, such as the extension that is not installed,
  // would be listed too if the check had gone on to the module.
  ASSERT_EQ(report["findings"].size(), 1u) << result.out;
  EXPECT_EQ(report["findings"][0]["kind"], "registry-store");
  EXPECT_EQ(report["findings"][0]["item"], installation.Registry());
  const std::string expected = "(owner " + UserName() + ", mode 0777) may be written by its group and others";
  EXPECT_NE(report["findings"][0]["reason"].get<std::string>().find(expected), std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace extinfo::test
