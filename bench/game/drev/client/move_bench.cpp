// The player's movement tick on a world of 2,000 brushes: CMoveMgr::Update walking crouched
// under a low ceiling (nine ground probes, the stand-up probe, the sweep and the snap to the
// ground, the head's container lookup) against the same queries called directly on the
// client collision in a plain loop, in alternating turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "alternating_turns.h"
#include "game/drev/client/move_world_client.h"
#include "drev/client/move_mgr.h"

namespace {

using drev::test::CollisionScene;
using drev::test::MoveWorldClient;
using drev::test::WorldModelBuilder;

constexpr double kGoal = 1.3;
constexpr int kTicks = 120;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kHalf = 28;  // crouched half height

// A room with a low ceiling over the walk and 1,992 pillars around it: 2,000 brushes.
WorldModelBuilder BusyWorld() {
  WorldModelBuilder w;
  w.AddRoom({-2048, 0, -2048}, {2048, 400, 2048}, 32);
  w.AddBox({-100, 80, -1500}, {100, 120, 1500});  // the low ceiling
  w.AddBox({-300, 0, -1500}, {-280, 200, 1500});  // the corridor's walls
  int n = 0;
  for (int i = 0; n < 1992; ++i) {
    const float x = static_cast<float>(-1900 + (i % 60) * 64), z = static_cast<float>(-1900 + (i / 60) * 64);
    if (x > -340 && x < 140) continue;  // keep the corridor clear
    w.AddBox({x, 0, z}, {x + 16, 160, z + 16});
    ++n;
  }
  return w;
}

struct MoveWorld {
  MoveWorld() : scene(BusyWorld()), client(scene) {
    subject = client.AddPlayer({0, 0, -1400});
    move.Init(&client);
    move.OnEnterWorld();
    drev::compat::KRObject* b = scene.AddModel("walker", {40, kHalf, -1400}, {24, kHalf, 24}, 0x62001);
    baseline = scene.HandleOf(b);
    // Crouch under the ceiling and let go of duck: the stand-up probe runs every tick.
    client.commandsOn = {0, 5};
    for (int i = 0; i < 10; ++i) Tick();
    client.commandsOn = {0};
    for (int i = 0; i < 60; ++i) Tick();
    speed = move.GetSpeed();
  }
  void Tick() {
    client.time += kDt;
    move.Update();
  }
  void Reset() {
    drev::compat::LookupObject(subject)->position = {0, kHalf, -1400};
    drev::compat::LookupObject(baseline)->position = {40, kHalf, -1400};
  }
  // The same queries on the collision layer, moving the walker at the subject's speed.
  int Plain() {
    int hits = 0;
    drev::compat::EngineClient& real = client.real;
    for (int t = 0; t < kTicks; ++t) {
      KRVector pos;
      real.GetObjectPos(baseline, &pos);
      ObjectHandle found = 0;
      const KRVector head{pos.x, pos.y + 0.75f * kHalf, pos.z};
      hits += static_cast<int>(real.FindContainersAtPoint(&head, &found, 1));
      IntersectQuery up;
      up.from = pos;
      up.to = {pos.x, pos.y + (53 - kHalf) + 53, pos.z};
      IntersectInfo info;
      hits += static_cast<int>(real.IntersectSegment(&up, &info));
      const KRVector want{pos.x, pos.y, pos.z + speed * kDt};
      real.MoveObjectTo(baseline, &want, 0);
      real.GetObjectPos(baseline, &pos);
      float rest = -1e9f;
      const float c = 24 - 0.5f;
      const float offsets[9][2] = {{0, 0}, {c, c}, {-c, c}, {c, -c}, {-c, -c}, {c, 0}, {-c, 0}, {0, c}, {0, -c}};
      for (const auto& o : offsets) {
        IntersectQuery q;
        q.from = {pos.x + o[0], pos.y, pos.z + o[1]};
        q.to = {q.from.x, pos.y - (kHalf + 256), q.from.z};
        q.flags = 3;
        if (real.IntersectSegment(&q, &info)) rest = std::max(rest, info.point.y + kHalf);
      }
      const KRVector snap{pos.x, rest, pos.z};
      real.MoveObjectTo(baseline, &snap, 0x100);
    }
    return hits;
  }
  void Subject() {
    for (int t = 0; t < kTicks; ++t) Tick();
  }

  CollisionScene scene;
  MoveWorldClient client;
  CMoveMgr move;
  ObjectHandle subject = 0, baseline = 0;
  float speed = 0;
};

int g_segmentsPerTick = 0;

void BM_MoveUpdate(benchmark::State& state) {
  MoveWorld world;
  drev::bench::AlternatingTurns& turns = drev::bench::Turns("move");
  const int before = world.client.segments;
  world.Subject();
  g_segmentsPerTick = (world.client.segments - before) / kTicks;
  for (auto _ : state) {
    world.Reset();
    turns.Turn([&] { benchmark::DoNotOptimize(world.Plain()); }, [&] { world.Subject(); });
  }
}
BENCHMARK(BM_MoveUpdate)->Unit(benchmark::kMicrosecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const drev::bench::AlternatingTurns& turns = drev::bench::Turns("move");
  std::printf("\nCMoveMgr::Update on 2,000 brushes (%d segment queries a tick): %.1f us a tick, the same queries "
              "directly %.1f us\n",
              g_segmentsPerTick, turns.MedianSubjectSeconds() / kTicks * 1e6, turns.MedianBaselineSeconds() / kTicks * 1e6);
  drev::bench::PrintTurnsGoal("Movement tick vs its collision queries", turns, drev::bench::Ratio::kSubjectOverBaseline,
                              kGoal);
  return 0;
}
