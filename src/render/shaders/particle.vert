// Particles, sprites, billboards and beams: world-space triangles built on the CPU.
#ifdef GL_ES
precision highp float;
#endif
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec2 a_TexCoord;
layout(location = 2) in vec4 a_Color;

#ifdef MULTIVIEW
uniform mat4 u_ViewProjection[2];
#else
uniform mat4 u_ViewProjection;
#endif

out vec2 v_TexCoord;
out vec4 v_Color;
out highp vec3 v_WorldPos;

void main() {
  v_TexCoord = a_TexCoord;
  v_Color = a_Color;
  v_WorldPos = a_Position;
#ifdef MULTIVIEW
  gl_Position = u_ViewProjection[int(gl_ViewID_OVR)] * vec4(a_Position, 1.0);
#else
  gl_Position = u_ViewProjection * vec4(a_Position, 1.0);
#endif
}
