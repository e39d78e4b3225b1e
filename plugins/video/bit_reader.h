#pragma once
// Least-significant-bit-first reader over 32-bit little-endian words. Reads
// past the end yield zeros; the position then counts on, but remaining()
// never goes below zero.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
#define CINEDECK_INLINE inline __attribute__((always_inline))
#define CINEDECK_NOINLINE __attribute__((noinline))
#define CINEDECK_LAMBDA_INLINE __attribute__((always_inline))
#else
#define CINEDECK_INLINE inline
#define CINEDECK_NOINLINE
#define CINEDECK_LAMBDA_INLINE
#endif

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

  CINEDECK_INLINE uint64_t position() const { return loaded_ - uint64_t(avail_); }
  // The bytes read (beyond them everything reads as zeros).
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_t(end_ - data_); }
  uint64_t remaining() const {
    const uint64_t pos = position();
    return pos >= bits_ ? 0 : bits_ - pos;
  }

  // n from 0 to 32.
  CINEDECK_INLINE uint32_t Peek(int n) {
    Need(n);
    return uint32_t(window_ & ((uint64_t(1) << n) - 1));
  }
  // Makes at least n bits (n up to 56) available to Window() and Drop().
  CINEDECK_INLINE void Need(int n) {
    if (avail_ < n) Refill();
  }
  // The available bits, the next one in bit 0.
  CINEDECK_INLINE uint64_t Window() const { return window_; }
  CINEDECK_INLINE void Drop(int n) {  // n at most what Need or Peek made available
    window_ >>= n;
    avail_ -= n;
  }
  CINEDECK_INLINE uint32_t Read(int n) {
    const uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  CINEDECK_INLINE uint32_t Bit() { return Read(1); }
  void Skip(uint64_t n) {
    while (n > 0) {
      const int step = n > 32 ? 32 : int(n);
      Read(step);
      n -= uint64_t(step);
      if (position() >= bits_ && n > 0) {  // everything further is zeros
        loaded_ += n;
        return;
      }
    }
  }
  void AlignTo32() { Skip((32 - (position() & 31)) & 31); }
  // Moves to an absolute bit position; past the end everything reads as zeros.
  void SeekTo(uint64_t bit) {
    const uint64_t size = uint64_t(end_ - data_);
    window_ = 0;
    avail_ = 0;
    if ((bit >> 3) >= size) {
      next_ = end_;
      loaded_ = bit;
      return;
    }
    next_ = data_ + (bit >> 3);
    loaded_ = bit & ~uint64_t(7);
    Need(8);
    Drop(int(bit & 7));
  }

 private:
  CINEDECK_INLINE void Refill() {
    if (end_ - next_ >= 8) [[likely]] {
      uint64_t w;
      std::memcpy(&w, next_, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      w = __builtin_bswap64(w);
#endif
      window_ |= w << avail_;
      const int bytes = (63 - avail_) >> 3;
      next_ += bytes;
      avail_ += bytes * 8;
      loaded_ += uint64_t(bytes) * 8;
      return;
    }
    while (avail_ <= 56) {
      if (next_ < end_) window_ |= uint64_t(*next_++) << avail_;
      avail_ += 8;
      loaded_ += 8;
    }
  }

  const uint8_t* data_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t bits_;
  uint64_t window_ = 0;
  int avail_ = 0;
  uint64_t loaded_ = 0;  // bits taken into the window so far (zeros past the end included)
};

}  // namespace drev::cinedeck
