#pragma once
// Runs the built extinfo in a child process, as a user runs it from a shell.

#include <string>
#include <utility>
#include <vector>

namespace extinfo::test {

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `arguments`, standard input read from `input`, with BREVANTA_REGISTRY set
// to `registry`, EXTINFO_MODULE unset and then the variables of `environment` set.
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
                      const std::string& registry,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      const std::string& workingFolder = "");

// An installation laid out in a folder of the test's own (the sample's files and a copy of the
// module), with a registry file of its own in which the module and the sample components (driver
// objects, extension helpers) are registered.
class ToolInstallation {
 public:
  explicit ToolInstallation(const std::string& hint, bool registered = true);
  // On Windows, whose registry the whole job shares, unregisters what the constructor registered.
  ~ToolInstallation();
  ToolInstallation(const ToolInstallation&) = delete;
  ToolInstallation& operator=(const ToolInstallation&) = delete;
  ToolResult Run(const std::vector<std::string>& arguments, const std::string& input = "") const;
  // The same, started in `workingFolder`.
  ToolResult RunIn(const std::string& workingFolder, const std::vector<std::string>& arguments) const;
  const std::string& Folder() const { return folder_; }
  const std::string& Registry() const { return registry_; }
  std::string ModuleCopy() const;

 private:
  std::string folder_;
  std::string registry_;
  std::vector<std::string> registered_;
};

// The name of the user the tests run as, as the registry store's explanations write it.
std::string UserName();

// Makes a 1024-bit RSA key pair, private.der and public.der in DER PKCS#1 form, in a new folder
// `keys` below `folder`; returns that folder (throws when that fails). On Linux a fresh pair made
// by the openssl command; on Windows, where the tests have no openssl, a copy of the pair that the
// build made on the Linux side (scripts/windows/make-test-keys.sh).
std::string MakeKeyPairIn(const std::string& folder);

// A file of the build tree or the source tree as the build names it; in the Windows build the
// name is relative to the test program's folder, so that the tree is found wherever the system
// sees it (a Wine drive, a Windows share).
std::string BuildFile(const char* path);

// A path written with '/' as the system's own calls give such a path back: on Windows every
// separator a backslash.
std::string SystemPath(std::string path);

// The rows below the header of a table extinfo printed, cut into the header's columns.
std::vector<std::vector<std::string>> TableCells(const std::string& text);

}  // namespace extinfo::test
