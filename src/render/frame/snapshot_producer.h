#pragma once
// Snapshot production: once per main-thread frame, the end of the simulation tick turns
// the client world into the write slot of the snapshot buffer and publishes it. The
// producer reads the world through a SnapshotSource (the application's adapter over the
// client object table, the model service and the engine client), so it never sees their
// types; everything the drawing thread needs is copied into the slot.
//
// Per-object work is bounded: distant models are skipped when out of view and animated
// every third frame, node control is throttled with a 30-snapshot grace, sun probes are
// limited to 8 a frame and cached per handle, lights are capped at 8. The per-handle maps
// (pose history, node-control throttle, sun samples) are cleared at every world reset and
// pruned of handles that stopped appearing.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "render/frame/recycling_map.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/snapshot_buffer.h"
#include "render/frame/view_frustum.h"

namespace drev::engine {

// One client object as the producer reads it.
struct ProduceObject {
  void* native = nullptr;  // the adapter's own record, handed back in its callbacks
  ObjectHandle handle = 0;
  uint8_t type = 0;  // 1 model, 2 world model, 3 sprite, 4 light, 6, 7, 8, 9, 10
  uint16_t slot = 0;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  uint32_t userFlags = 0;
  uint8_t renderStyle = 0;
  KRVector position;
  KRRotation rotation;
  KRVector renderPosition;  // the transform smoothed for the fixed-step server
  KRRotation renderRotation;
  KRVector scale{1, 1, 1};
  float colour[4] = {1, 1, 1, 1};
  KRVector dims;
  KRVector extents;  // the larger of the dims and the model bounds times scale
  const drev::compat::ModelAsset* model = nullptr;
  bool modelLoaded = false;       // the client has the model: its animation runs, its entry is captured
  bool awaitingRenderer = false;  // ... but the render side has not answered its load request yet
  bool clientInView = false;      // the producer's judgement for its model request and animation clock
  RenderAnimState mainAnim;
  bool hasNodeControl = false;
  float lightRadius = 0;
  float lightColour[3] = {1, 1, 1};
  uint8_t keepPlacement = 0;
  const std::string* name = nullptr;
  const std::string* fileName = nullptr;
  uint64_t fileKey = 0;  // ModelFileKey of the file and its change; the load request carries it
  const std::vector<std::string>* skins = nullptr;
};

// A model the render side loaded for a handle, with the key its request carried (ModelFileKey
// of the file and the object's change of it): an answer made for an earlier change of the
// object's file is not bound, even when the file changed away and back to the same name.
struct ModelLoadResult {
  ObjectHandle handle = 0;
  const drev::compat::ModelAsset* asset = nullptr;
  uint64_t fileKey = 0;
};
// The key of a model file name and the object's count of file changes as an object and its
// request carry it (FNV-1a over the name's bytes as they stand, then the count's).
uint64_t ModelFileKey(const std::string& file, uint32_t change = 0);

// Flat play's view weapon: the published view model drawn before the flat camera, lower right
// as a first-person view holds it, turning with the view. Its place in the camera's frame
// (right, up, forward) in the view model's own units where the weapon's record gives none, and
// the size view models are drawn at against the world (the headset's default size too).
inline constexpr KRVector kFlatViewWeaponOffset{0.55f, -0.6f, 1.6f};
inline constexpr float kFlatViewWeaponScale = 10.0f;
// The flat view weapon's world position for the camera: the offset, in the model's units,
// scaled and turned with the camera. Its rotation is the camera's.
KRVector FlatViewWeaponPosition(const KRVector& camera, const KRRotation& rotation, const KRVector& offset);

// The frame's facts from the application.
struct ProduceFrame {
  uint64_t frameCounter = 0;
  double now = 0;         // stopwatch seconds; 0 without a stopwatch
  double frameDelta = 0;  // seconds
  bool menuPaused = false;
  bool cinematicLive = false;
  bool interpolate = false;  // sv_interp runs the fixed-step server: entries take render transforms
  bool inWorld = false;
  bool worldRenderer = false;  // world models are captured only for a world renderer
  bool vrBodyShown = false;
  KRVector cameraPosition;
  KRRotation cameraRotation;
  int64_t newestTick = 0;
  double newestTickTime = 0;
  // Room-scale values of the VR state (metres).
  struct {
    bool active = false;  // VR mode
    KRVector anchor;      // the recentred head origin
    bool seatHeld = false;
    KRVector seatAnchor;
    float worldScale = 0;
    bool referenceHeightSet = false;
    float referenceHeight = 0;
    float headHeight = 0;
    bool mainHandRight = true;
    bool calibrating = false;  // hand and weapon calibration forces the reticle off
  } vr;
};

// Answers of the client shell for the frame.
struct ShellFrameFacts {
  bool tintActive = false;
  float tint[3] = {};
  bool interfaceVisible = false;
  bool playing = false;  // the client's game state is play (the HUD's)
  bool infraredActive = false;
  float infraredA[3] = {1, 1, 1};
  float infraredB[3] = {1, 1, 1};
};

// What the source's attachment placement asks of the producer.
class ProduceQueries {
 public:
  virtual ~ProduceQueries() = default;
  // The object's padded box meets a published view frustum (true while none are published)
  // or a view of the frame being produced.
  virtual bool InView(const KRVector& position, const KRVector& extents) const = 0;
  // A child was placed on its parent's socket (both at their current transforms): its
  // previous pose becomes the same placement on the parent's previous pose.
  virtual void AttachmentPlaced(ObjectHandle parent, const KRVector& parent_position,
                                const KRRotation& parent_rotation, ObjectHandle child, const KRVector& child_position,
                                const KRRotation& child_rotation) const {}
};

class ServerVarVisitor {
 public:
  virtual ~ServerVarVisitor() = default;
  virtual void Visit(const char* name, const char* value) = 0;
};

// The world as the producer reads it. Every operation but HasWorld and Gather has a
// neutral default, so a source that lacks a collaborator simply leaves its step out.
class SnapshotSource {
 public:
  virtual ~SnapshotSource() = default;
  // A client object table exists (production does nothing otherwise).
  virtual bool HasWorld() = 0;
  // The model-load service of the render side is installed (production waits for it).
  virtual bool HasModelLoader() { return true; }
  // Start of production: collision generation, the model service's frame number and
  // published poses.
  virtual void BeginFrame(uint64_t frame_counter) {}
  virtual ObjectHandle PlayerHandle() { return 0; }
  virtual bool ShellFacts(ShellFrameFacts* out) { return false; }
  // A model the render side loaded for the handle: bind it to the object (unless the object
  // has changed its file since it asked).
  virtual void ApplyModelLoadResult(const ModelLoadResult& result) {}
  // A model object asked of the render side and not bound yet: the client's animation needs
  // only the model, not its renderer, so a source that can read the model itself binds it at
  // once (the render side answers only when it next takes a snapshot, which on a slow drawing
  // side is many productions later). True when bound; the record is then described again.
  virtual bool BindClientModel(ProduceObject& object) { return false; }
  // Places socket attachments of every object and sets their hide bytes.
  virtual void PlaceAttachments(const ProduceQueries& queries) {}
  // Moves a client object the producer places itself (flat play's view weapon): its
  // transform, render transform and scale.
  virtual void PlaceObject(ObjectHandle handle, const KRVector& position, const KRRotation& rotation,
                           const KRVector& scale) {}
  // Every live client object, in table order.
  virtual void Gather(std::vector<ProduceObject>& out) = 0;
  // The render-side clock of the object's main animation; the source also takes the key
  // strings it passes.
  virtual void AdvanceAnimClock(ObjectHandle handle, RenderAnimState& state, const drev::compat::ModelAsset& model,
                                float milliseconds) {}
  // Trackers, node transforms, particles, lines, polygrids and canvases of one entry.
  virtual void ExtractEntry(const ProduceObject& object, RenderSnapshotEntry& entry, RenderSnapshot& snapshot,
                            bool apply_node_control, const Frustum* frusta, int frustum_count) {}
  // Whether sunlight reaches the point: the world probe finds open space and no world
  // model lies on the segment of that length towards the sun. Without a collision world
  // to ask, SunProbeAvailable is false and no model counts as sunlit.
  virtual bool SunProbeAvailable() { return false; }
  virtual bool SunReaches(const KRVector& point, const float sun_direction[3], float length) { return false; }
  virtual bool WorldBox(KRVector* minimum, KRVector* maximum) { return false; }
  virtual bool WorldFog(SnapshotFog* out) { return false; }
  virtual void ForEachServerVar(ServerVarVisitor& visitor) {}
  virtual bool HasServer() { return false; }
  virtual double GameTime() { return 0.0; }
  virtual bool SkyDefinition(SkyDef* out) { return false; }
  // Appends the names of the registered sky objects (empty names skipped); returns how many
  // objects are registered.
  virtual size_t SkyObjectNames(RenderSnapshot& snapshot) { return 0; }
  virtual bool TexturePan(SnapshotTexturePan* out) { return false; }
  // The engine client exists: the water ripples and the texture pan are gathered only then.
  virtual bool HasEngineClient() { return false; }
  // The slot is filled, before it is published (replay recording).
  virtual void SnapshotFilled(const RenderSnapshot& snapshot) {}
};

// Fog settings from the server's console variables ("FogEnable", "FogR", "FogG", "FogB"
// 0..255, "FogNearZ", "FogFarZ", "SkyFogEnable", "SkyFogNearZ", "SkyFogFarZ"; names in
// any case; empty values ignored).
void ParseFogVariable(SnapshotFog& record, const char* name, const char* value);

// Node control of objects out of view keeps running for 30 snapshots after they were last
// in view (or special, or with no frusta to judge by).
class NodeControlThrottle {
 public:
  static constexpr int kGrace = 30;
  bool Check(ObjectHandle handle, bool special, bool in_view, bool frusta_available, uint64_t frame);
  void Clear() { countdown_.clear(); }
  void Reserve(size_t handles) { countdown_.reserve(handles); }
  // Forgets handles not checked since before frame - keep_frames.
  void Prune(uint64_t frame, uint64_t keep_frames);
  size_t Size() const { return countdown_.size(); }

 private:
  struct Entry {
    int32_t countdown = 0;
    uint64_t seen = 0;
  };
  RecyclingMap<ObjectHandle, Entry> countdown_;
};

// The VR body's steps inside production (src/vr, reached through the application): the
// body update after the render animation clocks advanced, the slot's VR blocks before the
// entries are captured, each entry's VR part after its node poses are in the slot, and
// the hands rig's posing after every entry.
class SnapshotVrSteps {
 public:
  virtual ~SnapshotVrSteps() = default;
  virtual void UpdateBody(const ProduceFrame& frame) = 0;
  virtual void FillSlot(RenderSnapshot& slot) = 0;
  virtual void FinishEntry(RenderSnapshotEntry& entry, RenderSnapshot& slot) = 0;
  virtual void AfterEntries(RenderSnapshot& slot) = 0;
  // The player's body is shown this frame (asked right after UpdateBody): the player's
  // entry then hides its head pieces.
  virtual bool BodyShown() const { return false; }
  // The frusta of the views this frame is drawn from (the eyes at their latest predicted
  // poses about the slot's camera), at most `room`; 0 when the eyes are not known.
  virtual int CurrentViewFrusta(const RenderSnapshot& slot, Frustum* out, int room) { return 0; }
};

class SnapshotProducer {
 public:
  static constexpr float kSkipDistance = 1600.0f;      // out-of-view models beyond it get no entry
  static constexpr float kThrottleDistance = 2000.0f;  // models beyond it animate every third frame
  static constexpr int kSunProbeBudget = 8;
  // The flat camera's frustum for the production's own judgement: the drawn view's 90-degree
  // height, and a width that covers any window up to this aspect.
  static constexpr float kCurrentViewFovDegrees = 90.0f;
  static constexpr float kCurrentViewAspect = 2.4f;

  // The objects whose poses, sun samples and throttles are kept ahead (a larger set grows
  // the maps once).
  static constexpr size_t kObjectRoom = 1024;

  // Makes the slots' and the maps' room ahead (RenderSnapshot::ReserveRoom).
  explicit SnapshotProducer(SnapshotBuffer* buffer);

  // Fills the write slot from the source and publishes it. Nothing without a world or a
  // model loader.
  void Produce(SnapshotSource& source, const ProduceFrame& frame);
  // The VR body's steps (not owned; null: none).
  void SetVrSteps(SnapshotVrSteps* steps) { vr_steps_ = steps; }

  // World load: the per-handle maps are cleared and the world box (for sun probing) stored.
  void ResetWorldClientState(const KRVector& minimum, const KRVector& maximum);

  // Main thread: the entry of one object drawn through a camera (a render-objects list),
  // filled as the frame's entries are but never culled: common fields, the render
  // animation record's hides and state, and the side lists (node control applied, no frusta).
  void FillRenderObjectEntry(SnapshotSource& source, const ProduceObject& o, bool interpolate, RenderSnapshot& s);

  // Drawing thread: a model the render side loaded for a handle (drained by the next production).
  void PostModelLoadResult(const ModelLoadResult& result);
  // Takes every result posted since the last production or take (replay playback, which
  // fills slots without producing them).
  void TakeModelLoadResults(std::vector<ModelLoadResult>& out);
  // Drawing thread, after a view: the frusta the producer culls against (count 0 = none).
  void PublishViewFrusta(const Frustum* frusta, int count);

  // Inspection.
  // The frusta the drawing side published last (any thread).
  int PublishedFrustumCount() {
    std::lock_guard<std::mutex> lock(frusta_mutex_);
    return published_count_;
  }
  size_t PoseHistorySize() const { return pose_history_.size(); }
  size_t ThrottleSize() const { return throttle_.Size(); }
  size_t SunSampleCount() const { return sun_.size(); }
  int SunProbesLeft() const { return sun_budget_; }
  SnapshotBuffer* Buffer() const { return buffer_; }

 private:
  struct Pose {
    KRVector position;
    KRRotation rotation;
    uint64_t seen = 0;
  };
  struct SunSample {
    KRVector probePosition;
    double probeTime = 0;
    double smoothTime = 0;
    float value = 0;
    float smoothed = 0;
    uint64_t seen = 0;
  };
  class Queries;

  bool InView(const KRVector& position, const KRVector& extents) const;
  // InView, or inside a view of the frame being produced: the drawn frame the render side
  // published last is up to seconds old on a loaded machine, and an object the player has
  // just turned to must not wait on it for its model and animation.
  bool InClientView(const KRVector& position, const KRVector& extents) const;
  void FrameCurrentViews(const ProduceFrame& f, const RenderSnapshot& s);
  bool IsPlayer(ObjectHandle h) const { return h != 0 && h == player_; }
  void CollectModelLoadRequest(SnapshotSource& source, ProduceObject& o, RenderSnapshot& s);
  void AdvanceRenderAnimations(SnapshotSource& source, const ProduceObject& o, const ProduceFrame& f, float step_ms);
  void CaptureWorldModel(const ProduceObject& o, const ProduceFrame& f, RenderSnapshot& s);
  void CaptureEntry(SnapshotSource& source, const ProduceObject& o, const ProduceFrame& f, RenderSnapshot& s);
  void FinishEntry(SnapshotSource& source, const ProduceObject& o, const ProduceFrame& f, RenderSnapshotEntry& e,
                   RenderSnapshot& s);
  float SampleSunVisibility(SnapshotSource& source, const ProduceObject& o, const ProduceFrame& f);
  void CollectLight(const ProduceObject& o, RenderSnapshot& s);
  void FillSkyAndFog(SnapshotSource& source, const ProduceFrame& f, RenderSnapshot& s);
  void CarryVehicle(const ProduceFrame& f);
  void PlaceFlatViewWeapon(SnapshotSource& source, const ProduceFrame& f, RenderSnapshot& s);
  void CarryAttachment(ObjectHandle parent, const KRVector& parent_position, const KRRotation& parent_rotation,
                       ObjectHandle child, const KRVector& child_position, const KRRotation& child_rotation);
  void Prune();

  SnapshotBuffer* buffer_;
  SnapshotVrSteps* vr_steps_ = nullptr;
  bool body_shown_ = false;  // the VR steps' answer of this production

  // Main thread only.
  std::vector<ProduceObject> objects_;
  RecyclingMap<ObjectHandle, Pose> pose_history_;
  NodeControlThrottle throttle_;
  RecyclingMap<ObjectHandle, SunSample> sun_;
  int sun_budget_ = 0;
  bool world_box_valid_ = false;
  KRVector world_min_, world_max_;
  SnapshotView last_view_;
  uint64_t frame_ = 0;
  ObjectHandle player_ = 0;
  ObjectHandle view_weapon_ = 0;
  ObjectHandle vehicle_ = 0;
  ObjectHandle vehicle_hands_ = 0;
  uint64_t vehicle_hands_nodes_[2] = {};
  ObjectHandle ai_flashlight_light_ = 0;
  std::vector<Frustum> frusta_;
  int frusta_count_ = 0;
  Frustum current_frusta_[2];
  int current_count_ = 0;
  bool sky_warned_ = false;
  double alloc_report_time_ = -1.0;
  std::vector<ModelLoadResult> taken_results_;

  // Shared with the drawing thread.
  std::mutex results_mutex_;
  std::vector<ModelLoadResult> results_;
  std::mutex frusta_mutex_;
  std::vector<Frustum> published_frusta_;
  int published_count_ = 0;
};

}  // namespace drev::engine
