// The sky list and sky definition of the loaded world; the frame production reads
// them from the main thread, so both are kept under the sky lock.
#include "app/base/log.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"

namespace drev::compat {

namespace {
// Keeps a list of object handles ordered by ascending index, and one sky definition with a flag
// telling whether it has been set. Readers receive copies made while skyMutex_ is held, so they
// never keep a reference into shared state. ClearSky empties the list and drops the flag, after
// which GetSkyDef answers KR_NOT_FOUND until SetSkyDef runs again.
constexpr size_t kMaxSkyObjects = 30;
}

void EngineServer::ClearSky() {
  std::lock_guard<std::mutex> lock(skyMutex_);
  sky_.clear();
  skySet_ = false;
}

KRRESULT EngineServer::GetSkyDef(SkyDef* sky) {
  std::lock_guard<std::mutex> lock(skyMutex_);
  if (!sky || !skySet_) return KR_NOT_FOUND;
  *sky = skyDef_;
  return KR_OK;
}

KRRESULT EngineServer::SetSkyDef(const SkyDef* sky) {
  if (!sky) return KR_ERROR;
  {
    std::lock_guard<std::mutex> lock(skyMutex_);
    skyDef_ = *sky;
    skySet_ = true;
  }
  // Logged from the caller's struct after the lock is released, so logging never holds up a
  // reader.
  LogMessage(0,
             "EngineServer::SetSkyDef box=(%.0f,%.0f,%.0f)..(%.0f,%.0f,%.0f) view=(%.0f,%.0f,%.0f)..(%.0f,%.0f,%.0f)",
             sky->boxMin.x, sky->boxMin.y, sky->boxMin.z, sky->boxMax.x, sky->boxMax.y, sky->boxMax.z, sky->viewMin.x,
             sky->viewMin.y, sky->viewMin.z, sky->viewMax.x, sky->viewMax.y, sky->viewMax.z);
  return KR_OK;
}

KRRESULT EngineServer::AddObjectToSky(ObjectHandle handle, uint32_t index) {
  if (!handle) return KR_ERROR;
  size_t size = 0;
  {
    std::lock_guard<std::mutex> lock(skyMutex_);
    for (auto it = sky_.begin(); it != sky_.end(); ++it) {
      if (it->first == handle) {
        sky_.erase(it);
        break;
      }
    }
    // Checked after the old entry is erased, so with 30 entries a listed handle can still change
    // its index, while a new handle is refused.
    if (sky_.size() >= kMaxSkyObjects) return KR_ERROR;
    auto at = sky_.begin();
    while (at != sky_.end() && at->second < index) ++at;
    // The strict comparison puts a new entry ahead of equal indices: adding 3 to 1, 3, 5 lands
    // before the old 3.
    sky_.insert(at, {handle, index});
    size = sky_.size();
  }
  KRObject* o = LookupObject(handle);
  LogMessage(0, "EngineServer::AddObjectToSky '%s' index=%u (%zu sky objects)", o ? o->name.c_str() : "", index, size);
  return KR_OK;
}

KRRESULT EngineServer::RemoveObjectFromSky(ObjectHandle handle) {
  std::lock_guard<std::mutex> lock(skyMutex_);
  for (auto it = sky_.begin(); it != sky_.end(); ++it) {
    if (it->first == handle) {
      sky_.erase(it);
      return KR_OK;
    }
  }
  return KR_NOT_FOUND;
}

void EngineServer::GetSkyObjects(std::vector<std::pair<ObjectHandle, uint32_t>>& out) const {
  std::lock_guard<std::mutex> lock(skyMutex_);
  out = sky_;
}

}  // namespace drev::compat
