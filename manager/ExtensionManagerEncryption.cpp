// Password encryption: the password's UTF-16LE code units and their terminating zero, cut into
// PKCS#1 v1.5 blocks, each encrypted with the installation's private key and written as
// upper-case hexadecimal. Whoever holds the public key recovers the password.

#include "manager/ExtensionManager.h"

#include <bit>
#include <cstring>
#include <memory>

#include "manager/PasswordEncryptionManager.h"
#include "manager/RSASession.h"
#include "platform/ComBoundary.h"

namespace {

// The plain bytes are the code units as they lie in memory, which is UTF-16LE only here.
static_assert(std::endian::native == std::endian::little, "the plain text is the password's UTF-16LE bytes");
static_assert(sizeof(WCHAR) == 2, "a code unit is two bytes");

// The code units of `password` before its first zero, at most `limit` of them.
std::size_t TextLength(const WCHAR* password, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && password[length] != 0) ++length;
  return length;
}

// Encrypts `length` (> 0) code units of `password` into `hexText`. False, with `hexText` empty,
// when a key cannot be loaded or parsed or a block fails; the keys, the session's copy and the
// plain-text copy are wiped on every path by their owners' destructors.
//
// With B the key's block size and M = B - 11 the largest plain block, the L = 2 * length + 2
// plain bytes make n = L / M full blocks and, when r = L % M > 0, one partial block; each gives
// exactly B encrypted bytes and 2 * B characters of text.
bool EncryptPasswordText(const WCHAR* password, std::size_t length, TStringEx& hexText) {
  hexText.Empty();
  TPasswordEncryptionManager keys;
  keys.LoadKeys();
  TRSASession session;
  if (!session.LoadKey(keys.PrivateKey(), keys.PrivateKeyLength(), true)) return false;

  const std::size_t blockSize = session.BlockSize();
  const std::size_t plainBlock = session.MaxPlainBlock();
  if (plainBlock == 0) return false;

  // The zero-terminated copy of the password: its bytes are the plain data.
  const std::size_t plainLength = 2 * length + 2;
  TWipedBytes plain(plainLength);
  std::memcpy(plain.Get(), password, 2 * length);
  plain.Get()[plainLength - 2] = 0;
  plain.Get()[plainLength - 1] = 0;

  const std::size_t fullBlocks = plainLength / plainBlock;
  const std::size_t rest = plainLength % plainBlock;
  const std::size_t blocks = fullBlocks + (rest > 0 ? 1 : 0);
  const std::size_t characters = 2 * blockSize * blocks;
  // The text's capacity is 32 bits: a password whose text would pass it cannot be encrypted.
  if (characters + 1 > 0xFFFFFFFFu) return false;

  TStringEx text;
  text.Allocate(static_cast<DWORD>(characters + 1));
  WCHAR* out = text.GetBuffer();
  std::unique_ptr<BYTE[]> encrypted(new BYTE[blockSize]);
  TStringEx blockText;
  for (std::size_t block = 0; block < blocks; ++block) {
    const std::size_t offset = block * plainBlock;
    const std::size_t size = block < fullBlocks ? plainBlock : rest;
    DWORD written = 0;
    if (!session.Encrypt(plain.Get() + offset, static_cast<DWORD>(size), encrypted.get(),
                         static_cast<DWORD>(blockSize), written) ||
        written != blockSize)
      return false;
    blockText.HexDump(encrypted.get(), static_cast<int>(blockSize), false);
    // From the buffer HexDump filled with the block's 2 * blockSize digits.
    std::memcpy(out + block * 2 * blockSize, blockText.GetBuffer(), 2 * blockSize * sizeof(WCHAR));
  }
  out[characters] = 0;
  hexText = std::move(text);
  return true;
}

}  // namespace

HRESULT CExtensionManager::EncryptPassword(BSTR bstrPassword, BSTR* pbstrEncryptedPassword) {
  RETURN_HR_IF(E_POINTER, pbstrEncryptedPassword == nullptr);
  // The caller's previous string goes first, so that every failure leaves null behind.
  SysFreeString(*pbstrEncryptedPassword);
  *pbstrEncryptedPassword = nullptr;
  if (bstrPassword == nullptr) return E_INVALIDARG;
  // The password is the text before its first zero: the receiving side reads it as a
  // zero-terminated string.
  const std::size_t length = TextLength(bstrPassword, SysStringLen(bstrPassword));
  RETURN_HR_IF(E_INVALIDARG, length == 0);

  return GuardComCall([&] {
    TStringEx text;
    RETURN_HR_IF(E_FAIL, !EncryptPasswordText(bstrPassword, length, text));
    BSTR result = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.GetLength()));
    RETURN_HR_IF(E_OUTOFMEMORY, result == nullptr);
    *pbstrEncryptedPassword = result;
    return S_OK;
  });
}
