// extinfo instances, create and delete through the sample helpers component: the answers, the
// component's error codes shown with their meaning, and JSON with the table's values.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace extinfo::test {
namespace {

using nlohmann::ordered_json;

// Upper-case hex in braces, the form extinfo prints, so the tests can compare its output with this
// text directly.
constexpr const char* kGuid = "{0D15EA5E-0000-4000-8000-0000000000A4}";

TEST(ExtinfoInstances, CreateListAndDeleteAnInstance) {
  const ToolInstallation installation("instances");
  const ToolResult created = installation.Run({"create", "4", "--guid", kGuid, "--port", "5000"});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  // The whole line is compared, so both the given GUID and the port must come back unchanged.
  EXPECT_EQ(created.out, std::string("created ") + kGuid + " (type 4, discovery port 5000)\n");

  const ToolResult table = installation.Run({"instances", "4"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  const auto rows = TableCells(table.out);
  // One row for the instance and one for the summary line, whose first cell holds the count.
  ASSERT_EQ(rows.size(), 2u) << table.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{kGuid, "5000"}));
  EXPECT_EQ(rows[1][0], "1 instance of type 4");
  const ordered_json json = ordered_json::parse(installation.Run({"instances", "4", "--json"}).out);
  // The port is a JSON number here, while the table's cell above is text.
  EXPECT_EQ(json, ordered_json::parse(std::string(R"([{"instanceGuid":")") + kGuid + R"(","discoveryPort":5000}])"));

  const ToolResult deleted = installation.Run({"delete", "4", kGuid});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
  // A type without instances is an empty array and not a failure, unlike the second deletion
  // below.
  EXPECT_EQ(installation.Run({"instances", "4", "--json"}).out, "[]\n");
  // Deleting it again is a failed call.
  const ToolResult again = installation.Run({"delete", "4", kGuid});
  EXPECT_EQ(again.exitCode, 1);
  // The code is the Win32 error 2 wrapped as an HRESULT: 0x80070000 + 2 = 0x80070002.
  EXPECT_NE(again.err.find("DeleteExtension(4): HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (0x80070002)"),
            std::string::npos)
      << again.err;
}

TEST(ExtinfoInstances, TheComponentChoosesAGuidWhenNoneIsGiven) {
  const ToolInstallation installation("instances-new-guid");
  const ToolResult created = installation.Run({"create", "4", "--port", "5001", "--json"});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  const ordered_json json = ordered_json::parse(created.out);
  const std::string guid = json["instanceGuid"];
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(guid.size(), 38u);
  // The GUID in the answer must be the one stored, not merely a well-formed one, so it is looked
  // up again by a separate run.
  EXPECT_EQ(ordered_json::parse(installation.Run({"instances", "4", "--json"}).out)[0]["instanceGuid"], guid);
}

struct RefusedCase {
  const char* name;
  // The complete command line, beginning with the command, because not every case is a create.
  std::vector<std::string> arguments;
  std::string message;
};

// Shows a case by its name in GoogleTest's messages.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedInstance : public testing::TestWithParam<RefusedCase> {};

// A refused instance is a failed call; the component's error code is shown with its meaning.
TEST_P(RefusedInstance, IsAFailureWithTheComponentsReason) {
  const ToolInstallation installation("instances-refused");
  // These two instances prepare the cases: type 4 then has as many as it allows, and type 7
  // already uses the GUID. That both succeed shows that a GUID must be unique only within its
  // type. Type 8 gets none, so its refusals come from the arguments alone.
  ASSERT_EQ(installation.Run({"create", "4", "--guid", kGuid, "--port", "5000"}).exitCode, 0);
  ASSERT_EQ(installation.Run({"create", "7", "--guid", kGuid, "--port", "5000"}).exitCode, 0);
  const ToolResult result = installation.Run(GetParam().arguments);
  EXPECT_EQ(result.exitCode, 1);
  // A refused call prints nothing on standard output, so a script cannot mistake part of it for an
  // answer.
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

// 0 and 65536 are the nearest values outside the port range 1 to 65535. Duplicate uses port 80 and
// not 5000, so only the GUID can clash; its message spans two lines, the HRESULT (0xB7 is 183) and
// then the component's own error.
INSTANTIATE_TEST_SUITE_P(
    Extinfo, RefusedInstance,
    testing::Values(
        RefusedCase{"PortZero", {"create", "8", "--port", "0"}, "error 2 (the discovery port is outside 1 to 65535)"},
        RefusedCase{"PortBeyond65535", {"create", "8", "--port", "65536"},
                    "error 2 (the discovery port is outside 1 to 65535)"},
        RefusedCase{"MalformedGuid", {"create", "8", "--guid", "{not-a-guid}", "--port", "80"},
                    "error 1 (the instance GUID is not a GUID)"},
        RefusedCase{"Duplicate", {"create", "7", "--guid", kGuid, "--port", "80"},
                    "HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) (0x800700B7)\nextinfo: CreateExtension(7): error 3 (the instance GUID is in use for this type)"},
        RefusedCase{"BeyondTheLimit", {"create", "4", "--port", "5002"},
                    "error 4 (the extension has as many instances as it allows)"},
        RefusedCase{"UnknownType", {"instances", "2"}, "GetExtensionInstanceGuidList(2): E_FAIL (0x80004005)"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace extinfo::test
