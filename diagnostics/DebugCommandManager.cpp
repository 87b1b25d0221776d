#include "diagnostics/DebugCommandManager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/Guard.h"

namespace {

std::atomic<TDebugCommandManagerImp*> g_manager{nullptr};
std::atomic<bool> g_managerGone{false};
std::once_flag g_managerCreated;

void DeleteManager() {
  g_managerGone = true;
  delete g_manager.exchange(nullptr);
}

// The module's static initialisation creates the manager, so it exists from load.
[[maybe_unused]] const bool theManagerExists = DebugCommandManager() != nullptr;

// A malloc'd copy of a text (an empty text as one terminator); null when out of memory.
WCHAR* MallocCopy(const TStringEx& text) {
  const std::size_t length = static_cast<std::size_t>(text.GetLength());
  auto* copy = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  if (length != 0) std::memcpy(copy, text.c_str(), length * sizeof(WCHAR));
  copy[length] = 0;
  return copy;
}

}  // namespace

TDebugCommandManagerImp* DebugCommandManager() {
  if (g_managerGone) return nullptr;
  std::call_once(g_managerCreated, [] {
    g_manager = new (std::nothrow) TDebugCommandManagerImp;
    // Runs when the module unloads: from then on there is no manager.
    std::atexit(DeleteManager);
  });
  return g_manager;
}

TDebugCommandManagerImp::~TDebugCommandManagerImp() {
  lock.Enter();
  handlers.clear();
  descriptions.clear();
  lock.Leave();
}

void TDebugCommandManagerImp::RegisterCommand(TDebugCommandHandler* handler, const WCHAR* name,
                                              const WCHAR* description) {
  if (handler == nullptr || name == nullptr) return;
  lock.Enter();
  TGuard guard(&lock);
  handlers[handler] = TStringEx(name);
  descriptions.emplace(TStringEx(name), TStringEx(description != nullptr ? description : u""));
}

void TDebugCommandManagerImp::UnregisterCommand(TDebugCommandHandler* handler) {
  lock.Enter();
  TGuard guard(&lock);
  handlers.erase(handler);
}

void TDebugCommandManagerImp::ExecuteCommand(const WCHAR* name, int a, int b) {
  if (name == nullptr || name[0] == 0) return;
  lock.Enter();
  TGuard guard(&lock);
  // The matching handlers are taken first: a handler's call may change the map (the lock lets
  // its own thread in), which would leave an iterator over it dangling.
  std::vector<TDebugCommandHandler*> matching;
  for (const auto& [handler, command] : handlers) {
    if (handler != nullptr && command.CompareNoCase(name) == 0) matching.push_back(handler);
  }
  for (TDebugCommandHandler* handler : matching) {
    const auto still = handlers.find(handler);
    if (still == handlers.end() || still->second.CompareNoCase(name) != 0) continue;
    handler->OnDebugCommand(a, b);
  }
}

int TDebugCommandManagerImp::ListCommands(int* count, WCHAR*** list) {
  if (count == nullptr || list == nullptr) return 0;
  *count = 0;
  *list = nullptr;
  lock.Enter();
  TGuard guard(&lock);
  if (descriptions.empty()) return 1;
  const std::size_t total = descriptions.size() * 2;
  auto** texts = static_cast<WCHAR**>(std::malloc(total * sizeof(WCHAR*)));
  if (texts == nullptr) return 1;
  std::size_t filled = 0;
  for (const auto& [commandName, description] : descriptions) {
    texts[filled] = MallocCopy(commandName);
    if (texts[filled] == nullptr) break;
    ++filled;
    texts[filled] = MallocCopy(description);
    if (texts[filled] == nullptr) break;
    ++filled;
  }
  if (filled != total) {
    // Out of memory: an empty list rather than one with holes.
    for (std::size_t i = 0; i < filled; ++i) std::free(texts[i]);
    std::free(texts);
    return 1;
  }
  *count = static_cast<int>(total);
  *list = texts;
  return 1;
}
