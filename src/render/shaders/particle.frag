// Particles: texture times vertex colour, optional alpha test, fog, brightness, and the
// multiply-blend output.
#ifdef GL_ES
precision mediump float;
#endif
in vec2 v_TexCoord;
in vec4 v_Color;
in highp vec3 v_WorldPos;

out vec4 FragColor;

uniform sampler2D u_Texture;
uniform float u_AlphaRef;  // 0: no test
uniform int u_MultiplyBlend;
uniform float u_BrightnessBias;

#include "pieces/fog.glsl"

void main() {
  vec4 c = texture(u_Texture, v_TexCoord) * v_Color;
  if (u_AlphaRef > 0.0 && c.a < u_AlphaRef) discard;
  if (u_MultiplyBlend != 0) {
    // White is the identity of a multiply blend: the vertex alpha fades toward it. The
    // framebuffer under the sprite already has its fog and brightness.
    FragColor = vec4(mix(vec3(1.0), c.rgb, v_Color.a), 1.0);
    return;
  }
  if (u_FogEnable != 0) c.rgb = ApplyDistanceFog(c.rgb, v_WorldPos);
  c.rgb *= 1.0 + u_BrightnessBias;
  FragColor = c;
}
