// The human AI states at work: a tenth of a second of the server (six steps at 60 Hz, one
// sense poll of each human) with 100 human AIs in the demo room (its world and collision, its
// navigation with more nodes placed for them): 40 patrolling 12-node
// routes, 20 searching the room's region, 20 fighting from cover nodes, 10 following the
// player and 10 tailing it along a 12-node route, against a plain loop that asks the engine the same spatial queries (the sight
// rays, the probes and the container lookups the last six steps asked, recorded as asked) and
// makes the squared-distance tests of the senses' candidates, in the same run. The steps'
// path searches are counted against them. Also counts the allocations of 60 warm steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_regions.h"
#include "drev/server/ai/ai_sense_records.h"
#include "drev/server/ai/ai_volumes.h"
#include "app/base/alloc_stats.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/character_mgr.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "engine/server/spatial_query_collision.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/game_data_engine.h"
#include "game/drev/server/ai/recording_engine.h"
#include "timing_reporter.h"
#include "drev/server/weapons/weapon.h"
#include "drev/server/weapons/weapons.h"

namespace {

constexpr double kGoal = 2.5;
constexpr int kPatrols = 40, kSearchers = 20, kFighters = 20, kFollowers = 20;
constexpr int kRouteNodes = 12;
constexpr int kWarmSteps = 60;
constexpr int kStepsPerPoll = 6;

using Asked = drev::bench::AskedQuery;

// The recording engine, with console lines counted, not kept.
class RecordingEngine : public drev::bench::RecordingEngine {
 public:
  using drev::bench::RecordingEngine::RecordingEngine;
  void PrintToConsole(const char*, ...) override { ++consoleLines; }
  uint64_t consoleLines = 0;
};

// The player as the AIs sense it.
class BenchPlayer : public CCharacter, public IServerPlayer {
 public:
  BaseClass* PlayerObject() override { return this; }
  void SetGood() { alignment_ = ALIGN_GOOD; }
};

// A human of the demo guard's template that notices but does not react (its reactions are
// "Nothing"), so each keeps the state it was given.
class BenchHuman : public CAIHuman {
 public:
  BenchHuman() {
    SetTemplateName("AI_BAD_WinterGuard");
    SetSensePollInterval(0.1f);
  }
};

}  // namespace

DEFINE_CLASS_NOPROPS(BenchHuman, &CAIHuman_ClassRecord, 0)
using CPlayerObj = BenchPlayer;
DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, 0)

namespace {

drev::test::GameDataFiles Files() {
  drev::test::GameDataFiles files;
  for (const auto& [name, text] : drev::test::DemoGameAttributeFiles()) files[name] = text;
  files["Attributes/AnimationsHuman.txt"] = drev::test::DemoHumanAnimationScript();
  files[std::string("WORLDS/") + drev::test::kDemoWorldName + ".dat"] = drev::test::DemoWorldBytes();
  return files;
}

// Every reaction property of the human, "Nothing".
std::string QuietReactions() {
  static const char* const kCodes[] = {"SE",        "SEFalse",        "SEFlashlight", "SEFlashlightFalse",
                                       "SEFootprint", "SADeath",       "HEFootstep",   "HEFootstepFalse",
                                       "HEWeaponFire", "HEWeaponImpact", "HEDisturbance", "HAPain",
                                       "HADeath",   "HAWeaponFire"};
  std::string props = "Brain DemoBrain";
  for (const char* prefix : {"I", "G"}) {
    for (const char* code : kCodes) {
      props += std::string(";") + prefix + code + " Nothing;" + prefix + code + "1st Nothing";
    }
  }
  return props;
}

struct Scene {
  Scene() : engine(Files()) {
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    g_pKRServer = &engine;
    drev::compat::InstallSpatialQueryCollision();
    drev::compat::InstallServerWorldCollision();
    engine.SetSpawnAll(true);
    engine.SetConsoleVar("ShowTriggers", "0");
    ResetClassTestCache();
    shell = CreateGameServerShell(&engine);
    engine.SetServerShell(shell);
    drev::compat::SetGameTime(0);
    loaded = engine.LoadWorld(drev::test::kDemoWorldName, 1) == KR_OK;
    AddNodes();
    engine.Tick();
    engine.FlushPendingFrees();
    loaded = loaded && CAIVolumeMgr::Instance()->Count() > 0 && CAINodeMgr::Instance()->Count() > 100;
    // The demo's own guard does not take part.
    ObjectHandle guard = 0;
    ObjectHandleArray found{&guard, 1, 0};
    engine.FindNamedObjects(drev::test::kDemoGuardName, found, nullptr, 1);
    if (found.count) engine.RemoveObject(guard);
    const KRVector dims{24, 53, 24};
    ObjectCreateStruct pocs;
    std::snprintf(pocs.name, sizeof pocs.name, "Player");
    pocs.pos = KRVector{384, 53, 200};
    player = static_cast<BenchPlayer*>(engine.CreateObject(&CPlayerObj_ClassRecord, &pocs));
    if (player) {
      player->SetGood();
      engine.SetObjectDims(player->GetHandle(), &dims);
    }
    // Placed as the level places them: the searchers in the region's west floor, the others
    // in a grid over the room's far half.
    const std::string props = QuietReactions();
    for (int i = 0; i < kPatrols + kSearchers + kFighters + kFollowers; ++i) {
      ObjectCreateStruct ocs;
      std::snprintf(ocs.name, sizeof ocs.name, "human%d", i);
      const bool searcher = i >= kPatrols && i < kPatrols + kSearchers;
      const int j = searcher ? i - kPatrols : i;
      ocs.pos = searcher ? KRVector{40.0f + 30.0f * static_cast<float>(j % 10), 53, 450.0f + 60.0f * static_cast<float>(j / 10)}
                         : KRVector{60.0f + 64.0f * static_cast<float>(j % 10), 53, 440.0f + 30.0f * static_cast<float>(j / 10)};
      auto* h = dynamic_cast<BenchHuman*>(engine.CreateObjectProps(&BenchHuman_ClassRecord, &ocs, props.c_str()));
      if (!h) continue;
      engine.SetObjectDims(h->GetHandle(), &dims);
      humans.push_back(h);
    }
    g_bAutoSaved = 1;
    Step();
    Step();
    for (size_t i = 0; i < humans.size(); ++i) {
      Arm(humans[i]);
      SendTriggerMsgToObject(nullptr, humans[i]->GetHandle(), "TARGET Player");
      SendTriggerMsgToObject(nullptr, humans[i]->GetHandle(), Command(i).c_str());
    }
    // Warm: every pool has grown before the counting starts. The sense records are taken
    // when a stimulus is first reacted to, which may come late, so their pool is grown to
    // a record per human and sense here.
    std::vector<CAISenseRecord*> records;
    for (int i = 0; i < 100 * 11; ++i) records.push_back(CAISenseRecord::Take());
    for (CAISenseRecord* r : records) r->Release();
    for (int i = 0; i < 100; ++i) Step();
  }
  ~Scene() {
    engine.TeardownWorld();
    engine.SetServerShell(nullptr);
    delete shell;
    drev::compat::RemoveServerCollision();
    g_pKRServer = nullptr;
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
  }
  static KRVector RoutePoint(int route, int k) {
    const float r = 150.0f + 40.0f * static_cast<float>(route), a = 0.5235988f * static_cast<float>(k);
    return KRVector{384 + r * std::cos(a), 20, 384 + r * std::sin(a)};
  }
  // Four patrol routes and a running loop of twelve nodes each, twenty cover nodes facing
  // the player's corner, forty search nodes in the room's region.
  void AddNodes() {
    auto node = [&](const std::string& name, const KRVector& at, const char* props) {
      ObjectCreateStruct ocs;
      std::snprintf(ocs.name, sizeof ocs.name, "%s", name.c_str());
      ocs.pos = at;
      engine.CreateObjectProps(engine.GetClass("AINode"), &ocs, props);
    };
    for (int route = 0; route < 5; ++route) {
      for (int k = 0; k < kRouteNodes; ++k) node(RouteName(route, k), RoutePoint(route, k), "");
    }
    for (int i = 0; i < kFighters; ++i) {
      const KRVector at{40.0f + 34.0f * static_cast<float>(i), 20, 300.0f + (i % 2 ? 0.0f : 30.0f)};
      node("BenchCover" + std::to_string(i), at, "1WayStep 1;IgnoreCoverDir 1;CoverRadius 2000;CoverThreatRadius 32");
    }
    for (int i = 0; i < 40; ++i) {
      const KRVector at{30.0f + 80.0f * static_cast<float>(i % 5), 20, 30.0f + 90.0f * static_cast<float>(i / 5)};
      node("BenchSearch" + std::to_string(i), at, i % 2 ? "LookLeft 1" : "Alert1 1;LookUnder 1");
    }
  }
  static std::string RouteName(int route, int k) { return "R" + std::to_string(route) + "N" + std::to_string(k); }
  static std::string Route(int route) {
    std::string names;
    for (int k = 0; k < kRouteNodes; ++k) names += (k ? "," : "") + RouteName(route, k);
    return names;
  }
  std::string Command(size_t i) const {
    if (i < kPatrols) return "PATROL PTS=" + Route(static_cast<int>(i % 4));
    if (i < kPatrols + kSearchers) return "SEARCH";
    if (i < kPatrols + kSearchers + kFighters) return "ATTACKFROMCOVER RETRIES=-1";
    return i % 2 ? "FOLLOW RANGE=120" : "TAIL PTS=" + Route(4);
  }
  int32_t Kind(size_t i) const {
    if (i < kPatrols) return kHumanStatePatrol;
    if (i < kPatrols + kSearchers) return kHumanStateSearch;
    if (i < kPatrols + kSearchers + kFighters) return kHumanStateAttackFromCover;
    return i % 2 ? kHumanStateFollow : kHumanStateTail;
  }
  void Arm(BenchHuman* h) {
    if (!h->Attachments()) return;
    h->Attachments()->Attach("RightHand", "DemoPistol");
    CAttachmentPosition* hand = h->Attachments()->FindPosition("RightHand");
    if (!hand || !hand->attachment) return;
    CWeapons& inventory = static_cast<CAttachmentWeapon*>(hand->attachment)->Weapons();
    if (CWeapon* w = inventory.GetCurrentWeapon()) {
      inventory.AddAmmo(w->GetAmmoId(), 100);
      w->ReloadClip(0, -1);
    }
    h->UpdateWeapons();
  }
  // Outside the timed step: a searcher that ran out of nodes searches again (the region's
  // marks cleared first), any other AI that left its kind is given its command again.
  void KeepKinds() {
    CAIRegion* region = CAIRegionMgr::Instance()->GetRegion(0);
    for (size_t i = 0; i < humans.size(); ++i) {
      CAIHuman* h = humans[i];
      if (h->GetHumanState() && h->GetHumanState()->GetType() == Kind(i)) continue;
      if (Kind(i) == kHumanStateSearch && region) {
        for (int n = 0; n < region->searchNodeCount; ++n) {
          if (CAINode* node = CAINodeMgr::Instance()->GetNode(region->searchNodes[n])) node->SetSearched(false);
        }
      }
      SendTriggerMsgToObject(nullptr, h->GetHandle(), Command(i).c_str());
      ++restarts;
    }
  }
  // A tenth of a second of the server: six steps at its 60 Hz (the BAD humans' senses poll
  // every 0.1 s, so each poll falls in one of them).
  void Step() {
    engine.asked.clear();  // capacity kept: no allocation
    for (int i = 0; i < kStepsPerPoll; ++i) {
      clock += 1.0f / 60.0f;
      drev::compat::SetGameTime(clock);
      drev::compat::SetThreadFrameTime(1000.0f / 60.0f);
      for (BenchHuman* h : humans) h->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    }
  }
  // The same queries made directly, and the squared distances the polled senses test: a
  // BAD human's seven enemy senses look at the player, its two ally senses at every human
  // (the AI's own list), its two body senses at no body here.
  float Replay() {
    IntersectInfo info;
    uint32_t hits = 0;
    for (Asked& a : engine.asked) hits += engine.Replay(a, &info);
    KRVector p;
    engine.GetObjectPos(player->GetHandle(), &p);
    float sum = 0;
    for (size_t i = 0; i < humans.size(); ++i) {
      if (Kind(i) == kHumanStateAttackFromCover) continue;  // polls no senses
      KRVector at;
      engine.GetObjectPos(humans[i]->GetHandle(), &at);
      for (int s = 0; s < 7; ++s) {
        const KRVector d = at - p;
        sum += VectorDot(d, d);
      }
      for (int s = 0; s < 2; ++s) {
        for (BenchHuman* other : humans) {
          KRVector o;
          engine.GetObjectPos(other->GetHandle(), &o);
          const KRVector d = at - o;
          sum += VectorDot(d, d);
        }
      }
    }
    return sum + static_cast<float>(hits);
  }
  size_t Segments() const {
    size_t n = 0;
    for (const Asked& a : engine.asked) n += a.kind == Asked::kSegment ? 1 : 0;
    return n;
  }
  int InKind() const {
    int n = 0;
    for (size_t i = 0; i < humans.size(); ++i) {
      n += humans[i]->GetHumanState() && humans[i]->GetHumanState()->GetType() == Kind(i) ? 1 : 0;
    }
    return n;
  }

  drev::compat::ObjectTable table;
  RecordingEngine engine;
  IServerShell* shell = nullptr;
  std::vector<BenchHuman*> humans;
  BenchPlayer* player = nullptr;
  bool loaded = false;
  float clock = 0;
  uint64_t restarts = 0;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_HumanStep(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.loaded || scene.humans.size() != 100 || !scene.player) state.SkipWithError("the humans did not load");
  for (auto _ : state) {
    state.PauseTiming();
    scene.KeepKinds();
    state.ResumeTiming();
    scene.Step();
  }
  state.counters["queries"] = static_cast<double>(scene.engine.asked.size());
}

void BM_PlainQueries(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) benchmark::DoNotOptimize(scene.Replay());
}

BENCHMARK(BM_PlainQueries)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_HumanStep)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  Scene& scene = TheScene();
  scene.engine.asked.reserve(8192);
  scene.engine.recording = true;
  scene.Step();
  const int inKind = scene.InKind();
  // Allocations of warm steps.
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  for (int i = 0; i < kWarmSteps / kStepsPerPoll; ++i) scene.Step();
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  uint64_t allocations = 0;
  for (const auto& c : counts) allocations += c.allocations;
  const int inKindAfter = scene.InKind();

  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double plain = reporter.Seconds("BM_PlainQueries"), step = reporter.Seconds("BM_HumanStep");
  if (plain > 0 && step > 0) {
    const double ratio = step / plain;
    std::printf("\nSix server steps (0.1 s) of %zu human AIs in the demo room (%u nodes; %d of them in their kind before and %d after "
                "%d warm steps, %llu restarts while timing): %.1f us; the same %zu segment queries, %zu container "
                "lookups and distance tests made directly: %.1f us; %llu allocations in %d warm steps\n",
                scene.humans.size(), CAINodeMgr::Instance()->Count(), inKind, inKindAfter, kWarmSteps,
                static_cast<unsigned long long>(scene.restarts), step * 1e6, scene.Segments(),
                scene.engine.asked.size() - scene.Segments(), plain * 1e6,
                static_cast<unsigned long long>(allocations), kWarmSteps);
    std::printf("Human AI steps vs plain queries: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal && allocations == 0 ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
