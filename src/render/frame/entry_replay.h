#pragma once
// The draw list's VR scheme: while the render worker drives the headset at its own rate,
// every entry is replayed from its history rings a little in the past (first-person
// entries at the view-model sample time, so the weapon stays with the late-latched hand),
// or blended by the VR factor when it has no history. The rings live here with the set of
// handles the frame's player views saw, so that rings of objects nobody sees any more go
// after those views, and never after a lens or spectator view.
#include <cstdint>
#include <functional>
#include <vector>

#include "render/frame/render_camera.h"
#include "render/frame/render_history.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {

// max(0, delay) when it exceeds 1.4 x the snapshot interval, else clamped to
// 0.045 .. 1.4 x interval (the same rule as the camera delay, with a 45 ms floor).
double EntryReplayDelay(double delay, double snapshot_interval);

// What a view's replay reads of the render camera's step.
struct ReplayTiming {
  double now = 0;               // stopwatch seconds (0 without one)
  double snapshotInterval = 0;  // the camera's estimate
  double viewModelTime = 0;
  float factor = 1.0f;          // the VR factor
  const LateLatchedPoses* latched = nullptr;
  ObjectHandle weaponMods[3] = {};  // the render bridge's weapon mod objects
};
ReplayTiming ReplayTimingOf(const RenderCameraInterpolator& camera, double now);

class VrEntryReplay {
 public:
  // Reads VORLEN_INTERP_DELAY_MS once (default 25 ms) on the first use.
  VrEntryReplay();
  explicit VrEntryReplay(double delay_seconds);

  // Per view, before the entries: the replay time from the clock and the camera's state.
  void BeginView(const ReplayTiming& timing);
  // The replayed copy of one entry (written into `copy`, which starts as the entry).
  void ReplayEntry(const RenderSnapshot& snapshot, const RenderSnapshotEntry& entry, RenderSnapshotEntry& copy);

  // A player view's handles are kept for the prune at the end of the frame's player views.
  void EndView(bool player_view);
  // Removes the rings of handles no player view of the frame saw (when any replayed).
  void PruneUnseen();

  using PassPoseHook =
      std::function<void(const RenderSnapshot&, RenderSnapshotEntry* copies, int count, std::vector<NodeTransform>& samples)>;
  // After every entry of a view, first: the hands' late latch re-solves the replayed body's
  // arms onto the controllers located at the display time, in the view's node samples (its
  // copy's pose index set when it appends them; may be empty).
  PassPoseHook lateLatchHands;
  // Then the hands rig poses the replayed copies, appending to the view's node samples and
  // setting the copies' render-side pose index (may be empty).
  PassPoseHook poseForRender;
  void AfterEntries(const RenderSnapshot& snapshot, RenderSnapshotEntry* copies, int count) {
    if (lateLatchHands) lateLatchHands(snapshot, copies, count, node_samples_);
    if (poseForRender) poseForRender(snapshot, copies, count, node_samples_);
  }

  // Feeds the entry's pose ring as its replay does (false when the entry keeps no ring: no
  // state time and not first-person), and the time this view samples that ring at.
  bool PushPose(const RenderSnapshot& snapshot, const RenderSnapshotEntry& entry);
  double SampleTime(const RenderSnapshotEntry& entry) const {
    return entry.firstPerson != 0 ? view_model_time_ : replay_time_;
  }

  ObjectHistory& Poses() { return poses_; }
  NodeHistoryMap& Nodes() { return nodes_; }
  const std::vector<NodeTransform>& NodeSamples() const { return node_samples_; }
  double ReplayTime() const { return replay_time_; }
  double Delay() const { return used_delay_; }

 private:
  double delay_ = 0.025;
  bool delay_read_ = false;
  double used_delay_ = 0.025;
  double replay_time_ = 0;
  double view_model_time_ = 0;
  float factor_ = 1.0f;
  LateLatchedPoses no_latch_;
  const LateLatchedPoses* latched_ = &no_latch_;
  ObjectHandle mods_[3] = {};
  ObjectHistory poses_;
  NodeHistoryMap nodes_;
  std::vector<NodeTransform> node_samples_;
  std::vector<NodeTransform> sampled_;
  HandleSet view_seen_;
  HandleSet frame_seen_;
  bool view_replayed_ = false;
  bool frame_replayed_ = false;
};

}  // namespace drev::engine
