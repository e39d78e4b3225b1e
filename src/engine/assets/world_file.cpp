/*
 * Turns the bytes of a level into a WorldFile and answers typed questions about the property
 * values in it. LoadWorldFile fetches the bytes and hands them to ParseWorldFile, which reads only
 * the version word and passes the whole span to the parser for that version. The version-66 parser
 * here reads the header, then models, objects and light animations, each found through header
 * offsets or the position reached so far. Property values stay raw bytes until an accessor decodes
 * them, so a mismatched type shows up only as a neutral answer.
 */
#include "engine/assets/world_file_readers.h"

#include <cmath>
#include <cstring>

#include "engine/assets/asset_log.h"
#include "engine/assets/vfs.h"
#include "engine/assets/vfs_path.h"

namespace drev::assets {
namespace {

// Copies through memcpy because the bytes need not be aligned for a float. The index counts
// floats, so 2 reads bytes 8 to 11; there is no bounds check, so callers test the size first.
float FloatAt(const std::vector<uint8_t>& v, size_t index) {
  float f;
  std::memcpy(&f, v.data() + index * 4, 4);
  return f;
}

// 2.5 gives 3 and -2.5 gives -3. NaN and out-of-range values are caught before the cast, which
// would be undefined for them.
int32_t RoundToInt32(float f) {
  if (std::isnan(f)) return 0;
  double r = std::round(static_cast<double>(f));  // halves away from zero
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace

// ---- Property accessors ----------------------------------------------------

bool WorldFileProperty::GetBool() const { return type == kPropBool && !value.empty() && value[0] != 0; }

float WorldFileProperty::GetReal() const {
  return (type == kPropReal && value.size() >= 4) ? FloatAt(value, 0) : 0.0f;
}

int32_t WorldFileProperty::GetLong() const {
  if (value.size() < 4) return 0;
  // These two types store their number as a float, so the bytes of 3.0f must be converted and not
  // reinterpreted as an integer.
  if (type == kPropInteger || type == kPropLong) return RoundToInt32(FloatAt(value, 0));
  int32_t i;
  std::memcpy(&i, value.data(), 4);
  return i;
}

bool WorldFileProperty::GetVector(WorldVector* out) const {
  if ((type != kPropVector && type != kPropColor) || value.size() < 12 || !out) return false;
  *out = {FloatAt(value, 0), FloatAt(value, 1), FloatAt(value, 2)};
  return true;
}

bool WorldFileProperty::GetEuler(WorldVector* out) const {
  if (type != kPropRotation || value.size() < 12 || !out) return false;
  *out = {FloatAt(value, 0), FloatAt(value, 1), FloatAt(value, 2)};
  return true;
}

// Multiplies three half-angle rotations into one quaternion; angles (pi, 0, 0) give about (1, 0,
// 0, 0). The fourth float is required to be present but is not used.
bool WorldFileProperty::GetRotation(WorldQuaternion* out) const {
  if (type != kPropRotation || value.size() < 16 || !out) return false;
  float x = FloatAt(value, 0), y = FloatAt(value, 1), z = FloatAt(value, 2);
  float cx = std::cos(x / 2), sx = std::sin(x / 2);
  float cy = std::cos(y / 2), sy = std::sin(y / 2);
  float cz = std::cos(z / 2), sz = std::sin(z / 2);
  out->x = sx * cy * cz - cx * sy * sz;
  out->y = cx * sy * cz + sx * cy * sz;
  out->z = cx * cy * sz - sx * sy * cz;
  out->w = cx * cy * cz + sx * sy * sz;
  return true;
}

std::string WorldFileProperty::GetString() const {
  if (type != kPropString || value.size() < 2) return {};
  // Low byte first: 03 00 followed by "abc" gives length 3 and needs 5 bytes in all. Bytes after
  // the counted text are ignored.
  uint16_t len = static_cast<uint16_t>(value[0] | (value[1] << 8));
  if (value.size() < size_t{len} + 2) return {};
  return std::string(reinterpret_cast<const char*>(value.data() + 2), len);
}

const WorldFileProperty* WorldFileObject::FindProperty(std::string_view name) const {
  for (const WorldFileProperty& p : properties)
    if (p.name == name) return &p;
  return nullptr;
}

const WorldFileModel* WorldFile::FindModel(std::string_view name) const {
  for (const WorldFileModel& m : models)
    if (EqualsNoCase(m.name, name)) return &m;
  return nullptr;
}

bool ReadWorldInfoAndExtents(WorldFileCursor& r, WorldFile& world) {
  uint32_t text_len = r.u32();
  if (text_len > 65535) text_len = 65535;
  std::span<const uint8_t> text = r.view(text_len);
  world.info_text.assign(reinterpret_cast<const char*>(text.data()), text.size());
  world.lightmap_texel_size = r.f32();
  world.world_min = ReadWorldVector(r);
  world.world_max = ReadWorldVector(r);
  if (r.ok()) return true;
  AssetLog(1, "WorldFile: version-%d header (info text of %u bytes) passes the end of the file", world.version,
           text_len);
  return false;
}

// ---- Dispatch --------------------------------------------------------------

bool ParseWorldFile(std::span<const uint8_t> bytes, WorldFile& world) {
  if (bytes.size() < 4) return false;
  ByteReader r(bytes);
  uint32_t version = r.u32();
  switch (version) {
    case 66: return ParseWorldFileV66(bytes, world);
    case 70: return ParseWorldFileV70(bytes, world);
    case 81:
    case 85: return ParseWorldFileV81(bytes, world);
    default:
      AssetLog(1, "WorldFile: unknown world file version %u", version);
      return false;
  }
}

bool LoadWorldFile(const VFS& vfs, std::string_view path, WorldFile& world) {
  std::vector<uint8_t> bytes = vfs.ReadFile(path);
  if (bytes.size() < 4) {
    // An empty result is refused without a log line here; only files of 1 to 3 bytes are reported
    // as too short.
    if (!bytes.empty())
      AssetLog(1, "WorldFile: %.*s is too short (%zu bytes)", static_cast<int>(path.size()), path.data(),
               bytes.size());
    return false;
  }
  if (!ParseWorldFile(bytes, world)) {
    AssetLog(1, "WorldFile: %.*s refused", static_cast<int>(path.size()), path.data());
    return false;
  }
  return true;
}

// ---- Version 66 -------------------------------------------------------------

bool ParseWorldFileV66(std::span<const uint8_t> bytes, WorldFile& world) {
  ByteReader r(bytes);
  if (bytes.size() < 44) {
    AssetLog(1, "WorldFile: version-66 header cut short (%zu bytes)", bytes.size());
    return false;
  }
  world.version = r.i32();
  world.object_block_offset = r.u32();
  world.render_data_offset = r.u32();
  // The text length at offset 44 ends at byte 48, hence the second size test.
  if (world.object_block_offset >= bytes.size() || bytes.size() < 48) {
    AssetLog(1, "WorldFile: object block offset %u lies outside the file (%zu bytes)",
             world.object_block_offset, bytes.size());
    return false;
  }
  r.seek(44);
  uint32_t text_len = r.u32();
  if (text_len > 65535) text_len = 65535;
  if (text_len != 0) {
    if (!r.need(text_len)) {
      AssetLog(1, "WorldFile: info text (%u bytes) passes the end of the file", text_len);
      return false;
    }
    world.info_text.assign(reinterpret_cast<const char*>(r.current()), text_len);
    r.skip(text_len);
  }
  float* words[7] = {&world.lightmap_texel_size, &world.world_min.x, &world.world_min.y,
                     &world.world_min.z, &world.world_max.x, &world.world_max.y, &world.world_max.z};
  // Words missing at the end of the file keep their defaults instead of failing the load.
  for (float* w : words) {
    if (r.remaining() < 4) break;
    *w = r.f32();
  }
  // Geometry is optional: when the scan finds no model the level still loads, whereas a damaged
  // object block below refuses the file.
  if (!ReadWorldModels(bytes, r.position(), world.object_block_offset, world.models)) world.models.clear();

  if (!ReadWorldObjectBlock(bytes, world)) return false;
  if (world.render_data_offset != 0 && world.render_data_offset < bytes.size()) {
    ByteReader anims(bytes);
    anims.seek(world.render_data_offset);
    ReadWorldLightAnims(anims, world);
  }
  return true;
}

}  // namespace drev::assets
