#pragma once
// The warm-up queue of model and texture files that the engine wants loaded into the
// model cache before they are first drawn: de-duplicated, first in first out, drained a
// few items per produced snapshot by the drawing thread through an AssetPrecacheSink.
// While a world warms up (from a reset until 20 takes in a row after the client entered
// the world found the queue empty) takes hand out 8 items instead of 2.
//
// New files come in play too (a body's model and skins at a death), so the queue keeps room
// for kRoomFiles more of them ahead: known-file records and queue slots with their texts'
// storage, made when the queue is made and again as the client enters a world (after its
// load queued the level's files); a reset keeps them all for the next world.
#include <cstddef>
#include <cstdint>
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
  // New files queued without allocating after the room was made, and the path length each
  // has room for (a longer one grows its record once).
  static constexpr size_t kRoomFiles = 256;
  static constexpr size_t kPathRoom = 128;

  AssetPrecacheQueue();
  static AssetPrecacheQueue& Instance();

  // World teardown: everything forgotten, warm-up on, world not entered.
  void Reset();
  // A null or empty path is ignored; each (kind, lower-case path) is queued once between resets.
  void Enqueue(uint8_t kind, const char* path);
  // Moves up to n requests (8 during warm-up) to the end of out; returns the number moved.
  int Take(int n, std::vector<PrecacheRequest>& out);
  // The same into the first elements of `kept` (grown only when shorter), whose texts keep
  // their storage from take to take; returns the number taken.
  int TakeInto(int n, std::vector<PrecacheRequest>& kept);
  // Also makes the room for the next kRoomFiles new files.
  void MarkWorldEntered();

  bool WarmingUp();
  size_t QueuedCount();

 private:
  using KeySet = std::unordered_set<std::string>;
  void MakeRoomLocked();
  template <class Put>
  int TakeLocked(int n, Put put);

  std::mutex mutex_;
  // The queue: a ring of slots that keep their path's storage.
  std::vector<PrecacheRequest> ring_;
  size_t head_ = 0, count_ = 0;
  KeySet keys_;
  // Known-file records not in use, with their text's storage.
  std::vector<KeySet::node_type> spare_keys_;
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
