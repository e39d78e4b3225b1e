/*
 * Gives each entry of a VR view a pose sampled from recorded history, a tracked hand pose, or a
 * blend of the last two snapshots. For each view BeginView fixes the sample times, ReplayEntry
 * runs per entry, AfterEntries lets the hooks adjust the copies, and EndView closes the view.
 * PruneUnseen follows once the frame's player views are done. Node samples belong to the current
 * view, while the history rings and the frame's seen set outlive it.
 */
#include "render/frame/entry_replay.h"

#include <algorithm>
#include <cmath>

#include "app/base/env_config.h"

namespace drev::engine {
namespace {

// Kept squared so that the movement test needs no square root.
constexpr float kJumpDistance2 = 500.0f * 500.0f;

}  // namespace

// With an interval of 0.05 the limit is 0.07: a delay of 0.025 is raised to 0.045, and 0.1 is kept
// as it is. With an interval of 0.02 the limit of 0.028 wins over the floor, so 0.025 becomes
// 0.028.
double EntryReplayDelay(double delay, double snapshot_interval) {
  const double d = std::max(0.0, delay);
  const double limit = snapshot_interval * 1.4;
  return d > limit ? d : std::min(std::max(0.045, d), limit);
}

// The rings, seen sets and node samples of a busy level's frame are made ahead: objects
// that appear in play take them without allocating.
VrEntryReplay::VrEntryReplay() : VrEntryReplay(0.025) { delay_read_ = false; }

// A delay passed in counts as already read, so the environment variable does not replace it. The
// default constructor clears that mark again after delegating here.
VrEntryReplay::VrEntryReplay(double delay_seconds) : delay_(delay_seconds), delay_read_(true) {
  poses_.Reserve(RenderSnapshot::kEntryRoom);
  nodes_.Reserve(RenderSnapshot::kEntryRoom / 2);
  view_seen_.reserve(RenderSnapshot::kEntryRoom);
  frame_seen_.reserve(RenderSnapshot::kEntryRoom);
  node_samples_.reserve(8192);
  sampled_.reserve(kNodeRoom);
}

ReplayTiming ReplayTimingOf(const RenderCameraInterpolator& camera, double now) {
  ReplayTiming t;
  t.now = now;
  t.snapshotInterval = camera.SnapshotInterval();
  t.viewModelTime = camera.ViewModelSampleTime();
  t.factor = camera.VrFactor();
  // This keeps a pointer, not a copy, so the latched poses must stay alive until the view is
  // finished. The weapon mods stay zero here, and ReplayEntry skips zero handles.
  t.latched = &camera.Latched();
  return t;
}

void VrEntryReplay::BeginView(const ReplayTiming& t) {
  if (!delay_read_) {
    delay_read_ = true;
    if (EnvPresent("VORLEN_INTERP_DELAY_MS")) delay_ = EnvDouble("VORLEN_INTERP_DELAY_MS", 25.0) / 1000.0;
  }
  used_delay_ = EntryReplayDelay(delay_, t.snapshotInterval);
  replay_time_ = t.now - used_delay_;
  view_model_time_ = t.viewModelTime;
  factor_ = t.factor;
  // Falling back to the member record lets ReplayEntry dereference the pointer without a null
  // test.
  latched_ = t.latched ? t.latched : &no_latch_;
  std::copy_n(t.weaponMods, 3, mods_);
  view_seen_.clear();
  // Pose indices handed out in the previous view point into this vector and become invalid here.
  node_samples_.clear();
}

bool VrEntryReplay::PushPose(const RenderSnapshot& s, const RenderSnapshotEntry& e) {
  const bool first_person = e.firstPerson != 0;
  if (e.stateTime <= 0 && !first_person) return false;
  PoseSample p;
  if (first_person) {
    // First-person entries are recorded on the snapshot's clock, the others on their own state
    // clock. ReplayEntry makes the same choice for node rings, so an object's pose and nodes share
    // a timeline.
    p.sequence = s.frameNumber;
    p.time = s.timeStamp;
    p.position = e.position;
    p.rotation = e.rotation;
  } else {
    p.sequence = static_cast<uint64_t>(e.stateTick);
    p.time = e.stateTime;
    p.position = e.statePosition;
    p.rotation = e.stateRotation;
  }
  poses_.Push(e.handle, p);
  view_seen_.insert(e.handle);
  return true;
}

void VrEntryReplay::ReplayEntry(const RenderSnapshot& s, const RenderSnapshotEntry& e, RenderSnapshotEntry& copy) {
  view_replayed_ = true;
  const bool first_person = e.firstPerson != 0;
  const bool has_state_time = e.stateTime > 0;
  const double sample_time = first_person ? view_model_time_ : replay_time_;

  // The weapon the hands rig placed is posed again by the rig on the drawing side: its nodes
  // are not replayed.
  const bool rig_weapon = s.mountOverride.enabled && e.handle != 0 && e.handle == s.mountOverride.handle;
  // Widening to size_t before adding keeps a large first index from wrapping past the bounds
  // check.
  if (!rig_weapon && e.nodeCount > 0 && size_t{e.nodeFirst} + e.nodeCount <= s.nodes.size()) {
    NodePoseHistory& ring = nodes_.Ring(e.handle);
    const bool own_clock = has_state_time && !first_person;
    ring.Push(own_clock ? static_cast<uint64_t>(e.stateTick) : s.frameNumber, own_clock ? e.stateTime : s.timeStamp,
              s.nodes.data() + e.nodeFirst, e.nodeCount);
    view_seen_.insert(e.handle);
    // A sample with a different node count is dropped, and the copy keeps its pose index.
    // Otherwise the index marks where this entry's run begins: two entries of 20 and 30 nodes get
    // 0 and 20.
    if (ring.Sample(sample_time, &sampled_) && sampled_.size() == e.nodeCount) {
      copy.renderPoseIndex = static_cast<int32_t>(node_samples_.size());
      node_samples_.insert(node_samples_.end(), sampled_.begin(), sampled_.end());
    }
  }

  const LateLatchedPoses& late = *latched_;
  // The item in the off hand follows that hand as located for this frame.
  if (late.item.valid && s.handItem.present && e.handle != 0 && e.handle == s.handItem.handle) {
    copy.position = late.item.position;
    copy.rotation = late.item.rotation;
    return;
  }

  if (PushPose(s, e)) {
    poses_.Sample(e.handle, sample_time, &copy.position, &copy.rotation);
    // Only first-person entries without a state time go on to the hand poses below; for the rest
    // the sampled pose is final.
    if (has_state_time) return;
    // First-person entries follow the hand: the weapon its late-latched pose (the hands rig's
    // placement while it has none), a mod its own.
    if (rig_weapon && !late.weapon.valid) {
      copy.position = s.mountOverride.position;
      copy.rotation = s.mountOverride.rotation;
      return;
    }
    // Without a latched weapon pose the mods also keep their sampled pose, even if their own
    // latches are valid, so they stay in step with the weapon.
    if (!late.weapon.valid) return;
    if (e.handle == (rig_weapon ? s.mountOverride.handle : s.viewWeapon)) {
      copy.position = late.weapon.position;
      copy.rotation = late.weapon.rotation;
      return;
    }
    for (int i = 0; i < 3; ++i) {
      if (mods_[i] != 0 && e.handle == mods_[i] && late.mods[i].valid) {
        copy.position = late.mods[i].position;
        copy.rotation = late.mods[i].rotation;
        return;
      }
    }
    return;
  }

  const float dx = e.position.x - e.previousPosition.x, dy = e.position.y - e.previousPosition.y,
              dz = e.position.z - e.previousPosition.z;
  // A move of more than 500 units between snapshots is treated as a jump, and the copy stays at
  // the current pose rather than sweeping across the gap. A move of 100 with factor 0.25 lands 25
  // past the previous position.
  if (dx * dx + dy * dy + dz * dz > kJumpDistance2) return;
  const float f = factor_;
  copy.position = {e.previousPosition.x + dx * f, e.previousPosition.y + dy * f, e.previousPosition.z + dz * f};
  NlerpRotation(e.previousRotation, e.rotation, f, &copy.rotation);
}

void VrEntryReplay::EndView(bool player_view) {
  // Other views drop their seen handles here, so they neither keep a ring alive nor trigger a
  // prune.
  if (player_view && view_replayed_) {
    frame_seen_.insert(view_seen_.begin(), view_seen_.end());
    frame_replayed_ = true;
  }
  view_seen_.clear();
  view_replayed_ = false;
}

void VrEntryReplay::PruneUnseen() {
  // Without this guard, a frame in which no player view replayed anything would prune against an
  // empty set and lose the recorded history.
  if (frame_replayed_) {
    poses_.KeepOnly(frame_seen_);
    nodes_.KeepOnly(frame_seen_);
  }
  frame_seen_.clear();
  frame_replayed_ = false;
}

}  // namespace drev::engine
