#include "render/core/sprite_file.h"

#include "engine/assets/byte_reader.h"

namespace drev::render {

bool SpriteFile::Parse(const uint8_t* bytes, size_t size, SpriteFile* result) {
  if (!result) return false;
  result->frames.clear();
  result->frame_rate = 0;
  if (!bytes || size < 8) return false;
  drev::assets::ByteReader r(bytes, size);
  const uint32_t frame_count = r.u32();
  result->frame_rate = r.u32();
  if (frame_count == 0 || frame_count > kSpriteMaxFrames) return false;
  if (!r.seek(20)) return false;
  while (r.remaining() >= 2) {
    const uint16_t n = r.u16();
    if (n == 0 || n > kSpriteMaxNameLength || r.remaining() < n) break;
    result->frames.emplace_back(reinterpret_cast<const char*>(r.current()), n);
    r.skip(n);
    if (result->frames.size() >= frame_count) break;
  }
  return !result->frames.empty();
}

}  // namespace drev::render
