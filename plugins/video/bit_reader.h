#pragma once
// Least-significant-bit-first reader over 32-bit little-endian words. Reads
// past the end yield zeros; the position then counts on, but remaining()
// never goes below zero.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace drev::cinedeck {

class BitReader {
 public:
  // whole_words: a trailing partial word reads as zeros (video packets);
  // otherwise its missing high bytes read as zeros (audio packets).
  BitReader(const uint8_t* data, size_t size, bool whole_words)
      : data_(data),
        next_(data),
        end_(data + (whole_words ? (size & ~size_t(3)) : size)),
        bits_(uint64_t(end_ - data_) * 8) {}

  uint64_t position() const { return uint64_t(next_ - data_) * 8 + zeros_ - uint64_t(avail_); }
  uint64_t remaining() const {
    const uint64_t pos = position();
    return pos >= bits_ ? 0 : bits_ - pos;
  }

  // n from 0 to 32.
  uint32_t Peek(int n) {
    if (avail_ < n) Refill();
    return uint32_t(window_ & ((uint64_t(1) << n) - 1));
  }
  void Drop(int n) {  // n at most what the last Peek made available
    window_ >>= n;
    avail_ -= n;
  }
  uint32_t Read(int n) {
    const uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  uint32_t Bit() { return Read(1); }
  void Skip(uint64_t n) {
    while (n > 0) {
      const int step = n > 32 ? 32 : int(n);
      Read(step);
      n -= uint64_t(step);
      if (position() >= bits_ && n > 0) {  // everything further is zeros
        zeros_ += n;
        return;
      }
    }
  }
  void AlignTo32() { Skip((32 - (position() & 31)) & 31); }

 private:
  void Refill() {
    if (end_ - next_ >= 8) {
      uint64_t w;
      std::memcpy(&w, next_, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      w = __builtin_bswap64(w);
#endif
      window_ |= w << avail_;
      const int bytes = (63 - avail_) >> 3;
      next_ += bytes;
      avail_ += bytes * 8;
      return;
    }
    while (avail_ <= 56) {
      if (next_ < end_)
        window_ |= uint64_t(*next_++) << avail_;
      else
        zeros_ += 8;
      avail_ += 8;
    }
  }

  const uint8_t* data_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t bits_;
  uint64_t window_ = 0;
  int avail_ = 0;
  uint64_t zeros_ = 0;
};

}  // namespace drev::cinedeck
