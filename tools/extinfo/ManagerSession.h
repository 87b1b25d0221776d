#pragma once
// COM initialised on this thread, the extension manager created through CoCreateInstance, and the
// questions extinfo asks it, each answered as a JSON value (null after a failed call, which is
// reported where it occurred).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <ExtensionInfo.h>

#include "Commands.h"  // ParseTypeNumber
#include "Outcome.h"

namespace extinfo {

// The catalogue key of the extension types, under HKEY_LOCAL_MACHINE.
inline constexpr const WCHAR* kCatalogueKey = kExtensionCatalogueKey;

class ManagerSession {
 public:
  explicit ManagerSession(Outcome& outcome);
  ~ManagerSession();
  ManagerSession(const ManagerSession&) = delete;
  ManagerSession& operator=(const ManagerSession&) = delete;

  // False (after reporting why) when COM or the manager could not be had.
  bool Ready() const { return manager_ != nullptr; }
  IExtensionManager& Manager() { return *manager_; }
  Outcome& Report() { return outcome_; }

  // The type numbers of the catalogue, ascending; nothing after a failure.
  std::optional<std::vector<ULONG>> TypeList();
  // The information object of one type, created from the catalogue's ExtensionInfoCLSID as the
  // manager creates it; null (reported) when that fails. Kept for the session.
  IExtensionInfo* InfoObject(ULONG type);
  // Whether the catalogue has the type (true when the list cannot be had: nothing is claimed).
  bool InCatalogue(ULONG type);
  // After a failed per-type call: says so when the type is not in the catalogue.
  void ExplainTypeFailure(ULONG type);

  // One answer of a method with a BSTR, VARIANT_BOOL or ULONG result.
  nlohmann::ordered_json Text(const std::string& call, const std::function<HRESULT(BSTR*)>& method);
  nlohmann::ordered_json Flag(const std::string& call, const std::function<HRESULT(VARIANT_BOOL*)>& method);
  nlohmann::ordered_json Number(const std::string& call, const std::function<HRESULT(ULONG*)>& method);

 private:
  Outcome& outcome_;
  HRESULT comResult_ = E_FAIL;
  ComPtr<IExtensionManager> manager_;
  std::vector<std::pair<ULONG, ComPtr<IExtensionInfo>>> infoObjects_;
};

// "<method>(<type>)", the way calls are named in failure reports.
std::string CallName(const char* method, ULONG type);

// The default value of HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32: the module that serves a
// class; false when it is not registered.
bool RegisteredModuleOf(const CLSID& clsid, std::u16string& path);

// A REG_SZ value; false when the key or the value is missing or not text.
bool ReadRegistryText(HKEY root, const std::u16string& key, const WCHAR* name, std::u16string& value);

}  // namespace extinfo
