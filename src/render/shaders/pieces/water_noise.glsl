// The drifting gradient-noise field of water surfaces. The program computes the same
// numbers on the CPU (water_noise.cpp): keep the two in step.
// Per layer: x = 1 / cell size, yz = drift per second / cell size, w = slope.
uniform vec4 u_WaterNoise[3];

// Integer hash of a lattice corner to a gradient in [-1, 1]^2 (PCG2D mix).
vec2 WaterHash2(ivec2 corner) {
  uvec2 v = uvec2(corner);
  v = v * 1664525u + 1013904223u;
  v.x += v.y * 1664525u;
  v.y += v.x * 1664525u;
  v = v ^ (v >> 16u);
  v.x += v.y * 1664525u;
  v.y += v.x * 1664525u;
  v = v ^ (v >> 16u);
  return -1.0 + 2.0 * vec2(v >> 8u) / 16777215.0;
}

// Quintic gradient noise: (value, d/dx, d/dy).
vec3 WaterNoised(vec2 p) {
  vec2 i = floor(p);
  vec2 f = p - i;
  vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
  vec2 du = 30.0 * f * f * (f * (f - 2.0) + 1.0);
  ivec2 c = ivec2(i);
  vec2 ga = WaterHash2(c);
  vec2 gb = WaterHash2(c + ivec2(1, 0));
  vec2 gc = WaterHash2(c + ivec2(0, 1));
  vec2 gd = WaterHash2(c + ivec2(1, 1));
  float va = dot(ga, f);
  float vb = dot(gb, f - vec2(1.0, 0.0));
  float vc = dot(gc, f - vec2(0.0, 1.0));
  float vd = dot(gd, f - vec2(1.0, 1.0));
  float k0 = va - vb - vc + vd;
  float value = va + u.x * (vb - va) + u.y * (vc - va) + u.x * u.y * k0;
  vec2 deriv = ga + u.x * (gb - ga) + u.y * (gc - ga) + u.x * u.y * (ga - gb - gc + gd) +
               du * (u.yx * k0 + vec2(vb, vc) - va);
  return vec3(value, deriv);
}

float WaterNoiseLaplacian(vec2 p) {
  vec2 i = floor(p);
  vec2 f = p - i;
  vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
  vec2 du = 30.0 * f * f * (f * (f - 2.0) + 1.0);
  vec2 ddu = 60.0 * f * (f * (2.0 * f - 3.0) + 1.0);
  ivec2 c = ivec2(i);
  vec2 ga = WaterHash2(c);
  vec2 gb = WaterHash2(c + ivec2(1, 0));
  vec2 gc = WaterHash2(c + ivec2(0, 1));
  vec2 gd = WaterHash2(c + ivec2(1, 1));
  float va = dot(ga, f);
  float vb = dot(gb, f - vec2(1.0, 0.0));
  float vc = dot(gc, f - vec2(0.0, 1.0));
  float vd = dot(gd, f - vec2(1.0, 1.0));
  float k0 = va - vb - vc + vd;
  float kx = ga.x - gb.x - gc.x + gd.x;
  float ky = ga.y - gb.y - gc.y + gd.y;
  float vxx = 2.0 * du.x * (gb.x - ga.x + u.y * kx) + ddu.x * (u.y * k0 + vb - va);
  float vyy = 2.0 * du.y * (gc.y - ga.y + u.x * ky) + ddu.y * (u.x * k0 + vc - va);
  return vxx + vyy;
}

// Height of the three-layer field at world (x, z) and time t.
float WaterNoiseField(vec2 xz, float t) {
  float h = 0.0;
  for (int i = 0; i < 3; ++i) {
    vec4 l = u_WaterNoise[i];
    h += l.w * WaterNoised(xz * l.x + l.yz * t).x;
  }
  return h;
}

// Where the surface is concave toward the light, light gathers: 0.0012 is the field's
// 99th-percentile curvature per square world unit.
float WaterCausticMask(vec2 xz, float t) {
  float lap = 0.0;
  for (int i = 0; i < 3; ++i) {
    vec4 l = u_WaterNoise[i];
    lap += l.w * WaterNoiseLaplacian(xz * l.x + l.yz * t) * (l.x * l.x);
  }
  float c = smoothstep(0.0, 1.0, -lap / 0.0012);
  return c * sqrt(c);
}
