// Version-70 world files: an explicit world model list and render data with
// the light animations.
#include "engine/assets/asset_log.h"
#include "engine/assets/world_file_readers.h"

namespace drev::assets {
namespace {

constexpr uint32_t kMaxCountV70 = 2000000;

WorldVector ReadVec(WorldFileCursor& r) {
  WorldVector v;
  v.x = r.f32();
  v.y = r.f32();
  v.z = r.f32();
  return v;
}

// T names, each ending at a NUL, that must fill the S-byte block exactly.
bool ReadTextureNames(WorldFileCursor& r, uint32_t block_size, uint32_t count,
                      std::vector<std::string>& names) {
  if (count == 0) return block_size == 0;
  std::span<const uint8_t> block = r.view(block_size);
  if (!r.ok()) return false;
  names.reserve(count);
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t end = pos;
    while (end < block.size() && block[end] != 0) ++end;
    if (end >= block.size()) return false;
    names.emplace_back(reinterpret_cast<const char*>(block.data() + pos), end - pos);
    pos = end + 1;
  }
  return pos == block.size();
}

bool ReadModelLeaves(WorldFileCursor& r, WorldFileModel& m) {
  if (!r.needItems(m.leaf_count, 10)) return false;
  m.leaves.resize(m.leaf_count);
  for (WorldFileLeaf& leaf : m.leaves) {
    leaf.vis_count = r.u16();
    if (leaf.vis_count == WorldFileLeaf::kSharesVisibility) {
      leaf.shared_leaf = r.u16();
    } else {
      if (!r.needItems(leaf.vis_count, 4)) return false;
      leaf.vis_entries.resize(leaf.vis_count);
      for (WorldFileVisEntry& e : leaf.vis_entries) {
        e.value = r.u16();
        uint16_t len = r.u16();
        std::span<const uint8_t> b = r.view(len);
        if (!r.ok()) return false;
        e.bits.assign(b.begin(), b.end());
      }
    }
    uint32_t k = r.u32();
    if (!r.ok() || k > 1000000 || !r.needItems(k, 4)) return false;
    leaf.values.resize(k);
    for (uint32_t& v : leaf.values) v = r.u32();
    leaf.final_value = r.u32();
    if (!r.ok()) return false;
  }
  return true;
}

bool ReadModelSurfacesV70(WorldFileCursor& r, WorldFileModel& m) {
  if (!r.needItems(m.surface_count, 49)) return false;  // the smallest surface record
  m.surfaces.resize(m.surface_count);
  for (WorldFileSurface& s : m.surfaces) {
    for (WorldVector& v : s.triples) v = ReadVec(r);
    s.texture_index = r.u16();
    s.flags = r.u32();
    r.skip(4);
    if (r.u8() != 0) {
      r.skip(r.u16());
      r.skip(r.u16());
    }
    r.skip(2);
    if (!r.ok()) return false;
  }
  return true;
}

bool ReadModelPolygonsV70(WorldFileCursor& r, WorldFileModel& m) {
  const size_t polys = m.poly_vertex_counts.size();
  m.v70_polygons = 1;
  // Origin, size, pair count, surface, plane and texture vectors: 62 bytes at least.
  if (!r.needItems(polys, 62)) return false;
  m.poly_lightmap_origins.resize(polys);
  m.poly_lightmap_widths.resize(polys);
  m.poly_lightmap_heights.resize(polys);
  m.poly_word_pairs.resize(polys);
  m.poly_surface_indices.resize(polys);
  m.poly_plane_indices.resize(polys);
  m.poly_texture_vectors.resize(polys);
  m.poly_vertices.resize(polys);
  m.poly_vertex_bytes.resize(polys);
  for (size_t i = 0; i < polys; ++i) {
    m.poly_lightmap_origins[i] = ReadVec(r);
    m.poly_lightmap_widths[i] = r.u16();
    m.poly_lightmap_heights[i] = r.u16();
    uint16_t k = r.u16();
    if (!r.needItems(size_t{k} * 2, 2)) return false;
    m.poly_word_pairs[i].resize(size_t{k} * 2);
    for (uint16_t& w : m.poly_word_pairs[i]) w = r.u16();
    m.poly_surface_indices[i] = r.u32();
    m.poly_plane_indices[i] = r.u32();
    if (!r.ok() || m.poly_surface_indices[i] >= m.surface_count || m.poly_plane_indices[i] >= m.plane_count)
      return false;
    for (float& f : m.poly_texture_vectors[i]) f = r.f32();
    size_t verts = size_t{m.poly_vertex_counts[i]} + m.poly_extra_counts[i];
    if (!r.needItems(verts, 5)) return false;
    m.poly_vertices[i].resize(verts);
    m.poly_vertex_bytes[i].resize(verts * 3);
    for (size_t v = 0; v < verts; ++v) {
      m.poly_vertices[i][v] = r.u16();
      r.bytes(&m.poly_vertex_bytes[i][v * 3], 3);
    }
    if (!r.ok()) return false;
  }
  return true;
}

}  // namespace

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
  m.point_count = c[0];
  m.plane_count = c[1];
  m.surface_count = c[2];
  uint32_t extra_records = c[3];
  m.polygon_count = c[4];
  m.leaf_count = c[5];
  m.vertex_ref_total = c[6];
  m.node_count = c[9];
  m.minimum = ReadVec(r);
  m.maximum = ReadVec(r);
  m.third_triple = ReadVec(r);
  uint32_t s = r.u32();
  uint32_t t = r.u32();
  if (!r.ok() || s > 1000000 || t > 10000) return false;
  if (!ReadTextureNames(r, s, t, m.texture_names)) return false;

  if (!r.needItems(m.polygon_count, 2)) return false;
  m.poly_vertex_counts.resize(m.polygon_count);
  m.poly_extra_counts.resize(m.polygon_count);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < m.polygon_count; ++i) {
    m.poly_vertex_counts[i] = r.u8();
    m.poly_extra_counts[i] = r.u8();
    sum += m.poly_vertex_counts[i];
  }
  if (sum != m.vertex_ref_total) return false;

  if (!ReadModelLeaves(r, m)) return false;
  if (!r.needItems(m.plane_count, 16)) return false;
  m.planes.resize(m.plane_count);
  for (auto& p : m.planes)
    for (float& f : p) f = r.f32();
  if (!ReadModelSurfacesV70(r, m)) return false;
  if (!r.needItems(m.point_count, 12)) return false;
  m.points.resize(m.point_count);
  for (auto& p : m.points) {
    p = {};
    for (int k = 0; k < 3; ++k) p[k] = r.f32();
  }
  if (!ReadModelPolygonsV70(r, m)) return false;

  if (!r.needItems(m.node_count, 14)) return false;
  m.nodes.resize(m.node_count);
  for (WorldFileNode& n : m.nodes) {
    n.polygon_index = r.u32();
    n.value = r.u16();
    n.children[0] = r.i32();
    n.children[1] = r.i32();
    if (n.polygon_index >= m.polygon_count) return false;
  }
  if (!r.needItems(extra_records, 36)) return false;
  for (uint32_t i = 0; i < extra_records; ++i) {
    r.skip(r.u16());
    r.skip(34);
  }
  uint32_t a = r.u32(), b = r.u32(), cc = r.u32();
  r.skip(24);
  uint64_t records = uint64_t{a} * b * cc;
  if (!r.ok() || (a != 0 && b != 0 && cc != 0 &&
                  (uint64_t{a} * b > 10000000 || records > 10000000)))
    return false;
  if (!r.needItems(records, 4)) return false;
  for (uint64_t i = 0; i < records; ++i) {
    uint16_t k = r.u16();
    r.skip(2);
    r.skip(size_t{k} * 6);
    if (!r.ok()) return false;
  }
  int32_t root = r.i32();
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
  uint32_t text_len = r.u32();
  if (text_len > 65535) text_len = 65535;
  std::span<const uint8_t> text = r.view(text_len);
  world.info_text.assign(reinterpret_cast<const char*>(text.data()), text.size());
  world.lightmap_texel_size = r.f32();
  world.world_min = {r.f32(), r.f32(), r.f32()};
  world.world_max = {r.f32(), r.f32(), r.f32()};
  if (!r.ok()) {
    AssetLog(1, "WorldFile: version-70 header (info text of %u bytes) passes the end of the file", text_len);
    return false;
  }

  uint32_t model_count = 0;
  bool models_ok = false;
  if (r.remaining() >= 28) {
    r.skip(24);
    uint32_t bits = r.u32();
    if (bits <= 9999999 && r.remaining() >= 4 + (uint64_t{bits} + 7) / 8) {
      world.extra_count = bits;
      r.skip(4 + (size_t{bits} + 7) / 8);
      models_ok = true;
    }
  }
  if (models_ok) {
    model_count = r.u32();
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
      if (!ReadWorldModelV70(mr, model, &end_flag) ||
          (end_flag == 0 ? mr.position() != end : mr.position() > end)) {
        models_ok = false;
        break;
      }
      world.models.push_back(std::move(model));
      r.seek(end);
    }
  }
  if (!models_ok) {
    AssetLog(1, "dat_v70: worldmodel %zu/%u failed to parse - dropping all geometry", world.models.size(),
             model_count);
    world.models.clear();
  }

  ByteReader objects(bytes);
  objects.seek(world.object_block_offset);
  if (!ReadWorldObjects(objects, world.objects)) {
    AssetLog(1, "WorldFile: object block at offset %u is damaged", world.object_block_offset);
    return false;
  }
  if (world.render_data_offset != 0 && world.render_data_offset < bytes.size()) {
    ByteReader rd(bytes);
    rd.seek(world.render_data_offset);
    if (!ReadRenderDataV70(rd, world)) {
      AssetLog(1, "dat_v70: render data failed to parse - dropping %zu light anims", world.light_anims.size());
      world.light_anims.clear();
    }
  }
  return true;
}

}  // namespace drev::assets
