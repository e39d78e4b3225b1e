// The flashlight's spot shadow. A variant without it (drawn while no light carries the
// spot shadow) keeps the mask and gives every point fully lit.
uniform int u_ShadowLightMask;
#ifdef WITHOUT_SPOT_SHADOW
float SpotShadow(vec3 wp) { return 1.0; }
#else
uniform mat4 u_SpotShadowVP;
uniform highp sampler2DShadow u_SpotShadowMap;

float SpotShadow(vec3 wp) {
  vec3 n;
  if (!ShadowProject(u_SpotShadowVP, wp, n)) return 1.0;
  float lit = 0.0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      vec2 uv = n.xy + vec2(float(dx), float(dy)) / 1024.0;
      lit += texture(u_SpotShadowMap, vec3(uv, n.z - 0.0008));
    }
  }
  lit /= 9.0;
  return mix(1.0, lit, ShadowEdge(n, 0.75));
}
#endif
