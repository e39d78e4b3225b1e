#pragma once
// Drawing a posed ModelRenderer as one object instance with the "model" program: the two
// program variants and their uniform tables, the process-wide model shading state the
// world pass sets once per pass (shadows, sun cascades, caustics, detail, environment
// map, infrared, brightness, multiview), the upload of that shared state at the start of
// a model pass, and the per-draw state (placement, lights, fog, blending, bone palettes,
// skins). GL thread only; nothing locks.
#include <array>
#include <cstdint>

#include "engine/server/interface/kr_types.h"

namespace drev::render {
class ShaderProgram;
}

namespace drev::engine {

class ModelRenderer;

// Uniform locations of one model program variant (-1: absent).
struct ModelUniforms {
  uint32_t program = 0;  // the program these were resolved for
  int32_t mvp = -1, model = -1, texture = -1, lit = -1, worldLit = -1, ambientColor = -1, numModelLights = -1;
  int32_t sunLightColor = -1, sunLightDir = -1, sunAvailability = -1, modelShadowOff = -1, shadowLightMask = -1;
  int32_t spotShadowVP = -1;
  int32_t staticShadowOn[4] = {-1, -1, -1, -1};
  int32_t staticShadowVP[4] = {-1, -1, -1, -1};
  int32_t staticShadowPosRad[4] = {-1, -1, -1, -1};
  int32_t modelLightDirAtten[4] = {-1, -1, -1, -1};
  int32_t modelLightColor[4] = {-1, -1, -1, -1};
  int32_t lightScale = -1, irFlatColor = -1, irFlat = -1, irActive = -1;
  int32_t detailOn = -1, detailScale = -1, envOn = -1, envView = -1, envScaleBias = -1, objColor = -1;
  int32_t fogEnable = -1, fogColor = -1, fogNear = -1, fogFar = -1, fogCamPos = -1, fogDistScale = -1;
  int32_t alphaRef = -1, useTexture = -1, color = -1, bones = -1, affineSkinNormals = -1;
};

// Per draw, built by the entry drawing.
struct ModelLighting {
  float ambient[3] = {0, 0, 0};  // the light-grid sample at the model
  int32_t lightCount = 0;        // negative: none; at most 4 are used
  float lights[4][4] = {};       // position, radius
  float lightColours[4][3] = {};
  bool worldLit = false;         // false for menus and worlds without a light grid
  uint32_t shadowLightMask = 0;  // bit i: light i casts the spot shadow
  float sunAvailability = 0;
  float sunColour[3] = {0, 0, 0};
  float sunDirection[3] = {0, 0, 0};
  bool modelShadowOff = false;   // view models receive no dynamic shadow terms
};

struct ModelFog {
  bool enabled = false;
  float colour[3] = {0, 0, 0};
  float nearZ = 0, farZ = 0;
};

// Render styles of ModelRenderer::Draw.
enum ModelStyle : int { kModelOpaque = 0, kModelAdditive = 1, kModelMultiply = 3, kModelAlpha = 4 };

struct ModelDrawParams {
  const float* viewProjection = nullptr;  // column-major 4x4
  KRVector position;
  const KRRotation* rotation = nullptr;   // identity when null
  const KRVector* scale = nullptr;        // 1, 1, 1 when null
  int style = kModelOpaque;
  const float* colour = nullptr;          // r, g, b, a; white when null
  const ModelLighting* lighting = nullptr;
  const KRVector* fogCameraPosition = nullptr;
  const ModelFog* fog = nullptr;
  bool infraredFlat = false;
  bool detail = false;
  bool environment = false;
};

// One caustic water volume as the world pass hands it over.
struct ModelCausticVolume {
  float planeHeight = 0;
  float box[4] = {0, 0, 0, 0};  // min x, max x, min z, max z
  float amplitude = 0;          // 128 x the water polygrid's height scale
  uint32_t heightArray = 0;     // 2D array texture, one R8 layer per volume
  uint32_t grid[4] = {0, 0, 0, 0};  // grid width, grid height, array width, array height
};

// The process-wide model shading state.
struct ModelShadingState {
  bool shadowsOff = false;
  uint32_t sharedCurrent = 0;  // program whose shared uniforms were uploaded last; 0 none
  int causticCount = 0;
  float causticBox[2][4] = {};
  float causticParam[2][4] = {};
  float causticGrid[2][4] = {};
  uint32_t causticHeightArray = 0;
  float causticTime = 0;
  bool detailEnabled = false;
  float detailScale = 1.0f;
  bool detailAddSigned = false;
  bool envOn = false;
  uint32_t envTexture = 0;
  float envView[16] = {};
  float envScaleBias[3] = {0, 0, 0};
  bool infraredActive = false;
  float lightScale[3] = {1, 1, 1};
  float flatColour[3] = {1, 1, 1};
  bool multiview = false;
  float multiviewVP[32] = {};  // both eyes' view-projections while multiview is on
  float brightness = 1.0f;
  bool spotOn = false;
  uint32_t spotTexture = 0;
  float spotVP[16] = {};
  bool staticDebug = false;
  struct StaticSlot {
    bool on = false;
    uint32_t texture = 0;
    float vp[16] = {};
    float posRad[4] = {};
    uint32_t worldMap = 0;
  } statics[4];
  int sunCount = 0;
  float sunVP[3][16] = {};
  float sunSplit[3] = {0, 0, 0};
  float sunCamPos[3] = {0, 0, 0};
  float sunForward[3] = {0, 0, 1};
  uint32_t sunArray = 0;
};
const ModelShadingState& ModelShading();

// Setters the world pass calls once per pass. Those marked in model_shading.cpp as
// invalidating make the next Draw of a program upload the shared shadow block again.
void SetModelShadowsOff(bool off);
void SetModelCaustics(const ModelCausticVolume* volumes, int count, float time);
void SetModelDetail(bool enabled, float scale_multiplier, bool add_signed);
// view: column-major 4x4 of the environment map's view.
void SetModelEnvMap(bool enabled, uint32_t texture, const float* view, float scale, float bias_factor);
void SetModelInfrared(bool enabled, const float* light_scale, const float* flat_colour);
void SetModelMultiview(bool enabled, const float* view_projections /* 2 x 16 or null */);
void SetModelBrightness(float brightness);
void SetModelSpotShadow(const float* view_projection, uint32_t texture);
void SetModelStaticShadowDebug(bool on);
void SetModelStaticShadow(int slot, const float* view_projection, uint32_t texture, const float* pos_radius,
                          uint32_t world_map);
void SetModelSunShadows(int count, const float* view_projections /* count x 16 */, const float* split,
                        const float* camera_position, const float* forward, uint32_t array_texture);

// The full program of each view count (built once, lazily; the multiview one only where
// the context has GL_OVR_multiview2) and their uniform tables. Draws use the program of
// the shadows the shared state has inputs for (ModelShadingFeatures), each feature set
// built on its first use.
drev::render::ShaderProgram& GetModelProgram();
drev::render::ShaderProgram& GetModelMultiviewProgram();
const ModelUniforms& GetModelUniforms();
const ModelUniforms& GetModelMultiviewUniforms();
// The program of a shadow feature set (ProgramFeature bits); null without a GL program.
drev::render::ShaderProgram* GetModelProgramFor(uint32_t features, bool multiview);
// The shadow features the shared state has inputs for (none while shadows are off).
uint32_t ModelShadingFeatures();

// Uploads the shared state to the active variant at the start of a model pass (not in
// shadow depth passes).
void ApplySharedModelState();
// Fallback depth textures on the shadow units (3-8, 11-14); unit 0 active afterwards.
void ResetModelShadowTextures();
// Column-major translation x rotation x scale.
std::array<float, 16> ModelWorldMatrix(const KRVector& position, const KRRotation* rotation, const KRVector* scale);

uint32_t ModelDrawCount();
// Seconds since the first query (sprite skin frames run on this clock).
double ModelClockSeconds();

// Deletes both programs (GL thread, before the context goes); the next use builds again.
void ReleaseModelPrograms();
// Tests: the shading state back to its defaults.
void ResetModelShadingForTest();

}  // namespace drev::engine
