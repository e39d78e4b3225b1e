#pragma once
// The slot number of a virtual member function, counted as the engine interfaces count
// them: the destructor is slot 0 and the first declared function slot 1. Reads the
// Itanium C++ ABI form of a pointer to a virtual member (1 + the byte offset into the
// table), in which the destructor takes two entries.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace drev::test {

template <typename MemberFn>
long InterfaceSlot(MemberFn fn) {
  struct Raw {
    uintptr_t ptr;
    ptrdiff_t adjust;
  } raw;
  static_assert(sizeof(MemberFn) == sizeof(Raw), "not a pointer to a member function");
  std::memcpy(&raw, &fn, sizeof raw);
  if ((raw.ptr & 1) == 0) return -1;  // not virtual
  const long entry = static_cast<long>((raw.ptr - 1) / sizeof(void*));
  return entry - 1;  // the two destructor entries count as slot 0
}

}  // namespace drev::test
