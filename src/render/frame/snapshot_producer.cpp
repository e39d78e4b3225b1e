/*
 * Turns the game objects a SnapshotSource gathers into one RenderSnapshot per production and
 * publishes it through the SnapshotBuffer. Produce drives the whole path in a fixed order: camera
 * and bridge values, finished model loads, view frusta, load requests, animation clocks,
 * attachments, then entries, lights, sky and fog. Load results and view frusta come in through two
 * mutex-guarded mailboxes that Produce empties or copies once, so the rest of the frame works on
 * its own copies without a lock. State kept between productions (poses, sun samples, node-control
 * countdowns) is keyed by object handle, stamped with frame_ and pruned just before publishing.
 */
#include "render/frame/snapshot_producer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/base/alloc_stats.h"
#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/server/interface/kr_math.h"
#include "render/core/mat4.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#include "render/frame/world_lights.h"

namespace drev::engine {
namespace {

// Either bit is enough: an object hidden in the main view still gets an entry when it is wanted in
// the secondary pass.
constexpr uint32_t kDrawnFlags = kEntryVisible | kEntrySecondaryWhenHidden;  // 0x401

// Squared, so callers compare it with a squared limit and no root is taken.
float Distance2(const KRVector& a, const KRVector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Lights (type 4) and world models (types 2 and 9) are chosen by CollectLight and
// CaptureWorldModel, which test the type themselves.
bool IsEntryType(uint8_t type) {
  return type == kSnapModel || type == kSnapSprite || type == kSnapParticles || type == kSnapPolyGrid ||
         type == kSnapLines || type == kSnapCanvas;
}

// This is the inverse only for a unit quaternion, which is how TransferRelativePose uses it.
KRRotation Conjugate(const KRRotation& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Previous pose of an object that keeps its place relative to another (a vehicle to the
// player, an attachment to its parent) between two snapshots.
void TransferRelativePose(const KRVector& player_previous, const KRRotation& player_previous_rotation,
                          const KRVector& reference, const KRRotation& reference_rotation, const KRVector& vehicle,
                          const KRRotation& vehicle_rotation, KRVector* out, KRRotation* out_rotation) {
  // The vehicle's offset is taken into the reference's own frame, then laid out again from the
  // previous pose. Without rotation, a reference at x = 10, a vehicle at x = 12 and a previous
  // player at x = 7 give a local offset of 2 and a previous vehicle position of 9.
  const KRRotation inverse = Conjugate(reference_rotation);
  const KRVector local = QuatRotate(inverse, vehicle - reference);
  *out = player_previous + QuatRotate(player_previous_rotation, local);
  *out_rotation = QuatMultiply(QuatMultiply(player_previous_rotation, inverse), vehicle_rotation);
}

// The variable is read once and kept for the life of the process; an empty value counts as unset.
const char* SlotProbeText() {
  static const char* text = GetEnvConfig("VORLEN_SLOT_PROBE");
  return text && *text ? text : nullptr;
}

// An object's own state into its entry (at its interpolated place when asked), with the
// model's animation record advanced and the hidden pieces that record holds.
void CopyObjectToEntry(const ProduceObject& o, bool interpolate, RenderSnapshotEntry& e) {
  e.handle = o.handle;
  e.type = o.type;
  e.renderStyle = o.renderStyle;
  e.slot = o.slot;
  e.flags = o.flags;
  e.flags2 = o.flags2;
  e.userFlags = o.userFlags;
  e.position = interpolate ? o.renderPosition : o.position;
  e.rotation = interpolate ? o.renderRotation : o.rotation;
  // The previous pose starts equal to the current one, which means no motion; FinishEntry replaces
  // it when it holds a recent enough pose.
  e.previousPosition = e.position;
  e.previousRotation = e.rotation;
  e.scale = o.scale;
  std::copy_n(o.colour, 4, e.colour);
  e.dims = o.dims;
  e.extents = o.extents;
  e.model = o.model;
  e.animState = o.mainAnim;
  if ((o.type == kSnapSprite || o.type == kSnapParticles) && o.fileName) e.text = *o.fileName;
  // Only a model feeds its main animation into the record; the other types just fetch it for the
  // hidden pieces.
  AnimRecord& record =
      o.type == kSnapModel ? RenderPools::UpdateAnimState(o.handle, o.mainAnim) : RenderPools::GetAnimState(o.handle);
  e.hiddenMain = record.hideMain;
  e.hiddenSecondary = record.hideSecondary;
  // AdvanceRenderAnimations moves the clock in the record, not in the object, so a model's entry
  // must take its animation from there.
  if (o.type == kSnapModel) e.animState = record.animState;
}

}  // namespace

// Handed to the source's PlaceAttachments, so that the source can ask about visibility and report
// placed children without knowing the producer.
class SnapshotProducer::Queries : public ProduceQueries {
 public:
  explicit Queries(SnapshotProducer& p) : p_(p) {}
  // The parents' clocks run by this judgement, so their attachments follow it too.
  bool InView(const KRVector& position, const KRVector& extents) const override {
    return p_.InClientView(position, extents);
  }
  // Const here does not reach through the reference p_, so this call does change the producer's
  // pose history.
  void AttachmentPlaced(ObjectHandle parent, const KRVector& parent_position, const KRRotation& parent_rotation,
                        ObjectHandle child, const KRVector& child_position,
                        const KRRotation& child_rotation) const override {
    p_.CarryAttachment(parent, parent_position, parent_rotation, child, child_position, child_rotation);
  }

 private:
  SnapshotProducer& p_;
};

// Names match without regard to case, unknown names are ignored and an empty value leaves the
// field as it was. Colours arrive as 0..255 and are stored as 0..1, so "128" becomes about 0.502.
// Switches go through atoi, so "0.5" reads as 0 and means off.
void ParseFogVariable(SnapshotFog& fog, const char* name, const char* value) {
  if (!name || !value || !*value) return;
  const float number = static_cast<float>(std::atof(value));
  const bool on = std::atoi(value) != 0;
  if (strcasecmp(name, "FogEnable") == 0) {
    fog.enable = on;
  } else if (strcasecmp(name, "FogR") == 0) {
    fog.r = number / 255.0f;
  } else if (strcasecmp(name, "FogG") == 0) {
    fog.g = number / 255.0f;
  } else if (strcasecmp(name, "FogB") == 0) {
    fog.b = number / 255.0f;
  } else if (strcasecmp(name, "FogNearZ") == 0) {
    fog.nearZ = number;
  } else if (strcasecmp(name, "FogFarZ") == 0) {
    fog.farZ = number;
  } else if (strcasecmp(name, "SkyFogEnable") == 0) {
    fog.skyEnable = on;
  } else if (strcasecmp(name, "SkyFogNearZ") == 0) {
    fog.skyNear = number;
  } else if (strcasecmp(name, "SkyFogFarZ") == 0) {
    fog.skyFar = number;
  }
}

// Tells whether an object's node control should run this frame. Each call in view, for a special
// object or without frusta refills the countdown; out of view, the next kGrace calls still return
// true while it runs down, and the one after that returns false. An object that has not yet been
// in view has no countdown and gets false at once.
bool NodeControlThrottle::Check(ObjectHandle handle, bool special, bool in_view, bool frusta_available,
                                uint64_t frame) {
  if (special || !frusta_available || in_view) {
    Entry& e = countdown_[handle];
    e.countdown = kGrace;
    e.seen = frame;
    return true;
  }
  auto it = countdown_.find(handle);
  if (it != countdown_.end() && it->second.countdown > 0) {
    --it->second.countdown;
    it->second.seen = frame;
    return true;
  }
  // With the spent entry gone, only a call that takes the first branch can start a new grace
  // period.
  if (it != countdown_.end()) countdown_.erase(it);
  return false;
}

// Drops objects that have not been checked for more than keep_frames. With seen = 10 and
// keep_frames = 5 the entry survives frame 15 and goes at frame 16. Adding to seen, rather than
// subtracting from frame, keeps the unsigned numbers from wrapping in the first frames.
void NodeControlThrottle::Prune(uint64_t frame, uint64_t keep_frames) {
  for (auto it = countdown_.begin(); it != countdown_.end();) {
    it = it->second.seen + keep_frames < frame ? countdown_.erase(it) : std::next(it);
  }
}

// Room is reserved up front so that ordinary frames need not grow these containers. A null buffer
// is accepted here, but Produce uses it unchecked and so needs a real one.
SnapshotProducer::SnapshotProducer(SnapshotBuffer* buffer) : buffer_(buffer) {
  if (buffer_) buffer_->ReserveRoom();
  objects_.reserve(kObjectRoom);
  // The render side's load results and the producer's taken list swap every production.
  results_.reserve(RenderSnapshot::kLoadRequestRoom);
  taken_results_.reserve(RenderSnapshot::kLoadRequestRoom);
  pose_history_.reserve(kObjectRoom);
  sun_.reserve(kObjectRoom);
  throttle_.Reserve(kObjectRoom);
}

// Must run on a change of world: the histories are keyed by handle, and an object of the new world
// with a reused handle would otherwise inherit an old pose or sun sample. The box bounds the sun
// probes' ray length.
void SnapshotProducer::ResetWorldClientState(const KRVector& minimum, const KRVector& maximum) {
  sun_.clear();
  pose_history_.clear();
  throttle_.Clear();
  world_min_ = minimum;
  world_max_ = maximum;
  world_box_valid_ = true;
}

// Hashes the file name's bytes and then the four bytes of the change number, lowest first, so the
// same file with a new change number gets a different key. Taking the bytes by shifting makes the
// key independent of the machine's byte order.
uint64_t ModelFileKey(const std::string& file, uint32_t change) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  // The cast matters where char is signed: a byte above 127 would otherwise extend its sign and
  // flip the upper bits of the hash.
  for (const char c : file) mix(static_cast<unsigned char>(c));
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(change >> (8 * i)));
  return h;
}

// May be called from another thread than Produce; the result waits here until the next production
// or TakeModelLoadResults collects it.
void SnapshotProducer::PostModelLoadResult(const ModelLoadResult& result) {
  std::lock_guard<std::mutex> lock(results_mutex_);
  results_.push_back(result);
}

// The old contents of out are cleared before the lock is taken, so the lock covers only a swap.
// The caller's emptied vector becomes the new mailbox and keeps its capacity.
void SnapshotProducer::TakeModelLoadResults(std::vector<ModelLoadResult>& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(results_mutex_);
  out.swap(results_);
}

// A null pointer or a count below one publishes no frusta, which InView reads as "everything is in
// view", not as "nothing is".
void SnapshotProducer::PublishViewFrusta(const Frustum* frusta, int count) {
  std::lock_guard<std::mutex> lock(frusta_mutex_);
  published_count_ = frusta && count > 0 ? count : 0;
  published_frusta_.assign(frusta, frusta + published_count_);
}

// Tests against the frusta copied at the start of this production. Without them it answers true,
// so nothing is culled before a first set of views has been published.
bool SnapshotProducer::InView(const KRVector& position, const KRVector& extents) const {
  if (frusta_count_ < 1) return true;
  return PaddedBoxInAnyFrustum(frusta_.data(), frusta_count_, position, extents, 96.0f);
}

// The published views can be older than this frame's camera, so a box that misses them is also
// tried against the current views. An object that a quick turn brings into sight is thus accepted
// in the same frame.
bool SnapshotProducer::InClientView(const KRVector& position, const KRVector& extents) const {
  if (InView(position, extents)) return true;
  return current_count_ > 0 && PaddedBoxInAnyFrustum(current_frusta_, current_count_, position, extents, 96.0f);
}

// Builds the frusta of the views this frame is about to show: the eyes from vr_steps_ in VR,
// otherwise one perspective view from the camera. In VR without vr_steps_ the count stays 0, and
// InClientView then rests on the published frusta alone.
void SnapshotProducer::FrameCurrentViews(const ProduceFrame& f, const RenderSnapshot& s) {
  current_count_ = 0;
  if (f.vr.active) {
    // The eyes look where the head turns, not along the camera: only the VR side knows them.
    if (vr_steps_) current_count_ = std::clamp(vr_steps_->CurrentViewFrusta(s, current_frusta_, 2), 0, 2);
    return;
  }
  const KRRotation& q = f.cameraRotation;
  // The view matrix is built from a normalised rotation; one of nearly zero length falls back to
  // no rotation instead of dividing by zero.
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  const float p[3] = {f.cameraPosition.x, f.cameraPosition.y, f.cameraPosition.z};
  const drev::render::Mat4 view = length > 1e-6f
                                      ? drev::render::Mat4CameraView(p, q.x / length, q.y / length, q.z / length,
                                                                     q.w / length)
                                      : drev::render::Mat4CameraView(p, 0, 0, 0, 1);
  const drev::render::Mat4 projection = drev::render::Mat4Perspective(
      kCurrentViewFovDegrees * 3.14159265f / 180.0f, kCurrentViewAspect, 1.0f, 100000.0f);
  const drev::render::Mat4 view_projection = drev::render::Mat4Multiply(projection.data(), view.data());
  FrustumFromMatrix(current_frusta_[0], view_projection.data());
  current_count_ = 1;
}

// Without a world or a model loader it returns before taking a write slot, so nothing is published
// and frame_ does not advance.
void SnapshotProducer::Produce(SnapshotSource& source, const ProduceFrame& f) {
  if (!source.HasWorld() || !source.HasModelLoader()) return;
  AllocTagScope tag(kAllocProduce);
  source.BeginFrame(f.frameCounter);
  // Counts productions, not game frames. The "seen + 1 >= frame_" tests rely on it rising by
  // exactly one each time.
  ++frame_;

  RenderSnapshot& s = buffer_->WriteSlot();
  // The slot is cleared before anything is written, so no entry or light of its earlier use
  // carries over.
  s.Clear();
  s.frameNumber = f.frameCounter;

  ShellFrameFacts shell;
  if (source.ShellFacts(&shell)) {
    s.screenTintActive = shell.tintActive;
    std::copy_n(shell.tint, 3, s.screenTint);
    s.interfaceVisible = shell.interfaceVisible;
    s.hudVisible = shell.playing && !f.cinematicLive;
    s.infraredActive = shell.infraredActive;
    std::copy_n(shell.infraredA, 3, s.infraredA);
    std::copy_n(shell.infraredB, 3, s.infraredB);
  }
  s.timeStamp = f.now;
  s.cameraPosition = f.cameraPosition;
  s.cameraRotation = f.cameraRotation;

  // Values the game and the VR code left on the bridge.
  const int kind = RenderBridge::GetVrAimPoint(&s.reticlePoint);
  s.reticleKind = f.vr.calibrating ? 0 : kind;
  s.reticleValid = kind != 0;
  s.weaponPerturb = RenderBridge::GetWeaponPerturb();
  s.crosshairStyle = RenderBridge::GetCrosshairStyle(&s.crosshairColour[0], &s.crosshairColour[1],
                                                     &s.crosshairColour[2], &s.crosshairAlpha);
  s.sunglassMode = RenderBridge::GetSunglassScope(&s.sunglassLens);
  s.weaponScopeActive = RenderBridge::GetWeaponScope(&s.weaponScopeLens);

  // Room scale: a held seat anchor replaces the anchor's x and z, at most 0.45 m away.
  s.anchor = f.vr.anchor;
  if (f.vr.seatHeld) {
    const float dx = f.vr.seatAnchor.x - f.vr.anchor.x, dz = f.vr.seatAnchor.z - f.vr.anchor.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // Shortens the seat's offset to 0.45 m while keeping its direction. An offset of 0.6 gives k =
    // 0.75 and so moves the anchor 0.45; a zero offset takes the first branch and avoids a
    // division by zero.
    const float k = d <= 0.45f ? 1.0f : 0.45f / d;
    s.anchor.x = f.vr.anchor.x + dx * k;
    s.anchor.z = f.vr.anchor.z + dz * k;
  }
  s.worldScale = f.vr.worldScale;
  s.roomScaleActive = f.vr.referenceHeightSet && f.inWorld && !f.cinematicLive;
  s.referenceHeightSet = f.vr.referenceHeightSet;
  s.seatHeight = f.vr.seatHeld ? f.vr.seatAnchor.y : f.vr.referenceHeight;
  s.headHeight = f.vr.headHeight;
  s.mainHandRight = f.vr.mainHandRight;
  s.referenceHeight = f.vr.referenceHeight;

  // The last view has to be read before the next line overwrites it with this frame's.
  s.previousCamera = last_view_;
  last_view_ = {s.cameraPosition, s.cameraRotation, s.anchor, s.worldScale, s.timeStamp};

  // Models the render side loaded since the last production.
  taken_results_.clear();
  {
    std::lock_guard<std::mutex> lock(results_mutex_);
    taken_results_.swap(results_);
  }
  for (const ModelLoadResult& result : taken_results_) {
    // A result without an asset is passed over, and the object is left as it was.
    if (result.asset) source.ApplyModelLoadResult(result);
  }

  {
    // One copy serves the whole production, so every InView test in it sees the same views even if
    // new ones are published meanwhile.
    std::lock_guard<std::mutex> lock(frusta_mutex_);
    frusta_.assign(published_frusta_.begin(), published_frusta_.end());
    frusta_count_ = published_count_;
  }

  player_ = source.PlayerHandle();
  view_weapon_ = RenderBridge::GetWeaponModelObject();
  vehicle_ = RenderBridge::GetVehicleModelObject();
  vehicle_hands_ = RenderBridge::GetVehicleHandsModel(vehicle_hands_nodes_);
  s.viewWeapon = view_weapon_;
  // Must come before Gather, so that the gathered list already has the weapon at its place in
  // front of the camera.
  PlaceFlatViewWeapon(source, f, s);

  source.Gather(objects_);

  FrameCurrentViews(f, s);
  // Needs the views framed just above, and leaves in each object the clientInView verdict that the
  // animation step below reads.
  for (ProduceObject& o : objects_) CollectModelLoadRequest(source, o, s);

  // A paused menu gives a step of zero: the records are still visited, but their clocks are asked
  // to move by nothing.
  const float step_ms = f.menuPaused ? 0.0f : static_cast<float>(f.frameDelta * 1000.0);
  for (const ProduceObject& o : objects_) AdvanceRenderAnimations(source, o, f, step_ms);
  body_shown_ = f.vrBodyShown;
  if (vr_steps_) {
    vr_steps_->UpdateBody(f);
    body_shown_ = body_shown_ || vr_steps_->BodyShown();
  }

  // Attachments follow their parents' sockets as this frame poses them (the render clocks
  // just advanced, the VR body just moved); the objects are read again with them in place.
  source.PlaceAttachments(Queries(*this));
  source.Gather(objects_);

  // Works on the freshly gathered positions and must precede the entries, because FinishEntry
  // reads the vehicle's previous pose from what this writes.
  CarryVehicle(f);

  if (f.worldRenderer) {
    for (const ProduceObject& o : objects_) CaptureWorldModel(o, f, s);
  }

  if (vr_steps_) vr_steps_->FillSlot(s);
  // The probe budget is shared by all objects of one production; those that find it spent keep
  // their last value and try again next time.
  sun_budget_ = kSunProbeBudget;
  for (const ProduceObject& o : objects_) CaptureEntry(source, o, f, s);
  if (vr_steps_) vr_steps_->AfterEntries(s);

  // Lights, and the flashlight spot: the player's (tracked in VR, else along the view),
  // else the nearest AI flashlight.
  KRVector ai_position, ai_direction;
  ai_flashlight_light_ = 0;
  bool ai_found = false;
  const bool player_light = RenderBridge::GetFlashlightObject() != 0;
  if (!player_light) {
    // Has to happen before CollectLight runs, which compares each light with the handle found
    // here.
    ai_found = RenderBridge::FindNearestAiFlashlight(f.cameraPosition, &ai_position, &ai_direction,
                                                     &ai_flashlight_light_);
    if (!ai_found) ai_flashlight_light_ = 0;
  }
  for (const ProduceObject& o : objects_) CollectLight(o, s);
  if (player_light) {
    s.flashlight.valid = 1;
    // The bridge's tracked pose wins; without one the spot starts at the camera and points along
    // its forward axis.
    if (!RenderBridge::GetVrFlashlightPose(&s.flashlight.position, &s.flashlight.direction)) {
      KRVector up, right, forward;
      RotationToAxes(f.cameraRotation, up, right, forward);
      s.flashlight.position = f.cameraPosition;
      s.flashlight.direction = forward;
    }
  } else if (ai_found) {
    s.flashlight.valid = 1;
    s.flashlight.position = ai_position;
    s.flashlight.direction = ai_direction;
  }

  FillSkyAndFog(source, f, s);
  source.SnapshotFilled(s);
  Prune();
  buffer_->Publish();

  // The first pass only starts the timer, so the first report comes at least five seconds later.
  if (AllocStatsEnabled()) {
    if (alloc_report_time_ < 0.0) {
      alloc_report_time_ = f.now;
    } else if (f.now - alloc_report_time_ >= 5.0) {
      alloc_report_time_ = f.now;
      ReportAllocStats();
    }
  }
}

// The offset takes the same factor that PlaceFlatViewWeapon gives the model. Scaling both about
// the camera keeps the weapon's projected picture the same and changes only its depth; changing
// one factor alone would make it shift or change its size on screen.
KRVector FlatViewWeaponPosition(const KRVector& camera, const KRRotation& rotation, const KRVector& offset) {
  return camera + QuatRotate(rotation, offset * kFlatViewWeaponScale);
}

// Does nothing in VR or without a view weapon, and flatViewWeapon then stays 0. The default offset
// is set first and the bridge may replace it. FinishEntry later reads the flag to choose how the
// hands are drawn.
void SnapshotProducer::PlaceFlatViewWeapon(SnapshotSource& source, const ProduceFrame& f, RenderSnapshot& s) {
  s.flatViewWeapon = 0;
  if (!view_weapon_ || f.vr.active || RenderBridge::IsVrModeActive()) return;
  KRVector offset = kFlatViewWeaponOffset;
  RenderBridge::GetWeaponViewOffset(&offset);
  source.PlaceObject(view_weapon_, FlatViewWeaponPosition(f.cameraPosition, f.cameraRotation, offset),
                     f.cameraRotation, KRVector{kFlatViewWeaponScale, kFlatViewWeaponScale, kFlatViewWeaponScale});
  s.flatViewWeapon = 1;
}

void SnapshotProducer::CollectModelLoadRequest(SnapshotSource& source, ProduceObject& o, RenderSnapshot& s) {
  if (o.type != kSnapModel) return;
  // One judgement per object, for its request here and its animation clock after.
  const bool drawn = (o.flags & kDrawnFlags) != 0;
  o.clientInView = drawn && InClientView(o.position, o.extents);
  if ((o.modelLoaded && !o.awaitingRenderer) || !o.fileName || o.fileName->empty()) return;
  // The player, the view weapon and camera-relative models are requested even when hidden or
  // judged out of view; other models must be both drawn and in view.
  const bool special = IsPlayer(o.handle) || (o.handle == view_weapon_ && o.handle != 0) ||
                       (o.flags & kEntryCameraRelative) != 0;
  if (!(drawn || special)) return;
  if (!special && !o.clientInView) return;
  ModelLoadRequest& r = s.loadRequests.Add();
  r.handle = o.handle;
  r.model = *o.fileName;
  r.fileKey = o.fileKey;
  // In place: the record's kept strings take the names.
  if (o.skins) {
    r.AssignSkins(o.skins->data(), o.skins->data() + o.skins->size());
  } else {
    r.AssignSkins(nullptr, nullptr);
  }
  // The request stands until the render side answers; the client need not wait for it. The
  // record described again has the model's bounds, which only widen the judgement.
  const bool in_view = o.clientInView;
  if (!o.modelLoaded && source.BindClientModel(o))
    o.clientInView = in_view || (drawn && InClientView(o.position, o.extents));
}

// Moves the render-side animation clock of one loaded model. The player's runs even when hidden or
// out of view; any other model must be drawn and have passed the clientInView judgement.
void SnapshotProducer::AdvanceRenderAnimations(SnapshotSource& source, const ProduceObject& o, const ProduceFrame& f,
                                               float step_ms) {
  if (o.type != kSnapModel || !o.modelLoaded || !o.model) return;
  const bool player = IsPlayer(o.handle);
  if (o.flags & kDrawnFlags) {
    if (!player && !o.clientInView) return;
  } else if (!player) {
    return;
  }
  float step = step_ms;
  // Distant models advance on every third frame with a triple step, spread by slot so that the
  // work is shared out. Slot 7 has remainder 1, so it moves on frames 1, 4 and 7, by 48 ms each
  // time when a frame takes 16 ms. A live cinematic lifts this.
  if (!f.cinematicLive && !player &&
      Distance2(o.position, f.cameraPosition) > kThrottleDistance * kThrottleDistance) {
    if (o.slot % 3 != f.frameCounter % 3) return;
    step *= 3.0f;
  }
  AnimRecord& record = RenderPools::UpdateAnimState(o.handle, o.mainAnim);
  source.AdvanceAnimClock(o.handle, record.animState, *o.model, step);

  if (const char* probe = SlotProbeText(); probe && o.name && o.name->find(probe) != std::string::npos) {
    // One timer serves all matching objects, so at most one line appears per 0.2 s, for whichever
    // match comes first.
    static double last = -1.0;
    if (last < 0.0 || f.now - last >= 0.2) {
      last = f.now;
      const RenderAnimState& a = record.animState;
      LogMessage(0, "[slotprobe] '%s' anim=%u clk=%.0f prev=%u blend=%.0f/%.0f playing=%d", o.name->c_str(),
                 a.animation, a.timeMs, a.fadeFromAnimation, a.fadeElapsed, a.fadeLengthMs, a.playing);
    }
  }
}

// Writes a previous pose for the vehicle that holds its place relative to the player, so it shows
// no motion of its own against the player between two snapshots.
void SnapshotProducer::CarryVehicle(const ProduceFrame& f) {
  if (!vehicle_ || !player_) return;
  const ProduceObject* vehicle = nullptr;
  const ProduceObject* player = nullptr;
  for (const ProduceObject& o : objects_) {
    if (o.handle == vehicle_ && o.type == kSnapModel) vehicle = &o;
    if (o.handle == player_) player = &o;
  }
  if (!vehicle || !player) return;
  KRVector reference;
  KRRotation reference_rotation;
  // Without a vehicle transform from the bridge, the offset is measured from the player's current
  // pose.
  if (!RenderBridge::GetVehicleTransform(&reference, &reference_rotation)) {
    reference = player->position;
    reference_rotation = player->rotation;
  }
  KRVector player_previous = player->position;
  KRRotation player_previous_rotation = player->rotation;
  // With no recorded pose the player's current one stands in for it.
  if (auto it = pose_history_.find(player_); it != pose_history_.end()) {
    player_previous = it->second.position;
    player_previous_rotation = it->second.rotation;
  }
  const KRVector& vp = f.interpolate ? vehicle->renderPosition : vehicle->position;
  const KRRotation& vr = f.interpolate ? vehicle->renderRotation : vehicle->rotation;
  Pose& pose = pose_history_[vehicle_];
  TransferRelativePose(player_previous, player_previous_rotation, reference, reference_rotation, vp, vr,
                       &pose.position, &pose.rotation);
  // This stamp lets FinishEntry accept the carried pose as the previous one before it stores the
  // current pose over it.
  pose.seen = frame_;
}

void SnapshotProducer::CarryAttachment(ObjectHandle parent, const KRVector& parent_position,
                                       const KRRotation& parent_rotation, ObjectHandle child,
                                       const KRVector& child_position, const KRRotation& child_rotation) {
  if (!child) return;
  // The parent's previous pose is the one its last snapshot recorded (its current one on its
  // first snapshot); the child keeps its offset from the parent's current frame.
  KRVector previous = parent_position;
  KRRotation previous_rotation = parent_rotation;
  // A stamp of this frame passes as well as one of the last. A parent that is itself an attachment
  // placed earlier in this pass therefore hands its own carried pose down the chain.
  if (auto it = pose_history_.find(parent); it != pose_history_.end() && it->second.seen + 1 >= frame_) {
    previous = it->second.position;
    previous_rotation = it->second.rotation;
  }
  // The parent's pose was copied by value above because inserting the child can rehash the table
  // and invalidate the iterator.
  Pose& pose = pose_history_[child];
  TransferRelativePose(previous, previous_rotation, parent_position, parent_rotation, child_position, child_rotation,
                       &pose.position, &pose.rotation);
  pose.seen = frame_;
}

void SnapshotProducer::CaptureWorldModel(const ProduceObject& o, const ProduceFrame& f, RenderSnapshot& s) {
  if ((o.type != 2 && o.type != 9) || !o.name || o.name->empty()) return;
  SnapshotWorldModel& w = s.worldModels.Add();
  w.name = *o.name;
  w.keepPlacement = o.keepPlacement;
  // A visible object joins the secondary pass unless it opts out; a hidden one joins only if it
  // asks to.
  w.secondaryPass = (o.flags & kEntryVisible) ? !(o.flags2 & kEntryFlags2NoSecondary)
                                              : (o.flags & kEntrySecondaryWhenHidden) != 0;
  // With keepPlacement set, position, rotation, colour and visibility are not written at all, so a
  // reader must check that flag first.
  if (!o.keepPlacement) {
    w.position = f.interpolate ? o.renderPosition : o.position;
    w.rotation = f.interpolate ? o.renderRotation : o.rotation;
    std::copy_n(o.colour, 4, w.colour);
    w.visible = (o.flags & kEntryVisible) != 0;
  }
}

void SnapshotProducer::CaptureEntry(SnapshotSource& source, const ProduceObject& o, const ProduceFrame& f,
                                    RenderSnapshot& s) {
  if (!IsEntryType(o.type) || !(o.flags & kDrawnFlags)) return;
  // Only models are dropped here, and only when both far off and outside the published views. A
  // model nearer than kSkipDistance gets its entry even behind the camera.
  if (o.type == kSnapModel && !f.cinematicLive && !(o.flags & kEntryCameraRelative) && !IsPlayer(o.handle) &&
      Distance2(o.position, f.cameraPosition) >= kSkipDistance * kSkipDistance && !InView(o.position, o.extents))
    return;

  RenderSnapshotEntry& e = s.AddEntry();
  CopyObjectToEntry(o, f.interpolate, e);
  FinishEntry(source, o, f, e, s);
}

// A short route for a single object: it skips FinishEntry, so there is no sun sample, pose history
// or throttling. Node control is always applied and no frusta are passed.
void SnapshotProducer::FillRenderObjectEntry(SnapshotSource& source, const ProduceObject& o, bool interpolate,
                                             RenderSnapshot& s) {
  RenderSnapshotEntry& e = s.AddEntry();
  CopyObjectToEntry(o, interpolate, e);
  source.ExtractEntry(o, e, s, true, nullptr, 0);
}

// Completes an entry after the plain copy. The order matters: ExtractEntry and the role flags come
// first, the cinematic hiding can then override them, and the pose history is read before it is
// overwritten.
void SnapshotProducer::FinishEntry(SnapshotSource& source, const ProduceObject& o, const ProduceFrame& f,
                                   RenderSnapshotEntry& e, RenderSnapshot& s) {
  e.sunVisibility = SampleSunVisibility(source, o, f);

  bool apply = true;
  if (o.hasNodeControl) {
    const bool special = IsPlayer(o.handle) || (o.handle != 0 && (o.handle == view_weapon_ || o.handle == vehicle_));
    const bool frusta = frusta_count_ > 0;
    // Pads by 256 units, more than the 96 of InView, so node control resumes before the object
    // itself comes into sight.
    const bool in_view = !frusta || PaddedBoxInAnyFrustum(frusta_.data(), frusta_count_, o.position, o.dims, 256.0f);
    apply = throttle_.Check(o.handle, special, in_view, frusta, frame_);
  }
  source.ExtractEntry(o, e, s, apply, frusta_.data(), frusta_count_);

  if (o.handle != 0 && o.handle == view_weapon_) {
    e.flags2 &= ~kEntryFlags2NoSecondary;
    e.firstPerson = 1;
    if (s.flatViewWeapon) {
      // Flat play draws the model's own hands, and no mirror shows a weapon held at the eye.
      e.hiddenSecondary = 1;
    } else {
      e.viewModelBits |= 1;  // the headset's hands rig draws the hands
    }
  } else if (o.handle != 0 && (o.handle == RenderBridge::GetWeaponModObject(0) ||
                               o.handle == RenderBridge::GetWeaponModObject(1) ||
                               o.handle == RenderBridge::GetWeaponModObject(2))) {
    e.flags2 &= ~kEntryFlags2NoSecondary;
    e.firstPerson = 1;
  } else if (o.handle != 0 && (o.handle == vehicle_hands_ || o.handle == vehicle_)) {
    e.firstPerson = 1;
  }
  if (IsPlayer(o.handle) && body_shown_) e.viewModelBits |= 2;
  if (vr_steps_) vr_steps_->FinishEntry(e, s);
  if (o.handle != 0 && o.handle == vehicle_hands_) {
    e.vehicleHandsNodes[0] = vehicle_hands_nodes_[0];
    e.vehicleHandsNodes[1] = vehicle_hands_nodes_[1];
  }
  if (f.cinematicLive && o.handle != 0 &&
      (IsPlayer(o.handle) || o.handle == view_weapon_ || o.handle == RenderBridge::GetFlashlightModelObject())) {
    e.hiddenMain = e.hiddenSecondary = 1;
  }

  auto [it, inserted] = pose_history_.try_emplace(o.handle);
  // Accepts a pose from the last production, or one that CarryVehicle or CarryAttachment stamped
  // in this one. An older pose is ignored, so an object that was away does not appear to sweep
  // across the gap.
  if (!inserted && it->second.seen + 1 >= frame_) {
    e.previousPosition = it->second.position;
    e.previousRotation = it->second.rotation;
  }
  it->second.position = e.position;
  it->second.rotation = e.rotation;
  it->second.seen = frame_;

  // For slots without the top bit, firstPerson is decided anew and replaces the choice made above.
  // The state pose is the object's own position and rotation, even when the entry shows the
  // interpolated one.
  if (!(o.slot & 0x8000)) {
    e.stateTick = f.newestTick;
    e.stateTime = f.newestTickTime;
    e.firstPerson = (IsPlayer(o.handle) || (o.handle != 0 && o.handle == vehicle_hands_)) ? 1 : 0;
    e.statePosition = o.position;
    e.stateRotation = o.rotation;
  }
}

// Returns a smoothed 0..1 value of how much sun reaches a model. Rays are cast only when the
// stored sample is too old or the object has moved too far from where it was probed; in between,
// the result eases towards the last probe.
float SnapshotProducer::SampleSunVisibility(SnapshotSource& source, const ProduceObject& o, const ProduceFrame& f) {
  if (o.type != kSnapModel || !world_box_valid_ || !source.SunProbeAvailable()) return 0.0f;
  const std::shared_ptr<const WorldLightSet> lights = CurrentWorldLights();
  if (lights->sunColour[0] == 0.0f && lights->sunColour[1] == 0.0f && lights->sunColour[2] == 0.0f) return 0.0f;

  KRVector point = o.position;
  // Outside VR a camera-relative object's position is an offset in the view, so it is brought into
  // the world before probing.
  if ((o.flags & kEntryCameraRelative) && !f.vr.active) point = f.cameraPosition + QuatRotate(f.cameraRotation, point);
  const bool flagged = (o.userFlags & kEntryUserShortSunProbe) != 0;
  const double interval = flagged ? 0.25 : 2.0;
  const float distance = flagged ? 32.0f : 64.0f;
  // Ordinary objects stop probing when two probes are left, which keeps those for the flagged ones
  // with their shorter interval.
  const int needed = flagged ? 0 : 2;  // the budget must be above this

  auto it = sun_.find(o.handle);
  const bool known = it != sun_.end();
  const bool stale = !known || Distance2(point, it->second.probePosition) > distance * distance ||
                     f.now - it->second.probeTime > interval;
  if (stale && sun_budget_ > needed) {
    --sun_budget_;
    const KRVector diagonal = world_max_ - world_min_;
    // A ray as long as the world box's diagonal leaves the box from any point inside it.
    const float length = VectorMagnitude(diagonal) + 1.0f;
    float value = 0.0f;
    if (flagged) {
      // Two rays, above and below the centre, count half each. A height of 20 probes at +10 and
      // -10, and one clear ray gives 0.5. Heights under 8 are treated as 8.
      const float half = std::max(o.dims.y, 8.0f) * 0.5f;
      for (float dy : {half, -half}) {
        if (source.SunReaches(KRVector{point.x, point.y + dy, point.z}, lights->sunDirection, length)) value += 0.5f;
      }
    } else {
      value = source.SunReaches(point, lights->sunDirection, length) ? 1.0f : 0.0f;
    }
    if (!known) {
      // A first sample starts at its full value, so a new object does not fade in from darkness.
      it = sun_.try_emplace(o.handle).first;
      it->second.smoothed = value;
      it->second.smoothTime = f.now;
    }
    it->second.probePosition = point;
    it->second.probeTime = f.now;
    it->second.value = value;
  }
  // No sample exists yet and the budget was too low to take one, so this frame reports no sun.
  if (it == sun_.end()) return 0.0f;
  SunSample& sample = it->second;
  sample.seen = frame_;
  if (f.now > sample.smoothTime) {
    // An exponential approach that does not depend on the frame rate: after 0.125 s about 63 % of
    // the difference is gone, however many frames that took.
    sample.smoothed += static_cast<float>(1.0 - std::exp(-8.0 * (f.now - sample.smoothTime))) *
                       (sample.value - sample.smoothed);
    sample.smoothTime = f.now;
  }
  return sample.smoothed;
}

void SnapshotProducer::CollectLight(const ProduceObject& o, RenderSnapshot& s) {
  // Written as a negated comparison so that a NaN radius is rejected along with zero and negative
  // ones.
  if (o.type != 4 || !(o.flags & kEntryVisible) || !(o.lightRadius > 0.0f)) return;
  const bool flashlight =
      RenderBridge::IsFlashlightObject(o.handle) || (o.handle != 0 && o.handle == ai_flashlight_light_);
  if (s.lights.size() >= RenderSnapshot::kMaxLights) {
    // A full list still takes a flashlight's light (its spot and shadow go with it), in the
    // place of the last light that is not one.
    if (!flashlight) return;
    auto last = std::find_if(s.lights.rbegin(), s.lights.rend(), [](const SnapshotLight& l) { return !l.flashlight; });
    if (last == s.lights.rend()) return;
    // Stepping the reverse iterator once before base() makes it point at the very light that was
    // found; base() alone would name the one after it.
    s.lights.erase(std::next(last).base());
  }
  SnapshotLight l;
  l.position = o.position;
  l.radius = o.lightRadius;
  l.r = o.lightColour[0];
  l.g = o.lightColour[1];
  l.b = o.lightColour[2];
  l.flashlight = flashlight;
  l.handle = o.handle;
  s.lights.push_back(l);
}

// Takes the world's fog as a base and lets the server variables override single fields before it
// is stored. Without world fog, the ripples and the texture pan are not collected either.
void SnapshotProducer::FillSkyAndFog(SnapshotSource& source, const ProduceFrame& f, RenderSnapshot& s) {
  SnapshotFog fog;
  if (source.WorldFog(&fog)) {
    struct FogVars : ServerVarVisitor {
      SnapshotFog* fog;
      void Visit(const char* name, const char* value) override { ParseFogVariable(*fog, name, value); }
    } vars;
    vars.fog = &fog;
    source.ForEachServerVar(vars);
    fog.valid = 1;
    s.fog = fog;
    if (source.HasEngineClient()) {
      RenderBridge::CollectRecentRipples(s.ripples, f.now);
      source.TexturePan(&s.texturePan);
    }
  }

  if (!source.HasServer()) return;
  s.gameTime = source.GameTime();
  s.sky.valid = source.SkyDefinition(&s.sky.definition);
  const size_t registered = source.SkyObjectNames(s);
  // Warns once per producer rather than on every frame while the names stay unresolved.
  if (registered > 0 && s.skyObjectNames.empty() && !sky_warned_) {
    sky_warned_ = true;
    LogMessage(1, "[sky] %zu sky objects registered but 0 names resolved \xE2\x80\x94 sky pass will be empty",
               registered);
  }
}

void SnapshotProducer::Prune() {
  // A pose older than the last snapshot would blend across every frame the object was
  // away: only poses from the previous production are kept.
  for (auto it = pose_history_.begin(); it != pose_history_.end();) {
    it = it->second.seen != frame_ ? pose_history_.erase(it) : std::next(it);
  }
  throttle_.Prune(frame_, NodeControlThrottle::kGrace);
  for (auto it = sun_.begin(); it != sun_.end();) {
    // Sun samples outlive a short absence, so an object that returns within kGrace productions
    // continues from its smoothed value instead of starting over.
    it = it->second.seen + NodeControlThrottle::kGrace < frame_ ? sun_.erase(it) : std::next(it);
  }
}

}  // namespace drev::engine
