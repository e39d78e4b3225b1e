#include "engine/server/hstring.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "app/base/log.h"

struct HStringRecord {
  uint32_t tag;
  std::string text;
  int32_t references;  // guarded by the registry mutex
};

namespace drev::compat {
namespace {

constexpr uint32_t kLiveTag = 0x48535452;
constexpr uint32_t kMaxWarnings = 16;

// Freed records wait in a ring before they are used again (with their text's storage and
// their set node), so making and freeing strings in steady play allocates nothing; a stale
// handle stays refused until at least kMinAge later frees have passed, longer than the
// allocator's own reuse of a freed block would keep it.
constexpr size_t kSpareRing = 256;
constexpr size_t kMinAge = 64;

struct Registry {
  using LiveSet = std::unordered_set<const HStringRecord*>;
  std::mutex mutex;
  LiveSet live;
  HStringRecord* spare[kSpareRing] = {};
  size_t spareFirst = 0, spareCount = 0;
  std::vector<LiveSet::node_type> spareNodes;
  Registry() { spareNodes.reserve(kSpareRing); }
};

Registry& Reg() {
  static Registry* r = new Registry();  // outlives every static destructor that frees strings
  return *r;
}

std::atomic<uint32_t> g_rejections{0};

void Reject(const char* operation, const void* handle) {
  if (g_rejections.fetch_add(1) < kMaxWarnings) {
    LogMessage(1, "[F1325r2] %s: stale/invalid HSTRING %p ignored (double free or use-after-free)", operation,
               handle);
  }
}

}  // namespace

HSTRING StringCreate(const char* text) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  HStringRecord* rec = nullptr;
  if (r.spareCount > kMinAge) {
    // A long text takes the oldest waiting record with room for it, if one has.
    const size_t length = text ? std::strlen(text) : 0;
    if (length >= 64) {
      for (size_t k = 0; k + kMinAge < r.spareCount; ++k) {
        HStringRecord*& candidate = r.spare[(r.spareFirst + k) % kSpareRing];
        if (candidate->text.capacity() < length) continue;
        std::swap(candidate, r.spare[r.spareFirst]);
        break;
      }
    }
    rec = r.spare[r.spareFirst];
    r.spareFirst = (r.spareFirst + 1) % kSpareRing;
    --r.spareCount;
    rec->tag = kLiveTag;
    rec->text.assign(text ? text : "");
    rec->references = 1;
  } else {
    // Room for the usual short texts, so a record used again seldom needs more.
    rec = new HStringRecord{kLiveTag, {}, 1};
    rec->text.reserve(64);
    rec->text.assign(text ? text : "");
  }
  if (!r.spareNodes.empty()) {
    Registry::LiveSet::node_type node = std::move(r.spareNodes.back());
    r.spareNodes.pop_back();
    node.value() = rec;
    r.live.insert(std::move(node));
  } else {
    r.live.insert(rec);
  }
  return rec;
}

HSTRING StringCopy(HSTRING handle) {
  if (!handle) return nullptr;
  Registry& r = Reg();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.live.count(handle)) {
      ++handle->references;
      return handle;
    }
  }
  Reject("StringCopy", handle);
  return nullptr;
}

void StringFree(HSTRING handle) {
  if (!handle) return;
  Registry& r = Reg();
  bool live = false;
  HStringRecord* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.live.count(handle)) {
      live = true;
      int32_t before = handle->references--;
      if (before == 1) {
        handle->tag = 0;
        Registry::LiveSet::node_type node = r.live.extract(handle);
        if (r.spareNodes.size() < kSpareRing) r.spareNodes.push_back(std::move(node));
        // Into the ring; when it is full its oldest record goes.
        if (r.spareCount == kSpareRing) {
          doomed = r.spare[r.spareFirst];
          r.spareFirst = (r.spareFirst + 1) % kSpareRing;
          --r.spareCount;
        }
        if (handle->text.capacity() > 1024) std::string().swap(handle->text);  // a long text's storage is not kept
        r.spare[(r.spareFirst + r.spareCount) % kSpareRing] = const_cast<HStringRecord*>(handle);
        ++r.spareCount;
      } else if (before <= 0) {
        handle->references = 0;
      }
    }
  }
  if (!live) {
    Reject("StringFree", handle);  // the address only; nothing behind it is read
    return;
  }
  delete doomed;
}

const char* StringGetData(HSTRING handle) {
  if (!handle) return "";
  Registry& r = Reg();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.live.count(handle)) return handle->text.c_str();
  }
  Reject("StringGetData", handle);
  return "";
}

size_t LiveStringCount() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.live.size();
}

void ResetStringWarningsForTest() { g_rejections = 0; }

}  // namespace drev::compat
