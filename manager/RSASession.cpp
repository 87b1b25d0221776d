// What the two back ends of the session share: the checks of a key's bytes and their copy, the
// plain block size and the unloading.

#include "manager/RSASession.h"

#include <cstring>

#include "manager/Pkcs1Encoding.h"

TRSASession::~TRSASession() { Unload(); }

void TRSASession::KeepKeyCopy(const BYTE* bytes, DWORD length, bool isPrivateKey) {
  Unload();
  keyBytes = TCryptoHelper::AllocateKeyBytes(length);
  std::memcpy(keyBytes, bytes, length);
  keyLength = length;
  isPrivate = isPrivateKey;
}

bool TRSASession::LoadKey(const BYTE* bytes, DWORD length, bool isPrivateKey) {
  if (bytes == nullptr || length == 0) return false;
  KeepKeyCopy(bytes, length, isPrivateKey);
  TPkcs1RsaKey structure;
  if (!ReadPkcs1RsaKey(bytes, length, isPrivate, structure)) return false;
  return ImportKey(bytes, structure);
}

DWORD TRSASession::MaxPlainBlock() const {
  const DWORD size = BlockSize();
  return size > static_cast<DWORD>(PaddingOverhead) ? size - PaddingOverhead : 0;
}

void TRSASession::Unload() {
  TCryptoHelper::FreeKeyBytes(keyBytes, keyLength);
  keyBytes = nullptr;
  keyLength = 0;
  FreeKey(rsa);
}
