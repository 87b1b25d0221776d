// Spreading one put-string hook to every library of the process.

#include <gtest/gtest.h>

#include "diagnostics/Console.h"
#include "platform/FileNames.h"
#include "platform/Module.h"

namespace {

std::vector<std::u16string> g_said;
void Record(const WCHAR* text) { g_said.emplace_back(text); }

HMODULE Load(const char* path) { return LoadLibraryW(FileNameFromNative(path).c_str()); }

TEST(PutStringForAllModules, EveryLibraryWithTheExportGetsTheHookOnce) {
  // Loading the dependent library loads the one with the export too; the dependent library's
  // own lookup must not find its dependency's export and call it a second time.
  HMODULE dependent = Load(DEPENDENT_PROBE_LIBRARY);
  ASSERT_NE(dependent, nullptr);
  HMODULE probe = Load(PROBE_LIBRARY);
  ASSERT_NE(probe, nullptr);
  using Calls = int (*)();
  using Say = void (*)(const WCHAR*);
  auto calls = reinterpret_cast<Calls>(GetProcAddress(probe, "PutStringProbe_Calls"));
  auto say = reinterpret_cast<Say>(GetProcAddress(probe, "PutStringProbe_Say"));
  ASSERT_TRUE(calls && say);
  EXPECT_EQ(GetProcAddress(dependent, "Module_SetPutString"), nullptr);

  const int before = calls();
  EXPECT_TRUE(SetPutStringForAllModules(&Record));
  EXPECT_EQ(calls(), before + 1);
  g_said.clear();
  say(u"through the probe");
  EXPECT_EQ(g_said, (std::vector<std::u16string>{u"through the probe"}));

  EXPECT_TRUE(SetPutStringForAllModules(nullptr));
  say(u"nobody");
  EXPECT_EQ(g_said.size(), 1u);
  FreeLibrary(probe);
  FreeLibrary(dependent);
}

}  // namespace
