// Until the system's CNG back end lands: the Windows build has no crypto library, so every key
// load fails and EncryptPassword answers E_FAIL, as it does for a key it cannot use.

#include "manager/RSASession.h"

TRSASession::~TRSASession() { Unload(); }
bool TRSASession::LoadKey(const BYTE*, DWORD, bool) { return false; }
DWORD TRSASession::BlockSize() const { return 0; }
DWORD TRSASession::MaxPlainBlock() const { return 0; }
bool TRSASession::Encrypt(const BYTE*, DWORD, BYTE*, DWORD, DWORD& written) {
  written = 0;
  return false;
}
bool TRSASession::Decrypt(const BYTE*, DWORD, BYTE*, DWORD, DWORD& written) {
  written = 0;
  return false;
}
void TRSASession::Unload() {}
TCryptoHelper::TCryptoHelper() = default;
TCryptoHelper::~TCryptoHelper() = default;
void TCryptoHelper::Wipe(void* bytes, std::size_t length) noexcept {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
  while (p != nullptr && length-- > 0) *p++ = 0;
}
