/*
 * Checks TRegEditor against a live registry: the system's own on Windows, a store behind the same
 * functions on Linux. A case seeds values with PutValue and its wrappers, which go past the
 * editor, then calls the editor and compares its bool result, its output arguments and the keys
 * left behind. The fixture RegEditorCase builds the case's key name in SetUp and removes the key
 * in TearDown; K() turns short names into paths below that key, so it is of use only between the
 * two. For failures and call order, the editor is handed a TRegEditorImp subclass that fails a
 * chosen call or logs the calls before forwarding them.
 */
#include "foundation/RegEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/RegEditorImp.h"
#include "platform/Module.h"
#include "support/TestProcess.h"

#include "TestStringTable.h"

namespace {

// The editor takes a root as an int code, while the helpers here pass HKEY_CURRENT_USER directly.
// Both have to mean the same root, or the editor would not see what PutValue seeded.
constexpr int kRoot = TRegEditor::CurrentUser;
// The folder of every case's own key, below HKEY_CURRENT_USER (and, for the one case that needs a
// second root, below HKEY_LOCAL_MACHINE).
const WCHAR* const kCaseKeysFolder = u"Software\\ExtensionInfo tests";

std::u16string Text(const TStringEx& s) { return s.c_str(); }

// Turns each char into one UTF-16 unit without decoding, so it is right for ASCII only. It is
// given test names, decimal numbers and the name of the process's temp folder.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The running case's key, and the full paths below it handed out by K().
std::u16string g_caseKey;
// Keyed by the short name. A std::map never moves its nodes, so the pointers K() has returned stay
// good while more paths are added; a vector or a flat map would break them as it grows.
std::map<std::u16string, std::u16string> g_paths;

// The path of `sub` below the running case's key ("" is the case's key itself). The text stays
// valid until the case ends.
const WCHAR* K(const char16_t* sub) {
  // The empty name gets no trailing backslash: K(u"") is the case's key itself, and K(u"Test\\A")
  // is that key followed by \Test\A.
  std::u16string path = g_caseKey;
  if (*sub != 0) path += u"\\" + std::u16string(sub);
  // emplace keeps an entry that is already there, so asking twice for one name returns the same
  // pointer. It also means that an old entry is never refreshed, which is why SetUp has to empty
  // the map.
  return g_paths.emplace(sub, std::move(path)).first->second.c_str();
}

// Removes the case's key in one root with everything below it, and the folder of case keys when
// no other case (of another process) still has its key there.
void RemoveCaseKey(HKEY root) {
  // The result is ignored because the key is often absent: few cases write below
  // HKEY_LOCAL_MACHINE, yet TearDown cleans both roots. This has to come before the next call,
  // since the folder cannot go while this case's key is still in it.
  RegDeleteTreeW(root, g_caseKey.c_str());
  // RegDeleteKeyW refuses a key that has subkeys, and that refusal is what protects the keys of
  // cases running in other processes. A tree delete here would wipe them.
  RegDeleteKeyW(root, kCaseKeysFolder);
}

// A key counts as existing only if it can be opened for reading, so one that denies access is
// reported as missing. The handle is closed at once, leaving nothing open that could get in the
// way of a later delete.
bool KeyExistsIn(HKEY root, const WCHAR* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool KeyExists(const WCHAR* path) { return KeyExistsIn(HKEY_CURRENT_USER, path); }

// Every case works below a key of its own, "<folder>\<process> <suite>.<case>", made by the case
// and removed with everything below it when the case ends: on Windows all test processes of a
// run share the system's registry, and it must be left as it was found.
class RegEditorCase : public testing::Test {
 protected:
  // The name joins the process's temp folder name, the suite and the case, so processes running
  // side by side do not meet. For a parameterised case GoogleTest puts slashes into the names, as
  // in "Values/RegEditorReadString"; that adds no key level, because only a backslash separates
  // registry keys.
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string process = std::filesystem::path(extinfo::test::ProcessTempFolder()).filename().string();
    g_caseKey = std::u16string(kCaseKeysFolder) + u"\\" + Widen(process) + u" " + Widen(info->test_suite_name()) +
                u"." + Widen(info->name());
    // Paths left from the previous case would still carry that case's key, and K() would hand them
    // out again.
    g_paths.clear();
    // A case has to start from nothing: a leftover key could satisfy a check for something the
    // editor never wrote. A fatal failure here skips the test body, but GoogleTest still runs
    // TearDown, which removes the leftover.
    ASSERT_FALSE(KeyExists(g_caseKey.c_str()));
  }
  void TearDown() override {
    // GoogleTest also gets here after a failed ASSERT in the body, so a case that stops halfway
    // still has its key removed. The two checks below are EXPECTs so that both roots are reported.
    RemoveCaseKey(HKEY_CURRENT_USER);
    RemoveCaseKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(KeyExistsIn(HKEY_CURRENT_USER, g_caseKey.c_str())) << "the case's key was left behind";
    EXPECT_FALSE(KeyExistsIn(HKEY_LOCAL_MACHINE, g_caseKey.c_str())) << "the case's key was left behind";
  }
};

// One fixture name per group of cases.
class RegEditorEnum : public RegEditorCase {};
class RegEditorReadDword : public RegEditorCase {};
class RegEditorReadBool : public RegEditorCase {};
class RegEditorReadBinary : public RegEditorCase {};
class RegEditorMui : public RegEditorCase {};
class RegEditorInfo : public RegEditorCase {};
class RegEditorWrite : public RegEditorCase {};
class RegEditorCopy : public RegEditorCase {};
class RegEditorRoots : public RegEditorCase {};
class RegEditorFaults : public RegEditorCase {};

// Writes a value straight through the registry API, bypassing the editor.
void PutValue(const WCHAR* path, const WCHAR* name, DWORD type, const void* data, DWORD size) {
  // RegCreateKeyExW opens the key if it exists and otherwise creates it with its missing parents,
  // so one call can seed a path such as Test\Type12\Below. The ASSERTs need a function returning
  // void; when one fails it ends only this helper, and the calling case runs on, marked as failed.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void PutString(const WCHAR* path, const WCHAR* name, const std::u16string& text, bool withTerminator) {
  // Registry sizes are in bytes: "Axis" takes 10 with its terminator and 8 without. c_str() is
  // terminated in either case, so the extra unit is there to be read.
  const DWORD size = static_cast<DWORD>((text.size() + (withTerminator ? 1 : 0)) * sizeof(WCHAR));
  PutValue(path, name, REG_SZ, text.c_str(), size);
}

void PutDword(const WCHAR* path, const WCHAR* name, DWORD value) {
  PutValue(path, name, REG_DWORD, &value, sizeof(value));
}

// --- enumeration ----------------------------------------------------------------------------

// The names an editor enumerates below `path`, by index from 0 until the first false.
std::vector<std::u16string> Enumerate(bool (TRegEditor::*enumerate)(int, const WCHAR*, DWORD, TStringEx&),
                                      const WCHAR* path, TStringEx& name) {
  TRegEditor editor;
  std::vector<std::u16string> names;
  // Stops only at the first false, so an editor that never reported the end would loop forever.
  // The name belongs to the caller, who can then check what the last, failing call did to it.
  for (DWORD index = 0; (editor.*enumerate)(kRoot, path, index, name); ++index) names.push_back(Text(name));
  return names;
}

// Sorts by code unit, not by number: "Type12" comes before "Type4" because '1' is less than '4'.
// Expected lists have to be written in that order.
std::vector<std::u16string> Sorted(std::vector<std::u16string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The registry leaves the order of enumeration to the system: every name comes once.
TEST_F(RegEditorEnum, SubKeysByIndexUntilFalse) {
  // Three writes make four keys below the case's key: Test, its subkeys Type4 and Type12, and
  // Below inside Type12. Below must not be listed, since only direct subkeys are enumerated.
  PutDword(K(u"Test\\Type4"), u"x", 1);
  PutDword(K(u"Test\\Type12"), u"x", 1);
  PutDword(K(u"Test\\Type12\\Below"), u"x", 1);
  TStringEx name;
  const std::vector<std::u16string> names = Enumerate(&TRegEditor::EnumSubKey, K(u"Test"), name);
  EXPECT_EQ(Sorted(names), (std::vector<std::u16string>{u"Type12", u"Type4"}));
  // The failing call leaves the name as it was.
  ASSERT_FALSE(names.empty());
  // Enumerate has already made one call past the end, so a name still equal to the last one listed
  // shows that the failing call did not clear it.
  EXPECT_EQ(Text(name), names.back());
}

TEST_F(RegEditorEnum, ValueNamesByIndexUntilFalse) {
  PutDword(K(u"Test"), u"zeta", 1);
  PutDword(K(u"Test"), u"alpha", 2);
  // A value of a subkey, which must not turn up among the values of Test.
  PutDword(K(u"Test\\Sub"), u"below", 3);
  TStringEx name;
  const std::vector<std::u16string> names = Enumerate(&TRegEditor::EnumValueName, K(u"Test"), name);
  EXPECT_EQ(Sorted(names), (std::vector<std::u16string>{u"alpha", u"zeta"}));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(Text(name), names.back());
}

// Names of up to 511 characters fill the 512-character buffer; a longer value name fails the
// call instead of coming back cut short.
TEST_F(RegEditorEnum, NamesFillTheBufferButAreNeverCutShort) {
  const std::u16string longestKey(255, u'k');  // the longest key name the registry accepts
  const std::u16string fits(511, u'v');
  const std::u16string tooLong(512, u'w');
  // Passing K() a temporary's c_str() works because the map copies the text into its own key
  // before the temporary dies at the end of the statement.
  PutDword(K((u"Test\\" + longestKey).c_str()), u"x", 1);
  PutDword(K(u"Test"), fits.c_str(), 1);
  // Kept in a key of its own: enumeration ends at the first failure, so beside the 511-character
  // name it could hide that one, depending on the order. With its terminator it would need 513
  // characters, one more than the buffer holds.
  PutDword(K(u"Long"), tooLong.c_str(), 1);
  TStringEx name;
  EXPECT_EQ(Enumerate(&TRegEditor::EnumSubKey, K(u"Test"), name), (std::vector<std::u16string>{longestKey}));
  EXPECT_EQ(Enumerate(&TRegEditor::EnumValueName, K(u"Test"), name), (std::vector<std::u16string>{fits}));
  TStringEx unchanged(u"unchanged");
  EXPECT_TRUE(Enumerate(&TRegEditor::EnumValueName, K(u"Long"), unchanged).empty());
  EXPECT_EQ(Text(unchanged), u"unchanged");
}

#if !defined(_WIN32)
// The Linux store fixes the orders that Windows leaves open: subkeys by their names compared
// without regard to case, values in the order they were created.
TEST_F(RegEditorEnum, TheLinuxStoreEnumeratesInItsDocumentedOrder) {
  // Seeded so that other orders would show: the subkeys are created in the reverse of the expected
  // order, and sorting would put the value alpha before zeta.
  PutDword(K(u"Test\\type4"), u"x", 1);
  PutDword(K(u"Test\\Type12"), u"x", 1);
  PutDword(K(u"Test"), u"zeta", 1);
  PutDword(K(u"Test"), u"alpha", 2);
  TStringEx name;
  EXPECT_EQ(Enumerate(&TRegEditor::EnumSubKey, K(u"Test"), name), (std::vector<std::u16string>{u"Type12", u"type4"}));
  EXPECT_EQ(Enumerate(&TRegEditor::EnumValueName, K(u"Test"), name), (std::vector<std::u16string>{u"zeta", u"alpha"}));
}
#endif

TEST_F(RegEditorEnum, MissingKeyGivesFalseForIndexZero) {
  TRegEditor editor;
  TStringEx name(u"unchanged");
  EXPECT_FALSE(editor.EnumSubKey(kRoot, K(u"NoSuchKey"), 0, name));
  EXPECT_FALSE(editor.EnumValueName(kRoot, K(u"NoSuchKey"), 0, name));
  EXPECT_EQ(Text(name), u"unchanged");
}

// --- ReadString -----------------------------------------------------------------------------

struct ReadStringCase {
  // Becomes the suffix of the generated test's name, so it has to be unique in the table and made
  // of letters, digits or underscores.
  const char* name;
  // A function rather than stored data, because the table is built before any SetUp has run. K()
  // has no case key to work with until the test body calls this.
  std::function<void()> store;  // what the value "v" of the case's key "Test" is
  bool result;
  const char16_t* text;         // nullptr: the null state
};

// Serves TEST_P and TEST_F alike. The TEST_F cases below have no parameter, so they must not call
// GetParam().
class RegEditorReadString : public RegEditorCase, public testing::WithParamInterface<ReadStringCase> {};

TEST_P(RegEditorReadString, ResultIsTheLastRegistryCall) {
  const ReadStringCase& c = GetParam();
  // Makes sure the key exists even for the row that stores nothing; otherwise MissingValue would
  // test a missing key, which has a different outcome.
  PutDword(K(u"Test"), u"other", 0);
  c.store();
  TRegEditor editor;
  // No row expects this text back, so a call that failed to touch its output would be noticed. A
  // value of the wrong type gives true with a null text, because the query itself succeeded: a
  // caller cannot take true to mean that there is text.
  TStringEx text(u"previous");
  EXPECT_EQ(editor.ReadString(kRoot, K(u"Test"), u"v", text), c.result);
  if (c.text == nullptr) {
    EXPECT_EQ(text.GetBuffer(), nullptr);
  } else {
    EXPECT_EQ(Text(text), c.text);
  }
}

// "%PATH%" is six characters and a terminator, hence 14 bytes. The last function turns a row into
// its test name, so a failure reads as OddSize or SizeZero instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Values, RegEditorReadString,
    testing::Values(
        ReadStringCase{"WithTerminator", [] { PutString(K(u"Test"), u"v", u"Axis", true); }, true, u"Axis"},
        ReadStringCase{"WithoutTerminator", [] { PutString(K(u"Test"), u"v", u"Axis", false); }, true,
                       u"Axis"},
        // Five bytes: two characters and half of one; the half is not part of the text.
        ReadStringCase{"OddSize", [] { PutValue(K(u"Test"), u"v", REG_SZ, u"AxZ", 5); }, true, u"Ax"},
        ReadStringCase{"SizeZero", [] { PutValue(K(u"Test"), u"v", REG_SZ, u"", 0); }, true, nullptr},
        ReadStringCase{"Dword", [] { PutDword(K(u"Test"), u"v", 7); }, true, nullptr},
        ReadStringCase{"ExpandString",
                       [] { PutValue(K(u"Test"), u"v", REG_EXPAND_SZ, u"%PATH%", 14); }, true, nullptr},
        ReadStringCase{"MissingValue", [] {}, false, nullptr}),
    [](const testing::TestParamInfo<ReadStringCase>& info) { return std::string(info.param.name); });

TEST_F(RegEditorReadString, MissingKeyLeavesTheTextAlone) {
  TRegEditor editor;
  TStringEx text(u"previous");
  // Here the open fails, and the text stays as it was; when the key opens but the value is
  // missing, as in the MissingValue row, the text becomes null. Callers that pass in a default
  // lose it in the second case only.
  EXPECT_FALSE(editor.ReadString(kRoot, K(u"NoSuchKey"), u"v", text));
  EXPECT_EQ(Text(text), u"previous");
}

TEST_F(RegEditorReadString, ExpandStringIsNotExpanded) {
  PutValue(K(u"Test"), u"v", REG_EXPAND_SZ, u"%PATH%", 14);
  TRegEditor editor;
  TStringEx text;
  EXPECT_TRUE(editor.ReadExpandString(kRoot, K(u"Test"), u"v", text));
  EXPECT_EQ(Text(text), u"%PATH%");
}

// --- language strings -----------------------------------------------------------------------

// Whatever the system makes of a value, one that is missing has no language string.
TEST_F(RegEditorMui, AMissingValueGivesFalseAndNoText) {
  // Creates the key without the value asked for, so that the first read gets past the open and
  // nulls the text. The second read fails at the open and leaves its text alone.
  PutString(K(u"Test"), u"other", u"text", true);
  TRegEditor editor;
  TStringEx text(u"previous");
  EXPECT_FALSE(editor.ReadMUIString(kRoot, K(u"Test"), u"missing", text, nullptr));
  EXPECT_EQ(text.GetBuffer(), nullptr);
  TStringEx unchanged(u"previous");
  EXPECT_FALSE(editor.ReadMUIString(kRoot, K(u"NoSuchKey"), u"v", unchanged, nullptr));
  EXPECT_EQ(Text(unchanged), u"previous");
}

#if defined(_WIN32)
// On Windows a value "@<module>,-<id>" names string <id> of the module's string table (what
// other text gives is the system's choice). The module here is this program, whose table comes
// from RegEditorTest.strings.
TEST_F(RegEditorMui, ReadsTheStringAValueNames) {
  WCHAR program[1024] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, program, 1024), 0u);
  // The minus sign marks the number as a resource id. For id 7 the stored text is "@" and the
  // program's path, followed by ",-7".
  const auto reference = [&](UINT id) { return u"@" + std::u16string(program) + u",-" + Widen(std::to_string(id)); };
  for (const TestStringRow& row : kTestStrings) PutString(K(u"Test"), Widen(std::to_string(row.id)).c_str(),
                                                          reference(row.id), true);
  // No row of the string table may use 999, or this reference would resolve and the failure
  // expected at the end would not come.
  PutString(K(u"Test"), u"absent", reference(999), true);
  TRegEditor editor;
  for (const TestStringRow& row : kTestStrings) {
    TStringEx text;
    EXPECT_TRUE(editor.ReadMUIString(kRoot, K(u"Test"), Widen(std::to_string(row.id)).c_str(), text, nullptr))
        << row.id;
    EXPECT_EQ(Text(text), row.Text()) << row.id;
  }
  TStringEx text(u"previous");
  EXPECT_FALSE(editor.ReadMUIString(kRoot, K(u"Test"), u"absent", text, nullptr));
  EXPECT_EQ(text.GetBuffer(), nullptr);
}
#else
// The Linux store keeps no language resources behind its values.
TEST_F(RegEditorMui, TheLinuxStoreHasNoLanguageStrings) {
  PutString(K(u"Test"), u"v", u"text", true);
  TRegEditor editor;
  TStringEx text(u"previous");
  EXPECT_FALSE(editor.ReadMUIString(kRoot, K(u"Test"), u"v", text, nullptr));
  EXPECT_EQ(text.GetBuffer(), nullptr);
  // Asks the layer directly, past the editor, to pin down the error code behind the plain false.
  EXPECT_EQ(editor.GetImp().LoadMUIString(nullptr, u"v", nullptr, 0, nullptr, 0, nullptr),
            ERROR_NOT_SUPPORTED);
}
#endif

// --- numbers and bytes ----------------------------------------------------------------------

TEST_F(RegEditorReadDword, OnlyADwordValueIsStored) {
  // The outcome depends on size first and type second. "a" with its terminator is 4 bytes, so the
  // query succeeds and gives true, but the string type leaves the number at 1. "a longer text"
  // needs 28 bytes, which do not fit, so that call gives false.
  PutDword(K(u"Test"), u"d", 0x12345678);
  PutString(K(u"Test"), u"s", u"a", true);  // four bytes, fits the DWORD buffer
  PutString(K(u"Test"), u"long", u"a longer text", true);
  TRegEditor editor;
  DWORD value = 1;
  EXPECT_TRUE(editor.ReadDword(kRoot, K(u"Test"), u"d", value));
  EXPECT_EQ(value, 0x12345678u);
  value = 1;
  EXPECT_TRUE(editor.ReadDword(kRoot, K(u"Test"), u"s", value));
  EXPECT_EQ(value, 1u);
  EXPECT_FALSE(editor.ReadDword(kRoot, K(u"Test"), u"long", value));
  EXPECT_FALSE(editor.ReadDword(kRoot, K(u"Test"), u"missing", value));
  EXPECT_EQ(value, 1u);
}

TEST_F(RegEditorReadBool, NonZeroIsTrueAndAnotherTypeIsFalse) {
  PutDword(K(u"Test"), u"on", 5);
  PutDword(K(u"Test"), u"off", 0);
  PutString(K(u"Test"), u"s", u"a", true);
  TRegEditor editor;
  bool flag = false;
  EXPECT_TRUE(editor.ReadBool(kRoot, K(u"Test"), u"on", flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(editor.ReadBool(kRoot, K(u"Test"), u"off", flag));
  EXPECT_FALSE(flag);
  // Set to the opposite of what is expected next, so that the change shows. Unlike ReadDword,
  // which leaves its output alone for a value of another type, ReadBool sets the flag to false;
  // only the missing value leaves it as it was.
  flag = true;
  EXPECT_TRUE(editor.ReadBool(kRoot, K(u"Test"), u"s", flag));
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_FALSE(editor.ReadBool(kRoot, K(u"Test"), u"missing", flag));
  EXPECT_TRUE(flag);
}

TEST_F(RegEditorReadBinary, ReadsOnlyWhatFitsAndOfItsType) {
  const BYTE bytes[] = {1, 2, 3, 4, 5};
  PutValue(K(u"Test"), u"b", REG_BINARY, bytes, sizeof(bytes));
  PutDword(K(u"Test"), u"d", 9);
  TRegEditor editor;
  // capacity goes in through the size argument and size is what comes back in it. The result alone
  // does not tell whether the bytes arrived: with capacity 4 for a 5-byte value the call gives
  // true, yet the buffer stays empty.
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
    EXPECT_EQ(editor.ReadBinary(kRoot, K(u"Test"), c.name, buffer, size), c.result);
    EXPECT_EQ(size, c.size);
    // The source bytes are all non-zero and the buffer starts as zeros, so an untouched buffer
    // cannot compare equal by chance.
    EXPECT_EQ(std::memcmp(buffer, bytes, 5) == 0, c.read);
  }
  BYTE buffer[8] = {};
  DWORD size = 8;
  EXPECT_FALSE(editor.ReadBinary(kRoot, K(u"NoSuchKey"), u"b", buffer, size));
  EXPECT_EQ(size, 0u);
}

TEST_F(RegEditorInfo, SizesTypesAndCounts) {
  const BYTE bytes[] = {1, 2, 3};
  PutDword(K(u"Test"), u"d", 1);
  PutString(K(u"Test"), u"s", u"abc", true);
  PutValue(K(u"Test"), u"b", REG_BINARY, bytes, 3);
  // The literal holds a, 0, b, 0 and the compiler's closing 0: five units or 10 bytes, which gives
  // the double terminator that ends a REG_MULTI_SZ list.
  PutValue(K(u"Test"), u"m", REG_MULTI_SZ, u"a\0b\0", 10);
  PutValue(K(u"Test"), u"e", REG_EXPAND_SZ, u"x", 4);
  const DWORD qword[2] = {1, 2};
  PutValue(K(u"Test"), u"q", REG_QWORD, qword, 8);
  PutDword(K(u"Test\\A\\B"), u"x", 1);
  PutDword(K(u"Test\\C"), u"x", 1);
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
    // The type starts at -1, and the rows for the REG_QWORD value and the missing one expect -1
    // back: a type the editor has no code for gives false and leaves the output untouched.
    int type = -1;
    EXPECT_EQ(editor.GetValueType(kRoot, K(u"Test"), c.name, type), c.known);
    EXPECT_EQ(type, c.type);
  }

  DWORD size = 0;
  EXPECT_TRUE(editor.GetValueSize(kRoot, K(u"Test"), u"s", size));
  // Three letters and the terminator, two bytes each.
  EXPECT_EQ(size, 8u);
  DWORD count = 0;
  EXPECT_TRUE(editor.GetValueCount(kRoot, K(u"Test"), count));
  // The values d, s, b, m, e and q. The value of unsupported type counts too.
  EXPECT_EQ(count, 6u);
  EXPECT_TRUE(editor.GetSubKeyCount(kRoot, K(u"Test"), count));
  // Only A and C, the direct subkeys. CountKeys below also goes down into A and includes the
  // starting key.
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(editor.CountKeys(kRoot, K(u"Test"), count));
  EXPECT_EQ(count, 4u);  // Test, A, B, C
  EXPECT_FALSE(editor.CountKeys(kRoot, K(u"NoSuchKey"), count));

  WCHAR multi[8] = {};
  DWORD multiSize = sizeof(multi);
  EXPECT_TRUE(editor.ReadMultiString(kRoot, K(u"Test"), u"m", multi, multiSize));
  EXPECT_EQ(multiSize, 10u);
  EXPECT_EQ(multi[2], u'b');
}

// --- writing --------------------------------------------------------------------------------

TEST_F(RegEditorWrite, StringsAndDwordsReadBack) {
  TRegEditor editor;
  // Neither New nor Key exists yet, so the write has to create both levels.
  EXPECT_TRUE(editor.WriteString(kRoot, K(u"New\\Key"), u"name", u"Axis"));
  DWORD size = 0;
  EXPECT_TRUE(editor.GetValueSize(kRoot, K(u"New\\Key"), u"name", size));
  EXPECT_EQ(size, 10u);  // with the terminator
  TStringEx text;
  EXPECT_TRUE(editor.ReadString(kRoot, K(u"New\\Key"), u"name", text));
  EXPECT_EQ(Text(text), u"Axis");

  EXPECT_TRUE(editor.WriteString(kRoot, K(u"New\\Key"), u"empty", nullptr));
  EXPECT_TRUE(editor.GetValueSize(kRoot, K(u"New\\Key"), u"empty", size));
  // A null text is stored as an empty string, just its two-byte terminator, and not as a value of
  // size zero, which ReadString would turn into the null state.
  EXPECT_EQ(size, 2u);

  EXPECT_TRUE(editor.WriteDword(kRoot, K(u"New\\Key"), u"count", 3));
  EXPECT_TRUE(editor.WriteBool(kRoot, K(u"New\\Key"), u"flag", true));
  DWORD value = 0;
  EXPECT_TRUE(editor.ReadDword(kRoot, K(u"New\\Key"), u"count", value));
  EXPECT_EQ(value, 3u);
  // Read back as a number to show that a bool is stored as a DWORD of 1.
  EXPECT_TRUE(editor.ReadDword(kRoot, K(u"New\\Key"), u"flag", value));
  EXPECT_EQ(value, 1u);

  EXPECT_TRUE(editor.WriteExpandString(kRoot, K(u"New\\Key"), u"expand", nullptr, 0));
  EXPECT_TRUE(editor.ReadExpandString(kRoot, K(u"New\\Key"), u"expand", text));
  // The text still held "Axis" from the earlier read, so being empty now means that this read
  // replaced it.
  EXPECT_TRUE(text.IsEmpty());
  int type = 0;
  EXPECT_TRUE(editor.GetValueType(kRoot, K(u"New\\Key"), u"expand", type));
  EXPECT_EQ(type, TRegEditor::TypeExpandString);
}

TEST_F(RegEditorWrite, BinaryNullDeletesAndAnEmptyNameWritesNothing) {
  TRegEditor editor;
  const BYTE bytes[] = {7, 8};
  EXPECT_TRUE(editor.WriteBinary(kRoot, K(u"New"), u"b", bytes, 2));
  DWORD size = 0;
  EXPECT_TRUE(editor.GetValueSize(kRoot, K(u"New"), u"b", size));
  EXPECT_EQ(size, 2u);
  // Null data is a request to delete the value, not to store an empty one; the size query after it
  // therefore fails.
  EXPECT_TRUE(editor.WriteBinary(kRoot, K(u"New"), u"b", nullptr, 0));
  EXPECT_FALSE(editor.GetValueSize(kRoot, K(u"New"), u"b", size));

  // With an empty name the call gives true and creates the key but stores no value. The count
  // starts at 5 below so that the 0 has to come from the editor.
  EXPECT_TRUE(editor.WriteBinary(kRoot, K(u"Other"), u"", bytes, 2));
  EXPECT_TRUE(KeyExists(K(u"Other")));
  DWORD count = 5;
  EXPECT_TRUE(editor.GetValueCount(kRoot, K(u"Other"), count));
  EXPECT_EQ(count, 0u);

  EXPECT_TRUE(editor.WriteMultiString(kRoot, K(u"New"), u"m", u"a\0b\0", 10));
  int type = 0;
  EXPECT_TRUE(editor.GetValueType(kRoot, K(u"New"), u"m", type));
  EXPECT_EQ(type, TRegEditor::TypeMultiString);
}

TEST_F(RegEditorWrite, DeleteValueAndKeyTree) {
  PutDword(K(u"Tree\\A\\B"), u"x", 1);
  PutDword(K(u"Tree\\C"), u"x", 1);
  PutDword(K(u"Tree"), u"x", 1);
  TRegEditor editor;
  EXPECT_TRUE(editor.DeleteValue(kRoot, K(u"Tree"), u"x"));
  EXPECT_FALSE(editor.DeleteValue(kRoot, K(u"Tree"), u"x"));
  EXPECT_TRUE(editor.DeleteKeyTree(kRoot, K(u"Tree")));
  EXPECT_FALSE(KeyExists(K(u"Tree")));
  // The delete must stop at the key it was given: the parent, here the case's own key, stays.
  EXPECT_TRUE(KeyExists(K(u"")));
  EXPECT_FALSE(editor.DeleteKeyTree(kRoot, K(u"Tree")));
  // An empty path would name the root itself, so it has to be refused.
  EXPECT_FALSE(editor.DeleteKeyTree(kRoot, u""));
}

TEST_F(RegEditorWrite, CreateKeyAndAccessChecks) {
  TRegEditor editor;
  EXPECT_FALSE(editor.CanRead(kRoot, K(u"Made")));
  EXPECT_TRUE(editor.CreateKey(kRoot, K(u"Made\\Here")));
  EXPECT_TRUE(editor.CanRead(kRoot, K(u"Made\\Here")));
  // The key did not exist before this call: CanWrite creates the key it asks about. CanRead, by
  // contrast, gives false for a missing key.
  EXPECT_TRUE(editor.CanWrite(kRoot, K(u"Made\\There")));
  EXPECT_TRUE(KeyExists(K(u"Made\\There")));
}

// --- copying --------------------------------------------------------------------------------

TEST_F(RegEditorCopy, ValueOfEachCopyableType) {
  const BYTE bytes[] = {1, 2, 3};
  PutDword(K(u"Src"), u"d", 42);
  PutString(K(u"Src"), u"s", u"text", true);
  PutValue(K(u"Src"), u"b", REG_BINARY, bytes, 3);
  PutValue(K(u"Src"), u"m", REG_MULTI_SZ, u"a\0\0", 6);
  TRegEditor editor;
  EXPECT_TRUE(editor.CopyValue(kRoot, K(u"Src"), u"d", kRoot, K(u"Dst"), u"d2"));
  EXPECT_TRUE(editor.CopyValue(kRoot, K(u"Src"), u"s", kRoot, K(u"Dst"), u"s2"));
  EXPECT_TRUE(editor.CopyValue(kRoot, K(u"Src"), u"b", kRoot, K(u"Dst"), u"b2"));
  // A multi-string is not copied even though the editor can read and write one. The type query at
  // the end confirms that no m2 was left in the target.
  EXPECT_FALSE(editor.CopyValue(kRoot, K(u"Src"), u"m", kRoot, K(u"Dst"), u"m2"));
  EXPECT_FALSE(editor.CopyValue(kRoot, K(u"Src"), u"none", kRoot, K(u"Dst"), u"n2"));
  DWORD value = 0;
  EXPECT_TRUE(editor.ReadDword(kRoot, K(u"Dst"), u"d2", value));
  EXPECT_EQ(value, 42u);
  TStringEx text;
  EXPECT_TRUE(editor.ReadString(kRoot, K(u"Dst"), u"s2", text));
  EXPECT_EQ(Text(text), u"text");
  int type = 0;
  EXPECT_FALSE(editor.GetValueType(kRoot, K(u"Dst"), u"m2", type));
}

TEST_F(RegEditorCopy, KeyWithAndWithoutSubtrees) {
  PutDword(K(u"Src"), u"top", 1);
  PutDword(K(u"Src\\Child\\Grandchild"), u"deep", 2);
  TRegEditor editor;
  EXPECT_TRUE(editor.CopyKey(kRoot, K(u"Src"), kRoot, K(u"Flat"), false));
  DWORD value = 0;
  EXPECT_TRUE(editor.ReadDword(kRoot, K(u"Flat"), u"top", value));
  EXPECT_FALSE(KeyExists(K(u"Flat\\Child")));

  // Into another root: the case's key of the same name below HKEY_LOCAL_MACHINE.
  EXPECT_TRUE(editor.CopyKey(kRoot, K(u"Src"), TRegEditor::LocalMachine, K(u"Deep"), true));
  // K() returns a path without a root, so the same text works below either one. The last check
  // looks for it below HKEY_CURRENT_USER, to show that the target root was not ignored.
  EXPECT_TRUE(editor.ReadDword(TRegEditor::LocalMachine, K(u"Deep\\Child\\Grandchild"), u"deep", value));
  EXPECT_EQ(value, 2u);
  EXPECT_FALSE(KeyExists(K(u"Deep")));
}

TEST_F(RegEditorCopy, KeyIntoItsOwnSubtreeIsRefused) {
  PutDword(K(u"Src\\Child"), u"x", 1);
  TRegEditor editor;
  // A recursive copy into its own source would come upon the keys it had just made and copy those
  // as well.
  EXPECT_FALSE(editor.CopyKey(kRoot, K(u"Src"), kRoot, K(u"Src\\Child\\Copy"), true));
  // Key names compare without regard to case.
  std::u16string otherCase = K(u"Src");
  std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(),
                 [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; });
  // The whole path in capitals still names the source key, so this is a copy of a key onto itself;
  // a comparison by code unit would let it through.
  EXPECT_FALSE(editor.CopyKey(kRoot, K(u"Src"), kRoot, otherCase.c_str(), true));
  EXPECT_FALSE(KeyExists(K(u"Src\\Child\\Copy")));
}

TEST_F(RegEditorCopy, MergeAddsOnlyMissingValuesAndRecurses) {
  PutDword(K(u"Defaults"), u"a", 1);
  PutDword(K(u"Defaults"), u"b", 2);
  // With its terminator this takes 602 bytes against the 16-byte buffer passed to MergeKey below,
  // so the merge has to cope with a value larger than the caller's buffer.
  PutString(K(u"Defaults\\Sub"), u"long", std::u16string(300, u'x'), true);
  PutDword(K(u"Settings"), u"a", 100);
  TRegEditor editor;
  int doneCalls = 0;
  BYTE buffer[16];
  EXPECT_TRUE(editor.MergeKey(kRoot, K(u"Defaults"), K(u"Settings"), [&doneCalls] { ++doneCalls; },
                              buffer, sizeof(buffer)));
  // Once for the whole merge, although it also went through the subkey Sub.
  EXPECT_EQ(doneCalls, 1);
  DWORD value = 0;
  EXPECT_TRUE(editor.ReadDword(kRoot, K(u"Settings"), u"a", value));
  // The value already in Settings wins over the default of 1.
  EXPECT_EQ(value, 100u);
  EXPECT_TRUE(editor.ReadDword(kRoot, K(u"Settings"), u"b", value));
  EXPECT_EQ(value, 2u);
  TStringEx text;
  EXPECT_TRUE(editor.ReadString(kRoot, K(u"Settings\\Sub"), u"long", text));
  EXPECT_EQ(text.GetLength(), 300);

  EXPECT_FALSE(editor.MergeKey(kRoot, K(u"Defaults"), K(u"Defaults\\Sub"), nullptr, nullptr, 0));
}

// --- roots and machines ---------------------------------------------------------------------

// Every operation of the editor, each returning its bool result.
std::vector<std::pair<const char*, std::function<bool(TRegEditor&, int)>>> EveryOperation() {
  using Op = std::function<bool(TRegEditor&, int)>;
  // Captured by the functions as a bare pointer into g_paths, so the list is good only within the
  // case that built it and has to be built anew for each.
  const WCHAR* path = K(u"Test");
  // The order matters: the readers of d come before DeleteValue removes it, and the copies come
  // last. Reads whose type does not match, such as ReadMultiString on the DWORD d, still count as
  // successes because the value fits the buffer.
  return {
      {"EnumSubKey", Op([=](TRegEditor& e, int r) { TStringEx n; return e.EnumSubKey(r, K(u""), 0, n); })},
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
      {"CreateKey", Op([=](TRegEditor& e, int r) { return e.CreateKey(r, K(u"Made")); })},
      {"DeleteValue", Op([=](TRegEditor& e, int r) { return e.DeleteValue(r, path, u"d"); })},
      {"DeleteKeyTree", Op([=](TRegEditor& e, int r) { return e.DeleteKeyTree(r, K(u"Test\\Sub")); })},
      {"WriteString", Op([=](TRegEditor& e, int r) { return e.WriteString(r, path, u"w", u"x"); })},
      {"WriteExpandString", Op([=](TRegEditor& e, int r) { return e.WriteExpandString(r, path, u"w", nullptr, 0); })},
      {"WriteDword", Op([=](TRegEditor& e, int r) { return e.WriteDword(r, path, u"w2", 5); })},
      {"WriteBool", Op([=](TRegEditor& e, int r) { return e.WriteBool(r, path, u"w3", true); })},
      {"WriteBinary",
       Op([=](TRegEditor& e, int r) { const BYTE b[1] = {1}; return e.WriteBinary(r, path, u"w4", b, 1); })},
      {"WriteMultiString", Op([=](TRegEditor& e, int r) { return e.WriteMultiString(r, path, u"w5", u"a\0", 6); })},
      {"CopyValue", Op([=](TRegEditor& e, int r) { return e.CopyValue(r, path, u"s", r, K(u"Copy"), u"s"); })},
      {"CopyKey", Op([=](TRegEditor& e, int r) { return e.CopyKey(r, path, r, K(u"Copy2"), true); })},
  };
}

// Has to run before each pass over EveryOperation(): a pass deletes the value d and the key
// Test\Sub, and without them a second pass would fail in its reads and deletes.
void PrepareEveryOperation() {
  PutDword(K(u"Test"), u"d", 1);
  PutString(K(u"Test"), u"s", u"x", true);
  PutDword(K(u"Test\\Sub"), u"d", 1);
}

// The name under which the registry functions reach this computer's own registry as they would
// reach another machine's.
const std::u16string& ThisMachine() {
  // Looked up once and kept for the life of the process, so tables may hold its c_str().
  static const std::u16string name = extinfo::test::LocalComputerName();
  return name;
}

TEST_F(RegEditorRoots, EveryOperationWorksOnTheLocalMachineByName) {
  ASSERT_FALSE(ThisMachine().empty());
  PrepareEveryOperation();
  TRegEditor editor(kRoot, ThisMachine().c_str());
  EXPECT_TRUE(editor.IsRemote());
  for (const auto& [name, operation] : EveryOperation()) EXPECT_TRUE(operation(editor, kRoot)) << name;
  // What it wrote is in the local registry.
  DWORD value = 0;
  // A second editor without a machine name reads w2, the 5 stored by WriteDword through the named
  // machine. That shows both reach the same registry.
  EXPECT_TRUE(TRegEditor().ReadDword(kRoot, K(u"Test"), u"w2", value));
  EXPECT_EQ(value, 5u);
}

#if !defined(_WIN32)
// The Linux store also takes the usual names of the local machine for it; on Windows, "localhost"
// goes through the remote-registry service, which not every system runs (Wine has none).
TEST_F(RegEditorRoots, TheLinuxStoreTakesTheUsualLocalNames) {
  for (const WCHAR* machine : {u"localhost", u".", u"\\\\localhost"}) {
    PrepareEveryOperation();  // (the operations delete some of what they find)
    TRegEditor editor(kRoot, machine);
    for (const auto& [name, operation] : EveryOperation()) EXPECT_TRUE(operation(editor, kRoot)) << name;
  }
}
#endif

TEST_F(RegEditorRoots, AnUnreachableMachineFailsEveryOperation) {
  PrepareEveryOperation();
  TRegEditor editor(kRoot, u"\\\\unreachable-host");
  for (const auto& [name, operation] : EveryOperation()) EXPECT_FALSE(operation(editor, kRoot)) << name;
  // The list includes a delete of this key. Finding it still there shows that the editor did not
  // fall back to the local registry when the connection failed.
  EXPECT_TRUE(KeyExists(K(u"Test\\Sub")));
}

TEST_F(RegEditorRoots, AnUnknownRootCodeFailsEveryOperation) {
  PrepareEveryOperation();
  TRegEditor editor;
  for (const int root : {-1, 5, 7}) {
    for (const auto& [name, operation] : EveryOperation()) EXPECT_FALSE(operation(editor, root)) << name << root;
  }
  EXPECT_FALSE(editor.CanRead(7, K(u"Test")));
  EXPECT_FALSE(editor.CanWrite(7, K(u"Test")));
}

TEST_F(RegEditorRoots, TheEditorKeepsItsConstructionValues) {
  // An empty machine name means the local registry, just as a null one does.
  const TRegEditor local(TRegEditor::CurrentUser, u"");
  EXPECT_EQ(local.GetDefaultRoot(), TRegEditor::CurrentUser);
  EXPECT_FALSE(local.IsRemote());
  EXPECT_TRUE(local.GetMachineName().IsEmpty());
  const TRegEditor remote(kRoot, u"server");
  EXPECT_TRUE(remote.IsRemote());
  EXPECT_TRUE(remote.GetMachineName() == u"server");
}

// --- failures of the registry layer ---------------------------------------------------------

// A registry layer that fails its Nth call and keeps count of the keys it has handed out.
class FailingImp : public TRegEditorImp {
 public:
  // failAt counts from 1. With 0 no call fails, and the layer serves as a plain counter.
  explicit FailingImp(int failAt) : failAt(failAt) {}

  int calls = 0;
  // Handles given out and not yet closed; it has to be empty once an operation has returned.
  std::set<HKEY> open;
  // Set when a key is closed that is not in the open set: one closed twice, or a root that was
  // never opened here.
  bool closedUnknown = false;

  LONG CreateKey(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                 const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) override {
    // A fault takes the place of the real call: nothing is opened and *result is not written, so
    // the editor must not close or use it.
    if (Fail()) return ERROR_ACCESS_DENIED;
    const LONG rc = TRegEditorImp::CreateKey(key, subKey, reserved, keyClass, options, access, security, result,
                                             disposition);
    if (rc == 0) open.insert(*result);
    return rc;
  }
  LONG OpenKey(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) override {
    if (Fail()) return ERROR_ACCESS_DENIED;
    const LONG rc = TRegEditorImp::OpenKey(key, subKey, options, access, result);
    if (rc == 0) open.insert(*result);
    return rc;
  }
  LONG CloseKey(HKEY key) override {
    // Closing neither fails nor counts as a call, so failAt numbers only the calls that can be
    // made to fail. Functions not overridden here, such as LoadMUIString, go uncounted too.
    if (open.erase(key) == 0) closedUnknown = true;
    return TRegEditorImp::CloseKey(key);
  }
  LONG ConnectRegistry(LPCWSTR machineName, HKEY key, PHKEY result) override {
    if (Fail()) return ERROR_BAD_NETPATH;
    const LONG rc = TRegEditorImp::ConnectRegistry(machineName, key, result);
    if (rc == 0) open.insert(*result);
    return rc;
  }
  LONG EnumKey(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
               LPDWORD classLength, PFILETIME lastWriteTime) override {
    // Access denied is not the code that ends an enumeration, so the editor has to tell a broken
    // listing from a finished one; taking both as the end would report a partial copy or count as
    // a success.
    if (Fail()) return ERROR_ACCESS_DENIED;
    return TRegEditorImp::EnumKey(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
  }
  LONG QueryInfoKey(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                    LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                    LPDWORD maxValueLength, LPDWORD securityDescriptor, PFILETIME lastWriteTime) override {
    if (Fail()) return ERROR_ACCESS_DENIED;
    return TRegEditorImp::QueryInfoKey(key, keyClass, classLength, reserved, subKeys, maxSubKeyLength,
                                       maxClassLength, values, maxValueNameLength, maxValueLength,
                                       securityDescriptor, lastWriteTime);
  }
  LONG EnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                 LPBYTE data, LPDWORD dataSize) override {
    if (Fail()) return ERROR_ACCESS_DENIED;
    return TRegEditorImp::EnumValue(key, index, name, nameLength, reserved, type, data, dataSize);
  }
  LONG QueryValue(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) override {
    if (Fail()) return ERROR_ACCESS_DENIED;
    return TRegEditorImp::QueryValue(key, valueName, reserved, type, data, dataSize);
  }
  LONG SetValue(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                DWORD dataSize) override {
    if (Fail()) return ERROR_ACCESS_DENIED;
    // Counted after the fault check, so these are the writes that reached the registry layer,
    // whatever it answered.
    ++writes;
    return TRegEditorImp::SetValue(key, valueName, reserved, type, data, dataSize);
  }
  LONG DeleteKey(HKEY key, LPCWSTR subKey) override {
    if (Fail()) return ERROR_ACCESS_DENIED;
    return TRegEditorImp::DeleteKey(key, subKey);
  }

  int writes = 0;

 private:
  // Equality makes exactly one call fail. With failAt 3 the first two calls go through, the third
  // fails and later ones work again, so an operation that ignored the error would run on and give
  // true.
  bool Fail() { return ++calls == failAt; }
  int failAt;
};

TEST_F(RegEditorFaults, EveryFailedCallGivesFalseAndLeaksNoKey) {
  // Src is only read by the scenarios and seeded once. Their targets are not cleared between runs,
  // so a copy or merge also has to succeed over what an earlier, broken run left behind.
  PutDword(K(u"Src"), u"d", 1);
  PutString(K(u"Src"), u"s", u"text", true);
  PutDword(K(u"Src\\Child"), u"d", 2);
  struct Scenario {
    const char* name;
    const WCHAR* machine;
    std::function<bool(TRegEditor&)> run;
  };
  const Scenario scenarios[] = {
      {"ReadString", nullptr, [](TRegEditor& e) { TStringEx t; return e.ReadString(kRoot, K(u"Src"), u"s", t); }},
      {"RemoteReadString", ThisMachine().c_str(),
       [](TRegEditor& e) { TStringEx t; return e.ReadString(kRoot, K(u"Src"), u"s", t); }},
      {"CopyKey", nullptr, [](TRegEditor& e) { return e.CopyKey(kRoot, K(u"Src"), kRoot, K(u"Dst"), true); }},
      {"CountKeys", nullptr, [](TRegEditor& e) { DWORD c; return e.CountKeys(kRoot, K(u"Src"), c); }},
      {"DeleteKeyTree", ThisMachine().c_str(),
       [](TRegEditor& e) {
         // Copies a tree first so that each run has something to delete. A fault in either half
         // makes the whole false.
         return e.CopyKey(kRoot, K(u"Src"), kRoot, K(u"Doomed"), true) &&
                e.DeleteKeyTree(kRoot, K(u"Doomed"));
       }},
      {"MergeKey", nullptr,
       [](TRegEditor& e) { return e.MergeKey(kRoot, K(u"Src"), K(u"Merged"), nullptr, nullptr, 0); }},
  };
  for (const Scenario& scenario : scenarios) {
    // Moves the fault one call further each round until it lies beyond the last call. If a read
    // makes one open and two queries, rounds 1 to 3 must give false; round 4 sees only 3 calls, so
    // no fault struck, the result must be true and the loop ends. Nothing has to be adjusted when
    // an operation makes more or fewer calls.
    for (int failAt = 1;; ++failAt) {
      auto imp = std::make_unique<FailingImp>(failAt);
      // The editor takes ownership of the layer, so this pointer is good only as long as the
      // editor lives. That is why the call count is copied out before the inner block closes.
      FailingImp* seen = imp.get();
      bool result = false;
      int calls = 0;
      {
        TRegEditor editor(kRoot, scenario.machine, std::move(imp));
        result = scenario.run(editor);
        // Checked while the editor still exists: keys have to be closed by the time the operation
        // returns, not merely when the editor is destroyed.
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
    // Logged after forwarding, because the new handle is known only then. A failed open appears
    // without the arrow, so it would not match the expected lists.
    calls.push_back("Open " + Name(key) + (rc == 0 ? " -> " + Remember(*result, "opened") : ""));
    return rc;
  }
  LONG ConnectRegistry(LPCWSTR machineName, HKEY key, PHKEY result) override {
    const LONG rc = TRegEditorImp::ConnectRegistry(machineName, key, result);
    calls.push_back("Connect" + (rc == 0 ? " -> " + Remember(*result, "connected") : ""));
    return rc;
  }
  LONG CloseKey(HKEY key) override {
    // Logged before the key is closed, under the name it was given when it was handed out.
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
    // Entries stay after the key is closed, and Name() takes the first match, so a reused handle
    // value would keep its old name. In the sequence tested below the opened key is obtained while
    // the connected one is still open.
    names.emplace_back(key, name);
    return name;
  }
  std::string Name(HKEY key) const {
    // (Windows may hand out the predefined key itself as the connected one.)
    for (const auto& [known, name] : names)
      if (known == key) return name;
    if (key == HKEY_CURRENT_USER) return "root";
    return "unknown";
  }
  std::vector<std::pair<HKEY, std::string>> names;
};

TEST_F(RegEditorRoots, TheOpenStepClosesTheConnectedRootBeforeTheOperation) {
  PutString(K(u"Test"), u"s", u"text", true);
  struct Case {
    const WCHAR* machine;
    std::vector<std::string> calls;
  };
  // With a machine name, the connected root is closed after the open and before the first query,
  // so the operation itself holds one key, as it does locally. The lists are compared whole, so an
  // extra query or a change of order fails the case.
  const Case cases[] = {
      {nullptr, {"Open root -> opened", "Query opened", "Query opened", "Close opened"}},
      {ThisMachine().c_str(),
       {"Connect -> connected", "Open connected -> opened", "Close connected", "Query opened", "Query opened",
        "Close opened"}},
  };
  for (const Case& c : cases) {
    auto imp = std::make_unique<RecordingImp>();
    RecordingImp* seen = imp.get();
    TRegEditor editor(kRoot, c.machine, std::move(imp));
    TStringEx text;
    EXPECT_TRUE(editor.ReadString(kRoot, K(u"Test"), u"s", text));
    EXPECT_EQ(Text(text), u"text");
    EXPECT_EQ(seen->calls, c.calls) << (c.machine == nullptr ? "local" : "remote");
  }
}

TEST_F(RegEditorFaults, WriteDwordSkipsAnEqualValue) {
  PutDword(K(u"Src"), u"d", 1);
  // No fault is wanted here; the layer only counts the writes.
  auto imp = std::make_unique<FailingImp>(0);
  FailingImp* seen = imp.get();
  TRegEditor editor(kRoot, nullptr, std::move(imp));
  EXPECT_TRUE(editor.WriteDword(kRoot, K(u"Src"), u"d", 1));
  // Success without a write: the stored 1 already equals the new value. The counter is never
  // reset, so the numbers below add up.
  EXPECT_EQ(seen->writes, 0);
  EXPECT_TRUE(editor.WriteDword(kRoot, K(u"Src"), u"d", 2));
  EXPECT_EQ(seen->writes, 1);
  // A value of another type is replaced even when its bytes read as the same number.
  PutValue(K(u"Src"), u"b", REG_BINARY, "\x02\0\0\0", 4);
  // The bytes 02 00 00 00 are 2 in little-endian order, so comparing the bytes alone would skip
  // this write and leave the value as REG_BINARY.
  EXPECT_TRUE(editor.WriteDword(kRoot, K(u"Src"), u"b", 2));
  EXPECT_EQ(seen->writes, 2);
}

}  // namespace
