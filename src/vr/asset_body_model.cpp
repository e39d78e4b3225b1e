/*
 * Reads node names, animation names and poses from a model asset held by bare pointer, so the
 * asset must outlive this object. Without an asset the counts are 0, names are null and sampling
 * fails, as it does for an animation index out of range.
 */
#include "vr/asset_body_model.h"

#include "engine/world/anim_sampling.h"

namespace drev::vr {

int AssetBodyModel::NodeCount() const { return asset_ ? static_cast<int>(asset_->nodes.size()) : 0; }

const char* AssetBodyModel::NodeName(int index) const {
  return asset_ && index >= 0 && index < NodeCount() ? asset_->nodes[index].name.c_str() : nullptr;
}

int AssetBodyModel::AnimationCount() const { return asset_ ? static_cast<int>(asset_->animations.size()) : 0; }

const char* AssetBodyModel::AnimationName(int index) const {
  return asset_ && index >= 0 && index < AnimationCount() ? asset_->animations[index].name.c_str() : nullptr;
}

bool AssetBodyModel::SamplePose(int animation, std::vector<NodePose>* out) const {
  if (!asset_ || animation < 0 || animation >= AnimationCount() || asset_->nodes.empty()) return false;
  drev::compat::AnimState state;
  state.animation = static_cast<uint32_t>(animation);
  drev::compat::SamplePose(*asset_, state, *out);
  // Callers index the pose by node, so one of another size counts as a failure.
  return out->size() == asset_->nodes.size();
}

}  // namespace drev::vr
