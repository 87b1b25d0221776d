// The Generic Plus dependency report, with a copy of the module in a temporary install folder,
// driver descriptors below its Drivers folder and the sample driver components registered.

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "SampleGenericPlusDrivers.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Every expected report starts with this text and is compared whole, so the rules, the spacing and
// the \r\n ends must match exactly.
const std::u16string kHeader =
    u"================================================================\r\n"
    u"GenericPlus Extension dependency :\r\n"
    u"================================================================\r\n";

// Builds the XML of one driver descriptor. The name goes in unescaped, so a name with < or & would
// no longer give well-formed XML; an empty name gives an empty DriverName element.
std::string Descriptor(const std::string& name, const GUID& driverInfo) {
  return "<AddGenericPlusUnitXMLConfig><DriverName>" + name + "</DriverName><DriverInfoGuid>" +
         U8(GuidText(driverInfo)) + "</DriverInfoGuid><ModelList><Model Name=\"M1\" Manufacturer=\"Maker\"/>" +
         "</ModelList></AddGenericPlusUnitXMLConfig>";
}

// Each test starts with the module copy and the driver component registered. COM is a member, so
// it is initialised before SetUp and outlives the COM pointers local to a test body, which must be
// released before CoUninitialize.
class GenericPlusReport : public testing::Test {
 protected:
  void SetUp() override {
    // canonical needs an existing path, so it is applied to the temporary folder and the install
    // part is appended afterwards. The final slash matters: tests append "Drivers/..." directly.
    install = fs::canonical(extinfo::test::MakeTempSubfolder("report")).string() + "/install/";
    ASSERT_EQ(RegisterModule(InstallModuleCopy(install)), S_OK);
    ASSERT_EQ(RegisterModule(DriverComponentPath()), S_OK);
  }

  // Activates a new object for each call and copies its text out before the BSTR is freed. A
  // failed activation and a null report both give nullopt, which equals no expected string.
  std::optional<std::u16string> ReportOfGenericPlus() {
    ComPtr<IExtensionInfo> genericPlus;
    EXPECT_EQ(CoCreateInstance(CLSID_GenericPlusExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                               genericPlus.PutVoid()),
              S_OK);
    if (!genericPlus) return std::nullopt;
    UniqueBstr report;
    EXPECT_EQ(genericPlus->GetExtensionDependencyInfo(report.put()), S_OK);
    return TextOf(report.get());
  }

  ComThread com;
  std::string install;
};

TEST_F(GenericPlusReport, WithoutDescriptorsTheReportIsTheHeaderAlone) {
  // At this point the Drivers folder does not exist; the second check has the folder, but no file
  // in it.
  EXPECT_EQ(ReportOfGenericPlus(), kHeader);
  fs::create_directories(install + "Drivers/empty");
  EXPECT_EQ(ReportOfGenericPlus(), kHeader);
}

// One descriptor per sub-folder, so that the order is the folders' order.
TEST_F(GenericPlusReport, ListsEveryDriverWithItsTextsOrFileNotFound) {
  const std::string drivers = install + "Drivers/";
  // Names are padded to 20 columns before " | ": AcmeCam has 7 characters and gets 13 blanks. The
  // next two names test the edge: 20 letters get no padding, and 25 letters are printed in full,
  // pushing the rest of the line to the right.
  CreateFile(drivers + "1-acme/acme.cam2", Descriptor("AcmeCam", CLSID_SampleAcmeDriverInfo));
  CreateFile(drivers + "2-twenty/twenty.cam2", Descriptor("ABCDEFGHIJKLMNOPQRST", CLSID_SampleAcmeDriverInfo));
  CreateFile(drivers + "3-long/long.cam2", Descriptor("ABCDEFGHIJKLMNOPQRSTUVWXY", CLSID_SampleMissingDriverInfo));
  CreateFile(drivers + "4-outdated/outdated.cam2", Descriptor("Outdated", CLSID_SampleOutdatedDriverInfo));
  CreateFile(drivers + "5-stopped/stopped.cam2", Descriptor("Stopped", CLSID_SampleStoppedDriverInfo));
  // A file that cannot be parsed still gets a line, with (null) for the name and the not-found
  // text.
  CreateFile(drivers + "6-broken/broken.cam2", "this is not <xml");
  // Expected in the report although the name goes on after .cam2, whereas readme.txt and
  // upper.CAM2 below have no line: the extension may be followed by more text, but its case
  // counts.
  CreateFile(drivers + "7-backup/unit.cam2.old", Descriptor("Backup", CLSID_SampleAcmeDriverInfo));
  CreateFile(drivers + "8-other/readme.txt", "not a descriptor");
  CreateFile(drivers + "9-case/upper.CAM2", Descriptor("Upper", CLSID_SampleAcmeDriverInfo));

  const std::u16string acmeTexts = u"2.1.0.7 | AcmeDriver.so (Acme NC and ND series)\r\n";
  const std::u16string notFound = u"        | File not found\r\n";
  const std::u16string expected = kHeader +                                 //
                                  u"AcmeCam              | " + acmeTexts +  //
                                  u"ABCDEFGHIJKLMNOPQRST | " + acmeTexts +  //
                                  u"ABCDEFGHIJKLMNOPQRSTUVWXY | " + notFound +
                                  u"Outdated             | " + notFound +  //
                                  u"Stopped              | " + notFound +  //
                                  u"(null)               | " + notFound +  //
                                  u"Backup               | " + acmeTexts;
  EXPECT_EQ(ReportOfGenericPlus(), expected);

  // The manager's report is the Generic Plus one: no other built-in extension reports anything.
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  UniqueBstr report;
  ASSERT_EQ(manager->GetExtensionsDependencyInfo(report.put()), S_OK);
  // Equality also shows that the manager adds no separator or failure line of its own around the
  // text.
  EXPECT_EQ(TextOf(report.get()), expected);
}

// A driver that answers the interface but whose GetDriverInfo fails still gets its line, with
// the texts it left: none, so both print as a null string does.
TEST_F(GenericPlusReport, ADriverThatTellsNothingGetsItsLineWithNullTexts) {
  CreateFile(install + "Drivers/silent.cam2", Descriptor("Silent", CLSID_SampleSilentDriverInfo));
  // The version column is not padded: (null) takes 6 characters here, one fewer than the blanks of
  // a not-found line.
  EXPECT_EQ(ReportOfGenericPlus(), kHeader + u"Silent               | (null) | (null)\r\n");
}

TEST_F(GenericPlusReport, ReallocatesTheVariableAndAcceptsANullPointer) {
  CreateFile(install + "Drivers/acme.cam2", Descriptor("AcmeCam", CLSID_SampleAcmeDriverInfo));
  ComPtr<IExtensionInfo> genericPlus;
  ASSERT_EQ(CoCreateInstance(CLSID_GenericPlusExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             genericPlus.PutVoid()),
            S_OK);
  EXPECT_EQ(genericPlus->GetExtensionDependencyInfo(nullptr), S_OK);

  // The variable is both input and output, so it must hold a real BSTR or null. Whatever it holds
  // after the call belongs to the test, which frees it once at the end.
  BSTR report = SysAllocString(u"an old text the callee may release");
  ASSERT_EQ(genericPlus->GetExtensionDependencyInfo(&report), S_OK);
  EXPECT_EQ(TextOf(report),
            kHeader + u"AcmeCam              | 2.1.0.7 | AcmeDriver.so (Acme NC and ND series)\r\n");
  SysFreeString(report);
}

// An empty or missing name is a string in its null state, printed as the formatter prints a null
// string, padded like any name.
TEST_F(GenericPlusReport, AnEmptyOrMissingDriverNamePrintsAsANullString) {
  const std::string acme = U8(GuidText(CLSID_SampleAcmeDriverInfo));
  CreateFile(install + "Drivers/1/empty.cam2", Descriptor("", CLSID_SampleAcmeDriverInfo));
  CreateFile(install + "Drivers/2/missing.cam2",
             "<AddGenericPlusUnitXMLConfig><DriverInfoGuid>" + acme + "</DriverInfoGuid></AddGenericPlusUnitXMLConfig>");
  const std::u16string line = u"(null)               | 2.1.0.7 | AcmeDriver.so (Acme NC and ND series)\r\n";
  // Both files give the same line, so the result does not depend on the order in which the folders
  // are visited.
  EXPECT_EQ(ReportOfGenericPlus(), kHeader + line + line);
}

// A thread without COM cannot reach the manager for the drivers folder: the header alone.
TEST_F(GenericPlusReport, OnAThreadWithoutComTheReportIsTheHeaderAlone) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows lets a thread without COM use the process's multithreaded apartment, so the manager "
                  "is reached from it";
#endif
  CreateFile(install + "Drivers/acme.cam2", Descriptor("AcmeCam", CLSID_SampleAcmeDriverInfo));
  ComPtr<IExtensionInfo> genericPlus;
  ASSERT_EQ(CoCreateInstance(CLSID_GenericPlusExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             genericPlus.PutVoid()),
            S_OK);
  std::optional<std::u16string> elsewhere;
  // Starts as a failure code, so the S_OK checked below can only come from the call.
  HRESULT result = E_UNEXPECTED;
  // The object made on the test's COM thread is called directly from a thread that never
  // initialises COM. Joining at once keeps the captured locals alive and makes the results
  // readable afterwards.
  std::thread([&] {
    BSTR report = nullptr;
    result = genericPlus->GetExtensionDependencyInfo(&report);
    elsewhere = TextOf(report);
    SysFreeString(report);
  }).join();
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(elsewhere, kHeader);
  // The same descriptor is listed from the COM thread, so the bare header above was due to the
  // calling thread and not to a missing file.
  EXPECT_EQ(ReportOfGenericPlus(),
            kHeader + u"AcmeCam              | 2.1.0.7 | AcmeDriver.so (Acme NC and ND series)\r\n");
}

TEST_F(GenericPlusReport, AComponentRemovedLaterIsReportedAsNotFound) {
  CreateFile(install + "Drivers/acme.cam2", Descriptor("AcmeCam", CLSID_SampleAcmeDriverInfo));
  ASSERT_EQ(ReportOfGenericPlus(),
            kHeader + u"AcmeCam              | 2.1.0.7 | AcmeDriver.so (Acme NC and ND series)\r\n");
  // Only the registration goes; the descriptor stays. The name is therefore still printed, while
  // version and description give way to the not-found text, which shows that an earlier successful
  // report is not reused.
  ASSERT_EQ(UnregisterModule(DriverComponentPath()), S_OK);
  EXPECT_EQ(ReportOfGenericPlus(), kHeader + u"AcmeCam              |         | File not found\r\n");
}

}  // namespace
}  // namespace e2e
