#pragma once
// The parsed world file of one level ("WORLDS/<name>.dat", versions 66, 70, 81
// and 85): header values, world models (BSP geometry), objects with typed
// properties, light animations and, for 81 and 85, render blocks.
//
// LoadWorldFile reads the file through the VFS and dispatches on its version;
// ParseWorldFile does the same from bytes in memory. A WorldFile is filled once
// and then only read (world loading, the collision layer, the light grid and
// the renderer keep it for the life of the level). All readers are bounded:
// every count is checked against the bytes that remain before anything is
// reserved, and damaged files are refused or parts dropped with a logged warning.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/byte_reader.h"

namespace drev::assets {

class VFS;

using WorldFileCursor = ByteReader;

struct WorldVector {
  float x = 0, y = 0, z = 0;
};
// A rotation quaternion (x, y, z, w); identity is (0, 0, 0, 1).
struct WorldQuaternion {
  float x = 0, y = 0, z = 0, w = 1;
};

// ---- Objects ---------------------------------------------------------------

enum WorldPropertyType : uint8_t {
  kPropString = 0,    // u16 length, then the bytes
  kPropVector = 1,    // 3 x f32
  kPropColor = 2,     // 3 x f32, channels 0..255
  kPropReal = 3,      // f32
  kPropInteger = 4,   // f32, read rounded
  kPropBool = 5,      // 1 byte
  kPropLong = 6,      // f32, read rounded
  kPropRotation = 7,  // Euler angles x, y, z in radians (3 x f32, a 4th float follows)
};

struct WorldFileProperty {
  std::string name;
  uint8_t type = 0;
  uint32_t stored_value = 0;   // stored with each property; not interpreted
  std::vector<uint8_t> value;  // raw value bytes

  // Each accessor checks the type and the byte count and answers a neutral value otherwise.
  bool GetBool() const;                   // type 5
  float GetReal() const;                  // type 3
  int32_t GetLong() const;                // types 4, 6 rounded (halves away from 0); others: raw i32
  bool GetVector(WorldVector* out) const;  // types 1, 2
  bool GetEuler(WorldVector* out) const;   // type 7, 12 bytes
  bool GetRotation(WorldQuaternion* out) const;  // type 7, 16 bytes: Rz * Ry * Rx
  std::string GetString() const;          // type 0
};

struct WorldFileObject {
  std::string class_name;
  std::vector<WorldFileProperty> properties;  // in file order

  // The first property whose name matches exactly (case-sensitive), or null.
  const WorldFileProperty* FindProperty(std::string_view name) const;
};

// ---- Light animations ------------------------------------------------------

// Held as one word: world model index in the low 16 bits, polygon index in the high 16.
using PolygonRef = uint32_t;
inline uint16_t PolygonRefModel(PolygonRef r) { return static_cast<uint16_t>(r & 0xFFFF); }
inline uint16_t PolygonRefPolygon(PolygonRef r) { return static_cast<uint16_t>(r >> 16); }

struct LightmapImage {
  std::vector<uint8_t> rgb;  // 3 bytes per pixel, red first
  int32_t pixel_count = 0;
};

struct WorldFileLightAnim {
  std::string name;      // at most 255 bytes
  uint32_t mode = 0;     // 0: colour lightmaps (version 70: otherwise masks)
  uint32_t frame_count = 0;
  std::vector<PolygonRef> polygon_refs;   // R
  std::vector<LightmapImage> images;      // F x R, frame-major: image f*R + r
  std::vector<std::vector<uint8_t>> colour_lists;  // version 70 only, same order
};

// ---- World models ----------------------------------------------------------

struct WorldFileSurface {
  std::array<WorldVector, 3> triples{};   // texture-space vectors
  uint16_t texture_index = 0xFFFF;        // into WorldFileModel::texture_names
  uint32_t plane_index = 0;               // version 66 only
  uint32_t flags = 0;
  std::string first_name, second_name;   // version 66 only
};

struct WorldFileVisEntry {
  uint16_t value = 0;
  std::vector<uint8_t> bits;  // ORed into the leaf's visible-leaf set from bit 0
};

struct WorldFileLeaf {
  static constexpr uint16_t kSharesVisibility = 0xFFFF;
  uint16_t vis_count = 0;        // kSharesVisibility: see shared_leaf
  uint16_t shared_leaf = 0;
  std::vector<WorldFileVisEntry> vis_entries;
  std::vector<uint32_t> values;
  uint32_t final_value = 0;
};

struct WorldFileNode {
  uint32_t polygon_index = 0;
  uint16_t value = 0;
  int32_t children[2] = {-2, -2};  // node index, or -1 / -2 leaf markers
};

// One BSP model: the main world, the physics and visibility trees ("PhysicsBSP",
// "VisBSP") and every brush model. Version 66 takes a polygon's plane from its
// surface (surfaces[poly_surface_indices[i]].plane_index); version 70
// (v70_polygons set) stores the plane and texture vectors per polygon.
struct WorldFileModel {
  std::string name;
  WorldVector minimum, maximum;
  WorldVector third_triple;  // authored position of the model
  uint32_t plane_count = 0, node_count = 0, leaf_count = 0, polygon_count = 0;
  uint32_t vertex_ref_total = 0, surface_count = 0, point_count = 0;

  std::vector<std::string> texture_names;
  std::vector<std::array<float, 4>> planes;  // normal x, y, z, distance
  std::vector<std::array<float, 6>> points;  // position and three stored floats
  std::vector<WorldFileSurface> surfaces;

  // Per polygon, parallel lists. Version 66 leaves them empty when its polygon
  // headers do not add up to vertex_ref_total.
  std::vector<uint32_t> poly_vertex_counts;
  std::vector<uint8_t> poly_extra_counts;
  std::vector<uint32_t> poly_plane_indices;
  std::vector<uint32_t> poly_surface_indices;
  std::vector<std::vector<uint16_t>> poly_vertices;      // vertex + extra count point indices
  std::vector<std::vector<uint8_t>> poly_vertex_bytes;   // 3 bytes per vertex entry
  std::vector<WorldVector> poly_lightmap_origins;
  std::vector<uint16_t> poly_lightmap_widths, poly_lightmap_heights;
  std::vector<std::vector<float>> poly_floats;           // version 66 only
  std::vector<std::array<float, 9>> poly_texture_vectors;  // version 70 only
  std::vector<std::vector<uint16_t>> poly_word_pairs;    // version 70 only

  std::vector<WorldFileLeaf> leaves;
  std::vector<WorldFileNode> nodes;
  int32_t root_node = -2;
  uint8_t v70_polygons = 0;
  uint32_t v70_model_word = 0;
};

// ---- Render blocks (versions 81 and 85) -----------------------------------

struct RenderBlockSection {
  std::string name;
  uint8_t byte_value = 0;
  uint32_t value = 0;
};

struct WorldFileRenderBlock {
  WorldVector first_triple, second_triple;
  std::vector<RenderBlockSection> sections;
  std::vector<std::array<uint32_t, 9>> vertices;   // 36-byte records as read
  std::vector<std::array<uint32_t, 3>> triangles;
};

// ---- The whole file --------------------------------------------------------

struct WorldFile {
  int32_t version = 0;
  uint32_t object_block_offset = 0;
  uint32_t render_data_offset = 0;  // 66: light animations; 70: render data; 81/85: render blocks
  std::string info_text;
  float lightmap_texel_size = 0;
  WorldVector world_min, world_max;
  std::vector<WorldFileModel> models;
  std::vector<WorldFileObject> objects;
  std::vector<WorldFileLightAnim> light_anims;
  std::array<uint32_t, 4> header_words{};  // 81/85: u32 at offsets 8, 12, 16, 20
  uint32_t extra_count = 0;                 // 70/81/85
  std::vector<std::string> scanned_names;   // 81/85
  std::vector<WorldFileRenderBlock> render_blocks;  // 81/85

  // The first world model of that name (ASCII case-insensitive), or null.
  const WorldFileModel* FindModel(std::string_view name) const;
};

// Limits that keep damaged files from turning into huge allocations.
inline constexpr int32_t kMaxLightmapImagePixels = 1024;
inline constexpr uint64_t kMaxLightAnimImageBytes = 256ull << 20;  // decoded, per world

// Reads the whole file at path through the VFS and fills world. False for a
// missing, short or damaged file or an unknown version; world then holds a part
// of the data and is to be discarded.
bool LoadWorldFile(const VFS& vfs, std::string_view path, WorldFile& world);
// The same from bytes already in memory.
bool ParseWorldFile(std::span<const uint8_t> bytes, WorldFile& world);

}  // namespace drev::assets
