// The registrar: registry scripts in register and unregister mode, replacements, and the errors
// of malformed scripts (which change nothing).
//
// Every case writes below a key of its own, HKCU\Software\<case key>, which its scripts name as
// $CASE; the key is removed with everything below it when the case ends: on Windows all test
// processes share the system's registry, and it must be left as it was found.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "support/TestProcess.h"

using namespace comtest;

namespace {

// The running case's key name below HKCU\Software.
std::u16string g_caseName;

std::u16string CaseKey() { return u"Software\\" + g_caseName; }

// The path of `sub` below the case's key ("" for the key itself).
std::u16string At(std::u16string_view sub) {
  return sub.empty() ? CaseKey() : CaseKey() + u"\\" + std::u16string(sub);
}

// The script with $CASE spelled as the case's key name.
std::u16string InCase(std::u16string_view script) {
  std::u16string text(script);
  const std::u16string quoted = u"'" + g_caseName + u"'";
  for (std::size_t at = text.find(u"$CASE"); at != std::u16string::npos; at = text.find(u"$CASE", at + quoted.size()))
    text.replace(at, 5, quoted);
  return text;
}

bool Exists(std::u16string_view sub) { return KeyExists(HKEY_CURRENT_USER, At(sub)); }

// What the registry holds where a script could have written, for before/after comparisons: on
// Linux the case's whole store; on Windows the case's key, and the names of the keys at the top
// of the roots that the malformed scripts name.
std::set<std::string> Snapshot() {
#if defined(_WIN32)
  std::set<std::string> lines = extinfo::test::RegistrySnapshotOf(HKEY_CURRENT_USER, "HKCU", CaseKey());
  const std::pair<HKEY, const char*> roots[] = {{HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}};
  for (const auto& [root, name] : roots)
    for (const std::u16string& top : extinfo::test::SubkeyNames(root, u""))
      lines.insert(std::string(name) + "\\" + Utf8(top) + " (top)");
  return lines;
#else
  return RegistrySnapshot();
#endif
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// The case's key, made by its scripts and removed with everything below it when the case ends.
class RegistrarCase : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string process = std::filesystem::path(extinfo::test::ProcessTempFolder()).filename().string();
    g_caseName = Wide("ExtensionInfo registrar test " + process + " " + info->test_suite_name() + "." + info->name());
    ASSERT_FALSE(Exists(u""));
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, CaseKey().c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, CaseKey().c_str());
    EXPECT_FALSE(Exists(u"")) << "the case's key was left behind";
  }
};

class RegistrarScript : public RegistrarCase {};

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

// The value `name` of `sub` below the case's key.
void ExpectValue(std::u16string_view sub, const char16_t* name, const StoredValue& expected) {
  const std::optional<StoredValue> actual = ReadValue(HKEY_CURRENT_USER, At(sub).c_str(), name);
  ASSERT_TRUE(actual.has_value()) << Utf8(At(sub)) << " | " << (name ? Utf8(name) : "(default)");
  EXPECT_EQ(actual->type, expected.type) << Utf8(At(sub));
  EXPECT_EQ(actual->bytes, expected.bytes) << Utf8(At(sub));
}

bool HasValue(std::u16string_view sub, const char16_t* name) {
  return ReadValue(HKEY_CURRENT_USER, At(sub).c_str(), name).has_value();
}

void Put(std::u16string_view sub, const char16_t* name, const char16_t* value) {
  WriteString(HKEY_CURRENT_USER, At(sub).c_str(), name, value);
}

// The registrar runs each script with $CASE spelled out.
HRESULT Register(std::u16string_view script, Registrar& registrar) { return registrar.RegisterScript(InCase(script)); }

HRESULT Register(std::u16string_view script) {
  Registrar registrar;
  return registrar.RegisterScript(InCase(script));
}

HRESULT Unregister(std::u16string_view script) {
  Registrar registrar;
  return registrar.UnregisterScript(InCase(script));
}

// ---------------------------------------------------------------------------------------------
// Register mode.

TEST_F(RegistrarScript, RegisterWritesEveryValueKind) {
  ASSERT_EQ(Register(uR"(HKCU
{
  NoRemove Software { NoRemove $CASE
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
  } }
})"),
            S_OK);
  const char16_t* key = u"RegTest";
  ExpectValue(key, nullptr, Sz(u"overrides default"));
  ExpectValue(key, u"Str", Sz(u"text"));
  ExpectValue(key, u"Num", Dword(42));
  ExpectValue(key, u"HexNum", Dword(0x1F));
  ExpectValue(key, u"LowerHex", Dword(0xFF));
  ExpectValue(key, u"Max", Dword(0xFFFFFFFFu));
  ExpectValue(key, u"Bin", StoredValue{REG_BINARY, {0x00, 0xFF, 0x10, 0xA0}});
  ExpectValue(key, u"EmptyBin", StoredValue{REG_BINARY, {}});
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

class RegistrarNames : public RegistrarCase, public testing::WithParamInterface<NameCase> {};

TEST_P(RegistrarNames, AreReadAsTheScriptSpellsThem) {
  const NameCase& c = GetParam();
  ASSERT_EQ(Register(c.script), S_OK);
  ExpectValue(c.key, c.valueName, Sz(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Registrar, RegistrarNames,
    testing::Values(
        NameCase{"QuotedNameWithQuote", u"HKCU { Software { $CASE { 'it''s here' = s 'a''b' } } }", u"it's here",
                 nullptr, u"a'b"},
        NameCase{"BracedGuidName",
                 u"HKCU { Software { $CASE { {18f2be0f-d4c5-404b-bbf3-fbea602d1fc2} = s 'guid' } } }",
                 u"{18F2BE0F-D4C5-404B-BBF3-FBEA602D1FC2}", nullptr, u"guid"},
        NameCase{"KeywordsWithoutCase", u"hkcu { noREMOVE software { $CASE { FORCEREMOVE Kw { VAL v = S 'z' } } } }",
                 u"Kw", u"v", u"z"},
        NameCase{"LongRootName", u"HKEY_CURRENT_USER { Software { $CASE { Long = s 'root' } } }", u"Long", nullptr,
                 u"root"},
        NameCase{"DoublePercent", u"HKCU { Software { $CASE { Pct = s '100%% sure' } } }", u"Pct", nullptr,
                 u"100% sure"},
        NameCase{"QuotedKeyword", u"HKCU { Software { $CASE { 'Delete' = s 'a key named Delete' } } }",
                 u"Delete", nullptr, u"a key named Delete"},
        NameCase{"MultiLineData", u"HKCU { Software { $CASE { Lines = s 'one\ntwo' } } }", u"Lines", nullptr,
                 u"one\ntwo"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(RegistrarScript, ModuleReplacementStaysOneStringWhateverItHolds) {
  Registrar registrar;
  const char16_t* injection = u"/opt/o'brien/x.so' val Evil = s 'owned";
  ASSERT_EQ(registrar.AddReplacement(u"MODULE", injection), S_OK);
  ASSERT_EQ(Register(u"HKCU { Software { $CASE { Inproc = s '%MODULE%' { val Path = s '%module%' } } } }", registrar), S_OK);
  ExpectValue(u"Inproc", nullptr, Sz(injection));
  ExpectValue(u"Inproc", u"Path", Sz(injection));
  EXPECT_FALSE(HasValue(u"Inproc", u"Evil"));
}

TEST_F(RegistrarScript, LaterReplacementOfTheSameNameWins) {
  Registrar registrar;
  ASSERT_EQ(registrar.AddReplacement(u"Name", u"first"), S_OK);
  ASSERT_EQ(registrar.AddReplacement(u"NAME", u"second"), S_OK);
  EXPECT_EQ(registrar.AddReplacement(u"", u"x"), E_INVALIDARG);
  EXPECT_EQ(registrar.AddReplacement(nullptr, u"x"), E_INVALIDARG);
  ASSERT_EQ(Register(u"HKCU { Software { $CASE { R = s '%Name%' } } }", registrar), S_OK);
  ExpectValue(u"R", nullptr, Sz(u"second"));
}

TEST_F(RegistrarScript, RegisterLeavesWhatTheScriptDoesNotNameAlone) {
  Put(u"Keep", u"Other", u"untouched");
  Put(u"Keep\\Child", nullptr, u"child");
  ASSERT_EQ(Register(u"HKCU { Software { $CASE { Keep = s 'new default' { val Mine = s 'mine' } } } }"), S_OK);
  ExpectValue(u"Keep", u"Other", Sz(u"untouched"));
  ExpectValue(u"Keep\\Child", nullptr, Sz(u"child"));
  ExpectValue(u"Keep", u"Mine", Sz(u"mine"));
  ExpectValue(u"Keep", nullptr, Sz(u"new default"));
}

TEST_F(RegistrarScript, ForceRemoveReplacesAnExistingTree) {
  Put(u"Forced\\Old\\Deeper", u"v", u"old");
  Put(u"Forced", u"Stale", u"old");
  Put(u"Sibling", u"v", u"stays");
  ASSERT_EQ(Register(u"HKCU { Software { $CASE { ForceRemove Forced = s 'fresh' { New } } } }"), S_OK);
  EXPECT_FALSE(Exists(u"Forced\\Old"));
  EXPECT_FALSE(HasValue(u"Forced", u"Stale"));
  EXPECT_TRUE(Exists(u"Forced\\New"));
  ExpectValue(u"Forced", nullptr, Sz(u"fresh"));
  ExpectValue(u"Sibling", u"v", Sz(u"stays"));
}

TEST_F(RegistrarScript, DeleteRemovesAKeyTreeAndAMissingOneIsNoError) {
  Put(u"Doomed\\Below", u"v", u"x");
  ASSERT_EQ(Register(u"HKCU { Software { $CASE { Delete Doomed Delete NeverWasThere } } }"), S_OK);
  EXPECT_FALSE(Exists(u"Doomed"));
  EXPECT_TRUE(Exists(u""));
}

TEST_F(RegistrarScript, RegistrationStopsAtTheFirstFailingStep) {
  const std::u16string tooLong(300, u'L');
  const std::u16string script =
      u"HKCU { Software { $CASE { First = s '1' '" + tooLong + u"' = s 'x' Third = s '3' } } }";
  EXPECT_EQ(Register(script), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(Exists(u"First"));
  EXPECT_FALSE(Exists(u"Third"));
}

// ---------------------------------------------------------------------------------------------
// Unregister mode.

constexpr std::u16string_view kClassScript = uR"(HKCU
{
  NoRemove Software { NoRemove $CASE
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
  } }
})";

HRESULT RunClassScript(bool doRegister) {
  Registrar registrar;
  registrar.AddReplacement(u"MODULE", u"/opt/vendor/product.so");
  const std::u16string script = InCase(kClassScript);
  return doRegister ? registrar.RegisterScript(script) : registrar.UnregisterScript(script);
}

TEST_F(RegistrarScript, UnregisterRemovesWhatRegistrationAddedExceptNoRemove) {
  const std::set<std::string> before = Snapshot();
  ASSERT_EQ(RunClassScript(true), S_OK);
  ExpectValue(u"Vendor\\Product\\InprocServer32", nullptr, Sz(u"/opt/vendor/product.so"));
  ASSERT_EQ(RunClassScript(false), S_OK);

  EXPECT_FALSE(Exists(u"Vendor\\Product"));
  EXPECT_TRUE(Exists(u"Vendor\\Catalogue")) << "NoRemove keeps the key";
  EXPECT_FALSE(HasValue(u"Vendor\\Catalogue", u"Name")) << "an unmarked value inside a NoRemove key goes";
  ExpectValue(u"Vendor\\Catalogue", u"Kept", Sz(u"kept"));

  // What remains beyond the earlier state is exactly the NoRemove keys and the NoRemove value.
  const std::set<std::string> after = Snapshot();
  std::set<std::string> added;
  for (const std::string& line : after)
    if (before.count(line) == 0) added.insert(line);
  const std::string caseKey = "HKCU\\" + Upper(Utf8(CaseKey()));
  for (const std::string& line : added) {
    const bool isNoRemove = line == caseKey || line == caseKey + "\\VENDOR" || line == caseKey + "\\VENDOR\\CATALOGUE" ||
                            line.rfind(caseKey + "\\VENDOR\\CATALOGUE|KEPT|", 0) == 0 ||
                            (line == "HKCU\\SOFTWARE" && before.count(line) == 0);
    EXPECT_TRUE(isNoRemove) << line;
  }
  for (const std::string& line : before) EXPECT_EQ(after.count(line), 1u) << "lost: " << line;
}

TEST_F(RegistrarScript, UnregisterKeepsAKeyThatStillHoldsUnlistedSubkeys) {
  ASSERT_EQ(RunClassScript(true), S_OK);
  Put(u"Vendor\\Product\\AddedLater", u"v", u"someone else's");
  ASSERT_EQ(RunClassScript(false), S_OK);
  EXPECT_TRUE(Exists(u"Vendor\\Product\\AddedLater"));
  EXPECT_FALSE(Exists(u"Vendor\\Product\\InprocServer32"));
  EXPECT_FALSE(Exists(u"Vendor\\Product\\Programmable"));
}

TEST_F(RegistrarScript, UnregisterOfSomethingNeverRegisteredChangesNothing) {
  const std::set<std::string> before = Snapshot();
  ASSERT_EQ(RunClassScript(false), S_OK);
  EXPECT_EQ(SnapshotDifference(before, Snapshot()), "");
}

TEST_F(RegistrarScript, UnregisterIgnoresDeleteEntries) {
  Put(u"Survivor", u"v", u"x");
  ASSERT_EQ(Unregister(u"HKCU { NoRemove Software { NoRemove $CASE { Delete Survivor } } }"), S_OK);
  EXPECT_TRUE(Exists(u"Survivor"));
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

class RegistrarSyntax : public RegistrarCase, public testing::WithParamInterface<SyntaxCase> {};

TEST_P(RegistrarSyntax, IsReportedWhereItIsAndChangesNothing) {
  const SyntaxCase& c = GetParam();
  Registrar registrar;
  ASSERT_EQ(registrar.AddReplacement(u"MODULE", u"/m.so"), S_OK);
  const RegistrarParseResult result = registrar.Check(c.script);
  EXPECT_EQ(result.status, c.status) << Utf8(result.description);
  EXPECT_EQ(result.offset, c.offset);
  EXPECT_EQ(result.line, c.line);
  EXPECT_EQ(result.column, c.column);
  EXPECT_FALSE(result.description.empty());

  const std::set<std::string> before = Snapshot();
  EXPECT_EQ(registrar.RegisterScript(c.script), DISP_E_EXCEPTION);
  EXPECT_EQ(registrar.UnregisterScript(c.script), DISP_E_EXCEPTION);
  EXPECT_EQ(SnapshotDifference(before, Snapshot()), "");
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

TEST_F(RegistrarScript, NestingBeyondTheLimitIsRefused) {
  std::u16string deep = u"HKCU { ";
  for (int i = 0; i < 70; ++i) deep += u"K { ";
  for (int i = 0; i < 70; ++i) deep += u"} ";
  deep += u"}";
  Registrar registrar;
  EXPECT_EQ(registrar.Check(deep).status, RegistrarStatus::TooDeep);
  EXPECT_EQ(registrar.RegisterScript(deep), DISP_E_EXCEPTION);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"K"));
}

TEST_F(RegistrarScript, EmptyScriptIsValidAndDoesNothing) {
  Registrar registrar;
  EXPECT_TRUE(registrar.Check(u"").ok());
  EXPECT_TRUE(registrar.Check(u"  \r\n\t ").ok());
  EXPECT_EQ(registrar.RegisterScript(u"HKCU { }"), S_OK);
}

}  // namespace
