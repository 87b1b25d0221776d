#pragma once
// TBaseTypeList: a plain list of values that stores itself in a parameter stream.
//
// Stream layout (the extension type list): a code-6 record with the count, then one code-6
// record per value in list order.
//
//   offset  | size | meaning
//   --------+------+-------------------------------
//   0       | 1    | 6
//   1       | 4    | count N
//   5 + 5k  | 1    | 6
//   6 + 5k  | 4    | value k, k = 0 ... N-1
//
// Virtual operations, in order: ~, Serialize, Assign, Append.

#include <list>
#include <type_traits>

#include "foundation/Exception.h"
#include "foundation/StreamParam.h"
#include "foundation/Streamer.h"

template <typename T>
class TBaseTypeList : public std::list<T> {
 public:
  using std::list<T>::list;
  virtual ~TBaseTypeList() = default;

  // Stores the list to (`store`) or loads it from the stream, each value as a 32-bit integer
  // record. False when the streamer fails (its exception is caught here); a failed load leaves
  // the list empty. Loading reads no values for a count of 0 or less.
  virtual bool Serialize(TStreamer& streamer, bool store) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(INT),
                  "values are streamed as 32-bit integer records");
    try {
      if (store) {
        INT count = static_cast<INT>(this->size());
        TStreamParam countParam(&count);
        streamer.Write(countParam);
        for (const T& value : *this) {
          INT item = static_cast<INT>(value);
          TStreamParam itemParam(&item);
          streamer.Write(itemParam);
        }
        return true;
      }
      this->clear();
      INT count = 0;
      TStreamParam countParam(&count);
      streamer.Read(countParam);
      for (INT i = 0; i < count; ++i) {
        INT item = 0;
        TStreamParam itemParam(&item);
        streamer.Read(itemParam);
        this->push_back(static_cast<T>(item));
      }
      return true;
    } catch (TException* failure) {
      delete failure;
      if (!store) this->clear();
      return false;
    }
  }

  // Becomes a copy of `other`; nothing for itself.
  virtual void Assign(const TBaseTypeList& other) {
    if (&other == this) return;
    this->clear();
    this->insert(this->end(), other.begin(), other.end());
  }

  // Appends the values of `other` in order; appending a list to itself doubles it once.
  virtual void Append(const TBaseTypeList& other) {
    auto count = other.size();
    auto it = other.begin();
    for (; count > 0; --count, ++it) this->push_back(*it);
  }
};
