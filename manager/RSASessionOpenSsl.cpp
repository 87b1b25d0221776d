// The RSA work of the module on Linux, on OpenSSL 3 through its EVP interface only (nothing
// deprecated is called). Every OpenSSL call of the module is in this file.

#include "manager/RSASession.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "manager/Pkcs1Encoding.h"
#include "platform/SecretMemory.h"

// The parsed key and the library context it was parsed in, lent to the session by the pool
// below (null: the crypto library's default context).
struct TRSAKey {
  EVP_PKEY* key = nullptr;
  OSSL_LIB_CTX* libraryContext = nullptr;
};

namespace {

// --- library contexts ---------------------------------------------------------------------------

// Keys are made in library contexts of this module's own, one per session at a time,
// taken from this pool and given back when the session unloads its key. The default context
// looks its methods up under one lock that every thread of the process shares: eight threads
// parsing keys at once there got through fewer keys than one thread alone, while contexts of
// their own scale with the cores. The contexts live until the module unloads.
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

// What a context is made ready for: EVP_PKEY_sign_init (the private key's encryption),
// EVP_PKEY_encrypt_init, EVP_PKEY_decrypt_init or EVP_PKEY_verify_recover_init (the public
// key's decryption).
using Initialise = int (*)(EVP_PKEY_CTX*);

// A context for one operation on `key` with PKCS#1 v1.5 padding; null on failure. No digest is
// set, so signing pads and exponentiates the caller's bytes themselves, exactly as the raw
// private-key encryption of the old RSA interface did.
UniqueContext NewContext(OSSL_LIB_CTX* library, EVP_PKEY* key, Initialise initialise) {
  UniqueContext context(EVP_PKEY_CTX_new_from_pkey(library, key, nullptr));
  if (!context) return nullptr;
  if (initialise(context.get()) <= 0) return nullptr;
  if (EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) return nullptr;
  return context;
}

// --- keys from their numbers ------------------------------------------------------------------

struct NumberFree {
  void operator()(BIGNUM* number) const noexcept { BN_clear_free(number); }
};
using UniqueNumber = std::unique_ptr<BIGNUM, NumberFree>;
struct BuilderFree {
  void operator()(OSSL_PARAM_BLD* builder) const noexcept { OSSL_PARAM_BLD_free(builder); }
};
struct ParametersFree {
  void operator()(OSSL_PARAM* parameters) const noexcept { OSSL_PARAM_free(parameters); }
};

// The library's names of the numbers, in the order of TPkcs1RsaKey::Number.
constexpr const char* kNumberNames[TPkcs1RsaKey::PrivateNumbers] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
    OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

// The RSA key of the numbers that `key` finds in `bytes`, made in `library`; null on failure.
// The decoder behind d2i_PrivateKey frees a copy of the private numbers without wiping it; here
// each number goes straight from the caller's bytes into a number of the library's secure kind,
// which it wipes when it frees it, and from there into parameters it wipes too.
EVP_PKEY* KeyFromNumbers(OSSL_LIB_CTX* library, const BYTE* bytes, const TPkcs1RsaKey& key, bool isPrivate) {
  const std::unique_ptr<OSSL_PARAM_BLD, BuilderFree> builder(OSSL_PARAM_BLD_new());
  if (!builder) return nullptr;
  UniqueNumber numbers[TPkcs1RsaKey::PrivateNumbers];
  for (int i = 0; i < key.count; ++i) {
    const TPkcs1RsaKey::Span& span = key.numbers[i];
    if (span.length > static_cast<std::size_t>(INT_MAX)) return nullptr;  // the library counts in int
    numbers[i].reset(BN_secure_new());
    if (!numbers[i] || BN_bin2bn(bytes + span.offset, static_cast<int>(span.length), numbers[i].get()) == nullptr ||
        OSSL_PARAM_BLD_push_BN(builder.get(), kNumberNames[i], numbers[i].get()) != 1)
      return nullptr;
  }
  const std::unique_ptr<OSSL_PARAM, ParametersFree> parameters(OSSL_PARAM_BLD_to_param(builder.get()));
  if (!parameters) return nullptr;
  UniqueContext context(EVP_PKEY_CTX_new_from_name(library, "RSA", nullptr));
  EVP_PKEY* made = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &made, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, parameters.get()) <= 0)
    return nullptr;
  return made;
}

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

BYTE* TCryptoHelper::AllocateKeyBytes(std::size_t length) {
  void* block = AllocSecretMemory(length);
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<BYTE*>(block);
}

// The platform wipes the block as it gives its pages back.
void TCryptoHelper::FreeKeyBytes(BYTE* bytes, std::size_t) noexcept { FreeSecretMemory(bytes); }

// --- TRSASession --------------------------------------------------------------------------------

// Frees the key and gives its context back; null does nothing.
void TRSASession::FreeKey(TRSAKey*& rsa) noexcept {
  if (rsa == nullptr) return;
  EVP_PKEY_free(rsa->key);  // wipes the key's numbers as it frees them; null does nothing
  libraryContexts.Give(rsa->libraryContext);  // after the key, which belongs to it
  delete rsa;
  rsa = nullptr;
}

bool TRSASession::ImportKey(const BYTE* bytes, const TPkcs1RsaKey& structure) {
  // The holder first, so that the context taken below always has an owner that gives it back.
  rsa = new TRSAKey;
  rsa->libraryContext = libraryContexts.Take();
  EVP_PKEY* key = KeyFromNumbers(rsa->libraryContext, bytes, structure, isPrivate);
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_size(key) <= 0) {
    EVP_PKEY_free(key);
    FreeKey(rsa);
    return false;
  }
  rsa->key = key;
  return true;
}

DWORD TRSASession::BlockSize() const {
  if (rsa == nullptr || rsa->key == nullptr) return 0;
  const int size = EVP_PKEY_get_size(rsa->key);
  return size > 0 ? static_cast<DWORD>(size) : 0;
}

bool TRSASession::Encrypt(const BYTE* in, DWORD inLength, BYTE* out, DWORD outCapacity, DWORD& written) {
  written = 0;
  if (rsa == nullptr || rsa->key == nullptr || in == nullptr || out == nullptr) return false;
  const DWORD blockSize = BlockSize();
  if (inLength > MaxPlainBlock() || outCapacity < blockSize) return false;

  UniqueContext context =
      NewContext(rsa->libraryContext, rsa->key, isPrivate ? EVP_PKEY_sign_init : EVP_PKEY_encrypt_init);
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
  if (rsa == nullptr || rsa->key == nullptr || in == nullptr || out == nullptr) return false;
  const DWORD blockSize = BlockSize();
  if (inLength > blockSize || outCapacity < MaxPlainBlock()) return false;

  UniqueContext context =
      NewContext(rsa->libraryContext, rsa->key, isPrivate ? EVP_PKEY_decrypt_init : EVP_PKEY_verify_recover_init);
  if (!context) return false;
  // Both operations want room for a whole block, more than a plain block can ever hold: they
  // write into scratch space of the block size, and the plain bytes are copied out of it.
  TWipedBytes scratch(blockSize);
  std::size_t produced = blockSize;
  const int result = isPrivate ? EVP_PKEY_decrypt(context.get(), scratch.Get(), &produced, in, inLength)
                               : EVP_PKEY_verify_recover(context.get(), scratch.Get(), &produced, in, inLength);
  if (result <= 0 || produced > outCapacity) return false;
  std::memcpy(out, scratch.Get(), produced);
  written = static_cast<DWORD>(produced);
  return true;
}
