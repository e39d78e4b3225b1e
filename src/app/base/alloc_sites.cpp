/*
 * Files counted allocations by call stack in a fixed table, so that many threads can record at
 * once without a lock. RecordAllocSite walks the stack, hashes it with the thread tag and driver
 * flag, and claims or finds a slot by that key. ReportAllocSites drains the counts, frees idle
 * slots and turns addresses into names only for the sites it prints. A thread-local quiet flag
 * keeps both from counting their own allocations. EnableAllocSites has to prepare the stack walker
 * before the first record.
 */
#include "app/base/alloc_sites.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef DREV_HAVE_LIBBACKTRACE
#include <backtrace.h>
#else
#include <execinfo.h>
#endif

#include "app/base/alloc_stats.h"
#include "app/base/log.h"

namespace drev::engine {
namespace {

constexpr int kDepth = 14;           // return addresses kept per site
constexpr size_t kSlots = 1u << 15;  // sites told apart (a power of two)
// A key that finds no slot within this many neighbours is not filed; its allocation goes to
// g_lost.
constexpr int kProbes = 64;
constexpr int kTopPerGroup = 8;
constexpr int kShownFrames = 4;

// A thread owns the slot once it swaps its key in for 0. The plain fields are then written by that
// thread alone and may be read by the report only after ready is seen true. Other threads with the
// same key may raise count before that.
struct Site {
  std::atomic<uint64_t> key{0};  // 0: free
  std::atomic<bool> ready{false};
  uint8_t tag = 0;
  bool driver = false;
  int depth = 0;
  uintptr_t pcs[kDepth] = {};
  std::atomic<uint64_t> count{0};
};

Site g_sites[kSlots];
std::atomic<uint64_t> g_lost{0};
std::atomic<bool> g_on{false};
// Per thread, so one thread's report does not stop the others from being counted.
thread_local bool t_quiet = false;

struct Capture {
  uintptr_t pcs[kDepth];
  int n = 0;
};

#ifdef DREV_HAVE_LIBBACKTRACE
backtrace_state* g_state = nullptr;

void SilentError(void*, const char*, int) {}

// A non-zero return ends the walk, here once the capture holds kDepth addresses.
int OnFrame(void* data, uintptr_t pc) {
  auto* c = static_cast<Capture*>(data);
  if (c->n >= kDepth) return 1;
  c->pcs[c->n++] = pc;
  return 0;
}

void CaptureStack(Capture& c) { backtrace_simple(g_state, 1, OnFrame, SilentError, &c); }
#else
void CaptureStack(Capture& c) {
  // One entry more than is kept, because the innermost frame, this function's own, is dropped
  // below.
  void* frames[kDepth + 1];
  const int n = ::backtrace(frames, kDepth + 1);
  // A return address points just past the call and may already belong to the next source line; one
  // byte less falls inside the call itself.
  for (int i = 1; i < n && c.n < kDepth; ++i) c.pcs[c.n++] = reinterpret_cast<uintptr_t>(frames[i]) - 1;
}
#endif

// Tag and driver flag seed the hash, so one stack reached under two tags makes two sites. Tag 2
// inside a driver call, for example, mixes in (2 << 1) ^ 1 = 5.
uint64_t Hash(const Capture& c, uint8_t tag, bool driver) {
  uint64_t h = 1469598103934665603ull ^ (uint64_t(tag) << 1) ^ uint64_t(driver);
  for (int i = 0; i < c.n; ++i) {
    h ^= c.pcs[i];
    h *= 1099511628211ull;
    // Folds high bits down, since the slot index is taken from the low bits only.
    h ^= h >> 29;
  }
  // Keeps the key from being 0, the mark of a free slot.
  return h | 1;
}

// One line of a site: the innermost frames that are not the allocator's or the standard
// library's, outermost last.
struct Frame {
  std::string function;
  std::string where;
};

// Shortens a symbol to its qualified name: "a::(anonymous namespace)::F(int)" becomes "a::F". Null
// gives an empty string, which Hidden then rejects.
std::string Demangled(const char* name) {
  if (!name) return {};
  std::string out = name;
  if (name[0] == '_' && name[1] == 'Z') {
    int status = 0;
    if (char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status)) {
      out = d;
      std::free(d);
    }
  }
  // Has to come before the cut at the first parenthesis, which would otherwise end the name at the
  // anonymous namespace. 23 is the length of the erased text.
  for (size_t at; (at = out.find("(anonymous namespace)::")) != std::string::npos;) out.erase(at, 23);
  if (const size_t paren = out.find('('); paren != std::string::npos && paren > 0) out.resize(paren);
  if (out.size() > 110) out = out.substr(0, 107) + "...";
  return out;
}

// Tests prefixes only, and treats a nameless frame as hidden too. "void std::" is listed apart
// because demangled template functions begin with their return type.
bool Hidden(const std::string& f) {
  static const char* const kPrefixes[] = {"std::", "__gnu_cxx::", "void std::", "operator new", "operator delete",
                                          "drev::engine::CountAllocation", "drev::engine::RecordAllocSite",
                                          "AllocateOrThrow", "__cxa_", "malloc"};
  for (const char* p : kPrefixes)
    if (f.rfind(p, 0) == 0) return true;
  return f.empty();
}

// Gives the module's file name and the offset from its load address, which stays the same between
// runs even when the module is loaded elsewhere; "?" when no module holds the address.
std::string Library(uintptr_t pc) {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(pc), &info) || !info.dli_fname) return "?";
  const char* base = std::strrchr(info.dli_fname, '/');
  char text[160];
  std::snprintf(text, sizeof text, "%s+0x%lx", base ? base + 1 : info.dli_fname,
                static_cast<unsigned long>(pc - reinterpret_cast<uintptr_t>(info.dli_fbase)));
  return text;
}

#ifdef DREV_HAVE_LIBBACKTRACE
struct PcFrames {
  std::vector<Frame>* out;
};

// Called once per inlined function at the address; returning 0 asks for the next one.
int OnPcInfo(void* data, uintptr_t, const char* filename, int lineno, const char* function) {
  auto* p = static_cast<PcFrames*>(data);
  if (!function) return 0;
  Frame f{Demangled(function), {}};
  if (filename) {
    const char* base = std::strrchr(filename, '/');
    f.where = std::string(base ? base + 1 : filename) + ":" + std::to_string(lineno);
  }
  p->out->push_back(std::move(f));
  return 0;
}

void OnSymbol(void* data, uintptr_t, const char* symname, uintptr_t, uintptr_t) {
  if (symname) *static_cast<std::string*>(data) = Demangled(symname);
}
#endif

// The frames of one return address, innermost first (inlined calls included).
std::vector<Frame> FramesOf(uintptr_t pc) {
  std::vector<Frame> frames;
#ifdef DREV_HAVE_LIBBACKTRACE
  PcFrames p{&frames};
  backtrace_pcinfo(g_state, pc, OnPcInfo, SilentError, &p);
  // Without debug information the symbol table still may name the function, and failing that the
  // module and offset stand in for the name.
  if (frames.empty()) {
    std::string name;
    backtrace_syminfo(g_state, pc, OnSymbol, SilentError, &name);
    frames.push_back({name.empty() ? Library(pc) : name, name.empty() ? std::string() : Library(pc)});
  }
#else
  Dl_info info{};
  std::string name = ::dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_sname ? Demangled(info.dli_sname) : "";
  frames.push_back({name.empty() ? Library(pc) : name, name.empty() ? std::string() : Library(pc)});
#endif
  return frames;
}

// Hidden frames don't use up the kShownFrames limit, which is why many more addresses are stored
// than shown. A result reads like "Grow (list.cpp:40) < Load (map.cpp:12)", the callee first.
std::string Describe(const Site& s) {
  std::string text;
  int shown = 0;
  for (int i = 0; i < s.depth && shown < kShownFrames; ++i) {
    for (const Frame& f : FramesOf(s.pcs[i])) {
      if (Hidden(f.function) || shown >= kShownFrames) continue;
      if (!text.empty()) text += " < ";
      text += f.function;
      if (!f.where.empty()) text += " (" + f.where + ")";
      ++shown;
    }
  }
  return text.empty() ? "(no frames)" : text;
}

const char* TagName(uint8_t tag) {
  switch (tag) {
    case kAllocProduce: return "produce";
    case kAllocServer: return "srv";
    case kAllocRender: return "rwork";
    default: return "other";
  }
}

}  // namespace

void EnableAllocSites(bool on) {
#ifdef DREV_HAVE_LIBBACKTRACE
  // Created once and kept when recording is switched off and on again. It must exist before g_on
  // is set, as CaptureStack uses it unchecked; the 1 asks for a state that several threads may
  // share.
  if (on && !g_state) g_state = backtrace_create_state(nullptr, 1, SilentError, nullptr);
#else
  if (on) {
    void* frame[1];
    ::backtrace(frame, 1);  // loads the unwinder before the first counted call
  }
#endif
  g_on.store(on, std::memory_order_relaxed);
}

bool AllocSitesEnabled() { return g_on.load(std::memory_order_relaxed); }

bool AllocSitesQuiet() { return t_quiet; }

void RecordAllocSite(uint8_t tag, bool driver) {
  if (t_quiet) return;
  Capture c;
  // The walk may allocate, and that would come back here through operator new; the flag breaks the
  // recursion.
  t_quiet = true;
  CaptureStack(c);
  t_quiet = false;
  const uint64_t key = Hash(c, tag, driver);
  for (int probe = 0; probe < kProbes; ++probe) {
    // Linear probing from the key's low bits; the mask wraps slot 32767 round to slot 0.
    Site& s = g_sites[(key + uint64_t(probe)) & (kSlots - 1)];
    uint64_t seen = s.key.load(std::memory_order_acquire);
    if (seen == 0) {
      // When another thread wins the slot, the failed exchange leaves the winner's key in seen. If
      // it is the same site, the test below counts it there; otherwise the probe moves on.
      if (s.key.compare_exchange_strong(seen, key, std::memory_order_acq_rel)) {
        s.tag = tag;
        s.driver = driver;
        s.depth = c.n;
        std::copy(c.pcs, c.pcs + c.n, s.pcs);
        // Published last, with release order, so a report that sees ready also sees the tag, depth
        // and addresses.
        s.ready.store(true, std::memory_order_release);
        s.count.fetch_add(1, std::memory_order_relaxed);
        return;
      }
    }
    if (seen == key) {
      s.count.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  g_lost.fetch_add(1, std::memory_order_relaxed);
}

void ReportAllocSites() {
  // Covers the whole report, whose vectors, strings and log lines would otherwise add sites to the
  // table being read.
  t_quiet = true;
  struct Taken {
    uint64_t count;
    const Site* site;
  };
  // A site not seen in the window gives its slot up (start-up fills the table with sites
  // that never come again). A site probed past a freed slot may then be filed twice: the
  // report adds such twins up.
  std::vector<std::pair<uint64_t, Taken>> seen;
  for (Site& s : g_sites) {
    if (!s.ready.load(std::memory_order_acquire)) continue;
    // Reads and zeroes in one step, so an allocation arriving meanwhile lands in this window or
    // the next but is not lost.
    const uint64_t n = s.count.exchange(0, std::memory_order_relaxed);
    if (n) {
      seen.push_back({s.key.load(std::memory_order_relaxed), {n, &s}});
    } else {
      // Ready falls before the key is freed. The other way round, a thread could claim the slot
      // and publish it, only to have its ready flag cleared here.
      s.ready.store(false, std::memory_order_relaxed);
      s.key.store(0, std::memory_order_release);
    }
  }
  // Sorting by key puts twins side by side for the merge below: counts of 30 and 12 under one key
  // become a single entry of 42.
  std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Taken> groups[kAllocTagCount][2];
  for (size_t i = 0; i < seen.size();) {
    Taken t = seen[i].second;
    size_t j = i + 1;
    for (; j < seen.size() && seen[j].first == seen[i].first; ++j) t.count += seen[j].second.count;
    groups[t.site->tag < kAllocTagCount ? t.site->tag : 0][t.site->driver ? 1 : 0].push_back(t);
    i = j;
  }
  for (uint8_t tag : {kAllocProduce, kAllocServer, kAllocRender, kAllocOther}) {
    for (int driver = 0; driver < 2; ++driver) {
      std::vector<Taken>& g = groups[tag][driver];
      std::sort(g.begin(), g.end(), [](const Taken& a, const Taken& b) { return a.count > b.count; });
      uint64_t rest = 0;
      for (size_t i = 0; i < g.size(); ++i) {
        // The list is sorted by falling count, so the tail is summed into one line: of 11 sites, 8
        // are printed and 3 go to the rest.
        if (i >= size_t(kTopPerGroup)) {
          rest += g[i].count;
          continue;
        }
        LogMessage(0, "[perf-alloc-site] %s%s n=%llu %s", TagName(tag), driver ? " in-gl" : "",
                   static_cast<unsigned long long>(g[i].count), Describe(*g[i].site).c_str());
      }
      if (rest)
        LogMessage(0, "[perf-alloc-site] %s%s n=%llu (%zu other sites)", TagName(tag), driver ? " in-gl" : "",
                   static_cast<unsigned long long>(rest), g.size() - size_t(kTopPerGroup));
    }
  }
  if (const uint64_t lost = g_lost.exchange(0, std::memory_order_relaxed))
    LogMessage(0, "[perf-alloc-site] unfiled n=%llu (the site table was full)",
               static_cast<unsigned long long>(lost));
  t_quiet = false;
}

}  // namespace drev::engine
