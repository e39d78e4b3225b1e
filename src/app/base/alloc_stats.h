#pragma once
// Allocation accounting: with VORLEN_ALLOC_STATS on, every global operator new and delete
// is counted against the kind of work the calling thread does. The counting operators
// live in the separate target drev_alloc_operators, which only the program (and the
// accounting tests) link.
#include <cstddef>
#include <cstdint>

namespace drev::engine {

enum AllocTag : uint8_t {
  kAllocOther = 0,    // every thread starts here
  kAllocProduce = 1,  // snapshot production
  kAllocServer = 2,   // server steps
  kAllocRender = 3,   // render worker frames
};
constexpr int kAllocTagCount = 4;

// Turns the switch on when VORLEN_ALLOC_STATS is set, non-empty and not "0...". Called
// once at start-up before worker threads exist; never turned off.
void InitAllocStats();
bool AllocStatsEnabled();
uint8_t SetAllocThreadTag(uint8_t tag);  // returns the previous tag
void RestoreAllocThreadTag(uint8_t saved);

// Sets a tag for a scope and puts the previous one back on every way out.
class AllocTagScope {
 public:
  explicit AllocTagScope(uint8_t tag) : saved_(SetAllocThreadTag(tag)) {}
  ~AllocTagScope() { RestoreAllocThreadTag(saved_); }
  AllocTagScope(const AllocTagScope&) = delete;
  AllocTagScope& operator=(const AllocTagScope&) = delete;

 private:
  uint8_t saved_;
};

struct AllocCounts {
  uint64_t allocations;
  uint64_t bytes;
  uint64_t frees;
};

// Logs "[perf-alloc] produce n=.. b=..KiB f=.. | srv .. | rwork .. | other .. (window)" and
// resets the counters; nothing when the switch is off.
void ReportAllocStats();
// Takes (and resets) the counters, as a report does; for tests and tools.
void TakeAllocCounts(AllocCounts out[kAllocTagCount]);

// Used by the counting operators; no allocation, no locks.
void CountAllocation(size_t bytes);
void CountFree();

// Tests only: flips the switch directly.
void SetAllocStatsEnabledForTest(bool on);

}  // namespace drev::engine
