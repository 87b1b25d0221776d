// Every per-type answer of every built-in extension, through the manager and through the class
// itself, against the expected table; and the pointer and string rules of both interfaces.

#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "ExtensionTable.h"
#include "support/TestProcess.h"

namespace e2e {

// How a row shows in test names and messages.
void PrintTo(const ExpectedExtension& row, std::ostream* os) { *os << "extension type " << row.type; }

namespace {

// Types whose driver file the installation of these tests holds (GEExtension.dll serves 7 and 9).
const std::set<ULONG> kInstalledHere = {4, 6, 7, 8, 9, 25, 29, 31};

// A copy of the built module in a folder of this process's own, beside the driver files of the
// types above; made once per process, since COM keeps the module it loaded.
const std::string& InstalledModule() {
  // The static local runs the lambda on the first call only. Later calls, from whichever test,
  // return the same stored path and touch no files.
  static const std::string module = [] {
    // canonical() needs a path that exists, so it is applied to the temporary folder alone, and
    // "/install/" is appended to its result. The trailing slash lets file names be joined by plain
    // concatenation below.
    const std::string folder =
        std::filesystem::canonical(extinfo::test::MakeTempSubfolder("every-extension")).string() + "/install/";
    const std::string copy = InstallModuleCopy(folder);
    // Types 7 and 9 name the same file, so the eight installed types lead to seven files, and
    // CreateFile runs twice for GEExtension.dll.
    for (const ExpectedExtension& row : kExpectedExtensions)
      if (kInstalledHere.count(row.type) != 0) CreateFile(folder + U8(row.dllFileName));
    return copy;
  }();
  return module;
}

// Registers the built module before each test; a failed ASSERT in SetUp keeps the test body from
// running. The com member is constructed before SetUp and destroyed after the body has ended, so
// interface pointers held in a test's locals are released while it still exists.
class RegisteredModule : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK); }

  ComThread com;
};

// Reads the string through get(), so despite its name the UniqueBstr stays the owner. That is why
// a test may call it twice on the same variable, as the dependency check does.
std::optional<std::u16string> Take(UniqueBstr& text) { return TextOf(text.get()); }

// Maps a null table entry to nullopt rather than to an empty string, so a row that expects a null
// BSTR is not satisfied by an empty one.
std::optional<std::u16string> Expected(const char16_t* text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string(text);
}

// Runs once for each table row. It registers the installed copy instead of the built module,
// because the installed answers depend on the driver files that InstalledModule() puts beside that
// copy.
class EveryExtension : public testing::Test, public testing::WithParamInterface<ExpectedExtension> {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterModule(InstalledModule()), S_OK); }

  ComThread com;
};

// One UniqueBstr serves all the string calls, so each result has to be compared before the next
// put() replaces it.
TEST_P(EveryExtension, AnswersThroughTheManagerAsItsCatalogueRowSays) {
  const ExpectedExtension& row = GetParam();
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  UniqueBstr text;

  EXPECT_EQ(manager->GetExtensionName(row.type, text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.displayName));
  EXPECT_EQ(manager->GetExtensionGuid(row.type, text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.extensionGuid));
  EXPECT_EQ(manager->GetDiscoveryGuid(row.type, text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.discoveryGuid));
  EXPECT_EQ(manager->GetFWUEGuid(row.type, text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.fwueGuid));
  EXPECT_EQ(manager->GetAddUnitActiveXXmlCapsString(row.type, text.put()), S_OK);
  EXPECT_EQ(Take(text), CapsDocument(row.caps));

  // No row has the limit 12345 (the table holds 0, 1 and 10), so a method that returns S_OK
  // without storing anything fails the comparison.
  ULONG limit = 12345;
  EXPECT_EQ(manager->GetMaxInstance(row.type, &limit), S_OK);
  EXPECT_EQ(limit, row.maxInstances);

  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a flag left untouched fails for
  // installed and for missing types alike.
  VARIANT_BOOL installed = 7;
  EXPECT_EQ(manager->GetExtensionInstalled(row.type, &installed), S_OK);
  EXPECT_EQ(installed, kInstalledHere.count(row.type) ? VARIANT_TRUE : VARIANT_FALSE);
}

// Goes round the manager by creating the class from the row's CLSID. This also covers the values
// that the manager test does not ask for: manufacturer, unit specification file, helpers GUID and
// dependency report.
TEST_P(EveryExtension, AnswersThroughItsOwnClassAsItsCatalogueRowSays) {
  const ExpectedExtension& row = GetParam();
  ComPtr<IExtensionInfo> info;
  ASSERT_EQ(CoCreateInstance(*row.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo, info.PutVoid()), S_OK);
  UniqueBstr text;

  EXPECT_EQ(info->GetExtensionName(text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.displayName));
  EXPECT_EQ(info->GetManufacturerName(text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.manufacturer));
  EXPECT_EQ(info->GetUnitSpecificationsXmlPathString(text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.unitSpecFile));
  EXPECT_EQ(info->GetExtensionGuid(text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.extensionGuid));
  EXPECT_EQ(info->GetExtensionHelpersGuid(text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.helpersGuid));
  EXPECT_EQ(info->GetDiscoveryGuid(text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.discoveryGuid));
  EXPECT_EQ(info->GetFWUEGuid(text.put()), S_OK);
  EXPECT_EQ(Take(text), Expected(row.fwueGuid));

  // Zero would not do as a start value here, since types 5 and 11 really answer 0.
  ULONG limit = 12345;
  EXPECT_EQ(info->GetMaxInstance(&limit), S_OK);
  EXPECT_EQ(limit, row.maxInstances);

  // Only Generic Plus reports dependencies; every other family stores a null string.
  EXPECT_EQ(info->GetExtensionDependencyInfo(text.put()), S_OK);
  if (row.type == 31) {
    ASSERT_TRUE(Take(text).has_value());
    // Compares only the opening line of the report, the rule of equals signs with its CR LF; the
    // text after it is not checked here. The ASSERT before it is needed because the optional is
    // dereferenced.
    EXPECT_EQ(Take(text)->substr(0, 66),
              u"================================================================\r\n");
  } else {
    // Looks at the raw pointer, so an allocated but empty string would fail too.
    EXPECT_EQ(text.get(), nullptr);
  }
}

// Both strings are alive at once and are compared by content, not by address. A builder that kept
// text from the first request and appended to it would fail on the second.
TEST_P(EveryExtension, BuildsTheSameCapabilityTextOnEveryRequest) {
  const ExpectedExtension& row = GetParam();
  ComPtr<IExtensionInfo> info;
  ASSERT_EQ(CoCreateInstance(*row.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo, info.PutVoid()), S_OK);
  UniqueBstr first;
  UniqueBstr second;
  ASSERT_EQ(info->GetAddUnitActiveXXmlCapsString(first.put()), S_OK);
  ASSERT_EQ(info->GetAddUnitActiveXXmlCapsString(second.put()), S_OK);
  EXPECT_EQ(TextOf(first.get()), TextOf(second.get()));
  EXPECT_EQ(TextOf(first.get()), CapsDocument(row.caps));
}

// Names the instances by type number, as in ".../Type4", instead of by position in the table. Test
// names must be unique, so two rows may not share a type.
std::string TypeName(const testing::TestParamInfo<ExpectedExtension>& info) {
  return "Type" + std::to_string(info.param.type);
}

// Each of the 22 rows runs through the three TEST_P bodies, which gives 66 tests; a new row in the
// table is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Catalogue, EveryExtension, testing::ValuesIn(kExpectedExtensions), TypeName);

// --- pointer rules of an information object ------------------------------------------------------

struct InfoNullCase {
  // Used only in the failure message, to tell which entry of the loop went wrong.
  const char* method;
  // The callable passes the null pointer itself, which lets methods with different parameter types
  // share one table.
  std::function<HRESULT(IExtensionInfo&)> call;
  HRESULT expected;
};

TEST_F(RegisteredModule, InformationObjectsAnswerANullPointerWithTheirOwnCode) {
  // The codes are not uniform, so each method has its own entry. GetMaxInstance answers
  // E_INVALIDARG where the others refuse with E_POINTER, and GetExtensionDependencyInfo accepts
  // null with S_OK.
  const InfoNullCase cases[] = {
      {"GetExtensionInstalled", [](IExtensionInfo& i) { return i.GetExtensionInstalled(nullptr); }, E_POINTER},
      {"GetExtensionName", [](IExtensionInfo& i) { return i.GetExtensionName(nullptr); }, E_POINTER},
      {"GetManufacturerName", [](IExtensionInfo& i) { return i.GetManufacturerName(nullptr); }, E_POINTER},
      {"GetExtensionGuid", [](IExtensionInfo& i) { return i.GetExtensionGuid(nullptr); }, E_POINTER},
      {"GetExtensionHelpersGuid", [](IExtensionInfo& i) { return i.GetExtensionHelpersGuid(nullptr); }, E_POINTER},
      {"GetUnitSpecificationsXmlPathString",
       [](IExtensionInfo& i) { return i.GetUnitSpecificationsXmlPathString(nullptr); }, E_POINTER},
      {"GetAddUnitActiveXXmlCapsString", [](IExtensionInfo& i) { return i.GetAddUnitActiveXXmlCapsString(nullptr); },
       E_POINTER},
      {"GetDiscoveryGuid", [](IExtensionInfo& i) { return i.GetDiscoveryGuid(nullptr); }, E_POINTER},
      {"GetFWUEGuid", [](IExtensionInfo& i) { return i.GetFWUEGuid(nullptr); }, E_POINTER},
      {"GetMaxInstance", [](IExtensionInfo& i) { return i.GetMaxInstance(nullptr); }, E_INVALIDARG},
      {"GetExtensionDependencyInfo", [](IExtensionInfo& i) { return i.GetExtensionDependencyInfo(nullptr); }, S_OK},
  };
  // These two classes differ in their dependency report: Axis stores a null string and Generic
  // Plus a real text. Both have to accept the null pointer.
  for (const CLSID* clsid : {&CLSID_AxisExtensionInfo, &CLSID_GenericPlusExtensionInfo}) {
    ComPtr<IExtensionInfo> info;
    ASSERT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo, info.PutVoid()), S_OK);
    for (const InfoNullCase& c : cases) EXPECT_EQ(c.call(*info), c.expected) << c.method;
  }
}

// The BSTR parameter is in and out: the object frees the string it finds and then stores its own.
// A caller must therefore pass either null or a string it is ready to give up.
TEST_F(RegisteredModule, StringMethodsReleaseWhatTheVariableHeldAndStoreTheirResult) {
  ComPtr<IExtensionInfo> info;
  ASSERT_EQ(CoCreateInstance(CLSID_AxisExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             info.PutVoid()),
            S_OK);
  // The variable holds a string of the caller's, handed over; a leak shows in the sanitizer run.
  BSTR text = SysAllocString(u"the caller's old text");
  ASSERT_EQ(info->GetExtensionName(&text), S_OK);
  EXPECT_EQ(TextOf(text), u"AXIS");
  ASSERT_EQ(info->GetManufacturerName(&text), S_OK);
  EXPECT_EQ(TextOf(text), u"Axis");
  ASSERT_EQ(info->GetExtensionGuid(&text), S_OK);
  EXPECT_EQ(TextOf(text), u"{96CA8B74-22D0-401A-9733-D279E7287096}");
  // Each call released the result of the one before, so only the last string, the GUID, is left to
  // free.
  SysFreeString(text);

  // A family without a manufacturer stores null, not an empty string, over the old text.
  ComPtr<IExtensionInfo> generic;
  ASSERT_EQ(CoCreateInstance(CLSID_GenericExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             generic.PutVoid()),
            S_OK);
  // After SysFreeString the variable still holds the old address. It needs a fresh string before
  // the next call, which would otherwise free the same memory twice.
  text = SysAllocString(u"old");
  ASSERT_EQ(generic->GetManufacturerName(&text), S_OK);
  EXPECT_EQ(text, nullptr);
}

// The exception to the rule of the other string methods: the default report stores null over
// whatever the variable held. A caller whose only pointer is in that variable loses the string, so
// it should be released beforehand. Sony stands here for the families without a report.
TEST_F(RegisteredModule, TheDefaultDependencyReportOverwritesWithoutReleasing) {
  ComPtr<IExtensionInfo> info;
  ASSERT_EQ(CoCreateInstance(CLSID_SonyExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             info.PutVoid()),
            S_OK);
  UniqueBstr mine(SysAllocString(u"still mine"));
  // A second pointer to the string that mine owns. If the method released it, the read through
  // mine below would touch freed memory and mine would free it again.
  BSTR variable = mine.get();
  ASSERT_EQ(info->GetExtensionDependencyInfo(&variable), S_OK);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(TextOf(mine.get()), u"still mine");  // not freed by the object
}

TEST_F(RegisteredModule, InformationObjectsAnswerOnlyTheirOneInterface) {
  ComPtr<IExtensionInfo> info;
  ASSERT_EQ(CoCreateInstance(CLSID_PelcoExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             info.PutVoid()),
            S_OK);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(info->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  // The start value 1 is never dereferenced; it is there to show that a refused QueryInterface
  // resets the pointer to null.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(info->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // The manager interface belongs to another class of the same module, so an information object
  // has to refuse it as well.
  EXPECT_EQ(info->QueryInterface(IID_IExtensionManager, &other), E_NOINTERFACE);
}

// --- codes of the manager's per-type methods --------------------------------------------------------

struct ManagerCase {
  const char* method;
  std::function<HRESULT(IExtensionManager&, ULONG, bool)> call;  // bool: pass a null pointer
  // The code for an unknown type with a valid pointer. A null pointer gives E_INVALIDARG from each
  // method, so it needs no field of its own.
  HRESULT unknownType;
};

// Lets the string entries below turn their bool into either a null pointer or the address of a
// real variable.
BSTR* MaybeNull(bool null, UniqueBstr& text) { return null ? nullptr : text.put(); }

// Checks the two faults apart and together. For an unknown type three methods answer E_INVALIDARG
// and four E_FAIL, so callers cannot test for one common code.
TEST_F(RegisteredModule, ManagerAnswersNullPointersAndUnknownTypesWithEachMethodsCode) {
  const ManagerCase cases[] = {
      {"GetExtensionInstalled",
       [](IExtensionManager& m, ULONG t, bool null) {
         // Only the returned code is looked at, so the flag needs no start value.
         VARIANT_BOOL flag;
         return m.GetExtensionInstalled(t, null ? nullptr : &flag);
       },
       E_INVALIDARG},
      {"GetExtensionName",
       [](IExtensionManager& m, ULONG t, bool null) {
         UniqueBstr s;
         return m.GetExtensionName(t, MaybeNull(null, s));
       },
       E_FAIL},
      {"GetExtensionGuid",
       [](IExtensionManager& m, ULONG t, bool null) {
         UniqueBstr s;
         return m.GetExtensionGuid(t, MaybeNull(null, s));
       },
       E_INVALIDARG},
      {"GetAddUnitActiveXXmlCapsString",
       [](IExtensionManager& m, ULONG t, bool null) {
         UniqueBstr s;
         return m.GetAddUnitActiveXXmlCapsString(t, MaybeNull(null, s));
       },
       E_FAIL},
      {"GetDiscoveryGuid",
       [](IExtensionManager& m, ULONG t, bool null) {
         UniqueBstr s;
         return m.GetDiscoveryGuid(t, MaybeNull(null, s));
       },
       E_INVALIDARG},
      {"GetFWUEGuid",
       [](IExtensionManager& m, ULONG t, bool null) {
         UniqueBstr s;
         return m.GetFWUEGuid(t, MaybeNull(null, s));
       },
       E_FAIL},
      {"GetMaxInstance",
       [](IExtensionManager& m, ULONG t, bool null) {
         ULONG limit;
         return m.GetMaxInstance(t, null ? nullptr : &limit);
       },
       E_FAIL},
  };
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  for (const ManagerCase& c : cases) {
    // 0, 2 and 12 are numbers the table leaves out, 512 lies above its highest type, 34, and
    // 0xFFFFFFFF is the largest ULONG.
    for (ULONG unknown : {0u, 2u, 12u, 512u, 0xFFFFFFFFu}) {
      EXPECT_EQ(c.call(*manager, unknown, false), c.unknownType) << c.method << " type " << unknown;
      // With both faults at once the null pointer decides: GetExtensionName with type 2 gives
      // E_FAIL for a valid pointer but E_INVALIDARG for null.
      EXPECT_EQ(c.call(*manager, unknown, true), E_INVALIDARG) << c.method << " type " << unknown;
    }
    EXPECT_EQ(c.call(*manager, 4, true), E_INVALIDARG) << c.method;
    // The control case: the same call succeeds for a known type, so the failures above come from
    // the type or the pointer. GetExtensionInstalled also returns S_OK, since its answer is in the
    // flag and not in the code.
    EXPECT_EQ(c.call(*manager, 4, false), S_OK) << c.method;
  }
}

}  // namespace
}  // namespace e2e
