// One server step of the demo room with 1,000 game objects, 1% of them getting a trigger
// text each step (the words GameBase answers), against the same step with 1,000 plain
// engine objects that get the same messages. Both sides update every object each step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "timing_reporter.h"
#include "drev/server/command_mgr.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "drev/server/game_base.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/game_data_engine.h"

namespace {

constexpr int kObjects = 1000;
constexpr int kTriggeredPerStep = kObjects / 100;
constexpr double kGoal = 1.5;

struct Scene {
  explicit Scene(const ServerClassRecord* cls) : engine({{"WORLDS/demo_room.dat", drev::test::DemoWorldBytes()}}) {
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    g_pKRServer = &engine;
    engine.SetConsoleVar("ShowTriggers", "0");
    engine.LoadWorld("demo_room", 1);
    engine.Tick();
    for (int i = 0; i < kObjects; ++i) {
      ObjectCreateStruct ocs;
      std::snprintf(ocs.name, sizeof ocs.name, "Thing%d", i);
      // Rows of 32 with 20 units between objects: object 70 is column 6 of row 2, at x = 120, z =
      // 40.
      ocs.pos = KRVector{static_cast<float>(i % 32) * 20, 50, static_cast<float>(i / 32) * 20};
      ocs.flags = FLAG_VISIBLE | FLAG_SOLID | FLAG_RAYHIT;
      handles.push_back(engine.CreateObject(cls, &ocs)->GetHandle());
      // Armed from outside for both classes, so the schedule does not depend on what a class does
      // by itself.
      engine.SetNextUpdate(handles.back(), 0.001f);
    }
  }
  ~Scene() {
    // Objects are torn down before the global pointers are cleared, while they can still reach the
    // server and the table.
    engine.TeardownWorld();
    g_pKRServer = nullptr;
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
  }
  void Step() {
    // The index is masked with 3, so this must keep exactly four texts. The last one carries two
    // commands in one message.
    static const char* const kTexts[] = {"VISIBLE 1", "SOLID 0", "SOLID 1", "VISIBLE 0;SOLID 1"};
    drev::compat::SetThreadFrameTime(16.666f);
    clock += 1.0f / 60.0f;
    drev::compat::SetGameTime(clock);
    for (int i = 0; i < kTriggeredPerStep; ++i) {
      // 97 and 1,000 share no factor, so every object gets a message before any gets a second:
      // with ten a step, that takes 100 steps. The first step goes 97, 194 and on to 970, and the
      // next starts at 67.
      next = (next + 97) % kObjects;
      // Sent before the tick but inside the timed step, so handling the text is part of what is
      // measured. Example: object 97 with i = 0 gets text 1, "SOLID 0".
      SendTriggerMsgToObject(nullptr, handles[next], kTexts[(next + i) & 3]);
    }
    engine.Tick();
    // An update has to be armed anew each time. This loop costs the same on both sides and is
    // timed on both.
    for (ObjectHandle h : handles) engine.SetNextUpdate(h, 0.001f);
    table.FlushRemovals();
    drev::compat::SetThreadFrameTime(-1.0f);
  }

  // Declared before the engine and so destroyed after it.
  drev::compat::ObjectTable table;
  drev::test::GameDataEngine engine;
  CCommandMgr commands;
  std::vector<ObjectHandle> handles;
  int next = 0;
  float clock = 0;
};

void BM_PlainObjects(benchmark::State& state) {
  // The class record is the only difference between the two benchmarks; level, positions, flags
  // and messages are the same.
  Scene scene(&BaseClass_ClassRecord);
  for (auto _ : state) scene.Step();
}

void BM_GameBaseObjects(benchmark::State& state) {
  Scene scene(&GameBase_ClassRecord);
  for (auto _ : state) scene.Step();
}

BENCHMARK(BM_PlainObjects)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_GameBaseObjects)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double plain = reporter.Seconds("BM_PlainObjects"), game = reporter.Seconds("BM_GameBaseObjects");
  // Without a time for both sides there is no ratio to print. Missing the goal prints SHORT but
  // leaves the exit code at 0.
  if (plain > 0 && game > 0) {
    const double ratio = game / plain;
    std::printf("\nServer step, %d objects, %d triggered a step: GameBase %.1f us, plain %.1f us\n", kObjects,
                kTriggeredPerStep, game * 1e6, plain * 1e6);
    std::printf("GameBase step vs plain engine objects: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
