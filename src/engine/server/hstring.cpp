#include "engine/server/hstring.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>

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

struct Registry {
  std::mutex mutex;
  std::unordered_set<const HStringRecord*> live;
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
  auto* rec = new HStringRecord{kLiveTag, text ? text : "", 1};
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.insert(rec);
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
        r.live.erase(handle);
        doomed = handle;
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
