// The RSA work of the module on Windows, on the system's CNG (bcrypt.dll), with the DER key
// files decoded by crypt32. Every cryptography call of the Windows build is in this file.
//
// The four block operations, as CNG offers them:
//   private key, block type 1  BCryptSignHash, PKCS#1 padding without a hash algorithm: the
//                              bytes are padded as they are, as a raw PKCS#1 v1.5 signature
//   public key, block type 2   BCryptEncrypt, PKCS#1 padding
//   private key, open type 2   BCryptDecrypt, PKCS#1 padding
//   public key, recover type 1 BCryptEncrypt without padding (the bare public operation), then
//                              the type-1 padding checked and stripped here, strictly

#include "manager/RSASession.h"

#include <cstring>
#include <memory>
#include <vector>

#include "manager/Pkcs1Encoding.h"
#include "platform/Cryptography.h"

// The imported key, the provider it belongs to, and the modulus (big-endian, without sign
// byte), whose length is the block size and against which blocks to open are checked.
struct TRSAKey {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  std::vector<BYTE> modulus;
};

namespace {

// Both encodings of CryptDecodeObjectEx: the DER of a key file is the same in either.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The key blob that CryptDecodeObjectEx makes of a PKCS#1 key, in a wiped buffer, and the
// bytes of it that the decoder wrote; null when the decoder refuses the key.
std::unique_ptr<TWipedBytes> DecodeKeyBlob(const BYTE* bytes, DWORD length, bool isPrivate, std::size_t& decodedLength) {
  decodedLength = 0;
  const CHAR* type = isPrivate ? PKCS_RSA_PRIVATE_KEY : RSA_CSP_PUBLICKEYBLOB;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(kEncoding, type, bytes, length, 0, nullptr, nullptr, &size) || size == 0) return nullptr;
  auto blob = std::make_unique<TWipedBytes>(size);
  DWORD decoded = size;
  if (!CryptDecodeObjectEx(kEncoding, type, bytes, length, 0, nullptr, blob->Get(), &decoded) || decoded > size)
    return nullptr;
  decodedLength = decoded;
  return blob;
}

// Appends `count` bytes of a little-endian number to `out` as big-endian.
BYTE* AppendReversed(BYTE* out, const BYTE* littleEndian, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = littleEndian[count - 1 - i];
  return out + count;
}

// The CNG import blob of a decoded key of `decodedLength` bytes (see platform/Cryptography.h
// for both layouts): the same numbers, big-endian, after a BCRYPT_RSAKEY_BLOB. The public
// exponent, a DWORD in the decoded blob, goes in its shortest big-endian form. Null when the
// decoded blob is not the one asked for or does not fit a modulus of `modulusBytes`.
std::unique_ptr<TWipedBytes> MakeImportBlob(const TWipedBytes& decoded, std::size_t decodedLength, bool isPrivate,
                                            std::size_t modulusBytes) {
  constexpr std::size_t headerSize = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  if (decodedLength < headerSize) return nullptr;
  BLOBHEADER header;
  RSAPUBKEY key;
  std::memcpy(&header, decoded.Get(), sizeof header);
  std::memcpy(&key, decoded.Get() + sizeof header, sizeof key);
  if (header.bType != (isPrivate ? PRIVATEKEYBLOB : PUBLICKEYBLOB) || key.magic != (isPrivate ? RSA2_MAGIC : RSA1_MAGIC))
    return nullptr;
  // The decoded blob gives the modulus bitlen / 8 bytes and each half-size number bitlen / 16:
  // only a modulus of a whole, even number of bytes fits that layout.
  const std::size_t full = key.bitlen / 8;
  const std::size_t half = key.bitlen / 16;
  if (key.bitlen % 16 != 0 || full != modulusBytes || key.pubexp == 0) return nullptr;
  const std::size_t numbers = isPrivate ? 2 * full + 5 * half : full;
  if (decodedLength - headerSize < numbers) return nullptr;

  BYTE exponent[4];
  std::size_t exponentBytes = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const BYTE b = static_cast<BYTE>(key.pubexp >> shift);
    if (exponentBytes == 0 && b == 0) continue;
    exponent[exponentBytes++] = b;
  }

  auto blob = std::make_unique<TWipedBytes>(sizeof(BCRYPT_RSAKEY_BLOB) + exponentBytes + numbers);
  const BCRYPT_RSAKEY_BLOB importHeader = {isPrivate ? BCRYPT_RSAFULLPRIVATE_MAGIC : BCRYPT_RSAPUBLIC_MAGIC,
                                           key.bitlen,
                                           static_cast<ULONG>(exponentBytes),
                                           static_cast<ULONG>(full),
                                           static_cast<ULONG>(isPrivate ? half : 0),
                                           static_cast<ULONG>(isPrivate ? half : 0)};
  BYTE* out = blob->Get();
  std::memcpy(out, &importHeader, sizeof importHeader);
  out += sizeof importHeader;
  std::memcpy(out, exponent, exponentBytes);
  out += exponentBytes;
  const BYTE* in = decoded.Get() + headerSize;
  // Both blobs have the modulus first; the private one then the primes, their exponents and
  // the coefficient (half size each), and last the private exponent, in the same order.
  out = AppendReversed(out, in, full);
  in += full;
  if (isPrivate) {
    for (int number = 0; number < 5; ++number, in += half) out = AppendReversed(out, in, half);
    AppendReversed(out, in, full);
  }
  TCryptoHelper::Wipe(exponent, sizeof exponent);
  return blob;
}

// `block` (big-endian, `length` bytes, at most the modulus length) as a number below the
// modulus: what both library and system refuse to exponentiate otherwise.
bool IsBelowModulus(const TRSAKey& rsa, const BYTE* block, DWORD length) {
  if (length < rsa.modulus.size()) return true;
  return std::memcmp(block, rsa.modulus.data(), rsa.modulus.size()) < 0;
}

// The one static object of the library that stands for the system's cryptography.
const TCryptoHelper cryptoHelper;

}  // namespace

// --- TCryptoHelper ------------------------------------------------------------------------------

// CNG is safe for several threads with a key handle per session, and it needs no set-up; its
// providers are opened per key, never while the library loads (not under the loader lock).
TCryptoHelper::TCryptoHelper() = default;
TCryptoHelper::~TCryptoHelper() = default;

void TCryptoHelper::Wipe(void* bytes, std::size_t length) noexcept {
  if (bytes == nullptr || length == 0) return;
  // Stores through a volatile pointer are never dropped, even right before the memory is freed.
  volatile BYTE* cursor = static_cast<volatile BYTE*>(bytes);
  for (std::size_t i = 0; i < length; ++i) cursor[i] = 0;
}

// The system has no page attribute that keeps memory out of every dump: key bytes live on the
// heap and are wiped before they are freed.
BYTE* TCryptoHelper::AllocateKeyBytes(std::size_t length) { return new BYTE[length]; }

void TCryptoHelper::FreeKeyBytes(BYTE* bytes, std::size_t length) noexcept {
  Wipe(bytes, length);
  delete[] bytes;
}

// --- TRSASession --------------------------------------------------------------------------------

void TRSASession::FreeKey(TRSAKey*& rsa) noexcept {
  if (rsa == nullptr) return;
  // Destroying the key handle frees (and wipes) the system's copy of the numbers.
  if (rsa->key != nullptr) BCryptDestroyKey(rsa->key);
  if (rsa->algorithm != nullptr) BCryptCloseAlgorithmProvider(rsa->algorithm, 0);
  delete rsa;
  rsa = nullptr;
}

// The decoder takes other forms too for a public key: LoadKey has checked the whole structure
// first, so that exactly the key files that the Linux build loads load here, and the decoder is
// given that structure alone, without what may follow it in the file.
bool TRSASession::ImportKey(const BYTE* bytes, const TPkcs1RsaKey& structure) {
  const std::size_t modulusBytes = structure.modulusBytes;
  std::size_t decodedLength = 0;
  const std::unique_ptr<TWipedBytes> decoded =
      DecodeKeyBlob(bytes, static_cast<DWORD>(structure.structureBytes), isPrivate, decodedLength);
  if (!decoded) return false;
  const std::unique_ptr<TWipedBytes> import = MakeImportBlob(*decoded, decodedLength, isPrivate, modulusBytes);
  if (!import) return false;

  // The modulus follows the import blob's header and exponent.
  BCRYPT_RSAKEY_BLOB header;
  std::memcpy(&header, import->Get(), sizeof header);
  const BYTE* modulus = import->Get() + sizeof header + header.cbPublicExp;
  auto key = std::make_unique<TRSAKey>();
  key->modulus.assign(modulus, modulus + modulusBytes);
  rsa = key.release();
  const bool loaded =
      BCryptOpenAlgorithmProvider(&rsa->algorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0) == STATUS_SUCCESS &&
      BCryptImportKeyPair(rsa->algorithm, nullptr, isPrivate ? BCRYPT_RSAFULLPRIVATE_BLOB : BCRYPT_RSAPUBLIC_BLOB,
                          &rsa->key, import->Get(), static_cast<ULONG>(import->Size()), 0) == STATUS_SUCCESS;
  if (!loaded) FreeKey(rsa);
  return loaded;
}

DWORD TRSASession::BlockSize() const { return rsa != nullptr ? static_cast<DWORD>(rsa->modulus.size()) : 0; }

bool TRSASession::Encrypt(const BYTE* in, DWORD inLength, BYTE* out, DWORD outCapacity, DWORD& written) {
  written = 0;
  if (rsa == nullptr || in == nullptr || out == nullptr) return false;
  const DWORD blockSize = BlockSize();
  if (inLength > MaxPlainBlock() || outCapacity < blockSize) return false;

  // The system takes its input through non-const pointers but does not write to it.
  BYTE* input = const_cast<BYTE*>(in);
  ULONG produced = 0;
  NTSTATUS status = 0;
  if (isPrivate) {
    BCRYPT_PKCS1_PADDING_INFO noHash = {nullptr};
    status = BCryptSignHash(rsa->key, &noHash, input, inLength, out, blockSize, &produced, BCRYPT_PAD_PKCS1);
  } else {
    status = BCryptEncrypt(rsa->key, input, inLength, nullptr, nullptr, 0, out, blockSize, &produced, BCRYPT_PAD_PKCS1);
  }
  if (status != STATUS_SUCCESS || produced != blockSize) return false;
  written = produced;
  return true;
}

bool TRSASession::Decrypt(const BYTE* in, DWORD inLength, BYTE* out, DWORD outCapacity, DWORD& written) {
  written = 0;
  if (rsa == nullptr || in == nullptr || out == nullptr) return false;
  const DWORD blockSize = BlockSize();
  if (inLength > blockSize || outCapacity < MaxPlainBlock()) return false;

  // A shorter block is the same number with leading zeros, as libcrypto reads it; the system
  // wants the whole block.
  TWipedBytes block(blockSize);
  std::memset(block.Get(), 0, blockSize - inLength);
  std::memcpy(block.Get() + (blockSize - inLength), in, inLength);
  if (!IsBelowModulus(*rsa, block.Get(), blockSize)) return false;

  TWipedBytes scratch(blockSize);
  ULONG produced = 0;
  std::size_t dataOffset = 0;
  if (isPrivate) {
    if (BCryptDecrypt(rsa->key, block.Get(), blockSize, nullptr, nullptr, 0, scratch.Get(), blockSize, &produced,
                      BCRYPT_PAD_PKCS1) != STATUS_SUCCESS ||
        produced > blockSize)
      return false;
  } else {
    // The bare public operation gives the whole padded block, leading zero included.
    if (BCryptEncrypt(rsa->key, block.Get(), blockSize, nullptr, nullptr, 0, scratch.Get(), blockSize, &produced,
                      BCRYPT_PAD_NONE) != STATUS_SUCCESS ||
        produced != blockSize || !StripTypeOnePadding(scratch.Get(), blockSize, dataOffset))
      return false;
    produced -= static_cast<ULONG>(dataOffset);
  }
  if (produced > outCapacity) return false;
  std::memcpy(out, scratch.Get() + dataOffset, produced);
  written = produced;
  return true;
}
