// The extension type list: one parameter-stream block of 13 + 5N bytes in task memory.

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "ExtensionTable.h"
#include "FakeExtensions.h"
#include "support/ChildProcess.h"

namespace e2e {
namespace {

// Checks the bytes that GetExtensionTypeList hands out for an empty catalogue, two fake types, the
// built-in catalogue and a manager already shut down, and checks that null arguments are refused.
// The cases that read a list go through TypeListBlock, which expects S_OK, copies the block into a
// vector and frees the original with CoTaskMemFree. A null block or a negative size comes back as
// an empty vector, which matches no expected list.
std::vector<BYTE> TypeListBlock(IExtensionManager& manager) {
  BYTE* block = nullptr;
  INT size = -1;
  EXPECT_EQ(manager.GetExtensionTypeList(&block, &size), S_OK);
  if (block == nullptr || size < 0) return {};
  std::vector<BYTE> bytes(block, block + size);
  CoTaskMemFree(block);
  return bytes;
}

// Bytes 0 to 3 hold the total length, low byte first (0x0D = 13), and bytes 9 to 12 the record
// count, here 0.
const std::vector<BYTE> kEmptyList = {0x0D, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0};

class ExtensionTypeList : public testing::Test {
 protected:
  // As a fixture member it outlives the test body's locals, so each manager is released before it
  // is destroyed.
  ComThread com;
};

TEST_F(ExtensionTypeList, AnEmptyCatalogueGivesThirteenBytes) {
  if (extinfo::test::RerunInFreshProcess()) return;
  UseEmptyCatalogue();
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(TypeListBlock(*manager), kEmptyList);
}

TEST_F(ExtensionTypeList, TypesFourAndSixGiveTheirRecordsInOrder) {
  if (extinfo::test::RerunInFreshProcess()) return;
  UseEmptyCatalogue();
  FakeClassRegistration four(FakeClsid(4), {u"four", S_OK, S_OK, u""});
  FakeClassRegistration six(FakeClsid(6), {u"six", S_OK, S_OK, u""});
  // Type6 is entered before Type4, so the expected bytes show ordering by type number, not by
  // order of entry.
  AddCatalogueEntry(u"Type6", GuidText(FakeClsid(6)));
  AddCatalogueEntry(u"Type4", GuidText(FakeClsid(4)));
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  // Two records make 13 + 5 * 2 = 23 = 0x17 bytes.
  const std::vector<BYTE> expected = {0x17, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x02, 0, 0, 0,
                                      0x06, 0x04, 0, 0, 0, 0x06, 0x06, 0, 0, 0};
  EXPECT_EQ(TypeListBlock(*manager), expected);
}

TEST_F(ExtensionTypeList, TheBuiltInCatalogueListsEveryTypeAscending) {
  if (extinfo::test::RerunInFreshProcess()) return;
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  const std::vector<BYTE> block = TypeListBlock(*manager);
  // Must stop the test on a mismatch, since the reads below index the block unchecked.
  ASSERT_EQ(block.size(), 13 + 5 * kExpectedExtensions.size());
  DWORD total = 0;
  std::memcpy(&total, block.data(), 4);
  EXPECT_EQ(total, block.size());
  DWORD count = 0;
  std::memcpy(&count, block.data() + 9, 4);
  EXPECT_EQ(count, kExpectedExtensions.size());
  for (std::size_t k = 0; k < kExpectedExtensions.size(); ++k) {
    EXPECT_EQ(block[13 + 5 * k], 6);
    DWORD type = 0;
    // The type follows its record's lead byte unaligned, hence memcpy: for k = 1 the lead byte is
    // at 18 and the type at 19 to 22.
    std::memcpy(&type, block.data() + 14 + 5 * k, 4);
    EXPECT_EQ(type, kExpectedExtensions[k].type);
  }
}

TEST_F(ExtensionTypeList, AfterShutdownTheListIsEmpty) {
  if (extinfo::test::RerunInFreshProcess()) return;
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  ASSERT_EQ(manager->Shutdown(), S_OK);
  EXPECT_EQ(TypeListBlock(*manager), kEmptyList);
}

TEST_F(ExtensionTypeList, EitherNullPointerIsRefusedAndNothingIsAllocated) {
  if (extinfo::test::RerunInFreshProcess()) return;
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  // A non-null start value shows that a refused call leaves the pointer untouched rather than
  // clearing it.
  BYTE sentinel = 0;
  BYTE* block = &sentinel;
  INT size = 77;
  EXPECT_EQ(manager->GetExtensionTypeList(&block, nullptr), E_INVALIDARG);
  EXPECT_EQ(block, &sentinel);
  EXPECT_EQ(manager->GetExtensionTypeList(nullptr, &size), E_INVALIDARG);
  EXPECT_EQ(size, 77);
}

}  // namespace
}  // namespace e2e
