// The COM pointer holder: which operations add a reference, which release one.

#include <gtest/gtest.h>

#include <utility>

#include "platform/Platform.h"
#include "support/FakeComObject.h"

namespace {

// {5C0A7E11-0000-4000-8000-00000000C0DE}
inline constexpr IID IID_ICounted = {0x5C0A7E11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xDE}};
struct ICounted : IUnknown {
 protected:
  // Protected and non-virtual: nobody can delete through an ICounted pointer, so lifetime is left
  // to whoever owns the object.
  ~ICounted() = default;
};

}  // namespace

// Ties the IID to the type, so a call given only an ICounted pointer type can find the identifier
// to query for.
EXTINFO_INTERFACE_IID(ICounted, IID_ICounted);

namespace {

// An object on the stack that only counts; it answers IUnknown and ICounted.
using Counted = extinfo::test::CountedComObject<ICounted>;

TEST(ComPtr, ConstructionFromARawPointerAddsAndDestructionReleases) {
  Counted object;
  {
    ComPtr<ICounted> held(&object);
    EXPECT_EQ(object.references, 2u);
  }
  EXPECT_EQ(object.references, 1u);
}

TEST(ComPtr, CopyAddsAndMoveDoesNot) {
  Counted object;
  ComPtr<ICounted> a(&object);
  ComPtr<ICounted> b(a);
  // The test's own reference, a and b make 3.
  EXPECT_EQ(object.references, 3u);
  ComPtr<ICounted> c(std::move(b));
  EXPECT_EQ(object.references, 3u);
  EXPECT_FALSE(b);
  ComPtr<IUnknown> base(c);  // conversion to a base interface adds as a copy does
  EXPECT_EQ(object.references, 4u);
  // b was emptied by the move, so this copy only adds: 4 becomes 5.
  b = c;
  EXPECT_EQ(object.references, 5u);
  // b gives up the reference it held and takes over c's without adding one, so 5 becomes 4.
  b = std::move(c);
  EXPECT_EQ(object.references, 4u);
}

TEST(ComPtr, SelfAssignmentKeepsTheReference) {
  Counted object;
  ComPtr<ICounted> a(&object);
  ComPtr<ICounted>& alias = a;
  a = alias;
  a = alias.Get();
  EXPECT_EQ(object.references, 2u);
  EXPECT_EQ(a.Get(), &object);
}

TEST(ComPtr, AttachAndDetachMoveTheCallersReference) {
  Counted object;
  object.AddRef();  // the reference Attach takes over
  ComPtr<ICounted> held;
  held.Attach(&object);
  EXPECT_EQ(object.references, 2u);
  ICounted* raw = held.Detach();
  EXPECT_EQ(raw, &object);
  EXPECT_FALSE(held);
  EXPECT_EQ(object.references, 2u);
  // Detach left the holder empty without releasing, so the reference is again the caller's to
  // drop.
  raw->Release();
}

TEST(ComPtr, PutReleasesWhatWasHeldFirst) {
  Counted first;
  Counted second;
  ComPtr<ICounted> held(&first);
  ICounted** out = held.Put();
  EXPECT_EQ(first.references, 1u) << "the old reference goes before the callee writes";
  EXPECT_EQ(*out, nullptr);
  // Plays the callee of an out parameter, which hands over a pointer with a reference already
  // added; Reset then releases it, so second goes 1, 2, 1.
  second.AddRef();
  *out = &second;
  held.Reset();
  EXPECT_EQ(second.references, 1u);
}

TEST(ComPtr, AsQueriesAndTheResultHoldsItsReference) {
  Counted object;
  ComPtr<ICounted> held(&object);
  ComPtr<IUnknown> unknown = held.As<IUnknown>();
  ASSERT_TRUE(unknown);
  EXPECT_EQ(object.references, 3u);
  unknown.Reset();
  ComPtr<IClassFactory> none;
  // Counted answers only IUnknown and ICounted, so this query fails and must leave the receiver
  // empty.
  EXPECT_EQ(held.As(&none), E_NOINTERFACE);
  EXPECT_FALSE(none);
  ComPtr<ICounted> empty;
  // With nothing held there is no object to ask, hence E_POINTER rather than E_NOINTERFACE.
  EXPECT_EQ(empty.As(&unknown), E_POINTER);
  EXPECT_EQ(object.references, 2u);
}

TEST(ComPtr, CopyToGivesTheReceiverItsOwnReference) {
  Counted object;
  ComPtr<ICounted> held(&object);
  ICounted* receiver = nullptr;
  EXPECT_EQ(held.CopyTo(&receiver), S_OK);
  EXPECT_EQ(receiver, &object);
  EXPECT_EQ(object.references, 3u);
  receiver->Release();
  EXPECT_EQ(held.CopyTo(nullptr), E_POINTER);
}

TEST(ComPtr, IidPpvArgsNamesTheReceiversInterface) {
  Counted object;
  ICounted* receiver = nullptr;
  EXPECT_EQ(object.QueryInterface(IID_PPV_ARGS(&receiver)), S_OK);
  EXPECT_EQ(receiver, &object);
  receiver->Release();
}

}  // namespace
