#pragma once
// The body's view of a model asset of the model service: node names, animation names and
// first-frame poses of an animation in model space.
#include "engine/world/model_asset.h"
#include "vr/body_geometry.h"

namespace drev::vr {

class AssetBodyModel final : public BodyModel {
 public:
  explicit AssetBodyModel(const drev::compat::ModelAsset* asset) : asset_(asset) {}
  const void* Identity() const override { return asset_; }
  int NodeCount() const override;
  const char* NodeName(int index) const override;
  int AnimationCount() const override;
  const char* AnimationName(int index) const override;
  bool SamplePose(int animation, std::vector<NodePose>* out) const override;

 private:
  const drev::compat::ModelAsset* asset_;
};

}  // namespace drev::vr
