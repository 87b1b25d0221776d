// The parameter stream format: record layouts of every kind, the byte buffer's header and
// growth, and the reader's refusal of malformed records.

#include "foundation/Streamer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/BaseTypeList.h"
#include "foundation/Exception.h"
#include "foundation/StreamParam.h"
#include "foundation/StreamerByteBuffer.h"
#include "platform/AllocationFaults.h"
#include "platform/Bstr.h"
#include "platform/ComError.h"

namespace {

using Bytes = std::vector<BYTE>;
using testing::ElementsAreArray;

// The copy includes the eight header bytes in front of the records, so expected arrays must start
// with the header too, usually by going through WithHeader.
Bytes ContentOf(const TStreamerByteBuffer& buffer) {
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// True when `action` threw the streamer's exception (which is deleted here).
bool ThrowsStreamFailure(const std::function<void()>& action) {
  // The failure is thrown as a pointer, so whoever catches it owns the object and must delete it.
  // Only TException* is handled here: an exception of another type passes through the helper and
  // fails the calling test instead of counting as a stream failure.
  try {
    action();
  } catch (TException* failure) {
    delete failure;
    return true;
  }
  return false;
}

// Builds the full buffer image around hand-written records. Bytes 0 to 3 hold the total size with
// the header counted in, and bytes 4 to 7 hold the user value, left at zero. One five-byte record
// gives a total of 13, so the image starts 0x0D, 0, 0, 0.
Bytes WithHeader(const Bytes& records) {
  DWORD total = static_cast<DWORD>(records.size() + 8);
  Bytes bytes(total, 0);
  // Shifting by 8 * i stores the lowest byte first whatever the byte order of the host, which
  // keeps the expected image independent of how the buffer writes its own size.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(total >> (8 * i));
  std::copy(records.begin(), records.end(), bytes.begin() + 8);
  return bytes;
}

// --- integer lists ---------------------------------------------------------------------------

struct ListLayoutCase {
  const char* name;
  std::vector<int> values;
  Bytes expected;
};

// Shared by the two tests below, so each case is checked in both directions: `expected` is the
// output when writing and the input when reading.
class IntegerListLayout : public testing::TestWithParam<ListLayoutCase> {};

TEST_P(IntegerListLayout, IsTheCountRecordThenOneRecordPerValue) {
  const ListLayoutCase& c = GetParam();
  TBaseTypeList<int> list;
  list.assign(c.values.begin(), c.values.end());
  TStreamerByteBuffer buffer(512);
  TStreamer streamer(nullptr, &buffer);

  ASSERT_TRUE(list.Serialize(streamer, true));

  EXPECT_THAT(ContentOf(buffer), ElementsAreArray(c.expected));
  // The count is itself an integer record, hence the + 1. Each record is one code byte and four
  // data bytes, so two values take 8 + 5 * 3 = 23 bytes, the 0x17 at the start of those cases.
  EXPECT_EQ(buffer.GetLength(), static_cast<int>(8 + 5 * (c.values.size() + 1)));
}

TEST_P(IntegerListLayout, ReadsBackAsTheSameList) {
  const ListLayoutCase& c = GetParam();
  // The input is the literal image from the case and not the writer's output, so a mistake made
  // the same way in writing and reading cannot cancel itself out.
  TStreamerByteBuffer buffer(c.expected.data(), static_cast<int>(c.expected.size()));
  TStreamer streamer(&buffer, nullptr);
  TBaseTypeList<int> list = {99, 98};  // emptied by the load

  ASSERT_TRUE(list.Serialize(streamer, false));

  EXPECT_THAT(list, ElementsAreArray(c.values));
  // Nothing may be left over: the load has to consume the count record and precisely as many value
  // records as it announces.
  EXPECT_EQ(buffer.GetRemaining(), 0);
}

// The first byte is the total size: 0x0D is 13 for the count record alone, 0x17 is 23 for three
// records. Code 6 opens each record, -1 is four 0xFF bytes, and 0x01020304 is stored as 4, 3, 2,
// 1. The case name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, IntegerListLayout,
    testing::Values(
        ListLayoutCase{"Empty", {}, {0x0D, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0}},
        ListLayoutCase{"TwoAndThirtyOne",
                       {2, 31},
                       {0x17, 0, 0, 0, 0, 0, 0, 0, 6, 2, 0, 0, 0, 6, 2, 0, 0, 0, 6, 31, 0, 0, 0}},
        ListLayoutCase{"FourAndSix",
                       {4, 6},
                       {0x17, 0, 0, 0, 0, 0, 0, 0, 6, 2, 0, 0, 0, 6, 4, 0, 0, 0, 6, 6, 0, 0, 0}},
        ListLayoutCase{"NegativeAndLarge",
                       {-1, 0x01020304},
                       {0x17, 0, 0, 0, 0, 0, 0, 0, 6, 2, 0, 0, 0, 6, 0xFF, 0xFF, 0xFF, 0xFF, 6, 4,
                        3, 2, 1}}),
    [](const testing::TestParamInfo<ListLayoutCase>& info) { return info.param.name; });

TEST(IntegerListReading, ACountOfZeroOrLessReadsNoValues) {
  // The bytes FD FF FF FF are 0xFFFFFFFD with the lowest byte first, which is -3 when read as a
  // signed int. Taken as unsigned it would be a huge count.
  const Bytes counts[] = {{6, 0, 0, 0, 0}, {6, 0xFD, 0xFF, 0xFF, 0xFF}};  // 0 and -3
  for (const Bytes& countRecord : counts) {
    Bytes records = countRecord;
    // A valid value record follows the count as bait. If a count of zero or less still let the
    // loop run once, the 7 would end up in the list and no bytes would remain.
    records.insert(records.end(), {6, 7, 0, 0, 0});
    Bytes bytes = WithHeader(records);
    TStreamerByteBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    TStreamer streamer(&buffer, nullptr);
    TBaseTypeList<int> list = {1};

    EXPECT_TRUE(list.Serialize(streamer, false));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(buffer.GetRemaining(), 5);  // the value record after the count stays unread
  }
}

TEST(IntegerListReading, ACountBeyondTheDataFailsAndLeavesTheListEmpty) {
  // The count is 0x7FFFFFFF, yet only one value record follows. The load reports this by returning
  // false, not by letting the streamer's exception out, and the value 1 that could be read is not
  // kept.
  Bytes bytes = WithHeader({6, 0xFF, 0xFF, 0xFF, 0x7F, 6, 1, 0, 0, 0});
  TStreamerByteBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
  TStreamer streamer(&buffer, nullptr);
  TBaseTypeList<int> list;

  EXPECT_FALSE(list.Serialize(streamer, false));
  EXPECT_TRUE(list.empty());
}

// --- fixed-size kinds ------------------------------------------------------------------------

// Writes `value` with its parameter, checks the record bytes, reads it back into `readBack`.
template <typename T>
void CheckFixedRecord(T value, BYTE code, const Bytes& data) {
  // An initial size of zero leaves room for the header only, so writing the record also has to
  // grow the buffer.
  TStreamerByteBuffer buffer(0);
  TStreamer writer(nullptr, &buffer);
  // Only the address is passed, so the kind of record follows from the pointer's type. That is why
  // the calls below name T explicitly: a plain literal such as 0x1234 would deduce int and give
  // code 6.
  TStreamParam out(&value);
  writer.Write(out);

  Bytes record = {code};
  record.insert(record.end(), data.begin(), data.end());
  Bytes expected = WithHeader(record);
  EXPECT_THAT(ContentOf(buffer), ElementsAreArray(expected)) << "code " << int{code};

  TStreamerByteBuffer input(buffer.GetData(), buffer.GetLength());
  TStreamer reader(&input, nullptr);
  // Starts zeroed while the values under test are not zero, so the comparison below can succeed
  // only if the read really stored the data.
  T readBack{};
  TStreamParam in(&readBack);
  reader.Read(in);
  // Comparing raw bytes works for GUID as well as the numeric kinds, and it demands the exact bit
  // pattern for float and double.
  EXPECT_EQ(std::memcmp(&readBack, &value, sizeof(T)), 0) << "code " << int{code};
  EXPECT_TRUE(in.IsFixedSize());
  EXPECT_EQ(in.GetType(), code);
}

TEST(FixedSizeRecords, EachKindIsItsCodeAndItsLittleEndianBytes) {
  CheckFixedRecord<BYTE>(0xAB, 1, {0xAB});
  CheckFixedRecord<WORD>(0x1234, 2, {0x34, 0x12});
  CheckFixedRecord<DWORD>(0xDEADBEEF, 3, {0xEF, 0xBE, 0xAD, 0xDE});
  CheckFixedRecord<bool>(true, 4, {1});
  CheckFixedRecord<SHORT>(-2, 5, {0xFE, 0xFF});
  CheckFixedRecord<INT>(511, 6, {0xFF, 0x01, 0, 0});
  CheckFixedRecord<LONGLONG>(-2, 7, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // The first three GUID fields are integers and are stored lowest byte first, so 0x0506 becomes
  // 6, 5. The last eight bytes are an array and keep their order.
  CheckFixedRecord<GUID>({0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}}, 8,
                         {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16});
  CheckFixedRecord<CHAR>('x', 12, {'x'});
  CheckFixedRecord<ULONGLONG>(0x0102030405060708ull, 14, {8, 7, 6, 5, 4, 3, 2, 1});
  // In IEEE 754 form 1.0 is 0x3FF0000000000000 as a double and 0x3F800000 as a float, so the
  // nonzero bytes come last in both records.
  CheckFixedRecord<double>(1.0, 16, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
  CheckFixedRecord<float>(1.0f, 17, {0, 0, 0x80, 0x3F});
}

TEST(FixedSizeRecords, ABoolByteOtherThanZeroOrOneReadsAsTrue) {
  Bytes bytes = WithHeader({4, 0x7F});
  TStreamerByteBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
  TStreamer streamer(&buffer, nullptr);
  bool value = false;
  TStreamParam param(&value);
  streamer.Read(param);
  // The stored byte is inspected through memcpy because testing the bool itself could not tell 1
  // from 0x7F. A bool holding another bit pattern is undefined to use, so the reader has to
  // normalize the byte.
  BYTE stored;
  std::memcpy(&stored, &value, 1);
  EXPECT_EQ(stored, 1);
}

TEST(FixedSizeRecords, AValueCutShortKeepsItsRemainingBytes) {
  // The record has the right code but two of its four data bytes. Unlike a missing code or a wrong
  // one, this does not throw.
  Bytes bytes = WithHeader({6, 0x11, 0x22});
  TStreamerByteBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
  TStreamer streamer(&buffer, nullptr);
  // The two bytes present replace the low half, 0xDD with 0x11 and 0xCC with 0x22, and the high
  // half stays, giving 0xAABB2211. Callers therefore see a mix of old and new bytes when a
  // fixed-size value is cut short.
  INT value = static_cast<INT>(0xAABBCCDD);
  TStreamParam param(&value);

  streamer.Read(param);

  EXPECT_EQ(static_cast<DWORD>(value), 0xAABB2211u);
}

// --- variable-length kinds -------------------------------------------------------------------

TEST(StringExRecords, TenCharactersAreCode15Length20AndTheCharacters) {
  TStringEx text(u"0123456789");
  TStreamerByteBuffer buffer(16);
  TStreamer streamer(nullptr, &buffer);
  TStreamParamStr param(text);
  streamer.Write(param);

  // The length field counts bytes, not characters: ten UTF-16 units are 20 bytes. No terminator is
  // written for this kind, unlike codes 9 and 10.
  Bytes record = {15, 20, 0, 0, 0};
  for (char16_t ch : std::u16string(u"0123456789")) {
    record.push_back(static_cast<BYTE>(ch));
    record.push_back(0);
  }
  Bytes expected = WithHeader(record);
  EXPECT_EQ(expected.size(), 8u + 1 + 4 + 20);
  EXPECT_THAT(ContentOf(buffer), ElementsAreArray(expected));

  TStreamerByteBuffer input(buffer.GetData(), buffer.GetLength());
  TStreamer reader(&input, nullptr);
  // The earlier text is longer than the new one, so a read that overwrote the start without also
  // setting the length would be noticed.
  TStringEx readBack(u"previous text that is longer");
  TStreamParamStr in(readBack);
  reader.Read(in);
  EXPECT_TRUE(readBack == u"0123456789");
  EXPECT_EQ(readBack.GetLength(), 10);
}

TEST(StringExRecords, AnEmptyStringIsLengthZeroAndEmptiesTheTarget) {
  TStringEx empty;
  TStreamerByteBuffer buffer(0);
  TStreamer writer(nullptr, &buffer);
  TStreamParamStr out(empty);
  writer.Write(out);
  // An empty string still takes a whole record of five bytes, the code and a zero length, so the
  // reader stays in step with the writer.
  EXPECT_THAT(ContentOf(buffer), ElementsAreArray(WithHeader({15, 0, 0, 0, 0})));

  TStreamerByteBuffer input(buffer.GetData(), buffer.GetLength());
  TStreamer reader(&input, nullptr);
  TStringEx target(u"not empty");
  TStreamParamStr in(target);
  reader.Read(in);
  EXPECT_TRUE(target.IsEmpty());
}

TEST(StringExRecords, AnOddLengthDropsTheLastByte) {
  // Five bytes hold two whole UTF-16 units and half of a third. The length is cut to 5 / 2 = 2
  // characters, and the lone 'c' never reaches the string.
  Bytes bytes = WithHeader({15, 5, 0, 0, 0, 'a', 0, 'b', 0, 'c'});
  TStreamerByteBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
  TStreamer streamer(&buffer, nullptr);
  TStringEx target;
  TStreamParamStr param(target);
  streamer.Read(param);
  EXPECT_TRUE(target == u"ab");
}

TEST(NarrowStringRecords, CarryTheTerminatingZero) {
  TStreamerByteBuffer buffer(0);
  TStreamer writer(nullptr, &buffer);
  TStreamParamString out("abc");
  writer.Write(out);
  // The declared length is 4 for three characters because the terminating zero is part of the
  // data.
  EXPECT_THAT(ContentOf(buffer), ElementsAreArray(WithHeader({9, 4, 0, 0, 0, 'a', 'b', 'c', 0})));

  TStreamerByteBuffer input(buffer.GetData(), buffer.GetLength());
  TStreamer reader(&input, nullptr);
  TStreamParamString in;
  reader.Read(in);
  EXPECT_STREQ(in.GetText(), "abc");
}

TEST(NarrowStringRecords, AreTerminatedEvenWhenTheRecordIsNot) {
  // The record declares two bytes and neither is zero, so the terminator has to come from the
  // reader. Without it, the string comparison below would run past the received bytes.
  Bytes bytes = WithHeader({9, 2, 0, 0, 0, 'h', 'i'});
  TStreamerByteBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
  TStreamer streamer(&buffer, nullptr);
  TStreamParamString param;
  streamer.Read(param);
  EXPECT_STREQ(param.GetText(), "hi");
}

TEST(BstrRecords, CarryTheTerminatorAndReadBackWithTheWrittenLength) {
  BSTR text = SysAllocString(u"hey");
  TStreamerByteBuffer buffer(0);
  TStreamer writer(nullptr, &buffer);
  TStreamParamBString out(text);
  writer.Write(out);
  // The string can be freed before the buffer is checked because Write has already copied its
  // characters into the buffer.
  SysFreeString(text);
  EXPECT_THAT(ContentOf(buffer),
              ElementsAreArray(WithHeader({10, 8, 0, 0, 0, 'h', 0, 'e', 0, 'y', 0, 0, 0})));

  TStreamerByteBuffer input(buffer.GetData(), buffer.GetLength());
  TStreamer reader(&input, nullptr);
  TStreamParamBString in;
  reader.Read(in);
  ASSERT_NE(in.GetBstr(), nullptr);
  // The record holds 8 bytes, which is four units including the terminator. A BSTR's own length
  // excludes the terminator, so the reader has to drop that unit: keeping it would give a length
  // of 4, although the text would still compare equal.
  EXPECT_EQ(SysStringLen(in.GetBstr()), 3u);
  EXPECT_EQ(std::u16string(in.GetBstr()), u"hey");
}

#if defined(EXTINFO_FAULT_INJECTION)
// Planned allocation failures exist only in the fault-injection build.
// Reading a BSTR record allocates twice: the received block, then the string without the
// received terminator. Either failing is the COM error for exhausted memory, and nothing leaks.
TEST(BstrRecords, AStringThatCannotBeAllocatedIsTheComOutOfMemoryError) {
  Bytes bytes = WithHeader({10, 6, 0, 0, 0, 'o', 0, 'k', 0, 0, 0});
  // With 0 the received block itself cannot be allocated. With 1 that allocation succeeds and the
  // second one, for the string without its terminator, fails.
  for (int allocationsBefore : {0, 1}) {
    TStreamerByteBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    TStreamer streamer(&buffer, nullptr);
    TStreamParamBString param;
    // The plan is set after the buffer, streamer and parameter are built, so that the count of
    // preceding allocations covers the read alone.
    PlanPlatformAllocationFailure(allocationsBefore);
    HRESULT thrown = S_OK;
    try {
      streamer.Read(param);
    } catch (const _com_error& error) {
      thrown = error.Error();
    }
    // The plan is withdrawn before the expectation runs and before the next round builds its
    // objects, so a planned failure cannot spill over into them.
    PlanPlatformAllocationFailure(-1);
    EXPECT_EQ(thrown, E_OUTOFMEMORY) << "after " << allocationsBefore << " allocations";
  }
}

#endif  // EXTINFO_FAULT_INJECTION

TEST(ByteBlockRecords, CarryTheirLengthAndBytes) {
  // The block starts with a zero byte, which shows that its extent comes from the length passed in
  // and not from a terminator.
  const BYTE block[] = {0, 1, 2, 0xFF};
  TStreamerByteBuffer buffer(0);
  TStreamer writer(nullptr, &buffer);
  TStreamParamByte out(block, 4);
  writer.Write(out);
  EXPECT_THAT(ContentOf(buffer), ElementsAreArray(WithHeader({11, 4, 0, 0, 0, 0, 1, 2, 0xFF})));

  TStreamerByteBuffer input(buffer.GetData(), buffer.GetLength());
  TStreamer reader(&input, nullptr);
  TStreamParamByte in;
  reader.Read(in);
  ASSERT_EQ(in.GetSize(), 4);
  EXPECT_EQ(std::memcmp(in.GetBytes(), block, 4), 0);
}

// --- failures --------------------------------------------------------------------------------

TEST(StreamerFailures, AnotherTypeCodeThanExpectedThrows) {
  GUID guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  TStreamerByteBuffer buffer(0);
  // One buffer serves as both source and sink. Writing appends at the end while reading starts at
  // the first record, so the GUID just written is the next thing read.
  TStreamer streamer(&buffer, &buffer);
  TStreamParam out(&guid);
  streamer.Write(out);

  INT value = 42;
  TStreamParam in(&value);
  EXPECT_TRUE(ThrowsStreamFailure([&] { streamer.Read(in); }));
  // The record has code 8 where the parameter expects 6. The codes are compared before data is
  // stored, so the target keeps its old value.
  EXPECT_EQ(value, 42);
}

TEST(StreamerFailures, MissingReaderOrWriterThrows) {
  INT value = 1;
  TStreamParam param(&value);
  // A streamer may be built without either side, as the one-way tests above do with one of them.
  // The failure comes when the absent side is used.
  TStreamer none(nullptr, nullptr);
  EXPECT_TRUE(ThrowsStreamFailure([&] { none.Write(param); }));
  EXPECT_TRUE(ThrowsStreamFailure([&] { none.Read(param); }));
}

// A sink that takes nothing, as a buffer that has reached its largest size.
class RefusingWriter : public IStreamBufferWriter {
 public:
  // Follows the same contract as the byte buffer: writing nothing succeeds, `written` is set on
  // each call, and a refusal is a false result, which the streamer has to turn into its exception.
  bool Write(const void*, int length, int& written) override {
    written = 0;
    return length == 0;
  }
};

TEST(StreamerFailures, AWriteTheSinkRefusesThrows) {
  RefusingWriter sink;
  TStreamer streamer(nullptr, &sink);
  INT value = 1;
  TStreamParam param(&value);
  EXPECT_TRUE(ThrowsStreamFailure([&] { streamer.Write(param); }));
}

TEST(StreamerFailures, ReadingPastTheLastRecordThrows) {
  // The buffer holds just its header, so not even a code byte can be read. This throws, whereas
  // data that ends after the code of a fixed-size value does not.
  TStreamerByteBuffer buffer(0);
  TStreamer streamer(&buffer, nullptr);
  INT value = 0;
  TStreamParam param(&value);
  EXPECT_TRUE(ThrowsStreamFailure([&] { streamer.Read(param); }));
}

TEST(StreamerFailures, TheExceptionCarriesAnEmptyMessage) {
  TStreamer none(nullptr, nullptr);
  INT value = 0;
  TStreamParam param(&value);
  try {
    none.Read(param);
    FAIL() << "no exception";
  } catch (TException* failure) {
    // Starts as "x" so that an empty result proves GetMessage assigned the string instead of
    // leaving it alone.
    TStringEx message(u"x");
    EXPECT_TRUE(failure->GetMessage(message));
    EXPECT_TRUE(message.IsEmpty());
    delete failure;
  }
}

struct MalformedLengthCase {
  const char* name;
  Bytes records;
};

class MalformedLength : public testing::TestWithParam<MalformedLengthCase> {};

// A declared length the stream cannot hold is refused before anything is allocated.
TEST_P(MalformedLength, IsAMalformedStreamForEveryVariableKind) {
  for (BYTE code : {BYTE{9}, BYTE{10}, BYTE{11}, BYTE{15}}) {
    Bytes records = GetParam().records;
    // The first byte of each case is only a placeholder. It is replaced here so the same bad
    // length is tried under each of the four variable-length codes.
    records[0] = code;
    Bytes bytes = WithHeader(records);
    TStreamerByteBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    TStreamer streamer(&buffer, nullptr);
    TStringEx text(u"kept");
    TStreamParamString narrow;
    TStreamParamBString wide;
    TStreamParamByte block;
    TStreamParamStr stringEx(text);
    TStreamParam* params[] = {&narrow, &wide, &block, &stringEx};
    // The parameter must match the code: 9, 10 and 11 pick index 0, 1 and 2, and 15 picks 3. A
    // wrong pairing would throw for the type mismatch, and the test would pass without reaching
    // the length check.
    TStreamParam& param = *params[code == 9 ? 0 : code == 10 ? 1 : code == 11 ? 2 : 3];

    EXPECT_TRUE(ThrowsStreamFailure([&] { streamer.Read(param); })) << "code " << int{code};
    // The refused length must not stay behind in the parameter, and the target string must keep
    // its text, so a failed read leaves no half-updated state.
    EXPECT_EQ(param.GetSize(), 0) << "code " << int{code};
    EXPECT_TRUE(text == u"kept");
  }
}

// Huge declares 0x7FFFFFFF bytes and Negative declares -1, each with two bytes behind the length.
// OneMoreThanLeft declares 5 where 4 remain, the closest length that must be refused.
// LengthFieldCutShort has two of the four length bytes: a partial length is an error, although a
// partial fixed-size value is tolerated.
INSTANTIATE_TEST_SUITE_P(
    Streams, MalformedLength,
    testing::Values(MalformedLengthCase{"Huge", {0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}},
                    MalformedLengthCase{"OneMoreThanLeft", {0, 5, 0, 0, 0, 'a', 0, 'b', 0}},
                    MalformedLengthCase{"Negative", {0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}},
                    MalformedLengthCase{"LengthFieldCutShort", {0, 2, 0}}),
    [](const testing::TestParamInfo<MalformedLengthCase>& info) { return info.param.name; });

// --- the byte buffer -------------------------------------------------------------------------

TEST(ByteBuffer, StartsWithTheHeaderOnly) {
  TStreamerByteBuffer buffer(512);
  EXPECT_EQ(buffer.GetLength(), 8);
  EXPECT_EQ(buffer.GetUserValue(), 0);
  // The requested size is room for records and the eight header bytes come on top: 512 + 8 = 520.
  EXPECT_EQ(buffer.GetCapacity(), 520);
  EXPECT_EQ(buffer.GetRemaining(), 0);
  EXPECT_THAT(ContentOf(buffer), ElementsAreArray(Bytes{8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ByteBuffer, GrowsByDoublingAndKeepsEveryEarlierByte) {
  TStreamerByteBuffer buffer(4);  // 12 bytes
  Bytes written;
  // Capacity starts at 12 with 8 used. Six more bytes need 14, so it doubles to 24. The next six
  // bring the use to 20, which fits. The last twenty need 40, so it doubles to 48.
  int capacities[] = {24, 24, 48};
  for (int round = 0; round < 3; ++round) {
    Bytes chunk(round == 2 ? 20 : 6);
    // The numbering continues across the chunks, from 1 to 32, so a byte lost, repeated or moved
    // while the buffer grows shows up in the final comparison.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<BYTE>(written.size() + i + 1);
    int count = 0;
    ASSERT_TRUE(buffer.Write(chunk.data(), static_cast<int>(chunk.size()), count));
    EXPECT_EQ(count, static_cast<int>(chunk.size()));
    written.insert(written.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(buffer.GetCapacity(), capacities[round]) << "round " << round;
  }
  EXPECT_EQ(buffer.GetLength(), static_cast<int>(8 + written.size()));
  EXPECT_THAT(Bytes(buffer.GetData() + 8, buffer.GetData() + buffer.GetLength()),
              ElementsAreArray(written));
}

TEST(ByteBuffer, GrowsWhenAWriteWouldExactlyFillIt) {
  TStreamerByteBuffer buffer(4);  // 12 bytes: 8 used, 4 free
  BYTE four[4] = {1, 2, 3, 4};
  int count = 0;
  // The write needs 8 + 4 = 12 bytes, exactly the capacity, and the buffer still doubles. A write
  // fits without growth only while at least one byte stays free afterwards.
  ASSERT_TRUE(buffer.Write(four, 4, count));
  EXPECT_EQ(buffer.GetCapacity(), 24);
}

TEST(ByteBuffer, ManyRecordsPastTheInitialCapacityReadBack) {
  TBaseTypeList<int> list;
  for (int i = 0; i < 1000; ++i) list.push_back(i * 7 - 300);
  // Starts at 24 bytes and has to hold 8 + 5 * 1001 = 5013, so the buffer is moved to larger
  // storage several times in the middle of one list.
  TStreamerByteBuffer buffer(16);
  TStreamer writer(nullptr, &buffer);
  ASSERT_TRUE(list.Serialize(writer, true));
  EXPECT_EQ(buffer.GetLength(), 8 + 5 * 1001);

  TStreamerByteBuffer input(buffer.GetData(), buffer.GetLength());
  TStreamer reader(&input, nullptr);
  TBaseTypeList<int> readBack;
  ASSERT_TRUE(readBack.Serialize(reader, false));
  EXPECT_EQ(readBack, list);
}

TEST(ByteBuffer, WriteOfNothingSucceedsAndReadReportsWhatItGot) {
  TStreamerByteBuffer buffer(0);
  // Set to -1 so that the 0 checked below must have been assigned by Write, even though a null
  // pointer with length 0 gives it nothing to do.
  int count = -1;
  EXPECT_TRUE(buffer.Write(nullptr, 0, count));
  EXPECT_EQ(count, 0);
  BYTE three[3] = {7, 8, 9};
  ASSERT_TRUE(buffer.Write(three, 3, count));

  BYTE target[5] = {0, 0, 0, 0, 0};
  // Asking for five bytes when three are left succeeds with a count of 3, so a true result does
  // not mean the request was filled and callers must check the count. Only a read that gets
  // nothing returns false.
  EXPECT_TRUE(buffer.Read(target, 5, count));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(buffer.Read(target, 1, count));
  EXPECT_EQ(count, 0);
}

TEST(ByteBuffer, UserValueLivesInTheHeaderAndResetClearsEverything) {
  TStreamerByteBuffer buffer(0);
  buffer.SetUserValue(0x01020304);
  BYTE one = 5;
  int count = 0;
  ASSERT_TRUE(buffer.Write(&one, 1, count));
  // Bytes 0 to 3 hold the size, now 9 with the one data byte, and bytes 4 to 7 hold the user
  // value, lowest byte first. Writing data updates the first field and leaves the second alone.
  EXPECT_THAT(ContentOf(buffer), ElementsAreArray(Bytes{9, 0, 0, 0, 4, 3, 2, 1, 5}));

  buffer.Reset();
  EXPECT_EQ(buffer.GetLength(), 8);
  EXPECT_EQ(buffer.GetUserValue(), 0);
  EXPECT_EQ(buffer.GetRemaining(), 0);
}

struct CopiedArrayCase {
  const char* name;
  Bytes array;
  // Includes the header, so it is at least 8 even for an array too short to contain one.
  int expectedLength;
};

class CopiedArray : public testing::TestWithParam<CopiedArrayCase> {};

// Reading never goes past the bytes really given, whatever the header claims.
TEST_P(CopiedArray, ReadsNoFurtherThanTheHeaderAndTheArrayAgree) {
  const CopiedArrayCase& c = GetParam();
  TStreamerByteBuffer buffer(c.array.data(), static_cast<int>(c.array.size()));
  EXPECT_EQ(buffer.GetLength(), c.expectedLength);
  // The readable part is the smaller of the header's size and the array's size, minus the header.
  // A claim of 100 over ten bytes leaves 2 to read, not 92.
  EXPECT_EQ(buffer.GetRemaining(), c.expectedLength - 8);
}

// A claim of 9 over ten bytes hides the last one, so the header can shorten the data but not
// extend it. A claim of 3 is below the header's own size and is raised to 8, and three bytes of
// input count as an empty buffer, also of length 8.
INSTANTIATE_TEST_SUITE_P(
    Streams, CopiedArray,
    testing::Values(CopiedArrayCase{"HeaderAgrees", {10, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 10},
                    CopiedArrayCase{"HeaderClaimsMore", {100, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 10},
                    CopiedArrayCase{"HeaderClaimsLess", {9, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 9},
                    CopiedArrayCase{"HeaderBelowItsOwnSize", {3, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 8},
                    CopiedArrayCase{"ShorterThanAHeader", {10, 0, 0}, 8}),
    [](const testing::TestParamInfo<CopiedArrayCase>& info) { return info.param.name; });

}  // namespace
