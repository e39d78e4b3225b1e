#pragma once
// What a piece of work allocates, counted by the counting allocation operators (linked into
// the test binaries that check for allocation-free paths). What the GL driver allocates inside
// the calls marked as its own (drev::render::MarkDriverCalls) is left out.
#include <cstdint>

#include "app/base/alloc_stats.h"

namespace drev::test {

template <class Work>
uint64_t AllocationsDuring(Work&& work) {
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(true);
  work();
  drev::engine::SetAllocStatsEnabledForTest(false);
  drev::engine::TakeAllocCounts(counts);
  uint64_t n = 0;
  for (const drev::engine::AllocCounts& c : counts) n += c.allocations;
  return n;
}

// False in a binary without the counting operators (where every count reads 0).
inline bool CountingOperatorsLinked() {
  return AllocationsDuring([] {
           int* volatile p = new int(1);
           delete p;
         }) > 0;
}

}  // namespace drev::test
