#include "render/frame/asset_precache_queue.h"

#include <algorithm>

namespace drev::engine {

AssetPrecacheQueue& AssetPrecacheQueue::Instance() {
  static AssetPrecacheQueue queue;
  return queue;
}

void AssetPrecacheQueue::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  keys_.clear();
  warm_up_ = true;
  world_entered_ = false;
  empty_takes_ = 0;
}

void AssetPrecacheQueue::Enqueue(uint8_t kind, const char* path) {
  if (!path || !*path) return;
  // The key is built in the thread's kept text: every object made asks for its files again,
  // and a file already known is then looked up without allocating.
  thread_local std::string key;
  key.assign(kind == kPrecacheTexture ? "T|" : "M|");
  for (const char* c = path; *c; ++c)
    key += *c == '\\' ? '/' : (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
  std::lock_guard<std::mutex> lock(mutex_);
  if (keys_.find(key) != keys_.end()) return;
  keys_.insert(key);
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  queue_.push_back(PrecacheRequest{kind, std::move(slashed)});
}

int AssetPrecacheQueue::Take(int n, std::vector<PrecacheRequest>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int limit = warm_up_ ? kWarmTake : std::max(n, 0);
  int moved = 0;
  while (moved < limit && !queue_.empty()) {
    out.push_back(std::move(queue_.front()));
    queue_.pop_front();
    ++moved;
  }
  if (warm_up_ && world_entered_) {
    if (!queue_.empty()) {
      empty_takes_ = 0;
    } else if (++empty_takes_ >= kEmptyTakesToEndWarmUp) {
      warm_up_ = false;
    }
  }
  return moved;
}

void AssetPrecacheQueue::MarkWorldEntered() {
  std::lock_guard<std::mutex> lock(mutex_);
  world_entered_ = true;
}

bool AssetPrecacheQueue::WarmingUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return warm_up_;
}

size_t AssetPrecacheQueue::QueuedCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void ServicePrecacheQueue(AssetPrecacheSink& sink) {
  thread_local std::vector<PrecacheRequest> taken;
  taken.clear();
  AssetPrecacheQueue::Instance().Take(AssetPrecacheQueue::kSteadyTake, taken);
  for (const PrecacheRequest& r : taken) {
    if (r.kind == kPrecacheTexture) {
      sink.PrecacheTexture(r.path.c_str());
    } else {
      sink.PrecacheModel(r.path.c_str());
    }
  }
}

void ServiceLoadRequests(const RenderSnapshot& snapshot, AssetPrecacheSink& sink, uint64_t* last_frame) {
  for (const ModelLoadRequest& request : snapshot.loadRequests) sink.LoadObjectModel(request);
  if (!last_frame || snapshot.frameNumber == *last_frame) return;
  *last_frame = snapshot.frameNumber;
  ServicePrecacheQueue(sink);
}

}  // namespace drev::engine
