#pragma once
// The vertex the "model" program reads (72 bytes, attribute locations fixed): bind-pose
// position and normal, texture coordinates, eight influences as palette slots (integer
// attributes) and weights. Empty influence places have slot 0 and weight 0; a vertex
// needs at least one weight, or it collapses to the origin.
#include <cstddef>
#include <cstdint>

namespace drev::render {

struct ModelVertex {
  float position[3];      // location 0
  float normal[3];        // location 1
  float tex_coord[2];     // location 2
  uint8_t bone_slot0[4];  // location 3, uvec4
  uint8_t bone_slot1[4];  // location 4, uvec4
  float weight0[4];       // location 5
  float weight1[4];       // location 6
};
static_assert(sizeof(ModelVertex) == 72 && offsetof(ModelVertex, bone_slot0) == 32 &&
              offsetof(ModelVertex, weight0) == 40 && offsetof(ModelVertex, weight1) == 56);

inline constexpr int kModelBonePalette = 48;

// A vertex array reading ModelVertex records from `buffer` (binding 0, stride 72).
uint32_t CreateModelVertexArray(uint32_t buffer);

}  // namespace drev::render
