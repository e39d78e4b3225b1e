// Linear distance fog: f = 1 means no fog.
uniform int u_FogEnable;
uniform vec3 u_FogColor;
uniform float u_FogNear;
uniform float u_FogFar;
uniform vec3 u_FogCamPos;
uniform float u_FogDistScale;

vec3 ApplyDistanceFog(vec3 color, vec3 wp) {
  float d = distance(wp, u_FogCamPos) * u_FogDistScale;
  float span = u_FogFar - u_FogNear;
  if (abs(span) < 1e-6) span = 1e-6;
  float f = clamp((u_FogFar - d) / span, 0.0, 1.0);
  return mix(u_FogColor, color, f);
}
