#include "render/frame/render_snapshot.h"

#include <algorithm>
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
  fileKey = 0;
  // The skin list is left for the request's maker to assign whole: its strings keep their
  // storage, so a model that stays missing is asked for every frame without allocating.
}

void ModelLoadRequest::AssignSkins(const std::string* first, const std::string* last) {
  const size_t n = first && last > first ? static_cast<size_t>(last - first) : 0;
  while (skins.size() > n) {
    spare_skins_.push_back(std::move(skins.back()));
    skins.pop_back();
  }
  while (skins.size() < n) {
    if (spare_skins_.empty()) {
      skins.emplace_back();
      spare_skins_.reserve(skins.size());  // room to let every string go again
    } else {
      skins.push_back(std::move(spare_skins_.back()));
      spare_skins_.pop_back();
    }
  }
  for (size_t i = 0; i < n; ++i) skins[i].assign(first[i]);
}

void ModelLoadRequest::ReserveSkins(size_t n, size_t name_room) {
  // The spare list has room for every string there is, so letting one go never grows it.
  const size_t strings = skins.size() + spare_skins_.size();
  if (strings >= n) return;
  skins.reserve(n);
  spare_skins_.reserve(n);
  for (size_t i = strings; i < n; ++i) spare_skins_.emplace_back().reserve(name_room);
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

void RenderSnapshot::ReserveRoom() {
  entries.reserve(kEntryRoom);
  for (size_t i = 0; i < entries.capacity(); ++i)
    if (entries.data()[i].text.capacity() < kEntryTextRoom) entries.data()[i].text.reserve(kEntryTextRoom);
  canvasPolys.reserve(kCanvasPolyRoom);
  for (size_t i = 0; i < canvasPolys.capacity(); ++i)
    if (canvasPolys.data()[i].texture.capacity() < kNameRoom) canvasPolys.data()[i].texture.reserve(kNameRoom);
  loadRequests.reserve(kLoadRequestRoom);
  for (size_t i = 0; i < loadRequests.capacity(); ++i) {
    ModelLoadRequest& r = loadRequests.data()[i];
    if (r.model.capacity() < kNameRoom) r.model.reserve(kNameRoom);
    r.ReserveSkins(kSkinRoom, kNameRoom);
  }
  // Every canvas polygon a strip of a few triangles; a few dozen poses of a skeleton each.
  canvasFloats.reserve(std::max(canvasFloats.capacity(), kCanvasPolyRoom * 4 * 3 * 9));
  nodes.reserve(std::max(nodes.capacity(), size_t{8192}));
  trackers.reserve(std::max(trackers.capacity(), size_t{1024}));
  particles.reserve(std::max(particles.capacity(), size_t{8192}));
  lines.reserve(std::max(lines.capacity(), size_t{1024}));
  lights.reserve(kMaxLights);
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
  flatViewWeapon = 0;
  handsBlock = {};
  vehicleHands = {};
  gunMountA = {};
  vrPose = {};
  gunMountB = {};
  handSockets = {};
  vrHandPoses = {};
  mountOverride = {};
  handItem = {};
  for (int i = 0; i < 3; ++i) infraredA[i] = infraredB[i] = 1.0f;
  frameNumber = 0;
  screenTintActive = 0;
  interfaceVisible = 0;
  hudVisible = 0;
  infraredActive = 0;
  referenceHeightSet = 0;
  seatHeight = 0;
  headHeight = 0;
}

}  // namespace drev::engine
