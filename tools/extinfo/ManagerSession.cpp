#include "ManagerSession.h"

#include <platform/RegistryStoreProblems.h>

#include "HResultNames.h"
#include "ParameterBlock.h"
#include "Text.h"

namespace extinfo {

ManagerSession::ManagerSession(Outcome& outcome) : outcome_(outcome) {
  comResult_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(comResult_)) {
    outcome_.CallFailed("CoInitializeEx", comResult_);
    return;
  }
  const HRESULT hr = CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                                      manager_.PutVoid());
  if (FAILED(hr)) {
    outcome_.CallFailed("CoCreateInstance(CLSID_ExtensionManager)", hr);
    // A store that is refused, or is no store at all, explains the failure better than the code.
    const std::vector<std::u16string> problems = RegistryStoreProblems();
    for (const std::u16string& problem : problems) outcome_.Failed(Utf8(problem));
    if (hr == REGDB_E_CLASSNOTREG && problems.empty())
      outcome_.Failed("the module is not registered in the registry store " + Utf8(RegistryStorePath()) +
                      ": run 'extinfo register'");
    else if (hr == E_ACCESSDENIED && problems.empty())
      outcome_.Failed("activation refused the registry store " + Utf8(RegistryStorePath()));
    manager_ = nullptr;
  }
}

// Order matters: the info objects go before the manager is shut down, and every interface is
// released before COM is, since the module's code may be unloaded after that. CoUninitialize must
// match each successful CoInitializeEx, including S_FALSE, but not a failed one.
ManagerSession::~ManagerSession() {
  infoObjects_.clear();
  if (manager_ != nullptr) {
    manager_->Shutdown();
    manager_ = nullptr;
  }
  if (SUCCEEDED(comResult_)) CoUninitialize();
}

std::optional<std::vector<ULONG>> ManagerSession::TypeList() {
  BYTE* block = nullptr;
  INT size = 0;
  const HRESULT hr = manager_->GetExtensionTypeList(&block, &size);
  if (FAILED(hr)) {
    outcome_.CallFailed("GetExtensionTypeList", hr);
    return std::nullopt;
  }
  UniqueCoTaskMem<BYTE> owned(block);
  auto types = ReadTypeListBlock(block, size);
  if (!types) outcome_.Failed("GetExtensionTypeList: the block is not a type list");
  return types;
}

// Creates the info object of a type on first request and reuses it afterwards. The pointer is
// borrowed: the session holds the reference, so callers must not release it or keep it beyond the
// session. Failures are not cached, so asking again repeats the lookup and the report.
IExtensionInfo* ManagerSession::InfoObject(ULONG type) {
  for (auto& [known, object] : infoObjects_)
    if (known == type) return object.Get();
  // Type 7 is looked up in the subkey "Type7" of the catalogue key.
  const std::u16string key = std::u16string(kCatalogueKey) + u"\\Type" + Utf16(std::to_string(type));
  std::u16string clsidText;
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, key, u"ExtensionInfoCLSID", clsidText)) {
    outcome_.Failed("type " + std::to_string(type) + ": no ExtensionInfoCLSID in the catalogue");
    return nullptr;
  }
  CLSID clsid{};
  HRESULT hr = CLSIDFromString(clsidText.c_str(), &clsid);
  if (FAILED(hr)) {
    outcome_.CallFailed("CLSIDFromString(" + Utf8(clsidText) + ")", hr);
    return nullptr;
  }
  ComPtr<IExtensionInfo> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo, object.PutVoid());
  if (FAILED(hr)) {
    outcome_.CallFailed("CoCreateInstance(" + Utf8(clsidText) + ")", hr);
    return nullptr;
  }
  infoObjects_.emplace_back(type, object);
  return object.Get();
}

// Runs one call and turns its result into JSON. A failure is recorded under the label in call and
// yields JSON null, which differs from a successful empty text. Flag and Number follow the same
// pattern.
nlohmann::ordered_json ManagerSession::Text(const std::string& call, const std::function<HRESULT(BSTR*)>& method) {
  UniqueBstr text;
  const HRESULT hr = method(text.put());
  if (FAILED(hr)) {
    outcome_.CallFailed(call, hr);
    return nullptr;
  }
  return Utf8(text.get());
}

nlohmann::ordered_json ManagerSession::Flag(const std::string& call, const std::function<HRESULT(VARIANT_BOOL*)>& method) {
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT hr = method(&value);
  if (FAILED(hr)) {
    outcome_.CallFailed(call, hr);
    return nullptr;
  }
  // VARIANT_TRUE is -1, so comparing with VARIANT_FALSE accepts any nonzero value as true.
  return value != VARIANT_FALSE;
}

nlohmann::ordered_json ManagerSession::Number(const std::string& call, const std::function<HRESULT(ULONG*)>& method) {
  ULONG value = 0;
  const HRESULT hr = method(&value);
  if (FAILED(hr)) {
    outcome_.CallFailed(call, hr);
    return nullptr;
  }
  return value;
}

bool ManagerSession::InCatalogue(ULONG type) {
  BYTE* block = nullptr;
  INT size = 0;
  if (FAILED(manager_->GetExtensionTypeList(&block, &size))) return true;  // not known: no claim made
  UniqueCoTaskMem<BYTE> owned(block);
  const auto types = ReadTypeListBlock(block, size);
  if (!types) return true;
  for (ULONG known : *types)
    if (known == type) return true;
  return false;
}

void ManagerSession::ExplainTypeFailure(ULONG type) {
  if (!InCatalogue(type))
    outcome_.Failed("type " + std::to_string(type) + " is not in the catalogue: 'extinfo types' lists the types");
}

std::string CallName(const char* method, ULONG type) { return std::string(method) + "(" + std::to_string(type) + ")"; }

std::optional<ULONG> ParseTypeNumber(const std::string& text) {
  // Digits only: a sign or a larger value would name another type once narrowed.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // Ten digits cannot overflow 64 bits, so stoull does not throw here. "4294967295" is accepted
  // and "4294967296" refused.
  const unsigned long long value = std::stoull(text);
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<ULONG>(value);
}

// Asks for the type and size first, then the data. Values other than REG_SZ are refused, and value
// is left untouched on failure.
bool ReadRegistryText(HKEY root, const std::u16string& key, const WCHAR* name, std::u16string& value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  UniqueHKey holder(opened);
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return false;
  // One spare character leaves room for a missing terminator. "abc" stored with its zero is 8
  // bytes: the buffer gets 5 characters, the second query reports 8 bytes, and trimming the zero
  // leaves 3. If the value outgrows the buffer between the queries, the second one fails.
  std::u16string buffer(bytes / sizeof(WCHAR) + 1, u'\0');
  bytes = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
    return false;
  buffer.resize(bytes / sizeof(WCHAR));
  while (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
  value = std::move(buffer);
  return true;
}

bool RegisteredModuleOf(const CLSID& clsid, std::u16string& path) {
  WCHAR text[64] = {};
  if (StringFromGUID2(clsid, text, 64) == 0) return false;
  // The null name reads the key's default value, where COM registration keeps the module path. An
  // empty path counts as not registered.
  return ReadRegistryText(HKEY_CLASSES_ROOT, std::u16string(u"CLSID\\") + text + u"\\InprocServer32", nullptr, path) &&
         !path.empty();
}

}  // namespace extinfo
