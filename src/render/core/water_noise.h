#pragma once
// The CPU twin of the water noise field that the water, world and model programs
// evaluate on the GPU (shaders/pieces/water_noise.glsl): the polygrid water material and
// the tests compute the same numbers here. Keep the two in step.
#include <array>
#include <cstdint>

namespace drev::render {

// One noise layer: 1 / cell size, drift per second / cell size (x, y), slope.
struct WaterNoiseLayer {
  float inv_cell = 0, drift_x = 0, drift_y = 0, slope = 0;
};
using WaterNoiseLayers = std::array<WaterNoiseLayer, 3>;

// The fixed layers every water surface and caustic uses ("u_WaterNoise").
inline constexpr WaterNoiseLayers kWaterNoiseLayers = {{
    {1.0f / 96.0f, 5.0f / 96.0f, 1.0f / 32.0f, 0.045f},
    {1.0f / 37.0f, -4.0f / 37.0f, 6.0f / 37.0f, 0.04f},
    {1.0f / 14.0f, 3.0f / 14.0f, -4.0f / 7.0f, 0.03f},
}};

struct WaterNoiseSample {
  float value = 0, dx = 0, dy = 0;
};

// Gradient of a lattice corner, each component in [-1, 1].
std::array<float, 2> WaterHash2(int32_t x, int32_t y);
WaterNoiseSample WaterNoised(float x, float y);
float WaterNoiseLaplacian(float x, float y);
// The three-layer field (height) at world (x, z) and time t.
float WaterNoiseField(const WaterNoiseLayers& layers, float x, float z, float t);
// Where light gathers below the surface, 0 to 1.
float WaterCausticMask(const WaterNoiseLayers& layers, float x, float z, float t);

}  // namespace drev::render
