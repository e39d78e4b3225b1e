#pragma once
// A text copied into a caller's fixed buffer, cut to fit and always ended.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace drev::compat {

// Copies `text` into `out` (room for `capacity` bytes, the end included), cut to fit. An
// empty view may carry no pointer at all, so nothing is copied from it.
inline void CopyTextInto(char* out, size_t capacity, std::string_view text) {
  if (!out || capacity == 0) return;
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  if (n) std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace drev::compat
