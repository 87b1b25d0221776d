#pragma once
// What every test process is given by the shared test main.

#include <string>

namespace extinfo::test {

// A folder of this test process's own, removed when the process ends. The registry store of
// the process (BREVANTA_REGISTRY) is the file "registry.db" inside it, set before any test runs.
const std::string& ProcessTempFolder();

// The registry file of this process.
std::string ProcessRegistryFile();

// A new empty folder inside ProcessTempFolder(), named after `hint`.
std::string MakeTempSubfolder(const std::string& hint);

// True in the Windows build when the system is Wine, which answers a few calls differently
// from Windows; a test that meets such a call says so and skips that check under Wine only.
bool RunningUnderWine();

}  // namespace extinfo::test
