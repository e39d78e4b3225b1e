// The walk camera of a world-only boot: scripted keys and mouse walk the camera through
// a closed room; it moves, never leaves the room and lands on the floor.
#include <gtest/gtest.h>

#include <atomic>

#include "app/app.h"
#include "app/base/cvar.h"
#include "engine/assets/world_file.h"
#include "engine/world/collision_bsp.h"
#include "support/temp_dir.h"
#include "support/world/world_model_builder.h"

namespace drev::engine {
namespace {

using drev::platform::PlatformEvent;
using drev::platform::PlatformEventKind;

std::atomic<int64_t> g_now{1'000'000'000};
int64_t Now() { return g_now.load(); }

// A server world whose loaded world is the collision tests' box room (room A: inside
// x 0..512, y 0..256, z 0..512).
class RoomWorld : public AppServerWorld {
 public:
  RoomWorld() { drev::compat::BuildWorldModelBsp(hull, drev::test::MakeBoxRoomScene().world.BuildTree()); }
  drev::compat::CollisionBsp hull;
  drev::assets::WorldFile file;
  bool booted = false;
  bool BootWorld(const std::string& name) override { return booted = (name == "demo_room"); }
  bool HasServer() override { return booted; }
  bool UpdateHold() override { return false; }
  bool HasBarrierMessage() override { return false; }
  void DeliverClientMessages() override {}
  bool SplitTables() override { return false; }
  size_t ReplicationQueueLength() override { return 0; }
  void ReplicateFull() override {}
  AppStepMarkers ApplyReplication() override { return {}; }
  void WriteBackLocalPlayer() override {}
  void SnapshotPreviousTransforms() override {}
  void TickServer(float, uint64_t, double) override {}
  void ApplyInterpolation(double, bool) override {}
  bool EnterWorld() override { return booted; }
  void LeaveWorld() override {}
  bool LoadedWorld(AppWorldInfo* out) override {
    if (!booted) return false;
    out->world = &file;
    out->load_count = 1;
    out->name = "demo_room";
    out->has_start_point = true;
    out->start_position = {100, 60, 100};
    out->world_file = &file;
    out->collision_tree = &hull;
    return true;
  }
  bool PlayerPose(AppVec3*, AppQuat*, float*) override { return false; }
  bool CameraObjectPose(AppVec3*, AppQuat*) override { return false; }
  void FlushClientRemovals() override {}
  bool QuitRequested() override { return false; }
};

class NullRenderer : public AppWorldRenderer {
 public:
  bool LoadWorld(const AppWorldInfo&, const std::string&) override { return true; }
  void ProduceSnapshot() override {}
  void Draw(int, int, bool, AppFrameResult, bool) override {}
};

PlatformEvent Key(bool down, int scan) {
  PlatformEvent e;
  e.kind = down ? PlatformEventKind::kKeyDown : PlatformEventKind::kKeyUp;
  e.key.scan_code = scan;
  e.key.key_code = 0;
  e.key.repeat = 0;
  return e;
}

PlatformEvent Mouse(int dx) {
  PlatformEvent e;
  e.kind = PlatformEventKind::kMouseMotion;
  e.motion.rel_x = dx;
  e.motion.rel_y = 0;
  return e;
}

TEST(AppWalkCameraTest, ScriptedWalkStaysInsideTheRoom) {
  drev::test::TempDir dir;
  dir.write("demo.profile", "id = drev\nboot_mode = world\nboot_world = demo_room\n");
  RoomWorld world;
  NullRenderer renderer;
  App app(&Now);
  app.SetServerWorld(&world);
  app.SetWorldRenderer(&renderer);
  AppConfig config;
  config.profile_path = (dir / "demo.profile").string();
  ASSERT_TRUE(app.InitCoreForTest(config));
  ASSERT_TRUE(world.booted);

  auto run = [&](double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      g_now += 16'666'667;
      ASSERT_TRUE(app.Frame());
      const AppVec3& c = app.CameraPosition();
      // The walker's box (half extents 24) stays inside room A; the eyes are 41 above it.
      ASSERT_GE(c.x, 24 - 1.0f);
      ASSERT_LE(c.x, 512 - 24 + 1.0f);
      ASSERT_GE(c.z, 24 - 1.0f);
      ASSERT_LE(c.z, 512 - 24 + 1.0f);
      ASSERT_GE(c.y - 41, 53 - 1.0f);  // never below the floor (the ceiling is open sky)
    }
  };
  run(1.0);  // settles on the floor
  ASSERT_TRUE(app.WalkCameraUp());
  const AppVec3 start = app.CameraPosition();
  EXPECT_NEAR(start.y, 53 + 41, 2.0f);

  app.HandlePlatformEvent(Key(true, 26));  // W: walk into the wall ahead and keep pushing
  run(4.0);
  const AppVec3 at_wall = app.CameraPosition();
  EXPECT_GT(std::abs(at_wall.z - start.z) + std::abs(at_wall.x - start.x), 100.0f);
  app.HandlePlatformEvent(Mouse(714));  // about a quarter turn
  app.HandlePlatformEvent(Key(true, 225));  // and run along the wall
  run(3.0);
  app.HandlePlatformEvent(Key(false, 225));
  app.HandlePlatformEvent(Key(false, 26));
  const AppVec3 along = app.CameraPosition();
  EXPECT_GT(std::abs(along.x - at_wall.x) + std::abs(along.z - at_wall.z), 100.0f);

  // F toggles flying (kept in "walkcam_fly"); Space climbs.
  app.HandlePlatformEvent(Key(true, 9));
  run(0.1);
  app.HandlePlatformEvent(Key(false, 9));
  EXPECT_EQ(app.Registry()->Find("walkcam_fly")->GetInt(), 1);
  app.HandlePlatformEvent(Key(true, 44));
  run(0.2);
  app.HandlePlatformEvent(Key(false, 44));
  EXPECT_GT(app.CameraPosition().y, along.y + 50);
}

}  // namespace
}  // namespace drev::engine
