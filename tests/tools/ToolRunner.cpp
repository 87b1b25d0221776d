#include "ToolRunner.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/TestProcess.h"

namespace extinfo::test {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

ToolResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
                      const std::string& registry, const std::string& workingFolder) {
  // Input and output go through files, so that no pipe can fill while the other side waits.
  const std::string folder = MakeTempSubfolder("run");
  const std::string inPath = folder + "/in", outPath = folder + "/out", errPath = folder + "/err";
  std::ofstream(inPath, std::ios::binary) << input;
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) ::_exit(126);
    ::setenv("BREVANTA_REGISTRY", registry.c_str(), 1);
    ::unsetenv("EXTINFO_MODULE");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  ToolResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  return result;
}

ToolInstallation::ToolInstallation(const std::string& hint, bool registered)
    : folder_(MakeTempSubfolder(hint)), registry_(folder_ + "/registry.db") {
  const fs::path installation = folder_ + "/installation";
  fs::copy(EXTINFO_SAMPLE_FOLDER, installation, fs::copy_options::recursive);
  fs::remove(installation / "CMakeLists.txt");
  fs::remove(installation / "README.md");
  fs::copy_file(EXTINFO_MODULE_FILE, installation / "ExtensionInfo.so");
  if (!registered) return;
  for (const std::string& module :
       {ModuleCopy(), std::string(EXTINFO_DRIVER_COMPONENT), std::string(EXTINFO_HELPERS_COMPONENT)}) {
    const ToolResult result = Run({"register", module});
    if (result.exitCode != 0) throw std::runtime_error("registration failed: " + result.err);
  }
}

ToolResult ToolInstallation::Run(const std::vector<std::string>& arguments, const std::string& input) const {
  return RunProgram(EXTINFO_TOOL, arguments, input, registry_);
}

ToolResult ToolInstallation::RunIn(const std::string& workingFolder, const std::vector<std::string>& arguments) const {
  return RunProgram(EXTINFO_TOOL, arguments, "", registry_, workingFolder);
}

std::string UserName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "uid " + std::to_string(::geteuid());
}

std::string MakeKeyPairIn(const std::string& folder) {
  const std::string keys = folder + "/keys";
  fs::create_directories(keys);
  const std::string command = "openssl genrsa 1024 2>/dev/null | openssl rsa -outform DER -traditional -out '" + keys +
                              "/private.der' 2>/dev/null && openssl rsa -inform DER -in '" + keys +
                              "/private.der' -RSAPublicKey_out -outform DER -out '" + keys + "/public.der' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a key pair");
  return keys;
}

std::vector<std::vector<std::string>> TableCells(const std::string& text) {
  // Columns start where the header's labels start (labels hold single blanks only); the cells of
  // ASCII tables lie at the same byte offsets.
  std::istringstream lines(text);
  std::string header;
  std::getline(lines, header);
  std::vector<std::size_t> starts;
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
