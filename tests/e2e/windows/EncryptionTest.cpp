// Password encryption through COM activation of an installed copy of the DLL, with the key files
// of the installation named relative to the module's folder, on the system's CNG. The key pair
// and what openssl computes with it come from scripts/windows/make-test-keys.sh (the build makes
// them on the Linux side; Wine has no openssl): type-1 blocks are deterministic, so the module's
// text must be openssl's, byte for byte.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "support/ChildProcess.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

std::string KeyFile(const char* name) { return BuildTreeFile(EXTINFO_E2E_TEST_KEYS) + "\\keys1024\\" + name; }

std::u16string Encrypt(IExtensionManager& manager, const std::string& password, HRESULT expected) {
  UniqueBstr text(SysAllocString(U16(password).c_str()));
  BSTR result = SysAllocString(u"left by the caller");
  EXPECT_EQ(manager.EncryptPassword(text.get(), &result), expected);
  UniqueBstr owned(result);
  return TextOf(owned.get()).value_or(u"(null)");
}

class InstalledEncryption : public testing::Test {
 protected:
  void SetUp() override {
    if (!extinfo::test::InFreshProcess()) return;
    install = extinfo::test::MakeTempSubfolder("install");
    ASSERT_EQ(RegisterModule(InstallModuleCopy(install)), S_OK);
    for (const char* name : {"private.der", "public.der"})
      CreateFile(install + "/keys/" + name, FileContent(KeyFile(name)));
    com = std::make_unique<ComThread>();
  }
  void TearDown() override { com.reset(); }

  void RemoveKeys() {
    std::error_code error;
    std::filesystem::remove_all(install + "/keys", error);
    EXPECT_FALSE(error) << error.message();
  }

  std::string install;
  std::unique_ptr<ComThread> com;
};

TEST_F(InstalledEncryption, KeyFilesNamedRelativeToTheModuleGiveOpensslsBlocks) {
  if (extinfo::test::RerunInFreshProcess()) return;
  WriteString(HKEY_LOCAL_MACHINE, kCatalogueKey, u"PasswordPrivateKeyFile", u"keys/private.der");
  WriteString(HKEY_LOCAL_MACHINE, kCatalogueKey, u"PasswordPublicKeyFile", u"keys/public.der");
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  BSTR nothing = nullptr;
  EXPECT_EQ(manager->EncryptPassword(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(manager->EncryptPassword(nullptr, &nothing), E_INVALIDARG);

  // Under Wine the private-key operation itself is missing: what does not need it is checked.
  UniqueBstr probe(SysAllocString(u"ab"));
  BSTR probeText = nullptr;
  const HRESULT probeResult = manager->EncryptPassword(probe.get(), &probeText);
  SysFreeString(probeText);
  if (FAILED(probeResult) && extinfo::test::RunningUnderWine()) {
    RemoveKeys();
    EXPECT_EQ(Encrypt(*manager, "correct horse", E_FAIL), u"(null)");
    GTEST_SKIP() << "Wine's bcrypt refuses PKCS#1 v1.5 signing without a hash algorithm (BCryptSignHash, "
                    "BCRYPT_PAD_PKCS1, pszAlgId null), which EncryptPassword needs; the blocks are not compared";
  }

  // The longest password of one block, and one character more (two blocks).
  for (const char* stem : {"fits", "over"}) {
    SCOPED_TRACE(stem);
    const std::string password = FileContent(KeyFile((std::string(stem) + ".txt").c_str()));
    std::string expected = FileContent(KeyFile((std::string(stem) + ".hex").c_str()));
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    ASSERT_FALSE(password.empty());
    EXPECT_EQ(Encrypt(*manager, password, S_OK), U16(expected));
  }

  // The same relative names mean nothing once the files are gone from the module's folder.
  RemoveKeys();
  EXPECT_EQ(Encrypt(*manager, "correct horse", E_FAIL), u"(null)");
}

}  // namespace
}  // namespace e2e
