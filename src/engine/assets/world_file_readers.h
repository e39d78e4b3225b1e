#pragma once
// The per-version steps of the world file readers (world_file.h holds the
// records and the entry points). Exposed for tests and tools; the engine calls
// LoadWorldFile. Every step reads through a WorldFileCursor and fails (false)
// when a field does not fit.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/world_file.h"

namespace drev::assets {

// Shared object block reader (all versions).
// Appends the objects of the block at the cursor; counts are bounded by the bytes left.
bool ReadWorldObjects(WorldFileCursor& cursor, std::vector<WorldFileObject>& objects);
// Reads the object block at world.object_block_offset into world.objects; false
// (logged) when it is damaged.
bool ReadWorldObjectBlock(std::span<const uint8_t> bytes, WorldFile& world);

// Pieces the version readers share.
inline WorldVector ReadWorldVector(WorldFileCursor& r) {
  WorldVector v;
  v.x = r.f32();
  v.y = r.f32();
  v.z = r.f32();
  return v;
}
// The info text (u32 length, at most 65535 taken) and the seven words that follow
// it (lightmap texel size, world minimum, world maximum), all required; versions
// 70, 81 and 85. False (logged) when they pass the end of the file.
bool ReadWorldInfoAndExtents(WorldFileCursor& r, WorldFile& world);
// One leaf. Version 66 reads the values only for a count of 1 to 999999; version 70
// reads any count up to 1000000 and fails above it.
bool ReadWorldLeaf(WorldFileCursor& r, WorldFileLeaf& leaf, bool v70);
// Stores the counts of a model header (numbered as in the file: 0 points,
// 1 planes, 2 surfaces, 4 polygons, 5 leaves, 6 vertex references, 9 nodes) and
// answers count 3 (version 66: the gap flag; version 70: the extra records).
uint32_t SetModelCounts(WorldFileModel& m, const uint32_t (&counts)[12]);
// The polygon headers (vertex count and extra count bytes, one pair per polygon)
// into poly_vertex_counts and poly_extra_counts; true when they fit and the vertex
// counts add up to vertex_ref_total.
bool ReadPolygonHeaders(WorldFileCursor& r, WorldFileModel& m);
// plane_count planes (4 x f32) and node_count nodes (14 bytes each); false when
// they do not fit.
bool ReadModelPlanes(WorldFileCursor& r, WorldFileModel& m);
bool ReadModelNodes(WorldFileCursor& r, WorldFileModel& m);
// Sizes the per-polygon lists both versions fill (lightmap origins and sizes,
// surface and plane indices, vertex entries) to polys entries.
void ResizePolygonLists(WorldFileModel& m, size_t polys);
// Polygon i's vertex entries (vertex count + extra count of a u16 point index and
// three bytes each) into poly_vertices[i] and poly_vertex_bytes[i].
bool ReadPolygonVertices(WorldFileCursor& r, WorldFileModel& m, size_t i);

// Version 66.
bool ParseWorldFileV66(std::span<const uint8_t> bytes, WorldFile& world);
// Appends complete animations until the first damaged one (logged).
void ReadWorldLightAnims(WorldFileCursor& cursor, WorldFile& world);
// 15-bit colour runs; fails on a stray byte or more than kMaxLightmapImagePixels.
bool DecodeRgb555Runs(std::span<const uint8_t> packed, LightmapImage& image);
// Scans [scan_start, object block) for model records and reads every candidate;
// true when at least one model was read. Bounded by a work limit (logged).
bool ReadWorldModels(std::span<const uint8_t> bytes, size_t scan_start, uint32_t object_block_offset,
                     std::vector<WorldFileModel>& models);
// One version-66 model record at the cursor.
bool ReadWorldModel(WorldFileCursor& cursor, WorldFileModel& model);

// Version 70.
bool ParseWorldFileV70(std::span<const uint8_t> bytes, WorldFile& world);
// One version-70 model record; end_flag receives the record's last word.
bool ReadWorldModelV70(WorldFileCursor& cursor, WorldFileModel& model, uint32_t* end_flag);
// The light animations of the render data; false on any damage.
bool ReadRenderDataV70(WorldFileCursor& cursor, WorldFile& world);
// 32-bit colour runs and black/white masks, at most kMaxLightmapImagePixels.
bool DecodeRgb888Runs(std::span<const uint8_t> packed, LightmapImage& image);
bool DecodeMaskRuns(std::span<const uint8_t> packed, LightmapImage& image);

// Versions 81 and 85.
bool ParseWorldFileV81(std::span<const uint8_t> bytes, WorldFile& world);
// Bare names (letters, digits, "_", ".") in [scan_start, object block), texture
// and other file names left out.
void ScanNamesV81(std::span<const uint8_t> bytes, size_t scan_start, uint32_t object_block_offset,
                  std::vector<std::string>& names);
// All render blocks, or none (logged) when one cannot be decoded.
void ReadRenderBlocksV81(WorldFileCursor& cursor, WorldFile& world);
bool ReadRenderBlockV81(WorldFileCursor& cursor, WorldFileRenderBlock& block);

}  // namespace drev::assets
