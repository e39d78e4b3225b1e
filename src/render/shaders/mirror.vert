// Mirror surfaces: drawn with the world's vertex array; the normal is not read.
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec2 a_TexCoord;
layout(location = 3) in vec2 a_LmTexCoord;
layout(location = 4) in vec3 a_VtxColor;

uniform mat4 u_Model;
#ifdef MULTIVIEW
uniform mat4 u_ViewProjection[2];
#else
uniform mat4 u_ViewProjection;
#endif

out vec4 v_ClipPos;
out vec2 v_TexCoord;
out vec2 v_LmTexCoord;
out vec3 v_VtxColor;
flat out int v_Eye;

void main() {
#ifdef MULTIVIEW
  v_Eye = int(gl_ViewID_OVR);
  vec4 clip = u_ViewProjection[v_Eye] * u_Model * vec4(a_Position, 1.0);
#else
  v_Eye = 0;
  vec4 clip = u_ViewProjection * u_Model * vec4(a_Position, 1.0);
#endif
  v_ClipPos = clip;
  v_TexCoord = a_TexCoord;
  v_LmTexCoord = a_LmTexCoord;
  v_VtxColor = a_VtxColor;
  gl_Position = clip;
}
