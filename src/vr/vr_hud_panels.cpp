/*
 * Draws the vitals, the message list and the ammunition counter as quads on cards that face the
 * head. Each draw call checks its inputs, offsets the card from a hand or weapon pose, refreshes
 * textures whose pixels changed, lays the card out in its own plane and submits the dark
 * background before the images on it. Textures persist between frames, keyed by version, slot or
 * path, while vertices_ and pixels_ are scratch buffers shared by the draws. Everything that
 * touches textures needs the GL context current.
 */
#include "vr/vr_hud_panels.h"

#include <algorithm>
#include <cmath>

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/surface_texture.h"
#include "render/core/texture_manager.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/render_bridge_images.h"

namespace drev::vr {
namespace {

using drev::compat::kVitalImages;

constexpr float kCard[4] = {0, 0, 0, 0.55f};
constexpr float kWhite[4] = {1, 1, 1, 1};

// The point offset along the pose's right, up and forward axes.
Vec3 Offset(const VrHudPanels::Pose& pose, float x, float y, float z) {
  Vec3 p = pose.position;
  p = Add(p, Scale(Rotate(pose.rotation, Vec3{1, 0, 0}), x));
  p = Add(p, Scale(Rotate(pose.rotation, Vec3{0, 1, 0}), y));
  return Add(p, Scale(Rotate(pose.rotation, Vec3{0, 0, 1}), z));
}

}  // namespace

// The horizontal axis is the direction to the head turned a quarter about the vertical, with no y
// part, which is what prevents roll. For a head straight along +z it is (-1, 0, 0) and the
// vertical axis is (0, 1, 0). The outputs are written only on success.
bool FacingPanelAxes(const Vec3& panel, const Vec3& head, Vec3* horizontal, Vec3* vertical) {
  Vec3 d = Sub(head, panel);
  const float length = Length(d);
  if (length < 1e-4f) return false;
  d = Scale(d, 1.0f / length);
  Vec3 h{-d.z, 0, d.x};
  const float hl = Length(h);
  // With the head directly above or below the panel no horizontal direction exists, so the x axis
  // stands in.
  h = hl < 1e-4f ? Vec3{1, 0, 0} : Scale(h, 1.0f / hl);
  *horizontal = h;
  *vertical = Cross(h, d);
  return true;
}

// Coordinates are centred on the card's anchor, with y upwards. At scale 1, two rows of 40x20
// images without icons are each 6 wide and 3 tall; the block is 6.7 tall, the rows span 0.35 to
// 3.35 and -3.35 to -0.35, and the card reaches 3.9 sideways and 4.25 up and down.
VitalsLayout LayoutVitals(const HudRowSize* rows, int count, float s) {
  VitalsLayout l;
  // The clamp keeps the loops inside the fixed arrays, whatever count is passed.
  l.rows = std::clamp(count, 0, kVitalImages);
  l.row_height = 3 * s;
  l.gap = 0.5f * s;
  const float c = l.row_height, spacing = 0.7f * s, margin = 0.9f * s;
  float icon_w[kVitalImages] = {}, image_w[kVitalImages] = {}, widest = 0;
  for (int i = 0; i < l.rows; ++i) {
    const HudRowSize& r = rows[i];
    // Widths keep the image's aspect at the row height. A zero size gives zero width instead of a
    // division by zero.
    icon_w[i] = r.icon_width > 0 && r.icon_height > 0 ? static_cast<float>(r.icon_width) / r.icon_height * c : 0;
    image_w[i] = r.image_height > 0 ? static_cast<float>(r.image_width) / r.image_height * c : 0;
    widest = std::max(widest, icon_w[i] + (icon_w[i] > 0 ? l.gap : 0) + image_w[i]);
  }
  const float height = l.rows > 0 ? l.rows * c + (l.rows - 1) * spacing : 0;
  l.card = {-widest / 2 - margin, -height / 2 - margin, widest / 2 + margin, height / 2 + margin};
  float top = height / 2;
  for (int i = 0; i < l.rows; ++i) {
    const float left = -widest / 2, bottom = top - c;
    if (icon_w[i] > 0) l.icons[i] = {left, bottom, left + icon_w[i], top};
    // A row without an icon starts its image at the left edge, with no gap reserved.
    const float x = icon_w[i] > 0 ? left + icon_w[i] + l.gap : left;
    l.images[i] = {x, bottom, x + image_w[i], top};
    top = bottom - spacing;
  }
  return l;
}

// At scale 1 with an icon and a 40x20 counter the row is 3 + 0.5 + 6 = 9.5 wide, so the icon spans
// -4.75 to -1.75 and the counter -1.25 to 4.75. Without the icon the counter alone is centred.
AmmoLayout LayoutAmmo(bool icon, int counter_width, int counter_height, float s) {
  AmmoLayout l;
  const float c = 3 * s, margin = 0.9f * s;
  const float icon_w = icon ? c : 0, gap = icon ? 0.5f * s : 0;
  const float counter_w = counter_height > 0 ? static_cast<float>(counter_width) / counter_height * c : 0;
  const float x0 = -(icon_w + gap + counter_w) / 2;
  l.card = {x0 - margin, -c / 2 - margin, x0 + icon_w + gap + counter_w + margin, c / 2 + margin};
  if (icon) l.icon = {x0, -c / 2, x0 + icon_w, c / 2};
  l.counter = {x0 + icon_w + gap, -c / 2, x0 + icon_w + gap + counter_w, c / 2};
  return l;
}


uint32_t VrHudPanels::EnsureVitalsIcon(int slot, const char* path) {
  if (slot < 0 || slot > 3 || !path || !path[0]) return 0;
  Icon& icon = icons_[slot];
  // A slot loads once: later calls return the cached texture even if the path differs, and a
  // failed load returns 0 without trying or logging again until Release. An empty path returns
  // earlier, so a label that arrives late can still load.
  if (icon.texture || icon.tried) return icon.texture;
  icon.tried = true;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!loader_ || !loader_(path, &rgba, &w, &h) || w <= 0 || h <= 0 ||
      rgba.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    LogMessage(1, "F598: %s load failed \xE2\x80\x94 the vitals row draws without its icon", path);
    return 0;
  }
  icon.texture = drev::render::CreateClampedRgbaTexture(rgba.data(), w, h);
  icon.width = w;
  icon.height = h;
  return icon.texture;
}

uint32_t VrHudPanels::LoadPcxTexture(const char* path) {
  if (!path || !path[0]) return 0;
  // A cache of one texture. A path that fails to load is tried again on each call, and the
  // previous texture and its path stay cached meanwhile.
  if (pcx_texture_ && pcx_path_ == path) return pcx_texture_;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!loader_ || !loader_(path, &rgba, &w, &h) || w <= 0 || h <= 0 ||
      rgba.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4)
    return 0;
  // The old texture goes only once its replacement has been read and checked.
  if (pcx_texture_) drev::render::GL().DeleteTextures(1, &pcx_texture_);
  pcx_texture_ = drev::render::CreateClampedRgbaTexture(rgba.data(), w, h);
  pcx_width_ = w;
  pcx_height_ = h;
  pcx_path_ = path;
  return pcx_texture_;
}

bool VrHudPanels::Refresh(Image* image,
                          const std::function<bool(int32_t, std::vector<uint32_t>*, int32_t*, int32_t*, int32_t*)>& fetch) {
  int32_t w = 0, h = 0, version = 0;
  // The fetch is told which version is already held. When it hands over nothing usable, the old
  // texture and version stay, so drawing goes on with the last good image and the next call asks
  // again.
  if (fetch(image->version, &pixels_, &w, &h, &version) && w > 0 && h > 0 &&
      pixels_.size() >= static_cast<size_t>(w) * static_cast<size_t>(h)) {
    // A texture is passed on for reuse only while its size matches; otherwise it is deleted and 0
    // is passed so that a new one is made.
    if (image->texture && (w != image->width || h != image->height)) {
      drev::render::GL().DeleteTextures(1, &image->texture);
      image->texture = 0;
    }
    image->texture = drev::render::UploadSurfaceTexture(pixels_.data(), w, h, image->texture);
    image->width = w;
    image->height = h;
    image->version = version;
  }
  return image->texture != 0;
}

// The message list is placed relative to the vitals card, so each early return here also hides the
// messages.
void VrHudPanels::DrawVitalsHud(const Frame& f) {
  if (!f.particles || !f.registry || !f.view_projection || f.cinematic_panel) return;
  if (hud_var_.GetFloat(f.registry, 1) == 0) return;
  int slots[kVitalImages], count = 0;
  int32_t w = 0, h = 0, version = 0;
  char label[kVitalImages][129] = {};
  // Packs the indices of the images on offer into slots, so gaps between them leave no empty rows.
  for (int i = 0; i < kVitalImages; ++i)
    if (engine::RenderBridge::GetVitalImageInfo(i, &w, &h, &version, label[i], sizeof label[i]) && w > 0 && h > 0)
      slots[count++] = i;
  if (count == 0 || !f.off_hand.valid) return;
  const Vec3 at = Offset(f.off_hand, lx_var_.GetFloat(f.registry, 0), ly_var_.GetFloat(f.registry, 7),
                         lz_var_.GetFloat(f.registry, 0));
  Vec3 right, up;
  if (!FacingPanelAxes(at, f.head, &right, &up)) return;
  HudRowSize rows[kVitalImages];
  uint32_t icon_tex[kVitalImages] = {}, image_tex[kVitalImages] = {};
  int n = 0;
  // An image without a texture is dropped here, so n can be smaller than count. Icons and cached
  // images are looked up by the bridge's index i, the layout and draw arrays by the packed row n.
  for (int k = 0; k < count; ++k) {
    const int i = slots[k];
    Image& image = vitals_[i];
    if (!Refresh(&image, [i](int32_t known, std::vector<uint32_t>* p, int32_t* pw, int32_t* ph, int32_t* pv) {
          return engine::RenderBridge::FetchVitalImagePixels(i, known, p, pw, ph, pv);
        }))
      continue;
    const uint32_t icon = EnsureVitalsIcon(i, label[i]);
    rows[n] = {icon ? icons_[i].width : 0, icon ? icons_[i].height : 0, image.width, image.height};
    icon_tex[n] = icon;
    image_tex[n] = image.texture;
    ++n;
  }
  if (n == 0) return;
  const float s = scale_var_.GetFloat(f.registry, 1);
  const VitalsLayout l = LayoutVitals(rows, n, s);
  // A quad is six vertices. Each is drawn on its own because the texture changes between them, and
  // the buffer must be cleared first or the draw would repeat the earlier quad.
  vertices_.clear();
  AppendPanelQuad(&vertices_, at, right, up, l.card.x0, l.card.y0, l.card.x1, l.card.y1, kCard);
  f.particles->DrawTriangles(0, f.view_projection, vertices_.data(), 6, 0, false);
  for (int r = 0; r < n; ++r) {
    if (icon_tex[r]) {
      vertices_.clear();
      AppendPanelQuadUV(&vertices_, at, right, up, l.icons[r].x0, l.icons[r].y0, l.icons[r].x1, l.icons[r].y1, kWhite);
      f.particles->DrawTriangles(icon_tex[r], f.view_projection, vertices_.data(), 6, 0, false);
    }
    vertices_.clear();
    AppendPanelQuadUV(&vertices_, at, right, up, l.images[r].x0, l.images[r].y0, l.images[r].x1, l.images[r].y1, kWhite);
    f.particles->DrawTriangles(image_tex[r], f.view_projection, vertices_.data(), 6, 0, false);
  }
  // The message list above and to the left of the card, c / 18 units a pixel.
  if (engine::RenderBridge::GetMessageListInfo(&w, &h, &version) && w > 0 && h > 0 &&
      Refresh(&messages_, [](int32_t known, std::vector<uint32_t>* p, int32_t* pw, int32_t* ph, int32_t* pv) {
        return engine::RenderBridge::FetchMessageListPixels(known, p, pw, ph, pv);
      })) {
    // At scale 1 a pixel is 3 / 18 units, so a list 120 pixels wide spans 20 units. Its lower
    // right corner is fixed one gap from the card's upper left, so a larger list grows left and
    // up.
    const float unit = l.row_height / 18.0f;
    const float x1 = l.card.x0 - l.gap, y0 = l.card.y1 + l.gap;
    vertices_.clear();
    AppendPanelQuadUV(&vertices_, at, right, up, x1 - messages_.width * unit, y0, x1, y0 + messages_.height * unit,
                      kWhite);
    f.particles->DrawTriangles(messages_.texture, f.view_projection, vertices_.data(), 6, 0, false);
  }
}

void VrHudPanels::DrawWeaponHud(const Frame& f) {
  if (!f.particles || !f.registry || !f.view_projection) return;
  if (hud_var_.GetFloat(f.registry, 1) == 0 || !f.weapon.valid) return;
  int32_t w = 0, h = 0, version = 0;
  char label[129] = {};
  // Without an ammunition counter neither the card nor the weapon icon is drawn.
  if (!engine::RenderBridge::GetAmmoCounterInfo(&w, &h, &version, label, sizeof label) || w <= 0 || h <= 0) return;
  const Vec3 at = Offset(f.weapon, x_var_.GetFloat(f.registry, -9), y_var_.GetFloat(f.registry, -6),
                         z_var_.GetFloat(f.registry, -2));
  Vec3 right, up;
  if (!FacingPanelAxes(at, f.head, &right, &up)) return;
  if (!Refresh(&ammo_, [](int32_t known, std::vector<uint32_t>* p, int32_t* pw, int32_t* ph, int32_t* pv) {
        return engine::RenderBridge::FetchAmmoCounterPixels(known, p, pw, ph, pv);
      }))
    return;
  // The label is the icon's path. A result of 0 makes the layout leave out the icon and its gap.
  const uint32_t icon = LoadPcxTexture(label);
  const AmmoLayout l = LayoutAmmo(icon != 0, ammo_.width, ammo_.height, scale_var_.GetFloat(f.registry, 1));
  vertices_.clear();
  AppendPanelQuad(&vertices_, at, right, up, l.card.x0, l.card.y0, l.card.x1, l.card.y1, kCard);
  f.particles->DrawTriangles(0, f.view_projection, vertices_.data(), 6, 0, false);
  if (icon) {
    vertices_.clear();
    AppendPanelQuadUV(&vertices_, at, right, up, l.icon.x0, l.icon.y0, l.icon.x1, l.icon.y1, kWhite);
    f.particles->DrawTriangles(icon, f.view_projection, vertices_.data(), 6, 0, false);
  }
  vertices_.clear();
  AppendPanelQuadUV(&vertices_, at, right, up, l.counter.x0, l.counter.y0, l.counter.x1, l.counter.y1, kWhite);
  f.particles->DrawTriangles(ammo_.texture, f.view_projection, vertices_.data(), 6, 0, false);
}

// Returns the caches to their starting state: version -1 makes the next draw ask for pixels
// afresh, and clearing tried lets failed icons load again. The class has no destructor that does
// this, so it must be called while the context is still current.
void VrHudPanels::Release() {
  const auto& gl = drev::render::GL();
  auto drop = [&gl](uint32_t& t) {
    if (t) gl.DeleteTextures(1, &t);
    t = 0;
  };
  for (Image& i : vitals_) {
    drop(i.texture);
    i.version = -1;
  }
  drop(messages_.texture);
  drop(ammo_.texture);
  messages_.version = ammo_.version = -1;
  for (Icon& i : icons_) {
    drop(i.texture);
    i.tried = false;
  }
  drop(pcx_texture_);
  pcx_path_.clear();
}

}  // namespace drev::vr
