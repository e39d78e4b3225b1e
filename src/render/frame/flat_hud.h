#pragma once
// The flat HUD's vitals: the game's health, armour, air and mission-timer images, handed
// over through the render bridge's vitals slots, drawn over the flat frame on a dark
// translucent card in the lower left of the letterboxed 640 x 480 interface area (the
// notices and the air bar hold the lower right). One row a slot that shows, in slot order,
// each with its icon (the slot's label names the picture) left of the image; the images
// keep their own pixel size in interface units. Textures are refilled only when a slot's
// version changes. Beside it, on a card of its own, the ammunition counter of the weapon held
// (the image the client's weapon draws, clip and reserve, with the ammunition's icon when
// its label names one). GL thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/frame/flat_frame.h"
#include "render/frame/hud_card.h"
#include "engine/server/interface/hud_slots.h"

namespace drev::render {
class Drawer2D;
}

namespace drev::engine {

using FlatHudRow = HudRowSize;
// Interface units (640 x 480, y down).
using FlatHudRect = HudRect;

struct FlatVitalsLayout {
  FlatHudRect card;
  // icons[i] empty without an icon
  FlatHudRect icons[drev::compat::kVitalImages], images[drev::compat::kVitalImages];
  int rows = 0;
};

// Where the card stands: the rows' left edge and the last row's bottom.
inline constexpr float kFlatVitalsLeft = 40;
inline constexpr float kFlatVitalsBottom = 480 - 28;
// Each row is as tall as its image, the icon scaled to that height with a 4-unit gap
// before the image (which starts at the left edge without an icon); rows 2 apart, a
// 4-unit margin around the widest row. `left` is the rows' left edge.
FlatVitalsLayout LayoutFlatVitals(const FlatHudRow* rows, int count, float left = kFlatVitalsLeft);

// The ammunition card's one row: 8 units right of the vitals card (at the vitals' left edge
// when that card has no rows), on the same bottom line, laid out as a vitals row.
inline constexpr float kFlatAmmoGap = 8;
FlatVitalsLayout LayoutFlatAmmo(const FlatVitalsLayout& vitals, const FlatHudRow& row);

// Reads a picture of the game's file system as RGBA bytes, rows top first.
using FlatHudIconLoader =
    std::function<bool(const char* path, std::vector<uint8_t>* rgba, int32_t* width, int32_t* height)>;

class FlatVitalsHud {
 public:
  FlatVitalsHud() = default;
  FlatVitalsHud(const FlatVitalsHud&) = delete;
  FlatVitalsHud& operator=(const FlatVitalsHud&) = delete;

  void SetIconLoader(FlatHudIconLoader loader) { loader_ = std::move(loader); }
  // The card over the bound target of width x height, placed in the interface area `box`.
  // Returns the rows drawn (0: no slot shows, nothing drawn).
  int Draw(drev::render::Drawer2D& drawer, const LetterboxRect& box, int width, int height);
  // The ammunition card beside the card the last Draw made, from the bridge's ammunition
  // counter; false when the counter is hidden (nothing drawn).
  bool DrawAmmo(drev::render::Drawer2D& drawer, const LetterboxRect& box, int width, int height);
  // GL thread: the textures made.
  void Release();

 private:
  struct Image {
    uint32_t texture = 0;
    int32_t version = -1;
    int width = 0, height = 0;
  };
  struct Icon {
    uint32_t texture = 0;
    int width = 0, height = 0;
    bool tried = false;
  };
  bool Refresh(int slot);
  uint32_t EnsureIcon(int slot, const char* path);
  // The ammunition's icon: one picture kept, loaded again when the label names another.
  uint32_t EnsureAmmoIcon(const char* path);
  void DrawCard(drev::render::Drawer2D& drawer, const LetterboxRect& box, int width, int height,
                const FlatVitalsLayout& l, const uint32_t* icon_tex, const uint32_t* image_tex);

  FlatHudIconLoader loader_;
  Image images_[drev::compat::kVitalImages];
  Icon icons_[drev::compat::kVitalImages];
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> icon_bytes_;
  FlatVitalsLayout last_vitals_;  // the card the last Draw made (rows 0: none)
  Image ammo_;
  Icon ammo_icon_;
  std::string ammo_icon_path_;
  bool said_drawn_ = false, said_ammo_ = false;
};

}  // namespace drev::engine
