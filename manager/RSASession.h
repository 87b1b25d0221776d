#pragma once
// TRSASession: one RSA key, private or public, parsed from its DER PKCS#1 bytes, and the four
// PKCS#1 v1.5 block operations on it. TCryptoHelper: the library's one static object that
// stands for the crypto library as a whole.
//
// Every call into a crypto library of this module is made in one back-end file: on Linux
// RSASessionOpenSsl.cpp (libcrypto), on Windows RSASessionCng.cpp (the system's CNG), chosen by
// manager/CMakeLists.txt. Both give the same answers and refuse the same key files; what they
// share is in RSASession.cpp.

#include <cstddef>

#include "platform/Types.h"

// The parsed key as its back end holds it, owned by the session (opaque outside the back end).
struct TRSAKey;
struct TPkcs1RsaKey;

class TRSASession {
 public:
  // PKCS#1 v1.5 padding costs 11 bytes of every block.
  static constexpr int PaddingOverhead = 11;

  TRSASession() noexcept = default;
  TRSASession(const TRSASession&) = delete;
  TRSASession& operator=(const TRSASession&) = delete;
  virtual ~TRSASession();

  // False for null bytes or a length of 0. Otherwise first Unload()s, keeps a copy of the bytes
  // and the flag, and parses the caller's bytes: a PKCS#1 RSAPrivateKey when `isPrivate`, a
  // PKCS#1 RSAPublicKey otherwise, both DER (manager/Pkcs1Encoding.h; bytes after the one
  // structure are ignored). True when that gave an RSA key. Other encodings of the same key
  // (PKCS#8, SubjectPublicKeyInfo, PEM) are refused. The numbers are read by the module itself
  // and handed to the crypto library as numbers, so that no decoder of its own makes a copy of
  // them that it frees unwiped.
  bool LoadKey(const BYTE* bytes, DWORD length, bool isPrivate);

  // The key's block size in bytes (the modulus length); 0 without a key.
  DWORD BlockSize() const;
  // The largest plain block: BlockSize() - 11, or 0 when that is negative or no key is loaded.
  DWORD MaxPlainBlock() const;

  // One block with the loaded key: `written` is 0 first. False without a key, when `inLength`
  // exceeds MaxPlainBlock() or `outCapacity` is below BlockSize(), or when the operation fails.
  // The private key gives the deterministic block type 1 (a raw PKCS#1 v1.5 signature of the
  // bytes, no digest), the public key the randomised block type 2.
  bool Encrypt(const BYTE* in, DWORD inLength, BYTE* out, DWORD outCapacity, DWORD& written);
  // The inverse: `inLength` at most BlockSize(), `outCapacity` at least MaxPlainBlock(). The
  // private key opens block type 2, the public key recovers block type 1.
  bool Decrypt(const BYTE* in, DWORD inLength, BYTE* out, DWORD outCapacity, DWORD& written);

  // Wipes and frees the copied bytes and frees the key object.
  void Unload();

  bool IsPrivate() const { return isPrivate; }

 private:
  // LoadKey's first step: Unload(), then the copy of the bytes and the flag.
  void KeepKeyCopy(const BYTE* bytes, DWORD length, bool isPrivateKey);
  // LoadKey's last step, once the bytes have been read as the key structure: the key's numbers
  // to the back end's library, `rsa` the key it gives; false (and no key) when it refuses them.
  // Defined by the back end.
  bool ImportKey(const BYTE* bytes, const TPkcs1RsaKey& structure);
  // Frees a parsed key and whatever its back end holds with it; null does nothing. Defined by
  // the back end.
  static void FreeKey(TRSAKey*& key) noexcept;

  BYTE* keyBytes = nullptr;
  DWORD keyLength = 0;
  bool isPrivate = true;
  TRSAKey* rsa = nullptr;
};

// The crypto library is made ready once, when the library is loaded, by one static object of
// this class. The libraries of today lock for themselves, so no thread callbacks are registered.
class TCryptoHelper {
 public:
  TCryptoHelper();
  TCryptoHelper(const TCryptoHelper&) = delete;
  TCryptoHelper& operator=(const TCryptoHelper&) = delete;
  ~TCryptoHelper();

  // Overwrites `length` bytes at `bytes` so that the compiler cannot drop the stores; for key
  // bytes and plain text before their memory is freed. Null or 0 does nothing.
  static void Wipe(void* bytes, std::size_t length) noexcept;

  // Memory for key bytes (the key files' contents and the session's copy): on Linux pages of
  // their own, left out of core dumps (platform/SecretMemory.h); on Windows the heap. Throws
  // std::bad_alloc when there is none. FreeKeyBytes wipes and frees; null does nothing.
  static BYTE* AllocateKeyBytes(std::size_t length);
  static void FreeKeyBytes(BYTE* bytes, std::size_t length) noexcept;
};

// Bytes (key material, plain text, scratch blocks) that are wiped before they are freed, on
// every path.
class TWipedBytes {
 public:
  explicit TWipedBytes(std::size_t size) : bytes(new BYTE[size]), size(size) {}
  ~TWipedBytes() {
    TCryptoHelper::Wipe(bytes, size);
    delete[] bytes;
  }
  TWipedBytes(const TWipedBytes&) = delete;
  TWipedBytes& operator=(const TWipedBytes&) = delete;
  BYTE* Get() const { return bytes; }
  std::size_t Size() const { return size; }

 private:
  BYTE* bytes;
  std::size_t size;
};
