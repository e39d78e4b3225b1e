/*
 * Connects the world pass to the effects object held here, in both directions. The constructor
 * fills the effects' service table with functions that lead back into the pass; views then go in
 * through ToView, and the effects' entry draws come back through Draw. The shadow, cascade and
 * water calls remember the renderer they were given, because the mirror call receives none and
 * does nothing until one of them has run.
 */
#include "render/frame/world_effect_hooks.h"

#include "render/frame/object_renderers.h"
#include "render/frame/snapshot_entry_drawer.h"

namespace drev::engine {

WorldEffectHooks::WorldEffectHooks(WorldPass& pass, ObjectRenderers* objects, const CVarRegistry* registry,
                                   std::function<double()> now, std::function<std::string()> env_map_name)
    : pass_(pass), effects_(WorldEffects::Services{}) {
  // The table is filled in place after the effects are built with an empty one. Two of the
  // functions below capture this, so the object must stay at one address while the effects can
  // call them.
  WorldEffects::Services& s = effects_.Hooks();
  s.registry = registry;
  if (objects) {
    SpriteCache* sprites = &objects->Sprites();
    s.sprites = [sprites](const char* name) { return sprites->Get(name, 1); };
    s.particles = &objects->Particles();
  }
  s.now = std::move(now);
  // The hooks' functions capture no more than a pointer: the effects hand them on to their
  // passes by copy every frame, and a larger capture would be copied to the heap each time.
  env_map_name_ = std::move(env_map_name);
  s.worldEnvTexture = [this]() -> uint32_t {
    if (!env_map_name_) return 0;
    const std::string map = env_map_name_();
    return map.empty() ? 0 : pass_.GetEnvMapTexture(map.c_str());
  };
  s.draw = [this](const EffectDrawCall& call) { return Draw(call); };
}

uint64_t WorldEffectHooks::Draw(const EffectDrawCall& call) {
  SnapshotEntryDrawer& drawer = pass_.Entries();
  EntryDrawState& state = drawer.State();
  // The drawer's state is shared with the pass's own entry drawing, so the flag is saved and put
  // back; otherwise entries drawn later would still carry the shadow setting.
  const bool was_shadow = state.shadowPass;
  state.shadowPass = call.shadowPass;
  SnapshotEntryCall c;
  c.viewProjection = call.viewProjection;
  c.right = call.right;
  c.up = call.up;
  c.snapshot = call.snapshot;
  c.entries = call.entries;
  c.count = call.count;
  c.secondaryCamera = call.secondaryCamera;
  c.eyePosition = call.secondaryCamera;
  c.singleView = true;
  // ModelsDrawn is a running total, so the result is a difference: 40 before and 52 after returns
  // 12.
  const uint64_t before = drawer.ModelsDrawn();
  drawer.DrawSnapshotEntries(c);
  state.shadowPass = was_shadow;
  return drawer.ModelsDrawn() - before;
}

WorldEffects::View WorldEffectHooks::ToView(const WorldPassView& v) const {
  WorldEffects::View out;
  out.snapshot = v.snapshot;
  out.width = v.width;
  out.height = v.height;
  // The matrices are handed over as pointers into v, not as copies, so the result must not outlive
  // v. Without multiview the second pair stays null.
  out.view = v.view.data();
  out.projection = v.projection.data();
  if (v.multiview) {
    out.view2 = v.view2.data();
    out.projection2 = v.projection2.data();
  }
  out.culling = v.culling;
  if (v.snapshot) out.cameraRotation = v.snapshot->cameraRotation;
  // Panels and lenses reuse the cascades; the spectator is an ordinary view.
  out.passKind = v.kind == kWorldViewPanel ? 1 : (v.kind == kWorldViewLens ? 2 : 0);
  return out;
}

void WorldEffectHooks::SnapshotShadows(const RenderSnapshot& snapshot, drev::render::WorldRenderer& world) {
  world_ = &world;
  effects_.RenderSnapshotShadows(snapshot, world);
}

void WorldEffectHooks::SunCascades(const WorldPassView& view, drev::render::WorldRenderer& world) {
  world_ = &world;
  effects_.RenderSunCascades(ToView(view), world);
}

void WorldEffectHooks::ModelEnvironment(const WorldPassView& view) { effects_.SetModelEnvironment(view.view.data()); }

int WorldEffectHooks::WaterSurfaces(const WorldPassView& view, drev::render::WorldRenderer& world,
                                    std::vector<WaterItem>& items) {
  world_ = &world;
  return effects_.CollectWater(ToView(view), world, items);
}

void WorldEffectHooks::MirrorObjects(const WorldPassView& view, const float* mirror_view,
                                     const float* mirror_projection) {
  if (!world_) return;
  effects_.DrawMirrorObjects(ToView(view), *world_, mirror_view, mirror_projection,
                             &pass_.Entries().State().cameraFog);
}

}  // namespace drev::engine
