// Narrow/wide conversions for Windows-1252 and UTF-8, system messages and the COM error text.

#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AllocationFaults.h"
#include "platform/ComError.h"
#include "platform/TextConversion.h"
#include "support/GuardedBuffer.h"

namespace {

// Holds the Windows text functions of the platform layer to exact results and exact last-error
// codes. ToWide, ToNarrow and SystemText wrap the calls that should succeed and turn a failure
// into the text <failed>, so those tests compare plain strings. The tables of failing calls go to
// the API directly, clear the last error first and read it straight after. The last two tests plan
// an allocation failure, which is state shared by the whole process, and cancel it before they
// end.
std::u16string ToWide(UINT page, const std::string& narrow, DWORD flags = 0) {
  const int needed = MultiByteToWideChar(page, flags, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
  // Empty input ends here as well, because a length of 0 is a parameter error (see the ZeroLength
  // row): ToWide(page, "") gives <failed>, not an empty string.
  if (needed <= 0) return u"<failed>";
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  EXPECT_EQ(MultiByteToWideChar(page, flags, narrow.data(), static_cast<int>(narrow.size()), wide.data(), needed),
            needed);
  return wide;
}

// Sizes the result with a first call, then fills it with a second of exactly that size. Both calls
// get usedDefault, so the caller sees the value left by the second. For CP_UTF8 it must stay null,
// since that page refuses the pointer.
std::string ToNarrow(UINT page, const std::u16string& wide, BOOL* usedDefault = nullptr) {
  const int needed = WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                         usedDefault);
  if (needed <= 0) return "<failed>";
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  EXPECT_EQ(WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), needed, nullptr,
                                usedDefault),
            needed);
  return narrow;
}

TEST(CodePage1252, EveryByteConvertsAndComesBack) {
  std::string all;
  // Starts at 1, so the string holds 255 bytes and no embedded zero; byte b sits at index b - 1.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const UINT page : {CP_ACP, CP_THREAD_ACP, 1252u}) {
    const std::u16string wide = ToWide(page, all);
    // Each byte must become exactly one UTF-16 unit, so equal sizes show that nothing was dropped
    // or merged.
    ASSERT_EQ(wide.size(), all.size());
    // Starts as TRUE so that the FALSE below can only come from the call.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(ToNarrow(page, wide, &usedDefault), all);
    EXPECT_EQ(usedDefault, FALSE);
  }
}

TEST(CodePage1252, MapsTheHighBytesAsWindowsDoes) {
  // Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D; these pass through as
  // the control with the same number. From 0xA0 up, byte and character numbers agree, as with 0xE9
  // and U+00E9.
  const struct {
    unsigned char byte;
    char16_t wide;
  } rows[] = {{0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8D, u'\u008D'}, {0x8F, u'\u008F'}, {0x90, u'\u0090'},
              {0x9D, u'\u009D'}, {0x92, u'\u2019'}, {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'},
              {0xFF, u'\u00FF'}};
  for (const auto& row : rows) {
    EXPECT_EQ(ToWide(CP_ACP, std::string(1, static_cast<char>(row.byte))), std::u16string(1, row.wide))
        << static_cast<int>(row.byte);
  }
}

// The whole range where Windows-1252 differs from ISO-8859-1, in both directions: one wrong entry
// would turn a stored name into another character.
TEST(CodePage1252, EveryByteFrom80To9FHasItsWindowsCharacter) {
  // Entry i belongs to byte 0x80 + i: entry 2 is U+201A, the character of byte 0x82.
  constexpr char16_t kExpected[32] = {
      u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',  // 80..87
      u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',  // 88..8F
      u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',  // 90..97
      u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',  // 98..9F
  };
  for (int i = 0; i < 32; ++i) {
    const std::string byte(1, static_cast<char>(0x80 + i));
    const std::u16string wide(1, kExpected[i]);
    EXPECT_EQ(ToWide(CP_ACP, byte), wide) << std::hex << 0x80 + i;
    BOOL usedDefault = TRUE;
    EXPECT_EQ(ToNarrow(CP_ACP, wide, &usedDefault), byte) << std::hex << 0x80 + i;
    EXPECT_EQ(usedDefault, FALSE) << std::hex << 0x80 + i;
  }
  // The C1 controls that Windows-1252 gives other characters have no byte of their own.
  for (const char16_t control : {u'\u0080', u'\u0082', u'\u008A', u'\u009F'}) {
    // U+0081 comes back as byte 0x81 in the loop above, but U+0080 cannot become 0x80, because
    // that byte already stands for U+20AC.
    EXPECT_EQ(ToNarrow(CP_ACP, std::u16string(1, control)), "?") << std::hex << static_cast<int>(control);
  }
}

TEST(CodePage1252, CharactersWithoutAByteBecomeTheDefaultCharacter) {
  BOOL usedDefault = FALSE;
  // One default character is written for each unit without a byte, so U+0100 and U+4E2D give two
  // question marks between a and b.
  EXPECT_EQ(ToNarrow(CP_ACP, u"a\u0100\u4E2Db", &usedDefault), "a??b");
  EXPECT_EQ(usedDefault, TRUE);
  char out[4] = {};
  // The caller's own default character takes the place of the question mark. The source length is
  // given as 1, so no terminator is converted and the result is 1.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u0100", 1, out, 4, "#", nullptr), 1);
  EXPECT_EQ(out[0], '#');
}

TEST(CodePageUtf8, RoundTripsEveryPlane) {
  // The last character lies beyond U+FFFF and takes two UTF-16 units, yet must come out as one
  // four-byte sequence and not as two of three bytes. The others cover the one, two and three byte
  // forms.
  const std::u16string text = u"h\u00E9llo \u20AC \U0001D11E";
  const std::string utf8 = ToNarrow(CP_UTF8, text);
  EXPECT_EQ(utf8, "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E");
  EXPECT_EQ(ToWide(CP_UTF8, utf8), text);
}

TEST(CodePageUtf8, InvalidSequencesBecomeReplacementCharactersOrFail) {
  // C3 needs a continuation byte, which the bracket is not, so C3 alone is replaced and the
  // bracket is kept. ED A0 would begin an encoded surrogate, which UTF-8 forbids, so ED, A0 and 80
  // are each replaced on their own.
  EXPECT_EQ(ToWide(CP_UTF8, "a\xC3(\xED\xA0\x80z"), u"a\uFFFD(\uFFFD\uFFFD\uFFFDz");
  EXPECT_EQ(ToWide(CP_UTF8, "\xF0\x9D\x84"), u"\uFFFD") << "a cut sequence is one maximal invalid part";
  WCHAR out[8];
  SetLastError(0);
  // The start of the first input again: with MB_ERR_INVALID_CHARS the call fails where it
  // otherwise substitutes U+FFFD.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3(", 3, out, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(ToNarrow(CP_UTF8, u"a\xD800z"), "a\xEF\xBF\xBDz");
  char narrow[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xDC00", 1, narrow, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePages, LengthMinusOneIncludesTheTerminator) {
  // Three letters and the terminator make 4. With an explicit length of 3 the terminator would be
  // neither counted nor written.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  // Filled with x so that the terminator in out[3] has to come from the conversion.
  WCHAR out[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 4), 4);
  EXPECT_EQ(std::u16string(out), u"abc");
  // U+00E9 takes two bytes in UTF-8, and the terminator makes three.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
}

// One call that must fail, with the last error it must leave. destinationSize may not exceed 4,
// the size of the test's output array; 0 makes the test pass a null destination.
struct ErrorRow {
  const char* name;
  UINT page;
  DWORD flags;
  const char* source;
  int sourceLength;
  int destinationSize;
  DWORD error;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ErrorRow.
void PrintTo(const ErrorRow& row, std::ostream* out) { *out << row.name; }

class MultiByteErrors : public testing::TestWithParam<ErrorRow> {};

TEST_P(MultiByteErrors, FailWithTheWindowsCode) {
  const ErrorRow& row = GetParam();
  WCHAR out[4];
  // Cleared so that an error left by an earlier call cannot pass for this one's.
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(row.page, row.flags, row.source, row.sourceLength,
                                row.destinationSize == 0 ? nullptr : out, row.destinationSize),
            0);
  EXPECT_EQ(GetLastError(), row.error);
}

// Three characters fit into the four units, so the rows with "abc" cannot fail for lack of space,
// only for the reason in their name. Names become part of the test name and must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, MultiByteErrors,
    testing::Values(ErrorRow{"DestinationTooSmall", CP_ACP, 0, "abcdef", 6, 4, ERROR_INSUFFICIENT_BUFFER},
                    ErrorRow{"ZeroLength", CP_ACP, 0, "abc", 0, 4, ERROR_INVALID_PARAMETER},
                    ErrorRow{"LengthBelowMinusOne", CP_ACP, 0, "abc", -2, 4, ERROR_INVALID_PARAMETER},
                    ErrorRow{"NullSource", CP_ACP, 0, nullptr, 3, 4, ERROR_INVALID_PARAMETER},
                    ErrorRow{"UnknownCodePage", 437, 0, "abc", 3, 4, ERROR_INVALID_PARAMETER},
                    ErrorRow{"FlagUtf8DoesNotTake", CP_UTF8, MB_PRECOMPOSED, "abc", 3, 4, ERROR_INVALID_FLAGS},
                    ErrorRow{"CompositeNotOffered", CP_ACP, MB_COMPOSITE, "abc", 3, 4, ERROR_INVALID_FLAGS}),
    [](const testing::TestParamInfo<ErrorRow>& info) { return std::string(info.param.name); });

TEST(CodePages, Utf8RefusesADefaultCharacter) {
  char out[4];
  BOOL used = FALSE;
  // The pointer to used is enough to make the call fail, even though the letter a would convert
  // without any default.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 4, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePages, OverlappingBuffersAreRefused) {
  char storage[16] = "abcdef";
  SetLastError(0);
  // The source is bytes 0 to 5 and the destination bytes 2 to 13, which still lies inside storage.
  // Bytes 2 to 5 belong to both, so writing the first wide characters would destroy source bytes
  // not yet read.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, storage, 6, reinterpret_cast<LPWSTR>(storage + 2), 6), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Inserts are ignored because no arguments are passed, so a %1 stays in the text. The returned
// length leaves out the terminator but includes the closing line break.
std::u16string SystemText(DWORD id) {
  WCHAR buffer[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id, 0,
                                      buffer, 512, nullptr);
  return length == 0 ? u"<failed>" : std::u16string(buffer, length);
}

TEST(SystemMessages, AreWordedAsWindowsWordsThem) {
  EXPECT_EQ(SystemText(ERROR_SUCCESS), u"The operation completed successfully.\r\n");
  EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND), u"The system cannot find the file specified.\r\n");
  EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED), u"Access is denied.\r\n");
  EXPECT_EQ(SystemText(ERROR_MORE_DATA), u"More data is available.\r\n");
  EXPECT_EQ(SystemText(ERROR_NO_MORE_ITEMS), u"No more data is available.\r\n");
  EXPECT_EQ(SystemText(ERROR_BAD_NETPATH), u"The network path was not found.\r\n");
  // An HRESULT wrapped around a Win32 code finds the text of that code: 87 becomes 0x80070057 and
  // still reads as the invalid parameter message.
  EXPECT_EQ(SystemText(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER))),
            u"The parameter is incorrect.\r\n");
  EXPECT_EQ(SystemText(static_cast<DWORD>(E_FAIL)), u"Unspecified error\r\n");
  EXPECT_EQ(SystemText(ERROR_BAD_EXE_FORMAT), u"%1 is not a valid Win32 application.\r\n");
}

TEST(SystemMessages, AllocatedBufferIsFreedWithLocalFree) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of this pointer,
  // hence the cast below. The size of 0 then sets no minimum for the allocation.
  LPWSTR text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, ERROR_NOT_SUPPORTED, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // Has to stop the test, because the next line reads length units through the pointer.
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, length), u"The request is not supported.\r\n");
  // LocalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(LocalFree(text), nullptr);
}

// Exact-fit buffers: the message needs its length plus one unit for the terminator. A size
// check that forgets the terminator writes one unit past the buffer, which only a canary sees.
struct MessageFitRow {
  const char* name;
  int extra;  // nSize = length of the message + extra
  // Units written without the terminator, or 0 when the call must fail.
  DWORD result;
  DWORD error;
};

void PrintTo(const MessageFitRow& row, std::ostream* out) { *out << row.name; }

class SystemMessageFit : public testing::TestWithParam<MessageFitRow> {};

TEST_P(SystemMessageFit, NeverWritesPastTheBuffer) {
  const MessageFitRow& row = GetParam();
  const std::u16string text = u"Access is denied.\r\n";
  // The message has 19 units, so the rows pass sizes of 19, 20 and 21. Only the first lacks room
  // for the terminator.
  const std::size_t size = text.size() + row.extra;
  extinfo::test::GuardedBuffer buffer(size);
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED,
                           0, buffer.data.data(), static_cast<DWORD>(size), nullptr),
            row.result);
  EXPECT_EQ(GetLastError(), row.error);
  // Checked in the failing row too, since a refused call must also leave the units past the end
  // alone.
  EXPECT_TRUE(buffer.TailIntact()) << "written past the buffer";
  if (row.result != 0) {
    EXPECT_EQ(buffer.Text(), text);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SystemMessageFit,
                         testing::Values(MessageFitRow{"NoRoomForTheTerminator", 0, 0, ERROR_INSUFFICIENT_BUFFER},
                                         MessageFitRow{"ExactFit", 1, 19, 0},
                                         MessageFitRow{"OneToSpare", 2, 19, 0}),
                         [](const testing::TestParamInfo<MessageFitRow>& info) { return std::string(info.param.name); });

// A message lookup that must fail. The size is what the call is told; it may not exceed the 64
// units of the test's buffer.
struct MessageErrorRow {
  const char* name;
  DWORD flags;
  DWORD id;
  DWORD language;
  DWORD size;
  DWORD error;
};

void PrintTo(const MessageErrorRow& row, std::ostream* out) { *out << row.name; }

class SystemMessageErrors : public testing::TestWithParam<MessageErrorRow> {};

TEST_P(SystemMessageErrors, FailWithTheWindowsCode) {
  const MessageErrorRow& row = GetParam();
  WCHAR buffer[64];
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(row.flags, nullptr, row.id, row.language, buffer, row.size, nullptr), 0u);
  EXPECT_EQ(GetLastError(), row.error);
}

// Shared by the rows that ask for a plain system text. InsertWithoutArguments leaves out the
// ignore flag on purpose, so the %1 in its message demands an argument that is not there.
constexpr DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
// The file-not-found text has 44 units: too long for the size of 10, but short enough for 64, so
// OtherLanguage can fail only over the language.
INSTANTIATE_TEST_SUITE_P(
    Rows, SystemMessageErrors,
    testing::Values(MessageErrorRow{"UnknownId", kSystem, 0x7777, 0, 64, ERROR_MR_MID_NOT_FOUND},
                    MessageErrorRow{"BufferTooSmall", kSystem, ERROR_FILE_NOT_FOUND, 0, 10, ERROR_INSUFFICIENT_BUFFER},
                    MessageErrorRow{"OtherLanguage", kSystem, ERROR_FILE_NOT_FOUND, 0x0407, 64,
                                    ERROR_RESOURCE_LANG_NOT_FOUND},
                    MessageErrorRow{"InsertWithoutArguments", FORMAT_MESSAGE_FROM_SYSTEM, ERROR_BAD_EXE_FORMAT, 0, 64,
                                    ERROR_INVALID_PARAMETER},
                    MessageErrorRow{"FromStringNotOffered", FORMAT_MESSAGE_FROM_STRING, 0, 0, 64,
                                    ERROR_INVALID_PARAMETER}),
    [](const testing::TestParamInfo<MessageErrorRow>& info) { return std::string(info.param.name); });

TEST(ComError, CarriesItsHresultAndTheSystemText) {
  try {
    _com_issue_error(E_OUTOFMEMORY);
    FAIL() << "nothing thrown";
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), E_OUTOFMEMORY);
    // ErrorMessage drops the closing line break that SystemText keeps.
    EXPECT_EQ(std::u16string(error.ErrorMessage()),
              u"Not enough memory resources are available to complete this operation.");
  }
  const _com_error unknown(static_cast<HRESULT>(0x80041234u));
  // Codes without a system text in this range are numbered from 0x80040200: 0x80041234 -
  // 0x80040200 = 0x1034, which is 4148.
  EXPECT_EQ(std::u16string(unknown.ErrorMessage()), u"IDispatch error #4148");
  // Outside that range the text shows the whole code as eight hex digits.
  const _com_error other(static_cast<HRESULT>(0x8123ABCDu));
  EXPECT_EQ(std::u16string(other.ErrorMessage()), u"Unknown error 0x8123ABCD");
}

TEST(ComError, FromLastErrorThrowsTheWin32Hresult) {
  SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  try {
    ThrowComErrorFromLastError();
  } catch (const _com_error& error) {
    EXPECT_EQ(error.Error(), HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
    // Leaves the test once the right exception was seen, so the failure below is reached only when
    // nothing was thrown.
    return;
  }
  FAIL() << "nothing thrown";
}

}  // namespace

namespace {

TEST(SystemMessages, AllocatedBufferUnderExhaustedMemoryFailsCleanly) {
  PlanPlatformAllocationFailure(0);
  // A non-null marker, so that the null check below proves the call reset the pointer on failure.
  LPWSTR text = reinterpret_cast<LPWSTR>(std::uintptr_t{1});
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr),
            0u);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // Cancels the plan, which would otherwise reach into later tests. The checks above are EXPECT
  // and not ASSERT, so a failed one still gets here.
  PlanPlatformAllocationFailure(-1);
}

TEST(ComError, MessageUnderExhaustedMemoryFallsBackToTheCodeText) {
  // Built before the failure is planned, so that the plan hits the work done by ErrorMessage and
  // not the constructor.
  const _com_error error(E_FAIL);
  PlanPlatformAllocationFailure(0);
  // E_FAIL does have a system text, "Unspecified error", so seeing the number instead shows that
  // the fallback was taken.
  EXPECT_EQ(std::u16string(error.ErrorMessage()), u"Unknown error 0x80004005")
      << "the system text could not be copied; the fallback text is made in a block of its own";
  PlanPlatformAllocationFailure(-1);
}

}  // namespace
