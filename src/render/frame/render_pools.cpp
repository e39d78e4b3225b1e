#include "render/frame/render_pools.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace drev::engine {
namespace {

void ResetAnimRecord(AnimRecord& r, uint32_t generation) {
  r.generation = generation;
  r.animState = RenderAnimState{};
  r.changeCounter = -1;
  r.hideMain = r.hideSecondary = 0;
  r.cachedTransforms.clear();
}

// Records by slot index, in blocks made on first use: a record stays where it is (callers
// keep references) and the records of new objects allocate nothing once their block exists.
// The object tables hand out indices in rotation, so a map keyed by index would make a node
// for every index the session reaches. A range of 256 indices first reached takes one of
// the blocks made ahead (at a clear: a world's load), so that play reaching the table's next
// 4096 indices allocates nothing.
template <typename Record>
class SlotBlocks {
 public:
  static constexpr size_t kSpareBlocks = 16;

  SlotBlocks() { KeepSpareBlocks(); }

  // The record and whether it was absent before.
  std::pair<Record*, bool> TryEmplace(uint16_t index) {
    std::unique_ptr<Slot[]>& block = blocks_[index >> kBlockBits];
    if (!block) block = spare_count_ > 0 ? std::move(spare_[--spare_count_]) : std::make_unique<Slot[]>(kBlockSize);
    Slot& slot = block[index & (kBlockSize - 1)];
    const bool inserted = !slot.present;
    if (inserted) {
      slot.present = true;
      ++count_;
    }
    return {&slot.record, inserted};
  }
  // Calls fn(index, record) for every present record, in index order.
  template <typename Fn>
  void ForEach(Fn&& fn) {
    for (size_t b = 0; b < kBlocks; ++b) {
      if (!blocks_[b]) continue;
      for (size_t i = 0; i < kBlockSize; ++i)
        if (blocks_[b][i].present) fn(static_cast<uint16_t>((b << kBlockBits) | i), blocks_[b][i].record);
    }
  }
  size_t size() const { return count_; }
  // Every record absent; the blocks and the records' storage stay, and the blocks made
  // ahead are made up again.
  void clear() {
    for (std::unique_ptr<Slot[]>& block : blocks_)
      if (block)
        for (size_t i = 0; i < kBlockSize; ++i) block[i].present = false;
    count_ = 0;
    KeepSpareBlocks();
  }

 private:
  static constexpr int kBlockBits = 8;
  static constexpr size_t kBlockSize = size_t{1} << kBlockBits;
  static constexpr size_t kBlocks = 65536 >> kBlockBits;
  struct Slot {
    bool present = false;
    Record record;
  };
  void KeepSpareBlocks() {
    while (spare_count_ < kSpareBlocks) spare_[spare_count_++] = std::make_unique<Slot[]>(kBlockSize);
  }

  std::unique_ptr<Slot[]> blocks_[kBlocks];
  size_t count_ = 0;
  std::unique_ptr<Slot[]> spare_[kSpareBlocks];
  size_t spare_count_ = 0;
};

// The animation records: one absent before is as a record made new (every field its
// default, the node cache's storage kept); one of an older generation is reset.
class AnimRecords {
 public:
  AnimRecord& At(uint16_t index, uint32_t generation) {
    auto [record, inserted] = records_.TryEmplace(index);
    if (inserted) {
      std::vector<NodeTransform> keep = std::move(record->cachedTransforms);
      *record = AnimRecord{};
      record->cachedTransforms = std::move(keep);
      ResetAnimRecord(*record, generation);
    } else if (record->generation != generation) {
      ResetAnimRecord(*record, generation);
    }
    return *record;
  }
  size_t size() const { return records_.size(); }
  void clear() { records_.clear(); }

 private:
  SlotBlocks<AnimRecord> records_;
};

using RenderRecords = SlotBlocks<RenderRecord>;

struct Pools {
  AnimRecords anim;       // main thread
  RenderRecords render;   // drawing thread
  std::mutex reset_mutex;
  std::vector<ObjectHandle> reset_queue;
  std::vector<ObjectHandle> reset_taken;  // drawing thread's copy of the queue
  std::mutex drawn_mutex;
  std::vector<ObjectHandle> published;  // sorted
  std::vector<ObjectHandle> building;   // drawing thread
  std::atomic<bool> frozen{false};
};

Pools& P() {
  static Pools pools;
  return pools;
}

}  // namespace

AnimRecord& RenderPools::GetAnimState(ObjectHandle handle) {
  return P().anim.At(HandleIndex(handle), handle >> 16);
}

AnimRecord& RenderPools::UpdateAnimState(ObjectHandle handle, const RenderAnimState& tracker) {
  AnimRecord& r = GetAnimState(handle);
  RenderAnimState& state = r.animState;
  // The playing byte is compared with what was last copied: a render copy that reached the end
  // of a once-played animation stops by itself, and copying a still-playing tracker over it
  // again would play the animation from the start once more (a dead body falling again and
  // again, its landing key firing each time).
  if (r.changeCounter != static_cast<int64_t>(tracker.restartCounter) || state.animation != tracker.animation ||
      r.trackerPlaying != tracker.playing || state.looping != tracker.looping) {
    const uint32_t old_animation = state.animation;
    const float old_time = state.timeMs;
    const bool fresh = r.changeCounter == -1;
    state = tracker;
    r.changeCounter = tracker.restartCounter;
    r.trackerPlaying = tracker.playing;
    if (old_animation != tracker.animation && !fresh && tracker.fadeLengthMs > 0.0f) {
      state.fadeFromAnimation = old_animation;
      state.fadeFromTime = old_time;
    }
  }
  return r;
}

RenderRecord& RenderPools::GetRenderState(ObjectHandle handle) {
  const uint16_t generation = HandleGeneration(handle);
  auto [record, inserted] = P().render.TryEmplace(HandleIndex(handle));
  if (inserted || record->generation != generation) {
    *record = RenderRecord{};
    record->generation = generation;
  }
  return *record;
}

size_t RenderPools::RenderStateCount() { return P().render.size(); }
size_t RenderPools::AnimStateCount() { return P().anim.size(); }

void RenderPools::QueueReset(ObjectHandle handle) {
  std::lock_guard<std::mutex> lock(P().reset_mutex);
  P().reset_queue.push_back(handle);
}

void RenderPools::ApplyQueuedResets() {
  Pools& p = P();
  p.reset_taken.clear();
  {
    std::lock_guard<std::mutex> lock(p.reset_mutex);
    p.reset_taken.swap(p.reset_queue);
  }
  for (ObjectHandle h : p.reset_taken) GetRenderState(h).modelRenderer = nullptr;
}

void RenderPools::PublishDrawnHandles(DrawnHandlesCallback callback, void* user) {
  Pools& p = P();
  p.building.clear();
  // A busy level's drawn set fits from the first frames on (the two lists swap each frame).
  if (p.building.capacity() < RenderSnapshot::kEntryRoom) p.building.reserve(RenderSnapshot::kEntryRoom);
  // The drawn bytes are cleared as they are read, so that the next frame reports only what it
  // draws: an entry that left the view (or the snapshot) never reaches the drawer to clear it.
  p.render.ForEach([&p](uint16_t index, RenderRecord& record) {
    if (!record.drawn) return;
    p.building.push_back(MakeObjectHandle(index, record.generation));
    record.drawn = 0;
  });
  std::sort(p.building.begin(), p.building.end());
  if (callback) callback(p.building, user);
  std::lock_guard<std::mutex> lock(p.drawn_mutex);
  if (!p.frozen.load()) p.building.swap(p.published);
}

bool RenderPools::WasDrawn(ObjectHandle handle) {
  Pools& p = P();
  std::lock_guard<std::mutex> lock(p.drawn_mutex);
  return std::binary_search(p.published.begin(), p.published.end(), handle);
}

void RenderPools::FreezeDrawnSet() {
  Pools& p = P();
  std::lock_guard<std::mutex> lock(p.drawn_mutex);
  p.frozen.store(true);
  p.published.clear();
}

bool RenderPools::IsDrawnSetFrozen() { return P().frozen.load(); }

void RenderPools::Clear() {
  Pools& p = P();
  p.anim.clear();
  p.render.clear();
  {
    std::lock_guard<std::mutex> lock(p.reset_mutex);
    p.reset_queue.clear();
  }
  std::lock_guard<std::mutex> lock(p.drawn_mutex);
  p.published.clear();
  p.building.clear();
  p.frozen.store(false);
}

void RefreshEntryAnimState(const RenderSnapshot& produced, RenderSnapshotEntry& entry) {
  for (const RenderSnapshotEntry& e : produced.entries) {
    if (e.handle != entry.handle) continue;
    entry.hiddenMain = e.hiddenMain;
    entry.hiddenSecondary = e.hiddenSecondary;
    if (entry.type == kSnapModel) entry.animState = e.animState;
    return;
  }
  entry.hiddenMain = entry.hiddenSecondary = 0;
}

}  // namespace drev::engine
