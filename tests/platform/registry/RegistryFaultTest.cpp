// Out of memory inside SQLite, at every allocation in turn: each call returns one of its
// documented results, and the store holds a write whole or not at all.

#include <atomic>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/Registry.h"
#include "support/TestProcess.h"
#include "RegistryTestSupport.h"

namespace {

using extinfo::test::CreateKey;
using extinfo::test::RunInChild;

constexpr LONG kSuccess = ERROR_SUCCESS;

// SQLite's allocator with a countdown: once armed with N, the Nth allocation fails.
class FailingAllocator {
 public:
  // Must run before SQLite is first used in the process (the registry opens it lazily).
  static bool Install() {
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &original_) != SQLITE_OK) return false;
    sqlite3_mem_methods methods = original_;
    methods.xMalloc = &Malloc;
    methods.xRealloc = &Realloc;
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
  }
  static void Arm(int n) {
    fired_ = false;
    countdown_ = n;
  }
  // Disarms; whether a failure was injected since Arm.
  static bool Disarm() {
    countdown_ = 0;
    return fired_;
  }

 private:
  static bool ShouldFail() {
    if (countdown_.load() <= 0) return false;
    if (--countdown_ != 0) return false;
    fired_ = true;
    return true;
  }
  static void* Malloc(int size) { return ShouldFail() ? nullptr : original_.xMalloc(size); }
  static void* Realloc(void* block, int size) { return ShouldFail() ? nullptr : original_.xRealloc(block, size); }

  static inline sqlite3_mem_methods original_{};
  static inline std::atomic<int> countdown_{0};
  static inline std::atomic<bool> fired_{false};
};

bool IsDocumentedFailure(LONG rc) { return rc == kSuccess || rc == ERROR_NOT_ENOUGH_MEMORY; }

std::u16string Round(int n) {
  const std::string text = "Round" + std::to_string(n);
  return std::u16string(text.begin(), text.end());
}

TEST(RegistryFaults, WritesUnderFailingAllocationsAreWholeOrAbsent) {
  // SQLite takes a replacement allocator only before its first use in the process.
  if (extinfo::test::RerunInFreshProcess()) return;
  ASSERT_TRUE(FailingAllocator::Install());
  UniqueHKey base(CreateKey(HKEY_CURRENT_USER, u"Faults"));
  ASSERT_NE(base.get(), nullptr);

  int n = 1;
  for (; n < 5000; ++n) {
    const std::u16string tree = Round(n);
    FailingAllocator::Arm(n);
    UniqueHKey leaf;
    const LONG created = RegCreateKeyExW(base.get(), (tree + u"\\a\\b").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, leaf.put(), nullptr);
    const LONG set = created == kSuccess ? extinfo::test::SetString(leaf.get(), u"v", u"value") : kSuccess;
    const LONG deleted = n > 1 ? RegDeleteTreeW(base.get(), Round(n - 1).c_str()) : kSuccess;
    const bool fired = FailingAllocator::Disarm();

    ASSERT_TRUE(IsDocumentedFailure(created)) << n << ": " << created;
    ASSERT_TRUE(IsDocumentedFailure(set)) << n << ": " << set;
    ASSERT_TRUE(IsDocumentedFailure(deleted) || deleted == ERROR_FILE_NOT_FOUND)
        << n << ": " << deleted;

    // The new tree is there with both levels, or not at all.
    UniqueHKey check;
    if (created == kSuccess) {
      ASSERT_EQ(RegOpenKeyExW(base.get(), (tree + u"\\a\\b").c_str(), 0, KEY_READ, check.put()), kSuccess) << n;
    } else {
      ASSERT_EQ(RegOpenKeyExW(base.get(), tree.c_str(), 0, KEY_READ, check.put()), ERROR_FILE_NOT_FOUND) << n;
    }
    // The previous tree went whole, or is still whole.
    if (n > 1 && deleted != kSuccess && deleted != ERROR_FILE_NOT_FOUND) {
      UniqueHKey previous;
      const LONG opened = RegOpenKeyExW(base.get(), (Round(n - 1) + u"\\a\\b").c_str(), 0, KEY_READ, previous.put());
      const LONG absent = RegOpenKeyExW(base.get(), Round(n - 1).c_str(), 0, KEY_READ, previous.put());
      ASSERT_TRUE(opened == kSuccess || absent == ERROR_FILE_NOT_FOUND) << n;
    }
    // Once no failure was injected the whole sequence ran clean.
    if (!fired) break;
  }
  EXPECT_LT(n, 5000) << "every run injected a fault";
  EXPECT_EQ(extinfo::test::IntegrityCheck(extinfo::test::ProcessRegistryFile()), "ok");
}

TEST(RegistryFaults, OpeningTheStoreUnderFailingAllocationsFailsCleanly) {
  // SQLite takes a replacement allocator only before its first use in the process.
  if (extinfo::test::RerunInFreshProcess()) return;
  // Each attempt is a fresh process opening (and the first one creating) the same store.
  int n = 1;
  for (; n < 2000; ++n) {
    const int status = RunInChild([n] {
      if (!FailingAllocator::Install()) return 10;
      FailingAllocator::Arm(n);
      UniqueHKey key;
      const LONG first = RegCreateKeyExW(HKEY_CURRENT_USER, u"Opened\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         key.put(), nullptr);
      const bool fired = FailingAllocator::Disarm();
      if (!IsDocumentedFailure(first)) return 11;
      // Without the fault the store works in the same process.
      const LONG second = RegCreateKeyExW(HKEY_CURRENT_USER, u"Opened\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                          key.put(), nullptr);
      if (second != ERROR_SUCCESS) return 12;
      return fired ? 0 : 1;
    });
    ASSERT_TRUE(status == 0 || status == 1) << "attempt " << n << " ended with " << status;
    if (status == 1) break;
  }
  EXPECT_LT(n, 2000);
  EXPECT_EQ(extinfo::test::IntegrityCheck(extinfo::test::ProcessRegistryFile()), "ok");
  UniqueHKey key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes", 0, KEY_READ, key.put()), kSuccess);
}

}  // namespace
