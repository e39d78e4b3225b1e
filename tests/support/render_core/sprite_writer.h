#pragma once
// Writes sprite files (".spr") for tests: a frame count, a frame rate, three unread
// words, then each frame name with its u16 length.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drev::test {

struct SpriteSpec {
  std::optional<uint32_t> frame_count;  // default: the number of names
  uint32_t frame_rate = 10;
  std::vector<std::string> names;
  // A length word written in place of a name's own (a bad or lying length); negative:
  // none.
  int bad_length_at = -1;
  uint16_t bad_length = 0;
};

std::string WriteSprite(const SpriteSpec& spec);

}  // namespace drev::test
