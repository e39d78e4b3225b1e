// Animal movement: the steering update of 50 dogs and 10 sharks in one server step of the demo
// room (seek and arrival forces, the turn limit of the speed, the shark's brake and its push
// back below the top of its volume, the owner turned and moved through the engine) against a
// plain loop of the same seek, arrival and turn-limit arithmetic over copies of the same
// records, with the same engine calls (rotation from forward and up, set rotation, move, and
// for the sharks the position, dims and teleport of the volume check), in alternating turns of
// one run. Also counts allocations of the timed animal steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/animals/ai_dog.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/animals/ai_shark.h"
#include "drev/server/ai/ai_volumes.h"
#include "alternating_turns.h"
#include "app/base/alloc_stats.h"
#include "drev/server/character_mgr.h"
#include "demo_room_server.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "engine/server/spatial_query_collision.h"
#include "drev/server/server_globals.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/game_shared/game_data_engine.h"

namespace {

constexpr int kDogs = 50;
constexpr int kSharks = 10;
constexpr double kGoal = 2.0;
constexpr float kStep = 0.1f;

drev::test::GameDataFiles Files() {
  drev::test::GameDataFiles files;
  for (const auto& [name, text] : drev::test::DemoGameAttributeFiles()) files[name] = text;
  drev::test::AITemplateSpec dog{"AI_BAD_Dog"};
  dog.barkDistance = 800;
  dog.attackDistance = 64;
  dog.walkSpeed = 90;
  dog.runSpeed = 300;
  drev::test::AITemplateSpec shark{"AI_BAD_Shark"};
  shark.attackDistance = 75;
  shark.swimSpeed = 250;
  files["Attributes/AIButes.txt"] = drev::test::AIButesText({dog, shark}, {"Default"});
  files[std::string("WORLDS/") + drev::test::kDemoWorldName + ".dat"] = drev::test::DemoWorldBytes();
  return files;
}

// One animal's steering as the plain loop keeps it.
struct Record {
  ObjectHandle handle = 0;
  bool shark = false;
  KRVector position, velocity, forward, right, seek, arrive;
  bool seeking = false, arriving = false;
  float slowing = 0, speed = 0, mass = 1, maxForce = 1, turnRadius = 1.9f, brake = 0, top = 0;
  bool brakes = false;
};

KRVector Limited(const KRVector& v, float limit) {
  const float len = VectorMagnitude(v);
  if (!(len > limit)) return v;
  return len > 0.00001f ? v * (limit / len) : v;
}

struct Scene {
  Scene() : engine(Files()) {
    loaded = drev::bench::StartDemoRoomServer(engine, table, butes);
    // Dogs on a 10 x 5 grid over the floor, sharks in a row over the west floor (its volume
    // is their water).
    const KRVector dims{16, 20, 16};
    for (int i = 0; i < kDogs + kSharks; ++i) {
      const bool shark = i >= kDogs;
      ObjectCreateStruct ocs;
      std::snprintf(ocs.name, sizeof ocs.name, "%s%d", shark ? "shark" : "dog", i);
      ocs.pos = shark ? KRVector{60.0f + 28.0f * static_cast<float>(i - kDogs), 40, 700}
                      : KRVector{40.0f + 68.0f * static_cast<float>(i % 10), 20, 60.0f + 110.0f * static_cast<float>(i / 10)};
      const ServerClassRecord* cls = engine.GetClass(shark ? "AI_BAD_Shark" : "AI_BAD_Dog");
      auto* animal = dynamic_cast<CAIAnimal*>(cls ? engine.CreateObjectProps(cls, &ocs, "") : nullptr);
      if (!animal) continue;
      engine.SetObjectDims(animal->GetHandle(), &dims);
      animals.push_back(animal);
    }
    g_bAutoSaved = 1;
    for (int i = 0; i < 3; ++i) {
      clock += kStep;
      drev::compat::SetGameTime(clock);
      for (CAIAnimal* a : animals) a->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    }
    for (CAIAnimal* a : animals) {
      a->SetMovementSpeed(a->RunSpeed() > 0 ? a->RunSpeed() : a->SwimSpeed());
      if (auto* shark = dynamic_cast<AI_Shark*>(a)) shark->SetCurrentVolume(0);
    }
    records.resize(animals.size());
  }
  ~Scene() {
    drev::bench::StopDemoRoomServer(engine, butes);
  }
  static CSteeringSet& SteeringOf(CAIAnimal* a) {
    if (auto* dog = dynamic_cast<AI_Dog*>(a)) return dog->Steering();
    return static_cast<AI_Shark*>(a)->Steering();
  }
  static CAnimalSteerable& SteerableOf(CAIAnimal* a) {
    if (auto* dog = dynamic_cast<AI_Dog*>(a)) return dog->Steerable();
    return static_cast<AI_Shark*>(a)->Steerable();
  }
  // Untimed: the step's targets (points on a circle that turns step by step; every third
  // animal also arrives at a second point), the owners' transforms, and the plain records
  // copied from the steerables.
  void Prepare() {
    clock += kStep;
    drev::compat::SetGameTime(clock);
    drev::compat::SetThreadFrameTime(kStep);
    ++step;
    for (size_t i = 0; i < animals.size(); ++i) {
      CAIAnimal* a = animals[i];
      const float angle = 0.05f * static_cast<float>(step) + 0.1f * static_cast<float>(i);
      const KRVector seek{384 + 300 * std::cos(angle), a->Position().y, 384 + 300 * std::sin(angle)};
      const KRVector arrive{384 + 150 * std::sin(angle), a->Position().y, 384 + 150 * std::cos(angle)};
      CSteeringSet& steering = SteeringOf(a);
      steering.EnableBehaviour(0);
      steering.seek.SetTarget(seek);
      if (i % 3 == 0) {
        steering.EnableBehaviour(1);
        steering.arrival.SetTargetAndDistance(arrive, 100);
      } else {
        steering.DisableBehaviour(1);
      }
      a->UpdateTransform();
      const CAnimalSteerable& s = SteerableOf(a);
      Record& r = records[i];
      r.handle = a->GetHandle();
      r.shark = dynamic_cast<AI_Shark*>(a) != nullptr;
      r.position = a->Position();
      r.velocity = s.velocity;
      r.forward = a->Forward();
      r.right = a->Right();
      r.seek = seek;
      r.seeking = true;
      r.arrive = arrive;
      r.arriving = i % 3 == 0;
      r.slowing = 100;
      r.speed = a->MovementSpeed();
      r.mass = s.mass;
      r.maxForce = s.maxForce;
      r.turnRadius = s.turnRadius;
      r.brake = s.brake;
      r.brakes = s.brakes;
      const CAIVolume* v = CAIVolumeMgr::Instance()->GetVolume(0);
      r.top = v ? v->MaxY() : 1e9f;
    }
  }
  void Subject() {
    for (CAIAnimal* a : animals) a->UpdateMovement();
  }
  // The same arithmetic over the records and the same engine calls, made directly.
  float Plain() {
    float sum = 0;
    const float dt = engine.GetFrameTime();
    for (Record& r : records) {
      float maxSpeed = r.speed;
      KRVector force;
      if (r.seeking) {
        KRVector desired = r.seek - r.position;
        VectorSetMagnitude(desired, 1.0f);
        force = force + (desired * maxSpeed - r.velocity);
      }
      if (r.arriving) {
        const KRVector offset = r.arrive - r.position;
        const float dist = VectorMagnitude(offset);
        KRVector desired;
        if (dist > 0) {
          const float ramped = dist / (r.slowing * 0.9f) * maxSpeed;
          desired = offset * ((ramped < maxSpeed ? ramped : maxSpeed) / dist);
        }
        force = force + (desired - r.velocity);
      }
      KRVector v{};
      if (maxSpeed != 0) {
        const float f = VectorMagnitude(force);
        KRVector u = f > 0.00001f ? force * (1.0f / f) : force;
        const float c = u.x * r.forward.x + u.z * r.forward.z;
        if (r.brakes && c <= 0) maxSpeed = r.brake * r.speed;
        const float limit = 1.0f - VectorMagnitude(r.velocity) * r.turnRadius / maxSpeed;
        if (limit > c) {
          const float clamped = limit > 1.0f ? 1.0f : (limit < -1.0f ? -1.0f : limit);
          const float angle = std::acos(clamped);
          const float side = VectorDot(u, r.right) > 0 ? 1.0f : -1.0f;
          const KRVector d = r.forward * std::cos(angle) + r.right * (std::sin(angle) * side);
          KRVector dir{d.x, u.y, d.z};
          const float len = VectorMagnitude(dir);
          if (len > 0.00001f) dir = dir * (1.0f / len);
          u = dir;
        }
        const KRVector limited = Limited(u * f, r.maxForce);
        v = Limited(limited * (1.0f / r.mass) + r.velocity, maxSpeed);
      }
      r.position = r.position + v * dt;
      r.velocity = v;
      KRVector h{v.x, 0, v.z};
      const float hl = VectorMagnitude(h);
      const KRVector heading = hl > 0.00001f ? h * (1.0f / hl) : h;
      KRRotation rot;
      engine.RotationFromForwardUp(rot, heading, KRVector{0, 1, 0});
      engine.SetObjectRotation(r.handle, &rot);
      engine.MoveObject(r.handle, &r.position);
      if (r.shark) {
        KRVector p, dims;
        engine.GetObjectPos(r.handle, &p);
        engine.GetObjectDims(r.handle, &dims);
        if (p.y + dims.y > r.top) {
          p.y = r.top - dims.y;
          engine.TeleportObject(r.handle, &p);
        }
      }
      sum += r.position.x;
    }
    return sum;
  }

  drev::compat::ObjectTable table;
  drev::test::GameDataEngine engine;
  CAIButeMgr butes;
  CCharacterMgr characters{nullptr};
  std::vector<CAIAnimal*> animals;
  std::vector<Record> records;
  bool loaded = false;
  float clock = 0;
  int step = 0;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

drev::bench::AlternatingTurns& g_turns = drev::bench::Turns("animal movement");
uint64_t g_allocations = 0;

void BM_AnimalMovement(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.loaded || scene.animals.size() != kDogs + kSharks) state.SkipWithError("the animals did not load");
  float sink = 0;
  for (auto _ : state) {
    scene.Prepare();
    g_turns.Turn([&] { sink += scene.Plain(); },
                 [&] {
                   drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
                   drev::engine::TakeAllocCounts(counts);
                   scene.Subject();
                   drev::engine::TakeAllocCounts(counts);
                   for (const auto& c : counts) g_allocations += c.allocations;
                 });
  }
  benchmark::DoNotOptimize(sink);
}

BENCHMARK(BM_AnimalMovement)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace

int main(int argc, char** argv) {
  Scene& scene = TheScene();
  // Warm: the targets' circle comes round several times, so every place the animals pass
  // has been passed once (the engine's containers have grown) before the counting starts.
  for (int i = 0; i < 600; ++i) {
    scene.Prepare();
    scene.Subject();
  }
  drev::engine::SetAllocStatsEnabledForTest(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  drev::engine::SetAllocStatsEnabledForTest(false);
  std::printf("\nSteering update of %d dogs and %d sharks in the demo room: %.1f us a step; the same arithmetic "
              "and engine calls made directly: %.1f us; %llu allocations in the %zu timed steps\n",
              kDogs, kSharks, g_turns.MedianSubjectSeconds() * 1e6, g_turns.MedianBaselineSeconds() * 1e6,
              static_cast<unsigned long long>(g_allocations), g_turns.Count());
  // The verdict line last; an allocation in a step makes it SHORT whatever the ratio.
  if (g_allocations == 0) {
    drev::bench::PrintTurnsGoal("Animal movement vs plain steering loop", g_turns,
                                drev::bench::Ratio::kSubjectOverBaseline, kGoal);
  } else {
    std::printf("Animal movement vs plain steering loop: ratio %.3f, goal <= %.2f, SHORT (allocations per step)\n",
                g_turns.MedianRatio(drev::bench::Ratio::kSubjectOverBaseline), kGoal);
  }
  benchmark::Shutdown();
  return 0;
}
