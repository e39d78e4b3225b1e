// VR crosshair icons and the camera visor: textured quads built once in world space.
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;

#ifdef MULTIVIEW
uniform mat4 u_ViewProjection[2];
#else
uniform mat4 u_mvp;
#endif

out vec2 v_uv;

void main() {
#ifdef MULTIVIEW
  gl_Position = u_ViewProjection[int(gl_ViewID_OVR)] * vec4(a_pos, 1.0);
#else
  gl_Position = u_mvp * vec4(a_pos, 1.0);
#endif
  v_uv = a_uv;
}
