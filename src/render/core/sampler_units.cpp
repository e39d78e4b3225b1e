/*
 * Pairs the sampler uniforms of four programs with fixed texture units and writes such a table
 * into a program. The accessors return spans over constant arrays, so nothing is copied and the
 * views stay valid for the whole run.
 */
#include "render/core/sampler_units.h"

#include "render/core/shader_program.h"

namespace drev::render {
namespace {

// Fills units 0 to 15, the 16 that GL guarantees a fragment shader, so one more sampler would have
// no guaranteed unit.
constexpr SamplerUnit kWorld[] = {
    {"u_Texture", 0},           {"u_Lightmap", 1},
    {"u_SpotShadowMap", 2},     {"u_StaticShadowMap", 3},
    {"u_StaticShadow1Map", 4},  {"u_StaticShadow2Map", 5},
    {"u_StaticShadow3Map", 6},  {"u_SunShadowArr", 7},
    {"u_EnvMap", 8},            {"u_ReflMap", 9},
    {"u_DetailTex", 10},        {"u_StaticShadowWorldMap", 11},
    {"u_StaticShadow1WorldMap", 12}, {"u_StaticShadow2WorldMap", 13},
    {"u_StaticShadow3WorldMap", 14}, {"u_CausticHeight", 15},
};

// Spot shadow to environment sit one unit higher than in the world table (u_EnvMap 9, not 8).
// Units 10 to 15 agree, so BindStaticShadowMaps can use 11 to 14 for both.
constexpr SamplerUnit kModel[] = {
    {"u_Texture", 0},           {"u_SpotShadowMap", 3},
    {"u_StaticShadowMap", 4},   {"u_StaticShadow1Map", 5},
    {"u_StaticShadow2Map", 6},  {"u_StaticShadow3Map", 7},
    {"u_SunShadowArr", 8},      {"u_EnvMap", 9},
    {"u_DetailTex", 10},        {"u_StaticShadowWorldMap", 11},
    {"u_StaticShadow1WorldMap", 12}, {"u_StaticShadow2WorldMap", 13},
    {"u_StaticShadow3WorldMap", 14}, {"u_CausticHeight", 15},
};

constexpr SamplerUnit kWater[] = {
    {"u_Texture", 0}, {"u_EnvMap", 1}, {"u_ReflMap", 2}, {"u_SceneColor", 3}, {"u_SceneDepth", 4}, {"u_Sheet", 5},
};

constexpr SamplerUnit kMirror[] = {{"u_Texture", 0}, {"u_Lightmap", 1}, {"u_Reflection", 2}};

}  // namespace

std::span<const SamplerUnit> WorldSamplerUnits() { return kWorld; }
std::span<const SamplerUnit> ModelSamplerUnits() { return kModel; }
std::span<const SamplerUnit> WaterSamplerUnits() { return kWater; }
std::span<const SamplerUnit> MirrorSamplerUnits() { return kMirror; }

void ApplySamplerUnits(ShaderProgram& program, std::span<const SamplerUnit> units) {
  // SetInt writes to the bound program, so binding comes first; the program stays bound
  // afterwards.
  program.Use();
  for (const SamplerUnit& u : units) program.SetInt(u.uniform, u.unit);
}

}  // namespace drev::render
