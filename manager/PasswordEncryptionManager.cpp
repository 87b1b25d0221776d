#include "manager/PasswordEncryptionManager.h"

#include "foundation/FileSystem.h"
#include "foundation/RegEditor.h"
#include "manager/KeyFileAccess.h"
#include "manager/RSASession.h"
#include "platform/Files.h"

namespace {

// "/x", "\x" and "C:..." are absolute; everything else is relative to the module's folder.
bool IsAbsolutePath(const TStringEx& path) {
  const WCHAR* text = path.c_str();
  if (text[0] == u'/' || text[0] == u'\\') return true;
  const bool driveLetter = (text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z');
  return driveLetter && text[1] == u':';
}

// Wipes and frees a key array.
void WipeAndFree(BYTE*& bytes, DWORD& length) {
  TCryptoHelper::FreeKeyBytes(bytes, length);
  bytes = nullptr;
  length = 0;
}

// The whole key file at `path` into a new array; false (nothing allocated) when it cannot be
// opened or is not trusted (manager/KeyFileAccess.h), cannot be read completely, is empty or is
// larger than the limit.
bool ReadKeyFile(const TStringEx& path, BYTE*& bytes, DWORD& length) {
  bytes = nullptr;
  length = 0;
  if (path.IsEmpty()) return false;
  HANDLE opened = OpenKeyFile(path);
  if (opened == INVALID_HANDLE_VALUE) return false;
  const UniqueFileHandle file(opened);
  // The size of the file opened, not of whatever the name shows by now.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return false;
  if (size.QuadPart <= 0 || size.QuadPart > TPasswordEncryptionManager::MaxKeyFileSize) return false;
  const DWORD expected = static_cast<DWORD>(size.QuadPart);

  // One byte more than the size asked, so that a file that grew since is noticed.
  DWORD capacity = expected + 1;
  BYTE* buffer = TCryptoHelper::AllocateKeyBytes(capacity);
  DWORD total = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer + total, capacity - total, &read, nullptr)) {
      WipeAndFree(buffer, capacity);
      return false;
    }
    if (read == 0) break;
    total += read;
    if (total == capacity) break;
  }
  if (total != expected) {
    WipeAndFree(buffer, capacity);
    return false;
  }
  bytes = buffer;
  length = total;
  // The spare byte was never written.
  return true;
}

}  // namespace

TPasswordEncryptionManager::~TPasswordEncryptionManager() { ReleaseKeys(); }

TStringEx TPasswordEncryptionManager::KeyFilePath(const WCHAR* valueName) {
  TRegEditor registry(TRegEditor::LocalMachine, u"");
  TStringEx path;
  // A value of another type reads as success with a null text, which counts as missing.
  if (!registry.ReadString(TRegEditor::LocalMachine, SettingsKeyPath, valueName, path) || path.IsEmpty())
    return TStringEx();
  if (IsAbsolutePath(path)) return path;
  TStringEx full = ThisModuleFolder();
  if (full.IsEmpty()) return TStringEx();
  full += path;
  return full;
}

bool TPasswordEncryptionManager::LoadKeys() {
  ReleaseKeys();
  // The private key first: it is the one an encryption needs.
  ReadKeyFile(KeyFilePath(PrivateKeyFileValue), privateKey, privateKeyLength);
  ReadKeyFile(KeyFilePath(PublicKeyFileValue), publicKey, publicKeyLength);
  return true;
}

bool TPasswordEncryptionManager::LoadKeyFile(const TStringEx& path, bool privateKey) {
  BYTE*& bytes = privateKey ? this->privateKey : publicKey;
  DWORD& length = privateKey ? privateKeyLength : publicKeyLength;
  WipeAndFree(bytes, length);
  return ReadKeyFile(path, bytes, length);
}

void TPasswordEncryptionManager::ReleaseKeys() {
  WipeAndFree(publicKey, publicKeyLength);
  WipeAndFree(privateKey, privateKeyLength);
}
