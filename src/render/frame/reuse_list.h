#pragma once
// A growable list whose elements outlive clear(): a cleared list keeps its elements
// constructed (with their own string and array capacity) and hands them out again, reset,
// from Add(). Snapshot lists of records that own memory use it, so that a frame that
// looks like the last one allocates nothing.
#include <cstddef>
#include <vector>

namespace drev::engine {

template <typename T>
class ReuseList {
 public:
  // The next element, reset with its ResetForReuse() (capacity kept).
  T& Add() {
    if (size_ == items_.size()) {
      items_.emplace_back();
    } else {
      items_[size_].ResetForReuse();
    }
    return items_[size_++];
  }
  void clear() { size_ = 0; }
  // Drops the last element (it stays constructed for reuse).
  void pop_back() {
    if (size_ > 0) --size_;
  }
  void reserve(size_t n) {
    if (items_.size() < n) {
      items_.reserve(n);
      while (items_.size() < n) items_.emplace_back();
    }
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return items_.size(); }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T& back() { return items_[size_ - 1]; }
  const T& back() const { return items_[size_ - 1]; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

 private:
  std::vector<T> items_;
  size_t size_ = 0;
};

}  // namespace drev::engine
