// Models: level lighting (light grid, sun with cascades, up to four lights with the spot
// shadow, static shadows) or a fixed key light, then detail, environment, caustics, fog,
// infrared and brightness.
in vec2 v_TexCoord;
in vec3 v_Normal;
in vec3 v_WorldNormal;
in vec3 v_WorldPos;
in float v_SunAmount;
in vec2 v_EnvUV;

out vec4 FragColor;

uniform sampler2D u_Texture;
uniform int u_UseTexture;
uniform vec4 u_Color;
uniform float u_AlphaRef;
uniform sampler2D u_DetailTex;
uniform vec2 u_DetailScale;
uniform int u_DetailOn;  // 1 add-signed, 2 modulate
uniform int u_EnvOn;
uniform sampler2D u_EnvMap;
uniform int u_Lit;
uniform vec4 u_ObjColor;
uniform int u_WorldLit;
uniform vec3 u_AmbientColor;
uniform vec3 u_SunLightColor;
uniform int u_NumModelLights;
uniform vec4 u_ModelLightDirAtten[4];  // xyz unit direction to the light, w attenuation
uniform vec3 u_ModelLightColor[4];
uniform float u_ModelSaturation;
uniform int u_ModelShadowOff;
uniform int u_IRFlat;
uniform vec3 u_IRFlatColor;
uniform vec3 u_LightScale;
uniform int u_IRActive;
uniform float u_BrightnessBias;

#include "pieces/shadow_common.glsl"
#include "pieces/shadow_spot.glsl"
#include "pieces/shadow_static.glsl"
#include "pieces/shadow_sun.glsl"
#include "pieces/water_noise.glsl"
#include "pieces/caustics.glsl"
#include "pieces/fog.glsl"

vec3 ModelLights(vec3 n) {
  vec3 sum = vec3(0.0);
  int count = min(u_NumModelLights, 4);
  for (int i = 0; i < 4; ++i) {
    if (i >= count) break;
    vec4 da = u_ModelLightDirAtten[i];
    float a = da.w;
    if ((u_ShadowLightMask & (1 << i)) != 0) a *= SpotShadow(v_WorldPos);
    sum += u_ModelLightColor[i] * a * max(dot(n, da.xyz), 0.0);
  }
  return sum;
}

void main() {
  vec4 diffuse = u_UseTexture != 0 ? texture(u_Texture, v_TexCoord) : u_Color;
  if (diffuse.a < u_AlphaRef) discard;

  if (u_DetailOn != 0) {
    vec3 d = texture(u_DetailTex, v_TexCoord * u_DetailScale).rgb;
    if (u_DetailOn == 1)
      diffuse.rgb = clamp(diffuse.rgb + d - 0.5, 0.0, 1.0);
    else
      diffuse.rgb *= d;
  }

  // The skin's alpha masks the environment.
  if (u_EnvOn != 0) {
    diffuse.rgb = mix(texture(u_EnvMap, v_EnvUV).rgb, diffuse.rgb, diffuse.a);
    diffuse.a = u_ObjColor.a;
  }

  if (u_Lit != 0) {
    if (u_WorldLit != 0) {
      vec3 n = normalize(v_WorldNormal);
      float t = 0.0;
      if (any(notEqual(u_SunLightColor, vec3(0.0)))) {
        t = v_SunAmount;
        if (t > 0.0 && u_ModelShadowOff == 0) t *= SunShadowMul(v_WorldPos);
        t = max(t, 0.0);
      }
      vec3 shade = mix(u_AmbientColor, u_SunLightColor, t) + ModelLights(n);
      // A model never exceeds its texture.
      diffuse.rgb *= clamp(shade * u_ModelSaturation, 0.0, 1.0);
    } else {
      // Fixed key light, half-Lambert in model space.
      vec3 n = normalize(v_Normal);
      float w = dot(n, normalize(vec3(0.0, 0.4, 1.0))) * 0.5 + 0.5;
      float shade = 0.4 + 0.6 * w * w;
      diffuse.rgb *= clamp(vec3(shade) + ModelLights(normalize(v_WorldNormal)), 0.0, 1.0);
    }
    float m = u_ModelShadowOff == 0 ? StaticShadowProduct(v_WorldPos) : 1.0;
    diffuse.rgb *= max(0.55, m);
  } else {
    diffuse.rgb *= u_ObjColor.rgb * u_ObjColor.a;
  }

  if (u_CausticOn != 0) diffuse.rgb *= 1.0 + WaterCaustic(v_WorldPos);
  if (u_FogEnable != 0) diffuse.rgb = ApplyDistanceFog(diffuse.rgb, v_WorldPos);

  if (u_IRActive != 0) {
    // Flat infrared keeps the texel's alpha, so cut-outs keep their outline.
    if (u_IRFlat != 0)
      diffuse = vec4(u_IRFlatColor, diffuse.a);
    else
      diffuse.rgb *= u_LightScale;
  }
  diffuse.rgb *= 1.0 + u_BrightnessBias;
  FragColor = diffuse;
}
