// The AI tick: one update of 100 AIs of a minimal kind in the demo room (its world and
// collision, its navigation built from its AI volumes), each polling its sight and footstep
// senses on the player and walking a path across the room's volumes, against a plain loop
// that asks the engine the same spatial queries (the sight rays, the standing-on probes and
// the container lookups the last AI step asked, recorded as asked) and makes the same
// squared-distance tests, in the same run. Also counts allocations of warm steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_senses.h"
#include "drev/server/ai/ai_volumes.h"
#include "app/base/alloc_stats.h"
#include "drev/server/character_mgr.h"
#include "demo_room_server.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "engine/server/spatial_query_collision.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/game_data_engine.h"
#include "game/drev/server/ai/recording_engine.h"
#include "timing_reporter.h"

namespace {

constexpr int kAIs = 100;
constexpr double kGoal = 1.5;
uint64_t g_reactions = 0;  // sense reactions (the senses at work)

using Asked = drev::bench::AskedQuery;
using drev::bench::RecordingEngine;

// The player as the senses see it: it keeps stepping.
class BenchPlayer : public CCharacter, public IServerPlayer {
 public:
  BaseClass* PlayerObject() override { return this; }
  void SetGood() { alignment_ = ALIGN_GOOD; }
  void Step(float now) {
    footstep_.time = now - 0.01f;
    footstep_.volume = 1.0f;
  }
};

// A minimal AI kind: its state polls two senses; its head turns to the player; it walks its
// path, looping.
class BenchAI : public CAI {
 public:
  BenchAI() {
    SetTemplateName("DemoSentry");  // BAD: the player is its enemy
    SetSensePollInterval(0.1f);  // a BAD kind's: every step of 0.1 s polls
  }
  void UpdateHeadTracking() override {
    const KRVector eye = Position() + KRVector{0, 20, 0};
    KRVector look = lookAt - eye;
    const float length = VectorMagnitude(look);
    SetHeadTracking(eye, length > 0.001f ? look * (1.0f / length) : Forward());
  }
  void ReactToSense(const char*, CAISense&, bool) override {
    ++g_reactions;
    GetSenseMgr()->reacted = 1;
  }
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
  KRVector lookAt;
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

drev::test::GameDataFiles Files() {
  drev::test::GameDataFiles files;
  for (const auto& [name, text] : drev::test::DemoGameAttributeFiles()) files[name] = text;
  files[std::string("WORLDS/") + drev::test::kDemoWorldName + ".dat"] = drev::test::DemoWorldBytes();
  return files;
}

struct Scene {
  Scene() : engine(Files()) {
    loaded = drev::bench::StartDemoRoomServer(engine, table, butes);
    const KRVector dims{24, 53, 24};
    ObjectCreateStruct pocs;
    std::snprintf(pocs.name, sizeof pocs.name, "Player");
    pocs.pos = KRVector{384, 53, 640};
    player = static_cast<BenchPlayer*>(engine.CreateObject(&CPlayerObj_ClassRecord, &pocs));
    if (player) {
      player->SetGood();
      engine.SetObjectDims(player->GetHandle(), &dims);
      characters.Add(player);
    }
    // A 10 x 10 grid of AIs over the room's floor, made as the level makes them.
    for (int i = 0; i < kAIs; ++i) {
      ObjectCreateStruct ocs;
      std::snprintf(ocs.name, sizeof ocs.name, "ai%d", i);
      ocs.pos = KRVector{40.0f + 72.0f * static_cast<float>(i % 10), 53, 40.0f + 60.0f * static_cast<float>(i / 10)};
      auto* ai = dynamic_cast<BenchAI*>(engine.CreateObjectProps(&BenchAI_ClassRecord, &ocs, ""));
      if (!ai) continue;
      engine.SetObjectDims(ai->GetHandle(), &dims);
      ais.push_back(ai);
    }
    g_bAutoSaved = 1;
    Step();
    Step();
    for (BenchAI* ai : ais) {
      ai->SetState(BenchIdle::Take());
      ai->lookAt = pocs.pos;
      ai->path = CAIPath::Take();
      ai->path->Init(ai);
      // Across the room and back: the mirror point of where it stands.
      const KRVector across{760 - ai->Position().x, ai->Position().y, 700 - ai->Position().z};
      CAIPathMgr::Instance()->FindPath(ai, across, ai->path);
      ai->mover.SetOwner(ai);
    }
    // Warm: the sense records of the first reactions expire (after 5 s) and go back to
    // their pool before the counting starts.
    for (int i = 0; i < 80; ++i) Step();
  }
  ~Scene() {
    for (BenchAI* ai : ais) {
      if (ai->path) ai->path->Release();
      ai->path = nullptr;
    }
    drev::bench::StopDemoRoomServer(engine, butes);
  }
  // One server step of the AIs.
  void Step() {
    clock += 0.1f;
    drev::compat::SetGameTime(clock);
    drev::compat::SetThreadFrameTime(100.0f);
    if (player) player->Step(clock);
    engine.asked.clear();  // capacity kept: no allocation
    for (BenchAI* ai : ais) ai->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  }
  // The same queries made directly, and one squared distance per sense poll.
  float Replay() {
    IntersectInfo info;
    uint32_t hits = 0;
    for (Asked& a : engine.asked) hits += engine.Replay(a, &info);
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
  size_t Segments() const {
    size_t n = 0;
    for (const Asked& a : engine.asked) n += a.kind == Asked::kSegment ? 1 : 0;
    return n;
  }

  drev::compat::ObjectTable table;
  RecordingEngine engine;
  CAIButeMgr butes;
  CCharacterMgr characters{nullptr};
  std::vector<BenchAI*> ais;
  BenchPlayer* player = nullptr;
  bool loaded = false;
  float clock = 0;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_AITick(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.loaded || scene.ais.size() != kAIs || !scene.player) state.SkipWithError("the AIs did not load");
  for (auto _ : state) scene.Step();
  state.counters["queries"] = static_cast<double>(scene.engine.asked.size());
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
  // From here on each step's queries are kept for the plain loop.
  scene.engine.asked.reserve(4096);
  scene.engine.recording = true;
  scene.Step();
  // Allocations of warm steps.
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  const uint64_t reactionsBefore = g_reactions;
  for (int i = 0; i < 20; ++i) scene.Step();
  const uint64_t reactions = g_reactions - reactionsBefore;
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  uint64_t allocations = 0;
  for (const auto& c : counts) allocations += c.allocations;

  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double plain = reporter.Seconds("BM_PlainQueries"), tick = reporter.Seconds("BM_AITick");
  if (plain > 0 && tick > 0) {
    const double ratio = tick / plain;
    std::printf("\nAI tick of %zu AIs in the demo room (%d volumes; %llu sense reactions in 20 steps): %.1f us; "
                "the same %zu segment queries, %zu container lookups and distance tests made directly: %.1f us; "
                "%llu allocations in 20 warm steps\n",
                scene.ais.size(), CAIVolumeMgr::Instance()->Count(), static_cast<unsigned long long>(reactions),
                tick * 1e6,
                scene.Segments(), scene.engine.asked.size() - scene.Segments(), plain * 1e6,
                static_cast<unsigned long long>(allocations));
    std::printf("AI tick vs plain queries: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal && allocations == 0 ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
