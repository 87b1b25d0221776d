// types, info, caps, map, deps, paths: what the manager and the information objects answer.

#include "Commands.h"

#include <cstdio>
#include <map>

#include "DocumentReader.h"
#include "HResultNames.h"
#include "ManagerSession.h"
#include "Text.h"

namespace extinfo {
namespace {

using json = nlohmann::ordered_json;

// The text of a report as a terminal shows it: CR dropped, so CR LF and LF CR line ends read as
// one line end each.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Gives JSON null when there is no information object for the type, so the row keeps its
// manufacturer key in either case.
json ManufacturerOf(ManagerSession& session, ULONG type) {
  IExtensionInfo* info = session.InfoObject(type);
  if (info == nullptr) return nullptr;
  return session.Text(CallName("IExtensionInfo::GetManufacturerName", type),
                      [&](BSTR* out) { return info->GetManufacturerName(out); });
}

// One row of the types table.
json TypeRow(ManagerSession& session, ULONG type) {
  IExtensionManager& manager = session.Manager();
  // The JSON type keeps insertion order, so the order of these assignments is the order of the
  // keys in the output.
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

// Decimal digits that fit 32 bits, as a number; anything else stays text.
json NumberOrText(const std::string& text) {
  // The length test comes before std::stoull, which throws on numbers too large for it. Ten digits
  // can still exceed 32 bits, hence the second test: 4294967295 becomes a number, 4294967296 stays
  // text. Leading zeros are lost, so 007 becomes 7.
  if (!text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos &&
      std::stoull(text) <= 0xFFFFFFFFull)
    return std::stoull(text);
  return text;
}

// The capability document's values in document order, each {"name", "value"}: 0/1 elements as
// booleans, the port numbers as numbers.
std::optional<json> CapabilityValues(const std::string& document) {
  const auto root = ReadXmlDocument(document);
  // Unreadable XML and a different root element give the same empty result, and the caller reports
  // both in the same way.
  if (!root || root->name != "AddUnitActiveXXmlCaps") return std::nullopt;
  json values = json::array();
  for (const XmlElement& element : root->children) {
    json value;
    // Tested before the 0/1 rule, because a port number of 0 or 1 would otherwise turn into a
    // boolean.
    if (element.name.ends_with("PortDef"))
      value = NumberOrText(element.text);
    else if (element.text == "0" || element.text == "1")
      value = element.text == "1";
    else
      value = element.text;
    values.push_back(json{{"name", element.name}, {"value", std::move(value)}});
  }
  return values;
}

// A class identifier as the module writes GUIDs (StringFromGUID2: braces, upper case); text
// that is no GUID stays as it is.
std::string CanonicalGuid(const std::u16string& text) {
  CLSID clsid{};
  // StringFromGUID2 needs 39 characters, the terminator included, and returns 0 when the buffer is
  // too small.
  WCHAR canonical[64] = {};
  // The formatting runs only if parsing succeeded; if either step fails, the text is passed on as
  // it was read.
  if (FAILED(CLSIDFromString(text.c_str(), &clsid)) || StringFromGUID2(clsid, canonical, 64) == 0) return Utf8(text);
  return Utf8(std::u16string(canonical));
}

// One product of the map document: its values under JSON keys, in the table's column order
// first (name, type, integration, description), then the rest in document order; the type a
// number, the flags booleans.
json ProductValues(const XmlElement& product) {
  json values = json::object();
  // Setting the four keys first fixes their place, since a later assignment to an existing key
  // does not move it. It also ensures that they exist: RunMap reads them through const objects,
  // where operator[] on a missing key is undefined behaviour.
  for (const char* first : {"productName", "extensionId", "integration", "description"}) values[first] = "";
  // A field that occurs twice overwrites its earlier value, so the last one counts.
  for (const XmlElement& field : product.children) {
    if (field.name == "Manufacturer") continue;  // the group's key
    const std::string key = JsonKey(field.name);
    if (key == "extensionId")
      values[key] = NumberOrText(field.text);
    else if (key.starts_with("supports") || key.starts_with("is"))
      values[key] = field.text == "1" || field.text == "true" ? json(true)
                    : field.text == "0" || field.text == "false" ? json(false)
                                                                 : json(field.text);
    else
      values[key] = field.text;
  }
  return values;
}

// The structured lines of one extension's dependency report: below the three header lines,
// "driver | version | file" for a driver that answered, "driver | | File not found" for one
// that did not.
void AddDependencyLines(ULONG type, const std::string& report, json& lines) {
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    // Lets a last line without a line feed through. For "a\nb" the second round has start 2 and
    // end 3; start then becomes 4, beyond the size, and the loop ends.
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    start = end + 1;
    // Splitting at LF leaves the CR at the end of a line for CR LF and at the start of the next
    // for LF CR, so it is removed wherever it stands.
    std::erase(line, '\r');
    const std::size_t first = line.find(" | ");
    if (first == std::string::npos) continue;  // a header line
    const auto trimmed = [](std::string text) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      const std::size_t from = text.find_first_not_of(' ');
      return from == std::string::npos ? std::string() : text.substr(from);
    };
    const std::string driver = trimmed(line.substr(0, first));
    const std::string rest = line.substr(first + 3);
    // Must come before the search for a second separator. For "abc | | File not found" the rest is
    // "| File not found", which has no blank before its bar, so it would be taken for a version.
    if (rest.ends_with("| File not found")) {
      lines.push_back(json{{"type", type}, {"driver", driver}, {"version", ""}, {"file", ""}, {"status", "file not found"}});
      continue;
    }
    // For "drv | 1.2 | C:\x" the rest is "1.2 | C:\x", which splits into version 1.2 and file
    // C:\x. Without a second separator the whole rest is the version and the file stays empty.
    const std::size_t second = rest.find(" | ");
    const std::string version = trimmed(second == std::string::npos ? rest : rest.substr(0, second));
    const std::string file = second == std::string::npos ? std::string() : trimmed(rest.substr(second + 3));
    lines.push_back(json{{"type", type}, {"driver", driver}, {"version", version}, {"file", file}, {"status", "found"}});
  }
}

// The dependency lines of every type, in ascending type order as the manager gathers them.
json DependencyLines(ManagerSession& session) {
  json lines = json::array();
  const auto types = session.TypeList();
  // Without a type list the result is an empty array, not null, so the JSON output keeps its
  // shape.
  if (!types) return lines;
  for (ULONG type : *types) {
    IExtensionInfo* object = session.InfoObject(type);
    if (object == nullptr) continue;
    UniqueBstr report;
    // Called directly instead of through session.Text, so that the HRESULT can be written into the
    // line's status. A type that fails yields one line with an empty driver, and the loop goes on
    // to the next type.
    const HRESULT hr = object->GetExtensionDependencyInfo(report.put());
    if (FAILED(hr)) {
      lines.push_back(json{{"type", type}, {"driver", ""}, {"version", ""}, {"file", ""},
                           {"status", "failed: " + HResultText(hr)}});
      continue;
    }
    AddDependencyLines(type, Utf8(report.get()), lines);
  }
  return lines;
}

}  // namespace

// Sets the pattern of the commands below: an Outcome gathers failures, a ManagerSession reports
// into it, and every return takes the exit code from it. Rows are collected as JSON first, and the
// table is built from them, so both forms show the same values.
int RunTypes(bool asJson) {
  Outcome outcome;
  // The session is given a reference to outcome, so outcome is declared first and is destroyed
  // last.
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  const auto types = session.TypeList();
  if (!types) return outcome.ExitCode();
  json rows = json::array();
  for (ULONG type : *types) rows.push_back(TypeRow(session, type));
  if (asJson) {
    PrintJson(rows);
    return outcome.ExitCode();
  }
  std::vector<std::vector<std::string>> table;
  for (const json& row : rows)
    table.push_back({CellText(row["type"]), CellText(row["name"]), CellText(row["manufacturer"]),
                     CellText(row["installed"]), CellText(row["maxInstances"]), CellText(row["extensionGuid"])});
  PrintTable({"TYPE", "NAME", "MANUFACTURER", "INSTALLED", "MAX INSTANCES", "EXTENSION GUID"}, table);
  std::printf("%s\n", Counted(rows.size(), "extension type").c_str());
  return outcome.ExitCode();
}

// Fills one JSON object, from which both output forms are made. The registry and the manager are
// asked first, and the type's information object only if nothing has failed by then; otherwise its
// fields stay null.
int RunInfo(ULONG type, bool asJson) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  IExtensionManager& manager = session.Manager();

  json info;
  info["type"] = type;
  // Shared by both registry reads below and used only when the read in question returned true.
  std::u16string text;
  // For type 12 this is the catalogue key followed by \Type12.
  const std::u16string key = std::u16string(kCatalogueKey) + u"\\Type" + Utf16(std::to_string(type));
  // A value that could not be read becomes null, which keeps it distinct from one that is present
  // but empty.
  info["registryName"] = ReadRegistryText(HKEY_LOCAL_MACHINE, key, u"ExtensionName", text) ? json(Utf8(text)) : json();
  info["extensionInfoClsid"] =
      ReadRegistryText(HKEY_LOCAL_MACHINE, key, u"ExtensionInfoCLSID", text) ? json(CanonicalGuid(text)) : json();
  info["name"] = session.Text(CallName("GetExtensionName", type),
                              [&](BSTR* out) { return manager.GetExtensionName(type, out); });
  // The table's order: what the type's own information object answers is filled in below.
  info["manufacturer"] = nullptr;
  info["installed"] = session.Flag(CallName("GetExtensionInstalled", type),
                                   [&](VARIANT_BOOL* out) { return manager.GetExtensionInstalled(type, out); });
  info["maxInstances"] = session.Number(CallName("GetMaxInstance", type),
                                        [&](ULONG* out) { return manager.GetMaxInstance(type, out); });
  info["extensionGuid"] = session.Text(CallName("GetExtensionGuid", type),
                                       [&](BSTR* out) { return manager.GetExtensionGuid(type, out); });
  info["helpersGuid"] = nullptr;
  info["discoveryGuid"] = session.Text(CallName("GetDiscoveryGuid", type),
                                       [&](BSTR* out) { return manager.GetDiscoveryGuid(type, out); });
  info["fwueGuid"] =
      session.Text(CallName("GetFWUEGuid", type), [&](BSTR* out) { return manager.GetFWUEGuid(type, out); });
  info["unitSpecificationsFile"] = nullptr;
  info["addUnitCaps"] = session.Text(CallName("GetAddUnitActiveXXmlCapsString", type), [&](BSTR* out) {
    return manager.GetAddUnitActiveXXmlCapsString(type, out);
  });
  info["dependencyInfo"] = nullptr;
  // Taken before the information object is asked, so a failure in one of its calls prints no type
  // explanation further down.
  const bool managerFailed = outcome.AnyFailed();
  // The manager's interface has no method for these: the type's own information object answers.
  if (IExtensionInfo* object = managerFailed ? nullptr : session.InfoObject(type)) {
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
  if (managerFailed) session.ExplainTypeFailure(type);
  if (asJson) {
    // A copy, so the report text in info stays as it was. Assigning to the existing key keeps its
    // position in the output.
    json printed = info;
    // The report as structured lines, as 'deps --json' gives them.
    if (info["dependencyInfo"].is_string()) {
      json lines = json::array();
      AddDependencyLines(type, info["dependencyInfo"].get<std::string>(), lines);
      printed["dependencyInfo"] = std::move(lines);
    }
    PrintJson(printed);
    return outcome.ExitCode();
  }
  // The keys must match those set above. info is not const, so looking up a misspelt key would add
  // a null entry and print that instead of failing.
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
  // Carriage returns are dropped for the terminal form only; the string values in the JSON form
  // keep theirs.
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
  // Null means that the call gave no document. The explanation is asked for here because a type
  // number given by the user can be the cause.
  if (document.is_null()) {
    session.ExplainTypeFailure(type);
    return outcome.ExitCode();
  }
  const std::string text = document.get<std::string>();
  // Handled before any parsing, so the raw form also shows a document that the structured forms
  // would reject.
  if (raw) {
    if (asJson)
      PrintJson(json{{"type", type}, {"document", text}});
    else
      std::printf("%s\n", text.c_str());
    return outcome.ExitCode();
  }
  const auto values = CapabilityValues(text);
  if (!values) {
    // The message carries the document itself, since the table cannot be shown.
    outcome.Failed("the capability document of type " + std::to_string(type) + " is not well-formed: " + text);
    return outcome.ExitCode();
  }
  if (asJson) {
    PrintJson(json{{"type", type}, {"capabilities", *values}});
    return outcome.ExitCode();
  }
  std::vector<std::vector<std::string>> table;
  for (const json& value : *values) table.push_back({CellText(value["name"]), CellText(value["value"])});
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
  if (raw) {
    if (asJson)
      PrintJson(json{{"document", text}});
    else
      std::printf("%s\n", text.c_str());
    return outcome.ExitCode();
  }
  const auto root = ReadXmlDocument(text);
  // Another root name is refused like broken XML, because the grouping below relies on the
  // children being products.
  if (!root || root->name != "UnitManufacturerProductMap") {
    outcome.Failed("the manufacturer/product map is not well-formed");
    return outcome.ExitCode();
  }
  // Grouped in the map's own order: manufacturers as they come, products within each as they come.
  json manufacturers = json::array();
  // Maps a manufacturer to its position in the array. A position stays valid when push_back moves
  // the elements, which a stored pointer would not.
  std::map<std::string, std::size_t> indexOf;
  std::size_t productCount = 0;
  for (const XmlElement& product : root->children) {
    // Stays empty for a product without a Manufacturer field, so such products form a group of
    // their own.
    std::string maker;
    for (const XmlElement& field : product.children)
      if (field.name == "Manufacturer") maker = field.text;
    // emplace leaves an existing entry alone, and the size passed in is the index that a new group
    // is about to get. For makers X, Y, X the positions are 0, 1 and 0 again, which gives two
    // groups for three products.
    auto [it, added] = indexOf.emplace(maker, manufacturers.size());
    if (added) manufacturers.push_back(json{{"manufacturer", maker}, {"productCount", 0}, {"products", json::array()}});
    // Taken only after a possible push_back, which could move the groups and leave an earlier
    // reference dangling.
    json& group = manufacturers[it->second];
    group["products"].push_back(ProductValues(product));
    // Follows the array's length after every insertion. The 0 written at creation only puts the
    // key ahead of the products in the output.
    group["productCount"] = group["products"].size();
    ++productCount;
  }
  if (asJson) {
    PrintJson(json{{"manufacturers", manufacturers},
                   {"productCount", productCount},
                   {"manufacturerCount", manufacturers.size()}});
    return outcome.ExitCode();
  }
  for (const json& group : manufacturers) {
    const std::string maker = group["manufacturer"].get<std::string>();
    std::printf("%s (%zu)\n", maker.empty() ? "(no manufacturer)" : maker.c_str(), group["products"].size());
    std::vector<std::vector<std::string>> table;
    for (const json& product : group["products"])
      table.push_back({"  " + CellText(product["productName"]), CellText(product["extensionId"]),
                       CellText(product["integration"]), CellText(product["description"])});
    PrintTable({"  PRODUCT", "TYPE", "INTEGRATION", "DESCRIPTION"}, table);
  }
  std::printf("%s from %s\n", Counted(productCount, "product").c_str(),
              Counted(manufacturers.size(), "manufacturer").c_str());
  return outcome.ExitCode();
}

int RunDeps(bool asJson) {
  Outcome outcome;
  ManagerSession session(outcome);
  if (!session.Ready()) return outcome.ExitCode();
  // Fetched for the JSON form as well, although that form does not use the text: if this call
  // fails, the command ends here either way.
  const json report = session.Text("GetExtensionsDependencyInfo", [&](BSTR* out) {
    return session.Manager().GetExtensionsDependencyInfo(out);
  });
  if (report.is_null()) return outcome.ExitCode();
  if (asJson) {
    // The combined text does not go through the line parser. Each type is asked again, so that
    // every line can name the type it belongs to.
    PrintJson(json{{"lines", DependencyLines(session)}});
    return outcome.ExitCode();
  }
  const std::string text = WithoutCarriageReturns(report.get<std::string>());
  // Carriage returns are gone by now, so a report made of nothing but line ends counts as empty
  // too.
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
  // The library turns a list of pairs that start with a string into an object. Braced lists are
  // evaluated left to right, so the three calls run in this order, and a path that fails does not
  // keep the others from being asked for.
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
  PrintFields({{"extensions", CellText(paths["extensions"])},
               {"camera files", CellText(paths["cameraFiles"])},
               {"Generic Plus drivers", CellText(paths["genericPlusDrivers"])}});
  return outcome.ExitCode();
}

}  // namespace extinfo
