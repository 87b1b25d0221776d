#pragma once
// TDebugCommandManagerImp: the module's registry of debug commands, run by name through
// Module_SpecificDebugCommand and listed by Module_ListSpecificDebugCommands.
//
// Handlers are registered with a command name and a description; the manager keeps their
// pointers only (never owning them). A description stays listed after its handler is
// unregistered. Every operation runs under the manager's lock, the handler calls of
// ExecuteCommand included, so that once UnregisterCommand has returned the handler is never
// called again and its owner may delete it.

#include <map>
#include <set>
#include <utility>

#include "foundation/CriticalSection.h"
#include "foundation/StringEx.h"

// What a command runs: its first virtual operation receives the command's two numbers.
class TDebugCommandHandler {
 public:
  virtual void OnDebugCommand(int a, int b) = 0;

 protected:
  ~TDebugCommandHandler() = default;
};

class TDebugCommandManagerImp {
 public:
  TDebugCommandManagerImp() = default;
  virtual ~TDebugCommandManagerImp();
  TDebugCommandManagerImp(const TDebugCommandManagerImp&) = delete;
  TDebugCommandManagerImp& operator=(const TDebugCommandManagerImp&) = delete;

  // Ignored for a null handler or name. A second registration of a handler replaces its name;
  // each (name, description) pair is listed once (a null description lists as empty).
  virtual void RegisterCommand(TDebugCommandHandler* handler, const WCHAR* name, const WCHAR* description);
  virtual void UnregisterCommand(TDebugCommandHandler* handler);
  // Calls OnDebugCommand(a, b) on every handler whose name equals `name` ignoring case, in
  // handler order; a null or empty name matches nothing. A handler may register or unregister
  // handlers from its call: one unregistered before its turn is not called.
  virtual void ExecuteCommand(const WCHAR* name, int a, int b);
  // Module_ListSpecificDebugCommands: *count = twice the number of description pairs, *list =
  // a malloc'd array of malloc'd texts, name then description for each pair in order. 0 when
  // either pointer is null, 1 otherwise.
  virtual int ListCommands(int* count, WCHAR*** list);

 private:
  TCriticalSection lock;
  std::map<TDebugCommandHandler*, TStringEx> handlers;
  std::set<std::pair<TStringEx, TStringEx>> descriptions;
};

// The module's manager: created on first use, deleted at unload; null from then on.
TDebugCommandManagerImp* DebugCommandManager();
