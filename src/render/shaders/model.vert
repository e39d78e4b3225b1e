// Skinned models: linear-blend skinning of bind-pose vertices with up to eight
// influences from a palette of 48 bone matrices.
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec2 a_TexCoord;
layout(location = 3) in uvec4 a_BoneIdx0;
layout(location = 4) in uvec4 a_BoneIdx1;
layout(location = 5) in vec4 a_BoneWt0;
layout(location = 6) in vec4 a_BoneWt1;

#ifdef MULTIVIEW
uniform mat4 u_ViewProjection[2];
#else
uniform mat4 u_MVP;
#endif
uniform mat4 u_Model;
uniform mat4 u_Bones[48];
uniform bool u_AffineSkinNormals;
uniform vec3 u_SunLightDir;  // the direction the sunlight travels
uniform float u_SunAvailability;
uniform mat4 u_EnvView;
uniform vec3 u_EnvScaleBias;

out vec2 v_TexCoord;
out vec3 v_Normal;
out vec3 v_WorldNormal;
out vec3 v_WorldPos;
out float v_SunAmount;
out vec2 v_EnvUV;

mat4 Bone(uint slot) { return u_Bones[min(slot, 47u)]; }

void main() {
  // Weights are not renormalised: a vertex without weight collapses to the origin.
  mat4 skin = a_BoneWt0.x * Bone(a_BoneIdx0.x) + a_BoneWt0.y * Bone(a_BoneIdx0.y) +
              a_BoneWt0.z * Bone(a_BoneIdx0.z) + a_BoneWt0.w * Bone(a_BoneIdx0.w) +
              a_BoneWt1.x * Bone(a_BoneIdx1.x) + a_BoneWt1.y * Bone(a_BoneIdx1.y) +
              a_BoneWt1.z * Bone(a_BoneIdx1.z) + a_BoneWt1.w * Bone(a_BoneIdx1.w);
  vec3 sp = (skin * vec4(a_Position, 1.0)).xyz;
  mat3 l = mat3(skin);
  vec3 sn = l * a_Normal;
  if (u_AffineSkinNormals) {
    // Cofactor matrix: the normal transform of a non-uniform (affine) skin matrix.
    vec3 c0 = cross(l[1], l[2]);
    vec3 c1 = cross(l[2], l[0]);
    vec3 c2 = cross(l[0], l[1]);
    vec3 n = mat3(c0, c1, c2) * a_Normal;
    if (dot(l[0], c0) < 0.0) n = -n;
    sn = dot(n, n) > 1e-16 ? normalize(n) : a_Normal;
  }
  vec4 world = u_Model * vec4(sp, 1.0);
#ifdef MULTIVIEW
  gl_Position = u_ViewProjection[int(gl_ViewID_OVR)] * world;
#else
  gl_Position = u_MVP * vec4(sp, 1.0);
#endif
  v_TexCoord = a_TexCoord;
  v_Normal = sn;
  v_WorldNormal = mat3(u_Model) * sn;  // object scale is uniform
  vec3 wn = normalize(v_WorldNormal);
  v_EnvUV = (mat3(u_EnvView) * wn).xy * u_EnvScaleBias.x + u_EnvScaleBias.yz;
  v_SunAmount = max(dot(wn, -u_SunLightDir), 0.0) * u_SunAvailability;
  v_WorldPos = world.xyz;
}
