/*
 * Tallies allocations, bytes and frees per thread tag, apart for those made inside driver calls.
 * The global operators call CountAllocation and CountFree, which pick a counter from the calling
 * thread's own tag and driver depth. ReportAllocStats takes the totals, leaving zeros for the next
 * window, and then has the call sites reported if they are recorded. The counters are shared by
 * all threads with relaxed atomics, so a report is a running tally and not a snapshot of one
 * instant.
 */
#include "app/base/alloc_stats.h"

#include <atomic>

#include "app/base/alloc_sites.h"
#include "app/base/env_config.h"
#include "app/base/log.h"

namespace drev::engine {
namespace {

std::atomic<bool> g_enabled{false};
thread_local uint8_t t_tag = kAllocOther;
// A depth and not a flag, so leaving a nested driver call does not end the outer one.
thread_local int t_driver_depth = 0;

struct TagCounters {
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> frees{0};
};
// [0]: our code's, [1]: made inside a driver call.
TagCounters g_counters[2][kAllocTagCount];

// A tag outside the table is counted under index 0 instead of reaching past the array.
uint8_t CurrentTag() { return t_tag < kAllocTagCount ? t_tag : 0; }
TagCounters& Current() { return g_counters[t_driver_depth > 0 ? 1 : 0][CurrentTag()]; }

// A null out still resets the counters and drops their values. The three exchanges are separate,
// so an allocation in between may put its count in one window and its bytes in the next.
void Take(TagCounters (&from)[kAllocTagCount], AllocCounts* out) {
  for (int i = 0; i < kAllocTagCount; ++i) {
    AllocCounts c{from[i].allocations.exchange(0, std::memory_order_relaxed),
                  from[i].bytes.exchange(0, std::memory_order_relaxed),
                  from[i].frees.exchange(0, std::memory_order_relaxed)};
    if (out) out[i] = c;
  }
}

}  // namespace

void InitAllocStats() {
  if (EnvNotZero("VORLEN_ALLOC_STATS")) {
    g_enabled.store(true, std::memory_order_relaxed);
    // Sites are switched on only along with the counters, because CountAllocation returns before
    // recording when these are off.
    if (EnvNotZero("VORLEN_ALLOC_SITES")) EnableAllocSites(true);
  }
}

bool AllocStatsEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void SetAllocStatsEnabledForTest(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

void SetAllocSitesEnabledForTest(bool on) { EnableAllocSites(on); }

// Hands back the previous tag for RestoreAllocThreadTag, so that tagged scopes can nest.
uint8_t SetAllocThreadTag(uint8_t tag) {
  uint8_t previous = t_tag;
  t_tag = tag;
  return previous;
}

void RestoreAllocThreadTag(uint8_t saved) { t_tag = saved; }

// Enter and leave must pair up on the same thread; a missed leave would book its later allocations
// as the driver's.
void EnterDriverCall() { ++t_driver_depth; }
void LeaveDriverCall() { --t_driver_depth; }

void CountAllocation(size_t bytes) {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  // Skips what the site report or stack walk allocates; CountFree makes the same test.
  if (AllocSitesQuiet()) return;
  const bool driver = t_driver_depth > 0;
  TagCounters& c = g_counters[driver ? 1 : 0][CurrentTag()];
  c.allocations.fetch_add(1, std::memory_order_relaxed);
  c.bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (AllocSitesEnabled()) RecordAllocSite(CurrentTag(), driver);
}

void CountFree() {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  if (AllocSitesQuiet()) return;
  Current().frees.fetch_add(1, std::memory_order_relaxed);
}

void TakeAllocCounts(AllocCounts out[kAllocTagCount], AllocCounts in_driver[kAllocTagCount]) {
  Take(g_counters[0], out);
  Take(g_counters[1], in_driver);
}

void ReportAllocStats() {
  if (!AllocStatsEnabled()) return;
  AllocCounts c[kAllocTagCount], d[kAllocTagCount];
  // Taking resets, so any other caller of TakeAllocCounts shortens the window this line reports.
  TakeAllocCounts(c, d);
  auto kib = [](uint64_t b) { return static_cast<double>(b) / 1024.0; };
  auto n = [](const AllocCounts& x) { return static_cast<unsigned long long>(x.allocations); };
  auto f = [](const AllocCounts& x) { return static_cast<unsigned long long>(x.frees); };
  const AllocCounts& p = c[kAllocProduce];
  const AllocCounts& s = c[kAllocServer];
  const AllocCounts& r = c[kAllocRender];
  const AllocCounts& o = c[kAllocOther];
  LogMessage(0,
             "[perf-alloc] produce n=%llu b=%.1fKiB f=%llu | srv n=%llu b=%.1fKiB f=%llu | "
             "rwork n=%llu b=%.1fKiB f=%llu | other n=%llu b=%.1fKiB f=%llu | in-gl produce n=%llu "
             "srv n=%llu rwork n=%llu b=%.1fKiB other n=%llu b=%.1fKiB (window)",
             n(p), kib(p.bytes), f(p), n(s), kib(s.bytes), f(s), n(r), kib(r.bytes), f(r), n(o), kib(o.bytes), f(o),
             n(d[kAllocProduce]), n(d[kAllocServer]), n(d[kAllocRender]), kib(d[kAllocRender].bytes),
             n(d[kAllocOther]), kib(d[kAllocOther].bytes));
  if (AllocSitesEnabled()) ReportAllocSites();
}

}  // namespace drev::engine
