/*
 * Runs the shadow, sun, water and mirror effects by packing the caller's view and the shared
 * service table into each effect's own input record. The records are built afresh on each call, so
 * a service changed through Hooks takes effect at the next call. The one thing kept here between
 * calls is the entry pointer list, whose storage is reused from mirror to mirror.
 */
#include "render/frame/world_effects.h"

#include <algorithm>

#include "render/core/world_renderer.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/list_room.h"

namespace drev::engine {

void WorldEffects::RenderSnapshotShadows(const RenderSnapshot& snapshot, drev::render::WorldRenderer& world) {
  ShadowPasses::Inputs in;
  in.world = &world;
  in.snapshot = &snapshot;
  in.registry = services_.registry;
  // Just the first eight lights can reach the mask, one bit for each index: flashlights at 0 and 3
  // give 1 + 8 = 9.
  const size_t lights = std::min<size_t>(snapshot.lights.size(), 8);
  for (size_t i = 0; i < lights; ++i)
    if (snapshot.lights[i].flashlight) in.shadowMask |= 1u << i;
  in.flashlightModel = RenderBridge::GetFlashlightModelObject();
  in.weaponModel = RenderBridge::GetWeaponModelObject();
  in.draw = services_.draw;
  in.hasRenderer = services_.hasRenderer;
  in.cameraPosition[0] = snapshot.cameraPosition.x;
  in.cameraPosition[1] = snapshot.cameraPosition.y;
  in.cameraPosition[2] = snapshot.cameraPosition.z;
  in.particles = services_.particles;
  shadows_.Render(in);
}

void WorldEffects::RenderSunCascades(const View& view, drev::render::WorldRenderer& world) {
  SunCascades::Inputs in;
  in.world = &world;
  in.snapshot = view.snapshot;
  in.registry = services_.registry;
  in.passKind = view.passKind;
  in.width = view.width;
  in.height = view.height;
  in.view = view.view;
  in.projection = view.projection;
  in.view2 = view.view2;
  in.projection2 = view.projection2;
  in.cullingPosition[0] = view.culling.x;
  in.cullingPosition[1] = view.culling.y;
  in.cullingPosition[2] = view.culling.z;
  in.cameraRotation = view.cameraRotation;
  in.flashlightModel = RenderBridge::GetFlashlightModelObject();
  in.draw = services_.draw;
  in.hasRenderer = services_.hasRenderer;
  sun_.Render(in);
}

void WorldEffects::SetModelEnvironment(const float* view) {
  SetModelEnvMapForView(view, services_.registry, services_.worldEnvTexture);
  // The world pass calls this before it draws a view's mirrors, so the mirror counts start again
  // for each view.
  mirrors_.ResetCounts();
}

int WorldEffects::CollectWater(const View& view, drev::render::WorldRenderer& world, std::vector<WaterItem>& items) {
  WaterEffects::Inputs in;
  in.world = &world;
  in.snapshot = view.snapshot;
  in.registry = services_.registry;
  in.sprites = services_.sprites;
  // Without a clock the time stays at 0, so the water effects still get a defined value.
  in.time = services_.now ? static_cast<float>(services_.now()) : 0.0f;
  water_.Update(in);
  // Assignment replaces whatever the caller's list held. The plane is chosen after Update, from
  // the point the view culls from and not from its eye.
  items = water_.Items();
  const float position[3] = {view.culling.x, view.culling.y, view.culling.z};
  return water_.ChooseReflectionPlane(world, services_.registry, position);
}

void WorldEffects::DrawMirrorObjects(const View& frame, drev::render::WorldRenderer& world, const float* mirror_view,
                                     const float* mirror_projection, ModelFog* frame_fog) {
  if (!frame.snapshot) return;
  entries_.clear();
  // A busy level's frame fits from the first mirror view on; a frame with more objects than
  // that doubles the room once rather than growing it entry by entry.
  const size_t n = frame.snapshot->entries.size();
  KeepListRoom(entries_, n, RenderSnapshot::kEntryRoom);
  // The list holds addresses inside the snapshot's own vector, so it is valid only while that
  // snapshot is alive and unchanged; it is rebuilt for each mirror view.
  for (const RenderSnapshotEntry& e : frame.snapshot->entries) entries_.push_back(&e);
  MirrorObjectPass::Inputs in;
  in.world = &world;
  in.snapshot = frame.snapshot;
  in.entries = entries_.data();
  in.count = static_cast<int>(entries_.size());
  in.view = frame.view;
  in.projection = frame.projection;
  in.cameraFog = frame_fog;
  in.particles = services_.particles;
  in.registry = services_.registry;
  in.worldEnvTexture = services_.worldEnvTexture;
  in.draw = services_.draw;
  // The fog is copied before the mirror draws because frame_fog points at live state they can
  // change. RestoreFrame then gets the untouched copy; with a null pointer a default fog stands
  // in.
  const ModelFog saved = frame_fog ? *frame_fog : ModelFog{};
  mirrors_.DrawMirrorView(in, mirror_view, mirror_projection);
  mirrors_.RestoreFrame(in, saved);
}

void WorldEffects::ResetForWorld() {
  shadows_.ResetForWorld();
  sun_.ResetForWorld();
}

void WorldEffects::Release() {
  shadows_.Release();
  sun_.Release();
  water_.Release();
}

}  // namespace drev::engine
