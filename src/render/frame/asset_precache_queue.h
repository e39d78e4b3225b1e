#pragma once
// The warm-up queue of model and texture files that the engine wants loaded into the
// model cache before they are first drawn: de-duplicated, first in first out, drained a
// few items per produced snapshot by the drawing thread through an AssetPrecacheSink.
// While a world warms up (from a reset until 20 takes in a row after the client entered
// the world found the queue empty) takes hand out 8 items instead of 2.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "render/frame/render_snapshot.h"

namespace drev::engine {

enum PrecacheKind : uint8_t { kPrecacheModel = 0, kPrecacheTexture = 1 };

struct PrecacheRequest {
  uint8_t kind = kPrecacheModel;
  std::string path;  // as given, with backslashes turned into slashes
};

// The render side's loader of queued and requested assets.
class AssetPrecacheSink {
 public:
  virtual ~AssetPrecacheSink() = default;
  virtual void LoadObjectModel(const ModelLoadRequest& request) = 0;
  virtual void PrecacheModel(const char* path) = 0;
  virtual void PrecacheTexture(const char* path) = 0;
};

class AssetPrecacheQueue {
 public:
  static constexpr int kWarmTake = 8;
  static constexpr int kSteadyTake = 2;
  static constexpr int kEmptyTakesToEndWarmUp = 20;

  static AssetPrecacheQueue& Instance();

  // World teardown: everything forgotten, warm-up on, world not entered.
  void Reset();
  // A null or empty path is ignored; each (kind, lower-case path) is queued once between resets.
  void Enqueue(uint8_t kind, const char* path);
  // Moves up to n requests (8 during warm-up) to the end of out; returns the number moved.
  int Take(int n, std::vector<PrecacheRequest>& out);
  void MarkWorldEntered();

  bool WarmingUp();
  size_t QueuedCount();

 private:
  std::mutex mutex_;
  std::deque<PrecacheRequest> queue_;
  std::unordered_set<std::string> keys_;
  bool warm_up_ = true;
  bool world_entered_ = false;
  int empty_takes_ = 0;
};

// Render side, once per drawn snapshot: every model load request of the snapshot goes to
// the sink; when the snapshot's frame number differs from *last_frame (then stored) up to
// 2 queued items (8 in warm-up) are taken and dispatched, so a snapshot drawn twice takes
// queue items once.
void ServiceLoadRequests(const RenderSnapshot& snapshot, AssetPrecacheSink& sink, uint64_t* last_frame);
// The same take and dispatch without a snapshot (frames that draw no world).
void ServicePrecacheQueue(AssetPrecacheSink& sink);

}  // namespace drev::engine
