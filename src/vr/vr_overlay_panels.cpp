/*
 * Draws the overlay panels and controller labels supplied by the render bridge as flat cards,
 * either in the world facing the head or around the cinematic window. Each loop asks the bridge
 * for an item's size and version, brings its cached texture up to date, chooses a place and size,
 * and passes the result to DrawPanelImage. Both panel routines use the same texture cache, so an
 * unchanged panel is not uploaded again for another draw. The cache lasts until Release, while the
 * pixel and vertex buffers are scratch space overwritten by each item.
 */
#include "vr/vr_overlay_panels.h"

#include <algorithm>
#include <cmath>

#include "render/core/gl_functions.h"
#include "render/core/surface_texture.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/render_bridge_images.h"

namespace drev::vr {
namespace {

constexpr float kDefaultDistance = 140.0f;
constexpr float kLabelFar = 900.0f, kLabelNear = 120.0f;

// Counts whole rows of 16 pixels, but at least one, so that a low image still gets a height: 40
// pixels give 2, 8 pixels give 1.
int Rows(int pixel_height) { return std::max(pixel_height / 16, 1); }

// Refills the image from the bridge when its version changed; its texture (0: none).
template <typename Fetch>
uint32_t Refresh(int32_t version, std::vector<uint32_t>* pixels, Fetch fetch, uint32_t* texture, int32_t* stored,
                 int* width, int* height) {
  if (version == *stored) return *texture;
  int32_t w = 0, h = 0, v = 0;
  // When the fetch fails or delivers too few pixels, the old texture and version stay, so the last
  // good image is still drawn and the next call tries again.
  if (fetch(*stored, pixels, &w, &h, &v) && w > 0 && h > 0 && pixels->size() >= static_cast<size_t>(w) * h) {
    // A texture of another size is deleted and its name zeroed before the upload; with an
    // unchanged size the existing name is passed on for reuse.
    if (*texture && (w != *width || h != *height)) {
      drev::render::GL().DeleteTextures(1, texture);
      *texture = 0;
    }
    *texture = drev::render::UploadSurfaceTexture(pixels->data(), w, h, *texture);
    *width = w;
    *height = h;
    *stored = v;
  }
  return *texture;
}

}  // namespace

// The anchor is the middle of the image's bottom edge: the image runs from -width/2 to width/2
// along h and from 0 to height along v. The card reaches further by the padding on all sides, so a
// height of 10 gives 2.8 of padding and a card from -2.8 to 12.8.
void DrawPanelImage(engine::ParticleRenderer& particles, const float vp[16], uint32_t texture, const Vec3& anchor,
                    const Vec3& h, const Vec3& v, float width, float height, const PanelImageStyle& style,
                    PanelVertices* scratch) {
  const float pad = 0.28f * height;
  const float x0 = -width / 2 - pad, x1 = width / 2 + pad, y0 = -pad, y1 = height + pad;
  const float card[4] = {0.02f, 0.02f, 0.05f, style.alpha};
  scratch->clear();
  AppendPanelQuad(scratch, anchor, h, v, x0, y0, x1, y1, card);
  if (style.highlight) {
    const float t = 0.35f * pad;
    const float gold[4] = {1.0f, 0.85f, 0.45f, 0.8f};
    AppendPanelQuad(scratch, anchor, h, v, x0, y0, x1, y0 + t, gold);
    AppendPanelQuad(scratch, anchor, h, v, x0, y1 - t, x1, y1, gold);
    AppendPanelQuad(scratch, anchor, h, v, x0, y0, x0 + t, y1, gold);
    AppendPanelQuad(scratch, anchor, h, v, x1 - t, y0, x1, y1, gold);
  }
  // The card and its borders go out in one batch with texture 0; the image needs its own texture
  // and follows as a second draw, after the buffer is refilled.
  particles.DrawTriangles(0, vp, scratch->data(), static_cast<int>(scratch->size() / kPanelVertexFloats), 0, false);
  scratch->clear();
  const float white[4] = {1, 1, 1, 1};
  AppendPanelQuadUV(scratch, anchor, h, v, -width / 2, 0, width / 2, height, white);
  particles.DrawTriangles(texture, vp, scratch->data(), 6, 0, false);
}

// Tries three places in turn: fixed to the weapon, at the panel's own world position, or ahead of
// the head. A panel flagged for the weapon falls through to the last one when the weapon pose is
// not valid, so it is not lost.
WorldPanelPlacement PlaceWorldPanel(int index, uint32_t flags, const float placement[3], const Vec3& head,
                                    const Vec3& view_direction, const VrHudPanels::Pose& weapon, float hud_x,
                                    float hud_y, float hud_z, float hud_scale) {
  WorldPanelPlacement p;
  if ((flags & kPanelBelowWeapon) && !(flags & kPanelInFront) && weapon.valid) {
    const Quat& q = weapon.rotation;
    // The offsets run along the weapon's own axes, so the panel turns with it. With hud_y -6 and
    // hud_scale 1 the shift along the second axis is -6 - 5.5 = -11.5.
    p.position = Add(Add(Add(weapon.position, Scale(Rotate(q, Vec3{1, 0, 0}), hud_x)),
                         Scale(Rotate(q, Vec3{0, 1, 0}), hud_y - 5.5f * hud_scale)),
                     Scale(Rotate(q, Vec3{0, 0, 1}), hud_z));
    p.weapon = true;
    return p;
  }
  if (!(flags & (kPanelInFront | kPanelInFrontToo | kPanelBelowWeapon))) {
    p.position = {placement[0], placement[1] + 48.0f, placement[2]};
    p.positioned = true;
    return p;
  }
  p.position = Add(head, Scale(view_direction, kDefaultDistance));
  // Different heights keep panels 1 and 2 clear of the others' spot: 1 sits 42 lower, 2 sits 25.2
  // higher, and the rest sit 16.8 lower.
  p.position.y += index == 1 ? -42.0f : index == 2 ? 25.2f : -16.8f;
  return p;
}

// The row height grows with distance so that a card keeps about the same apparent size between
// roughly 89 and 578 units; the clamp takes over outside that. At 200 units a row is 9 high, so a
// 48 pixel image with 3 rows is 27 high.
float WorldCardHeight(int pixel_height, float distance) {
  return static_cast<float>(Rows(pixel_height)) * std::clamp(0.045f * distance, 4.0f, 26.0f);
}

// The index goes into panels_ unchecked and must be 0 to 3, the range Release also walks.
uint32_t VrOverlayPanels::PanelTexture(int i) {
  int32_t w = 0, h = 0, version = 0;
  float placement[3];
  uint32_t flags = 0;
  if (!engine::RenderBridge::GetOverlayPanelInfo(i, &w, &h, &version, placement, &flags)) return 0;
  Image& img = panels_[i];
  return Refresh(
      version, &pixels_,
      [i](int32_t known, std::vector<uint32_t>* p, int32_t* pw, int32_t* ph, int32_t* pv) {
        return engine::RenderBridge::FetchOverlayPanelPixels(i, known, p, pw, ph, pv);
      },
      &img.texture, &img.version, &img.width, &img.height);
}

// Works like PanelTexture but on labels_, where the index must be 0 to 7.
uint32_t VrOverlayPanels::LabelTexture(int i) {
  int32_t w = 0, h = 0, version = 0;
  float anchor[3];
  if (!engine::RenderBridge::GetControllerLabelInfo(i, &w, &h, &version, anchor)) return 0;
  Image& img = labels_[i];
  return Refresh(
      version, &pixels_,
      [i](int32_t known, std::vector<uint32_t>* p, int32_t* pw, int32_t* ph, int32_t* pv) {
        return engine::RenderBridge::FetchControllerLabelPixels(i, known, p, pw, ph, pv);
      },
      &img.texture, &img.version, &img.width, &img.height);
}

void VrOverlayPanels::DrawWorldOverlayPanels(const WorldFrame& f) {
  if (!f.particles || !f.view_projection) return;
  const auto& gl = drev::render::GL();
  // The caller's depth test is remembered and put back at the end, because the cards are drawn
  // over the scene without it.
  const GLboolean depth = gl.IsEnabled(GL_DEPTH_TEST);
  gl.Disable(GL_DEPTH_TEST);
  const Vec3 view_direction = Cross(f.right, f.up);
  for (int i = 0; i < 4; ++i) {
    int32_t w = 0, h = 0, version = 0;
    float placement[3] = {};
    uint32_t flags = 0;
    if (!engine::RenderBridge::GetOverlayPanelInfo(i, &w, &h, &version, placement, &flags) || w <= 0 || h <= 0) continue;
    // During a cinematic, panels placed on the window are left out here; DrawEyeOverlayPanels is
    // the routine that positions them.
    if ((flags & kPanelOnWindow) && f.cinematic) continue;
    const uint32_t texture = PanelTexture(i);
    if (!texture) continue;
    const WorldPanelPlacement p = PlaceWorldPanel(
        i, flags, placement, f.head, view_direction, f.weapon, x_var_.GetFloat(f.registry, -9),
        y_var_.GetFloat(f.registry, -6), z_var_.GetFloat(f.registry, -2), scale_var_.GetFloat(f.registry, 1));
    Vec3 horizontal, vertical;
    if (!FacingPanelAxes(p.position, f.head, &horizontal, &vertical)) continue;
    const Image& img = panels_[i];
    float height;
    PanelImageStyle style;
    if (p.weapon) {
      // A weapon panel has a fixed 2.2 per row, whatever the distance, so 3 rows are 6.6 high.
      height = 2.2f * static_cast<float>(Rows(img.height));
    } else {
      height = WorldCardHeight(img.height, Length(Sub(p.position, f.head)));
      if (p.positioned && (flags & kPanelHighlight)) style = {0.82f, true};
    }
    const float width = height * static_cast<float>(img.width) / static_cast<float>(img.height);
    DrawPanelImage(*f.particles, f.view_projection, texture, p.position, horizontal, vertical, width, height, style,
                   &scratch_);
  }
  if (depth) gl.Enable(GL_DEPTH_TEST);
}

void VrOverlayPanels::DrawControllerLabels(const WorldFrame& f) {
  if (!f.particles || !f.view_projection) return;
  const auto& gl = drev::render::GL();
  const Vec3 view_direction = Cross(f.right, f.up);
  for (int i = 0; i < 8; ++i) {
    int32_t w = 0, h = 0, version = 0;
    float anchor[3] = {};
    if (!engine::RenderBridge::GetControllerLabelInfo(i, &w, &h, &version, anchor) || w <= 0 || h <= 0) continue;
    const uint32_t texture = LabelTexture(i);
    if (!texture) continue;
    Vec3 at{anchor[0], anchor[1], anchor[2]};
    float distance = Length(Sub(at, f.head));
    if (distance > kLabelFar) continue;
    // A label 100 units away is moved to 140 along the view direction and lowered by 8.4. The
    // distance is replaced too, so its rows are sized for 140 units, 6.3 each, and not for the old
    // place.
    if (distance < kLabelNear) {
      // Too near to read: in front of the view, over the scene.
      at = Add(f.head, Scale(view_direction, kDefaultDistance));
      at.y -= 8.4f;
      distance = kDefaultDistance;
      gl.Disable(GL_DEPTH_TEST);
    } else {
      // Set again for each label, since a near one earlier in the loop may have switched the depth
      // test off.
      gl.Enable(GL_DEPTH_TEST);
    }
    Vec3 horizontal, vertical;
    if (!FacingPanelAxes(at, f.head, &horizontal, &vertical)) continue;
    const Image& img = labels_[i];
    const float height = WorldCardHeight(img.height, distance);
    const float width = height * static_cast<float>(img.width) / static_cast<float>(img.height);
    DrawPanelImage(*f.particles, f.view_projection, texture, at, horizontal, vertical, width, height, {}, &scratch_);
  }
  // Unlike DrawWorldOverlayPanels, this does not put the caller's setting back: after the loop the
  // depth test is off.
  gl.Disable(GL_DEPTH_TEST);
}

void VrOverlayPanels::DrawEyeOverlayPanels(const CinematicFrame& f) {
  if (!f.particles || !f.view_projection) return;
  drev::render::GL().Disable(GL_DEPTH_TEST);
  // Panels without a window position stack downwards from 0.06 below the window's lower edge;
  // cursor is the top of the free space, measured from the centre.
  float cursor = -(f.half_height + 0.06f);
  const PanelImageStyle style{0.55f, false};
  // This order decides the stacking, with panel 2 nearest the window. Skipped panels and those on
  // the window take up no room.
  for (int i : {2, 3, 0, 1}) {
    int32_t w = 0, h = 0, version = 0;
    float placement[3] = {};
    uint32_t flags = 0;
    if (!engine::RenderBridge::GetOverlayPanelInfo(i, &w, &h, &version, placement, &flags) || w <= 0 || h <= 0) continue;
    const uint32_t texture = PanelTexture(i);
    if (!texture) continue;
    const Image& img = panels_[i];
    Vec3 anchor;
    float width, height;
    if (flags & kPanelOnWindow) {
      // placement holds fractions of the window counted from its top left: (0.5, 0.5) is the
      // centre, and (0, 0) moves half a width left and half_height up.
      anchor = Add(Add(f.centre, Scale(f.right, (placement[0] - 0.5f) * f.width)),
                   Scale(f.up, (0.5f - placement[1]) * 2.0f * f.half_height));
      width = std::max(placement[2], 0.01f) * f.width;
      height = width * static_cast<float>(img.height) / static_cast<float>(img.width < 2 ? 1 : img.width);
    } else {
      height = 0.055f * static_cast<float>(Rows(img.height));
      width = height * static_cast<float>(img.width) / static_cast<float>(img.height);
      // The anchor is a bottom edge, hence the subtraction of the height. With half_height 1 and a
      // 48 pixel image, the cursor starts at -1.06, the height is 0.165, the anchor lies at -1.225
      // and the next panel starts at -1.325.
      anchor = Add(f.centre, Scale(f.up, cursor - height));
      cursor -= height + 0.1f;
    }
    DrawPanelImage(*f.particles, f.view_projection, texture, anchor, f.right, f.up, width, height, style, &scratch_);
  }
}

void VrOverlayPanels::Release() {
  const auto& gl = drev::render::GL();
  for (Image* list : {panels_, labels_}) {
    // The counts must match the array sizes and the loops above, since the pointer no longer
    // carries a length.
    const int n = list == panels_ ? 4 : 8;
    for (int i = 0; i < n; ++i) {
      if (list[i].texture) gl.DeleteTextures(1, &list[i].texture);
      // Resets the stored version along with the texture; a version left behind could make Refresh
      // return 0 as if the image were up to date.
      list[i] = Image{};
    }
  }
}

}  // namespace drev::vr
