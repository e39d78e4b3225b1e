/*
 * Serialises world specs into the byte layouts of the supported versions. Each WriteWorld function
 * writes a header with zero offsets, then its version's middle part, and finishes through
 * AppendObjectsAndTail, which patches the offsets once the positions are known. Counts and indices
 * are taken from the spec without checks, so a test can describe an inconsistent world simply by
 * changing fields. ParseWorldBytes hands the result to the program's reader.
 */
#include "support/assets/world_writer.h"

#include <span>

#include "engine/assets/world_file.h"
#include "support/assets/byte_writer.h"

namespace drev::test {
namespace {

std::string FloatBytes(std::initializer_list<float> fs) {
  ByteWriter w;
  for (float f : fs) w.f32(f);
  return w.take();
}

void WriteLeaf(ByteWriter& w, const LeafSpec& l) {
  if (l.shares) {
    // 0xFFFF stands where the list count would be and says that the index of another leaf follows.
    w.u16(0xFFFF).u16(l.shared_leaf);
  } else {
    w.u16(static_cast<uint16_t>(l.vis.size()));
    for (const auto& [value, bits] : l.vis) w.u16(value).str16(bits);
  }
  if (l.value_count_override) {
    // The count is written with no values behind it, so a reader that believes it runs into the
    // bytes that follow.
    w.u32(l.value_count_override);
  } else {
    w.u32(static_cast<uint32_t>(l.values.size()));
    for (uint32_t v : l.values) w.u32(v);
  }
  w.u32(l.final_value);
}

// Writes the part both model versions share. count3 fills the fourth count: the gap flag in
// version 66, the number of extra records in version 70.
void WriteCountsAndBounds(ByteWriter& w, const ModelSpec& m, uint32_t count3) {
  uint32_t vertex_total = 0;
  // Extra points are listed but not counted as vertices: 5 points with extra 2 count as 3. extra
  // must not exceed the number of points, or the subtraction wraps.
  for (const PolySpec& p : m.polys) vertex_total += static_cast<uint32_t>(p.points.size() - p.extra);
  uint32_t counts[12] = {static_cast<uint32_t>(m.points.size()), static_cast<uint32_t>(m.planes.size()),
                         static_cast<uint32_t>(m.surfaces.size()), count3,
                         static_cast<uint32_t>(m.polys.size()), static_cast<uint32_t>(m.leaves.size()),
                         vertex_total, 0, 0, static_cast<uint32_t>(m.nodes.size()), 0, 0};
  for (uint32_t c : counts) w.u32(c);
  for (float f : m.bounds) w.f32(f);
  std::string names;
  // Each name keeps its NUL and the byte size includes them: the two default names give 14 + 12 =
  // 26.
  for (const std::string& t : m.textures) names += t + '\0';
  w.u32(static_cast<uint32_t>(names.size())).u32(static_cast<uint32_t>(m.textures.size())).bytes(names);
  // The polygon records hold no point count, so these byte pairs must come before them; a record
  // has as many point entries as the two bytes add up to.
  for (const PolySpec& p : m.polys) w.u8(static_cast<uint8_t>(p.points.size() - p.extra)).u8(p.extra);
}

void WriteNodes(ByteWriter& w, const ModelSpec& m) {
  for (const NodeSpec& n : m.nodes) w.u32(n.polygon).u16(n.value).i32(n.child0).i32(n.child1);
}

// Surface records; version 66 carries a plane index after the texture index.
void WriteSurfaces(ByteWriter& w, const ModelSpec& m, bool with_plane) {
  for (const SurfaceSpec& s : m.surfaces) {
    for (float f : s.triples) w.f32(f);
    w.u16(s.texture);
    if (with_plane) w.u32(s.plane);
    w.u32(s.flags).u32(0).u8(s.names ? 1 : 0);
    // The two strings exist only when the flag byte before them is 1.
    if (s.names) w.str16(s.first).str16(s.second);
    w.u16(0);
  }
}

// Point entries: an index and three bytes each (the given vertex colours, else a,b,c).
void WritePolygonPoints(ByteWriter& w, const PolySpec& p, uint8_t a, uint8_t b, uint8_t c) {
  for (size_t i = 0; i < p.points.size(); ++i) {
    w.u16(p.points[i]);
    // Falls back entry by entry: with 4 colour bytes the first entry takes three of them, and the
    // second, which would need 6, gets a, b, c.
    if (p.vertex_bytes.size() >= (i + 1) * 3)
      w.bytes(std::string_view(p.vertex_bytes).substr(i * 3, 3));
    else
      w.u8(a).u8(b).u8(c);
  }
}

}  // namespace

PropSpec PropString(const std::string& name, const std::string& text) {
  ByteWriter w;
  // The text gets its own length here, and WriteObjectBlock wraps the whole value in str16 again.
  w.str16(text);
  return PropSpec{name, 0, 0, w.take()};
}
PropSpec PropVector(const std::string& name, float x, float y, float z, uint8_t type) {
  return PropSpec{name, type, 0, FloatBytes({x, y, z})};
}
PropSpec PropFloat(const std::string& name, float f, uint8_t type) { return PropSpec{name, type, 0, FloatBytes({f})}; }
PropSpec PropBool(const std::string& name, bool b) { return PropSpec{name, 5, 0, std::string(1, b ? '\1' : '\0')}; }
PropSpec PropRotation(const std::string& name, float x, float y, float z, bool with_fourth) {
  // The value is 16 bytes with the fourth float and 12 without; the type stays 7.
  return PropSpec{name, 7, 0, with_fourth ? FloatBytes({x, y, z, 0}) : FloatBytes({x, y, z})};
}

ObjectSpec SampleObject(const std::string& name) {
  ObjectSpec o;
  o.class_name = "Door";
  // The types run through 0 to 7, in the order 0, 1, 2, 3, 4, 5, 6, 7.
  o.props = {PropString("Name", name),         PropVector("Pos", 1, 2, 3),
             PropVector("Color", 255, 128, 0, 2), PropFloat("Speed", 1.5f, 3),
             PropFloat("Count", 2.5f, 4),       PropBool("Locked", true),
             PropFloat("Flags", -2.5f, 6),      PropRotation("Rotation", 0, 1.5707964f, 0)};
  // The other properties write 0 here. The word is independent of the value and its length.
  o.props[0].stored = 0xCAFE;
  return o;
}

std::string WriteObjectBlock(const std::vector<ObjectSpec>& objects) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(objects.size()));
  for (const ObjectSpec& o : objects) {
    w.u16(0).str16(o.class_name).u32(static_cast<uint32_t>(o.props.size()));
    for (const PropSpec& p : o.props) w.str16(p.name).u8(p.type).u32(p.stored).str16(p.value);
  }
  return w.take();
}

// Points come last in this version, after the nodes and the optional gap, although the polygons
// before them already refer to points by index.
std::string WriteModelV66(const ModelSpec& m) {
  ByteWriter w;
  w.str16(m.name);
  WriteCountsAndBounds(w, m, m.gap_flag);
  for (const LeafSpec& l : m.leaves) WriteLeaf(w, l);
  for (const auto& p : m.planes)
    for (float f : p) w.f32(f);
  WriteSurfaces(w, m, true);
  for (const PolySpec& p : m.polys) {
    for (float f : p.origin) w.f32(f);
    w.u16(p.lm_width).u16(p.lm_height).u16(static_cast<uint16_t>(p.floats.size()));
    for (float f : p.floats) w.f32(f);
    // Surface and plane are 16 bits wide here, and larger indices are cut. Version 70 writes both
    // as 32 bits.
    w.u16(static_cast<uint16_t>(p.surface)).u16(static_cast<uint16_t>(p.plane));
    WritePolygonPoints(w, p, 1, 2, 3);
  }
  WriteNodes(w, m);
  // The flag only switches the gap on. Its value is not the length, so all of gap is written
  // whatever its size.
  if (m.gap_flag) w.bytes(m.gap);
  for (const auto& p : m.points)
    for (float f : p) w.f32(f);
  return w.take();
}

// Unlike version 66, points precede the polygons and keep only their first three floats, surfaces
// carry no plane index, and a grid and closing words follow the nodes.
std::string WriteModelV70(const ModelSpec& m) {
  ByteWriter w;
  w.u32(m.model_word).u32(0).str16(m.name);
  WriteCountsAndBounds(w, m, m.extra_records);
  for (const LeafSpec& l : m.leaves) WriteLeaf(w, l);
  for (const auto& p : m.planes)
    for (float f : p) w.f32(f);
  WriteSurfaces(w, m, false);
  for (const auto& p : m.points) w.f32(p[0]).f32(p[1]).f32(p[2]);
  for (const PolySpec& p : m.polys) {
    for (float f : p.origin) w.f32(f);
    // Counts pairs, not words: the default {7, 8} is written as 1 followed by both words.
    w.u16(p.lm_width).u16(p.lm_height).u16(static_cast<uint16_t>(p.word_pairs.size() / 2));
    for (uint16_t v : p.word_pairs) w.u16(v);
    w.u32(p.surface).u32(p.plane);
    for (float f : p.tex_vectors) w.f32(f);
    WritePolygonPoints(w, p, 4, 5, 6);
  }
  WriteNodes(w, m);
  for (uint32_t i = 0; i < m.extra_records; ++i) w.str16("extra").zeros(34);
  w.u32(m.grid[0]).u32(m.grid[1]).u32(m.grid[2]).zeros(24);
  // The product is taken in 64 bits, since 65536 x 65536 x 1 would wrap to 0 in 32. The default
  // grid 1 x 1 x 2 writes 2 cells of 10 bytes.
  uint64_t cells = uint64_t{m.grid[0]} * m.grid[1] * m.grid[2];
  for (uint64_t i = 0; i < cells; ++i) w.u16(1).u16(0).zeros(6);
  w.i32(m.root).u32(m.end_flag);
  return w.take();
}

// Bit 15 is the repeat flag, so a single pixel must have it cleared. 0x001F with count 1 is the
// word 0x001F alone; with count 4 it is 0x801F and a byte 4. Count 0 also takes the repeat form.
std::string Rgb555Run(uint16_t code, uint8_t count) {
  ByteWriter w;
  if (count == 1) {
    w.u16(static_cast<uint16_t>(code & 0x7FFF));
  } else {
    w.u16(static_cast<uint16_t>(code | 0x8000)).u8(count);
  }
  return w.take();
}

// The same scheme with the flag in bit 31: 0x112233 with count 3 becomes 0x80112233 and a byte 3.
// A single pixel has its whole top byte cleared.
std::string Rgb888Run(uint32_t rgb, uint8_t count) {
  ByteWriter w;
  if (count == 1) {
    w.u32(rgb & 0x00FFFFFF);
  } else {
    w.u32(rgb | 0x80000000u).u8(count);
  }
  return w.take();
}

namespace {

// Common to all three world writers, which call it right after their fixed header words. The
// output goes into w; the returned string is always empty.
std::string HeaderText(ByteWriter& w, const WorldSpec& s) {
  w.u32(static_cast<uint32_t>(s.info.size())).bytes(s.info).f32(s.texel);
  for (float f : s.extents) w.f32(f);
  return {};
}

std::string LightAnimsV66(const WorldSpec& s) {
  ByteWriter w;
  w.zeros(16).u32(static_cast<uint32_t>(s.anims.size()));
  for (const LightAnimSpec& a : s.anims) {
    w.str16(a.name).u32(a.mode).u32(a.frames).u32(static_cast<uint32_t>(a.refs.size()));
    for (auto [m, p] : a.refs) w.u16(m).u16(p);
    size_t images = size_t{a.frames} * a.refs.size();
    for (size_t i = 0; i < images; ++i) {
      // Missing images are generated one by one, so a short list is topped up. The filler is 4 + 4
      // = 8 pixels, the size of the default 4 x 2 lightmap, and its second run holds the image
      // number.
      std::string img = i < a.images.size() ? a.images[i]
                                            : Rgb555Run(static_cast<uint16_t>(0x1F << 10), 4) +
                                                  Rgb555Run(static_cast<uint16_t>(i), 4);
      w.u32(static_cast<uint32_t>(img.size())).bytes(img);
    }
  }
  return w.take();
}

std::string RenderDataV70(const WorldSpec& s) {
  ByteWriter w;
  w.zeros(16).u32(static_cast<uint32_t>(s.anims.size()));
  for (const LightAnimSpec& a : s.anims) {
    w.str16(a.name).u32(a.mode).u8(static_cast<uint8_t>(a.frames)).u16(static_cast<uint16_t>(a.refs.size()));
    for (auto [m, p] : a.refs) w.u16(m).u16(p);
    const size_t r = a.refs.size();
    // Each frame writes the images of all its references first and their colour lists after. Both
    // are looked up by f * r + k: frame 1, reference 2 of 3 is entry 5.
    for (uint32_t f = 0; f < a.frames; ++f) {
      for (size_t k = 0; k < r; ++k) {
        size_t i = f * r + k;
        std::string img = i < a.images.size() ? a.images[i]
                          : a.mode == 0       ? Rgb888Run(0x112233, 3) + Rgb888Run(0xFF0000 + i, 1)
                                              : std::string("\x02\x01", 2);
        // Image sizes are 16 bits here, against 32 in version 66, so an image must stay below
        // 65536 bytes.
        w.u16(static_cast<uint16_t>(img.size())).bytes(img);
      }
      for (size_t k = 0; k < r; ++k) {
        size_t i = f * r + k;
        std::string list = i < a.colour_lists.size() ? a.colour_lists[i] : std::string("\x01\x02\x03\x04\x05\x06", 6);
        // The count is in triples and fits one byte: the default 6 bytes give 2, and 765 bytes is
        // the longest list that can be stated.
        w.u8(static_cast<uint8_t>(list.size() / 3)).bytes(list);
      }
    }
  }
  return w.take();
}

std::string RenderBlocksV81(const WorldSpec& s) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(s.blocks.size()));
  for (const RenderBlockSpec& b : s.blocks) {
    w.f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).u32(b.sections);
    for (uint32_t i = 0; i < b.sections; ++i)
      w.str16("section" + std::to_string(i)).u8(static_cast<uint8_t>(i + 1)).u32(100 + i).str16("tex").u32(0).u32(0)
          .u32(3).bytes("abc");
    w.u32(b.vertices);
    // Nine words per vertex, numbered in one running sequence: 3 vertices hold 0 to 26, so a
    // misplaced read shows in the values.
    for (uint32_t i = 0; i < b.vertices * 9; ++i) w.u32(i);
    w.u32(b.triangles);
    // Each triangle uses vertices 0, 1 and 2, so a block with triangles needs at least 3 vertices
    // to be consistent.
    for (uint32_t i = 0; i < b.triangles; ++i) w.u32(0).u32(1).u32(2).u32(0xFFFF);
    w.u32(b.records_a);
    for (uint32_t i = 0; i < b.records_a; ++i) w.u8(1).zeros(28);
    w.u32(b.records_b);
    for (uint32_t i = 0; i < b.records_b; ++i) w.u8(0).zeros(16);
    // Only the number of light groups is written, with no group data for it.
    w.u32(b.light_groups).u8(0).zeros(8);
  }
  return w.take();
}

// Ends a file: the object block (its offset patched at 4), then the tail whose
// offset goes to tail_offset_at, when there is one.
void AppendObjectsAndTail(ByteWriter& w, const WorldSpec& s, size_t tail_offset_at, const std::string& tail) {
  // Must run before the block is appended, while the current size is still the block's offset.
  w.patch32(4, static_cast<uint32_t>(w.size()));
  w.bytes(WriteObjectBlock(s.objects));
  // Without a tail the offset word keeps the 0 from the header.
  if (!tail.empty()) {
    w.patch32(tail_offset_at, static_cast<uint32_t>(w.size()));
    w.bytes(tail);
  }
}

}  // namespace

std::string WriteWorldV66(const WorldSpec& s) {
  ByteWriter w;
  w.u32(66).u32(0).u32(0).zeros(32);
  HeaderText(w, s);
  w.bytes(s.region_prefix);
  // Models follow one another with no count and no end offsets, unlike version 70.
  for (const ModelSpec& m : s.models) w.bytes(WriteModelV66(m));
  AppendObjectsAndTail(w, s, 8, s.anims.empty() ? std::string() : LightAnimsV66(s));
  return w.take();
}

std::string WriteWorldV70(const WorldSpec& s) {
  ByteWriter w;
  w.u32(70).u32(0).u32(0).zeros(32);
  HeaderText(w, s);
  // The bit array is rounded up to whole bytes: 20 bits take 3.
  w.zeros(24).u32(s.v70_bits).zeros(4).zeros((s.v70_bits + 7) / 8);
  w.u32(static_cast<uint32_t>(s.models.size()));
  for (const ModelSpec& m : s.models) {
    std::string rec = WriteModelV70(m);
    // The end offset is absolute and covers its own 4 bytes, the 32 zeros, the record and the
    // padding. At position 100, a 500-byte record without padding ends at 636.
    size_t end = w.size() + 4 + 32 + rec.size() + m.trailing_padding;
    w.u32(static_cast<uint32_t>(end)).zeros(32).bytes(rec).zeros(m.trailing_padding);
  }
  AppendObjectsAndTail(w, s, 8, s.anims.empty() ? std::string() : RenderDataV70(s));
  return w.take();
}

std::string WriteWorldV81(const WorldSpec& s, uint32_t version) {
  ByteWriter w;
  w.u32(version).u32(0).u32(0).u32(s.header_words[0]).u32(s.header_words[1]).u32(s.header_words[2]).u32(0);
  w.zeros(32);
  HeaderText(w, s);
  // extra_count is written as given and is not tied to the number of names. Models and light
  // animations of the spec are not used in this version.
  w.zeros(24).u32(s.extra_count);
  for (const std::string& n : s.names) w.u8(0xEE).str16(n);
  AppendObjectsAndTail(w, s, 24, s.blocks.empty() ? std::string() : RenderBlocksV81(s));
  // The word at 8 holds the total file size, so it is patched after everything has been appended.
  w.patch32(8, static_cast<uint32_t>(w.size()));
  return w.take();
}

WorldSpec DeepBspChainWorld(int depth) {
  // Depth 64 gives a spacing of 4 with planes at x = 2, 6, 10 and so on. depth must be at least 1,
  // as the root names node 0.
  const float spacing = 256.0f / static_cast<float>(depth);
  const float width = 256, height = 4096, length = 50000;
  ModelSpec m;
  m.name = "PhysicsBSP";
  // The default spec comes filled with sample geometry. It has to go, because polygon, plane and
  // node k must share the index k and the points must start at 0.
  m.polys.clear();
  m.planes.clear();
  m.points.clear();
  m.nodes.clear();
  m.leaves = {LeafSpec{}};
  m.surfaces = {SurfaceSpec{}};
  for (int k = 0; k < depth; ++k) {
    const float x = spacing * (static_cast<float>(k) + 0.5f);
    // Point indices are 16 bits and each node adds three points, so they stay distinct up to a
    // depth of 21845.
    const auto first = static_cast<uint16_t>(m.points.size());
    m.points.push_back({x, 0, 0, 1, 1, 1});
    m.points.push_back({x, height, 0, 1, 1, 1});
    m.points.push_back({x, 0, length, 1, 1, 1});
    PolySpec p;
    p.points = {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2)};
    p.plane = static_cast<uint32_t>(k);
    p.origin = {x, 0, 0};
    m.polys.push_back(p);
    m.planes.push_back({1, 0, 0, x});
    // Stored as a world file holds a tree: behind the plane (solid, -2) first, then in front
    // the next node, or the empty leaf (-1) after the last.
    const int32_t next = k + 1 < depth ? k + 1 : -1;
    // Depth 3 gives the child pairs (-2, 1), (-2, 2) and (-2, -1).
    m.nodes.push_back(NodeSpec{static_cast<uint32_t>(k), 0, -2, next});
  }
  m.bounds = {0, 0, 0, width, height, length, 0, 0, 0};
  m.root = 0;
  WorldSpec w;
  w.extents = {0, 0, 0, width, height, length};
  w.models = {m};
  // The default animation refers to polygons of the sample model, so it is dropped and no tail is
  // written.
  w.anims.clear();
  return w;
}

bool ParseWorldBytes(const std::string& bytes, drev::assets::WorldFile& world) {
  // The span views the string's own bytes without copying them, and the reader's verdict is passed
  // on unchanged.
  return drev::assets::ParseWorldFile(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), world);
}

}  // namespace drev::test
