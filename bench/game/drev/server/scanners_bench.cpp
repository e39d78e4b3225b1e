// One server step of a level with twenty security cameras around the player, each testing
// him every update through the character manager (cone and segment query), against twenty
// plain objects on the same schedule whose step runs the same cone tests and segment
// queries directly, with the same engine tick around it. The segment queries of both go to
// one scene of boxes (the player and the room's pillars) in place of the collision layer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "timing_reporter.h"
#include "drev/server/characters/character.h"
#include "drev/server/character_mgr.h"
#include "drev/server/command_mgr.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "drev/server/game_base.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/objects/scanners.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "support/game_shared/game_data_engine.h"
#include "support/server/level_world_writer.h"

// What the plain loop runs next to: an object that updates every step and does nothing.
class BenchPost : public LevelObject<GameBase> {
 public:
  BenchPost() : LevelObject<GameBase>(OT_MODEL) {}

 protected:
  // The delay is shorter than one step, so the post is due every step; each update has to arm the
  // next.
  void OnInitialUpdate(ObjectCreateStruct*, int) override { SetNextUpdate(0.001f); }
  void OnUpdate() override { SetNextUpdate(0.001f); }
};
DEFINE_CLASS_NOPROPS(BenchPost, &GameBase_ClassRecord, 0)

// The player the cameras look for.
class BenchSneak : public CCharacter {
 public:
  void Enlist(CCharacterMgr& mgr) {
    // Set before Add, so the manager holds a good character from the start.
    alignment_ = ALIGN_GOOD;
    mgr.Add(this);
  }
};
DEFINE_CLASS_NOPROPS(BenchSneak, &CCharacter_ClassRecord, 0)

namespace {

constexpr int kCameras = 20, kPillars = 12;
constexpr double kGoal = 1.5;
constexpr float kStep = 1.0f / 60.0f;
// Inside the 768 unit reach that Sees tests, so the distance test turns no camera away.
constexpr float kRing = 500;
constexpr float kPi = 3.14159265f;

// Spreads the cameras evenly, 18 degrees apart: camera 0 stands at (0, 0, 500) and camera 5, a
// quarter turn on, at (500, 0, 0).
KRVector CameraAt(int i) {
  const float a = 2 * kPi * static_cast<float>(i) / kCameras;
  return KRVector{kRing * std::sin(a), 0, kRing * std::cos(a)};
}
// Facing the centre.
float CameraYaw(int i) { return 2 * kPi * static_cast<float>(i) / kCameras + kPi; }

// The engine with the scene of boxes answering segment queries.
class BenchEngine : public drev::test::GameDataEngine {
 public:
  using GameDataEngine::GameDataEngine;
  // Clips the segment against each box axis by axis and keeps the box entered first. Positions
  // along the segment run from 0 at from to 1 at to. Of info only the object is filled in, and
  // only on a hit.
  uint32_t IntersectSegment(IntersectQuery* q, IntersectInfo* info) override {
    float best = 2;
    for (size_t b = 0; b < boxes.size(); ++b) {
      // Asked before any geometry, so a rejected object neither counts as a hit nor hides what is
      // behind it.
      if (q->filter && !q->filter(boxObjects[b], q->userData)) continue;
      const float from[3] = {q->from.x, q->from.y, q->from.z}, to[3] = {q->to.x, q->to.y, q->to.z};
      const float lo[3] = {boxes[b].lo.x, boxes[b].lo.y, boxes[b].lo.z};
      const float hi[3] = {boxes[b].hi.x, boxes[b].hi.y, boxes[b].hi.z};
      // Example: from (0, 0, 500) to the origin against the player's box, z gives 1.032 and 0.968,
      // swapped to enter at 0.968; x and y do not change along the segment and lie inside, so the
      // hit is at 0.968.
      float tIn = 0, tOut = 1;
      bool miss = false, entered = false;
      for (int i = 0; i < 3 && !miss; ++i) {
        const float dir = to[i] - from[i];
        // The segment runs parallel to these two faces: dividing by dir would be meaningless, so
        // it either lies between them or misses the box.
        if (std::fabs(dir) < 1e-9f) {
          miss = from[i] < lo[i] || from[i] > hi[i];
          continue;
        }
        float t0 = (lo[i] - from[i]) / dir, t1 = (hi[i] - from[i]) / dir;
        if (t0 > t1) std::swap(t0, t1);
        // entered stays false when the segment starts inside the box, and such a box is not
        // reported.
        if (t0 > tIn) tIn = t0, entered = true;
        tOut = std::fmin(tOut, t1);
        miss = tIn > tOut;
      }
      if (miss || !entered || tIn >= best) continue;
      best = tIn;
      info->object = boxObjects[b];
    }
    // best is still 2 when nothing was hit; a hit is never above 1, because tOut starts at 1.
    return best <= 1 ? 1 : 0;
  }
  struct Box {
    KRVector lo, hi;
  };
  // Parallel to boxObjects: entry b of one belongs to entry b of the other, so both must be added
  // to together.
  std::vector<Box> boxes;
  std::vector<ObjectHandle> boxObjects;
};

std::string LevelBytes(bool plain) {
  drev::test::LevelWorldWriter world;
  for (int i = 0; i < kCameras; ++i) {
    auto& o = world.Add(plain ? "BenchPost" : "SecurityCamera", "Cam" + std::to_string(i), CameraAt(i));
    // The plain posts get no rotation; Sees takes the yaw from CameraYaw instead.
    if (!plain) o.Rotation("Rotation", 0, CameraYaw(i), 0).Real("FOV", 90).Real("Yaw1", -10).Real("Yaw2", 10);
  }
  // Pillars are posts in both worlds, so their updates weigh equally on the two sides.
  for (int i = 0; i < kPillars; ++i) world.Add("BenchPost", "Pillar" + std::to_string(i));
  return world.Bytes();
}

struct Scene {
  explicit Scene(bool plain) : plain(plain), engine({{"WORLDS/bench.dat", LevelBytes(plain)}}) {
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    g_pKRServer = &engine;
    drev::compat::SetGameTime(0);
    engine.SetSpawnAll(true);
    loaded = engine.LoadWorld("bench", 1) == KR_OK;
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "Player");
    auto* sneak = dynamic_cast<BenchSneak*>(engine.CreateObject(&BenchSneak_ClassRecord, &ocs));
    loaded = loaded && sneak;
    // Leaves before any step, with no cameras listed; the destructor still tears down what was
    // loaded.
    if (!loaded) return;
    sneak->Enlist(characters);
    player = sneak->GetHandle();
    const KRVector dims{16, 32, 16};
    engine.SetObjectDims(player, &dims);
    // The same extents as the object's, around the origin. Boxes do not follow their objects, so
    // moving the player would need a new box.
    engine.boxes.push_back({KRVector{-16, -32, -16}, KRVector{16, 32, 16}});
    engine.boxObjects.push_back(player);
    // Pillars between the ring and the player that the segments pass beside.
    for (int i = 0; i < kPillars; ++i) {
      // The half step puts the pillars at 15, 45, 75 degrees and so on. The closest camera line,
      // at 18 degrees, passes 250 * sin(3) = 13.1 units from a pillar's centre, and the box
      // reaches 12.6 units that way. A slightly wider pillar or other counts could block the view.
      const float a = 2 * kPi * (static_cast<float>(i) + 0.5f) / kPillars;
      const KRVector c{250 * std::sin(a), 0, 250 * std::cos(a)};
      engine.boxes.push_back({c - KRVector{10, 100, 10}, c + KRVector{10, 100, 10}});
      engine.boxObjects.push_back(Named("Pillar" + std::to_string(i)));
    }
    // Kept in camera order, because Sees uses one index for both the handle and CameraYaw.
    for (int i = 0; i < kCameras; ++i) cameras.push_back(Named("Cam" + std::to_string(i)));
    loaded = cameras.size() == kCameras;
    // Two steps before the measured loop, so the first updates are not timed.
    Step();
    Step();
  }
  ~Scene() {
    engine.TeardownWorld();
    g_pKRServer = nullptr;
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
  }
  // Returns 0 when no object has the name.
  ObjectHandle Named(const std::string& name) {
    ObjectHandle found[1];
    ObjectHandleArray list{found, 1, 0};
    engine.FindNamedObjects(name.c_str(), list, nullptr, 1);
    return list.count ? found[0] : 0;
  }
  // The camera's cone test and segment query, issued directly.
  bool Sees(int i) {
    KRVector from, target;
    engine.GetObjectPos(cameras[i], &from);
    engine.GetObjectPos(player, &target);
    const KRVector d = target - from;
    const float lengthSq = VectorDot(d, d);
    // Compared as squares, so a target out of reach costs no square root: 500 units gives 250,000
    // against 589,824.
    if (lengthSq >= 768.0f * 768.0f) return false;
    const float length = std::sqrt(lengthSq);
    // A target almost on top of the camera keeps its raw offset, which avoids dividing by a length
    // near zero.
    const KRVector direction = length > 0.00001f ? d * (1.0f / length) : d;
    KRRotation rotation;
    engine.RotationFromEuler(rotation, 0, CameraYaw(i), 0);
    KRVector right, up, forward;
    engine.GetRotationAxes(rotation, right, up, forward);
    // The dot product is the cosine of the angle off the camera's axis. The limit, 0.707, is the
    // cosine of half the 90 degree FOV; at 45 degrees sine and cosine are equal. A camera facing
    // the player straight on gets 1.
    if (VectorDot(direction, forward) < std::sin(45.0f * kPi / 180.0f)) return false;
    IntersectQuery query;
    query.from = from;
    query.to = target;
    query.flags = 3;
    query.filter = ScannerObjectFilter;
    // Hands the filter the handle of the camera that is asking.
    query.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(cameras[i]));
    IntersectInfo info;
    // The nearest hit has to be the player himself; a pillar in front of him makes this false.
    return engine.IntersectSegment(&query, &info) && info.object == player;
  }
  void Step() {
    drev::compat::SetThreadFrameTime(kStep * 1000.0f);
    clock += kStep;
    drev::compat::SetGameTime(clock);
    engine.Tick();
    if (plain) {
      // Runs after the tick but inside the timed step. Adding the results to seen also gives the
      // tests an effect, so they cannot be dropped as unused work.
      for (int i = 0; i < kCameras; ++i) seen += Sees(i) ? 1 : 0;
    }
    table.FlushRemovals();
    drev::compat::SetThreadFrameTime(-1.0f);
  }

  bool plain;
  drev::compat::ObjectTable table;
  BenchEngine engine;
  CCommandMgr commands;
  CCharacterMgr characters{nullptr};
  bool loaded = false;
  float clock = 0;
  int64_t seen = 0;
  ObjectHandle player = 0;
  std::vector<ObjectHandle> cameras;
};

void BM_SecurityCameras(benchmark::State& state) {
  Scene scene(false);
  if (!scene.loaded) state.SkipWithError("the level did not load");
  for (auto _ : state) scene.Step();
  int detected = 0;
  // Read once after the loop, so it costs no measured time. It shows how many cameras ended up
  // detecting the player, to hold against the seen counter of the direct tests.
  for (ObjectHandle h : scene.cameras) {
    auto* cam = dynamic_cast<SecurityCamera*>(scene.engine.HandleToObject(h));
    detected += cam && cam->State() == SecurityCamera::kDetected ? 1 : 0;
  }
  state.counters["detected"] = detected;
}

void BM_DirectTests(benchmark::State& state) {
  Scene scene(true);
  if (!scene.loaded) state.SkipWithError("the level did not load");
  for (auto _ : state) scene.Step();
  state.counters["seen"] = static_cast<double>(scene.seen) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_DirectTests)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_SecurityCameras)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double direct = reporter.Seconds("BM_DirectTests"), cameras = reporter.Seconds("BM_SecurityCameras");
  // Needs a time from both benchmarks; the names asked for above must match the registered
  // functions.
  if (direct > 0 && cameras > 0) {
    const double ratio = cameras / direct;
    std::printf("\nServer step, %d security cameras testing the player: cameras %.1f us, direct cone tests and "
                "segment queries %.1f us\n",
                kCameras, cameras * 1e6, direct * 1e6);
    std::printf("Security cameras vs direct tests: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
