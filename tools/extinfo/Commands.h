#pragma once
// The commands of extinfo. Each returns its exit status; `json` asks for the values as one JSON
// document on standard output instead of the table.
//
// Only standard types here (a type number is ULONG's std::uint32_t): main.cpp includes this and
// CLI11, which on Windows includes <windows.h> from 2.4 on, and the SDK's declarations of the
// Win32 names must never meet the platform's in one translation unit.

#include <cstdint>
#include <optional>
#include <string>

namespace extinfo {

// Exit statuses: every call succeeded; a call failed; the command line was wrong.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A type number given on the command line: decimal digits within 32 bits.
std::optional<std::uint32_t> ParseTypeNumber(const std::string& text);

// The catalogue and whole-catalogue answers.
int RunTypes(bool json);
int RunInfo(std::uint32_t type, bool json);
int RunCaps(std::uint32_t type, bool raw, bool json);
int RunMap(bool raw, bool json);
int RunDeps(bool json);
int RunPaths(bool json);

// Instances, through the extension's helpers component.
int RunInstances(std::uint32_t type, bool json);
int RunCreate(std::uint32_t type, const std::optional<std::string>& guid, std::uint32_t port, bool json);
int RunDelete(std::uint32_t type, const std::string& guid);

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
