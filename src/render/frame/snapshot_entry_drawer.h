#pragma once
// Drawing a list of snapshot entries for one view with the object renderers: models
// (piece hiding, posing with a pose cache, light choice, view models in front of the
// world), sprites, particle systems, line ribbons, canvases and polygrids. The caller
// sorts; the list is drawn strictly in the order given. GL thread only; not re-entrant
// (the scratch lists belong to the drawer).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/frame/model_shading.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/view_frustum.h"
#include "render/frame/world_lights.h"

namespace drev::render {
class WorldRenderer;
}

namespace drev::engine {

class CVarRegistry;
class ParticleRenderer;
class SpriteCache;
struct SpriteCacheEntry;
struct WaterItem;
class SceneCopy;

// What the drawing reads and writes around its calls (set by the world pass and the
// passes that draw entries).
struct EntryDrawState {
  bool shadowPass = false;            // depth-only draws of the shadow passes
  bool spectatorThirdPerson = false;  // the spectator's chase view
  Frustum frustum;                    // written at the start of every call
  bool frustumValid = false;
  ModelFog cameraFog;  // the world pass's fog at the camera
  ParticleRenderer* particles = nullptr;
  SpriteCache* sprites = nullptr;
  const CVarRegistry* registry = nullptr;
  std::function<double()> now;  // stopwatch seconds (0 without)
  // The world pass's node samples (replayed poses, indexed by an entry's render-side pose index).
  const std::vector<NodeTransform>* nodeSamples = nullptr;
  // Texture of an environment map by name (0: none).
  std::function<uint32_t(const char*)> envMapTexture;

  // Polygrid and water drawing.
  const WaterItem* waterItems = nullptr;
  int waterCount = 0;
  bool sceneCopied = false;  // cleared by the world pass at the start of each view
  SceneCopy* sceneCopy = nullptr;
  std::string envMapName;  // the models' and water's default environment map
  drev::render::WorldRenderer* world = nullptr;

  double Now() const { return now ? now() : 0.0; }
};

struct SnapshotEntryCall {
  const float* viewProjection = nullptr;  // column-major
  KRVector right, up;                     // forward = right x up
  const RenderSnapshot* snapshot = nullptr;
  const RenderSnapshotEntry* const* entries = nullptr;
  int count = 0;
  const float* viewModelProjection = nullptr;  // flat and single-view passes only
  const KRVector* secondaryCamera = nullptr;   // given: a secondary (mirror) pass
  const KRVector* eyePosition = nullptr;       // where sprites lean toward
  bool singleView = true;
};

// Names shorter than 4 characters are never hidden; mask 0x1 hides "hand" pieces, 0x2
// "head", "hair", "face" and "lash" (substrings, ASCII case folded).
bool IsPieceHidden(const char* name, uint32_t mask);

// The neck trace's tracker list ("anim/name" items, comma separated) into a 256-byte
// buffer: items are appended while the text is under 200 characters, never past the end.
void NeckTraceTrackers(const SnapshotAnimTracker* trackers, size_t count, const drev::compat::ModelAsset* model,
                       char out[256]);

// Six 9-float vertices per segment: a ribbon one unit wide across the camera's right axis.
// The ribbons' list has room for a snapshot's worth of segments from the start.
inline constexpr size_t kRibbonVerticesPerLine = 6;
inline constexpr size_t kRibbonRoomLines = 1024;
void BuildLineRibbons(const SnapshotLineSegment* segments, size_t count, const KRVector& right,
                      std::vector<float>& out);

// False for first-person sprites and without frusta; otherwise true when every frustum
// rejects the box of half size max(width, height) + 96 around the centre.
bool IsSpriteCulled(const Frustum* frusta, int count, const KRVector& centre, float width, float height,
                    bool first_person);

// A sprite's size and centre for the view: flags 0x20 scale it with its distance ahead of
// the eye (0.1 at 10 units or nearer, 2.0 at 500 or farther); flags 0x4 (single view only)
// move it up to 20 units toward the eye, never closer than 1 unit ahead, shrinking it by
// the same ratio.
void PlaceSprite(uint32_t flags, bool single_view, const KRVector& forward, const KRVector& eye, KRVector& centre,
                 float& width, float& height);

// The particles of a system worth drawing: those whose box (size x 0.5 + 96 around them)
// meets the frustum (all without one), in order.
void CullParticles(const Frustum* frustum, const SnapshotParticle* particles, size_t count,
                   std::vector<SnapshotParticle>& out);

// The lights of a lit model at p: candidates that reach it (radius, cone), the nearest four
// in candidate order on ties. Writes candidate indices; returns how many (0..4).
int ChooseModelLights(const ModelLight* candidates, int count, const KRVector& p, int out[4]);

// The lighting of a model at p from the light grid and the lights (static before dynamic).
// False when it has none (no grid sample and no light in range). view_basis: for view
// models, the camera basis the chosen light positions are expressed in (right, up,
// forward, camera position), else null.
bool ComputeModelLighting(const KRVector& p, const KRVector* view_basis, ModelLighting& out);

class SnapshotEntryDrawer {
 public:
  SnapshotEntryDrawer();
  ~SnapshotEntryDrawer();

  EntryDrawState& State() { return state_; }
  const EntryDrawState& State() const { return state_; }

  void DrawSnapshotEntries(const SnapshotEntryCall& call);

  // Counters for tests and benchmarks (since construction).
  uint64_t ModelsDrawn() const { return models_drawn_; }
  uint64_t ModelsPosed() const { return models_posed_; }

 private:
  struct Pass;
  void DrawModel(const Pass& pass, const RenderSnapshotEntry& e);
  void DrawSpriteEntry(const Pass& pass, const RenderSnapshotEntry& e);
  void DrawParticleEntry(const Pass& pass, const RenderSnapshotEntry& e);
  const SpriteCacheEntry* EntrySprite(const RenderSnapshotEntry& e);
  void PoseTraces(const RenderSnapshotEntry& e, const std::vector<NodeTransform>& pose);

  EntryDrawState state_;
  std::vector<SnapshotAnimTracker> trackers_;
  std::vector<NodeTransform> pose_;
  std::vector<float> positions_, rotations_;
  std::vector<float> ribbons_;
  std::vector<SnapshotParticle> particles_;
  uint64_t models_drawn_ = 0, models_posed_ = 0;
};

}  // namespace drev::engine
