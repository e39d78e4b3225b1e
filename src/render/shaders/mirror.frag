// Mirrors: the reflected view (one layer per eye), with the surface's own lit texture
// blended over it by its alpha when it has an overlay.
in vec4 v_ClipPos;
in vec2 v_TexCoord;
in vec2 v_LmTexCoord;
in vec3 v_VtxColor;
flat in int v_Eye;

out vec4 FragColor;

uniform highp sampler2DArray u_Reflection;
uniform vec4 u_SampleTransform[2];  // per eye: xy scale, zw offset of the screen coordinate
uniform sampler2D u_Texture;
uniform vec4 u_Color;
uniform int u_Overlay;
uniform sampler2D u_Lightmap;
uniform int u_UseLightmap;

void main() {
  int eye = v_Eye == 1 ? 1 : 0;
  vec2 uv = v_ClipPos.xy / v_ClipPos.w * 0.5 + 0.5;
  uv = uv * u_SampleTransform[eye].xy + u_SampleTransform[eye].zw;
  vec3 reflected = texture(u_Reflection, vec3(uv, float(eye))).rgb;
  vec4 overlay = texture(u_Texture, v_TexCoord) * u_Color;
  vec3 light = u_UseLightmap != 0 ? texture(u_Lightmap, v_LmTexCoord).rgb : v_VtxColor;
  float a = u_Overlay != 0 ? overlay.a : 0.0;
  FragColor = vec4(mix(reflected, overlay.rgb * light * 2.0, a), 1.0);
}
