// The resources of the built ExtensionInfo.dll as the system reads them: the type library
// (TYPELIB 1) through oleaut32, compared method by method with the interfaces' tables, and the
// string table through LoadStringW. The expected values are written down here.

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ExtensionInfo.h>

#include "support/ExpectedCoClasses.h"

// --- what the test needs of oleaut32's type-library interfaces ------------------------------------
// Only the leading members that the test reads are declared; the system owns the structures. The
// interfaces are declared outside the unnamed namespace: a class of this file alone, with no
// implementation here, would let the compiler conclude that no object of it can exist.

enum TYPEKIND : INT { TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS };
// The values follow from the order, as in the system's header: SYS_WIN32 is 1 and SYS_WIN64 is 3.
// Leaving out an unused name would shift the ones after it.
enum SYSKIND : INT { SYS_WIN16, SYS_WIN32, SYS_MAC, SYS_WIN64 };
// REGKIND_NONE, value 2, loads a library without registering it.
enum REGKIND : INT { REGKIND_DEFAULT, REGKIND_REGISTER, REGKIND_NONE };
using MEMBERID = LONG;
using HREFTYPE = DWORD;
// A bit of TYPEATTR::wTypeFlags, to be tested with a mask because other flags may be set beside
// it. The same goes for the next constant and the flags of GetImplTypeFlags.
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;

// Filled and owned by the type library: GetLibAttr hands out a pointer, which goes back through
// ReleaseTLibAttr.
struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

// The members before the ones the test reads must stay, with their sizes, since they fix the
// offsets. As the real structure goes on after wTypeFlags, it may only be read through the
// system's pointer, never created, copied or measured with sizeof here.
struct TYPEATTR {  // leading members
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
};

// The two void pointers stand for typed pointers that the test does not follow; they keep the
// later members at their offsets. oVft is the byte offset of the method in the interface's table,
// not its index.
struct FUNCDESC {  // leading members
  MEMBERID memid;
  void* lprgscode;
  void* lprgelemdescParam;
  INT funckind;
  INT invkind;
  INT callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
};

// The order of the declarations is the binary contract: a call goes through the slot that the
// position gives, counted after IUnknown's three. Unused methods therefore stay as placeholders,
// some with simplified pointer types. What GetTypeAttr and GetFuncDesc hand out must be given back
// to the same object through the matching Release method.
struct ITypeInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeComp(IUnknown** comp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** description) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, void** description) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* reference) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(void*, MEMBERID, WORD, void*, void*, void*, UINT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context,
                                                     BSTR* helpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INT, BSTR*, BSTR*, WORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INT, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainingTypeLib(IUnknown**, UINT*) = 0;
  virtual void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attributes) = 0;
  virtual void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* description) = 0;
  virtual void STDMETHODCALLTYPE ReleaseVarDesc(void* description) = 0;
};

// The same rule of order holds here, down to ReleaseTLibAttr in the last slot. GetTypeInfoCount
// returns the number itself and not an HRESULT.
struct ITypeLib : IUnknown {
  virtual UINT STDMETHODCALLTYPE GetTypeInfoCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeComp(IUnknown** comp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context,
                                                     BSTR* helpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) = 0;
  virtual void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attributes) = 0;
};

// Needs C linkage and WINAPI to match the function that oleaut32 exports.
extern "C" HRESULT WINAPI LoadTypeLibEx(LPCOLESTR file, REGKIND kind, ITypeLib** library);

namespace {

// --- helpers -------------------------------------------------------------------------------------

// The build tree's DLL as a Windows path (Wine maps the Linux root to drive Z:).
std::u16string ModulePath() {
  // Each slash becomes a backslash after the drive, so /build/ExtensionInfo.dll turns into
  // Z:\build\ExtensionInfo.dll. Characters are widened one by one, which is right for ASCII paths
  // only.
  const std::string path = EXTINFO_BUILT_MODULE;
  std::u16string windowsPath = u"Z:";
  for (char c : path) windowsPath.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
  return windowsPath;
}

// Takes over the string: it is freed here, so a caller must not use or free it afterwards. The
// length comes from SysStringLen, not from a search for the terminator. A null string gives
// "(null)", which a failed comparison then shows, and SysFreeString accepts null.
std::u16string Text(BSTR text) {
  std::u16string copy = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"(null)";
  SysFreeString(text);
  return copy;
}

// Cuts each code unit to one char, which is enough for the ASCII names put into failure messages.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Every test gets its own fixture object and so loads the library anew; the ComPtr releases it
// when the fixture is destroyed.
class ModuleTypeLibrary : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can use library
  // without a null check. REGKIND_NONE leaves the registry as it is.
  void SetUp() override { ASSERT_EQ(LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, library.Put()), S_OK); }

  // Reports a failed lookup but still returns, with an EXPECT because the function has a result.
  // Callers must assert that the pointer is set before they use it.
  ComPtr<ITypeInfo> InfoOf(const GUID& guid) {
    ComPtr<ITypeInfo> info;
    const HRESULT found = library->GetTypeInfoOfGuid(guid, info.Put());
    EXPECT_EQ(found, S_OK);
    return info;
  }

  ComPtr<ITypeLib> library;
};

TEST_F(ModuleTypeLibrary, IsVersionFiveEightOfEnglishUnitedStates) {
  // After the read only EXPECTs follow until ReleaseTLibAttr, so a wrong value does not leave the
  // attributes unreleased. The locale 1033 is 0x409, English (United States).
  TLIBATTR* attributes = nullptr;
  const HRESULT read = library->GetLibAttr(&attributes);
  ASSERT_EQ(read, S_OK);
  EXPECT_EQ(attributes->guid, LIBID_EXTENSIONINFOLib);
  EXPECT_EQ(attributes->lcid, 1033u);
  // Each target carries the library of its own bitness, as the 64-bit and 32-bit views register it.
  EXPECT_EQ(attributes->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  EXPECT_EQ(attributes->wMajorVerNum, 5);
  EXPECT_EQ(attributes->wMinorVerNum, 8);
  library->ReleaseTLibAttr(attributes);

  BSTR name = nullptr;
  BSTR help = nullptr;
  // Index -1 asks for the documentation of the library itself and not of one of its types.
  ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(name), u"EXTENSIONINFOLib");
  EXPECT_EQ(Text(help), u"Veltrix ExtensionInfo 5.8 Type Library");
  // The two interfaces and the 23 co-classes, nothing else.
  EXPECT_EQ(library->GetTypeInfoCount(), 25u);
}

// The method at index i of the list belongs in table slot 3 + i.
struct ExpectedInterface {
  const IID* iid;
  const char16_t* name;
  std::vector<std::u16string> methods;  // in table order, after IUnknown's three
};

// The order is part of the expectation: 19 methods for the manager and 11 for the extension
// interface. A method added to an interface has to be entered here at the same position.
const ExpectedInterface kInterfaces[] = {
    {&IID_IExtensionManager, u"IExtensionManager",
     {u"GetExtensionInstalled", u"GetExtensionName", u"GetExtensionGuid", u"GetAddUnitActiveXXmlCapsString",
      u"GetUnitManufacturerProductMapXmlString", u"GetDiscoveryGuid", u"GetFWUEGuid", u"GetMaxInstance",
      u"CreateExtension", u"DeleteExtension", u"GetExtensionInstanceGuidList", u"GetExtensionInstanceData",
      u"GetExtensionTypeList", u"EncryptPassword", u"GetExtensionsDependencyInfo", u"Shutdown", u"GetCameraPath",
      u"GetExtensionsPath", u"GetGenericPlusDriversPath"}},
    {&IID_IExtensionInfo, u"IExtensionInfo",
     {u"GetExtensionInstalled", u"GetExtensionName", u"GetManufacturerName", u"GetExtensionGuid",
      u"GetExtensionHelpersGuid", u"GetUnitSpecificationsXmlPathString", u"GetAddUnitActiveXXmlCapsString",
      u"GetDiscoveryGuid", u"GetFWUEGuid", u"GetMaxInstance", u"GetExtensionDependencyInfo"}},
};

// Every method sits in the table slot the C++ interface gives it, so a call made through the
// type library's description (the marshaler's) reaches the method of that name.
TEST_F(ModuleTypeLibrary, DescribesEachInterfaceInTheOrderOfItsTable) {
  for (const ExpectedInterface& expected : kInterfaces) {
    SCOPED_TRACE(Narrow(expected.name));
    ComPtr<ITypeInfo> info = InfoOf(*expected.iid);
    ASSERT_TRUE(info);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION, 0) << "served by the type-library marshaler";
    // Copied out because the attributes may not be read after ReleaseTypeAttr. Releasing before
    // the next ASSERT means that a failure there leaves nothing held.
    const WORD functions = attributes->cFuncs;
    const WORD tableBytes = attributes->cbSizeVft;
    info->ReleaseTypeAttr(attributes);
    // Has to stop the test, since the loop below uses the library's count to index the expected
    // names.
    ASSERT_EQ(functions, expected.methods.size());
    // For the manager (3 + 19) * 8 = 176 bytes in a 64-bit build, and 88 in a 32-bit one.
    EXPECT_EQ(tableBytes, (3 + expected.methods.size()) * sizeof(void*));

    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), expected.name);
    for (UINT i = 0; i < functions; ++i) {
      FUNCDESC* function = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
      // EncryptPassword, for example, has index 13, so its offset is (3 + 13) * 8 = 128 in a
      // 64-bit build.
      EXPECT_EQ(function->oVft, static_cast<SHORT>((3 + i) * sizeof(void*))) << Narrow(expected.methods[i]);
      BSTR methodName = nullptr;
      UINT count = 0;
      // With room for one name only the method's own name comes back; the parameter names would
      // follow it.
      EXPECT_EQ(info->GetNames(function->memid, &methodName, 1, &count), S_OK);
      EXPECT_EQ(Text(methodName), expected.methods[i]) << "slot " << i;
      info->ReleaseFuncDesc(function);
    }
  }
}

TEST_F(ModuleTypeLibrary, DeclaresEveryCoClassWithItsHelpStringAndDefaultInterface) {
  for (const extinfo::test::ExpectedCoClass& expected : extinfo::test::kExpectedCoClasses) {
    const std::u16string coClass = expected.coClass;
    SCOPED_TRACE(Narrow(coClass));
    CLSID clsid{};
    // An ASSERT in this loop ends the whole test, so co-classes after the failing one are not
    // looked at; the trace names the one it stopped at.
    ASSERT_EQ(CLSIDFromString(expected.clsid, &clsid), S_OK);
    ComPtr<ITypeInfo> info = InfoOf(clsid);
    ASSERT_TRUE(info);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    const WORD implemented = attributes->cImplTypes;
    info->ReleaseTypeAttr(attributes);

    BSTR name = nullptr;
    BSTR help = nullptr;
    ASSERT_EQ(info->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), coClass);
    EXPECT_EQ(Text(help), coClass + u" Class");

    // Exactly one interface is required, which is why index 0 is the only one examined below.
    ASSERT_EQ(implemented, 1);
    INT flags = 0;
    EXPECT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_NE(flags & IMPLTYPEFLAG_FDEFAULT, 0);
    HREFTYPE reference = 0;
    // The reference has a meaning only for the type information that gave it out, so the same
    // object must resolve it.
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &reference), S_OK);
    ComPtr<ITypeInfo> implementedInfo;
    ASSERT_EQ(info->GetRefTypeInfo(reference, implementedInfo.Put()), S_OK);
    TYPEATTR* interfaceAttributes = nullptr;
    ASSERT_EQ(implementedInfo->GetTypeAttr(&interfaceAttributes), S_OK);
    // ExtensionManager is the one co-class expected to have the manager's interface; the others
    // share IExtensionInfo.
    const GUID expectedInterface = coClass == u"ExtensionManager" ? IID_IExtensionManager : IID_IExtensionInfo;
    EXPECT_EQ(interfaceAttributes->guid, expectedInterface);
    implementedInfo->ReleaseTypeAttr(interfaceAttributes);
  }
}

// --- the string table ----------------------------------------------------------------------------

struct ExpectedString {
  UINT id;
  const char16_t* text;
};

// Must be sorted by identifier, since the test walks it with a single cursor. An entry out of
// order would never be reached, and the strings after it would be reported as ones that should not
// exist. The gaps count too: 108 to 110 are expected to be absent.
constexpr ExpectedString kStrings[] = {
    {100, u"ExtensionInfo"},
    {101, u"Zero Configuration"},
    {102, u"ACTi"},
    {103, u"Archiver Extensions"},
    {104, u"AXIS"},
    {105, u"Interlogix MPEG-4"},
    {106, u"Interlogix Wavelet/JPEG 2000"},
    {107, u"Generic"},
    {111, u"Sim"},
    {112, u"Sony"},
    {114, u"UPnP"},
    {115, u"Bosch"},
    {116, u"Vivotek"},
    {117, u"Verint"},
    {118, u"VSIPSim"},
    {119, u"Panasonic"},
    {120, u"Arecont"},
    {121, u"Interlogix CamPlus IP"},
    {122, u"Interlogix Megapixel"},
    {123, u"Veltrix"},
    {125, u"Tollix"},
    {126, u"Interlogix CamPlus 2 IP"},
    {127, u"Pelco"},
    {128, u"Siqura"},
    {129, u"Generic Plus"},
    {132, u"IQinVision"},
};

TEST(ModuleStringTable, HoldsEveryTextUnderItsIdentifierAndNothingBetween) {
  const HMODULE module = LoadLibraryW(ModulePath().c_str());
  ASSERT_NE(module, nullptr);
  std::size_t next = 0;
  // String resources are stored in blocks of 16 identifiers. The range covers the three whole
  // blocks that hold the expected texts, 96 to 143, and the first identifier after them.
  for (UINT id = 96; id <= 144; ++id) {
    WCHAR buffer[64] = {};
    const int length = LoadStringW(module, id, buffer, 64);
    // At 107 the cursor matches and moves on to the entry 111, so 108, 109 and 110 take the other
    // branch, where LoadStringW must return 0. Once the list is used up, the size check sends
    // every further identifier there.
    if (next < std::size(kStrings) && kStrings[next].id == id) {
      EXPECT_EQ(std::u16string(buffer, length > 0 ? length : 0), kStrings[next].text) << "string " << id;
      // Moves on even when the text was wrong, so one bad string gives one failure and does not
      // upset the identifiers after it.
      ++next;
    } else {
      EXPECT_EQ(length, 0) << "string " << id << " should not exist";
    }
  }
  FreeLibrary(module);
}

}  // namespace
