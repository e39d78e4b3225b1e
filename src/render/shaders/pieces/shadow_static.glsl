// The four static-light shadow slots. Each slot has a map with the models and a map of
// the world alone: where the world already shadows a point, the world's own lightmap has
// the shadow, so the tap counts as lit and only model shadows darken. A variant without
// them (drawn while every slot is off) gives every point fully lit.
#ifdef WITHOUT_STATIC_SHADOWS
float StaticShadowProduct(vec3 wp) { return 1.0; }
#else
uniform int u_StaticShadowDebug;
uniform int u_StaticShadowOn;
uniform mat4 u_StaticShadowVP;
uniform vec4 u_StaticShadowPosRad;
uniform highp sampler2DShadow u_StaticShadowMap;
uniform highp sampler2DShadow u_StaticShadowWorldMap;
uniform int u_StaticShadow1On;
uniform mat4 u_StaticShadow1VP;
uniform vec4 u_StaticShadow1PosRad;
uniform highp sampler2DShadow u_StaticShadow1Map;
uniform highp sampler2DShadow u_StaticShadow1WorldMap;
uniform int u_StaticShadow2On;
uniform mat4 u_StaticShadow2VP;
uniform vec4 u_StaticShadow2PosRad;
uniform highp sampler2DShadow u_StaticShadow2Map;
uniform highp sampler2DShadow u_StaticShadow2WorldMap;
uniform int u_StaticShadow3On;
uniform mat4 u_StaticShadow3VP;
uniform vec4 u_StaticShadow3PosRad;
uniform highp sampler2DShadow u_StaticShadow3Map;
uniform highp sampler2DShadow u_StaticShadow3WorldMap;

float StaticShadowSlot(int on, mat4 vp, vec4 posRad, highp sampler2DShadow modelMap,
                       highp sampler2DShadow worldMap, vec3 wp) {
  if (on == 0) return 1.0;
  vec3 n;
  if (!ShadowProject(vp, wp, n)) return 1.0;
  float lit = 0.0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      vec3 tap = vec3(n.xy + vec2(float(dx), float(dy)) / 1024.0, n.z - 0.0015);
      lit += mix(1.0, texture(modelMap, tap), texture(worldMap, tap));
    }
  }
  lit /= 9.0;
  if (u_StaticShadowDebug != 0) return 0.2 + 0.8 * lit;
  float edge = ShadowEdge(n, 0.8);
  float att = clamp(1.0 - distance(wp, posRad.xyz) / max(posRad.w, 1.0), 0.0, 1.0);
  return mix(1.0, lit, edge * att);
}

float StaticShadowMul(vec3 wp) {
  return StaticShadowSlot(u_StaticShadowOn, u_StaticShadowVP, u_StaticShadowPosRad, u_StaticShadowMap,
                          u_StaticShadowWorldMap, wp);
}
float StaticShadow1Mul(vec3 wp) {
  return StaticShadowSlot(u_StaticShadow1On, u_StaticShadow1VP, u_StaticShadow1PosRad, u_StaticShadow1Map,
                          u_StaticShadow1WorldMap, wp);
}
float StaticShadow2Mul(vec3 wp) {
  return StaticShadowSlot(u_StaticShadow2On, u_StaticShadow2VP, u_StaticShadow2PosRad, u_StaticShadow2Map,
                          u_StaticShadow2WorldMap, wp);
}
float StaticShadow3Mul(vec3 wp) {
  return StaticShadowSlot(u_StaticShadow3On, u_StaticShadow3VP, u_StaticShadow3PosRad, u_StaticShadow3Map,
                          u_StaticShadow3WorldMap, wp);
}

float StaticShadowProduct(vec3 wp) {
  return StaticShadowMul(wp) * StaticShadow1Mul(wp) * StaticShadow2Mul(wp) * StaticShadow3Mul(wp);
}
#endif
