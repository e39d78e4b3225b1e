/*
 * Builds a sprite file in memory from little-endian words, letting a spec state counts or lengths
 * that disagree with the names that follow.
 */
#include "support/render_core/sprite_writer.h"

namespace drev::test {
namespace {

void U32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void U16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

}  // namespace

std::string WriteSprite(const SpriteSpec& spec) {
  std::string out;
  U32(&out, spec.frame_count.value_or(static_cast<uint32_t>(spec.names.size())));
  U32(&out, spec.frame_rate);
  U32(&out, 0x11111111);
  U32(&out, 0x22222222);
  U32(&out, 0x33333333);
  for (size_t i = 0; i < spec.names.size(); ++i) {
    // Only the length word is swapped: a name of 5 bytes given length 900 still has just its 5
    // bytes written.
    const bool bad = static_cast<int>(i) == spec.bad_length_at;
    U16(&out, bad ? spec.bad_length : static_cast<uint16_t>(spec.names[i].size()));
    out += spec.names[i];
  }
  return out;
}

}  // namespace drev::test
