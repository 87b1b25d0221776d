#pragma once
// CExtensionInfoModule: the module's start and stop. Built when the shared object loads, it
// registers the module's string table; destroyed when it unloads, it unregisters it. A shared
// object's constructors cannot fail its load, so a module that could not start refuses to hand
// out class objects instead.

#include "platform/Module.h"

class CExtensionInfoModule {
 public:
  CExtensionInfoModule();
  ~CExtensionInfoModule() = default;
  CExtensionInfoModule(const CExtensionInfoModule&) = delete;
  CExtensionInfoModule& operator=(const CExtensionInfoModule&) = delete;

  bool IsStarted() const noexcept { return strings.Registered(); }

 private:
  ModuleStringTable strings;
};
