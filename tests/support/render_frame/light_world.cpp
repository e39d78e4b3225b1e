/*
 * Describes a small world, writes it to bytes and parses them back, so the lighting tests run on
 * what the reader yields and not on hand-filled structures.
 */
#include "support/render_frame/light_world.h"

#include <gtest/gtest.h>

#include <span>

namespace drev::test {

LightWorld MakeLightWorld(const std::array<float, 6>& extents, const std::string& info,
                          const std::vector<ObjectSpec>& objects) {
  WorldSpec spec;
  spec.info = info;
  spec.extents = extents;
  spec.objects = objects;
  spec.anims.clear();
  LightWorld out;
  out.bytes = WriteWorldV70(spec);
  const auto* data = reinterpret_cast<const uint8_t*>(out.bytes.data());
  // An expectation, not an assertion, as gtest's fatal checks need a void function; after a failed
  // parse the caller still receives the result.
  EXPECT_TRUE(drev::assets::ParseWorldFile(std::span<const uint8_t>(data, out.bytes.size()), out.world));
  return out;
}

ObjectSpec GridLightSpec(const std::string& class_name, float x, float y, float z, float radius, float r, float g,
                         float b, int light_objects, int fast_light_objects) {
  ObjectSpec o;
  o.class_name = class_name;
  o.props = {PropVector("Pos", x, y, z), PropFloat("LightRadius", radius, 3),
             PropVector(class_name == "DirLight" ? "InnerColor" : "LightColor", r, g, b, 2)};
  // Negative leaves the property out, 0 writes false and a positive value true.
  if (light_objects >= 0) o.props.push_back(PropBool("LightObjects", light_objects != 0));
  if (fast_light_objects >= 0) o.props.push_back(PropBool("FastLightObjects", fast_light_objects != 0));
  return o;
}

}  // namespace drev::test
