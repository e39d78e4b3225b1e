/*
 * Draws the objects seen in mirrors and supplies the fog, environment map and projection helpers
 * that go with them. Render hands the world renderer a callback; for each mirror view it runs
 * DrawMirrorView, which filters the snapshot's entries into list_, orders them for that camera and
 * passes them to in.draw. Each such view overwrites state shared with the main frame: the model
 * environment map, the multiview setting, *in.cameraFog and the particle fog. RestoreFrame must
 * therefore run after the last mirror view and before the main view is drawn.
 */
#include "render/frame/mirror_object_pass.h"

#include <algorithm>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "app/base/log_once.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/gpu_pass_timers.h"
#include "render/core/mat4.h"
#include "render/core/world_renderer.h"
#include "render/frame/entry_draw_list.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/list_room.h"

namespace drev::engine {

void LogEffectDrawerUnavailable(const char* what) {
  static UnavailableNotes notes;
  notes.Say(what, "[effects] %s: entry drawing unavailable (no entry drawer handed in); only the world is drawn", what);
}

void NearLeftHandedProjection(const float* p, float* out) {
  constexpr float kNear = 0.01f;
  // Solves the far plane out of an OpenGL projection: near 1 and far 101 give p[10] = -1.02 and
  // p[14] = -2.02, so -2.02 / -0.02 = 101. The far plane must be finite, since p[10] = -1 would
  // make the divisor zero.
  const float far_z = p[14] / (p[10] + 1.0f);
  std::copy(p, p + 16, out);
  out[14] = 2.0f * far_z * kNear / (kNear - far_z);
  out[10] = (far_z + kNear) / (kNear - far_z);
  // Column 2 multiplies view z, so negating it is the same as flipping the sign of z: a p[11] of
  // -1 becomes 1, and points with positive z get a positive w.
  for (int i = 8; i < 12; ++i) out[i] = -out[i];
}

bool PassesMirrorFilter(const RenderSnapshotEntry& e) {
  const bool visible = (e.flags & kEntryVisible) != 0;
  const bool reflected = visible ? (e.flags2 & kEntryFlags2NoSecondary) == 0 : (e.flags & kEntrySecondaryWhenHidden) != 0;
  return reflected && e.hiddenSecondary == 0 && (e.flags & kEntryCameraRelative) == 0;
}

bool EntryInMirrorFrustum(const drev::render::Frustum& frustum, const RenderSnapshotEntry& e) {
  if (e.type != kSnapModel) return true;
  // An extent of 10 gives a half size of 16 + 96 = 112, one of 50 gives 146. No rotation enters
  // the box.
  const float half[3] = {std::max(e.extents.x, 16.0f) + 96.0f, std::max(e.extents.y, 16.0f) + 96.0f,
                         std::max(e.extents.z, 16.0f) + 96.0f};
  const float lo[3] = {e.position.x - half[0], e.position.y - half[1], e.position.z - half[2]};
  const float hi[3] = {e.position.x + half[0], e.position.y + half[1], e.position.z + half[2]};
  return drev::render::AabbInFrustum(frustum, lo, hi);
}

ModelFog FogAtCamera(const std::vector<drev::render::FogVolume>& volumes, const drev::render::WorldFogSettings& world,
                     const float p[3]) {
  ModelFog fog;
  // Where volumes overlap, their order in the vector decides. A containing volume turns fog on
  // even when the world's own fog is disabled.
  for (const drev::render::FogVolume& v : volumes) {
    if (p[0] >= v.min[0] && p[0] <= v.max[0] && p[1] >= v.min[1] && p[1] <= v.max[1] && p[2] >= v.min[2] &&
        p[2] <= v.max[2]) {
      fog.enabled = true;
      std::copy(v.colour, v.colour + 3, fog.colour);
      fog.nearZ = v.near_z;
      fog.farZ = v.far_z;
      return fog;
    }
  }
  fog.enabled = world.enable;
  std::copy(world.colour, world.colour + 3, fog.colour);
  fog.nearZ = world.near_z;
  fog.farZ = world.far_z;
  return fog;
}

void SetModelEnvMapForView(const float* view, const CVarRegistry* registry,
                           const std::function<uint32_t()>& world_texture) {
  float scale = 1.0f, pan = 0.0005f;
  bool enabled = false;
  if (registry) {
    if (const CVar* v = registry->Find("EnvScale")) scale = v->GetFloat();
    if (const CVar* v = registry->Find("EnvPanSpeed")) pan = v->GetFloat();
    if (const CVar* v = registry->Find("EnvMapEnable")) enabled = v->GetInt() != 0;
  }
  const uint32_t texture = enabled && world_texture ? world_texture() : 0;
  // Called even when mapping is off or there is no registry, so that the settings of the view
  // drawn before do not carry over.
  SetModelEnvMap(enabled, texture, view, scale, pan);
}

namespace {

SnapshotFog ToSnapshotFog(const ModelFog& f) {
  SnapshotFog s;
  s.valid = 1;
  s.enable = f.enabled ? 1 : 0;
  s.r = f.colour[0];
  s.g = f.colour[1];
  s.b = f.colour[2];
  s.nearZ = f.nearZ;
  s.farZ = f.farZ;
  return s;
}

}  // namespace

int MirrorObjectPass::Render(const Inputs& in) {
  ResetCounts();
  if (!in.world || !in.snapshot || !in.view || !in.projection) return 0;
  drev::render::AssertRenderThread("MirrorObjectPass::Render");
  // Copied before the mirror pass, because each mirror view writes its own fog through the same
  // pointer.
  const ModelFog saved = in.cameraFog ? *in.cameraFog : ModelFog{};
  auto& timers = drev::render::GetGpuPassTimers();
  timers.Begin(0);
  in.world->RenderMirrors(
      in.view, in.projection, [&](const float* v, const float* p) { DrawMirrorView(in, v, p); }, in.view2,
      in.projection2);
  timers.End();
  RestoreFrame(in, saved);
  return views_;
}

void MirrorObjectPass::RestoreFrame(const Inputs& in, const ModelFog& frame_fog) {
  SetModelEnvMapForView(in.view, in.registry, in.worldEnvTexture);
  if (in.cameraFog) *in.cameraFog = frame_fog;
  if (in.particles && in.snapshot) {
    const SnapshotFog fog = ToSnapshotFog(frame_fog);
    const float camera[3] = {in.snapshot->cameraPosition.x, in.snapshot->cameraPosition.y,
                             in.snapshot->cameraPosition.z};
    in.particles->SetFog(&fog, camera);
  }
}

void MirrorObjectPass::DrawMirrorView(const Inputs& in, const float* view, const float* projection) {
  // The mirror camera's own place, recovered from its view matrix; ordering, fog and the draw call
  // use it instead of the player's camera.
  const auto eye = drev::render::ViewEyePosition(view);
  const KRVector camera{eye[0], eye[1], eye[2]};
  const auto vp = drev::render::Mat4Multiply(projection, view);
  const drev::render::Frustum frustum = drev::render::FrustumFromMatrix(vp.data());
  // The matrix is column-major, so elements 0, 4, 8 and 1, 5, 9 are its first two rows: the
  // camera's right and up axes in world space.
  const KRVector right{view[0], view[4], view[8]};
  const KRVector up{view[1], view[5], view[9]};

  list_.clear();
  // Room for a busy level's frame from the first view on, doubled past it: a room of exactly
  // the snapshot's entries made a new list each time a frame held more objects than before.
  const size_t entries = in.snapshot->entries.size();
  KeepListRoom(list_, entries, RenderSnapshot::kEntryRoom);
  for (int i = 0; i < in.count; ++i) {
    const RenderSnapshotEntry* e = in.entries[i];
    if (e && PassesMirrorFilter(*e) && EntryInMirrorFrustum(frustum, *e)) list_.push_back(e);
  }
  OrderDrawList(list_, camera, nullptr, 0);
  ++views_;
  // Counted before the drawer is checked, so entries that passed the filters count even when
  // in.draw is empty.
  entries_drawn_ += list_.size();

  SetModelEnvMapForView(view, in.registry, in.worldEnvTexture);
  const ModelFog fog = FogAtCamera(in.world->FogVolumes(), in.world->Fog(), eye.data());
  if (in.cameraFog) *in.cameraFog = fog;
  // The call below carries one view-projection only, so multiview has to be off for models and
  // particles alike.
  SetModelMultiview(false, nullptr);
  if (in.particles) {
    in.particles->SetMultiview(false, nullptr, nullptr);
    const SnapshotFog snapshot_fog = ToSnapshotFog(fog);
    in.particles->SetFog(&snapshot_fog, eye.data());
  }
  if (!in.draw) {
    LogEffectDrawerUnavailable("mirror views");
    return;
  }
  if (list_.empty()) return;
  // The call points at locals of this function and at list_, which the next mirror view refills;
  // its pointers hold only while in.draw runs.
  EffectDrawCall call;
  call.viewProjection = vp.data();
  call.right = right;
  call.up = up;
  call.snapshot = in.snapshot;
  call.entries = list_.data();
  call.count = static_cast<int>(list_.size());
  call.secondaryCamera = &camera;
  in.draw(call);
}

}  // namespace drev::engine
