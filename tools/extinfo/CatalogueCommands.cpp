// types, info, caps, map, deps, paths: what the manager and the information objects answer.

#include "Commands.h"

#include <cstdio>
#include <map>

#include "DocumentReader.h"
#include "ManagerSession.h"
#include "Text.h"

namespace extinfo {
namespace {

using json = nlohmann::ordered_json;

// The text of a report as a terminal shows it: CR dropped, so CR LF and LF CR line ends read as
// one line end each.
std::string WithoutCarriageReturns(const std::string& text) {
  // A report with mixed line ends such as "a\r\nb\n\rc" comes out as "a\nb\nc". A lone CR vanishes
  // without leaving a line end.
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

json ManufacturerOf(ManagerSession& session, ULONG type) {
  // The pointer is borrowed from the session and not released here. A type without an information
  // object gives JSON null, not an empty text, so a reader can tell the two apart.
  IExtensionInfo* info = session.InfoObject(type);
  if (info == nullptr) return nullptr;
  return session.Text(CallName("IExtensionInfo::GetManufacturerName", type),
                      [&](BSTR* out) { return info->GetManufacturerName(out); });
}

// One row of the types table.
json TypeRow(ManagerSession& session, ULONG type) {
  IExtensionManager& manager = session.Manager();
  // The JSON type keeps keys in the order of insertion, so the order of these assignments is the
  // order in the JSON output.
  json row;
  row["type"] = type;
  row["name"] = session.Text(CallName("GetExtensionName", type),
                             [&](BSTR* out) { return manager.GetExtensionName(type, out); });
  row["manufacturer"] = ManufacturerOf(session, type);
  row["installed"] = session.Flag(CallName("GetExtensionInstalled", type),
                                  [&](VARIANT_BOOL* out) { return manager.GetExtensionInstalled(type, out); });
  row["maxInstances"] = session.Number(CallName("GetMaxInstance", type),
                                       [&](ULONG* out) { return manager.GetMaxInstance(type, out); });
  row["extensionGuid"] = session.Text(CallName("GetExtensionGuid", type),
                                      [&](BSTR* out) { return manager.GetExtensionGuid(type, out); });
  return row;
}

// The capability document's values: 0/1 elements as booleans, the port numbers as numbers.
std::optional<json> CapabilityValues(const std::string& document) {
  const auto root = ReadXmlDocument(document);
  // Both a document that cannot be read and one with another root element give no value at all,
  // which the caller reports as a failure.
  if (!root || root->name != "AddUnitActiveXXmlCaps") return std::nullopt;
  json values = json::object();
  for (const XmlElement& element : root->children) {
    // The suffix alone decides how a value is read: a port of "1" stays the number 1, while any
    // other element with "1" becomes true.
    const bool isPort = element.name.ends_with("PortDef");
    // The digits-only test and the limit of ten characters are what keep stoull from throwing:
    // 9999999999 fits well within 64 bits. Whatever fails the tests, an empty port for example, is
    // passed on as plain text. If a name occurs twice, the later value replaces the earlier one.
    if (isPort && !element.text.empty() && element.text.find_first_not_of("0123456789") == std::string::npos &&
        element.text.size() <= 10)
      values[element.name] = std::stoull(element.text);
    else if (!isPort && (element.text == "0" || element.text == "1"))
      values[element.name] = element.text == "1";
    else
      values[element.name] = element.text;
  }
  return values;
}

}  // namespace

int RunTypes(bool asJson) {
  // The outcome is declared before the session built on it and so outlives it. Each return, early
  // or late, takes the exit code from this object.
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  const auto types = session.TypeList();
  // No list ends the command without output. An empty list goes on and prints an empty array, or
  // the table heading and a count of 0.
  if (!types) return outcome.ExitCode();
  json rows = json::array();
  for (ULONG type : *types) rows.push_back(TypeRow(session, type));
  if (asJson) {
    PrintJson(rows);
    return outcome.ExitCode();
  }
  std::vector<std::vector<std::string>> table;
  // The table is made from the JSON rows, so both forms show the same answers and the manager is
  // asked only once.
  for (const json& row : rows)
    table.push_back({CellText(row["type"]), CellText(row["name"]), CellText(row["manufacturer"]),
                     CellText(row["installed"]), CellText(row["maxInstances"]), CellText(row["extensionGuid"])});
  PrintTable({"TYPE", "NAME", "MANUFACTURER", "INSTALLED", "MAX INSTANCES", "EXTENSION GUID"}, table);
  std::printf("%zu extension types\n", rows.size());
  return outcome.ExitCode();
}

int RunInfo(ULONG type, bool asJson) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  IExtensionManager& manager = session.Manager();

  json info;
  info["type"] = type;
  // One buffer serves both registry reads. Its content is used only when the read succeeded and is
  // converted at once, so the second read may overwrite it.
  std::u16string text;
  // The key ends in the type number: type 5 is read from the subkey Type5. These two values come
  // straight from the registry and not from the manager, so they can be compared with the name it
  // gives below.
  const std::u16string key = std::u16string(kCatalogueKey) + u"\\Type" + Utf16(std::to_string(type));
  info["registryName"] = ReadRegistryText(HKEY_LOCAL_MACHINE, key, u"ExtensionName", text) ? json(Utf8(text)) : json();
  info["extensionInfoClsid"] =
      ReadRegistryText(HKEY_LOCAL_MACHINE, key, u"ExtensionInfoCLSID", text) ? json(Utf8(text)) : json();
  info["name"] = session.Text(CallName("GetExtensionName", type),
                              [&](BSTR* out) { return manager.GetExtensionName(type, out); });
  info["installed"] = session.Flag(CallName("GetExtensionInstalled", type),
                                   [&](VARIANT_BOOL* out) { return manager.GetExtensionInstalled(type, out); });
  info["maxInstances"] = session.Number(CallName("GetMaxInstance", type),
                                        [&](ULONG* out) { return manager.GetMaxInstance(type, out); });
  info["extensionGuid"] = session.Text(CallName("GetExtensionGuid", type),
                                       [&](BSTR* out) { return manager.GetExtensionGuid(type, out); });
  info["discoveryGuid"] = session.Text(CallName("GetDiscoveryGuid", type),
                                       [&](BSTR* out) { return manager.GetDiscoveryGuid(type, out); });
  info["fwueGuid"] =
      session.Text(CallName("GetFWUEGuid", type), [&](BSTR* out) { return manager.GetFWUEGuid(type, out); });
  info["addUnitCaps"] = session.Text(CallName("GetAddUnitActiveXXmlCapsString", type), [&](BSTR* out) {
    return manager.GetAddUnitActiveXXmlCapsString(type, out);
  });
  // The manager's interface has no method for these: the type's own information object answers.
  info["manufacturer"] = nullptr;
  // Set to null first so that the keys exist in a fixed place even without an information object.
  // The assignments below replace the values but do not move the keys.
  info["helpersGuid"] = nullptr;
  info["unitSpecificationsFile"] = nullptr;
  info["dependencyInfo"] = nullptr;
  // Without an object the four values stay null and the command still prints the rest.
  if (IExtensionInfo* object = session.InfoObject(type)) {
    info["manufacturer"] = session.Text(CallName("IExtensionInfo::GetManufacturerName", type),
                                        [&](BSTR* out) { return object->GetManufacturerName(out); });
    info["helpersGuid"] = session.Text(CallName("IExtensionInfo::GetExtensionHelpersGuid", type),
                                       [&](BSTR* out) { return object->GetExtensionHelpersGuid(out); });
    info["unitSpecificationsFile"] =
        session.Text(CallName("IExtensionInfo::GetUnitSpecificationsXmlPathString", type),
                     [&](BSTR* out) { return object->GetUnitSpecificationsXmlPathString(out); });
    info["dependencyInfo"] = session.Text(CallName("IExtensionInfo::GetExtensionDependencyInfo", type),
                                          [&](BSTR* out) { return object->GetExtensionDependencyInfo(out); });
  }
  // The JSON carries the texts as received, with their carriage returns; only the printed fields
  // drop them.
  if (asJson) {
    PrintJson(info);
    return outcome.ExitCode();
  }
  // Pairs a key of the info object with its printed label. The order here is the order on the
  // terminal and differs from the JSON order. A new field needs an entry here as well, or it shows
  // up in the JSON only.
  static constexpr std::pair<const char*, const char*> kLabels[] = {
      {"type", "type"},
      {"registryName", "registry name"},
      {"extensionInfoClsid", "information class"},
      {"name", "name"},
      {"manufacturer", "manufacturer"},
      {"installed", "installed"},
      {"maxInstances", "max instances"},
      {"extensionGuid", "extension GUID"},
      {"helpersGuid", "helpers GUID"},
      {"discoveryGuid", "discovery GUID"},
      {"fwueGuid", "firmware upgrade GUID"},
      {"unitSpecificationsFile", "unit specification file"},
      {"addUnitCaps", "add-unit capabilities"},
      {"dependencyInfo", "dependency report"},
  };
  std::vector<std::pair<std::string, std::string>> fields;
  // The lookup has to use the exact key: on a non-const object a misspelt one would silently add a
  // null field.
  for (const auto& [key, label] : kLabels) fields.emplace_back(label, WithoutCarriageReturns(CellText(info[key])));
  PrintFields(fields);
  return outcome.ExitCode();
}

int RunCaps(ULONG type, bool raw, bool asJson) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  const json document = session.Text(CallName("GetAddUnitActiveXXmlCapsString", type), [&](BSTR* out) {
    return session.Manager().GetAddUnitActiveXXmlCapsString(type, out);
  });
  if (document.is_null()) return outcome.ExitCode();
  const std::string text = document.get<std::string>();
  // Raw output comes before any parsing, so a document that cannot be parsed can still be looked
  // at this way.
  if (raw) {
    if (asJson)
      PrintJson(json{{"type", type}, {"document", text}});
    else
      std::printf("%s\n", text.c_str());
    return outcome.ExitCode();
  }
  const auto values = CapabilityValues(text);
  if (!values) {
    // The whole document goes into the message, to show what the type actually answered.
    outcome.Failed("the capability document of type " + std::to_string(type) + " is not well-formed: " + text);
    return outcome.ExitCode();
  }
  if (asJson) {
    PrintJson(*values);
    return outcome.ExitCode();
  }
  std::vector<std::vector<std::string>> table;
  // The items come in the order of the document, since the JSON object keeps insertion order.
  for (const auto& [name, value] : values->items()) table.push_back({name, CellText(value)});
  PrintTable({"CAPABILITY", "VALUE"}, table);
  return outcome.ExitCode();
}

int RunMap(bool raw, bool asJson) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  const json document = session.Text("GetUnitManufacturerProductMapXmlString", [&](BSTR* out) {
    return session.Manager().GetUnitManufacturerProductMapXmlString(out);
  });
  if (document.is_null()) return outcome.ExitCode();
  const std::string text = document.get<std::string>();
  // As with the capabilities, the raw form skips parsing and works for a malformed map too.
  if (raw) {
    if (asJson)
      PrintJson(json{{"document", text}});
    else
      std::printf("%s\n", text.c_str());
    return outcome.ExitCode();
  }
  const auto root = ReadXmlDocument(text);
  if (!root || root->name != "UnitManufacturerProductMap") {
    outcome.Failed("the manufacturer/product map is not well-formed");
    return outcome.ExitCode();
  }
  // Grouped in the map's own order: manufacturers as they come, products within each as they come.
  json manufacturers = json::array();
  // Holds each manufacturer's position in the array. Positions stay valid while the array grows,
  // whereas references into it could be left dangling by a push_back.
  std::map<std::string, std::size_t> indexOf;
  std::size_t productCount = 0;
  for (const XmlElement& product : root->children) {
    json fields = json::object();
    // Every field is kept under its own element name, known or not. A name repeated within a
    // product keeps the last text.
    for (const XmlElement& field : product.children) fields[field.name] = field.text;
    // Products without a Manufacturer element get the empty name and so share one group with those
    // where it is empty. The copy is taken before the fields are moved away below.
    const std::string maker = fields.value("Manufacturer", "");
    // The size before the push is the index the new group will get. For makers A, B, A the results
    // are 0, 1 and again 0, the third emplace changing nothing. The group must therefore be pushed
    // right away whenever a name was added.
    auto [it, added] = indexOf.emplace(maker, manufacturers.size());
    if (added) manufacturers.push_back(json{{"manufacturer", maker}, {"products", json::array()}});
    manufacturers[it->second]["products"].push_back(std::move(fields));
    ++productCount;
  }
  if (asJson) {
    PrintJson(json{{"manufacturers", manufacturers}, {"productCount", productCount}});
    return outcome.ExitCode();
  }
  for (const json& group : manufacturers) {
    const std::string maker = group["manufacturer"].get<std::string>();
    std::printf("%s (%zu)\n", maker.empty() ? "(no manufacturer)" : maker.c_str(), group["products"].size());
    // The two blanks before product and heading belong to the cells, so the table code counts them
    // in the column width and the products stand indented under their manufacturer.
    std::vector<std::vector<std::string>> table;
    for (const json& product : group["products"])
      table.push_back({"  " + product.value("ProductName", ""), product.value("ExtensionId", ""),
                       product.value("Integration", ""), product.value("Description", "")});
    PrintTable({"  PRODUCT", "TYPE", "INTEGRATION", "DESCRIPTION"}, table);
  }
  std::printf("%zu products from %zu manufacturers\n", productCount, manufacturers.size());
  return outcome.ExitCode();
}

int RunDeps(bool asJson) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  const json report = session.Text("GetExtensionsDependencyInfo", [&](BSTR* out) {
    return session.Manager().GetExtensionsDependencyInfo(out);
  });
  if (report.is_null()) return outcome.ExitCode();
  if (asJson) {
    // The report is passed on unchanged here, carriage returns included.
    PrintJson(json{{"report", report}});
    return outcome.ExitCode();
  }
  const std::string text = WithoutCarriageReturns(report.get<std::string>());
  // A report that is empty or has nothing but line ends counts as no report. Otherwise one line
  // end is added only when the text lacks it, so the prompt starts on a new line without an extra
  // blank one.
  if (text.find_first_not_of('\n') == std::string::npos)
    std::printf("(no extension reports dependencies)\n");
  else
    std::printf("%s%s", text.c_str(), text.ends_with('\n') ? "" : "\n");
  return outcome.ExitCode();
}

int RunPaths(bool asJson) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  IExtensionManager& manager = session.Manager();
  // A braced list of pairs that each begin with a string becomes a JSON object, with the keys in
  // this order. The object is const, so the lookups further down must name keys that exist here.
  const json paths = {
      {"extensions", session.Text("GetExtensionsPath", [&](BSTR* out) { return manager.GetExtensionsPath(out); })},
      {"cameraFiles", session.Text("GetCameraPath", [&](BSTR* out) { return manager.GetCameraPath(out); })},
      {"genericPlusDrivers",
       session.Text("GetGenericPlusDriversPath", [&](BSTR* out) { return manager.GetGenericPlusDriversPath(out); })},
  };
  if (asJson) {
    PrintJson(paths);
    return outcome.ExitCode();
  }
  // The labels are for reading only; scripts should rely on the JSON keys.
  PrintFields({{"extensions", CellText(paths["extensions"])},
               {"camera files", CellText(paths["cameraFiles"])},
               {"Generic Plus drivers", CellText(paths["genericPlusDrivers"])}});
  return outcome.ExitCode();
}

}  // namespace extinfo
