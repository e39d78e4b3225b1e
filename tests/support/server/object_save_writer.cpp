/*
 * Writes a SaveFixture into a byte vector in one forward pass, with the version deciding which
 * fields appear. Out appends little-endian numbers, zero-terminated strings and blobs with their
 * length in front. BuildSaveFile calls it in file order, and the optional checksum record has to
 * come last because it covers all bytes before it.
 */
#include "support/server/object_save_writer.h"

#include <cstring>

namespace drev::test {
namespace {

struct Out {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u32(uint32_t v) {
    // Lowest byte first, whatever the host's order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void floats(const float* f, int n) {
    for (int i = 0; i < n; ++i) f32(f[i]);
  }
  // The added 1 takes in the terminator, so an empty string is one zero byte.
  void str(const std::string& s) { b.insert(b.end(), s.c_str(), s.c_str() + s.size() + 1); }
  void bytes(const std::vector<uint8_t>& v) {
    u32(static_cast<uint32_t>(v.size()));
    b.insert(b.end(), v.begin(), v.end());
  }
};

// CRC-32C, one bit at a time.
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  // Starting from all ones and inverting at the end makes the checksum of no bytes 0.
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
  }
  return ~c;
}

}  // namespace

std::vector<uint8_t> BuildSaveFile(const SaveFixture& f) {
  Out o;
  o.b = {'N', 'S', 'V', '1'};
  o.u32(f.version);
  o.str(f.worldName);
  o.u32(f.saveFlags);
  if (f.version >= 3) o.f32(f.gameTime);
  // Only the number changes: with a declared count of 5 and two records, the loop below still
  // writes two.
  o.u32(f.declaredCount >= 0 ? static_cast<uint32_t>(f.declaredCount) : static_cast<uint32_t>(f.records.size()));
  for (const SaveFixtureRecord& r : f.records) {
    o.str(r.className);
    o.u32(r.type);
    o.str(r.name);
    o.floats(r.pos, 3);
    o.floats(r.rot, 4);
    o.floats(r.scale, 3);
    o.u32(r.flags);
    o.f32(r.nextUpdate);
    if (f.version >= 2) {
      o.str(r.fileName);
      if (f.version >= 13) {
        o.u8(static_cast<uint8_t>(r.skins.size()));
        for (const std::string& s : r.skins) o.str(s);
      } else {
        // The older layout has two fixed places: a missing skin becomes an empty string, and a
        // third or later one is left out.
        o.str(r.skins.size() > 0 ? r.skins[0] : std::string());
        o.str(r.skins.size() > 1 ? r.skins[1] : std::string());
      }
      o.u32(r.flags2);
      o.u32(r.userFlags);
      o.floats(r.dims, 3);
      o.floats(r.velocity, 3);
      o.floats(r.color, 4);
      o.u32(r.blendMode);
      o.u32(r.animation);
      o.u32(r.looping);
      o.u32(r.playing);
    }
    if (f.version >= 3) o.f32(r.animTime);
    if (f.version >= 5) {
      o.u32(static_cast<uint32_t>(r.attachments.size()));
      for (const SaveFixtureAttachment& a : r.attachments) {
        o.u32(a.child);
        o.str(a.socket);
        o.floats(a.offset, 3);
        o.floats(a.rotation, 4);
      }
    }
    if (f.version >= 6) o.u32(r.state);
    if (f.version >= 12) o.bytes(r.effect);
    o.bytes(r.blob);
  }
  if (f.version >= 4) o.bytes(f.shellBlob);
  if (f.version >= 7) {
    o.u32(static_cast<uint32_t>(f.conVars.size()));
    for (const auto& [n, v] : f.conVars) {
      o.str(n);
      o.str(v);
    }
  }
  if (f.checksum) {
    // Taken before the closing marker is added, so length and checksum cover neither the marker
    // nor themselves.
    const uint32_t covered = static_cast<uint32_t>(o.b.size());
    const uint32_t crc = Crc32(o.b);
    o.b.insert(o.b.end(), {'N', 'S', 'V', 'C'});
    o.u32(covered);
    o.u32(crc);
  }
  return o.b;
}

}  // namespace drev::test
