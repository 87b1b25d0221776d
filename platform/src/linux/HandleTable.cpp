// Handle values and the slots behind them.

#include "HandleTable.h"

#include "linux/SystemObjects.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Handle values:
//
//   bits 63..32  slot index + 1 (so no handle is null; 0xFFFFFFFF never occurs)
//   bits 31..2   generation of the slot when the handle was made (never 0)
//   bits  1..0   0, as in every Windows handle value
//
// Closing a handle advances its slot's generation, so the old value names nothing from then on,
// whatever the slot holds later.
constexpr std::uint64_t kGenerationMask = 0x3FFFFFFFu;
static_assert(sizeof(HANDLE) == sizeof(std::uint64_t), "handle values carry a slot and a generation");

void RetireOrKeep(KernelObject* object);

// The table's memory is the system's, not the program's heap (see SystemObjects.h).
using platform_linux::SystemAllocator;
template <class T>
using SystemVector = std::vector<T, SystemAllocator<T>>;

class HandleTable {
 public:
  static HandleTable& Instance() {
    // Never destroyed: handles may be closed by other static objects at exit.
    static HandleTable* table = [] {
      void* block = std::malloc(sizeof(HandleTable));
      if (block == nullptr) std::abort();  // no memory for the table at all: nothing can work
      return new (block) HandleTable;
    }();
    return *table;
  }

  HANDLE Add(KernelObject* object) {
    std::shared_ptr<KernelObject> shared;
    try {
      shared = std::shared_ptr<KernelObject>(object, RetireOrKeep, SystemAllocator<KernelObject>());
    } catch (const std::bad_alloc&) {
      return nullptr;  // the shared pointer's constructor has retired the object
    }
    std::lock_guard<std::mutex> lock(guard);
    std::size_t index = slots.size();
    if (!freeSlots.empty()) {
      index = freeSlots.back();
      freeSlots.pop_back();
    }
    if (index == slots.size()) {
      try {
        slots.emplace_back();
      } catch (const std::bad_alloc&) {
        return nullptr;  // `shared` retires the object once the lock is left
      }
    }
    slots[index].object = std::move(shared);
    return Encode(index, slots[index].generation);
  }

  std::shared_ptr<KernelObject> Find(HANDLE handle) {
    std::size_t index = 0;
    std::uint32_t generation = 0;
    if (!Decode(handle, index, generation)) return nullptr;
    std::lock_guard<std::mutex> lock(guard);
    if (index >= slots.size() || slots[index].generation != generation) return nullptr;
    return slots[index].object;
  }

  bool Remove(HANDLE handle) {
    std::size_t index = 0;
    std::uint32_t generation = 0;
    if (!Decode(handle, index, generation)) return false;
    std::shared_ptr<KernelObject> removed;  // let go of after the table lock
    {
      std::lock_guard<std::mutex> lock(guard);
      if (index >= slots.size() || slots[index].generation != generation || !slots[index].object) return false;
      removed = std::move(slots[index].object);
      slots[index].object.reset();
      const std::uint32_t next = (slots[index].generation + 1) & kGenerationMask;
      slots[index].generation = next == 0 ? 1 : next;
      try {
        freeSlots.push_back(index);
      } catch (const std::bad_alloc&) {
        // The slot stays unused: the table grows instead, which costs memory, not correctness.
      }
    }
    removed.reset();
    RetryWaiting();
    return true;
  }

  void Keep(KernelObject* object) {
    std::lock_guard<std::mutex> lock(guard);
    try {
      waiting.push_back(object);
    } catch (const std::bad_alloc&) {
      // Nothing else can be done with it: it stays allocated, as its owner still uses it.
    }
  }

 private:
  struct Slot {
    std::uint32_t generation = 1;
    std::shared_ptr<KernelObject> object;
  };

  static HANDLE Encode(std::size_t index, std::uint32_t generation) {
    const std::uint64_t value =
        ((static_cast<std::uint64_t>(index) + 1) << 32) | (static_cast<std::uint64_t>(generation) << 2);
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
  }

  static bool Decode(HANDLE handle, std::size_t& index, std::uint32_t& generation) {
    const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    if ((value & 3u) != 0 || (value >> 32) == 0 || (value >> 32) == 0xFFFFFFFFu) return false;
    index = static_cast<std::size_t>((value >> 32) - 1);
    generation = static_cast<std::uint32_t>((value >> 2) & kGenerationMask);
    return generation != 0;
  }

  void RetryWaiting() {
    std::lock_guard<std::mutex> lock(guard);
    std::erase_if(waiting, [](KernelObject* object) { return object->Retire(); });
  }

  std::mutex guard;
  SystemVector<Slot> slots;
  SystemVector<std::size_t> freeSlots;  // closed slots, reused last-freed first
  SystemVector<KernelObject*> waiting;
};

void RetireOrKeep(KernelObject* object) {
  if (!object->Retire()) HandleTable::Instance().Keep(object);
}

}  // namespace

HANDLE AddKernelObject(KernelObject* object) { return HandleTable::Instance().Add(object); }

std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle) { return HandleTable::Instance().Find(handle); }

bool RemoveKernelObject(HANDLE handle) { return HandleTable::Instance().Remove(handle); }
