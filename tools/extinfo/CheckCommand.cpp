// check: the installation doctor. The module passes over silently what it cannot use; its
// installation check (an interface of the manager outside the type library) has the module's
// own readers tell each such item and why. A registry store that activation refuses keeps the
// module from being reached at all: that is told from the store's path first.

#include <cstdio>

#include <ExtensionInfoCheck.h>
#include <platform/RegistryStoreProblems.h>

#include "Commands.h"
#include "ManagerSession.h"
#include "Text.h"

namespace extinfo {
namespace {

using json = nlohmann::ordered_json;

// Collects the module's findings. It lives on the stack for the one call it is handed to, so its
// reference count is nominal.
class FindingCollector final : public IInstallationFindingSink {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IInstallationFindingSink)) return E_NOINTERFACE;
    *ppvObject = static_cast<IInstallationFindingSink*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE OnSkippedItem(LPCOLESTR pszKind, LPCOLESTR pszItem, LPCOLESTR pszReason) override {
    const auto text = [](LPCOLESTR value) { return value == nullptr ? std::string() : Utf8(std::u16string_view(value)); };
    try {
      findings.push_back(json{{"kind", text(pszKind)}, {"item", text(pszItem)}, {"reason", text(pszReason)}});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  json findings = json::array();
};

}  // namespace

int RunCheck(bool asJson) {
  Outcome outcome;
  FindingCollector collector;
  const std::vector<std::u16string> storeProblems = RegistryStoreProblems();
  for (const std::u16string& problem : storeProblems)
    collector.findings.push_back(
        json{{"kind", "registry-store"}, {"item", Utf8(RegistryStorePath())}, {"reason", Utf8(problem)}});
  if (storeProblems.empty()) {
    ManagerSession session(outcome);
    if (!session.Ready()) return outcome.ExitCode();
    ComPtr<IExtensionInstallationCheck> checker;
    HRESULT hr = session.Manager().QueryInterface(IID_IExtensionInstallationCheck, checker.PutVoid());
    if (FAILED(hr)) {
      outcome.CallFailed("QueryInterface(IID_IExtensionInstallationCheck)", hr);
      outcome.Failed("the registered module has no installation check: register the module of this extinfo's release");
      return outcome.ExitCode();
    }
    hr = checker->CheckInstallation(&collector);
    if (FAILED(hr)) {
      outcome.CallFailed("IExtensionInstallationCheck::CheckInstallation", hr);
      return outcome.ExitCode();
    }
  }
  const std::size_t count = collector.findings.size();
  if (asJson) {
    PrintJson(json{{"findings", collector.findings}, {"skippedCount", count}});
  } else {
    for (const json& finding : collector.findings)
      std::printf("%s: %s: %s\n", finding["kind"].get<std::string>().c_str(), finding["item"].get<std::string>().c_str(),
                  finding["reason"].get<std::string>().c_str());
    if (count == 0)
      std::printf("nothing skipped: the module uses every item of the installation\n");
    else
      std::printf("%s skipped\n", Counted(count, "item").c_str());
  }
  return count == 0 ? outcome.ExitCode() : kExitFailure;
}

}  // namespace extinfo
