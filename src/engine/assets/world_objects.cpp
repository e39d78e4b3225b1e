/*
 * Decodes a world file's objects, each a class name with a list of properties whose values are
 * kept as raw bytes. ReadWorldObjects works from the caller's cursor, while ReadWorldObjectBlock
 * opens its own at world.object_block_offset, which must be set beforehand. An overrun fails the
 * whole read, yet objects completed before it stay in the vector.
 */
#include "engine/assets/asset_log.h"
#include "engine/assets/world_file_readers.h"

namespace drev::assets {

// Smallest encodings, used to bound counts before reserving.
static constexpr size_t kMinObjectBytes = 8;    // reserved, name length, property count
static constexpr size_t kMinPropertyBytes = 9;  // name length, type, value, value length

bool ReadWorldObjects(WorldFileCursor& r, std::vector<WorldFileObject>& objects) {
  uint32_t count = r.u32();
  if (!r.ok() || !r.needItems(count, kMinObjectBytes)) return false;
  // New objects are added after those already in the vector, so the reservation counts both.
  objects.reserve(objects.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    WorldFileObject obj;
    r.skip(2);
    uint16_t name_len = r.u16();
    std::span<const uint8_t> class_name = r.view(name_len);
    obj.class_name.assign(reinterpret_cast<const char*>(class_name.data()), class_name.size());
    uint32_t props = r.u32();
    if (!r.ok() || !r.needItems(props, kMinPropertyBytes)) return false;
    obj.properties.reserve(props);
    for (uint32_t p = 0; p < props; ++p) {
      WorldFileProperty prop;
      uint16_t len = r.u16();
      std::span<const uint8_t> name = r.view(len);
      prop.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
      prop.type = r.u8();
      prop.stored_value = r.u32();
      uint16_t value_len = r.u16();
      std::span<const uint8_t> value = r.view(value_len);
      // Tested before the property is stored, so one that was cut short is not added.
      if (!r.ok()) return false;
      prop.value.assign(value.begin(), value.end());
      obj.properties.push_back(std::move(prop));
    }
    if (!r.ok()) return false;
    objects.push_back(std::move(obj));
  }
  return r.ok();
}

bool ReadWorldObjectBlock(std::span<const uint8_t> bytes, WorldFile& world) {
  ByteReader r(bytes);
  r.seek(world.object_block_offset);
  if (ReadWorldObjects(r, world.objects)) return true;
  AssetLog(1, "WorldFile: object block at offset %u is damaged", world.object_block_offset);
  return false;
}

}  // namespace drev::assets
