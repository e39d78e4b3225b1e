// World surfaces: diffuse with panning, lightmap or vertex colour at double strength,
// dynamic lights, shadows, detail or environment, caustics, planar reflection, fog,
// alpha test, infrared and brightness. The depth-only variant keeps the clipping and the
// alpha test alone; the opaque depth variant does nothing but let the depth through.
in vec2 v_TexCoord;
in vec2 v_LmTexCoord;
in vec3 v_Normal;
in vec3 v_VtxColor;
in vec3 v_WorldPos;
in vec4 v_ClipPos;
flat in vec3 v_EnvCamPos;

out vec4 FragColor;

uniform vec4 u_Color;
uniform sampler2D u_Texture;
uniform sampler2D u_Lightmap;  // rgb light, a sun availability
uniform int u_UseTexture;
uniform int u_UseLightmap;
uniform int u_AlphaMode;  // 0 opaque, 1 alpha test, 2 blend, 3 additive
uniform float u_AlphaRef;
uniform vec4 u_TexPan;
uniform sampler2D u_DetailTex;
uniform vec2 u_DetailScale;
uniform int u_DetailOn;  // 1 add-signed, 2 modulate
uniform int u_NumDynLights;
uniform vec4 u_DynLightPosRad[8];
uniform vec3 u_DynLightColor[8];
uniform int u_EnvSphere;
uniform sampler2D u_EnvMap;
uniform int u_ReflOn;
uniform sampler2D u_ReflMap;
uniform int u_ClipBelowOn;
uniform float u_ClipBelowY;
uniform vec3 u_LightScale;
uniform int u_IRActive;
uniform float u_BrightnessBias;

#include "pieces/shadow_common.glsl"
#include "pieces/shadow_spot.glsl"
#include "pieces/shadow_static.glsl"
#include "pieces/shadow_sun.glsl"
#include "pieces/water_noise.glsl"
#include "pieces/caustics.glsl"
#include "pieces/env_coords.glsl"
#include "pieces/fog.glsl"

void main() {
#ifdef DEPTH_OPAQUE
  // Shadow-map passes over groups that never discard: the depth alone, no fragment work.
  FragColor = u_Color;
  return;
#endif
  if (u_ClipBelowOn != 0 && v_WorldPos.y < u_ClipBelowY) discard;

  vec4 diffuse = u_UseTexture != 0 ? texture(u_Texture, v_TexCoord) * u_Color : u_Color;
#ifdef DEPTH_ONLY
  // Shadow-map passes: only what decides coverage (nothing below changes the alpha).
  if (u_AlphaMode == 1 && diffuse.a < u_AlphaRef) discard;
  FragColor = diffuse;
  return;
#endif

  // Detail and environment are exclusive; the detail does not scroll with the pan.
  if (u_DetailOn != 0) {
    vec3 d = texture(u_DetailTex, (v_TexCoord - u_TexPan.zw) * u_DetailScale).rgb;
    if (u_DetailOn == 1)
      diffuse.rgb = clamp(diffuse.rgb + d - 0.5, 0.0, 1.0);
    else
      diffuse.rgb *= d;
  } else if (u_EnvSphere != 0 && u_ReflOn == 0) {
    vec3 e = texture(u_EnvMap, WorldEnvironmentUV(v_WorldPos, v_EnvCamPos, normalize(v_Normal))).rgb;
    diffuse.rgb = clamp(diffuse.rgb + e - 0.5, 0.0, 1.0);
  }

  vec3 dyn = vec3(0.0);
  int lights = min(u_NumDynLights, 8);
  bool spotDone = false;
  float spot = 1.0;
  for (int i = 0; i < 8; ++i) {
    if (i >= lights) break;
    vec4 pr = u_DynLightPosRad[i];
    float att = max(0.0, 1.0 - distance(v_WorldPos, pr.xyz) / max(pr.w, 0.001));
    if ((u_ShadowLightMask & (1 << i)) != 0) {
      if (!spotDone) {
        spot = SpotShadow(v_WorldPos);
        spotDone = true;
      }
      att *= spot;
    }
    dyn += u_DynLightColor[i] * att;
  }

  float sunAvail = 0.0;
  if (u_UseLightmap != 0) {
    vec4 l = texture(u_Lightmap, v_LmTexCoord);
    diffuse.rgb *= l.rgb * 2.0 + dyn;
    sunAvail = l.a;
  } else {
    diffuse.rgb *= v_VtxColor * 2.0 + dyn;
  }

  // One floor of 0.55 for the whole product, not per slot; no sun lookups where no sun
  // can reach.
  float local = StaticShadowProduct(v_WorldPos);
  float sun = sunAvail > 0.004 ? SunShadowMul(v_WorldPos) : 1.0;
  diffuse.rgb *= mix(max(0.55, local), max(0.55, local * sun), clamp(sunAvail, 0.0, 1.0));

  if (u_CausticOn != 0) diffuse.rgb *= 1.0 + WaterCaustic(v_WorldPos);

  if (u_ReflOn != 0) {
    vec2 uv = clamp(v_ClipPos.xy / max(v_ClipPos.w, 1e-6) * 0.5 + 0.5, 0.0, 1.0);
    vec3 r = texture(u_ReflMap, uv).rgb;
    vec3 v = normalize(v_EnvCamPos - v_WorldPos);
    float k = 1.0 - clamp(dot(normalize(v_Normal), v), 0.0, 1.0);
    float fresnel = k * k * k;
    diffuse.rgb = mix(diffuse.rgb, r, clamp(0.15 + 0.7 * fresnel, 0.0, 0.85));
  }

  // Fog would add light to an additive surface.
  if (u_FogEnable != 0 && u_AlphaMode != 3) diffuse.rgb = ApplyDistanceFog(diffuse.rgb, v_WorldPos);

  if (u_AlphaMode == 1 && diffuse.a < u_AlphaRef) discard;
  if (u_AlphaMode == 0) diffuse.a = 1.0;

  if (u_IRActive != 0) diffuse.rgb *= u_LightScale;
  diffuse.rgb *= 1.0 + u_BrightnessBias;
  FragColor = diffuse;
}
