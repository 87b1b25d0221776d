// The manager called from another apartment: created on a single-threaded apartment (with its
// message loop) and called from the multithreaded one through a proxy of the system's
// marshaler, and the other way round through the global interface table. The module's
// interfaces are oleautomation interfaces of its type library, so the proxy and the stub are
// those of oleaut32's type-library marshaler: what it carries must be what a direct call
// answers. Each case runs in a fresh process, so that the manager is made in the apartment the
// case names.

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "SampleGenericPlusDrivers.h"
#include "platform/Marshaling.h"
#include "support/ChildProcess.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

// What a proxy answers for a null [out] pointer, before any call is made: the system error
// RPC_X_NULL_REF_POINTER (1780).
constexpr HRESULT kNullReferencePointer = HRESULT_FROM_WIN32(1780);

// What the manager answers to a fixed set of calls: BSTR, VARIANT_BOOL and ULONG results,
// failures of unknown types and the whole-catalogue texts.
struct Answers {
  HRESULT nameResult = E_UNEXPECTED;
  std::optional<std::u16string> name;
  HRESULT guidResult = E_UNEXPECTED;
  std::optional<std::u16string> guid;
  HRESULT capsResult = E_UNEXPECTED;
  std::optional<std::u16string> caps;
  HRESULT installedResult = E_UNEXPECTED;
  VARIANT_BOOL installed = 7;
  HRESULT limitResult = E_UNEXPECTED;
  ULONG limit = 12345;
  HRESULT fwueResult = E_UNEXPECTED;
  std::optional<std::u16string> fwue;
  HRESULT unknownNameResult = E_UNEXPECTED;  // an unknown type: E_FAIL
  HRESULT unknownGuidResult = E_UNEXPECTED;  // an unknown type: E_INVALIDARG
  HRESULT pathResult = E_UNEXPECTED;
  std::optional<std::u16string> path;
  HRESULT reportResult = E_UNEXPECTED;
  std::optional<std::u16string> report;
  HRESULT mapResult = E_UNEXPECTED;
  std::optional<std::u16string> map;
  HRESULT typeListResult = E_UNEXPECTED;
  INT typeListSize = -1;
  BYTE typeListFirstByte = 0;

  friend bool operator==(const Answers&, const Answers&) = default;
};

void PrintTo(const Answers& a, std::ostream* os) {
  auto text = [](const std::optional<std::u16string>& t) { return t ? U8(*t) : std::string("(null)"); };
  *os << std::hex << "name " << a.nameResult << " " << text(a.name) << "; guid " << a.guidResult << " "
      << text(a.guid) << "; caps " << a.capsResult << "; installed " << a.installedResult << " " << a.installed
      << "; limit " << a.limitResult << " " << std::dec << a.limit << std::hex << "; fwue " << a.fwueResult << " "
      << text(a.fwue) << "; unknown " << a.unknownNameResult << "/" << a.unknownGuidResult << "; path " << a.pathResult << " " << text(a.path) << "; report " << a.reportResult
      << " " << text(a.report) << "; map " << a.mapResult << " (" << std::dec
      << (a.map ? a.map->size() : 0) << " units); type list " << std::hex << a.typeListResult << " " << std::dec
      << a.typeListSize << " bytes, first " << int{a.typeListFirstByte};
}

template <typename Call>
std::pair<HRESULT, std::optional<std::u16string>> Text(Call call) {
  UniqueBstr text;
  const HRESULT hr = call(text.put());
  return {hr, TextOf(text.get())};
}

Answers Ask(IExtensionManager& m) {
  Answers a;
  std::tie(a.nameResult, a.name) = Text([&](BSTR* t) { return m.GetExtensionName(4, t); });
  std::tie(a.guidResult, a.guid) = Text([&](BSTR* t) { return m.GetExtensionGuid(31, t); });
  std::tie(a.capsResult, a.caps) = Text([&](BSTR* t) { return m.GetAddUnitActiveXXmlCapsString(1, t); });
  a.installedResult = m.GetExtensionInstalled(4, &a.installed);
  a.limitResult = m.GetMaxInstance(1, &a.limit);
  std::tie(a.fwueResult, a.fwue) = Text([&](BSTR* t) { return m.GetFWUEGuid(4, t); });
  a.unknownNameResult = Text([&](BSTR* t) { return m.GetExtensionName(2, t); }).first;
  a.unknownGuidResult = Text([&](BSTR* t) { return m.GetExtensionGuid(2, t); }).first;
  std::tie(a.pathResult, a.path) = Text([&](BSTR* t) { return m.GetExtensionsPath(t); });
  std::tie(a.reportResult, a.report) = Text([&](BSTR* t) { return m.GetExtensionsDependencyInfo(t); });
  std::tie(a.mapResult, a.map) = Text([&](BSTR* t) { return m.GetUnitManufacturerProductMapXmlString(t); });
  BYTE* block = nullptr;
  a.typeListResult = m.GetExtensionTypeList(&block, &a.typeListSize);
  if (block != nullptr) a.typeListFirstByte = block[0];
  CoTaskMemFree(block);
  return a;
}

// The answers of the installation the fixture lays out, with the parts of the type-list block
// that cross apartments: the whole block is 13 + 5 * 22 = 123 bytes, of which the first is its
// length's low byte.
void ExpectTheInstallation(const Answers& a) {
  EXPECT_EQ(a.name, u"AXIS");
  EXPECT_EQ(a.installed, VARIANT_TRUE);
  ASSERT_TRUE(a.map.has_value());
  EXPECT_NE(a.map->find(u"<ProductName>M3045</ProductName>"), std::u16string::npos);
  ASSERT_TRUE(a.report.has_value());
  EXPECT_NE(a.report->find(u"AcmeCam              | 2.1.0.7 | "), std::u16string::npos);
  EXPECT_EQ(a.guid, u"{D9F12102-A63F-4F0C-B90F-E801C9A8A325}");
  EXPECT_EQ(a.limit, 10u);
  EXPECT_EQ(a.unknownNameResult, E_FAIL);
  EXPECT_EQ(a.unknownGuidResult, E_INVALIDARG);
  EXPECT_EQ(a.typeListResult, S_OK);
  EXPECT_EQ(a.typeListSize, 123);
  EXPECT_EQ(a.typeListFirstByte, 123);
}

// A single-threaded apartment on a thread of its own: runs `start` there once COM is up, then
// its message loop until Stop(), then `finish`, then leaves the apartment.
class ApartmentThread {
 public:
  template <typename Start, typename Finish>
  ApartmentThread(Start start, Finish finish) {
    std::promise<DWORD> started;
    std::future<DWORD> id = started.get_future();
    thread_ = std::thread([&started, start, finish] {
      const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      EXPECT_EQ(hr, S_OK);
      start();
      started.set_value(GetCurrentThreadId());
      MSG message{};
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      finish();
      CoUninitialize();
    });
    threadId_ = id.get();
  }
  ~ApartmentThread() { Stop(); }
  ApartmentThread(const ApartmentThread&) = delete;
  ApartmentThread& operator=(const ApartmentThread&) = delete;

  void Stop() {
    if (!thread_.joinable()) return;
    EXPECT_TRUE(PostThreadMessageW(threadId_, WM_QUIT, 0, 0));
    thread_.join();
  }

 private:
  std::thread thread_;
  DWORD threadId_ = 0;
};

// A copy of the module with the Axis driver and its specification file beside it, and one Generic
// Plus driver whose object the sample driver component serves: the installed check, the map and
// the dependency report then call back into the manager and out to the component through COM
// from the manager's own apartment.
class CrossApartment : public testing::Test {
 protected:
  void SetUp() override {
    if (!extinfo::test::InFreshProcess()) return;
    const std::string install = extinfo::test::MakeTempSubfolder("apartments") + "/install/";
    ASSERT_EQ(RegisterModule(InstallModuleCopy(install)), S_OK);
    ASSERT_EQ(RegisterModule(DriverComponentPath()), S_OK);
    CreateFile(install + "AxisExtension.dll");
    CreateFile(install + "AxisExtension.xml",
               "<U><ProductList><Product Name=\"M3045\" Manufacturer=\"Axis\"/></ProductList></U>");
    CreateFile(install + "Drivers/acme.cam2",
               "<AddGenericPlusUnitXMLConfig><DriverName>AcmeCam</DriverName><DriverInfoGuid>" +
                   U8(GuidText(CLSID_SampleAcmeDriverInfo)) + "</DriverInfoGuid></AddGenericPlusUnitXMLConfig>");
  }
};

TEST_F(CrossApartment, AManagerMadeOnASingleThreadedApartmentAnswersTheMultithreadedOneThroughAProxy) {
  if (extinfo::test::RerunInFreshProcess()) return;
  Answers direct;
  HRESULT directNull = E_UNEXPECTED;
  IStream* stream = nullptr;
  HRESULT marshalled = E_UNEXPECTED;
  IExtensionManager* object = nullptr;
  ComPtr<IExtensionManager> made;
  ApartmentThread sta(
      [&] {
        made = CreateManager();
        if (!made) return;
        object = made.Get();
        direct = Ask(*made);
        directNull = made->GetMaxInstance(4, nullptr);
        marshalled = CoMarshalInterThreadInterfaceInStream(IID_IExtensionManager, made.Get(), &stream);
      },
      [&] { made.Reset(); });
  ASSERT_EQ(marshalled, S_OK);

  {
    ComThread mta;
    ComPtr<IExtensionManager> proxy;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_IExtensionManager, proxy.PutVoid()), S_OK);
    ASSERT_TRUE(proxy);
    EXPECT_NE(proxy.Get(), object) << "the multithreaded apartment got the object itself, not a proxy";
    const Answers viaProxy = Ask(*proxy);
    EXPECT_EQ(viaProxy, direct);
    ExpectTheInstallation(viaProxy);

    // A null out-pointer never reaches the manager: the proxy refuses it as a null reference
    // pointer, where a direct call gets the manager's own E_INVALIDARG.
    EXPECT_EQ(proxy->GetMaxInstance(4, nullptr), kNullReferencePointer);
    EXPECT_EQ(directNull, E_INVALIDARG);
  }
  sta.Stop();
}

TEST_F(CrossApartment, AManagerOfTheMultithreadedApartmentAnswersASingleThreadedOneThroughTheGlobalTable) {
  if (extinfo::test::RerunInFreshProcess()) return;
  ComThread mta;
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  const Answers direct = Ask(*manager);
  ExpectTheInstallation(direct);

  ComPtr<IGlobalInterfaceTable> table;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                             table.PutVoid()),
            S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(table->RegisterInterfaceInGlobal(manager.Get(), IID_IExtensionManager, &cookie), S_OK);

  Answers viaProxy;
  HRESULT fetched = E_UNEXPECTED;
  const void* seen = nullptr;
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
      ComPtr<IExtensionManager> proxy;
      fetched = table->GetInterfaceFromGlobal(cookie, IID_IExtensionManager, proxy.PutVoid());
      if (proxy) {
        seen = proxy.Get();
        viaProxy = Ask(*proxy);
      }
    }
    CoUninitialize();
  }).join();
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);

  ASSERT_EQ(fetched, S_OK);
  EXPECT_NE(seen, static_cast<const void*>(manager.Get()));
  EXPECT_EQ(viaProxy, direct);
}

// The type library describes the type list's block as a pointer to one BYTE: the type-library
// marshaler cannot know the block's length, which travels in the other argument. The result
// code and the size cross; of the block only its first byte does, in a block of one byte that
// the proxy made. A client of another apartment that needs the list takes it from a direct
// call in the manager's apartment (or from a custom marshaler, which the module does not have).
TEST_F(CrossApartment, TheTypeListBlockCrossesAsItsFirstByteOnly) {
  if (extinfo::test::RerunInFreshProcess()) return;
  IStream* stream = nullptr;
  HRESULT marshalled = E_UNEXPECTED;
  ComPtr<IExtensionManager> made;
  std::vector<BYTE> directBlock;
  ApartmentThread sta(
      [&] {
        made = CreateManager();
        if (!made) return;
        BYTE* block = nullptr;
        INT size = 0;
        if (made->GetExtensionTypeList(&block, &size) == S_OK && block != nullptr) {
          directBlock.assign(block, block + size);
        }
        CoTaskMemFree(block);
        marshalled = CoMarshalInterThreadInterfaceInStream(IID_IExtensionManager, made.Get(), &stream);
      },
      [&] { made.Reset(); });
  ASSERT_EQ(marshalled, S_OK);
  ASSERT_EQ(directBlock.size(), 123u);

  ComThread mta;
  ComPtr<IExtensionManager> proxy;
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_IExtensionManager, proxy.PutVoid()), S_OK);
  BYTE* block = nullptr;
  INT size = 0;
  ASSERT_EQ(proxy->GetExtensionTypeList(&block, &size), S_OK);
  EXPECT_EQ(size, 123);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], directBlock[0]);
  ComPtr<IMalloc> allocator;
  ASSERT_EQ(CoGetMalloc(1, allocator.Put()), S_OK);
  // The proxy allocated for one BYTE (with what the NDR engine adds for its own bookkeeping:
  // Wine's gives 24 bytes), far less than the 123 the list needs: reading past the first byte
  // would read past the block.
  EXPECT_LT(allocator->GetSize(block), static_cast<SIZE_T>(size)) << "the proxy's block holds the whole list";
  CoTaskMemFree(block);
  proxy.Reset();
  sta.Stop();
}

}  // namespace
}  // namespace e2e
