// Main-thread time per frame (no rendering) of the demo boot: the demo room through the
// engine server and the collision layer, the walk camera walking under a held key, and a
// crowd of 1,000 game objects of a class of their own in the server world. Each crowd
// object is a solid model under gravity that slides over the floor at its own velocity:
// every step its update runs the engine's physics move (collision against the room and
// the rest of the crowd, which are candidates of every move) and bounces it off what
// stopped it, so the whole crowd changes every step and replicates to the client table.
//
// Two tables: the server steps on its own thread as the program runs, and each frame's
// main-thread work (applying the replicated steps, interpolation, the walk camera) is
// timed once the server thread has stepped up to the frame's clock. One table: the
// server steps inline and its steps count in the main thread's time (its CPU clock). The baseline in
// the same run is a plain copy of 1,000 transforms (the least a replicated frame does).
// Goal: under 1 ms of the 11.1 ms of a 90 Hz frame.
//
// The same frames with the collision benchmark's crowd of 10,000 walkers in its level of
// 20 x 20 rooms: goal under the 11.1 ms of a 90 Hz frame, the server inline on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alternating_turns.h"
#include "timing_reporter.h"
#include "app/app.h"
#include "app/clear_colour_renderer.h"
#include "app/engine_server_world.h"
#include "engine/assets/vfs.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "game/drev/server/server_class_registry.h"
#include "support/demo/crowd_level.h"
#include "support/demo/demo_data.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> g_now{1'000'000'000};
int64_t Now() { return g_now.load(); }
constexpr int64_t kFrameNs = 11'111'111;  // 90 Hz
constexpr int64_t kStepNs = 16'666'667;   // the server's 60 Hz step
constexpr int kCrowd = 1000;
constexpr float kRoom = 768.0f;  // the demo room: 768 x 256 x 768 from the origin
const KRVector kCrowdDims{4, 8, 4};

// One member of the crowd: a solid model under gravity that moves by its velocity
// through the engine's physics move every step and bounces off walls, obstacles and
// the others with the speed it had.
class Drifter : public BaseClass {
 public:
  Drifter() : BaseClass(OT_MODEL) {}
  virtual KRVector Dims() const { return kCrowdDims; }
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    const uint32_t result = BaseClass::HandleEngineMessage(id, data, argument);
    if (id == MID_INITIALUPDATE) {
      IKRServer* server = drev::compat::EngineServer::Installed();
      const KRVector dims = Dims();
      server->SetObjectDims(GetHandle(), &dims);
      server->SetNextUpdate(GetHandle(), 0.001f);
    } else if (id == MID_UPDATE) {
      Step();
    }
    return result;
  }

 private:
  void Step() {
    IKRServer* server = drev::compat::EngineServer::Installed();
    const ObjectHandle self = GetHandle();
    KRVector velocity, from, to;
    server->GetVelocity(self, &velocity);
    if (!started_) {  // the heading and speed it was created with
      drift_ = velocity;
      started_ = true;
    }
    // A hit takes its part of the velocity away: the object keeps its own speed.
    velocity.x = drift_.x;
    velocity.z = drift_.z;
    server->SetVelocity(self, &velocity);
    server->GetObjectPos(self, &from);
    server->MoveObject(self, &from);  // the physics step at the object's velocity
    server->GetObjectPos(self, &to);
    // Turn around along each axis where something stopped the object short of half the
    // way its velocity asked for.
    const float dt = server->GetFrameTime();
    auto turn = [dt](float& speed, float moved) {
      const float asked = speed * dt;
      if (std::fabs(asked) > 0.01f && moved / asked < 0.5f) speed = -speed;
    };
    turn(drift_.x, to.x - from.x);
    turn(drift_.z, to.z - from.z);
    server->SetNextUpdate(self, 0.001f);
  }

  KRVector drift_;
  bool started_ = false;
};

// A walker of the collision benchmark's crowd: the same steps with its box.
class Walker : public Drifter {
 public:
  KRVector Dims() const override { return {12, 24, 12}; }
};

const ServerClassRecord kDrifterClass = {
    "Drifter", &BaseClass_ClassRecord, 0, &ServerClassOps<Drifter>::Construct, &ServerClassOps<Drifter>::Destruct,
    nullptr, 0, nullptr, sizeof(Drifter)};
const ServerClassRecord kWalkerClass = {
    "Walker", &BaseClass_ClassRecord, 0, &ServerClassOps<Walker>::Construct, &ServerClassOps<Walker>::Destruct,
    nullptr, 0, nullptr, sizeof(Walker)};
const ServerClassRecord* FindCrowdClass(const char* name) {
  if (drev::compat::CompareNoCase(name, kDrifterClass.name) == 0) return &kDrifterClass;
  if (drev::compat::CompareNoCase(name, kWalkerClass.name) == 0) return &kWalkerClass;
  return nullptr;
}
uint32_t CountCrowdClasses() { return 2; }

bool Overlaps(float x, float z, float x0, float z0, float x1, float z1) {
  const float r = kCrowdDims.x + 2;
  return x + r > x0 && x - r < x1 && z + r > z0 && z - r < z1;
}

// Start places 20 units apart over the floor, off the pillar, the block, the ramp and
// its ledge, just above the step's top (the crowd lands on the floor or the step).
std::vector<KRVector> CrowdPlaces() {
  std::vector<KRVector> places;
  for (float z = 20; z <= kRoom - 20 && places.size() < kCrowd; z += 20) {
    for (float x = 20; x <= kRoom - 20 && places.size() < kCrowd; x += 20) {
      if (Overlaps(x, z, 352, 352, 416, 416) || Overlaps(x, z, 544, 512, 672, 640) ||
          Overlaps(x, z, 530, 110, kRoom, 270))
        continue;
      places.push_back({x, 30, z});
    }
  }
  return places;
}

// The crowd in the server world, each with its own speed (40 to 160 units a second)
// and heading. Runs before the first frame, while no server thread runs.
bool AddCrowd(EngineServerWorld& world) {
  drev::compat::EngineServer* server = world.Server();
  if (!server || !world.ServerTable()) return false;
  server->SetClassLookup(&FindCrowdClass, &CountCrowdClasses);
  drev::compat::CurrentTableScope scope(world.ServerTable());
  const std::vector<KRVector> places = CrowdPlaces();
  if (places.size() < static_cast<size_t>(kCrowd)) return false;
  for (int i = 0; i < kCrowd; ++i) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "drifter%d", i);
    ocs.pos = places[static_cast<size_t>(i)];
    ocs.flags = FLAG_VISIBLE | FLAG_SOLID | FLAG_GRAVITY;
    BaseClass* object = server->CreateObject(&kDrifterClass, &ocs);
    if (!object) return false;
    const float heading = static_cast<float>(i) * 2.39996323f;  // the golden angle
    const float speed = 40.0f + static_cast<float>((i * 37) % 121);
    const KRVector velocity{speed * std::cos(heading), 0, speed * std::sin(heading)};
    server->SetVelocity(object->GetHandle(), &velocity);
  }
  return true;
}

struct CrowdCensus {
  int seen = 0, in_world = 0, moved = 0;
};

// Inside the demo world: the room (with its doorways in the 32-thick -x and -z walls), the
// motorcycle's bay behind the -x doorway, the passage behind the +x wall's opening (the
// world-only boot creates no "Door01" to close it), or the course's wing behind the -z
// doorway, down to the floor of its pit and its pool (the crowd wanders through every
// opening and some of it falls into the pit).
bool InDemoWorld(const KRVector& p) {
  auto inside = [&p](const KRVector& lo, const KRVector& hi) {
    return p.x > lo.x && p.x < hi.x && p.y > lo.y && p.y < hi.y && p.z > lo.z && p.z < hi.z;
  };
  const float below = std::min(drev::test::kDemoPitMin.y, drev::test::kDemoPoolMin.y);
  const KRVector room{drev::test::kDemoRoomMin.x - 32, drev::test::kDemoRoomMin.y, drev::test::kDemoRoomMin.z - 32};
  // The passage from inside the +x wall's opening on.
  const KRVector passage{drev::test::kDemoRoomMax.x - 32, drev::test::kDemoPassageMin.y, drev::test::kDemoPassageMin.z};
  return inside(room, drev::test::kDemoRoomMax) ||
         inside(drev::test::kDemoBayMin, drev::test::kDemoBayMax) ||
         inside(passage, drev::test::kDemoPassageMax) ||
         inside({drev::test::kDemoWingMin.x, below, drev::test::kDemoWingMin.z}, drev::test::kDemoWingMax);
}

// The crowd as the client table holds it: how many, inside the room, away from their
// start places.
CrowdCensus CountCrowd(const drev::compat::ObjectTable* table) {
  CrowdCensus c;
  if (!table) return c;
  const std::vector<KRVector> places = CrowdPlaces();
  for (const drev::compat::KRObject* o : table->LiveList()) {
    int i = -1;
    if (!o || std::sscanf(o->name.c_str(), "drifter%d", &i) != 1 || i < 0 || i >= kCrowd) continue;
    ++c.seen;
    const KRVector& p = o->position;
    if (InDemoWorld(p)) ++c.in_world;
    const KRVector& s = places[static_cast<size_t>(i)];
    if (std::hypot(p.x - s.x, p.z - s.z) > 16) ++c.moved;
  }
  return c;
}

// A crowd in a booted world and how to tell afterwards that it moved as it should.
struct CrowdRun {
  std::string archive, profile;  // the data folder's archive and profile
  std::function<bool(EngineServerWorld&)> add;
  std::function<CrowdCensus(const drev::compat::ObjectTable*)> count;
  int crowd = 0;
  int warm_frames = 120;
};

// Frames of a booted world with its crowd (split: 1 the server on its own thread, 0 inline).
void RunCrowdFrames(benchmark::State& state, const CrowdRun& run) {
  drev::assets::VFS vfs;
  vfs.MountArchive(run.archive, 0);
  // 1: split tables, the server on its own thread (as the program runs); 0: one table,
  // the server steps inline on the main thread and count in its time.
  const bool split = state.range(0) != 0;
  EngineServerWorld world(&vfs, split);
  ClearColourRenderer renderer;
  App app(&Now);
  app.SetServerWorld(&world);
  app.SetWorldRenderer(&renderer);
  AppConfig config;
  config.profile_path = run.profile;
  if (!app.InitCoreForTest(config) || !world.HasServer()) {
    state.SkipWithError("the world did not boot");
    return;
  }
  if (!run.add(world)) {
    state.SkipWithError("the crowd was not created");
    return;
  }
  for (int i = 0; i < run.warm_frames; ++i) {  // up, landed, moving, replicated
    g_now += kFrameNs;
    app.Frame();
    if (split) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  drev::platform::PlatformEvent walk;
  walk.kind = drev::platform::PlatformEventKind::kKeyDown;
  walk.key = {};
  walk.key.scan_code = 26;  // W
  app.HandlePlatformEvent(walk);

  // With the server on its thread, each frame waits (untimed) until that thread has run
  // the steps due by the frame's clock, so every step's replication reaches a frame as
  // it does at 90 Hz; a thread that dropped steps restarts the count.
  const uint64_t steps_before = app.StepSequence();
  uint64_t first_step = steps_before;
  int64_t first_clock = g_now.load();
  std::vector<double> frames;
  frames.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    g_now += kFrameNs;
    // Inline, the frame is the main thread's work alone: it is timed on that thread's CPU
    // clock, since on a machine loaded beyond its cores the steady clock also counts the
    // waits to be scheduled (a run at a load of 46 read 11 ms where the thread's clock reads
    // 2). With the server on its thread the main thread's share is taken on the steady clock.
    const auto t0 = Clock::now();
    const double c0 = drev::bench::ThreadSeconds();
    benchmark::DoNotOptimize(app.Frame());
    const double s =
        split ? std::chrono::duration<double>(Clock::now() - t0).count() : drev::bench::ThreadSeconds() - c0;
    state.SetIterationTime(s);
    frames.push_back(s);
    if (!split) continue;
    const uint64_t due = first_step + static_cast<uint64_t>((g_now.load() - first_clock) / kStepNs);
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    while (app.StepSequence() < due && Clock::now() < deadline) std::this_thread::yield();
    if (app.StepSequence() < due) {
      first_step = app.StepSequence();
      first_clock = g_now.load();
    }
  }
  const uint64_t steps = app.StepSequence() - steps_before;
  const CrowdCensus census = run.count(world.ClientTable());
  std::sort(frames.begin(), frames.end());
  const double n = static_cast<double>(frames.size());
  double total = 0;
  for (double f : frames) total += f;
  state.counters["frame_us"] = total / n * 1e6;
  state.counters["p99_us"] = frames[static_cast<size_t>(n * 0.99)] * 1e6;
  state.counters["budget_share_90hz"] = total / n / (1.0 / 90);
  // Inline, the frames' time is mostly the server's steps.
  if (!split && steps > 0) state.counters["step_ms"] = total / static_cast<double>(steps) * 1e3;
  state.counters["crowd_on_client"] = census.seen;
  state.counters["crowd_in_world"] = census.in_world;
  state.counters["crowd_moved"] = census.moved;
  state.counters["walk_camera_up"] = app.WalkCameraUp() ? 1 : 0;
  app.Shutdown();
  if (census.seen != run.crowd || census.in_world != run.crowd || census.moved < run.crowd / 2)
    state.SkipWithError("the crowd did not replicate, left the world or stood still");
}

void BM_DemoWorldFrame1000Objects(benchmark::State& state) {
  drev::test::TempDir dir;
  std::string error;
  if (!drev::test::WriteDemoData(dir.path(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CrowdRun run;
  run.archive = (dir / drev::test::kDemoArchiveName).string();
  run.profile = (dir / drev::test::kDemoProfileName).string();
  run.add = AddCrowd;
  run.count = CountCrowd;
  run.crowd = kCrowd;
  RunCrowdFrames(state, run);
}
BENCHMARK(BM_DemoWorldFrame1000Objects)
    ->ArgName("split")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(360)  // four seconds of frames
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The collision benchmark's crowd: 10,000 walkers (12 x 24 x 12 boxes, solid, allowed to
// step up, under gravity so that the engine's move carries them through collision) in
// its level of 20 x 20 rooms, each moving across the floor at its own velocity (up to
// 200 units a second) and turning where something stops it; every step changes them
// all, and with split tables every step replicates them all.
constexpr int kLevelRooms = 20;
constexpr int kLevelCrowd = 10000;

struct CrowdLevel {
  drev::test::TempDir dir;
  std::string error;
  bool written = drev::test::WriteCrowdLevelData(dir.path(), kLevelRooms, &error);
  std::vector<drev::test::CrowdMember> places =
      drev::test::PlaceCrowd(drev::test::CrowdLevelBrushes(kLevelRooms), kLevelRooms, kLevelCrowd);
};
CrowdLevel& GetCrowdLevel() {
  static CrowdLevel level;
  return level;
}

bool AddWalkers(EngineServerWorld& world) {
  drev::compat::EngineServer* server = world.Server();
  if (!server || !world.ServerTable()) return false;
  server->SetClassLookup(&FindCrowdClass, &CountCrowdClasses);
  drev::compat::CurrentTableScope scope(world.ServerTable());
  const std::vector<drev::test::CrowdMember>& places = GetCrowdLevel().places;
  for (size_t i = 0; i < places.size(); ++i) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "walker%zu", i);
    ocs.pos = places[i].position;
    ocs.flags = FLAG_VISIBLE | FLAG_SOLID | FLAG_GRAVITY | 0x40000;
    BaseClass* object = server->CreateObject(&kWalkerClass, &ocs);
    if (!object) return false;
    server->SetVelocity(object->GetHandle(), &places[i].velocity);
  }
  return true;
}

CrowdCensus CountWalkers(const drev::compat::ObjectTable* table) {
  CrowdCensus c;
  if (!table) return c;
  const std::vector<drev::test::CrowdMember>& places = GetCrowdLevel().places;
  const float size = kLevelRooms * drev::test::kCrowdRoomSize;
  for (const drev::compat::KRObject* o : table->LiveList()) {
    size_t i = 0;
    if (!o || std::sscanf(o->name.c_str(), "walker%zu", &i) != 1 || i >= places.size()) continue;
    ++c.seen;
    const KRVector& p = o->position;
    if (p.x > 0 && p.x < size && p.z > 0 && p.z < size && p.y > 0 && p.y < 256) ++c.in_world;
    const KRVector& s = places[i].position;
    if (std::hypot(p.x - s.x, p.z - s.z) > 16) ++c.moved;
  }
  return c;
}

void BM_CrowdFrame10000Objects(benchmark::State& state) {
  CrowdLevel& level = GetCrowdLevel();
  if (!level.written) {
    state.SkipWithError(level.error.c_str());
    return;
  }
  CrowdRun run;
  run.archive = (level.dir / drev::test::kCrowdLevelArchiveName).string();
  run.profile = (level.dir / drev::test::kCrowdLevelProfileName).string();
  run.add = AddWalkers;
  run.count = CountWalkers;
  run.crowd = kLevelCrowd;
  run.warm_frames = 60;
  RunCrowdFrames(state, run);
}
BENCHMARK(BM_CrowdFrame10000Objects)
    ->ArgName("split")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(180)  // two seconds of frames
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Baseline: a plain copy of 1,000 object transforms (position and rotation).
void BM_CopyTransforms1000(benchmark::State& state) {
  std::vector<std::array<float, 7>> from(kCrowd), to(kCrowd);
  size_t i = 0;
  for (auto _ : state) {
    from[i++ % from.size()][0] += 1.0f;
    to = from;
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_CopyTransforms1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace drev::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double copy = reporter.Seconds("BM_CopyTransforms1000");
  const struct {
    const char* name;
    const char* label;
  } modes[] = {
      {"BM_DemoWorldFrame1000Objects/split:1", "demo frame, 1,000 moving solid objects, server thread"},
      {"BM_DemoWorldFrame1000Objects/split:0", "demo frame, 1,000 moving solid objects, server inline"},
  };
  const struct {
    const char* name;
    const char* label;
  } crowd_modes[] = {
      {"BM_CrowdFrame10000Objects/split:1", "10,000-walker level, main thread, server on its thread"},
      {"BM_CrowdFrame10000Objects/split:0", "10,000-walker level, one core, server inline"},
  };
  std::printf("\n");
  for (const auto& m : modes) {
    if (reporter.Has(m.name) && copy > 0)
      std::printf("%-58s %10.1f x a copy of 1,000 transforms (%.2f us)\n", m.label, reporter.Seconds(m.name) / copy,
                  copy * 1e6);
  }
  for (const auto& m : modes) {
    if (!reporter.Has(m.name)) continue;
    const double ms = reporter.Seconds(m.name) * 1e3;
    drev::bench::PrintGoal(std::string(m.label) + " (ms)", ms, "ms", "< 1 of 11.1", ms < 1.0);
  }
  for (const auto& m : crowd_modes) {
    if (!reporter.Has(m.name)) continue;
    const double ms = reporter.Seconds(m.name) * 1e3;
    drev::bench::PrintGoal(std::string(m.label) + " (ms)", ms, "ms", "< 11.1", ms < 11.1);
  }
  benchmark::Shutdown();
  return 0;
}
