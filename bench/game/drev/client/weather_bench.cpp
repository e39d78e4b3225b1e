// Rain: two weather volumes of 2,000 line slots each (4,000 lines, the shared cap) per client
// step through the effect manager (lines moved, expired, splashed and placed again, the
// distance fade) against a plain loop moving the same 4,000 lines' end points (the rain's own
// lines, gathered before each turn) by the same velocities through the same line calls of the
// engine client, in alternating turns. Goal within 1.5x; no allocation in a steady step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "alternating_turns.h"
#include "counted_allocations.h"
#include "engine/server/message_buffer.h"
#include "game/drev/client/sfx/sfx_test_client.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/client/sfx/weather_fx.h"

namespace {

using drev::test::SfxTestClient;
using drev::test::SfxTestHost;

constexpr double kGoal = 1.5;
constexpr int kStepsPerTurn = 20;
constexpr float kStep = 1.0f / 90;
constexpr int kPool = 8192;

// The engine's line store as a pool: handles are the pool's entries, so adding, reading,
// writing and removing a line costs the same small copy on both sides.
class PooledLineClient : public SfxTestClient {
 public:
  struct Entry {
    KRLineInfo info;
    ObjectHandle system = 0;
    int nextFree = -1;
  };
  PooledLineClient() : pool_(kPool) {
    for (int i = 0; i < kPool; ++i) pool_[i].nextFree = i + 1 < kPool ? i + 1 : -1;
  }
  KRLine* AddLine(ObjectHandle system, const KRLineInfo* info) override {
    if (free_ < 0) return nullptr;
    Entry& e = pool_[free_];
    free_ = e.nextFree;
    e.system = system;
    if (info) e.info = *info;
    ++live;
    return reinterpret_cast<KRLine*>(&e);
  }
  void GetLineInfo(KRLine* line, KRLineInfo* out) override { *out = reinterpret_cast<Entry*>(line)->info; }
  void SetLineInfo(KRLine* line, const KRLineInfo* in) override { reinterpret_cast<Entry*>(line)->info = *in; }
  void RemoveLine(ObjectHandle, KRLine* line) override {
    Entry* e = reinterpret_cast<Entry*>(line);
    e->system = 0;
    e->nextFree = free_;
    free_ = static_cast<int>(e - pool_.data());
    --live;
  }
  int live = 0;

 private:
  std::vector<Entry> pool_;
  int free_ = 0;
};

struct Scene {
  Scene() {
    SeedRandom(4242);
    host.weather = {{"RainVelNormal", "-500"}, {"RainNumNormalDrops", "1000"}, {"RainSplashSprite", "Fx\\Splash.spr"}};
    client.hitSurface = 5;
    mgr.SetHost(&host);
    mgr.Init(&client);
    client.frameTime = host.frameTime = kStep;
    client.listenerPos = KRVector{600, 100, 0};
    for (int v = 0; v < 2; ++v) {
      const ObjectHandle volume = client.AddObject(KRVector{v * 1200.0f, 500, 0}, 0x1);
      client.Find(volume)->dims = KRVector{500, 500, 500};
      VolumeBrushFX body;
      body.weatherFlags = WFLAG_NORMAL_RAIN;
      body.maxViewDistance = 100000;
      GameMessageWriter w;
      w.U8(SFX_WEATHER);
      WriteVolumeBrushFX(w, body, true);
      auto* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
      mgr.HandleSFXMsg(volume, msg);
      msg->Release();
    }
    CSFXList& list = mgr.List(SFX_WEATHER);
    for (uint32_t i = 0; i < list.Capacity(); ++i)
      if (auto* fx = dynamic_cast<CWeatherFX*>(list.Get(i))) rains.push_back(&fx->Rain());
    baseline.reserve(4000);
    velocity.reserve(4000);
  }
  // The lines the rain holds now, in slot order, with their velocities.
  void Gather() {
    baseline.clear();
    velocity.clear();
    for (const CLineSystemFX* rain : rains)
      for (const CLineSystemFX::LineSlot& slot : rain->Slots())
        if (slot.line) {
          baseline.push_back(slot.line);
          velocity.push_back(slot.velocity);
        }
  }
  void Step() {
    client.time += kStep;
    mgr.UpdateSpecialFX();
  }
  // Through the engine client's interface, as the effects call it.
  void Plain() {
    IKRClient* c = engine;
    for (size_t i = 0; i < baseline.size(); ++i) {
      KRLineInfo info;
      c->GetLineInfo(baseline[i], &info);
      const KRVector d = velocity[i] * kStep;
      info.points[0].pos = info.points[0].pos + d;
      info.points[1].pos = info.points[1].pos + d;
      c->SetLineInfo(baseline[i], &info);
    }
  }
  PooledLineClient client;
  IKRClient* volatile engine = &client;
  SfxTestHost host;
  CSFXMgr mgr;
  std::vector<const CLineSystemFX*> rains;
  std::vector<KRLine*> baseline;
  std::vector<KRVector> velocity;
};

Scene* g_scene = nullptr;
drev::bench::AlternatingTurns& g_turns = drev::bench::Turns("rain");
uint64_t g_steadyAllocations = 0;

void BM_RainStep(benchmark::State& state) {
  Scene& s = *g_scene;
  for (int i = 0; i < 90; ++i) s.Step();  // past the first second: lines expire and return
  g_steadyAllocations = drev::bench::CountedAllocations([&] {
    for (int i = 0; i < 30; ++i) s.Step();
  });
  for (auto _ : state) {
    s.Gather();
    g_turns.Turn(
        [&] {
          for (int i = 0; i < kStepsPerTurn; ++i) s.Plain();
        },
        [&] {
          for (int i = 0; i < kStepsPerTurn; ++i) s.Step();
        },
        kStepsPerTurn, kStepsPerTurn);
    benchmark::DoNotOptimize(s.client.live);
  }
}
BENCHMARK(BM_RainStep)->Iterations(41)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  Scene scene;
  g_scene = &scene;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const int rainLines = scene.client.live;
  std::printf("\nTwo rain volumes: %d lines live (cap %d) at %.0f Hz\n", rainLines, CLineSystemFX::kMaxLines,
              1.0f / kStep);
  std::printf("Rain step: %.2f us against %.2f us for the plain loop (median of %zu turns)\n",
              g_turns.MedianSubjectSeconds() * 1e6, g_turns.MedianBaselineSeconds() * 1e6, g_turns.Count());
  std::printf("Allocations in 30 steady steps: %llu\n", static_cast<unsigned long long>(g_steadyAllocations));
  const bool pass = drev::bench::PrintTurnsGoal("Rain, 2 volumes of 2,000 lines vs plain loop", g_turns,
                                                drev::bench::Ratio::kSubjectOverBaseline, kGoal);
  std::printf("Rain step: ratio %.2f, goal <= %.2f and no allocation per step: %s\n",
              g_turns.MedianRatio(drev::bench::Ratio::kSubjectOverBaseline), kGoal,
              pass && g_steadyAllocations == 0 && rainLines > 3500 ? "PASS" : "SHORT");
  return 0;
}
