// The registrar: registry scripts in register and unregister mode, replacements, and the errors
// of malformed scripts (which change nothing).

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ComTestSupport.h"

using namespace comtest;

namespace {

struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// Reads a value with its raw type and bytes, so tests can compare exactly what was stored. A
// missing key and a missing value both give nullopt; a null name reads the default value.
std::optional<StoredValue> ReadValue(HKEY root, const char16_t* path, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  StoredValue value;
  DWORD size = 0;
  // The first query has no buffer and only reports type and size; the second fetches the data into
  // a buffer of that size.
  LONG error = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
  if (error == ERROR_SUCCESS) {
    value.bytes.resize(size);
    error = RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
  }
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Lays text out as the registry stores it, low byte first: "one" becomes 6F 00 6E 00 65 00, then
// 00 00 for the terminator, 8 bytes in all.
std::vector<BYTE> Utf16Bytes(std::u16string_view text, bool terminated = true) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

StoredValue Sz(std::u16string_view text) { return {REG_SZ, Utf16Bytes(text)}; }
// Low byte first as well: 42 is stored as 2A 00 00 00.
StoredValue Dword(DWORD v) {
  return {REG_DWORD, {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)}};
}

// Looks under HKEY_CURRENT_USER only. The assertion guards the dereferences below, but it leaves
// just this helper: the calling test carries on with its next check.
void ExpectValue(const char16_t* path, const char16_t* name, const StoredValue& expected) {
  const std::optional<StoredValue> actual = ReadValue(HKEY_CURRENT_USER, path, name);
  ASSERT_TRUE(actual.has_value()) << Utf8(path) << " | " << (name ? Utf8(name) : "(default)");
  EXPECT_EQ(actual->type, expected.type) << Utf8(path);
  EXPECT_EQ(actual->bytes, expected.bytes) << Utf8(path);
}

// For scripts with %NAME% parts: the caller adds the replacements to its registrar first. The
// overload below starts with none, so such a script would not parse there.
HRESULT Register(std::u16string_view script, Registrar& registrar) { return registrar.RegisterScript(script); }

HRESULT Register(std::u16string_view script) {
  Registrar registrar;
  return registrar.RegisterScript(script);
}

HRESULT Unregister(std::u16string_view script) {
  Registrar registrar;
  return registrar.UnregisterScript(script);
}

// ---------------------------------------------------------------------------------------------
// Register mode.

TEST(Registrar, RegisterWritesEveryValueKind) {
  // The script is a raw string, so the \0 in the Multi data reaches the registrar as a backslash
  // and a zero, and it is the registrar that turns the pair into a string separator.
  ASSERT_EQ(Register(uR"(HKCU
{
  NoRemove Software
  {
    RegTest = s 'default text'
    {
      val Str = s 'text'
      val Num = d '42'
      val HexNum = d '&H1F'
      val LowerHex = d '&hff'
      val Max = d '4294967295'
      val Bin = b '00ff10A0'
      val EmptyBin = b ''
      val Multi = m 'one\0two'
      val '' = s 'overrides default'
    }
  }
})"),
            S_OK);
  const char16_t* key = u"Software\\RegTest";
  // An empty value name means the key's default value. The entry inside the braces is applied
  // after the key's own data, so it replaces 'default text'.
  ExpectValue(key, nullptr, Sz(u"overrides default"));
  ExpectValue(key, u"Str", Sz(u"text"));
  ExpectValue(key, u"Num", Dword(42));
  ExpectValue(key, u"HexNum", Dword(0x1F));
  ExpectValue(key, u"LowerHex", Dword(0xFF));
  // 4294967295 is the largest number a DWORD holds; NumberTooLarge among the syntax cases tries
  // one more.
  ExpectValue(key, u"Max", Dword(0xFFFFFFFFu));
  ExpectValue(key, u"Bin", StoredValue{REG_BINARY, {0x00, 0xFF, 0x10, 0xA0}});
  ExpectValue(key, u"EmptyBin", StoredValue{REG_BINARY, {}});
  // A REG_MULTI_SZ is each string with its terminator and one more terminator to end the list: 8 +
  // 8 + 2 = 18 bytes.
  std::vector<BYTE> multi = Utf16Bytes(u"one");
  const std::vector<BYTE> two = Utf16Bytes(u"two");
  multi.insert(multi.end(), two.begin(), two.end());
  multi.insert(multi.end(), {0, 0});
  ExpectValue(key, u"Multi", StoredValue{REG_MULTI_SZ, multi});
}

struct NameCase {
  const char* name;
  // A view is enough, since the cases are built from string literals, which live as long as the
  // program.
  std::u16string_view script;
  const char16_t* key;
  // Null stands for the default value of the key.
  const char16_t* valueName;
  std::u16string_view expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class RegistrarNames : public testing::TestWithParam<NameCase> {};

TEST_P(RegistrarNames, AreReadAsTheScriptSpellsThem) {
  const NameCase& c = GetParam();
  ASSERT_EQ(Register(c.script), S_OK);
  ExpectValue(c.key, c.valueName, Sz(c.expected));
}

// A doubled quote or percent sign stands for one such character, and quoting a keyword makes it a
// plain name. BracedGuidName looks its key up in upper case though the script spells it in lower
// case, so it relies on key names matching without regard to case. The case names become part of
// the test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Registrar, RegistrarNames,
    testing::Values(
        NameCase{"QuotedNameWithQuote", u"HKCU { Software { 'it''s here' = s 'a''b' } }", u"Software\\it's here",
                 nullptr, u"a'b"},
        NameCase{"BracedGuidName",
                 u"HKCU { Software { {18f2be0f-d4c5-404b-bbf3-fbea602d1fc2} = s 'guid' } }",
                 u"Software\\{18F2BE0F-D4C5-404B-BBF3-FBEA602D1FC2}", nullptr, u"guid"},
        NameCase{"KeywordsWithoutCase", u"hkcu { noREMOVE software { FORCEREMOVE Kw { VAL v = S 'z' } } }",
                 u"Software\\Kw", u"v", u"z"},
        NameCase{"LongRootName", u"HKEY_CURRENT_USER { Software { Long = s 'root' } }", u"Software\\Long", nullptr,
                 u"root"},
        NameCase{"DoublePercent", u"HKCU { Software { Pct = s '100%% sure' } }", u"Software\\Pct", nullptr,
                 u"100% sure"},
        NameCase{"QuotedKeyword", u"HKCU { Software { 'Delete' = s 'a key named Delete' } }",
                 u"Software\\Delete", nullptr, u"a key named Delete"},
        NameCase{"MultiLineData", u"HKCU { Software { Lines = s 'one\ntwo' } }", u"Software\\Lines", nullptr,
                 u"one\ntwo"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(Registrar, ModuleReplacementStaysOneStringWhateverItHolds) {
  Registrar registrar;
  // Pasted into the script text before parsing, this value would close the quoted string at its
  // first quote and go on to add a value named Evil. It has to arrive whole as data instead.
  const char16_t* injection = u"/opt/o'brien/x.so' val Evil = s 'owned";
  ASSERT_EQ(registrar.AddReplacement(u"MODULE", injection), S_OK);
  // The second use is spelled %module%, so replacement names have to match without regard to case.
  ASSERT_EQ(Register(u"HKCU { Software { Inproc = s '%MODULE%' { val Path = s '%module%' } } }", registrar), S_OK);
  ExpectValue(u"Software\\Inproc", nullptr, Sz(injection));
  ExpectValue(u"Software\\Inproc", u"Path", Sz(injection));
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, u"Software\\Inproc", u"Evil").has_value());
}

TEST(Registrar, LaterReplacementOfTheSameNameWins) {
  Registrar registrar;
  ASSERT_EQ(registrar.AddReplacement(u"Name", u"first"), S_OK);
  // NAME and Name are one replacement, and the later text takes the earlier one's place.
  ASSERT_EQ(registrar.AddReplacement(u"NAME", u"second"), S_OK);
  // An empty or null name is refused, and the replacement already stored must survive both
  // attempts.
  EXPECT_EQ(registrar.AddReplacement(u"", u"x"), E_INVALIDARG);
  EXPECT_EQ(registrar.AddReplacement(nullptr, u"x"), E_INVALIDARG);
  ASSERT_EQ(Register(u"HKCU { Software { R = s '%Name%' } }", registrar), S_OK);
  ExpectValue(u"Software\\R", nullptr, Sz(u"second"));
}

TEST(Registrar, RegisterLeavesWhatTheScriptDoesNotNameAlone) {
  WriteString(HKEY_CURRENT_USER, u"Software\\Keep", u"Other", u"untouched");
  WriteString(HKEY_CURRENT_USER, u"Software\\Keep\\Child", nullptr, u"child");
  // Keep carries no modifier, so registering opens the existing key and adds to it. Compare
  // ForceRemove in the next test.
  ASSERT_EQ(Register(u"HKCU { Software { Keep = s 'new default' { val Mine = s 'mine' } } }"), S_OK);
  ExpectValue(u"Software\\Keep", u"Other", Sz(u"untouched"));
  ExpectValue(u"Software\\Keep\\Child", nullptr, Sz(u"child"));
  ExpectValue(u"Software\\Keep", u"Mine", Sz(u"mine"));
  ExpectValue(u"Software\\Keep", nullptr, Sz(u"new default"));
}

TEST(Registrar, ForceRemoveReplacesAnExistingTree) {
  WriteString(HKEY_CURRENT_USER, u"Software\\Forced\\Old\\Deeper", u"v", u"old");
  WriteString(HKEY_CURRENT_USER, u"Software\\Forced", u"Stale", u"old");
  WriteString(HKEY_CURRENT_USER, u"Software\\Sibling", u"v", u"stays");
  // The old tree goes before anything new is written; otherwise Old and Stale would still be there
  // next to the fresh default value. New has neither data nor children and is simply created.
  ASSERT_EQ(Register(u"HKCU { Software { ForceRemove Forced = s 'fresh' { New } } }"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Forced\\Old"));
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, u"Software\\Forced", u"Stale").has_value());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Forced\\New"));
  ExpectValue(u"Software\\Forced", nullptr, Sz(u"fresh"));
  ExpectValue(u"Software\\Sibling", u"v", Sz(u"stays"));
}

TEST(Registrar, DeleteRemovesAKeyTreeAndAMissingOneIsNoError) {
  WriteString(HKEY_CURRENT_USER, u"Software\\Doomed\\Below", u"v", u"x");
  // Two Delete entries in a row: the second names a key that does not exist, and the script must
  // still succeed.
  ASSERT_EQ(Register(u"HKCU { Software { Delete Doomed Delete NeverWasThere } }"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Doomed"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software"));
}

TEST(Registrar, RegistrationStopsAtTheFirstFailingStep) {
  // Registry key names are limited to 255 characters. The script itself parses, so the failure
  // comes only when the key is created.
  const std::u16string tooLong(300, u'L');
  const std::u16string script =
      u"HKCU { Software { First = s '1' '" + tooLong + u"' = s 'x' Third = s '3' } }";
  EXPECT_EQ(Register(script), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  // Steps already done are not rolled back: First stays, and Third is never reached. A script that
  // does not parse differs, as it writes nothing at all.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\First"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Third"));
}

// ---------------------------------------------------------------------------------------------
// Unregister mode.

constexpr std::u16string_view kClassScript = uR"(HKCU
{
  NoRemove Software
  {
    NoRemove Vendor
    {
      NoRemove Catalogue
      {
        val Name = s 'listed'
        NoRemove val Kept = s 'kept'
      }
      ForceRemove Product = s 'Product Class'
      {
        InprocServer32 = s '%MODULE%'
        {
          val ThreadingModel = s 'Both'
        }
        ForceRemove Programmable
      }
    }
  }
})";

// Runs the one script in either mode. The replacement is added for both, because unregistering
// parses the whole script too and an unknown name would make it fail.
HRESULT RunClassScript(bool doRegister) {
  Registrar registrar;
  registrar.AddReplacement(u"MODULE", u"/opt/vendor/product.so");
  return doRegister ? registrar.RegisterScript(kClassScript) : registrar.UnregisterScript(kClassScript);
}

TEST(Registrar, UnregisterRemovesWhatRegistrationAddedExceptNoRemove) {
  const std::set<std::string> before = RegistrySnapshot();
  ASSERT_EQ(RunClassScript(true), S_OK);
  ExpectValue(u"Software\\Vendor\\Product\\InprocServer32", nullptr, Sz(u"/opt/vendor/product.so"));
  ASSERT_EQ(RunClassScript(false), S_OK);

  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Vendor\\Product"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Vendor\\Catalogue")) << "NoRemove keeps the key";
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, u"Software\\Vendor\\Catalogue", u"Name").has_value())
      << "an unmarked value inside a NoRemove key goes";
  ExpectValue(u"Software\\Vendor\\Catalogue", u"Kept", Sz(u"kept"));

  // What remains beyond the earlier state is exactly the NoRemove keys and the NoRemove value.
  const std::set<std::string> after = RegistrySnapshot();
  // Collects the lines that registering and unregistering together left behind.
  std::set<std::string> added;
  for (const std::string& line : after)
    if (before.count(line) == 0) added.insert(line);
  for (const std::string& line : added) {
    // Snapshot lines are in upper case: a key is its path alone, a value is path, name and the
    // rest split by bars. The value is matched by its beginning only, as its data was checked
    // above. The SOFTWARE key counts as added only if it was not there before the test.
    const bool isNoRemove = line == "HKCU\\SOFTWARE\\VENDOR" || line == "HKCU\\SOFTWARE\\VENDOR\\CATALOGUE" ||
                            line.rfind("HKCU\\SOFTWARE\\VENDOR\\CATALOGUE|KEPT|", 0) == 0 ||
                            (line == "HKCU\\SOFTWARE" && before.count(line) == 0);
    EXPECT_TRUE(isNoRemove) << line;
  }
  // The other direction: nothing that existed earlier may have disappeared.
  for (const std::string& line : before) EXPECT_EQ(after.count(line), 1u) << "lost: " << line;
}

TEST(Registrar, UnregisterKeepsAKeyThatStillHoldsUnlistedSubkeys) {
  ASSERT_EQ(RunClassScript(true), S_OK);
  // A subkey the script does not know. Although Product is marked ForceRemove, unregistering takes
  // away only what the script lists and keeps Product as the parent of this key.
  WriteString(HKEY_CURRENT_USER, u"Software\\Vendor\\Product\\AddedLater", u"v", u"someone else's");
  ASSERT_EQ(RunClassScript(false), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Vendor\\Product\\AddedLater"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Vendor\\Product\\InprocServer32"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Vendor\\Product\\Programmable"));
}

TEST(Registrar, UnregisterOfSomethingNeverRegisteredChangesNothing) {
  const std::set<std::string> before = RegistrySnapshot();
  // Keys that are absent count as already removed, so the result is S_OK, and none may be created
  // on the way.
  ASSERT_EQ(RunClassScript(false), S_OK);
  EXPECT_EQ(SnapshotDifference(before, RegistrySnapshot()), "");
}

TEST(Registrar, UnregisterIgnoresDeleteEntries) {
  WriteString(HKEY_CURRENT_USER, u"Software\\Survivor", u"v", u"x");
  // Delete acts only when registering; in unregister mode the entry is passed over, so the key and
  // its value stay.
  ASSERT_EQ(Unregister(u"HKCU { NoRemove Software { Delete Survivor } }"), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Survivor"));
}

// ---------------------------------------------------------------------------------------------
// Malformed scripts.

struct SyntaxCase {
  const char* name;
  std::u16string_view script;
  RegistrarStatus status;
  // Counted in UTF-16 units from 0, while line and column start at 1, so an error at the very
  // beginning is 0, 1, 1.
  std::size_t offset;
  std::size_t line;
  std::size_t column;
};

void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.name; }

class RegistrarSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(RegistrarSyntax, IsReportedWhereItIsAndChangesNothing) {
  const SyntaxCase& c = GetParam();
  Registrar registrar;
  // MODULE is defined so that UnterminatedReplacement fails for its missing percent sign and not
  // for an unknown name.
  ASSERT_EQ(registrar.AddReplacement(u"MODULE", u"/m.so"), S_OK);
  // Check only parses and says where the error is; the two calls below report the same failure as
  // a bare HRESULT.
  const RegistrarParseResult result = registrar.Check(c.script);
  EXPECT_EQ(result.status, c.status) << Utf8(result.description);
  EXPECT_EQ(result.offset, c.offset);
  EXPECT_EQ(result.line, c.line);
  EXPECT_EQ(result.column, c.column);
  EXPECT_FALSE(result.description.empty());

  const std::set<std::string> before = RegistrySnapshot();
  EXPECT_EQ(registrar.RegisterScript(c.script), DISP_E_EXCEPTION);
  EXPECT_EQ(registrar.UnregisterScript(c.script), DISP_E_EXCEPTION);
  // ErrorInALaterTree gives this its weight: its first tree is valid, so an unchanged registry
  // shows that the whole script is parsed before the first write.
  EXPECT_EQ(SnapshotDifference(before, RegistrySnapshot()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Registrar, RegistrarSyntax,
    testing::Values(
        SyntaxCase{"UnknownRoot", u"HKXX { Software }", RegistrarStatus::UnknownRoot, 0, 1, 1},
        SyntaxCase{"RootWithoutBrace", u"HKCU Software", RegistrarStatus::ExpectedOpenBrace, 5, 1, 6},
        SyntaxCase{"MissingCloseBrace", u"HKCU { A = s 'x' { B }", RegistrarStatus::UnexpectedEnd, 22, 1, 23},
        SyntaxCase{"ErrorInALaterTree", u"HKCU { Good = s 'fine' }\nHKLM { Bad = q 'x' }",
                   RegistrarStatus::ExpectedType, 38, 2, 14},
        SyntaxCase{"UnterminatedQuote", u"HKCU { A = s 'open }", RegistrarStatus::UnexpectedEnd, 13, 1, 14},
        SyntaxCase{"UnknownReplacement", u"HKCU {\n  A = s '%NOPE%'\n}", RegistrarStatus::UnknownReplacement, 16, 2,
                   10},
        SyntaxCase{"UnterminatedReplacement", u"HKCU { A = s '%MODULE' }", RegistrarStatus::UnexpectedEnd, 14, 1,
                   15},
        SyntaxCase{"ValueUnderRoot", u"HKCU { val X = s 'y' }", RegistrarStatus::MisplacedValue, 7, 1, 8},
        SyntaxCase{"ValueWithoutEquals", u"HKCU { K { val X s 'y' } }", RegistrarStatus::ExpectedEquals, 17, 1, 18},
        SyntaxCase{"DataNotQuoted", u"HKCU { K = s text }", RegistrarStatus::ExpectedQuotedData, 13, 1, 14},
        SyntaxCase{"NotANumber", u"HKCU { K { val N = d '12x' } }", RegistrarStatus::BadNumber, 21, 1, 22},
        SyntaxCase{"NumberTooLarge", u"HKCU { K { val N = d '4294967296' } }", RegistrarStatus::BadNumber, 21, 1,
                   22},
        SyntaxCase{"EmptyHexNumber", u"HKCU { K { val N = d '&H' } }", RegistrarStatus::BadNumber, 21, 1, 22},
        SyntaxCase{"OddBinary", u"HKCU { K { val B = b 'abc' } }", RegistrarStatus::BadBinary, 21, 1, 22},
        SyntaxCase{"NotHexBinary", u"HKCU { K { val B = b 'zz' } }", RegistrarStatus::BadBinary, 21, 1, 22},
        SyntaxCase{"DeleteWithModifier", u"HKCU { NoRemove Delete K }", RegistrarStatus::MisplacedModifier, 16, 1,
                   17},
        SyntaxCase{"ForceRemoveValue", u"HKCU { K { ForceRemove val V = s 'x' } }",
                   RegistrarStatus::MisplacedModifier, 23, 1, 24},
        SyntaxCase{"TwoModifiers", u"HKCU { NoRemove ForceRemove K }", RegistrarStatus::MisplacedModifier, 16, 1,
                   17},
        SyntaxCase{"EmptyKeyName", u"HKCU { '' = s 'x' }", RegistrarStatus::EmptyName, 7, 1, 8},
        SyntaxCase{"MissingName", u"HKCU { NoRemove = s 'x' }", RegistrarStatus::ExpectedName, 16, 1, 17},
        SyntaxCase{"StrayEquals", u"HKCU { = }", RegistrarStatus::ExpectedName, 7, 1, 8}),
    [](const testing::TestParamInfo<SyntaxCase>& info) { return std::string(info.param.name); });

TEST(Registrar, NestingBeyondTheLimitIsRefused) {
  std::u16string deep = u"HKCU { ";
  // The braces balance, so depth is the only thing wrong. 70 is merely beyond the limit; the test
  // does not pin down where the limit lies.
  for (int i = 0; i < 70; ++i) deep += u"K { ";
  for (int i = 0; i < 70; ++i) deep += u"} ";
  deep += u"}";
  Registrar registrar;
  EXPECT_EQ(registrar.Check(deep).status, RegistrarStatus::TooDeep);
  EXPECT_EQ(registrar.RegisterScript(deep), DISP_E_EXCEPTION);
  // Not even the outermost key may appear, since the refusal comes from parsing.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"K"));
}

TEST(Registrar, EmptyScriptIsValidAndDoesNothing) {
  Registrar registrar;
  // No root at all, white space alone and a root with an empty body are all valid scripts.
  EXPECT_TRUE(registrar.Check(u"").ok());
  EXPECT_TRUE(registrar.Check(u"  \r\n\t ").ok());
  EXPECT_EQ(registrar.RegisterScript(u"HKCU { }"), S_OK);
}

}  // namespace
