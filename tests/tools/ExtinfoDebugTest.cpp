// extinfo debug and debug-commands: the module's diagnostics exports, reached through the module
// that the manager class is registered with, and its console text shown through a listener.

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace extinfo::test {
namespace {

using nlohmann::json;

// The program's file name as the system names the process: "extinfo", on Windows "extinfo.exe".
const std::string kProgram = std::filesystem::path(EXTINFO_TOOL).filename().string();

TEST(ExtinfoDebug, ListsTheDebugItemsOfTheModule) {
  const ToolInstallation installation("debug-list");
  const ToolResult result = installation.Run({"debug", "?"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Available debugging in " + kProgram + " for " + kProgram + ":"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Exception"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
}

TEST(ExtinfoDebug, RaisesALevelByNameAndShowsTheModulesLine) {
  const ToolInstallation installation("debug-raise");
  const ToolResult result = installation.Run({"debug", "exception+"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Debug: Exception(2) in " + kProgram + " for " + kProgram + "\n"), std::string::npos) << result.out;
  const json parsed = json::parse(installation.Run({"debug", "exception+", "--json"}).out);
  EXPECT_EQ(parsed["result"], 1);
  // The console's lines may carry the time of day: each run has its own.
  EXPECT_NE(parsed["console"].get<std::string>().find("Debug: Exception(2) in " + kProgram + " for " + kProgram + "\n"), std::string::npos);
}

TEST(ExtinfoDebug, ANameThatMatchesNoItemIsAFailure) {
  const ToolInstallation installation("debug-unknown");
  const ToolResult result = installation.Run({"debug", "NoSuchItem"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Module_ParseDebugArg(NoSuchItem) returned 0"), std::string::npos) << result.err;
}

TEST(ExtinfoDebug, AnUnregisteredModuleIsNotLoaded) {
  const ToolInstallation installation("debug-unregistered", false);
  const ToolResult result = installation.Run({"debug", "?"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("REGDB_E_CLASSNOTREG (0x80040154)"), std::string::npos) << result.err;
}

TEST(ExtinfoDebugCommands, TheModuleRegistersNone) {
  const ToolInstallation installation("debug-commands");
  const ToolResult result = installation.Run({"debug-commands"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // An empty list is a sentence for people but an empty array in JSON, so a script can still parse
  // it.
  EXPECT_EQ(result.out, "(the module has no module-specific debug commands)\n");
  EXPECT_EQ(installation.Run({"debug-commands", "--json"}).out, "[]\n");
}

}  // namespace
}  // namespace extinfo::test
