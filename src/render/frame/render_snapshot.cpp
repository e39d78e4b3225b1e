#include "render/frame/render_snapshot.h"

#include <utility>

namespace drev::engine {

void SnapshotPolyGrid::ResetForReuse() {
  heights.clear();
  width = height = 0;
  colours.fill(0.0f);
  texture[0] = environmentMap[0] = '\0';
  for (uint32_t& t : tail) t = 0;
}

void SnapshotCanvasPoly::ResetForReuse() {
  firstFloat = vertexCount = 0;
  texture.clear();
  additive = depthTest = 0;
}

void ModelLoadRequest::ResetForReuse() {
  handle = 0;
  model.clear();
  // The skin list is left for the request's maker to assign whole: its strings keep their
  // storage, so a model that stays missing is asked for every frame without allocating.
}

void SnapshotWorldModel::ResetForReuse() {
  name.clear();
  position = {};
  rotation = {};
  for (float& c : colour) c = 1.0f;
  visible = secondaryPass = 1;
  keepPlacement = 0;
}

void RenderSnapshotEntry::ResetForReuse() {
  std::string keep = std::move(text);
  *this = RenderSnapshotEntry{};
  text = std::move(keep);
  text.clear();
}

void RenderSnapshotEntry::MoveFrom(RenderSnapshotEntry& other) {
  std::string moved = std::move(other.text);
  std::string keep = std::move(text);
  *this = other;  // text is empty on both sides here: no copy of characters
  text = std::move(moved);
  other.text = std::move(keep);
  other.text.clear();
}

void RenderSnapshot::Clear() {
  entries.clear();
  trackers.clear();
  particles.clear();
  lines.clear();
  polygrids.clear();
  canvasFloats.clear();
  canvasPolys.clear();
  nodes.clear();
  loadRequests.clear();
  lights.clear();
  flashlight = {};
  worldModels.clear();
  fog = {};
  sky = {};
  skyObjectNames.clear();
  texturePan.active = 0;
  texturePan.texture.clear();
  for (float& v : texturePan.values) v = 0.0f;

  cameraPosition = {};
  cameraRotation = {};
  reticleKind = 0;
  reticlePoint = {};
  reticleValid = 0;
  weaponPerturb = 0;
  sunglassMode = 0;
  viewWeapon = 0;
  handsBlock = {};
  vehicleHands = {};
  gunMountA = {};
  vrPose = {};
  gunMountB = {};
  handSockets = {};
  vrHandPoses = {};
  for (int i = 0; i < 3; ++i) infraredA[i] = infraredB[i] = 1.0f;
  frameNumber = 0;
  screenTintActive = 0;
  interfaceVisible = 0;
  infraredActive = 0;
  referenceHeightSet = 0;
  seatHeight = 0;
  headHeight = 0;
}

}  // namespace drev::engine
