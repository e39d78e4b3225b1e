/*
 * Keeps effects in a fixed array of slots, with a second array holding each slot's age at the same
 * index. Create must come before Add, which refuses everything until then. Add and Remove both
 * search from slot 0, and the destructor goes through Destroy.
 */
#include "drev/client/sfx/sfx_list.h"

#include <algorithm>
#include <new>

#include "drev/client/sfx/special_fx.h"

CSFXList::~CSFXList() { Destroy(); }

bool CSFXList::Create(uint32_t capacity) {
  if (entries_) return true;
  capacity_ = std::min(capacity, kMaxCapacity);
  count_ = 0;
  entries_ = new (std::nothrow) CSpecialFX*[capacity_]();
  ages_ = entries_ ? new (std::nothrow) uint32_t[capacity_]() : nullptr;
  if (!ages_) {
    delete[] entries_;
    entries_ = nullptr;
    return false;
  }
  return true;
}

bool CSFXList::Add(CSpecialFX* effect) {
  if (!effect || !entries_ || capacity_ == 0) return false;
  for (uint32_t i = 0; i < capacity_; ++i) {
    if (!entries_[i]) {
      entries_[i] = effect;
      ages_[i] = 0;
      ++count_;
      return true;
    }
  }
  // The strict comparison keeps the first of equal ages: 3, 7, 7 evicts index 1. The count stays
  // as it is, since one effect replaces another.
  uint32_t evict = 0;
  for (uint32_t i = 1; i < capacity_; ++i) {
    if (ages_[i] > ages_[evict]) evict = i;
  }
  delete entries_[evict];
  entries_[evict] = effect;
  ages_[evict] = 0;
  return true;
}

bool CSFXList::Remove(CSpecialFX* effect) {
  if (!effect || !entries_) return false;
  for (uint32_t i = 0; i < capacity_; ++i) {
    if (entries_[i] == effect) {
      entries_[i] = nullptr;
      ages_[i] = 0;
      if (count_ > 0) --count_;
      return true;
    }
  }
  return false;
}

void CSFXList::Destroy() {
  if (entries_) {
    for (uint32_t i = 0; i < capacity_; ++i) delete entries_[i];
  }
  delete[] entries_;
  delete[] ages_;
  // Null pointers let Create allocate again and make a second Destroy harmless.
  entries_ = nullptr;
  ages_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}
