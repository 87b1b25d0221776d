// Out of memory at the COM boundary: the Nth string or task-memory allocation of a call fails,
// for N = 1, 2, 3, ... until a run injects no fault; each time the call answers E_OUTOFMEMORY
// with a null string or nothing stored, or S_OK with the whole result, and every block it
// allocated is freed again (counted by the platform; the sanitizer run checks the rest).
// The platform's planned allocation failures make the faults.

#include <filesystem>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "platform/AllocationCounters.h"
#include "platform/AllocationFaults.h"
#include "support/TestProcess.h"

// Planned allocation failures exist only in the fault-injection build.
#if defined(EXTINFO_FAULT_INJECTION)

namespace e2e {
namespace {

// The platform blocks alive right now: strings and task memory.
struct LiveBlocks {
  LONG strings = PlatformLiveBstrCount();
  LONG taskMemory = PlatformLiveTaskMemoryCount();
};

// Runs `call` with the Nth allocation failing, N = 0, 1, 2, ..., until a run injects no fault.
// A run that fails must answer E_OUTOFMEMORY and leave what `failed` checks; a run that answers
// S_OK, with or without a fault injected, must give the complete result `succeeded` checks (an
// allocation the call could do without is no excuse for a partial result). `release` frees what
// a run handed out (and what `prepare` gave it); after it every block is freed again. `prepare`
// runs before each run, outside the planned failure.
void ForEveryFailingAllocation(const std::function<HRESULT()>& call, const std::function<void()>& failed,
                               const std::function<void()>& succeeded, const std::function<void()>& release,
                               const std::function<void()>& prepare = [] {}) {
  for (int n = 0; n < 64; ++n) {
    const LiveBlocks before;
    prepare();
    PlanPlatformAllocationFailure(n);
    const HRESULT hr = call();
    const bool injected = PlatformAllocationFailurePending() == FALSE;
    PlanPlatformAllocationFailure(-1);
    if (hr == S_OK) {
      succeeded();
    } else {
      EXPECT_TRUE(injected) << "run " << n << " failed without a fault";
      EXPECT_EQ(hr, E_OUTOFMEMORY) << "run " << n;
      failed();
    }
    release();
    const LiveBlocks after;
    EXPECT_EQ(after.strings, before.strings) << "run " << n << ": strings not freed";
    EXPECT_EQ(after.taskMemory, before.taskMemory) << "run " << n << ": task memory not freed";
    if (!injected) {
      EXPECT_GT(n, 0) << "the call allocates nothing, so no failure was tested";
      return;
    }
  }
  ADD_FAILURE() << "the call never ran without a fault";
}

// The result of `method` when no allocation fails.
std::u16string ReferenceText(const std::function<HRESULT(BSTR*)>& method) {
  BSTR text = nullptr;
  EXPECT_EQ(method(&text), S_OK);
  std::u16string result = TextOf(text).value_or(u"<null>");
  SysFreeString(text);
  return result;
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
    const std::u16string expected = ReferenceText(method);
    BSTR text = nullptr;
    ForEveryFailingAllocation([&] { return method(&text); }, [&] { EXPECT_EQ(text, nullptr); },
                              [&] { EXPECT_EQ(TextOf(text), expected); },
                              [&] {
                                SysFreeString(text);
                                text = nullptr;
                              });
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
    const std::u16string expected = ReferenceText(method);
    BSTR text = nullptr;
    ForEveryFailingAllocation([&] { return method(&text); }, [&] { EXPECT_EQ(text, nullptr); },
                              [&] { EXPECT_EQ(TextOf(text), expected); },
                              [&] {
                                SysFreeString(text);
                                text = nullptr;
                              });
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
    const std::u16string expected = ReferenceText(method);
    ASSERT_EQ(expected.substr(0, 4), u"====");
    BSTR text = nullptr;
    ForEveryFailingAllocation(
        [&] { return method(&text); }, [&] { EXPECT_EQ(TextOf(text), u"the caller's"); },
        [&] { EXPECT_EQ(TextOf(text), expected); },
        [&] {
          SysFreeString(text);
          text = nullptr;
        },
        [&] { text = SysAllocString(u"the caller's"); });
  }
}

// Every folder asked of the manager on the way (by the map itself, and by the information
// objects for their installed check) fails the call when it cannot be allocated: no run answers
// S_OK with a product or an installed extension missing.
TEST_F(OutOfMemoryAtTheBoundary, AFolderThatCannotBeAllocatedFailsTheCallInsteadOfMissingFiles) {
  CreateFile(install + "AxisExtension.dll");
  CreateFile(install + "AxisExtension.xml",
             "<U><ProductList><Product Name=\"P\" Manufacturer=\"Axis\"/></ProductList></U>");
  CreateFile(install + "Cam Files/c.cam",
             "<AddJpegUnitXMLConfig><Manufacturer>Cams</Manufacturer><ProductType>C</ProductType>"
             "</AddJpegUnitXMLConfig>");
  CreateFile(install + "Drivers/m.cam2",
             "<AddGenericPlusUnitXMLConfig><DriverName>M</DriverName><ModelList>"
             "<Model Name=\"M1\" Manufacturer=\"Models\"/></ModelList></AddGenericPlusUnitXMLConfig>");
  const std::u16string map = ReferenceText([&](BSTR* out) { return manager->GetUnitManufacturerProductMapXmlString(out); });
  for (const char16_t* maker : {u"<Manufacturer>Axis</Manufacturer>", u"<Manufacturer>Cams</Manufacturer>",
                                u"<Manufacturer>Models</Manufacturer>"})
    ASSERT_NE(map.find(maker), std::u16string::npos) << U8(map);
  BSTR text = nullptr;
  ForEveryFailingAllocation([&] { return manager->GetUnitManufacturerProductMapXmlString(&text); },
                            [&] { EXPECT_EQ(text, nullptr); }, [&] { EXPECT_EQ(TextOf(text), map); },
                            [&] {
                              SysFreeString(text);
                              text = nullptr;
                            });

  ComPtr<IExtensionInfo> axis;
  ASSERT_EQ(CoCreateInstance(CLSID_AxisExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             axis.PutVoid()),
            S_OK);
  VARIANT_BOOL installed = VARIANT_FALSE;
  ForEveryFailingAllocation([&] { return axis->GetExtensionInstalled(&installed); }, [] {},
                            [&] { EXPECT_EQ(installed, VARIANT_TRUE); }, [&] { installed = VARIANT_FALSE; });
}

TEST_F(OutOfMemoryAtTheBoundary, TheTypeListStoresNothingWhenItsBlockCannotBeAllocated) {
  BYTE* block = nullptr;
  INT size = -1;
  ASSERT_EQ(manager->GetExtensionTypeList(&block, &size), S_OK);
  const std::vector<BYTE> expected(block, block + size);
  CoTaskMemFree(block);
  block = nullptr;
  size = -1;
  ASSERT_EQ(expected.size(), 13u + 5u * 22u);
  ForEveryFailingAllocation([&] { return manager->GetExtensionTypeList(&block, &size); },
                            [&] {
                              EXPECT_EQ(block, nullptr);
                              EXPECT_EQ(size, -1);
                            },
                            [&] {
                              ASSERT_NE(block, nullptr);
                              EXPECT_EQ(std::vector<BYTE>(block, block + size), expected);
                            },
                            [&] {
                              CoTaskMemFree(block);
                              block = nullptr;
                              size = -1;
                            });
}

}  // namespace
}  // namespace e2e

#endif  // EXTINFO_FAULT_INJECTION
