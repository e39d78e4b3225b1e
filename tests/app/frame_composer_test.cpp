// Frame composition in the application over the real engine server: objects of the server
// world reach the client table, become snapshot entries at the end of each tick and reach
// the drawing side; the object server's hooks reach the render pools, the world lights and
// the light grid.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include <stdlib.h>

#include "app/app.h"
#include "app/engine_server_world.h"
#include "app/frame_composer.h"
#include "render/core/gl_functions.h"
#include "render/core/mat4.h"
#include "app/base/alloc_stats.h"
#include "app/base/log.h"
#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "engine/client/engine_client.h"
#include "engine/server/client_shell_host.h"
#include "engine/server/engine_hooks.h"
#include "engine/server/kr_object.h"
#include "engine/world/model_reader.h"
#include "render/core/world_fog.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "engine/world/model_service.h"
#include "render/frame/light_grid.h"
#include "render/frame/camera_hooks.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_buffer.h"
#include "render/frame/view_frustum.h"
#include "support/demo/demo_data.h"
#include "support/world/collision_scene.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

std::atomic<int64_t> g_now{1'000'000'000};
int64_t Now() { return g_now.load(); }

TEST(FrameComposerTest, ServerObjectsBecomeEntriesOnTheDrawingSide) {
  drev::test::TempDir dir;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());  // the light-grid cache goes below the user folder
  std::string error;
  ASSERT_TRUE(drev::test::WriteDemoData(dir.path(), &error)) << error;
  drev::assets::VFS vfs;
  ASSERT_TRUE(vfs.MountArchive((dir / drev::test::kDemoArchiveName).string(), 0));

  auto owned_world = std::make_unique<EngineServerWorld>(&vfs, true);
  EngineServerWorld& world = *owned_world;
  App app(&Now);
  FrameComposer composer(&app);
  app.SetServerWorld(&world);
  app.SetWorldRenderer(&composer);
  AppConfig config;
  config.profile_path = (dir / drev::test::kDemoProfileName).string();
  ASSERT_TRUE(app.InitCoreForTest(config));
  ASSERT_TRUE(world.HasServer());
  EXPECT_TRUE(HasLightGrid()) << "world loading built the light grid";
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "lgrid" / "demo_room.lgcache"));
  char name[64];
  RenderBridge::GetCurrentWorldName(name, sizeof name);
  EXPECT_STREQ(name, drev::test::kDemoWorldName);

  std::vector<ObjectHandle> handles;
  for (int i = 0; i < 5; ++i) {
    char object_name[16];
    std::snprintf(object_name, sizeof object_name, "crate%d", i);
    const KRVector p{100.0f + 50.0f * i, 30, 400};
    const KRRotation q;
    const ObjectHandle h = world.ServerTable()->Allocate(kSnapModel, object_name, &p, &q);
    world.ServerTable()->Lookup(h)->flags |= kEntryVisible;
    handles.push_back(h);
  }
  const ObjectHandle hidden = handles.back();
  world.ServerTable()->Lookup(hidden)->flags = 0;

  for (int i = 0; i < 40; ++i) {
    g_now += 16'666'667;
    ASSERT_TRUE(app.Frame());
  }
  composer.Draw(64, 64, false, {true, true}, true);
  const RenderSnapshot& drawn = composer.Buffer().ReadSlot();
  EXPECT_EQ(drawn.frameNumber, app.FrameCounter()) << "the drawing side takes the newest snapshot";
  int found = 0;
  for (const RenderSnapshotEntry& e : drawn.entries) {
    for (size_t i = 0; i + 1 < handles.size(); ++i) {
      if (e.handle != handles[i]) continue;
      ++found;
      EXPECT_NEAR(e.position.x, 100.0f + 50.0f * i, 0.01f);
      EXPECT_EQ(e.type, kSnapModel);
    }
    EXPECT_NE(e.handle, hidden);
  }
  EXPECT_EQ(found, 4);
  EXPECT_DOUBLE_EQ(drawn.cameraPosition.x, app.CameraPosition().x);

  // Objects drawn through a camera (a menu's 3D view) are taken on the calling thread and
  // handed to the drawing thread, never dropped while the call reports success.
  {
    drev::compat::ObjectTable* client = drev::compat::GetEngineWorlds().clientTable;
    ASSERT_NE(client, nullptr);
    std::vector<void*> objects;
    for (size_t i = 0; i + 1 < handles.size(); ++i) objects.push_back(client->Lookup(handles[i]));
    objects.insert(objects.begin() + 1, nullptr);
    CameraParams camera;
    camera.fovY = 1.2f;
    EXPECT_EQ(RenderBridge::RenderObjectsThroughCamera(&camera, objects.data(), static_cast<int>(objects.size())),
              KR_OK);
    EXPECT_EQ(composer.CapturedRenderObjects(), 4u) << "every non-null object, queued for the drawing thread";
    std::thread other([&] {
      EXPECT_EQ(RenderBridge::RenderObjectsThroughCamera(&camera, objects.data(), 2), KR_OK);
    });
    other.join();
    EXPECT_EQ(composer.CapturedRenderObjects(), 1u) << "from another thread too";
  }

  // The drawn set answers the object server's flag query.
  RenderPools::GetRenderState(handles[0]).drawn = 1;
  composer.Draw(64, 64, false, {true, true}, true);
  {
    drev::compat::CurrentTableScope scope(world.ServerTable());
    EXPECT_NE(drev::compat::GetObjectFlagsWithExtra(handles[0]) & FLAG_DRAWN_LAST_FRAME, 0u);
    EXPECT_EQ(drev::compat::GetObjectFlagsWithExtra(handles[1]) & FLAG_DRAWN_LAST_FRAME, 0u);
  }
  app.Shutdown();
  app.SetServerWorld(nullptr);
  owned_world.reset();
  EXPECT_TRUE(RenderPools::IsDrawnSetFrozen()) << "tearing the world down freezes the drawn set";
  EXPECT_FALSE(HasLightGrid());
  RenderPools::Clear();
  std::filesystem::current_path(previous);
}

// The render worker reports its frame intervals every 5 s of the App clock.
TEST(FrameComposerTest, RenderWorkerReportsPerfFlatWindows) {
  drev::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(drev::test::WriteDemoData(dir.path(), &error)) << error;
  drev::assets::VFS vfs;
  ASSERT_TRUE(vfs.MountArchive((dir / drev::test::kDemoArchiveName).string(), 0));
  // Kept for the whole process, so the GL driver stays loaded until the leak check at
  // exit can name its allocations (the sanitizer build).
  static drev::platform::IPlatformWindow* const window = drev::platform::CreateSDLWindow();
  drev::platform::WindowDesc desc;
  desc.title = "perf-flat";
  desc.width = 64;
  desc.height = 64;
  desc.hidden = true;
  ASSERT_TRUE(window->Create(desc));
  ASSERT_TRUE(drev::render::LoadGLFunctionsFromSDL());
  setenv("VORLEN_PERF_TRACE", "1", 1);
  setenv("VORLEN_PRODUCE_HZ", "0", 1);  // the test's clock only moves when the test moves it
  LogRing::Instance().ResetForTest();
  {
    auto world = std::make_unique<EngineServerWorld>(&vfs, true);
    App app(&Now);
    FrameComposer composer(&app);
    app.SetServerWorld(world.get());
    app.SetWorldRenderer(&composer);
    AppConfig config;
    config.profile_path = (dir / drev::test::kDemoProfileName).string();
    ASSERT_TRUE(app.InitCoreForTest(config, window));
    ASSERT_TRUE(app.Frame());
    ASSERT_TRUE(app.HasRenderWorker());
    const auto has_window = [] {
      for (const std::string& line : LogRing::Instance().NewestLines())
        if (line.find("[perf-flat] hz=") != std::string::npos) return true;
      return false;
    };
    // Over 5 s of App time in 1/60 s steps; the worker draws as the clock moves (the deadline
    // only bounds a hang: a loaded machine may keep the worker waiting).
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !has_window() && std::chrono::steady_clock::now() < until;) {
      g_now += 16'666'667;
      app.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(has_window());
    // The worker paces on the App clock: keep it moving while the worker stops.
    std::atomic<bool> stopped{false};
    std::thread ticker([&] {
      while (!stopped) {
        g_now += 1'000'000;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    app.Shutdown();
    stopped = true;
    ticker.join();
    app.SetServerWorld(nullptr);
  }
  unsetenv("VORLEN_PERF_TRACE");
  unsetenv("VORLEN_PRODUCE_HZ");
  RenderPools::Clear();
}

// Sunlight for the models' sun visibility: the probe climbs out of the world hull against
// the light, and no world model may stand in the way.
TEST(ClientWorldSnapshotSourceTest, SunlightReachesOpenGroundButNotUnderRoofsOrWorldModels) {
  drev::test::WorldModelBuilder world;
  world.AddBox({-500, -32, -500}, {500, 0, 500});   // open ground
  world.AddBox({100, 200, -100}, {300, 232, 100});  // a roof
  drev::test::CollisionScene scene(world);
  drev::test::WorldModelBuilder awning;
  awning.AddBox({-300, 100, -100}, {-100, 132, 100});
  scene.AddBlocker("awning", awning);

  ClientWorldSnapshotSource source;
  ASSERT_TRUE(source.SunProbeAvailable());
  const float down[3] = {0, -1, 0};
  EXPECT_TRUE(source.SunReaches({0, 50, 0}, down, 2000));
  EXPECT_FALSE(source.SunReaches({200, 50, 0}, down, 2000)) << "under the roof";
  EXPECT_FALSE(source.SunReaches({-200, 50, 0}, down, 2000)) << "under the world model";
  const float slanted[3] = {-0.7071068f, -0.7071068f, 0};  // from high up at +x
  EXPECT_FALSE(source.SunReaches({0, 50, 0}, slanted, 2000)) << "the roof shades it at an angle";
}

// While a world renderer draws, the fog block starts from the loaded world's own fog (the
// world pass hands the snapshot's fog to the renderer every frame, so a block without it
// would switch the world's fog off), and the texture pan is the engine client's pan 0 as
// scale x, scale z, offset x, offset z.
TEST(ClientWorldSnapshotSourceTest, FogOfTheLoadedWorldAndTheGamesTexturePan) {
  const std::string bytes = drev::test::DemoWorldBytes();
  drev::assets::WorldFile file;
  ASSERT_TRUE(drev::assets::ParseWorldFile(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), file));
  ClientWorldSnapshotSource source;
  source.SetWorldFog(drev::render::ReadWorldFog(file));
  SnapshotFog fog;
  EXPECT_FALSE(source.WorldFog(&fog)) << "no world renderer, no fog block";
  source.SetWorldRendererPresent(true);
  ASSERT_TRUE(source.WorldFog(&fog));
  EXPECT_EQ(fog.enable, 1);
  EXPECT_NEAR(fog.r, 60 / 255.0f, 1e-6f);
  EXPECT_NEAR(fog.g, 66 / 255.0f, 1e-6f);
  EXPECT_NEAR(fog.b, 80 / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(fog.nearZ, 400);
  EXPECT_FLOAT_EQ(fog.farZ, 2600);

  SnapshotTexturePan pan;
  EXPECT_FALSE(source.TexturePan(&pan)) << "no engine client, no pan";
  drev::compat::EngineClient client;
  source.SetEngineClient(&client);
  ASSERT_TRUE(source.TexturePan(&pan));
  EXPECT_EQ(pan.active, 0) << "no pan texture";
  client.SetGlobalPanTexture(0, "Sky/Clouds.dtx");
  client.SetGlobalPanInfo(0, 0.25f, 0.5f, 2.0f, 3.0f);  // offset x, z; scale x, z
  ASSERT_TRUE(source.TexturePan(&pan));
  EXPECT_EQ(pan.active, 1);
  EXPECT_EQ(pan.texture, "Sky/Clouds.dtx");
  const float expected[4] = {2.0f, 3.0f, 0.25f, 0.5f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pan.values[i], expected[i]) << i;
  source.SetEngineClient(nullptr);
}

// Each production asks the game's client shell for the additive screen tint (through the
// host's camera override point), whether its interface shows, whether it is in play (game
// state 1, the HUD's), and the infrared view's two colours.
TEST(ClientWorldSnapshotSourceTest, ShellFactsComeFromTheClientShellHost) {
  struct Shell : IClientShell {
    uint32_t tint = 0, interface = 0, infrared = 0;
    int32_t state = 7;
    uint32_t IsInterfaceVisible() override { return interface; }
    int32_t GetGameState() override { return state; }
    uint32_t GetScreenTint(KRVector* p) override {
      if (tint) *p = {0.25f, 0.0f, 0.5f};
      return tint;
    }
    uint32_t GetIRColors(KRVector* hot, KRVector* cold) override {
      if (!infrared) return 0;
      *hot = {0.5f, 1.5f, 0.75f};
      *cold = {200, 40, 10};
      return 1;
    }
  } shell;
  std::unique_ptr<IEngineClientShell> host(drev::compat::CreateClientShellHost(&shell, nullptr));
  ClientWorldSnapshotSource source;
  ShellFrameFacts facts;
  EXPECT_FALSE(source.ShellFacts(&facts)) << "no host: tint, interface and infrared stay off";
  source.SetShellHost(host.get());
  ASSERT_TRUE(source.ShellFacts(&facts));
  EXPECT_FALSE(facts.tintActive);
  EXPECT_FALSE(facts.interfaceVisible);
  EXPECT_FALSE(facts.playing) << "the menus";
  EXPECT_FALSE(facts.infraredActive);
  shell.tint = shell.interface = shell.infrared = 1;
  shell.state = 1;
  ASSERT_TRUE(source.ShellFacts(&facts));
  EXPECT_TRUE(facts.tintActive);
  EXPECT_FLOAT_EQ(facts.tint[0], 0.25f);
  EXPECT_FLOAT_EQ(facts.tint[2], 0.5f);
  EXPECT_TRUE(facts.interfaceVisible);
  EXPECT_TRUE(facts.playing);
  EXPECT_TRUE(facts.infraredActive);
  EXPECT_FLOAT_EQ(facts.infraredA[1], 1.5f);
  EXPECT_FLOAT_EQ(facts.infraredB[0], 200.0f);
  source.SetShellHost(nullptr);
}

// Key strings that the client world's own animation clock passes reach the game's client
// shell once each, after the production, split into words, with the object's handle and the
// client table current; without a shell nothing is kept for later. (A dead body's "NOISE"
// as its fall ends plays the fall sound of what it lies on.)
TEST(ClientWorldSnapshotSourceTest, KeysTheClientsAnimationPassesReachTheClientShell) {
  drev::compat::ObjectTable server_table, table;
  drev::compat::SetupEngineWorlds(&server_table, &table);
  RenderPools::Clear();
  drev::compat::ModelAsset model;
  drev::compat::ModelAnim fall;
  fall.name = "Fall";
  fall.keyframes = {{0, ""}, {120, "PLAYSOUND  Snd\\Grunt.wav 300"}, {300, ""}, {400, "NOISE"}};
  fall.keyframeCount = static_cast<uint32_t>(fall.keyframes.size());
  fall.length = 400;
  model.animations.push_back(fall);
  const KRVector place{0, 0, -100};
  const KRRotation none;
  const ObjectHandle body = table.Allocate(kSnapModel, "body", &place, &none);
  const ObjectHandle still = table.Allocate(kSnapModel, "still", &place, &none);
  for (ObjectHandle h : {body, still}) {
    drev::compat::KRObject* o = table.Lookup(h);
    ASSERT_NE(o, nullptr);
    o->flags = kEntryVisible;
    o->dims = {10, 10, 10};
    o->model = &model;
    o->modelBound = 1;
    o->mainAnim.looping = 0;
  }
  table.Lookup(still)->mainAnim.playing = 0;

  struct Key {
    ObjectHandle object;
    std::vector<std::string> words;
    bool clientTableCurrent;
  };
  struct Shell : IClientShell {
    std::vector<Key> keys;
    drev::compat::ObjectTable* client = nullptr;
    void OnModelKey(ObjectHandle object, ArgList* args) override {
      Key k{object, {}, drev::compat::GetCurrentTable() == client};
      for (int32_t i = 0; i < args->argc; ++i) k.words.push_back(args->argv[i]);
      keys.push_back(k);
    }
  } shell;
  shell.client = &table;
  std::unique_ptr<IEngineClientShell> host(drev::compat::CreateClientShellHost(&shell, nullptr));

  ClientWorldSnapshotSource source;
  SnapshotBuffer buffer;
  SnapshotProducer producer(&buffer);
  ProduceFrame frame;
  frame.frameDelta = 0.05;  // 50 ms a frame
  const auto produce = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      ++frame.frameCounter;
      frame.now += frame.frameDelta;
      producer.Produce(source, frame);
      buffer.TakeLatest();
      source.DeliverModelKeys();
    }
  };
  produce(1);  // without a shell the clock runs and nothing is kept
  EXPECT_EQ(source.PendingModelKeys(), 0u);
  source.SetShellHost(host.get());
  produce(1);
  EXPECT_TRUE(shell.keys.empty()) << "none passed in (50, 100] ms";
  ++frame.frameCounter;
  AllocCounts counts[kAllocTagCount];
  TakeAllocCounts(counts);
  SetAllocStatsEnabledForTest(true);
  producer.Produce(source, frame);
  SetAllocStatsEnabledForTest(false);
  TakeAllocCounts(counts);
  EXPECT_EQ(counts[kAllocProduce].allocations, 0u) << "the key and its text take a record made ahead";
  EXPECT_EQ(source.PendingModelKeys(), 1u);
  EXPECT_TRUE(shell.keys.empty()) << "nothing reaches the shell while the production walks the objects";
  {
    drev::compat::CurrentTableScope scope(&server_table);
    source.DeliverModelKeys();
  }
  ASSERT_EQ(shell.keys.size(), 1u);
  EXPECT_EQ(shell.keys[0].object, body);
  EXPECT_EQ(shell.keys[0].words, (std::vector<std::string>{"PLAYSOUND", "Snd\\Grunt.wav", "300"}));
  EXPECT_TRUE(shell.keys[0].clientTableCurrent);
  produce(5);  // the fall ends at 400 ms
  ASSERT_EQ(shell.keys.size(), 2u);
  EXPECT_EQ(shell.keys[1].object, body);
  EXPECT_EQ(shell.keys[1].words, (std::vector<std::string>{"NOISE"}));
  // The object's own state has ended too (as the server's replicated state says): no more.
  table.Lookup(body)->mainAnim.playing = 0;
  table.Lookup(body)->mainAnim.finished = 1;
  produce(5);
  EXPECT_EQ(shell.keys.size(), 2u);
  EXPECT_EQ(source.PendingModelKeys(), 0u);

  source.SetShellHost(nullptr);
  drev::compat::SetupEngineWorlds(nullptr, nullptr);
  RenderPools::Clear();
}

// The load request of a client object in a snapshot, null when it has none.
const ModelLoadRequest* RequestOf(const RenderSnapshot& s, ObjectHandle h) {
  for (const ModelLoadRequest& r : s.loadRequests)
    if (r.handle == h) return &r;
  return nullptr;
}

// What a file change (the replication's, or the game's SetObjectFilenames) leaves the object
// and the render side: a new name, no model, counted, and the renderer's reset queued.
void ChangeFile(drev::compat::KRObject* o, ObjectHandle h, const char* file) {
  o->fileName = file;
  o->model = nullptr;
  o->modelBound = 0;
  ++o->fileChanges;
  RenderPools::QueueReset(h);
}

// A dead body made while the drawing side is deep in a long frame (on a loaded machine one
// takes seconds) and answers no load request: its model still comes from the model service
// (which the server's objects of that file have made read it) on its first production in
// view, so its fall plays and the key at the fall's end (the thud's "NOISE") reaches the
// client shell. Its request goes on until the render side answers with the model it built
// the renderer from; a new file is asked for again and bound at once, and an answer to the
// old file's request that comes after the change binds nothing. A file nobody can read, and
// one the model service has not read yet (never read on the main thread), stay asked for and
// bind nothing.
TEST(ClientWorldSnapshotSourceTest, AModelAnimatesBeforeTheRenderSideAnswersItsRequest) {
  RenderPools::Clear();
  drev::test::ModelScene scene;
  drev::test::ModelFileSpec spec = drev::test::HumanoidModel();
  spec.animations.push_back({"Fall", {16, 32, 16}, 0, {{0, ""}, {200, ""}, {400, "NOISE"}}, {}, {}});
  const uint32_t fall = static_cast<uint32_t>(spec.animations.size() - 1);
  scene.AddFile("Chars/Models/Sentry.abc", spec);
  scene.AddFile("Chars/Models/SentryBurnt.abc", spec);
  scene.AddFile("Chars/Models/Unread.abc", spec);
  scene.UseClient();
  ObjectHandle body = 0, lost = 0, unread_handle = 0;
  drev::compat::KRObject* o = scene.AddModel("Chars\\Models\\Sentry.abc", {0, 0, -100}, false, &body);
  drev::compat::KRObject* nowhere = scene.AddModel("Chars\\Models\\Nowhere.abc", {20, 0, -100}, false, &lost);
  drev::compat::KRObject* unread =
      scene.AddModel("Chars\\Models\\Unread.abc", {-20, 0, -100}, false, &unread_handle);
  ASSERT_TRUE(o && nowhere && unread);
  for (drev::compat::KRObject* x : {o, nowhere, unread}) {
    x->flags = kEntryVisible;
    x->dims = {10, 10, 10};
  }
  o->mainAnim.animation = fall;
  o->mainAnim.playing = 1;
  o->mainAnim.looping = 0;
  scene.UseServer();
  for (const char* file : {"Chars\\Models\\Sentry.abc", "Chars\\Models\\SentryBurnt.abc"})
    ASSERT_NE(drev::compat::GetObjectModel(scene.AddModel(file, {0, 0, 500})), nullptr) << file;

  struct Shell : IClientShell {
    std::vector<std::pair<ObjectHandle, std::string>> keys;
    void OnModelKey(ObjectHandle object, ArgList* args) override {
      keys.emplace_back(object, args->argc > 0 ? args->argv[0] : "");
    }
  } shell;
  std::unique_ptr<IEngineClientShell> host(drev::compat::CreateClientShellHost(&shell, nullptr));
  ClientWorldSnapshotSource source;
  source.SetShellHost(host.get());
  SnapshotBuffer buffer;
  SnapshotProducer producer(&buffer);
  ProduceFrame frame;
  frame.frameDelta = 0.05;
  const auto produce = [&]() -> const RenderSnapshot& {
    ++frame.frameCounter;
    frame.now += frame.frameDelta;
    producer.Produce(source, frame);
    buffer.TakeLatest();
    source.DeliverModelKeys();
    return buffer.ReadSlot();
  };
  const auto asked = [](const RenderSnapshot& s, ObjectHandle h) { return RequestOf(s, h) != nullptr; };

  uint64_t sentry_key = 0;
  for (int i = 0; i < 12 && shell.keys.empty(); ++i) {
    const RenderSnapshot& s = produce();
    const ModelLoadRequest* r = RequestOf(s, body);
    ASSERT_NE(r, nullptr) << "production " << i << ": the renderer is still wanted";
    sentry_key = r->fileKey;
    EXPECT_TRUE(asked(s, lost)) << "production " << i;
    EXPECT_TRUE(asked(s, unread_handle)) << "production " << i;
  }
  ASSERT_EQ(shell.keys.size(), 1u) << "the fall's end in 12 productions of 50 ms, with no answer from the render side";
  EXPECT_EQ(shell.keys[0], std::make_pair(body, std::string("NOISE")));
  EXPECT_EQ(nowhere->modelBound, 0);
  EXPECT_EQ(unread->modelBound, 0) << "its file is left for the render side to read";
  EXPECT_EQ(unread->model, nullptr);

  drev::compat::ModelAsset drawn;
  ASSERT_TRUE(drev::compat::LoadModelFile(scene.Files(), "Chars/Models/Sentry.abc", drawn));
  producer.PostModelLoadResult({body, &drawn, sentry_key});
  const RenderSnapshot& answered = produce();
  EXPECT_FALSE(asked(answered, body)) << "answered";
  EXPECT_EQ(o->model, &drawn) << "the renderer's own model";
  EXPECT_TRUE(asked(answered, lost));
  EXPECT_EQ(shell.keys.size(), 1u) << "the ended fall passes nothing again";

  // A new file, as the replication's file change leaves the object; then the render side's
  // answer to a request made before the change (the old file's) comes, and binds nothing.
  ChangeFile(o, body, "Chars\\Models\\SentryBurnt.abc");
  const ModelLoadRequest* burnt_request = RequestOf(produce(), body);
  ASSERT_NE(burnt_request, nullptr);
  const uint64_t burnt_key = burnt_request->fileKey;
  EXPECT_NE(burnt_key, sentry_key);
  const drev::compat::ModelAsset* mine = o->model;
  EXPECT_NE(mine, nullptr);
  EXPECT_NE(mine, &drawn);
  producer.PostModelLoadResult({body, &drawn, sentry_key});
  EXPECT_TRUE(asked(produce(), body)) << "the new file is still asked for";
  EXPECT_EQ(o->model, mine) << "not the old file's model";
  drev::compat::ModelAsset burnt;
  ASSERT_TRUE(drev::compat::LoadModelFile(scene.Files(), "Chars/Models/SentryBurnt.abc", burnt));
  producer.PostModelLoadResult({body, &burnt, burnt_key});
  EXPECT_FALSE(asked(produce(), body));
  EXPECT_EQ(o->model, &burnt);
  EXPECT_TRUE(asked(produce(), unread_handle)) << "still waiting for the render side";
  EXPECT_EQ(unread->model, nullptr);

  source.SetShellHost(nullptr);
  RenderPools::Clear();
}

// A view frustum from a place, turned about the vertical by `yaw_degrees` (0 looks along +z),
// as the world pass builds a camera's.
Frustum FrustumLooking(float yaw_degrees) {
  const float half = yaw_degrees * 3.14159265f / 360.0f;
  const float p[3] = {0, 0, 0};
  const drev::render::Mat4 view = drev::render::Mat4CameraView(p, 0, std::sin(half), 0, std::cos(half));
  const drev::render::Mat4 projection = drev::render::Mat4Perspective(3.14159265f / 2, 1.0f, 1.0f, 100000.0f);
  Frustum out;
  FrustumFromMatrix(out, drev::render::Mat4Multiply(projection.data(), view.data()).data());
  return out;
}

// The drawing side publishes the frusta of the frame it drew last, which on a loaded machine
// is seconds old when the player turns: the production's own views count as well (the flat
// camera, or the headset's eyes as the VR steps know them, never the headset's camera, which
// the head turns away from), so a body the player has just turned to is given its model and
// falls at once; one outside both views waits for a view of it, as before. No production
// allocates for it.
TEST(ClientWorldSnapshotSourceTest, AModelInTheFramesOwnViewAnimatesWhileTheDrawnFrameLooksAway) {
  constexpr float kNone = -1;
  struct Case {
    const char* label;
    bool headset;
    float camera, eyes, drawn;  // yaws in degrees; eyes kNone: the VR steps know none
    bool seen;
    float body = 180;  // the yaw the body lies at, 300 units from the origin
  };
  // The body lies behind the origin (at -z) unless set at another yaw: a yaw of 180 faces it;
  // one at its side tells a camera turned the right way from one turned the other.
  const Case cases[] = {
      {"the flat camera turned to it", false, 180, kNone, 0, true},
      {"the drawn frame still shows it", false, 0, kNone, 180, true},
      {"the flat camera and the drawn frame look away", false, 0, kNone, 0, false},
      {"the flat camera turned a quarter to the body at its side", false, 90, kNone, 0, true, 90},
      {"the flat camera turned a quarter the other way", false, -90, kNone, 0, false, 90},
      {"the eyes turned to it", true, 0, 180, 0, true},
      {"the headset's camera faces it, the eyes look away", true, 180, 0, 0, false},
      {"the eyes are not known yet", true, 180, kNone, 0, false},
  };
  struct Eyes : SnapshotVrSteps {
    float yaw = kNone;
    void UpdateBody(const ProduceFrame&) override {}
    void FillSlot(RenderSnapshot&) override {}
    void FinishEntry(RenderSnapshotEntry&, RenderSnapshot&) override {}
    void AfterEntries(RenderSnapshot&) override {}
    int CurrentViewFrusta(const RenderSnapshot&, Frustum* out, int room) override {
      if (yaw == kNone || room < 2) return 0;
      out[0] = out[1] = FrustumLooking(yaw);
      return 2;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RenderPools::Clear();
    drev::test::ModelScene scene;
    drev::test::ModelFileSpec spec = drev::test::HumanoidModel();
    spec.animations.push_back({"Fall", {16, 32, 16}, 0, {{0, ""}, {400, ""}}, {}, {}});
    const uint32_t fall = static_cast<uint32_t>(spec.animations.size() - 1);
    scene.AddFile("Chars/Models/Sentry.abc", spec);
    scene.UseClient();
    ObjectHandle body = 0;
    const float body_yaw = c.body * 3.14159265f / 180.0f;
    drev::compat::KRObject* o = scene.AddModel("Chars\\Models\\Sentry.abc",
                                               {300 * std::sin(body_yaw), 0, 300 * std::cos(body_yaw)}, false, &body);
    ASSERT_TRUE(o);
    o->flags = kEntryVisible;
    o->dims = {10, 10, 10};
    o->mainAnim.animation = fall;
    o->mainAnim.playing = 1;
    o->mainAnim.looping = 0;
    scene.UseServer();
    ASSERT_NE(drev::compat::GetObjectModel(scene.AddModel("Chars\\Models\\Sentry.abc", {0, 0, 500})), nullptr);

    ClientWorldSnapshotSource source;
    SnapshotBuffer buffer;
    SnapshotProducer producer(&buffer);
    Eyes eyes;
    eyes.yaw = c.eyes;
    if (c.headset) producer.SetVrSteps(&eyes);
    const Frustum drawn = FrustumLooking(c.drawn);
    producer.PublishViewFrusta(&drawn, 1);
    ProduceFrame frame;
    frame.frameDelta = 0.05;
    frame.vr.active = c.headset;
    frame.cameraRotation = {0, std::sin(c.camera * 3.14159265f / 360.0f), 0, std::cos(c.camera * 3.14159265f / 360.0f)};
    const auto produce = [&]() -> const RenderSnapshot& {
      ++frame.frameCounter;
      frame.now += frame.frameDelta;
      producer.Produce(source, frame);
      buffer.TakeLatest();
      return buffer.ReadSlot();
    };

    EXPECT_EQ(RequestOf(produce(), body) != nullptr, c.seen) << "asked of the render side";
    EXPECT_EQ(o->modelBound, c.seen ? kModelBoundForClient : 0) << "the model service's copy";
    EXPECT_EQ(o->model != nullptr, c.seen);
    produce();
    ++frame.frameCounter;
    frame.now += frame.frameDelta;
    AllocCounts counts[kAllocTagCount];
    TakeAllocCounts(counts);
    SetAllocStatsEnabledForTest(true);
    producer.Produce(source, frame);
    SetAllocStatsEnabledForTest(false);
    TakeAllocCounts(counts);
    EXPECT_EQ(counts[kAllocProduce].allocations, 0u);
    const float clock = RenderPools::GetAnimState(body).animState.timeMs;
    if (c.seen) {
      EXPECT_GT(clock, 0.0f) << "the fall's clock runs";
    } else {
      EXPECT_EQ(clock, 0.0f) << "the fall waits for a view of the body";
    }
    producer.SetVrSteps(nullptr);
  }
  RenderPools::Clear();
}

// The render side's answer to a request made before the object's file changed, drained after
// the change (away, or away and back to the same name, between two productions): the render
// side applies the change's resets after making that answer, so an answer that binds leaves
// the object with no renderer and no request, never drawn again. It binds nothing; the
// current file is asked for and the answer to that request binds.
TEST(ClientWorldSnapshotSourceTest, AnAnswerToAnEarlierFileBindsNothing) {
  struct Case {
    const char* label;
    std::vector<const char*> files;
  };
  const Case cases[] = {
      {"away", {"Chars\\Models\\SentryBurnt.abc"}},
      {"away and back", {"Chars\\Models\\SentryBurnt.abc", "Chars\\Models\\Sentry.abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RenderPools::Clear();
    drev::test::ModelScene scene;
    drev::test::ModelFileSpec spec = drev::test::HumanoidModel();
    scene.AddFile("Chars/Models/Sentry.abc", spec);
    scene.AddFile("Chars/Models/SentryBurnt.abc", spec);
    scene.UseClient();
    ObjectHandle body = 0;
    drev::compat::KRObject* o = scene.AddModel("Chars\\Models\\Sentry.abc", {0, 0, -100}, false, &body);
    ASSERT_TRUE(o);
    o->flags = kEntryVisible;
    o->dims = {10, 10, 10};
    scene.UseServer();
    ClientWorldSnapshotSource source;
    SnapshotBuffer buffer;
    SnapshotProducer producer(&buffer);
    ProduceFrame frame;
    frame.frameDelta = 0.05;
    const auto produce = [&]() -> const RenderSnapshot& {
      ++frame.frameCounter;
      frame.now += frame.frameDelta;
      producer.Produce(source, frame);
      buffer.TakeLatest();
      return buffer.ReadSlot();
    };

    const ModelLoadRequest* first = RequestOf(produce(), body);
    ASSERT_NE(first, nullptr);
    const uint64_t first_key = first->fileKey;
    RenderPools::ApplyQueuedResets();  // the render side takes that snapshot: resets, then the request
    static int fake_renderer;
    RenderPools::GetRenderState(body).modelRenderer = &fake_renderer;
    drev::compat::ModelAsset drawn;
    ASSERT_TRUE(drev::compat::LoadModelFile(scene.Files(), "Chars/Models/Sentry.abc", drawn));
    producer.PostModelLoadResult({body, &drawn, first_key});
    for (const char* f : c.files) ChangeFile(o, body, f);
    produce();
    RenderPools::ApplyQueuedResets();  // the render side's next snapshot
    ASSERT_EQ(RenderPools::GetRenderState(body).modelRenderer, nullptr);
    const ModelLoadRequest* again = RequestOf(produce(), body);
    ASSERT_NE(again, nullptr) << "no renderer and no request (modelBound=" << int(o->modelBound) << ")";
    EXPECT_EQ(again->model, c.files.back());
    EXPECT_NE(again->fileKey, first_key);
    EXPECT_NE(o->model, &drawn) << "not the answer to the earlier request";

    producer.PostModelLoadResult({body, &drawn, again->fileKey});
    EXPECT_EQ(RequestOf(produce(), body), nullptr) << "answered";
    EXPECT_EQ(o->model, &drawn);
  }
  RenderPools::Clear();
}

// A socket 50 units above the object's origin, turning with it.
bool SocketAboveTheOrigin(drev::compat::KRObject* object, const char*, KRTransform& out) {
  out.pos = object->position + QuatRotate(object->rotation, KRVector{0, 50, 0});
  out.rot = object->rotation;
  return true;
}

// One table as both worlds, with every socket 50 units above its object's origin, for the
// scope of a test.
struct SocketAboveTheOriginWorld {
  drev::compat::ObjectTable table;
  drev::compat::EngineHooks& hooks = drev::compat::GetEngineHooks();
  const decltype(drev::compat::EngineHooks::socketTransform) saved_hook = hooks.socketTransform;
  SocketAboveTheOriginWorld() {
    drev::compat::SetupEngineWorlds(&table, &table);
    hooks.socketTransform = &SocketAboveTheOrigin;
  }
  ~SocketAboveTheOriginWorld() {
    hooks.socketTransform = saved_hook;
    drev::compat::SetupEngineWorlds(nullptr, nullptr);
  }
  // A drawn parent with the model and a drawn child beside it, both with small boxes.
  struct Pair {
    ObjectHandle parent_handle, child_handle;
    drev::compat::KRObject *parent, *child;
  };
  Pair MakePair(const char* parent_name, const KRVector& at, const char* child_name, const KRVector& away,
                const drev::compat::ModelAsset& model) {
    const KRRotation none;
    Pair p;
    p.parent_handle = table.Allocate(kSnapModel, parent_name, &at, &none);
    p.child_handle = table.Allocate(kSnapModel, child_name, &away, &none);
    p.parent = table.Lookup(p.parent_handle);
    p.child = table.Lookup(p.child_handle);
    if (p.parent && p.child) {
      p.parent->flags = p.child->flags = kEntryVisible;
      p.parent->dims = p.child->dims = {10, 10, 10};
      p.parent->model = &model;
    }
    return p;
  }
};

// An attachment's previous pose follows its parent's previous pose (not wherever the child
// was last frame, before it was picked up), and the parent counts as in view by its whole
// model, not its small collision box.
TEST(ClientWorldSnapshotSourceTest, AttachmentsFollowTheParentsPreviousPoseAndWholeModel) {
  SocketAboveTheOriginWorld world;
  RenderPools::Clear();

  drev::compat::ModelAsset model;  // a long model: its bounds reach far beyond its box
  model.hasBounds = true;
  model.boundsMin = {-400, -400, -400};
  model.boundsMax = {400, 400, 400};
  const auto [parent_handle, child_handle, parent, child] =
      world.MakePair("porter", KRVector{0, 0, -100}, "crate", KRVector{500, 0, -100}, model);
  ASSERT_TRUE(parent && child);

  ClientWorldSnapshotSource source;
  SnapshotBuffer buffer;
  SnapshotProducer producer(&buffer);
  ProduceFrame frame;
  const auto produce = [&, child_handle = child_handle]() -> const RenderSnapshotEntry* {
    ++frame.frameCounter;
    frame.now += 1.0 / 60;
    producer.Produce(source, frame);
    buffer.TakeLatest();
    for (const RenderSnapshotEntry& e : buffer.ReadSlot().entries)
      if (e.handle == child_handle) return &e;
    return nullptr;
  };
  ASSERT_NE(produce(), nullptr);  // the child on its own, 500 units away

  // Picked up: the parent moves 30 units and turns a quarter about y in the same frame.
  parent->attachments.push_back({child, "Hand", {}, {}});
  parent->position = {30, 0, -100};
  parent->rotation = {0, 0.70710677f, 0, 0.70710677f};
  const RenderSnapshotEntry* e = produce();
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(e->position.x, 30, 1e-3f);
  EXPECT_NEAR(e->position.y, 50, 1e-3f);
  EXPECT_NEAR(e->previousPosition.x, 0, 1e-3f) << "where the socket was on the parent's previous pose";
  EXPECT_NEAR(e->previousPosition.y, 50, 1e-3f);
  EXPECT_NEAR(e->previousPosition.z, -100, 1e-3f);
  EXPECT_NEAR(std::fabs(e->previousRotation.w), 1, 1e-4f) << "the parent's previous turn";

  // Looking down -z from the origin with the parent behind the camera: its collision box is
  // out of view, its model reaches into it, so the child is still placed on the socket.
  const float n = 1.0f, f = 100000.0f;
  const float vp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
  Frustum forward;
  FrustumFromMatrix(forward, vp);
  producer.PublishViewFrusta(&forward, 1);
  parent->position = {0, 0, 300};
  e = produce();
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(e->position.z, 300, 1e-3f);
  EXPECT_NEAR(e->position.y, 50, 1e-3f);

  parent->attachments.clear();
  RenderPools::Clear();
}

// A parent whose clock runs because the frame's own camera has turned to it, while the drawn
// frame still looks away, carries its attachments on its sockets too: a gun stays in the
// hand of a body that falls; one out of both views is left where it was.
TEST(ClientWorldSnapshotSourceTest, AttachmentsFollowAParentInTheFramesOwnView) {
  struct Case {
    const char* label;
    float camera, drawn;  // yaws in degrees: the parent lies behind the origin, 180 faces it
    bool placed;
  };
  const Case cases[] = {
      {"the drawn frame shows the parent", 0, 180, true},
      {"the frame's own camera turned to it", 180, 0, true},
      {"both look away", 0, 0, false},
  };
  SocketAboveTheOriginWorld world;
  drev::compat::ObjectTable& table = world.table;
  drev::compat::ModelAsset model;
  model.hasBounds = true;
  model.boundsMin = {-20, -20, -20};
  model.boundsMax = {20, 20, 20};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RenderPools::Clear();
    const KRVector away{400, 0, 300};
    const auto [parent_handle, child_handle, parent, child] =
        world.MakePair("bearer", KRVector{0, 0, -300}, "rifle", away, model);
    ASSERT_TRUE(parent && child);
    parent->attachments.push_back({child, "Hand", {}, {}});

    ClientWorldSnapshotSource source;
    SnapshotBuffer buffer;
    SnapshotProducer producer(&buffer);
    const Frustum drawn = FrustumLooking(c.drawn);
    producer.PublishViewFrusta(&drawn, 1);
    ProduceFrame frame;
    frame.frameCounter = 1;
    frame.now = 1.0;
    frame.cameraRotation = {0, std::sin(c.camera * 3.14159265f / 360.0f), 0, std::cos(c.camera * 3.14159265f / 360.0f)};
    producer.Produce(source, frame);
    buffer.TakeLatest();
    const RenderSnapshotEntry* e = nullptr;
    for (const RenderSnapshotEntry& entry : buffer.ReadSlot().entries)
      if (entry.handle == child_handle) e = &entry;
    ASSERT_NE(e, nullptr);
    const KRVector expected = c.placed ? KRVector{0, 50, -300} : away;
    EXPECT_NEAR(e->position.x, expected.x, 1e-3f);
    EXPECT_NEAR(e->position.y, expected.y, 1e-3f);
    EXPECT_NEAR(e->position.z, expected.z, 1e-3f);

    parent->attachments.clear();
    table.Clear();
  }
  RenderPools::Clear();
}

}  // namespace
}  // namespace drev::engine
