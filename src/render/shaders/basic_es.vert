#version 320 es
// The 2D drawer's rectangles (OpenGL ES port).
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec2 a_TexCoord;
layout(location = 2) in vec3 a_Normal;

uniform mat4 u_Model;
uniform mat4 u_ViewProjection;

out vec2 v_TexCoord;
out vec3 v_Normal;
out vec3 v_WorldPos;

void main() {
  vec4 world = u_Model * vec4(a_Position, 1.0);
  v_TexCoord = a_TexCoord;
  v_Normal = mat3(u_Model) * a_Normal;
  v_WorldPos = world.xyz;
  gl_Position = u_ViewProjection * world;
}
