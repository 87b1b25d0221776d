// extinfo-demo: lays the sample installation out in a folder of its own, makes its key pair once
// and shows the same output on every run.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "ToolRunner.h"
#include "support/TestProcess.h"

namespace extinfo::test {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 0777) : 0u;
}

TEST(ExtinfoDemo, RunsTwiceWithTheSameOutputAndKeepsItsKeyPair) {
  const std::string folder = MakeTempSubfolder("demo") + "/state";
  // The demo's own registry file is used, whatever the caller's environment names.
  const ToolResult first = RunProgram(EXTINFO_DEMO_SCRIPT, {folder}, "", folder + "/elsewhere.db");
  ASSERT_TRUE(fs::exists(folder + "/keys/private.der")) << first.out << first.err;
  const std::string privateKey = ReadBytes(folder + "/keys/private.der");
  const ToolResult second = RunProgram(EXTINFO_DEMO_SCRIPT, {folder}, "", folder + "/elsewhere.db");

  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, first.err);
  EXPECT_EQ(ReadBytes(folder + "/keys/private.der"), privateKey);
  EXPECT_EQ(ModeOf(folder + "/keys/private.der"), 0600u);
  EXPECT_EQ(ModeOf(folder + "/keys/public.der"), 0600u);
  EXPECT_FALSE(fs::exists(folder + "/elsewhere.db"));

  EXPECT_NE(first.out.find("registry:     " + folder + "/registry.db\n"), std::string::npos) << first.out;
  for (const char* step : {"\n$ extinfo types\n", "\n$ extinfo caps 4\n", "\n$ extinfo map\n", "\n$ extinfo deps\n",
                           "\n$ extinfo create 4 ", "\n$ extinfo instances 4\n", "\n$ echo secret | extinfo encrypt\n"})
    EXPECT_NE(first.out.find(step), std::string::npos) << step;
  // The installed state follows the laid-out sample: Axis has its driver file.
  EXPECT_NE(first.out.find("\n4     AXIS "), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("AcmeCam              | 2.1.0.7 |"), std::string::npos) << first.out;

  // The laid-out installation: the sample's files and the module copy, nothing of the build.
  const std::string installation = folder + "/installation/";
  EXPECT_TRUE(fs::is_regular_file(installation + "ExtensionInfo.so"));
  EXPECT_TRUE(fs::is_regular_file(installation + "AxisExtension.dll"));
  EXPECT_TRUE(fs::is_regular_file(installation + "Drivers/Acme/AcmeCam.cam2"));
  EXPECT_FALSE(fs::exists(installation + "CMakeLists.txt"));
  EXPECT_FALSE(fs::exists(installation + "TollixExtension.dll"));
}

// Options are never taken for the folder: --help describes the demo and touches nothing, any other
// option or a second folder is a usage error. Run from the test's own working folder, in which a
// folder named after the argument would appear.
TEST(ExtinfoDemo, TakesNoOptionForItsFolder) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* out;  // expected on standard output
    const char* err;  // expected on standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: extinfo-demo [FOLDER]\n", ""},
      {{"-h"}, 0, "Usage: extinfo-demo [FOLDER]\n", ""},
      {{"--verbose"}, 2, "", "extinfo-demo: unknown option: --verbose\nRun 'extinfo-demo --help' for usage.\n"},
      {{"one", "two"}, 2, "", "extinfo-demo: one folder at most, got 2: one two\n"},
  };
  const std::string sandbox = MakeTempSubfolder("demo-options");
  const fs::path previous = fs::current_path();
  fs::current_path(sandbox);
  for (const Case& c : cases) {
    const std::string shown = c.arguments.front();
    const ToolResult result = RunProgram(EXTINFO_DEMO_SCRIPT, c.arguments, "", sandbox + "/registry.db");
    EXPECT_EQ(result.exitCode, c.exitCode) << shown << "\n" << result.out << result.err;
    EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << shown << "\n" << result.out;
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << shown << "\n" << result.err;
    EXPECT_EQ(result.out.find("ExtensionInfo demo"), std::string::npos) << shown;
  }
  fs::current_path(previous);
  // Nothing was laid out, registered or made: the folder holds what the runs themselves wrote.
  for (const auto& entry : fs::directory_iterator(sandbox)) ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
}  // namespace extinfo::test
