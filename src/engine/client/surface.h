#pragma once
// Client 2D images: RGBA pixels (R<<24 | G<<16 | B<<8 | A, rows top first) and the
// process-wide table of 256 of them behind SurfaceHandle. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/server/interface/ikr_client.h"

namespace drev::compat {

struct BitmapFont;

struct Surface {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  float alpha = 1.0f;  // opacity used by ScaleSurfaceToSurface

  // Every operation clips per pixel against both surfaces and never writes outside.
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t pixel);
  void Blit(const Surface& source, int32_t srcX, int32_t srcY, int32_t w, int32_t h, int32_t dstX, int32_t dstY);
  // Skips source pixels whose top 24 bits equal the key's.
  void BlitTransparent(const Surface& source, int32_t srcX, int32_t srcY, int32_t w, int32_t h, int32_t dstX,
                       int32_t dstY, uint32_t key);
  // One glyph: coverage from the source's alpha (alphaMode), its red (greyMode) or the
  // colour key, coloured by the tint and blended over the destination.
  void BlitTinted(const Surface& source, int32_t srcX, int32_t srcY, int32_t w, int32_t h, int32_t dstX,
                  int32_t dstY, uint32_t key, uint32_t tint, bool alphaMode, bool greyMode);
  // The text in the font at (x, y); the two ignored words are the game's layout hints.
  void DrawText(const BitmapFont* font, const char* text, int32_t x, int32_t y, int32_t ignored1, int32_t ignored2,
                uint32_t color, uint32_t background);
};

class SurfaceTable {
 public:
  static constexpr uint32_t kSlots = 256;

  // The lowest free slot, with a new generation; 0 when all are in use.
  SurfaceHandle Create(uint32_t width, uint32_t height);
  Surface* Get(SurfaceHandle handle);
  void Free(SurfaceHandle handle);
  // Tests: every slot free, generations back to 0.
  void ResetForTest();

 private:
  Surface surfaces_[kSlots];
  uint16_t generations_[kSlots] = {};
  bool inUse_[kSlots] = {};
};

SurfaceTable& GetSurfaceTable();

// Fill colour to pixel: 0x00RRGGBB shifted up, alpha 0xFF, or 0 when bit 31 is set.
constexpr uint32_t SurfaceColorToPixel(SurfaceColor color) {
  return (color << 8) | ((color & 0x80000000u) ? 0u : 0xFFu);
}
// Components clamped to 0..1 and rounded; bit 31 when transparent.
SurfaceColor MakeSurfaceColor(float r, float g, float b, bool transparent);

// Nearest-neighbour scale of the source rect onto the destination rect; each pixel's
// alpha is multiplied by the source surface's alpha. False for a null or empty rect.
bool ScaleSurface(Surface& destination, const Surface& source, const KRRect& destinationRect,
                  const KRRect& sourceRect);

// Image bytes to a surface: PNG (stb_image), PCX (first byte 10) or a DTX texture.
bool DecodeImageToSurface(const uint8_t* bytes, size_t length, Surface& out);
// PNG of 1..4096 pixels a side.
bool DecodePngToSurface(const uint8_t* bytes, size_t length, Surface& out);

}  // namespace drev::compat
