// Password encryption through COM activation of an installed copy of the module, with the key
// files of the installation named relative to the module's folder, and the result checked against
// the openssl command as the receiving side would. On Linux the key pair is made here and openssl
// opens the module's blocks; the Windows build encrypts on the system's CNG, and its key pair and
// what openssl computes with it come from scripts/windows/make-test-keys.sh (the build makes them
// on the Linux side; Wine has no openssl): type-1 blocks are deterministic, so the module's text
// must be openssl's, byte for byte.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "support/ChildProcess.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

#if defined(_WIN32)
std::string KeyFile(const char* name) { return BuildTreeFile(EXTINFO_E2E_TEST_KEYS) + "\\keys1024\\" + name; }

#else
int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

#endif

// EncryptPassword's text, or "(null)" when it gave none; the result starts as a text of the
// caller's, which a failure must not leave behind.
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
    ASSERT_TRUE(MakeKeyPair(install + "/keys"));
    com = std::make_unique<ComThread>();
  }
  void TearDown() override { com.reset(); }

  void RemoveKeys() {
    std::error_code error;
    const std::uintmax_t removed = std::filesystem::remove_all(install + "/keys", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_GE(removed, 3u) << "the folder and its two key files at least";
  }

  std::string install;
  std::unique_ptr<ComThread> com;
};

TEST_F(InstalledEncryption, KeyFilesNamedRelativeToTheModuleEncryptWhatOpensslOpens) {
  if (extinfo::test::RerunInFreshProcess()) return;
  WriteString(HKEY_LOCAL_MACHINE, kCatalogueKey, u"PasswordPrivateKeyFile", u"keys/private.der");
  WriteString(HKEY_LOCAL_MACHINE, kCatalogueKey, u"PasswordPublicKeyFile", u"keys/public.der");
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  BSTR nothing = nullptr;
  EXPECT_EQ(manager->EncryptPassword(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(manager->EncryptPassword(nullptr, &nothing), E_INVALIDARG);

#if defined(_WIN32)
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
#else
  const std::u16string text = Encrypt(*manager, "correct horse", S_OK);
  ASSERT_EQ(text.size(), 256u);
  std::vector<unsigned char> block;
  for (std::size_t i = 0; i < 256; i += 2)
    block.push_back(static_cast<unsigned char>(std::stoi(U8(text.substr(i, 2)), nullptr, 16)));

  const std::string in = install + "/block.bin";
  const std::string out = install + "/plain.bin";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), 128);
  ASSERT_EQ(Shell("openssl pkeyutl -verifyrecover -pubin -keyform DER -inkey '" + install +
                  "/keys/public.der' -pkeyopt rsa_padding_mode:pkcs1 -in '" + in + "' -out '" + out + "'"),
            0);
  std::vector<unsigned char> expected;
  for (char16_t unit : std::u16string(u"correct horse")) expected.insert(expected.end(), {static_cast<unsigned char>(unit), 0});
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(ReadAll(out), expected);

  // A key folder that everybody may write is not trusted: nothing is encrypted with its keys.
  namespace fs = std::filesystem;
  const fs::perms kept = fs::status(install + "/keys").permissions();
  fs::permissions(install + "/keys", fs::perms::all);
  EXPECT_EQ(Encrypt(*manager, "correct horse", E_FAIL), u"(null)");
  fs::permissions(install + "/keys", kept);
  EXPECT_EQ(Encrypt(*manager, "correct horse", S_OK), text);
#endif

  // The same relative names mean nothing once the files are gone from the module's folder.
  RemoveKeys();
  EXPECT_EQ(Encrypt(*manager, "correct horse", E_FAIL), u"(null)");
}

}  // namespace
}  // namespace e2e
