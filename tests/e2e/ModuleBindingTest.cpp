// The module's calls between its own exports stay inside it, even in a host that exports
// functions of the same names (as a host built from the product's other modules may).

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace {
int g_hostCalls = 0;
}  // namespace

// The host's own function of an export's name, exported from the executable.
extern "C" __attribute__((visibility("default"))) int Module_ParseDebugArgEx(const char16_t*, const char16_t*) {
  ++g_hostCalls;
  return 42;
}

namespace e2e {
namespace {

TEST(ModuleBinding, TheModulesParseDebugArgCallsItsOwnParseDebugArgEx) {
  void* module = ::dlopen(BuiltModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  using ParseDebug = int (*)(const char16_t*);
  using ParseDebugEx = int (*)(const char16_t*, const char16_t*);
  auto parse = reinterpret_cast<ParseDebug>(::dlsym(module, "Module_ParseDebugArg"));
  auto parseEx = reinterpret_cast<ParseDebugEx>(::dlsym(module, "Module_ParseDebugArgEx"));
  ASSERT_NE(parse, nullptr);
  ASSERT_NE(parseEx, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(parseEx), reinterpret_cast<void*>(&Module_ParseDebugArgEx));
  EXPECT_EQ(parse(u"exception"), 1);
  EXPECT_EQ(parse(u"NoSuchItem"), 0);
  EXPECT_EQ(g_hostCalls, 0) << "the module's call reached the host's function";
  ::dlclose(module);
}

}  // namespace
}  // namespace e2e
