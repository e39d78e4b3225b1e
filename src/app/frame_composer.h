#pragma once
// The application's frame composition: at the end of every simulation tick the client
// world becomes a render snapshot, published through the three-slot buffer; the drawing
// thread (the render worker, or the main thread while none runs) takes the newest one at
// the start of each drawn frame and composes the flat frame: the world pass (world,
// entries through the object renderers, translucent world) from the interpolated camera,
// the screen tint, the interface surface letterboxed, frame dumps, and the drawn-handle
// set published as the frame ends. It owns the object renderers and the world pass, made
// on the GL thread beside the renderer core; without a renderer core (no window) the
// window is cleared by the stand-in. The world pass is also the world-view seam the VR
// eye and panel passes draw through (WorldView()).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_components.h"
#include "app/clear_colour_renderer.h"
#include "app/client_world_snapshot_source.h"
#include "app/light_cycle.h"
#include "render/frame/flat_hud.h"
#include "render/frame/frame_dump.h"
#include "render/frame/object_renderers.h"
#include "render/frame/snapshot_buffer.h"
#include "render/frame/snapshot_producer.h"
#include "render/frame/world_effect_hooks.h"
#include "render/frame/world_pass.h"

namespace drev::render {
struct SunMaskSet;
}

namespace drev::engine {

class App;

class FrameComposer final : public AppWorldRenderer {
 public:
  explicit FrameComposer(const App* app);
  ~FrameComposer() override;  // on the GL thread
  void PrepareSunMasks(const AppWorldInfo& world, const std::string& sun_mask_name) override;
  bool LoadWorld(const AppWorldInfo& world, const std::string& sun_mask_name) override;
  void MarkStaticWorldModel(const std::string& name) override;
  void ProduceSnapshot() override;
  // The flat frame: main_thread is the inline frame (drawn from the snapshot's camera);
  // the worker's frames interpolate the camera between the last two snapshots.
  void Draw(int width, int height, bool video, AppFrameResult result, bool main_thread) override;

  SnapshotBuffer& Buffer() { return buffer_; }
  SnapshotProducer& Producer() { return producer_; }
  ClientWorldSnapshotSource& Source() { return source_; }
  // Null without a renderer core (no GL context).
  ObjectRenderers* Objects() { return objects_.get(); }
  // The world pass of one view (null without a renderer core): the VR eye, panel, lens
  // and spectator passes draw through it after Snapshot() names the frame's snapshot.
  WorldPass* WorldView() { return pass_.get(); }
  // The world effects the world pass calls (null without a renderer core).
  WorldEffectHooks* Effects() { return effects_.get(); }
  // The player's overlays the world pass draws (the headset's HUD cards, wrist panel,
  // overlay panels and weapon wheel; wheel_open says whether the wheel is up); null: the
  // flat view's, which draw none of them inside the world (the flat HUD is the 2D layer
  // drawn over the world).
  void SetOverlays(WorldPassOverlays* overlays, std::function<bool()> wheel_open);
  // Frame number of the snapshot the last drawn frame showed (0 before the first).
  uint64_t LastDrawnFrame() const { return last_drawn_frame_; }
  // The render-objects hook (menu 3D views, the client's RenderObjects): the objects are
  // copied into a render-objects snapshot on the calling thread (the client world's) and
  // handed to the drawing thread, which draws the newest list after the world of every
  // flat frame; called on the drawing thread in VR, the list is drawn at once into the
  // bound target. False without a client world.
  bool CaptureRenderObjects(const float view_projection[16], const KRVector& right, const KRVector& up,
                            void* const* objects, int count);
  // Drawing thread: the last captured list through its view (nothing before the first).
  void DrawPendingRenderObjects();
  // Entries of the newest captured list not yet taken by the drawing thread (0: none new).
  size_t CapturedRenderObjects();
  // Frame dumps written so far.
  int DumpsWritten() const { return dumper_ ? dumper_->Written() : 0; }

 private:
  // The interface surface letterboxed; menu: the menu screen's frame, with the objects drawn
  // through a camera before it.
  void DrawInterface(int width, int height, bool menu = false);

  // The flat view's overlays in the world pass: the headset's HUD cards, wrist panel, world
  // overlay cards and weapon wheel have no place in the monitor's view; its HUD (the vitals
  // card and the interface surface) is drawn over the world after the pass.
  class FlatViewOverlays final : public WorldPassOverlays {
   public:
    void HudPasses(const WorldPassView&) override {}
    void OverlayPanels(const WorldPassView&, bool) override {}
    void WeaponWheel(const WorldPassView&) override {}
  };

  const App* app_;
  SnapshotBuffer buffer_;
  SnapshotProducer producer_{&buffer_};
  ClientWorldSnapshotSource source_;
  ClearColourRenderer stand_in_;
  std::unique_ptr<ObjectRenderers> objects_;
  // The sun masks PrepareSunMasks obtained, for the world (and its load) they belong to.
  std::unique_ptr<drev::render::SunMaskSet> masks_;
  const void* masks_world_ = nullptr;
  uint32_t masks_load_ = 0;
  std::unique_ptr<WorldPass> pass_;
  // The shadow maps, sun cascades, water and mirror objects of the world pass (its hooks).
  std::unique_ptr<WorldEffectHooks> effects_;
  std::function<bool()> wheel_open_;
  FlatViewOverlays flat_overlays_;
  FlatVitalsHud flat_vitals_;
  std::unique_ptr<FrameDumper> dumper_;
  std::vector<uint32_t> light_frames_;
  std::vector<drev::assets::LightAnimInfo> light_states_;
  bool game_drives_lights_ = true;
  // Render objects: built on the capturing thread, handed over under the mutex.
  struct ObjectsView {
    float viewProjection[16] = {};
    KRVector right, up;
    bool valid = false;
  };
  std::mutex objects_mutex_;
  RenderSnapshot objects_building_, objects_ready_, objects_drawn_;
  ObjectsView objects_ready_view_, objects_view_;
  bool objects_new_ = false;
  std::vector<const RenderSnapshotEntry*> objects_list_;
  std::vector<ProduceObject> objects_scratch_;
  uint64_t last_drawn_frame_ = 0;
  bool said_taken_ = false;
  bool said_world_ = false;
  bool said_objects_skip_ = false;
};

}  // namespace drev::engine
