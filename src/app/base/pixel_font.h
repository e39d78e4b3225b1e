#pragma once
// The 5x7 pixel font the program draws its own text with (the headset's panels, the replay
// transport, the first-run setup screen): digits, A to Z (a to z folded to upper case) and
// a little punctuation.
#include <cstdint>

namespace drev::engine {

// The 7 rows of a character's glyph, top row first, bit 4 the leftmost pixel; null for a
// character the font lacks (drawn as a blank).
const uint8_t* PixelFontGlyph(char c);

}  // namespace drev::engine
