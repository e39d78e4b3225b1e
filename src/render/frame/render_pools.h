#pragma once
// The render side's per-object memory, keyed by object handle: an animation record per
// object (the render copy of its main tracker with its own clock and blend source, and the
// hide bytes of attachments) written by the producer on the main thread, and a render
// record per object (drawn flag, bound model renderer, the drawer's state) used only by
// the drawing thread. Also the queue of render records to reset and the published, sorted
// set of handles drawn in the last frame, which game code reads from any thread.
#include <cstdint>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "render/frame/model_shading.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {

struct AnimRecord {
  uint32_t generation = 0;  // handle >> 16
  RenderAnimState animState;   // the render copy of the main animation, on the render clock
  int64_t changeCounter = -1;  // the tracker change counter last copied; -1 fresh
  uint8_t trackerPlaying = 1;  // the tracker's playing byte last copied (the render clock clears its own)
  uint8_t hideMain = 0;
  uint8_t hideSecondary = 0;
  std::vector<NodeTransform> cachedTransforms;
};

struct RenderRecord {
  uint16_t generation = 0;
  uint8_t flag = 0;
  uint8_t drawn = 0;                     // set by the drawer when it drew the entry this frame
  void* modelRenderer = nullptr;         // owned by the model cache
  const void* spriteRecord = nullptr;    // the drawer's cached sprite lookup
  int32_t drawerIndex = -1;
  uint8_t drawerSwitch = 1;
  uint64_t lightingFrame = 0;            // snapshot frame of the drawer's lighting cache
  uint8_t lightingValid = 0;
  ModelLighting lighting;                // the drawer's lights of that frame
};

using DrawnHandlesCallback = void (*)(const std::vector<ObjectHandle>& handles, void* user);

class RenderPools {
 public:
  // Main thread: the handle's animation record, created on first use and reset to fresh
  // when its generation differs from the handle's.
  static AnimRecord& GetAnimState(ObjectHandle handle);
  // As GetAnimState, then takes over the tracker when it changed (restart, new animation,
  // playing or looping switched); otherwise the record keeps its own clock. This is the
  // model service's render animation source.
  static AnimRecord& UpdateAnimState(ObjectHandle handle, const RenderAnimState& tracker);

  // Drawing thread: the handle's render record (fresh on first use or a new generation).
  static RenderRecord& GetRenderState(ObjectHandle handle);
  static size_t RenderStateCount();
  static size_t AnimStateCount();

  // Any thread: ask for a handle's render record to be rebuilt (new model files, a
  // replicated create or change). The drawing thread applies the queue.
  static void QueueReset(ObjectHandle handle);
  static void ApplyQueuedResets();

  // Drawing thread, once per drawn frame: publishes the handles whose drawn byte is set.
  static void PublishDrawnHandles(DrawnHandlesCallback callback, void* user);
  // Any thread: whether the handle was drawn in the last published frame.
  static bool WasDrawn(ObjectHandle handle);
  // World teardown: no handle counts as drawn until Clear.
  static void FreezeDrawnSet();
  static bool IsDrawnSetFrozen();

  // Everything emptied and unfrozen (after a world load that followed a freeze, at replay
  // start, between tests). No drawing may run meanwhile.
  static void Clear();
};

// Copies the hide bytes and, for models, the animation state into a render-side entry
// built off the main thread. They come from the entry of the same handle in the given
// snapshot (the producer copied them there); the main thread's animation records are not
// touched. Without such an entry the hide bytes are cleared and the animation state is the
// one the entry was filled with (the object's own tracker).
void RefreshEntryAnimState(const RenderSnapshot& produced, RenderSnapshotEntry& entry);

}  // namespace drev::engine
