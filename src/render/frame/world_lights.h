#pragma once
// The lights models, water and shadows are lit with: the static sun and the light objects
// of the loaded world (captured once per world load) and each frame's dynamic lights.
// A world load replaces the whole captured set at once; the drawing thread reads a
// consistent set (the previous one until the swap), so a load on another thread never
// tears a list the drawing thread is walking.
#include <cstdint>
#include <memory>
#include <vector>

namespace drev::assets {
struct WorldFile;
struct WorldFileObject;
}  // namespace drev::assets

namespace drev::engine {

struct ModelLight {
  float position[3] = {};
  float radius = 0;
  float r = 0, g = 0, b = 0;  // 0..1, scaled by brightness
  uint8_t shadow = 0;
  float direction[3] = {0, 0, 1};
  float coneCos = -1.0f;  // -1: omni
};

struct WorldLightRecord {
  float position[3] = {};
  float radius = 0;
  float r = 0, g = 0, b = 0;
  uint32_t kind = 0;  // 1 a directional spot
  float direction[3] = {0, 0, 1};
  float coneAngle = 0;  // degrees, full angle
  uint32_t id = 0xFFFFFFFFu;  // index in the world light list
};

struct WorldLightSet {
  float sunColour[3] = {0, 0, 0};
  float sunDirection[3] = {0, -1, 0};  // the way the sunlight travels
  float sunBrightness[3] = {1, 1, 1};
  std::vector<WorldLightRecord> worldLights;  // every light with a position and a radius
  std::vector<ModelLight> modelLights;        // lights that light objects individually
};

// Light classes: 0 not a light, 1 lights no objects, 2 lights objects through the light
// grid, 3 lights objects individually.
int IsGridLightClass(const drev::assets::WorldFileObject& object);

// Builds the light set of a world (sun from the first "StaticSunLight", lights in file order).
WorldLightSet BuildWorldLightSet(const drev::assets::WorldFile& world);
// Captures the world's lights as the current set; null forgets them (world unload).
void CaptureWorldLights(const drev::assets::WorldFile* world);
std::shared_ptr<const WorldLightSet> CurrentWorldLights();

void GetStaticSunColor(float out[3]);
void GetStaticSunDirection(float out[3]);
void GetStaticSunBrightness(float out[3]);
// Copy the first min(n, size) records; 0 for a null array or n <= 0.
int GetWorldLights(ModelLight* out, int n);
int GetWorldSpotLights(WorldLightRecord* out, int n);

// The frame's dynamic lights, set by the world pass and read by later passes of the frame
// (drawing thread only).
int GetFrameDynamicLights(ModelLight* out, int n);
void SetFrameDynamicLights(const ModelLight* lights, int count);

}  // namespace drev::engine
