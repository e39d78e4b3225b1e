#pragma once
// The player's body as the hands are at display time: the world pass draws the body entry
// at the poses it was produced with and has no late latch of the hands yet, so its bones
// show as lines and its hands as small boxes over it, drawn from the late-latched poses of
// the body entry with the "vrline" program (said once in the log). Also the world-space eye matrices the
// eye overlays draw with. GL thread only.
#include <cstdint>
#include <vector>

#include "engine/world/model_asset.h"
#include "render/frame/render_snapshot.h"
#include "vr/vr_math.h"

namespace drev::vr {

// How tracked stage space lies in the world this frame (the body's mapping).
struct StageWorldFrame {
  Vec3 head;                   // stage head point (its x and z are the origin)
  float reference_height = 0;  // stage height that maps to the camera's
  float world_scale = 1;
  Vec3 camera;
  float yaw = 0;               // camera yaw
};
// World to stage, column-major 4x4: the inverse of StageToWorldPose's point mapping.
void WorldToStageMatrix(const StageWorldFrame& f, float out[16]);
// A stage eye view turned into a world-space one (world units in, eye space out).
void WorldEyeView(const float stage_view[16], const StageWorldFrame& f, float out[16]);

class BodyLinesStandIn {
 public:
  // view_projection: world to clip. hands: the body's two hand nodes (-1 none).
  void Draw(const float view_projection[16], const engine::RenderSnapshotEntry& body,
            const drev::compat::NodeTransform* poses, int count, const drev::compat::ModelAsset& model,
            const int32_t hands[2]);
  void Release();

 private:
  uint32_t program_ = 0, vao_ = 0, vbo_ = 0;
  int32_t mvp_ = -1, alpha_ = -1;
  bool tried_ = false, said_ = false;
  std::vector<float> lines_, boxes_;
};

}  // namespace drev::vr
