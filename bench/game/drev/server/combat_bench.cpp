// Two figures of combat, each against a baseline doing the same work in the same run,
// timed in alternating turns (the median ratio decides):
// - Hit scan: 10,000 shots into the hit boxes of 20 characters standing in the demo room
//   (node tests against the figure's skeleton) against the same number of plain
//   IntersectSegment queries over the same segments on the same scene; goal within 2x.
// - FindAnimation over a 512-record table against a plain linear scan of the same records
//   with the same comparisons; goal within 1.5x, and no allocation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "alternating_turns.h"
#include "drev/server/animation/animation_mgr.h"
#include "drev/server/characters/character.h"
#include "engine/server/engine_globals.h"
#include "engine/server/spatial_query_collision.h"
#include "drev/shared/global_mgr.h"
#include "drev/server/combat/hit_box.h"
#include "drev/server/combat/projectile.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/combat_data_writer.h"
#include "support/game_shared/game_data_engine.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"
#include "drev/shared/weapon_mgr.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Counts calls of the replaced operator new below across the whole program, the benchmark library
// included, so a reader must take the difference of two loads. Relaxed order is enough because the
// counter guards no other data.
std::atomic<uint64_t> g_allocations{0};
}
// Replaces the global operator for the whole program; the default array form forwards here too.
// malloc(0) may return null, so a zero size asks for one byte and null can only mean failure.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both the plain and the sized form must
// give it back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

class ScanFigure : public CCharacter {
 public:
  void Shape(int32_t skeleton) {
    skeletonId_ = skeleton;
    alignment_ = ALIGN_BAD;
  }
};
DEFINE_CLASS_NOPROPS(ScanFigure, &CCharacter_ClassRecord, 0)

namespace {

constexpr int kFigures = 20;
constexpr int kShots = 10000;
constexpr double kHitScanGoal = 2.0;
constexpr double kFindGoal = 1.5;
constexpr const char* kFigureFile = "Models/Figure.abc";

class Managers : public CGlobalMgr {
 public:
  // Writes to stderr, which keeps a load failure apart from the figures that main prints to
  // stdout.
  void ReportInitError(const char* manager, const char* file) override {
    std::fprintf(stderr, "game data %s %s failed\n", manager, file);
  }
};

drev::bench::AlternatingTurns& g_scanTurns = drev::bench::Turns("hitscan");
drev::bench::AlternatingTurns& g_findTurns = drev::bench::Turns("findanimation");
// This and g_hitShare carry results out of the benchmark functions to main, which prints them
// after the run.
uint64_t g_findAllocations = 0;
double g_hitShare = 0;

// The user pointer holds an object handle cast to a pointer and is never dereferenced. Leaving out
// the shooter matters because each segment starts just 10 units above its position.
int AcceptAllBut(ObjectHandle object, void* user) {
  return object != static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(user)) ? 1 : 0;
}

void BM_HitScan(benchmark::State& state) {
  drev::compat::InstallSpatialQueryCollision();
  drev::compat::InstallServerWorldCollision();
  {
    drev::test::ModelScene scene;
    scene.AddFile(kFigureFile, drev::test::PlayerFigureModel());
    drev::test::GameDataFiles files = drev::test::CombatGameData();
    drev::test::GameDataEngine engine{files};
    engine.SetFile("WORLDS/demo_room.dat", drev::test::DemoWorldBytes());
    engine.InstallGlobal();
    // Game code reaches the engine through global interfaces, so they are bound before the
    // managers start and unbound again before the engine goes out of scope.
    BindGameServerInterfaces(&engine);
    Managers managers;
    managers.Init(&engine);
    drev::compat::SetGameTime(1.0f);
    g_bAutoSaved = 1;
    if (engine.LoadWorld("demo_room", 0) != KR_OK) {
      state.SkipWithError("the demo room did not load");
      return;
    }
    engine.Tick();

    auto make = [&](const char* name, KRVector pos) {
      ObjectCreateStruct ocs;
      std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
      std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", kFigureFile);
      ocs.pos = pos;
      // The cast is valid because the object is created from ScanFigure's own class record.
      return static_cast<ScanFigure*>(engine.CreateObject(&ScanFigure_ClassRecord, &ocs));
    };
    ScanFigure* shooter = make("Shooter", {384, 60, 20});
    std::vector<ScanFigure*> figures;
    std::vector<KRVector> targets;
    for (int i = 0; i < kFigures; ++i) {
      // Two rows of ten, 60 units apart in x and 120 in z. Figure 13 has column 3 and row 1, so it
      // stands at x = 80 + 30 * 3 * 2 = 260 and z = 520.
      const KRVector pos{80.0f + 30.0f * static_cast<float>(i % 10) * 2.0f, 60, 400.0f + 120.0f * (i / 10)};
      ScanFigure* c = make(("Figure" + std::to_string(i)).c_str(), pos);
      c->Shape(drev::test::combat::kFigureSkeleton);
      const KRVector dims{10, 30, 10};
      engine.SetObjectDims(c->GetHandle(), &dims);
      // The hit box is an object of its own with its own dimensions, so sizing the figure does not
      // replace sizing the box.
      if (CCharacterHitBox* box = HitBoxOfHandle(c->HitBox())) {
        const KRVector boxDims{12, 36, 12};
        engine.SetObjectDims(box->GetHandle(), &boxDims);
        box->Update();
      }
      figures.push_back(c);
      // Every third figure is aimed at 10 units above its position and the others 10 below: figure
      // 3 at y = 70, figure 4 at y = 50. The shots so cross the boxes at two heights.
      targets.push_back(KRVector{pos.x, pos.y + (i % 3 == 0 ? 10.0f : -10.0f), pos.z});
    }
    const KRVector from{384, 70, 20};
    std::vector<KRVector> dirs;
    for (int i = 0; i < kShots; ++i) {
      // Shots go round the figures in turn, 500 to each. Figure 0's target {80, 70, 400} gives d =
      // {-304, 0, 380}, length about 486.6 and direction about {-0.62, 0, 0.78}. The length cannot
      // be zero, since every target lies at least 380 further along z. Working this out here keeps
      // it out of both timed sides.
      const KRVector t = targets[static_cast<size_t>(i % kFigures)];
      KRVector d{t.x - from.x, t.y - from.y, t.z - from.z};
      const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      dirs.push_back(KRVector{d.x / l, d.y / l, d.z / l});
    }
    CProjectile shot;
    int hits = 0;
    auto subject = [&] {
      for (int i = 0; i < kShots; ++i) {
        // No damage: the figures stay alive; the node test still scales the (zero) damage.
        shot.Prepare(shooter->GetHandle(), from, dirs[static_cast<size_t>(i)], 2000, 0, DT_BULLET, nullptr);
        shot.DoVector();
      }
    };
    auto baseline = [&] {
      // Starts again each turn, so after the loop hits holds the count of one turn, not a sum over
      // all of them.
      hits = 0;
      for (int i = 0; i < kShots; ++i) {
        const KRVector& d = dirs[static_cast<size_t>(i)];
        IntersectQuery q;
        q.from = from;
        // Uses the same origin, direction and 2000 that the subject passes to Prepare; changing
        // one side alone would make the ratio meaningless.
        q.to = KRVector{from.x + d.x * 2000, from.y + d.y * 2000, from.z + d.z * 2000};
        q.flags = 7;
        q.filter = AcceptAllBut;
        q.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(shooter->GetHandle()));
        IntersectInfo info;
        // A segment that ends on anything other than a hit box, such as the room, is not counted.
        if (engine.IntersectSegment(&q, &info) && IsCharacterHitBox(info.object)) ++hits;
      }
    };
    for (auto _ : state) {
      g_scanTurns.Turn(baseline, subject);
      // Runs between turns, outside both lambdas, so its cost falls on neither side.
      engine.FlushPendingFrees();
    }
    g_hitShare = static_cast<double>(hits) / kShots;
    // The world goes down while the interfaces are still bound, so game code that runs during
    // removal can still reach the engine.
    engine.TeardownWorld();
    BindGameServerInterfaces(nullptr);
    g_bAutoSaved = 0;
  }
  drev::compat::RemoveServerCollision();
}
BENCHMARK(BM_HitScan)->Iterations(9)->Unit(benchmark::kMillisecond);

// A script of 10 groups and 512 animations, each naming up to three properties.
std::string BigScript() {
  std::string s = "[properties]\n";
  for (int g = 0; g < 10; ++g) {
    s += "G" + std::to_string(g) + " {";
    for (int p = 0; p < 11; ++p) s += " P" + std::to_string(g) + "x" + std::to_string(p);
    s += " }\n";
  }
  s += "[animations]\n";
  for (int a = 0; a < 512; ++a) {
    // Animation 123 becomes "A123 { P3x2 P2x6 }": 123 % 10 = 3, 123 % 11 = 2, 12 % 10 = 2 and 17 %
    // 11 = 6. Both names can fall in one group, as for 11, which gives P1x0 and P1x1.
    s += "A" + std::to_string(a) + " { P" + std::to_string(a % 10) + "x" + std::to_string(a % 11) + " P" +
         std::to_string((a / 10) % 10) + "x" + std::to_string((a / 7) % 11) + " }\n";
  }
  s += "[transitions]\n";
  return s;
}

void BM_FindAnimation(benchmark::State& state) {
  CAnimationMgr mgr;
  const std::string script = BigScript();
  if (!mgr.InitFromText(script.data(), script.size()) || mgr.Animations().size() != 512) {
    state.SkipWithError("the script did not read");
    return;
  }
  // Requests that match late in the table, or not at all.
  std::vector<CAnimationProps> requests;
  for (int i = 0; i < 64; ++i) {
    CAnimationProps p;
    // The two properties of a request always come from different groups, four apart modulo 10.
    // Request 10 asks for P0x8 and P4x10.
    p.Set(mgr.GetProperty(("P" + std::to_string(i % 10) + "x" + std::to_string((i * 3) % 11)).c_str()));
    p.Set(mgr.GetProperty(("P" + std::to_string((i + 4) % 10) + "x" + std::to_string(i % 11)).c_str()));
    requests.push_back(p);
  }
  const std::vector<AnimationRecord>& table = mgr.Animations();
  // One turn makes 200 * 64 = 12,800 lookups on each side.
  constexpr int kRounds = 200;
  // Sums of the found indexes: they keep the lookups from being optimised away and let the two
  // sides be compared at the end.
  uint64_t sinkA = 0, sinkB = 0;
  // Allocations are counted inside the subject's own turn only (the turn records that the
  // timing harness keeps between turns are not FindAnimation's).
  uint64_t allocations = 0;
  auto subject = [&] {
    const uint64_t before = g_allocations.load();
    for (int r = 0; r < kRounds; ++r) {
      for (const CAnimationProps& p : requests) sinkA += mgr.FindAnimation(p).index;
    }
    allocations += g_allocations.load() - before;
  };
  auto baseline = [&] {
    for (int r = 0; r < kRounds; ++r) {
      for (const CAnimationProps& p : requests) {
        // A request without a match adds 0, so the sums agree only if FindAnimation also gives
        // index 0 for a miss.
        uint32_t found = 0;
        for (const AnimationRecord& rec : table) {
          bool all = true;
          for (uint32_t k = 0; k < CAnimationProps::kMaxProps && all; ++k) {
            const int32_t v = rec.props[k].valueId, q = p[k].valueId;
            // A value of -1 on either side matches anything. A record's 3 against a request's 5
            // clears all, which also ends the inner loop.
            all = v == -1 || q == -1 || v == q;
          }
          if (all) {
            // The first matching record in table order wins, so the order of the records is part
            // of the result.
            found = rec.index;
            break;
          }
        }
        sinkB += found;
      }
    }
  };
  for (auto _ : state) g_findTurns.Turn(baseline, subject);
  g_findAllocations = allocations;
  benchmark::DoNotOptimize(sinkA);
  benchmark::DoNotOptimize(sinkB);
  if (sinkA != sinkB) std::printf("FindAnimation and the plain scan disagree\n");
}
BENCHMARK(BM_FindAnimation)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; whatever is left is reported and ends the
  // program before any timing.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("Hit scan: shots that the plain query sends into a hit box: %.0f%%\n", g_hitShare * 100);
  std::printf("FindAnimation: allocations during its timed calls: %llu (goal 0)\n",
              static_cast<unsigned long long>(g_findAllocations));
  // Both goals are evaluated into variables first, so the second line is printed even when the
  // first goal is missed.
  const bool scan = drev::bench::PrintTurnsGoal("Hit scan: 10,000 shots vs plain IntersectSegment", g_scanTurns,
                                                drev::bench::Ratio::kSubjectOverBaseline, kHitScanGoal);
  const bool find = drev::bench::PrintTurnsGoal("FindAnimation: 512 records vs a plain scan", g_findTurns,
                                                drev::bench::Ratio::kSubjectOverBaseline, kFindGoal);
  std::printf("%s\n", scan && find && g_findAllocations == 0 ? "PASS" : "SHORT");
  // The exit code is 0 for SHORT as well; the verdict is only in the printed text.
  return 0;
}
