// Projection and filtering helpers shared by the spot, static and sun shadow lookups.

// smoothstep that also runs from a larger first edge to a smaller second one.
float ShadowSmoothStep(float e0, float e1, float x) {
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Inside the map's texture square, and not beyond its far plane.
bool ShadowInside(vec3 n) {
  return n.x >= 0.0 && n.x <= 1.0 && n.y >= 0.0 && n.y <= 1.0 && n.z <= 1.0;
}

// Fades a shadow out towards the border of its map: 1 in the middle, 0 at the edge.
float ShadowEdge(vec3 n, float inner) {
  return ShadowSmoothStep(1.0, inner, max(abs(2.0 * n.x - 1.0), abs(2.0 * n.y - 1.0)));
}

// Perspective projection into a map's texture space; false behind the light or outside.
bool ShadowProject(mat4 vp, vec3 wp, out vec3 n) {
  vec4 c = vp * vec4(wp, 1.0);
  n = vec3(0.0);
  if (c.w <= 0.0) return false;
  n = c.xyz / c.w * 0.5 + 0.5;
  return ShadowInside(n);
}
