#pragma once
// Appending a list that was read completely to the caller's list, all of it or none of it: a
// reader builds its records in a list of its own and hands them over only at the end, so that
// running out of memory part way leaves the caller's list exactly as it was.

#include <algorithm>
#include <list>

#include "foundation/PtrList.h"

// Moves every element of `read` to `target` through target's own Add (so that a sorted list
// keeps its order). When an Add throws, the elements already moved are taken back out of
// `target` and the exception goes on: `target` then holds what it held before the call. On
// success `read` is left empty; on failure it still owns every element but the one the
// failing Add deleted.
template <typename T>
void AppendWholeList(TPtrList<T>& target, TPtrList<T>& read) {
  auto next = read.begin();
  try {
    for (; next != read.end(); ++next) {
      T* element = *next;
      // Add deletes the element when it throws; `read` must not own it meanwhile.
      *next = nullptr;
      target.Add(element);
      *next = element;
    }
  } catch (...) {
    // Unlinking nodes allocates nothing, so taking back cannot fail; `read` owns them again.
    for (auto moved = read.begin(); moved != next; ++moved) {
      T* element = *moved;
      target.erase(std::find(target.begin(), target.end(), element));
    }
    throw;
  }
  // `target` owns every element now: drop the nodes of `read` without deleting.
  static_cast<std::list<T*>&>(read).clear();
}
