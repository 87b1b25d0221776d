// The session on the system's CNG, held to what openssl computed on the Linux side with the same
// key files: the key files it loads and refuses, the raw PKCS#1 v1.5 signature that is every
// block of an encrypted password, both block types the other way round, and the key source.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../FreedBlockWatch.h"
#include "KeyFileSettings.h"
#include "TestKeys.h"
#include "manager/PasswordEncryptionManager.h"
#include "manager/Pkcs1Encoding.h"
#include "manager/RSASession.h"
#include "platform/Platform.h"
#include "support/TestProcess.h"

// The freed blocks of this program are looked at (FreedBlockWatch.h).
EXTINFO_DEFINE_FREED_BLOCK_WATCH()

namespace extinfo::test {
namespace {

constexpr int kKeySizes[] = {512, 1024, 2048, 4096};

// What Wine's bcrypt (Wine 8) does not do, which Windows does; a check that needs it is skipped
// under Wine only, when the call fails there.
constexpr const char* kWineLacksRawSignature =
    "Wine's bcrypt refuses PKCS#1 v1.5 signing without a hash algorithm (BCryptSignHash, BCRYPT_PAD_PKCS1, "
    "pszAlgId null: STATUS_INVALID_PARAMETER), so block type 1 cannot be made here";
constexpr const char* kWineLacksBareOperation =
    "Wine's bcrypt has no bare RSA operation (BCryptEncrypt with BCRYPT_PAD_NONE: STATUS_NOT_IMPLEMENTED), so "
    "block type 1 cannot be recovered here";
#define SKIP_WHERE_WINE_LACKS(succeeded, reason) \
  if (!(succeeded) && RunningUnderWine()) GTEST_SKIP() << (reason)

bool Load(TRSASession& session, const std::string& file, bool isPrivate) {
  const std::vector<unsigned char> bytes = ReadBytes(file);
  return session.LoadKey(bytes.data(), static_cast<DWORD>(bytes.size()), isPrivate);
}

// One block of `session`, or empty when it fails.
std::vector<unsigned char> EncryptBlock(TRSASession& session, const std::vector<unsigned char>& plain) {
  std::vector<unsigned char> block(session.BlockSize());
  DWORD written = 0;
  if (!session.Encrypt(plain.data(), static_cast<DWORD>(plain.size()), block.data(), static_cast<DWORD>(block.size()),
                       written))
    return {};
  EXPECT_EQ(written, block.size());
  return block;
}

// The plain bytes of `block`, or empty when it does not open; room for exactly a plain block.
std::vector<unsigned char> DecryptBlock(TRSASession& session, const std::vector<unsigned char>& block, bool* opened = nullptr) {
  std::vector<unsigned char> plain(session.MaxPlainBlock());
  DWORD written = 0;
  const bool ok = session.Decrypt(block.data(), static_cast<DWORD>(block.size()), plain.data(),
                                  static_cast<DWORD>(plain.size()), written);
  if (opened != nullptr) *opened = ok;
  if (!ok) {
    EXPECT_EQ(written, 0u);
    return {};
  }
  plain.resize(written);
  return plain;
}

TEST(CngSession, LoadsOnlyPkcs1DerOfTheKindAskedAsLibcryptoDoes) {
  std::vector<unsigned char> publicTrailing = ReadBytes(KeyFile(1024, "public.der"));
  publicTrailing.push_back(0);
  struct LoadCase {
    const char* file;
    bool isPrivate;
    bool loads;
  };
  const LoadCase cases[] = {
      {"private.der", true, true},       {"public.der", false, true},      {"public.der", true, false},
      {"private.der", false, false},     {"private.p8.der", true, false},  {"private.p8.der", false, false},
      {"public.spki.der", false, false}, {"public.spki.der", true, false}, {"private.pem", true, false},
      {"truncated.der", true, false},    {"cut.der", true, false},         {"trailing.der", true, true},
      {"trailing.der", false, false},
  };
  for (const LoadCase& c : cases) {
    TRSASession session;
    EXPECT_EQ(Load(session, KeyFile(1024, c.file), c.isPrivate), c.loads) << c.file << " private " << c.isPrivate;
    EXPECT_EQ(session.MaxPlainBlock(), c.loads ? 117u : 0u) << c.file;
  }
  // Bytes after the one key are not the key's, as the system's decoder leaves them.
  TRSASession session;
  EXPECT_TRUE(session.LoadKey(publicTrailing.data(), static_cast<DWORD>(publicTrailing.size()), false));
  EXPECT_EQ(session.BlockSize(), 128u);
  const unsigned char byte = 0x30;
  EXPECT_FALSE(session.LoadKey(nullptr, 10, true));
  EXPECT_FALSE(session.LoadKey(&byte, 0, true));
  EXPECT_FALSE(session.LoadKey(&byte, 1, true));
  EXPECT_EQ(session.BlockSize(), 0u);

  for (int bits : kKeySizes) {
    TRSASession privateSession;
    TRSASession publicSession;
    ASSERT_TRUE(Load(privateSession, KeyFile(bits, "private.der"), true)) << bits;
    ASSERT_TRUE(Load(publicSession, KeyFile(bits, "public.der"), false)) << bits;
    EXPECT_EQ(privateSession.BlockSize(), static_cast<DWORD>(bits / 8));
    EXPECT_EQ(publicSession.MaxPlainBlock(), static_cast<DWORD>(bits / 8 - 11));
  }
}

// Every block of an encrypted password: byte for byte what openssl signs with PKCS#1 v1.5
// padding and no digest.
TEST(CngSession, PrivateKeyBlockIsOpensslsRawSignature) {
  for (int bits : kKeySizes) {
    TRSASession session;
    ASSERT_TRUE(Load(session, KeyFile(bits, "private.der"), true));
    const std::vector<unsigned char> block = EncryptBlock(session, ReadBytes(KeyFile(bits, "plain.bin")));
    SKIP_WHERE_WINE_LACKS(!block.empty(), kWineLacksRawSignature);
    EXPECT_EQ(block, ReadBytes(KeyFile(bits, "plain.sign.bin"))) << bits;
  }
}

TEST(CngSession, PublicKeyRecoversOpensslsRawSignature) {
  for (int bits : kKeySizes) {
    TRSASession session;
    ASSERT_TRUE(Load(session, KeyFile(bits, "public.der"), false));
    bool opened = false;
    const std::vector<unsigned char> plain = DecryptBlock(session, ReadBytes(KeyFile(bits, "plain.sign.bin")), &opened);
    SKIP_WHERE_WINE_LACKS(opened, kWineLacksBareOperation);
    EXPECT_EQ(plain, ReadBytes(KeyFile(bits, "plain.bin"))) << bits;
  }
}

// The type-1 padding is checked as strictly as libcrypto checks it: blocks that openssl made
// with a padding it refuses itself are refused here too.
TEST(CngSession, PublicRecoveryRefusesEveryPaddingButTypeOne) {
  TRSASession session;
  ASSERT_TRUE(Load(session, KeyFile(1024, "public.der"), false));
  bool opened = false;
  const std::vector<unsigned char> good = DecryptBlock(session, ReadBytes(KeyFile(1024, "padding.good.bin")), &opened);
  SKIP_WHERE_WINE_LACKS(opened, kWineLacksBareOperation);
  EXPECT_EQ(good, std::vector<unsigned char>(117, 'x'));
  for (const char* kind : {"padding.short.bin", "padding.notff.bin", "padding.type2.bin", "padding.nozero.bin"}) {
    DecryptBlock(session, ReadBytes(KeyFile(1024, kind)), &opened);
    EXPECT_FALSE(opened) << kind;
  }
}

// Block type 2 both ways: what openssl encrypted with the public key opens with the private
// one, and the session's own blocks are randomised and open again.
TEST(CngSession, PublicKeyBlocksOpenWithThePrivateKey) {
  for (int bits : kKeySizes) {
    TRSASession privateSession;
    TRSASession publicSession;
    ASSERT_TRUE(Load(privateSession, KeyFile(bits, "private.der"), true));
    ASSERT_TRUE(Load(publicSession, KeyFile(bits, "public.der"), false));
    const std::vector<unsigned char> plain = ReadBytes(KeyFile(bits, "plain.bin"));
    EXPECT_EQ(DecryptBlock(privateSession, ReadBytes(KeyFile(bits, "plain.type2.bin"))), plain) << bits;

    std::vector<unsigned char> longest(publicSession.MaxPlainBlock());
    for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<unsigned char>(i * 7);
    const std::vector<unsigned char> first = EncryptBlock(publicSession, longest);
    const std::vector<unsigned char> second = EncryptBlock(publicSession, longest);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(bits / 8));
    EXPECT_NE(first, second) << "block type 2 has random padding";
    EXPECT_EQ(DecryptBlock(privateSession, first), longest) << bits;
    EXPECT_EQ(DecryptBlock(privateSession, second), longest) << bits;
  }
}

// The system wants a whole block: a shorter one is put behind leading zeros first. (Block type 2
// both ways works under Wine too.)
TEST(CngSession, AShortBlockOpensAsTheWholeBlock) {
  for (int bits : kKeySizes) {
    TRSASession privateSession;
    TRSASession publicSession;
    ASSERT_TRUE(Load(privateSession, KeyFile(bits, "private.der"), true));
    ASSERT_TRUE(Load(publicSession, KeyFile(bits, "public.der"), false));
    SCOPED_TRACE(bits);
    ExpectAShortBlockOpens(publicSession, privateSession);
  }
}

TEST(CngSession, RefusesBlocksAndBuffersOfTheWrongSize) {
  TRSASession privateSession;
  TRSASession publicSession;
  ASSERT_TRUE(Load(privateSession, KeyFile(1024, "private.der"), true));
  ASSERT_TRUE(Load(publicSession, KeyFile(1024, "public.der"), false));
  std::vector<unsigned char> type2 = ReadBytes(KeyFile(1024, "plain.type2.bin"));
  for (TRSASession* session : {&privateSession, &publicSession}) ExpectWrongSizesRefused(*session, type2);

  std::vector<unsigned char> out(117);
  DWORD written = 5;
  // The modulus and more are no blocks of this key.
  const std::vector<unsigned char> allOnes(128, 0xFF);
  EXPECT_FALSE(privateSession.Decrypt(allOnes.data(), 128, out.data(), 117, written));
  EXPECT_FALSE(publicSession.Decrypt(allOnes.data(), 128, out.data(), 117, written));
  // A block not made for this key does not open.
  ExpectATamperedBlockRefused(privateSession, type2);

  ExpectASessionWithoutKeyRefuses();
}

TEST(CngSession, LoadingAgainReplacesTheKeyAndUnloadLeavesNone) {
  ExpectLoadingAgainReplacesTheKeyAndUnloadLeavesNone(KeyFile(1024, "private.der"), KeyFile(2048, "public.der"),
                                                      KeyFile(1024, "cut.der"));
}

// The module's key copies (the key source's arrays, the session's copy, the blob the decoder makes
// and the one the system imports) and its scratch blocks are wiped before they are freed: no
// block freed meanwhile holds a prime of the key, in either byte order, or a recovered block.
TEST(CngSession, KeyCopiesBlobsAndScratchBlocksAreWipedBeforeTheyAreFreed) {
  ScopedKeyFileSettings settings;
  ASSERT_TRUE(settings.Set(KeyFile(1024, "private.der"), KeyFile(1024, "public.der")));
  const std::vector<unsigned char> privateKey = ReadBytes(KeyFile(1024, "private.der"));
  TPkcs1RsaKey structure;
  ASSERT_TRUE(ReadPkcs1RsaKey(privateKey.data(), privateKey.size(), true, structure));
  const TPkcs1RsaKey::Span prime = structure.numbers[TPkcs1RsaKey::Prime1];
  const std::vector<unsigned char> bigEndian(privateKey.begin() + static_cast<long>(prime.offset),
                                             privateKey.begin() + static_cast<long>(prime.offset + prime.length));
  std::vector<unsigned char> plain(100);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(0x80 + i);
  const WatchedTexts watched = {bigEndian, std::vector<unsigned char>(bigEndian.rbegin(), bigEndian.rend()), plain};
  {
    // The search itself sees a block freed unwiped.
    WatchFreedBlocks watch(watched);
    for (const std::vector<unsigned char>& text : watched) {
      auto* copy = new unsigned char[text.size() + 5];
      std::memcpy(copy + 5, text.data(), text.size());
      delete[] copy;
    }
    EXPECT_EQ(watch.Found(), 3);
  }
  {
    WatchFreedBlocks watch(watched);
    TPasswordEncryptionManager keys;
    ASSERT_TRUE(keys.LoadKeys());
    EXPECT_EQ(keys.PrivateKeyLength(), privateKey.size());
    TRSASession session;
    EXPECT_TRUE(session.LoadKey(keys.PrivateKey(), keys.PrivateKeyLength(), true));
    session.Unload();
    keys.ReleaseKeys();
    EXPECT_EQ(watch.Found(), 0) << "a copy of the key was freed unwiped";
  }
  TRSASession privateSession;
  TRSASession publicSession;
  ASSERT_TRUE(Load(privateSession, KeyFile(1024, "private.der"), true));
  ASSERT_TRUE(Load(publicSession, KeyFile(1024, "public.der"), false));
  const std::vector<unsigned char> block = EncryptBlock(publicSession, plain);
  ASSERT_EQ(block.size(), 128u);
  std::vector<unsigned char> recovered(117);
  DWORD written = 0;
  {
    WatchFreedBlocks watch(watched);
    ASSERT_TRUE(privateSession.Decrypt(block.data(), 128, recovered.data(), 117, written));
    EXPECT_EQ(watch.Found(), 0) << "a scratch block was freed unwiped";
  }
  recovered.resize(written);
  EXPECT_EQ(recovered, plain);
}

// --- the key source on the system's registry and files ----------------------------------------

TEST(PasswordKeySource, LoadKeysReadsBothFilesWholeAndLeavesOutWhatCannotBeAKeyFile) {
  ScopedKeyFileSettings settings;
  ASSERT_TRUE(settings.Set(KeyFile(1024, "private.der"), KeyFile(1024, "public.der")));
  TPasswordEncryptionManager keys;
  ExpectTheKeySourceReadsBothFilesWhole(keys, KeyFile(1024, "private.der"), KeyFile(1024, "public.der"));

  // A folder is no key file; a missing setting leaves its key out.
  ASSERT_TRUE(settings.Set(KeyFolder(1024), ""));
  ASSERT_TRUE(keys.LoadKeys());
  ExpectNoKeys(keys);
}

// A relative setting is taken from the folder of the module: here, this program's.
TEST(PasswordKeySource, RelativeSettingsAreTakenFromTheModulesFolder) {
  ScopedKeyFileSettings settings;
  ASSERT_TRUE(settings.Set("keys\\private.der", "C:\\keys\\public.der"));
  WCHAR program[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::u16string folder(program, length);
  folder.erase(folder.find_last_of(u"\\/") + 1);
  EXPECT_EQ(std::u16string(TPasswordEncryptionManager::KeyFilePath(TPasswordEncryptionManager::PrivateKeyFileValue).c_str()),
            folder + u"keys\\private.der");
  EXPECT_EQ(std::u16string(TPasswordEncryptionManager::KeyFilePath(TPasswordEncryptionManager::PublicKeyFileValue).c_str()),
            u"C:\\keys\\public.der");
}

}  // namespace
}  // namespace extinfo::test
