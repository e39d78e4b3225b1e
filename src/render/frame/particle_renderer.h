#pragma once
// Everything that is a list of textured, coloured triangles in world or screen space:
// particle systems, sprites and billboards, line ribbons, canvas polygons, panel and HUD
// quads; and, with a second program, polygrid water surfaces. Between BeginFrame and
// EndFrame (one snapshot pass) consecutive draws with the same texture, blend kind, depth
// mode and view-projection go out as one upload and one draw call; outside a pass each
// draw is issued at once and the GL state restored after it. GL thread only.
//
// Vertex layouts: particle 9 floats (position 3, texture coordinates 2, colour r, g, b,
// a), water 12 floats (the same, then the unit normal).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "render/core/shader_program.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {

inline constexpr int kParticleVertexFloats = 9;
// The particles the drawing's working lists have room for from their first use.
inline constexpr size_t kParticleRoom = 2048;
inline constexpr int kWaterVertexFloats = 12;
// Vertices one draw may carry (larger lists are cut here; 64-bit counts until checked).
inline constexpr uint64_t kParticleMaxDrawVertices = 6u * 262144u;

// Blend kinds of the particle program.
enum ParticleBlend : uint8_t {
  kBlendAlpha = 0,          // SRC_ALPHA, ONE_MINUS_SRC_ALPHA
  kBlendAdditiveAlpha = 1,  // SRC_ALPHA, ONE
  kBlendAdditive = 2,       // ONE, ONE
  kBlendMultiply = 3,       // DST_COLOR, ZERO
  kBlendOpaque = 4,         // off
  kBlendAlphaTested = 5,    // as 0, discarding alpha below 0.03
  kBlendCutOut = 6,         // off, discarding alpha below 0.5
};

// Applies the blending of a kind (7 and above blend as 0).
void SetParticleBlend(uint8_t kind);
// The discard threshold of a kind.
float ParticleAlphaRef(uint8_t kind);

struct WaterRipple {
  float x = 0, z = 0, birth = 0, strength = 0;
};

struct WaterMaterial {
  uint32_t baseTexture = 0;         // 0: white
  uint32_t environmentTexture = 0;  // 0: none
  float cameraPosition[3] = {0, 0, 0};
  float time = 0;
  int32_t rippleCount = 0;  // at most 16 are used
  WaterRipple ripples[16];
  float sunDirection[3] = {0, 0, 0};  // the direction the light travels; zero: no sun
  float sunColour[3] = {0, 0, 0};
  float reflectWeight = 0, specularStrength = 0, shininess = 0;
  int32_t lightCount = 0;  // clamped to 0..4
  float lights[4][4] = {};  // position, radius
  float lightColours[4][3] = {};
  float glintStrength = 0, glintShininess = 0;
  uint32_t reflectionTexture = 0;  // 0: no planar reflection
  float reflectionDistortion = 0;
  uint32_t sceneColour = 0, sceneDepth = 0;  // both set: refraction on
  float refractionStrength = 0, absorptionDistance = 0, edgeFadeDistance = 0, planeHeight = 0, sheenMinimum = 0;
  uint32_t sheetTexture = 0;  // 0: none
  float sheetColour[4] = {1, 1, 1, 1};
  float sheetScale = 1.0f;
};

// The six vertices (two triangles) of a billboard into out (9 floats each, appended).
void AppendBillboard(std::vector<float>& out, const KRVector& centre, const KRVector& right, const KRVector& up,
                     float half_w, float half_h, const float uv[4] /* uA, vA, uB, vB */, const float colour[4]);

class ParticleRenderer {
 public:
  ParticleRenderer();
  ~ParticleRenderer();  // Release must have run on the GL thread
  ParticleRenderer(const ParticleRenderer&) = delete;
  ParticleRenderer& operator=(const ParticleRenderer&) = delete;

  void EnsurePrograms();
  void EnsureWaterPrograms();

  void BeginFrame();
  void EndFrame();
  void Flush();

  // vertices: 9 floats each; nothing for fewer than 3.
  void DrawTriangles(uint32_t texture, const float* view_projection, const float* vertices, int vertex_count,
                     uint8_t blend, bool depth_test);
  void DrawParticles(uint32_t texture, const float* view_projection, const KRVector& right, const KRVector& up,
                     const SnapshotParticle* particles, int count, uint8_t blend);
  void DrawBillboard(uint32_t texture, const float* view_projection, const KRVector& right, const KRVector& up,
                     const KRVector& centre, float half_w, float half_h, float r, float g, float b, float a,
                     uint8_t blend);
  // vertices: 12 floats each.
  void DrawWaterSurface(const WaterMaterial& material, const float* view_projection, const float* vertices,
                        int vertex_count, uint8_t blend);

  void SetMultiview(bool enabled, const float* view_projections /* 2 x 16 */, const float* second_eye_position);
  // fog: the pass's fog; fog is on only with an enabled record whose near is below its far
  // and a camera position.
  void SetFog(const SnapshotFog* fog, const float* camera_position);
  void SetBrightness(float value);
  // Elements 10 and 14 of each eye's projection (B null: A's again).
  void SetWaterDepthParams(const float* projection_a, const float* projection_b);
  void Release();

  uint32_t SubmittedThisFrame() const { return submitted_; }
  uint32_t SubmittedLastFrame() const { return submitted_last_; }
  uint32_t BatchesDrawn() const { return batches_drawn_; }
  bool Multiview() const { return multiview_; }
  bool FogOn() const { return fog_on_; }

 private:
  struct ParticleTable {
    uint32_t program = 0;
    int32_t viewProjection = -1, texture = -1, alphaRef = -1, fogEnable = -1, fogColor = -1, fogNear = -1,
            fogFar = -1, fogCamPos = -1, fogDistScale = -1, brightnessBias = -1, multiplyBlend = -1;
  };
  struct WaterTable {
    uint32_t program = 0;
    int32_t viewProjection = -1, camPos0 = -1, camPos1 = -1, texture = -1, envMap = -1, envOn = -1,
            reflectWeight = -1, sunDir = -1, sunColor = -1, specStrength = -1, shininess = -1, time = -1,
            numRipples = -1;
    int32_t ripple[16] = {};
    int32_t waterNoise[3] = {};
    int32_t fogEnable = -1, fogColor = -1, fogNear = -1, fogFar = -1, fogCamPos = -1, fogDistScale = -1,
            brightnessBias = -1, numLights = -1;
    int32_t lightPosRad[4] = {};
    int32_t lightColor[4] = {};
    int32_t glintStrength = -1, glintShininess = -1, additive = -1, reflOn = -1, reflMap = -1, reflDistort = -1,
            depthParams0 = -1, depthParams1 = -1, refractOn = -1, sceneColor = -1, sceneDepth = -1,
            refractStrength = -1, absorbDist = -1, edgeFade = -1, invViewProj0 = -1, invViewProj1 = -1, planeY = -1,
            sheenMin = -1, sheetOn = -1, sheet = -1, sheetColor = -1, sheetUvScale = -1;
  };

  void AddTriangles(uint32_t texture, const float* view_projection, const float* vertices, int vertex_count,
                    uint8_t blend, bool depth_test);
  void DrawList(uint32_t texture, const float* view_projection, const float* vertices, int vertex_count,
                uint8_t blend, bool depth_test);
  void ResolveParticleTable(drev::render::ShaderProgram& p, ParticleTable& t);
  void ResolveWaterTable(drev::render::ShaderProgram& p, WaterTable& t);
  // The pass's fog (when on) and brightness into either program's table.
  template <typename Table>
  void SetFogAndBrightness(drev::render::ShaderProgram& p, const Table& t, bool fog) const;

  std::vector<float> scratch_;
  bool batching_ = false;
  std::vector<float> batch_;
  bool batch_open_ = false;
  uint32_t batch_texture_ = 0;
  uint8_t batch_blend_ = 0;
  bool batch_depth_ = false;
  std::array<float, 16> batch_vp_{};
  uint32_t submitted_ = 0;
  uint32_t batches_drawn_ = 0;
  uint32_t submitted_last_ = 0;
  drev::render::ShaderProgram program_;
  drev::render::ShaderProgram program_mv_;
  ParticleTable table_;
  ParticleTable table_mv_;
  bool multiview_ = false;
  uint32_t vertex_array_ = 0, vertex_buffer_ = 0, white_ = 0;
  bool programs_ready_ = false;
  bool fog_on_ = false;
  float fog_colour_[3] = {0, 0, 0};
  float fog_near_ = 0, fog_far_ = 0;
  float fog_camera_[3] = {0, 0, 0};
  float brightness_ = 1.0f;
  WaterTable water_table_;
  WaterTable water_table_mv_;
  drev::render::ShaderProgram water_;
  drev::render::ShaderProgram water_mv_;
  uint32_t water_array_ = 0, water_buffer_ = 0;
  std::array<std::array<float, 16>, 2> eye_vp_{};
  float second_eye_[3] = {0, 0, 0};
  bool second_eye_set_ = false;
  float depth_params_[2][2] = {{-1, -2}, {-1, -2}};
  bool water_ready_ = false;
};

}  // namespace drev::engine
