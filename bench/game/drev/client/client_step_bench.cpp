// The client's per-step work of a busy moment in the headset: the VR weapon wheel rebuilt
// from 24 owned weapons (of 30) through the weapon order and the client weapon inventory, a
// full HUD message list aging, and a subtitle of many lines scrolling its four shown lines;
// against a plain loop making the same walk over prepared flat arrays (writing the same item
// bytes) and advancing the same timers. Also counts the allocations of the steady steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/base/alloc_stats.h"
#include "game/drev/client/shell_test_client.h"
#include "drev/client/game_client_shell.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/game_data_writer.h"
#include "timing_reporter.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// Sizes the weapon data, the ownership pattern and the flat arrays below, so the shell and the
// flat walk cover the same ids 0 to 29.
constexpr int kWeapons = 30;
constexpr int kSubtitleLines = 12;
// Ceiling for shell time divided by flat time. A pass also needs zero steady allocations.
constexpr double kGoal = 2.0;
// Engine time cycles through 29 seconds of the subtitle's 30, so every step scrolls and
// nothing expires.
constexpr int kCycleSteps = 29 * 60;

bool Owned(int id) { return id % 5 != 4; }  // 24 of 30
// Ids 3, 7, 11 and so on up to 27. Of these seven, 19 is not owned (19 % 5 is 4), so the wheel
// gets 6 gadgets and 18 other weapons.
bool Gadget(int id) { return id % 4 == 3; }

// Ammo types come first, since the weapons name them. Gadgets take Tools, the others take Rounds
// and Shells, and weapon 0 has infinite ammo, so the emptiness test meets its different outcomes.
// The order list is filled in id order.
std::string WeaponsText() {
  drev::test::ButeBuilder b;
  b.Tag("Ammo0").Str("Name", "Rounds").Num("Type", 0);
  b.Tag("Ammo1").Str("Name", "Shells").Num("Type", 0);
  b.Tag("Ammo2").Str("Name", "Tools").Num("Type", 3);
  std::vector<std::string> order;
  for (int i = 0; i < kWeapons; ++i) {
    const std::string name = "Weapon" + std::to_string(i);
    b.Tag(name)
        .Str("Name", name)
        .Num("Gadget", Gadget(i) ? 1 : 0)
        .Num("InfiniteAmmo", i == 0 ? 1 : 0)
        .Str("SmallIcon", "Interface\\Icons\\Small_" + name + ".pcx")
        .Numbered("AmmoName", Gadget(i) ? std::vector<std::string>{"Tools"}
                                        : std::vector<std::string>{"Rounds", "Shells"});
    order.push_back(name);
  }
  b.Tag("WeaponOrder").Numbered("Weapon", order).Num("FirstPlayerWeapon", 0).Num("LastPlayerWeapon", kWeapons - 1);
  return b.Text();
}

// The shell in a world with the busy moment set up.
struct BusyShell {
  // Files and strings are put into the client before the shell is created and started. The start
  // result is kept in ok for the benchmark to check.
  BusyShell() {
    for (const auto& [path, text] : drev::test::StartUpGameData()) client.SetFile(path, text);
    client.SetFile("Attributes\\Weapons.txt", WeaponsText());
    client.strings[500] = std::string(600, 'w');
    shell = static_cast<CGameClientShell*>(CreateClientShell(&client));
    ok = shell->OnEngineInitialized(nullptr, nullptr) == KR_OK;
    shell->OnEnterWorld();
    CPlayerStats& stats = shell->Interface().PlayerStats();
    for (int i = 0; i < kWeapons; ++i) stats.SetWeaponOwned(i, Owned(i));
    // With these counts a gun finds no Rounds but then finds Shells, so it is not empty and both
    // of its types are looked at. Owned gadgets come out empty. FlatStep holds the same three
    // numbers and must change with them.
    stats.SetAmmoCount(0, 0);   // Rounds: none
    stats.SetAmmoCount(1, 12);  // Shells
    stats.SetAmmoCount(2, 0);   // Tools: none
    HUDMessageList& messages = shell->Interface().Messages();
    for (int i = 0; i < HUDMessageList::kMaxEntries; ++i) messages.AddMessage("Picked up 12 shells", 1e6f);
    client.time = 0;
    shell->Interface().Subtitles().Show(500, nullptr, KRVector{}, 0, 30);
  }
  // The body runs before the members are destroyed, so the client is still alive while the shell
  // shuts down.
  ~BusyShell() {
    shell->OnEngineTerm();
    DeleteClientShell(shell);
  }
  // Step wraps from 1739 back to 0, so the time passed in stays below 29 s. The returned sum gives
  // the caller a value to keep alive, which stops the work from being optimized away.
  int Step() {
    step = (step + 1) % kCycleSteps;
    const float now = static_cast<float>(step) / 60.0f;
    const int items = shell->BuildWeaponWheelItems(wheel);
    shell->Interface().Messages().Update(now);
    CSubtitles& subtitles = shell->Interface().Subtitles();
    subtitles.Update(now);
    return items + subtitles.FirstShownLine(kSubtitleLines, now);
  }

  drev::test::ShellTestClient client;
  CGameClientShell* shell = nullptr;
  bool ok = false;
  int step = 0;
  drev::compat::WeaponWheelEntry wheel[drev::compat::kWeaponWheelCapacity];
};

// The same walk over flat arrays prepared from the same data.
struct FlatStep {
  // Copies the weapon records and the subtitle's times out of a started shell, so that Step
  // touches only its own arrays. The shell must therefore exist before this is built.
  explicit FlatStep(const BusyShell& busy) {
    const CWeaponMgr* weapons = CWeaponMgr::Instance();
    for (int c = 0; c < kWeapons; ++c) order[c] = weapons->GetWeaponOrder(c);
    for (int id = 0; id < kWeapons; ++id) {
      const WeaponRecord* r = weapons->GetWeapon(id);
      owned[id] = Owned(id);
      gadget[id] = r->bGadget ? 1 : 0;
      infinite[id] = r->bInfiniteAmmo ? 1 : 0;
      ammoCount[id] = r->nNumAmmoTypes;
      for (int a = 0; a < r->nNumAmmoTypes; ++a) ammo[id][a] = r->aAmmoTypes[a];
      std::memcpy(icons[id], r->szSmallIcon, sizeof r->szSmallIcon);
    }
    counts[0] = 0, counts[1] = 12, counts[2] = 0;
    for (float& e : expiry) e = 1e6f;
    start = busy.shell->Interface().Subtitles().StartTime();
    duration = busy.shell->Interface().Subtitles().Duration();
  }
  int Step() {
    step = (step + 1) % kCycleSteps;
    const float now = static_cast<float>(step) / 60.0f;
    int n = 0;
    // Pass 0 takes the owned weapons that are not gadgets and pass 1 the gadgets, both in weapon
    // order, so gadgets end up last on the wheel.
    for (int pass = 0; pass < 2; ++pass) {
      for (int c = 0; c < kWeapons && n < drev::compat::kWeaponWheelCapacity; ++c) {
        const int id = order[c];
        if (!owned[id] || gadget[id] != pass) continue;
        // Infinite ammo settles the answer at once. Otherwise the loop stops at the first type
        // with at least one round; a weapon without any stays empty.
        bool empty = !infinite[id];
        for (int a = 0; empty && a < ammoCount[id]; ++a) empty = counts[ammo[id][a]] < 1;
        drev::compat::WeaponWheelEntry& item = wheel[n++];
        item.weaponId = id;
        item.gadget = gadget[id];
        item.empty = empty ? 1 : 0;
        // The length is capped one below the field size, which leaves room for the terminator.
        const size_t length = strnlen(icons[id], sizeof item.icon - 1);
        std::memcpy(item.icon, icons[id], length);
        item.icon[length] = 0;
      }
    }
    // Compacts in place: kept is at most i, so no entry is overwritten before it has been read.
    int kept = 0;
    for (int i = 0; i < messages; ++i)
      if (expiry[i] > now) expiry[kept++] = expiry[i];
    messages = kept;
    if (active && now - start > duration + 0.5f) active = false;
    const float progress = std::clamp((now - start) / duration, 0.0f, 1.0f);
    const int first = std::min(kSubtitleLines - 4, static_cast<int>(static_cast<float>(kSubtitleLines - 4) * progress));
    return n + first;
  }

  int32_t order[kWeapons];
  uint8_t owned[kWeapons], gadget[kWeapons], infinite[kWeapons];
  int32_t ammoCount[kWeapons], ammo[kWeapons][10], counts[3];
  char icons[kWeapons][64];
  float expiry[HUDMessageList::kMaxEntries];
  int messages = HUDMessageList::kMaxEntries;
  bool active = true;
  float start = 0, duration = 0;
  int step = 0;
  drev::compat::WeaponWheelEntry wheel[drev::compat::kWeaponWheelCapacity];
};

// Added to by each run of the benchmark, so an allocation in one repetition still shows in the
// final verdict.
uint64_t g_steadyAllocations = 0;
int g_items = 0;

void BM_ClientStep(benchmark::State& state) {
  BusyShell busy;
  if (!busy.ok) {
    state.SkipWithError("the client shell did not start");
    return;
  }
  // Two seconds of steps run before timing and counting, so first-use growth is not charged to the
  // steady state.
  for (int i = 0; i < 120; ++i) busy.Step();
  g_items = busy.shell->BuildWeaponWheelItems(busy.wheel);
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  // This take is only a starting mark; the sum below reads the array after the second take. The
  // inner scope tags just the timed loop, and only that tag is read.
  drev::engine::TakeAllocCounts(counts);
  {
    drev::engine::AllocTagScope tag(drev::engine::kAllocProduce);
    for (auto _ : state) benchmark::DoNotOptimize(busy.Step());
  }
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  g_steadyAllocations += counts[drev::engine::kAllocProduce].allocations;
}

// The shell here is only the source of the flat data; building both lies outside the timed loop.
void BM_FlatArrays(benchmark::State& state) {
  BusyShell busy;
  FlatStep flat(busy);
  for (auto _ : state) benchmark::DoNotOptimize(flat.Step());
}

BENCHMARK(BM_ClientStep)->Unit(benchmark::kNanosecond)->Repetitions(5);
BENCHMARK(BM_FlatArrays)->Unit(benchmark::kNanosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double shell = reporter.Seconds("BM_ClientStep"), flat = reporter.Seconds("BM_FlatArrays");
  // Both times must be above zero, so a benchmark that was filtered out or skipped gives no ratio.
  // The names looked up must match the functions registered above.
  if (shell > 0 && flat > 0) {
    const double ratio = shell / flat;
    std::printf("\nClient step of a busy moment (%d wheel items of %d weapons, %d HUD lines, a %d-line subtitle): "
                "shell %.0f ns, flat arrays %.0f ns; steady allocations %llu\n",
                g_items, kWeapons, HUDMessageList::kMaxEntries, kSubtitleLines, shell * 1e9, flat * 1e9,
                static_cast<unsigned long long>(g_steadyAllocations));
    std::printf("Client step vs flat arrays: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal && g_steadyAllocations == 0 ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
