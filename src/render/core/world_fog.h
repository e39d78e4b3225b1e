#pragma once
// The world pass's fog (the level fog, fog volumes bound to world models and the sky fog),
// caustics under up to two water surfaces, and the flat water areas the planar
// reflection mirrors.
#include <cstdint>
#include <string_view>
#include <vector>

namespace drev::assets {
struct WorldFile;
}

namespace drev::render {

class ShaderProgram;

// Read from the first "WorldProperties" object of the world file.
struct WorldFogSettings {
  bool enable = false;
  float colour[3] = {0, 0, 0};
  float near_z = 0, far_z = 1;
  bool sky_enable = false;
  float sky_near = 0, sky_far = 1;
};

struct FogVolume {
  float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
  float colour[3] = {0, 0, 0};
  float near_z = -100, far_z = 300;
};

// A flat water area: its height (world y), its x and z bounds and how many polygons it joins.
struct WaterPlane {
  float height = 0;
  float min_x = 0, max_x = 0, min_z = 0, max_z = 0;
  int32_t poly_count = 0;
};

// One caustic water plane as the frame composition hands it over.
struct CausticWaterInput {
  float height = 0;
  float min_x = 0, max_x = 0, min_z = 0, max_z = 0;
  float amplitude = 0;
  uint32_t height_texture = 0;  // GL_TEXTURE_2D_ARRAY, one R8 layer per plane
  float grid_width = 0, grid_height = 0, array_width = 0, array_height = 0;
};

struct CausticState {
  int32_t plane_count = 0;
  float box[2][4] = {};
  float params[2][4] = {{0, 0, 0.0025f, 0}, {0, 0, 0.0025f, 0}};
  float time = 0;
  float noise[3][4] = {};
  float grid[2][4] = {};
  uint32_t height_array = 0;

  void Set(const CausticWaterInput* planes, int count, float time);
  // Uniforms of the bound program; the height array on unit 15.
  void Apply(ShaderProgram& program) const;
};

WorldFogSettings ReadWorldFog(const drev::assets::WorldFile& world);
// Objects (other than "WorldProperties") with "FogEnable" true whose "Name" names a world
// model; others are logged and skipped.
std::vector<FogVolume> ReadFogVolumes(const drev::assets::WorldFile& world);

// Sets the fog uniforms of the bound program; off when not enabled or near >= far.
void ApplyFogUniforms(ShaderProgram& program, bool enabled, const float camera[3], const float colour[3],
                      float near_z, float far_z, float distance_scale);

// "tex/water/..." or "sfx/water/...", or "water" in the last path part; case-sensitive,
// after backslashes became slashes.
bool IsWaterSurfacePath(std::string_view path);
// Upward-facing water polygons of every model (sky and cloud models left out), merged by
// height within one unit.
std::vector<WaterPlane> BuildWaterPlanes(const drev::assets::WorldFile& world);

}  // namespace drev::render
