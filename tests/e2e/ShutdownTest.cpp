// Shutdown: released for good, once, and safe against calls still in flight.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "ExtensionTable.h"

namespace e2e {
namespace {

class ManagerShutdown : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK); }

  ComThread com;
};

TEST_F(ManagerShutdown, AfterShutdownEveryTypeIsUnknownAndASecondShutdownChangesNothing) {
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  ASSERT_EQ(manager->Shutdown(), S_OK);
  EXPECT_EQ(manager->Shutdown(), S_OK);
  for (const ExpectedExtension& row : kExpectedExtensions) {
    VARIANT_BOOL installed = 5;
    EXPECT_EQ(manager->GetExtensionInstalled(row.type, &installed), E_INVALIDARG) << row.type;
    EXPECT_EQ(installed, 5);
    UniqueBstr text;
    EXPECT_EQ(manager->GetExtensionName(row.type, text.put()), E_FAIL) << row.type;
    ULONG limit = 0;
    EXPECT_EQ(manager->GetMaxInstance(row.type, &limit), E_FAIL) << row.type;
  }
  // The folder methods do not depend on the catalogue.
  UniqueBstr folder;
  EXPECT_EQ(manager->GetExtensionsPath(folder.put()), S_OK);
  EXPECT_NE(folder.get(), nullptr);
  // The dependency report of no types is empty.
  UniqueBstr report;
  EXPECT_EQ(manager->GetExtensionsDependencyInfo(report.put()), S_OK);
  EXPECT_EQ(SysStringLen(report.get()), 0u);
}

// A client that shuts the manager down while other threads still ask it must not crash the
// process: each call either reaches a live object or finds its type gone.
TEST_F(ManagerShutdown, CallsInFlightOnOtherThreadsFinishSafely) {
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      ComThread threadCom;
      while (!stop.load()) {
        for (const ExpectedExtension& row : kExpectedExtensions) {
          UniqueBstr text;
          const HRESULT name = manager->GetExtensionName(row.type, text.put());
          const HRESULT caps = manager->GetAddUnitActiveXXmlCapsString(row.type, text.put());
          UniqueBstr report;
          const HRESULT report_hr = manager->GetExtensionsDependencyInfo(report.put());
          if ((name != S_OK && name != E_FAIL) || (caps != S_OK && caps != E_FAIL) || report_hr != S_OK) ++unexpected;
          ++calls;
        }
      }
    });
  }
  while (calls.load() < 200) std::this_thread::yield();
  EXPECT_EQ(manager->Shutdown(), S_OK);
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unexpected.load(), 0);
  UniqueBstr text;
  EXPECT_EQ(manager->GetExtensionName(4, text.put()), E_FAIL);
}

}  // namespace
}  // namespace e2e
