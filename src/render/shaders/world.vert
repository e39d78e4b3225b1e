// World surfaces: the static world and the world models.
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec2 a_TexCoord;
layout(location = 2) in vec3 a_Normal;
layout(location = 3) in vec2 a_LmTexCoord;
layout(location = 4) in vec3 a_VtxColor;

uniform mat4 u_Model;
uniform vec4 u_TexPan;  // xy extra tiling, zw scroll offset
uniform int u_FarClamp;
#ifdef MULTIVIEW
uniform mat4 u_ViewProjection[2];
uniform vec3 u_EnvCamPos[2];
#else
uniform mat4 u_ViewProjection;
uniform vec3 u_EnvCamPos;
#endif

out vec2 v_TexCoord;
out vec2 v_LmTexCoord;
out vec3 v_Normal;
out vec3 v_VtxColor;
out vec3 v_WorldPos;
out vec4 v_ClipPos;
flat out vec3 v_EnvCamPos;

void main() {
  vec4 world = u_Model * vec4(a_Position, 1.0);
  v_WorldPos = world.xyz;
  v_TexCoord = a_TexCoord * (1.0 + u_TexPan.xy) + u_TexPan.zw;
  v_LmTexCoord = a_LmTexCoord;
  v_Normal = mat3(u_Model) * a_Normal;
  v_VtxColor = a_VtxColor;
#ifdef MULTIVIEW
  vec4 clip = u_ViewProjection[int(gl_ViewID_OVR)] * world;
  v_EnvCamPos = u_EnvCamPos[int(gl_ViewID_OVR)];
#else
  vec4 clip = u_ViewProjection * world;
  v_EnvCamPos = u_EnvCamPos;
#endif
  v_ClipPos = clip;
  // Sky-portal marks keep their coverage beyond the far plane.
  if (u_FarClamp != 0) clip.z = min(clip.z, clip.w);
  gl_Position = clip;
}
