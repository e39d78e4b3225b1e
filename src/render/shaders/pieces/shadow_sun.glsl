// The sun's cascades: one orthographic map per layer of a depth array. Coverage is radial
// from the camera; the seam between two cascades blends along the view direction. A
// variant without them (drawn while no cascade is bound) gives every point fully lit.
#ifdef WITHOUT_SUN_SHADOWS
float SunShadowMul(vec3 wp) { return 1.0; }
#else
uniform int u_SunCount;
uniform mat4 u_SunVP[3];
uniform vec4 u_SunSplit;
uniform vec3 u_SunCamPos;
uniform vec3 u_SunFwd;
uniform highp sampler2DArrayShadow u_SunShadowArr;

bool SunLayerContains(int layer, vec3 wp, out vec3 n) {
  vec4 c = u_SunVP[layer] * vec4(wp, 1.0);
  n = c.xyz * 0.5 + 0.5;
  return ShadowInside(n);
}

float SunLayerLit(int layer, vec3 wp) {
  vec3 n;
  if (!SunLayerContains(layer, wp, n)) return 1.0;
  float lit = 0.0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      vec2 uv = n.xy + vec2(float(dx), float(dy)) / 1024.0;
      lit += texture(u_SunShadowArr, vec4(uv, float(layer), n.z - 0.0015));
    }
  }
  return lit / 9.0;
}

float SunShadowMul(vec3 wp) {
  int count = min(u_SunCount, 3);
  if (count <= 0) return 1.0;
  float r = length(wp - u_SunCamPos);
  float last = count >= 3 ? u_SunSplit.z : (count == 2 ? u_SunSplit.y : u_SunSplit.x);
  if (r >= last) return 1.0;
  int layer = -1;
  vec3 n;
  for (int i = 0; i < 3; ++i) {
    if (i >= count) break;
    if (SunLayerContains(i, wp, n)) {
      layer = i;
      break;
    }
  }
  if (layer < 0) return 1.0;
  float lit = SunLayerLit(layer, wp);
  float d = max(dot(wp - u_SunCamPos, u_SunFwd), 0.0);
  float boundary = layer == 0 ? u_SunSplit.x : u_SunSplit.y;
  if (layer + 1 < count && d > 0.95 * boundary && SunLayerContains(layer + 1, wp, n)) {
    float t = clamp((d - 0.95 * boundary) / max(0.05 * boundary, 1.0), 0.0, 1.0);
    lit = mix(lit, SunLayerLit(layer + 1, wp), t);
  }
  float fade = smoothstep(0.9 * last, last, r);
  return mix(lit, 1.0, fade);
}
#endif
