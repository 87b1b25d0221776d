// Values: types and sizes kept byte for byte, buffer sizes, order, names and deletion.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "RegistryTestSupport.h"

namespace {

using extinfo::test::CreateKey;
using extinfo::test::ValueNames;

constexpr LONG kSuccess = ERROR_SUCCESS;

// Copies the object as it lies in memory, so on a little-endian host the dword 0xDEADBEEF becomes
// EF BE AD DE.
std::vector<BYTE> Bytes(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(bytes, bytes + size);
}

// One row of the round-trip table. The label is also used as the value's name in the key, so
// labels must differ or one row would overwrite another, and they must stay ASCII because they are
// widened character by character.
struct StoredValue {
  const char* label;
  DWORD type;
  std::vector<BYTE> data;
};

// Builds rows whose sizes often break the convention of their type, such as a dword of two bytes
// or a string of five, because the store must return the bytes and not interpret them.
std::vector<StoredValue> ValueTable() {
  const DWORD dword = 0xDEADBEEF;
  const ULONGLONG qword = 0x0123456789ABCDEFull;
  const char16_t text[] = u"text";
  // The literal's own terminator is the second closing zero: 3 + 1 + 3 + 1 + 1 = 9 units, 18
  // bytes.
  const char16_t multi[] = u"one\0two\0";
  const char16_t unterminated[] = {u'a', u'b', u'c'};
  // The sizes are in bytes. "%PATH%" takes 14, six characters and a terminator at two bytes each,
  // while 5 bytes of "text" end in the middle of its third character.
  return {
      {"string with terminator", REG_SZ, Bytes(text, sizeof text)},
      {"expandable string", REG_EXPAND_SZ, Bytes(u"%PATH%", 14)},
      {"string without terminator", REG_SZ, Bytes(unterminated, sizeof unterminated)},
      {"string of odd size", REG_SZ, Bytes(text, 5)},
      {"empty string data", REG_SZ, {}},
      {"binary with zeros", REG_BINARY, {0, 1, 0, 255, 0}},
      {"dword", REG_DWORD, Bytes(&dword, 4)},
      {"dword of the wrong size", REG_DWORD, {1, 2}},
      {"multi string", REG_MULTI_SZ, Bytes(multi, sizeof multi)},
      {"qword", REG_QWORD, Bytes(&qword, 8)},
      {"none", REG_NONE, {}},
      {"unknown type", 0x12345, {9, 8, 7}},
      {"large binary", REG_BINARY, std::vector<BYTE>(1 << 20, 0x5A)},
  };
}

// Writes the whole table before reading any of it, so a value damaged by a later write would show
// up too.
TEST(RegistryValues, EveryTypeComesBackExactlyAsStored) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Types"));
  const std::vector<StoredValue> table = ValueTable();
  for (const StoredValue& value : table) {
    const std::u16string name(value.label, value.label + std::strlen(value.label));
    // Empty data is passed as a null pointer with size 0. Null is an error only together with a
    // nonzero size, as ValueNameLengthsAndArguments checks.
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, value.type, value.data.empty() ? nullptr : value.data.data(),
                             static_cast<DWORD>(value.data.size())),
              kSuccess)
        << value.label;
  }
  for (const StoredValue& value : table) {
    const std::u16string name(value.label, value.label + std::strlen(value.label));
    DWORD type = 0;
    DWORD size = 0;
    // With a null buffer the call succeeds and reports just the type and the stored size.
    ASSERT_EQ(RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size), kSuccess) << value.label;
    EXPECT_EQ(type, value.type) << value.label;
    EXPECT_EQ(size, value.data.size()) << value.label;

    // One byte of room more than needed: nothing is added behind the stored bytes.
    std::vector<BYTE> buffer(value.data.size() + 1, 0xCC);
    // The size goes in as the capacity and comes back as the number of bytes stored.
    size = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, buffer.data(), &size), kSuccess)
        << value.label;
    EXPECT_EQ(size, value.data.size()) << value.label;
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + size), value.data) << value.label;
    // The spare byte keeps its filler. A terminator added to the unterminated string, for example,
    // would overwrite it.
    EXPECT_EQ(buffer.back(), 0xCC) << value.label;
  }
}

// Stores ten bytes and reads them with capacities around that size, then tries the combinations of
// null arguments.
TEST(RegistryValues, TooSmallBufferGivesMoreDataWithTheNeededSize) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Sizes"));
  const BYTE data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(RegSetValueExW(key.get(), u"ten", 0, REG_BINARY, data, 10), kSuccess);

  struct Case {
    DWORD capacity;
    LONG result;
  };
  // Capacity 0 with a real buffer is a failed read, unlike the null buffer below, which is a
  // question about the size. 9 and 10 are the two sides of the limit.
  for (const Case& c : {Case{0, ERROR_MORE_DATA}, Case{9, ERROR_MORE_DATA}, Case{10, kSuccess}, Case{64, kSuccess}}) {
    BYTE buffer[64] = {};
    DWORD size = c.capacity;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"ten", nullptr, &type, buffer, &size), c.result) << c.capacity;
    // The needed size is reported on success and on failure alike, so a caller can allocate that
    // much and try again.
    EXPECT_EQ(size, 10u) << c.capacity;
    EXPECT_EQ(type, REG_BINARY) << "the type is reported even when the data does not fit";
    if (c.result == ERROR_MORE_DATA) {
      EXPECT_EQ(buffer[0], 0) << "nothing is copied";
    }
  }

  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key.get(), u"ten", nullptr, nullptr, nullptr, &size), kSuccess);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(RegQueryValueExW(key.get(), u"ten", nullptr, nullptr, nullptr, nullptr), kSuccess)
      << "existence check only";
  BYTE buffer[4];
  // A buffer without a size is refused, since the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueExW(key.get(), u"ten", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key.get(), u"missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

// The order comes from when a value was created, not from its name or its last write. Setting
// "ALPHA" finds the existing "Alpha", changes its data and leaves both place and spelling alone.
TEST(RegistryValues, ValuesEnumerateInCreationOrderAndAnOverwriteKeepsItsPlace) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"ValueOrder"));
  // The empty name in the list is the key's default value, which takes its place in the order like
  // the others and shows as nothing between two separators.
  for (const char16_t* name : {u"zeta", u"Alpha", u"", u"mid"}) ASSERT_EQ(extinfo::test::SetString(key.get(), name, u"1"), kSuccess);
  ASSERT_EQ(extinfo::test::SetString(key.get(), u"ALPHA", u"overwritten"), kSuccess);
  EXPECT_EQ(ValueNames(key.get()), u"zeta|Alpha||mid") << "the first spelling of a name is kept";
  EXPECT_EQ(extinfo::test::GetString(key.get(), u"alpha"), u"overwritten");

  // Deleting gives up the place: "zeta" was first and comes back last.
  ASSERT_EQ(RegDeleteValueW(key.get(), u"zeta"), kSuccess);
  ASSERT_EQ(extinfo::test::SetString(key.get(), u"zeta", u"again"), kSuccess);
  EXPECT_EQ(ValueNames(key.get()), u"Alpha||mid|zeta") << "a value created again goes last";
}

// A null name and an empty one reach the same value: what is written through either is read
// through the other, and deleting through one leaves nothing for the other.
TEST(RegistryValues, DefaultValueHasTheEmptyName) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Default"));
  ASSERT_EQ(extinfo::test::SetString(key.get(), nullptr, u"by null"), kSuccess);
  EXPECT_EQ(extinfo::test::GetString(key.get(), u""), u"by null");
  ASSERT_EQ(extinfo::test::SetString(key.get(), u"", u"by empty"), kSuccess);
  EXPECT_EQ(extinfo::test::GetString(key.get(), nullptr), u"by empty");
  EXPECT_EQ(ValueNames(key.get()), u"");
  // ValueNames gives an empty text both for a key with just the default value and for one with no
  // values, so the count has to tell them apart.
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                             nullptr, nullptr, nullptr),
            kSuccess);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(RegDeleteValueW(key.get(), nullptr), kSuccess);
  EXPECT_EQ(RegDeleteValueW(key.get(), u""), ERROR_FILE_NOT_FOUND);
}

// Checks the two in/out sizes of an enumeration call, which follow different rules: the name is
// counted in characters, the data in bytes.
TEST(RegistryValues, EnumValueReportsNameAndDataSizes) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"EnumValue"));
  const BYTE data[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(RegSetValueExW(key.get(), u"SixChr", 0, REG_BINARY, data, 6), kSuccess);

  // `nameAfter` is the name length expected back. It leaves the terminator out, although the
  // capacity passed in must include it, so "SixChr" needs 7 and reports 6.
  struct Case {
    DWORD nameCapacity;
    DWORD dataCapacity;
    LONG result;
    DWORD nameAfter;
  };
  const Case cases[] = {
      {6, 16, ERROR_MORE_DATA, 6},  // the name needs its terminator
      {7, 5, ERROR_MORE_DATA, 6},   // the name fits, the data does not
      {7, 6, kSuccess, 6},
  };
  for (const Case& c : cases) {
    char16_t name[16] = {};
    BYTE buffer[16] = {};
    DWORD nameLength = c.nameCapacity;
    DWORD size = c.dataCapacity;
    DWORD type = 0;
    EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &nameLength, nullptr, &type, buffer, &size), c.result)
        << c.nameCapacity << "/" << c.dataCapacity;
    EXPECT_EQ(nameLength, c.nameAfter);
    // The data size and the type are reported even in the rows that fail, including the one where
    // the name is what does not fit.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, REG_BINARY);
    if (c.result == kSuccess) {
      EXPECT_EQ(std::u16string(name), u"SixChr");
      EXPECT_EQ(buffer[5], 6);
    }
  }
  char16_t name[16];
  DWORD nameLength = 16;
  // The key holds one value, so index 1 is already past the end.
  EXPECT_EQ(RegEnumValueW(key.get(), 1, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

// Tries a name at the length limit and one character above it, then arguments that must be
// refused. The refused calls must leave nothing behind, or the enumeration below would be
// affected.
TEST(RegistryValues, ValueNameLengthsAndArguments) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"ValueNames"));
  const std::u16string longest(REG_MAX_VALUE_NAME_LENGTH, u'v');
  const std::u16string tooLong(REG_MAX_VALUE_NAME_LENGTH + 1, u'v');
  const DWORD one = 1;
  const auto* data = reinterpret_cast<const BYTE*>(&one);
  EXPECT_EQ(RegSetValueExW(key.get(), longest.c_str(), 0, REG_DWORD, data, 4), kSuccess);
  EXPECT_EQ(RegSetValueExW(key.get(), tooLong.c_str(), 0, REG_DWORD, data, 4), ERROR_INVALID_PARAMETER);
  // The third argument is reserved, and a value other than 0 is refused.
  EXPECT_EQ(RegSetValueExW(key.get(), u"v", 1, REG_DWORD, data, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key.get(), u"v", 0, REG_DWORD, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegSetValueExW(key.get(), u"/slash\\back", 0, REG_DWORD, data, 4), kSuccess)
      << "value names may hold both separators";
  // One unit more than the longest name, for the terminator that the capacity must include.
  std::u16string name(REG_MAX_VALUE_NAME_LENGTH + 1, u'\0');
  DWORD nameLength = REG_MAX_VALUE_NAME_LENGTH + 1;
  // Index 0 is the longest name because it was the first one stored.
  ASSERT_EQ(RegEnumValueW(key.get(), 0, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr), kSuccess);
  EXPECT_EQ(nameLength, REG_MAX_VALUE_NAME_LENGTH);

  DWORD maxName = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                             nullptr, nullptr, nullptr),
            kSuccess);
  // The longest name length is reported without its terminator, like the length from the
  // enumeration.
  EXPECT_EQ(maxName, REG_MAX_VALUE_NAME_LENGTH);
}

// Stores lower-case names and looks them up in upper case, in Cyrillic, Greek and accented Latin.
// Folding ASCII letters alone would miss all of them.
TEST(RegistryValues, ValueNamesCompareWithoutRegardToCaseBeyondAscii) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"ValueCase"));
  ASSERT_EQ(extinfo::test::SetString(key.get(), u"\u0444\u0430\u0439\u043B", u"cyrillic"), kSuccess);
  ASSERT_EQ(extinfo::test::SetString(key.get(), u"\u03BB\u00E5", u"greek"), kSuccess);
  EXPECT_EQ(extinfo::test::GetString(key.get(), u"\u0424\u0410\u0419\u041B"), u"cyrillic");
  EXPECT_EQ(extinfo::test::GetString(key.get(), u"\u039B\u00C5"), u"greek");
  EXPECT_EQ(RegDeleteValueW(key.get(), u"\u039B\u00C5"), kSuccess);
  // Deleting by the upper-case spelling removed the Greek name, and the remaining one is still
  // listed in the lower case it was stored with.
  EXPECT_EQ(ValueNames(key.get()), u"\u0444\u0430\u0439\u043B");
}

// A name is a sequence of 16-bit units that need not be valid UTF-16. A strict conversion to UTF-8
// on the way to the store would reject or replace the lone surrogate, and the name would not come
// back the same.
TEST(RegistryValues, NamesKeepUnpairedSurrogatesUnchanged) {
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"Surrogates"));
  const char16_t lone[] = {u'x', static_cast<char16_t>(0xD800), u'y', 0};
  ASSERT_EQ(extinfo::test::SetString(key.get(), lone, u"lone"), kSuccess);
  EXPECT_EQ(ValueNames(key.get()), std::u16string(lone));
  EXPECT_EQ(extinfo::test::GetString(key.get(), lone), u"lone");
}

}  // namespace

namespace {

// One RegGetValueW call and its expected outcome. In rows that fail, `type` and `data` are fillers
// that are not compared.
struct GetValueCase {
  const char* label;
  const char16_t* value;
  DWORD flags;
  LONG result;
  DWORD type;
  std::vector<BYTE> data;  // what comes back on success
};

// Gives the bytes of the text in host order, so u"ab" is 4 bytes, or 6 when terminated.
std::vector<BYTE> Utf16Bytes(const std::u16string& text, bool terminated) {
  std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()),
                          reinterpret_cast<const BYTE*>(text.data()) + text.size() * 2);
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Stores values that are odd in some way, then reads them through RegGetValueW with different type
// filters. The environment variable is set as UTF-8 and must come back as UTF-16: the bytes C3 A9
// turn into U+00E9.
TEST(RegistryValues, GetValueRestrictsTypesTerminatesStringsAndExpands) {
  ::setenv("EXTINFO_REG_TEST_HOME", "/srv/\xC3\xA9t\xC3\xA9", 1);
  ::unsetenv("EXTINFO_REG_TEST_UNSET");
  UniqueHKey key(CreateKey(HKEY_CURRENT_USER, u"GetValue\\Sub"));
  const char16_t unterminated[] = {u'a', u'b'};
  const DWORD dword = 7;
  const BYTE four[4] = {1, 0, 0, 0};
  const BYTE three[3] = {1, 2, 3};
  // Holds three cases in one text: a variable that is set and gets replaced, one that is unset and
  // stays as written, and a lone percent sign that is kept.
  const std::u16string expandable = u"%EXTINFO_REG_TEST_HOME%\\x %EXTINFO_REG_TEST_UNSET% 100%";
  ASSERT_EQ(RegSetValueExW(key.get(), u"sz", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), 4), kSuccess);
  ASSERT_EQ(RegSetValueExW(key.get(), u"dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4), kSuccess);
  ASSERT_EQ(RegSetValueExW(key.get(), u"bin4", 0, REG_BINARY, four, 4), kSuccess);
  ASSERT_EQ(RegSetValueExW(key.get(), u"bin3", 0, REG_BINARY, three, 3), kSuccess);
  const std::vector<BYTE> expandBytes = Utf16Bytes(expandable, true);
  ASSERT_EQ(RegSetValueExW(key.get(), u"expand", 0, REG_EXPAND_SZ, expandBytes.data(),
                           static_cast<DWORD>(expandBytes.size())),
            kSuccess);
  // Stored with one terminator, 8 bytes. Reading it must add the empty string that ends a list,
  // which makes 10.
  const std::vector<BYTE> multi = Utf16Bytes(u"one", true);
  ASSERT_EQ(RegSetValueExW(key.get(), u"multi", 0, REG_MULTI_SZ, multi.data(), static_cast<DWORD>(multi.size())),
            kSuccess);

  // The two refusals differ: 1630 where a string is asked for as a dword, 1629 where binary data
  // is allowed but has three bytes instead of four. Binary data that passes as a dword still
  // reports REG_BINARY, and an expanded string reports REG_SZ.
  const GetValueCase cases[] = {
      {"string gets its terminator", u"sz", RRF_RT_REG_SZ, kSuccess, REG_SZ, Utf16Bytes(u"ab", true)},
      {"string refused as dword", u"sz", RRF_RT_REG_DWORD, 1630, 0, {}},
      {"dword", u"dword", RRF_RT_DWORD, kSuccess, REG_DWORD, {7, 0, 0, 0}},
      {"binary of four bytes as dword", u"bin4", RRF_RT_DWORD, kSuccess, REG_BINARY, {1, 0, 0, 0}},
      {"binary of three bytes as dword", u"bin3", RRF_RT_DWORD, 1629, 0, {}},
      {"expanded by default", u"expand", RRF_RT_ANY, kSuccess, REG_SZ,
       Utf16Bytes(u"/srv/\u00E9t\u00E9\\x %EXTINFO_REG_TEST_UNSET% 100%", true)},
      {"kept with NOEXPAND", u"expand", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, kSuccess, REG_EXPAND_SZ, expandBytes},
      {"EXPAND_SZ asked without NOEXPAND", u"expand", RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0, {}},
      {"multi-string ends with an empty string", u"multi", RRF_RT_REG_MULTI_SZ, kSuccess, REG_MULTI_SZ,
       Utf16Bytes(std::u16string(u"one\0", 4), true)},
      {"missing value", u"none", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0, {}},
      {"no type asked for", u"sz", RRF_NOEXPAND, ERROR_INVALID_PARAMETER, 0, {}},
  };
  for (const GetValueCase& c : cases) {
    DWORD type = 0;
    DWORD size = 0;
    // The size is asked for through the root and a subkey path, the data below through the open
    // key and a null subkey, so each successful row covers both ways in. A refusal must already
    // show here, without a buffer.
    const LONG sized = RegGetValueW(HKEY_CURRENT_USER, u"GetValue\\Sub", c.value, c.flags, &type, nullptr, &size);
    EXPECT_EQ(sized, c.result) << c.label;
    if (c.result != kSuccess) continue;
    // The size counts the text as it will be delivered, after expansion and with added
    // terminators, not as it is stored.
    EXPECT_EQ(size, c.data.size()) << c.label;
    // The four spare bytes let a wrong returned size show: cutting the buffer to that size would
    // then leave filler in it or lose data.
    std::vector<BYTE> buffer(size + 4, 0xCC);
    size = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegGetValueW(key.get(), nullptr, c.value, c.flags, &type, buffer.data(), &size), kSuccess) << c.label;
    EXPECT_EQ(type, c.type) << c.label;
    buffer.resize(size);
    EXPECT_EQ(buffer, c.data) << c.label;
  }

  // Two bytes for a four-byte value. They start as 9 so that clearing them can be seen.
  BYTE small[2] = {9, 9};
  DWORD size = sizeof small;
  EXPECT_EQ(RegGetValueW(key.get(), nullptr, u"dword", RRF_RT_REG_DWORD | RRF_ZEROONFAILURE, nullptr, small, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(small[0], 0) << "RRF_ZEROONFAILURE clears the buffer";
  // A missing subkey gives the same error as a missing value.
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"GetValue\\Missing", u"sz", RRF_RT_ANY, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
