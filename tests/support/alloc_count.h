#pragma once
// Our own allocations around one piece of work, for tests of warm paths that must make none.
// The counting operators of app/base must be linked into the test binary.
#include <cstdint>

#include "app/base/alloc_stats.h"

namespace drev::test {

// Allocations made on every thread tag while `work` runs (those inside driver calls are
// left out); the counters are reset before and after.
template <class Work>
uint64_t AllocationsDuring(Work&& work) {
  engine::AllocCounts counts[engine::kAllocTagCount];
  engine::TakeAllocCounts(counts);
  engine::SetAllocStatsEnabledForTest(true);
  work();
  engine::SetAllocStatsEnabledForTest(false);
  engine::TakeAllocCounts(counts);
  uint64_t total = 0;
  for (const engine::AllocCounts& c : counts) total += c.allocations;
  return total;
}

}  // namespace drev::test
