#pragma once
// CExtensionInfoModule: the module's start and stop. Built when the shared object loads, it
// registers the module's string table and starts the time-zone support of the diagnostics;
// destroyed when it unloads, it unregisters the table and stops the time-zone support. A shared
// object's constructors cannot fail its load, so a module that could not start refuses to hand
// out class objects instead; the time-zone support never counts as a failed start (local times
// are still converted without it).

#include "platform/Module.h"

class CExtensionInfoModule {
 public:
  CExtensionInfoModule();
  ~CExtensionInfoModule();
  CExtensionInfoModule(const CExtensionInfoModule&) = delete;
  CExtensionInfoModule& operator=(const CExtensionInfoModule&) = delete;

  bool IsStarted() const noexcept { return strings.Registered(); }

 private:
  ModuleStringTable strings;
};

// Whether the module object of the loaded module started (its string table is there).
bool ExtensionInfoModuleStarted() noexcept;
