// World loading, sky list, server tick and message routing of the engine server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/base/alloc_stats.h"
#include "app/base/log.h"
#include "engine/assets/light_anim_registry.h"
#include "engine/assets/world_file.h"
#include "engine/server/client_message_queue.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/hstring.h"
#include "engine/server/interface/iclient_shell.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/message_buffer.h"
#include "engine/server/obj_rep.h"
#include "engine/server/server_console.h"
#include "engine/server/server_tick.h"
#include "engine/server/world_load.h"
#include "game/drev/server/server_class_registry.h"
#include "game/drev/server/server_globals.h"
#include "support/alloc_counting.h"
#include "support/assets/dtx_writer.h"
#include "support/assets/world_writer.h"
#include "support/temp_dir.h"

namespace drev::compat {
namespace {

std::map<ObjectHandle, int>& Updates() {
  static std::map<ObjectHandle, int> m;
  return m;
}
std::vector<std::pair<ObjectHandle, ObjectHandle>>& Touches() {
  static std::vector<std::pair<ObjectHandle, ObjectHandle>> t;
  return t;
}
// What a touched object does on a touch notice (nothing when unset).
std::function<void(ObjectHandle self, ObjectHandle other)>& TouchReaction() {
  static std::function<void(ObjectHandle, ObjectHandle)> f;
  return f;
}
std::vector<std::string>& ObjectMessages() {
  static std::vector<std::string> m;
  return m;
}

class Actor : public BaseClass {
 public:
  Actor() : BaseClass(OT_MODEL) {}
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    uint32_t r = BaseClass::HandleEngineMessage(id, data, argument);
    if (id == MID_INITIALUPDATE) {
      KRObject* o = LookupObject(GetHandle());
      if (o && o->name == "faller") {
        o->position.y = 50;
        o->dims = {10, 10, 10};
      }
      if (o && o->name == "late") {
        o->position.y = 99.5f;
        o->dims = {10, 10, 10};
      }
    } else if (id == MID_UPDATE) {
      ++Updates()[GetHandle()];
    } else if (id == MID_TOUCHNOTIFY) {
      Touches().push_back({GetHandle(), static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(data))});
      if (TouchReaction()) TouchReaction()(GetHandle(), static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(data)));
    }
    return r;
  }
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override {
    ObjectMessages().push_back(std::to_string(id) + ":" + std::to_string(msg->ReadU32()));
    return BaseClass::HandleObjectMessage(sender, id, msg);
  }
};

#define TEST_CLASS(var, name, parent, flags)                                                                  \
  const ServerClassRecord var = {name, parent, flags, &ServerClassOps<Actor>::Construct,                      \
                                 &ServerClassOps<Actor>::Destruct, nullptr, 0, nullptr, sizeof(Actor)}
TEST_CLASS(kCrate, "Crate", &BaseClass_ClassRecord, 0);
TEST_CLASS(kWorldProperties, "WorldProperties", &BaseClass_ClassRecord, 0);
TEST_CLASS(kSkyPointer, "SkyPointer", &BaseClass_ClassRecord, 0);
TEST_CLASS(kSkyOnly, "SkyOnly", &BaseClass_ClassRecord, ClassFlagSkyLoad);
TEST_CLASS(kCAI, "CAI", &BaseClass_ClassRecord, 0);
TEST_CLASS(kPlayer, "CPlayerObj", &BaseClass_ClassRecord, 0);
TEST_CLASS(kCharacter, "CCharacter", &BaseClass_ClassRecord, 0);
TEST_CLASS(kCamera, "Camera", &BaseClass_ClassRecord, 0);
TEST_CLASS(kBody, "Body", &BaseClass_ClassRecord, 0);
TEST_CLASS(kProjectile, "CProjectile", &BaseClass_ClassRecord, 0);

const ServerClassRecord* FindClass(const char* name) {
  for (const ServerClassRecord* r :
       {&kCrate, &kWorldProperties, &kSkyPointer, &kSkyOnly, &kCAI, &kPlayer, &kCharacter, &kCamera, &kBody,
        &kProjectile}) {
    if (CompareNoCase(r->name, name) == 0) return r;
  }
  return nullptr;
}
uint32_t CountClasses() { return 10; }

// A floor at y = 80 under every segment query.
class FloorServer : public EngineServer {
 public:
  float floorY = 80;
  uint32_t IntersectSegment(IntersectQuery* q, IntersectInfo* info) override {
    if (q->from.y < floorY) return 0;
    info->point = KRVector{q->from.x, floorY, q->from.z};
    return 1;
  }
};

struct RecordingClientShell : IClientShell {
  std::vector<std::string> events;
  void OnMessage(uint8_t id, IKRMessage* msg) override {
    events.push_back("msg" + std::to_string(id) + ":" + std::to_string(msg->ReadU32()));
  }
  void OnSpecialEffectMessage(ObjectHandle h, IKRMessage* msg) override {
    events.push_back("fx" + std::to_string(h != 0) + ":" + std::to_string(msg->ReadU32()));
  }
  void OnObjectRemove(ObjectHandle) override { events.push_back("rm"); }
};

struct RecordingServerShell : IServerShell {
  std::vector<int> messages;
  int worldLoaded = 0;
  // The files read so far when the world-loading call came.
  const std::vector<std::string>* reads = nullptr;
  std::vector<std::string> readsAtLoading;
  void OnWorldLoading() override {
    if (reads) readsAtLoading = *reads;
  }
  BaseClass* OnClientEnterWorld(ClientRecord*, void*, uint32_t) override { return nullptr; }
  void OnWorldLoaded() override { ++worldLoaded; }
  void OnMessage(ClientRecord*, uint8_t id, IKRMessage*) override { messages.push_back(id); }
};

std::vector<std::string>& Blockers() {
  static std::vector<std::string> b;
  return b;
}

class ServerWorldTest : public ::testing::Test {
 protected:
  ServerWorldTest() {
    SetCurrentTable(&table);
    server.SetClassLookup(&FindClass, &CountClasses);
    server.SetServerShell(&serverShell);
    server.SetSpawnAll(true);
    server.SetFileReader([this](const std::string& path, std::vector<uint8_t>& out) {
      reads.push_back(path);
      auto it = files.find(path);
      if (it == files.end()) return false;
      out.assign(it->second.begin(), it->second.end());
      return true;
    });
    g_pKRServer = &server;
    GetServerWorldHooks() = ServerWorldHooks{};
    GetServerWorldHooks().clearWorldModelBlockers = [] { Blockers().clear(); };
    GetServerWorldHooks().addWorldModelBlocker = [](KRObject* o, const drev::assets::WorldFileModel& m,
                                                    const KRRotation&) { Blockers().push_back(o->name + "/" + m.name); };
    Updates().clear();
    Touches().clear();
    TouchReaction() = nullptr;
    ObjectMessages().clear();
    Blockers().clear();
    ResetReplicationQueues();
    SetGameTime(0);
  }
  ~ServerWorldTest() override {
    server.TeardownWorld();
    g_pKRServer = nullptr;
    GetServerWorldHooks() = ServerWorldHooks{};
    GetEngineWorlds() = EngineWorlds{};
    SetCurrentTable(nullptr);
    ResetReplicationQueues();
    ClientMessageQueue::Instance().SetBarrierPredicate(nullptr);
  }
  void AddWorld(const std::string& name, const std::vector<drev::test::ObjectSpec>& objects) {
    drev::test::WorldSpec w;
    drev::test::ModelSpec physics;
    drev::test::ModelSpec lift;
    lift.name = "Lift";
    lift.polys = {drev::test::PolySpec{}};
    w.models = {physics, lift};
    w.objects = objects;
    std::string bytes = drev::test::WriteWorldV66(w);
    files["WORLDS/" + name + ".dat"] = bytes;
  }
  Actor* Create(const ServerClassRecord* cls, const char* name, KRVector pos = {}) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ocs.pos = pos;
    return static_cast<Actor*>(server.CreateObject(cls, &ocs));
  }
  KRObject* Rec(BaseClass* b) { return LookupObject(b->GetHandle()); }
  Actor* Named(const char* name) {
    for (const ActiveObject& e : server.Active()) {
      KRObject* o = LookupObject(e.handle);
      if (o && o->name == name) return static_cast<Actor*>(e.object);
    }
    return nullptr;
  }

  std::map<std::string, std::string> files;
  std::vector<std::string> reads;
  ObjectTable table;
  FloorServer server;
  RecordingServerShell serverShell;
};

drev::test::ObjectSpec Obj(const char* cls, const char* name, float y = 0, bool moveToFloor = false) {
  drev::test::ObjectSpec o;
  o.class_name = cls;
  o.props.push_back(drev::test::PropString("Name", name));
  o.props.push_back(drev::test::PropVector("Pos", 0, y, 0));
  if (moveToFloor) o.props.push_back(drev::test::PropBool("MoveToFloor", true));
  return o;
}

TEST_F(ServerWorldTest, LoadsAWorldSpawnsObjectsAndSettlesThem) {
  drev::test::ObjectSpec lift = Obj("Crate", "Lift", 5);
  lift.props.push_back(drev::test::PropBool("Visible", true));
  AddWorld("Level1", {Obj("WorldProperties", "wp"), Obj("Crate", "faller", 100, true), Obj("Crate", "late", 100, true),
                      lift, Obj("Unknown", "u1"), Obj("Unknown", "u2")});
  ASSERT_EQ(server.LoadWorld("Worlds\\Level1", 3), KR_OK);
  EXPECT_STREQ(server.GetCurrentWorldName(), "Level1");
  EXPECT_EQ(server.IsWorldLoadPending(), 1);
  EXPECT_EQ(server.Active().size(), 4u);
  ASSERT_NE(Named("Lift"), nullptr);
  EXPECT_TRUE(Rec(Named("Lift"))->flags & FLAG_VISIBLE);
  EXPECT_FLOAT_EQ(Rec(Named("faller"))->position.y, 90.1f);  // settled onto the floor
  EXPECT_FLOAT_EQ(Rec(Named("late"))->position.y, 99.5f);    // within a unit: left alone
  EXPECT_EQ(GetEngineGlobals().worldObject, &EngineServer::MainWorldObject());
  KRVector mn, mx;
  server.GetWorldBox(&mn, &mx);
  EXPECT_EQ(mn.x, -100.0f);

  // World models with a solid flag become blockers of their authored brush.
  Rec(Named("Lift"))->type = OT_WORLDMODEL;
  Rec(Named("Lift"))->flags |= FLAG_SOLID;
  server.RebuildWorldModelBlockers();
  EXPECT_EQ(Blockers(), (std::vector<std::string>{"Lift/Lift"}));

  server.Tick();
  EXPECT_EQ(serverShell.worldLoaded, 1);
  EXPECT_EQ(server.IsWorldLoadPending(), 0);
}

TEST_F(ServerWorldTest, TeardownLeavesNoWorldBehind) {
  std::vector<std::string> names;
  static std::vector<std::string>* told = nullptr;
  told = &names;
  GetServerWorldHooks().worldNameChanged = [](const std::string& n) { told->push_back(n); };
  AddWorld("Level1", {Obj("Crate", "box")});
  ASSERT_EQ(server.LoadWorld("Level1", 3), KR_OK);
  Rec(Named("box"))->type = OT_WORLDMODEL;
  Rec(Named("box"))->flags |= FLAG_SOLID;
  Rec(Named("box"))->name = "Lift";
  server.RebuildWorldModelBlockers();
  ASSERT_FALSE(Blockers().empty());
  ServerConVarStore::Instance().Set("FogR", "0.25");  // pending on this thread

  server.TeardownWorld();
  EXPECT_STREQ(server.GetCurrentWorldName(), "");
  EXPECT_EQ(names, (std::vector<std::string>{"", "Level1", ""}));  // each load tears down first
  EXPECT_TRUE(Blockers().empty());
  EXPECT_EQ(server.World(), nullptr);
  EXPECT_EQ(GetEngineGlobals().worldRecord, nullptr);
  EXPECT_STREQ(ServerConVarStore::Instance().GetStringByName("fogr"), "0.25");
  EXPECT_EQ(server.GetNextObject(0), 0u);
  GetServerWorldHooks().worldNameChanged = nullptr;
}

// Game objects drive the world's animated lightmaps through the interface object; the
// client world load registers the world's light animations.
TEST_F(ServerWorldTest, LightAnimationInterfaceReadsAndWritesTheRegistry) {
  drev::assets::WorldFile world;
  world.light_anims.resize(2);
  world.light_anims[0].name = "hall_flicker";
  world.light_anims[0].frame_count = 4;
  world.light_anims[1].name = "Lobby";
  world.light_anims[1].frame_count = 2;
  drev::assets::LightAnimRegistry::Instance().Rebuild(world);
  IKRLightAnim* anims = server.GetLightAnimInterface();
  ASSERT_NE(anims, nullptr);
  EXPECT_EQ(anims->GetRegistryGeneration(), drev::assets::LightAnimRegistry::Instance().Generation());
  EXPECT_EQ(anims->FindLightAnim("HALL_FLICKER"), 1u);
  EXPECT_EQ(anims->FindLightAnim("lobby"), 2u);
  EXPECT_EQ(anims->FindLightAnim("none"), 0u);
  EXPECT_EQ(anims->FindLightAnim(nullptr), 0u);
  EXPECT_EQ(anims->GetLightAnimBlockCount(1), 4u);
  const int32_t frames[2] = {3, -1};
  ASSERT_TRUE(anims->SetLightAnimInfo(1, frames, 0.5f, 0.25f));
  int32_t got[2] = {7, 7};
  float blend = -1, percent = -1;
  ASSERT_TRUE(anims->GetLightAnimInfo(1, got, &blend, &percent));
  EXPECT_EQ(got[0], 3);
  EXPECT_EQ(got[1], -1);
  EXPECT_NEAR(blend, 0.5f, 1e-4f);
  EXPECT_NEAR(percent, 0.25f, 1e-4f);
  EXPECT_FALSE(anims->GetLightAnimInfo(3, got, &blend, &percent));
  EXPECT_EQ(got[0], 3);  // untouched
  EXPECT_FALSE(anims->SetLightAnimInfo(0, frames, 0, 0));
}

TEST_F(ServerWorldTest, BuriedAIIsLiftedOntoItsSheetAfterAFullLoad) {
  GetServerWorldHooks().unburyFromStaticSheet = [](KRObject* o) {
    if (o->position.y >= 0) return false;
    o->position.y = 12.5f;
    return true;
  };
  AddWorld("Level1", {Obj("CAI", "guard", -20), Obj("Crate", "box", -20)});
  testing::internal::CaptureStdout();
  ASSERT_EQ(server.LoadWorld("Level1", 3), KR_OK);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("  F760 unburied AI 'guard' -> y=12.5"), std::string::npos);
  EXPECT_EQ(Rec(Named("guard"))->position.y, 12.5f);
  EXPECT_EQ(Rec(Named("box"))->position.y, -20.0f);  // only AI objects
}

TEST_F(ServerWorldTest, TextureSurfacesAreCachedBeforeTheShellSeesTheLoad) {
  drev::test::DtxSpec dtx;
  dtx.user_flags = 0x00030001;
  files["Tex/Brick.dtx"] = drev::test::WriteDtx(dtx);
  AddWorld("Tex", {});
  serverShell.reads = &reads;
  ASSERT_EQ(server.LoadWorld("Tex", 1), KR_OK);
  // Both textures of the world model were looked up before the shell's call.
  auto count = [](const std::vector<std::string>& v, const char* name) { return std::count(v.begin(), v.end(), name); };
  EXPECT_EQ(count(serverShell.readsAtLoading, "Tex/Brick.dtx"), 1);
  EXPECT_EQ(count(serverShell.readsAtLoading, "Tex/Sky.dtx"), 1);
  // Later lookups answer from the cache, the missing texture with no flags.
  const size_t before = reads.size();
  const HPOLY brick = server.GetTextureSurfaceCode("Tex/Brick.dtx");
  EXPECT_EQ(server.GetTextureSurfaceCode("Tex/Sky.dtx"), server.GetTextureSurfaceCode("Tex/None.dtx"));
  EXPECT_NE(brick, server.GetTextureSurfaceCode("Tex/None.dtx"));
  EXPECT_EQ(reads.size(), before + 1);  // only the new name was read

  // Without a game server shell the load reads no textures.
  server.SetServerShell(nullptr);
  reads.clear();
  ASSERT_EQ(server.LoadWorld("Tex", 1), KR_OK);
  EXPECT_EQ(reads, (std::vector<std::string>{"WORLDS/Tex.dat"}));
}

TEST_F(ServerWorldTest, SpawnFilterSkyOnlyLoadsAndFailures) {
  AddWorld("Sky", {Obj("WorldProperties", "wp"), Obj("Crate", "c"), Obj("SkyPointer", "sp"), Obj("SkyOnly", "so"),
                   Obj("Unknown", "u")});
  ASSERT_EQ(server.LoadWorld("Sky", 0), KR_OK);  // flags 0: sky classes only
  EXPECT_EQ(server.Active().size(), 2u);
  ASSERT_NE(Named("sp"), nullptr);
  ASSERT_NE(Named("so"), nullptr);

  server.SetSpawnAll(false);
  ASSERT_EQ(server.LoadWorld("Sky", 1), KR_OK);
  EXPECT_EQ(server.Active().size(), 1u);  // only WorldProperties
  ASSERT_NE(Named("wp"), nullptr);

  EXPECT_EQ(server.LoadWorld("Missing", 1), KR_ERROR);
  KRVector mn, mx;
  server.GetWorldBox(&mn, &mx);
  EXPECT_EQ(mn.x, -10000.0f);
  EXPECT_EQ(mx.z, 10000.0f);
  EXPECT_EQ(server.World(), nullptr);
  EXPECT_EQ(server.LoadWorld(nullptr, 1), KR_ERROR);
  // The failed load tore down the world that was waiting for its first tick: nothing is
  // reported as loaded.
  EXPECT_EQ(server.IsWorldLoadPending(), 0);
  server.Tick();
  EXPECT_EQ(serverShell.worldLoaded, 0);
}

// A server whose world did not load is destroyed by its owner: the process's server
// interface must not keep pointing at it, and destroying a server that is not the
// installed one leaves the installed one alone.
TEST_F(ServerWorldTest, DestroyedServerIsNoLongerInstalled) {
  {
    auto failed = std::make_unique<EngineServer>();
    failed->SetClassLookup(nullptr, nullptr);
    failed->SetFileReader([](const std::string&, std::vector<uint8_t>&) { return false; });
    failed->InstallGlobal();
    EXPECT_EQ(failed->LoadWorld("Missing", 0), KR_ERROR);
    ASSERT_EQ(EngineServer::Installed(), failed.get());
  }
  EXPECT_EQ(EngineServer::Installed(), nullptr);

  server.InstallGlobal();
  { EngineServer bystander; }
  EXPECT_EQ(EngineServer::Installed(), &server);
}

TEST_F(ServerWorldTest, UpdatesAreHeldAfterAClientEnteredAnEarlierWorld) {
  AddWorld("A", {Obj("Crate", "c")});
  ASSERT_EQ(server.LoadWorld("A", 1), KR_OK);
  EXPECT_FALSE(server.IsUpdateHeld());
  server.OnClientEnteredWorld();
  ASSERT_EQ(server.LoadWorld("A", 1), KR_OK);
  EXPECT_TRUE(server.IsUpdateHeld());
  Rec(Named("c"))->nextUpdate = 0.001f;
  SetGameTime(1);
  server.Tick();
  EXPECT_EQ(serverShell.worldLoaded, 1);  // the world-loaded call still runs
  EXPECT_TRUE(Updates().empty());
  server.OnClientEnteredWorld();
  server.Tick();
  EXPECT_EQ(Updates().size(), 1u);
}

TEST_F(ServerWorldTest, SkyListOrderLimitAndDefinition) {
  SkyDef def;
  EXPECT_EQ(server.GetSkyDef(&def), KR_NOT_FOUND);
  std::vector<ObjectHandle> h;
  for (int i = 0; i < 31; ++i) h.push_back(Create(&kCrate, "sky")->GetHandle());
  EXPECT_EQ(server.AddObjectToSky(h[0], 3), KR_OK);
  EXPECT_EQ(server.AddObjectToSky(h[1], 1), KR_OK);
  EXPECT_EQ(server.AddObjectToSky(h[2], 2), KR_OK);
  EXPECT_EQ(server.AddObjectToSky(h[2], 5), KR_OK);
  EXPECT_EQ(server.AddObjectToSky(h[2], 2), KR_OK);  // re-added: one entry, new index
  std::vector<std::pair<ObjectHandle, uint32_t>> sky;
  server.GetSkyObjects(sky);
  ASSERT_EQ(sky.size(), 3u);
  EXPECT_EQ(sky[0], (std::pair<ObjectHandle, uint32_t>{h[1], 1}));
  EXPECT_EQ(sky[1], (std::pair<ObjectHandle, uint32_t>{h[2], 2}));
  EXPECT_EQ(sky[2], (std::pair<ObjectHandle, uint32_t>{h[0], 3}));
  for (int i = 3; i < 30; ++i) EXPECT_EQ(server.AddObjectToSky(h[i], 10), KR_OK);
  EXPECT_EQ(server.AddObjectToSky(h[30], 10), KR_ERROR);  // a 31st entry
  EXPECT_EQ(server.AddObjectToSky(0, 1), KR_ERROR);
  EXPECT_EQ(server.RemoveObjectFromSky(h[0]), KR_OK);
  EXPECT_EQ(server.RemoveObjectFromSky(h[0]), KR_NOT_FOUND);
  def.boxMax = {1, 2, 3};
  EXPECT_EQ(server.SetSkyDef(&def), KR_OK);
  SkyDef got;
  EXPECT_EQ(server.GetSkyDef(&got), KR_OK);
  EXPECT_EQ(got.boxMax.y, 2.0f);
  AddWorld("B", {});
  ASSERT_EQ(server.LoadWorld("B", 1), KR_OK);  // a world change forgets the sky
  EXPECT_EQ(server.GetSkyDef(&got), KR_NOT_FOUND);
  server.GetSkyObjects(sky);
  EXPECT_TRUE(sky.empty());
}

TEST_F(ServerWorldTest, AtMost32FirstUpdatesOfAIObjectsPerTickAfterALoad) {
  AddWorld("Empty", {});
  ASSERT_EQ(server.LoadWorld("Empty", 1), KR_OK);
  std::vector<ObjectHandle> ai;
  for (int i = 0; i < 100; ++i) ai.push_back(Create(&kCAI, "ai")->GetHandle());
  Actor* crate = Create(&kCrate, "crate");
  for (ObjectHandle h : ai) LookupObject(h)->nextUpdate = 0.5f;
  Rec(crate)->nextUpdate = 0.5f;
  SetGameTime(1);
  size_t expected[] = {33, 65, 97, 101};
  for (size_t tick = 0; tick < 4; ++tick) {
    server.Tick();
    EXPECT_EQ(Updates().size(), expected[tick]) << tick;
  }
  for (const auto& [h, n] : Updates()) EXPECT_EQ(n, 1);  // not re-armed: exactly one Update
  server.Tick();
  EXPECT_EQ(Updates().size(), 101u);
}

TEST_F(ServerWorldTest, TouchNotifyWhenBoxesMeetFaceToFace) {
  Actor* sensor = Create(&kCrate, "sensor", {0, 0, 0});
  Actor* near = Create(&kCharacter, "near", {20, 0, 0});
  Actor* far = Create(&kCharacter, "far", {-20.001f, 0, 0});
  Rec(sensor)->flags |= FLAG_TOUCH_NOTIFY;
  for (Actor* a : {sensor, near, far}) Rec(a)->dims = {10, 10, 10};
  server.Tick();
  ASSERT_EQ(Touches().size(), 1u);
  EXPECT_EQ(Touches()[0].first, sensor->GetHandle());
  EXPECT_EQ(Touches()[0].second, near->GetHandle());
}

// Two that passed each other between two touch passes touch: a character that came several
// movement steps in one tick through a sensor, a fast dart (touch-notified, 4 units wide)
// through a thin character, the two coming at each other; one teleported across, one gone
// further than 512 units, or a dart trailing its target do not.
TEST_F(ServerWorldTest, TouchNotifyForWhatPassedThroughSinceTheLastTick) {
  struct Case {
    const char* what;
    KRVector sensorDims, sensorFrom, sensorTo;
    KRVector runnerDims, runnerFrom, runnerTo;
    bool teleported;
    size_t touches;
  };
  const KRVector trigger{10, 10, 24}, runner{10, 10, 10}, dart{2, 2, 2}, thin{2, 40, 12};
  const Case cases[] = {
      {"runner straight through", trigger, {0, 0, 0}, {0, 0, 0}, runner, {-100, 0, 5}, {100, 0, 5}, false, 1},
      {"runner beside it", trigger, {0, 0, 0}, {0, 0, 0}, runner, {-100, 0, 50}, {100, 0, 50}, false, 0},
      {"runner teleported across", trigger, {0, 0, 0}, {0, 0, 0}, runner, {-100, 0, 5}, {100, 0, 5}, true, 0},
      {"runner too far for a way", trigger, {0, 0, 0}, {0, 0, 0}, runner, {-400, 0, 5}, {400, 0, 5}, false, 0},
      {"dart through a thin target", dart, {-150, 0, 3}, {150, 0, 3}, thin, {0, 0, 0}, {0, 0, 0}, false, 1},
      {"dart past it", dart, {-150, 0, 30}, {150, 0, 30}, thin, {0, 0, 0}, {0, 0, 0}, false, 0},
      {"dart trailing the target by 10", dart, {-160, 0, 0}, {140, 0, 0}, thin, {-150, 0, 0}, {150, 0, 0}, false, 0},
      {"dart and target passing", dart, {-60, 0, 0}, {60, 0, 0}, thin, {30, 0, 0}, {-30, 0, 0}, false, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    Actor* sensor = Create(&kCrate, ("sensor" + std::to_string(n)).c_str(), c.sensorFrom);
    Rec(sensor)->flags |= FLAG_TOUCH_NOTIFY;
    Rec(sensor)->dims = c.sensorDims;
    Actor* mover = Create(&kCharacter, ("runner" + std::to_string(n++)).c_str(), c.runnerFrom);
    Rec(mover)->dims = c.runnerDims;
    server.Tick();
    Touches().clear();
    Rec(sensor)->position = c.sensorTo;
    Rec(mover)->position = c.runnerTo;
    if (c.teleported) ++Rec(mover)->teleportSerial;
    server.Tick();
    EXPECT_EQ(Touches().size(), c.touches) << c.what;
    server.RemoveObject(sensor->GetHandle());
    server.RemoveObject(mover->GetHandle());
    server.Tick();
    table.FlushRemovals();
    Touches().clear();
  }
}

// A toucher or touchable whose place or size went non-finite (a damaged restore, a NaN from
// a bad step) touches nothing, in the tick it went so and after: every slab comparison with a
// NaN is false, which once let such a way pass through every box in the room.
TEST_F(ServerWorldTest, NonFinitePlacesAndSizesTouchNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    bool onSensor;  // the bad value goes to the touch-notified sensor, else to the characters
    KRVector position, dims;
  };
  const KRVector box{10, 10, 10};
  const Case cases[] = {
      {"sensor at NaN", true, {nan, 0, 0}, box},
      {"sensor at NaN height", true, {0, nan, 0}, box},
      {"sensor at infinity", true, {inf, 0, 0}, box},
      {"sensor of NaN size", true, {0, 300, 0}, {nan, 10, 10}},
      {"characters at NaN", false, {nan, nan, nan}, box},
      {"characters of NaN size", false, {300, 0, 0}, {10, nan, 10}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = std::to_string(n++);
    Actor* sensor = Create(&kCrate, ("sensor" + id).c_str(), {0, 300, 0});
    Rec(sensor)->flags |= FLAG_TOUCH_NOTIFY;
    Rec(sensor)->dims = box;
    std::vector<Actor*> around;  // spread over the room, none of them near the sensor
    for (int k = 0; k < 6; ++k) {
      around.push_back(Create(&kCharacter, ("item" + id + "_" + std::to_string(k)).c_str(),
                              {-500.0f + 200.0f * k, 0, 100.0f * (k % 3)}));
      Rec(around.back())->dims = box;
    }
    server.Tick();
    ASSERT_TRUE(Touches().empty());
    for (Actor* a : c.onSensor ? std::vector<Actor*>{sensor} : around) {
      Rec(a)->position = c.position;
      Rec(a)->dims = c.dims;
    }
    for (int tick = 0; tick < 2; ++tick) {
      server.Tick();
      EXPECT_TRUE(Touches().empty()) << "tick " << tick << ": " << Touches().size() << " touches";
    }
    server.RemoveObject(sensor->GetHandle());
    for (Actor* a : around) server.RemoveObject(a->GetHandle());
    server.Tick();
    table.FlushRemovals();
    Touches().clear();
  }
}

// A notice's handler may move, grow or remove what later touchers of the same pass test,
// through any of the engine's ways: they see it as the handler left it. The first sensor's
// notice acts on the runner beside it; the second sensor, later in the pass, is told of the
// runner only where it then is.
TEST_F(ServerWorldTest, TouchPassSeesWhatAnEarlierNoticeChanged) {
  enum Action { kNone, kTeleportAway, kTeleportToSecond, kGrow, kRemove, kMoveToSecond, kSwingToSecond };
  struct Case {
    const char* what;
    KRVector second;
    Action action;
    size_t secondTouches;
  };
  const Case cases[] = {
      {"left beside both", {15, 0, 0}, kNone, 1},
      {"teleported away from both", {15, 0, 0}, kTeleportAway, 0},
      {"removed", {15, 0, 0}, kRemove, 0},
      {"left, the second far", {500, 0, 0}, kNone, 0},
      {"teleported to the far second", {500, 0, 0}, kTeleportToSecond, 1},
      {"grown to reach the second", {70, 0, 0}, kGrow, 1},
      {"moved to the far second", {500, 0, 0}, kMoveToSecond, 1},
      {"swung to the far second by what it is attached to", {500, 0, 0}, kSwingToSecond, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = std::to_string(n++);
    Actor* first = Create(&kCrate, ("first" + id).c_str(), {0, 0, 0});
    Actor* second = Create(&kCrate, ("second" + id).c_str(), c.second);
    Actor* runner = Create(&kCharacter, ("runner" + id).c_str(), {5, 0, 0});
    // What the runner may hang from: an object midway to the far second, the runner 250 units
    // before it; a half turn swings it 250 beyond.
    Actor* carrier = Create(&kCrate, ("carrier" + id).c_str(), {255, 0, 0});
    for (Actor* a : {first, second, runner}) Rec(a)->dims = {10, 10, 10};
    for (Actor* a : {first, second}) Rec(a)->flags |= FLAG_TOUCH_NOTIFY;
    if (c.action == kSwingToSecond) Rec(carrier)->attachments.push_back({Rec(runner), "", {-250, 0, 0}, {}});
    server.Tick();
    const ObjectHandle firstHandle = first->GetHandle(), runnerHandle = runner->GetHandle();
    const ObjectHandle carrierHandle = carrier->GetHandle();
    TouchReaction() = [&, firstHandle, runnerHandle, carrierHandle](ObjectHandle self, ObjectHandle other) {
      if (self != firstHandle || other != runnerHandle) return;
      const KRVector away{5000, 0, 0}, atSecond{c.second.x + 5, c.second.y, c.second.z}, grown{60, 10, 10};
      const KRRotation halfTurn{0, 1, 0, 0};
      switch (c.action) {
        case kNone: break;
        case kTeleportAway:
          server.TeleportObject(runnerHandle, &away);
          MarkObjectTeleported(runnerHandle);
          break;
        case kTeleportToSecond:
          server.TeleportObject(runnerHandle, &atSecond);
          MarkObjectTeleported(runnerHandle);
          break;
        case kGrow: server.SetObjectDims(runnerHandle, &grown); break;
        case kRemove: server.RemoveObject(runnerHandle); break;
        case kMoveToSecond: server.MoveObject(runnerHandle, &atSecond); break;
        case kSwingToSecond: server.SetObjectRotation(carrierHandle, &halfTurn); break;
      }
    };
    Touches().clear();
    server.Tick();
    TouchReaction() = nullptr;
    size_t secondTouches = 0;
    for (const auto& [toucher, touched] : Touches()) {
      secondTouches += toucher == second->GetHandle() && touched == runnerHandle ? 1 : 0;
    }
    EXPECT_EQ(secondTouches, c.secondTouches) << c.what;
    Rec(carrier)->attachments.clear();
    // By handle: a runner removed in the touch was freed at the end of that tick.
    for (ObjectHandle h : {first->GetHandle(), second->GetHandle(), runnerHandle, carrierHandle}) {
      const KRObject* o = LookupObject(h);
      if (o && !o->removePending) server.RemoveObject(h);
    }
    server.Tick();
    table.FlushRemovals();
    Touches().clear();
  }
}

// A crowd of 40 characters 50 apart along x: each sensor is told of those its box meets, or that
// it passed since the last pass, whatever its place among them and its size, and of no other.
TEST_F(ServerWorldTest, TouchNoticesInACrowdAreThoseOfEveryPairTested) {
  struct Case {
    const char* what;
    KRVector from, to, dims;
    int first, last;  // the crowd's indices told, in the crowd's order (none when first > last)
  };
  const Case cases[] = {
      {"standing on the eighth", {350, 0, 0}, {350, 0, 0}, {10, 10, 10}, 7, 7},
      {"between two, clear of both", {375, 0, 0}, {375, 0, 0}, {10, 10, 10}, 1, 0},
      {"wide over four", {1025, 0, 0}, {1025, 0, 0}, {95, 10, 10}, 19, 22},
      {"past the crowd's end", {2100, 0, 0}, {2100, 0, 0}, {10, 10, 10}, 1, 0},
      {"swept across seven", {100, 0, 0}, {400, 0, 0}, {5, 5, 5}, 2, 8},
      {"swept beside them", {100, 0, 40}, {400, 0, 40}, {5, 5, 5}, 1, 0},
      {"over the first twenty", {-25, 0, 0}, {-25, 0, 0}, {1000, 10, 10}, 0, 19},
      {"over the whole crowd", {975, 0, 0}, {975, 0, 0}, {1000, 10, 10}, 0, 39},
  };
  std::vector<Actor*> crowd;
  for (int i = 0; i < 40; ++i) {
    crowd.push_back(Create(&kCharacter, ("walker" + std::to_string(i)).c_str(), {50.0f * static_cast<float>(i), 0, 0}));
    Rec(crowd.back())->dims = {10, 10, 10};
  }
  int n = 0;
  for (const Case& c : cases) {
    Actor* sensor = Create(&kCrate, ("crowdsensor" + std::to_string(n++)).c_str(), c.from);
    Rec(sensor)->flags |= FLAG_TOUCH_NOTIFY;
    Rec(sensor)->dims = c.dims;
    server.Tick();
    Touches().clear();
    Rec(sensor)->position = c.to;
    server.Tick();
    std::vector<int> told, expected;
    for (const auto& [toucher, other] : Touches()) {
      for (int i = 0; i < 40; ++i) {
        if (toucher == sensor->GetHandle() && other == crowd[i]->GetHandle()) told.push_back(i);
      }
    }
    for (int i = c.first; i <= c.last; ++i) expected.push_back(i);
    EXPECT_EQ(told, expected) << c.what;
    server.RemoveObject(sensor->GetHandle());
    server.Tick();
    table.FlushRemovals();
    Touches().clear();
  }
}

TEST_F(ServerWorldTest, DormantAIWakesWhenThePlayerComesNear) {
  server.SetDormancyEnabled(true);
  Actor* ai = Create(&kCAI, "guard", {2500, 0, 0});
  Actor* player = Create(&kPlayer, "player", {0, 0, 0});
  KRObject* o = Rec(ai);
  o->state = 3;
  o->deactivationDelay = 5;
  o->deactivationDeadline = 5;
  SetGameTime(4);
  server.Tick();
  EXPECT_FALSE(o->dormant);
  SetGameTime(6);
  server.Tick();
  EXPECT_TRUE(o->dormant);
  o->nextUpdate = 0;
  Rec(player)->position.x = 600;  // 1900 units away
  SetGameTime(7);
  server.Tick();
  EXPECT_FALSE(o->dormant);
  EXPECT_FLOAT_EQ(o->deactivationDeadline, 12.0f);
  EXPECT_EQ(Updates()[ai->GetHandle()], 1);  // armed for now by the wake, updated the same tick
}

TEST_F(ServerWorldTest, RemovalsDuringTheTickAreFreedAtItsEnd) {
  Actor* a = Create(&kCrate, "a");
  ObjectHandle h = a->GetHandle();
  server.RemoveObject(h);
  EXPECT_EQ(server.PendingFrees().size(), 1u);
  server.Tick();
  EXPECT_TRUE(server.PendingFrees().empty());
  EXPECT_NE(LookupObject(h), nullptr);  // the record waits for the table's flush
  table.FlushRemovals();
  EXPECT_EQ(LookupObject(h), nullptr);
}

TEST_F(ServerWorldTest, PlayerChangesAreAnnouncedOnce) {
  server.Tick();
  EXPECT_EQ(GetReplicationQueueLength(), 0u);
  Actor* p = Create(&kPlayer, "player");
  server.Tick();
  server.Tick();
  EXPECT_EQ(GetReplicationQueueLength(), 1u);
  ObjectTable client;
  ApplyObjRepMessages(client, nullptr, nullptr);
  EXPECT_EQ(GetEngineWorlds().clientPlayerObject, p->GetHandle());
}

TEST_F(ServerWorldTest, ClientMessagesReachTheServerShellUpToTheBarrier) {
  ClientMessageQueue& q = ClientMessageQueue::Instance();
  q.Clear();
  for (int id : {1, 2, 300, 9}) q.Push(1, id, nullptr, 0);
  q.SetBarrierPredicate([](int32_t id) { return id == 300; });
  server.DeliverClientMessagesBeforeBarrier();
  EXPECT_EQ(serverShell.messages, (std::vector<int>{1, 2}));
  server.DeliverClientMessages();
  EXPECT_EQ(serverShell.messages, (std::vector<int>{1, 2, 44, 9}));  // the id's low byte
}

TEST_F(ServerWorldTest, EffectMessagesReachTheClientShellOncePerObject) {
  RecordingClientShell client;
  server.SetClientShell(&client);
  Actor* a = Create(&kCrate, "lamp");
  IKRMessage* m = server.StartSpecialEffectMessage(a);
  m->WriteU32(1);
  EXPECT_EQ(server.EndMessage2(m, 0), KR_OK);
  m = server.StartSpecialEffectMessage(a);
  m->WriteU32(2);
  EXPECT_EQ(server.EndMessage(m), KR_OK);
  m = server.StartInstantSpecialEffectMessage(nullptr);
  m->WriteU32(3);
  server.EndMessage2(m, 0);
  m = server.StartMessage(nullptr, static_cast<uint8_t>(300));
  m->WriteU32(4);
  server.EndMessage2(m, 0);
  EXPECT_EQ(client.events, (std::vector<std::string>{"fx1:1", "fx0:3", "msg44:4"}));
  EXPECT_EQ(Rec(a)->effectMessage.size(), 4u);
  EXPECT_EQ(Rec(a)->effectMessage[0], 2);  // the stored copy is the latest
  EXPECT_EQ(server.EndMessage2(nullptr, 0), KR_ERROR);
  server.SetClientShell(nullptr);
}

TEST_F(ServerWorldTest, ObjectMessagesWakeAndReachTheRecipient) {
  Actor* sender = Create(&kCrate, "s");
  Actor* target = Create(&kCAI, "t");
  Rec(target)->dormant = 1;
  IKRMessage* m = server.StartMessageToObject(sender, target->GetHandle(), 1000);
  m->WriteU32(7);
  EXPECT_EQ(server.EndMessage2(m, 0), KR_OK);
  EXPECT_FALSE(Rec(target)->dormant);
  MessageBuffer* own = MessageBuffer::CreateWriter();
  own->WriteU32(8);
  EXPECT_EQ(server.SendToObject(own, 1001, sender->GetHandle(), target->GetHandle()), KR_OK);
  EXPECT_EQ(server.SendToObject(own, 1001, sender->GetHandle(), 0), KR_ERROR);
  EXPECT_EQ(ObjectMessages(), (std::vector<std::string>{"1000:7", "1001:8"}));
  uint64_t n = 0;
  EXPECT_NE(own->GetWrittenBytes(&n), nullptr);  // the caller keeps its message
  own->Release();
  m = server.StartMessageToObject(sender, 0, 1000);  // no recipient: dropped, still 0
  EXPECT_EQ(server.EndMessage2(m, 0), KR_OK);
}

// An awake recipient keeps its own schedule, and an ended message's routing is used
// up: ending a message that no start operation made reaches nobody, even after the
// sender of the last object message was freed.
TEST_F(ServerWorldTest, ObjectMessagesLeaveAwakeRecipientsAloneAndRouteOnce) {
  Actor* sender = Create(&kCrate, "s");
  Actor* target = Create(&kCrate, "t");
  Rec(target)->nextUpdate = 0;  // asked for no updates
  SetGameTime(5);
  IKRMessage* m = server.StartMessageToObject(sender, target->GetHandle(), 1000);
  m->WriteU32(7);
  server.EndMessage2(m, 0);
  MessageBuffer* own = MessageBuffer::CreateWriter();
  own->WriteU32(8);
  server.SendToObject(own, 1001, sender->GetHandle(), target->GetHandle());
  own->Release();
  EXPECT_EQ(Rec(target)->nextUpdate, 0.0f);
  EXPECT_EQ(Rec(target)->deactivationDeadline, 0.0f);

  server.RemoveObject(sender->GetHandle());
  server.FlushPendingFrees();
  MessageBuffer* stray = MessageBuffer::CreateWriter();
  stray->WriteU32(9);
  EXPECT_EQ(server.EndMessage2(stray, 0), KR_OK);
  EXPECT_EQ(ObjectMessages(), (std::vector<std::string>{"1000:7", "1001:8"}));
}

// Split worlds: routed messages become replication records that the drain hands to
// the client shell through the engine server's sink, after creations and updates.
TEST_F(ServerWorldTest, SplitWorldsRouteThroughReplication) {
  ObjectTable client;
  SetupEngineWorlds(&table, &client);
  SetCurrentTable(&table);
  EnableReplication(table);
  RecordingClientShell shell;
  server.SetClientShell(&shell);
  Actor* a = Create(&kCrate, "lamp");
  IKRMessage* m = server.StartSpecialEffectMessage(a);
  m->WriteU32(5);
  server.EndMessage2(m, 0);
  m = server.StartMessage(nullptr, 12);
  m->WriteU32(6);
  server.EndMessage2(m, 0);
  EXPECT_TRUE(shell.events.empty());
  ApplyObjRepMessages(client, &server, nullptr);
  EXPECT_EQ(shell.events, (std::vector<std::string>{"fx1:5", "msg12:6"}));
  EXPECT_NE(client.Lookup(a->GetHandle()), nullptr);
  server.SetClientShell(nullptr);
  DisableReplication(table);
}

// A client-shell message of a split world goes to its record without a copy of its own:
// once the record pool is warm, ending or sending one allocates nothing.
TEST_F(ServerWorldTest, SplitWorldsClientShellMessagesQueueWithoutAllocating) {
  ObjectTable client;
  SetupEngineWorlds(&table, &client);
  SetCurrentTable(&table);
  EnableReplication(table);
  RecordingClientShell shell;
  server.SetClientShell(&shell);
  MessageBuffer* own = MessageBuffer::CreateWriter();
  for (int i = 0; i < 16; ++i) own->WriteU32(0x11111111u * static_cast<uint32_t>(i));
  uint64_t allocations = 0;
  for (int round = 0; round < 24; ++round) {
    IKRMessage* m = server.StartMessage(nullptr, 12);
    for (int i = 0; i < 16; ++i) m->WriteU32(static_cast<uint32_t>(round));
    drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
    drev::engine::TakeAllocCounts(counts);
    drev::engine::SetAllocStatsEnabledForTest(true);
    server.EndMessage2(m, 0);
    server.SendToClientShell(own, 13);
    drev::engine::SetAllocStatsEnabledForTest(false);
    drev::engine::TakeAllocCounts(counts);
    if (round >= 4)
      for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
    shell.events.clear();
    ApplyObjRepMessages(client, &server, nullptr);
    ASSERT_EQ(shell.events.size(), 2u);
    EXPECT_EQ(shell.events[0], "msg12:" + std::to_string(round));
    EXPECT_EQ(shell.events[1], "msg13:0");
  }
  EXPECT_EQ(allocations, 0u);
  own->Release();
  server.SetClientShell(nullptr);
  DisableReplication(table);
}

// The loaded level's characters leave room in the step's lists: when each of them and the
// player leave a body, and shots fly, the touch pass and the other passes take the room made
// at the load (a first kill in play allocated a copy list of every touchable then).
TEST_F(ServerWorldTest, ALevelsStepListsHaveRoomForItsBodiesAndShots) {
  std::vector<drev::test::ObjectSpec> level = {Obj("WorldProperties", "wp")};
  const std::vector<std::string> names = {"g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8"};
  for (const std::string& n : names) level.push_back(Obj("CCharacter", n.c_str(), 100));
  AddWorld("Crowd", level);
  ASSERT_EQ(server.LoadWorld("Crowd", 3), KR_OK);
  ASSERT_EQ(server.Active().size(), names.size() + 1);
  Actor* sensor = Create(&kCrate, "sensor", {0, 5000, 0});
  Rec(sensor)->dims = {10, 10, 10};
  Rec(sensor)->flags |= FLAG_TOUCH_NOTIFY;
  Create(&kPlayer, "player", {0, 2000, 0});
  server.Tick();
  server.Tick();
  // A body for every character and the player, and a volley of shots, far from the sensor.
  float x = 100;
  for (size_t i = 0; i <= names.size(); ++i) Rec(Create(&kBody, "body", {x += 50, 0, 0}))->dims = {5, 5, 5};
  for (int i = 0; i < 40; ++i) Create(&kProjectile, "shot", {x += 20, 0, 0});
  const uint64_t made = drev::test::AllocationsDuring([&] { server.Tick(); });
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(made, 0u);
  EXPECT_TRUE(Touches().empty());
}

// A fight's links: every object of a crowded level becomes a shot's target, each shot at by a
// dozen shooters. The load made their entries and owner lists, so the first hit on each
// allocates nothing (the server's own first few links would not cover them).
TEST_F(ServerWorldTest, ALevelsLoadLeavesRoomForTheLinksOfAFight) {
  std::vector<drev::test::ObjectSpec> level = {Obj("WorldProperties", "wp")};
  constexpr int kCharacters = 48;
  for (int i = 0; i < kCharacters; ++i) level.push_back(Obj("CCharacter", ("g" + std::to_string(i)).c_str(), 100));
  AddWorld("Fight", level);
  ASSERT_EQ(server.LoadWorld("Fight", 3), KR_OK);
  std::vector<ObjectHandle> objects;
  for (ObjectHandle h = server.GetNextObject(0); h; h = server.GetNextObject(h)) objects.push_back(h);
  ASSERT_EQ(objects.size(), static_cast<size_t>(kCharacters) + 1);
  constexpr size_t kShooters = 12;
  const uint64_t made = drev::test::AllocationsDuring([&] {
    for (ObjectHandle target : objects)
      for (size_t s = 0; s < kShooters; ++s) server.CreateInterObjectLink(objects[s], target);
  });
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(made, 0u);
  for (ObjectHandle target : objects) EXPECT_EQ(server.LinkOwnerCount(target), kShooters);
}

// The texts of a level's objects, held while it is played, take the string records waiting
// from the start: the load makes records usable at once for the AIs' first commands of play,
// short and long, rather than each making one until freed ones have waited long enough.
TEST_F(ServerWorldTest, ALevelsLoadLeavesRecordsForTheFirstTextsOfPlay) {
  std::vector<HSTRING> held;  // the level's own texts
  for (int i = 0; i < 400; ++i) held.push_back(StringCreate(("text" + std::to_string(i)).c_str()));
  for (size_t length : {300u, 900u})
    for (int i = 0; i < 100; ++i) held.push_back(StringCreate(std::string(length, 'c').c_str()));
  AddWorld("Quiet", {Obj("WorldProperties", "wp"), Obj("CCharacter", "guard", 100)});
  ASSERT_EQ(server.LoadWorld("Quiet", 3), KR_OK);
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) texts.push_back("GOTO PatrolB " + std::to_string(i));
  for (int i = 0; i < 40; ++i) texts.push_back(std::string(300, 'r'));
  for (int i = 0; i < 20; ++i) texts.push_back(std::string(900, 'w'));
  std::vector<HSTRING> play;
  play.reserve(texts.size());
  const uint64_t made = drev::test::AllocationsDuring([&] {
    for (const std::string& t : texts) play.push_back(StringCreate(t.c_str()));
  });
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(made, 0u);
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(StringGetData(play[k]), texts[k]);
  for (HSTRING h : play) StringFree(h);
  for (HSTRING h : held) StringFree(h);
}

TEST_F(ServerWorldTest, SaveThenRestoreIntoAFreshlyLoadedWorldHealsSpawnDrops) {
  AddWorld("L", {Obj("CCharacter", "guard", 100, true), Obj("CCharacter", "guard2", 100, true)});
  ASSERT_EQ(server.LoadWorld("L", 0), KR_OK);  // the level's objects come from the save
  Actor* g = Create(&kCharacter, "guard", {10, 80, 0});
  Actor* g2 = Create(&kCharacter, "guard2", {0, 94, 0});
  Actor* crate = Create(&kCrate, "crate", {1, 2, 3});
  for (Actor* a : {g, g2}) Rec(a)->dims = {5, 5, 5};
  Rec(crate)->userFlags = 0x55;
  drev::test::TempDir dir;
  std::string path = (dir / "slot.sav").string();
  ObjectLink l3{crate->GetHandle(), nullptr}, l2{g2->GetHandle(), &l3}, l1{g->GetHandle(), &l2};
  ObjectList list{&l1, 3};
  ASSERT_EQ(server.SaveObjects(path.c_str(), &list, 0, 0), KR_OK);
  char world[32];
  ASSERT_EQ(server.GetSaveFileWorldName(path.c_str(), world, sizeof world), KR_OK);
  EXPECT_STREQ(world, "L");

  ASSERT_EQ(server.LoadWorld(world, 0), KR_OK);
  EXPECT_TRUE(server.Active().empty());
  server.floorY = 98;
  ASSERT_EQ(server.RestoreObjects(path.c_str(), 0, 0), KR_OK);
  EXPECT_EQ(server.Active().size(), 3u);
  EXPECT_FLOAT_EQ(Rec(Named("guard"))->position.y, 103.1f);  // lifted onto the floor below its authored spot
  EXPECT_FLOAT_EQ(Rec(Named("guard2"))->position.y, 94.0f);  // its top is above the floor: left alone
  EXPECT_EQ(Rec(Named("crate"))->userFlags, 0x55u);
  EXPECT_EQ(Rec(Named("crate"))->position.z, 3.0f);
  EXPECT_TRUE(server.AwakeResetPending());
}

namespace motion {
// Bodies fall onto a floor at y = 0, a steep slope (normal y = 0.4) from x = 100 on; projectiles hit
// the first object the filter accepts whose box holds their end point.
bool Step(KRObject* o, const KRVector& gravity, float dt, int gather, ObjectFilterFn filter, void* user,
          MotionHit* hit) {
  if (gather == 0) o->velocity.y += gravity.y * dt;
  KRVector end{o->position.x + o->velocity.x * dt, o->position.y + o->velocity.y * dt,
               o->position.z + o->velocity.z * dt};
  if (gather == 0) {
    o->position = end;
    if (end.y > 0) return false;
    o->position.y = 0.5f;
    hit->normal = KRVector{0, o->position.x >= 100 ? 0.4f : 1.0f, 0};
    return true;
  }
  for (KRObject* other : GetCurrentTable()->LiveList()) {
    if (other == o) continue;
    ObjectHandle h = GetCurrentTable()->HandleOf(other);
    if (std::fabs(end.x - other->position.x) > other->dims.x || std::fabs(end.y - other->position.y) > other->dims.y ||
        std::fabs(end.z - other->position.z) > other->dims.z)
      continue;
    if (filter && !filter(h, user)) continue;
    hit->object = h;
    hit->point = end;
    hit->normal = KRVector{-1, 0, 0};
    hit->surface = 7;
    hit->correction = KRVector{-o->velocity.x, 0, 0};
    return true;
  }
  o->position = end;
  return false;
}
}  // namespace motion

TEST_F(ServerWorldTest, MotionPassLandsBodiesAndStopsProjectiles) {
  int tree = 0;
  GetEngineGlobals().collisionTree = &tree;
  GetServerWorldHooks().stepObjectMotion = &motion::Step;
  SetThreadFrameTime(50);
  Actor* body = Create(&kBody, "body", {0, 30, 0});
  Actor* slope = Create(&kBody, "slope", {100, 30, 0});
  Rec(body)->flags |= FLAG_GRAVITY;
  Rec(slope)->flags |= FLAG_GRAVITY;
  Actor* shooter = Create(&kCrate, "shooter", {0, 500, 0});
  Actor* target = Create(&kCrate, "target", {60, 500, 0});
  Actor* shot = Create(&kProjectile, "shot", {0, 500, 0});
  Rec(shooter)->dims = {20, 20, 20};
  Rec(target)->dims = {20, 20, 20};
  Rec(shot)->flags |= FLAG_TOUCH_NOTIFY;
  Rec(shot)->velocity = {100, 0, 0};  // 5 units a step: starts and stays inside the shooter for a while
  for (int i = 0; i < 20 && Touches().empty(); ++i) server.Tick();
  EXPECT_FALSE(Rec(body)->flags & FLAG_GRAVITY);  // landed on a floor
  EXPECT_EQ(Rec(body)->velocity.y, 0.0f);
  EXPECT_TRUE(Rec(slope)->flags & FLAG_GRAVITY);  // a steep slope does not stop it
  ASSERT_EQ(Touches().size(), 1u);
  EXPECT_EQ(Touches()[0].second, target->GetHandle());  // never the shooter it started in
  CollisionInfo info;
  server.GetLastCollision(&info);
  EXPECT_EQ(info.object, target->GetHandle());
  EXPECT_EQ(info.poly, 0x40000007u);
  EXPECT_EQ(Rec(shot)->velocity.x, 0.0f);  // the correction was added
  GetServerWorldHooks().stepObjectMotion = nullptr;
  GetEngineGlobals().collisionTree = nullptr;
  SetThreadFrameTime(-1);
}

std::vector<std::pair<ObjectHandle, KRVector>> g_blockers;
void ListBlockers(std::vector<std::pair<ObjectHandle, KRVector>>& out) { out = g_blockers; }

TEST_F(ServerWorldTest, DriftedWorldModelsAreReportedOnce) {
  Actor* lift = Create(&kCrate, "lift");
  g_blockers = {{lift->GetHandle(), KRVector{}}};
  GetServerWorldHooks().listWorldModelBlockers = &ListBlockers;
  Rec(lift)->position.x = 300;
  LogRing::Instance().ResetForTest();
  auto drifts = [] {
    int n = 0;
    for (const std::string& l : LogRing::Instance().NewestLines()) n += l.find("[F1076]") != std::string::npos;
    return n;
  };
  for (int i = 0; i < 29; ++i) server.Tick();
  EXPECT_EQ(drifts(), 0);
  server.Tick();  // the 30th tick checks
  EXPECT_EQ(drifts(), 1);
  // The checks after the first (two more here) keep their list: the ticks allocate nothing.
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(true);
  for (int i = 0; i < 60; ++i) server.Tick();
  drev::engine::SetAllocStatsEnabledForTest(false);
  drev::engine::TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(drifts(), 1);
  GetServerWorldHooks().listWorldModelBlockers = nullptr;
}

class KeyListener : public BaseClass {
 public:
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    if (id == MID_MODELSTRINGKEY) {
      auto* args = static_cast<ArgList*>(data);
      std::string joined;
      for (int32_t i = 0; i < args->argc; ++i) joined += std::string(i ? "|" : "") + args->argv[i];
      keys.push_back(joined + "@" + std::to_string(static_cast<int>(argument)));
    }
    return 1;
  }
  std::vector<std::string> keys;
};

TEST(FireModelKey, SplitsTheKeyTextIntoWords) {
  KeyListener listener;
  FireModelKey(&listener, "  FIRE  weapon\t2 ", 3.0f);
  FireModelKey(&listener, " \t ", 1.0f);  // no words: nothing sent
  FireModelKey(&listener, "KRAnim_End", 0.0f);
  FireModelKey(nullptr, "x", 0.0f);
  EXPECT_EQ(listener.keys, (std::vector<std::string>{"FIRE|weapon|2@3", "KRAnim_End@0"}));
}

}  // namespace
}  // namespace drev::compat
