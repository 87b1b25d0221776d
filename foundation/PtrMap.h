#pragma once
// Owning ordered maps: the map owns every non-null value and deletes it (through the value's
// virtual destructor) when the entry is erased or the map is cleared or destroyed. Keys are
// held by value in ascending order (TStringEx keys in TStringEx's order).
//
// Virtual operations, in order:
//   TPtrMapSimple: ~, Find, Insert, Erase(position), Remove, Clear, DeleteValue
//   TPtrMap:       InsertCopy, CopyValuesTo, Assign, Clone

#include <list>
#include <map>
#include <memory>

#include "foundation/PtrContainer.h"

template <typename K, typename V>
class TPtrMapSimple : public std::map<K, V*> {
  using Base = std::map<K, V*>;

 public:
  using iterator = typename Base::iterator;

  TPtrMapSimple() = default;
  // Copying would share the values; owning maps copy with Assign.
  TPtrMapSimple(const TPtrMapSimple&) = delete;
  TPtrMapSimple& operator=(const TPtrMapSimple&) = delete;

  virtual ~TPtrMapSimple() { TPtrMapSimple::Clear(); }

  // The value stored under `key`; null when the key is absent.
  virtual V* Find(const K& key) const {
    auto it = Base::find(key);
    return it == Base::end() ? nullptr : it->second;
  }

  // Stores (key, value) and takes ownership when `key` is absent; otherwise changes nothing,
  // returns false and the caller keeps `value`.
  virtual bool Insert(const K& key, V* value) { return Base::emplace(key, value).second; }

  // Deletes the value at `position` and removes the entry; the next position (the end for
  // the end).
  virtual iterator Erase(iterator position) {
    if (position == Base::end()) return position;
    DeleteValue(&position->second);
    return Base::erase(position);
  }

  // Erases the entry with exactly `key`; nothing when it is absent.
  virtual void Remove(const K& key) { Erase(Base::find(key)); }

  // Deletes every value in key order, then removes all entries.
  virtual void Clear() {
    if (Base::empty()) return;
    for (auto& entry : static_cast<Base&>(*this)) DeleteValue(&entry.second);
    Base::clear();
  }

  // Deletes *value when it is set and leaves it null.
  virtual void DeleteValue(V** value) {
    if (value == nullptr || *value == nullptr) return;
    delete *value;
    *value = nullptr;
  }
};

template <typename K, typename V>
class TPtrMap : public TPtrMapSimple<K, V> {
 public:
  TPtrMap() = default;

  // Inserts a clone of `value` under `key`; when `key` is present nothing changes, the clone
  // is deleted and the result is false.
  virtual bool InsertCopy(const K& key, const V* value) {
    std::unique_ptr<V> copy(Clone(value));
    if (!this->Insert(key, copy.get())) return false;
    copy.release();
    return true;
  }

  // Empties `target`, then appends a clone (made by `target`) of each non-null value in key
  // order.
  virtual void CopyValuesTo(TPtrContainer<V, std::list<V*>>& target) const {
    target.Clear();
    for (const auto& entry : *this) {
      if (entry.second != nullptr) target.Add(target.Clone(entry.second));
    }
  }

  // Becomes a copy of `other` (values cloned, null values skipped); nothing for itself.
  virtual void Assign(const TPtrMap& other) {
    if (&other == this) return;
    this->Clear();
    for (const auto& entry : other) {
      if (entry.second != nullptr) InsertCopy(entry.first, entry.second);
    }
  }

  // A new V copied from `value`; null for null. Allocation failure propagates std::bad_alloc.
  virtual V* Clone(const V* value) const {
    if (value == nullptr) return nullptr;
    return new V(*value);
  }
};
