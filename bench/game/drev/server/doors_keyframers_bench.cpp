// One server step of a level with 100 doors sliding open and 50 keyframers pushing a
// platform each around a loop of Bezier keys, all made from the world file, against the
// same level (the same objects, its doors and keyframers left asleep) whose world models a
// plain loop moves with the same engine calls along precomputed points (the doors' next
// steps; the loops' curve points and the platforms' rotation), with the same engine tick
// around it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "timing_reporter.h"
#include "drev/server/command_mgr.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "drev/server/game_base.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_utilities.h"
#include "drev/server/server_globals.h"
#include "support/game_shared/game_data_engine.h"
#include "support/server/level_world_writer.h"

// A world model that does nothing of its own: what the plain loop moves.
class BenchBrush : public LevelObject<GameBase> {
 public:
  BenchBrush() : LevelObject<GameBase>(OT_WORLDMODEL) {}

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int) override {
    if (ocs) std::snprintf(ocs->fileName, sizeof ocs->fileName, "%s", ocs->name);
  }
};
DEFINE_CLASS_NOPROPS(BenchBrush, &GameBase_ClassRecord, 0)

namespace {

constexpr int kDoors = 100, kKeyframers = 50, kSteps = 600;
constexpr double kGoal = 1.3;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kDoorSpeed = 20;

KRVector DoorAt(int i) { return KRVector{static_cast<float>(i % 20) * 64, 50, static_cast<float>(i / 20) * 64}; }
KRVector LoopAt(int i) { return KRVector{static_cast<float>(i % 10) * 200, 400, 2000 + static_cast<float>(i / 10) * 200}; }

// The three keys of loop i and their handles (a bent triangle).
struct LoopKey {
  KRVector pos, prev, next;
};
std::vector<LoopKey> LoopKeys(int i) {
  const KRVector c = LoopAt(i);
  return {{c, {0, 0, -40}, {0, 0, 40}},
          {c + KRVector{100, 0, 0}, {-40, 0, 0}, {40, 0, 0}},
          {c + KRVector{100, 0, 100}, {0, 0, -40}, {0, 0, 40}}};
}

// The same level for both: with `plain` its doors are never triggered and its keyframers
// never started (they sleep), so only the plain loop moves the world models.
std::string LevelBytes(bool plain) {
  drev::test::LevelWorldWriter world;
  for (int i = 0; i < kDoors; ++i) {
    const std::string name = "Door" + std::to_string(i);
    const KRVector at = DoorAt(i);
    world.AddWorldModel(name, at - KRVector{4, 50, 30}, at + KRVector{4, 50, 30});
    world.Add("Door", name, at)
        .Vector("MoveDir", {0, 1, 0})
        .Real("MoveDist", 1e6f)
        .Real("Speed", kDoorSpeed)
        .Text("OpenSound", "");
  }
  for (int i = 0; i < kKeyframers; ++i) {
    const std::string name = "Lift" + std::to_string(i);
    const KRVector at = LoopAt(i);
    world.AddWorldModel(name, at - KRVector{32, 4, 32}, at + KRVector{32, 4, 32});
    world.Add("BenchBrush", name, at);
    const std::vector<LoopKey> keys = LoopKeys(i);
    for (size_t k = 0; k < keys.size(); ++k) {
      world.Add("Key", "Path" + std::to_string(i) + "_" + (k ? "0" : "") + std::to_string(k), keys[k].pos)
          .Real("TimeStamp", k ? 1.0f : 0.0f)
          .Vector("BezierPrev", keys[k].prev)
          .Vector("BezierNext", keys[k].next);
    }
    world.Add("KeyFramer", "Kf" + std::to_string(i))
        .Text("ObjectName", name)
        .Text("BaseKeyName", "Path" + std::to_string(i) + "_")
        .Bool("StartActive", !plain)
        .Bool("Looping", true)
        .Bool("PushObjects", true);
  }
  return world.Bytes();
}

KRVector Bezier(const KRVector& p0, const KRVector& p1, const KRVector& p2, const KRVector& p3, float t) {
  const float u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

struct Scene {
  explicit Scene(bool plain) : plain(plain), engine({{"WORLDS/bench.dat", LevelBytes(plain)}}) {
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    g_pKRServer = &engine;
    drev::compat::SetGameTime(0);
    engine.SetSpawnAll(true);
    loaded = engine.LoadWorld("bench", 1) == KR_OK;
    Step();
    Step();
    for (int i = 0; i < kDoors; ++i) {
      ObjectHandle h = Named("Door" + std::to_string(i));
      doors.push_back(h);
      if (!plain) SendTriggerMsgToObject(nullptr, h, "TRIGGER");
    }
    for (int i = 0; i < kKeyframers; ++i) lifts.push_back(Named("Lift" + std::to_string(i)));
    loaded = loaded && doors.size() == kDoors && lifts.size() == kKeyframers;
    if (plain) Precompute();
  }
  ~Scene() {
    engine.TeardownWorld();
    g_pKRServer = nullptr;
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
  }
  ObjectHandle Named(const std::string& name) {
    ObjectHandle found[1];
    ObjectHandleArray list{found, 1, 0};
    engine.FindNamedObjects(name.c_str(), list, nullptr, 1);
    return list.count ? found[0] : 0;
  }
  // The points the level objects would reach: a door's next step up, a loop's curve point.
  void Precompute() {
    points.assign(kSteps, std::vector<KRVector>());
    for (int s = 0; s < kSteps; ++s) {
      const float t = static_cast<float>(s) * kStep;
      for (int i = 0; i < kDoors; ++i) points[s].push_back(DoorAt(i) + KRVector{0, kDoorSpeed * t, 0});
      for (int i = 0; i < kKeyframers; ++i) {
        const std::vector<LoopKey> k = LoopKeys(i);
        const float along = std::fmod(t, 2.0f);
        const int seg = along < 1 ? 0 : 1;
        const float u = along - static_cast<float>(seg);
        const LoopKey& a = k[seg];
        const LoopKey& b = k[seg + 1];
        points[s].push_back(Bezier(a.pos, a.pos + a.next, b.pos + b.prev, b.pos, u));
      }
    }
  }
  void Step() {
    drev::compat::SetThreadFrameTime(kStep * 1000.0f);
    clock += kStep;
    drev::compat::SetGameTime(clock);
    engine.Tick();
    if (plain && !points.empty()) {
      const std::vector<KRVector>& p = points[static_cast<size_t>(frame++ % kSteps)];
      for (int i = 0; i < kDoors; ++i) engine.MoveObject(doors[i], &p[i]);
      // A keyframer moves its platform and sets its rotation (the keys' own) every step.
      const KRRotation level{0, 0, 0, 1};
      for (int i = 0; i < kKeyframers; ++i) {
        engine.MoveObject(lifts[i], &p[kDoors + i]);
        engine.SetObjectRotation(lifts[i], &level);
      }
    }
    table.FlushRemovals();
    drev::compat::SetThreadFrameTime(-1.0f);
  }

  bool plain;
  drev::compat::ObjectTable table;
  drev::test::GameDataEngine engine;
  CCommandMgr commands;
  bool loaded = false;
  float clock = 0;
  int frame = 0;
  std::vector<ObjectHandle> doors, lifts;
  std::vector<std::vector<KRVector>> points;
};

void BM_DoorsAndKeyframers(benchmark::State& state) {
  Scene scene(false);
  if (!scene.loaded) state.SkipWithError("the level did not load");
  for (auto _ : state) scene.Step();
}

void BM_PlainMoves(benchmark::State& state) {
  Scene scene(true);
  if (!scene.loaded) state.SkipWithError("the level did not load");
  for (auto _ : state) scene.Step();
}

BENCHMARK(BM_PlainMoves)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_DoorsAndKeyframers)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double plain = reporter.Seconds("BM_PlainMoves"), level = reporter.Seconds("BM_DoorsAndKeyframers");
  if (plain > 0 && level > 0) {
    const double ratio = level / plain;
    std::printf("\nServer step, %d moving doors and %d keyframers on Bezier loops: level objects %.1f us, "
                "plain engine moves %.1f us\n",
                kDoors, kKeyframers, level * 1e6, plain * 1e6);
    std::printf("Doors and keyframers step vs plain moves: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
