/*
 * Hands finished snapshots from producer to consumer by swapping slot indices under a mutex, with
 * a flag marking an untaken one.
 */
#include "render/frame/snapshot_buffer.h"

#include <utility>

namespace drev::engine {

void SnapshotBuffer::Publish() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::swap(write_, ready_);
  new_frame_ = true;
}

bool SnapshotBuffer::TakeLatest() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without this test a second take would swap the previously read, older slot back in.
  if (!new_frame_) return false;
  std::swap(ready_, read_);
  new_frame_ = false;
  return true;
}

int SnapshotBuffer::ReadyIndexForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_;
}

bool SnapshotBuffer::NewFrameForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return new_frame_;
}

}  // namespace drev::engine
