// extinfo: the command-line client of the ExtensionInfo module. A COM client like any other: it
// creates the extension manager through CoCreateInstance and prints what the module answers.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

// CLI11 2.4 and later include <windows.h> on Windows. It is included here first whatever CLI11
// the build has, so that every build checks that no declaration of the platform's reaches this
// file (Commands.h is all it takes from the program).
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <CLI/CLI.hpp>

// (Commands.h alone of this program's headers: see there.)
#include "Commands.h"
#include "Suggestion.h"  // standard types only

namespace {

using extinfo::kExitUsage;

// Where the registrations are: the system registry on Windows (a 32-bit program, so the 32-bit
// view on 64-bit Windows), the platform's registry store file on Linux.
#if defined(_WIN32)
constexpr const char* kRegistryText =
    "The registrations are those of the system registry (its 32-bit view on 64-bit Windows);\n"
    "registering and unregistering need an administrator.\n";
#else
constexpr const char* kRegistryText =
    "The registry store is the file named by BREVANTA_REGISTRY, else\n"
    "$XDG_STATE_HOME/brevanta/registry.db, else ~/.local/state/brevanta/registry.db.\n";
#endif

// Which module "register" and "unregister" take when none is named.
constexpr const char* kDefaultModuleText =
    "register and unregister without MODULE take the module named by the environment variable\n"
    "EXTINFO_MODULE, else the ExtensionInfo module installed beside extinfo.\n";

const std::string kDescription = std::string("extinfo asks the ExtensionInfo module about the installed extensions.\n") +
                                 kRegistryText + kDefaultModuleText +
                                 "Exit status: 0 when every call succeeded, 1 when a call failed, 2 on a usage error.";

// A type number: decimal digits within 32 bits. (No name: the help shows the positional's own.)
const CLI::Validator kTypeNumber(
    [](std::string& text) {
      return extinfo::ParseTypeNumber(text) ? std::string() : "not an extension type number: " + text;
    },
    "");

// One structure serves all subcommands: the options write into it by reference, and because
// exactly one subcommand runs, "create --guid" and "delete GUID" can share a field. A string that
// is still empty after parsing means the option was not given.
struct Arguments {
  bool json = false;
  bool raw = false;
  // Kept as text so that kTypeNumber can check what the user typed; main converts it once a
  // command needs the number.
  std::string type;
  std::string guid;
  std::uint32_t port = 0;
  std::string module;
  std::string debugArgument;
  std::string privateKeyFile;
  std::string publicKeyFile;
};

// Adds a subcommand that prints values, and so takes --json. The application owns the returned
// command; the pointer is only for adding further options.
CLI::App* AddReading(CLI::App& app, const char* name, const char* description, Arguments& arguments) {
  CLI::App* command = app.add_subcommand(name, description);
  command->add_flag("--json", arguments.json, "print the values as JSON");
  return command;
}

void AddType(CLI::App* command, Arguments& arguments) {
  command->add_option("TYPE", arguments.type, "the extension type number ('extinfo types' lists them)")
      ->required()
      ->type_name("")
      ->check(kTypeNumber);
}

#if defined(_WIN32)
// A console window shows the bytes a program writes in its output code page, and extinfo writes
// UTF-8: the console is switched to UTF-8 while extinfo runs and back afterwards (the code page
// belongs to the console, which outlives the program). Pipes and files get the bytes as they are.
class Utf8Console {
 public:
  Utf8Console() : previous_(GetConsoleOutputCP()) {
    if (previous_ != 0 && previous_ != CP_UTF8) changed_ = SetConsoleOutputCP(CP_UTF8) != FALSE;
  }
  ~Utf8Console() {
    if (!changed_) return;
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(previous_);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT previous_;
  bool changed_ = false;
};
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  const Utf8Console console;
#endif
  Arguments arguments;
  CLI::App app(kDescription, "extinfo");
  app.require_subcommand(1);
  app.fallthrough(false);

  CLI::App* help = app.add_subcommand("help", "print this help, or with a command that command's help");
  std::string helpTopic;
  help->add_option("COMMAND", helpTopic, "the command whose help to print")->type_name("");
  CLI::App* version = app.add_subcommand("version", "the versions of extinfo, the product and the registered module");
  version->add_flag("--json", arguments.json, "print the values as JSON");
  bool versionFlag = false;
  app.add_flag("--version", versionFlag, "the same as the command version");
  CLI::App* registerCommand = app.add_subcommand("register", "load a COM module and call its DllRegisterServer");
  registerCommand->add_option("MODULE", arguments.module, "the module (default: EXTINFO_MODULE, else the module installed beside extinfo)")
      ->type_name("");
  CLI::App* unregisterCommand =
      app.add_subcommand("unregister", "load a COM module and call its DllUnregisterServer");
  unregisterCommand->add_option("MODULE", arguments.module, "the module (default: EXTINFO_MODULE, else the module installed beside extinfo)")
      ->type_name("");

  CLI::App* types = AddReading(app, "types", "the extension types of the catalogue", arguments);
  types->alias("list");
  CLI::App* info = AddReading(app, "info", "every answer about one extension type", arguments);
  AddType(info, arguments);
  CLI::App* caps = AddReading(app, "caps", "the add-unit capabilities of one extension type", arguments);
  AddType(caps, arguments);
  caps->add_flag("--raw", arguments.raw, "the document's exact text");
  CLI::App* map = AddReading(app, "map", "the manufacturer/product map", arguments);
  map->add_flag("--raw", arguments.raw, "the document's exact text");
  CLI::App* deps = AddReading(app, "deps", "the extensions' dependency report", arguments);
  CLI::App* paths = AddReading(app, "paths", "the extensions, camera files and Generic Plus drivers folders", arguments);

  CLI::App* encrypt = AddReading(app, "encrypt",
                                 "encrypt a password read from standard input (on a terminal: prompted, not echoed)",
                                 arguments);
  CLI::App* keys = AddReading(app, "keys", "show or set the key files password encryption uses", arguments);
  keys->footer(
      "A file named is stored by its absolute path, taken from the current folder when it is given\n"
      "relative, and only when the module would use it: it must exist and hold an RSA key in DER\n"
      "PKCS#1 form (RSAPrivateKey for --private, RSAPublicKey for --public), at most 64 KiB; see\n"
      "'openssl rsa -outform DER -traditional' and '-RSAPublicKey_out'. Nothing is written when\n"
      "either file is refused.");
  keys->add_option("--private", arguments.privateKeyFile, "the RSA private key file (DER PKCS#1)")->type_name("FILE");
  keys->add_option("--public", arguments.publicKeyFile, "the RSA public key file (DER PKCS#1)")->type_name("FILE");

  CLI::App* instances = AddReading(app, "instances", "the instances of one extension type", arguments);
  AddType(instances, arguments);
  CLI::App* create = AddReading(app, "create", "create an instance of an extension type", arguments);
  AddType(create, arguments);
  create->add_option("--guid", arguments.guid, "the instance GUID (default: the helpers component chooses one)")
      ->type_name("GUID");
  create->add_option("--port", arguments.port, "the discovery port")->required()->type_name("PORT");
  CLI::App* deleteCommand = app.add_subcommand("delete", "delete an instance of an extension type");
  AddType(deleteCommand, arguments);
  deleteCommand->add_option("GUID", arguments.guid, "the instance GUID ('extinfo instances TYPE' lists them)")
      ->required()
      ->type_name("");

  CLI::App* debug = AddReading(app, "debug", "raise or list the module's debug levels (Module_ParseDebugArg)", arguments);
  debug->add_option("ARG", arguments.debugArgument, "names with + or -, separated by commas; '?' lists them")
      ->required()
      ->type_name("");
  CLI::App* debugCommands =
      AddReading(app, "debug-commands", "the module-specific debug commands (Module_ListSpecificDebugCommands)",
                 arguments);
  CLI::App* check = AddReading(app, "check",
                               "the installation doctor: every item the module skips, and why (exit 1 when any)",
                               arguments);

  // The command names and aliases, for the help of one command and for the nearest name to an
  // unknown one.
  std::vector<std::string> commandNames;
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    commandNames.push_back(command->get_name());
    for (const std::string& alias : command->get_aliases()) commandNames.push_back(alias);
  }
  const auto findCommand = [&](const std::string& name) -> CLI::App* {
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
      if (command->check_name(name)) return command;
    return nullptr;
  };
  const auto unknownCommand = [&](const std::string& name) {
    std::cerr << "extinfo: unknown command '" << name << "'";
    if (const std::string nearest = extinfo::NearestName(name, commandNames); !nearest.empty())
      std::cerr << "; did you mean '" << nearest << "'?";
    std::cerr << "\nRun 'extinfo help' for the commands.\n";
    return kExitUsage;
  };
  // A first argument that is no option names the command: an unknown one is named before CLI11
  // words it as an extra argument.
  if (argc >= 2 && argv[1][0] != '-' && findCommand(argv[1]) == nullptr) return unknownCommand(argv[1]);
  if (argc == 2 && std::string(argv[1]) == "--version") return extinfo::RunVersion(false);

  // Taken before parsing: once a subcommand is selected, the application's help is the subcommand's.
  const std::string usage = app.help();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);  // help on standard output, status 0
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The help of the command the line is for, else the list of commands.
    const CLI::App* command = argc >= 2 && argv[1][0] != '-' ? findCommand(argv[1]) : nullptr;
    std::cerr << "extinfo: " << e.what() << "\n";
    if (command != nullptr && command != help)
      std::cerr << "Run 'extinfo " << command->get_name() << " --help' for its usage.\n";
    else
      std::cerr << "Run 'extinfo help' for the commands.\n";
    return kExitUsage;
  }

  const auto type = [&] { return extinfo::ParseTypeNumber(arguments.type).value_or(0); };
  const auto optional = [](const std::string& text) {
    return text.empty() ? std::optional<std::string>() : std::optional<std::string>(text);
  };
  if (help->parsed()) {
    if (helpTopic.empty()) {
      std::cout << usage;
      return extinfo::kExitSuccess;
    }
    CLI::App* topic = findCommand(helpTopic);
    if (topic == nullptr) return unknownCommand(helpTopic);
    std::cout << topic->help("extinfo");
    return extinfo::kExitSuccess;
  }
  if (versionFlag) return extinfo::RunVersion(false);
  if (version->parsed()) return extinfo::RunVersion(arguments.json);
  if (check->parsed()) return extinfo::RunCheck(arguments.json);
  if (registerCommand->parsed()) return extinfo::RunRegistration(arguments.module, true);
  if (unregisterCommand->parsed()) return extinfo::RunRegistration(arguments.module, false);
  if (types->parsed()) return extinfo::RunTypes(arguments.json);
  if (info->parsed()) return extinfo::RunInfo(type(), arguments.json);
  if (caps->parsed()) return extinfo::RunCaps(type(), arguments.raw, arguments.json);
  if (map->parsed()) return extinfo::RunMap(arguments.raw, arguments.json);
  if (deps->parsed()) return extinfo::RunDeps(arguments.json);
  if (paths->parsed()) return extinfo::RunPaths(arguments.json);
  if (encrypt->parsed()) return extinfo::RunEncrypt(arguments.json);
  if (keys->parsed())
    return extinfo::RunKeys(optional(arguments.privateKeyFile), optional(arguments.publicKeyFile), arguments.json);
  if (instances->parsed()) return extinfo::RunInstances(type(), arguments.json);
  if (create->parsed()) return extinfo::RunCreate(type(), optional(arguments.guid), arguments.port, arguments.json);
  if (deleteCommand->parsed()) return extinfo::RunDelete(type(), arguments.guid);
  if (debug->parsed()) return extinfo::RunDebug(arguments.debugArgument, arguments.json);
  if (debugCommands->parsed()) return extinfo::RunDebugCommands(arguments.json);
  std::cerr << usage;
  return kExitUsage;
}
