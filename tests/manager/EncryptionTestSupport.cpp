#include "EncryptionTestSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "manager/ExtensionManager.h"
#include "manager/PasswordEncryptionManager.h"
#include "manager/RSASession.h"

namespace extinfo::test {

// A file that cannot be opened gives an empty vector, not an error; binary mode keeps line-end
// bytes from being translated.
std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> FromHex(const std::u16string& text) {
  // Holds for 0-9 and A-F only: "3F" gives 3 * 16 + 15 = 63, but a lower-case 'a' would count as
  // 42.
  auto digit = [](char16_t c) { return c <= u'9' ? c - u'0' : c - u'A' + 10; };
  std::vector<unsigned char> bytes;
  // The bound i + 1 drops an odd last digit instead of reading past the end.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(digit(text[i]) * 16 + digit(text[i + 1])));
  return bytes;
}

std::vector<unsigned char> PlainBytes(const std::u16string& password) {
  std::vector<unsigned char> bytes;
  for (char16_t unit : password) {
    // Low byte first, whatever the machine's byte order: "A" (0x0041) becomes 41 00, then 00 00
    // for the end, so n units give 2n + 2 bytes.
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

void ExpectTheArgumentChecks(CExtensionManager& manager) {
  // A usable password, so that the null out-parameter is the only thing left to refuse.
  BSTR password = SysAllocString(u"secret");
  EXPECT_EQ(manager.EncryptPassword(password, nullptr), E_POINTER);

  // The caller's string is released (the leak check would see it otherwise) and null is left.
  BSTR output = SysAllocString(u"left by the caller");
  EXPECT_EQ(manager.EncryptPassword(nullptr, &output), E_INVALIDARG);
  EXPECT_EQ(output, nullptr);
  BSTR empty = SysAllocString(u"");
  output = SysAllocString(u"left by the caller");
  EXPECT_EQ(manager.EncryptPassword(empty, &output), E_INVALIDARG);
  EXPECT_EQ(output, nullptr);
  // A string that starts with its terminator is empty too.
  const char16_t zeroFirst[] = {0, u'x'};
  // SysAllocStringLen copies both units, so this string has length 2 and a test of the length
  // alone would let it through.
  BSTR hidden = SysAllocStringLen(zeroFirst, 2);
  output = SysAllocString(u"left by the caller");
  EXPECT_EQ(manager.EncryptPassword(hidden, &output), E_INVALIDARG);
  EXPECT_EQ(output, nullptr);
  SysFreeString(hidden);
  SysFreeString(empty);
  SysFreeString(password);
}

void ExpectWrongSizesRefused(TRSASession& session, const std::vector<unsigned char>& block) {
  const std::vector<unsigned char> plain(118, 1);
  // The buffers are at least as large as every size passed below, so a call that wrongly accepts
  // its sizes still has that much real memory.
  std::vector<unsigned char> room(129);
  // One byte more than the block, for the block past B.
  std::vector<unsigned char> longer(block);
  longer.resize(129);
  std::vector<unsigned char> out(129);
  // Starts at a value other than zero, so that the zero expected afterwards must come from the
  // call.
  DWORD written = 5;
  EXPECT_FALSE(session.Encrypt(plain.data(), 118, room.data(), 128, written));  // past M
  EXPECT_EQ(written, 0u);
  written = 5;
  EXPECT_FALSE(session.Encrypt(plain.data(), 117, room.data(), 127, written));  // room below B
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(session.Decrypt(longer.data(), 129, out.data(), 129, written));  // past B
  // The first 128 bytes are still the unchanged block, which leaves the room of 116, one below M,
  // as the reason to refuse.
  EXPECT_FALSE(session.Decrypt(longer.data(), 128, out.data(), 116, written));  // room below M
}

void ExpectATamperedBlockRefused(TRSASession& session, std::vector<unsigned char> block) {
  std::vector<unsigned char> out(117);
  DWORD written = 5;
  // Flips a single bit in this function's own copy; the caller's block stays usable.
  block[5] ^= 0x40;
  EXPECT_FALSE(session.Decrypt(block.data(), 128, out.data(), 117, written));
  EXPECT_EQ(written, 0u);
}

void ExpectLoadingAgainReplacesTheKeyAndUnloadLeavesNone(const std::string& private1024, const std::string& public2048,
                                                         const std::string& unloadable) {
  auto load = [](TRSASession& session, const std::string& file, bool isPrivate) {
    // These bytes are gone when the lambda returns, so the session has to work without them
    // afterwards.
    const std::vector<unsigned char> bytes = ReadBytes(file);
    return session.LoadKey(bytes.data(), static_cast<DWORD>(bytes.size()), isPrivate);
  };
  TRSASession session;
  ASSERT_TRUE(load(session, private1024, true));
  ASSERT_TRUE(load(session, public2048, false));
  // 2048 bits are 256 bytes; the first key would have given 128.
  EXPECT_EQ(session.BlockSize(), 256u);
  EXPECT_FALSE(session.IsPrivate());
  if (!unloadable.empty()) {
    EXPECT_FALSE(load(session, unloadable, true));
    EXPECT_EQ(session.BlockSize(), 0u);
    // The failed load left no key, so one is loaded again to give Unload something to remove.
    ASSERT_TRUE(load(session, private1024, true));
  }
  session.Unload();
  EXPECT_EQ(session.BlockSize(), 0u);
  EXPECT_EQ(session.MaxPlainBlock(), 0u);
}

void ExpectTheKeySourceReadsBothFilesWhole(TPasswordEncryptionManager& keys, const std::string& privateFile,
                                           const std::string& publicFile) {
  const std::vector<unsigned char> privateBytes = ReadBytes(privateFile);
  const std::vector<unsigned char> publicBytes = ReadBytes(publicFile);
  ASSERT_TRUE(keys.LoadKeys());
  // The lengths must match before the contents are compared, because std::equal reads as many
  // bytes from the key source as the file has.
  ASSERT_EQ(keys.PrivateKeyLength(), privateBytes.size());
  ASSERT_EQ(keys.PublicKeyLength(), publicBytes.size());
  EXPECT_TRUE(std::equal(privateBytes.begin(), privateBytes.end(), keys.PrivateKey()));
  EXPECT_TRUE(std::equal(publicBytes.begin(), publicBytes.end(), keys.PublicKey()));
  keys.ReleaseKeys();
  ExpectNoKeys(keys);
}

void ExpectNoKeys(const TPasswordEncryptionManager& keys) {
  EXPECT_EQ(keys.PrivateKey(), nullptr);
  EXPECT_EQ(keys.PrivateKeyLength(), 0u);
  EXPECT_EQ(keys.PublicKey(), nullptr);
  EXPECT_EQ(keys.PublicKeyLength(), 0u);
}

void ExpectAShortBlockOpens(TRSASession& publicSession, TRSASession& privateSession) {
  const DWORD blockSize = publicSession.BlockSize();
  ASSERT_GT(blockSize, 11u);
  std::vector<unsigned char> plain(20);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(0xA0 + i);
  // Type-2 blocks are random: about one in every 128 to 256 starts with a zero byte.
  std::vector<unsigned char> block(blockSize);
  bool leadingZero = false;
  for (int attempt = 0; attempt < 20000 && !leadingZero; ++attempt) {
    DWORD written = 0;
    ASSERT_TRUE(publicSession.Encrypt(plain.data(), static_cast<DWORD>(plain.size()), block.data(), blockSize, written));
    ASSERT_EQ(written, blockSize);
    leadingZero = block[0] == 0;
  }
  ASSERT_TRUE(leadingZero) << "no block with a leading zero byte was made";
  std::vector<unsigned char> out(privateSession.MaxPlainBlock());
  for (DWORD skipped : {0u, 1u}) {
    DWORD written = 0;
    ASSERT_TRUE(privateSession.Decrypt(block.data() + skipped, blockSize - skipped, out.data(),
                                       static_cast<DWORD>(out.size()), written))
        << skipped << " leading byte(s) left out";
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + written), plain) << skipped;
  }
}

void ExpectASessionWithoutKeyRefuses() {
  // One byte with room for 128 would suit a 1024-bit key, so the sizes give no reason to refuse.
  const std::vector<unsigned char> plain(1, 1);
  std::vector<unsigned char> block(128);
  std::vector<unsigned char> out(128);
  DWORD written = 0;
  TRSASession empty;
  EXPECT_FALSE(empty.Encrypt(plain.data(), 1, block.data(), 128, written));
  EXPECT_FALSE(empty.Decrypt(block.data(), 128, out.data(), 128, written));
}

std::u16string EncryptPasswordText(CExtensionManager& manager, const std::u16string& password, HRESULT* hr) {
  // Takes the length from the string, so zero units inside the password survive, and an empty
  // password becomes an empty BSTR, not a null one.
  BSTR input = SysAllocStringLen(password.data(), static_cast<UINT>(password.size()));
  BSTR output = nullptr;
  const HRESULT result = manager.EncryptPassword(input, &output);
  SysFreeString(input);
  if (hr != nullptr) *hr = result;
  std::u16string text = output != nullptr ? std::u16string(output, SysStringLen(output)) : std::u16string();
  EXPECT_EQ(FAILED(result), output == nullptr);
  // Also right after a failure, since SysFreeString ignores null.
  SysFreeString(output);
  return text;
}

bool SessionSignsRaw(const std::string& privateKeyFile) {
  const std::vector<unsigned char> key = ReadBytes(privateKeyFile);
  TRSASession session;
  if (!session.LoadKey(key.data(), static_cast<DWORD>(key.size()), true)) return false;
  const BYTE plain = 1;
  // Sized only after the key is loaded, because the block size comes from the key.
  std::vector<BYTE> block(session.BlockSize());
  DWORD written = 0;
  return session.Encrypt(&plain, 1, block.data(), static_cast<DWORD>(block.size()), written);
}

}  // namespace extinfo::test
