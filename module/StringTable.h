#pragma once
// The module's string table (English, United States): the display names the extension classes
// load by identifier, and four texts no class uses (100, 103, 111, 118).

#include <span>

#include "platform/Module.h"

std::span<const StringTableEntry> ModuleStringTableEntries();
