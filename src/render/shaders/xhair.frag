#ifdef GL_ES
precision mediump float;
#endif
in vec2 v_uv;

out vec4 o_color;

uniform sampler2D u_tex;
uniform vec3 u_tint;
uniform float u_visor;  // 1: the visor's translucent mask, never cut out
uniform float u_disc;   // 1: clip to the inscribed circle (zoom lens inset)

void main() {
  vec4 c = texture(u_tex, v_uv);
  if (u_disc > 0.5 && distance(v_uv, vec2(0.5)) > 0.5) discard;
  // Icons carry an on/off colour key in alpha.
  if (u_visor < 0.5 && c.a < 0.5) discard;
  o_color = vec4(c.rgb * u_tint, c.a);
}
