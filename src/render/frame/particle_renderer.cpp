/*
 * Draws camera-facing particles, loose triangle lists and water surfaces from vertex lists built
 * on the CPU. Between BeginFrame and EndFrame, consecutive triangle draws with the same texture,
 * blend, depth test and matrix collect in one batch, which Flush sends through DrawList; outside a
 * frame each draw goes out at once. Water is not batched: it flushes the open batch first, so
 * submission order is kept. Programs, buffers and the white fallback texture are made on first
 * use. Fog, brightness, multiview matrices and depth parameters are stored by the setters and read
 * when a draw is issued, so they must be set before that point.
 */
#include "render/frame/particle_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/sampler_units.h"
#include "render/core/shader_preamble.h"
#include "render/core/water_noise.h"
#include "render/frame/object_programs.h"
#include "render/frame/list_room.h"

namespace drev::engine {

using drev::render::GL;
using drev::render::ShaderProgram;

namespace {

// A vertex array over one buffer: (location, float count) attributes in order.
uint32_t MakeVertexArray(uint32_t buffer, std::initializer_list<std::pair<GLuint, GLint>> attribs, GLsizei stride) {
  const auto& gl = GL();
  GLuint vao = 0;
  gl.CreateVertexArrays(1, &vao);
  gl.VertexArrayVertexBuffer(vao, 0, buffer, 0, stride);
  GLuint offset = 0;
  for (const auto& [location, size] : attribs) {
    gl.EnableVertexArrayAttrib(vao, location);
    gl.VertexArrayAttribFormat(vao, location, size, GL_FLOAT, GL_FALSE, offset);
    gl.VertexArrayAttribBinding(vao, location, 0);
    offset += static_cast<GLuint>(size) * sizeof(float);
  }
  return vao;
}

// Replaces the whole store on each call, so the driver can hand out fresh memory instead of
// waiting for a draw that still reads the old contents.
void Upload(uint32_t buffer, const float* data, uint64_t floats) {
  GL().NamedBufferData(buffer, static_cast<GLsizeiptr>(floats * sizeof(float)), data, GL_STREAM_DRAW);
}

// Vertex counts from effect data are clamped here, once, in 64 bits.
int ClampVertexCount(int count) {
  static bool said = false;
  if (static_cast<uint64_t>(count) <= kParticleMaxDrawVertices) return count;
  if (!said) {
    said = true;
    LogMessage(1, "ParticleRenderer: a draw of %d vertices is cut to %llu", count,
               static_cast<unsigned long long>(kParticleMaxDrawVertices));
  }
  return static_cast<int>(kParticleMaxDrawVertices);
}

}  // namespace

// Sets the blend state alone; depth state belongs to the caller. Multiply gives source times
// destination, so 0.5 over 0.8 leaves 0.4. Alpha-tested effects fall to the default and still
// blend, while cut-out ones replace the pixel.
void SetParticleBlend(uint8_t kind) {
  const auto& gl = GL();
  switch (kind) {
    case kBlendAdditiveAlpha:
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case kBlendAdditive:
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_ONE, GL_ONE);
      break;
    case kBlendMultiply:
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_DST_COLOR, GL_ZERO);
      break;
    case kBlendOpaque:
    case kBlendCutOut:
      gl.Disable(GL_BLEND);
      break;
    default:
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
}

float ParticleAlphaRef(uint8_t kind) { return kind == kBlendAlphaTested ? 0.03f : kind == kBlendCutOut ? 0.5f : 0.0f; }

// Appends two triangles, six vertices of nine floats each: position, texture coordinates, colour.
// w and h are half extents along r and u, so with a unit r and w = 2 the quad is 4 wide; longer
// axes scale it further. The top edge takes uv[1] and the bottom edge uv[3], so v runs downwards.
void AppendBillboard(std::vector<float>& out, const KRVector& c, const KRVector& r, const KRVector& u, float w, float h,
                     const float uv[4], const float colour[4]) {
  const float ua = uv[0], va = uv[1], ub = uv[2], vb = uv[3];
  auto corner = [&](float sr, float su, float tu, float tv) {
    out.push_back(c.x + r.x * w * sr + u.x * h * su);
    out.push_back(c.y + r.y * w * sr + u.y * h * su);
    out.push_back(c.z + r.z * w * sr + u.z * h * su);
    out.push_back(tu);
    out.push_back(tv);
    out.insert(out.end(), colour, colour + 4);
  };
  corner(-1, -1, ua, vb);
  corner(1, -1, ub, vb);
  corner(1, 1, ub, va);
  corner(1, 1, ub, va);
  corner(-1, 1, ua, va);
  corner(-1, -1, ua, vb);
}

ParticleRenderer::ParticleRenderer() = default;

ParticleRenderer::~ParticleRenderer() {
  // After Release these are all empty and nothing happens here; otherwise the deletion needs the
  // GL thread and a live context.
  if (vertex_array_ || water_array_ || program_.Valid() || water_.Valid()) Release();
}

// Looks the locations up once per program and keys them by its id, so later draws skip the string
// queries.
void ParticleRenderer::ResolveParticleTable(ShaderProgram& p, ParticleTable& t) {
  if (!p.Valid() || t.program == p.Program()) return;
  t.program = p.Program();
  t.viewProjection = p.UniformLocation("u_ViewProjection[0]");
  // The multiview program is fed an array of two matrices, found under the "[0]" name; a plain
  // uniform is found by the second lookup.
  if (t.viewProjection < 0) t.viewProjection = p.UniformLocation("u_ViewProjection");
  t.texture = p.UniformLocation("u_Texture");
  t.alphaRef = p.UniformLocation("u_AlphaRef");
  t.fogEnable = p.UniformLocation("u_FogEnable");
  t.fogColor = p.UniformLocation("u_FogColor");
  t.fogNear = p.UniformLocation("u_FogNear");
  t.fogFar = p.UniformLocation("u_FogFar");
  t.fogCamPos = p.UniformLocation("u_FogCamPos");
  t.fogDistScale = p.UniformLocation("u_FogDistScale");
  t.brightnessBias = p.UniformLocation("u_BrightnessBias");
  t.multiplyBlend = p.UniformLocation("u_MultiplyBlend");
}

void ParticleRenderer::EnsurePrograms() {
  if (programs_ready_) return;
  // Set before the work, so a program that failed to build is not tried again on each draw.
  // DrawList then returns early while the program is invalid.
  programs_ready_ = true;
  drev::render::AssertRenderThread("ParticleRenderer::EnsurePrograms");
  program_.Adopt(TakeObjectProgram("particle", false));
  if (!program_.Valid()) LogMessage(2, "ParticleRenderer shader compile failed");
  if (drev::render::HasMultiview2()) program_mv_.Adopt(TakeObjectProgram("particle", true));
  const auto& gl = GL();
  gl.CreateBuffers(1, &vertex_buffer_);
  vertex_array_ = MakeVertexArray(vertex_buffer_, {{0, 3}, {1, 2}, {2, 4}}, kParticleVertexFloats * sizeof(float));
  // One opaque white texel, bound wherever a draw has no texture of its own, so the sampler reads
  // 1 in each channel.
  gl.CreateTextures(GL_TEXTURE_2D, 1, &white_);
  gl.TextureStorage2D(white_, 1, GL_RGBA8, 1, 1);
  const uint8_t white[4] = {255, 255, 255, 255};
  gl.TextureSubImage2D(white_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
  gl.TextureParameteri(white_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TextureParameteri(white_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void ParticleRenderer::EnsureWaterPrograms() {
  if (water_ready_) return;
  water_ready_ = true;
  // Water needs white_ from here for its missing textures, and a water draw may be the first draw
  // of all.
  EnsurePrograms();
  water_.Adopt(TakeObjectProgram("water", false));
  if (!water_.Valid())
    LogMessage(2, "ParticleRenderer water shader compile failed");
  else
    drev::render::ApplySamplerUnits(water_, drev::render::WaterSamplerUnits());
  if (drev::render::HasMultiview2()) {
    water_mv_.Adopt(TakeObjectProgram("water", true));
    if (water_mv_.Valid()) {
      drev::render::ApplySamplerUnits(water_mv_, drev::render::WaterSamplerUnits());
      // SetMultiview uploads the matrices to programs that exist at that time. A water program
      // built later missed that upload and gets the stored pair now.
      if (multiview_) water_mv_.SetMat4Array("u_ViewProjection", 2, eye_vp_[0].data());
    }
  }
  GL().CreateBuffers(1, &water_buffer_);
  water_array_ =
      MakeVertexArray(water_buffer_, {{0, 3}, {1, 2}, {2, 4}, {3, 3}}, kWaterVertexFloats * sizeof(float));
}

// Works for both location tables because they use the same field names. With fog off, the other
// fog uniforms keep their old values behind the zero switch.
template <typename Table>
void ParticleRenderer::SetFogAndBrightness(ShaderProgram& p, const Table& t, bool fog) const {
  if (fog) {
    p.SetInt(t.fogEnable, 1);
    p.SetVec3(t.fogColor, fog_colour_[0], fog_colour_[1], fog_colour_[2]);
    p.SetFloat(t.fogNear, fog_near_);
    p.SetFloat(t.fogFar, fog_far_);
    p.SetVec3(t.fogCamPos, fog_camera_[0], fog_camera_[1], fog_camera_[2]);
    p.SetFloat(t.fogDistScale, 1.0f);
  } else {
    p.SetInt(t.fogEnable, 0);
  }
  // The shader gets an offset from neutral: brightness 1 gives 0, and 1.25 gives 0.25.
  p.SetFloat(t.brightnessBias, brightness_ - 1.0f);
}

// Starts collecting and drops whatever an unfinished batch still held. clear() keeps the capacity,
// so the reserve below costs something on the first frame and after Release.
void ParticleRenderer::BeginFrame() {
  batching_ = true;
  batch_open_ = false;
  batch_.clear();
  submitted_ = 0;
  // The batch and the particles' vertex list have room for a few effects from the first pass
  // on (a batch grown by insertion alone allocated again at each larger burst of play), and
  // double past it.
  const size_t room = kParticleRoom * 6 * kParticleVertexFloats;
  if (batch_.capacity() < room) batch_.reserve(room);
  if (scratch_.capacity() < room) scratch_.reserve(room);
}

void ParticleRenderer::EndFrame() {
  if (batching_) {
    // Must come while the last batch is still open; the flags are cleared afterwards.
    Flush();
    if (batches_drawn_ != 0) {
      const auto& gl = GL();
      // DrawList leaves depth writes off after a depth-tested batch, and a depth clear under that
      // mask would do nothing.
      gl.DepthMask(GL_TRUE);
      gl.Disable(GL_BLEND);
      gl.Disable(GL_DEPTH_TEST);
      gl.UseProgram(0);
      gl.BindTextureUnit(0, 0);
    }
    submitted_last_ = submitted_;
  }
  batching_ = false;
  batch_open_ = false;
}

// Draws the open batch with the key stored when it was opened, then closes it. An empty or closed
// batch draws nothing, so calling it at any time is harmless.
void ParticleRenderer::Flush() {
  if (batch_open_ && !batch_.empty()) {
    DrawList(batch_texture_, batch_vp_.data(), batch_.data(), static_cast<int>(batch_.size() / kParticleVertexFloats),
             batch_blend_, batch_depth_);
    ++batches_drawn_;
  }
  batch_.clear();
  batch_open_ = false;
}

// The common entry for triangles. Outside a frame it draws at once and restores depth writes,
// blending and the vertex array. Inside a frame it copies the vertices into the batch, so the
// caller may reuse its list as soon as this returns; DrawParticles and DrawBillboard rely on that
// for scratch_.
void ParticleRenderer::AddTriangles(uint32_t texture, const float* vp, const float* vertices, int count, uint8_t blend,
                                    bool depth_test) {
  EnsurePrograms();
  count = ClampVertexCount(count);
  if (!batching_) {
    DrawList(texture, vp, vertices, count, blend, depth_test);
    const auto& gl = GL();
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_BLEND);
    gl.BindVertexArray(0);
    return;
  }
  ++submitted_;
  // A batch is one draw with one view-projection: a draw for another view (a mirror, a
  // panel, the other eye) starts a batch of its own.
  const bool same = batch_open_ && batch_texture_ == texture && batch_blend_ == blend && batch_depth_ == depth_test &&
                    std::memcmp(batch_vp_.data(), vp, sizeof(float) * 16) == 0 &&
                    batch_.size() / kParticleVertexFloats + static_cast<uint64_t>(count) <= kParticleMaxDrawVertices;
  if (!same) {
    Flush();
    batch_open_ = true;
    batch_texture_ = texture;
    batch_blend_ = blend;
    batch_depth_ = depth_test;
    std::memcpy(batch_vp_.data(), vp, sizeof(float) * 16);
  }
  const size_t floats = static_cast<size_t>(count) * kParticleVertexFloats;
  KeepListRoom(batch_, batch_.size() + floats);
  batch_.insert(batch_.end(), vertices, vertices + floats);
}

// Uploads one list and draws it with full state, relying on nothing a previous draw left except
// the depth mask when the depth test is off. Restoring state is left to AddTriangles,
// DrawTriangles or EndFrame.
void ParticleRenderer::DrawList(uint32_t texture, const float* vp, const float* vertices, int count, uint8_t blend,
                                bool depth_test) {
  const auto& gl = GL();
  ShaderProgram& p = multiview_ && program_mv_.Valid() ? program_mv_ : program_;
  if (!p.Valid()) return;
  ParticleTable& t = &p == &program_mv_ ? table_mv_ : table_;
  ResolveParticleTable(p, t);
  gl.BindVertexArray(vertex_array_);
  Upload(vertex_buffer_, vertices, uint64_t(count) * kParticleVertexFloats);
  p.Use();
  // The multiview program holds both eyes' matrices from SetMultiview, so vp is not used for it.
  if (&p == &program_) p.SetMat4(t.viewProjection, vp);
  gl.BindTextureUnit(0, texture ? texture : white_);
  p.SetInt(t.texture, 0);
  p.SetFloat(t.alphaRef, ParticleAlphaRef(blend));
  // Additive effects skip fog: a colour mixed towards the fog colour would be added to the target
  // and brighten the distance instead of fading.
  SetFogAndBrightness(p, t, fog_on_ && blend != kBlendAdditiveAlpha && blend != kBlendAdditive);
  gl.Disable(GL_CULL_FACE);
  p.SetInt(t.multiplyBlend, blend == kBlendMultiply ? 1 : 0);
  SetParticleBlend(blend);
  if (depth_test) {
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    // Particles are hidden by nearer geometry but write no depth, so overlapping ones do not cut
    // each other out. In the other branch the mask does not matter, as GL writes no depth while
    // the test is disabled.
    gl.DepthMask(GL_FALSE);
  } else {
    gl.Disable(GL_DEPTH_TEST);
  }
  gl.DrawArrays(GL_TRIANGLES, 0, count);
}

void ParticleRenderer::DrawTriangles(uint32_t texture, const float* vp, const float* vertices, int count, uint8_t blend,
                                     bool depth_test) {
  // Fewer than three vertices make no triangle. Past this check the count is positive, as
  // ClampVertexCount needs.
  if (!vertices || !vp || count < 3) return;
  AddTriangles(texture, vp, vertices, count, blend, depth_test);
  if (!batching_) {
    const auto& gl = GL();
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.UseProgram(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindTextureUnit(0, 0);
  }
}

void ParticleRenderer::DrawParticles(uint32_t texture, const float* vp, const KRVector& right, const KRVector& up,
                                     const SnapshotParticle* particles, int count, uint8_t blend) {
  if (!particles || count <= 0 || !vp) return;
  // The limit is taken in whole quads, so a cut never leaves half a particle and n * 6 passes
  // ClampVertexCount unchanged.
  const uint64_t cap = kParticleMaxDrawVertices / 6;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), cap));
  scratch_.clear();
  // Grown by doubling from a few effects' room: a room of exactly this system's particles
  // made every larger system of a growing effect allocate again.
  const size_t needed = std::max(n, kParticleRoom) * 6 * kParticleVertexFloats;
  KeepListRoom(scratch_, needed);
  static const float kFullUv[4] = {0, 0, 1, 1};
  for (size_t i = 0; i < n; ++i) {
    const SnapshotParticle& q = particles[i];
    const float colour[4] = {q.r, q.g, q.b, q.a};
    // size is the full edge length and AppendBillboard wants half of it: size 3 reaches 1.5 to
    // each side of the centre.
    const float half = q.size * 0.5f;
    AppendBillboard(scratch_, q.position, right, up, half, half, kFullUv, colour);
  }
  AddTriangles(texture, vp, scratch_.data(), static_cast<int>(n * 6), blend, true);
}

// One quad through the same path as DrawParticles, but half_w and half_h are already half extents
// and are not halved again.
void ParticleRenderer::DrawBillboard(uint32_t texture, const float* vp, const KRVector& right, const KRVector& up,
                                     const KRVector& centre, float half_w, float half_h, float r, float g, float b,
                                     float a, uint8_t blend) {
  if (!vp) return;
  scratch_.clear();
  static const float kFullUv[4] = {0, 0, 1, 1};
  const float colour[4] = {r, g, b, a};
  AppendBillboard(scratch_, centre, right, up, half_w, half_h, kFullUv, colour);
  AddTriangles(texture, vp, scratch_.data(), 6, blend, true);
}

void ParticleRenderer::ResolveWaterTable(ShaderProgram& p, WaterTable& t) {
  if (!p.Valid() || t.program == p.Program()) return;
  // Reset as a whole, so that no location of an earlier program survives next to the new ones.
  t = WaterTable{};
  t.program = p.Program();
  auto loc = [&](const char* a, const char* b = nullptr) {
    int32_t l = p.UniformLocation(a);
    if (l < 0 && b) l = p.UniformLocation(b);
    return l;
  };
  t.viewProjection = loc("u_ViewProjection[0]", "u_ViewProjection");
  t.camPos0 = loc("u_CamPos[0]", "u_CamPos");
  // No second name: a single-view program has no second camera, and the location is written in
  // multiview draws alone.
  t.camPos1 = loc("u_CamPos[1]");
  t.texture = loc("u_Texture");
  t.envMap = loc("u_EnvMap");
  t.envOn = loc("u_EnvOn");
  t.reflectWeight = loc("u_ReflectWeight");
  t.sunDir = loc("u_SunDir");
  t.sunColor = loc("u_SunColor");
  t.specStrength = loc("u_SpecStrength");
  t.shininess = loc("u_Shininess");
  t.time = loc("u_Time");
  t.numRipples = loc("u_NumRipples");
  char name[32];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(name, sizeof name, "u_Ripple[%d]", i);
    t.ripple[i] = loc(name);
  }
  for (int i = 0; i < 3; ++i) {
    std::snprintf(name, sizeof name, "u_WaterNoise[%d]", i);
    t.waterNoise[i] = loc(name);
  }
  t.fogEnable = loc("u_FogEnable");
  t.fogColor = loc("u_FogColor");
  t.fogNear = loc("u_FogNear");
  t.fogFar = loc("u_FogFar");
  t.fogCamPos = loc("u_FogCamPos");
  t.fogDistScale = loc("u_FogDistScale");
  t.brightnessBias = loc("u_BrightnessBias");
  t.numLights = loc("u_NumLights");
  for (int i = 0; i < 4; ++i) {
    std::snprintf(name, sizeof name, "u_LightPosRad[%d]", i);
    t.lightPosRad[i] = loc(name);
    std::snprintf(name, sizeof name, "u_LightColor[%d]", i);
    t.lightColor[i] = loc(name);
  }
  t.glintStrength = loc("u_GlintStrength");
  t.glintShininess = loc("u_GlintShininess");
  t.additive = loc("u_Additive");
  t.reflOn = loc("u_ReflOn");
  t.reflMap = loc("u_ReflMap");
  t.reflDistort = loc("u_ReflDistort");
  t.depthParams0 = loc("u_DepthParams[0]", "u_DepthParams");
  t.depthParams1 = loc("u_DepthParams[1]");
  t.refractOn = loc("u_RefractOn");
  t.sceneColor = loc("u_SceneColor");
  t.sceneDepth = loc("u_SceneDepth");
  t.refractStrength = loc("u_RefractStrength");
  t.absorbDist = loc("u_AbsorbDistKR");
  t.edgeFade = loc("u_EdgeFadeKR");
  t.invViewProj0 = loc("u_InvViewProj[0]");
  t.invViewProj1 = loc("u_InvViewProj[1]");
  t.planeY = loc("u_PlaneY");
  t.sheenMin = loc("u_SheenMin");
  t.sheetOn = loc("u_SheetOn");
  t.sheet = loc("u_Sheet");
  t.sheetColor = loc("u_SheetColor");
  t.sheetUvScale = loc("u_SheetUvScale");
}

// Draws one water surface at once, even inside a frame, and leaves depth writes on, blending off
// and units 0 to 5 empty. A batch opened afterwards sets its own state again in DrawList.
void ParticleRenderer::DrawWaterSurface(const WaterMaterial& m, const float* vp, const float* vertices, int count,
                                        uint8_t blend) {
  if (!vertices || !vp || count < 3) return;
  // Effects submitted earlier must reach the target first, or the water would be drawn beneath
  // them.
  if (batching_) Flush();
  EnsureWaterPrograms();
  count = ClampVertexCount(count);
  const bool mv = multiview_ && water_mv_.Valid();
  ShaderProgram& p = mv ? water_mv_ : water_;
  if (!p.Valid()) return;
  WaterTable& t = mv ? water_table_mv_ : water_table_;
  const auto& gl = GL();
  gl.BindVertexArray(water_array_);
  Upload(water_buffer_, vertices, uint64_t(count) * kWaterVertexFloats);
  p.Use();
  ResolveWaterTable(p, t);

  p.SetVec3(t.camPos0, m.cameraPosition[0], m.cameraPosition[1], m.cameraPosition[2]);
  if (mv) {
    // Without a second eye position both views use the material's camera.
    const float* second = second_eye_set_ ? second_eye_ : m.cameraPosition;
    p.SetVec3(t.camPos1, second[0], second[1], second[2]);
  } else {
    p.SetMat4(t.viewProjection, vp);
  }

  gl.BindTextureUnit(0, m.baseTexture ? m.baseTexture : white_);
  gl.BindTextureUnit(1, m.environmentTexture ? m.environmentTexture : white_);
  p.SetInt(t.envOn, m.environmentTexture ? 1 : 0);
  gl.BindTextureUnit(2, m.reflectionTexture ? m.reflectionTexture : white_);
  p.SetInt(t.reflOn, m.reflectionTexture ? 1 : 0);
  p.SetFloat(t.reflDistort, m.reflectionDistortion);

  p.SetVec2(t.depthParams0, depth_params_[0][0], depth_params_[0][1]);
  if (mv) p.SetVec2(t.depthParams1, depth_params_[1][0], depth_params_[1][1]);
  // Refraction needs both the scene's colour and its depth; with one missing the surface is drawn
  // as an ordinary blended one. The choice also decides fog, blending and depth writes below.
  const bool refract = m.sceneColour && m.sceneDepth;
  p.SetInt(t.refractOn, refract ? 1 : 0);
  if (refract) {
    gl.BindTextureUnit(3, m.sceneColour);
    gl.BindTextureUnit(4, m.sceneDepth);
    p.SetFloat(t.refractStrength, m.refractionStrength);
    p.SetFloat(t.absorbDist, m.absorptionDistance);
    p.SetFloat(t.edgeFade, m.edgeFadeDistance);
    p.SetFloat(t.planeY, m.planeHeight);
    p.SetFloat(t.sheenMin, m.sheenMinimum);
    gl.BindTextureUnit(5, m.sheetTexture ? m.sheetTexture : white_);
    p.SetInt(t.sheetOn, m.sheetTexture ? 1 : 0);
    p.SetVec4(t.sheetColor, m.sheetColour[0], m.sheetColour[1], m.sheetColour[2], m.sheetColour[3]);
    p.SetFloat(t.sheetUvScale, m.sheetScale);
    // A singular matrix inverts to the identity.
    float inv[16];
    // The inverse must belong to the matrix that draws: the stored pair in multiview, vp
    // otherwise.
    drev::render::Mat4Invert(mv ? eye_vp_[0].data() : vp, inv);
    p.SetMat4(t.invViewProj0, inv);
    if (mv) {
      drev::render::Mat4Invert(eye_vp_[1].data(), inv);
      p.SetMat4(t.invViewProj1, inv);
    }
  }

  p.SetFloat(t.reflectWeight, m.reflectWeight);
  p.SetVec3(t.sunDir, m.sunDirection[0], m.sunDirection[1], m.sunDirection[2]);
  p.SetVec3(t.sunColor, m.sunColour[0], m.sunColour[1], m.sunColour[2]);
  p.SetFloat(t.specStrength, m.specularStrength);
  p.SetFloat(t.shininess, m.shininess);
  p.SetFloat(t.time, m.time);
  // The table has 16 ripple locations and 4 light locations, so larger counts are cut to that and
  // negative ones become 0. Array slots past the count keep old values.
  const int ripples = std::clamp(m.rippleCount, 0, 16);
  p.SetInt(t.numRipples, ripples);
  for (int i = 0; i < ripples; ++i) {
    const WaterRipple& r = m.ripples[i];
    p.SetVec4(t.ripple[i], r.x, r.z, r.birth, r.strength);
  }
  const int lights = std::clamp(m.lightCount, 0, 4);
  p.SetInt(t.numLights, lights);
  p.SetFloat(t.glintStrength, m.glintStrength);
  p.SetFloat(t.glintShininess, m.glintShininess);
  for (int i = 0; i < lights; ++i) {
    p.SetVec4(t.lightPosRad[i], m.lights[i][0], m.lights[i][1], m.lights[i][2], m.lights[i][3]);
    p.SetVec3(t.lightColor[i], m.lightColours[i][0], m.lightColours[i][1], m.lightColours[i][2]);
  }
  for (int i = 0; i < 3; ++i) {
    const auto& l = drev::render::kWaterNoiseLayers[static_cast<size_t>(i)];
    p.SetVec4(t.waterNoise[i], l.inv_cell, l.drift_x, l.drift_y, l.slope);
  }

  const bool additive = blend == kBlendAdditiveAlpha || blend == kBlendAdditive;
  p.SetInt(t.additive, additive ? 1 : 0);
  // A refracting surface is drawn with blending off and replaces the pixel, so it takes fog even
  // when its blend kind is additive. Additive water without refraction skips fog, as in DrawList.
  SetFogAndBrightness(p, t, fog_on_ && (!additive || refract));

  gl.Disable(GL_CULL_FACE);
  SetParticleBlend(refract ? static_cast<uint8_t>(kBlendOpaque) : blend);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  // A refracting surface is opaque to the blender and writes depth, so later depth-tested effects
  // behind it are hidden. Blended water leaves the depth buffer as it was.
  gl.DepthMask(refract ? GL_TRUE : GL_FALSE);
  gl.DrawArrays(GL_TRIANGLES, 0, count);
  gl.DepthMask(GL_TRUE);
  gl.Disable(GL_BLEND);
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  // A scene texture left bound here could be read and written at once if it later became the
  // render target again.
  for (GLuint unit = 0; unit <= 5; ++unit) gl.BindTextureUnit(unit, 0);
}

// vps holds two 4x4 matrices in a row, 32 floats, one per eye. They go into the programs now and
// are also kept in eye_vp_, for the water inverses and for a water program built later. With vps
// null the earlier matrices stay in use.
void ParticleRenderer::SetMultiview(bool enabled, const float* vps, const float* second_eye) {
  second_eye_set_ = enabled && second_eye;
  if (second_eye_set_) std::memcpy(second_eye_, second_eye, sizeof second_eye_);
  // Needed before the next line, which turns multiview on just when its particle program was
  // built.
  EnsurePrograms();
  multiview_ = enabled && program_mv_.Valid();
  if (multiview_ && vps) {
    std::memcpy(eye_vp_[0].data(), vps, sizeof(float) * 16);
    std::memcpy(eye_vp_[1].data(), vps + 16, sizeof(float) * 16);
    program_mv_.Use();
    program_mv_.SetMat4Array("u_ViewProjection", 2, vps);
    if (water_mv_.Valid()) {
      water_mv_.Use();
      water_mv_.SetMat4Array("u_ViewProjection", 2, vps);
    }
  }
}

void ParticleRenderer::SetFog(const SnapshotFog* fog, const float* camera) {
  // A missing camera or a range with near not below far turns fog off. Otherwise the values are
  // copied, so the pointers need not outlive the call.
  fog_on_ = fog && fog->enable && fog->nearZ < fog->farZ && camera;
  if (!fog_on_) return;
  fog_colour_[0] = fog->r;
  fog_colour_[1] = fog->g;
  fog_colour_[2] = fog->b;
  fog_near_ = fog->nearZ;
  fog_far_ = fog->farZ;
  std::memcpy(fog_camera_, camera, sizeof fog_camera_);
}

void ParticleRenderer::SetBrightness(float value) {
  if (brightness_ != value) brightness_ = value;
}

// Takes elements 10 and 14 of each eye's matrix; in a column-major projection these scale and
// shift z into clip depth. A null a keeps the old values, and a null b gives both eyes those of a.
void ParticleRenderer::SetWaterDepthParams(const float* a, const float* b) {
  if (!a) return;
  depth_params_[0][0] = a[10];
  depth_params_[0][1] = a[14];
  const float* second = b ? b : a;
  depth_params_[1][0] = second[10];
  depth_params_[1][1] = second[14];
}

// Deletes the GL objects and resets the ready flags, so a later draw builds them all again.
void ParticleRenderer::Release() {
  const auto& gl = GL();
  if (vertex_array_ || water_array_ || white_ || program_.Valid() || water_.Valid())
    drev::render::AssertRenderThread("ParticleRenderer::Release");
  if (vertex_array_) gl.DeleteVertexArrays(1, &vertex_array_);
  if (vertex_buffer_) gl.DeleteBuffers(1, &vertex_buffer_);
  if (water_array_) gl.DeleteVertexArrays(1, &water_array_);
  if (water_buffer_) gl.DeleteBuffers(1, &water_buffer_);
  if (white_) gl.DeleteTextures(1, &white_);
  vertex_array_ = vertex_buffer_ = water_array_ = water_buffer_ = white_ = 0;
  program_.Destroy();
  program_mv_.Destroy();
  water_.Destroy();
  water_mv_.Destroy();
  // The driver may give a deleted program's id to a new one, and a table still keyed by that id
  // would pass for current with stale locations.
  table_ = table_mv_ = ParticleTable{};
  water_table_ = water_table_mv_ = WaterTable{};
  programs_ready_ = water_ready_ = false;
  multiview_ = false;
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<float>().swap(scratch_);
  std::vector<float>().swap(batch_);
  batch_open_ = false;
}

}  // namespace drev::engine
