// The demo boot over the real engine server and collision layer: the demo archive
// mounts, its room loads through the collision hooks the application installs, and the
// walk camera moves through the room under scripted input without leaving it; the figure
// placed without game code waves under its nod.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "app/app.h"
#include "app/clear_colour_renderer.h"
#include "app/engine_server_world.h"
#include "engine/server/obj_rep.h"
#include "engine/server/engine_hooks.h"
#include "engine/assets/rez_archive.h"
#include "engine/assets/vfs.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "engine/server/interface/model_manager.h"
#include "engine/server/spatial_query.h"
#include "engine/server/world_load.h"
#include "support/demo/demo_data.h"
#include "tools/replay_requirements.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

using drev::platform::PlatformEvent;
using drev::platform::PlatformEventKind;
using drev::test::kDemoRoomMax;
using drev::test::kDemoRoomMin;

std::atomic<int64_t> g_now{1'000'000'000};
int64_t Now() { return g_now.load(); }

PlatformEvent Key(bool down, int scan) {
  PlatformEvent e;
  e.kind = down ? PlatformEventKind::kKeyDown : PlatformEventKind::kKeyUp;
  e.key = {};
  e.key.scan_code = scan;
  return e;
}

PlatformEvent MouseX(int dx) {
  PlatformEvent e;
  e.kind = PlatformEventKind::kMouseMotion;
  e.motion = {};
  e.motion.rel_x = dx;
  return e;
}

TEST(DemoBootTest, CollisionHooksLiveWithTheServerWorld) {
  drev::assets::VFS vfs;
  {
    EngineServerWorld world(&vfs, false);
    EXPECT_NE(drev::compat::GetSpatialQueryHooks().intersectWorld, nullptr);
    EXPECT_NE(drev::compat::GetServerWorldHooks().stepObjectMotion, nullptr);
    EXPECT_NE(drev::compat::GetServerWorldHooks().buildWorldModelTree, nullptr);
    EXPECT_NE(drev::compat::GetEngineHooks().positionCommitted, nullptr);
    EXPECT_NE(drev::compat::GetObjRepServices().bumpCollisionGeneration, nullptr);
    EXPECT_NE(drev::compat::GetObjRepServices().traceSegment, nullptr);
    EXPECT_NE(drev::compat::GetObjRepServices().moveObject, nullptr);
  }
  EXPECT_EQ(drev::compat::GetObjRepServices().traceSegment, nullptr);
  EXPECT_EQ(drev::compat::GetEngineHooks().positionCommitted, nullptr);
  EXPECT_EQ(drev::compat::GetObjRepServices().bumpCollisionGeneration, nullptr);
  EXPECT_EQ(drev::compat::GetSpatialQueryHooks().intersectWorld, nullptr);
  EXPECT_EQ(drev::compat::GetSpatialQueryHooks().moveObjectTo, nullptr);
  EXPECT_EQ(drev::compat::GetServerWorldHooks().stepObjectPhysics, nullptr);
}

TEST(DemoBootTest, WalkCameraCrossesTheDemoRoomAndStaysInside) {
  drev::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(drev::test::WriteDemoData(dir.path(), &error)) << error;
  drev::assets::VFS vfs;
  ASSERT_TRUE(vfs.MountArchive((dir / drev::test::kDemoArchiveName).string(), 0));
  ASSERT_TRUE(vfs.Exists(drev::test::kDemoAttributeFile));
  ASSERT_TRUE(vfs.Exists(drev::test::kDemoTexture));

  EngineServerWorld world(&vfs, false);
  ClearColourRenderer renderer;
  App app(&Now);
  app.SetServerWorld(&world);
  app.SetWorldRenderer(&renderer);
  AppConfig config;
  config.profile_path = (dir / drev::test::kDemoProfileName).string();
  ASSERT_TRUE(app.InitCoreForTest(config));
  ASSERT_TRUE(world.HasServer());

  // The room's floor answers a downward segment query through the installed hooks.
  drev::compat::EngineServer* server = drev::compat::EngineServer::Installed();
  ASSERT_NE(server, nullptr);
  IntersectQuery down;
  down.from = {100, 200, 100};
  down.to = {100, -100, 100};
  IntersectInfo hit;
  ASSERT_NE(server->IntersectSegment(&down, &hit), 0u);
  EXPECT_NEAR(hit.point.y, kDemoRoomMin.y, 0.5f);

  auto run = [&](double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      g_now += 16'666'667;
      ASSERT_TRUE(app.Frame());
      const AppVec3& c = app.CameraPosition();
      // The walker's box (half extents 24) stays inside the room; the eyes are 41 above it.
      ASSERT_GE(c.x, kDemoRoomMin.x + 24 - 1.0f);
      ASSERT_LE(c.x, kDemoRoomMax.x - 24 + 1.0f);
      ASSERT_GE(c.z, kDemoRoomMin.z + 24 - 1.0f);
      ASSERT_LE(c.z, kDemoRoomMax.z - 24 + 1.0f);
      ASSERT_GE(c.y - 41, kDemoRoomMin.y + 53 - 1.0f);
      ASSERT_LE(c.y - 41, kDemoRoomMax.y - 53 + 1.0f);
    }
  };
  run(1.0);  // comes up at the start point and settles on the floor
  ASSERT_TRUE(app.WalkCameraUp());
  EXPECT_EQ(renderer.Uploads(), 1);
  const AppVec3 start = app.CameraPosition();
  EXPECT_NEAR(start.y, kDemoRoomMin.y + 53 + 41, 2.0f);

  // Walk ahead, turn, run: the camera travels far and the walls hold it.
  app.HandlePlatformEvent(Key(true, 26));  // W
  run(3.0);
  const AppVec3 ahead = app.CameraPosition();
  EXPECT_GT(std::abs(ahead.x - start.x) + std::abs(ahead.z - start.z), 150.0f);
  app.HandlePlatformEvent(MouseX(714));     // about a quarter turn
  app.HandlePlatformEvent(Key(true, 225));  // Shift
  run(4.0);
  app.HandlePlatformEvent(Key(false, 225));
  app.HandlePlatformEvent(Key(false, 26));
  const AppVec3 turned = app.CameraPosition();
  EXPECT_GT(std::abs(turned.x - ahead.x) + std::abs(turned.z - ahead.z), 150.0f);
  app.Shutdown();
}

// The figure ahead of the start point waves with its right arm while it nods: the nod's
// weight set leaves the arm to the wave, so the hand rises above the head and moves.
TEST(DemoBootTest, TheFigureWavesUnderItsNod) {
  drev::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(drev::test::WriteDemoData(dir.path(), &error)) << error;
  drev::assets::VFS vfs;
  ASSERT_TRUE(vfs.MountArchive((dir / drev::test::kDemoArchiveName).string(), 0));
  EngineServerWorld world(&vfs, false);
  ClearColourRenderer renderer;
  App app(&Now);
  app.SetServerWorld(&world);
  app.SetWorldRenderer(&renderer);
  AppConfig config;
  config.profile_path = (dir / drev::test::kDemoProfileName).string();
  ASSERT_TRUE(app.InitCoreForTest(config));
  drev::compat::EngineServer* server = drev::compat::EngineServer::Installed();
  ASSERT_NE(server, nullptr);
  ModelManager* models = server->GetModelManager();
  ASSERT_NE(models, nullptr);

  struct Pose {
    KRVector hand, head;
    KRRotation headTurn;
  };
  auto pose = [&]() {
    // A bare record of the server table (no game object), found by its name.
    drev::compat::ObjectTable* table = world.ServerTable();
    drev::compat::CurrentTableScope scope(table);
    ObjectHandle figure = 0;
    table->ForEachObject([&](drev::compat::KRObject* o) {
      if (o->name == drev::test::kDemoFigureName) figure = table->HandleOf(o);
    });
    Pose p;
    EXPECT_NE(figure, 0u);
    uint64_t hand = 0, head = 0;
    EXPECT_EQ(models->FindNode(figure, "right_arml_hand_node", &hand), KR_OK);
    EXPECT_EQ(models->FindNode(figure, "Head_node", &head), KR_OK);
    KRRotation unused;
    models->GetNodeTransform(figure, hand, &p.hand, &unused);
    models->GetNodeTransform(figure, head, &p.head, &p.headTurn);
    return p;
  };
  std::vector<Pose> poses;
  for (int frame = 0; frame < 150; ++frame) {
    g_now += 16'666'667;
    ASSERT_TRUE(app.Frame());
    if (frame >= 30 && frame % 10 == 0) poses.push_back(pose());
  }
  ASSERT_FALSE(poses.empty());
  float handTravel = 0, headTurn = 0;
  for (const Pose& p : poses) {
    EXPECT_GT(p.hand.y, p.head.y + 5) << "the hand is raised above the head";
    const KRVector d = p.hand - poses[0].hand;
    handTravel = std::max(handTravel, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    const KRRotation& a = p.headTurn;
    const KRRotation& b = poses[0].headTurn;
    const float dot = std::min(1.0f, std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w));
    headTurn = std::max(headTurn, 2 * std::acos(dot));
  }
  EXPECT_GT(handTravel, 2.0f) << "and the forearm swings";
  EXPECT_GT(headTurn, 0.1f) << "while the head nods";
  app.Shutdown();
}

// Every sprite the game's hit effects name is in the demo data with its frame textures, so a
// recording of a fight (blood splats on the walls) plays back instead of being refused for
// missing game data.
TEST(DemoBootTest, TheSpritesTheHitEffectsNameAreThere) {
  drev::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(drev::test::WriteDemoData(dir.path(), &error, drev::test::DemoGuard::kPatrol)) << error;
  drev::assets::VFS vfs;
  ASSERT_TRUE(vfs.MountArchive((dir / drev::test::kDemoArchiveName).string(), 0));
  ReplayRequirements needed;
  needed.world = drev::test::kDemoWorldName;
  needed.files = {"Sfx\\Test\\Spr\\BloodL1.spr", "Sfx\\Test\\Spr\\BloodL2.spr", "Sfx\\Test\\Spr\\BloodL3.spr",
                  "Sfx\\Test\\Spr\\BloodL4.spr", "Sprites\\Spark.spr", "Marks\\Hole.spr"};
  const MissingReplayData missing = FindMissingReplayData(vfs, needed);
  EXPECT_TRUE(missing.Empty()) << ReportMissingReplayData(missing);
}

// Every variant of the demo archive holds each file once: a second entry of the same path would
// leave only one of the two to load, and which one is up to the archive's index.
TEST(DemoBootTest, EveryArchiveHoldsEachFileOnce) {
  using drev::test::DemoGuard;
  const struct {
    DemoGuard guard;
    bool effects;
  } variants[] = {{DemoGuard::kNone, false}, {DemoGuard::kSentry, false}, {DemoGuard::kPatrol, false},
                  {DemoGuard::kSearcher, false}, {DemoGuard::kSearcher, true}};
  for (const auto& v : variants) {
    drev::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(drev::test::WriteDemoData(dir.path(), &error, v.guard, v.effects)) << error;
    drev::assets::RezArchive rez;
    ASSERT_TRUE(rez.Open((dir / drev::test::kDemoArchiveName).string()));
    std::vector<std::string> names;
    for (const drev::assets::RezEntry& e : rez.Entries()) {
      std::string name = e.path + "." + drev::assets::RezTypeToExtension(e.type_code);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (size_t i = 1; i < names.size(); ++i)
      EXPECT_NE(names[i - 1], names[i]) << "guard " << static_cast<int>(v.guard) << (v.effects ? " with effects" : "");
  }
}

}  // namespace
}  // namespace drev::engine
