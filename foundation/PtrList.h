#pragma once
// TPtrList: the owning list of the system (model lists, driver descriptors); TSortPtrList keeps
// its elements ordered by T's operator<.
//
// Virtual operations after those of TPtrContainer: DeleteLast, Assign(TPtrList),
// AppendCopies(TPtrList).

#include "foundation/PtrContainer.h"

template <typename T>
class TPtrList : public TPtrContainer<T, std::list<T*>> {
  using Base = TPtrContainer<T, std::list<T*>>;

 public:
  using Base::AppendCopies;
  using Base::Assign;

  TPtrList() = default;

  // Deletes the last element and unlinks its node; false for an empty list.
  virtual bool DeleteLast() {
    if (this->empty()) return false;
    this->DeleteElement(&this->back());
    this->pop_back();
    return true;
  }

  virtual void Assign(const TPtrList& other) { Base::Assign(other); }
  virtual void AppendCopies(const TPtrList& other) { Base::AppendCopies(other); }
};

// An owning list kept in ascending order of the pointed-to elements (T's operator<); an
// element equal to others goes after them, so equal elements keep their insertion order.
// Null elements sort first.
template <typename T>
class TSortPtrList : public TPtrList<T> {
 public:
  bool Add(T* element) override {
    std::unique_ptr<T> owned(element);
    if (this->size() >= this->max_size()) throw std::length_error("list<T> too long");
    auto position = this->end();
    if (element != nullptr) {
      position = this->begin();
      while (position != this->end() && (*position == nullptr || !(*element < **position)))
        ++position;
    } else {
      position = this->begin();
      while (position != this->end() && *position == nullptr) ++position;
    }
    this->insert(position, element);
    owned.release();
    return true;
  }
};
