// Polygrid water as a material: tinted surface sprite, a normal disturbed by the noise
// field and ripple rings, Fresnel-weighted reflection, sun highlight and light glints,
// and depth-aware refraction through a copy of the scene behind the surface.
#ifdef GL_ES
precision mediump float;
#endif
in vec2 v_TexCoord;
in vec4 v_Color;
in highp vec3 v_WorldPos;
in vec3 v_Normal;
in highp vec4 v_ClipPos;
flat in highp vec3 v_CamPos;
flat in highp vec2 v_DepthParams;
flat in int v_ViewId;

out vec4 FragColor;

uniform sampler2D u_Texture;
uniform highp float u_Time;
uniform int u_NumRipples;
uniform highp vec4 u_Ripple[16];  // x, z, birth time, strength
uniform int u_EnvOn;
uniform sampler2D u_EnvMap;
uniform float u_ReflectWeight;
uniform int u_ReflOn;
uniform sampler2D u_ReflMap;
uniform float u_ReflDistort;
uniform vec3 u_SunDir;  // the direction the sunlight travels
uniform vec3 u_SunColor;
uniform float u_SpecStrength;
uniform float u_Shininess;
uniform int u_NumLights;
uniform highp vec4 u_LightPosRad[4];
uniform vec3 u_LightColor[4];
uniform float u_GlintStrength;
uniform float u_GlintShininess;
uniform int u_Additive;
uniform int u_RefractOn;
uniform sampler2D u_SceneColor;
uniform highp sampler2D u_SceneDepth;
uniform float u_RefractStrength;
uniform highp float u_AbsorbDistKR;
uniform highp float u_EdgeFadeKR;
uniform highp mat4 u_InvViewProj[2];
uniform highp float u_PlaneY;
uniform float u_SheenMin;
uniform int u_SheetOn;
uniform sampler2D u_Sheet;
uniform vec4 u_SheetColor;
uniform float u_SheetUvScale;
uniform float u_BrightnessBias;

#include "pieces/water_noise.glsl"
#include "pieces/env_coords.glsl"
#include "pieces/fog.glsl"

// Expanding rings from recent disturbances: 90 units/s, 24-unit wavelength.
highp vec2 RingSlope(highp vec2 xz, highp float t) {
  highp vec2 slope = vec2(0.0);
  const float k = 6.2831853 / 24.0;
  int count = min(u_NumRipples, 16);
  for (int i = 0; i < 16; ++i) {
    if (i >= count) break;
    highp vec4 rp = u_Ripple[i];
    highp vec2 d = xz - rp.xy;
    highp float age = t - rp.z;
    highp float r = length(d);
    if (age <= 0.0 || age > 2.5 || r < 0.001) continue;
    highp float u = r - 90.0 * age;
    highp float g = exp(-(u * u) / (14.0 * 14.0));
    highp float envelope = 1.0 * rp.w * exp(-age / 1.2);
    highp float dhdr = envelope * (g * (-2.0 * u / (14.0 * 14.0)) * sin(k * u) + g * k * cos(k * u));
    slope += dhdr * d / r;
  }
  return slope;
}

vec3 RippleNormal(highp vec3 p, vec3 g) {
  vec3 n = g;
  for (int i = 0; i < 3; ++i) {
    vec4 l = u_WaterNoise[i];
    vec3 nd = WaterNoised(p.xz * l.x + l.yz * u_Time);
    n += vec3(-nd.y * l.w, 0.0, -nd.z * l.w);
  }
  vec2 ring = RingSlope(p.xz, u_Time);
  n += vec3(-ring.x, 0.0, -ring.y);
  return normalize(n);
}

// Schlick with water's reflectance 0.02.
float Fresnel(float ndv) {
  float f = 1.0 - clamp(ndv, 0.0, 1.0);
  return 0.02 + 0.98 * f * f * f * f * f;
}

highp float ViewDistance(highp vec2 params, highp float depth) {
  highp float den = params.x + (2.0 * depth - 1.0);
  return abs(den) > 1e-12 ? params.y / den : 0.0;
}

void main() {
  vec4 base = texture(u_Texture, v_TexCoord) * v_Color;
  vec3 g = normalize(v_Normal);
  vec3 n = RippleNormal(v_WorldPos, g);
  vec3 v = normalize(v_CamPos - v_WorldPos);
  vec3 rgb = base.rgb;
  float hA = u_Additive != 0 ? v_Color.a : base.a;
  float gain = 1.0 + u_BrightnessBias;
  highp vec2 s = v_ClipPos.xy / max(v_ClipPos.w, 1e-6) * 0.5 + 0.5;
  float edge = 1.0;
  vec3 flatScene = vec3(0.0);
  bool refracting = u_RefractOn != 0;

  if (refracting) {
    highp float waterDist = v_ClipPos.w;
    highp vec2 uv0 = clamp(s, 0.0, 1.0);
    highp float d0 = ViewDistance(v_DepthParams, texture(u_SceneDepth, uv0).r);
    highp float diff0 = max(d0 - waterDist, 0.0);
    highp vec2 uv1 = clamp(s + (n.xz - g.xz) * u_RefractStrength * clamp(diff0 / 50.0, 0.0, 1.0), 0.0, 1.0);
    highp float z1 = texture(u_SceneDepth, uv1).r;
    highp float d1 = ViewDistance(v_DepthParams, z1);
    highp vec4 w1 = u_InvViewProj[v_ViewId == 1 ? 1 : 0] * vec4(uv1 * 2.0 - 1.0, z1 * 2.0 - 1.0, 1.0);
    highp float y1 = w1.y / w1.w;
    highp vec2 uv = uv1;
    highp float diff = max(d1 - waterDist, 0.0);
    // Something in front of the surface, or above the water: take the straight sample.
    if (d1 < waterDist + 1.0 || y1 > u_PlaneY + 2.0) {
      uv = uv0;
      diff = diff0;
    }
    flatScene = texture(u_SceneColor, uv0).rgb;
    vec3 scene = texture(u_SceneColor, uv).rgb;
    float absorb = 1.0 - exp(-diff / max(u_AbsorbDistKR, 1.0));
    vec3 hue = base.rgb / max(max(base.r, max(base.g, base.b)), 0.001);
    rgb = scene * mix(vec3(1.0), hue, absorb) + hue * (0.15 * gain * absorb);
    rgb = mix(rgb, base.rgb * gain, clamp(base.a * u_SheenMin, 0.0, 1.0));
    if (u_SheetOn != 0) {
      vec4 sheet = texture(u_Sheet, v_TexCoord * u_SheetUvScale) * u_SheetColor;
      rgb = mix(rgb, sheet.rgb * gain, clamp(sheet.a, 0.0, 1.0));
    }
    edge = clamp(diff0 / max(u_EdgeFadeKR, 0.01), 0.0, 1.0);
    hA = u_Additive != 0 ? v_Color.a : 1.0;
  }

  // The scene copy already carries the gain.
  float hg = refracting ? gain : 1.0;

  float w = clamp(Fresnel(dot(n, v)) * u_ReflectWeight, 0.0, 1.0);
  if (u_ReflOn != 0) {
    vec3 r = texture(u_ReflMap, clamp(s + (n.xz - g.xz) * u_ReflDistort, 0.0, 1.0)).rgb;
    if (u_Additive != 0 && !refracting) r *= v_Color.a;
    rgb = mix(rgb, r, w);
  } else if (u_EnvOn != 0) {
    vec3 r = texture(u_EnvMap, SphereMapUV(reflect(-v, n))).rgb * v_Color.rgb * hg;
    rgb = mix(rgb, r, w);
  }

  if (any(notEqual(u_SunColor, vec3(0.0)))) {
    vec3 h = normalize(normalize(-u_SunDir) + v);
    rgb += u_SunColor * pow(max(dot(n, h), 1e-6), u_Shininess) * u_SpecStrength * hA * hg;
  }

  int lights = min(u_NumLights, 4);
  for (int i = 0; i < 4; ++i) {
    if (i >= lights) break;
    highp vec3 to = u_LightPosRad[i].xyz - v_WorldPos;
    highp float d2 = dot(to, to);
    highp float r2 = max(u_LightPosRad[i].w * u_LightPosRad[i].w, 1e-4);
    float a = sqrt(clamp(1.0 - d2 / r2, 0.0, 1.0));
    if (a > 0.0) {
      vec3 h = normalize(to / sqrt(max(d2, 1e-6)) + v);
      rgb += u_LightColor[i] * a * pow(max(dot(n, h), 1e-6), u_GlintShininess) * u_GlintStrength * hA * hg;
    }
  }

  if (u_FogEnable != 0) rgb = ApplyDistanceFog(rgb, v_WorldPos);

  if (refracting)
    FragColor = vec4(mix(flatScene, rgb, edge), 1.0);
  else
    FragColor = vec4(rgb * gain, base.a);
}
