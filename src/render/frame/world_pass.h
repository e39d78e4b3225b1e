#pragma once
// The world pass: one view of the snapshot being drawn into whatever framebuffer is bound
// (the flat window, a VR eye, a panel target, a lens inset, the spectator view). The one
// place where the snapshot's world state reaches the world renderer and where the
// reflection, world, entry and translucent passes are put in order. Work that depends only
// on the snapshot (world-renderer inputs, lights, shadow maps, world-model states, model
// loading) runs once per snapshot; the view's work (projection, reflection, culling, draw
// list, draws) on every call. GL thread only; not re-entrant.
//
// The world effects (shadow maps, sun cascades, water items with their caustics and
// reflection choice, the mirror object pass, the models' environment map) and the
// player's overlays (HUD, wrist panel, overlay panels, weapon wheel) are hooks: a pass
// without them draws the world and the entries and says once which effect it left out.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/base/log_once.h"
#include "engine/assets/light_anim_registry.h"
#include "render/core/world_fog.h"
#include "render/frame/entry_draw_list.h"
#include "render/frame/model_load_service.h"
#include "render/frame/snapshot_entry_drawer.h"
#include "render/frame/snapshot_polygrid_draw.h"
#include "render/frame/view_frustum.h"
#include "render/frame/world_view_renderer.h"

namespace drev::assets {
class VFS;
}
namespace drev::render {
class TextureManager;
class WorldRenderer;
}  // namespace drev::render

namespace drev::engine {

class CVarRegistry;
class ObjectRenderers;
class SnapshotProducer;
class VrEntryReplay;

// "r_brightness" to the brightness factor: min(setting, 150) / 85, at least 25 / 85.
float BrightnessFactor(int setting);
// Camera matrices (column-major): rows right, up and -forward of the normalised rotation
// (identity for a rotation of length 1e-6 or less), translation minus each row . position.
std::array<float, 16> ViewFromPose(const KRVector& position, const KRRotation& rotation);
// The GL perspective of a vertical field of view in degrees.
std::array<float, 16> PerspectiveMatrix(float fov_degrees, float aspect, float near_z, float far_z);
// projection x view.
std::array<float, 16> ComposeViewProjection(const float* projection, const float* view);
KRVector CameraPositionFromView(const float* view);

// One view as the hooks see it.
struct WorldPassView {
  const RenderSnapshot* snapshot = nullptr;
  int width = 0, height = 0;
  std::array<float, 16> view{}, projection{}, viewProjection{};
  bool multiview = false;
  std::array<float, 16> view2{}, projection2{}, viewProjection2{};
  KRVector camera;   // the eye of the first view
  KRVector culling;  // where the view culls, fogs and sorts from
  uint8_t kind = kWorldViewPlayer;
  bool overlays = true;
  bool snapshotWorkDone = false;  // the per-snapshot block ran in this call
};

// The world effects, filled in by their owner. Every call on the GL thread.
class WorldPassEffects {
 public:
  virtual ~WorldPassEffects() = default;
  // Once per snapshot, after the dynamic lights reached the renderer: the flashlight's spot
  // shadow, shadow fade and up to four light shadow slots.
  virtual void SnapshotShadows(const RenderSnapshot& snapshot, drev::render::WorldRenderer& world) = 0;
  // Every view: the sun cascades bound for this view (panel and lens views may reuse).
  virtual void SunCascades(const WorldPassView& view, drev::render::WorldRenderer& world) = 0;
  // Every view: the models' environment-map settings.
  virtual void ModelEnvironment(const WorldPassView& view) = 0;
  // Every view: the water items of the snapshot (items is empty on entry), their caustics
  // and the extra reflection planes; returns the merged plane index to reflect, or -1.
  virtual int WaterSurfaces(const WorldPassView& view, drev::render::WorldRenderer& world,
                            std::vector<WaterItem>& items) = 0;
  // Inside each visible mirror's reflection: the entries seen from the mirrored camera
  // (the world renderer's object pass, with that mirror's view and projection).
  virtual void MirrorObjects(const WorldPassView& view, const float* mirror_view, const float* mirror_projection) = 0;
};

// The player's overlays drawn inside the world pass.
class WorldPassOverlays {
 public:
  virtual ~WorldPassOverlays() = default;
  // After the entries, with overlays: the HUD passes and the wrist panel.
  virtual void HudPasses(const WorldPassView& view) = 0;
  // After the entries: the overlay panels (first pass only with overlays; both unless the
  // render worker drives the eye passes).
  virtual void OverlayPanels(const WorldPassView& view, bool first_pass) = 0;
  // With overlays and the wheel open, after the translucent world.
  virtual void WeaponWheel(const WorldPassView& view) = 0;
};

struct WorldPassServices {
  drev::render::WorldRenderer* world = nullptr;
  drev::render::TextureManager* textures = nullptr;
  const drev::assets::VFS* vfs = nullptr;
  ObjectRenderers* objects = nullptr;  // null: no entries are drawn
  const CVarRegistry* registry = nullptr;
  std::function<double()> now;                // stopwatch seconds
  SnapshotProducer* producer = nullptr;       // frusta and model-load results
  std::function<std::string()> envMapName;    // the "EnvMap" command's map
  std::function<bool()> renderWorkerDrivesEyes;
  std::function<bool()> weaponWheelOpen;
  // The light-animation states of a new snapshot; false: the registry's (a world no game
  // drives fills its own).
  std::function<bool(const RenderSnapshot&, std::vector<drev::assets::LightAnimInfo>&)> lightStates;
};

class WorldPass final : public WorldViewRenderer {
 public:
  explicit WorldPass(WorldPassServices services);
  ~WorldPass() override;  // Release must have run on the GL thread

  // Hooks (not owned; null: the step is left out and said once).
  void SetEffects(WorldPassEffects* effects) { effects_ = effects; }
  void SetOverlays(WorldPassOverlays* overlays) { overlays_ = overlays; }
  // The VR scheme of the draw list: entries replayed from their history rings (the caller
  // runs BeginView before each view). Null: the flat scheme.
  void SetEntryReplay(VrEntryReplay* replay) { replay_ = replay; }

  // The snapshot the frame draws (the consumer's read slot), set once per drawn frame.
  void SetSnapshot(const RenderSnapshot* snapshot) { snapshot_ = snapshot; }
  // The flat frame's interpolated camera, valid during one RenderWorld call of a worker frame.
  void SetInterpolatedCamera(bool in_use, const KRVector& position, const KRRotation& rotation, float factor);

  // WorldViewRenderer.
  const RenderSnapshot* Snapshot() const override { return snapshot_; }
  void RenderWorld(const WorldViewRequest& request) override;
  void BeginPlayerViews() override;
  void EndPlayerViews() override;

  // Model loading of frames that draw no world.
  void ServiceHiddenPrecache();
  ModelLoadService& Loads() { return loads_; }
  SnapshotEntryDrawer& Entries() { return drawer_; }
  // Texture of an environment map by name; 0 for an empty or missing one (cached).
  uint32_t GetEnvMapTexture(const char* name);

  // Deletes the GL objects the pass made (scene copy); GL thread.
  void Release();

  // Inspection.
  uint64_t SnapshotWorkCount() const { return snapshot_work_; }
  const std::vector<const RenderSnapshotEntry*>& DrawList() const { return list_; }
  const std::vector<Frustum>& Frusta() const { return frusta_; }
  const WorldPassView& LastView() const { return view_; }

 private:
  void SnapshotWork(const RenderSnapshot& s);

  WorldPassServices services_;
  WorldPassEffects* effects_ = nullptr;
  WorldPassOverlays* overlays_ = nullptr;
  VrEntryReplay* replay_ = nullptr;
  const RenderSnapshot* snapshot_ = nullptr;
  struct {
    bool inUse = false;
    KRVector position;
    KRRotation rotation;
    float factor = 1.0f;
  } interpolated_;
  uint64_t last_serial_ = 0;
  bool serial_valid_ = false;
  uint64_t snapshot_work_ = 0;
  ModelLoadService loads_;
  SnapshotEntryDrawer drawer_;
  SceneCopy scene_copy_;
  std::vector<drev::assets::LightAnimInfo> light_states_;
  std::vector<RenderSnapshotEntry> scratch_;
  std::vector<const RenderSnapshotEntry*> list_;
  std::vector<WaterItem> water_;
  std::vector<Frustum> frusta_;
  bool player_bracket_ = false;
  std::vector<Frustum> player_frusta_;
  WorldPassView view_;
  std::unordered_map<uint64_t, uint32_t> env_maps_;
  UnavailableNotes unavailable_;  // the steps left out for want of a hook, said once
  uint32_t said_kinds_ = 0;
};

}  // namespace drev::engine
