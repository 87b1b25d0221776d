/*
 * Runs a built program as a child process and hands back its exit code and everything it wrote to
 * standard output and standard error. ToolInstallation prepares a temporary copy of the sample
 * installation with a registry path of its own and, if asked, registers three components by
 * running the tool itself. Its Run and RunIn both end in RunProgram, which has one body for
 * Windows and one for other systems; in both, the child's streams are files that are read back
 * after it has ended. The remaining functions supply what tests compare with: paths, the user's
 * name, key pairs and the cells of a printed table.
 */
#include "ToolRunner.h"

#if defined(_WIN32)
#include "platform/FileNames.h"
#include "platform/Platform.h"
#include "platform/Processes.h"
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "support/TestProcess.h"

namespace extinfo::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as the program wrote them. A file that cannot be opened reads as an
// empty string, so a child that ended before creating its output files shows up by its exit code
// alone.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

#if defined(_WIN32)
namespace {

// STARTUPINFOW.dwFlags: the three standard handles are given.
constexpr DWORD kUseStandardHandles = 0x00000100u;

// One argument as the C runtime of the started program splits its command line: in quotes, a
// quote escaped, and the backslashes before a quote or the closing quote doubled.
std::u16string Quoted(const std::u16string& argument) {
  std::u16string out = u"\"";
  // Backslashes are held back until the next character shows whether they precede a quote. One
  // backslash followed by a quote becomes 2 * 1 + 1 = 3 backslashes and the quote; one followed by
  // a letter stays single.
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes at the end of the argument stand before the closing quote, so they are doubled;
  // otherwise a folder name ending in one would escape that quote and swallow the next argument.
  out.append(2 * backslashes, u'\\');
  out.push_back(u'"');
  return out;
}

// A variable of this process's environment set (null: removed) for the object's life, so that
// the started program inherits it.
class ScopedVariable {
 public:
  // Remembers the old value before setting the new one. The system copies the value during the
  // call, so the pointer need not outlive the constructor.
  ScopedVariable(const std::u16string& name, const char16_t* value) : name_(name) {
    WCHAR buffer[4096];
    const DWORD length = GetEnvironmentVariableW(name_.c_str(), buffer, 4096);
    if (length > 0 && length < 4096) before_ = std::u16string(buffer, length);
    SetEnvironmentVariableW(name_.c_str(), value);
  }
  // A null value removes the variable, which restores the state of one that was not set before.
  ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), before_ ? before_->c_str() : nullptr); }
  // A copy would restore the old value a second time, and possibly too early.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::u16string name_;
  std::optional<std::u16string> before_;
};

// The TRUE in the security attributes makes the handle inheritable. Without it the handle values
// placed in the startup information would mean nothing in the child.
UniqueFileHandle Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return UniqueFileHandle(CreateFileW(FileNameFromNative(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

// The registry is the system's (`registry` names no store here); the program's standard streams
// go through files, as on Linux.
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
                      const std::string& registry,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& workingFolder) {
  (void)registry;
  const std::string folder = MakeTempSubfolder("run");
  const std::string inPath = folder + "/in", outPath = folder + "/out", errPath = folder + "/err";
  std::ofstream(inPath, std::ios::binary) << input;
  std::u16string commandLine = Quoted(FileNameFromNative(program));
  for (const std::string& argument : arguments) commandLine += u" " + Quoted(FileNameFromNative(argument));
  ToolResult result;
  {
    // The block ends the life of the handles and the changed variables once the program has
    // finished, before its output is read.
    const UniqueFileHandle in = Inheritable(inPath, GENERIC_READ, OPEN_EXISTING);
    const UniqueFileHandle out = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const UniqueFileHandle err = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    if (!in || !out || !err) throw std::runtime_error("cannot open the program's standard streams");
    // Removed first, so that a value in the tester's own environment does not reach the program
    // while an entry in `environment` can still set it. Being declared before those entries, it is
    // destroyed after them and puts the original value back last.
    const ScopedVariable noModule(u"EXTINFO_MODULE", nullptr);
    // Held by pointer because ScopedVariable can be neither copied nor moved, which a vector needs
    // when it grows.
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const auto& [name, value] : environment)
      variables.push_back(std::make_unique<ScopedVariable>(FileNameFromNative(name), FileNameFromNative(value).c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = kUseStandardHandles;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    const std::u16string startIn = FileNameFromNative(workingFolder);
    // CreateProcessW may write into the command line, hence the mutable buffer. With no
    // application name given, the program is taken from the first quoted part. The first TRUE lets
    // the child inherit the stream handles, and the null environment gives it this process's
    // variables, including the ones just set.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        workingFolder.empty() ? nullptr : startIn.c_str(), &startup, &process))
      throw std::runtime_error("cannot start " + program);
    // The exit code is final only after the process has ended, so the wait has to come first.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.exitCode = static_cast<int>(code);
  }
  // Windows' own line ends are CR LF; the checks read LF.
  for (auto [path, text] : {std::pair{&outPath, &result.out}, std::pair{&errPath, &result.err}}) {
    *text = ReadWhole(*path);
    std::erase(*text, '\r');
  }
  return result;
}
#else
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
                      const std::string& registry,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& workingFolder) {
  // Input and output go through files, so that no pipe can fill while the other side waits.
  const std::string folder = MakeTempSubfolder("run");
  const std::string inPath = folder + "/in", outPath = folder + "/out", errPath = folder + "/err";
  // The temporary stream is flushed and closed at the end of this statement, so the child finds
  // the complete input.
  std::ofstream(inPath, std::ios::binary) << input;
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // The child leaves only through execv or _exit, so the test program's exit handlers and buffered
  // output do not run a second time. Status 126 means that the streams or the working folder could
  // not be set up, 127 that the program could not be started.
  if (child == 0) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    // The folder is changed after the stream files are opened, so their paths are still resolved
    // from the test's own working directory.
    if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) ::_exit(126);
    ::setenv("BREVANTA_REGISTRY", registry.c_str(), 1);
    ::unsetenv("EXTINFO_MODULE");
    // Applied last, so a caller's entry can override the registry path and the removed
    // EXTINFO_MODULE.
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    // The pointers refer to the caller's strings, which stay alive until execv replaces the
    // process. execv takes pointers to non-const characters and needs the closing null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended; it is then simply repeated.
  while (::waitpid(child, &status, 0) < 0) {
  }
  ToolResult result;
  // A child killed by a signal is reported as a shell does it: signal 11 gives 128 + 11 = 139.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  return result;
}

#endif

// On Windows a relative path is taken from the folder of the running test program, not from the
// working directory: for C:/b/tests/t.exe, "../x" gives C:/b/x. Elsewhere the path is returned as
// it is.
std::string BuildFile(const char* path) {
#if defined(_WIN32)
  WCHAR program[4096] = {};
  const std::u16string name(program, GetModuleFileNameW(nullptr, program, 4096));
  return (fs::path(name.substr(0, name.find_last_of(u"\\/") + 1)) / path).lexically_normal().generic_string();
#else
  return path;
#endif
}

// Gives a path the separators the tool prints on this system, for comparing with its output.
std::string SystemPath(std::string path) {
#if defined(_WIN32)
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

// registry_ is built from folder_, so folder_ must be declared first in the class. With
// `registered` false the files are all in place but nothing is entered in the registry.
ToolInstallation::ToolInstallation(const std::string& hint, bool registered)
    : folder_(MakeTempSubfolder(hint)), registry_(folder_ + "/registry.db") {
  const fs::path installation = folder_ + "/installation";
  fs::copy(BuildFile(EXTINFO_SAMPLE_FOLDER), installation, fs::copy_options::recursive);
  fs::remove(installation / "CMakeLists.txt");
  fs::remove(installation / "README.md");
  // The target lies inside the folder copied above, so that copy has to come first.
  fs::copy_file(BuildFile(EXTINFO_MODULE_FILE), ModuleCopy());
  if (!registered) return;
  // The module is registered from its copy inside the installation, the driver and helpers
  // components from where the build put them.
  for (const std::string& module :
       {ModuleCopy(), BuildFile(EXTINFO_DRIVER_COMPONENT), BuildFile(EXTINFO_HELPERS_COMPONENT)}) {
    const ToolResult result = Run({"register", module});
    if (result.exitCode != 0) throw std::runtime_error("registration failed: " + result.err);
    registered_.push_back(module);
  }
}

ToolInstallation::~ToolInstallation() {
#if defined(_WIN32)
  // The registry is the system's here, so the entries would outlive the temporary folder.
  // Elsewhere they are in the installation's own store file and need no undoing.
  for (const std::string& module : registered_) Run({"unregister", module});
#endif
}

// The module's copy keeps the built module's file name (ExtensionInfo.so, ExtensionInfo.dll).
std::string ToolInstallation::ModuleCopy() const {
  return folder_ + "/installation/" + fs::path(EXTINFO_MODULE_FILE).filename().string();
}

ToolResult ToolInstallation::Run(const std::vector<std::string>& arguments, const std::string& input) const {
  return RunProgram(BuildFile(EXTINFO_TOOL), arguments, input, registry_);
}

// The program gets empty standard input and no extra variables. Relative file names among the
// arguments are resolved from `workingFolder`, whereas Run leaves the child in the test's own
// directory.
ToolResult ToolInstallation::RunIn(const std::string& workingFolder, const std::vector<std::string>& arguments) const {
  return RunProgram(BuildFile(EXTINFO_TOOL), arguments, "", registry_, {}, workingFolder);
}

std::string UserName() {
#if defined(_WIN32)
  // The system keeps the signed-in user's name in the environment.
  const char* name = std::getenv("USERNAME");
  return name != nullptr ? name : "";
#else
  // The effective user is the one who owns the files this process creates, which is what messages
  // about a store's owner show. Without an entry for that user the result is the number, such as
  // "uid 1000".
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "uid " + std::to_string(::geteuid());
#endif
}

std::string MakeKeyPairIn(const std::string& folder) {
  const std::string keys = folder + "/keys";
  fs::create_directories(keys);
#if defined(_WIN32)
  // No openssl here: a copy of the pair the build made with it on the Linux side.
  const fs::path prepared = fs::path(BuildFile(EXTINFO_TEST_KEYS)) / "keys1024";
  for (const char* name : {"private.der", "public.der"})
    if (!fs::copy_file(prepared / name, fs::path(keys) / name))
      throw std::runtime_error("cannot copy the prepared key file " + (prepared / name).string());
  // Written as the system writes the folder back (no doubled separators).
  return fs::path(keys).lexically_normal().generic_string();
#else
  // The options -traditional and -RSAPublicKey_out select the PKCS#1 forms of the private and the
  // public key. The folder stands in single quotes, so its name must not contain one. If genrsa
  // fails, the next command gets no key to read and fails too, so the status still shows it.
  const std::string command = "openssl genrsa 1024 2>/dev/null | openssl rsa -outform DER -traditional -out '" + keys +
                              "/private.der' 2>/dev/null && openssl rsa -inform DER -in '" + keys +
                              "/private.der' -RSAPublicKey_out -outform DER -out '" + keys + "/public.der' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a key pair");
  return keys;
#endif
}

// Every line after the header becomes a row with as many cells as the header has labels; empty
// text gives no rows.
std::vector<std::vector<std::string>> TableCells(const std::string& text) {
  // Columns start where the header's labels start (labels hold single blanks only); the cells of
  // ASCII tables lie at the same byte offsets.
  std::istringstream lines(text);
  std::string header;
  std::getline(lines, header);
  std::vector<std::size_t> starts;
  // For the header "Id  Name    Size" the starts are 0, 4 and 12. Trailing blanks after the last
  // label make find_first_not_of return npos, which ends the loop without adding a column.
  for (std::size_t pos = 0; pos < header.size();) {
    starts.push_back(pos);
    const std::size_t gap = header.find("  ", pos);
    if (gap == std::string::npos) break;
    pos = header.find_first_not_of(' ', gap);
  }
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < starts.size(); ++c) {
      // Both ends are limited to the line's length, so a short line yields empty cells instead of
      // an exception from substr. With starts 0, 4 and 12, the line "7   Cam" gives "7", "Cam" and
      // an empty cell.
      const std::size_t from = std::min(starts[c], line.size());
      const std::size_t to = c + 1 < starts.size() ? std::min(starts[c + 1], line.size()) : line.size();
      std::string cell = line.substr(from, to - from);
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      cells.push_back(std::move(cell));
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

}  // namespace extinfo::test
