// Polygrid water surfaces.
#ifdef GL_ES
precision highp float;
#endif
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec2 a_TexCoord;
layout(location = 2) in vec4 a_Color;
layout(location = 3) in vec3 a_Normal;

#ifdef MULTIVIEW
uniform mat4 u_ViewProjection[2];
uniform vec3 u_CamPos[2];
uniform vec2 u_DepthParams[2];  // (P22, P32) of each eye's projection
#else
uniform mat4 u_ViewProjection;
uniform vec3 u_CamPos;
uniform vec2 u_DepthParams;
#endif

out vec2 v_TexCoord;
out vec4 v_Color;
out highp vec3 v_WorldPos;
out vec3 v_Normal;
out highp vec4 v_ClipPos;
flat out highp vec3 v_CamPos;
flat out highp vec2 v_DepthParams;
flat out int v_ViewId;

void main() {
  v_TexCoord = a_TexCoord;
  v_Color = a_Color;
  v_WorldPos = a_Position;
  v_Normal = a_Normal;
#ifdef MULTIVIEW
  int view = int(gl_ViewID_OVR);
  v_CamPos = u_CamPos[view];
  v_DepthParams = u_DepthParams[view];
  v_ViewId = view;
  vec4 clip = u_ViewProjection[view] * vec4(a_Position, 1.0);
#else
  v_CamPos = u_CamPos;
  v_DepthParams = u_DepthParams;
  v_ViewId = 0;
  vec4 clip = u_ViewProjection * vec4(a_Position, 1.0);
#endif
  v_ClipPos = clip;
  gl_Position = clip;
}
