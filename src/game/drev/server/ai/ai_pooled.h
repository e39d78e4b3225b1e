#pragma once
// AIPooled<T>: the pool behind the objects an AI takes and drops many times a level
// (states, targets, sense managers, sense records and recorders, paths, brains). A pooled
// class T takes AIPooled<T> as its first base; Take hands out a ready object (Construct
// run), Release gives it back (Destruct run); objects live until the process ends, so a
// warm pool hands objects out without allocating.
//
// The game's shared pool template (CFactory, combat and bodies) is used when it is there;
// until then this header carries a pool with the same operations.
#include <cstddef>
#include <cstdint>
#include <new>

#if __has_include("factory.h")
#include "factory.h"
template <class T>
using AIPooled = CFactory<T>;
#define DREV_AI_POOL_RELEASE(T) CFactory<T>::ReleaseToPool()
#else
template <class T>
class AIPooled {
 public:
  virtual ~AIPooled() = default;
  virtual void Construct() {}
  virtual void Destruct() {}
  virtual void Release() { ReleaseToPool(); }

  // An object of the pool, or null when the pool cannot grow.
  static T* Take() {
    if (capacity_ == 0) {
      if (!Resize(1)) return nullptr;
    } else if (live_ == capacity_) {
      if (capacity_ > INT32_MAX / 2 || !Resize(capacity_ * 2)) return nullptr;
    }
    T* object = array_[live_++];
    static_cast<AIPooled<T>*>(object)->Construct();
    return object;
  }
  static bool Resize(int32_t n) {
    if (n < live_ || n < 0) return false;
    if (n == capacity_) return true;
    T** grown = new (std::nothrow) T*[static_cast<size_t>(n)];
    if (!grown) return false;
    for (int32_t i = 0; i < capacity_; ++i) grown[i] = array_[i];
    for (int32_t i = capacity_; i < n; ++i) {
      grown[i] = new T();
      static_cast<AIPooled<T>*>(grown[i])->poolIndex_ = i;
    }
    delete[] array_;
    array_ = grown;
    capacity_ = n;
    return true;
  }
  static int32_t LiveCount() { return live_; }
  static int32_t Capacity() { return capacity_; }
  int32_t PoolIndex() const { return poolIndex_; }

 protected:
  void ReleaseToPool() {
    if (!array_ || live_ <= 0) return;
    const int32_t i = poolIndex_;
    if (i < 0 || i >= live_ || static_cast<AIPooled<T>*>(array_[i]) != this) return;
    --live_;
    T* self = array_[i];
    T* last = array_[live_];
    array_[i] = last;
    static_cast<AIPooled<T>*>(last)->poolIndex_ = i;
    array_[live_] = self;
    poolIndex_ = live_;
    Destruct();
  }

 private:
  int32_t poolIndex_ = -1;
  static inline T** array_ = nullptr;
  static inline int32_t live_ = 0;
  static inline int32_t capacity_ = 0;
};
#define DREV_AI_POOL_RELEASE(T) AIPooled<T>::ReleaseToPool()
#endif

// A pooled class that also derives from an interface listing Construct, Destruct and
// Release (the states) names the pool's versions as its own with this.
#define DREV_AI_POOLED(T)       \
  void Construct() override;    \
  void Destruct() override;     \
  void Release() override { DREV_AI_POOL_RELEASE(T); }
