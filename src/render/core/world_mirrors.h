#pragma once
// The geometry of mirrors: planes carried through a world model's transform, the camera
// reflected about a mirror plane with an oblique near plane on it, the mirror's rectangle
// on screen (which crops the reflected projection so the small mirror target covers only
// the mirror), its screen coverage, and the choice of the four largest mirrors. Also the
// GL state a mirror pass saves and restores around itself.
#include <array>
#include <cstdint>
#include <vector>

namespace drev::render {

// n . p = d, as (n.x, n.y, n.z, d).
using PlaneEquation = std::array<float, 4>;

// (scale x, scale y, offset x, offset y) that maps a screen coordinate (0..1) inside the
// rectangle to 0..1; (1, 1, 0, 0) is the whole screen.
using SampleTransform = std::array<float, 4>;

inline constexpr int kMaxVisibleMirrors = 4;
inline constexpr float kMinMirrorCoverage = 5e-4f;

struct MirrorView {
  uint32_t surface = 0;  // draw-group index
  float model[16];
  float reflected_view[2][16];
  float reflected_projection[2][16];
  uint8_t eye_visible[2] = {0, 0};
  SampleTransform sample[2];

  MirrorView() { Reset(); }
  void Reset();
};

// Through the inverse transpose of the matrix, renormalised; the zero plane when the
// normal vanishes.
PlaneEquation TransformPlane(const PlaneEquation& plane, const float* matrix);
// False when the camera is on or behind the plane, or the projection cannot be made
// oblique; otherwise the reflected view V x R and the projection with its near plane on
// the mirror.
bool ReflectViewAboutPlane(const PlaneEquation& plane, const float* view, const float* projection,
                           float* reflected_view, float* reflected_projection);
SampleTransform ProjectedBoxRect(const float* view_projection, const float box_min[3], const float box_max[3]);
// Share of the screen the box's rectangle covers; 1 when a corner lies behind the eye.
float ProjectedBoxCoverage(const float* view_projection, const float box_min[3], const float box_max[3]);
// The clip-space crop M x P that maps the rectangle of the sample transform onto the target.
void MirrorCropProjection(const float* projection, const SampleTransform& sample, float* out);
// Indices with coverage >= 5e-4, largest first, at most four.
void SelectTopMirrors(const std::vector<float>& coverage, std::vector<uint32_t>* order);

// The GL state the mirror pass changes.
struct GlStateSnapshot {
  int32_t draw_framebuffer = 0, read_framebuffer = 0;
  int32_t viewport[4] = {0, 0, 0, 0};
  int32_t program = 0, vertex_array = 0, active_texture = 0;
  int32_t texture_2d[3] = {0, 0, 0};
  int32_t texture_array_unit2 = 0;
  int32_t renderbuffer = 0;
  int32_t front_face = 0, cull_face_mode = 0, depth_func = 0;
  float depth_range[2] = {0, 1};
  float clear_colour[4] = {0, 0, 0, 0};
  float clear_depth = 1;
  uint8_t depth_write = 1;
  uint8_t colour_write[4] = {1, 1, 1, 1};
  uint8_t blend = 0, cull = 0, depth_test = 0, stencil_test = 0, scissor_test = 0;

  void Capture();
  void Restore() const;
};

}  // namespace drev::render
