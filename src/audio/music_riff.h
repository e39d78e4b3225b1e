#pragma once
// Chunk walking shared by the music file readers (segments, styles, DLS).
// A chunk is a four-character id, a u32 little-endian size and the payload padded
// to an even length; "RIFF" and "LIST" chunks carry a four-character list type
// before their children.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/assets/byte_reader.h"

namespace drev::audio {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

std::string FourCCText(uint32_t id);

struct RiffChunk {
  uint32_t id = 0;
  uint32_t size = 0;             // payload size; for a list without its 4-byte list type
  const uint8_t* data = nullptr; // payload; for a list the first child
  uint32_t listType = 0;         // 0 for a plain chunk
  bool isList = false;
};

// Where a walk found a chunk that claims more bytes than its container holds.
struct RiffDamage {
  bool damaged = false;
  std::string what;  // readable description of the first damaged chunk

  void Report(uint32_t id, size_t offset, uint64_t declared, size_t remaining);
};

// Walks the chunks laid one after another in data[0, length) and calls
// handler(const RiffChunk&) for each in file order; a handler returning false ends
// the walk. Children are not visited unless the handler walks the list's data.
// A chunk whose declared payload runs past the end of the buffer is not handed to
// the handler: the walk ends and the damage is recorded (when damage is given).
template <typename Handler>
void RiffWalker(const uint8_t* data, size_t length, Handler&& handler, RiffDamage* damage = nullptr) {
  if (!data) return;
  assets::ByteReader r(data, length);
  uint64_t offset = 0;
  while (offset + 8 <= length) {
    r.seek(size_t(offset));
    RiffChunk c;
    c.id = r.u32();
    uint32_t declared = r.u32();
    size_t after_header = length - size_t(offset) - 8;
    if (declared > after_header) {
      if (damage) damage->Report(c.id, size_t(offset), declared, after_header);
      return;
    }
    c.isList = c.id == FourCC("RIFF") || c.id == FourCC("LIST");
    if (c.isList && offset + 12 <= length) {
      c.listType = r.u32();
      c.data = data + offset + 12;
      c.size = declared < 4 ? 0 : declared - 4;
    } else {
      c.data = data + offset + 8;
      c.size = declared;
    }
    if (!handler(static_cast<const RiffChunk&>(c))) return;
    offset += (uint64_t(declared) + 9) & ~uint64_t(1);
  }
}

// UTF-16LE text to ASCII: stops at a zero unit, drops units of 128 or above.
std::string Utf16ToAscii(const uint8_t* bytes, size_t count);

// Lower-/upper-casing of ASCII letters, byte-wise.
std::string AsciiLower(std::string s);
std::string AsciiUpper(std::string s);

}  // namespace drev::audio

namespace drev::audio {

// Checks a RIFF header of the given form and yields its payload: the smaller of
// length - 12 and the declared size - 4 (a declared size under 4 counts as the
// whole buffer). False for a missing or short buffer or another form.
bool OpenRiffForm(const uint8_t* bytes, size_t length, uint32_t form, const uint8_t*& payload,
                  size_t& payload_length);

}  // namespace drev::audio

namespace drev::audio {

// Hands the description of a damaged file to why, or logs it when why is null.
void ReportDamagedMusicFile(const char* kind, const RiffDamage& damage, std::string* why);

}  // namespace drev::audio
