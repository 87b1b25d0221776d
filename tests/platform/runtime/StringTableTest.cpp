// String tables registered by modules, and LoadStringW over them.

#include <ostream>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/Module.h"

namespace {

// Checks the tables that give a module its numbered strings, and how LoadStringW reads them. One
// table belongs to the test executable and is registered by a static object before the tests run.
// Tests that replace or drop tables use made-up handles as keys, so the executable's table stays
// as it is. The results cover cut and whole copies, the pointer form with size zero, and the error
// for each kind of failure.
const std::u16string kLong(300, u'L');

constexpr UINT kHello = 101;
constexpr UINT kEmpty = 102;
constexpr UINT kDuplicate = 103;
constexpr UINT kLongId = 104;

// The long text is defined above because its pointer is taken while this array is initialized, and
// objects in one source file are initialized in the order of their definitions. The repeated id is
// deliberate.
const StringTableEntry kEntries[] = {
    {kHello, u"Hello"}, {kEmpty, u""}, {kDuplicate, u"first"}, {kDuplicate, u"second"}, {kLongId, kLong.c_str()},
};

// The executable's own table, registered at load time as a module registers its table.
const ModuleStringTable g_table(kEntries, sizeof kEntries / sizeof kEntries[0]);

TEST(StringTable, StaticObjectRegistersItsOwnModule) {
  EXPECT_TRUE(g_table.Registered());
  EXPECT_EQ(g_table.Module(), GetModuleHandleW(nullptr));
  WCHAR buffer[16];
  // A null module stands for the executable. The result counts the characters without the
  // terminator, 5 for "Hello".
  EXPECT_EQ(LoadStringW(nullptr, kHello, buffer, 16), 5);
  EXPECT_EQ(std::u16string(buffer), u"Hello");
}

// The size counts the terminator and the expected result does not, so a whole copy needs a size at
// least one larger than the result.
struct LoadRow {
  const char* name;
  UINT id;
  int size;
  int expectedResult;
  std::u16string expectedText;
};

// GoogleTest finds this function by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const LoadRow& row, std::ostream* out) { *out << row.name; }

class LoadString : public testing::TestWithParam<LoadRow> {};

TEST_P(LoadString, CopiesAtMostSizeMinusOneCharacters) {
  const LoadRow& row = GetParam();
  // Eight marked units follow the part that LoadStringW may use, so a write past the given size is
  // caught by the loop below.
  std::u16string buffer(static_cast<std::size_t>(row.size) + 8, u'#');
  EXPECT_EQ(LoadStringW(g_table.Module(), row.id, buffer.data(), row.size), row.expectedResult);
  EXPECT_EQ(std::u16string(buffer.c_str()), row.expectedText);
  for (std::size_t i = static_cast<std::size_t>(row.size); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#');
}

// A size of 4 leaves room for three characters, so "Hello" becomes "Hel". A result of 0 has three
// causes here: an empty string, room for the terminator only, or a missing id; in each case the
// buffer still ends up as an empty string.
INSTANTIATE_TEST_SUITE_P(Rows, LoadString,
                         testing::Values(LoadRow{"Fits", kHello, 6, 5, u"Hello"},
                                         LoadRow{"RoomToSpare", kHello, 100, 5, u"Hello"},
                                         LoadRow{"CutToSizeMinusOne", kHello, 4, 3, u"Hel"},
                                         LoadRow{"RoomForTheTerminatorOnly", kHello, 1, 0, u""},
                                         LoadRow{"EmptyString", kEmpty, 8, 0, u""},
                                         LoadRow{"FirstOfADuplicateIdCounts", kDuplicate, 8, 5, u"first"},
                                         LoadRow{"LongCutAtTheStringBuffer", kLongId, 256, 255, kLong.substr(0, 255)},
                                         LoadRow{"LongWhole", kLongId, 512, 300, kLong},
                                         LoadRow{"MissingId", 999, 8, 0, u""}),
                         [](const testing::TestParamInfo<LoadRow>& info) { return std::string(info.param.name); });

TEST(StringTable, SizeZeroGivesAReadOnlyPointerToTheWholeText) {
  const WCHAR* text = nullptr;
  // With size 0 the buffer argument is the address of a pointer, which receives the place of the
  // text. The result is the full length, and the text is read by that length because Windows does
  // not terminate its resource strings.
  EXPECT_EQ(LoadStringW(g_table.Module(), kLongId, reinterpret_cast<LPWSTR>(&text), 0), 300);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, 300), kLong);
}

TEST(StringTable, FailuresSayWhy) {
  WCHAR buffer[8];
  SetLastError(0);
  EXPECT_EQ(LoadStringW(g_table.Module(), 999, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The id exists, so only the null buffer, and below it the negative size, can be the reason for
  // the refusal.
  EXPECT_EQ(LoadStringW(g_table.Module(), kHello, nullptr, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LoadStringW(g_table.Module(), kHello, buffer, -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Any address without a registered table will do as a handle. The error differs from that of a
  // missing id: here the module has no table at all.
  const HMODULE other = reinterpret_cast<HMODULE>(&buffer);
  EXPECT_EQ(LoadStringW(other, kHello, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

TEST(StringTable, RegisteringAgainReplacesAndUnregisteringForgets) {
  const HMODULE module = reinterpret_cast<HMODULE>(std::uintptr_t{0x1000});
  const StringTableEntry first[] = {{1, u"one"}};
  const StringTableEntry second[] = {{2, u"two"}};
  ASSERT_TRUE(RegisterModuleStringTable(module, first, 1));
  ASSERT_TRUE(RegisterModuleStringTable(module, second, 1));
  WCHAR buffer[8];
  // The second registration replaces the whole table instead of adding to it, so id 1 is gone and
  // only id 2 is found.
  EXPECT_EQ(LoadStringW(module, 1, buffer, 8), 0);
  EXPECT_EQ(LoadStringW(module, 2, buffer, 8), 3);
  UnregisterModuleStringTable(module);
  EXPECT_EQ(LoadStringW(module, 2, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  EXPECT_FALSE(RegisterModuleStringTable(nullptr, first, 1));
  EXPECT_FALSE(RegisterModuleStringTable(module, nullptr, 1));
}

}  // namespace

namespace {

TEST(StringTable, HolderUnregistersWhenItEnds) {
  const HMODULE module = reinterpret_cast<HMODULE>(std::uintptr_t{0x2000});
  const StringTableEntry entries[] = {{7, u"seven"}};
  WCHAR buffer[8];
  {
    // The inner block ends the holder while the entries and the handle value live on. The lookup
    // after it can then only fail because the destructor removed the table.
    const ModuleStringTable table(module, entries, 1);
    ASSERT_TRUE(table.Registered());
    EXPECT_EQ(LoadStringW(module, 7, buffer, 8), 5);
  }
  EXPECT_EQ(LoadStringW(module, 7, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

}  // namespace
