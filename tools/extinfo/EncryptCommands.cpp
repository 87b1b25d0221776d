// encrypt and keys: password encryption with the installation's key pair, and the settings that
// name the key files.

#include "Commands.h"

#include <cstdio>

#include <ExtensionInfoCheck.h>

#include "HResultNames.h"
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

// The absolute form of a path given on the command line, from the current folder.
std::u16string FullPath(const std::u16string& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::u16string full(needed, u'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  return full;
}

// Whether the module would use the file at `path` as that kind of key: it asks the module's own
// key reader (the installation check interface); false, reported with the reason, when not.
bool KeyFileAccepted(ManagerSession& session, const std::string& option, const std::u16string& path, bool isPrivate) {
  Outcome& outcome = session.Report();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    outcome.Failed(option + " " + Utf8(path) + ": the file does not exist");
    return false;
  }
  if (!session.Ready()) return false;
  ComPtr<IExtensionInstallationCheck> checker;
  HRESULT hr = session.Manager().QueryInterface(IID_IExtensionInstallationCheck, checker.PutVoid());
  if (FAILED(hr)) {
    outcome.CallFailed("QueryInterface(IID_IExtensionInstallationCheck)", hr);
    outcome.Failed("the registered module cannot check key files: register the module of this extinfo's release");
    return false;
  }
  UniqueBstr problem;
  UniqueBstr file(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
  hr = checker->CheckKeyFile(file.get(), isPrivate ? VARIANT_TRUE : VARIANT_FALSE, problem.put());
  if (FAILED(hr)) {
    outcome.CallFailed("IExtensionInstallationCheck::CheckKeyFile", hr);
    return false;
  }
  if (hr == S_OK) return true;
  outcome.Failed(option + " " + Utf8(path) + ": " + Utf8(problem.get()) + "; the module would not use it");
  return false;
}

// Why EncryptPassword failed, where the module's key reader can tell: the private key setting
// is not set, or names a file the module cannot use.
void ExplainEncryptionFailure(ManagerSession& session) {
  Outcome& outcome = session.Report();
  std::u16string setting;
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, kCatalogueKey, kPrivateKeySetting, setting) || setting.empty()) {
    outcome.Failed("the setting PasswordPrivateKeyFile is not set: name the private key with "
                   "'extinfo keys --private FILE'");
    return;
  }
  const bool absolute = setting[0] == u'/' || setting[0] == u'\\' || (setting.size() > 1 && setting[1] == u':');
  ComPtr<IExtensionInstallationCheck> checker;
  if (absolute && SUCCEEDED(session.Manager().QueryInterface(IID_IExtensionInstallationCheck, checker.PutVoid()))) {
    UniqueBstr problem;
    UniqueBstr file(SysAllocStringLen(setting.data(), static_cast<UINT>(setting.size())));
    if (checker->CheckKeyFile(file.get(), VARIANT_TRUE, problem.put()) == S_FALSE) {
      outcome.Failed("the private key file " + Utf8(setting) + " (PasswordPrivateKeyFile): " + Utf8(problem.get()) +
                     "; set another with 'extinfo keys --private FILE'");
      return;
    }
  }
  outcome.Failed("check the key files named by PasswordPrivateKeyFile and PasswordPublicKeyFile ('extinfo keys'; "
                 "'extinfo check' tells what the module finds wrong with them)");
}

}  // namespace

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
  SecretBstr plain(password.Text());
  if (plain.Get() == nullptr) {
    outcome.CallFailed("SysAllocStringLen", E_OUTOFMEMORY);
    return outcome.ExitCode();
  }
  UniqueBstr encrypted;
  const HRESULT hr = session.Manager().EncryptPassword(plain.Get(), encrypted.put());
  if (FAILED(hr)) {
    outcome.CallFailed("EncryptPassword", hr);
    if (hr == E_FAIL) ExplainEncryptionFailure(session);
    return outcome.ExitCode();
  }
  const std::string text = Utf8(encrypted.get());
  if (asJson)
    PrintJson(json{{"encryptedPassword", text}});
  else
    std::printf("%s\n", text.c_str());
  return outcome.ExitCode();
}

int RunKeys(const std::optional<std::string>& privateKeyFile, const std::optional<std::string>& publicKeyFile,
            bool asJson) {
  Outcome outcome;
  // The settings are written by absolute path (the files stay where the installation keeps
  // them): the module would take a relative one from its own folder, not from the folder the
  // user named it in. Both files are checked by the module's own key reader before either
  // setting is written.
  if (privateKeyFile || publicKeyFile) {
    const std::u16string privatePath = privateKeyFile ? FullPath(FileNameFromNative(*privateKeyFile)) : u"";
    const std::u16string publicPath = publicKeyFile ? FullPath(FileNameFromNative(*publicKeyFile)) : u"";
    {
      ManagerSession session(outcome);
      bool accepted = true;
      if (privateKeyFile) accepted = KeyFileAccepted(session, "--private", privatePath, true) && accepted;
      if (publicKeyFile) accepted = KeyFileAccepted(session, "--public", publicPath, false) && accepted;
      if (!accepted) {
        outcome.Failed("nothing was written ('extinfo keys --help' says which files are accepted)");
        return outcome.ExitCode();
      }
    }
    if (privateKeyFile && !WriteSetting(kPrivateKeySetting, privatePath))
      outcome.Failed("cannot write the setting PasswordPrivateKeyFile");
    if (publicKeyFile && !WriteSetting(kPublicKeySetting, publicPath))
      outcome.Failed("cannot write the setting PasswordPublicKeyFile");
  }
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
