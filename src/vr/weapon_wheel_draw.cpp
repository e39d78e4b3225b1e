/*
 * Builds the open wheel as geometry in the world and submits it to the particle renderer. Prepare
 * reads the published state, copies the items, places the wheel and fills one plate, for the disc
 * and highlight, and a textured quad per icon; Draw submits only what the last Prepare left. Icon
 * textures are loaded on first use and cached by path until Release. Loading and releasing them
 * call GL directly, so both need a current context.
 */
#include "vr/weapon_wheel_draw.h"

#include <cmath>

#include "render/core/gl_functions.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/vr_reticle.h"
#include "render/frame/weapon_wheel_bridge.h"

namespace drev::vr {
namespace {

KRVector Axis(const KRVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
KRVector Sum(const KRVector& a, const KRVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float Norm(const KRVector& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

}  // namespace

bool PlaceWeaponWheel(const WheelPlacement& p, WheelFrame* out) {
  if (p.aim_valid) {
    // The wheel sits 32 units ahead of the aim, or 70 ahead of the camera when there is no aim.
    // Radius and size keep the same proportion to that distance: 20 * 32 / 70 is 9.142857 and 8 *
    // 32 / 70 is 3.657143.
    out->centre = Sum(p.aim_position, Axis(p.aim_forward, 32.0f));
    out->radius = 9.142858f;
    out->size = 3.6571429f;
  } else {
    out->centre = Sum(p.camera, Axis(p.camera_forward, 70.0f));
    out->radius = 20.0f;
    out->size = 8.0f;
  }
  KRVector n = {p.camera.x - out->centre.x, p.camera.y - out->centre.y, p.camera.z - out->centre.z};
  const float d = Norm(n);
  // A camera right at the centre gives no facing direction, so the placement fails before the
  // division.
  if (d < 1e-4f) return false;
  n = Axis(n, 1.0f / d);
  // Right has no y part, so the wheel faces the camera without rolling. When the camera is
  // straight above or below, this vector vanishes and the x axis stands in for it.
  KRVector right{-n.z, 0, n.x};
  const float r = Norm(right);
  right = r < 1e-4f ? KRVector{1, 0, 0} : Axis(right, 1.0f / r);
  out->right = right;
  // right x n: +y for a level view.
  out->up = {right.y * n.z - right.z * n.y, right.z * n.x - right.x * n.z, right.x * n.y - right.y * n.x};
  return true;
}

// Both outputs are emptied before any early return, so after a false result Draw has nothing to
// submit and cannot show an old wheel.
bool WeaponWheelDrawer::Prepare(const WheelPlacement& placement) {
  plate_.clear();
  quad_count_ = 0;
  const engine::WeaponWheelShown& shown = engine::WeaponWheelDisplay();
  if (!shown.open.load(std::memory_order_acquire)) return false;
  const int copied = engine::CopyWeaponWheelItems(items_, engine::kWeaponWheelMaxItems, nullptr);
  list_.count = copied;
  for (int i = 0; i < copied; ++i) {
    list_.ids[i] = items_[i].weaponId;
    list_.second[i] = items_[i].secondGroup ? 1 : 0;
  }
  if (copied <= 0) return false;
  WeaponWheel::LayoutAngles(&angles_, list_);
  WheelFrame w;
  if (!PlaceWeaponWheel(placement, &w)) return false;

  // The disc: 24 slices of 15 degrees.
  static const float kDisc[4] = {0, 0, 0, 0.55f};
  // The margin of one size holds the highlight at any angle: with radius 20 and size 8 its corners
  // reach at most 20 + 5.2 * 1.414, about 27.4, inside 28.
  const float R = w.radius + w.size;
  for (int i = 0; i < 24; ++i) {
    const float a0 = static_cast<float>(i) * 0.2617994f, a1 = static_cast<float>(i + 1) * 0.2617994f;
    AppendPanelVertex(&plate_, w.centre, w.right, w.up, 0, 0, 0, 0, kDisc);
    // Sine for x and cosine for y put angle 0 at the top and grow to the right, matching the
    // layout's angles.
    AppendPanelVertex(&plate_, w.centre, w.right, w.up, R * std::sin(a0), R * std::cos(a0), 0, 0, kDisc);
    AppendPanelVertex(&plate_, w.centre, w.right, w.up, R * std::sin(a1), R * std::cos(a1), 0, 0, kDisc);
  }
  const int hovered = shown.hovered.load(std::memory_order_acquire);
  // The index was chosen against the list the input step gathered, which may have been longer than
  // the one copied here, so it is checked again.
  if (hovered >= 0 && hovered < angles_.count) {
    static const float kHighlight[4] = {1, 0.75f, 0.13f, 0.75f};
    const float t = angles_.angles[hovered], h = 0.65f * w.size;
    const float x = w.radius * std::sin(t), y = w.radius * std::cos(t);
    AppendPanelQuad(&plate_, w.centre, w.right, w.up, x - h, y - h, x + h, y + h, kHighlight);
  }
  for (int i = 0; i < angles_.count && i < copied; ++i) {
    const uint32_t texture = Icon(items_[i].icon);
    // An item without a texture leaves a gap; the others keep their angles, so the stick still
    // points at the right one.
    if (!texture) continue;
    // The vector only grows, so the vertex buffers are reused between frames. Entries from
    // quad_count_ onward are left over from earlier frames, and Draw must stop at that count.
    if (quad_count_ >= static_cast<int>(quads_.size())) quads_.emplace_back();
    IconQuad& q = quads_[static_cast<size_t>(quad_count_++)];
    q.texture = texture;
    q.vertices.clear();
    static const float kWhite[4] = {1, 1, 1, 1}, kDimmed[4] = {0.45f, 0.45f, 0.45f, 1};
    const float t = angles_.angles[i], h = 0.5f * w.size;
    const float x = w.radius * std::sin(t), y = w.radius * std::cos(t);
    AppendPanelQuadUV(&q.vertices, w.centre, w.right, w.up, x - h, y - h, x + h, y + h,
                      items_[i].dimmed ? kDimmed : kWhite);
  }
  return true;
}

uint32_t WeaponWheelDrawer::Icon(const char* path) {
  if (!path || !*path) return 0;
  auto it = icons_.find(path);
  if (it != icons_.end()) return it->second;
  uint32_t texture = 0;
  std::vector<uint8_t> rgba;
  int32_t w = 0, h = 0;
  const engine::HudIconLoader loader = engine::GetHudIconLoader();
  // The buffer must hold four bytes per pixel, 16384 for a 64 by 64 icon, or the upload would read
  // past its end.
  if (loader && loader(path, &rgba, &w, &h) && w > 0 && h > 0 &&
      rgba.size() >= static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    const auto& gl = drev::render::GL();
    gl.CreateTextures(GL_TEXTURE_2D, 1, &texture);
    gl.TextureStorage2D(texture, 1, GL_RGBA8, w, h);
    gl.TextureSubImage2D(texture, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl.TextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  icons_.emplace(path, texture);  // a failed icon is not tried again
  return texture;
}

void WeaponWheelDrawer::Draw(engine::ParticleRenderer& particles, const float* vp) {
  // The plate goes first so that the icons blend over it.
  if (plate_.size() >= 3 * kPanelVertexFloats)
    particles.DrawTriangles(0, vp, plate_.data(), static_cast<int>(plate_.size() / kPanelVertexFloats),
                            engine::kBlendAlpha, false);
  for (int i = 0; i < quad_count_; ++i) {
    const IconQuad& q = quads_[static_cast<size_t>(i)];
    particles.DrawTriangles(q.texture, vp, q.vertices.data(), static_cast<int>(q.vertices.size() / kPanelVertexFloats),
                            engine::kBlendAlpha, false);
  }
}

// Clearing the map also forgets failed paths, so they are tried again if the wheel is drawn later.
void WeaponWheelDrawer::Release() {
  const auto& gl = drev::render::GL();
  for (auto& [path, texture] : icons_)
    if (texture && gl.DeleteTextures) gl.DeleteTextures(1, &texture);
  icons_.clear();
}

}  // namespace drev::vr
