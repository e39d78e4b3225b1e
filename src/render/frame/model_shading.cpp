/*
 * Draws posed models through OpenGL with one of several builds of the "model" program, picked by
 * the shadows in use and the view count. The setters store a process-wide state,
 * ApplySharedModelState sends its pass-wide part to the chosen program, and ModelRenderer::Draw
 * then adds the per-instance and per-batch values. The field sharedCurrent ties these together: it
 * names the program holding the current shadow block, and setters that change that block clear it.
 * Call the setters before ApplySharedModelState, and that before the draws of the pass; otherwise
 * each draw uploads the shadow block itself, and caustics changes do not reach the program.
 */
#include "render/frame/model_shading.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/program_variant.h"
#include "render/core/sampler_units.h"
#include "render/core/shader_preamble.h"
#include "render/core/shader_program.h"
#include "render/core/shadow_map.h"
#include "render/core/texture_manager.h"
#include "render/core/water_noise.h"
#include "render/frame/model_renderer.h"
#include "render/frame/object_programs.h"

namespace drev::engine {

using drev::render::GL;
using drev::render::ShaderProgram;

namespace {

// Per view count, the eight shadow feature sets of the "model" program (index = the
// set's bits; 7 the full program, built first).
constexpr size_t kForms = drev::render::kProgramShadowFeatures + 1;
// The mask with every shadow bit set is also the highest index, so one constant serves as feature
// set and array position.
constexpr size_t kFullForm = drev::render::kProgramShadowFeatures;

// One built program with the uniform locations that belong to it. The table is filled by
// ResolveUniforms when the program is first used, not when it is built.
struct ModelProgramForm {
  ShaderProgram program;
  ModelUniforms table;
  bool failed = false;  // could not be built: the full program stands in
};

// Both arrays are indexed by the masked feature bits. EnsurePrograms tries the full entries up
// front; Form fills the others on demand.
struct ModelPrograms {
  ModelProgramForm single[kForms];
  ModelProgramForm multiview[kForms];
  // Records that a build was tried, not that it worked, so a failed build is not repeated until
  // ReleaseModelPrograms clears the flag.
  bool attempted = false;
};

ModelPrograms& Programs() {
  static ModelPrograms p;
  return p;
}

ModelShadingState& State() {
  static ModelShadingState s;
  return s;
}

// Counts draws that got past the early returns in Draw. Releasing the programs does not reset it.
uint32_t g_draw_count = 0;

// The values a model program last received for the uniforms only a draw sets and that
// rarely change from one entry to the next (switches, lights, fog, colours): a draw
// uploads only the ones that differ. Kept per GL program, since several feature sets may
// be served by one program, and forgotten whenever the programs are released.
class DrawUniformMemo {
 public:
  // True when the location must be uploaded (and remembers the value); a location below
  // 0 never is.
  bool Changed(int32_t location, const void* value, size_t bytes) {
    // GL reports an absent uniform as -1. Returning here also keeps a negative number from
    // becoming a huge index in the cast below.
    if (location < 0) return false;
    const size_t at = static_cast<size_t>(location);
    if (at >= values_.size()) {
      values_.resize(at + 1);
      known_.resize(at + 1, 0);
    }
    // Shorter values leave the rest of the four words at zero, so an int or float compares cleanly
    // with what was stored before. The comparison is by bits: 0.0 and -0.0 count as different,
    // which costs one extra upload and nothing more.
    std::array<uint32_t, 4> v{};
    std::memcpy(v.data(), value, std::min(bytes, sizeof v));
    // The known flag is needed because a fresh entry is all zeros. Without it, a first upload of 0
    // would look unchanged and be skipped.
    if (known_[at] && values_[at] == v) return false;
    values_[at] = v;
    known_[at] = 1;
    return true;
  }

 private:
  std::vector<std::array<uint32_t, 4>> values_;
  std::vector<uint8_t> known_;
};

struct MemoOfProgram {
  uint32_t program = 0;
  DrawUniformMemo memo;
};

std::vector<MemoOfProgram>& Memos() {
  static std::vector<MemoOfProgram> m;
  return m;
}

// Finds or creates the memo by a linear search over the few programs in use. Adding an entry may
// move the vector's storage, so a returned reference must not be kept across a call with another
// program.
DrawUniformMemo& MemoFor(uint32_t program) {
  std::vector<MemoOfProgram>& all = Memos();
  for (MemoOfProgram& m : all)
    if (m.program == program) return m.memo;
  all.push_back({program, {}});
  return all.back().memo;
}

// Setters through the memo; the program is bound.
struct MemoSetter {
  // The program and the memo must belong together, as in Draw, which looks the memo up by this
  // program's name. A uniform set through here must not also be set directly to a different value,
  // or the memo would skip an upload that is needed.
  const ShaderProgram& p;
  DrawUniformMemo& memo;
  void Int(int32_t loc, int32_t v) const {
    if (memo.Changed(loc, &v, sizeof v)) p.SetInt(loc, v);
  }
  void Float(int32_t loc, float v) const {
    if (memo.Changed(loc, &v, sizeof v)) p.SetFloat(loc, v);
  }
  void Vec2(int32_t loc, float x, float y) const {
    const float v[2] = {x, y};
    if (memo.Changed(loc, v, sizeof v)) p.SetVec2(loc, x, y);
  }
  void Vec3(int32_t loc, float x, float y, float z) const {
    const float v[3] = {x, y, z};
    if (memo.Changed(loc, v, sizeof v)) p.SetVec3(loc, x, y, z);
  }
  void Vec4(int32_t loc, float x, float y, float z, float w) const {
    const float v[4] = {x, y, z, w};
    if (memo.Changed(loc, v, sizeof v)) p.SetVec4(loc, x, y, z, w);
  }
};

// Zero never names a real GL program, so the comparison in Draw fails and the shadow block is
// uploaded again. Draw does not write the field back; this goes on for each draw until
// ApplySharedModelState records a program.
void Invalidate() { State().sharedCurrent = 0; }

void EnsurePrograms() {
  ModelPrograms& p = Programs();
  if (p.attempted) return;
  // Set before building, so a program that fails to build is not tried again on every call.
  p.attempted = true;
  p.single[kFullForm].program.Adopt(TakeObjectProgram("model", false, drev::render::kProgramFullFeatures));
  // Without the extension the multiview entry stays invalid, and SetModelMultiview then refuses to
  // switch multiview on.
  if (drev::render::HasMultiview2())
    p.multiview[kFullForm].program.Adopt(TakeObjectProgram("model", true, drev::render::kProgramFullFeatures));
}

// The shadows the shared state has inputs for: llvmpipe runs every shadow lookup of a
// program for every fragment, whatever its uniforms say, so a pass without a shadow uses
// a program without its code.
uint32_t StateFeatures(const ModelShadingState& s) {
  // With shadows off the result is the empty set whatever the slots hold, so the slots can keep
  // their inputs for when shadows come back.
  if (s.shadowsOff) return 0;
  uint32_t f = 0;
  if (s.spotOn) f |= drev::render::kProgramSpotShadow;
  for (const ModelShadingState::StaticSlot& slot : s.statics)
    if (slot.on) f |= drev::render::kProgramStaticShadows;
  if (s.sunCount > 0) f |= drev::render::kProgramSunShadows;
  return f;
}

// The form of a feature set, built on first use; the full form when it cannot be.
ModelProgramForm& Form(bool multiview, uint32_t features) {
  ModelProgramForm* forms = multiview ? Programs().multiview : Programs().single;
  ModelProgramForm& full = forms[kFullForm];
  // The mask drops unrelated feature bits and keeps the index within the array: at most 7, the
  // full form.
  ModelProgramForm& form = forms[features & drev::render::kProgramShadowFeatures];
  // With no full program there is nothing to fall back on, so no smaller form is tried. The
  // returned form is invalid, and callers must test it.
  if (!full.program.Valid()) return full;
  if (!form.program.Valid() && !form.failed) {
    form.program.Adopt(TakeObjectProgram("model", multiview, features));
    // A form built after SetModelMultiview ran has missed that call's matrix upload, so it gets
    // the stored matrices here.
    if (form.program.Valid() && multiview && State().multiview) {
      form.program.Use();
      form.program.SetMat4Array("u_ViewProjection", 2, State().multiviewVP);
    }
    if (!form.program.Valid()) {
      // Remembered so that the build and the log message happen once, not on every draw that asks
      // for this feature set.
      form.failed = true;
      LogMessage(1, "[model] the model program without some of its features (0x%x%s) did not build: the full "
                 "program draws instead", features, multiview ? ", multiview" : "");
    }
  }
  return form.program.Valid() ? form : full;
}

int32_t Loc(ShaderProgram& p, const char* name) { return p.UniformLocation(name); }

void ResolveUniforms(ShaderProgram& p, ModelUniforms& u) {
  // Does nothing when the table already matches the program. The match is by GL name, and names
  // can be reused after deletion, which is why ReleaseModelPrograms also clears the tables.
  if (!p.Valid() || u.program == p.Program()) return;
  // Starts from all -1, so no location of an earlier program can survive in the table.
  u = ModelUniforms{};
  u.program = p.Program();
  u.mvp = Loc(p, "u_MVP");
  u.model = Loc(p, "u_Model");
  u.texture = Loc(p, "u_Texture");
  u.lit = Loc(p, "u_Lit");
  u.worldLit = Loc(p, "u_WorldLit");
  u.ambientColor = Loc(p, "u_AmbientColor");
  u.numModelLights = Loc(p, "u_NumModelLights");
  u.sunLightColor = Loc(p, "u_SunLightColor");
  u.sunLightDir = Loc(p, "u_SunLightDir");
  u.sunAvailability = Loc(p, "u_SunAvailability");
  u.modelShadowOff = Loc(p, "u_ModelShadowOff");
  u.shadowLightMask = Loc(p, "u_ShadowLightMask");
  u.spotShadowVP = Loc(p, "u_SpotShadowVP");
  static const char* const kOn[4] = {"u_StaticShadowOn", "u_StaticShadow1On", "u_StaticShadow2On", "u_StaticShadow3On"};
  static const char* const kVP[4] = {"u_StaticShadowVP", "u_StaticShadow1VP", "u_StaticShadow2VP", "u_StaticShadow3VP"};
  static const char* const kPR[4] = {"u_StaticShadowPosRad", "u_StaticShadow1PosRad", "u_StaticShadow2PosRad",
                                     "u_StaticShadow3PosRad"};
  static const char* const kDA[4] = {"u_ModelLightDirAtten[0]", "u_ModelLightDirAtten[1]", "u_ModelLightDirAtten[2]",
                                     "u_ModelLightDirAtten[3]"};
  static const char* const kLC[4] = {"u_ModelLightColor[0]", "u_ModelLightColor[1]", "u_ModelLightColor[2]",
                                     "u_ModelLightColor[3]"};
  for (int i = 0; i < 4; ++i) {
    u.staticShadowOn[i] = Loc(p, kOn[i]);
    u.staticShadowVP[i] = Loc(p, kVP[i]);
    u.staticShadowPosRad[i] = Loc(p, kPR[i]);
    u.modelLightDirAtten[i] = Loc(p, kDA[i]);
    u.modelLightColor[i] = Loc(p, kLC[i]);
  }
  u.lightScale = Loc(p, "u_LightScale");
  u.irFlatColor = Loc(p, "u_IRFlatColor");
  u.irFlat = Loc(p, "u_IRFlat");
  u.irActive = Loc(p, "u_IRActive");
  u.detailOn = Loc(p, "u_DetailOn");
  u.detailScale = Loc(p, "u_DetailScale");
  u.envOn = Loc(p, "u_EnvOn");
  u.envView = Loc(p, "u_EnvView");
  u.envScaleBias = Loc(p, "u_EnvScaleBias");
  u.objColor = Loc(p, "u_ObjColor");
  u.fogEnable = Loc(p, "u_FogEnable");
  u.fogColor = Loc(p, "u_FogColor");
  u.fogNear = Loc(p, "u_FogNear");
  u.fogFar = Loc(p, "u_FogFar");
  u.fogCamPos = Loc(p, "u_FogCamPos");
  u.fogDistScale = Loc(p, "u_FogDistScale");
  u.alphaRef = Loc(p, "u_AlphaRef");
  u.useTexture = Loc(p, "u_UseTexture");
  u.color = Loc(p, "u_Color");
  u.bones = Loc(p, "u_Bones[0]");
  // GL accepts both spellings for the start of an array, so the plain name is tried when the
  // indexed one is not found. If both give -1, Draw skips the bone upload.
  if (u.bones < 0) u.bones = Loc(p, "u_Bones");
  u.affineSkinNormals = Loc(p, "u_AffineSkinNormals");
  // Once per program: sampler units (two sampler types may never share a unit) and the
  // saturation of world-lit shading.
  drev::render::ApplySamplerUnits(p, drev::render::ModelSamplerUnits());
  p.SetFloat("u_ModelSaturation", 2.0f);
}

// The active program with its table: the view count's form for the shared state's
// shadows; null without a GL program.
ShaderProgram* Active(const ModelUniforms** table) {
  EnsurePrograms();
  ModelPrograms& p = Programs();
  // The view count is settled first; the shadow features then pick a form within that array.
  const bool multiview = State().multiview && p.multiview[kFullForm].program.Valid();
  // The choice is made anew on each call, so a setter that turns a shadow on or off can change the
  // program between two draws.
  ModelProgramForm& form = Form(multiview, StateFeatures(State()));
  if (!form.program.Valid()) return nullptr;
  ResolveUniforms(form.program, form.table);
  *table = &form.table;
  return &form.program;
}

// Brightness, spot shadow, static shadows and sun cascades of the shared state; the
// program is bound.
void UploadShadowBlock(ShaderProgram& p, const ModelUniforms& u) {
  const ModelShadingState& s = State();
  const auto& gl = GL();
  // Brightness is sent as an offset from neutral: 1.0 gives 0 and 1.25 gives 0.25.
  p.SetFloat("u_BrightnessBias", s.brightness - 1.0f);
  // A shadow sampler needs a depth texture on its unit even when the shadow is off, so a dummy
  // takes the place of the missing map.
  gl.BindTextureUnit(3, s.spotOn ? s.spotTexture : drev::render::DummyShadowTexture());
  if (s.spotOn) p.SetMat4(u.spotShadowVP, s.spotVP);
  uint32_t world_maps[4];
  // World maps of slots that are off are passed as 0, so a stale texture name is not bound.
  for (int i = 0; i < 4; ++i) world_maps[i] = s.statics[i].on ? s.statics[i].worldMap : 0;
  drev::render::BindStaticShadowMaps(&p, world_maps);
  p.SetInt("u_StaticShadowDebug", s.staticDebug ? 1 : 0);
  for (int i = 0; i < 4; ++i) {
    const ModelShadingState::StaticSlot& slot = s.statics[i];
    // Slots 0 to 3 use texture units 4 to 7.
    gl.BindTextureUnit(static_cast<GLuint>(4 + i), slot.on ? slot.texture : drev::render::DummyShadowTexture());
    // Written directly and not through the memo, here and in Draw alike. If one of the two used
    // the memo, it could hold an outdated value and skip a needed upload.
    p.SetInt(u.staticShadowOn[i], slot.on ? 1 : 0);
    if (slot.on) {
      p.SetMat4(u.staticShadowVP[i], slot.vp);
      p.SetVec4(u.staticShadowPosRad[i], slot.posRad[0], slot.posRad[1], slot.posRad[2], slot.posRad[3]);
    }
  }
  gl.BindTextureUnit(8, s.sunCount > 0 ? s.sunArray : drev::render::DummyShadowArrayTexture());
  p.SetInt("u_SunCount", s.sunCount);
  if (s.sunCount > 0) {
    static const char* const kSunVP[3] = {"u_SunVP[0]", "u_SunVP[1]", "u_SunVP[2]"};
    // The three names are enough because SetModelSunShadows stores no count above 3.
    for (int i = 0; i < s.sunCount; ++i) p.SetMat4(kSunVP[i], s.sunVP[i]);
    p.SetVec4("u_SunSplit", s.sunSplit[0], s.sunSplit[1], s.sunSplit[2], 0.0f);
    p.SetVec3("u_SunCamPos", s.sunCamPos[0], s.sunCamPos[1], s.sunCamPos[2]);
    p.SetVec3("u_SunFwd", s.sunForward[0], s.sunForward[1], s.sunForward[2]);
  }
}

bool NoDepthTest() {
  // The setting is read once, on the first draw that asks; later changes to the environment have
  // no effect.
  static const bool off = [] {
    const char* v = drev::engine::GetEnvConfig("VORLEN_NO_DEPTH");
    return v && std::atoi(v) == 1;
  }();
  return off;
}

// A null source fills the target with the fallback, so callers can pass optional arrays straight
// through.
void Copy(float* dst, const float* src, int n, float fallback) {
  for (int i = 0; i < n; ++i) dst[i] = src ? src[i] : fallback;
}

}  // namespace

const ModelShadingState& ModelShading() { return State(); }

void SetModelShadowsOff(bool off) {
  State().shadowsOff = off;
  // Needed when shadows come back: draws made while they were off wrote zeros over the static and
  // sun switches of the program.
  Invalidate();
}

void SetModelCaustics(const ModelCausticVolume* volumes, int count, float time) {
  ModelShadingState& s = State();
  // A null array counts as no volumes, and counts are clamped to the two slots: 5 becomes 2 and -1
  // becomes 0.
  const int n = volumes ? std::clamp(count, 0, 2) : 0;
  s.causticCount = n;
  s.causticHeightArray = 0;
  for (int i = 0; i < 2; ++i) {
    if (i < n) {
      const ModelCausticVolume& v = volumes[i];
      std::memcpy(s.causticBox[i], v.box, sizeof v.box);
      const float param[4] = {v.planeHeight, 0.6f, 0.0025f, v.amplitude};
      std::memcpy(s.causticParam[i], param, sizeof param);
      for (int k = 0; k < 4; ++k) s.causticGrid[i][k] = static_cast<float>(v.grid[k]);
      // The state has one height texture for both volumes. If both name one, the second wins; a
      // volume with 0 leaves the earlier choice in place.
      if (v.heightArray) s.causticHeightArray = v.heightArray;
    } else {
      // ApplySharedModelState uploads both slots whenever there is at least one volume, so an
      // unused slot must hold zeros and not last pass's box.
      std::fill(std::begin(s.causticBox[i]), std::end(s.causticBox[i]), 0.0f);
      std::fill(std::begin(s.causticParam[i]), std::end(s.causticParam[i]), 0.0f);
      std::fill(std::begin(s.causticGrid[i]), std::end(s.causticGrid[i]), 0.0f);
    }
  }
  s.causticTime = time;
}

void SetModelDetail(bool enabled, float scale_multiplier, bool add_signed) {
  ModelShadingState& s = State();
  // No invalidation is needed: Draw reads these fields for each batch, so a change takes effect at
  // the next draw.
  s.detailEnabled = enabled;
  s.detailScale = scale_multiplier;
  s.detailAddSigned = add_signed;
}

void SetModelEnvMap(bool enabled, uint32_t texture, const float* m, float scale, float bias_factor) {
  ModelShadingState& s = State();
  s.envOn = enabled && texture != 0 && m != nullptr;
  // The old texture and matrix stay stored when the map is off; Draw does not read them while
  // envOn is false.
  if (!s.envOn) return;
  s.envTexture = texture;
  std::memcpy(s.envView, m, sizeof s.envView);
  // The scale is a divisor below, so zero, NaN and infinity are replaced by 1.
  if (!std::isfinite(scale) || scale == 0.0f) scale = 1.0f;
  if (!std::isfinite(bias_factor)) bias_factor = 0.0005f;
  // The dot product of the translation with the matrix's first column; tz does the same with the
  // third. For a view made of rotation and translation these are the negated x and z of the eye
  // position. With no rotation, translation (100, 0, 0), factor 0.0005 and scale 2, tx is 100 and
  // the stored values are 0.25, 0.45 and 0.5.
  const float tx = m[12] * m[0] + m[13] * m[1] + m[14] * m[2];
  const float tz = m[12] * m[8] + m[13] * m[9] + m[14] * m[10];
  s.envScaleBias[0] = 0.5f / scale;
  s.envScaleBias[1] = 0.5f - bias_factor * tx;
  s.envScaleBias[2] = 0.5f - bias_factor * tz;
}

void SetModelInfrared(bool enabled, const float* light_scale, const float* flat_colour) {
  ModelShadingState& s = State();
  // Infrared needs both colours. If one is missing it stays off, and both are set to 1, since Draw
  // uploads them either way.
  s.infraredActive = enabled && light_scale && flat_colour;
  Copy(s.lightScale, s.infraredActive ? light_scale : nullptr, 3, 1.0f);
  Copy(s.flatColour, s.infraredActive ? flat_colour : nullptr, 3, 1.0f);
}

void SetModelMultiview(bool enabled, const float* view_projections) {
  EnsurePrograms();
  ModelPrograms& p = Programs();
  ModelShadingState& s = State();
  // The request is granted only when the full multiview program exists, so callers should read the
  // state to learn which mode is in force.
  s.multiview = enabled && p.multiview[kFullForm].program.Valid();
  // Enabling with null matrices keeps the pair stored earlier.
  if (s.multiview && view_projections) {
    std::memcpy(s.multiviewVP, view_projections, sizeof s.multiviewVP);
    // Matrices are stored per GL program, so each form built so far needs its own upload. The loop
    // leaves the last of them bound; ApplySharedModelState and Draw bind their own program.
    for (ModelProgramForm& form : p.multiview) {
      if (!form.program.Valid()) continue;
      form.program.Use();
      form.program.SetMat4Array("u_ViewProjection", 2, view_projections);
    }
  }
  Invalidate();
}

void SetModelBrightness(float brightness) {
  ModelShadingState& s = State();
  // An unchanged value returns early, so the uploaded shadow block stays current.
  if (s.brightness == brightness) return;
  s.brightness = brightness;
  Invalidate();
}

void SetModelSpotShadow(const float* view_projection, uint32_t texture) {
  ModelShadingState& s = State();
  // Both the matrix and the texture are required; passing null or 0 is the way to switch the spot
  // shadow off.
  s.spotOn = view_projection && texture;
  s.spotTexture = s.spotOn ? texture : 0;
  if (s.spotOn) std::memcpy(s.spotVP, view_projection, sizeof s.spotVP);
  Invalidate();
}

void SetModelStaticShadowDebug(bool on) {
  State().staticDebug = on;
  Invalidate();
}

void SetModelStaticShadow(int slot, const float* view_projection, uint32_t texture, const float* pos_radius,
                          uint32_t world_map) {
  if (slot < 0 || slot > 3) return;
  ModelShadingState::StaticSlot& st = State().statics[slot];
  // A slot turns on only with matrix, texture and position all given. Otherwise its texture names
  // are zeroed, while the old matrix stays unused.
  st.on = view_projection && texture && pos_radius;
  st.texture = st.on ? texture : 0;
  st.worldMap = st.on ? world_map : 0;
  if (st.on) {
    std::memcpy(st.vp, view_projection, sizeof st.vp);
    std::memcpy(st.posRad, pos_radius, sizeof st.posRad);
  }
  Invalidate();
}

void SetModelSunShadows(int count, const float* view_projections, const float* split, const float* camera_position,
                        const float* forward, uint32_t array_texture) {
  ModelShadingState& s = State();
  // A count outside 0 to 3 turns the sun shadows off instead of being clamped: 4 gives 0, not 3.
  s.sunCount = count >= 0 && count <= 3 && array_texture ? count : 0;
  s.sunArray = array_texture;
  // Matrices are packed 16 floats apiece, so cascade 2 starts at float 32. Cascades past the count
  // are zeroed and their input is not read.
  for (int i = 0; i < 3; ++i) Copy(s.sunVP[i], view_projections && i < s.sunCount ? view_projections + 16 * i : nullptr, 16, 0.0f);
  Copy(s.sunSplit, split, 3, 0.0f);
  Copy(s.sunCamPos, camera_position, 3, 0.0f);
  if (forward)
    Copy(s.sunForward, forward, 3, 0.0f);
  else
    s.sunForward[0] = s.sunForward[1] = 0, s.sunForward[2] = 1;
  Invalidate();
}

ShaderProgram& GetModelProgram() {
  // The reference is valid even when the build failed, so test Valid() before using the program.
  EnsurePrograms();
  return Programs().single[kFullForm].program;
}

ShaderProgram& GetModelMultiviewProgram() {
  EnsurePrograms();
  return Programs().multiview[kFullForm].program;
}

const ModelUniforms& GetModelUniforms() {
  EnsurePrograms();
  ModelProgramForm& f = Programs().single[kFullForm];
  // Resolving here lets callers use the table before anything has been drawn. For a program that
  // did not build it stays at -1.
  ResolveUniforms(f.program, f.table);
  return f.table;
}

const ModelUniforms& GetModelMultiviewUniforms() {
  EnsurePrograms();
  ModelProgramForm& f = Programs().multiview[kFullForm];
  ResolveUniforms(f.program, f.table);
  return f.table;
}

ShaderProgram* GetModelProgramFor(uint32_t features, bool multiview) {
  EnsurePrograms();
  // A feature set that cannot be built yields the full program, so the result may have more
  // features than were asked for.
  ModelProgramForm& f = Form(multiview, features);
  return f.program.Valid() ? &f.program : nullptr;
}

uint32_t ModelShadingFeatures() { return StateFeatures(State()); }

void ApplySharedModelState() {
  const ModelUniforms* u = nullptr;
  ShaderProgram* p = Active(&u);
  ModelShadingState& s = State();
  if (!p) {
    s.sharedCurrent = 0;
    return;
  }
  // Uniform calls act on the bound program, so this must come before the uploads below.
  p->Use();
  p->SetInt(u->texture, 0);
  // The switch is written even at zero, or a program used in an earlier pass would keep its
  // caustics on.
  p->SetInt("u_CausticOn", s.causticCount > 0 ? 1 : 0);
  if (s.causticCount > 0) {
    p->SetVec4("u_CausticBox[0]", s.causticBox[0][0], s.causticBox[0][1], s.causticBox[0][2], s.causticBox[0][3]);
    p->SetVec4("u_CausticBox[1]", s.causticBox[1][0], s.causticBox[1][1], s.causticBox[1][2], s.causticBox[1][3]);
    p->SetVec4("u_CausticParam[0]", s.causticParam[0][0], s.causticParam[0][1], s.causticParam[0][2],
               s.causticParam[0][3]);
    p->SetVec4("u_CausticParam[1]", s.causticParam[1][0], s.causticParam[1][1], s.causticParam[1][2],
               s.causticParam[1][3]);
    static const char* const kNoise[3] = {"u_WaterNoise[0]", "u_WaterNoise[1]", "u_WaterNoise[2]"};
    for (int i = 0; i < 3; ++i) {
      // The layer constants come from the shared noise table, so changing that table also changes
      // what the shader receives.
      const auto& l = drev::render::kWaterNoiseLayers[static_cast<size_t>(i)];
      p->SetVec4(kNoise[i], l.inv_cell, l.drift_x, l.drift_y, l.slope);
    }
    p->SetFloat("u_CausticTime", s.causticTime);
    p->SetVec4("u_CausticGrid[0]", s.causticGrid[0][0], s.causticGrid[0][1], s.causticGrid[0][2], s.causticGrid[0][3]);
    p->SetVec4("u_CausticGrid[1]", s.causticGrid[1][0], s.causticGrid[1][1], s.causticGrid[1][2], s.causticGrid[1][3]);
    GL().BindTextureUnit(15, s.causticHeightArray);
  }
  UploadShadowBlock(*p, *u);
  // Recorded after the upload. Draws that pick this same program now skip the shadow block until a
  // setter invalidates it.
  s.sharedCurrent = p->Program();
}

void ResetModelShadowTextures() {
  const auto& gl = GL();
  drev::render::BindStaticShadowMaps(nullptr, nullptr);
  // Units 3 to 7 hold single depth maps: the spot shadow and the four static slots. Unit 8 follows
  // separately because it needs an array texture.
  for (GLuint unit = 3; unit <= 7; ++unit) gl.BindTextureUnit(unit, drev::render::DummyShadowTexture());
  gl.BindTextureUnit(8, drev::render::DummyShadowArrayTexture());
  gl.ActiveTexture(GL_TEXTURE0);
}

std::array<float, 16> ModelWorldMatrix(const KRVector& position, const KRRotation* rotation, const KRVector* scale) {
  const KRRotation q = rotation ? *rotation : KRRotation{};
  std::array<float, 16> m = drev::render::Mat4FromQuaternion(q.x, q.y, q.z, q.w);
  const float s[3] = {scale ? scale->x : 1.0f, scale ? scale->y : 1.0f, scale ? scale->z : 1.0f};
  // Scaling whole columns applies the scale along the model's own axes, before the rotation. A
  // scale of (2, 1, 1) doubles elements 0, 1 and 2, so the model stretches along its local x
  // however it is turned.
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row) m[static_cast<size_t>(4 * c + row)] *= s[c];
  m[12] = position.x;
  m[13] = position.y;
  m[14] = position.z;
  return m;
}

uint32_t ModelDrawCount() { return g_draw_count; }

double ModelClockSeconds() {
  using Clock = std::chrono::steady_clock;
  // Set on the first call, which therefore returns about 0. The steady clock does not jump when
  // the system time is changed.
  static const Clock::time_point epoch = Clock::now();
  return std::chrono::duration<double>(Clock::now() - epoch).count();
}

void ReleaseModelPrograms() {
  ModelPrograms& p = Programs();
  // The thread check applies only when a full program exists, so a release with nothing built may
  // come from elsewhere.
  if (p.single[kFullForm].program.Valid() || p.multiview[kFullForm].program.Valid())
    drev::render::AssertRenderThread("ReleaseModelPrograms");
  for (ModelProgramForm* forms : {p.single, p.multiview})
    for (size_t i = 0; i < kForms; ++i) {
      forms[i].program.Destroy();
      forms[i].table = ModelUniforms{};
      forms[i].failed = false;
    }
  // GL may give a new program the name of a deleted one. A memo left behind would then claim
  // values the new program never received.
  Memos().clear();
  p.attempted = false;
  State().sharedCurrent = 0;
  // Multiview has to be requested again after a release, since its matrices were lost with the
  // programs.
  State().multiview = false;
}

void ResetModelShadingForTest() { State() = ModelShadingState{}; }

void ModelRenderer::Draw(const ModelDrawParams& a) {
  // Leaves before touching GL or the draw counter, so an unbuilt or empty model, or a call without
  // a camera matrix, has no side effects.
  if (!built_ || pieces_.empty() || !a.viewProjection) return;
  const ModelUniforms* table = nullptr;
  ShaderProgram* prog = Active(&table);
  if (!prog) return;
  ShaderProgram& p = *prog;
  const ModelUniforms& u = *table;
  const ModelShadingState& s = State();
  const auto& gl = GL();
  ++g_draw_count;
  p.Use();
  // The memo is looked up after the program is chosen, as each form has its own uniform values.
  const MemoSetter m{p, MemoFor(p.Program())};

  const std::array<float, 16> model = ModelWorldMatrix(a.position, a.rotation, a.scale);
  // The model matrix is on the right, so a vertex goes to world space first and then through the
  // camera.
  const drev::render::Mat4 mvp = drev::render::Mat4Multiply(a.viewProjection, model.data());
  // Matrices bypass the memo, which holds at most four values per location.
  p.SetMat4(u.mvp, mvp.data());
  p.SetMat4(u.model, model.data());
  m.Int(u.texture, 0);

  // Both the pass and the instance must ask for the environment map.
  const bool env = s.envOn && a.environment;
  if (env) {
    m.Int(u.envOn, 1);
    p.SetMat4(u.envView, s.envView);
    m.Vec3(u.envScaleBias, s.envScaleBias[0], s.envScaleBias[1], s.envScaleBias[2]);
    gl.BindTextureUnit(9, s.envTexture);
  } else {
    m.Int(u.envOn, 0);
    // Unit 9 gets a plain white texture, so no map from an earlier draw stays bound there.
    gl.BindTextureUnit(9, drev::render::DefaultWhiteTexture());
  }

  if (NoDepthTest())
    gl.Disable(GL_DEPTH_TEST);
  else
    gl.Enable(GL_DEPTH_TEST);
  if (cull_back_faces_) {
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
  } else {
    gl.Disable(GL_CULL_FACE);
  }

  const ModelLighting* light = a.lighting;
  // Lighting applies to style 0 alone. A style value outside the enum, such as 2, is drawn without
  // blending but unlit.
  const int lit = a.style == kModelOpaque ? 1 : 0;
  m.Int(u.lit, lit);
  m.Int(u.affineSkinNormals, pin_correction_ ? 1 : 0);
  m.Int(u.irActive, s.infraredActive ? 1 : 0);
  m.Int(u.irFlat, s.infraredActive && a.infraredFlat ? 1 : 0);
  m.Vec3(u.irFlatColor, s.flatColour[0], s.flatColour[1], s.flatColour[2]);
  m.Vec3(u.lightScale, s.lightScale[0], s.lightScale[1], s.lightScale[2]);
  m.Int(u.worldLit, light && light->worldLit ? 1 : 0);

  // Per-draw shadow terms; the shared block is uploaded here only when no pass set it.
  const float sun_availability = light ? light->sunAvailability : 0.0f;
  m.Float(u.sunAvailability, sun_availability);
  m.Int(u.modelShadowOff, light && light->modelShadowOff ? 1 : 0);
  // Zeros are written on each draw here, because an earlier pass may have left shadows switched on
  // in this program.
  if (s.shadowsOff) {
    m.Int(u.shadowLightMask, 0);
    for (int i = 0; i < 4; ++i) p.SetInt(u.staticShadowOn[i], 0);
    p.SetInt("u_SunCount", 0);
  } else {
    // Covers draws made without ApplySharedModelState, after an invalidating setter, or with a
    // form other than the one it prepared.
    if (s.sharedCurrent != p.Program()) UploadShadowBlock(p, u);
    // The mask counts only while a spot shadow exists and the model accepts shadows; otherwise no
    // light is marked as casting one.
    const uint32_t mask = light && s.spotOn && !light->modelShadowOff ? light->shadowLightMask : 0;
    m.Int(u.shadowLightMask, static_cast<int32_t>(mask));
    if (mask && s.sharedCurrent != p.Program()) p.SetMat4(u.spotShadowVP, s.spotVP);
  }

  if (light) {
    m.Vec3(u.ambientColor, light->ambient[0], light->ambient[1], light->ambient[2]);
    m.Vec3(u.sunLightColor, light->sunColour[0], light->sunColour[1], light->sunColour[2]);
    m.Vec3(u.sunLightDir, light->sunDirection[0], light->sunDirection[1], light->sunDirection[2]);
    // The count may be negative, meaning no lights, and is capped at the four slots: -1 gives 0
    // and 6 gives 4.
    const int n = std::clamp(light->lightCount, 0, 4);
    for (int i = 0; i < n; ++i) {
      const float* l = light->lights[i];
      // Direction and falloff are worked out once per model from its position, not per vertex, so
      // a large model gets one value per light.
      const float d[3] = {l[0] - a.position.x, l[1] - a.position.y, l[2] - a.position.z};
      const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      const float r2 = l[3] * l[3];
      float dir[3] = {0, 0, 0}, atten = 0;
      // Falloff is one minus the squared distance over the squared radius: at distance 50 with
      // radius 100 it is 1 - 2500 / 10000 = 0.75. At or beyond the radius, or with radius 0, the
      // light adds nothing.
      if (r2 > 0 && d2 < r2) {
        atten = 1.0f - d2 / r2;
        const float dist = std::sqrt(d2);
        // A light almost at the model's origin has no usable direction. It stays zero, which
        // avoids dividing by zero, while the falloff is close to 1.
        if (dist > 0.0001f)
          for (int k = 0; k < 3; ++k) dir[k] = d[k] / dist;
      }
      m.Vec4(u.modelLightDirAtten[i], dir[0], dir[1], dir[2], atten);
      const float* c = light->lightColours[i];
      m.Vec3(u.modelLightColor[i], c[0], c[1], c[2]);
    }
    m.Int(u.numModelLights, n);
  } else {
    m.Int(u.numModelLights, 0);
  }

  const float white[4] = {1, 1, 1, 1};
  const float* colour = a.colour ? a.colour : white;
  m.Vec4(u.objColor, colour[0], colour[1], colour[2], colour[3]);

  // Additive draws get no fog: their output is added to the picture, so fog colour in it would
  // brighten what lies behind.
  const bool fog = a.fog && a.fog->enabled && a.fogCameraPosition && a.style != kModelAdditive;
  if (fog) {
    m.Int(u.fogEnable, 1);
    m.Vec3(u.fogColor, a.fog->colour[0], a.fog->colour[1], a.fog->colour[2]);
    m.Float(u.fogNear, a.fog->nearZ);
    m.Float(u.fogFar, a.fog->farZ);
    m.Vec3(u.fogCamPos, a.fogCameraPosition->x, a.fogCameraPosition->y, a.fogCameraPosition->z);
    m.Float(u.fogDistScale, 1.0f);
  } else {
    m.Int(u.fogEnable, 0);
  }

  // Any style not listed here counts as opaque, in line with the default case below.
  const bool opaque = a.style != kModelAdditive && a.style != kModelMultiply && a.style != kModelAlpha;
  switch (a.style) {
    case kModelAdditive:
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_ONE, GL_ONE);
      break;
    case kModelMultiply:
      gl.Enable(GL_BLEND);
      // The result is source times destination, so white leaves the picture unchanged and black
      // darkens it fully.
      gl.BlendFunc(GL_DST_COLOR, GL_ZERO);
      break;
    case kModelAlpha:
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    default:
      gl.Disable(GL_BLEND);
      break;
  }
  // Blended styles still test depth but do not write it, so they do not hide things drawn after
  // them.
  gl.DepthMask(opaque ? GL_TRUE : GL_FALSE);

  // Batches may switch blending themselves only in a plain opaque draw; other styles keep the
  // blend mode set above for the whole model.
  const bool translucent_switch = a.style == kModelOpaque && !env;
  // Starts false to match the opaque state just set. The GL calls below run only when a batch
  // differs from the one before it.
  bool translucent_on = false;
  bool switches_on = false;
  float bones[kModelMaxPalette * 16];
  // Kept between draws so that their memory is reused and not allocated for each batch.
  thread_local std::vector<GLint> firsts;
  thread_local std::vector<GLsizei> counts;
  for (const ModelPieceBatch& b : pieces_) {
    // Skipped before any state changes, so the trackers above still describe what GL holds.
    if (b.hidden || b.suppressed) continue;
    if (translucent_switch && b.translucent != translucent_on) {
      translucent_on = b.translucent;
      if (translucent_on) {
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.DepthMask(GL_FALSE);
      } else {
        gl.Disable(GL_BLEND);
        gl.DepthMask(GL_TRUE);
      }
    }
    if (has_texture_switches_) {
      const bool has = b.switches.unlit || b.switches.noFog;
      if (has) {
        // A batch can turn lighting or fog off but not on: the values chosen for the whole draw
        // remain the upper limit.
        m.Int(u.lit, lit && !b.switches.unlit ? 1 : 0);
        m.Int(u.fogEnable, fog && !b.switches.noFog ? 1 : 0);
        switches_on = true;
      } else if (switches_on) {
        // The first batch without switches restores the draw's own values; later ones need no work
        // until a switch appears again.
        m.Int(u.lit, lit);
        m.Int(u.fogEnable, fog ? 1 : 0);
        switches_on = false;
      }
    }
    if (u.bones >= 0 && !b.palette.empty()) {
      // The cap keeps the copy inside the local bones array; palette entries past it are not
      // uploaded.
      const size_t n = std::min<size_t>(b.palette.size(), kModelMaxPalette);
      for (size_t i = 0; i < n; ++i) {
        // Matrix i in the upload is the node named by palette entry i. With palette {7, 2}, slot 0
        // receives node 7 and slot 1 node 2.
        int node = b.palette[i];
        // A node number past the last one falls back to node 0, so the lookup stays in range at
        // the upper end.
        if (node > kModelMaxNodes - 1) node = 0;
        const RowMat4* m = &skinning_[static_cast<size_t>(node)];
        for (int k = 0; k < 2; ++k) {
          const ModelNodePin& pin = pins_[static_cast<size_t>(k)];
          // A pin that matches this node replaces its skinning matrix with the collapse matrix,
          // unless the pin places the node or is limited to hand pieces and this batch is not one.
          // If both pins match, the second wins.
          if (pin.node >= 0 && pin.node == node && (!pin.handPiecesOnly || b.handPiece) && !pin.placeNode)
            m = &collapse_[static_cast<size_t>(k)];
        }
        std::memcpy(bones + 16 * i, m->data(), sizeof(float) * 16);
      }
      // Row-major on the CPU: GL transposes.
      gl.UniformMatrix4fv(u.bones, static_cast<GLsizei>(n), GL_TRUE, bones);
    }
    float alpha_ref = 0;
    // A batch's own reference takes priority and is scaled from 0-255 to 0-1: 64 gives about
    // 0.251. Without one, the threshold is about 0.502 or 0, depending on alphaTestAtHalf.
    if (b.alphaRef >= 1)
      alpha_ref = static_cast<float>(b.alphaRef) / 255.0f;
    else if (alphaTestAtHalf)
      alpha_ref = 128.0f / 255.0f;
    m.Float(u.alphaRef, alpha_ref);
    if (b.texture) {
      uint32_t texture = b.texture;
      const std::vector<uint32_t>* frames = SkinFrames(b.textureIndex);
      if (frames && frames->size() >= 2) {
        // Skins advance 20 frames a second on the shared clock, so models with the same frames
        // stay in step. At 1.23 seconds the frame number is floor(24.6) = 24, which in a list of 3
        // picks entry 0.
        const auto frame = static_cast<uint64_t>(std::floor(ModelClockSeconds() * 20.0));
        texture = (*frames)[frame % frames->size()];
      }
      gl.BindTextureUnit(0, texture);
      m.Int(u.useTexture, 1);
    } else {
      m.Int(u.useTexture, 0);
      // A batch without a texture is given solid magenta, which makes it easy to spot.
      m.Vec4(u.color, 1, 0, 1, 1);
    }
    if (s.detailEnabled && a.detail && b.detail.texture) {
      // Three modes share this uniform: 0 is no detail, 1 adds signed, 2 is the other blend.
      m.Int(u.detailOn, s.detailAddSigned ? 1 : 2);
      // The pass-wide scale multiplies the batch's own: 2 with (4, 8) gives (8, 16).
      m.Vec2(u.detailScale, s.detailScale * b.detail.scaleU, s.detailScale * b.detail.scaleV);
      gl.BindTextureUnit(10, b.detail.texture);
    } else {
      m.Int(u.detailOn, 0);
      gl.BindTextureUnit(10, drev::render::DefaultGreyTexture());
    }
    gl.BindVertexArray(b.vertexArray);
    // With pieces hidden, only the listed vertex ranges are drawn. With nothing hidden, one
    // contiguous range is enough, which is cheaper.
    if (!MaskEmpty(hidden_)) {
      const std::vector<VertexRange>& ranges = b.useArmFree ? b.armFreeVisibleRanges : b.visibleRanges;
      // Everything in this batch is hidden. Leaving here is fine for the next batch, as the
      // trackers were updated along with the GL state.
      if (ranges.empty()) continue;
      firsts.clear();
      counts.clear();
      for (const VertexRange& r : ranges) {
        firsts.push_back(r.first);
        counts.push_back(r.count);
      }
      // One call draws all ranges, so the two arrays must have the same length and order.
      gl.MultiDrawArrays(GL_TRIANGLES, firsts.data(), counts.data(), static_cast<GLsizei>(ranges.size()));
    } else if (b.useArmFree) {
      // The arm-free vertices are a separate range of the same vertex array, so no rebinding is
      // needed.
      gl.DrawArrays(GL_TRIANGLES, b.armFreeFirst, b.armFreeCount);
    } else {
      gl.DrawArrays(GL_TRIANGLES, 0, b.vertexCount);
    }
  }
  // Later code gets no vertex array, blending off and depth writes on, whatever the last batch
  // used. Depth writes matter most, since a depth clear does nothing while they are masked.
  gl.BindVertexArray(0);
  gl.Disable(GL_BLEND);
  gl.DepthMask(GL_TRUE);
  if (cull_back_faces_) gl.Disable(GL_CULL_FACE);
}

}  // namespace drev::engine
