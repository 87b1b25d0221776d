// The RSA work of the module on OpenSSL 3 through its EVP interface only (nothing deprecated is
// called). Every OpenSSL call of the module is in this file.

#include "manager/RSASession.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// --- DER structure check ------------------------------------------------------------------------
//
// OpenSSL 3's private-key parser also takes a PKCS#8 PrivateKeyInfo, and a key file may hold
// other encodings of the same key; only the PKCS#1 forms are key files of this module. Both
// start alike:
//
//   RSAPrivateKey ::= SEQUENCE { version INTEGER, modulus INTEGER, publicExponent INTEGER, ... }
//   RSAPublicKey  ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
//
// while the others differ in their first two elements:
//
//   PrivateKeyInfo       ::= SEQUENCE { version INTEGER, algorithm SEQUENCE, privateKey OCTET STRING }
//   SubjectPublicKeyInfo ::= SEQUENCE { algorithm SEQUENCE, subjectPublicKey BIT STRING }
//
// (PEM text starts with '-', no SEQUENCE at all.) So a key file is accepted when it is exactly
// one SEQUENCE whose first two elements are INTEGERs; the parser checks the rest.

constexpr BYTE kDerInteger = 0x02;
constexpr BYTE kDerSequence = 0x30;

// One DER tag and length at `position`, definite form, at most four length bytes. On success
// `position` is at the element's content and its length fits in what is left.
bool ReadDerHeader(const BYTE* data, std::size_t size, std::size_t& position, BYTE& tag, std::size_t& length) {
  if (size - position < 2) return false;
  tag = data[position++];
  const BYTE first = data[position++];
  if (first < 0x80) {
    length = first;
  } else {
    const std::size_t count = first & 0x7F;
    // 0x80 is the indefinite form, which DER does not allow.
    if (count == 0 || count > 4 || size - position < count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data[position++];
  }
  return length <= size - position;
}

bool IsPkcs1RsaKeyStructure(const BYTE* data, std::size_t size) {
  std::size_t position = 0;
  BYTE tag = 0;
  std::size_t length = 0;
  if (!ReadDerHeader(data, size, position, tag, length) || tag != kDerSequence) return false;
  // Nothing may follow the key: a file with more in it is no key file.
  if (position + length != size) return false;
  for (int element = 0; element < 2; ++element) {
    if (!ReadDerHeader(data, size, position, tag, length) || tag != kDerInteger) return false;
    position += length;
  }
  return true;
}

// --- library contexts ---------------------------------------------------------------------------

// Private keys are parsed in library contexts of this module's own, one per session at a time,
// taken from this pool and given back when the session unloads its key. The parser of the
// default context looks its decoders up under one lock that every thread of the process shares:
// eight threads parsing keys at once there got through fewer keys than one thread alone, while
// contexts of their own scale with the cores. The contexts live until the module unloads.
class TLibraryContextPool {
 public:
  TLibraryContextPool() = default;
  TLibraryContextPool(const TLibraryContextPool&) = delete;
  TLibraryContextPool& operator=(const TLibraryContextPool&) = delete;
  ~TLibraryContextPool() {
    for (OSSL_LIB_CTX* context : idle) OSSL_LIB_CTX_free(context);
  }

  // An idle context, or a new one; null when none can be made (the default context serves then).
  OSSL_LIB_CTX* Take() {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!idle.empty()) {
        OSSL_LIB_CTX* context = idle.back();
        idle.pop_back();
        return context;
      }
    }
    return OSSL_LIB_CTX_new();
  }

  void Give(OSSL_LIB_CTX* context) noexcept {
    if (context == nullptr) return;
    try {
      std::lock_guard<std::mutex> hold(lock);
      idle.push_back(context);
      return;
    } catch (const std::bad_alloc&) {
    }
    OSSL_LIB_CTX_free(context);  // no room to keep it
  }

 private:
  std::mutex lock;  // guards `idle`; never held across a call into the crypto library
  std::vector<OSSL_LIB_CTX*> idle;
};

// Defined before the library's static object so that it is destroyed after it.
TLibraryContextPool libraryContexts;

// --- operation contexts -------------------------------------------------------------------------

struct ContextFree {
  void operator()(EVP_PKEY_CTX* context) const noexcept { EVP_PKEY_CTX_free(context); }
};
using UniqueContext = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

enum class Operation { PrivateEncrypt, PublicEncrypt, PrivateDecrypt, PublicDecrypt };

// A context for one operation on `key` with PKCS#1 v1.5 padding; null on failure. No digest is
// set, so signing pads and exponentiates the caller's bytes themselves, exactly as the raw
// private-key encryption of the old RSA interface did.
UniqueContext NewContext(OSSL_LIB_CTX* library, EVP_PKEY* key, Operation operation) {
  UniqueContext context(EVP_PKEY_CTX_new_from_pkey(library, key, nullptr));
  if (!context) return nullptr;
  int initialised = 0;
  switch (operation) {
    case Operation::PrivateEncrypt:
      initialised = EVP_PKEY_sign_init(context.get());
      break;
    case Operation::PublicEncrypt:
      initialised = EVP_PKEY_encrypt_init(context.get());
      break;
    case Operation::PrivateDecrypt:
      initialised = EVP_PKEY_decrypt_init(context.get());
      break;
    case Operation::PublicDecrypt:
      initialised = EVP_PKEY_verify_recover_init(context.get());
      break;
  }
  if (initialised <= 0) return nullptr;
  if (EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) return nullptr;
  return context;
}

// A scratch block that is wiped before it is freed.
class TWipedBlock {
 public:
  explicit TWipedBlock(std::size_t size) : bytes(new BYTE[size]), size(size) {}
  ~TWipedBlock() {
    TCryptoHelper::Wipe(bytes, size);
    delete[] bytes;
  }
  TWipedBlock(const TWipedBlock&) = delete;
  TWipedBlock& operator=(const TWipedBlock&) = delete;
  BYTE* Get() const { return bytes; }

 private:
  BYTE* bytes;
  std::size_t size;
};

// The one static object of the library that stands for libcrypto.
const TCryptoHelper cryptoHelper;

}  // namespace

// --- TCryptoHelper ------------------------------------------------------------------------------

// OpenSSL 3 manages its own locks: the thread and dynamic-lock callbacks of older versions are
// gone, so none are registered. Its one-time set-up is done here, while the library loads,
// rather than inside the first call on some client's thread.
TCryptoHelper::TCryptoHelper() { (void)OPENSSL_init_crypto(0, nullptr); }

// OPENSSL_cleanup is never called: the host process, or another module in it, may still use
// OpenSSL after this library is unloaded, and libcrypto cleans up at process exit by itself.
TCryptoHelper::~TCryptoHelper() = default;

void TCryptoHelper::Wipe(void* bytes, std::size_t length) noexcept {
  if (bytes == nullptr || length == 0) return;
  OPENSSL_cleanse(bytes, length);
}

// --- TRSASession --------------------------------------------------------------------------------

TRSASession::~TRSASession() { Unload(); }

bool TRSASession::LoadKey(const BYTE* bytes, DWORD length, bool isPrivateKey) {
  if (bytes == nullptr || length == 0) return false;
  Unload();
  keyBytes = new BYTE[length];
  std::memcpy(keyBytes, bytes, length);
  keyLength = length;
  isPrivate = isPrivateKey;

  if (!IsPkcs1RsaKeyStructure(bytes, length)) return false;
  const unsigned char* cursor = bytes;
  // The public-key parser has no form that takes a context: public keys use the default one.
  if (isPrivate) libraryContext = libraryContexts.Take();
  // `length` fits: DWORD into the parser's long.
  EVP_PKEY* key = isPrivate ? d2i_PrivateKey_ex(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(length),
                                                libraryContext, nullptr)
                            : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(length));
  if (key == nullptr) return false;
  // The parse must have used the whole key (the structure check saw its outer length only).
  if (cursor != bytes + length || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_size(key) <= 0) {
    EVP_PKEY_free(key);
    return false;
  }
  rsa = key;
  return true;
}

DWORD TRSASession::BlockSize() const {
  if (rsa == nullptr) return 0;
  const int size = EVP_PKEY_get_size(rsa);
  return size > 0 ? static_cast<DWORD>(size) : 0;
}

DWORD TRSASession::MaxPlainBlock() const {
  const DWORD size = BlockSize();
  return size > static_cast<DWORD>(PaddingOverhead) ? size - PaddingOverhead : 0;
}

bool TRSASession::Encrypt(const BYTE* in, DWORD inLength, BYTE* out, DWORD outCapacity, DWORD& written) {
  written = 0;
  if (rsa == nullptr || in == nullptr || out == nullptr) return false;
  const DWORD blockSize = BlockSize();
  if (inLength > MaxPlainBlock() || outCapacity < blockSize) return false;

  UniqueContext context = NewContext(libraryContext, rsa, isPrivate ? Operation::PrivateEncrypt : Operation::PublicEncrypt);
  if (!context) return false;
  std::size_t produced = outCapacity;
  const int result = isPrivate ? EVP_PKEY_sign(context.get(), out, &produced, in, inLength)
                               : EVP_PKEY_encrypt(context.get(), out, &produced, in, inLength);
  if (result <= 0 || produced > outCapacity) return false;
  written = static_cast<DWORD>(produced);
  return true;
}

bool TRSASession::Decrypt(const BYTE* in, DWORD inLength, BYTE* out, DWORD outCapacity, DWORD& written) {
  written = 0;
  if (rsa == nullptr || in == nullptr || out == nullptr) return false;
  const DWORD blockSize = BlockSize();
  if (inLength > blockSize || outCapacity < MaxPlainBlock()) return false;

  UniqueContext context = NewContext(libraryContext, rsa, isPrivate ? Operation::PrivateDecrypt : Operation::PublicDecrypt);
  if (!context) return false;
  // Both operations want room for a whole block, more than a plain block can ever hold: they
  // write into scratch space of the block size, and the plain bytes are copied out of it.
  TWipedBlock scratch(blockSize);
  std::size_t produced = blockSize;
  const int result = isPrivate ? EVP_PKEY_decrypt(context.get(), scratch.Get(), &produced, in, inLength)
                               : EVP_PKEY_verify_recover(context.get(), scratch.Get(), &produced, in, inLength);
  if (result <= 0 || produced > outCapacity) return false;
  std::memcpy(out, scratch.Get(), produced);
  written = static_cast<DWORD>(produced);
  return true;
}

void TRSASession::Unload() {
  if (keyBytes != nullptr) {
    TCryptoHelper::Wipe(keyBytes, keyLength);
    delete[] keyBytes;
  }
  keyBytes = nullptr;
  keyLength = 0;
  EVP_PKEY_free(rsa);  // wipes the key's numbers as it frees them; null does nothing
  rsa = nullptr;
  libraryContexts.Give(libraryContext);  // after the key, which belongs to it
  libraryContext = nullptr;
}
