#pragma once
// Allocation accounting: with VORLEN_ALLOC_STATS on, every global operator new and delete
// is counted against the kind of work the calling thread does. The counting operators
// live in the separate target drev_alloc_operators, which only the program (and the
// accounting tests) link.
//
// What is allocated while a call into the GL driver is in progress on the thread (the GL
// table marks its calls when the accounting is on) is counted apart, per tag, as the
// driver's: llvmpipe compiles shaders with LLVM inside our process, and LLVM's C++
// allocations reach these operators, though they are not made by our code. A hardware
// driver's own allocations never come here.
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

// Turns the switch on when VORLEN_ALLOC_STATS is set, non-empty and not "0...", and the
// call-site record with it when VORLEN_ALLOC_SITES is too. Called once at start-up before
// worker threads exist; never turned off.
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

// Marks a call into the GL driver on this thread (nestable); what is allocated and freed
// meanwhile counts as the driver's.
void EnterDriverCall();
void LeaveDriverCall();
class DriverCallScope {
 public:
  DriverCallScope() { EnterDriverCall(); }
  ~DriverCallScope() { LeaveDriverCall(); }
  DriverCallScope(const DriverCallScope&) = delete;
  DriverCallScope& operator=(const DriverCallScope&) = delete;
};

struct AllocCounts {
  uint64_t allocations;
  uint64_t bytes;
  uint64_t frees;
};

// Logs "[perf-alloc] produce n=.. b=..KiB f=.. | srv .. | rwork .. | other .. | in-gl
// produce n=.. srv n=.. rwork n=.. b=..KiB other n=.. b=..KiB (window)" (the tags' counts
// are our code's, what was allocated inside driver calls follows) and resets the counters; with the call-site record on,
// the window's most frequent call sites per tag follow as "[perf-alloc-site]" lines.
// Nothing when the switch is off.
void ReportAllocStats();
// Takes (and resets) the counters, as a report does; for tests and tools. `in_driver`,
// when given, receives what was allocated inside driver calls; without it those are
// dropped with the rest.
void TakeAllocCounts(AllocCounts out[kAllocTagCount], AllocCounts in_driver[kAllocTagCount] = nullptr);

// Used by the counting operators; no allocation, no locks.
void CountAllocation(size_t bytes);
void CountFree();

// Tests only: flips the switches directly.
void SetAllocStatsEnabledForTest(bool on);
void SetAllocSitesEnabledForTest(bool on);

}  // namespace drev::engine
