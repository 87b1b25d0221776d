// The console composes ordinary lines in its two preallocated buffers: printing allocates
// nothing, whatever prefixes are on. (A binary of its own: it counts the process's allocations.)

#include <gtest/gtest.h>

#include "diagnostics/Console.h"
#include "diagnostics/ModuleExports.h"
#include "support/FailingNew.h"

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
  // The count sees this program's allocations (a call of the operator itself is never elided).
  const unsigned long long seen = extinfo::test::AllocationsMade();
  ::operator delete(::operator new(16));
  ASSERT_EQ(extinfo::test::AllocationsMade() - seen, 1u);

  FixedListener listener;
  Module_SetConsoleListener(&listener);
  for (int options = 0; options < 8; ++options) {
    Module_SetPrintThreadId(options & 1);
    Module_SetTimeStamp(options & 2);
    Module_SetPrintCurrentMod(options & 4);
    ModuleConsole()->PrintLine(u"warm-up %d", options);  // first use: zone rules, module name
    const unsigned long long before = extinfo::test::AllocationsMade();
    for (int i = 0; i < 20; ++i) ModuleConsole()->PrintLine(u"line %d of %s", i, u"an ordinary length text");
    EXPECT_EQ(extinfo::test::AllocationsMade() - before, 0u) << "options " << options;
  }
  Module_SetConsoleListener(nullptr);
  Module_SetPrintThreadId(0);
  Module_SetTimeStamp(1);
  Module_SetPrintCurrentMod(0);
  EXPECT_EQ(listener.lines, 8 * 21);
}

}  // namespace
