/*
 * Draws the two HUD cards over the flat frame. Draw gathers the slots that show, brings their
 * textures up to date and packs them into rows; the layout functions turn row sizes into
 * rectangles in interface units, and DrawCard scales those to the window. DrawAmmo takes the same
 * path with a single row and places it from last_vitals_, so Draw has to run before it in a frame.
 * The two byte buffers are scratch space reused by successive loads, while textures stay until a
 * size or label change or Release.
 */
#include "render/frame/flat_hud.h"

#include <algorithm>

#include "app/base/log.h"
#include "render/core/drawer_2d.h"
#include "render/core/gl_functions.h"
#include "render/core/surface_texture.h"
#include "render/core/texture_manager.h"
#include "render/frame/render_bridge_images.h"

namespace drev::engine {
namespace {

using drev::compat::kVitalImages;

constexpr float kMargin = 4, kIconGap = 4, kRowSpacing = 2;
constexpr float kCardAlpha = 0.55f;

}  // namespace

// The first pass measures the rows, because the card grows upward from a fixed bottom; the second
// places them from the top down. Two rows with 100 x 20 images and 32 x 32 icons are 20 + 4 + 100
// = 124 wide and 20 + 2 + 20 = 42 high, so the rows start at y = 410 and the card spans (36, 406)
// to (168, 456).
FlatVitalsLayout LayoutFlatVitals(const FlatHudRow* rows, int count, float left) {
  FlatVitalsLayout l;
  // Null rows or a count of zero or less give an empty layout, and the upper clamp keeps the fixed
  // arrays within bounds.
  l.rows = rows ? std::clamp(count, 0, kVitalImages) : 0;
  if (l.rows == 0) return l;
  float icon_w[kVitalImages] = {}, row_h[kVitalImages] = {}, widest = 0, height = 0;
  for (int i = 0; i < l.rows; ++i) {
    const FlatHudRow& r = rows[i];
    row_h[i] = static_cast<float>(std::max(r.image_height, 0));
    // The icon keeps its proportions: 64 x 32 beside an image 20 high becomes 40 wide. The cast
    // comes before the division so that it is not an integer one, and a missing size gives width
    // 0, which also removes the gap.
    icon_w[i] = r.icon_width > 0 && r.icon_height > 0 ? static_cast<float>(r.icon_width) / r.icon_height * row_h[i] : 0;
    widest = std::max(widest, icon_w[i] + (icon_w[i] > 0 ? kIconGap : 0) + std::max(r.image_width, 0));
    height += row_h[i] + (i > 0 ? kRowSpacing : 0);
  }
  float top = kFlatVitalsBottom - height;
  l.card = {left - kMargin, top - kMargin, left + widest + kMargin, kFlatVitalsBottom + kMargin};
  for (int i = 0; i < l.rows; ++i) {
    const float bottom = top + row_h[i];
    if (icon_w[i] > 0) l.icons[i] = {left, top, left + icon_w[i], bottom};
    const float x = icon_w[i] > 0 ? left + icon_w[i] + kIconGap : left;
    l.images[i] = {x, top, x + std::max(rows[i].image_width, 0), bottom};
    top = bottom + kRowSpacing;
  }
  return l;
}

FlatVitalsLayout LayoutFlatAmmo(const FlatVitalsLayout& vitals, const FlatHudRow& row) {
  // card.x1 already includes the vitals card's margin; the second margin is this card's own, so
  // the gap lies between the card edges. With x1 = 168 the row starts at 180 and its card at 176.
  const float left = vitals.rows > 0 ? vitals.card.x1 + kFlatAmmoGap + kMargin : kFlatVitalsLeft;
  return LayoutFlatVitals(&row, 1, left);
}

// Passes the held version to the bridge and uploads what comes back. When nothing usable arrives
// the earlier texture stays, so the result says whether there is something to draw, not whether it
// is new.
bool FlatVitalsHud::Refresh(int slot) {
  Image& image = images_[slot];
  int32_t w = 0, h = 0, version = 0;
  if (RenderBridge::FetchVitalImagePixels(slot, image.version, &pixels_, &w, &h, &version) && w > 0 && h > 0 &&
      pixels_.size() >= static_cast<size_t>(w) * static_cast<size_t>(h)) {
    // A texture is refilled in place only at an unchanged size; otherwise it is deleted here and
    // the upload below makes another.
    if (image.texture && (w != image.width || h != image.height)) {
      drev::render::GL().DeleteTextures(1, &image.texture);
      image.texture = 0;
    }
    if (image.texture)
      drev::render::UpdateSurfaceTexture(image.texture, pixels_.data(), w, h);
    else
      image.texture = drev::render::UploadSurfaceTexture(pixels_.data(), w, h, 0);
    image.width = w;
    image.height = h;
    // Stored only after the upload, so a rejected fetch leaves the old version to be asked with
    // next time.
    image.version = version;
  }
  return image.texture != 0;
}

uint32_t FlatVitalsHud::EnsureIcon(int slot, const char* path) {
  Icon& icon = icons_[slot];
  if (icon.texture || icon.tried || !path || !path[0]) return icon.texture;
  // Set before the load, so a failing picture is read and logged once rather than every frame,
  // until Release clears it. A null or empty path returns earlier and does not use up the attempt.
  icon.tried = true;
  int32_t w = 0, h = 0;
  if (!loader_ || !loader_(path, &icon_bytes_, &w, &h) || w <= 0 || h <= 0 ||
      icon_bytes_.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    LogMessage(1, "F598: %s load failed \xE2\x80\x94 the vitals row draws without its icon", path);
    return 0;
  }
  icon.texture = drev::render::CreateClampedRgbaTexture(icon_bytes_.data(), w, h);
  icon.width = w;
  icon.height = h;
  return icon.texture;
}

int FlatVitalsHud::Draw(drev::render::Drawer2D& drawer, const LetterboxRect& box, int width, int height) {
  FlatHudRow rows[kVitalImages];
  uint32_t icon_tex[kVitalImages] = {}, image_tex[kVitalImages] = {};
  int n = 0;
  for (int i = 0; i < kVitalImages; ++i) {
    int32_t w = 0, h = 0, version = 0;
    char label[129] = {};
    if (!RenderBridge::GetVitalImageInfo(i, &w, &h, &version, label, sizeof label) || w <= 0 || h <= 0) continue;
    if (!Refresh(i)) continue;
    const uint32_t icon = EnsureIcon(i, label);
    const Image& image = images_[i];
    // Rows are packed while textures stay indexed by slot: if slots 0 and 2 show, they become rows
    // 0 and 1. The sizes come from the stored image, which describes what the texture holds.
    rows[n] = {icon ? icons_[i].width : 0, icon ? icons_[i].height : 0, image.width, image.height};
    icon_tex[n] = icon;
    image_tex[n] = image.texture;
    ++n;
  }
  // Cleared before the early return, so with no vitals DrawAmmo finds zero rows and moves to the
  // left edge.
  last_vitals_ = FlatVitalsLayout{};
  if (n == 0) return 0;
  last_vitals_ = LayoutFlatVitals(rows, n);
  DrawCard(drawer, box, width, height, last_vitals_, icon_tex, image_tex);
  if (!said_drawn_) {
    said_drawn_ = true;
    LogMessage(0, "[hud] flat vitals card: %d row(s) in the lower left of the interface area", n);
  }
  return n;
}

void FlatVitalsHud::DrawCard(drev::render::Drawer2D& drawer, const LetterboxRect& box, int width, int height,
                             const FlatVitalsLayout& l, const uint32_t* icon_tex, const uint32_t* image_tex) {
  // Interface units become window pixels as offset plus unit times scale: with box.x = 240 and
  // scale 2.25, x = 36 lands at 321. The fill goes first so that the rows lie on top of it. Both
  // texture arrays need one entry for each row of the layout, and an icon of 0 is skipped.
  const float s = box.scale;
  auto quad = [&](const FlatHudRect& r, uint32_t texture) {
    drawer.DrawTexture(texture, box.x + r.x0 * s, box.y + r.y0 * s, (r.x1 - r.x0) * s, (r.y1 - r.y0) * s, 0, 0, 1, 1,
                       1, 1, 1, 1);
  };
  drawer.Begin(width, height);
  drawer.FillRect(box.x + l.card.x0 * s, box.y + l.card.y0 * s, (l.card.x1 - l.card.x0) * s,
                  (l.card.y1 - l.card.y0) * s, 0, 0, 0, kCardAlpha);
  for (int r = 0; r < l.rows; ++r) {
    if (icon_tex[r]) quad(l.icons[r], icon_tex[r]);
    quad(l.images[r], image_tex[r]);
  }
  drawer.End();
}

uint32_t FlatVitalsHud::EnsureAmmoIcon(const char* path) {
  if (!path || !path[0]) return 0;
  // The path is the cache key and is remembered before loading, so a picture that failed also ends
  // here, with 0, until the label changes.
  if (ammo_icon_path_ == path) return ammo_icon_.texture;
  if (ammo_icon_.texture) drev::render::GL().DeleteTextures(1, &ammo_icon_.texture);
  ammo_icon_ = Icon{};
  ammo_icon_path_ = path;
  int32_t w = 0, h = 0;
  // An icon that does not load leaves the counter on its own (no warning: the label is optional).
  if (!loader_ || !loader_(path, &icon_bytes_, &w, &h) || w <= 0 || h <= 0 ||
      icon_bytes_.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4)
    return 0;
  ammo_icon_.texture = drev::render::CreateClampedRgbaTexture(icon_bytes_.data(), w, h);
  ammo_icon_.width = w;
  ammo_icon_.height = h;
  return ammo_icon_.texture;
}

bool FlatVitalsHud::DrawAmmo(drev::render::Drawer2D& drawer, const LetterboxRect& box, int width, int height) {
  int32_t w = 0, h = 0, version = 0;
  char label[129] = {};
  if (!RenderBridge::GetAmmoCounterInfo(&w, &h, &version, label, sizeof label) || w <= 0 || h <= 0) return false;
  if (RenderBridge::FetchAmmoCounterPixels(ammo_.version, &pixels_, &w, &h, &version) && w > 0 && h > 0 &&
      pixels_.size() >= static_cast<size_t>(w) * static_cast<size_t>(h)) {
    if (ammo_.texture && (w != ammo_.width || h != ammo_.height)) {
      drev::render::GL().DeleteTextures(1, &ammo_.texture);
      ammo_.texture = 0;
    }
    if (ammo_.texture)
      drev::render::UpdateSurfaceTexture(ammo_.texture, pixels_.data(), w, h);
    else
      ammo_.texture = drev::render::UploadSurfaceTexture(pixels_.data(), w, h, 0);
    ammo_.width = w;
    ammo_.height = h;
    ammo_.version = version;
  }
  // A failed fetch does not hide the counter as long as an earlier texture exists.
  if (!ammo_.texture) return false;
  const uint32_t icon = EnsureAmmoIcon(label);
  const FlatHudRow row{icon ? ammo_icon_.width : 0, icon ? ammo_icon_.height : 0, ammo_.width, ammo_.height};
  const FlatVitalsLayout l = LayoutFlatAmmo(last_vitals_, row);
  const uint32_t icon_tex[1] = {icon}, image_tex[1] = {ammo_.texture};
  DrawCard(drawer, box, width, height, l, icon_tex, image_tex);
  if (!said_ammo_) {
    said_ammo_ = true;
    LogMessage(0, "[hud] flat ammunition card: %dx%d counter%s beside the vitals", ammo_.width, ammo_.height,
               icon ? " with its icon" : "");
  }
  return true;
}

// Needs the GL context that owns the textures. Versions return to -1 and the tried marks are
// cleared, so a later draw fetches the pixels and loads the icons again.
void FlatVitalsHud::Release() {
  const auto& gl = drev::render::GL();
  auto drop = [&gl](uint32_t& t) {
    if (t) gl.DeleteTextures(1, &t);
    t = 0;
  };
  for (Image& i : images_) {
    drop(i.texture);
    i.version = -1;
  }
  for (Icon& i : icons_) {
    drop(i.texture);
    i.tried = false;
  }
  drop(ammo_.texture);
  ammo_.version = -1;
  drop(ammo_icon_.texture);
  ammo_icon_ = Icon{};
  ammo_icon_path_.clear();
}

}  // namespace drev::engine
