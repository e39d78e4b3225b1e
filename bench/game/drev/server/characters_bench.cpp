// Two figures of the characters and weapons, each against a baseline doing the same work
// in the same run, timed in alternating turns (the median ratio decides):
// - Animators: one server step of 100 characters with player animators (upper and lower
//   halves and the aim blend, the blend moving every step) against the same model-service
//   calls made directly in a plain loop; goal within 1.3x, and no allocation after the
//   first step.
// - Firing: 10,000 seeded DoFire calls of the eight-vector weapon, each vector sending its
//   weapon effect message through the hit scan's seam, against building the same messages
//   by hand (the same spread from the same seeds); goal within 2x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "alternating_turns.h"
#include "drev/server/characters/animators.h"
#include "drev/shared/attach_bute_mgr.h"
#include "drev/server/characters/character.h"
#include "engine/server/engine_globals.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/game_random.h"
#include "drev/server/game_server_shell.h"
#include "drev/shared/global_mgr.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"
#include "drev/shared/sfx_messages.h"
#include "support/game_shared/combat_data_writer.h"
#include "support/game_shared/game_data_engine.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"
#include "drev/server/weapons/weapon.h"
#include "drev/server/weapons/weapon_fx_message.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"

// Every allocation of the process is counted, to show the steady steps allocate nothing.
// (The replaced operator new allocates with malloc, so free is its match.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<uint64_t> g_allocations{0};
}
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

class BenchFigure : public CCharacter {
 public:
  void CreateAttachments() override {}
};
DEFINE_CLASS_NOPROPS(BenchFigure, &CCharacter_ClassRecord, 0)

namespace {

constexpr int kCharacters = 100;
constexpr int kShots = 10000;
constexpr double kAnimatorGoal = 1.3;
constexpr double kFiringGoal = 2.0;
constexpr const char* kFigure = "Models/Figure.abc";

class Managers : public CGlobalMgr {
 public:
  void ReportInitError(const char* manager, const char* file) override {
    std::fprintf(stderr, "game data %s %s failed\n", manager, file);
  }
};

struct World {
  World() {
    scene.AddFile(kFigure, drev::test::PlayerFigureModel({}, {"URAm*U", "URAm*D"}));
    engine.InstallGlobal();
    BindGameServerInterfaces(&engine);
    managers.Init(&engine);
    drev::compat::SetGameTime(1.0f);
  }
  ~World() {
    engine.TeardownWorld();
    BindGameServerInterfaces(nullptr);
  }
  drev::test::ModelScene scene;
  drev::test::GameDataEngine engine{drev::test::CombatGameData()};
  Managers managers;
};

drev::bench::AlternatingTurns& g_animatorTurns = drev::bench::Turns("animators");
drev::bench::AlternatingTurns& g_firingTurns = drev::bench::Turns("firing");
uint64_t g_steadyAllocations = 0;

// ---- Animators ----

// Per character: its animator, and for the baseline the tracker handles and the model
// animation and weight-set indices the animator resolved.
struct Figure {
  BenchFigure* character = nullptr;
  CAnimatorPlayer animator;
  AnimTracker* upper = nullptr;
  AnimTracker* lower = nullptr;
  AnimTracker* blendA = nullptr;
  AnimTracker* blendB = nullptr;
  float applied = -100.0f;
};

struct Poses {
  // The upper animations by action (rifle: unarmed, alert, aim) with the aim variants.
  uint32_t upper[3] = {}, up = 0, down = 0, lower = 0;
  uint32_t sets[CAnimator::kBlendSteps] = {};
};

void BM_Animators(benchmark::State& state) {
  World w;
  ModelManager* models = w.engine.GetModelManager();
  std::vector<Figure> figures(kCharacters);
  for (int i = 0; i < kCharacters; ++i) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "Figure%d", i);
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", kFigure);
    ocs.pos = KRVector{static_cast<float>(i) * 40, 0, 0};
    Figure& f = figures[i];
    f.character = static_cast<BenchFigure*>(w.engine.CreateObject(&BenchFigure_ClassRecord, &ocs));
    f.animator.SetOwner(f.character, nullptr);
    f.animator.Init(&w.engine, f.character->GetHandle());
    f.upper = f.animator.GetTracker(f.animator.UpperTracker());
    f.lower = f.animator.GetTracker(f.animator.LowerTracker());
    f.blendA = f.animator.GetTracker(f.animator.GetBlendTrackerA());
    f.blendB = f.animator.GetTracker(f.animator.GetBlendTrackerB());
  }
  const ObjectHandle h0 = figures[0].character->GetHandle();
  Poses p;
  const char* const names[3] = {"URUn", "URAl", "URAm"};
  for (int a = 0; a < 3; ++a) p.upper[a] = w.engine.GetAnimIndex(h0, names[a]);
  p.up = w.engine.GetAnimIndex(h0, "URAm*U");
  p.down = w.engine.GetAnimIndex(h0, "URAm*D");
  p.lower = w.engine.GetAnimIndex(h0, "LSt");
  for (int k = 0; k < CAnimator::kBlendSteps; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "Morph%d", k);
    uint64_t set = 0;
    models->FindWeightSet(h0, name, &set);
    p.sets[k] = static_cast<uint32_t>(set);
  }

  int step = 0;
  // The wanted state of one step: an action cycling every few steps, a blend that moves.
  auto action = [](int s, int i) { return ((s / 4) + i) % 3; };
  auto blend = [](int s, int i) { return 0.5f + 0.45f * std::sin(0.05f * static_cast<float>(s + i)); };

  auto subject = [&] {
    for (int i = 0; i < kCharacters; ++i) {
      CAnimatorPlayer& a = figures[i].animator;
      a.weaponType = 0;
      a.action = action(step, i);
      a.movement = 0;
      a.direction = 0;
      a.SetBlendValue(blend(step, i));
      a.Update();
    }
  };
  // The same model-service calls the animator makes for that step, made directly.
  auto baseline = [&] {
    for (int i = 0; i < kCharacters; ++i) {
      Figure& f = figures[i];
      const int act = action(step, i);
      const float v = blend(step, i);
      models->SetLooping(f.upper, 1);
      models->SetLooping(f.lower, 1);
      uint32_t current = 0;
      models->GetCurAnim(f.upper, &current);
      if (act == 2 && v != f.applied) {
        f.applied = v;
        if (v > 0.5f) {
          models->SetCurAnim(f.blendA, p.up);
          models->SetWeightSetIndex(f.blendA, p.sets[0]);
          models->SetCurAnim(f.blendB, p.up);
          models->SetWeightSetIndex(f.blendB, p.sets[static_cast<int>((v - 0.5f) * 200.0f)]);
        } else {
          models->SetCurAnim(f.blendB, p.down);
          models->SetWeightSetIndex(f.blendB, p.sets[0]);
          models->SetCurAnim(f.blendA, p.down);
          models->SetWeightSetIndex(f.blendA, p.sets[static_cast<int>((0.5f - v) * 200.0f)]);
        }
      } else if (act != 2 && f.applied != -100.0f) {
        f.applied = -100.0f;
        models->SetCurAnim(f.blendA, 0);
        models->SetWeightSetIndex(f.blendA, p.sets[0]);
        models->SetCurAnim(f.blendB, 0);
        models->SetWeightSetIndex(f.blendB, p.sets[0]);
      }
      uint32_t stopped = 0;
      if (current == p.upper[act]) {
        models->IsStopped(f.upper, &stopped);
      } else {
        models->SetCurAnim(f.upper, p.upper[act]);
      }
      models->GetCurAnim(f.lower, &current);
      models->IsStopped(f.lower, &stopped);
      benchmark::DoNotOptimize(stopped);
    }
  };

  subject();  // the first step sets up what the later ones reuse
  baseline();
  ++step;
  auto counted = [&] {
    const uint64_t before = g_allocations.load();
    subject();
    g_steadyAllocations += g_allocations.load() - before;
  };
  // A step takes microseconds: each side runs ten of them a turn, the same ten.
  constexpr int kStepsPerTurn = 10;
  for (auto _ : state) {
    const int first = step;
    auto steps = [&](auto& side) {
      return [&] {
        for (step = first; step < first + kStepsPerTurn; ++step) side();
      };
    };
    g_animatorTurns.Turn(steps(baseline), steps(counted), kStepsPerTurn, kStepsPerTurn);
    step = first + kStepsPerTurn;
  }
}
BENCHMARK(BM_Animators)->Iterations(200)->Unit(benchmark::kMicrosecond);

// ---- Firing ----

// The hit scan's seam, reporting each vector as the hit scan would: one message.
class MessagePerVector : public IProjectileServices {
 public:
  void HitScan(CWeapon& weapon, const WeaponFireInfo& info) override {
    WeaponFXRecord r;
    r.shooter = info.firedFrom;
    r.weaponId = static_cast<uint8_t>(weapon.GetWeaponId());
    r.ammoId = static_cast<uint8_t>(weapon.GetAmmoId());
    r.surfaceType = 110;
    r.flags = WeaponFXIgnoreFlags;
    r.startPos = info.flashPosition;
    r.impactPos = info.firePosition + info.direction * 100.0f;
    SendWeaponFX(r);
  }
  bool SetupProjectile(BaseClass*, CWeapon&, const WeaponFireInfo&) override { return false; }
};

void BM_Firing(benchmark::State& state) {
  World w;
  MessagePerVector seam;
  SetProjectileServices(&seam);
  SetInfiniteAmmo(true);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Gunner");
  BaseClass* shooter = w.engine.CreateObject(&BenchFigure_ClassRecord, &ocs);
  CWeapons inventory;
  inventory.Init(shooter->GetHandle(), 0);
  inventory.ObtainWeapon(drev::test::combat::kScatter, CWeapons::kDefaultAmmo, 10, false);
  inventory.ChangeWeapon(drev::test::combat::kScatter);
  CWeapon* gun = inventory.GetCurrentWeapon();
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  const WeaponRecord* record = mgr->GetWeapon(drev::test::combat::kScatter);
  uint32_t ms = 0;

  auto subject = [&] {
    for (int i = 0; i < kShots; ++i) {
      WeaponFireInfo info;
      info.firedFrom = shooter->GetHandle();
      info.direction = {0, 0, 1};
      info.firePosition = {0, 10, 0};
      info.seed = static_cast<uint8_t>(2 + i % 254);
      info.timestamp = ++ms;
      info.spreadUp = info.spreadRight = 0.5f;
      gun->DoFire(info);
    }
  };
  auto baseline = [&] {
    KRRotation rotation;
    KRVector right, up, forward;
    for (int i = 0; i < kShots; ++i) {
      w.engine.GetObjectRotation(shooter->GetHandle(), &rotation);
      w.engine.GetRotationAxes(rotation, right, up, forward);
      uint8_t seed = static_cast<uint8_t>(2 + i % 254);
      uint16_t flags = 0x1E10;
      for (int v = 0; v < record->nVectorsPerRound; ++v) {
        SeedRandom(seed);
        const auto next = static_cast<uint8_t>(GetRandom(2, 255));
        WeaponPerturbRequest spread;
        spread.vDir = {0, 0, 1};
        spread.vU = up;
        spread.vR = right;
        spread.nWeaponId = static_cast<uint8_t>(record->nId);
        spread.fPerturbU = spread.fPerturbR = 0.5f;
        mgr->ApplyWeaponPerturb(&spread);
        const KRVector impact{spread.vDir.x * 100.0f, 10 + spread.vDir.y * 100.0f, spread.vDir.z * 100.0f};
        WeaponFX fx;
        fx.shooter = shooter->GetHandle();
        fx.weaponId = static_cast<uint8_t>(record->nId);
        fx.ammoId = static_cast<uint8_t>(record->nDefaultAmmoType);
        fx.surfaceType = 110;
        fx.flags = static_cast<uint16_t>(flags | WFX_SENT);
        fx.impactPos = impact;
        GameMessageWriter writer;
        writer.U8(SFX_WEAPON);
        WriteWeaponFX(writer, fx);
        IKRMessage* msg = w.engine.StartInstantSpecialEffectMessage(&impact);
        writer.WriteTo(msg);
        w.engine.EndMessage2(msg, 2);
        flags |= 0x19F0;
        seed = next;
      }
    }
  };
  for (auto _ : state) g_firingTurns.Turn(baseline, subject);
  SetInfiniteAmmo(false);
  SetProjectileServices(nullptr);
}
BENCHMARK(BM_Firing)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("Animators: allocations after the first step: %llu\n",
              static_cast<unsigned long long>(g_steadyAllocations));
  using drev::bench::Ratio;
  std::printf("Animators: %.4f ms a step against %.4f ms (median of %zu turns)\n",
              g_animatorTurns.MedianSubjectSeconds() * 1000.0, g_animatorTurns.MedianBaselineSeconds() * 1000.0,
              g_animatorTurns.Count());
  std::printf("Firing: %.2f ms for 10,000 shots against %.2f ms (median of %zu turns)\n",
              g_firingTurns.MedianSubjectSeconds() * 1000.0, g_firingTurns.MedianBaselineSeconds() * 1000.0,
              g_firingTurns.Count());
  drev::bench::PrintTurnsGoal("Animators: 100 player animators vs the same model calls", g_animatorTurns,
                              Ratio::kSubjectOverBaseline, kAnimatorGoal);
  drev::bench::PrintTurnsGoal("Firing: 10,000 eight-vector shots vs messages by hand", g_firingTurns,
                              Ratio::kSubjectOverBaseline, kFiringGoal);
  return 0;
}
