#pragma once
// TPasswordEncryptionManager: the RSA key pair of the installation, read from its key files for
// the duration of one encryption and wiped when released.
//
// Key source: two REG_SZ settings of the installation key
//
//   HKEY_LOCAL_MACHINE\kExtensionCatalogueKey (ExtensionInfo.h)
//     PasswordPrivateKeyFile   DER PKCS#1 RSAPrivateKey
//     PasswordPublicKeyFile    DER PKCS#1 RSAPublicKey
//
// each the path of a file; a relative path is taken from the folder of this module. A key file is
// read only when it is trusted (manager/KeyFileAccess.h): on Linux, with its links resolved, the
// file and its folder must be owned by the caller or root and writable by nobody else. The key
// pair is the installation's own: the module carries none, so that the pair can be the one the
// receiving side of the product expects and can be replaced without a new build.

#include <ExtensionInfo.h>

#include "foundation/StringEx.h"
#include "platform/Types.h"

class TPasswordEncryptionManager {
 public:
  // The installation key and its two settings.
  static constexpr const WCHAR* SettingsKeyPath = kExtensionCatalogueKey;
  static constexpr const WCHAR* PrivateKeyFileValue = u"PasswordPrivateKeyFile";
  static constexpr const WCHAR* PublicKeyFileValue = u"PasswordPublicKeyFile";
  // No key file is larger: a 16384-bit private key is under 10 KiB.
  static constexpr DWORD MaxKeyFileSize = 64 * 1024;

  TPasswordEncryptionManager() noexcept = default;
  TPasswordEncryptionManager(const TPasswordEncryptionManager&) = delete;
  TPasswordEncryptionManager& operator=(const TPasswordEncryptionManager&) = delete;
  virtual ~TPasswordEncryptionManager();

  // Reads both keys into new arrays (releasing what was held). A key whose setting or file is
  // missing, empty, unreadable, not trusted or larger than MaxKeyFileSize is left null with length 0, and
  // the session's parse of it then fails. Returns true.
  bool LoadKeys();
  // Wipes and frees both arrays; the lengths become 0.
  void ReleaseKeys();
  // Reads one key from the file at `path` (absolute) into the slot of its kind, by the rules
  // LoadKeys reads a configured file with; false, the slot empty, when it cannot be read.
  bool LoadKeyFile(const TStringEx& path, bool privateKey);

  const BYTE* PublicKey() const { return publicKey; }
  DWORD PublicKeyLength() const { return publicKeyLength; }
  const BYTE* PrivateKey() const { return privateKey; }
  DWORD PrivateKeyLength() const { return privateKeyLength; }

  // The file a setting names: absolute paths as they are, relative ones from this module's
  // folder. Empty when the setting is missing, not a string or empty.
  static TStringEx KeyFilePath(const WCHAR* valueName);

 private:
  BYTE* publicKey = nullptr;
  DWORD publicKeyLength = 0;
  BYTE* privateKey = nullptr;
  DWORD privateKeyLength = 0;
};
