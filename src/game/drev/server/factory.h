#pragma once
// CFactory: the pool behind the objects that bodies and AIs create and drop many times a
// level (body states, AI states, strategies, paths, targets, senses, brains). A pooled
// class T takes CFactory<T> as its first base; its pool hands out ready objects (Take)
// and takes them back (Release) and never frees them, so references into pooled objects
// stay valid and a warm pool hands objects out without allocating.
//
// The pool of T is an array of pointers whose first `live` entries are handed out; every
// object's pool index is its position in that array. Taking grows the array to 1, then
// doubles it; releasing swaps the object with the last live one. Server thread only.
//
// Every pool also grows at a level's load to room for the level's characters
// (ReserveFactoryPools): a character holds at most one object of a state, strategy, target
// or path class at a time, so the first of each taken in play (an AI's first investigation)
// makes nothing.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace factory_detail {
using ReserveFn = void (*)(int32_t);
// The pools made in this program, each by its growth function (registered once per class).
inline std::vector<ReserveFn>& Pools() {
  static std::vector<ReserveFn> pools;
  return pools;
}
inline bool RegisterPool(ReserveFn reserve) {
  Pools().push_back(reserve);
  return true;
}
}  // namespace factory_detail

// Grows every pool to at least n objects (at most kMaxReservedPerPool; a larger crowd grows
// its pools as they are used).
constexpr int32_t kMaxReservedPerPool = 64;
inline void ReserveFactoryPools(int32_t n) {
  if (n > kMaxReservedPerPool) n = kMaxReservedPerPool;
  for (factory_detail::ReserveFn reserve : factory_detail::Pools()) reserve(n);
}

template <class T>
class CFactory {
 public:
  virtual ~CFactory() = default;

  // Prepares an object being handed out (the class sets every field to its default).
  virtual void Construct() {}
  // Cleans an object given back (releases what it holds).
  virtual void Destruct() {}
  // Gives the object back to its pool; the holder clears its pointer at the same time.
  virtual void Release() { ReleaseToPool(); }

  // An object of the pool, or null when the pool cannot grow.
  static T* Take() {
    (void)registered_;
    if (capacity_ == 0) {
      if (!Resize(1)) return nullptr;
    } else if (live_ == capacity_) {
      if (capacity_ > INT32_MAX / 2 || !Resize(capacity_ * 2)) return nullptr;
    }
    T* object = array_[live_];
    ++live_;
    static_cast<CFactory<T>*>(object)->Construct();
    return object;
  }

  // Sizes the pool to n objects: a larger pool makes the new ones, a smaller one deletes its
  // free objects past n (none is handed out: a size below the live count is refused).
  static bool Resize(int32_t n) {
    if (n < live_ || n < 0) return false;
    if (limit_ >= 0 && n > limit_) return false;
    if (n == capacity_) return true;
    T** grown = new (std::nothrow) T*[static_cast<size_t>(n)];
    if (!grown) return false;
    const int32_t keep = n < capacity_ ? n : capacity_;
    for (int32_t i = 0; i < keep; ++i) {
      grown[i] = array_[i];
      static_cast<CFactory<T>*>(grown[i])->poolIndex_ = i;
    }
    for (int32_t i = capacity_; i < n; ++i) {
      grown[i] = new T();
      static_cast<CFactory<T>*>(grown[i])->poolIndex_ = i;
    }
    for (int32_t i = n; i < capacity_; ++i) delete array_[i];
    delete[] array_;
    array_ = grown;
    capacity_ = n;
    return true;
  }

  // Grows the pool to at least n objects; never shrinks it.
  static void ReserveAtLeast(int32_t n) {
    if (n > capacity_) Resize(n);
  }

  // Tests: the pool refuses to grow beyond n objects (-1: no limit).
  static void SetGrowthLimitForTests(int32_t n) { limit_ = n; }
  static int32_t LiveCount() { return live_; }
  static int32_t Capacity() { return capacity_; }
  int32_t PoolIndex() const { return poolIndex_; }

 protected:
  void ReleaseToPool() {
    if (!array_ || live_ <= 0) return;
    const int32_t i = poolIndex_;
    // An object already free (released twice) stays where it is.
    if (i < 0 || i >= live_ || static_cast<CFactory<T>*>(array_[i]) != this) return;
    --live_;
    T* self = array_[i];
    T* last = array_[live_];
    array_[i] = last;
    static_cast<CFactory<T>*>(last)->poolIndex_ = i;
    array_[live_] = self;
    poolIndex_ = live_;
    Destruct();
  }

 private:
  int32_t poolIndex_ = -1;
  static inline T** array_ = nullptr;
  static inline int32_t live_ = 0;
  static inline int32_t capacity_ = 0;
  static inline int32_t limit_ = -1;
  static inline const bool registered_ = factory_detail::RegisterPool(&CFactory::ReserveAtLeast);
};

// In a pooled class that also derives from an interface listing Construct, Destruct and
// Release (the states and strategies), names the pool's versions as the class's own.
#define DREV_POOLED(T)                                       \
  void Construct() override;                                 \
  void Destruct() override;                                  \
  void Release() override { CFactory<T>::ReleaseToPool(); }
