#pragma once
// Named debug levels. Every item is a static object that appends itself to the module's
// registry when it is built; items are never removed. Module_ParseDebugArgEx raises and lowers
// their levels by name.

#include <vector>

#include "platform/Types.h"

struct TDebugItem {
  TDebugItem(const WCHAR* name, int level);

  int level;
  const WCHAR* name;
};

// The registry in registration order; created on first use, released at unload.
std::vector<TDebugItem*>& DebugItemRegistry();

// This module's one item, "Exception", level 0.
extern TDebugItem g_exceptionDebugItem;
