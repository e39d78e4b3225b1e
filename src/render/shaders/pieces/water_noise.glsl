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

// The lattice cell around p: the fraction f of p in it and its quintic fade u with the
// fade's derivative du; the gradients of its four corners and their dot products with the
// offsets of p from them; k0, the cross term of the four values.
struct WaterCell {
  vec2 f, u, du;
  vec2 ga, gb, gc, gd;
  float va, vb, vc, vd, k0;
};
WaterCell WaterCellAt(vec2 p) {
  WaterCell k;
  vec2 i = floor(p);
  k.f = p - i;
  vec2 f = k.f;
  k.u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
  k.du = 30.0 * f * f * (f * (f - 2.0) + 1.0);
  ivec2 c = ivec2(i);
  k.ga = WaterHash2(c);
  k.gb = WaterHash2(c + ivec2(1, 0));
  k.gc = WaterHash2(c + ivec2(0, 1));
  k.gd = WaterHash2(c + ivec2(1, 1));
  k.va = dot(k.ga, f);
  k.vb = dot(k.gb, f - vec2(1.0, 0.0));
  k.vc = dot(k.gc, f - vec2(0.0, 1.0));
  k.vd = dot(k.gd, f - vec2(1.0, 1.0));
  k.k0 = k.va - k.vb - k.vc + k.vd;
  return k;
}

// Quintic gradient noise: (value, d/dx, d/dy).
vec3 WaterNoised(vec2 p) {
  WaterCell k = WaterCellAt(p);
  vec2 u = k.u;
  float value = k.va + u.x * (k.vb - k.va) + u.y * (k.vc - k.va) + u.x * u.y * k.k0;
  vec2 deriv = k.ga + u.x * (k.gb - k.ga) + u.y * (k.gc - k.ga) + u.x * u.y * (k.ga - k.gb - k.gc + k.gd) +
               k.du * (u.yx * k.k0 + vec2(k.vb, k.vc) - k.va);
  return vec3(value, deriv);
}

float WaterNoiseLaplacian(vec2 p) {
  WaterCell k = WaterCellAt(p);
  vec2 f = k.f, u = k.u, du = k.du;
  vec2 ddu = 60.0 * f * (f * (2.0 * f - 3.0) + 1.0);
  float kx = k.ga.x - k.gb.x - k.gc.x + k.gd.x;
  float ky = k.ga.y - k.gb.y - k.gc.y + k.gd.y;
  float vxx = 2.0 * du.x * (k.gb.x - k.ga.x + u.y * kx) + ddu.x * (u.y * k.k0 + k.vb - k.va);
  float vyy = 2.0 * du.y * (k.gc.y - k.ga.y + u.x * ky) + ddu.y * (u.x * k.k0 + k.vc - k.va);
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
