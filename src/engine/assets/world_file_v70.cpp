// Version-70 world files: an explicit world model list and render data with
// the light animations.
#include "engine/assets/asset_log.h"
#include "engine/assets/world_file_readers.h"

namespace drev::assets {
namespace {

// Upper bound for each of the twelve counts in a model header, tested as they are read and before
// any list is sized from them.
constexpr uint32_t kMaxCountV70 = 2000000;

// T names, each ending at a NUL, that must fill the S-byte block exactly.
bool ReadTextureNames(WorldFileCursor& r, uint32_t block_size, uint32_t count,
                      std::vector<std::string>& names) {
  // No names are expected, so a block that still claims bytes is a contradiction and fails.
  if (count == 0) return block_size == 0;
  std::span<const uint8_t> block = r.view(block_size);
  if (!r.ok()) return false;
  names.reserve(count);
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t end = pos;
    while (end < block.size() && block[end] != 0) ++end;
    // The last name has no NUL inside the block. Without this test the name would run on to the
    // block's end and pass as complete.
    if (end >= block.size()) return false;
    names.emplace_back(reinterpret_cast<const char*>(block.data() + pos), end - pos);
    pos = end + 1;
  }
  // With the 5 bytes "a", NUL, "bc", NUL and a count of 2, pos goes 0, 2, 5 and matches the size;
  // leftover bytes mean the count and the block disagree.
  return pos == block.size();
}

bool ReadModelLeaves(WorldFileCursor& r, WorldFileModel& m) {
  // The count is weighed against the remaining bytes before the resize, so a damaged one cannot
  // cause a huge allocation.
  if (!r.needItems(m.leaf_count, 10)) return false;
  m.leaves.resize(m.leaf_count);
  for (WorldFileLeaf& leaf : m.leaves)
    if (!ReadWorldLeaf(r, leaf, true)) return false;
  return true;
}

bool ReadModelSurfacesV70(WorldFileCursor& r, WorldFileModel& m) {
  // 49 is 36 bytes of vectors, 2 of texture index, 4 of flags, 4 skipped, 1 flag byte and 2
  // skipped at the end.
  if (!r.needItems(m.surface_count, 49)) return false;  // the smallest surface record
  m.surfaces.resize(m.surface_count);
  for (WorldFileSurface& s : m.surfaces) {
    for (WorldVector& v : s.triples) v = ReadWorldVector(r);
    s.texture_index = r.u16();
    s.flags = r.u32();
    r.skip(4);
    // A non-zero byte announces two variable blocks, each a u16 length and that many bytes. They
    // are stepped over to keep the cursor aligned with the next surface.
    if (r.u8() != 0) {
      r.skip(r.u16());
      r.skip(r.u16());
    }
    r.skip(2);
    if (!r.ok()) return false;
  }
  return true;
}

// Needs the polygon headers read beforehand: their list gives the number of polygons here, and
// their counts tell ReadPolygonVertices how many entries to take.
bool ReadModelPolygonsV70(WorldFileCursor& r, WorldFileModel& m) {
  const size_t polys = m.poly_vertex_counts.size();
  m.v70_polygons = 1;
  // Origin, size, pair count, surface, plane and texture vectors: 62 bytes at least.
  if (!r.needItems(polys, 62)) return false;
  ResizePolygonLists(m, polys);
  m.poly_word_pairs.resize(polys);
  m.poly_texture_vectors.resize(polys);
  for (size_t i = 0; i < polys; ++i) {
    m.poly_lightmap_origins[i] = ReadWorldVector(r);
    m.poly_lightmap_widths[i] = r.u16();
    m.poly_lightmap_heights[i] = r.u16();
    uint16_t k = r.u16();
    // k counts pairs, so k = 3 means six u16 values, or 12 bytes.
    if (!r.needItems(size_t{k} * 2, 2)) return false;
    m.poly_word_pairs[i].resize(size_t{k} * 2);
    for (uint16_t& w : m.poly_word_pairs[i]) w = r.u16();
    m.poly_surface_indices[i] = r.u32();
    m.poly_plane_indices[i] = r.u32();
    // Both indices are checked while reading, so later lookups into surfaces and planes stay
    // within the counts of this model.
    if (!r.ok() || m.poly_surface_indices[i] >= m.surface_count || m.poly_plane_indices[i] >= m.plane_count)
      return false;
    for (float& f : m.poly_texture_vectors[i]) f = r.f32();
    if (!ReadPolygonVertices(r, m, i)) return false;
  }
  return true;
}

}  // namespace

// Reads the sections strictly in file order, since none has an offset of its own and the counts
// near the start size the later ones. On failure the model is left partly filled and the caller
// discards it.
bool ReadWorldModelV70(WorldFileCursor& r, WorldFileModel& m, uint32_t* end_flag) {
  m.v70_model_word = r.u32();
  r.skip(4);
  uint16_t name_len = r.u16();
  if (!r.ok() || name_len > 256) return false;
  std::span<const uint8_t> name = r.view(name_len);
  m.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
  uint32_t c[12];
  for (uint32_t& v : c) {
    v = r.u32();
    if (v > kMaxCountV70) return false;
  }
  const uint32_t extra_records = SetModelCounts(m, c);
  m.minimum = ReadWorldVector(r);
  m.maximum = ReadWorldVector(r);
  m.third_triple = ReadWorldVector(r);
  uint32_t s = r.u32();
  uint32_t t = r.u32();
  if (!r.ok() || s > 1000000 || t > 10000) return false;
  if (!ReadTextureNames(r, s, t, m.texture_names)) return false;

  if (!ReadPolygonHeaders(r, m)) return false;

  if (!ReadModelLeaves(r, m)) return false;
  if (!ReadModelPlanes(r, m)) return false;
  if (!ReadModelSurfacesV70(r, m)) return false;
  if (!r.needItems(m.point_count, 12)) return false;
  m.points.resize(m.point_count);
  for (auto& p : m.points) {
    // This version stores only the position, 12 bytes per point; the other three floats of the
    // shared record stay zero.
    p = {};
    for (int k = 0; k < 3; ++k) p[k] = r.f32();
  }
  if (!ReadModelPolygonsV70(r, m)) return false;

  if (!ReadModelNodes(r, m)) return false;
  for (const WorldFileNode& n : m.nodes)
    if (n.polygon_index >= m.polygon_count) return false;
  // Each extra record takes at least 36 bytes: a u16 length, that many bytes, then 34 more. The
  // contents are skipped.
  if (!r.needItems(extra_records, 36)) return false;
  for (uint32_t i = 0; i < extra_records; ++i) {
    r.skip(r.u16());
    r.skip(34);
  }
  uint32_t a = r.u32(), b = r.u32(), cc = r.u32();
  r.skip(24);
  // a × b is tested first: once it is within the limit the full product cannot
  // wrap 64 bits, so a wrapped product never passes as a small one.
  uint64_t records = uint64_t{a} * b * cc;
  if (!r.ok() || (a != 0 && b != 0 && cc != 0 &&
                  (uint64_t{a} * b > 10000000 || records > 10000000)))
    return false;
  // Four bytes is the smallest record, a u16 count and 2 skipped bytes; a count of k adds 6 * k
  // bytes.
  if (!r.needItems(records, 4)) return false;
  for (uint64_t i = 0; i < records; ++i) {
    uint16_t k = r.u16();
    r.skip(2);
    r.skip(size_t{k} * 6);
    if (!r.ok()) return false;
  }
  int32_t root = r.i32();
  // A root outside the node list falls back to 0 instead of failing the model.
  m.root_node = (root >= 0 && static_cast<uint32_t>(root) < m.node_count) ? root : 0;
  uint32_t flag = r.u32();
  if (end_flag) *end_flag = flag;
  return r.ok();
}

bool ParseWorldFileV70(std::span<const uint8_t> bytes, WorldFile& world) {
  ByteReader r(bytes);
  if (bytes.size() < 44) {
    AssetLog(1, "WorldFile: version-70 header cut short (%zu bytes)", bytes.size());
    return false;
  }
  world.version = r.i32();
  world.object_block_offset = r.u32();
  world.render_data_offset = r.u32();
  if (world.version != 70 || world.object_block_offset >= bytes.size() || bytes.size() < 48) {
    AssetLog(1, "WorldFile: object block offset %u lies outside the file (%zu bytes)",
             world.object_block_offset, bytes.size());
    return false;
  }
  r.seek(44);
  if (!ReadWorldInfoAndExtents(r, world)) return false;

  uint32_t model_count = 0;
  bool models_ok = false;
  // 28 bytes cover the 24 skipped here and the bit count after them.
  if (r.remaining() >= 28) {
    r.skip(24);
    uint32_t bits = r.u32();
    // The bit count is followed by 4 bytes and a bit array rounded up to whole bytes: 10 bits take
    // 2 bytes, so 6 bytes must remain. If this fails, models_ok stays false and the geometry is
    // dropped.
    if (bits <= 9999999 && r.remaining() >= 4 + (uint64_t{bits} + 7) / 8) {
      world.extra_count = bits;
      r.skip(4 + (size_t{bits} + 7) / 8);
      models_ok = true;
    }
  }
  if (models_ok) {
    model_count = r.u32();
    // 36 bytes per model are the end offset (4) and the 32 bytes skipped before the record.
    models_ok = r.ok() && model_count < 10000 && r.needItems(model_count, 36);
    if (!models_ok) r = ByteReader(bytes);  // keep the cursor usable; the list failed
  }
  if (models_ok) {
    world.models.reserve(model_count);
    for (uint32_t i = 0; i < model_count && models_ok; ++i) {
      uint32_t end = r.u32();
      if (!r.ok() || end <= r.position() || end > bytes.size() || !r.skip(32)) {
        models_ok = false;
        break;
      }
      WorldFileModel model;
      uint32_t end_flag = 0;
      WorldFileCursor mr(bytes.data(), end);  // a model never reads past its end offset
      mr.seek(r.position());
      // With an end flag of 0 the record must finish exactly at its end offset; with any other
      // flag it may stop earlier, and the seek to end below passes over the rest.
      if (!ReadWorldModelV70(mr, model, &end_flag) ||
          (end_flag == 0 ? mr.position() != end : mr.position() > end)) {
        models_ok = false;
        break;
      }
      world.models.push_back(std::move(model));
      r.seek(end);
    }
  }
  // The model list is all or nothing: one bad record discards those already read, but parsing goes
  // on to the objects.
  if (!models_ok) {
    AssetLog(1, "dat_v70: worldmodel %zu/%u failed to parse - dropping all geometry", world.models.size(),
             model_count);
    world.models.clear();
  }

  if (!ReadWorldObjectBlock(bytes, world)) return false;
  if (world.render_data_offset != 0 && world.render_data_offset < bytes.size()) {
    ByteReader rd(bytes);
    rd.seek(world.render_data_offset);
    // Damaged render data costs only the light animations; the level still loads with its models
    // and objects.
    if (!ReadRenderDataV70(rd, world)) {
      AssetLog(1, "dat_v70: render data failed to parse - dropping %zu light anims", world.light_anims.size());
      world.light_anims.clear();
    }
  }
  return true;
}

}  // namespace drev::assets
