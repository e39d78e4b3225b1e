// The tunable traces of the running application over the real engine server, split
// tables and the server thread: this binary runs with VORLEN_PERF_TRACE, VORLEN_FRAME_STATS,
// VORLEN_ACT_TRACE, VORLEN_POSE_COHERENCE_LOG and VORLEN_ENT_DUMP set
// (each is read once per process).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/base/env_config.h"
#include "app/engine_server_world.h"
#include "engine/assets/vfs.h"
#include "engine/server/client_message_queue.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "game/drev/server/server_class_registry.h"
#include "support/assets/world_writer.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

// Runs the app for about seven seconds of test time over a real engine server with split tables,
// and checks that each trace appears in the captured output. The test writes a small world file,
// boots it, spawns three objects and then provokes what the traces look for: a slow update, a
// displaced client copy and a message that keeps the server thread being parked. The clock is
// atomic because the server thread runs alongside the test. Output is compared only after the app
// has shut down.
std::atomic<int64_t> g_now{1'000'000'000};
int64_t Now() { return g_now.load(); }

// An object whose one update takes longer than a whole step.
class SlowObject : public BaseClass {
 public:
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    // The 18 ms are real time, longer than a 16.67 ms step, so the spike trace has something to
    // report; moving the test clock would not slow the update. The message still goes on to
    // BaseClass.
    if (id == MID_UPDATE) std::this_thread::sleep_for(std::chrono::milliseconds(18));
    return BaseClass::HandleEngineMessage(id, data, argument);
  }
};

const ServerClassRecord kPlayerClass = {"CPlayerObj", &BaseClass_ClassRecord, 0, &ServerClassOps<BaseClass>::Construct,
                                        &ServerClassOps<BaseClass>::Destruct, nullptr, 0, nullptr, sizeof(BaseClass)};
const ServerClassRecord kLiftClass = {"Lift", &BaseClass_ClassRecord, 0, &ServerClassOps<BaseClass>::Construct,
                                      &ServerClassOps<BaseClass>::Destruct, nullptr, 0, nullptr, sizeof(BaseClass)};
// Constructor, destructor and size must all name the same C++ type, here SlowObject. The class
// name, not the object's name "slow", is what the spike line prints.
const ServerClassRecord kSlowClass = {"SlowThing", &BaseClass_ClassRecord, 0, &ServerClassOps<SlowObject>::Construct,
                                      &ServerClassOps<SlowObject>::Destruct, nullptr, 0, nullptr, sizeof(SlowObject)};

class NullRenderer : public AppWorldRenderer {
 public:
  bool LoadWorld(const AppWorldInfo&, const std::string&) override { return true; }
  void ProduceSnapshot() override {}
  void Draw(int, int, bool, AppFrameResult, bool) override {}
};

// Returns handle 0 when the server creates no object. The caller must have made the server's
// object table current first, and names too long for the field are cut.
ObjectHandle Spawn(drev::compat::EngineServer* server, const ServerClassRecord* cls, const char* name, uint8_t type,
                   KRVector pos) {
  ObjectCreateStruct ocs;
  ocs.objectType = type;
  ocs.pos = pos;
  std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
  BaseClass* object = server->CreateObject(cls, &ocs);
  return object ? object->GetHandle() : 0;
}

TEST(AppTracesTest, PerformanceObjectAndActivityTracesReportTheRunningWorld) {
  // Stops here when the process was started without the perf trace, instead of failing later on
  // each missing line.
  ASSERT_TRUE(IsPerfTraceEnabled());
  drev::test::TempDir dir;
  drev::test::WorldSpec spec;
  drev::test::ObjectSpec trigger;
  trigger.class_name = "Trigger";
  // The name ends in a raw escape character; the entity dump has to print it as the text \x1B,
  // which the expected lines check.
  trigger.props = {drev::test::PropString("Name", "Gate\x1B"), drev::test::PropVector("Pos", 1, 2, 3),
                   drev::test::PropString("Message", "OPEN")};
  drev::test::ObjectSpec start;
  start.class_name = "GameStartPoint";
  start.props = {drev::test::PropString("Name", "Start"), drev::test::PropVector("Pos", 0, 40, 0)};
  spec.objects = {trigger, start};
  dir.write("WORLDS/traced.dat", drev::test::WriteWorldV66(spec));
  drev::assets::VFS vfs;
  ASSERT_TRUE(vfs.MountDirectory(dir.path().string(), 0));

  EngineServerWorld world(&vfs, true);
  // Capturing starts before the boot so that lines printed while the world loads are included.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(world.BootWorld("traced"));
  ObjectHandle lift = 0, slow = 0;
  {
    drev::compat::CurrentTableScope scope(world.ServerTable());
    lift = Spawn(world.Server(), &kLiftClass, "Lift", OT_WORLDMODEL, {0, 0, 0});
    Spawn(world.Server(), &kPlayerClass, "player", OT_MODEL, {300, 40, 0});
    slow = Spawn(world.Server(), &kSlowClass, "slow", OT_MODEL, {0, 0, 0});
    // Half a second in, the frames are already running, so the slow update falls inside a server
    // step.
    world.Server()->SetNextUpdate(slow, 0.5f);
  }
  ASSERT_NE(lift, 0u);
  // A barrier message that no server shell takes keeps the frames unsteady, so the tick
  // parks the server thread in every frame.
  drev::compat::ClientMessageQueue& queue = drev::compat::ClientMessageQueue::Instance();
  // Every message counts as a barrier, whatever its id. The queue is a singleton, so the test
  // clears it and removes the predicate at the end.
  queue.SetBarrierPredicate([](int32_t) { return true; });
  const uint8_t byte = 0;
  queue.Push(0, 1, &byte, 1);

  NullRenderer renderer;
  {
    App app(&Now);
    app.SetServerWorld(&world);
    app.SetWorldRenderer(&renderer);
    ASSERT_TRUE(app.InitCoreForTest(AppConfig{}));
    for (int frame = 0; frame < 420; ++frame) {
      // Rounded up, so each frame holds at least one whole 1/60 s step; 420 of them make 7 s.
      g_now += 16'666'667;
      ASSERT_TRUE(app.Frame());
      // Let the server thread step between the main thread's frames.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      // About one second in. Moving only the client's copy by 10 makes it differ from the server's
      // object, which the drift line must report as dpos=10.0.
      if (frame == 60) {
        // The client's copy of the lift goes astray.
        if (drev::compat::KRObject* copy = world.ClientTable()->Lookup(lift)) copy->position.x += 10;
      }
    }
    app.Shutdown();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  queue.Clear();
  queue.SetBarrierPredicate(nullptr);

  // sv=3 cl=3 matches the three spawned objects, present in both the server's and the client's
  // table.
  for (const char* line : {"[perf-quiesce] wait=", "[perf-srv] shell=", "[perf-enclose] queries=", "[framestats] n=",
                           "[objstats] sv=3 cl=3 slots=0",
                           "[wmdrift] 'Lift' dpos=10.0", "[pose-coherence]", "[ent] Trigger 'Gate\\x1B' pos=1 2 3",
                           "[ent]    Message = OPEN", "[ent] GameStartPoint 'Start' pos=0 40 0",
                           "[perf-load] world upload gen 1:", "(quiesce "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out.substr(0, 4000);
  }
  EXPECT_NE(err.find("[perf-spike] updateObjects="), std::string::npos) << err;
  EXPECT_NE(err.find("top=SlowThing(ai=0)"), std::string::npos) << err;
}

}  // namespace
}  // namespace drev::engine
