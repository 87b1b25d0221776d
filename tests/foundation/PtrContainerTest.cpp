// Owning lists and maps: what they delete, when, and how often; copies; the value list that
// stores itself in a parameter stream.

#include "foundation/PtrContainer.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/BaseTypeList.h"
#include "foundation/PtrList.h"
#include "foundation/PtrMap.h"
#include "foundation/StreamerByteBuffer.h"
#include "foundation/StringEx.h"

namespace {

using testing::ElementsAre;

// An element that records its destruction, so a test can tell what was deleted how often.
struct Tracked {
  // Maps an element's id to the number of its deletions, so a double deletion shows as 2. The
  // counts are static and shared by all cases; the fixture clears them.
  static std::map<int, int>& Deletions() {
    static std::map<int, int> deletions;
    return deletions;
  }
  static int& Alive() {
    static int alive = 0;
    return alive;
  }

  explicit Tracked(int id) : id(id) { ++Alive(); }
  // A copy of element 1 gets id 1001, so a list of ids shows whether it holds the originals or
  // clones.
  Tracked(const Tracked& other) : id(other.id + 1000) { ++Alive(); }  // copies are told apart
  virtual ~Tracked() {
    --Alive();
    ++Deletions()[id];
  }
  // Orders by id alone, so two elements with the same id count as equal for the sorted list.
  bool operator<(const Tracked& other) const { return id < other.id; }

  int id;
};

// A value deleted through its base: the map must reach the derived destructor.
struct DerivedTracked : Tracked {
  // Keeps a reference to the caller's flag, which must therefore outlive the element.
  DerivedTracked(int id, bool& destroyed) : Tracked(id), destroyed(destroyed) {}
  ~DerivedTracked() override { destroyed = true; }
  bool& destroyed;
};

class OwningContainers : public testing::Test {
 protected:
  void SetUp() override {
    Tracked::Deletions().clear();
    Tracked::Alive() = 0;
  }
  // Runs after the test body's locals are gone, so every container has been destroyed by then and
  // any element still alive was leaked.
  void TearDown() override { EXPECT_EQ(Tracked::Alive(), 0) << "an element leaked"; }

  // Gives a null element as -1, so nulls stay visible in the comparison.
  static std::vector<int> Ids(const std::list<Tracked*>& list) {
    std::vector<int> ids;
    for (const Tracked* element : list) ids.push_back(element != nullptr ? element->id : -1);
    return ids;
  }
};

// --- lists -----------------------------------------------------------------------------------

TEST_F(OwningContainers, DestroyingAListDeletesEachElementOnceAndSkipsNulls) {
  {
    TPtrList<Tracked> list;
    list.Add(new Tracked(1));
    list.Add(nullptr);
    list.Add(new Tracked(2));
    list.Add(new Tracked(3));
    // The null counts as an element of its own; only its deletion is skipped.
    EXPECT_EQ(list.size(), 4u);
  }
  EXPECT_EQ(Tracked::Deletions(), (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
}

TEST_F(OwningContainers, ClearDeletesInInsertionOrderAndEmptiesTheList) {
  std::vector<int> order;
  struct Recorder : TPtrList<Tracked> {
    std::vector<int>* order;
    // Clear has to pass each element through this virtual hook, which notes the id and then lets
    // the base do the deleting.
    void DeleteElement(Tracked** element) override {
      if (*element != nullptr) order->push_back((*element)->id);
      TPtrList<Tracked>::DeleteElement(element);
    }
    // Clears here because, once the base destructor runs, virtual calls no longer reach this
    // override.
    ~Recorder() override { Clear(); }
  } recorder;
  // Must be set before anything is deleted, since DeleteElement writes through it.
  recorder.order = &order;
  for (int id : {3, 1, 2}) recorder.Add(new Tracked(id));
  recorder.Clear();
  EXPECT_THAT(order, ElementsAre(3, 1, 2));
  EXPECT_TRUE(recorder.empty());
}

TEST_F(OwningContainers, EraseDeletesTheErasedElementsOnly) {
  TPtrList<Tracked> list;
  for (int id : {1, 2, 3, 4}) list.Add(new Tracked(id));

  // Erases element 2 and returns the position after it, 3, from which the next call erases to the
  // end.
  auto next = list.Erase(std::next(list.begin()));  // 2
  ASSERT_NE(next, list.end());
  EXPECT_EQ((*next)->id, 3);
  next = list.Erase(next, list.end());  // 3, 4
  EXPECT_EQ(next, list.end());

  EXPECT_EQ(Ids(list), (std::vector<int>{1}));
  EXPECT_EQ(Tracked::Deletions(), (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}}));
}

TEST_F(OwningContainers, EraseOnAnEmptyListReturnsTheEnd) {
  TPtrList<Tracked> list;
  EXPECT_EQ(list.Erase(list.begin(), list.end()), list.end());
  // Erasing end() is undefined for a plain std::list, so the container has to catch this case
  // itself.
  EXPECT_EQ(list.Erase(list.end()), list.end());
}

TEST_F(OwningContainers, DeleteLastDeletesTheLastAndLeavesAnEmptyListAlone) {
  TPtrList<Tracked> list;
  // An empty list has no last element; the call reports false instead of reaching for one.
  EXPECT_FALSE(list.DeleteLast());
  list.Add(new Tracked(1));
  list.Add(new Tracked(2));
  EXPECT_TRUE(list.DeleteLast());
  EXPECT_EQ(Ids(list), (std::vector<int>{1}));
  EXPECT_EQ(Tracked::Deletions(), (std::map<int, int>{{2, 1}}));
}

TEST_F(OwningContainers, AssignMakesDeepCopiesAndSkipsNulls) {
  TPtrList<Tracked> source;
  source.Add(new Tracked(1));
  source.Add(nullptr);
  source.Add(new Tracked(2));
  TPtrList<Tracked> target;
  target.Add(new Tracked(9));

  // The target's old element 9 is deleted, the null is dropped, and 1 and 2 arrive as clones 1001
  // and 1002, while the source keeps its own.
  target.Assign(source);

  EXPECT_EQ(Ids(target), (std::vector<int>{1001, 1002}));
  EXPECT_EQ(Tracked::Deletions(), (std::map<int, int>{{9, 1}}));
  EXPECT_NE(target.front(), source.front());
}

TEST_F(OwningContainers, AssignToItselfChangesNothing) {
  TPtrList<Tracked> list;
  list.Add(new Tracked(1));
  Tracked* first = list.front();
  // An assign that cleared its target first would delete the very elements it is about to copy.
  list.Assign(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front(), first);
  EXPECT_TRUE(Tracked::Deletions().empty());
}

TEST_F(OwningContainers, AppendCopiesOfItselfCopiesEachElementOnce) {
  TPtrList<Tracked> list;
  list.Add(new Tracked(1));
  list.Add(new Tracked(2));
  // The list grows while it is being read. Only the two elements present at the start may be
  // copied; a loop running to the live end would never finish.
  list.AppendCopies(list);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 1001, 1002}));
}

TEST_F(OwningContainers, ASortedListKeepsAscendingOrderAndEqualElementsInArrivalOrder) {
  TSortPtrList<Tracked> list;
  // Kept by pointer because the two elements with id 2 cannot be told apart by their ids.
  Tracked* firstTwo = new Tracked(2);
  for (Tracked* element : {new Tracked(3), firstTwo, new Tracked(1), new Tracked(2)}) list.Add(element);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 2, 3}));
  EXPECT_EQ(*std::next(list.begin()), firstTwo);
}

// An allocator that can be told to fail, to show what Add does when the node cannot be made.
// One switch for every rebound form (the list allocates nodes, not pointers).
bool& AllocationFails() {
  static bool fail = false;
  return fail;
}

template <typename T>
struct FailingAllocator {
  using value_type = T;
  FailingAllocator() = default;
  // std::list rebinds the allocator to its node type, and this conversion builds one form from
  // another.
  template <typename U>
  FailingAllocator(const FailingAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (AllocationFails()) throw std::bad_alloc();
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
  // The allocator holds no state, so memory from one instance may be freed by any other.
  friend bool operator==(const FailingAllocator&, const FailingAllocator&) { return true; }
};

TEST_F(OwningContainers, AnAddThatCannotMakeItsNodeDeletesTheElementItWasGiven) {
  using FailingList = std::list<Tracked*, FailingAllocator<Tracked*>>;
  TPtrContainer<Tracked, FailingList> list;
  list.Add(new Tracked(1));
  // The switch is global and is therefore on for this one Add only. Add owns the element from the
  // call on, even when it throws, so element 2 must be deleted exactly once.
  AllocationFails() = true;
  EXPECT_THROW(list.Add(new Tracked(2)), std::bad_alloc);
  AllocationFails() = false;
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(Tracked::Deletions(), (std::map<int, int>{{2, 1}}));
}

// --- maps ------------------------------------------------------------------------------------

TEST_F(OwningContainers, InsertOfAnExistingKeyKeepsTheFirstValueAndTheCallerKeepsTheSecond) {
  TPtrMap<TStringEx, Tracked> map;
  Tracked* first = new Tracked(1);
  // Lives on the stack: a refused Insert must leave it to the caller, and a map that took or
  // deleted it would corrupt the program.
  Tracked second(2);
  EXPECT_TRUE(map.Insert(u"key", first));
  EXPECT_FALSE(map.Insert(u"key", &second));
  EXPECT_EQ(map.Find(u"key"), first);
  EXPECT_EQ(map.Find(u"other"), nullptr);
  EXPECT_EQ(map.size(), 1u);
}

TEST_F(OwningContainers, InsertCopyOfAnExistingKeyLeaksNothing) {
  TPtrMap<int, Tracked> map;
  Tracked value(5);
  EXPECT_TRUE(map.InsertCopy(1, &value));
  // Whether or not a copy was made for the refused insert, none may remain.
  EXPECT_FALSE(map.InsertCopy(1, &value));
  EXPECT_EQ(map.Find(1)->id, 1005);
  EXPECT_EQ(Tracked::Alive(), 2);  // the value here and the one copy in the map
}

TEST_F(OwningContainers, RemoveDeletesTheValueAndIgnoresAnAbsentKey) {
  TPtrMap<int, Tracked> map;
  map.Insert(1, new Tracked(1));
  map.Insert(2, new Tracked(2));
  map.Remove(7);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(Tracked::Deletions().empty());
  map.Remove(1);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(Tracked::Deletions(), (std::map<int, int>{{1, 1}}));
  // Erasing end() removes nothing and returns end().
  EXPECT_EQ(map.Erase(map.end()), map.end());
}

TEST_F(OwningContainers, AMapDeletesItsValuesThroughTheirVirtualDestructor) {
  bool destroyed = false;
  {
    TPtrMap<int, Tracked> map;
    // Only ~DerivedTracked sets the flag, so it shows that deleting through Tracked* reached the
    // derived destructor. The null value beside it must be skipped.
    map.Insert(1, new DerivedTracked(1, destroyed));
    map.Insert(2, nullptr);
  }
  EXPECT_TRUE(destroyed);
}

TEST_F(OwningContainers, StringKeysAreInAscendingOrder) {
  TPtrMap<TStringEx, Tracked> map;
  map.Insert(u"b", new Tracked(2));
  map.Insert(u"a", new Tracked(1));
  map.Insert(u"c", new Tracked(3));
  std::vector<int> ids;
  for (const auto& entry : map) ids.push_back(entry.second->id);
  EXPECT_THAT(ids, ElementsAre(1, 2, 3));
}

TEST_F(OwningContainers, CopyValuesToReplacesTheTargetWithClonesInKeyOrder) {
  TPtrMap<int, Tracked> map;
  map.Insert(2, new Tracked(2));
  map.Insert(1, new Tracked(1));
  map.Insert(3, nullptr);
  TPtrList<Tracked> list;
  list.Add(new Tracked(9));

  // Key 2 was inserted before key 1, yet the clones come out by key as 1001 and 1002. The null
  // under key 3 is left out and the list's old element 9 is deleted.
  map.CopyValuesTo(list);

  EXPECT_EQ(Ids(list), (std::vector<int>{1001, 1002}));
  EXPECT_EQ(Tracked::Deletions(), (std::map<int, int>{{9, 1}}));
}

TEST_F(OwningContainers, MapAssignCopiesNonNullValuesAndIgnoresItself) {
  TPtrMap<int, Tracked> source;
  source.Insert(1, new Tracked(1));
  source.Insert(2, nullptr);
  TPtrMap<int, Tracked> target;
  target.Insert(5, new Tracked(5));

  // Key 5 goes with its value and key 2 is not taken over because its value is null, which leaves
  // one entry.
  target.Assign(source);
  EXPECT_EQ(target.size(), 1u);
  EXPECT_EQ(target.Find(1)->id, 1001);
  EXPECT_EQ(Tracked::Deletions(), (std::map<int, int>{{5, 1}}));

  Tracked* kept = target.Find(1);
  target.Assign(target);
  EXPECT_EQ(target.Find(1), kept);
}

// --- value lists ------------------------------------------------------------------------------

TEST(ValueLists, AssignAndAppend) {
  TBaseTypeList<int> a = {1, 2};
  TBaseTypeList<int> b = {3};
  b.Append(a);
  EXPECT_THAT(b, ElementsAre(3, 1, 2));
  // Appending a list to itself must double it once and not chase its own growing end.
  b.Append(b);
  EXPECT_THAT(b, ElementsAre(3, 1, 2, 3, 1, 2));
  b.Assign(b);
  EXPECT_EQ(b.size(), 6u);
  b.Assign(a);
  EXPECT_THAT(b, ElementsAre(1, 2));
}

TEST(ValueLists, SerializeStoresAndLoadsThroughOneBuffer) {
  TBaseTypeList<int> list = {4, 6, 511};
  // One buffer serves as both the reading and the writing end, so what is stored first can be
  // loaded straight back.
  TStreamerByteBuffer buffer(512);
  TStreamer streamer(&buffer, &buffer);
  ASSERT_TRUE(list.Serialize(streamer, true));
  // Starts with an element of its own, so the final comparison shows that loading replaces the
  // content instead of adding to it.
  TBaseTypeList<int> readBack = {1};
  ASSERT_TRUE(readBack.Serialize(streamer, false));
  EXPECT_EQ(readBack, list);
}

TEST(ValueLists, SerializeWithoutAWriterReportsFailure) {
  TBaseTypeList<int> list = {1};
  TStreamerByteBuffer buffer(0);
  // With no writing end, storing must report false and leave the list as it was.
  TStreamer readOnly(&buffer, nullptr);
  EXPECT_FALSE(list.Serialize(readOnly, true));
  EXPECT_THAT(list, ElementsAre(1));
}

}  // namespace
