// Out of memory at the COM boundary: the Nth string or task-memory allocation of a call fails,
// for N = 1, 2, 3, ... until a run injects no fault; each time the call answers E_OUTOFMEMORY
// with a null string or nothing stored, and leaks nothing (the sanitizer run checks).
// The platform's planned allocation failures make the faults.

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "platform/AllocationFaults.h"
#include "support/TestProcess.h"

// Planned allocation failures exist only in the fault-injection build.
#if defined(EXTINFO_FAULT_INJECTION)

namespace e2e {
namespace {

// Runs `call` with the Nth allocation failing, N = 1, 2, ..., until it succeeds; `failed`
// checks the state a failed call left, `succeeded` the result of the first run without a fault.
// `prepare` runs before each run, outside the planned failure.
void ForEveryFailingAllocation(const std::function<HRESULT()>& call, const std::function<void()>& failed,
                               const std::function<void()>& succeeded,
                               const std::function<void()>& prepare = [] {}) {
  for (int n = 0; n < 64; ++n) {
    prepare();
    PlanPlatformAllocationFailure(n);
    const HRESULT hr = call();
    const bool injected = PlatformAllocationFailurePending() == FALSE;
    PlanPlatformAllocationFailure(-1);
    if (!injected) {
      EXPECT_EQ(hr, S_OK) << "run " << n;
      succeeded();
      return;
    }
    if (hr == S_OK) continue;  // the failed allocation was one the call may do without
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "run " << n;
    failed();
  }
  ADD_FAILURE() << "the call never ran without a fault";
}

class OutOfMemoryAtTheBoundary : public testing::Test {
 protected:
  void SetUp() override {
    install = std::filesystem::canonical(extinfo::test::MakeTempSubfolder("oom")).string() + "/install/";
    ASSERT_EQ(RegisterModule(InstallModuleCopy(install)), S_OK);
    CreateFile(install + "Drivers/acme.cam2",
               "<AddGenericPlusUnitXMLConfig><DriverName>Acme</DriverName></AddGenericPlusUnitXMLConfig>");
    manager = CreateManager();
    ASSERT_TRUE(manager);
  }

  ComThread com;
  std::string install;
  ComPtr<IExtensionManager> manager;
};

TEST_F(OutOfMemoryAtTheBoundary, InformationStringsAreNullWhenTheyCannotBeAllocated) {
  ComPtr<IExtensionInfo> info;
  ASSERT_EQ(CoCreateInstance(CLSID_AxisExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             info.PutVoid()),
            S_OK);
  const std::function<HRESULT(BSTR*)> methods[] = {
      [&](BSTR* out) { return info->GetExtensionName(out); },
      [&](BSTR* out) { return info->GetManufacturerName(out); },
      [&](BSTR* out) { return info->GetExtensionGuid(out); },
      [&](BSTR* out) { return info->GetUnitSpecificationsXmlPathString(out); },
      [&](BSTR* out) { return info->GetAddUnitActiveXXmlCapsString(out); },
      [&](BSTR* out) { return info->GetFWUEGuid(out); },
  };
  for (const auto& method : methods) {
    BSTR text = nullptr;
    ForEveryFailingAllocation([&] { return method(&text); }, [&] { EXPECT_EQ(text, nullptr); },
                              [&] { EXPECT_NE(text, nullptr); });
    SysFreeString(text);
  }
}

TEST_F(OutOfMemoryAtTheBoundary, TheManagersStringsAreNotStoredWhenTheyCannotBeAllocated) {
  std::filesystem::create_directories(install + "Cam Files");
  const std::function<HRESULT(BSTR*)> methods[] = {
      [&](BSTR* out) { return manager->GetExtensionsPath(out); },
      [&](BSTR* out) { return manager->GetCameraPath(out); },
      [&](BSTR* out) { return manager->GetGenericPlusDriversPath(out); },
      [&](BSTR* out) { return manager->GetExtensionName(4, out); },
  };
  for (const auto& method : methods) {
    BSTR text = nullptr;
    ForEveryFailingAllocation([&] { return method(&text); }, [&] { EXPECT_EQ(text, nullptr); },
                              [&] { EXPECT_NE(text, nullptr); });
    SysFreeString(text);
  }
}

TEST_F(OutOfMemoryAtTheBoundary, ReportsKeepTheCallersStringWhenTheReportCannotBeAllocated) {
  ComPtr<IExtensionInfo> genericPlus;
  ASSERT_EQ(CoCreateInstance(CLSID_GenericPlusExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             genericPlus.PutVoid()),
            S_OK);
  const std::function<HRESULT(BSTR*)> methods[] = {
      [&](BSTR* out) { return genericPlus->GetExtensionDependencyInfo(out); },
      [&](BSTR* out) { return manager->GetExtensionsDependencyInfo(out); },
  };
  for (const auto& method : methods) {
    BSTR text = nullptr;
    ForEveryFailingAllocation(
        [&] { return method(&text); }, [&] { EXPECT_EQ(TextOf(text), u"the caller's"); },
        [&] { EXPECT_EQ(TextOf(text)->substr(0, 4), u"===="); },
        [&] {
          SysFreeString(text);
          text = SysAllocString(u"the caller's");
        });
    SysFreeString(text);
  }
}

TEST_F(OutOfMemoryAtTheBoundary, TheTypeListStoresNothingWhenItsBlockCannotBeAllocated) {
  BYTE* block = nullptr;
  INT size = -1;
  ForEveryFailingAllocation([&] { return manager->GetExtensionTypeList(&block, &size); },
                            [&] {
                              EXPECT_EQ(block, nullptr);
                              EXPECT_EQ(size, -1);
                            },
                            [&] { EXPECT_EQ(size, 13 + 5 * 22); });
  CoTaskMemFree(block);
}

}  // namespace
}  // namespace e2e

#endif  // EXTINFO_FAULT_INJECTION
