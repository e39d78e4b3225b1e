#include "render/core/sprite_file.h"

#include "engine/assets/byte_reader.h"

namespace drev::render {

namespace {

// Hands each frame name to add(name, length) until it returns false; false when the header
// is refused (rate then holds the frame rate if it was read).
template <class Add>
bool ReadFrames(const uint8_t* bytes, size_t size, uint32_t* rate, Add add) {
  *rate = 0;
  if (!bytes || size < 8) return false;
  drev::assets::ByteReader r(bytes, size);
  const uint32_t frame_count = r.u32();
  *rate = r.u32();
  if (frame_count == 0 || frame_count > kSpriteMaxFrames) return false;
  if (!r.seek(20)) return false;
  uint32_t read = 0;
  while (r.remaining() >= 2) {
    const uint16_t n = r.u16();
    if (n == 0 || n > kSpriteMaxNameLength || r.remaining() < n) break;
    const bool more = add(reinterpret_cast<const char*>(r.current()), n);
    r.skip(n);
    if (!more || ++read >= frame_count) break;
  }
  return true;
}

}  // namespace

bool SpriteFile::Parse(const uint8_t* bytes, size_t size, SpriteFile* result) {
  if (!result) return false;
  result->frames.clear();
  ReadFrames(bytes, size, &result->frame_rate, [&](const char* name, size_t n) {
    result->frames.emplace_back(name, n);
    return true;
  });
  return !result->frames.empty();
}

bool SpriteFile::ParseFirstFrame(const uint8_t* bytes, size_t size, std::string* first) {
  if (!first) return false;
  first->clear();
  bool found = false;
  uint32_t rate = 0;
  ReadFrames(bytes, size, &rate, [&](const char* name, size_t n) {
    first->assign(name, n);
    found = true;
    return false;
  });
  return found;
}

}  // namespace drev::render
