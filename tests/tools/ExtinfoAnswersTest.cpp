// extinfo against a laid-out installation: what it prints, the exit status of a success and of a
// failed call, and JSON that carries the same values as the table.

#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace extinfo::test {
namespace {

using nlohmann::ordered_json;

// How a table shows a JSON value.
std::string Cell(const ordered_json& value) {
  // Turns a parsed JSON value into the text expected in a table cell, so one comparison covers
  // both output forms: null becomes "-", true becomes "yes", 443 becomes "443".
  if (value.is_null()) return "-";
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  // Strings are unwrapped here because dump() would keep the JSON quotes, giving "\"AXIS\"" where
  // the table prints AXIS.
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

TEST(ExtinfoTypes, ListsTheCatalogueWithTheInstalledStateOfTheLaidOutInstallation) {
  const ToolInstallation installation("types");
  const ToolResult result = installation.Run({"types"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The leading newline in the pattern ties the match to a whole line; a total of 122 would
  // otherwise end with the same text.
  EXPECT_TRUE(result.out.ends_with("\n22 extension types\n")) << result.out;
  const auto rows = TableCells(result.out);
  ASSERT_EQ(rows.size(), 23u);  // 22 types and the count line
  // Rows written from the catalogue: type, name, manufacturer, installed, max instances, GUID.
  const std::vector<std::vector<std::string>> expected = {
      {"4", "AXIS", "Axis", "yes", "1", "{96CA8B74-22D0-401A-9733-D279E7287096}"},
      {"5", "UPnP", "", "no", "0", "{00000000-0000-0000-0000-000000000000}"},
      {"7", "Interlogix MPEG-4", "Interlogix", "yes", "10", "{459697FF-8F44-45A1-8295-B162DB548B59}"},
      {"27", "Tollix", "Tollix", "no", "1", "{1B04D89C-79B2-469F-980F-3428278FF2C2}"},
  };
  for (const auto& row : expected) {
    bool found = false;
    // The six cells must match together in one printed row. The position of the row is left open,
    // so reordering the catalogue does not fail this check.
    for (const auto& printed : rows) found = found || printed == row;
    EXPECT_TRUE(found) << "row of type " << row[0] << "\n" << result.out;
  }
  // The list alias gives the same answer.
  EXPECT_EQ(installation.Run({"list"}).out, result.out);
}

TEST(ExtinfoTypes, JsonCarriesTheValuesOfTheTable) {
  const ToolInstallation installation("types-json");
  const ToolResult table = installation.Run({"types"});
  const ToolResult json = installation.Run({"types", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const ordered_json parsed = ordered_json::parse(json.out);
  const auto rows = TableCells(table.out);
  // The table has one row more than the JSON array, its closing count line. The check is an ASSERT
  // because the loop below indexes rows by the JSON position.
  ASSERT_EQ(parsed.size() + 1, rows.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const ordered_json& row = parsed[i];
    // Row i of the table must belong to entry i of the array, so this also fixes the order of the
    // two outputs. The entry is const, and operator[] on a const JSON object requires the key to
    // exist.
    EXPECT_EQ((std::vector<std::string>{Cell(row["type"]), Cell(row["name"]), Cell(row["manufacturer"]),
                                        Cell(row["installed"]), Cell(row["maxInstances"]), Cell(row["extensionGuid"])}),
              rows[i]);
  }
  // Cell flattens types: the number 4 and the string "4" give the same cell text. The JSON types
  // therefore need checks of their own.
  EXPECT_TRUE(parsed[2]["type"].is_number());
  EXPECT_TRUE(parsed[2]["installed"].is_boolean());
}

TEST(ExtinfoInfo, ShowsTheAnswersOfTheManagerAndOfTheTypesInformationObject) {
  const ToolInstallation installation("info");
  const ToolResult json = installation.Run({"info", "4", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const ordered_json info = ordered_json::parse(json.out);
  EXPECT_EQ(info["name"], "AXIS");
  EXPECT_EQ(info["manufacturer"], "Axis");
  EXPECT_EQ(info["installed"], true);
  EXPECT_EQ(info["maxInstances"], 1);
  EXPECT_EQ(info["extensionGuid"], "{96CA8B74-22D0-401A-9733-D279E7287096}");
  EXPECT_EQ(info["helpersGuid"], "{63EA481F-28B7-414F-B066-1133DDC50BFE}");
  EXPECT_EQ(info["discoveryGuid"], "{F56AF111-BE99-4CB6-ACA2-BC194ABBF08E}");
  EXPECT_EQ(info["fwueGuid"], "{F55A507F-8172-4D97-9BEB-F3F7E1957253}");
  EXPECT_EQ(info["unitSpecificationsFile"], "AxisExtension.xml");
  const ToolResult table = installation.Run({"info", "4"});
  // The padding after the label is part of the expected text, so a change of the label column's
  // width has to be repeated here and in the next check.
  EXPECT_NE(table.out.find("manufacturer:             Axis\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("unit specification file:  AxisExtension.xml\n"), std::string::npos) << table.out;
}

TEST(ExtinfoCaps, TableRawAndJsonShowOneDocument) {
  const ToolInstallation installation("caps");
  const ToolResult raw = installation.Run({"caps", "4", "--raw"});
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  // The raw form is compared in full, including element order and the single closing newline. The
  // JSON checks further down rely on the values seen here.
  EXPECT_EQ(raw.out,
            "<AddUnitActiveXXmlCaps><IPAddress>1</IPAddress><IPRange>1</IPRange><CmdPort>1</CmdPort>"
            "<CmdPortRange>1</CmdPortRange><DiscPort>0</DiscPort><SSL>1</SSL><DefCredentials>1</DefCredentials>"
            "<Username>1</Username><Password>1</Password><CmdPortDef>80</CmdPortDef><DiscPortDef>0</DiscPortDef>"
            "<SCmdPortDef>443</SCmdPortDef></AddUnitActiveXXmlCaps>\n");
  const ordered_json caps = ordered_json::parse(installation.Run({"caps", "4", "--json"}).out);
  EXPECT_EQ(caps["type"], 4);
  const ordered_json& values = caps["capabilities"];
  // Looks an entry up by name, since the capabilities are an array of name and value pairs rather
  // than an object. The deduced return type is a plain ordered_json, so the caller gets a copy.
  const auto value = [&](const std::string& name) {
    for (const ordered_json& entry : values)
      if (entry["name"] == name) return entry["value"];
    // An absent name gives a null value, which equals none of the expected values, so the
    // comparison fails with a readable message.
    return ordered_json();
  };
  // Flags change type on the way from XML to JSON: the raw 1 of SSL becomes true and the raw 0 of
  // DiscPort becomes false, while the port 443 stays a number.
  EXPECT_EQ(value("SSL"), true);
  EXPECT_EQ(value("DiscPort"), false);
  EXPECT_EQ(value("SCmdPortDef"), 443);
  const auto rows = TableCells(installation.Run({"caps", "4"}).out);
  // Unlike the table of types, this one has no count line, so the sizes are equal. The ASSERT
  // keeps rows[i] in range in the loop below.
  ASSERT_EQ(rows.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(rows[i], (std::vector<std::string>{values[i]["name"].get<std::string>(), Cell(values[i]["value"])}));
}

TEST(ExtinfoPaths, ReportsTheFoldersOfTheLaidOutInstallation) {
  const ToolInstallation installation("paths");
  const ToolResult result = installation.Run({"paths", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // canonical resolves symbolic links, so the expectation holds the real path even when the
  // temporary folder is reached through a link. It throws if the folder does not exist, so the
  // installation has to be laid out first.
  const std::string folder = std::filesystem::canonical(installation.Folder()).string() + "/installation/";
  const ordered_json paths = ordered_json::parse(result.out);
  // The closing slash of each folder belongs to the expected value.
  EXPECT_EQ(paths["extensions"], SystemPath(folder));
  EXPECT_EQ(paths["cameraFiles"], SystemPath(folder + "Cam Files/"));
  EXPECT_EQ(paths["genericPlusDrivers"], SystemPath(folder + "Drivers/"));
}

TEST(ExtinfoDeps, ShowsTheGenericPlusDriversOfTheSample) {
  const ToolInstallation installation("deps");
  const ToolResult result = installation.Run({"deps"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("AcmeCam              | 2.1.0.7 | AcmeDriver.so (Acme NC and ND series)\n"),
            std::string::npos)
      << result.out;
  // Carriage returns must not reach the output, whatever line ends the source of the driver list
  // uses.
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
  const ordered_json json = ordered_json::parse(installation.Run({"deps", "--json"}).out);
  ASSERT_EQ(json["lines"].size(), 4u) << json.dump();
  // ordered_json keeps its members in a sequence and compares them in order, so this fixes the
  // order of the keys as well as their values, and an additional key would fail it.
  EXPECT_EQ(json["lines"][0], ordered_json::parse(R"j({"type":31,"driver":"AcmeCam","version":"2.1.0.7",)j"
                                                  R"j("file":"AcmeDriver.so (Acme NC and ND series)","status":"found"})j"));
  // A driver whose file is missing is still listed, with its own status, and the table run above
  // exits with 0 all the same.
  EXPECT_EQ(json["lines"][1]["driver"], "AcmeSpeedDome");
  EXPECT_EQ(json["lines"][1]["status"], "file not found");
}

TEST(ExtinfoFailures, AFailedCallShowsItsHResultByNameAndExitsOne) {
  const ToolInstallation installation("failed-call");
  const ToolResult result = installation.Run({"caps", "2"});  // no type 2 in the catalogue
  EXPECT_EQ(result.exitCode, 1);
  // Standard output stays empty on a failure, so a script that reads it never takes an error
  // message for data.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "extinfo: GetAddUnitActiveXXmlCapsString(2): E_FAIL (0x80004005)\n"
            "extinfo: type 2 is not in the catalogue: 'extinfo types' lists the types\n");
}

TEST(ExtinfoFailures, AnUnregisteredModuleIsReportedWithTheWayOut) {
  // With false as the second argument the installation starts without a registered module, which
  // is the state this case is about.
  const ToolInstallation installation("unregistered", false);
  const ToolResult result = installation.Run({"types"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("CoCreateInstance(CLSID_ExtensionManager): REGDB_E_CLASSNOTREG (0x80040154)"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("extinfo register"), std::string::npos);
}

struct RegistrationCase {
  const char* name;
  // One of three keywords that the test body replaces with a path. The paths lie in an
  // installation folder that exists only once the test runs, after the parameters have been built.
  // Other text would be used as a path unchanged.
  std::string module;
  // A part of the error output that must appear; the text around it is not compared.
  std::string expected;
};

// Cases are named in test output by their name alone.
void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

class ExtinfoRegistration : public testing::TestWithParam<RegistrationCase> {};

TEST_P(ExtinfoRegistration, AModuleThatCannotBeRegisteredIsReportedAsTheRegistrationToolWordsIt) {
  const ToolInstallation installation("register-bad", false);
  std::string module = GetParam().module;
  if (module == "not-a-library") {
    module = installation.Folder() + "/installation/AxisExtension.dll";  // a placeholder text file
  } else if (module == "missing") {
    // The folder itself is absent too, so the load fails because nothing is found, not because of
    // what the file holds.
    module = installation.Folder() + "/nonexistent/ExtensionInfo.so";
  } else if (module == "no-entry-point") {
    // This file gets past loading, so the failure comes from the later step, the lookup of
    // DllRegisterServer.
    module = BuildFile(EXTINFO_LIBRARY_WITHOUT_ENTRY_POINTS);
  }
  const ToolResult result = installation.Run({"register", module});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().expected), std::string::npos) << result.err;
}

// The expected codes are Win32 errors in HRESULT form, the error number in the low 16 bits below
// 0x8007: 126 gives 0x8007007E, 193 gives 0x800700C1 and 127 gives 0x8007007F. GoogleTest needs
// the case names to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Extinfo, ExtinfoRegistration,
    testing::Values(
        RegistrationCase{"MissingFile", "missing", "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) (0x8007007E)"},
        RegistrationCase{"NotALibrary", "not-a-library", "failed to load: HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) (0x800700C1)"},
        RegistrationCase{"NoEntryPoint", "no-entry-point",
                         "the entry-point DllRegisterServer was not found: HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) (0x8007007F)"}),
    [](const testing::TestParamInfo<RegistrationCase>& info) { return std::string(info.param.name); });

TEST(ExtinfoRegistrationRoundTrip, UnregisterRemovesWhatRegisterWrote) {
  const ToolInstallation installation("register-round-trip", false);
  const ToolResult registered = installation.Run({"register", installation.ModuleCopy()});
  ASSERT_EQ(registered.exitCode, 0) << registered.err;
  // The module as it was named.
  EXPECT_EQ(registered.out, "DllRegisterServer in " + installation.ModuleCopy() + " succeeded.\n");
  // Shows that the registration took effect. Without this step, the failing call at the end could
  // not be credited to unregister.
  EXPECT_EQ(installation.Run({"types"}).exitCode, 0);
  const ToolResult unregistered = installation.Run({"unregister", installation.ModuleCopy()});
  ASSERT_EQ(unregistered.exitCode, 0) << unregistered.err;
  EXPECT_EQ(installation.Run({"types"}).exitCode, 1);
}

// register and unregister without a module take EXTINFO_MODULE's, else the module installed
// beside the program; never the module of the tree the program was built in, so that a copied
// or installed program cannot replace the user's registration with a module of the build machine.
struct DefaultModuleCase {
  const char* name;
  // Whether the test copies the module to its installed place relative to the copied program's
  // folder.
  bool moduleBesideTheProgram;
  // Whether EXTINFO_MODULE is set for the register run.
  bool moduleVariable;
};
void PrintTo(const DefaultModuleCase& c, std::ostream* os) { *os << c.name; }

class ExtinfoDefaultModule : public testing::TestWithParam<DefaultModuleCase> {};

TEST_P(ExtinfoDefaultModule, IsTheNamedOrTheInstalledModuleAndNeverTheBuildTreesOne) {
  namespace fs = std::filesystem;
  const ToolInstallation installation("default-module", false);
  // The program copied out of the build tree, as an installation holds it.
  const fs::path bin = fs::path(installation.Folder()) / "bin";
  // The folder has to exist before the copy, and before canonical is called on it below.
  fs::create_directories(bin);
  const fs::path program = bin / fs::path(EXTINFO_TOOL).filename();
  fs::copy_file(BuildFile(EXTINFO_TOOL), program);
  // Only the bin folder goes through canonical, because the module may not exist yet; the relative
  // part is appended as text. The same string later serves as the copy's target and as the path
  // expected in the messages.
  const std::string installed = SystemPath(fs::canonical(bin).string() + "/" + EXTINFO_INSTALLED_MODULE_FROM_BINDIR);
  if (GetParam().moduleBesideTheProgram) {
    fs::create_directories(fs::path(installed).parent_path());
    fs::copy_file(installation.ModuleCopy(), installed);
  }
  std::vector<std::pair<std::string, std::string>> environment;
  if (GetParam().moduleVariable) environment.emplace_back("EXTINFO_MODULE", installation.ModuleCopy());

  // RunProgram is called directly because the copied program is under test. Both runs get the same
  // registry, so the second sees what the first wrote.
  const ToolResult registered = RunProgram(program.string(), {"register"}, "", installation.Registry(), environment);
  // EXTINFO_MODULE is not passed here even when register had it: once registered, the module must
  // be found through the registry alone.
  const ToolResult types = RunProgram(program.string(), {"types"}, "", installation.Registry());
  // The variable is tested first because it takes precedence: in the case where both modules are
  // present, the output must name the variable's module, not the one beside the program.
  if (GetParam().moduleVariable) {
    EXPECT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_EQ(registered.out, "DllRegisterServer in " + installation.ModuleCopy() + " succeeded.\n");
    EXPECT_EQ(types.exitCode, 0) << types.err;
  } else if (GetParam().moduleBesideTheProgram) {
    EXPECT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_EQ(registered.out, "DllRegisterServer in " + installed + " succeeded.\n");
    EXPECT_EQ(types.exitCode, 0) << types.err;
  } else {
    EXPECT_EQ(registered.exitCode, 1) << registered.out;
    // The message has to name the path beside the program, which shows where the tool looked when
    // it found no module there.
    EXPECT_NE(registered.err.find("The module \"" + installed + "\" failed to load"), std::string::npos)
        << registered.err;
    EXPECT_EQ(types.exitCode, 1) << "nothing may be registered: " << types.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Extinfo, ExtinfoDefaultModule,
                         testing::Values(DefaultModuleCase{"NoModuleBesideTheProgram", false, false},
                                         DefaultModuleCase{"TheModuleBesideTheProgram", true, false},
                                         DefaultModuleCase{"TheModuleTheVariableNames", true, true}),
                         [](const testing::TestParamInfo<DefaultModuleCase>& info) { return std::string(info.param.name); });

TEST(ExtinfoKeys, SettingsAreWrittenAndShown) {
  const ToolInstallation installation("keys");
  const ordered_json before = ordered_json::parse(installation.Run({"keys", "--json"}).out);
  // A setting that was never written is reported as null, which gives the later values a known
  // starting point.
  EXPECT_TRUE(before["privateKeyFile"].is_null());
  const std::string keys = MakeKeyPairIn(installation.Folder());
  const ToolResult set = installation.Run({"keys", "--private", keys + "/private.der", "--public", keys + "/public.der"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  // The run that writes the settings also prints them, so its output is checked before they are
  // read back.
  EXPECT_NE(set.out.find("private key file:  " + SystemPath(keys + "/private.der") + "\n"), std::string::npos)
      << set.out;
  // A separate process reads the settings back, so the values must have been stored outside the
  // run that set them.
  const ordered_json after = ordered_json::parse(installation.Run({"keys", "--json"}).out);
  EXPECT_EQ(after["privateKeyFile"], SystemPath(keys + "/private.der"));
  EXPECT_EQ(after["publicKeyFile"], SystemPath(keys + "/public.der"));
}

}  // namespace
}  // namespace extinfo::test
