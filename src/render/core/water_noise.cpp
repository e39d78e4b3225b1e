/*
 * Gradient noise on a lattice of unit cells, with its slope and its curvature worked out exactly
 * instead of by differences. MakeCell finds the cell that holds a point and hashes its four
 * corners; WaterNoised and WaterNoiseLaplacian blend the corner ramps from it with the same fade.
 * WaterNoiseField sums the layers' values into a height, and WaterCausticMask turns their summed
 * curvature into a brightness. Nothing is kept between calls, so equal arguments give equal
 * results.
 */
#include "render/core/water_noise.h"

#include <algorithm>
#include <cmath>

namespace drev::render {
namespace {

struct Cell {
  float fx, fy;
  float ga[2], gb[2], gc[2], gd[2];
};

// Floor, not a plain cast, keeps the fraction from going negative left of zero: x = -0.25 gives
// cell -1 and fx = 0.75. The floored coordinates must fit an int32_t.
Cell MakeCell(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y);
  Cell c;
  c.fx = x - ix;
  c.fy = y - iy;
  const int32_t cx = static_cast<int32_t>(ix), cy = static_cast<int32_t>(iy);
  auto copy = [](float* dst, std::array<float, 2> g) {
    dst[0] = g[0];
    dst[1] = g[1];
  };
  copy(c.ga, WaterHash2(cx, cy));
  copy(c.gb, WaterHash2(cx + 1, cy));
  copy(c.gc, WaterHash2(cx, cy + 1));
  copy(c.gd, WaterHash2(cx + 1, cy + 1));
  return c;
}

// The slope and the curvature of this fade are 0 at both 0 and 1, so value, gradient and Laplacian
// meet without a seam at cell borders. FadeD and FadeDD are its first and second derivatives and
// must change with it.
float Fade(float f) { return f * f * f * (f * (f * 6.0f - 15.0f) + 10.0f); }
float FadeD(float f) { return 30.0f * f * f * (f * (f - 2.0f) + 1.0f); }
float FadeDD(float f) { return 60.0f * f * (f * (2.0f * f - 3.0f) + 1.0f); }

}  // namespace

std::array<float, 2> WaterHash2(int32_t x, int32_t y) {
  uint32_t vx = static_cast<uint32_t>(x), vy = static_cast<uint32_t>(y);
  vx = vx * 1664525u + 1013904223u;
  vy = vy * 1664525u + 1013904223u;
  vx += vy * 1664525u;
  vy += vx * 1664525u;
  vx ^= vx >> 16;
  vy ^= vy >> 16;
  vx += vy * 1664525u;
  vy += vx * 1664525u;
  vx ^= vx >> 16;
  vy ^= vy >> 16;
  // The top 24 bits run from 0 to 16777215, which a float holds exactly, so the ends map to -1 and
  // 1.
  return {-1.0f + 2.0f * static_cast<float>(vx >> 8) / 16777215.0f,
          -1.0f + 2.0f * static_cast<float>(vy >> 8) / 16777215.0f};
}

WaterNoiseSample WaterNoised(float x, float y) {
  const Cell c = MakeCell(x, y);
  const float ux = Fade(c.fx), uy = Fade(c.fy);
  const float dux = FadeD(c.fx), duy = FadeD(c.fy);
  const float va = c.ga[0] * c.fx + c.ga[1] * c.fy;
  const float vb = c.gb[0] * (c.fx - 1.0f) + c.gb[1] * c.fy;
  const float vc = c.gc[0] * c.fx + c.gc[1] * (c.fy - 1.0f);
  const float vd = c.gd[0] * (c.fx - 1.0f) + c.gd[1] * (c.fy - 1.0f);
  const float k0 = va - vb - vc + vd;
  WaterNoiseSample s;
  s.value = va + ux * (vb - va) + uy * (vc - va) + ux * uy * k0;
  // Product rule: the blended corner gradients, plus the fade's slope times the difference of the
  // ramps across the cell.
  s.dx = c.ga[0] + ux * (c.gb[0] - c.ga[0]) + uy * (c.gc[0] - c.ga[0]) +
         ux * uy * (c.ga[0] - c.gb[0] - c.gc[0] + c.gd[0]) + dux * (uy * k0 + vb - va);
  s.dy = c.ga[1] + ux * (c.gb[1] - c.ga[1]) + uy * (c.gc[1] - c.ga[1]) +
         ux * uy * (c.ga[1] - c.gb[1] - c.gc[1] + c.gd[1]) + duy * (ux * k0 + vc - va);
  return s;
}

float WaterNoiseLaplacian(float x, float y) {
  const Cell c = MakeCell(x, y);
  const float ux = Fade(c.fx), uy = Fade(c.fy);
  const float dux = FadeD(c.fx), duy = FadeD(c.fy);
  const float ddux = FadeDD(c.fx), dduy = FadeDD(c.fy);
  const float va = c.ga[0] * c.fx + c.ga[1] * c.fy;
  const float vb = c.gb[0] * (c.fx - 1.0f) + c.gb[1] * c.fy;
  const float vc = c.gc[0] * c.fx + c.gc[1] * (c.fy - 1.0f);
  const float vd = c.gd[0] * (c.fx - 1.0f) + c.gd[1] * (c.fy - 1.0f);
  const float k0 = va - vb - vc + vd;
  const float kx = c.ga[0] - c.gb[0] - c.gc[0] + c.gd[0];
  const float ky = c.ga[1] - c.gb[1] - c.gc[1] + c.gd[1];
  // The ramps are linear and have no curvature of their own, which leaves the cross term, counted
  // twice, and the fade's second derivative.
  const float vxx = 2.0f * dux * (c.gb[0] - c.ga[0] + uy * kx) + ddux * (uy * k0 + vb - va);
  const float vyy = 2.0f * duy * (c.gc[1] - c.ga[1] + ux * ky) + dduy * (ux * k0 + vc - va);
  return vxx + vyy;
}

float WaterNoiseField(const WaterNoiseLayers& layers, float x, float z, float t) {
  float h = 0.0f;
  for (const WaterNoiseLayer& l : layers)
    h += l.slope * WaterNoised(x * l.inv_cell + l.drift_x * t, z * l.inv_cell + l.drift_y * t).value;
  return h;
}

float WaterCausticMask(const WaterNoiseLayers& layers, float x, float z, float t) {
  float lap = 0.0f;
  // Scaling the coordinates by inv_cell scales a second derivative by its square, so the 1/14
  // layer's curvature is divided by 196.
  for (const WaterNoiseLayer& l : layers)
    lap += l.slope * WaterNoiseLaplacian(x * l.inv_cell + l.drift_x * t, z * l.inv_cell + l.drift_y * t) *
           (l.inv_cell * l.inv_cell);
  // Crests curve downward and have a negative Laplacian, hence the sign; troughs clamp to 0. A sum
  // of -0.0006 gives e = 0.5, c = 0.5 and a result of about 0.354.
  float e = std::clamp(-lap / 0.0012f, 0.0f, 1.0f);
  const float c = e * e * (3.0f - 2.0f * e);  // smoothstep(0, 1, x)
  return c * std::sqrt(c);
}

}  // namespace drev::render
