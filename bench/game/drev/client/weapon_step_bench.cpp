// The player-view weapon's part of the player tick in the headset: one WeaponModel step (the
// extras, then the update) of a pistol with a silencer and a scope on its view model, its
// ammunition counter image kept, the perturbation following a changing speed and a turning
// view; against the same render-bridge hand-overs, input and console-variable reads, owned
// counts and counter key made directly in a plain loop. Also counts the allocations of the
// steady steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/base/alloc_stats.h"
#include "client_services.h"
#include "engine_services.h"
#include "game/drev/client/weapon_test_fakes.h"
#include "render/frame/render_bridge.h"
#include "timing_reporter.h"

namespace {

namespace RB = drev::engine::RenderBridge;
using drev::compat::InputBindings;

constexpr double kGoal = 1.5;
constexpr int32_t kSidearm = 4, kRounds = 7, kSuppressor = 2, kShortScope = 4;

// Console variables looked up by name without building a string.
class BenchClient : public drev::test::WeaponTestClient {
 public:
  // Linear search over the five entries. The handle is the address of the value inside this
  // client, so it is valid only while the client lives; a name not listed gives null.
  HCONSOLEVAR GetConsoleVar(const char* name) override {
    for (auto& v : values)
      if (std::strcmp(v.name, name) == 0) return reinterpret_cast<HCONSOLEVAR>(&v.value);
    return nullptr;
  }
  // DirectStep indexes this table by position, var[0] being FastTurnRate and var[4]
  // PerturbWalkPercent, so reordering entries changes its arithmetic without a compile error.
  struct Var {
    const char* name;
    float value;
  } values[5] = {{"FastTurnRate", 2.3f},
                 {"PerturbRotationEffect", 1.0f},
                 {"PerturbIncreaseSpeed", 3.0f},
                 {"PerturbDecreaseSpeed", 6.0f},
                 {"PerturbWalkPercent", 0.5f}};
};

struct WeaponScene {
  WeaponScene() {
    for (const auto& [path, text] : drev::test::StartUpGameData()) client.SetFile(path, text);
    client.SetFile("Attributes\\Weapons.txt", drev::test::PlayerWeaponsText());
    client.animationsFor["Guns\\Sidearm_pv.abc"] = {"Idle_0", "Select", "Fire", "Reload"};
    models.sockets["Guns\\Sidearm_pv.abc"] = {"Silencer", "Scope"};
    shell = static_cast<CGameClientShell*>(CreateClientShell(&client));
    ok = shell->OnEngineInitialized(nullptr, nullptr) == KR_OK;
    // DirectStep::Step returns at once when VR mode is off, so without this the baseline would
    // time almost nothing.
    RB::SetVrModeActive(true);
    host.mods = {kSuppressor, kShortScope};
    host.SetAmmo(kRounds, 30);
    host.font = &font;
    weapon.Init(&client, &host, &models);
    weapon.Create(&client, kSidearm, kRounds);
    // The scene counts as up only if the weapon object and the mod objects in slots 0 and 2 all
    // exist; otherwise BM_WeaponModelStep skips with an error.
    ok = ok && weapon.GetModelObject() != 0 && weapon.GetModObject(0) != 0 && weapon.GetModObject(2) != 0;
    if (drev::test::TestObject* o = client.Find(weapon.GetModelObject())) o->done = true;
  }
  // The weapon is reset while the client and shell still exist. The render bridge's state is
  // global, so it is reset for the next scene, as each benchmark run builds its own.
  ~WeaponScene() {
    weapon.Reset();
    shell->OnEngineTerm();
    DeleteClientShell(shell);
    RB::ResetForTest();
  }
  // Both benchmarks call this, so they see the same inputs. The step runs 0 to 119 and wraps: at
  // step 60 the speed is 0.5, and at the wrap it falls from 119/120 to 0 while the yaw jumps from
  // about -0.098 to 0.
  void Advance() {
    step = (step + 1) % 120;
    client.time += 1.0f / 60.0f;
    host.speed = static_cast<float>(step) / 120.0f;
    host.yaw = 0.3f * std::sin(static_cast<float>(step) * 0.05f);
  }
  float Step() {
    Advance();
    weapon.UpdateExtras();
    weapon.Update(position, rotation, false, 0);
    return weapon.GetRawPerturb();
  }

  // Declared before models, which is built from it, and so destroyed after it.
  BenchClient client;
  drev::test::FakeWeaponHost host;
  drev::test::FakeViewModels models{client};
  drev::test::FakeHudFont font;
  CGameClientShell* shell = nullptr;
  WeaponModel weapon;
  KRVector position{10, 20, 30};
  KRRotation rotation;
  bool ok = false;
  int step = 0;
};

// The same engine-facing work of a step, made directly.
struct DirectStep {
  explicit DirectStep(WeaponScene& scene) : s(scene) {}
  float Step() {
    s.Advance();
    BenchClient& c = s.client;
    // The extras: VR mode, the activate and fire commands, the pending swing.
    if (!drev::compat::IsVrModeActive()) return 0;
    const bool activate = InputBindings::Instance().IsCommandOn(2);
    const bool fire = InputBindings::Instance().IsCommandOn(8);
    KRVector swing;
    float swingSpeed = 0;
    const bool swung = drev::compat::TakeVrMeleeSwing(&swing, &swingSpeed);
    // The scope and the perturbation.
    drev::compat::SetWeaponScope(true, 20);
    float turning = 0;
    // Without a turn angle from the bridge, the yaw change since the last step stands in. The 120
    // warm-up steps end at step 0 with yaw 0, which matches the initial lastYaw, so the first
    // difference has no jump.
    if (!drev::compat::GetVrGunTurnAngle(&turning)) turning = std::fabs(s.host.yaw - lastYaw);
    lastYaw = s.host.yaw;
    float var[5];
    for (int i = 0; i < 5; ++i) var[i] = c.GetVarValueFloat(c.GetConsoleVar(c.values[i].name));
    const float frame = c.GetFrameTime();
    const float move = std::min(1.0f, s.host.GetSpeedFraction()) * var[4];
    // The added 2 keeps the divisor above zero even for a zero frame time. With a frame of 1/60
    // the divisor is about 2.04, so a turn of 0.3 gives about 0.15.
    const float turn = std::min(1.0f, turning * var[1] / (frame * var[0] + 2.0f));
    const float target = std::max(move, turn);
    // Moves towards the larger of the two effects without overshooting. At 1/60 s it rises by at
    // most 0.05 and falls by at most 0.1: from 0.2 towards 0.4 it reaches 0.25, from 0.4 towards
    // 0.35 it stops at 0.35.
    perturb = target > perturb ? std::min(target, perturb + var[2] * frame) : std::max(target, perturb - var[3] * frame);
    float blend = 0;
    bool supported = false;
    drev::compat::GetVrTwoHandGrip(&blend, &supported);
    // A crosshair that is not dynamic publishes 0, but perturb itself keeps following its target.
    drev::compat::SetWeaponPerturb(s.host.IsCrosshairDynamic() ? perturb : 0.0f);
    // The counter: its key, unchanged, and the publication.
    const int32_t owned = s.host.GetOwnedAmmoCount(kRounds);
    char text[24], key[48];
    // The clip is part of the owned count, so 30 owned with 8 in the clip reads "8/22"; the clamp
    // stops the reserve going negative.
    std::snprintf(text, sizeof text, "%d/%d", clip, std::max(0, owned - clip));
    float progress = 0;
    std::snprintf(key, sizeof key, "%s|%d|%s", text, s.host.GetAmmoSwitchHold(&progress) ? 0 : -1, "");
    // The weapon is not stepped in this loop, so its key dates from the warm-up; a difference is
    // counted and the run goes on.
    if (std::strcmp(key, s.weapon.GetAmmoCounterKey()) != 0) ++mismatches;
    drev::compat::PublishAmmoCounter(s.weapon.GetAmmoCounterSurface(), 27, 11, s.weapon.GetAmmoCounterVersion(),
                                     "Icons\\Rounds.pcx");
    // Folding the command and swing results into the return value keeps them in use, so the
    // compiler cannot drop them.
    return perturb + (activate || fire || swung ? 1.0f : 0.0f);
  }
  WeaponScene& s;
  float perturb = 0, lastYaw = 0;
  int32_t clip = 8;
  int mismatches = 0;
};

// Summed over every run of the benchmark, so a single allocation in any repetition prevents a
// PASS.
uint64_t g_steadyAllocations = 0;
int g_mismatches = 0;

void BM_WeaponModelStep(benchmark::State& state) {
  WeaponScene scene;
  if (!scene.ok) {
    state.SkipWithError("the weapon scene did not come up");
    return;
  }
  // One full cycle of Advance, so first-use allocations happen before counting starts.
  for (int i = 0; i < 120; ++i) scene.Step();
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  // This result is discarded; the take after the loop overwrites the array.
  drev::engine::TakeAllocCounts(counts);
  {
    drev::engine::AllocTagScope tag(drev::engine::kAllocProduce);
    for (auto _ : state) benchmark::DoNotOptimize(scene.Step());
  }
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  g_steadyAllocations += counts[drev::engine::kAllocProduce].allocations;
}

void BM_DirectCalls(benchmark::State& state) {
  WeaponScene scene;
  for (int i = 0; i < 120; ++i) scene.Step();
  DirectStep direct(scene);
  for (auto _ : state) benchmark::DoNotOptimize(direct.Step());
  g_mismatches += direct.mismatches;
}

BENCHMARK(BM_WeaponModelStep)->Unit(benchmark::kNanosecond)->Repetitions(5);
BENCHMARK(BM_DirectCalls)->Unit(benchmark::kNanosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double model = reporter.Seconds("BM_WeaponModelStep"), direct = reporter.Seconds("BM_DirectCalls");
  // A benchmark without a time, for example one filtered out on the command line, leaves no ratio
  // to print, and the check also prevents a division by zero.
  if (model > 0 && direct > 0) {
    const double ratio = model / direct;
    std::printf("\nWeapon model step in VR (view model, silencer and scope, counter, perturbation): model %.0f ns, "
                "direct calls %.0f ns; steady allocations %llu; counter keys differing %d\n",
                model * 1e9, direct * 1e9, static_cast<unsigned long long>(g_steadyAllocations), g_mismatches);
    // Differing counter keys are printed above but do not enter the verdict.
    std::printf("Weapon model step vs direct calls: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal && g_steadyAllocations == 0 ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  // The exit code is 0 for SHORT as well, so a script has to read the printed line.
  return 0;
}
