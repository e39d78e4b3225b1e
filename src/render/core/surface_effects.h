#pragma once
// Effects a level designer puts on world surfaces ("mirror", "pan"), the scroll offset of
// a panning texture, and the alpha modes every world pass shares.
#include <cstdint>
#include <string_view>

namespace drev::render {

// Mirror markers of a surface (bit 15 = overlay).
inline constexpr uint16_t kNotMirror = 0x7fff;
inline constexpr uint16_t kMirror = 0x7ffe;
inline constexpr uint16_t kMirrorOverlay = 0xfffe;

// WorldAlphaMode: blending, depth writes and fog of a world surface.
enum WorldAlphaMode : uint8_t {
  kAlphaOpaque = 0,    // blending off, depth writes, alpha forced to 1
  kAlphaTest = 1,      // blending off, depth writes, discard below the reference
  kAlphaBlend = 2,     // source alpha / one minus source alpha, no depth writes
  kAlphaAdditive = 3,  // one / one, no depth writes, never fogged
};

struct SurfaceEffect {
  uint16_t mirror = kNotMirror;
  bool has_pan = false;
  float pan_u = 0, pan_v = 0;
};

// A mirror effect wins; otherwise "pan" (blank-trimmed, any case) with up to two numbers.
SurfaceEffect ParseSurfaceEffect(std::string_view name, std::string_view parameter);
// "mirror" exactly (any case, not trimmed); a first parameter word "overlay" (any case)
// gives the overlay marker.
uint16_t ParseMirrorEffect(std::string_view name, std::string_view parameter);
// Up to n numbers from blank-separated words, each the longest prefix that reads as a
// number ("1.5x" gives 1.5); stops at the first word that does not start with one.
int ParseFloatList(std::string_view text, float* out, int n);
// fmod(rate x time, 1) in double precision, moved into [0, 1); 0 for a zero rate.
float TexturePanOffset(float rate, double time);

}  // namespace drev::render
