#pragma once
// Depth-only render targets for the dynamic shadows: one square depth texture with its
// framebuffer (spot map, static slots) or, initialised as an array, the sun cascades in
// the layers of one depth array texture. Sampled with depth comparison (LEQUAL). Where a
// program declares a shadow sampler but no map is in use, a 1x1 depth texture that always
// compares as lit stands in. GL thread only.
#include <cstdint>

namespace drev::render {

class ShaderProgram;

class ShadowMap {
 public:
  // A 2D map of size x size; true at once when already built at that size.
  bool Init(uint32_t size);
  // An array map; true at once when already built with that size and layer count.
  bool InitSunArray(uint32_t size, uint32_t layers);
  // Binds the framebuffer, viewport (0, 0, size, size), depth test and writes on, polygon
  // offset (1, 1) with light_bias (the static model maps), else (2, 4); clears depth
  // unless told not to (a map brought up to date in a region only).
  void BeginPass(bool light_bias, bool clear = true);
  // Array map: attaches that layer, viewport, depth writes on, clears depth (unless told
  // not to), offset (2, 4).
  void BeginLayer(uint32_t layer, bool clear = true);
  // Polygon offset off. The caller rebinds its framebuffer and viewport.
  void EndPass();
  void Release();

  uint32_t Framebuffer() const { return framebuffer_; }
  uint32_t DepthTexture() const { return depth_texture_; }
  uint32_t Size() const { return size_; }
  uint32_t Layers() const { return layers_; }

 private:
  uint32_t framebuffer_ = 0;
  uint32_t depth_texture_ = 0;
  uint32_t size_ = 0;
  uint32_t layers_ = 0;
};

// Binds the world-only maps of the four static-shadow slots to texture units 11 to 14
// (the dummy for a missing one) and, with a program (which must be the bound one), sets
// its "u_StaticShadowWorldMap", "u_StaticShadow1WorldMap" .. samplers to those units.
// Leaves texture unit 0 active.
void BindStaticShadowMaps(ShaderProgram* program, const uint32_t* maps /* 4 or null */);

// 1x1 depth 1.0, linear, clamped, compare LEQUAL.
uint32_t DummyShadowTexture();
// 1x1x1 array of the maximum depth, nearest, compare LEQUAL.
uint32_t DummyShadowArrayTexture();

// Tests only: forget the dummies (their context is gone).
void ResetDummyShadowTexturesForTest();

}  // namespace drev::render
