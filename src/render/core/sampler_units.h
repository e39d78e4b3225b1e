#pragma once
// Which texture unit each sampler of a program reads. Samplers of different types must
// never share a unit at draw time (GL refuses the draw), so every program has its units
// set once after it is linked.
#include <cstdint>
#include <span>

namespace drev::render {

class ShaderProgram;

struct SamplerUnit {
  const char* uniform;
  int32_t unit;
};

// World program: 0 base, 1 lightmap, 2 spot shadow, 3-6 static shadows, 7 sun cascades,
// 8 environment, 9 planar reflection, 10 detail, 11-14 static world maps, 15 caustics.
std::span<const SamplerUnit> WorldSamplerUnits();
// Model program: 0 skin, 3 spot shadow, 4-7 static shadows, 8 sun cascades,
// 9 environment, 10 detail, 11-14 static world maps, 15 caustics.
std::span<const SamplerUnit> ModelSamplerUnits();
// Water program: 0 surface, 1 environment, 2 reflection, 3 scene colour, 4 scene depth,
// 5 sheet.
std::span<const SamplerUnit> WaterSamplerUnits();
// Mirror program: 0 overlay texture, 1 lightmap, 2 reflection array.
std::span<const SamplerUnit> MirrorSamplerUnits();

// Binds the program and sets each listed sampler it has to its unit.
void ApplySamplerUnits(ShaderProgram& program, std::span<const SamplerUnit> units);

}  // namespace drev::render
