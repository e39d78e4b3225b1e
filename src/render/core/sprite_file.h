#pragma once
// Sprite files (".spr"): the frames of an animated sprite as DTX texture names, and its
// frame rate. Little-endian: u32 frame count (1 to 4096), u32 frames per second, three
// unread u32, then per frame a u16 length (1 to 1024) and that many name bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drev::render {

struct SpriteFile {
  uint32_t frame_rate = 0;
  std::vector<std::string> frames;

  // True when at least one frame name was read. A bad length or a short tail ends the
  // list early, keeping the names before it; the frame rate is kept even when the frame
  // count is refused.
  static bool Parse(const uint8_t* bytes, size_t size, SpriteFile* result);
  // The first frame's name into first (its capacity kept), true when Parse would be:
  // drawing, which uses only that frame, reads it without making the list.
  static bool ParseFirstFrame(const uint8_t* bytes, size_t size, std::string* first);
};

inline constexpr uint32_t kSpriteMaxFrames = 4096;
inline constexpr uint32_t kSpriteMaxNameLength = 1024;

}  // namespace drev::render
