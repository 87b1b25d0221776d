// Password encryption with key files made by the openssl command: the block arithmetic, the
// text, the check by openssl itself, the key settings and every kind of unusable key file.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FreedBlockWatch.h"
#include "KeyFiles.h"
#include "ProcessMemory.h"
#include "manager/ExtensionManager.h"
#include "manager/PasswordEncryptionManager.h"
#include "manager/Pkcs1Encoding.h"
#include "manager/RSASession.h"
#include "support/TestProcess.h"

EXTINFO_DEFINE_EMPTY_COM_MODULE()

// The freed blocks of this program are looked at (FreedBlockWatch.h).
EXTINFO_DEFINE_FREED_BLOCK_WATCH()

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
  for (const SizeCase& c : {SizeCase{512, 64}, SizeCase{1024, 128}, SizeCase{2048, 256}, SizeCase{4096, 512}}) {
    const TestKeyPair& pair = KeyPairOf(c.bits);
    UseKeys(pair);
    const std::size_t plainBlock = c.blockBytes - 11;
    const std::size_t fits = (plainBlock - 2) / 2;
    EXPECT_EQ(Encrypt(PasswordOf(fits)).size(), 2 * c.blockBytes) << c.bits;
    const std::u16string password = PasswordOf(fits + 1);
    const std::u16string text = Encrypt(password);
    EXPECT_EQ(text.size(), 4 * c.blockBytes) << c.bits;
    EXPECT_EQ(RecoverWithSession(pair, text), PlainBytes(password)) << c.bits;
    // Exactly two blocks: 2 * (M - 1) + 2 = 2 * M bytes (116 characters for 1024 bits) leave no
    // partial block, and one character more starts a third.
    const std::u16string exact = PasswordOf(plainBlock - 1);
    const std::u16string exactText = Encrypt(exact);
    EXPECT_EQ(exactText.size(), 4 * c.blockBytes) << c.bits;
    EXPECT_EQ(RecoverWithSession(pair, exactText), PlainBytes(exact)) << c.bits;
    EXPECT_EQ(Encrypt(PasswordOf(plainBlock)).size(), 6 * c.blockBytes) << c.bits;
  }
  // The product's key: 116 characters are exactly 512 hexadecimal characters.
  UseKeys(KeyPairOf(1024));
  EXPECT_EQ(Encrypt(PasswordOf(116)).size(), 512u);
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
  std::vector<unsigned char> halfAndMore(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  halfAndMore.resize(good.size() + 1, '\n');
  const std::string truncatedThenMore = folder + "/truncated-then-more.der";
  WriteBytes(truncatedThenMore, halfAndMore);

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
      {"truncated to half, then as many bytes as the key has and one more", truncatedThenMore},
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

// A key file with bytes after its one whole key loads as the key alone: the same text as the
// bare key gives.
TEST_F(PasswordEncryption, BytesAfterTheKeyAreIgnored) {
  const TestKeyPair& pair = KeyPairOf(1024);
  UseKeys(pair);
  const std::u16string expected = Encrypt(u"secret");
  ASSERT_EQ(expected.size(), 256u);
  const std::vector<unsigned char> good = ReadBytes(pair.privateDer);
  const std::vector<unsigned char> publicKey = ReadBytes(pair.publicDer);
  const std::string folder = MakeTempSubfolder("trailing");
  struct TrailingCase {
    const char* what;
    std::vector<unsigned char> after;
  };
  const TrailingCase cases[] = {
      {"a zero byte", {0}},
      {"a line end", {'\n'}},
      {"a CR LF", {'\r', '\n'}},
      {"the public key", publicKey},
      {"the key again", good},
  };
  for (const TrailingCase& c : cases) {
    std::vector<unsigned char> bytes = good;
    bytes.insert(bytes.end(), c.after.begin(), c.after.end());
    const std::string file = folder + "/key.der";
    WriteBytes(file, bytes);
    SetKeyFileSettings(file, pair.publicDer);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Encrypt(u"secret", &hr), expected) << c.what;
    EXPECT_EQ(hr, S_OK) << c.what;
    // The session alone, with a public key followed by bytes too.
    std::vector<unsigned char> publicBytes = publicKey;
    publicBytes.insert(publicBytes.end(), c.after.begin(), c.after.end());
    TRSASession session;
    EXPECT_TRUE(session.LoadKey(publicBytes.data(), static_cast<DWORD>(publicBytes.size()), false)) << c.what;
    EXPECT_EQ(session.BlockSize(), 128u) << c.what;
  }
}

// A key file is used only when nobody but the caller and root can have put it there: links are
// resolved, and the file and its folder must be owned by the caller or root and writable by
// neither group nor others. Anything else fails the encryption with E_FAIL and no text.
TEST_F(PasswordEncryption, OnlyTrustedKeyFilesAreUsed) {
  namespace fs = std::filesystem;
  const TestKeyPair& pair = KeyPairOf(1024);
  const std::string base = MakeTempSubfolder("trust");
  // A folder as the caller keeps keys, one that everybody may write, and one of each kind of
  // key file in them.
  const std::string own = base + "/own";
  const std::string open = base + "/open";
  fs::create_directories(own);
  fs::create_directories(open);
  fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(open, fs::perms::all);
  const auto copy = [&](const std::string& to, fs::perms permissions) {
    fs::copy_file(pair.privateDer, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, permissions);
    return to;
  };
  const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read;
  const std::string good = copy(own + "/good.der", readable);
  const std::string groupWritable = copy(own + "/group.der", readable | fs::perms::group_write);
  const std::string othersWritable = copy(own + "/others.der", readable | fs::perms::others_write);
  const std::string inOpenFolder = copy(open + "/key.der", readable);
  fs::create_symlink(good, open + "/link-to-good.der");
  fs::create_symlink(inOpenFolder, own + "/link-to-open.der");
  fs::create_symlink(own + "/link-to-open.der", own + "/chain-to-open.der");
  fs::create_symlink("good.der", own + "/relative-link.der");
  fs::create_symlink(open, own + "/open-folder");
  fs::create_symlink(own, open + "/own-folder");

  struct TrustCase {
    const char* what;
    std::string file;
    bool used;
  };
  std::vector<TrustCase> cases = {
      {"a file of the caller in a folder of the caller", good, true},
      {"a link to it from a folder everybody may write", open + "/link-to-good.der", true},
      {"a link to it beside it", own + "/relative-link.der", true},
      {"its folder reached through a link in a folder everybody may write", open + "/own-folder/good.der", true},
      {"a file the group may write", groupWritable, false},
      {"a file everybody may write", othersWritable, false},
      {"a file in a folder everybody may write", inOpenFolder, false},
      {"a link to such a file", own + "/link-to-open.der", false},
      {"a chain of links to such a file", own + "/chain-to-open.der", false},
      {"such a folder reached through a link", own + "/open-folder/key.der", false},
  };
  // Only root can give a file to another user.
  if (::geteuid() == 0) {
    const std::string foreign = copy(own + "/foreign.der", readable);
    const std::string foreignFolder = base + "/foreign";
    fs::create_directories(foreignFolder);
    const std::string inForeignFolder = copy(foreignFolder + "/key.der", readable);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(foreignFolder.c_str(), 65534, 65534), 0);
    fs::create_symlink(foreign, own + "/link-to-foreign.der");
    cases.push_back({"a file of another user", foreign, false});
    cases.push_back({"a link to a file of another user", own + "/link-to-foreign.der", false});
    cases.push_back({"a file of the caller in a folder of another user", inForeignFolder, false});
  }
  for (const TrustCase& c : cases) {
    SetKeyFileSettings(c.file, pair.publicDer);
    HRESULT hr = S_OK;
    const std::u16string text = Encrypt(u"secret", &hr);
    EXPECT_EQ(hr, c.used ? S_OK : E_FAIL) << c.what;
    EXPECT_EQ(text.size(), c.used ? 256u : 0u) << c.what;
  }

  // A trusted file's link swapped for one to an untrusted file is noticed at the next call.
  const std::string swapped = open + "/swapped.der";
  fs::create_symlink(good, swapped);
  SetKeyFileSettings(swapped, pair.publicDer);
  EXPECT_EQ(Encrypt(u"secret").size(), 256u);
  fs::remove(swapped);
  fs::create_symlink(othersWritable, swapped);
  HRESULT hr = S_OK;
  EXPECT_EQ(Encrypt(u"secret", &hr), u"");
  EXPECT_EQ(hr, E_FAIL);
}

// After an encryption no number of the private key is left in the process's writable memory,
// not in the module's buffers and not in the crypto library's: searched for as a core dump or a
// memory disclosure would show them, in both byte orders. The key pair is new, so that nothing
// else of this process has held it.
TEST_F(PasswordEncryption, NoPrivateNumberIsLeftInMemoryAfterAnEncryption) {
  const TestKeyPair pair = NewKeyPair(1024);
  const std::vector<SearchedNumber> numbers = PrivateNumbersOf(pair.privateDer);
  ASSERT_EQ(numbers.size(), 3u);
  ASSERT_EQ(numbers[1].bigEndian.size(), 64u);
  ASSERT_EQ(FindInWritableMemory(numbers), std::vector<std::string>()) << "before the call";

  SetKeyFileSettings(pair.privateDer, pair.publicDer);
  EXPECT_EQ(Encrypt(u"secret").size(), 256u);
  EXPECT_EQ(FindInWritableMemory(numbers), std::vector<std::string>());

  // The search sees a copy where there is one.
  const std::vector<unsigned char> copy(numbers[1].bigEndian);
  EXPECT_FALSE(FindInWritableMemory(numbers).empty());
  TCryptoHelper::Wipe(const_cast<unsigned char*>(copy.data()), copy.size());
}

// Key bytes lie in pages that a core dump leaves out ("dd" among the mapping's flags) and that a
// forked child does not get ("wf"), and are gone when freed.
TEST(KeyMemory, KeyBytesAreLeftOutOfCoreDumpsAndForkedChildren) {
  constexpr std::size_t kLength = 609;
  BYTE* bytes = TCryptoHelper::AllocateKeyBytes(kLength);
  ASSERT_NE(bytes, nullptr);
  for (std::size_t i = 0; i < kLength; ++i) bytes[i] = static_cast<BYTE>(i);
  const auto address = reinterpret_cast<std::uintptr_t>(bytes);
  std::ifstream smaps("/proc/self/smaps");
  bool inMapping = false;
  std::string flags;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long begin = 0;
    unsigned long long end = 0;
    // A mapping's first line, "<begin>-<end> <permissions> ..."; its fields follow it.
    if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2) {
      inMapping = address >= begin && address + kLength <= end;
      continue;
    }
    if (inMapping && line.rfind("VmFlags:", 0) == 0) flags = line;
  }
  TCryptoHelper::FreeKeyBytes(bytes, kLength);
  EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
  EXPECT_NE(flags.find(" wf"), std::string::npos) << flags;
}

// The module's copies of the key and of the password and its scratch blocks are wiped before they
// are freed: no block freed during the call holds a prime of the key, the password's bytes or a
// recovered block. (The key bytes lie in pages of their own here, which are given back to the
// system: a copy on the heap would be seen.)
TEST_F(PasswordEncryption, KeyCopiesPlainCopiesAndScratchBlocksAreWipedBeforeTheyAreFreed) {
  const TestKeyPair& pair = KeyPairOf(1024);
  UseKeys(pair);
  const std::u16string password = u"wiped-before-it-is-freed " + PasswordOf(100);
  const std::vector<unsigned char> plain = PlainBytes(password);
  const std::vector<unsigned char> publicKey = ReadBytes(pair.publicDer);
  const std::vector<unsigned char> privateKey = ReadBytes(pair.privateDer);
  TPkcs1RsaKey structure;
  ASSERT_TRUE(ReadPkcs1RsaKey(privateKey.data(), privateKey.size(), true, structure));
  const TPkcs1RsaKey::Span prime = structure.numbers[TPkcs1RsaKey::Prime1];
  // The first block's bytes without the terminator (what a plain copy holds) and the prime.
  const WatchedTexts watched = {
      std::vector<unsigned char>(plain.begin(), plain.begin() + 100),
      std::vector<unsigned char>(privateKey.begin() + static_cast<long>(prime.offset),
                                 privateKey.begin() + static_cast<long>(prime.offset + prime.length))};
  BSTR input = SysAllocStringLen(password.data(), static_cast<UINT>(password.size()));
  BSTR output = nullptr;
  {
    // The search itself sees a block freed unwiped.
    WatchFreedBlocks watch(watched);
    delete[] new unsigned char[plain.size()]{};
    EXPECT_EQ(watch.Found(), 0);
    for (const std::vector<unsigned char>& text : watched) {
      auto* copy = new unsigned char[text.size() + 3];
      std::memcpy(copy + 3, text.data(), text.size());
      delete[] copy;
    }
    EXPECT_EQ(watch.Found(), 2);
  }
  {
    WatchFreedBlocks watch(watched);
    EXPECT_EQ(manager->EncryptPassword(input, &output), S_OK);
    EXPECT_EQ(watch.Found(), 0) << "a copy of the key or of the password was freed unwiped";
  }
  ASSERT_NE(output, nullptr);
  const std::vector<unsigned char> blocks = FromHex(std::u16string(output, SysStringLen(output)));
  SysFreeString(output);
  SysFreeString(input);

  // Recovering a block with the public key, and opening a type-2 block with the private one:
  // the session's scratch block holds the plain bytes before they are copied out.
  TRSASession publicSession;
  TRSASession privateSession;
  ASSERT_TRUE(publicSession.LoadKey(publicKey.data(), static_cast<DWORD>(publicKey.size()), false));
  ASSERT_TRUE(privateSession.LoadKey(privateKey.data(), static_cast<DWORD>(privateKey.size()), true));
  std::vector<unsigned char> recovered(117);
  std::vector<unsigned char> typeTwo(128);
  DWORD written = 0;
  ASSERT_TRUE(publicSession.Encrypt(plain.data(), 117, typeTwo.data(), 128, written));
  struct Opening {
    const char* what;
    TRSASession* session;
    const unsigned char* block;
  };
  for (const Opening& o : {Opening{"type 1 with the public key", &publicSession, blocks.data()},
                           Opening{"type 2 with the private key", &privateSession, typeTwo.data()}}) {
    WatchFreedBlocks watch(watched);
    ASSERT_TRUE(o.session->Decrypt(o.block, 128, recovered.data(), 117, written)) << o.what;
    EXPECT_EQ(written, 117u) << o.what;
    EXPECT_EQ(watch.Found(), 0) << o.what << ": a scratch block was freed unwiped";
  }
  EXPECT_TRUE(std::equal(watched[0].begin(), watched[0].end(), recovered.begin()));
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

TEST_F(RsaSession, AShortBlockOpensAsTheWholeBlock) {
  const TestKeyPair& pair = KeyPairOf(1024);
  TRSASession privateSession;
  TRSASession publicSession;
  Load(privateSession, pair.privateDer, true);
  Load(publicSession, pair.publicDer, false);
  ExpectAShortBlockOpens(publicSession, privateSession);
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
