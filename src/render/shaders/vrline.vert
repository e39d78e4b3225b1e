// VR reticle, controller and laser lines.
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_color;

#ifdef MULTIVIEW
uniform mat4 u_ViewProjection[2];
#else
uniform mat4 u_mvp;
#endif

out vec3 v_color;

void main() {
#ifdef MULTIVIEW
  gl_Position = u_ViewProjection[int(gl_ViewID_OVR)] * vec4(a_pos, 1.0);
#else
  gl_Position = u_mvp * vec4(a_pos, 1.0);
#endif
  v_color = a_color;
}
