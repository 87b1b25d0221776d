#pragma once
// What is wrong with the registry store, in words, for tools that explain a refused or unusable
// store to their user (platform/Registry.h says where the store is; COM activation refuses, with
// E_ACCESSDENIED, a store someone other than its owner and root may change).

#include <string>
#include <vector>

#include "platform/Types.h"

// One line per problem of the process's registry store file as activation and the registry
// functions would meet it: the location cannot be found; the path names a folder, another kind
// of file or a file that is no registry store; the file, its -wal or -shm side file or its folder
// belongs to another user or may be written by its group or others (with the owner, the mode and
// the modes it needs). Empty when the store is usable or not made yet in a trusted folder. On
// Windows the registry is the system's: always empty.
EXTINFO_EXPORT std::vector<std::u16string> RegistryStoreProblems();

// The path of the process's registry store file (as UTF-16), empty when none can be found or on
// Windows.
EXTINFO_EXPORT std::u16string RegistryStorePath();
