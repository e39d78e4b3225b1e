// The application over the engine object server: a world-only boot loads a world file
// from the mounted data, the tick steps the bare server and the client world comes up at
// the world's start point.
#include <gtest/gtest.h>

#include <atomic>

#include "app/app.h"
#include "app/engine_server_world.h"
#include "app/base/log.h"
#include "app/game_module.h"
#include "engine/assets/light_anim_registry.h"
#include "engine/assets/vfs.h"
#include "engine/client/engine_client.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "support/assets/world_writer.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

std::atomic<int64_t> g_now{1'000'000'000};
int64_t Now() { return g_now.load(); }

class UploadCounter : public AppWorldRenderer {
 public:
  int uploads = 0;
  std::string cache;
  std::vector<std::string> marked;
  // The load's steps in order: "sun", then "gl" once the light animations were rebuilt
  // after the sun masks ("gl before rebuild" otherwise), then the static marks.
  std::vector<std::string> steps;
  uint32_t generation_at_sun = 0;
  void PrepareSunMasks(const AppWorldInfo&, const std::string& c) override {
    steps.push_back("sun " + c);
    generation_at_sun = drev::assets::LightAnimRegistry::Instance().Generation();
  }
  bool LoadWorld(const AppWorldInfo&, const std::string& c) override {
    ++uploads;
    cache = c;
    steps.push_back(drev::assets::LightAnimRegistry::Instance().Generation() > generation_at_sun ? "gl"
                                                                                                : "gl before rebuild");
    return true;
  }
  void MarkStaticWorldModel(const std::string& name) override {
    marked.push_back(name);
    steps.push_back("mark");
  }
  void ProduceSnapshot() override {}
  void Draw(int, int, bool, AppFrameResult, bool) override {}
};

void WriteRoom(const drev::test::TempDir& dir) {
  drev::test::WorldSpec w;
  drev::test::ObjectSpec start;
  start.class_name = "GameStartPoint";
  start.props = {drev::test::PropString("Name", "Start"), drev::test::PropVector("Pos", 16, 41, -32)};
  w.objects = {drev::test::SampleObject(), start};
  dir.write("WORLDS/room.dat", drev::test::WriteWorldV66(w));
}

TEST(EngineServerWorldTest, WorldOnlyBootUploadsAtTheStartPointAndSteps) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    drev::test::TempDir dir;
    WriteRoom(dir);
    drev::assets::VFS vfs;
    ASSERT_TRUE(vfs.MountDirectory(dir.path().string(), 0));
    EngineServerWorld world(&vfs, split);
    EXPECT_FALSE(world.HasServer());
    EXPECT_FALSE(world.BootWorld("missing"));
    ASSERT_TRUE(world.BootWorld("Worlds\\room"));
    AppWorldInfo info;
    ASSERT_TRUE(world.LoadedWorld(&info));
    EXPECT_EQ(info.name, "room");
    ASSERT_TRUE(info.has_start_point);
    EXPECT_FLOAT_EQ(info.start_position.z, -32.0f);

    UploadCounter renderer;
    {
      App app(&Now);
      app.SetServerWorld(&world);
      app.SetWorldRenderer(&renderer);
      ASSERT_TRUE(app.InitCoreForTest(AppConfig{}));
      const float t0 = drev::compat::GetGameTime();
      for (int i = 0; i < 30; ++i) {
        g_now += 16'666'667;
        ASSERT_TRUE(app.Frame());
      }
      EXPECT_EQ(renderer.uploads, 1);
      // The client world load registers the world's light animations, and a server
      // without game classes leaves every named object to the static world.
      EXPECT_EQ(drev::assets::LightAnimRegistry::Instance().Find("light01"), 1u);
      EXPECT_EQ(renderer.marked, (std::vector<std::string>{"Door01", "Start"}));
      // Sun masks, light animations, upload, marks: each timed as its own phase.
      EXPECT_EQ(renderer.steps, (std::vector<std::string>{"sun room", "gl", "mark", "mark"}));
      EXPECT_TRUE(app.InWorld());
      EXPECT_FLOAT_EQ(app.CameraPosition().y, 41.0f);
      EXPECT_EQ(renderer.cache, "room");
      if (!split) {
        EXPECT_GE(app.StepSequence(), 25u);
        EXPECT_GT(drev::compat::GetGameTime(), t0);
      }
      app.Shutdown();
    }
  }
}

struct CountingShell : IServerShell {
  int entered = 0, updates = 0;
  BaseClass* OnClientEnterWorld(ClientRecord*, void*, uint32_t) override {
    ++entered;
    return nullptr;
  }
  void Update(float) override { ++updates; }
};

bool Logged(const char* text) {
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The engine client attached to the server world: a world-only boot hands it the bare
// server (no shell to enter); a local game starts through its bootstrap, is entered
// through it and its shell is updated every step.
TEST(EngineServerWorldTest, TheEngineClientStartsEntersAndTicksTheLocalServer) {
  drev::test::TempDir dir;
  WriteRoom(dir);
  drev::assets::VFS vfs;
  ASSERT_TRUE(vfs.MountDirectory(dir.path().string(), 0));
  EngineServerWorld world(&vfs, false);
  drev::compat::EngineClient client;
  world.AttachEngineClient(&client);
  client.SetServerBootstrap([&world](drev::compat::EngineServer** s, IServerShell** sh) {
    return world.CreateLocalServer(s, sh);
  });

  ASSERT_TRUE(world.BootWorld("Worlds\\room"));
  EXPECT_EQ(client.LocalServer(), world.Server());
  EXPECT_EQ(client.IsConnected(), 1u);
  EXPECT_FALSE(world.EnterWorld());  // no game shell to tell

  // The game's own server shell starts with the local game.
  client.SetLocalServer(nullptr);
  LogRing::Instance().ResetForTest();
  ASSERT_EQ(client.StartGame(nullptr), KR_OK);
  EXPECT_TRUE(Logged("[server] game server shell created"));
  ASSERT_NE(world.Server()->GetServerShell(), nullptr);

  // A shell from another factory replaces it (the game's shell ends first).
  client.SetLocalServer(nullptr);
  CountingShell shell;
  world.SetServerShellFactory([&shell](drev::compat::EngineServer*) { return &shell; });
  ASSERT_EQ(client.StartGame(nullptr), KR_OK);
  EXPECT_EQ(client.LocalServer(), world.Server());
  EXPECT_EQ(world.Server()->GetServerShell(), &shell);
  EXPECT_FALSE(world.EnterWorld());  // the new server has no world yet
  {
    drev::compat::CurrentTableScope scope(world.ServerTable());
    ASSERT_EQ(world.Server()->LoadWorld("Worlds\\room", 0), KR_OK);
  }
  EXPECT_TRUE(world.EnterWorld());
  EXPECT_EQ(shell.entered, 1);
  world.TickServer(16.666666f, 1, 0.0);
  world.TickServer(16.666666f, 2, 0.016);
  EXPECT_EQ(shell.updates, 2);
  world.LeaveWorld();  // a new client world: entered again
  EXPECT_TRUE(world.EnterWorld());
  EXPECT_EQ(shell.entered, 2);
  world.AttachEngineClient(nullptr);
  EXPECT_EQ(client.LocalServer(), nullptr);
}

// The game module's class lookups reach the classes the game's registry handed over, and
// a new engine server starts with them.
TEST(EngineServerWorldTest, GameModuleFindsTheRegisteredClasses) {
  const GameModule& module = GetGameModule();
  EXPECT_NE(module.find_class("baseclass"), nullptr);
  EXPECT_EQ(module.find_class("baseclass"), drev::compat::GetServerClassFinder()("BaseClass"));
  EXPECT_GE(module.class_count(), 1);
  EXPECT_EQ(module.find_class("NoSuchClass"), nullptr);
  drev::compat::EngineServer server;
  EXPECT_EQ(server.GetClass("BaseClass"), module.find_class("BaseClass"));
}

TEST(EngineServerWorldTest, DumpObjectTableWritesOneLinePerObject) {
  drev::test::TempDir dir;
  drev::compat::ObjectTable table;
  table.Reset();
  drev::compat::CurrentTableScope scope(&table);
  KRVector pos{1.25f, 2, -3};
  const ObjectHandle h = table.Allocate(1, "Crate", &pos, nullptr);
  ASSERT_NE(h, 0u);
  table.Lookup(h)->fileName = "Models/crate.abc";
  DumpObjectTable(dir.path().string().c_str(), &table, "objects.txt");
  EXPECT_EQ(dir.read("objects.txt"),
            "id=" + std::to_string(h & 0xFFFF) +
                " type=1 flags=00000000 f2=00000000 user=00000000 pos=(1.2,2.0,-3.0) scale=(1.00,1.00,1.00) a=1.00 "
                "anim=0 name='Crate' model='Models/crate.abc'\n");
  DumpObjectTable(dir.path().string().c_str(), nullptr, "none.txt");
  DumpObjectTable((dir.path() / "missing").string().c_str(), &table, "x.txt");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.txt"));
}

}  // namespace
}  // namespace drev::engine
