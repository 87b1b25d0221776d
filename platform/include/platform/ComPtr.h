#pragma once
// ComPtr<I>: the owning COM interface pointer. It holds at most one reference and releases it
// when it goes out of scope, so every early return of a COM method releases what it holds.
//
// Which operations add a reference:
//   ComPtr(I*), operator=(I*)         add one (the caller keeps its own reference);
//   copy construction / assignment    add one;
//   move construction / assignment    add none (the reference moves);
//   Attach(I*)                        adds none (takes over the caller's reference);
//   Detach()                          releases none (hands the reference to the caller);
//   Put(), PutVoid()                  release the held reference first, then let a function
//                                     that returns a new reference write into the holder;
//   CopyTo(I**)                       adds one for the receiver;
//   As<J>(), As(ComPtr<J>*)           QueryInterface: the result holds the reference it returns.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/Unknown.h"

template <class Interface>
class ComPtr {
  static_assert(std::is_base_of_v<IUnknown, Interface>, "ComPtr holds COM interfaces, which derive from IUnknown");

 public:
  using InterfaceType = Interface;

  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}  // NOLINT: null converts implicitly, as for a raw pointer.

  // Adds a reference: the caller keeps the one it has.
  explicit ComPtr(Interface* pointer) noexcept : pointer_(pointer) { AddRefHeld(); }

  // Adds a reference.
  ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) { AddRefHeld(); }

  // Adds a reference; from a holder of a derived interface.
  template <class Other, class = std::enable_if_t<std::is_convertible_v<Other*, Interface*>>>
  ComPtr(const ComPtr<Other>& other) noexcept : pointer_(other.Get()) {  // NOLINT: upcast as for raw pointers.
    AddRefHeld();
  }

  // Adds no reference: the reference moves.
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}

  template <class Other, class = std::enable_if_t<std::is_convertible_v<Other*, Interface*>>>
  ComPtr(ComPtr<Other>&& other) noexcept : pointer_(other.Detach()) {}  // NOLINT: upcast as for raw pointers.

  ~ComPtr() { ReleaseHeld(); }

  // Adds a reference to `pointer`, releases the one held before.
  ComPtr& operator=(Interface* pointer) noexcept {
    if (pointer_ != pointer) ComPtr(pointer).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }
  // Adds a reference, releases the one held before.
  ComPtr& operator=(const ComPtr& other) noexcept {
    if (this != &other) ComPtr(other).Swap(*this);
    return *this;
  }
  // Adds none; releases the one held before.
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) ComPtr(std::move(other)).Swap(*this);
    return *this;
  }

  Interface* Get() const noexcept { return pointer_; }
  Interface* operator->() const noexcept { return pointer_; }
  Interface& operator*() const noexcept { return *pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  // Releases the reference held and empties the holder.
  void Reset() noexcept {
    Interface* old = std::exchange(pointer_, nullptr);
    if (old != nullptr) old->Release();
  }

  // Takes over the caller's reference without adding one; releases the one held before.
  void Attach(Interface* pointer) noexcept {
    Interface* old = std::exchange(pointer_, pointer);
    if (old != nullptr && old != pointer) old->Release();
  }

  // Hands the held reference to the caller, who must release it; the holder is left empty.
  [[nodiscard]] Interface* Detach() noexcept { return std::exchange(pointer_, nullptr); }

  // Address for output: releases the reference held first, so that a function that writes a
  // new reference here can never leak the old one.
  [[nodiscard]] Interface** Put() noexcept {
    Reset();
    return &pointer_;
  }
  // The same as void**, for QueryInterface-style functions that take (REFIID, void**).
  [[nodiscard]] void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

  // Gives the receiver a reference of its own (adds one); S_OK, or E_POINTER for a null receiver.
  HRESULT CopyTo(Interface** receiver) const noexcept {
    if (receiver == nullptr) return E_POINTER;
    *receiver = pointer_;
    AddRefHeld();
    return S_OK;
  }

  // QueryInterface for another interface; the result holds the reference QueryInterface adds.
  // An empty holder gives E_POINTER.
  template <class Other>
  HRESULT As(ComPtr<Other>* result) const noexcept {
    if (result == nullptr) return E_POINTER;
    if (pointer_ == nullptr) {
      result->Reset();
      return E_POINTER;
    }
    return pointer_->QueryInterface(InterfaceTraits<Other>::iid, result->PutVoid());
  }

  // QueryInterface for another interface: an empty holder when the object does not answer it.
  template <class Other>
  ComPtr<Other> As() const noexcept {
    ComPtr<Other> result;
    (void)As(&result);
    return result;
  }

  void Swap(ComPtr& other) noexcept { std::swap(pointer_, other.pointer_); }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.pointer_ == b.pointer_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.pointer_ == nullptr; }

 private:
  void AddRefHeld() const noexcept {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  void ReleaseHeld() noexcept {
    if (pointer_ != nullptr) pointer_->Release();
  }

  Interface* pointer_ = nullptr;
};

// Typed QueryInterface: `object->QueryInterface(IID_PPV_ARGS(&raw))` names the identifier of
// the receiver's interface and passes the receiver as void**.
template <class Interface>
void** IidPpvArgsHelper(Interface** receiver) noexcept {
  static_assert(std::is_base_of_v<IUnknown, Interface>, "IID_PPV_ARGS takes a pointer to an interface pointer");
  return reinterpret_cast<void**>(receiver);
}
#define IID_PPV_ARGS(receiver) \
  InterfaceTraits<std::remove_pointer_t<std::remove_pointer_t<decltype(receiver)>>>::iid, IidPpvArgsHelper(receiver)
