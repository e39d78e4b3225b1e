// The VR body's frame on the synthetic humanoid: torso, crouch, both arms solved onto the
// controllers, legs and gait, the tracked weapon, the weapon mount, the player-view hands
// rig with forearm alignment, seam fitting and arm reach, while the player walks and the
// hands move. The figure is the time of one produced frame's body steps against the
// 11.1 ms frame at 90 Hz (goal: under 0.1 ms, a ratio under 0.009) and the allocations of
// steady frames (goal: none). The baseline is the same frame with the controllers lost:
// the same steps run and leave the arms as animated, so the ratio between the two shows
// what solving and fitting the arms costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/base/alloc_stats.h"
#include "app/base/cvar.h"
#include "app/base/log.h"
#include "engine/world/anim_sampling.h"
#include "render/frame/render_bridge.h"
#include "support/vr/body_fixtures.h"
#include "support/vr/fake_vr_world.h"
#include "support/world/model_fixtures.h"
#include "timing_reporter.h"
#include "vr/body_pose.h"
#include "vr/vr_body_system.h"

namespace drev::vr {
namespace {

namespace RenderBridge = engine::RenderBridge;
using Clock = std::chrono::steady_clock;
using engine::RenderSnapshot;
using engine::RenderSnapshotEntry;

constexpr ObjectHandle kPlayer = 7;
constexpr ObjectHandle kWeapon = 9;
constexpr float kWorldScale = 1.5f;
constexpr double kFrameMs = 1000.0 / 90.0;
constexpr double kGoalMs = 0.1;

// Player-view hands holding a gun, so the hands rig runs.
test::ModelFileSpec HandsWithGun() {
  test::ModelFileSpec spec = test::PvHandsModel();
  test::ModelPieceSpec gun;
  gun.name = "gun";
  test::Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.AddBox(gun, 0, {1, 1, 6}, {0, -4, 20});
  spec.pieces.push_back(gun);
  return spec;
}

struct Figures {
  double ms = 0;
  uint64_t allocations = 0;
};
Figures g_tracked, g_lost;

// One player walking forward with both controllers tracked (or lost), a view weapon with
// a hands rig; each iteration is one produced frame's body steps.
class BodyFrame {
 public:
  BodyFrame() {
    RenderBridge::ResetForTest();
    WorkingBodyPose() = VrBodyPose{};
    PublishedBodyPose() = VrBodyPose{};
    body_model_ = test::ParsedModel(test::HumanoidModel());
    weapon_model_ = test::ParsedModel(HandsWithGun());
    world_.Add(kPlayer, body_model_.get(), {100, 0, 200});
    world_.Add(kWeapon, weapon_model_.get(), {100, 0, 200});
    world_.player = kPlayer;
    RenderBridge::SetWeaponModelObject(kWeapon);
    registry_.RegisterFloat("vr_arm_length_m", 20.0f * kWorldScale / 64.0f, engine::kCVarArchive, 0, 0);
    frame_.input = &input_;
    frame_.registry = &registry_;
    frame_.views_valid = true;
    frame_.reference_set = true;
    frame_.reference_height = 1.7f;
    frame_.standing_height = 1.75f;
    frame_.world_scale = kWorldScale;
    frame_.frame_seconds = frame_.clock_delta = 1.0f / 90.0f;
  }

  void Step(bool tracked) {
    ++n_;
    const float t = static_cast<float>(n_) / 90.0f;
    // Walking forward at 1 m/s with the head swaying; the hands circle in front.
    const float sway = 0.05f * std::sin(t * 3.0f);
    frame_.eye_position[0] = {-0.032f + sway, 1.7f, 0};
    frame_.eye_position[1] = {0.032f + sway, 1.7f, 0};
    frame_.camera_position = {100, 72, 200 + t * 64.0f / kWorldScale};
    frame_.clock += frame_.frame_seconds;
    const float c = 0.08f * std::cos(t * 2.0f), s = 0.08f * std::sin(t * 2.0f);
    test::SetHandPose(input_, 0, 2, {-0.22f + c, 1.3f + s, -0.3f}, {}, tracked);
    test::SetHandPose(input_, 1, 2, {0.22f + s, 1.3f + c, -0.3f}, {}, tracked);
    world_.SetTransform(kPlayer, {100, 0, frame_.camera_position.z}, {});

    body_.SetFrame(frame_);
    body_.UpdateTwoHandGrip(world_, true);
    body_.UpdateBody(world_, true);
    slot_.Clear();
    slot_.viewWeapon = kWeapon;
    body_.UpdateGunMount(world_, slot_);
    body_.FeedPoseToSnapshot(world_, slot_);
    body_.AddHandSockets(world_, slot_);
    body_.CopyHandPoses(slot_);
    // The producer's entries: the player's pose through the node control, the weapon's.
    for (ObjectHandle h : {kPlayer, kWeapon}) {
      RenderSnapshotEntry& e = slot_.AddEntry();
      VrObject o;
      world_.Object(h, &o);
      e.handle = h;
      e.model = o.model;
      e.position = o.position;
      e.rotation = o.rotation;
      e.scale = o.scale;
      compat::NodeControl control;
      if (world_.HasBodyNodeControl(h)) {
        control.callback = &VrBodyNodeControl;
        control.object = h;
      }
      compat::SampleAnimation(*o.model, state_, nullptr, 0, &control, pose_);
      e.nodeFirst = static_cast<uint32_t>(slot_.nodes.size());
      e.nodeCount = static_cast<uint32_t>(pose_.size());
      slot_.nodes.insert(slot_.nodes.end(), pose_.begin(), pose_.end());
      body_.FinishEntry(world_, e, slot_);
    }
    body_.PoseHands(world_, slot_);
    benchmark::DoNotOptimize(slot_.nodes.data());
  }
  bool HandsSolved() const { return slot_.vrHandPoses.hands[0].solved && slot_.vrHandPoses.hands[1].solved; }
  bool RigActive() const { return slot_.handsBlock.active != 0; }

 private:
  std::unique_ptr<compat::ModelAsset> body_model_, weapon_model_;
  test::FakeVrWorld world_;
  engine::CVarRegistry registry_;
  VrInput input_;
  VrFrame frame_;
  VrBodySystem body_;
  RenderSnapshot slot_;
  compat::AnimState state_;
  std::vector<compat::NodeTransform> pose_;
  int n_ = 0;
};

void Run(benchmark::State& state, bool tracked, Figures* out) {
  BodyFrame frame;
  for (int i = 0; i < 120; ++i) frame.Step(tracked);  // lists, caches and the gait settle
  if (tracked && !(frame.HandsSolved() && frame.RigActive())) {
    state.SkipWithError("the arms or the hands rig did not run");
    return;
  }
  engine::SetAllocStatsEnabledForTest(true);
  engine::AllocCounts counts[engine::kAllocTagCount];
  engine::TakeAllocCounts(counts);
  uint64_t iterations = 0;
  const auto t0 = Clock::now();
  {
    engine::AllocTagScope tag(engine::kAllocProduce);
    for (auto _ : state) {
      frame.Step(tracked);
      ++iterations;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  engine::TakeAllocCounts(counts);
  engine::SetAllocStatsEnabledForTest(false);
  out->ms = iterations ? seconds * 1000.0 / static_cast<double>(iterations) : 0;
  out->allocations = counts[engine::kAllocProduce].allocations;
  state.counters["frame_us"] = out->ms * 1000.0;
  state.counters["steady_allocs"] = static_cast<double>(out->allocations);
}

void BM_BodyFrameTracked(benchmark::State& state) { Run(state, true, &g_tracked); }
void BM_BodyFrameControllersLost(benchmark::State& state) { Run(state, false, &g_lost); }
BENCHMARK(BM_BodyFrameTracked)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_BodyFrameControllersLost)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace
}  // namespace drev::vr

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  using drev::vr::g_lost;
  using drev::vr::g_tracked;
  if (g_tracked.ms <= 0) {
    std::printf("[body-bench] the tracked body frame did not run: SHORT\n");
    return 1;
  }
  std::printf("[body-bench] tracked %.4f ms (%llu steady allocations), controllers lost %.4f ms; arms and rig "
              "cost %.2fx the untracked frame\n",
              g_tracked.ms, static_cast<unsigned long long>(g_tracked.allocations), g_lost.ms,
              g_lost.ms > 0 ? g_tracked.ms / g_lost.ms : 0.0);
  const double ratio = g_tracked.ms / drev::vr::kFrameMs;
  const bool pass = g_tracked.ms < drev::vr::kGoalMs && g_tracked.allocations == 0;
  std::printf("[body-bench] ratio %.4f of the 11.1 ms frame at 90 Hz; goal < %.4f (0.1 ms) and no steady allocation: "
              "%s\n",
              ratio, drev::vr::kGoalMs / drev::vr::kFrameMs, pass ? "PASS" : "SHORT");
  return 0;
}
