// encrypt and keys: password encryption with the installation's key pair, and the settings that
// name the key files.

#include "Commands.h"

#include <cstdio>

#include "ManagerSession.h"
#include "PasswordInput.h"
#include "Text.h"

namespace extinfo {
namespace {

using json = nlohmann::ordered_json;

constexpr const WCHAR* kPrivateKeySetting = u"PasswordPrivateKeyFile";
constexpr const WCHAR* kPublicKeySetting = u"PasswordPublicKeyFile";

// A BSTR whose characters are wiped before it is freed.
class SecretBstr {
 public:
  // The allocation can fail and leave a null string, so callers check Get() before use. The length
  // is passed explicitly, so the copy does not stop at an embedded zero character.
  explicit SecretBstr(const std::u16string& text)
      : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  // The wipe must come first: freeing does not clear the characters, and the byte length is stored
  // with the string, so it cannot be read afterwards.
  ~SecretBstr() {
    if (text_ != nullptr) WipeMemory(text_, SysStringByteLen(text_));
    SysFreeString(text_);
  }
  // A copy would make two owners wipe and free the same string.
  SecretBstr(const SecretBstr&) = delete;
  SecretBstr& operator=(const SecretBstr&) = delete;
  BSTR Get() const { return text_; }

 private:
  BSTR text_;
};

// Opens the catalogue key for writing, creating it if absent. The key is under HKEY_LOCAL_MACHINE,
// so an account without write access there gets false, as for any other failure.
bool WriteSetting(const WCHAR* name, const std::u16string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCatalogueKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  UniqueHKey holder(key);
  // REG_SZ data is counted in bytes with its terminator: a value of 3 characters is written as (3
  // + 1) * 2 = 8 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

// A value that cannot be read becomes JSON null, which keeps "not set" distinct from a setting
// that holds empty text.
json Setting(const WCHAR* name) {
  std::u16string value;
  return ReadRegistryText(HKEY_LOCAL_MACHINE, kCatalogueKey, name, value) ? json(Utf8(value)) : json();
}

}  // namespace

// Reads the password before starting COM, so unusable input ends the command without loading the
// module. A read error exits as a failure, the other input problems as wrong usage.
int RunEncrypt(bool asJson) {
  SecretText password;
  const PasswordStatus status = ReadPassword(password);
  if (status != PasswordStatus::Read) {
    std::fprintf(stderr, "extinfo: %s\n", PasswordProblem(status));
    return status == PasswordStatus::ReadError ? kExitFailure : kExitUsage;
  }
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  // Declared after the session and so destroyed before it: the plain text is wiped before the
  // manager is shut down.
  SecretBstr plain(password.Text());
  if (plain.Get() == nullptr) {
    outcome.CallFailed("SysAllocStringLen", E_OUTOFMEMORY);
    return outcome.ExitCode();
  }
  UniqueBstr encrypted;
  const HRESULT hr = session.Manager().EncryptPassword(plain.Get(), encrypted.put());
  if (FAILED(hr)) {
    outcome.CallFailed("EncryptPassword", hr);
    // The hint about key files is added for E_FAIL alone; other codes are reported without it.
    if (hr == E_FAIL)
      outcome.Failed("check the key files named by PasswordPrivateKeyFile and PasswordPublicKeyFile ('extinfo keys')");
    return outcome.ExitCode();
  }
  const std::string text = Utf8(encrypted.get());
  if (asJson)
    PrintJson(json{{"encryptedPassword", text}});
  else
    std::printf("%s\n", text.c_str());
  return outcome.ExitCode();
}

// Needs no manager session, since it works on the registry directly. The two writes are
// independent, so one failing does not prevent the other. Both settings are then read back, so the
// output shows what the registry holds, even after a failed write.
int RunKeys(const std::optional<std::string>& privateKeyFile, const std::optional<std::string>& publicKeyFile,
            bool asJson) {
  Outcome outcome;
  // The settings are read and written by path (the files stay where the installation keeps
  // them); a relative path is taken from the module's folder.
  if (privateKeyFile && !WriteSetting(kPrivateKeySetting, FileNameFromNative(*privateKeyFile)))
    outcome.Failed("cannot write the setting PasswordPrivateKeyFile");
  if (publicKeyFile && !WriteSetting(kPublicKeySetting, FileNameFromNative(*publicKeyFile)))
    outcome.Failed("cannot write the setting PasswordPublicKeyFile");
  const json settings = {{"privateKeyFile", Setting(kPrivateKeySetting)},
                         {"publicKeyFile", Setting(kPublicKeySetting)}};
  if (asJson) {
    PrintJson(settings);
    return outcome.ExitCode();
  }
  PrintFields({{"private key file", settings["privateKeyFile"].is_null() ? "(not set)" : CellText(settings["privateKeyFile"])},
               {"public key file", settings["publicKeyFile"].is_null() ? "(not set)" : CellText(settings["publicKeyFile"])}});
  return outcome.ExitCode();
}

}  // namespace extinfo
