#pragma once
// What the HUD helpers need of a game font (the interface's CGameFont): a text's size and
// drawing a text on a surface.
#include <cstdint>

#include "ikr_client.h"

class IHudFont {
 public:
  enum Alignment : int32_t { kLeft = 0, kRight = 1, kCentred = 2 };
  virtual ~IHudFont() = default;
  virtual void GetTextExtent(const char* text, int32_t* width, int32_t* height) = 0;
  // colour: 0xRRGGBB.
  virtual void DrawString(SurfaceHandle surface, int32_t x, int32_t y, const char* text, uint32_t colour,
                          int32_t alignment) = 0;
};
