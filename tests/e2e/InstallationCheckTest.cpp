// The manager's installation check interface, reached by QueryInterface as extinfo reaches it:
// its argument checks, its answer, and a sink that stops it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ExtensionInfoCheck.h>

#include "E2eSupport.h"
#include "support/FakeComObject.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

// Drives the installation check of a manager created from a module copied alone into a fresh
// temporary folder, so a report has known things to complain about. The fixture registers that
// copy, creates the manager and queries it for the check interface; each test then calls the check
// directly. Full reports go to a sink that stores the findings for later comparison and can be
// told to fail, while single key files are judged by result code and problem text.
struct Finding {
  std::u16string kind;
  std::u16string item;
  std::u16string reason;
};

// Records every finding; answers `failWith` from the call numbered `failAt` (1 = the first).
class RecordingSink final : public extinfo::test::CountedComObject<IInstallationFindingSink> {
 public:
  // The three strings are copied into the finding, so they must be non-null and need not outlive
  // the call.
  HRESULT STDMETHODCALLTYPE OnSkippedItem(LPCOLESTR pszKind, LPCOLESTR pszItem, LPCOLESTR pszReason) override {
    findings.push_back({pszKind, pszItem, pszReason});
    // The finding is stored before the count is compared, so the refused one is kept too: with
    // failAt 2, the second call makes the size 2 and returns failWith, as would later calls.
    return findings.size() >= failAt ? failWith : S_OK;
  }

  std::vector<Finding> findings;
  // At SIZE_MAX the count never gets there, so a default sink accepts everything.
  std::size_t failAt = SIZE_MAX;
  HRESULT failWith = S_OK;
};

class InstallationCheck : public testing::Test {
 protected:
  void SetUp() override {
    // The module alone in its folder: every type lacks its driver file.
    install = extinfo::test::MakeTempSubfolder("check") + "/install/";
    // Registration must come before CreateManager; a failed assertion here ends the setup and the
    // test body is not run.
    ASSERT_EQ(RegisterModule(InstallModuleCopy(install)), S_OK);
    manager = CreateManager();
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->QueryInterface(IID_IExtensionInstallationCheck, check.PutVoid()), S_OK);
  }

  // Declared first so that it is destroyed last, after both interface pointers below have been
  // released.
  ComThread com;
  std::string install;
  ComPtr<IExtensionManager> manager;
  ComPtr<IExtensionInstallationCheck> check;
};

TEST_F(InstallationCheck, IsAnInterfaceOfTheOneManagerObject) {
  ComPtr<IExtensionManager> back;
  ASSERT_EQ(check->QueryInterface(IID_IExtensionManager, back.PutVoid()), S_OK);
  EXPECT_EQ(back.Get(), manager.Get());
  ComPtr<IUnknown> fromCheck;
  ComPtr<IUnknown> fromManager;
  // COM identity is decided on IUnknown: the same object must give the same pointer whichever
  // interface is asked.
  ASSERT_EQ(check->QueryInterface(IID_IUnknown, fromCheck.PutVoid()), S_OK);
  ASSERT_EQ(manager->QueryInterface(IID_IUnknown, fromManager.PutVoid()), S_OK);
  EXPECT_EQ(fromCheck.Get(), fromManager.Get());
}

TEST_F(InstallationCheck, RefusesNullArguments) {
  EXPECT_EQ(check->CheckInstallation(nullptr), E_INVALIDARG);
  UniqueBstr problem(SysAllocString(u"released"));
  UniqueBstr path(SysAllocString(u"/nonexistent.der"));
  EXPECT_EQ(check->CheckKeyFile(path.get(), VARIANT_TRUE, nullptr), E_INVALIDARG);
  // Ownership leaves the wrapper because the callee is expected to free the string and null the
  // variable; a wrapper still holding it would free it again.
  BSTR variable = problem.release();
  EXPECT_EQ(check->CheckKeyFile(nullptr, VARIANT_TRUE, &variable), E_INVALIDARG);
  EXPECT_EQ(variable, nullptr);  // the caller's string was released
}

TEST_F(InstallationCheck, TellsEachSkippedItemAndAnswersSFalse) {
  RecordingSink sink;
  EXPECT_EQ(check->CheckInstallation(&sink), S_FALSE);
  std::size_t notInstalled = 0;
  bool keyFinding = false;
  for (const Finding& finding : sink.findings) {
    // Each match adds 1; only the start of the reason is compared, so its ending may vary.
    notInstalled += finding.kind == u"extension-type" && finding.reason.starts_with(u"is not installed");
    keyFinding = keyFinding || (finding.kind == u"key-file" && finding.item == u"PasswordPrivateKeyFile");
  }
  EXPECT_EQ(notInstalled, 22u);  // no driver file beside the module
  EXPECT_TRUE(keyFinding);
  // The camera and drivers folders are missing: neither can be listed.
  bool cameraFolder = false;
  for (const Finding& finding : sink.findings)
    cameraFolder = cameraFolder || (finding.kind == u"camera-file" && finding.reason == u"the camera folder cannot be listed");
  EXPECT_TRUE(cameraFolder);
}

TEST_F(InstallationCheck, ASinkFailureStopsTheReportAndIsTheResult) {
  RecordingSink sink;
  sink.failAt = 2;
  sink.failWith = E_ABORT;
  EXPECT_EQ(check->CheckInstallation(&sink), E_ABORT);
  // A third call would have been recorded, so a size of 2 shows that reporting ended at the
  // failure.
  EXPECT_EQ(sink.findings.size(), 2u);
}

TEST_F(InstallationCheck, AKeyFileIsCheckedByTheEncryptionsReader) {
  const std::string keys = extinfo::test::MakeTempSubfolder("check-keys");
  ASSERT_TRUE(MakeKeyPair(keys));
  struct Case {
    std::string file;
    VARIANT_BOOL isPrivate;
    HRESULT expected;
    std::u16string problem;
  };
  // public.der appears twice, accepted as a public key and refused as a private one, so the flag
  // alone changes the answer.
  for (const Case& c : {Case{keys + "/private.der", VARIANT_TRUE, S_OK, u""},
                        Case{keys + "/public.der", VARIANT_FALSE, S_OK, u""},
                        Case{keys + "/public.der", VARIANT_TRUE, S_FALSE,
                             u"is not an RSA private key in DER PKCS#1 form (RSAPrivateKey)"},
                        Case{keys + "/pair.pem", VARIANT_TRUE, S_FALSE,
                             u"is not an RSA private key in DER PKCS#1 form (RSAPrivateKey)"},
                        Case{keys + "/absent.der", VARIANT_FALSE, S_FALSE, u"the file does not exist"},
                        Case{keys, VARIANT_FALSE, S_FALSE, u"a folder, not a file"}}) {
    UniqueBstr path(SysAllocString(U16(c.file).c_str()));
    UniqueBstr problem;
    EXPECT_EQ(check->CheckKeyFile(path.get(), c.isPrivate, problem.put()), c.expected) << c.file;
    // An absent text counts as empty, so the S_OK cases pass with either.
    EXPECT_EQ(TextOf(problem.get()).value_or(u""), c.problem) << c.file;
  }
}

}  // namespace
}  // namespace e2e
