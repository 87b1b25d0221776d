// What extinfo says when something goes wrong: the call and its code, and where it is known the
// cause and the way out; usage errors that name the command's own help; versions.

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRunner.h"
#include "support/TestProcess.h"

namespace extinfo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Gives `path` the permission bits `mode` (as chmod does).
void SetMode(const std::string& path, unsigned mode) { fs::permissions(path, static_cast<fs::perms>(mode)); }

#if defined(_WIN32)
// Streamed into GTEST_SKIP by the tests that pass their own store file or change its folder's
// mode. It exists only where _WIN32 is defined, so each use has to stand inside the same
// condition.
constexpr const char* kNoStoreFileOnWindows =
    "BREVANTA_REGISTRY and the registry store file's owner and mode are the Linux platform's; on Windows the "
    "registry is the system's";
#endif

// One command line with the exit status and the text it must produce. The status also decides
// which stream is searched, so a case cannot expect text on standard error together with status 0.
struct MessageCase {
  // Becomes the last part of the generated test name, so it must be unique within the suite and a
  // valid GoogleTest name: letters and digits, no blanks or hyphens.
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  std::string expected;  // a line of standard error, or for status 0 a part of standard output
};

// GoogleTest finds this overload by the argument's namespace, so it has to stay beside
// MessageCase; without it a failing case would be printed as raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class ExtinfoMessage : public testing::TestWithParam<MessageCase> {};

// Every case gets its own registered installation, so none depends on what another one left in the
// registry. The expected text is searched for as a part, which lets a case give a fragment or pin
// whole lines by including their line ends.
TEST_P(ExtinfoMessage, SaysWhatToDo) {
  const ToolInstallation installation("message");
  const ToolResult result = installation.Run(GetParam().arguments);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  const std::string& text = GetParam().exitCode == 0 ? result.out : result.err;
  EXPECT_NE(text.find(GetParam().expected), std::string::npos) << text;
}

// 'typs' lacks one letter and 'tpyes' has two swapped, and both must lead to 'types'. For
// 'frobnicate' the line end directly after the quoted word is what proves that no suggestion is
// made. The last two cases differ in how far the call gets: type 2 is not in the catalogue at all,
// while type 4 is known and only the instance is missing.
INSTANTIATE_TEST_SUITE_P(
    Extinfo, ExtinfoMessage,
    testing::Values(
        MessageCase{"UnknownCommandWithTheNearest", {"typs"}, 2,
                    "extinfo: unknown command 'typs'; did you mean 'types'?\nRun 'extinfo help' for the commands.\n"},
        MessageCase{"UnknownCommandFarFromAny", {"frobnicate"}, 2,
                    "extinfo: unknown command 'frobnicate'\nRun 'extinfo help' for the commands.\n"},
        MessageCase{"HelpOfAnUnknownCommand", {"help", "tpyes"}, 2, "unknown command 'tpyes'; did you mean 'types'?"},
        MessageCase{"UsageErrorNamesTheCommandsHelp", {"caps"}, 2, "Run 'extinfo caps --help' for its usage.\n"},
        MessageCase{"HelpOfACommand", {"help", "types"}, 0, "Usage: extinfo types [OPTIONS]"},
        MessageCase{"PlaceholdersReadAsWords", {"create", "--help"}, 0, "  TYPE REQUIRED   "},
        MessageCase{"VersionOption", {"--version"}, 0, "product:         Brevanta 5.7\n"},
        MessageCase{"VersionCommand", {"version"}, 0, "type library:    EXTENSIONINFOLib 5.8\n"},
        MessageCase{"UnknownTypeOfAnInstanceCall", {"create", "2", "--port", "5000"}, 1,
                    "extinfo: type 2 is not in the catalogue: 'extinfo types' lists the types\n"},
        MessageCase{"DeleteOfAnUnknownInstance", {"delete", "4", "{5EC0DE11-D3E0-4A7E-9B1C-0000000000A1}"}, 1,
                    "extinfo: type 4 has no instance {5EC0DE11-D3E0-4A7E-9B1C-0000000000A1}: 'extinfo instances 4' "
                    "lists them\n"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// Help needs no registered module, so the installation is left unregistered. The third word is
// searched with its colon because TYPE alone is a legitimate placeholder, as the help of 'create'
// shows.
TEST(ExtinfoMessages, HelpShowsNoTypeNamesOfTheParser) {
  const ToolInstallation installation("message-help", false);
  for (const char* command : {"info", "caps", "create", "delete", "instances", "keys", "debug", "register"}) {
    const ToolResult result = installation.Run({"help", command});
    EXPECT_EQ(result.exitCode, 0) << command;
    for (const char* parserWord : {"TEXT", "UINT", ":TYPE"})
      EXPECT_EQ(result.out.find(parserWord), std::string::npos) << command << ":\n" << result.out;
  }
}

TEST(ExtinfoMessages, VersionNamesTheRegisteredModuleAndItsVersion) {
  const ToolInstallation installation("message-version");
  const ordered_json version = ordered_json::parse(installation.Run({"version", "--json"}).out);
  EXPECT_EQ(version["product"], "5.7");
  // The path is compared in canonical form, so a symbolic link in the path of the temporary folder
  // does not make the two differ.
  EXPECT_EQ(version["module"], fs::canonical(installation.ModuleCopy()).string());
  // The module carries the build's version, as extinfo does.
  EXPECT_EQ(version["moduleVersion"], version["extinfo"]);
  // Two empty strings would satisfy the equality above, so the version must also hold some text.
  EXPECT_FALSE(version["extinfo"].get<std::string>().empty());
}

// Only the helpers component is taken out. The module stays registered and still knows type 4, so
// the failure comes from the missing helpers class and not from the catalogue or from creating the
// manager.
TEST(ExtinfoMessages, InstanceCommandsSayWhenNoHelpersComponentIsRegistered) {
  const ToolInstallation installation("message-helpers");
  ASSERT_EQ(installation.Run({"unregister", EXTINFO_HELPERS_COMPONENT}).exitCode, 0);
  // The element type is spelled out because a range-based for cannot deduce it from nested braces.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"instances", "4"}, std::vector<std::string>{"create", "4", "--port", "5000"}}) {
    const ToolResult result = installation.Run(arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("extinfo: no helpers component is registered for type 4: its helpers class "
                              "{63EA481F-28B7-414F-B066-1133DDC50BFE} is not registered"),
              std::string::npos)
        << result.err;
  }
}

// A registry store that cannot serve: the words say which file or folder and what it needs.
struct StoreCase {
  const char* name;
  // Called with the folder of an installation that is already registered, so registry.db exists
  // there. It may change modes or create files, and the path it returns is the store the tool is
  // then run with.
  std::function<std::string(const std::string& folder)> store;  // makes the store path
  std::string expected;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class ExtinfoStoreMessage : public testing::TestWithParam<StoreCase> {};

// Each case spoils the store in its own way after registration has succeeded, then runs a plain
// 'types'. The error must open with the same failed call in every case, and the case's own text
// must follow as the cause.
TEST_P(ExtinfoStoreMessage, NamesTheCauseAndTheFix) {
#if defined(_WIN32)
  GTEST_SKIP() << kNoStoreFileOnWindows;
#endif
  const ToolInstallation installation("message-store");
  const std::string store = GetParam().store(installation.Folder());
  // RunProgram is called directly because ToolInstallation::Run would pass the installation's own
  // store. EXTINFO_TOOL needs no BuildFile here: outside Windows that function returns its
  // argument unchanged.
  const ToolResult result = RunProgram(EXTINFO_TOOL, {"types"}, "", store);
  // FolderOthersMayWrite leaves the folder open to everyone; it is closed again as soon as the
  // tool has run, before any check.
  SetMode(installation.Folder(), 0700);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("extinfo: CoCreateInstance(CLSID_ExtensionManager): "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(GetParam().expected), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Extinfo, ExtinfoStoreMessage,
    testing::Values(
        StoreCase{"FolderOthersMayWrite",
                  [](const std::string& folder) {
                    // Only the folder is opened: 0777 contains the write bits of group and others
                    // (022), which is enough for a refusal although the mode of registry.db is
                    // untouched.
                    SetMode(folder, 0777);
                    return folder + "/registry.db";
                  },
                  "mode 0777) may be written by its group and others, so activation refuses the store (E_ACCESSDENIED): "
                  "chmod go-w"},
        StoreCase{"FileOthersMayWrite",
                  [](const std::string& folder) {
                    // The reverse of the case before: the folder keeps its mode and the file
                    // itself gets 0666, which again contains 022.
                    SetMode(folder + "/registry.db", 0666);
                    return folder + "/registry.db";
                  },
                  "registry.db (owner " + UserName() + ", mode 0666) may be written by its group and others"},
        StoreCase{"StoreIsAFolder",
                  [](const std::string& folder) {
                    // The expected text stops before the path, since the temporary folder's name
                    // is not known when the cases are built.
                    fs::create_directory(folder + "/store");
                    return folder + "/store";
                  },
                  "BREVANTA_REGISTRY names the folder "},
        StoreCase{"StoreIsATextFile",
                  [](const std::string& folder) {
                    // The file can be opened and read, so the refusal has to come from its
                    // content. The temporary stream is closed at the end of the statement, before
                    // the tool starts.
                    std::ofstream(folder + "/notes.txt") << "some notes, not a database\n";
                    return folder + "/notes.txt";
                  },
                  "notes.txt, which is not a registry store (not an SQLite database)"}),
    [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// Registration into such a store still succeeds with status 0; the problem appears only as a
// warning. The second run registers the same module again with the folder closed, and its standard
// error must then be completely empty.
TEST(ExtinfoMessages, RegisteringIntoAStoreActivationWillRefuseWarnsAtOnce) {
#if defined(_WIN32)
  GTEST_SKIP() << kNoStoreFileOnWindows;
#endif
  const ToolInstallation installation("message-register", false);
  // The installation is created unregistered so that the folder can be opened before the first
  // registration, the run whose warning is checked.
  SetMode(installation.Folder(), 0777);
  const ToolResult result = installation.Run({"register", installation.ModuleCopy()});
  SetMode(installation.Folder(), 0700);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("extinfo: warning: the store's folder " + installation.Folder() +
                            " (owner " + UserName() + ", mode 0777) may be written by its group and others"),
            std::string::npos)
      << result.err;
  // A trusted store: no warning.
  EXPECT_EQ(installation.Run({"register", installation.ModuleCopy()}).err, "");
}

// The files are named relative to the key folder, one of them with a leading "./", and the
// settings are read back by a run that starts elsewhere. A path stored as typed would fail the
// comparison and would not lead the later encryption to the key.
TEST(ExtinfoKeys, ARelativeFileIsStoredByItsAbsolutePath) {
  const ToolInstallation installation("keys-relative");
  const std::string keys = MakeKeyPairIn(installation.Folder());
  const ToolResult set = installation.RunIn(keys, {"keys", "--private", "private.der", "--public", "./public.der"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const ordered_json after = ordered_json::parse(installation.Run({"keys", "--json"}).out);
  // The expected folder has its symbolic links resolved, as a working directory reported by the
  // system has.
  const std::string absolute = fs::canonical(keys).string();
  EXPECT_EQ(after["privateKeyFile"], SystemPath(absolute + "/private.der"));
  EXPECT_EQ(after["publicKeyFile"], SystemPath(absolute + "/public.der"));
  const ToolResult encrypted = installation.Run({"encrypt"}, "secret\n");
  // The skip depends on the empty output as well as on Wine, so where the encryption does work
  // under Wine it is still checked. The settings have been compared by this point.
  if (encrypted.out.empty() && RunningUnderWine())
    GTEST_SKIP() << "Wine's bcrypt refuses PKCS#1 v1.5 signing without a hash algorithm (BCryptSignHash, "
                    "BCRYPT_PAD_PKCS1, pszAlgId null), which the encryption needs; the key settings were checked";
  EXPECT_FALSE(encrypted.out.empty()) << encrypted.err;
}

// Covers two stages in one installation: first no key is set at all, then one is set whose file
// has become unreadable as a key. Both messages must name the setting PasswordPrivateKeyFile.
TEST(ExtinfoEncryptMessages, AFailedEncryptionSaysWhatIsWrongWithTheKeySetting) {
  const ToolInstallation installation("encrypt-why");
  ToolResult result = installation.Run({"encrypt"}, "secret\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("extinfo: the setting PasswordPrivateKeyFile is not set: name the private key with "
                            "'extinfo keys --private FILE'\n"),
            std::string::npos)
      << result.err;
  const std::string keys = MakeKeyPairIn(installation.Folder());
  // The key has to be valid at this moment, because 'extinfo keys' refuses a file that is not a
  // key. The file is spoilt only afterwards, so that the encryption is what meets the bad content.
  ASSERT_EQ(installation.Run({"keys", "--private", keys + "/private.der"}).exitCode, 0);
  std::ofstream(keys + "/private.der", std::ios::trunc) << "spoilt";
  result = installation.Run({"encrypt"}, "secret\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("extinfo: the private key file " + SystemPath(keys + "/private.der") +
                            " (PasswordPrivateKeyFile): is not an RSA private key in DER PKCS#1 form"),
            std::string::npos)
      << result.err;
}

struct RefusedKeyCase {
  const char* name;
  std::vector<std::string> arguments;  // below the key folder
  std::string expected;
};

void PrintTo(const RefusedKeyCase& c, std::ostream* os) { *os << c.name; }

class ExtinfoRefusedKey : public testing::TestWithParam<RefusedKeyCase> {};

// An absolute path where no file is.
#if defined(_WIN32)
constexpr const char* kMissingKeyFile = "C:\\nonexistent.der";
#else
constexpr const char* kMissingKeyFile = "/nonexistent.der";
#endif

// A refused command must leave both settings as they were, here null because the installation is
// new. They are read back by a separate run, so the check sees what was stored and not what the
// failing run reported.
TEST_P(ExtinfoRefusedKey, IsNotWrittenAndSaysWhy) {
  const ToolInstallation installation("keys-refused");
  const std::string keys = MakeKeyPairIn(installation.Folder());
  std::ofstream(keys + "/notes.txt") << "no key\n";
  const ToolResult result = installation.RunIn(keys, GetParam().arguments);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find(GetParam().expected), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err;
  const ordered_json after = ordered_json::parse(installation.Run({"keys", "--json"}).out);
  EXPECT_TRUE(after["privateKeyFile"].is_null());
  EXPECT_TRUE(after["publicKeyFile"].is_null());
}

// NotAKey pairs a good private key with a bad public one: neither may be stored, so both files
// must be checked before the first setting is written. PublicGivenAsPrivate uses a real key of the
// wrong kind, which shows that the check looks at the structure and not just at whether the file
// is DER.
INSTANTIATE_TEST_SUITE_P(
    Extinfo, ExtinfoRefusedKey,
    testing::Values(RefusedKeyCase{"Missing", {"keys", "--private", kMissingKeyFile},
                                   std::string("--private ") + kMissingKeyFile + ": the file does not exist"},
                    RefusedKeyCase{"NotAKey", {"keys", "--private", "private.der", "--public", "notes.txt"},
                                   "notes.txt: is not an RSA public key in DER PKCS#1 form"},
                    RefusedKeyCase{"PublicGivenAsPrivate", {"keys", "--private", "public.der"},
                                   "public.der: is not an RSA private key in DER PKCS#1 form"}),
    [](const testing::TestParamInfo<RefusedKeyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace extinfo::test
