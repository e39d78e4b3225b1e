#version 320 es
#extension GL_OVR_multiview2 : require
layout(num_views = 2) in;
// Sky-portal surfaces, both eyes in one pass (OpenGL ES port).
layout(location = 0) in vec3 a_Position;

uniform mat4 u_Model;
uniform mat4 u_ViewProjection[2];

void main() {
  gl_Position = u_ViewProjection[int(gl_ViewID_OVR)] * u_Model * vec4(a_Position, 1.0);
}
