// One server step of a level with 1,000 idle triggers, 200 props, 100 lights (each awake
// every 0.1 s to check its life time) and 50 controllers fading two lights each (awake every
// step), all made from the world file, against the same step over as many plain GameBase
// objects with the same update schedule and the same engine flags and extents.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "timing_reporter.h"
#include "drev/server/command_mgr.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "drev/server/game_base.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "support/game_shared/game_data_engine.h"
#include "support/server/level_world_writer.h"

// A plain GameBase that re-arms its update every Period seconds (0: never).
class BenchTicker : public LevelObject<GameBase> {
 public:
  BenchTicker() : LevelObject<GameBase>(0) {}

 protected:
  // Period has to be in place before the first SetNextUpdate call, so it is read here and not in
  // OnInitialUpdate.
  void OnPreCreate(ObjectCreateStruct*, int) override { ReadPropReal("Period", &period_); }
  void OnInitialUpdate(ObjectCreateStruct*, int) override { SetNextUpdate(period_); }
  void OnUpdate() override { SetNextUpdate(period_); }

 private:
  float period_ = 0;
};
BEGIN_CLASS_PROPS(BenchTicker)
  ADD_REALPROP(Period, 0)
END_CLASS_PROPS(BenchTicker, &GameBase_ClassRecord, 0)

namespace {

// LevelBytes gives controller i the lamps 2i and 2i+1, so kLights must be at least twice
// kControllers: controller 49 takes lamps 98 and 99. The four counts add up to the 1,350 objects
// that the load check in Scene expects.
constexpr int kTriggers = 1000, kProps = 200, kLights = 100, kControllers = 50;
constexpr double kGoal = 1.5;

// Rows of 40, with 48 units between neighbours both ways. The integer division picks the row: i =
// 85 is column 5 of row 2, at (240, 40, 96).
KRVector Spot(int i) { return KRVector{static_cast<float>(i % 40) * 48, 40, static_cast<float>(i / 40) * 48}; }

// The level's objects; with plain set, each one a BenchTicker of its counterpart's period.
std::string LevelBytes(bool plain) {
  drev::test::LevelWorldWriter world;
  // Runs on through all four loops, so no two objects share a spot: the first prop gets n = 1000,
  // the start of row 25.
  int n = 0;
  auto add = [&](const char* cls, const std::string& name, float period) -> drev::test::LevelObjectSpec& {
    drev::test::LevelObjectSpec& o = world.Add(plain ? "BenchTicker" : cls, name, Spot(n++));
    if (plain) o.Real("Period", period);
    return o;
  };
  // No object in this level is named Nobody, and period 0 leaves the plain counterpart without
  // updates.
  for (int i = 0; i < kTriggers; ++i) {
    add("Trigger", "Trig" + std::to_string(i), 0).Vector("Dims", {16, 16, 16}).Text("TargetName1", "Nobody");
  }
  for (int i = 0; i < kProps; ++i) add("Prop", "Crate" + std::to_string(i), 0).Bool("MoveToFloor", false);
  // The life time lies far beyond the game time a run reaches, so the lights go on checking it and
  // stay in the level.
  for (int i = 0; i < kLights; ++i) add("ClientLightFX", "Lamp" + std::to_string(i), 0.1f).Real("LifeTime", 1e7f);
  for (int i = 0; i < kControllers; ++i) {
    // 0.001 s is shorter than the 1/60 s step, so the plain counterpart is due again at every
    // step.
    add("Controller", "Fader" + std::to_string(i), 0.001f)
        .Text("Target0", "Lamp" + std::to_string(2 * i))
        .Text("Target1", "Lamp" + std::to_string(2 * i + 1));
  }
  return world.Bytes();
}

// What Footprints reads from a level object and Apply writes to the plain object of the same name.
// LevelBytes uses the same names for both worlds, which is what makes the pairing work.
struct Footprint {
  uint32_t flags = 0;
  KRVector dims;
};

// Owns one loaded level and points the process-wide table and server pointers at its own members.
// Two scenes must therefore not be alive at once: the second would take over the pointers, and
// whichever ended first would clear them for the other.
struct Scene {
  explicit Scene(bool plain) : engine({{"WORLDS/bench.dat", LevelBytes(plain)}}) {
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    g_pKRServer = &engine;
    engine.SetConsoleVar("ShowTriggers", "0");
    // An earlier scene leaves its last time behind; this one's clock starts at 0, and the global
    // time has to agree with it before the objects are created.
    drev::compat::SetGameTime(0);
    engine.SetSpawnAll(true);  // as the program loads its levels
    // Objects are counted only after a successful load, and one missing object is enough to fail
    // the check. The constructor carries on either way; the benchmarks test loaded.
    loaded = engine.LoadWorld("bench", 1) == KR_OK && Count() == kTriggers + kProps + kLights + kControllers;
    // This step and the one after the fade messages keep the objects' first updates and the start
    // of the fades out of the measured loop.
    Step();
    for (int i = 0; i < kControllers; ++i) {
      const std::string name = "Fader" + std::to_string(i);
      ObjectHandle found[1];
      ObjectHandleArray list{found, 1, 0};
      engine.FindNamedObjects(name.c_str(), list, nullptr, 1);
      // A fade that lasts the whole run; the plain objects hear the same text.
      if (list.count) SendTriggerMsgToObject(nullptr, found[0], "FADE ALPHA 0 100000 LINEAR");
    }
    Step();
  }
  ~Scene() {
    // The objects go while the global pointers still lead to this scene; the members themselves
    // are destroyed only after this body.
    engine.TeardownWorld();
    g_pKRServer = nullptr;
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
  }
  std::map<std::string, Footprint> Footprints() {
    std::map<std::string, Footprint> out;
    // Handle 0 asks for the first object, and a returned 0 ends the walk. The other loops over
    // objects here work the same way.
    for (ObjectHandle h = engine.GetNextObject(0); h; h = engine.GetNextObject(h)) {
      const drev::compat::KRObject* o = drev::compat::LookupObject(h);
      if (o) out[o->name] = {o->flags, o->dims};
    }
    return out;
  }
  void Apply(const std::map<std::string, Footprint>& footprints) {
    for (ObjectHandle h = engine.GetNextObject(0); h; h = engine.GetNextObject(h)) {
      const drev::compat::KRObject* o = drev::compat::LookupObject(h);
      // A handle without an object gets the end iterator, so the test below skips it together with
      // names that have no entry.
      auto it = o ? footprints.find(o->name) : footprints.end();
      if (it == footprints.end()) continue;
      engine.SetObjectFlags(h, it->second.flags);
      engine.SetObjectDims(h, &it->second.dims);
    }
  }
  int Count() {
    int n = 0;
    for (ObjectHandle h = engine.GetNextObject(0); h; h = engine.GetNextObject(h)) ++n;
    return n;
  }
  // Counts the objects with an update pending. Both benchmarks report it, so unequal schedules
  // show up in the counters; the periods in LevelBytes give 100 lights + 50 controllers = 150.
  int Updating() {
    int n = 0;
    for (ObjectHandle h = engine.GetNextObject(0); h; h = engine.GetNextObject(h)) {
      const drev::compat::KRObject* o = drev::compat::LookupObject(h);
      n += o && o->nextUpdate > 0;
    }
    return n;
  }
  // The frame time is in milliseconds and the clock in seconds, both for 60 Hz. Both are set
  // before Tick so that the updates see the new time; removals are flushed after it, and -1 ends
  // the frame time's validity outside a step.
  void Step() {
    drev::compat::SetThreadFrameTime(16.666f);
    clock += 1.0f / 60.0f;
    drev::compat::SetGameTime(clock);
    engine.Tick();
    table.FlushRemovals();
    drev::compat::SetThreadFrameTime(-1.0f);
  }

  // Members are destroyed in reverse order, so the table outlives the engine that was using it.
  drev::compat::ObjectTable table;
  drev::test::GameDataEngine engine;
  CCommandMgr commands;
  bool loaded = false;
  float clock = 0;
};

// The level objects' flags and extents, which the plain objects take on.
const std::map<std::string, Footprint>& LevelFootprints() {
  // Built once, on the first call, and its scene is gone before the function returns. Callers must
  // ask for the footprints before they make their own Scene.
  static const std::map<std::string, Footprint> footprints = [] {
    Scene level(false);
    return level.Footprints();
  }();
  return footprints;
}

void BM_LevelObjects(benchmark::State& state) {
  LevelFootprints();
  Scene scene(false);
  // After SkipWithError the loop below runs no iterations, so no return is needed.
  if (!scene.loaded) state.SkipWithError("the level did not load");
  state.counters["updating"] = scene.Updating();
  for (auto _ : state) scene.Step();
}

void BM_PlainGameBase(benchmark::State& state) {
  const auto& footprints = LevelFootprints();
  Scene scene(true);
  if (!scene.loaded) state.SkipWithError("the level did not load");
  scene.Apply(footprints);
  state.counters["updating"] = scene.Updating();
  for (auto _ : state) scene.Step();
}

BENCHMARK(BM_PlainGameBase)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_LevelObjects)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double plain = reporter.Seconds("BM_PlainGameBase"), level = reporter.Seconds("BM_LevelObjects");
  // The ratio is printed only when both benchmarks gave a time, for example not when a filter on
  // the command line left one out. The verdict is text only: the exit code is 0 either way.
  if (plain > 0 && level > 0) {
    const double ratio = level / plain;
    std::printf("\nServer step, %d triggers, %d props, %d lights, %d controllers fading: level objects %.1f us, "
                "plain GameBase %.1f us\n",
                kTriggers, kProps, kLights, kControllers, level * 1e6, plain * 1e6);
    std::printf("Level objects step vs plain GameBase: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
