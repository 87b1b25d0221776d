// BSTR length rules, task memory, and the owning holders built on the handle template.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/AllocationCounters.h"
#include "platform/AllocationFaults.h"
#include "platform/Bstr.h"
#include "platform/Guid.h"
#include "platform/TextConversion.h"
#include "platform/UniqueHandle.h"

namespace {

// Three UTF-16 units make six bytes. The prefix counts bytes without the terminator, and
// SysStringLen gives the same length in units.
TEST(Bstr, CopiesATerminatedTextWithItsLengthPrefix) {
  UniqueBstr text(SysAllocString(u"abc"));
  ASSERT_TRUE(text);
  EXPECT_EQ(SysStringLen(text.get()), 3u);
  EXPECT_EQ(SysStringByteLen(text.get()), 6u);
  EXPECT_EQ(std::u16string(text.get()), u"abc");
  UINT prefix = 0;
  // The BSTR points at the text, not at the start of the block, so the prefix is found by stepping
  // back four bytes.
  std::memcpy(&prefix, reinterpret_cast<const char*>(text.get()) - 4, sizeof prefix);
  EXPECT_EQ(prefix, 6u) << "the byte length sits in the four bytes before the text";
}

TEST(Bstr, NullIsTheEmptyStringToEveryFunction) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  // There is no result to check; the call just has to return.
  SysFreeString(nullptr);
}

TEST(Bstr, AllocStringLenWithANullSourceGivesZeroedCharacters) {
  UniqueBstr text(SysAllocStringLen(nullptr, 5));
  ASSERT_TRUE(text);
  EXPECT_EQ(SysStringLen(text.get()), 5u);
  // The loop runs to 5 inclusive, because the sixth unit is the terminator that the length does
  // not count.
  for (UINT i = 0; i <= 5; ++i) EXPECT_EQ(text.get()[i], 0) << i;
}

// Large enough to come from pages of its own, which the allocator asks to back with huge
// pages: zeroed all the same, and every unit writable.
TEST(Bstr, AVeryLongStringWithANullSourceIsZeroedAndWritable) {
  // At two bytes a unit this is 40 MB of text.
  constexpr UINT kUnits = 20'000'000;
  UniqueBstr text(SysAllocStringLen(nullptr, kUnits));
  ASSERT_TRUE(text);
  ASSERT_EQ(SysStringLen(text.get()), kUnits);
  EXPECT_TRUE(std::all_of(text.get(), text.get() + kUnits + 1, [](WCHAR unit) { return unit == 0; }));
  // Fills exactly the counted units, so the terminator behind them must still be zero in the last
  // check.
  std::fill(text.get(), text.get() + kUnits, u'x');
  EXPECT_EQ(text.get()[kUnits - 1], u'x');
  EXPECT_EQ(text.get()[kUnits], 0);
}

TEST(Bstr, EmbeddedZerosAreKept) {
  const WCHAR source[] = {u'a', 0, u'b'};
  UniqueBstr text(SysAllocStringLen(source, 3));
  EXPECT_EQ(SysStringLen(text.get()), 3u);
  // The length is passed on both sides, since a string built from the pointer alone would stop at
  // the zero after 'a'.
  EXPECT_EQ(std::u16string(text.get(), 3), std::u16string(source, 3));
  EXPECT_EQ(text.get()[3], 0);
}

TEST(Bstr, EmptyTextGivesAnEmptyStringNotNull) {
  UniqueBstr text(SysAllocString(u""));
  ASSERT_TRUE(text);
  EXPECT_EQ(SysStringLen(text.get()), 0u);
  EXPECT_EQ(text.get()[0], 0);
}

// The length is kept in bytes, so 3 survives as it is, while the count in units rounds down to 1.
// Two zero bytes follow the text even at this odd offset, which bytes 3 and 4 show.
TEST(Bstr, ByteLenKeepsOddLengths) {
  UniqueBstr text(SysAllocStringByteLen("abc", 3));
  ASSERT_TRUE(text);
  EXPECT_EQ(SysStringByteLen(text.get()), 3u);
  EXPECT_EQ(SysStringLen(text.get()), 1u);
  const char* bytes = reinterpret_cast<const char*>(text.get());
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[4], 0);
}

TEST(Bstr, LengthsBeyondThePrefixAreRefused) {
  // 0x80000000 units would take 2^32 bytes, one more than a 32-bit prefix can hold. An unchecked
  // multiplication would wrap to 0 and give a tiny block.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, ReAllocReplacesTheStringEvenFromItsOwnText) {
  BSTR text = SysAllocString(u"hello world");
  // The source lies inside the string being replaced: text + 6 points at "world". The new copy has
  // to be made before the old block is freed, or the source would be gone.
  ASSERT_EQ(SysReAllocString(&text, text + 6), TRUE);
  EXPECT_EQ(std::u16string(text), u"world");
  ASSERT_EQ(SysReAllocStringLen(&text, text, 3), TRUE);
  EXPECT_EQ(std::u16string(text), u"wor");
  EXPECT_EQ(SysStringLen(text), 3u);
  // This differs from SysAllocString, where a null source gives null.
  ASSERT_EQ(SysReAllocString(&text, nullptr), TRUE);
  ASSERT_NE(text, nullptr) << "a null source gives the empty string";
  EXPECT_EQ(SysStringLen(text), 0u);
  SysFreeString(text);
}

TEST(Bstr, ReAllocRefusesANullTarget) {
  EXPECT_EQ(SysReAllocString(nullptr, u"x"), FALSE);
  EXPECT_EQ(SysReAllocStringLen(nullptr, u"x", 1), FALSE);
}

TEST(TaskMemory, ZeroBytesStillGiveABlockAndReallocFollowsTheWindowsRules) {
  void* block = CoTaskMemAlloc(0);
  EXPECT_NE(block, nullptr);
  block = CoTaskMemRealloc(block, 64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 64);
  // Null means "freed" here, not "failed", so the block must not be used or freed again.
  EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr) << "a size of 0 frees the block";
  void* fresh = CoTaskMemRealloc(nullptr, 16);
  EXPECT_NE(fresh, nullptr);
  CoTaskMemFree(fresh);
  CoTaskMemFree(nullptr);
}

// A close function that disturbs the last error and errno, as a failing close would.
int g_closed = 0;
// Counts its calls, so that the tests can tell one close from none or two. The handle value itself
// is ignored.
void NoisyClose(int) {
  ++g_closed;
  SetLastError(ERROR_INVALID_HANDLE);
  errno = EBADF;
}
using NoisyHandle = UniqueHandle<int, &NoisyClose, -1>;

TEST(UniqueHandle, ClosingKeepsTheLastErrorAndErrno) {
  g_closed = 0;
  {
    // The scope ends the holder's life after both errors are set, so the noisy close runs between
    // setting and checking them.
    NoisyHandle handle(7);
    SetLastError(ERROR_FILE_NOT_FOUND);
    errno = ENOENT;
  }
  // Shows that the close did run; otherwise unchanged errors would mean nothing.
  EXPECT_EQ(g_closed, 1);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(errno, ENOENT);
}

// Handle 1 is closed by put(), 3 by the move assignment and 4 by the last reset(), three in all.
// Handle 2 is moved and then released, so it is never closed. The reset to 3 closes nothing, as
// the holder is empty by then.
TEST(UniqueHandle, PutReleaseResetAndMoveCloseEachHandleOnce) {
  g_closed = 0;
  NoisyHandle handle(1);
  *handle.put() = 2;
  EXPECT_EQ(g_closed, 1) << "put() closes what was held";
  EXPECT_EQ(handle.get(), 2);
  NoisyHandle other(std::move(handle));
  EXPECT_FALSE(handle);
  EXPECT_EQ(other.get(), 2);
  const int released = other.release();
  EXPECT_EQ(released, 2);
  EXPECT_EQ(g_closed, 1) << "release() gives the handle up without closing";
  other.reset(3);
  other = NoisyHandle(4);
  EXPECT_EQ(g_closed, 2);
  other.reset();
  EXPECT_EQ(g_closed, 3);
  EXPECT_FALSE(other);
}

TEST(UniqueHandle, BstrHolderPutFreesThePreviousString) {
  // The holder owns "first" until put() is called, which must free it before the new pointer is
  // stored.
  UniqueBstr text(SysAllocString(u"first"));
  // A leak here is reported by the sanitizer build.
  *text.put() = SysAllocString(u"second");
  EXPECT_EQ(std::u16string(text.get()), u"second");
}

TEST(UniqueHandle, FileDescriptorHolderClosesTheDescriptor) {
  int fd = -1;
  {
    UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file);
    fd = file.get();
  }
  // Asking for the flags of a closed descriptor fails with EBADF, so the number kept in fd proves
  // that the holder closed it.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at a value other than ERROR_SUCCESS, so the check below passes only if the new thread
  // really read a clean error of its own.
  DWORD seenByOther = 1;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_MORE_DATA);
  });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, FailureWithoutAnErrorStillReadsAsAFailure) {
  // Converting code 0 directly would give a success value, and a caller on a failure path would
  // take the failed call for a good one.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(HResultFromLastError(), E_FAIL);
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(HResultFromLastError(), E_ACCESSDENIED);
}

TEST(LastError, ErrnoValuesMapToTheirWin32Codes) {
  // The last two rows are the edges: 0 stays a success, and EPROTO gives the general failure code.
  const struct {
    int error;
    DWORD code;
  } rows[] = {{ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
              {EEXIST, ERROR_ALREADY_EXISTS},  {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {ENOSPC, ERROR_DISK_FULL},
              {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {EBADF, ERROR_INVALID_HANDLE},  {0, ERROR_SUCCESS},
              {EPROTO, ERROR_GEN_FAILURE}};
  for (const auto& row : rows) EXPECT_EQ(Win32ErrorFromErrno(row.error), row.code) << row.error;
}

}  // namespace

namespace {

#if defined(EXTINFO_FAULT_INJECTION)
// Planned allocation failures exist only in the fault-injection build.
class PlannedFailure : public testing::Test {
 protected:
  // Cancels a plan that a test did not use up, so that it cannot strike an allocation in a later
  // test.
  void TearDown() override { PlanPlatformAllocationFailure(-1); }
};

TEST_F(PlannedFailure, AllocationsAnswerExhaustedMemoryAsDocumented) {
  // 0 makes the very next allocation fail. A plan is used up by one failure, so it is set again
  // before each call.
  PlanPlatformAllocationFailure(0);
  EXPECT_EQ(SysAllocString(u"x"), nullptr);
  PlanPlatformAllocationFailure(0);
  EXPECT_EQ(SysAllocStringLen(nullptr, 3), nullptr);
  PlanPlatformAllocationFailure(0);
  EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
  PlanPlatformAllocationFailure(0);
  LPOLESTR text = nullptr;
  EXPECT_EQ(StringFromCLSID(IID_IUnknown, &text), E_OUTOFMEMORY);
  EXPECT_EQ(text, nullptr);
  // The last call must have used the plan up; one still pending would mean that it never reached
  // the allocator.
  EXPECT_FALSE(PlatformAllocationFailurePending());
}

TEST_F(PlannedFailure, FailedReallocationsLeaveTheOldBlock) {
  BSTR text = SysAllocString(u"kept");
  PlanPlatformAllocationFailure(0);
  EXPECT_EQ(SysReAllocString(&text, u"replacement"), FALSE);
  // After a failure the caller still owns the old string, unchanged, and has to free it.
  EXPECT_EQ(std::u16string(text), u"kept");
  SysFreeString(text);

  void* block = CoTaskMemAlloc(4);
  ASSERT_NE(block, nullptr);
  // Four bytes take in the terminator, so the block can be compared as a C string after the failed
  // resize.
  std::memcpy(block, "abc", 4);
  PlanPlatformAllocationFailure(0);
  EXPECT_EQ(CoTaskMemRealloc(block, 1 << 20), nullptr);
  EXPECT_STREQ(static_cast<const char*>(block), "abc");
  CoTaskMemFree(block);
}

TEST_F(PlannedFailure, OnlyTheNthAllocationFails) {
  // The count is of allocations that still succeed: two pass, the third fails and the fourth works
  // again.
  PlanPlatformAllocationFailure(2);
  UniqueBstr first(SysAllocString(u"1"));
  UniqueBstr second(SysAllocString(u"2"));
  UniqueBstr third(SysAllocString(u"3"));
  UniqueBstr fourth(SysAllocString(u"4"));
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(third);
  EXPECT_TRUE(fourth) << "allocations succeed again after the planned failure";
}

#endif  // EXTINFO_FAULT_INJECTION

}  // namespace

namespace {

HRESULT Steps(int& calls, HRESULT first, HRESULT second) {
  // The comma expression counts how often the macro evaluates its argument; a macro that evaluated
  // it twice would raise the count by 2.
  RETURN_IF_FAILED((++calls, first));
  // Returns before the second step is counted, which is why the E_POINTER case ends with one call
  // and not two.
  RETURN_HR_IF(E_POINTER, second == E_POINTER);
  RETURN_IF_FAILED((++calls, second));
  return S_OK;
}

TEST(ReturnMacros, StopAtTheFirstFailureAndEvaluateOnce) {
  int calls = 0;
  EXPECT_EQ(Steps(calls, E_FAIL, S_OK), E_FAIL);
  EXPECT_EQ(calls, 1);
  calls = 0;
  EXPECT_EQ(Steps(calls, S_FALSE, E_OUTOFMEMORY), E_OUTOFMEMORY) << "S_FALSE is a success";
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_EQ(Steps(calls, S_OK, E_POINTER), E_POINTER);
  EXPECT_EQ(calls, 1);
}

}  // namespace

namespace {

// The live block counts a test about a release reads: each operation changes them by exactly
// the blocks it leaves allocated.
struct LiveCounts {
  // The initializers read the counters when an object is made, so declaring a LiveCounts takes a
  // snapshot at that point.
  LONG strings = PlatformLiveBstrCount();
  LONG taskMemory = PlatformLiveTaskMemoryCount();
  LONG localMemory = PlatformLiveLocalMemoryCount();
};

// What a row's set-up gave it and what its operation left; freed after the counts are read.
struct Held {
  // Null members are harmless in the clean-up, since both free functions accept null.
  BSTR string = nullptr;
  LPVOID task = nullptr;
};

// The three numbers are expected differences, after minus before: 1 for a block left allocated, -1
// for a set-up block released, 0 when allocations and releases balance.
struct CountRow {
  const char* name;
  std::function<void(Held&)> setUp;  // before the counts are read
  std::function<void(Held&)> operation;
  LONG strings;
  LONG taskMemory;
  LONG localMemory;
};

// gtest finds this overload by its name and prints the row's name in failure messages instead of
// raw bytes.
void PrintTo(const CountRow& row, std::ostream* out) { *out << row.name; }

class LiveBlockCounts : public testing::TestWithParam<CountRow> {};

// Planned failures exist only in the fault-injection build; elsewhere there is none to cancel
// and the row of failed allocations allocates nothing.
void CancelPlannedFailure() {
#if defined(EXTINFO_FAULT_INJECTION)
  PlanPlatformAllocationFailure(-1);
#endif
}

void FailTwoAllocations(Held&) {
#if defined(EXTINFO_FAULT_INJECTION)
  PlanPlatformAllocationFailure(0);
  EXPECT_EQ(SysAllocString(u"x"), nullptr);
  PlanPlatformAllocationFailure(0);
  EXPECT_EQ(CoTaskMemAlloc(4), nullptr);
#endif
}

TEST_P(LiveBlockCounts, FollowEveryAllocationAndRelease) {
  const CountRow& row = GetParam();
  Held held;
  row.setUp(held);
  // The order is essential: the set-up runs before the first snapshot so that its blocks do not
  // count, and the clean-up runs after the second so that it does not hide what the operation
  // left.
  const LiveCounts before;
  row.operation(held);
  const LiveCounts after;
  CancelPlannedFailure();
  SysFreeString(held.string);
  CoTaskMemFree(held.task);
  EXPECT_EQ(after.strings - before.strings, row.strings);
  EXPECT_EQ(after.taskMemory - before.taskMemory, row.taskMemory);
  EXPECT_EQ(after.localMemory - before.localMemory, row.localMemory);
}

void Nothing(Held&) {}
void GiveString(Held& held) { held.string = SysAllocString(u"held"); }
void GiveTaskMemory(Held& held) { held.task = CoTaskMemAlloc(16); }

INSTANTIATE_TEST_SUITE_P(
    Rows, LiveBlockCounts,
    testing::Values(
        CountRow{"StringAllocatedAndFreed", Nothing, [](Held&) { SysFreeString(SysAllocString(u"abc")); }, 0, 0, 0},
        CountRow{"StringKept", Nothing, [](Held& held) { held.string = SysAllocStringLen(u"kept", 4); }, 1, 0, 0},
        CountRow{"StringReallocatedInPlace", GiveString,
                 [](Held& held) { EXPECT_TRUE(SysReAllocString(&held.string, u"longer text")); }, 0, 0, 0},
        CountRow{"StringReleased", GiveString,
                 [](Held& held) {
                   SysFreeString(held.string);
                   // Cleared because the test frees whatever is still held at the end, and would
                   // otherwise free this string twice.
                   held.string = nullptr;
                 },
                 -1, 0, 0},
        CountRow{"NullStringsCountNothing", Nothing,
                 [](Held&) {
                   SysFreeString(nullptr);
                   EXPECT_EQ(SysAllocString(nullptr), nullptr);
                 },
                 0, 0, 0},
        CountRow{"TaskMemoryKept", Nothing, [](Held& held) { held.task = CoTaskMemAlloc(0); }, 0, 1, 0},
        CountRow{"TaskMemoryResized", GiveTaskMemory, [](Held& held) { held.task = CoTaskMemRealloc(held.task, 64); },
                 0, 0, 0},
        CountRow{"TaskMemoryFreedByResizingToNothing", GiveTaskMemory,
                 [](Held& held) {
                   EXPECT_EQ(CoTaskMemRealloc(held.task, 0), nullptr);
                   // The block is already gone, so the pointer must not reach the final
                   // CoTaskMemFree.
                   held.task = nullptr;
                 },
                 0, -1, 0},
        CountRow{"TaskMemoryAllocatedAndFreed", Nothing,
                 [](Held&) {
                   // Resizing a null pointer allocates, so this is one allocation and one release,
                   // and the null free after it must not lower the count.
                   CoTaskMemFree(CoTaskMemRealloc(nullptr, 8));
                   CoTaskMemFree(nullptr);
                 },
                 0, 0, 0},
        CountRow{"LocalMemoryAllocatedAndFreed", Nothing,
                 [](Held&) { EXPECT_EQ(LocalFree(LocalAlloc(LMEM_ZEROINIT, 16)), nullptr); }, 0, 0, 0},
        CountRow{"FailedAllocationsCountNothing", Nothing, FailTwoAllocations, 0, 0, 0}),
    [](const testing::TestParamInfo<CountRow>& info) { return std::string(info.param.name); });

}  // namespace
