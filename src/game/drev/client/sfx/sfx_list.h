#pragma once
// CSFXList: one effect list of the effect manager (one per effect id and one for cameras).
// The list owns its effects: an effect leaves it only to be deleted. A full list never
// refuses an effect; it evicts the entry with the largest age, the lowest index among equal
// ages (index 0 when every age is 0).
#include <cstdint>

class CSpecialFX;

class CSFXList {
 public:
  static constexpr uint32_t kMaxCapacity = 500;

  CSFXList() = default;
  CSFXList(const CSFXList&) = delete;
  CSFXList& operator=(const CSFXList&) = delete;
  // Deletes every effect still held.
  ~CSFXList();

  // Allocates min(capacity, 500) free entries, all ages 0. A list already allocated keeps its
  // entries. When allocation fails the list stays unallocated (the capacity is still set) and
  // refuses every Add; false then.
  bool Create(uint32_t capacity);
  // False for a null effect or an unallocated list. Else the first free entry takes the
  // effect, or the eviction entry's effect is deleted (destructor only) and replaced; age 0.
  bool Add(CSpecialFX* effect);
  // Empties the effect's entry (age 0) without deleting it; false when absent, null or
  // unallocated.
  bool Remove(CSpecialFX* effect);
  // Deletes every effect and frees the entries; capacity 0.
  void Destroy();

  bool IsAllocated() const { return entries_ != nullptr; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t Count() const { return count_; }
  CSpecialFX* Get(uint32_t index) const { return entries_ && index < capacity_ ? entries_[index] : nullptr; }
  uint32_t Age(uint32_t index) const { return ages_ && index < capacity_ ? ages_[index] : 0; }
  // For a manager that ages its entries.
  void SetAge(uint32_t index, uint32_t age) {
    if (ages_ && index < capacity_) ages_[index] = age;
  }

 private:
  CSpecialFX** entries_ = nullptr;
  uint32_t* ages_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
};
