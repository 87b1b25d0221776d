// What the two back ends of the session share: the copy of the key bytes, the plain block size
// and the unloading.

#include "manager/RSASession.h"

#include <cstring>

TRSASession::~TRSASession() { Unload(); }

void TRSASession::KeepKeyCopy(const BYTE* bytes, DWORD length, bool isPrivateKey) {
  Unload();
  keyBytes = TCryptoHelper::AllocateKeyBytes(length);
  std::memcpy(keyBytes, bytes, length);
  keyLength = length;
  isPrivate = isPrivateKey;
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
