// EncryptPassword of the Windows build, the manager created in the test program on the system's
// COM: its argument checks, its text for every key size compared with what openssl computed
// from the same key and password, and every kind of unusable key file.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeyFileSettings.h"
#include "TestKeys.h"
#include "manager/ExtensionManager.h"
#include "manager/PasswordEncryptionManager.h"
#include "manager/RSASession.h"
#include "support/TestProcess.h"

EXTINFO_DEFINE_EMPTY_COM_MODULE()

namespace extinfo::test {
namespace {

constexpr int kKeySizes[] = {512, 1024, 2048, 4096};

using CngEncryptPassword = ManagerOnTheTestThread;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST_F(CngEncryptPassword, PointerAndPasswordChecksGiveTheirCodesAndReleaseTheCallersString) {
  ScopedKeyFileSettings settings;
  ASSERT_TRUE(settings.Set(KeyFile(1024, "private.der"), KeyFile(1024, "public.der")));
  ExpectTheArgumentChecks(*manager);
}

// With block size B and M = B - 11, the longest password of one block has (M - 2) / 2
// characters (57 for 1024 bits); its text and that of one character more are, character for
// character, the upper-case hex of openssl's raw signatures of the M-byte slices.
TEST_F(CngEncryptPassword, EveryKeySizeGivesOpensslsTextForOneBlockAndForOneCharacterMore) {
  if (!SessionSignsRaw(KeyFile(1024, "private.der")) && RunningUnderWine())
    GTEST_SKIP() << "Wine's bcrypt refuses PKCS#1 v1.5 signing without a hash algorithm (BCryptSignHash, "
                    "BCRYPT_PAD_PKCS1, pszAlgId null: STATUS_INVALID_PARAMETER), so no password can be encrypted here";
  for (int bits : kKeySizes) {
    ScopedKeyFileSettings settings;
    ASSERT_TRUE(settings.Set(KeyFile(bits, "private.der"), KeyFile(bits, "public.der")));
    const std::size_t blockCharacters = 2 * static_cast<std::size_t>(bits / 8);
    const std::u16string fits = Wide(ReadText(KeyFile(bits, "fits.txt")));
    const std::u16string over = Wide(ReadText(KeyFile(bits, "over.txt")));
    const std::u16string fitsText = Encrypt(fits);
    const std::u16string overText = Encrypt(over);
    EXPECT_EQ(fitsText.size(), blockCharacters) << bits;
    EXPECT_EQ(overText.size(), 2 * blockCharacters) << bits;
    EXPECT_EQ(fitsText, Wide(ReadText(KeyFile(bits, "fits.hex")))) << bits;
    EXPECT_EQ(overText, Wide(ReadText(KeyFile(bits, "over.hex")))) << bits;
    // Block type 1 has no random bytes.
    EXPECT_EQ(Encrypt(over), overText) << bits;
  }
}

// Unusable key material of every kind: E_FAIL, with null left in the out-parameter, on Wine too.
TEST_F(CngEncryptPassword, UnusableKeyFilesFailTheEncryption) {
  ScopedKeyFileSettings settings;
  ASSERT_TRUE(settings.Set("", KeyFile(1024, "public.der")));
  struct KeyCase {
    const char* what;
    std::string privateKeyFile;
  };
  const KeyCase cases[] = {
      {"no setting", ""},
      {"no such file", KeyFile(1024, "missing.der")},
      {"a folder", KeyFolder(1024)},
      {"truncated to half", KeyFile(1024, "truncated.der")},
      {"last byte cut", KeyFile(1024, "cut.der")},
      {"the public key", KeyFile(1024, "public.der")},
      {"the public key as SubjectPublicKeyInfo", KeyFile(1024, "public.spki.der")},
      {"PKCS#8", KeyFile(1024, "private.p8.der")},
      {"PEM", KeyFile(1024, "private.pem")},
  };
  for (const KeyCase& c : cases) {
    ASSERT_TRUE(settings.Set(c.privateKeyFile, KeyFile(1024, "public.der")));
    HRESULT hr = S_OK;
    EXPECT_EQ(Encrypt(u"secret", &hr), u"") << c.what;
    EXPECT_EQ(hr, E_FAIL) << c.what;
  }
  // A setting that is not a string counts as missing.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TPasswordEncryptionManager::SettingsKeyPath, 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  const DWORD number = 1;
  ASSERT_EQ(RegSetValueExW(key, TPasswordEncryptionManager::PrivateKeyFileValue, 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);
  RegCloseKey(key);
  HRESULT hr = S_OK;
  EXPECT_EQ(Encrypt(u"secret", &hr), u"");
  EXPECT_EQ(hr, E_FAIL);
}

}  // namespace
}  // namespace extinfo::test
