#pragma once
// GL textures of client 2D surface pixels (R<<24 | G<<16 | B<<8 | A per 32-bit value,
// rows top first): uploaded as packed 8_8_8_8 so the red byte lands in the first
// component on any byte order. GL thread only.
#include <cstdint>

namespace drev::render {

// Defines the texture (generated first when 0) from the pixels: RGBA8, linear filters,
// clamped. Null pixels or a size not above 0 returns `texture` unchanged.
uint32_t UploadSurfaceTexture(const uint32_t* pixels, int32_t width, int32_t height, uint32_t texture);
// Replaces the pixels of a texture already defined at this size.
void UpdateSurfaceTexture(uint32_t texture, const uint32_t* pixels, int32_t width, int32_t height);

}  // namespace drev::render
