#pragma once
// The allocations a piece of work makes, counted by the engine's allocation statistics
// (the benchmark links drev_alloc_operators): switched on, tagged, taken, switched off.
#include <cstdint>
#include <functional>

#include "app/base/alloc_stats.h"

namespace drev::bench {

inline uint64_t CountedAllocations(const std::function<void()>& work) {
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  {
    drev::engine::AllocTagScope tag(drev::engine::kAllocProduce);
    work();
  }
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  return counts[drev::engine::kAllocProduce].allocations;
}

}  // namespace drev::bench
