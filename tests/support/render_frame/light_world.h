#pragma once
// Small worlds for the lighting tests: a world file of the given extents, info text and
// objects, written by the world writer and read back by the world reader.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/world_file.h"
#include "support/assets/world_writer.h"

namespace drev::test {

struct LightWorld {
  std::string bytes;  // the world file as written
  drev::assets::WorldFile world;
};

// Fails the calling test when the written file does not read back.
LightWorld MakeLightWorld(const std::array<float, 6>& extents, const std::string& info,
                          const std::vector<ObjectSpec>& objects);

// A "Light" at a position with a radius and a colour (0..255); light_objects and
// fast_light_objects are written only when given.
ObjectSpec GridLightSpec(const std::string& class_name, float x, float y, float z, float radius, float r, float g,
                         float b, int light_objects = -1, int fast_light_objects = -1);

}  // namespace drev::test
