#pragma once
// The three-slot hand-over of render snapshots between the producer (the main thread)
// and the one thread that draws. The producer fills the write slot without a lock and
// publishes it by swapping it with the ready slot; the consumer takes the newest ready
// slot by swapping it with its read slot. The mutex guards only the index swaps: nobody
// waits for anybody, frames the consumer never took are overwritten, and a consumer that
// is faster than the producer draws the same slot again.
#include <cstdint>
#include <mutex>

#include "render/frame/render_snapshot.h"

namespace drev::engine {

class SnapshotBuffer {
 public:
  SnapshotBuffer() = default;
  SnapshotBuffer(const SnapshotBuffer&) = delete;
  SnapshotBuffer& operator=(const SnapshotBuffer&) = delete;

  // Producer side (one thread).
  RenderSnapshot& WriteSlot() { return slots_[write_]; }
  // Before the first production: every slot's room (RenderSnapshot::ReserveRoom).
  void ReserveRoom() {
    for (RenderSnapshot& s : slots_) s.ReserveRoom();
  }
  void Publish();

  // Consumer side (one thread at a time). True when a newer snapshot was taken.
  bool TakeLatest();
  const RenderSnapshot& ReadSlot() const { return slots_[read_]; }
  RenderSnapshot& ReadSlotForDraw() { return slots_[read_]; }

  // Inspection for tests: the three indices (always a permutation of 0, 1, 2) and the flag.
  int WriteIndex() const { return write_; }
  int ReadIndex() const { return read_; }
  int ReadyIndexForTest();
  bool NewFrameForTest();

 private:
  RenderSnapshot slots_[3];
  // write_ is changed only by the producer and read_ only by the consumer, each under the
  // mutex, so each side reads its own index without it.
  int write_ = 0;
  int ready_ = 1;
  int read_ = 2;
  bool new_frame_ = false;
  std::mutex mutex_;
};

}  // namespace drev::engine
