#pragma once
// One world's object records: 65536 slots with generations, a dense live list, an
// allocation cursor that rotates through an index range, and deferred removal.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/server/kr_object.h"

namespace drev::compat {

class ObjectTable {
 public:
  static constexpr uint32_t kSlotCount = 65536;
  static constexpr uint16_t kWorldObjectIndex = 0xFFFE;  // never allocated
  // Called with created 1 on Allocate and 0 when FlushRemovals frees the object.
  using CreateRemoveHook = void (*)(KRObject* object, ObjectHandle handle, int created, void* user);

  ObjectTable();
  ~ObjectTable();
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  // 0 when the range is full.
  ObjectHandle Allocate(uint8_t type, const char* name, const KRVector* position, const KRRotation* rotation);
  // Replicated creation at a given slot and generation; null when taken or reserved.
  KRObject* AllocateAt(uint16_t index, uint16_t generation, uint8_t type, const char* name);
  KRObject* Lookup(ObjectHandle handle) const {
    uint16_t index = HandleIndex(handle);
    if (index == 0) return nullptr;
    const Slot& s = slots_[index];
    return s.object && s.generation == HandleGeneration(handle) ? s.object : nullptr;
  }
  ObjectHandle HandleOf(const KRObject* object) const {
    if (!object || object->slotIndex == 0 || object->slotIndex == 0xFFFF) return 0;
    return MakeObjectHandle(object->slotIndex, slots_[object->slotIndex].generation);
  }
  ObjectHandle HandleAtIndex(uint32_t index) const;
  // Asks for the handle's slot to be brought into the cache (a walk over scattered handles).
  void PrefetchSlot(ObjectHandle handle) const { __builtin_prefetch(&slots_[HandleIndex(handle)]); }
  // Queues the object; it stays resolvable until FlushRemovals.
  void Remove(ObjectHandle handle);
  void FlushRemovals();
  void ForEachObject(const std::function<void(KRObject*)>& fn) const;
  uint64_t GetObjectCount() const { return liveCount_; }
  uint64_t GetChangeCount() const { return changeCount_; }
  // A number no other table of this process has had: a cache keyed by a table's address
  // and change count alone takes a table made where a destroyed one stood for that one.
  uint64_t Serial() const { return serial_; }
  void SetIndexRange(uint16_t low, uint16_t high);
  uint16_t RangeLow() const { return rangeLow_; }
  uint16_t RangeHigh() const { return rangeHigh_; }
  uint16_t Cursor() const { return cursor_; }
  void SetCreateRemoveHook(CreateRemoveHook hook, void* user);
  // Forgets all objects without freeing them (a freshly constructed table only).
  void Reset();
  // Frees all objects; generations and the range stay.
  void Clear();
  uint32_t FindContainersAtPoint(const KRVector& point, ObjectHandle* handles, uint32_t capacity) const;
  uint32_t FindContainersTouchingBox(const KRVector& centre, const KRVector& half, ObjectHandle* handles,
                                     uint32_t capacity) const;
  const std::vector<KRObject*>& LiveList() const { return liveList_; }
  // Keeps up to n records of removed objects, with the storage of their texts and lists,
  // for the next objects made, and makes records until n wait, each with room for a
  // model's texts; 0 (the start) keeps none.
  void KeepRemovedRecords(size_t n);
  size_t KeptRecordCount() const { return kept_.size(); }

 private:
  struct Slot {
    KRObject* object = nullptr;
    uint16_t generation = 0;
    uint32_t liveIndex = 0;
  };
  void Place(KRObject* object, uint16_t index);
  KRObject* NewRecord();
  void Retire(KRObject* object);
  static void Poison(KRObject* object);
  static void Unpoison(KRObject* object);

  std::unique_ptr<Slot[]> slots_;
  std::vector<KRObject*> liveList_;
  std::vector<KRObject*> pending_;  // most recent last; walked newest first
  uint16_t cursor_ = 1;
  uint64_t liveCount_ = 0;
  uint64_t changeCount_ = 0;
  uint64_t serial_ = 0;
  uint16_t rangeLow_ = 1;
  uint16_t rangeHigh_ = 0xFFFE;
  std::vector<KRObject*> kept_;  // records of removed objects, cleared, for the next ones
  size_t keepLimit_ = 0;
  CreateRemoveHook hook_ = nullptr;
  void* hookUser_ = nullptr;
};

}  // namespace drev::compat
