#include "foundation/RegEditor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/RegEditorImp.h"

namespace {

constexpr int kHklm = TRegEditor::LocalMachine;
const WCHAR* const kBase = u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7";

std::u16string Text(const TStringEx& s) { return s.c_str(); }

// Writes a value straight through the registry API, bypassing the editor.
void PutValue(const WCHAR* path, const WCHAR* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            static_cast<LONG>(ERROR_SUCCESS));
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), static_cast<LONG>(ERROR_SUCCESS));
  RegCloseKey(key);
}

void PutString(const WCHAR* path, const WCHAR* name, const std::u16string& text, bool withTerminator) {
  const DWORD size = static_cast<DWORD>((text.size() + (withTerminator ? 1 : 0)) * sizeof(WCHAR));
  PutValue(path, name, REG_SZ, text.c_str(), size);
}

void PutDword(const WCHAR* path, const WCHAR* name, DWORD value) {
  PutValue(path, name, REG_DWORD, &value, sizeof(value));
}

bool KeyExists(const WCHAR* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != static_cast<LONG>(ERROR_SUCCESS)) return false;
  RegCloseKey(key);
  return true;
}

// --- enumeration ----------------------------------------------------------------------------

TEST(RegEditorEnum, SubKeysByIndexUntilFalse) {
  TRegEditor editor;
  PutDword(u"SOFTWARE\\Test\\Type4", u"x", 1);
  PutDword(u"SOFTWARE\\Test\\Type12", u"x", 1);
  std::vector<std::u16string> names;
  TStringEx name;
  for (DWORD index = 0; editor.EnumSubKey(kHklm, u"SOFTWARE\\Test", index, name); ++index) names.push_back(Text(name));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Type12", u"Type4"}));
  // The failing call leaves the name as it was.
  EXPECT_EQ(Text(name), u"Type4");
}

TEST(RegEditorEnum, MissingKeyGivesFalseForIndexZero) {
  TRegEditor editor;
  TStringEx name(u"unchanged");
  EXPECT_FALSE(editor.EnumSubKey(kHklm, u"SOFTWARE\\NoSuchKey", 0, name));
  EXPECT_FALSE(editor.EnumValueName(kHklm, u"SOFTWARE\\NoSuchKey", 0, name));
  EXPECT_EQ(Text(name), u"unchanged");
}

TEST(RegEditorEnum, ValueNamesInCreationOrder) {
  TRegEditor editor;
  PutDword(u"SOFTWARE\\Test", u"zeta", 1);
  PutDword(u"SOFTWARE\\Test", u"alpha", 2);
  TStringEx name;
  ASSERT_TRUE(editor.EnumValueName(kHklm, u"SOFTWARE\\Test", 0, name));
  EXPECT_EQ(Text(name), u"zeta");
  ASSERT_TRUE(editor.EnumValueName(kHklm, u"SOFTWARE\\Test", 1, name));
  EXPECT_EQ(Text(name), u"alpha");
  EXPECT_FALSE(editor.EnumValueName(kHklm, u"SOFTWARE\\Test", 2, name));
}

// --- ReadString -----------------------------------------------------------------------------

struct ReadStringCase {
  const char* name;
  std::function<void()> store;  // what the value "v" of SOFTWARE\Test is
  bool result;
  const char16_t* text;         // nullptr: the null state
};

class RegEditorReadString : public testing::TestWithParam<ReadStringCase> {};

TEST_P(RegEditorReadString, ResultIsTheLastRegistryCall) {
  const ReadStringCase& c = GetParam();
  PutDword(u"SOFTWARE\\Test", u"other", 0);
  c.store();
  TRegEditor editor;
  TStringEx text(u"previous");
  EXPECT_EQ(editor.ReadString(kHklm, u"SOFTWARE\\Test", u"v", text), c.result);
  if (c.text == nullptr) {
    EXPECT_EQ(text.GetBuffer(), nullptr);
  } else {
    EXPECT_EQ(Text(text), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegEditorReadString,
    testing::Values(
        ReadStringCase{"WithTerminator", [] { PutString(u"SOFTWARE\\Test", u"v", u"Axis", true); }, true, u"Axis"},
        ReadStringCase{"WithoutTerminator", [] { PutString(u"SOFTWARE\\Test", u"v", u"Axis", false); }, true,
                       u"Axis"},
        // Five bytes: two characters and half of one; the half is not part of the text.
        ReadStringCase{"OddSize", [] { PutValue(u"SOFTWARE\\Test", u"v", REG_SZ, u"AxZ", 5); }, true, u"Ax"},
        ReadStringCase{"SizeZero", [] { PutValue(u"SOFTWARE\\Test", u"v", REG_SZ, u"", 0); }, true, nullptr},
        ReadStringCase{"Dword", [] { PutDword(u"SOFTWARE\\Test", u"v", 7); }, true, nullptr},
        ReadStringCase{"ExpandString",
                       [] { PutValue(u"SOFTWARE\\Test", u"v", REG_EXPAND_SZ, u"%PATH%", 14); }, true, nullptr},
        ReadStringCase{"MissingValue", [] {}, false, nullptr}),
    [](const testing::TestParamInfo<ReadStringCase>& info) { return std::string(info.param.name); });

TEST(RegEditorReadString, MissingKeyLeavesTheTextAlone) {
  TRegEditor editor;
  TStringEx text(u"previous");
  EXPECT_FALSE(editor.ReadString(kHklm, u"SOFTWARE\\NoSuchKey", u"v", text));
  EXPECT_EQ(Text(text), u"previous");
}

TEST(RegEditorReadString, ExpandStringIsNotExpanded) {
  PutValue(u"SOFTWARE\\Test", u"v", REG_EXPAND_SZ, u"%PATH%", 14);
  TRegEditor editor;
  TStringEx text;
  EXPECT_TRUE(editor.ReadExpandString(kHklm, u"SOFTWARE\\Test", u"v", text));
  EXPECT_EQ(Text(text), u"%PATH%");
}

TEST(RegEditorReadString, MuiStringsAreNotAvailableHere) {
  PutString(u"SOFTWARE\\Test", u"v", u"text", true);
  TRegEditor editor;
  TStringEx text(u"previous");
  EXPECT_FALSE(editor.ReadMUIString(kHklm, u"SOFTWARE\\Test", u"v", text, nullptr));
  EXPECT_EQ(text.GetBuffer(), nullptr);
  EXPECT_EQ(editor.GetImp().LoadMUIString(nullptr, u"v", nullptr, 0, nullptr, 0, nullptr),
            static_cast<LONG>(ERROR_NOT_SUPPORTED));
}

// --- numbers and bytes ----------------------------------------------------------------------

TEST(RegEditorReadDword, OnlyADwordValueIsStored) {
  PutDword(u"SOFTWARE\\Test", u"d", 0x12345678);
  PutString(u"SOFTWARE\\Test", u"s", u"a", true);  // four bytes, fits the DWORD buffer
  PutString(u"SOFTWARE\\Test", u"long", u"a longer text", true);
  TRegEditor editor;
  DWORD value = 1;
  EXPECT_TRUE(editor.ReadDword(kHklm, u"SOFTWARE\\Test", u"d", value));
  EXPECT_EQ(value, 0x12345678u);
  value = 1;
  EXPECT_TRUE(editor.ReadDword(kHklm, u"SOFTWARE\\Test", u"s", value));
  EXPECT_EQ(value, 1u);
  EXPECT_FALSE(editor.ReadDword(kHklm, u"SOFTWARE\\Test", u"long", value));
  EXPECT_FALSE(editor.ReadDword(kHklm, u"SOFTWARE\\Test", u"missing", value));
  EXPECT_EQ(value, 1u);
}

TEST(RegEditorReadBool, NonZeroIsTrueAndAnotherTypeIsFalse) {
  PutDword(u"SOFTWARE\\Test", u"on", 5);
  PutDword(u"SOFTWARE\\Test", u"off", 0);
  PutString(u"SOFTWARE\\Test", u"s", u"a", true);
  TRegEditor editor;
  bool flag = false;
  EXPECT_TRUE(editor.ReadBool(kHklm, u"SOFTWARE\\Test", u"on", flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(editor.ReadBool(kHklm, u"SOFTWARE\\Test", u"off", flag));
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_TRUE(editor.ReadBool(kHklm, u"SOFTWARE\\Test", u"s", flag));
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_FALSE(editor.ReadBool(kHklm, u"SOFTWARE\\Test", u"missing", flag));
  EXPECT_TRUE(flag);
}

TEST(RegEditorReadBinary, ReadsOnlyWhatFitsAndOfItsType) {
  const BYTE bytes[] = {1, 2, 3, 4, 5};
  PutValue(u"SOFTWARE\\Test", u"b", REG_BINARY, bytes, sizeof(bytes));
  PutDword(u"SOFTWARE\\Test", u"d", 9);
  TRegEditor editor;
  struct Case {
    const WCHAR* name;
    DWORD capacity;
    bool result;
    DWORD size;
    bool read;
  };
  const Case cases[] = {
      {u"b", 8, true, 5, true},     // fits
      {u"b", 5, true, 5, true},     // exactly
      {u"b", 4, true, 4, false},    // too small: nothing read, size unchanged
      {u"d", 8, true, 8, false},    // another type
      {u"none", 8, false, 0, false},
  };
  for (const Case& c : cases) {
    BYTE buffer[8] = {};
    DWORD size = c.capacity;
    EXPECT_EQ(editor.ReadBinary(kHklm, u"SOFTWARE\\Test", c.name, buffer, size), c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(std::memcmp(buffer, bytes, 5) == 0, c.read);
  }
  BYTE buffer[8] = {};
  DWORD size = 8;
  EXPECT_FALSE(editor.ReadBinary(kHklm, u"SOFTWARE\\NoSuchKey", u"b", buffer, size));
  EXPECT_EQ(size, 0u);
}

TEST(RegEditorInfo, SizesTypesAndCounts) {
  const BYTE bytes[] = {1, 2, 3};
  PutDword(u"SOFTWARE\\Test", u"d", 1);
  PutString(u"SOFTWARE\\Test", u"s", u"abc", true);
  PutValue(u"SOFTWARE\\Test", u"b", REG_BINARY, bytes, 3);
  PutValue(u"SOFTWARE\\Test", u"m", REG_MULTI_SZ, u"a\0b\0", 10);
  PutValue(u"SOFTWARE\\Test", u"e", REG_EXPAND_SZ, u"x", 4);
  const DWORD qword[2] = {1, 2};
  PutValue(u"SOFTWARE\\Test", u"q", REG_QWORD, qword, 8);
  PutDword(u"SOFTWARE\\Test\\A\\B", u"x", 1);
  PutDword(u"SOFTWARE\\Test\\C", u"x", 1);
  TRegEditor editor;

  struct TypeCase {
    const WCHAR* name;
    bool known;
    int type;
  };
  const TypeCase types[] = {{u"d", true, TRegEditor::TypeDword},       {u"s", true, TRegEditor::TypeString},
                            {u"b", true, TRegEditor::TypeBinary},      {u"m", true, TRegEditor::TypeMultiString},
                            {u"e", true, TRegEditor::TypeExpandString}, {u"q", false, -1},
                            {u"none", false, -1}};
  for (const TypeCase& c : types) {
    int type = -1;
    EXPECT_EQ(editor.GetValueType(kHklm, u"SOFTWARE\\Test", c.name, type), c.known);
    EXPECT_EQ(type, c.type);
  }

  DWORD size = 0;
  EXPECT_TRUE(editor.GetValueSize(kHklm, u"SOFTWARE\\Test", u"s", size));
  EXPECT_EQ(size, 8u);
  DWORD count = 0;
  EXPECT_TRUE(editor.GetValueCount(kHklm, u"SOFTWARE\\Test", count));
  EXPECT_EQ(count, 6u);
  EXPECT_TRUE(editor.GetSubKeyCount(kHklm, u"SOFTWARE\\Test", count));
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(editor.CountKeys(kHklm, u"SOFTWARE\\Test", count));
  EXPECT_EQ(count, 4u);  // Test, A, B, C
  EXPECT_FALSE(editor.CountKeys(kHklm, u"SOFTWARE\\NoSuchKey", count));

  WCHAR multi[8] = {};
  DWORD multiSize = sizeof(multi);
  EXPECT_TRUE(editor.ReadMultiString(kHklm, u"SOFTWARE\\Test", u"m", multi, multiSize));
  EXPECT_EQ(multiSize, 10u);
  EXPECT_EQ(multi[2], u'b');
}

// --- writing --------------------------------------------------------------------------------

TEST(RegEditorWrite, StringsAndDwordsReadBack) {
  TRegEditor editor;
  EXPECT_TRUE(editor.WriteString(kHklm, u"SOFTWARE\\New\\Key", u"name", u"Axis"));
  DWORD size = 0;
  EXPECT_TRUE(editor.GetValueSize(kHklm, u"SOFTWARE\\New\\Key", u"name", size));
  EXPECT_EQ(size, 10u);  // with the terminator
  TStringEx text;
  EXPECT_TRUE(editor.ReadString(kHklm, u"SOFTWARE\\New\\Key", u"name", text));
  EXPECT_EQ(Text(text), u"Axis");

  EXPECT_TRUE(editor.WriteString(kHklm, u"SOFTWARE\\New\\Key", u"empty", nullptr));
  EXPECT_TRUE(editor.GetValueSize(kHklm, u"SOFTWARE\\New\\Key", u"empty", size));
  EXPECT_EQ(size, 2u);

  EXPECT_TRUE(editor.WriteDword(kHklm, u"SOFTWARE\\New\\Key", u"count", 3));
  EXPECT_TRUE(editor.WriteBool(kHklm, u"SOFTWARE\\New\\Key", u"flag", true));
  DWORD value = 0;
  EXPECT_TRUE(editor.ReadDword(kHklm, u"SOFTWARE\\New\\Key", u"count", value));
  EXPECT_EQ(value, 3u);
  EXPECT_TRUE(editor.ReadDword(kHklm, u"SOFTWARE\\New\\Key", u"flag", value));
  EXPECT_EQ(value, 1u);

  EXPECT_TRUE(editor.WriteExpandString(kHklm, u"SOFTWARE\\New\\Key", u"expand", nullptr, 0));
  EXPECT_TRUE(editor.ReadExpandString(kHklm, u"SOFTWARE\\New\\Key", u"expand", text));
  EXPECT_TRUE(text.IsEmpty());
  int type = 0;
  EXPECT_TRUE(editor.GetValueType(kHklm, u"SOFTWARE\\New\\Key", u"expand", type));
  EXPECT_EQ(type, TRegEditor::TypeExpandString);
}

TEST(RegEditorWrite, BinaryNullDeletesAndAnEmptyNameWritesNothing) {
  TRegEditor editor;
  const BYTE bytes[] = {7, 8};
  EXPECT_TRUE(editor.WriteBinary(kHklm, u"SOFTWARE\\New", u"b", bytes, 2));
  DWORD size = 0;
  EXPECT_TRUE(editor.GetValueSize(kHklm, u"SOFTWARE\\New", u"b", size));
  EXPECT_EQ(size, 2u);
  EXPECT_TRUE(editor.WriteBinary(kHklm, u"SOFTWARE\\New", u"b", nullptr, 0));
  EXPECT_FALSE(editor.GetValueSize(kHklm, u"SOFTWARE\\New", u"b", size));

  EXPECT_TRUE(editor.WriteBinary(kHklm, u"SOFTWARE\\Other", u"", bytes, 2));
  EXPECT_TRUE(KeyExists(u"SOFTWARE\\Other"));
  DWORD count = 5;
  EXPECT_TRUE(editor.GetValueCount(kHklm, u"SOFTWARE\\Other", count));
  EXPECT_EQ(count, 0u);

  EXPECT_TRUE(editor.WriteMultiString(kHklm, u"SOFTWARE\\New", u"m", u"a\0b\0", 10));
  int type = 0;
  EXPECT_TRUE(editor.GetValueType(kHklm, u"SOFTWARE\\New", u"m", type));
  EXPECT_EQ(type, TRegEditor::TypeMultiString);
}

TEST(RegEditorWrite, DeleteValueAndKeyTree) {
  PutDword(u"SOFTWARE\\Tree\\A\\B", u"x", 1);
  PutDword(u"SOFTWARE\\Tree\\C", u"x", 1);
  PutDword(u"SOFTWARE\\Tree", u"x", 1);
  TRegEditor editor;
  EXPECT_TRUE(editor.DeleteValue(kHklm, u"SOFTWARE\\Tree", u"x"));
  EXPECT_FALSE(editor.DeleteValue(kHklm, u"SOFTWARE\\Tree", u"x"));
  EXPECT_TRUE(editor.DeleteKeyTree(kHklm, u"SOFTWARE\\Tree"));
  EXPECT_FALSE(KeyExists(u"SOFTWARE\\Tree"));
  EXPECT_TRUE(KeyExists(u"SOFTWARE"));
  EXPECT_FALSE(editor.DeleteKeyTree(kHklm, u"SOFTWARE\\Tree"));
  EXPECT_FALSE(editor.DeleteKeyTree(kHklm, u""));
}

TEST(RegEditorWrite, CreateKeyAndAccessChecks) {
  TRegEditor editor;
  EXPECT_FALSE(editor.CanRead(kHklm, u"SOFTWARE\\Made"));
  EXPECT_TRUE(editor.CreateKey(kHklm, u"SOFTWARE\\Made\\Here"));
  EXPECT_TRUE(editor.CanRead(kHklm, u"SOFTWARE\\Made\\Here"));
  EXPECT_TRUE(editor.CanWrite(kHklm, u"SOFTWARE\\Made\\There"));
  EXPECT_TRUE(KeyExists(u"SOFTWARE\\Made\\There"));
}

// --- copying --------------------------------------------------------------------------------

TEST(RegEditorCopy, ValueOfEachCopyableType) {
  const BYTE bytes[] = {1, 2, 3};
  PutDword(u"SOFTWARE\\Src", u"d", 42);
  PutString(u"SOFTWARE\\Src", u"s", u"text", true);
  PutValue(u"SOFTWARE\\Src", u"b", REG_BINARY, bytes, 3);
  PutValue(u"SOFTWARE\\Src", u"m", REG_MULTI_SZ, u"a\0\0", 6);
  TRegEditor editor;
  EXPECT_TRUE(editor.CopyValue(kHklm, u"SOFTWARE\\Src", u"d", kHklm, u"SOFTWARE\\Dst", u"d2"));
  EXPECT_TRUE(editor.CopyValue(kHklm, u"SOFTWARE\\Src", u"s", kHklm, u"SOFTWARE\\Dst", u"s2"));
  EXPECT_TRUE(editor.CopyValue(kHklm, u"SOFTWARE\\Src", u"b", kHklm, u"SOFTWARE\\Dst", u"b2"));
  EXPECT_FALSE(editor.CopyValue(kHklm, u"SOFTWARE\\Src", u"m", kHklm, u"SOFTWARE\\Dst", u"m2"));
  EXPECT_FALSE(editor.CopyValue(kHklm, u"SOFTWARE\\Src", u"none", kHklm, u"SOFTWARE\\Dst", u"n2"));
  DWORD value = 0;
  EXPECT_TRUE(editor.ReadDword(kHklm, u"SOFTWARE\\Dst", u"d2", value));
  EXPECT_EQ(value, 42u);
  TStringEx text;
  EXPECT_TRUE(editor.ReadString(kHklm, u"SOFTWARE\\Dst", u"s2", text));
  EXPECT_EQ(Text(text), u"text");
  int type = 0;
  EXPECT_FALSE(editor.GetValueType(kHklm, u"SOFTWARE\\Dst", u"m2", type));
}

TEST(RegEditorCopy, KeyWithAndWithoutSubtrees) {
  PutDword(u"SOFTWARE\\Src", u"top", 1);
  PutDword(u"SOFTWARE\\Src\\Child\\Grandchild", u"deep", 2);
  TRegEditor editor;
  EXPECT_TRUE(editor.CopyKey(kHklm, u"SOFTWARE\\Src", kHklm, u"SOFTWARE\\Flat", false));
  DWORD value = 0;
  EXPECT_TRUE(editor.ReadDword(kHklm, u"SOFTWARE\\Flat", u"top", value));
  EXPECT_FALSE(KeyExists(u"SOFTWARE\\Flat\\Child"));

  EXPECT_TRUE(editor.CopyKey(kHklm, u"SOFTWARE\\Src", TRegEditor::CurrentUser, u"Software\\Deep", true));
  EXPECT_TRUE(editor.ReadDword(TRegEditor::CurrentUser, u"Software\\Deep\\Child\\Grandchild", u"deep", value));
  EXPECT_EQ(value, 2u);
}

TEST(RegEditorCopy, KeyIntoItsOwnSubtreeIsRefused) {
  PutDword(u"SOFTWARE\\Src\\Child", u"x", 1);
  TRegEditor editor;
  EXPECT_FALSE(editor.CopyKey(kHklm, u"SOFTWARE\\Src", kHklm, u"SOFTWARE\\Src\\Child\\Copy", true));
  EXPECT_FALSE(editor.CopyKey(kHklm, u"SOFTWARE\\Src", kHklm, u"software\\src", true));
  EXPECT_FALSE(KeyExists(u"SOFTWARE\\Src\\Child\\Copy"));
}

TEST(RegEditorCopy, MergeAddsOnlyMissingValuesAndRecurses) {
  PutDword(u"SOFTWARE\\Defaults", u"a", 1);
  PutDword(u"SOFTWARE\\Defaults", u"b", 2);
  PutString(u"SOFTWARE\\Defaults\\Sub", u"long", std::u16string(300, u'x'), true);
  PutDword(u"SOFTWARE\\Settings", u"a", 100);
  TRegEditor editor;
  int doneCalls = 0;
  BYTE buffer[16];
  EXPECT_TRUE(editor.MergeKey(kHklm, u"SOFTWARE\\Defaults", u"SOFTWARE\\Settings", [&doneCalls] { ++doneCalls; },
                              buffer, sizeof(buffer)));
  EXPECT_EQ(doneCalls, 1);
  DWORD value = 0;
  EXPECT_TRUE(editor.ReadDword(kHklm, u"SOFTWARE\\Settings", u"a", value));
  EXPECT_EQ(value, 100u);
  EXPECT_TRUE(editor.ReadDword(kHklm, u"SOFTWARE\\Settings", u"b", value));
  EXPECT_EQ(value, 2u);
  TStringEx text;
  EXPECT_TRUE(editor.ReadString(kHklm, u"SOFTWARE\\Settings\\Sub", u"long", text));
  EXPECT_EQ(text.GetLength(), 300);

  EXPECT_FALSE(editor.MergeKey(kHklm, u"SOFTWARE\\Defaults", u"SOFTWARE\\Defaults\\Sub", nullptr, nullptr, 0));
}

// --- roots and machines ---------------------------------------------------------------------

// Every operation of the editor, each returning its bool result.
std::vector<std::pair<const char*, std::function<bool(TRegEditor&, int)>>> EveryOperation() {
  using Op = std::function<bool(TRegEditor&, int)>;
  const WCHAR* path = u"SOFTWARE\\Test";
  return {
      {"EnumSubKey", Op([=](TRegEditor& e, int r) { TStringEx n; return e.EnumSubKey(r, u"SOFTWARE", 0, n); })},
      {"EnumValueName", Op([=](TRegEditor& e, int r) { TStringEx n; return e.EnumValueName(r, path, 0, n); })},
      {"ReadString", Op([=](TRegEditor& e, int r) { TStringEx t; return e.ReadString(r, path, u"s", t); })},
      {"ReadExpandString", Op([=](TRegEditor& e, int r) { TStringEx t; return e.ReadExpandString(r, path, u"s", t); })},
      {"ReadDword", Op([=](TRegEditor& e, int r) { DWORD v; return e.ReadDword(r, path, u"d", v); })},
      {"ReadBool", Op([=](TRegEditor& e, int r) { bool f; return e.ReadBool(r, path, u"d", f); })},
      {"ReadBinary", Op([=](TRegEditor& e, int r) { BYTE b[4]; DWORD s = 4; return e.ReadBinary(r, path, u"d", b, s); })},
      {"ReadMultiString",
       Op([=](TRegEditor& e, int r) { WCHAR b[4]; DWORD s = 8; return e.ReadMultiString(r, path, u"d", b, s); })},
      {"GetValueSize", Op([=](TRegEditor& e, int r) { DWORD s; return e.GetValueSize(r, path, u"d", s); })},
      {"GetValueType", Op([=](TRegEditor& e, int r) { int t; return e.GetValueType(r, path, u"d", t); })},
      {"GetSubKeyCount", Op([=](TRegEditor& e, int r) { DWORD c; return e.GetSubKeyCount(r, path, c); })},
      {"GetValueCount", Op([=](TRegEditor& e, int r) { DWORD c; return e.GetValueCount(r, path, c); })},
      {"CountKeys", Op([=](TRegEditor& e, int r) { DWORD c; return e.CountKeys(r, path, c); })},
      {"CreateKey", Op([=](TRegEditor& e, int r) { return e.CreateKey(r, u"SOFTWARE\\Made"); })},
      {"DeleteValue", Op([=](TRegEditor& e, int r) { return e.DeleteValue(r, path, u"d"); })},
      {"DeleteKeyTree", Op([=](TRegEditor& e, int r) { return e.DeleteKeyTree(r, u"SOFTWARE\\Test\\Sub"); })},
      {"WriteString", Op([=](TRegEditor& e, int r) { return e.WriteString(r, path, u"w", u"x"); })},
      {"WriteExpandString", Op([=](TRegEditor& e, int r) { return e.WriteExpandString(r, path, u"w", nullptr, 0); })},
      {"WriteDword", Op([=](TRegEditor& e, int r) { return e.WriteDword(r, path, u"w2", 5); })},
      {"WriteBool", Op([=](TRegEditor& e, int r) { return e.WriteBool(r, path, u"w3", true); })},
      {"WriteBinary",
       Op([=](TRegEditor& e, int r) { const BYTE b[1] = {1}; return e.WriteBinary(r, path, u"w4", b, 1); })},
      {"WriteMultiString", Op([=](TRegEditor& e, int r) { return e.WriteMultiString(r, path, u"w5", u"a\0", 6); })},
      {"CopyValue", Op([=](TRegEditor& e, int r) { return e.CopyValue(r, path, u"s", r, u"SOFTWARE\\Copy", u"s"); })},
      {"CopyKey", Op([=](TRegEditor& e, int r) { return e.CopyKey(r, path, r, u"SOFTWARE\\Copy2", true); })},
  };
}

void PrepareEveryOperation() {
  PutDword(u"SOFTWARE\\Test", u"d", 1);
  PutString(u"SOFTWARE\\Test", u"s", u"x", true);
  PutDword(u"SOFTWARE\\Test\\Sub", u"d", 1);
}

TEST(RegEditorRoots, EveryOperationWorksOnTheLocalMachineByName) {
  PrepareEveryOperation();
  TRegEditor editor(kHklm, u"localhost");
  EXPECT_TRUE(editor.IsRemote());
  for (const auto& [name, operation] : EveryOperation()) EXPECT_TRUE(operation(editor, kHklm)) << name;
}

TEST(RegEditorRoots, AnUnreachableMachineFailsEveryOperation) {
  PrepareEveryOperation();
  TRegEditor editor(kHklm, u"\\\\unreachable-host");
  for (const auto& [name, operation] : EveryOperation()) EXPECT_FALSE(operation(editor, kHklm)) << name;
  EXPECT_TRUE(KeyExists(u"SOFTWARE\\Test\\Sub"));
}

TEST(RegEditorRoots, AnUnknownRootCodeFailsEveryOperation) {
  PrepareEveryOperation();
  TRegEditor editor;
  for (const int root : {-1, 5, 7}) {
    for (const auto& [name, operation] : EveryOperation()) EXPECT_FALSE(operation(editor, root)) << name << root;
  }
  EXPECT_FALSE(editor.CanRead(7, u"SOFTWARE"));
  EXPECT_FALSE(editor.CanWrite(7, u"SOFTWARE"));
}

TEST(RegEditorRoots, TheEditorKeepsItsConstructionValues) {
  const TRegEditor local(TRegEditor::CurrentUser, u"");
  EXPECT_EQ(local.GetDefaultRoot(), TRegEditor::CurrentUser);
  EXPECT_FALSE(local.IsRemote());
  EXPECT_TRUE(local.GetMachineName().IsEmpty());
  const TRegEditor remote(kHklm, u"server");
  EXPECT_TRUE(remote.IsRemote());
  EXPECT_TRUE(remote.GetMachineName() == u"server");
}

// --- failures of the registry layer ---------------------------------------------------------

// A registry layer that fails its Nth call and keeps count of the keys it has handed out.
class FailingImp : public TRegEditorImp {
 public:
  explicit FailingImp(int failAt) : failAt(failAt) {}

  int calls = 0;
  std::set<HKEY> open;
  bool closedUnknown = false;

  LONG CreateKey(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                 const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) override {
    if (Fail()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    const LONG rc = TRegEditorImp::CreateKey(key, subKey, reserved, keyClass, options, access, security, result,
                                             disposition);
    if (rc == 0) open.insert(*result);
    return rc;
  }
  LONG OpenKey(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) override {
    if (Fail()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    const LONG rc = TRegEditorImp::OpenKey(key, subKey, options, access, result);
    if (rc == 0) open.insert(*result);
    return rc;
  }
  LONG CloseKey(HKEY key) override {
    if (open.erase(key) == 0) closedUnknown = true;
    return TRegEditorImp::CloseKey(key);
  }
  LONG ConnectRegistry(LPCWSTR machineName, HKEY key, PHKEY result) override {
    if (Fail()) return static_cast<LONG>(ERROR_BAD_NETPATH);
    const LONG rc = TRegEditorImp::ConnectRegistry(machineName, key, result);
    if (rc == 0) open.insert(*result);
    return rc;
  }
  LONG EnumKey(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
               LPDWORD classLength, PFILETIME lastWriteTime) override {
    if (Fail()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    return TRegEditorImp::EnumKey(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
  }
  LONG QueryInfoKey(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                    LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                    LPDWORD maxValueLength, LPDWORD securityDescriptor, PFILETIME lastWriteTime) override {
    if (Fail()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    return TRegEditorImp::QueryInfoKey(key, keyClass, classLength, reserved, subKeys, maxSubKeyLength,
                                       maxClassLength, values, maxValueNameLength, maxValueLength,
                                       securityDescriptor, lastWriteTime);
  }
  LONG EnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                 LPBYTE data, LPDWORD dataSize) override {
    if (Fail()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    return TRegEditorImp::EnumValue(key, index, name, nameLength, reserved, type, data, dataSize);
  }
  LONG QueryValue(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) override {
    if (Fail()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    return TRegEditorImp::QueryValue(key, valueName, reserved, type, data, dataSize);
  }
  LONG SetValue(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                DWORD dataSize) override {
    if (Fail()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    ++writes;
    return TRegEditorImp::SetValue(key, valueName, reserved, type, data, dataSize);
  }
  LONG DeleteKey(HKEY key, LPCWSTR subKey) override {
    if (Fail()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    return TRegEditorImp::DeleteKey(key, subKey);
  }

  int writes = 0;

 private:
  bool Fail() { return ++calls == failAt; }
  int failAt;
};

TEST(RegEditorFaults, EveryFailedCallGivesFalseAndLeaksNoKey) {
  PutDword(u"SOFTWARE\\Src", u"d", 1);
  PutString(u"SOFTWARE\\Src", u"s", u"text", true);
  PutDword(u"SOFTWARE\\Src\\Child", u"d", 2);
  struct Scenario {
    const char* name;
    const WCHAR* machine;
    std::function<bool(TRegEditor&)> run;
  };
  const Scenario scenarios[] = {
      {"ReadString", nullptr, [](TRegEditor& e) { TStringEx t; return e.ReadString(kHklm, u"SOFTWARE\\Src", u"s", t); }},
      {"RemoteReadString", u"localhost",
       [](TRegEditor& e) { TStringEx t; return e.ReadString(kHklm, u"SOFTWARE\\Src", u"s", t); }},
      {"CopyKey", nullptr, [](TRegEditor& e) { return e.CopyKey(kHklm, u"SOFTWARE\\Src", kHklm, u"SOFTWARE\\Dst", true); }},
      {"CountKeys", nullptr, [](TRegEditor& e) { DWORD c; return e.CountKeys(kHklm, u"SOFTWARE\\Src", c); }},
      {"DeleteKeyTree", u"localhost",
       [](TRegEditor& e) {
         return e.CopyKey(kHklm, u"SOFTWARE\\Src", kHklm, u"SOFTWARE\\Doomed", true) &&
                e.DeleteKeyTree(kHklm, u"SOFTWARE\\Doomed");
       }},
      {"MergeKey", nullptr,
       [](TRegEditor& e) { return e.MergeKey(kHklm, u"SOFTWARE\\Src", u"SOFTWARE\\Merged", nullptr, nullptr, 0); }},
  };
  for (const Scenario& scenario : scenarios) {
    for (int failAt = 1;; ++failAt) {
      auto imp = std::make_unique<FailingImp>(failAt);
      FailingImp* seen = imp.get();
      bool result = false;
      int calls = 0;
      {
        TRegEditor editor(kHklm, scenario.machine, std::move(imp));
        result = scenario.run(editor);
        EXPECT_TRUE(seen->open.empty()) << scenario.name << " failing call " << failAt;
        EXPECT_FALSE(seen->closedUnknown) << scenario.name << " failing call " << failAt;
        calls = seen->calls;
      }
      if (failAt > calls) {
        EXPECT_TRUE(result) << scenario.name << " without a fault";
        break;
      }
      EXPECT_FALSE(result) << scenario.name << " failing call " << failAt;
    }
  }
}

// A registry layer that writes down each call it forwards, naming the keys it handed out.
class RecordingImp : public TRegEditorImp {
 public:
  std::vector<std::string> calls;

  LONG OpenKey(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) override {
    const LONG rc = TRegEditorImp::OpenKey(key, subKey, options, access, result);
    calls.push_back("Open " + Name(key) + (rc == 0 ? " -> " + Remember(*result, "opened") : ""));
    return rc;
  }
  LONG ConnectRegistry(LPCWSTR machineName, HKEY key, PHKEY result) override {
    const LONG rc = TRegEditorImp::ConnectRegistry(machineName, key, result);
    calls.push_back("Connect" + (rc == 0 ? " -> " + Remember(*result, "connected") : ""));
    return rc;
  }
  LONG CloseKey(HKEY key) override {
    calls.push_back("Close " + Name(key));
    return TRegEditorImp::CloseKey(key);
  }
  LONG QueryValue(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) override {
    calls.push_back("Query " + Name(key));
    return TRegEditorImp::QueryValue(key, valueName, reserved, type, data, dataSize);
  }

 private:
  std::string Remember(HKEY key, const std::string& name) {
    names.emplace_back(key, name);
    return name;
  }
  std::string Name(HKEY key) const {
    if (key == HKEY_LOCAL_MACHINE) return "root";
    for (const auto& [known, name] : names)
      if (known == key) return name;
    return "unknown";
  }
  std::vector<std::pair<HKEY, std::string>> names;
};

TEST(RegEditorRoots, TheOpenStepClosesTheConnectedRootBeforeTheOperation) {
  PutString(u"SOFTWARE\\Test", u"s", u"text", true);
  struct Case {
    const WCHAR* machine;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {nullptr, {"Open root -> opened", "Query opened", "Query opened", "Close opened"}},
      {u"localhost",
       {"Connect -> connected", "Open connected -> opened", "Close connected", "Query opened", "Query opened",
        "Close opened"}},
  };
  for (const Case& c : cases) {
    auto imp = std::make_unique<RecordingImp>();
    RecordingImp* seen = imp.get();
    TRegEditor editor(kHklm, c.machine, std::move(imp));
    TStringEx text;
    EXPECT_TRUE(editor.ReadString(kHklm, u"SOFTWARE\\Test", u"s", text));
    EXPECT_EQ(Text(text), u"text");
    EXPECT_EQ(seen->calls, c.calls) << (c.machine == nullptr ? "local" : "remote");
  }
}

TEST(RegEditorFaults, WriteDwordSkipsAnEqualValue) {
  PutDword(u"SOFTWARE\\Src", u"d", 1);
  auto imp = std::make_unique<FailingImp>(0);
  FailingImp* seen = imp.get();
  TRegEditor editor(kHklm, nullptr, std::move(imp));
  EXPECT_TRUE(editor.WriteDword(kHklm, u"SOFTWARE\\Src", u"d", 1));
  EXPECT_EQ(seen->writes, 0);
  EXPECT_TRUE(editor.WriteDword(kHklm, u"SOFTWARE\\Src", u"d", 2));
  EXPECT_EQ(seen->writes, 1);
  // A value of another type is replaced even when its bytes read as the same number.
  PutValue(u"SOFTWARE\\Src", u"b", REG_BINARY, "\x02\0\0\0", 4);
  EXPECT_TRUE(editor.WriteDword(kHklm, u"SOFTWARE\\Src", u"b", 2));
  EXPECT_EQ(seen->writes, 2);
}

}  // namespace
