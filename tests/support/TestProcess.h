#pragma once
// What every test process is given by the shared test main.

#include <string>

namespace extinfo::test {

// A folder of this test process's own, removed when the process ends.
const std::string& ProcessTempFolder();

// The registry store file of the running test case (BREVANTA_REGISTRY). Every case starts on a
// store file of its own, not yet created, which the platform opens at the case's first registry
// call; it is closed when the case ends (see support/RegistryStorePerCase.h).
std::string CaseRegistryFile();
// The same file, under the name the registry store tests know it by.
inline std::string ProcessRegistryFile() { return CaseRegistryFile(); }

// A new empty folder inside ProcessTempFolder(), named after `hint`.
std::string MakeTempSubfolder(const std::string& hint);

// True in the Windows build when the system is Wine, which answers a few calls differently
// from Windows; a test that meets such a call says so and skips that check under Wine only.
bool RunningUnderWine();

// This computer's own name, under which the registry functions reach its registry as they would
// reach another machine's.
std::u16string LocalComputerName();

}  // namespace extinfo::test
