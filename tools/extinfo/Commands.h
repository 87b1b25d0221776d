#pragma once
// The commands of extinfo. Each returns its exit status (Outcome.h); `json` asks for the values
// as one JSON document on standard output instead of the table.

#include <optional>
#include <string>

#include <ExtensionInfo.h>

namespace extinfo {

// The catalogue and whole-catalogue answers.
int RunTypes(bool json);
int RunInfo(ULONG type, bool json);
int RunCaps(ULONG type, bool raw, bool json);
int RunMap(bool raw, bool json);
int RunDeps(bool json);
int RunPaths(bool json);

// Instances, through the extension's helpers component.
int RunInstances(ULONG type, bool json);
int RunCreate(ULONG type, const std::optional<std::string>& guid, ULONG port, bool json);
int RunDelete(ULONG type, const std::string& guid);

// Password encryption and the installation's key settings.
int RunEncrypt(bool json);
int RunKeys(const std::optional<std::string>& privateKeyFile, const std::optional<std::string>& publicKeyFile,
            bool json);

// Registration of a COM module: its DllRegisterServer or DllUnregisterServer. An empty path names
// the installed ExtensionInfo module.
int RunRegistration(const std::string& modulePath, bool doRegister);

// The module's diagnostics exports.
int RunDebug(const std::string& argument, bool json);
int RunDebugCommands(bool json);

// The versions of extinfo, the product and the registered module.
int RunVersion(bool json);

// The installation doctor: every item the module skips, with its reason; 0 when none, else 1.
int RunCheck(bool json);

}  // namespace extinfo
