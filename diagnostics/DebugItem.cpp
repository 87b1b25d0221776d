#include "diagnostics/DebugItem.h"

std::vector<TDebugItem*>& DebugItemRegistry() {
  // Created by the first item that registers, whichever file of the module defines it.
  static std::vector<TDebugItem*> registry;
  return registry;
}

TDebugItem::TDebugItem(const WCHAR* name, int level) : level(level), name(name) {
  DebugItemRegistry().push_back(this);
}

TDebugItem g_exceptionDebugItem(u"Exception", 0);
