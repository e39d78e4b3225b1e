#pragma once
// The VR reticle, camera visor and scope composite, drawn into each eye after its world:
// the reticle sits where the main hand's aim ray hit, sized to keep its angle (a line
// crosshair in the game's crosshair style, or an icon when the aim rests on something
// usable); the camera gadget's visor is a sprite mask held in front of the eyes; the
// weapon scope's lens image shows as a disc on the weapon. Drawing thread only; programs,
// buffers and icon textures are made on first use and kept for the run.
#include <cstdint>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {

class CVarRegistry;

// Crosshair style value -> element flags (bits: 1, 2, 4, 8 arms left, right, top, bottom;
// 16 .. 128 ticks; 256 centre dot; 512 and 1024 the centre-to-end lines).
uint32_t CrosshairStyleFlags(int style);
// Right and up axes of a billboard facing the eye with world up kept; view is column-major
// (it may carry a scale or a mirror: the axes come out unit length and right-handed to the
// view's own).
void BillboardAxesFromView(const float view[16], KRVector* right, KRVector* up);

// One line-program vertex: position and colour.
struct ReticleVertex {
  float x, y, z, r, g, b;
};
// A rectangle from..to along a and -half..+half along b, around centre, as two triangles.
void AppendReticleBar(const KRVector& a, const KRVector& b, float from, float to, float half_width,
                      const float colour[3], const KRVector& centre, std::vector<ReticleVertex>& out);

// The reticle's size and where it is drawn for an aim point seen from the eye.
struct ReticleMeasure {
  bool visible = false;
  KRVector centre;
  float size = 0;  // d: 0.012 of the distance, 1.5 .. 24 units
};
ReticleMeasure MeasureReticle(const KRVector& aim_point, const KRVector& eye);
// The line crosshair's two passes (outline first, then colour: each half of the list).
void BuildLineCrosshair(const ReticleMeasure& m, const KRVector& eye, const KRVector& right, const KRVector& up,
                        float perturb, uint32_t flags, const float colour[3], std::vector<ReticleVertex>& out);

// Loads an icon's pixels (RGBA bytes, rows top first) by file name; installed by the
// program (the engine file system and its image decoders). Null: icons fall back to the
// tinted line crosshair.
using HudIconLoader = bool (*)(const char* file, std::vector<uint8_t>* rgba, int32_t* width, int32_t* height);
void SetHudIconLoader(HudIconLoader loader);
HudIconLoader GetHudIconLoader();

class VrReticleRenderer {
 public:
  VrReticleRenderer() = default;
  ~VrReticleRenderer() = default;  // Release on the GL thread first
  VrReticleRenderer(const VrReticleRenderer&) = delete;
  VrReticleRenderer& operator=(const VrReticleRenderer&) = delete;

  // view and projection in world units (column-major); eye: the eye's world position;
  // sunglass_lens: the lens inset's texture the visor shows (0: none).
  void DrawVrReticle(const RenderSnapshot& snapshot, const float view[16], const float projection[16],
                     const KRVector& eye, const CVarRegistry* registry, uint32_t sunglass_lens = 0);
  // scope_lens: the lens inset's texture (0: none); the anchor of the weapon's "Scope" mod.
  void DrawScopeComposite(const RenderSnapshot& snapshot, const float view[16], const float projection[16],
                          const KRVector& eye, uint32_t scope_lens, const CVarRegistry* registry);
  // Kinds 2 to 6 have icons; builds the programs and the quad on first use.
  bool EnsureHudIconTexture(int kind);
  void Release();

 private:
  bool EnsurePrograms();
  void DrawQuad(const KRVector& centre, const KRVector& right, const KRVector& up, float half_w, float half_h,
                bool flip_v);

  uint32_t xhair_ = 0, line_ = 0;
  int32_t xhair_mvp_ = -1, xhair_tex_ = -1, xhair_tint_ = -1, xhair_visor_ = -1, xhair_disc_ = -1;
  int32_t line_mvp_ = -1, line_alpha_ = -1;
  uint32_t quad_vao_ = 0, quad_vbo_ = 0, line_vao_ = 0, line_vbo_ = 0;
  bool programs_tried_ = false;
  uint32_t icons_[7] = {};
  int32_t icon_w_[7] = {}, icon_h_[7] = {};
  bool icon_tried_[7] = {};
  int last_scope_state_ = -1;
  std::vector<ReticleVertex> vertices_;
};

}  // namespace drev::engine
