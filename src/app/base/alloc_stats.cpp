#include "app/base/alloc_stats.h"

#include <atomic>

#include "app/base/env_config.h"
#include "app/base/log.h"

namespace drev::engine {
namespace {

std::atomic<bool> g_enabled{false};
thread_local uint8_t t_tag = kAllocOther;

struct TagCounters {
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> frees{0};
};
TagCounters g_counters[kAllocTagCount];

TagCounters& Current() { return g_counters[t_tag < kAllocTagCount ? t_tag : 0]; }

}  // namespace

void InitAllocStats() {
  if (EnvNotZero("VORLEN_ALLOC_STATS")) g_enabled.store(true, std::memory_order_relaxed);
}

bool AllocStatsEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void SetAllocStatsEnabledForTest(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

uint8_t SetAllocThreadTag(uint8_t tag) {
  uint8_t previous = t_tag;
  t_tag = tag;
  return previous;
}

void RestoreAllocThreadTag(uint8_t saved) { t_tag = saved; }

void CountAllocation(size_t bytes) {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  TagCounters& c = Current();
  c.allocations.fetch_add(1, std::memory_order_relaxed);
  c.bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void CountFree() {
  if (!g_enabled.load(std::memory_order_relaxed)) return;
  Current().frees.fetch_add(1, std::memory_order_relaxed);
}

void TakeAllocCounts(AllocCounts out[kAllocTagCount]) {
  for (int i = 0; i < kAllocTagCount; ++i) {
    out[i].allocations = g_counters[i].allocations.exchange(0, std::memory_order_relaxed);
    out[i].bytes = g_counters[i].bytes.exchange(0, std::memory_order_relaxed);
    out[i].frees = g_counters[i].frees.exchange(0, std::memory_order_relaxed);
  }
}

void ReportAllocStats() {
  if (!AllocStatsEnabled()) return;
  AllocCounts c[kAllocTagCount];
  TakeAllocCounts(c);
  auto kib = [](uint64_t b) { return static_cast<double>(b) / 1024.0; };
  const AllocCounts& p = c[kAllocProduce];
  const AllocCounts& s = c[kAllocServer];
  const AllocCounts& r = c[kAllocRender];
  const AllocCounts& o = c[kAllocOther];
  LogMessage(0,
             "[perf-alloc] produce n=%llu b=%.1fKiB f=%llu | srv n=%llu b=%.1fKiB f=%llu | "
             "rwork n=%llu b=%.1fKiB f=%llu | other n=%llu b=%.1fKiB f=%llu (window)",
             (unsigned long long)p.allocations, kib(p.bytes), (unsigned long long)p.frees,
             (unsigned long long)s.allocations, kib(s.bytes), (unsigned long long)s.frees,
             (unsigned long long)r.allocations, kib(r.bytes), (unsigned long long)r.frees,
             (unsigned long long)o.allocations, kib(o.bytes), (unsigned long long)o.frees);
}

}  // namespace drev::engine
