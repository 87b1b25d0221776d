// Password encryption through COM activation of an installed copy of the module, with the key
// files of the installation named relative to the module's folder, and the result opened by the
// openssl command as the receiving side would.

#include <cstdio>
#include <cstdlib>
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

int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class InstalledEncryption : public testing::Test {
 protected:
  void SetUp() override {
    if (!extinfo::test::InFreshProcess()) return;
    install = extinfo::test::MakeTempSubfolder("install");
    ASSERT_EQ(RegisterModule(InstallModuleCopy(install)), S_OK);
    const std::string keys = install + "/keys";
    ASSERT_TRUE(MakeKeyPair(keys));
    com = std::make_unique<ComThread>();
  }
  void TearDown() override { com.reset(); }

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

  BSTR password = SysAllocString(u"correct horse");
  BSTR text = nullptr;
  ASSERT_EQ(manager->EncryptPassword(password, &text), S_OK);
  ASSERT_EQ(SysStringLen(text), 256u);
  std::vector<unsigned char> block;
  for (UINT i = 0; i < 256; i += 2)
    block.push_back(static_cast<unsigned char>(std::stoi(U8(std::u16string(text + i, 2)), nullptr, 16)));
  SysFreeString(text);
  SysFreeString(password);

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

  // The same relative names mean nothing once the files are gone from the module's folder.
  ASSERT_EQ(Shell("rm -r '" + install + "/keys'"), 0);
  password = SysAllocString(u"correct horse");
  text = SysAllocString(u"left by the caller");
  EXPECT_EQ(manager->EncryptPassword(password, &text), E_FAIL);
  EXPECT_EQ(text, nullptr);
  SysFreeString(password);
}

}  // namespace
}  // namespace e2e
