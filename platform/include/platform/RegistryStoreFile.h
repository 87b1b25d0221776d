#pragma once
// Switching the process to another registry store file, for test programs and tools that work on
// several stores in turn (platform/Registry.h says how the location is found).

#include "platform/Types.h"

extern "C" {

// Closes the process's connection to its registry store and forgets the store's location: the
// next registry call reads BREVANTA_REGISTRY (or the default location) again and opens that file.
// Key handles opened before belong to the closed store; close them first.
EXTINFO_EXPORT void CloseRegistryStore();

}  // extern "C"
