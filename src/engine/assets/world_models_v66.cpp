// World models of version-66 world files, and the pieces of a model record that
// the version-70 reader shares (leaves, planes, nodes, polygon headers and
// vertices). Version-66 files carry no table of models:
// the region between the header and the object block is scanned for offsets
// where a model record plausibly begins, and each candidate is read in full.
// The scan and the point searches share a work budget proportional to the file
// size, so a crafted region of endless near-candidates cannot stall a load.
// Candidates may overlap (a record inside another is read as a further model),
// so the bytes the candidate reads consume, taken together, are held to a few
// times the file size as well: otherwise many records that share one long tail
// would each decode it again and multiply the memory a small file costs.
#include <cmath>
#include <cstring>

#include "engine/assets/asset_log.h"
#include "engine/assets/world_file_readers.h"

namespace drev::assets {
namespace {

constexpr uint32_t kMaxCount = 1000000;

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
float F32At(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
bool IsPrintable(uint8_t c) { return c >= 32 && c <= 126; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct WorkBudget {
  uint64_t left;
  bool Spend(uint64_t n) {
    if (n > left) {
      left = 0;
      return false;
    }
    left -= n;
    return true;
  }
};

// Remembers one run of bytes known to be all 0 or printable, ending at a known
// bad byte (or the end of the file), so overlapping name-block checks of nearby
// candidates do not scan the same bytes again.
class PrintableRuns {
 public:
  PrintableRuns(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Whether bytes [start, start + n) are all 0 or printable; start + n <= size.
  bool AllPrintable(size_t start, size_t n, WorkBudget& budget) {
    if (start < lo_ || start > hi_) {
      size_t q = start;
      while (q < bytes_.size()) {
        if (q == lo_ && lo_ < hi_) {
          q = hi_;
          break;
        }
        uint8_t c = bytes_[q];
        if (c != 0 && !IsPrintable(c)) break;
        ++q;
      }
      budget.Spend(q - start);
      lo_ = start;
      hi_ = q;
    }
    return start + n <= hi_;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t lo_ = 1, hi_ = 0;  // empty
};

bool ReadModelV66(WorldFileCursor& r, WorldFileModel& m, WorkBudget* budget);

}  // namespace

bool ReadWorldModels(std::span<const uint8_t> bytes, size_t scan_start, uint32_t object_block_offset,
                     std::vector<WorldFileModel>& models) {
  const uint8_t* d = bytes.data();
  const size_t size = bytes.size();
  const size_t limit = std::min<size_t>(object_block_offset, size);
  WorkBudget budget{uint64_t{size} * 32 + (16u << 20)};
  WorkBudget reads{uint64_t{size} * 4 + (1u << 20)};
  PrintableRuns runs(bytes);
  std::vector<size_t> candidates;

  for (size_t a = scan_start; a + 2 < limit; ++a) {
    size_t n = U16At(d + a);
    if (n < 1 || n > 64 || a + n + 94 > size) continue;
    bool letter = false, printable = true;
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = d[a + 2 + i];
      if (!IsPrintable(c)) {
        printable = false;
        break;
      }
      letter |= IsLetter(c);
    }
    if (!printable || !letter) continue;
    uint32_t counts[12];
    bool counts_ok = true;
    for (int i = 0; i < 12; ++i) {
      counts[i] = U32At(d + a + n + 2 + 4 * i);
      counts_ok &= counts[i] <= kMaxCount;
    }
    if (!counts_ok) continue;
    uint32_t s = U32At(d + a + n + 86);
    uint32_t t = U32At(d + a + n + 90);
    if (s < 1 || s > kMaxCount || t < 1 || t > 10000 || a + n + s + 94 > size) continue;
    if (!runs.AllPrintable(a + n + 94, s, budget)) continue;
    uint32_t polys = counts[4];
    size_t headers = a + n + s + 94;
    if (polys < 1 || polys > 100000 || headers + size_t{2} * polys > size) continue;
    budget.Spend(polys);
    uint64_t sum = 0;
    bool heads_ok = true;
    for (uint32_t i = 0; i < polys; ++i) {
      uint8_t vc = d[headers + 2 * size_t{i}];
      if (vc < 3) {
        heads_ok = false;
        break;
      }
      sum += vc;
    }
    if (heads_ok && sum == counts[6]) candidates.push_back(a);
    if (budget.left == 0) break;
  }

  for (size_t a : candidates) {
    if (budget.left == 0 || reads.left == 0) break;
    WorldFileCursor r(bytes);
    r.seek(a);
    WorldFileModel model;
    if (ReadModelV66(r, model, &budget)) models.push_back(std::move(model));
    // A failed read has done its work too; it stops where its reader stopped.
    reads.Spend(r.position() - a);
  }
  if (budget.left == 0 || reads.left == 0)
    AssetLog(1, "WorldFile: world model scan gave up after its work limit (%zu models read); the file looks damaged",
             models.size());
  return !models.empty();
}

bool ReadWorldModel(WorldFileCursor& r, WorldFileModel& m) {
  WorkBudget budget{uint64_t{r.size()} * 32 + (16u << 20)};
  return ReadModelV66(r, m, &budget);
}

bool ReadWorldLeaf(WorldFileCursor& r, WorldFileLeaf& leaf, bool v70) {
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
  if (!r.ok()) return false;
  if (v70 ? k <= 1000000 : (k >= 1 && k <= 999999)) {
    if (!r.needItems(k, 4)) return false;
    leaf.values.resize(k);
    for (uint32_t& v : leaf.values) v = r.u32();
  } else if (v70) {
    return false;
  }
  leaf.final_value = r.u32();
  return r.ok();
}

uint32_t SetModelCounts(WorldFileModel& m, const uint32_t (&c)[12]) {
  m.point_count = c[0];
  m.plane_count = c[1];
  m.surface_count = c[2];
  m.polygon_count = c[4];
  m.leaf_count = c[5];
  m.vertex_ref_total = c[6];
  m.node_count = c[9];
  return c[3];
}

bool ReadPolygonHeaders(WorldFileCursor& r, WorldFileModel& m) {
  if (!r.needItems(m.polygon_count, 2)) return false;
  m.poly_vertex_counts.resize(m.polygon_count);
  m.poly_extra_counts.resize(m.polygon_count);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < m.polygon_count; ++i) {
    m.poly_vertex_counts[i] = r.u8();
    m.poly_extra_counts[i] = r.u8();
    sum += m.poly_vertex_counts[i];
  }
  return sum == m.vertex_ref_total;
}

bool ReadModelPlanes(WorldFileCursor& r, WorldFileModel& m) {
  if (!r.needItems(m.plane_count, 16)) return false;
  m.planes.resize(m.plane_count);
  for (auto& p : m.planes)
    for (float& f : p) f = r.f32();
  return r.ok();
}

bool ReadModelNodes(WorldFileCursor& r, WorldFileModel& m) {
  if (!r.needItems(m.node_count, 14)) return false;
  m.nodes.resize(m.node_count);
  for (WorldFileNode& n : m.nodes) {
    n.polygon_index = r.u32();
    n.value = r.u16();
    n.children[0] = r.i32();
    n.children[1] = r.i32();
  }
  return r.ok();
}

void ResizePolygonLists(WorldFileModel& m, size_t polys) {
  m.poly_lightmap_origins.resize(polys);
  m.poly_lightmap_widths.resize(polys);
  m.poly_lightmap_heights.resize(polys);
  m.poly_surface_indices.resize(polys);
  m.poly_plane_indices.resize(polys);
  m.poly_vertices.resize(polys);
  m.poly_vertex_bytes.resize(polys);
}

bool ReadPolygonVertices(WorldFileCursor& r, WorldFileModel& m, size_t i) {
  size_t verts = size_t{m.poly_vertex_counts[i]} + m.poly_extra_counts[i];
  if (!r.needItems(verts, 5)) return false;
  m.poly_vertices[i].resize(verts);
  m.poly_vertex_bytes[i].resize(verts * 3);
  for (size_t v = 0; v < verts; ++v) {
    m.poly_vertices[i][v] = r.u16();
    r.bytes(&m.poly_vertex_bytes[i][v * 3], 3);
  }
  return r.ok();
}

namespace {

void SetRootNode(WorldFileModel& m) {
  m.root_node = 0;
  std::vector<uint8_t> referenced(m.nodes.size(), 0);
  for (const WorldFileNode& n : m.nodes)
    for (int32_t c : n.children)
      if (c >= 0 && static_cast<size_t>(c) < m.nodes.size()) referenced[c] = 1;
  int32_t root = -1, unreferenced = 0;
  for (size_t i = 0; i < referenced.size(); ++i)
    if (!referenced[i]) {
      ++unreferenced;
      root = static_cast<int32_t>(i);
    }
  if (unreferenced == 1) m.root_node = root;
}

bool InRange(uint32_t count) { return count >= 1 && count <= 99999; }

bool ReadModelV66(WorldFileCursor& r, WorldFileModel& m, WorkBudget* budget) {
  uint16_t name_len = r.u16();
  std::span<const uint8_t> name = r.view(name_len);
  m.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
  uint32_t c[12];
  for (uint32_t& v : c) v = r.u32();
  m.minimum = ReadWorldVector(r);
  m.maximum = ReadWorldVector(r);
  m.third_triple = ReadWorldVector(r);
  if (!r.ok()) return false;
  const uint32_t gap_flag = SetModelCounts(m, c);

  uint32_t s = r.u32();
  uint32_t t = r.u32();
  if (!r.ok() || s > kMaxCount || t > 10000 || r.remaining() < s) return false;
  {
    const uint8_t* block = r.current();
    size_t pos = 0;
    m.texture_names.reserve(t);
    for (uint32_t i = 0; i < t; ++i) {
      std::string tex;
      while (pos < s && block[pos] != 0) tex.push_back(static_cast<char>(block[pos++]));
      if (pos < s) ++pos;  // the NUL
      m.texture_names.push_back(std::move(tex));
    }
    r.skip(s);
  }

  if (InRange(m.polygon_count)) {
    // Headers that do not fit or do not add up leave both lists empty; the
    // polygons are then skipped and reading goes on.
    if (r.remaining() >= size_t{2} * m.polygon_count && !ReadPolygonHeaders(r, m)) {
      m.poly_vertex_counts.clear();
      m.poly_extra_counts.clear();
    }
  }

  if (InRange(m.leaf_count)) {
    if (!r.needItems(m.leaf_count, 10)) return false;
    m.leaves.resize(m.leaf_count);
    for (WorldFileLeaf& leaf : m.leaves)
      if (!ReadWorldLeaf(r, leaf, false)) return false;
  }

  if (InRange(m.plane_count) && !ReadModelPlanes(r, m)) return false;

  if (InRange(m.surface_count)) {
    if (!r.needItems(m.surface_count, 51)) return false;
    m.surfaces.resize(m.surface_count);
    for (WorldFileSurface& sf : m.surfaces) {
      if (r.remaining() < 51) return false;
      for (WorldVector& v : sf.triples) v = ReadWorldVector(r);
      sf.texture_index = r.u16();
      sf.plane_index = r.u32();
      sf.flags = r.u32();
      r.skip(4);
      if (r.u8() != 0) {
        sf.first_name = r.lenString16();
        sf.second_name = r.lenString16();
      }
      r.skip(2);
      if (!r.ok()) return false;
    }
  }

  const size_t polys = m.poly_vertex_counts.size();
  if (polys != 0) {
    // Origin, width, height, float count, surface and plane indices: 22 bytes at least.
    if (!r.needItems(polys, 22)) return false;
    ResizePolygonLists(m, polys);
    m.poly_floats.resize(polys);
    for (size_t i = 0; i < polys; ++i) {
      m.poly_lightmap_origins[i] = ReadWorldVector(r);
      m.poly_lightmap_widths[i] = r.u16();
      m.poly_lightmap_heights[i] = r.u16();
      uint16_t k = r.u16();
      if (!r.needItems(k, 4)) return false;
      m.poly_floats[i].resize(k);
      for (float& f : m.poly_floats[i]) f = r.f32();
      m.poly_surface_indices[i] = r.u16();
      m.poly_plane_indices[i] = r.u16();
      if (!ReadPolygonVertices(r, m, i)) return false;
    }
  }

  if (InRange(m.node_count)) {
    if (!ReadModelNodes(r, m)) return false;
    SetRootNode(m);
  }

  if (InRange(m.point_count)) {
    const size_t need = size_t{24} * m.point_count;
    if (gap_flag == 0) {
      if (!r.needItems(m.point_count, 24)) return false;
      m.points.resize(m.point_count);
      for (auto& p : m.points)
        for (float& f : p) f = r.f32();
    } else {
      const uint8_t* d = r.data();
      const size_t n = std::min<uint32_t>(m.point_count, 20);
      for (size_t p = r.position(); p + need <= r.size(); p += 4) {
        if (!budget->Spend(n)) break;
        bool ok = true;
        for (size_t i = 0; i < n && ok; ++i) {
          size_t idx = n == 1 ? 0 : (size_t{m.point_count} - 1) * i / (n - 1);
          const uint8_t* pt = d + p + idx * 24;
          for (int k = 0; k < 3 && ok; ++k) {
            float f = F32At(pt + 4 * k);
            ok = !std::isnan(f) && f >= -100000.0f && f <= 100000.0f;
          }
        }
        if (!ok) continue;
        m.points.resize(m.point_count);
        for (size_t i = 0; i < m.point_count; ++i)
          for (int k = 0; k < 6; ++k) m.points[i][k] = F32At(d + p + i * 24 + 4 * k);
        r.seek(p + need);
        break;
      }
    }
  }
  return true;
}

}  // namespace
}  // namespace drev::assets
