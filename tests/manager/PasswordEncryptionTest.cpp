// Password encryption with key files made by the openssl command: the block arithmetic, the
// text, the check by openssl itself, the key settings and every kind of unusable key file.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KeyFiles.h"
#include "manager/ExtensionManager.h"
#include "manager/PasswordEncryptionManager.h"
#include "manager/RSASession.h"
#include "support/TestProcess.h"

EXTINFO_DEFINE_EMPTY_COM_MODULE()

namespace extinfo::test {
namespace {

class PasswordEncryption : public ManagerOnTheTestThread {
 protected:
  void UseKeys(const TestKeyPair& pair) { SetKeyFileSettings(pair.privateDer, pair.publicDer); }

  // Every block of `text` opened with the public key of `pair` by our own session, joined.
  std::vector<unsigned char> RecoverWithSession(const TestKeyPair& pair, const std::u16string& text) {
    const std::vector<unsigned char> key = ReadBytes(pair.publicDer);
    TRSASession session;
    EXPECT_TRUE(session.LoadKey(key.data(), static_cast<DWORD>(key.size()), false));
    const std::vector<unsigned char> bytes = FromHex(text);
    const std::size_t block = session.BlockSize();
    std::vector<unsigned char> plain;
    std::vector<unsigned char> out(session.MaxPlainBlock());
    for (std::size_t offset = 0; offset + block <= bytes.size(); offset += block) {
      DWORD written = 0;
      EXPECT_TRUE(session.Decrypt(bytes.data() + offset, static_cast<DWORD>(block), out.data(),
                                  static_cast<DWORD>(out.size()), written));
      plain.insert(plain.end(), out.begin(), out.begin() + written);
    }
    return plain;
  }

};

std::u16string PasswordOf(std::size_t length) {
  std::u16string password;
  for (std::size_t i = 0; i < length; ++i) password += static_cast<char16_t>(u'a' + i % 26);
  return password;
}

TEST_F(PasswordEncryption, PointerAndPasswordChecksGiveTheirCodesAndReleaseTheCallersString) {
  UseKeys(KeyPairOf(1024));
  ExpectTheArgumentChecks(*manager);

  // The same keys encrypt a password, over a string the caller left in the out-parameter.
  BSTR password = SysAllocString(u"secret");
  BSTR output = SysAllocString(u"left by the caller");
  EXPECT_EQ(manager->EncryptPassword(password, &output), S_OK);
  EXPECT_EQ(SysStringLen(output), 256u);
  SysFreeString(output);
  SysFreeString(password);
}

// With B = 128 and M = 117, 2 * 57 + 2 = 116 bytes fit one block and 2 * 58 + 2 = 118 do not.
TEST_F(PasswordEncryption, TheOneKilobitKeyGivesOneBlockUpToFiftySevenCharactersAndTwoFromFiftyEight) {
  UseKeys(KeyPairOf(1024));
  const std::u16string short57 = Encrypt(PasswordOf(57));
  const std::u16string long58 = Encrypt(PasswordOf(58));
  EXPECT_EQ(short57.size(), 256u);
  EXPECT_EQ(long58.size(), 512u);
  EXPECT_EQ(Encrypt(PasswordOf(1)).size(), 256u);
  for (char16_t c : short57 + long58) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << static_cast<int>(c);
  // Block type 1 has no random bytes.
  EXPECT_EQ(Encrypt(PasswordOf(58)), long58);
  EXPECT_NE(Encrypt(PasswordOf(57)), long58.substr(0, 256));
}

// The receiving side's view: openssl itself recovers every block with the public key.
TEST_F(PasswordEncryption, OpensslRecoversThePasswordBytesFromEveryBlockWithThePublicKey) {
  const TestKeyPair& pair = KeyPairOf(1024);
  UseKeys(pair);
  const std::u16string password = u"Pa\u00DFw\u00F6rt \u4E2D\u6587 " + PasswordOf(120);
  const std::u16string text = Encrypt(password);
  ASSERT_EQ(text.size() % 256, 0u);
  ASSERT_EQ(text.size(), 256u * 3);  // 2 * 129 + 2 = 260 bytes: 117 + 117 + 26

  const std::vector<unsigned char> bytes = FromHex(text);
  std::vector<unsigned char> recovered;
  for (std::size_t offset = 0; offset < bytes.size(); offset += 128) {
    const std::string in = pair.folder + "/block.bin";
    const std::string out = pair.folder + "/plain.bin";
    WriteBytes(in, std::vector<unsigned char>(bytes.begin() + static_cast<long>(offset),
                                              bytes.begin() + static_cast<long>(offset + 128)));
    ASSERT_EQ(RunShell("openssl pkeyutl -verifyrecover -pubin -keyform DER -inkey '" + pair.publicDer +
                       "' -pkeyopt rsa_padding_mode:pkcs1 -in '" + in + "' -out '" + out + "'"),
              0);
    const std::vector<unsigned char> plain = ReadBytes(out);
    recovered.insert(recovered.end(), plain.begin(), plain.end());
  }
  EXPECT_EQ(recovered, PlainBytes(password));
}

// Any key size works: the block size follows the key.
TEST_F(PasswordEncryption, EveryKeySizeGivesItsOwnBlocksAndTheTextRecoversThePassword) {
  struct SizeCase {
    int bits;
    std::size_t blockBytes;
  };
  for (const SizeCase& c : {SizeCase{512, 64}, SizeCase{2048, 256}, SizeCase{4096, 512}}) {
    const TestKeyPair& pair = KeyPairOf(c.bits);
    UseKeys(pair);
    const std::size_t plainBlock = c.blockBytes - 11;
    const std::size_t fits = (plainBlock - 2) / 2;
    EXPECT_EQ(Encrypt(PasswordOf(fits)).size(), 2 * c.blockBytes) << c.bits;
    const std::u16string password = PasswordOf(fits + 1);
    const std::u16string text = Encrypt(password);
    EXPECT_EQ(text.size(), 4 * c.blockBytes) << c.bits;
    EXPECT_EQ(RecoverWithSession(pair, text), PlainBytes(password)) << c.bits;
  }
}

TEST_F(PasswordEncryption, AHundredThousandCharacterPasswordIsEncryptedWhole) {
  const TestKeyPair& pair = KeyPairOf(1024);
  UseKeys(pair);
  const std::u16string password = PasswordOf(100000);
  const std::u16string text = Encrypt(password);
  // 200002 bytes: 1709 full blocks of 117 and one of 49.
  EXPECT_EQ(text.size(), 1710u * 256u);
  EXPECT_EQ(RecoverWithSession(pair, text), PlainBytes(password));
}

// A relative setting is taken from the folder of the module the manager lives in: here, this
// program.
TEST_F(PasswordEncryption, RelativeKeyFileSettingsAreTakenFromTheModulesFolder) {
  const TestKeyPair& pair = KeyPairOf(1024);
  const std::filesystem::path programFolder = std::filesystem::canonical("/proc/self/exe").parent_path();
  const std::string relativePrivate =
      std::filesystem::relative(std::filesystem::canonical(pair.privateDer), programFolder).string();
  ASSERT_NE(relativePrivate.front(), '/');
  SetKeyFileSettings(relativePrivate, pair.publicDer);
  const std::u16string text = Encrypt(u"relative");
  EXPECT_EQ(RecoverWithSession(pair, text), PlainBytes(u"relative"));
}

// Unusable key material of every kind: E_FAIL, with null left in the out-parameter.
TEST_F(PasswordEncryption, UnusableKeyFilesFailTheEncryption) {
  const TestKeyPair& pair = KeyPairOf(1024);
  const std::string folder = MakeTempSubfolder("badkeys");
  const std::vector<unsigned char> good = ReadBytes(pair.privateDer);
  const std::string empty = folder + "/empty.der";
  WriteBytes(empty, {});
  const std::string truncated = folder + "/truncated.der";
  WriteBytes(truncated, std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)));
  const std::string lastByteCut = folder + "/cut.der";
  WriteBytes(lastByteCut, std::vector<unsigned char>(good.begin(), good.end() - 1));
  std::vector<unsigned char> padded = good;
  padded.push_back(0);
  const std::string trailing = folder + "/trailing.der";
  WriteBytes(trailing, padded);

  struct KeyCase {
    const char* what;
    std::string privateKeyFile;
  };
  const KeyCase cases[] = {
      {"no setting", ""},
      {"no such file", folder + "/missing.der"},
      {"a folder", folder},
      {"empty file", empty},
      {"truncated to half", truncated},
      {"last byte cut", lastByteCut},
      {"a byte after the key", trailing},
      {"the public key", pair.publicDer},
      {"the public key as SubjectPublicKeyInfo", pair.publicSpki},
      {"PKCS#8", pair.privatePkcs8},
      {"PEM", pair.privatePem},
  };
  for (const KeyCase& c : cases) {
    SetKeyFileSettings(c.privateKeyFile, pair.publicDer);
    HRESULT hr = S_OK;
    EXPECT_EQ(Encrypt(u"secret", &hr), u"") << c.what;
    EXPECT_EQ(hr, E_FAIL) << c.what;
  }
  // A setting that is not a string counts as missing.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD number = 1;
  ASSERT_EQ(RegSetValueExW(key, u"PasswordPrivateKeyFile", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof number),
            ERROR_SUCCESS);
  RegCloseKey(key);
  HRESULT hr = S_OK;
  EXPECT_EQ(Encrypt(u"secret", &hr), u"");
  EXPECT_EQ(hr, E_FAIL);
}

// The key source on its own: both files read whole, and what cannot be a key file left out.
TEST(PasswordKeySource, LoadKeysReadsBothFilesWholeAndLeavesOutWhatCannotBeAKeyFile) {
  const TestKeyPair& pair = KeyPairOf(1024);
  SetKeyFileSettings(pair.privateDer, pair.publicDer);
  TPasswordEncryptionManager keys;
  ExpectNoKeys(keys);
  ExpectTheKeySourceReadsBothFilesWhole(keys, pair.privateDer, pair.publicDer);

  // A file past the size limit is not read at all; a missing setting leaves its key out.
  const std::string large = MakeTempSubfolder("large") + "/large.der";
  WriteBytes(large, std::vector<unsigned char>(TPasswordEncryptionManager::MaxKeyFileSize + 1, 0x30));
  SetKeyFileSettings(large, "");
  ASSERT_TRUE(keys.LoadKeys());
  ExpectNoKeys(keys);
}

// --- the session on its own ---------------------------------------------------------------------

class RsaSession : public testing::Test {
 protected:
  static TRSASession& Load(TRSASession& session, const std::string& file, bool isPrivate) {
    const std::vector<unsigned char> bytes = ReadBytes(file);
    EXPECT_TRUE(session.LoadKey(bytes.data(), static_cast<DWORD>(bytes.size()), isPrivate)) << file;
    return session;
  }
};

TEST_F(RsaSession, LoadsOnlyPkcs1DerOfTheKindAsked) {
  const TestKeyPair& pair = KeyPairOf(1024);
  struct LoadCase {
    std::string file;
    bool isPrivate;
    bool loads;
  };
  const LoadCase cases[] = {
      {pair.privateDer, true, true},     {pair.publicDer, false, true},    {pair.publicDer, true, false},
      {pair.privateDer, false, false},   {pair.privatePkcs8, true, false}, {pair.publicSpki, false, false},
      {pair.privatePem, true, false},
  };
  for (const LoadCase& c : cases) {
    const std::vector<unsigned char> bytes = ReadBytes(c.file);
    TRSASession session;
    EXPECT_EQ(session.LoadKey(bytes.data(), static_cast<DWORD>(bytes.size()), c.isPrivate), c.loads)
        << c.file << " private " << c.isPrivate;
    EXPECT_EQ(session.MaxPlainBlock(), c.loads ? 117u : 0u) << c.file;
  }
  TRSASession session;
  const unsigned char byte = 0x30;
  EXPECT_FALSE(session.LoadKey(nullptr, 10, true));
  EXPECT_FALSE(session.LoadKey(&byte, 0, true));
  EXPECT_FALSE(session.LoadKey(&byte, 1, true));
  EXPECT_EQ(session.MaxPlainBlock(), 0u);
}

// The private-key block is what openssl signs with PKCS#1 v1.5 padding and no digest.
TEST_F(RsaSession, PrivateKeyEncryptionIsByteForByteOpensslsRawPkcs1Signature) {
  const TestKeyPair& pair = KeyPairOf(1024);
  TRSASession session;
  Load(session, pair.privateDer, true);
  const std::vector<unsigned char> plain = {'a', 0, 'b', 0, 0, 0};
  std::vector<unsigned char> block(128);
  DWORD written = 0;
  ASSERT_TRUE(session.Encrypt(plain.data(), static_cast<DWORD>(plain.size()), block.data(), 128, written));
  ASSERT_EQ(written, 128u);

  const std::string in = pair.folder + "/raw.bin";
  const std::string out = pair.folder + "/signature.bin";
  WriteBytes(in, plain);
  ASSERT_EQ(RunShell("openssl pkeyutl -sign -keyform DER -inkey '" + pair.privateDer +
                     "' -pkeyopt rsa_padding_mode:pkcs1 -in '" + in + "' -out '" + out + "'"),
            0);
  EXPECT_EQ(ReadBytes(out), block);
}

TEST_F(RsaSession, BothKeyKindsEncryptAndTheOtherKindDecrypts) {
  const TestKeyPair& pair = KeyPairOf(1024);
  TRSASession privateSession;
  TRSASession publicSession;
  Load(privateSession, pair.privateDer, true);
  Load(publicSession, pair.publicDer, false);
  std::vector<unsigned char> plain(117);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7);

  struct Direction {
    TRSASession* encrypting;
    TRSASession* decrypting;
  };
  for (const Direction& d : {Direction{&privateSession, &publicSession}, Direction{&publicSession, &privateSession}}) {
    std::vector<unsigned char> block(128);
    DWORD written = 0;
    ASSERT_TRUE(d.encrypting->Encrypt(plain.data(), 117, block.data(), 128, written));
    ASSERT_EQ(written, 128u);
    // Exactly a plain block of room is enough, though the library wants a whole block.
    std::vector<unsigned char> recovered(117);
    ASSERT_TRUE(d.decrypting->Decrypt(block.data(), 128, recovered.data(), 117, written));
    EXPECT_EQ(written, 117u);
    EXPECT_EQ(recovered, plain);
  }
}

TEST_F(RsaSession, RefusesBlocksAndBuffersOfTheWrongSize) {
  const TestKeyPair& pair = KeyPairOf(1024);
  TRSASession session;
  Load(session, pair.privateDer, true);
  TRSASession publicSession;
  Load(publicSession, pair.publicDer, false);
  const std::vector<unsigned char> plain(117, 1);
  std::vector<unsigned char> block(128);
  DWORD written = 5;
  ASSERT_TRUE(session.Encrypt(plain.data(), 117, block.data(), 128, written));
  for (TRSASession* each : {&session, &publicSession}) ExpectWrongSizesRefused(*each, block);

  // A block not made by the matching private key does not open.
  ExpectATamperedBlockRefused(publicSession, block);

  ExpectASessionWithoutKeyRefuses();
}

// Loading again replaces the key; unloading leaves no key.
TEST_F(RsaSession, LoadingAgainReplacesTheKeyAndUnloadLeavesNone) {
  ExpectLoadingAgainReplacesTheKeyAndUnloadLeavesNone(KeyPairOf(1024).privateDer, KeyPairOf(2048).publicDer);
}

}  // namespace
}  // namespace extinfo::test
