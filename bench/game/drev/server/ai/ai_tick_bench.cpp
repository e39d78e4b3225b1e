// The AI tick: one update of 100 AIs of a minimal kind, each polling its sight and
// footstep senses on the player and walking its path through a grid of AI volumes, against
// a plain loop that issues the same segment queries (recorded from one AI step) and the
// same squared-distance tests, in the same run. Also counts allocations of warm steps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "ai.h"
#include "ai_movement.h"
#include "ai_navigation_hooks.h"
#include "ai_path.h"
#include "ai_volumes.h"
#include "app/base/alloc_stats.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "engine/server/spatial_query.h"
#include "engine/server/spatial_query_collision.h"
#include "server_globals.h"
#include "server_managers.h"
#include "server_seams.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/game_shared/game_data_engine.h"
#include "support/game_shared/game_data_writer.h"
#include "support/server/level_world_writer.h"
#include "timing_reporter.h"

namespace {

constexpr int kAIs = 100;
constexpr double kGoal = 1.5;

// The engine with its segment queries recorded while asked.
class RecordingEngine : public drev::test::GameDataEngine {
 public:
  using GameDataEngine::GameDataEngine;
  uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* info) override {
    if (recording && query) queries.push_back(*query);
    return GameDataEngine::IntersectSegment(query, info);
  }
  bool recording = false;
  std::vector<IntersectQuery> queries;
};

// The player as the senses see it.
class BenchPlayer : public CCharacter, public IServerPlayer {
 public:
  BaseClass* PlayerObject() override { return this; }
  void SetGood() { alignment_ = ALIGN_GOOD; }
  void Step(float now) {
    footstep_.time = now - 0.01f;
    footstep_.volume = 1.0f;
  }
};

class BenchIdle;

// A minimal AI kind: its state polls two senses; it walks its path, looping.
class BenchAI : public CAI {
 public:
  BenchAI() {
    SetTemplateName("TestGuard");  // BAD: the player is its enemy
    SetSensePollInterval(0.0f);
  }
  void UpdateHeadTracking() override { SetHeadTracking(Position() + KRVector{0, 20, 0}, Forward()); }
  void ReactToSense(const char*, CAISense&, bool) override { GetSenseMgr()->reacted = 1; }
  void UpdateMovement() override {
    if (!path || path->count == 0) return;
    if (mover.state != kMoverMoving) {
      path->current = (path->current + 1) % path->count;
      mover.SetDestination(path->waypoints[path->current].point);
    }
    const AIMoverStep step = AIMoverStepTowards(Position(), mover.destination, 200, 0.1f, false, nullptr);
    if (step.arrives) mover.state = kMoverArrived;
    g_pKRServer->SetObjectPos(GetHandle(), &step.target);
  }
  CAIPath* path = nullptr;
  CAIDirectedMovement mover;
};

class BenchIdle : public AIPooled<BenchIdle>, public CAIState {
 public:
  DREV_AI_POOLED(BenchIdle)
  void UpdateSenses() override {
    GetAI()->GetSenseMgr()->PollSense(kSenseSeeEnemy);
    GetAI()->GetSenseMgr()->PollSense(kSenseHearEnemyFootstep);
  }
  int32_t GetType() override { return 1; }
};
void BenchIdle::Construct() { CAIState::Construct(); }
void BenchIdle::Destruct() { CAIState::Destruct(); }

}  // namespace

DEFINE_CLASS_NOPROPS(BenchAI, &CAI_ClassRecord, 0)
using CPlayerObj = BenchPlayer;
DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, 0)

namespace {

drev::test::GameDataFiles Files(const std::string& world) {
  drev::test::GameDataFiles files = drev::test::MinimalGameData();
  files["Attributes\\AIButes.txt"] = drev::test::TestAIButesText();
  files["WORLDS/aitick.dat"] = world;
  return files;
}

std::string World() {
  drev::test::LevelWorldWriter world;
  for (int i = 0; i < kAIs; ++i) {
    world.Add("BenchAI", "ai" + std::to_string(i), {static_cast<float>(i % 10) * 150 + 40, 0, static_cast<float>(i / 10) * 150 + 40});
  }
  world.Add("CPlayerObj", "Player", {700, 0, 700});
  return world.Bytes();
}

struct Scene {
  Scene() : engine(Files(World())) {
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    g_pKRServer = &engine;
    drev::compat::InstallSpatialQueryCollision();
    drev::compat::InstallServerWorldCollision();
    drev::compat::GetSpatialQueryHooks().intersectWorld = nullptr;  // open ground, objects only
    butes.Init(&engine, "Attributes\\AIButes.txt");
    drev::compat::SetGameTime(0);
    engine.SetSpawnAll(true);
    loaded = engine.LoadWorld("aitick", 1) == KR_OK;
    // A 10 x 10 grid of rooms under the AIs; each AI walks a path across it.
    std::vector<CAIVolumeMgr::Box> boxes;
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 10; ++j)
        boxes.push_back({{150.0f * i, -10, 150.0f * j}, {150.0f * i + 150, 118, 150.0f * j + 150}});
    CAIVolumeMgr::Instance()->BuildFromBoxes(boxes.data(), static_cast<int32_t>(boxes.size()));
    AISetNavigationReadyForTests(true);
    g_bAutoSaved = 1;
    for (ObjectHandle h = engine.GetNextObject(0); h; h = engine.GetNextObject(h)) {
      if (auto* ai = dynamic_cast<BenchAI*>(engine.HandleToObject(h))) {
        ais.push_back(ai);
        const KRVector dims{24, 53, 24};
        engine.SetObjectDims(h, &dims);
      } else if (auto* p = dynamic_cast<BenchPlayer*>(engine.HandleToObject(h))) {
        player = p;
        p->SetGood();
        const KRVector dims{24, 53, 24};
        engine.SetObjectDims(h, &dims);
      }
    }
    Step();
    Step();
    for (BenchAI* ai : ais) {
      ai->SetState(BenchIdle::Take());
      ai->path = CAIPath::Take();
      ai->path->Init(ai);
      const KRVector across{1500 - ai->Position().x, 0, 1500 - ai->Position().z};
      CAIPathMgr::Instance()->FindPath(ai, across, ai->path);
      ai->mover.SetOwner(ai);
    }
    for (int i = 0; i < 5; ++i) Step();
  }
  ~Scene() {
    for (BenchAI* ai : ais) {
      if (ai->path) ai->path->Release();
      ai->path = nullptr;
    }
    engine.TeardownWorld();
    CAIVolumeMgr::Instance()->Term();
    AISetNavigationReadyForTests(false);
    drev::compat::RemoveServerCollision();
    butes.Term();
    g_pKRServer = nullptr;
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
  }
  // One server step of the AIs.
  void Step() {
    clock += 0.1f;
    drev::compat::SetGameTime(clock);
    drev::compat::SetThreadFrameTime(100.0f);
    if (player) player->Step(clock);
    for (BenchAI* ai : ais) ai->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  }
  // The same queries made directly, and one squared distance per sense poll.
  float Replay() {
    IntersectInfo info;
    uint32_t hits = 0;
    for (IntersectQuery& q : recorded) hits += engine.GdeIntersect(&q, &info);
    KRVector p;
    engine.GetObjectPos(player->GetHandle(), &p);
    float sum = 0;
    for (BenchAI* ai : ais) {
      for (int s = 0; s < 2; ++s) {
        KRVector a;
        engine.GetObjectPos(ai->GetHandle(), &a);
        const KRVector d = a - p;
        sum += VectorDot(d, d);
      }
    }
    return sum + static_cast<float>(hits);
  }

  drev::compat::ObjectTable table;
  struct Engine : RecordingEngine {
    using RecordingEngine::RecordingEngine;
    uint32_t GdeIntersect(IntersectQuery* q, IntersectInfo* i) { return GameDataEngine::IntersectSegment(q, i); }
  } engine;
  CAIButeMgr butes;
  std::vector<BenchAI*> ais;
  BenchPlayer* player = nullptr;
  std::vector<IntersectQuery> recorded;
  bool loaded = false;
  float clock = 0;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_AITick(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.loaded || scene.ais.size() != kAIs) state.SkipWithError("the AIs did not load");
  for (auto _ : state) scene.Step();
  state.counters["queries"] = static_cast<double>(scene.recorded.size());
}

void BM_PlainQueries(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) benchmark::DoNotOptimize(scene.Replay());
}

BENCHMARK(BM_PlainQueries)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_AITick)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  Scene& scene = TheScene();
  // The queries of one step, recorded for the plain loop.
  scene.engine.recording = true;
  scene.Step();
  scene.engine.recording = false;
  scene.recorded = scene.engine.queries;
  // Allocations of warm steps.
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  for (int i = 0; i < 20; ++i) scene.Step();
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  uint64_t allocations = 0;
  for (const auto& c : counts) allocations += c.allocations;

  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double plain = reporter.Seconds("BM_PlainQueries"), tick = reporter.Seconds("BM_AITick");
  if (plain > 0 && tick > 0) {
    const double ratio = tick / plain;
    std::printf("\nAI tick of %d AIs: %.1f us; the same %zu segment queries and distance tests made directly: %.1f us; "
                "%llu allocations in 20 warm steps\n",
                kAIs, tick * 1e6, scene.recorded.size(), plain * 1e6, static_cast<unsigned long long>(allocations));
    std::printf("AI tick vs plain queries: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal && allocations == 0 ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
