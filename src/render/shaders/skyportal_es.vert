#version 320 es
// Sky-portal surfaces (OpenGL ES port).
layout(location = 0) in vec3 a_Position;

uniform mat4 u_Model;
uniform mat4 u_ViewProjection;

void main() {
  gl_Position = u_ViewProjection * u_Model * vec4(a_Position, 1.0);
}
