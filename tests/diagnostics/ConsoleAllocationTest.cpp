// The console composes ordinary lines in its two preallocated buffers: printing allocates
// nothing, whatever prefixes are on. (A binary of its own: it counts the process's allocations.)

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "diagnostics/Console.h"
#include "diagnostics/ModuleExports.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
}  // namespace

// Every plain form of new and delete, so that blocks are counted, and allocated and freed alike.
namespace {
void* Allocate(std::size_t size) noexcept {
  if (g_counting) ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* AllocateOrThrow(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// Keeps the last line in a buffer of its own, so that listening allocates nothing either.
struct FixedListener : TConsoleListener {
  void OnConsoleText(const WCHAR* text) override {
    std::size_t n = 0;
    while (text[n] != 0 && n + 1 < sizeof last / sizeof last[0]) {
      last[n] = text[n];
      ++n;
    }
    last[n] = 0;
    ++lines;
  }
  WCHAR last[512] = {};
  int lines = 0;
};

TEST(ConsoleAllocation, OrdinaryLinesAllocateNothingWithAnyPrefixes) {
  FixedListener listener;
  Module_SetConsoleListener(&listener);
  for (int options = 0; options < 8; ++options) {
    Module_SetPrintThreadId(options & 1);
    Module_SetTimeStamp(options & 2);
    Module_SetPrintCurrentMod(options & 4);
    ModuleConsole()->PrintLine(u"warm-up %d", options);  // first use: zone rules, module name
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 20; ++i) ModuleConsole()->PrintLine(u"line %d of %s", i, u"an ordinary length text");
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0) << "options " << options;
  }
  Module_SetConsoleListener(nullptr);
  Module_SetPrintThreadId(0);
  Module_SetTimeStamp(1);
  Module_SetPrintCurrentMod(0);
  EXPECT_EQ(listener.lines, 8 * 21);
}

}  // namespace
