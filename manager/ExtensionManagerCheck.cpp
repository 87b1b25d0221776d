// The installation check: the items the manager passes over, each told to the client's sink by
// the code that passes over it. The catalogue's skips were remembered when it was read; the
// map's three sources are read again, exactly as a map request reads them, with the findings
// handed down to the readers; the key files are read as EncryptPassword reads them.

#include <string>
#include <string_view>

#include "foundation/FileSystem.h"
#include "manager/ExtensionManager.h"
#include "manager/PasswordEncryptionManager.h"
#include "manager/RSASession.h"
#include "platform/Bstr.h"
#include "platform/ComBoundary.h"

namespace {

// Passes every finding to the client's sink; after the sink's first failure nothing more is
// passed, and that failure is the check's result.
class SinkFindings final : public TInstallationFindings {
 public:
  explicit SinkFindings(IInstallationFindingSink* sink) : sink(sink) {}

  void Skipped(TFindingKind kind, std::u16string_view item, std::u16string_view reason) override {
    ++count;
    if (FAILED(result)) return;
    const std::u16string itemText(item);
    const std::u16string reasonText(reason);
    result = sink->OnSkippedItem(FindingKindName(kind), itemText.c_str(), reasonText.c_str());
  }
  HRESULT Result() const { return FAILED(result) ? result : count == 0 ? S_OK : S_FALSE; }

 private:
  IInstallationFindingSink* sink;
  HRESULT result = S_OK;
  std::size_t count = 0;
};

// Why EncryptPassword could not use the file at `path` as a key of that kind; empty when it can.
std::u16string KeyFileProblem(const TStringEx& path, bool isPrivate) {
  if (!PathExists(path)) return u"the file does not exist";
  if (IsDirectory(path)) return u"a folder, not a file";
  TPasswordEncryptionManager keys;
  if (!keys.LoadKeyFile(path, isPrivate)) return u"cannot be read, is empty or is larger than 64 KiB";
  const BYTE* bytes = isPrivate ? keys.PrivateKey() : keys.PublicKey();
  const DWORD length = isPrivate ? keys.PrivateKeyLength() : keys.PublicKeyLength();
  TRSASession session;
  if (!session.LoadKey(bytes, length, isPrivate))
    return isPrivate ? u"is not an RSA private key in DER PKCS#1 form (RSAPrivateKey)"
                     : u"is not an RSA public key in DER PKCS#1 form (RSAPublicKey)";
  if (session.MaxPlainBlock() == 0) return u"the key is too small to encrypt with";
  return {};
}

std::u16string TextOf(const TStringEx& text) { return text.IsEmpty() ? std::u16string() : std::u16string(text.c_str()); }

// The two key settings: an unset private key makes every encryption fail; a file that is set
// but cannot be used, of either kind, is told with its reason.
void CheckKeySettings(TInstallationFindings& findings) {
  for (const bool isPrivate : {true, false}) {
    const WCHAR* setting = isPrivate ? TPasswordEncryptionManager::PrivateKeyFileValue
                                     : TPasswordEncryptionManager::PublicKeyFileValue;
    const TStringEx path = TPasswordEncryptionManager::KeyFilePath(setting);
    if (path.IsEmpty()) {
      if (isPrivate)
        findings.Skipped(TFindingKind::KeyFile, setting,
                         u"the setting is not set: EncryptPassword fails without the private key (extinfo keys)");
      continue;
    }
    const std::u16string problem = KeyFileProblem(path, isPrivate);
    if (!problem.empty())
      findings.Skipped(TFindingKind::KeyFile, TextOf(path), std::u16string(setting) + u": " + problem);
  }
}

}  // namespace

void CExtensionManager::ReportTypeOutOfMap(ULONG type, std::u16string_view why, TInstallationFindings& findings) {
  std::u16string item = u"type " + std::u16string(TStringEx::FromUInt(type).c_str());
  UniqueBstr name;
  if (SUCCEEDED(GetExtensionName(type, name.put())) && name.get() != nullptr && name.get()[0] != 0)
    item += u" (" + std::u16string(name.get()) + u")";
  std::u16string reason(why);
  if (why == u"is not installed") {
    UniqueBstr folder;
    reason += u": its driver file is in neither the extensions folder";
    if (SUCCEEDED(GetExtensionsPath(folder.put())) && folder.get() != nullptr)
      reason += u" " + std::u16string(folder.get());
    reason += u" nor the current folder";
  }
  UniqueBstr file;
  if (ComPtr<IExtensionInfo> info = FindExtensionInfo(type);
      info && SUCCEEDED(info->GetUnitSpecificationsXmlPathString(file.put())) && file.get() != nullptr &&
      file.get()[0] != 0)
    reason += u"; the products of " + std::u16string(file.get()) + u" stay out of the map";
  else
    reason += u"; its products stay out of the map";
  findings.Skipped(TFindingKind::ExtensionType, item, reason);
}

HRESULT CExtensionManager::CheckInstallation(IInstallationFindingSink* pSink) {
  RETURN_HR_IF(E_INVALIDARG, pSink == nullptr);
  return GuardComCall([&] {
    RETURN_HR_IF(E_FAIL, shutDown.load() != 0);
    SinkFindings findings(pSink);
    for (const auto& [subkey, reason] : catalogueSkips) findings.Skipped(TFindingKind::CatalogueEntry, subkey, reason);
    TUnitManufacturerProductMap map;
    BuildProductMap(map, &findings);
    CheckKeySettings(findings);
    return findings.Result();
  });
}

HRESULT CExtensionManager::CheckKeyFile(BSTR bstrPath, VARIANT_BOOL vbPrivateKey, BSTR* pbstrProblem) {
  RETURN_HR_IF(E_INVALIDARG, pbstrProblem == nullptr);
  SysFreeString(*pbstrProblem);
  *pbstrProblem = nullptr;
  RETURN_HR_IF(E_INVALIDARG, bstrPath == nullptr || bstrPath[0] == 0);
  return GuardComCall([&] {
    const std::u16string problem = KeyFileProblem(TStringEx(bstrPath), vbPrivateKey != VARIANT_FALSE);
    if (problem.empty()) return S_OK;
    BSTR text = SysAllocStringLen(problem.data(), static_cast<UINT>(problem.size()));
    RETURN_HR_IF(E_OUTOFMEMORY, text == nullptr);
    *pbstrProblem = text;
    return S_FALSE;
  });
}
