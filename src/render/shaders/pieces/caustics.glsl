// Caustics cast on what lies below up to two water planes. Heights of a plane's polygrid
// sit in layer i of the height array, one byte per vertex stored as height + 128.
// A variant without them (drawn while no plane casts any) has none.
#ifdef WITHOUT_CAUSTICS
const int u_CausticOn = 0;
float WaterCaustic(vec3 p) { return 0.0; }
#else
uniform int u_CausticOn;
uniform vec4 u_CausticBox[2];    // min x, max x, min z, max z
uniform vec4 u_CausticParam[2];  // plane y, strength, 1 / falloff distance, amplitude
uniform vec4 u_CausticGrid[2];   // grid width, grid height, array width, array height
uniform highp sampler2DArray u_CausticHeight;
uniform float u_CausticTime;

float WaterSurfaceY(int i, vec2 xz) {
  vec4 grid = u_CausticGrid[i];
  vec4 param = u_CausticParam[i];
  vec4 box = u_CausticBox[i];
  if (grid.x < 2.0 || grid.y < 2.0 || param.w <= 0.0) return param.x;
  vec2 uv = clamp((xz - box.xz) / max(vec2(box.y - box.x, box.w - box.z), vec2(0.001)), 0.0, 1.0);
  // Vertex k of the grid lies at the centre of texel k.
  vec2 tc = (uv * (grid.xy - 1.0) + 0.5) / max(grid.zw, vec2(1.0));
  float r = textureLod(u_CausticHeight, vec3(tc, float(i)), 0.0).r;
  return param.x + (r * 255.0 - 128.0) * (param.w / 128.0);
}

float WaterCaustic(vec3 p) {
  float sum = 0.0;
  for (int i = 0; i < 2; ++i) {
    vec4 param = u_CausticParam[i];
    vec4 box = u_CausticBox[i];
    if (param.y <= 0.0) continue;
    if (p.x < box.x || p.x > box.y || p.z < box.z || p.z > box.w) continue;
    float surface = WaterSurfaceY(i, p.xz);
    if (p.y >= surface) continue;
    float depth = surface - p.y;
    // 0.35 tilts the pattern so that walls receive a slanted projection.
    sum += param.y * exp(-depth * param.z) * WaterCausticMask(p.xz + depth * 0.35, u_CausticTime);
  }
  return sum;
}
#endif
