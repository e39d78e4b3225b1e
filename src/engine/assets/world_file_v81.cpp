// Versions 81 and 85: header, a scan for bare names before the object block,
// and render blocks (sections, vertices, triangles).
#include "engine/assets/asset_log.h"
#include "engine/assets/vfs_path.h"
#include "engine/assets/world_file_readers.h"

namespace drev::assets {
namespace {

bool IsNameByte(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}
bool IsAlnum(uint8_t c) { return IsNameByte(c) && c != '_' && c != '.'; }

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// Skips count records of (1 byte k, then 16 + 12k bytes).
bool SkipKRecords(WorldFileCursor& r, uint32_t count) {
  // The smallest record is 17 bytes, its k byte plus 16 with k at 0, so a count the remaining data
  // cannot hold is refused before the loop starts.
  if (count > 1000000 || !r.needItems(count, 17)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t k = r.u8();
    // The record's size depends on the k just read: k = 2 skips 16 + 24 = 40 bytes.
    if (!r.skip(16 + size_t{12} * k)) return false;
  }
  return true;
}

}  // namespace

// Tries each offset as a 16-bit little-endian length followed by that many name bytes. An accepted
// string is stepped over whole, a refused one moves the scan on by a single byte. Names are
// appended in file order and duplicates are kept.
void ScanNamesV81(std::span<const uint8_t> bytes, size_t scan_start, uint32_t object_block_offset,
                  std::vector<std::string>& names) {
  static const char* const kSkipped[] = {".dtx", ".spr", ".krb", ".abc", ".wav", ".dat"};
  const size_t end = std::min<size_t>(object_block_offset, bytes.size());
  size_t a = scan_start;
  while (a + 2 < end) {
    size_t n = bytes[a] | (bytes[a + 1] << 8);
    // The range test must come before the loop below, which reads the bytes only while take holds.
    // With end = 100 and a = 90, a length of 8 ends exactly at 100 and passes; 9 does not.
    bool take = n >= 3 && n <= 64 && a + n + 2 <= end;
    bool alnum = false;
    for (size_t i = 0; take && i < n; ++i) {
      uint8_t c = bytes[a + 2 + i];
      take = IsNameByte(c);
      alnum |= IsAlnum(c);
    }
    // Refuses strings made only of dots and underscores.
    take = take && alnum;
    if (take) {
      std::string_view name(reinterpret_cast<const char*>(bytes.data() + a + 2), n);
      for (const char* ext : kSkipped) take = take && !EndsWithNoCase(name, ext);
      if (take) {
        names.emplace_back(name);
        a += n + 2;
        continue;
      }
    }
    ++a;
  }
}

// Reads one block from its first byte. On false, both the cursor and b are left partway, so the
// caller has to discard the block and cannot go on to the next.
bool ReadRenderBlockV81(WorldFileCursor& r, WorldFileRenderBlock& b) {
  b.first_triple = ReadWorldVector(r);
  b.second_triple = ReadWorldVector(r);
  uint32_t sections = r.u32();
  // 21 bytes is a section with an empty name and both skipped runs empty: 2 + 1 + 4 + 2 + 8 + 4.
  // Testing this before the resize ties the allocation to the bytes that are really there.
  if (!r.ok() || sections > 1000000 || !r.needItems(sections, 21)) return false;
  b.sections.resize(sections);
  for (RenderBlockSection& s : b.sections) {
    uint16_t len = r.u16();
    std::span<const uint8_t> name = r.view(len);
    s.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    s.byte_value = r.u8();
    s.value = r.u32();
    // The inner read takes the run's length and moves past it before the skip starts; the 32-bit
    // length below works the same way.
    r.skip(r.u16());
    r.skip(8);
    r.skip(r.u32());
    if (!r.ok()) return false;
  }
  uint32_t vertices = r.u32();
  if (!r.ok() || vertices > 100000000 || !r.needItems(vertices, 36)) return false;
  b.vertices.resize(vertices);
  for (auto& v : b.vertices)
    for (uint32_t& w : v) w = r.u32();
  uint32_t triangles = r.u32();
  if (!r.ok() || triangles > 100000000 || !r.needItems(triangles, 16)) return false;
  b.triangles.resize(triangles);
  for (auto& t : b.triangles) {
    for (uint32_t& w : t) w = r.u32();
    r.skip(4);
  }
  if (!r.ok()) return false;
  // Two record runs follow each other, each led by its own count. The second count is read only
  // after the first run is skipped, so the order of the operands matters.
  if (!SkipKRecords(r, r.u32()) || !SkipKRecords(r, r.u32())) return false;
  uint32_t light_groups = r.u32();
  if (!r.ok()) return false;
  // The size of a light group is not known here, so with any present neither the 9 closing bytes
  // nor the next block can be located.
  if (light_groups != 0) {
    AssetLog(1, "dat_v81: render block has %u light group(s), which we cannot decode - ALL render geometry for this world will be dropped",
             light_groups);
    return false;
  }
  r.skip(9);
  return r.ok();
}

void ReadRenderBlocksV81(WorldFileCursor& r, WorldFile& world) {
  if (world.render_data_offset == 0 || world.render_data_offset >= r.size()) return;
  r.seek(world.render_data_offset);
  uint32_t count = r.u32();
  if (!r.ok() || count > 1000000) return;
  // The reservation is held down by the bytes left: a count of 1000000 with 6400 bytes remaining
  // reserves 100 blocks. It is only a hint, and the vector can still grow past it.
  world.render_blocks.reserve(std::min<size_t>(count, r.remaining() / 64));
  for (uint32_t i = 0; i < count; ++i) {
    WorldFileRenderBlock block;
    if (!ReadRenderBlockV81(r, block)) {
      AssetLog(1, "dat_v81: render block %u/%u failed to parse - dropping all %zu parsed blocks; this world will render no geometry",
               i, count, world.render_blocks.size());
      // Blocks carry no length of their own, so the next one cannot be found after a failure. A
      // world ends up with all its blocks or none.
      world.render_blocks.clear();
      return;
    }
    world.render_blocks.push_back(std::move(block));
  }
}

// The header, world info and object block must all be readable for this to return true. Render
// blocks are optional: if they fail, the world still loads with an empty list.
bool ParseWorldFileV81(std::span<const uint8_t> bytes, WorldFile& world) {
  ByteReader r(bytes);
  if (bytes.size() < 60) {
    AssetLog(1, "WorldFile: version-81 header cut short (%zu bytes)", bytes.size());
    return false;
  }
  world.version = r.i32();
  world.object_block_offset = r.u32();
  for (uint32_t& w : world.header_words) w = r.u32();
  world.render_data_offset = r.u32();
  // The object block has to start inside the file and before the offset in header_words[0]; equal
  // offsets are refused. An offset that passes but lies before scan_start just makes the name scan
  // find nothing.
  if ((world.version != 81 && world.version != 85) || world.object_block_offset < 28 ||
      world.object_block_offset >= bytes.size() || world.object_block_offset >= world.header_words[0] ||
      bytes.size() < 64) {
    AssetLog(1, "WorldFile: version-%d header is damaged (object block offset %u, file %zu bytes)",
             world.version, world.object_block_offset, bytes.size());
    return false;
  }
  r.seek(60);
  if (!ReadWorldInfoAndExtents(r, world)) return false;
  // Taken before the 28 bytes below are consumed, so the name scan covers them too.
  size_t scan_start = r.position();
  if (r.remaining() >= 28) {
    r.skip(24);
    world.extra_count = r.u32();
  }
  ScanNamesV81(bytes, scan_start, world.object_block_offset, world.scanned_names);

  if (!ReadWorldObjectBlock(bytes, world)) return false;
  ByteReader blocks(bytes);
  ReadRenderBlocksV81(blocks, world);
  return true;
}

}  // namespace drev::assets
