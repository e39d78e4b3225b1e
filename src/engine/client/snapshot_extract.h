#pragma once
// What an object's render snapshot entry gets from the client stores and the model
// service: tracker samples and node poses of models (of the model already bound to the
// object; extraction loads nothing), particles and line segments culled
// against the view frusta with a 256-unit margin, polygrid copies, and the triangles a
// canvas's draw function records through CanvasRecorder. Main thread, while the producer
// fills a snapshot slot the drawing thread does not read.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/interface/ikr_client.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/view_frustum.h"

namespace drev::compat {

struct KRObject;

// Culling margin around particles and lines, in world units.
constexpr float kSnapshotCullMargin = 256.0f;

// The VR body's switch between its live node control and the published pose copy
// (`SetUseVrBodyPose`), installed by the VR body; without it the render pose is evaluated
// with the live node control.
using VrBodyPoseSwitch = void (*)(bool usePublishedPose);
void SetVrBodyPoseSwitch(VrBodyPoseSwitch fn);

// Fills the entry's side-list ranges from the object's type-specific data. The producer
// has set the entry's handle, type, position and colour. A frustum count of 0 turns
// culling off.
void ExtractSnapshotEntry(const KRObject& object, drev::engine::RenderSnapshotEntry& entry,
                          drev::engine::RenderSnapshot& snapshot, bool poseWanted,
                          const drev::engine::Frustum* frusta, int frustumCount);
// The local player's second pose copy for the VR body.
void AppendRenderPose(const KRObject& object, drev::engine::RenderSnapshotEntry& entry,
                      drev::engine::RenderSnapshot& snapshot);

// The draw interface a canvas's draw function gets: its primitives become triangles in
// the snapshot's canvas lists. Lives for one draw-function call.
class CanvasRecorder final : public IKRCustomDraw {
 public:
  explicit CanvasRecorder(drev::engine::RenderSnapshot& snapshot) : snapshot_(snapshot), texture_(KeptTextureName()) {
    texture_.clear();
  }
  KRRESULT DrawPrimitive(const CanvasVertex* vertices, uint32_t count) override;
  KRRESULT SetState(uint32_t state, uint32_t value) override;
  KRRESULT GetState(uint32_t state, uint32_t* value) override;
  KRRESULT SetTexture(const char* name) override;

 private:
  // The thread's kept text: a recorder lives for one call, its texture name would be made
  // anew in every one.
  static std::string& KeptTextureName();

  drev::engine::RenderSnapshot& snapshot_;
  std::string& texture_;
  uint32_t sourceBlend_ = 5;
  uint32_t destinationBlend_ = 6;
  bool state3_ = true;
};

}  // namespace drev::compat
