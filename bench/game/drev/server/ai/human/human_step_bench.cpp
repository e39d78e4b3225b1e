// The human AI step: one server step of 100 human AIs (the demo's AI_BAD_WinterGuard with its
// model, pistol and the human animation script) on a made-up level of one AI volume. Half
// stand idle in a crowd close enough for the neighbour scan to find each other; half attack a
// target each, firing bursts (the fire animation's key counts the shots) and dodging (each
// target faces its attacker with a weapon drawn). Against it, in the same run: a plain loop
// asking the engine the same segment queries (sight rays, ground probes, the shots' scans),
// sphere lists and container lookups the step asked (recorded as asked), and making the
// neighbour scan's distance tests over the sphere lists it got. Also counts the allocations
// of 60 warm steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/ai_human_states.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/characters/attachments.h"
#include "alternating_turns.h"
#include "app/base/alloc_stats.h"
#include "drev/server/character_mgr.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/spatial_query_collision.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/server/server_utilities.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/game_data_engine.h"
#include "support/render_core/render_world.h"
#include "support/world/model_scene.h"
#include "game/drev/server/ai/recording_engine.h"
#include "timing_reporter.h"
#include "drev/server/weapons/weapon.h"
#include "drev/server/weapons/weapons.h"

namespace {

constexpr int kPairs = 50;   // attackers, each with its target
constexpr int kCrowd = 50;   // idle humans standing together
constexpr int kWarmSteps = 60;
constexpr double kGoal = 2.0;

using Asked = drev::bench::AskedQuery;
using drev::bench::RecordingEngine;

// The attackers' targets: characters that stand facing their attacker with a weapon drawn
// (what the dodge decision looks for) and take no damage.
class BenchTarget : public CCharacter {
 public:
  BenchTarget() { alignment_ = ALIGN_GOOD; }
  int32_t GetWeaponKind() override { return 1; }
};

// The shots' hit scans: the segment query the combat layer asks first, without damage or
// effect messages (those are the combat layer's and the engine's, not the human AI's).
class ScanOnly : public IProjectileServices {
 public:
  void HitScan(CWeapon&, const WeaponFireInfo& info) override {
    IntersectQuery q;
    q.from = info.firePosition;
    q.to = info.firePosition + info.direction * 4000.0f;
    q.flags = 7;
    IntersectInfo hit;
    if (g_pKRServer && g_pKRServer->IntersectSegment(&q, &hit)) ++hits;
    ++shots;
  }
  bool SetupProjectile(BaseClass*, CWeapon&, const WeaponFireInfo&) override { return false; }
  uint64_t shots = 0, hits = 0;
};

}  // namespace

DEFINE_CLASS_NOPROPS(BenchTarget, &CCharacter_ClassRecord, 0)

namespace {

drev::test::GameDataFiles Files() {
  drev::test::GameDataFiles files;
  for (const auto& [name, text] : drev::test::DemoGameAttributeFiles()) {
    std::string key = name;
    for (char& c : key) c = c == '/' ? '\\' : c;
    files[key] = text;
  }
  files["Attributes\\AnimationsHuman.txt"] = drev::test::DemoHumanAnimationScript();
  return files;
}

// The level: a floor 4000 units square under one AI volume (its world model hidden by its
// name), nothing else.
std::string LevelBytes() {
  drev::test::RenderWorldBuilder w;
  const int look = w.AddLook({"Tex/Floor.dtx"});
  drev::test::RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.tree = true;
  main.brushes.AddBrush(drev::test::LookedBox({-400, -32, -400}, {4400, 0, 4400}, look));
  main.leaves.push_back({{-440, -72, -440}, {4440, 300, 4440}, {}, true});
  w.AddModel(std::move(main));
  drev::test::RenderModelSpec space;
  space.name = "AIVolumeField";
  space.brushes.AddBrush(drev::test::LookedBox({0, 0, 0}, {4000, 128, 4000}, look));
  w.AddModel(std::move(space));
  drev::test::ObjectSpec volume;
  volume.class_name = "AIVolume";
  volume.props = {drev::test::PropString("Name", "AIVolumeField"), drev::test::PropVector("Pos", 2000, 64, 2000)};
  w.AddObject(volume);
  drev::test::ObjectSpec properties;
  properties.class_name = "WorldProperties";
  properties.props = {drev::test::PropString("Name", "WorldProperties")};
  w.AddObject(properties);
  return w.WorldBytes();
}

struct Scene {
  Scene() : engine(Files()) {
    models.AddFile(drev::test::kDemoGuardModelFile, drev::test::DemoGuardModel());
    drev::compat::InstallSpatialQueryCollision();
    drev::compat::InstallServerWorldCollision();
    engine.SetFile("WORLDS/human_step.dat", LevelBytes());
    engine.InstallGlobal();
    engine.SetSpawnAll(true);
    BindGameServerInterfaces(&engine);
    managers.Init();
    SetProjectileServices(&scans);
    drev::compat::SetGameTime(1.0f);
    g_bAutoSaved = 1;
    loaded = engine.LoadWorld("human_step", 1) == KR_OK;
    engine.Tick();
    CAIPathMgr::Instance()->Init();
    loaded = loaded && CAIVolumeMgr::Instance()->Count() == 1;
    // Ten columns of five attackers, each with its target 300 ahead facing it.
    for (int i = 0; i < kPairs; ++i) {
      const KRVector at{200.0f + 300.0f * static_cast<float>(i % 10), 38, 200.0f + 700.0f * static_cast<float>(i / 10)};
      BaseClass* ai = Make("attacker", i, at, 0.0f, "RightHand DemoPistol;Brain DemoBrain;ModelStyle Default");
      ObjectCreateStruct ocs;
      std::snprintf(ocs.name, sizeof ocs.name, "target%d", i);
      ocs.pos = at + KRVector{0, 0, 300};
      engine.RotationFromEuler(ocs.rotation, 0, 3.14159265f, 0);
      auto* target = static_cast<BenchTarget*>(engine.CreateObject(&BenchTarget_ClassRecord, &ocs));
      if (!ai || !target) continue;
      const KRVector dims{24, 53, 24};
      engine.SetObjectDims(target->GetHandle(), &dims);
      target->Destructible().SetCanDamage(false);
      attackers.push_back(AsHuman(ai));
      targets.push_back(target);
    }
    // The crowd: seven across, 22 apart (their spheres, 16 wide, touch their neighbours'),
    // facing away from the fight, deaf to it.
    for (int i = 0; i < kCrowd; ++i) {
      const KRVector at{3600.0f + 22.0f * static_cast<float>(i % 7), 38, 400.0f + 22.0f * static_cast<float>(i / 7)};
      if (BaseClass* ai = Make("crowd", i, at, 1.5707963f,
                               "Brain Default;ModelStyle Default;CanHearEnemyWeaponFire FALSE;"
                               "CanHearAllyWeaponFire FALSE;CanHearEnemyWeaponImpact FALSE;CanHearAllyPain FALSE;"
                               "CanHearEnemyFootstep FALSE;CanHearEnemyDisturbance FALSE")) {
        crowd.push_back(AsHuman(ai));
      }
    }
    for (int i = 0; i < 3; ++i) Step();
    for (CAIHuman* ai : attackers) Arm(ai);
    for (size_t i = 0; i < attackers.size(); ++i) {
      char text[96];
      std::snprintf(text, sizeof text, "TARGET (target%zu);ATTACK CHASE=FALSE", i);
      SendTriggerMsgsToObject(nullptr, attackers[i]->GetHandle(), text);
    }
    // Warm: every pool has grown, the first bursts, reloads and dodges have happened.
    for (int i = 0; i < 200; ++i) Step();
  }
  ~Scene() {
    engine.TeardownWorld();
    CAIPathMgr::Instance()->Term();
    SetProjectileServices(nullptr);
    drev::compat::RemoveServerCollision();
    BindGameServerInterfaces(nullptr);
    g_bAutoSaved = 0;
  }
  // A full clip and rounds to reload from.
  static void Arm(CAIHuman* h) {
    if (!h->Attachments()) return;
    CAttachmentPosition* hand = h->Attachments()->FindPosition("RightHand");
    if (!hand || !hand->attachment) return;
    CWeapons& inventory = static_cast<CAttachmentWeapon*>(hand->attachment)->Weapons();
    if (CWeapon* w = inventory.GetCurrentWeapon()) {
      inventory.AddAmmo(w->GetAmmoId(), 1000);
      w->ReloadClip(0, -1);
    }
    h->UpdateWeapons();
  }
  BaseClass* Make(const char* kind, int i, const KRVector& at, float yaw, const char* props) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s%d", kind, i);
    ocs.pos = at;
    engine.RotationFromEuler(ocs.rotation, 0, yaw, 0);
    return engine.CreateObjectProps(engine.GetClass("AI_BAD_WinterGuard"), &ocs, props);
  }
  // One server step of 0.1 s.
  void Step() {
    clock += 0.1f;
    drev::compat::SetGameTime(clock);
    drev::compat::SetThreadFrameTime(100.0f);
    engine.asked.clear();  // capacity kept
    engine.Tick();
  }
  // The humans' updates of one step without the engine's passes.
  void UpdateHumans() {
    clock += 0.1f;
    drev::compat::SetGameTime(clock);
    drev::compat::SetThreadFrameTime(100.0f);
    engine.asked.clear();
    for (CAIHuman* h : attackers) h->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    for (CAIHuman* h : crowd) h->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  }
  // The same queries made directly, and the neighbour scan's tests over the lists it got.
  float Replay() {
    // Made again, not recorded again.
    engine.recording = false;
    IntersectInfo info;
    uint32_t hits = 0;
    float sum = 0;
    for (Asked& a : engine.asked) {
      if (a.kind != Asked::kSphere) {
        hits += engine.Replay(a, &info);
      } else if (ObjectList* list = engine.FindObjectsTouchingSphere(&a.point, a.radius)) {
        for (ObjectLink* link = list->first; link; link = link->next) {
          KRVector p;
          engine.GetObjectPos(link->handle, &p);
          const float dx = a.point.x - p.x, dz = a.point.z - p.z;
          sum += std::sqrt(dx * dx + dz * dz);
        }
        engine.RelinquishList(list);
      }
    }
    engine.recording = true;
    return sum + static_cast<float>(hits);
  }
  size_t Count(Asked::Kind kind) const { return engine.Count(kind); }
  int Kinds(int32_t kind) const {
    int n = 0;
    for (CAIHuman* ai : attackers) n += ai->GetHumanState() && ai->GetHumanState()->GetType() == kind ? 1 : 0;
    for (CAIHuman* ai : crowd) n += ai->GetHumanState() && ai->GetHumanState()->GetType() == kind ? 1 : 0;
    return n;
  }

  drev::test::ModelScene models;
  RecordingEngine engine;
  CGlobalServerMgr managers;
  CCharacterMgr characters{nullptr};
  ScanOnly scans;
  std::vector<CAIHuman*> attackers, crowd;
  std::vector<BenchTarget*> targets;
  bool loaded = false;
  float clock = 1.0f;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

drev::bench::AlternatingTurns& g_turns = drev::bench::Turns("human step");

void BM_HumanStep(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.loaded || scene.attackers.size() != kPairs || scene.crowd.size() != kCrowd) {
    state.SkipWithError("the humans did not load");
    return;
  }
  // Each turn: one recorded step, then its queries made directly (the turn's first side
  // alternates; the baseline replays the step of the turn before when it goes first).
  for (auto _ : state) {
    g_turns.Turn([&] { benchmark::DoNotOptimize(scene.Replay()); }, [&] { scene.Step(); });
  }
}
BENCHMARK(BM_HumanStep)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

// Allocations made by kWarmSteps runs of the step.
template <class Step>
uint64_t Allocations(Step&& step) {
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  for (int i = 0; i < kWarmSteps; ++i) step();
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  uint64_t n = 0;
  for (const auto& c : counts) n += c.allocations;
  return n;
}

int main(int argc, char** argv) {
  Scene& scene = TheScene();
  scene.engine.asked.reserve(1 << 16);
  scene.engine.recording = true;
  scene.engine.recordSpheres = true;
  scene.Step();
  const uint64_t shotsBefore = scene.scans.shots;
  // Allocations of warm steps: the whole server step, and the humans' own updates alone (the
  // same step without the engine's own passes: its animation-key and touch passes keep
  // per-step lists of their own).
  const uint64_t allocations = Allocations([&] { scene.Step(); });
  const uint64_t shots = scene.scans.shots - shotsBefore;
  const uint64_t humanAllocations = Allocations([&] { scene.UpdateHumans(); });
  scene.engine.asked.clear();
  scene.Step();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nHuman AI step of %zu attackers and %zu idle humans in a crowd: %d attacking, %d idle; "
              "%llu shots in %d warm steps; %zu segment queries, %zu sphere lists, %zu container lookups a step; "
              "step %.2f ms, the same queries and distance tests made directly %.2f ms (medians); "
              "%llu allocations in %d warm steps (%llu in the humans' own updates)\n",
              scene.attackers.size(), scene.crowd.size(), scene.Kinds(kHumanStateAttack), scene.Kinds(kHumanStateIdle),
              static_cast<unsigned long long>(shots), kWarmSteps, scene.Count(Asked::kSegment),
              scene.Count(Asked::kSphere), scene.Count(Asked::kContainers), g_turns.MedianSubjectSeconds() * 1e3,
              g_turns.MedianBaselineSeconds() * 1e3, static_cast<unsigned long long>(allocations), kWarmSteps,
              static_cast<unsigned long long>(humanAllocations));
  const double ratio = g_turns.MedianRatio(drev::bench::Ratio::kSubjectOverBaseline);
  const bool enough = g_turns.Count() >= drev::bench::kMinTurns;
  std::printf("Human AI step vs plain queries: ratio %.2f (median of %zu turns), goal <= %.1f and no allocation in the humans' updates, %s\n",
              ratio, g_turns.Count(), kGoal, enough && ratio <= kGoal && humanAllocations == 0 ? "PASS" : "SHORT");
  benchmark::Shutdown();
  return 0;
}
