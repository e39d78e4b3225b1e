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
