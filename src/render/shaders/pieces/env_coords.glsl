// Environment-map coordinates.

// World surfaces: the reflected view ray picks its horizontal axis by the normal.
vec2 WorldEnvironmentUV(vec3 wp, vec3 cam, vec3 n) {
  vec3 r = reflect(wp - cam, n);
  float len = length(r);
  r = len > 0.0 ? r / len : vec3(0.0);
  float a = (n.y * n.y > 0.54439 || n.z * n.z > n.x * n.x) ? r.x : r.z;
  return vec2(0.5 - 0.5 * a, 0.5 - 0.5 * r.y);
}

// Classic sphere map of a reflection vector.
vec2 SphereMapUV(vec3 r) {
  float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
  if (m <= 1e-6) return vec2(0.5);
  return vec2(r.x / m + 0.5, r.y / m + 0.5);
}
