#include "render/frame/asset_precache_queue.h"

#include <algorithm>

namespace drev::engine {

AssetPrecacheQueue::AssetPrecacheQueue() { MakeRoomLocked(); }

AssetPrecacheQueue& AssetPrecacheQueue::Instance() {
  static AssetPrecacheQueue queue;
  return queue;
}

namespace {

// Grows the ring to `size` slots, the queued ones first in order; every slot keeps (or is
// made with) its path's storage.
void GrowRing(std::vector<PrecacheRequest>& ring, size_t& head, size_t size) {
  std::vector<PrecacheRequest> grown;
  grown.reserve(size);
  for (size_t k = 0; k < ring.size(); ++k) grown.push_back(std::move(ring[(head + k) % ring.size()]));
  while (grown.size() < size) {
    grown.emplace_back();
    grown.back().path.reserve(AssetPrecacheQueue::kPathRoom);
  }
  ring.swap(grown);
  head = 0;
}

}  // namespace

void AssetPrecacheQueue::MakeRoomLocked() {
  if (ring_.size() - count_ < kRoomFiles) GrowRing(ring_, head_, count_ + kRoomFiles);
  keys_.reserve(keys_.size() + kRoomFiles);
  if (spare_keys_.size() >= kRoomFiles) return;
  // The records are made in a set of their own (stand-in keys) and taken out of it.
  KeySet maker;
  maker.reserve(kRoomFiles);
  for (size_t i = spare_keys_.size(); i < kRoomFiles; ++i) {
    std::string key;
    key.reserve(kPathRoom + 2);
    key.append(std::to_string(i));
    maker.insert(std::move(key));
  }
  spare_keys_.reserve(2 * kRoomFiles);
  while (!maker.empty()) spare_keys_.push_back(maker.extract(maker.begin()));
}

void AssetPrecacheQueue::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = count_ = 0;
  while (!keys_.empty()) spare_keys_.push_back(keys_.extract(keys_.begin()));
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
  if (!spare_keys_.empty()) {
    KeySet::node_type record = std::move(spare_keys_.back());
    spare_keys_.pop_back();
    record.value().assign(key);
    keys_.insert(std::move(record));
  } else {  // past the room: a record with the room the made ones have, kept like them
    std::string made;
    made.reserve(std::max(kPathRoom + 2, key.size()));
    made.assign(key);
    keys_.insert(std::move(made));
  }
  if (count_ == ring_.size()) GrowRing(ring_, head_, ring_.empty() ? kRoomFiles : 2 * ring_.size());
  PrecacheRequest& slot = ring_[(head_ + count_) % ring_.size()];
  ++count_;
  slot.kind = kind;
  slot.path.assign(path);
  std::replace(slot.path.begin(), slot.path.end(), '\\', '/');
}

template <class Put>
int AssetPrecacheQueue::TakeLocked(int n, Put put) {
  const int limit = warm_up_ ? kWarmTake : std::max(n, 0);
  int moved = 0;
  while (moved < limit && count_ > 0) {
    put(ring_[head_], moved);
    head_ = (head_ + 1) % ring_.size();
    --count_;
    ++moved;
  }
  if (warm_up_ && world_entered_) {
    if (count_ > 0) {
      empty_takes_ = 0;
    } else if (++empty_takes_ >= kEmptyTakesToEndWarmUp) {
      warm_up_ = false;
    }
  }
  return moved;
}

int AssetPrecacheQueue::Take(int n, std::vector<PrecacheRequest>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  return TakeLocked(n, [&](const PrecacheRequest& r, int) { out.push_back(r); });
}

int AssetPrecacheQueue::TakeInto(int n, std::vector<PrecacheRequest>& kept) {
  std::lock_guard<std::mutex> lock(mutex_);
  return TakeLocked(n, [&](const PrecacheRequest& r, int k) {
    if (kept.size() <= static_cast<size_t>(k)) kept.emplace_back();
    kept[k].kind = r.kind;
    kept[k].path.assign(r.path);
  });
}

void AssetPrecacheQueue::MarkWorldEntered() {
  std::lock_guard<std::mutex> lock(mutex_);
  world_entered_ = true;
  MakeRoomLocked();
}

bool AssetPrecacheQueue::WarmingUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return warm_up_;
}

size_t AssetPrecacheQueue::QueuedCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void ServicePrecacheQueue(AssetPrecacheSink& sink) {
  // The drawing thread's kept list of taken requests, a warm-up take's worth with their
  // texts' room made at its first take.
  thread_local std::vector<PrecacheRequest> taken = [] {
    std::vector<PrecacheRequest> made(AssetPrecacheQueue::kWarmTake);
    for (PrecacheRequest& r : made) r.path.reserve(AssetPrecacheQueue::kPathRoom);
    return made;
  }();
  const int got = AssetPrecacheQueue::Instance().TakeInto(AssetPrecacheQueue::kSteadyTake, taken);
  for (int i = 0; i < got; ++i) {
    const PrecacheRequest& r = taken[i];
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
