#pragma once
// The IUnknown of a test's hand-written COM object, said once. The object implements one
// interface: QueryInterface answers that interface and IUnknown (the same pointer) with a
// reference added, E_NOINTERFACE for anything else, E_POINTER for a null out-pointer.
//
//   class FakeThing final : public extinfo::test::FakeComObject<IThing> { ...IThing methods... };
//   auto* thing = new FakeThing;  // count 0; the last Release deletes it
//
//   extinfo::test::CountedComObject<IThing> on the test's stack: count 1 (the test's own) and
//   never deleted, so that the test reads `references` to see what a caller took and gave back.

#include <atomic>

#include "platform/Unknown.h"

namespace extinfo::test {

namespace fake_detail {

template <class Interface>
HRESULT QueryOne(Interface* self, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, InterfaceTraits<Interface>::iid)) return E_NOINTERFACE;
  *ppv = self;
  self->AddRef();
  return S_OK;
}

}  // namespace fake_detail

// A heap object: its count starts at 0 and its last Release deletes it.
template <class Interface>
class FakeComObject : public Interface {
 public:
  FakeComObject() = default;
  FakeComObject(const FakeComObject&) = delete;
  FakeComObject& operator=(const FakeComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return fake_detail::QueryOne<Interface>(this, riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() final { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() final {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~FakeComObject() = default;

 private:
  std::atomic<ULONG> references_{0};
};

// An object the test owns (on its stack): its count starts at 1, the test's own reference, and
// Release never deletes it.
template <class Interface>
class CountedComObject : public Interface {
 public:
  CountedComObject() = default;
  CountedComObject(const CountedComObject&) = delete;
  CountedComObject& operator=(const CountedComObject&) = delete;
  virtual ~CountedComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return fake_detail::QueryOne<Interface>(this, riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() final { return ++references; }
  ULONG STDMETHODCALLTYPE Release() final { return --references; }

  std::atomic<ULONG> references{1};
};

}  // namespace extinfo::test
