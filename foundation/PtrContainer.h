#pragma once
// Owning lists of pointers: the list owns every non-null element and deletes it when the
// element is erased or the list is cleared or destroyed.
//
// Each level is polymorphic; its virtual operations come in a fixed order and a derived level
// keeps its base's operations, in the same order, before its own.
//   TPtrContainerSimple: ~, Clear, DeleteElement
//   TPtrContainer:       Assign, AppendCopies, Add, Erase(first, last), Erase(position), Clone
// The list type L is a standard doubly linked list of T* (insertion order).

#include <list>
#include <memory>
#include <stdexcept>

template <typename T, typename L = std::list<T*>>
class TPtrContainerSimple : public L {
 public:
  TPtrContainerSimple() = default;
  // Copying would share the elements; owning lists copy with Assign.
  TPtrContainerSimple(const TPtrContainerSimple&) = delete;
  TPtrContainerSimple& operator=(const TPtrContainerSimple&) = delete;

  virtual ~TPtrContainerSimple() { TPtrContainerSimple::Clear(); }

  // Deletes every element in order, then removes all nodes.
  virtual void Clear() {
    if (L::empty()) return;
    for (auto& element : static_cast<L&>(*this)) DeleteElement(&element);
    L::clear();
  }

  // Deletes *element when it is set and leaves it null.
  virtual void DeleteElement(T** element) {
    if (element == nullptr || *element == nullptr) return;
    delete *element;
    *element = nullptr;
  }
};

template <typename T, typename L = std::list<T*>>
class TPtrContainer : public TPtrContainerSimple<T, L> {
 public:
  using iterator = typename L::iterator;

  TPtrContainer() = default;

  // Becomes a copy of `other` (each element cloned); nothing when `other` is this list.
  virtual void Assign(const TPtrContainer& other) {
    if (&other == this) return;
    this->Clear();
    AppendCopies(other);
  }

  // Appends a clone of each non-null element of `other`, in order. Appending a list to itself
  // copies the elements it held when the call began, once.
  virtual void AppendCopies(const TPtrContainer& other) {
    auto count = other.size();
    for (auto it = other.begin(); count > 0; ++it, --count) {
      if (*it != nullptr) Add(Clone(*it));
    }
  }

  // Appends `element` and takes ownership of it; true. When the node cannot be made the
  // element is deleted before the exception leaves, so ownership never leaks.
  virtual bool Add(T* element) {
    std::unique_ptr<T> owned(element);
    if (L::size() >= L::max_size()) throw std::length_error("list<T> too long");
    L::push_back(element);
    owned.release();
    return true;
  }

  // Deletes the elements of [first, last) and unlinks their nodes; the position after them.
  virtual iterator Erase(iterator first, iterator last) {
    if (L::empty()) return L::end();
    for (auto it = first; it != last; ++it) this->DeleteElement(&*it);
    return L::erase(first, last);
  }

  // Deletes the element at `position` and unlinks its node; the next position.
  virtual iterator Erase(iterator position) {
    if (position == L::end()) return position;
    this->DeleteElement(&*position);
    return L::erase(position);
  }

  // A new copy of `element` by T's copy construction; null for a null element. Allocation
  // failure propagates std::bad_alloc.
  virtual T* Clone(const T* element) {
    if (element == nullptr) return nullptr;
    return new T(*element);
  }
};
