// Loading a level of 5,000 level objects from its world file (a mix of triggers, props, prop
// types, alarms, spawners, start points and the rest, each giving a few properties and taking
// the others from its class tables), against loading the same property records as 5,000
// plain GameBase objects. Both loads parse the same world file and tear the level before
// down; the difference is what the classes read and set up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "drev/server/server_globals.h"
#include "support/game_shared/game_data_engine.h"
#include "support/server/level_world_writer.h"
#include "alternating_turns.h"

namespace {

constexpr int kObjects = 5000;
constexpr double kGoal = 2.0;

using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;

// The mix, by weight: the classes levels place most come most often.
struct MixEntry {
  const char* className;
  int weight;
  void (*fill)(LevelObjectSpec& o, int i);
};
const MixEntry kMix[] = {
    {"Trigger", 30, [](LevelObjectSpec& o, int i) {
       o.Vector("Dims", {32, 40, 32}).Text("TargetName1", "Target" + std::to_string(i % 50)).Long("NumberOfActivations", 0);
     }},
    {"Prop", 25, [](LevelObjectSpec& o, int) { o.Text("Filename", "Props\\Chair.abc").Text("Skin", "Props\\Chair.dtx"); }},
    {"PropType", 10, [](LevelObjectSpec& o, int) { o.Text("Type", "Crate"); }},
    {"Alarm", 5, [](LevelObjectSpec& o, int) { o.Text("ActivateTarget", "Siren").Text("ActivateMessage", "ON"); }},
    {"Spawner", 5, [](LevelObjectSpec& o, int) { o.Text("DefaultSpawn", "Prop Name Spawned"); }},
    {"GameStartPoint", 5, [](LevelObjectSpec& o, int) { o.Text("GameType", "Single").Rotation("Rotation", 0, 1, 0); }},
    {"KeyframerLight", 5, [](LevelObjectSpec& o, int) { o.Color("InnerColor", {255, 200, 100}); }},
    {"ExitTrigger", 5, [](LevelObjectSpec& o, int) { o.Real("FadeOutTime", 1.5f); }},
    {"LaserTrigger", 5, [](LevelObjectSpec& o, int) { o.Color("Color", {0, 255, 0}).Vector("Dims", {4, 64, 4}); }},
    {"RandomSpawner", 3, [](LevelObjectSpec& o, int) { o.Text("Spawner", "Gen").Long("Number", 2); }},
    {"ObjectRemover", 1, [](LevelObjectSpec& o, int) { o.Text("Group00Object00", "Crate;Barrel"); }},
    {"SkyPointer", 1, [](LevelObjectSpec& o, int) { o.Text("SkyObjectName", "Moon"); }},
};

// The level of level objects, or the same records as plain GameBase objects.
std::string LevelBytes(bool plain) {
  LevelWorldWriter world;
  int total = 0;
  for (const MixEntry& m : kMix) total += m.weight;
  for (int i = 0; i < kObjects; ++i) {
    int pick = i % total;
    const MixEntry* entry = &kMix[0];
    for (const MixEntry& m : kMix) {
      if (pick < m.weight) {
        entry = &m;
        break;
      }
      pick -= m.weight;
    }
    const KRVector pos{static_cast<float>(i % 70) * 10, 40, static_cast<float>(i / 70) * 10};
    LevelObjectSpec& o = world.Add(entry->className, "Object" + std::to_string(i), pos);
    entry->fill(o, i);
    if (plain) o.Spec().class_name = "GameBase";
  }
  return world.Bytes();
}

class Level {
 public:
  explicit Level(bool plain) : engine_({{"WORLDS/level.dat", LevelBytes(plain)}}) {
    Activate();
    engine_.SetSpawnAll(true);
  }
  ~Level() {
    Activate();
    engine_.TeardownWorld();
    g_pKRServer = nullptr;
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
  }
  // Loads the level again (the engine tears the last load down first); the number of
  // objects the load made.
  size_t Load() {
    Activate();
    engine_.LoadWorld("level", 1);
    return engine_.Active().size();
  }

 private:
  // The engine globals the game code reaches point at this level's engine and table.
  void Activate() {
    drev::compat::SetCurrentTable(&table_);
    drev::compat::GetEngineWorlds().serverTable = &table_;
    g_pKRServer = &engine_;
  }

  drev::compat::ObjectTable table_;
  drev::test::GameDataEngine engine_;
};

void Run(benchmark::State& state, bool plain) {
  Level level(plain);
  size_t made = 0;
  for (auto _ : state) made = level.Load();
  if (made != static_cast<size_t>(kObjects)) state.SkipWithError("the level did not make every object");
}

void BM_LevelObjects(benchmark::State& state) { Run(state, false); }
void BM_PlainGameBase(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_LevelObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGameBase)->Unit(benchmark::kMillisecond);

// Both loads in alternating turns of one loop, for the ratio.
void BM_LoadTurns(benchmark::State& state) {
  Level plain(true), level(false);
  size_t plainMade = 0, levelMade = 0;
  drev::bench::AlternatingTurns& turns = drev::bench::Turns("load");
  for (auto _ : state) turns.Turn([&] { plainMade = plain.Load(); }, [&] { levelMade = level.Load(); });
  if (plainMade != static_cast<size_t>(kObjects) || levelMade != static_cast<size_t>(kObjects)) {
    state.SkipWithError("a level did not make every object");
  }
}
BENCHMARK(BM_LoadTurns)->Iterations(21)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const drev::bench::AlternatingTurns& turns = drev::bench::Turns("load");
  if (turns.Count() > 0) {
    std::printf("\nLoading %d mixed level objects: %.1f ms; the same records as plain GameBase objects: %.1f ms "
                "(medians of the turns)\n",
                kObjects, turns.MedianSubjectSeconds() * 1e3, turns.MedianBaselineSeconds() * 1e3);
    drev::bench::PrintTurnsGoal("Level-object load vs plain GameBase load", turns,
                                drev::bench::Ratio::kSubjectOverBaseline, kGoal);
  }
  benchmark::Shutdown();
  return 0;
}
