#pragma once
// Room for a frame's working list that only grows: what is asked for (at least `floor`),
// else twice what it has, so a list growing frame by frame moves seldom and a steady frame
// never allocates.
#include <algorithm>
#include <cstddef>

namespace drev::engine {

template <typename List>
void KeepListRoom(List& list, size_t n, size_t floor = 0) {
  if (list.capacity() < n) list.reserve(std::max({n, floor, 2 * list.capacity()}));
}

}  // namespace drev::engine
