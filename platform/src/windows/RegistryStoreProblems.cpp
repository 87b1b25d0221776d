#include "platform/RegistryStoreProblems.h"

// The system's registry has no store file of ours to explain.
std::vector<std::u16string> RegistryStoreProblems() { return {}; }

std::u16string RegistryStorePath() { return {}; }
