/*
 * Draws the aiming marks of a VR view as geometry in the world: a line crosshair or an icon at the
 * aim point, a camera visor held in front of the eye, and the scope picture on a quad at the gun's
 * anchor. The snapshot's reticleKind chooses among the first three; a missing icon of kinds 2 to 4
 * is replaced by lines. Programs, buffers and icons are made on first use on the render thread,
 * and a failed attempt is remembered until Release. The draw methods share one textured quad and
 * its program.
 */
#include "render/frame/vr_reticle.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "engine/server/interface/kr_math.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/mat4.h"
#include "render/core/program_library.h"
#include "render/frame/weapon_cvars.h"

namespace drev::engine {
namespace {

// Atomic, so that one thread can set the loader while the render thread reads it.
std::atomic<HudIconLoader> g_icon_loader{nullptr};

// Indexed by reticle kind. Kinds 0 and 1 have no icon, and the range check in EnsureHudIconTexture
// keeps their null names from the loader.
const char* const kIconFiles[7] = {nullptr,
                                   nullptr,
                                   "StatBar\\Art\\Activate.pcx",
                                   "StatBar\\Art\\ActivateGadget.pcx",
                                   "StatBar\\Art\\Innocent.pcx",
                                   "StatBar\\Spr\\Camera1.spr",
                                   "StatBar\\Spr\\Camera2.spr"};

// A zero vector comes back unchanged instead of being divided by zero.
KRVector Normalised(const KRVector& v) {
  const float l = VectorMagnitude(v);
  return l > 0.0f ? v * (1.0f / l) : v;
}

}  // namespace

// The bits are those BuildLineCrosshair tests: 1, 2, 4 and 8 are the left, right, upper and lower
// arms, 16 to 128 the ticks across them, 256 the dot, 512 and 1024 arms that start at the centre.
// So 271 = 256 + 15 is four arms with a dot, and 1075 = 1024 + 32 + 16 + 2 + 1 is both side arms
// with their ticks above a full lower post.
uint32_t CrosshairStyleFlags(int style) {
  switch (style) {
    case 1: return 255;
    case 2: return 271;
    case 3: return 1075;
    case 4: return 256;
    case 5: return 1536;
    default: return 15;
  }
}

void BillboardAxesFromView(const float view[16], KRVector* right, KRVector* up) {
  // The view's rows (column-major storage: row r is view[r], view[4 + r], view[8 + r]).
  const KRVector vr{view[0], view[4], view[8]}, vu{view[1], view[5], view[9]}, vb{view[2], view[6], view[10]};
  // The third row points from the scene back to the viewer.
  const KRVector F = Normalised(vb);
  // Taking out of world up its part along F keeps the mark upright when the head rolls.
  KRVector U = KRVector{0, 1, 0} - F * VectorDot(KRVector{0, 1, 0}, F);
  // Looking straight up or down, F is parallel to world up and nothing is left of U, so world Z
  // takes its place.
  if (VectorMagnitude(U) < 1e-4f) U = KRVector{0, 0, 1} - F * VectorDot(KRVector{0, 0, 1}, F);
  const KRVector R0 = Normalised(VectorCross(U, F));
  *up = Normalised(VectorCross(F, R0));
  // A view that mirrors the scene has right x up pointing against F; turning the right axis round
  // keeps icons from appearing mirrored.
  const bool left_handed = VectorDot(VectorCross(vr, vu), F) < 0.0f;
  *right = left_handed ? R0 * -1.0f : R0;
}

// One bar as two triangles, six vertices: it runs from `from` to `to` along a and reaches `half`
// to either side along b.
void AppendReticleBar(const KRVector& a, const KRVector& b, float from, float to, float half, const float colour[3],
                      const KRVector& centre, std::vector<ReticleVertex>& out) {
  const KRVector p0 = centre + a * from - b * half, p1 = centre + a * to - b * half;
  const KRVector p2 = centre + a * to + b * half, p3 = centre + a * from + b * half;
  for (const KRVector* p : {&p0, &p1, &p2, &p0, &p2, &p3})
    out.push_back({p->x, p->y, p->z, colour[0], colour[1], colour[2]});
}

ReticleMeasure MeasureReticle(const KRVector& aim, const KRVector& eye) {
  ReticleMeasure m;
  const float distance = VectorMagnitude(aim - eye);
  // Written as a negation so that a NaN distance is turned away as well as an aim point closer
  // than one unit.
  if (!(distance >= 1.0f)) return m;
  m.visible = true;
  // Moved 2% of the way to the eye, which lifts the mark off the surface aimed at.
  m.centre = aim + (eye - aim) * 0.02f;
  // Size grows with distance, so the mark looks equally large between 125 and 2000 units: at 1000
  // it is 12. Nearer it stays at 1.5, farther at 24.
  m.size = std::clamp(distance * 0.012f, 1.5f, 24.0f);
  return m;
}

void BuildLineCrosshair(const ReticleMeasure& m, const KRVector& eye, const KRVector& R, const KRVector& U,
                        float perturb, uint32_t flags, const float colour[3], std::vector<ReticleVertex>& out) {
  const float d = m.size;
  const float p = std::clamp(perturb, 0.0f, 1.0f);
  const float w = 0.07f * d;
  // Spread opens the gap in the middle and pushes the arms outward with it. For d = 10 the arms
  // run from 4.2 to 11.5 at perturb 0, and from 14 to 21.3 at perturb 1.
  const float g = (0.98f * p + 0.42f) * d;
  const float h = g + 0.73f * d;
  // The ticks slide along the arms: at perturb 0 they sit on the inner end, at 1 on the outer end.
  const float t = g + (h - g) * perturb;
  static const float kBlack[3] = {0, 0, 0};
  const KRVector towards = eye - m.centre;
  // The black outline goes in first, then the same bars in colour. Both passes must append equally
  // many vertices, because DrawVrReticle splits the buffer in the middle to draw them separately.
  for (int pass = 0; pass < 2; ++pass) {
    const bool outline = pass == 0;
    const float* c = outline ? kBlack : colour;
    // The coloured bars sit 0.4% of the distance nearer to the eye, so they do not fight with the
    // outline for the same depth.
    const KRVector centre = outline ? m.centre : m.centre + Normalised(towards) * (0.004f * VectorMagnitude(towards));
    const float arm = outline ? 2 * w : w;
    const float end = outline ? h + 0.1f * d : h;
    const float tick = outline ? g / 2 + 0.05f * d : g / 2;
    const float dot = outline ? 1.2f * w + 0.1f * d : 1.2f * w;
    if (flags & 1) AppendReticleBar(R, U, -end, -g, arm, c, centre, out);
    if (flags & 2) AppendReticleBar(R, U, g, end, arm, c, centre, out);
    if (flags & 4) AppendReticleBar(U, R, g, end, arm, c, centre, out);
    if (flags & 8) AppendReticleBar(U, R, -end, -g, arm, c, centre, out);
    // Swapping the axes turns a bar by a quarter: ticks on the side arms stand upright, those on
    // the upper and lower arms lie flat.
    if (flags & 16) AppendReticleBar(U, R, -tick, tick, arm, c, centre - R * t, out);
    if (flags & 32) AppendReticleBar(U, R, -tick, tick, arm, c, centre + R * t, out);
    if (flags & 64) AppendReticleBar(R, U, -tick, tick, arm, c, centre + U * t, out);
    if (flags & 128) AppendReticleBar(R, U, -tick, tick, arm, c, centre - U * t, out);
    if (flags & 256) AppendReticleBar(R, U, -dot, dot, dot, c, centre, out);
    if (flags & 512) AppendReticleBar(R, U, 0, end, arm, c, centre, out);
    if (flags & 1024) AppendReticleBar(U, R, -end, 0, arm, c, centre, out);
  }
}

// A new loader does not help an icon whose load has already failed; Release has to clear that mark
// first.
void SetHudIconLoader(HudIconLoader loader) { g_icon_loader.store(loader); }
HudIconLoader GetHudIconLoader() { return g_icon_loader.load(); }

bool VrReticleRenderer::EnsurePrograms() {
  // One attempt only, so a program that fails to build is not built again on every frame. The
  // result speaks for the quad program alone; users of the line program must check line_ too.
  if (programs_tried_) return xhair_ != 0;
  programs_tried_ = true;
  drev::render::AssertRenderThread("VrReticleRenderer");
  const auto& gl = drev::render::GL();
  xhair_ = drev::render::BuildNamedProgramVariant("xhair", false);
  line_ = drev::render::BuildNamedProgramVariant("vrline", false);
  if (!xhair_) return false;
  xhair_mvp_ = gl.GetUniformLocation(xhair_, "u_mvp");
  xhair_tex_ = gl.GetUniformLocation(xhair_, "u_tex");
  xhair_tint_ = gl.GetUniformLocation(xhair_, "u_tint");
  xhair_visor_ = gl.GetUniformLocation(xhair_, "u_visor");
  xhair_disc_ = gl.GetUniformLocation(xhair_, "u_disc");
  gl.CreateVertexArrays(1, &quad_vao_);
  gl.CreateBuffers(1, &quad_vbo_);
  // Four vertices of 20 bytes: three position floats, then two texture coordinates at offset 12.
  gl.NamedBufferData(quad_vbo_, 80, nullptr, GL_STREAM_DRAW);
  gl.VertexArrayVertexBuffer(quad_vao_, 0, quad_vbo_, 0, 20);
  gl.EnableVertexArrayAttrib(quad_vao_, 0);
  gl.VertexArrayAttribFormat(quad_vao_, 0, 3, GL_FLOAT, GL_FALSE, 0);
  gl.VertexArrayAttribBinding(quad_vao_, 0, 0);
  gl.EnableVertexArrayAttrib(quad_vao_, 1);
  gl.VertexArrayAttribFormat(quad_vao_, 1, 2, GL_FLOAT, GL_FALSE, 12);
  gl.VertexArrayAttribBinding(quad_vao_, 1, 0);
  if (line_) {
    line_mvp_ = gl.GetUniformLocation(line_, "u_mvp");
    line_alpha_ = gl.GetUniformLocation(line_, "u_alpha");
    gl.CreateVertexArrays(1, &line_vao_);
    gl.CreateBuffers(1, &line_vbo_);
    // The buffer is still empty here; DrawVrReticle fills it anew for each line crosshair.
    gl.VertexArrayVertexBuffer(line_vao_, 0, line_vbo_, 0, sizeof(ReticleVertex));
    gl.EnableVertexArrayAttrib(line_vao_, 0);
    gl.VertexArrayAttribFormat(line_vao_, 0, 3, GL_FLOAT, GL_FALSE, 0);
    gl.VertexArrayAttribBinding(line_vao_, 0, 0);
    gl.EnableVertexArrayAttrib(line_vao_, 1);
    gl.VertexArrayAttribFormat(line_vao_, 1, 3, GL_FLOAT, GL_FALSE, 12);
    gl.VertexArrayAttribBinding(line_vao_, 1, 0);
  }
  return true;
}

bool VrReticleRenderer::EnsureHudIconTexture(int kind) {
  // Success also promises that the quad program and its buffers exist, so callers can draw at
  // once.
  if (kind < 2 || kind > 6 || !EnsurePrograms()) return false;
  if (icons_[kind]) return true;
  if (icon_tried_[kind]) return false;
  // Marked before loading, so a missing file is looked for and logged once, not on every frame.
  icon_tried_[kind] = true;
  std::vector<uint8_t> rgba;
  int32_t w = 0, h = 0;
  const HudIconLoader loader = g_icon_loader.load();
  const bool sprite = kind >= 5;
  // The byte count is checked because the upload below reads w x h x 4 bytes, whatever the vector
  // really holds.
  if (!loader || !loader(kIconFiles[kind], &rgba, &w, &h) || w <= 0 || h <= 0 ||
      rgba.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    if (sprite) {
      LogMessage(1, "F820: %s load failed \xE2\x80\x94 the camera visor falls back to the tinted cross", kIconFiles[kind]);
    } else {
      LogMessage(1, "F595: %s load failed \xE2\x80\x94 this VR crosshair mode falls back to the tinted cross",
                 kIconFiles[kind]);
    }
    return false;
  }
  const auto& gl = drev::render::GL();
  gl.CreateTextures(GL_TEXTURE_2D, 1, &icons_[kind]);
  gl.TextureStorage2D(icons_[kind], 1, GL_RGBA8, w, h);
  gl.TextureSubImage2D(icons_[kind], 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  gl.TextureParameteri(icons_[kind], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TextureParameteri(icons_[kind], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TextureParameteri(icons_[kind], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TextureParameteri(icons_[kind], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  icon_w_[kind] = w;
  icon_h_[kind] = h;
  return true;
}

// The caller sets the program, uniforms and texture. Icons have their first row at the top; lens
// pictures are drawn with flip_v, which puts v = 0 at the bottom edge.
void VrReticleRenderer::DrawQuad(const KRVector& c, const KRVector& R, const KRVector& U, float hw, float hh,
                                 bool flip_v) {
  const auto& gl = drev::render::GL();
  const KRVector tl = c - R * hw + U * hh, tr = c + R * hw + U * hh, bl = c - R * hw - U * hh,
                 br = c + R * hw - U * hh;
  const float v0 = flip_v ? 1.0f : 0.0f, v1 = flip_v ? 0.0f : 1.0f;
  const float q[20] = {tl.x, tl.y, tl.z, 0, v0, tr.x, tr.y, tr.z, 1, v0, bl.x, bl.y, bl.z, 0, v1,
                       br.x, br.y, br.z, 1, v1};
  gl.NamedBufferSubData(quad_vbo_, 0, sizeof q, q);
  gl.BindVertexArray(quad_vao_);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.BindVertexArray(0);
}

void VrReticleRenderer::DrawVrReticle(const RenderSnapshot& s, const float view[16], const float projection[16],
                                      const KRVector& eye, const CVarRegistry* registry, uint32_t sunglass_lens) {
  const int kind = s.reticleKind;
  if (kind <= 0) return;
  drev::render::AssertRenderThread("DrawVrReticle");
  const auto& gl = drev::render::GL();
  const drev::render::Mat4 vp = drev::render::Mat4Multiply(projection, view);
  KRVector R, U;
  BillboardAxesFromView(view, &R, &U);
  if (kind <= 4) {
    const ReticleMeasure m = MeasureReticle(s.reticlePoint, eye);
    if (!m.visible) return;
    if (kind >= 2 && EnsureHudIconTexture(kind)) {
      // At 1000 units the size is 12, so the icon reaches 18 units above and below the aim point;
      // the width follows from the picture's proportions.
      const float half_h = 1.5f * m.size;
      const float half_w = half_h * (icon_h_[kind] < 1 ? 1.0f : static_cast<float>(icon_w_[kind]) / icon_h_[kind]);
      gl.UseProgram(xhair_);
      gl.UniformMatrix4fv(xhair_mvp_, 1, GL_FALSE, vp.data());
      gl.Uniform1i(xhair_tex_, 0);
      if (kind == 3) gl.Uniform3f(xhair_tint_, 0.35f, 1.0f, 0.35f);
      else gl.Uniform3f(xhair_tint_, 1, 1, 1);
      gl.Uniform1f(xhair_visor_, 0);
      gl.Uniform1f(xhair_disc_, 0);
      gl.BindTextureUnit(0, icons_[kind]);
      DrawQuad(m.centre, R, U, half_w, half_h, false);
      gl.BindTextureUnit(0, 0);
      gl.UseProgram(0);
      return;
    }
    // Reached by kind 1, and by kinds 2 to 4 when their icon could not be loaded.
    if (!EnsurePrograms() || !line_) return;
    static const float kFallback[3][3] = {{0.2f, 1, 0.3f}, {1, 0.75f, 0.1f}, {1, 0.12f, 0.12f}};
    // The table index is valid because kinds above 4 do not enter this branch and kind 1 takes the
    // snapshot's colour.
    const float* colour = kind == 1 ? s.crosshairColour : kFallback[kind - 2];
    const uint32_t flags = kind == 1 ? CrosshairStyleFlags(s.crosshairStyle) : 15;
    vertices_.clear();
    BuildLineCrosshair(m, eye, R, U, s.weaponPerturb, flags, colour, vertices_);
    if (vertices_.empty()) return;
    const bool culled = gl.IsEnabled(GL_CULL_FACE);
    // Bars laid along U wind the opposite way from bars laid along R, so with culling on one of
    // the two sets would vanish.
    gl.Disable(GL_CULL_FACE);
    gl.UseProgram(line_);
    gl.UniformMatrix4fv(line_mvp_, 1, GL_FALSE, vp.data());
    gl.NamedBufferData(line_vbo_, static_cast<GLsizeiptr>(vertices_.size() * sizeof(ReticleVertex)), vertices_.data(),
                       GL_STREAM_DRAW);
    gl.BindVertexArray(line_vao_);
    // Four plain arms make 4 x 6 x 2 = 48 vertices: the first 24 are the outline, drawn with alpha
    // 1, the other 24 the coloured bars, drawn with the crosshair's own alpha.
    const GLsizei half = static_cast<GLsizei>(vertices_.size() / 2);
    gl.Uniform1f(line_alpha_, 1.0f);
    gl.DrawArrays(GL_TRIANGLES, 0, half);
    const float alpha = kind == 1 ? s.crosshairAlpha : 1.0f;
    const bool blended = gl.IsEnabled(GL_BLEND);
    if (alpha < 1.0f) {
      gl.Enable(GL_BLEND);
      gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    gl.Uniform1f(line_alpha_, alpha);
    gl.DrawArrays(GL_TRIANGLES, half, half);
    gl.Uniform1f(line_alpha_, 1.0f);
    if (alpha < 1.0f && !blended) gl.Disable(GL_BLEND);
    if (culled) gl.Enable(GL_CULL_FACE);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    return;
  }
  // The camera gadget's visor, 1.8 m in front of the eye.
  if (!EnsureHudIconTexture(kind)) return;
  const KRVector back = Normalised(KRVector{view[2], view[6], view[10]});
  // A scale of 0.05 or less counts as 1, which also keeps the next line from dividing by zero.
  const float scale = s.worldScale > 0.05f ? s.worldScale : 1.0f;
  // 115.2 units at scale 1, 57.6 at scale 2.
  const float e = 64.0f / scale * 1.8f;
  float degrees = 15.0f;
  if (registry) {
    if (const CVar* v = registry->Find("vr_visor_deg")) degrees = v->GetFloat();
  }
  // Half the angle gives half the height: 15 degrees at 115.2 units is about 15.2 units. The visor
  // thus covers the same angle at any world scale.
  const float half_h = std::tan(degrees * 0.5f * 3.14159265f / 180.0f) * e;
  const float half_w = half_h * (icon_h_[kind] < 1 ? 1.0f : static_cast<float>(icon_w_[kind]) / icon_h_[kind]);
  const KRVector centre = eye - back * e;
  const bool depth = gl.IsEnabled(GL_DEPTH_TEST), blended = gl.IsEnabled(GL_BLEND);
  // Without the depth test, walls or a gun nearer than the visor cannot cut into it.
  gl.Disable(GL_DEPTH_TEST);
  gl.UseProgram(xhair_);
  gl.UniformMatrix4fv(xhair_mvp_, 1, GL_FALSE, vp.data());
  gl.Uniform1i(xhair_tex_, 0);
  gl.Uniform3f(xhair_tint_, 1, 1, 1);
  gl.Uniform1f(xhair_visor_, 1);
  // The lens picture goes first and opaque; the visor icon is then blended over it.
  if (s.sunglassMode > 0 && sunglass_lens) {
    gl.Disable(GL_BLEND);
    gl.BindTextureUnit(0, sunglass_lens);
    gl.Uniform1f(xhair_disc_, 1);
    DrawQuad(centre, R, U, half_w, half_h, true);
  }
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.BindTextureUnit(0, icons_[kind]);
  gl.Uniform1f(xhair_disc_, 0);
  DrawQuad(centre, R, U, half_w, half_h, false);
  gl.BindTextureUnit(0, 0);
  gl.UseProgram(0);
  if (!blended) gl.Disable(GL_BLEND);
  if (depth) gl.Enable(GL_DEPTH_TEST);
}

void VrReticleRenderer::DrawScopeComposite(const RenderSnapshot& s, const float view[16], const float projection[16],
                                           const KRVector& eye, uint32_t lens, const CVarRegistry* registry) {
  if (!s.weaponScopeActive) return;
  // The result is ignored: even if the icon is missing, the call has tried to build the program,
  // and the state below checks that.
  EnsureHudIconTexture(2);  // builds the program and the quad when missing
  const GunMountBlockB::Mod& anchor = s.gunMountB.mods[2];
  // The first missing piece decides the state: anchor, then lens texture, then program. 0 means
  // that all are there.
  const int state = !anchor.valid ? 1 : (!lens ? 2 : (!xhair_ || !quad_vao_ ? 3 : 0));
  // Logged only when the state changes, not on every frame.
  if (state != last_scope_state_) {
    last_scope_state_ = state;
    static const char* const kWhy[4] = {"", "no scope anchor (m_wkModValid[2])", "no lens RT", "no quad shader"};
    if (state != 0) {
      LogMessage(1, "[F828] scope composite skipped: %s", kWhy[state]);
    } else {
      LogMessage(0, "[F828] scope composite drawing at (%.0f, %.0f, %.0f)", anchor.position.x, anchor.position.y,
                 anchor.position.z);
    }
  }
  if (state != 0) return;
  const KRVector right = QuatRotate(anchor.rotation, {1, 0, 0}), up = QuatRotate(anchor.rotation, {0, 1, 0}),
                 forward = QuatRotate(anchor.rotation, {0, 0, 1});
  int debug = 0;
  if (registry) {
    // Rounds to the nearest whole number, and only 1 turns debugging on: a larger quad, shown from
    // either side and without the disc setting.
    if (const CVar* v = registry->Find("vr_scope_debug")) debug = static_cast<int>(v->GetFloat() + 0.5f);
  }
  const bool debugging = debug == 1;
  const float size = debugging ? 4.0f : GetWeaponCVarFloat(registry, "vr_scope_size", 1.6f);
  const float back = GetWeaponCVarFloat(registry, "vr_scope_back", 1.2f);
  const float lift = GetWeaponCVarFloat(registry, "vr_scope_up", 0.0f);
  const float side = GetWeaponCVarFloat(registry, "vr_scope_right", 0.0f);
  // The offsets follow the anchor's own axes, so the quad moves and turns with the gun.
  const KRVector centre = anchor.position - forward * back + up * lift + right * side;
  // The eye is on the muzzle side of the quad, where the scope picture must not be seen.
  if (!debugging && VectorDot(forward, eye - centre) > 0.0f) return;
  const auto& gl = drev::render::GL();
  const drev::render::Mat4 vp = drev::render::Mat4Multiply(projection, view);
  const bool depth = gl.IsEnabled(GL_DEPTH_TEST), blended = gl.IsEnabled(GL_BLEND);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_BLEND);
  gl.UseProgram(xhair_);
  gl.UniformMatrix4fv(xhair_mvp_, 1, GL_FALSE, vp.data());
  gl.Uniform1i(xhair_tex_, 0);
  gl.Uniform3f(xhair_tint_, 1, 1, 1);
  gl.Uniform1f(xhair_visor_, 1);
  gl.Uniform1f(xhair_disc_, debugging ? 0.0f : 1.0f);
  gl.BindTextureUnit(0, lens);
  // The size is half a side: 1.6 makes a square 3.2 units across.
  DrawQuad(centre, right, up, size, size, true);
  gl.BindTextureUnit(0, 0);
  gl.UseProgram(0);
  if (depth) gl.Enable(GL_DEPTH_TEST);
  if (blended) gl.Enable(GL_BLEND);
}

void VrReticleRenderer::Release() {
  const auto& gl = drev::render::GL();
  // Without loaded GL functions there is nothing that could be deleted.
  if (!gl.DeleteProgram) return;
  for (uint32_t& t : icons_)
    if (t) gl.DeleteTextures(1, &t), t = 0;
  if (xhair_) gl.DeleteProgram(xhair_);
  if (line_) gl.DeleteProgram(line_);
  if (quad_vbo_) gl.DeleteBuffers(1, &quad_vbo_);
  if (line_vbo_) gl.DeleteBuffers(1, &line_vbo_);
  if (quad_vao_) gl.DeleteVertexArrays(1, &quad_vao_);
  if (line_vao_) gl.DeleteVertexArrays(1, &line_vao_);
  xhair_ = line_ = quad_vbo_ = line_vbo_ = quad_vao_ = line_vao_ = 0;
  // Clearing the attempt marks lets programs and icons be built again on next use.
  programs_tried_ = false;
  for (bool& b : icon_tried_) b = false;
}

}  // namespace drev::engine
