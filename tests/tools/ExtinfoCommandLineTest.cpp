// The command line of extinfo: help forms, usage errors and their exit statuses, as a user meets
// them from a shell.

#include <ostream>

#include <gtest/gtest.h>

#include "ToolRunner.h"

namespace extinfo::test {
namespace {

// Checks which exit status and which stream the tool uses for help requests and for malformed
// command lines. Two parameterised suites share this type, whose arguments are the words after the
// tool's name: help must end with status 0 and text on standard output, misuse with status 2 and
// text on standard error. Each installation is made with false, which leaves the module
// unregistered, so a bad command line that slipped through to the module would fail differently
// and be noticed.
struct Case {
  const char* name;
  std::vector<std::string> arguments;
};

// Cases are named in test output by their name alone.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// GoogleTest appends this to the test's name, so names must be unique within a suite and hold only
// letters, digits or underscores.
std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class HelpForm : public testing::TestWithParam<Case> {};

TEST_P(HelpForm, PrintsUsageOnStandardOutputAndExitsZero) {
  const ToolInstallation installation("help", false);
  const ToolResult result = installation.Run(GetParam().arguments);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Usage: extinfo"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
}

// "create --help" lacks the port that create otherwise demands (see CreateWithoutPort), so help
// must be recognised before required options are checked.
INSTANTIATE_TEST_SUITE_P(Extinfo, HelpForm,
                         testing::Values(Case{"DashDashHelp", {"--help"}}, Case{"HelpCommand", {"help"}},
                                         Case{"CommandHelp", {"types", "--help"}},
                                         Case{"EncryptHelp", {"encrypt", "--help"}},
                                         Case{"CreateHelp", {"create", "--help"}}),
                         CaseName);

TEST(ExtinfoHelp, ListsEveryCommand) {
  const ToolInstallation installation("help-commands", false);
  const ToolResult result = installation.Run({"help"});
  // The two blanks before and the blank or comma after keep "unregister" from passing for
  // "register" and "debug-commands" for "debug".
  for (const char* command : {"register", "unregister", "types", "info", "caps", "map", "deps", "paths", "encrypt",
                              "instances", "create", "delete", "debug", "debug-commands"})
    EXPECT_TRUE(result.out.find(std::string("  ") + command + " ") != std::string::npos ||
                result.out.find(std::string("  ") + command + ",") != std::string::npos)
        << command;
}

class UsageError : public testing::TestWithParam<Case> {};

// A usage error reaches no module: it is reported on standard error with status 2, before any
// registry store or module is touched.
TEST_P(UsageError, IsReportedOnStandardErrorWithStatusTwo) {
  const ToolInstallation installation("usage", false);
  const ToolResult result = installation.Run(GetParam().arguments);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("extinfo: "), std::string::npos) << result.err;
}

// Several numbers would pass a careless parser: 4294967296 is 2^32 and becomes 0 when cut to 32
// bits, while 18446744073709551620 is 2^64 + 4 and wraps to 4.
INSTANTIATE_TEST_SUITE_P(
    Extinfo, UsageError,
    testing::Values(Case{"NoCommand", {}}, Case{"UnknownCommand", {"frobnicate"}},
                    Case{"MissingType", {"caps"}}, Case{"TypeBeyondThirtyTwoBits", {"caps", "4294967296"}},
                    Case{"TypeBeyondSixtyFourBits", {"caps", "18446744073709551620"}},
                    Case{"NegativeType", {"info", "-1"}}, Case{"SignedType", {"caps", "+4"}},
                    Case{"TypeWithTrailingText", {"caps", "4x"}}, Case{"TypeWithLeadingBlank", {"caps", " 4"}},
                    Case{"CreateWithoutPort", {"create", "4"}}, Case{"PortNotANumber", {"create", "4", "--port", "x"}},
                    Case{"DeleteWithoutGuid", {"delete", "4"}}, Case{"ExtraArgument", {"types", "4"}},
                    Case{"PasswordOnTheCommandLine", {"encrypt", "secret"}}),
    CaseName);

TEST(ExtinfoUsage, NamesTheRefusedTypeArgument) {
  const ToolInstallation installation("usage-type", false);
  // This is 2^32 + 4, so truncation would turn it into type 4; the message must quote it as typed.
  const ToolResult result = installation.Run({"caps", "4294967300"});
  EXPECT_NE(result.err.find("not an extension type number: 4294967300"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace extinfo::test
