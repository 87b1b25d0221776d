// instances, create, delete: instance management, which the manager forwards to the extension's
// helpers component.

#include "Commands.h"

#include <cstdio>

#include "ManagerSession.h"
#include "ParameterBlock.h"
#include "Text.h"

namespace extinfo {
namespace {

using json = nlohmann::ordered_json;

// The helpers component defines its error codes; these are those of the sample helpers
// component (its header documents them). Another component's code is shown as its number.
const char* InstanceErrorMeaning(ULONG code) {
  // These texts cover only the sample component's codes, so a caller must be ready for null.
  // RunCreate then prints the number alone: 3 becomes "error 3 (the instance GUID is in use for
  // this type)", while 42 stays "error 42".
  switch (code) {
    case 1: return "the instance GUID is not a GUID";
    case 2: return "the discovery port is outside 1 to 65535";
    case 3: return "the instance GUID is in use for this type";
    case 4: return "the extension has as many instances as it allows";
    case 5: return "the helpers object was given no extension type";
    case 6: return "the manager did not tell the instance limit";
    case 7: return "the registry refused the instance";
    default: return nullptr;
  }
}

// After a failed instance call: the cause, where it can be told. A type outside the catalogue;
// a type whose helpers component is not registered (the manager then answers E_FAIL); for
// `delete`, an instance the component does not know.
void ExplainInstanceFailure(ManagerSession& session, ULONG type, HRESULT hr, const std::string& guid = "") {
  Outcome& outcome = session.Report();
  const std::string number = std::to_string(type);
  // The causes are tried from the most general to the most specific, and the first that fits ends
  // the search. The callers have already reported the HRESULT, so leaving without a message loses
  // nothing.
  if (!session.InCatalogue(type)) {
    outcome.Failed("type " + number + " is not in the catalogue: 'extinfo types' lists the types");
    return;
  }
  // Only RunDelete passes a GUID. For the list and create calls it is empty, so the same HRESULT
  // goes on to the helpers checks below.
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) && !guid.empty()) {
    outcome.Failed("type " + number + " has no instance " + guid + ": 'extinfo instances " + number + "' lists them");
    return;
  }
  IExtensionInfo* info = session.InfoObject(type);
  if (info == nullptr) return;
  UniqueBstr text;
  if (FAILED(info->GetExtensionHelpersGuid(text.put()))) return;
  CLSID helpers{};
  // A null BSTR stands for an empty string, but a std::u16string must not be built from a null
  // pointer.
  const std::u16string helpersText = text.get() == nullptr ? std::u16string() : std::u16string(text.get());
  // The order matters: CLSIDFromString runs only on text that is not empty, and `helpers` is
  // compared only after a successful parse. Empty text, text that is no GUID and the all-zero GUID
  // all count as naming no component.
  if (helpersText.empty() || FAILED(CLSIDFromString(helpersText.c_str(), &helpers)) || IsEqualCLSID(helpers, GUID_NULL)) {
    outcome.Failed("type " + number + " names no helpers component (its helpers GUID is " +
                   (helpersText.empty() ? std::string("empty") : Utf8(helpersText)) + ")");
    return;
  }
  std::u16string module;
  // When a module is registered, nothing is added: the cause lies elsewhere and the reported
  // HRESULT has to speak for itself.
  if (!RegisteredModuleOf(helpers, module))
    outcome.Failed("no helpers component is registered for type " + number + ": its helpers class " + Utf8(helpersText) +
                   " is not registered; register the extension's helpers component with 'extinfo register MODULE'");
}

}  // namespace

int RunInstances(ULONG type, bool asJson) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  IExtensionManager& manager = session.Manager();
  BYTE* block = nullptr;
  INT size = 0;
  const HRESULT hr = manager.GetExtensionInstanceGuidList(type, &block, &size);
  if (FAILED(hr)) {
    outcome.CallFailed(CallName("GetExtensionInstanceGuidList", type), hr);
    ExplainInstanceFailure(session, type, hr);
    return outcome.ExitCode();
  }
  // Takes ownership before the block is parsed, so the early return for a malformed block frees it
  // too.
  UniqueCoTaskMem<BYTE> owned(block);
  const auto guids = ReadGuidListBlock(block, size);
  if (!guids) {
    outcome.Failed(CallName("GetExtensionInstanceGuidList", type) + ": the block is not an instance list");
    return outcome.ExitCode();
  }
  json rows = json::array();
  for (const std::u16string& guid : *guids) {
    // The list holds only GUIDs, so each port takes a call of its own. The BSTR made for that call
    // must outlive the lambda, which captures it by reference.
    UniqueBstr text(SysAllocStringLen(guid.data(), static_cast<UINT>(guid.size())));
    rows.push_back(json{{"instanceGuid", Utf8(guid)},
                        {"discoveryPort", session.Number(CallName("GetExtensionInstanceData", type), [&](ULONG* out) {
                           return manager.GetExtensionInstanceData(type, text.get(), out);
                         })}});
  }
  if (asJson) {
    PrintJson(rows);
    return outcome.ExitCode();
  }
  std::vector<std::vector<std::string>> table;
  for (const json& row : rows) table.push_back({CellText(row["instanceGuid"]), CellText(row["discoveryPort"])});
  PrintTable({"INSTANCE GUID", "DISCOVERY PORT"}, table);
  std::printf("%s of type %u\n", Counted(rows.size(), "instance").c_str(), static_cast<unsigned>(type));
  return outcome.ExitCode();
}

int RunCreate(ULONG type, const std::optional<std::string>& guid, ULONG port, bool asJson) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  UniqueBstr instance;
  // Without a GUID the holder stays null, and the component receives a null string to fill in.
  if (guid) {
    const std::u16string text = Utf16(*guid);
    instance.reset(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  }
  // Zero means that the component gave no code; the tests after the call depend on this starting
  // value.
  ULONG error = 0;
  // In and out: the component may replace the caller's string with the GUID it chose.
  BSTR inOut = instance.release();
  // The holder has let go of the string, so the callee can free and replace it without a double
  // free. Whatever `inOut` holds afterwards is taken back at once, on failure too.
  const HRESULT hr = session.Manager().CreateExtension(type, &inOut, port, &error);
  instance.reset(inOut);
  if (FAILED(hr)) {
    outcome.CallFailed(CallName("CreateExtension", type), hr);
    // A code from the component is more exact than a guess at the cause, so the search runs only
    // without one.
    if (error == 0) ExplainInstanceFailure(session, type, hr);
  }
  // Tested apart from the HRESULT: a nonzero code makes the command fail even when the call itself
  // returned success.
  if (error != 0) {
    const char* meaning = InstanceErrorMeaning(error);
    outcome.Failed(CallName("CreateExtension", type) + ": error " + std::to_string(error) +
                   (meaning != nullptr ? std::string(" (") + meaning + ")" : std::string()));
  }
  if (outcome.AnyFailed()) return outcome.ExitCode();
  // Read from the string that came back, not from the argument, since the two can differ.
  const std::string created = Utf8(instance.get());
  if (asJson)
    PrintJson(json{{"instanceGuid", created}, {"type", type}, {"discoveryPort", port}});
  else
    std::printf("created %s (type %u, discovery port %u)\n", created.c_str(), static_cast<unsigned>(type),
                static_cast<unsigned>(port));
  return outcome.ExitCode();
}

int RunDelete(ULONG type, const std::string& guid) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  const std::u16string text = Utf16(guid);
  UniqueBstr instance(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  const HRESULT hr = session.Manager().DeleteExtension(type, instance.get());
  if (FAILED(hr)) {
    outcome.CallFailed(CallName("DeleteExtension", type), hr);
    // Passing the GUID lets the explanation say that the type has no such instance.
    ExplainInstanceFailure(session, type, hr, guid);
    return outcome.ExitCode();
  }
  std::printf("deleted %s (type %u)\n", guid.c_str(), static_cast<unsigned>(type));
  return outcome.ExitCode();
}

}  // namespace extinfo
