// The engine server's spatial queries over the real collision layer, in the box-room
// scene: world, glass, a door blocker, objects, standing-on and moves with collision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/base/alloc_stats.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/obj_rep.h"
#include "engine/server/spatial_query.h"
#include "engine/server/spatial_query_collision.h"
#include "engine/server/world_load.h"
#include "engine/world/collision_env.h"
#include "support/assets/world_writer.h"
#include "support/world/collision_scene.h"
#include "support/world/world_model_builder.h"

namespace drev::compat {
namespace {

using drev::test::BoxRoomScene;
using drev::test::CollisionScene;
using drev::test::MakeBoxRoomScene;
using drev::test::WorldModelBuilder;

const ObjectHandle kWorldHandle = MakeObjectHandle(ObjectTable::kWorldObjectIndex, 0);
int RejectAll(ObjectHandle, void*) { return 0; }

std::vector<uint8_t> DtxHeader(uint32_t userFlags) {
  std::vector<uint8_t> b(164, 0);
  int32_t version = -5;
  std::memcpy(b.data() + 4, &version, 4);
  std::memcpy(b.data() + 20, &userFlags, 4);
  return b;
}

class SpatialCollisionTest : public ::testing::Test {
 protected:
  SpatialCollisionTest() : room_(MakeBoxRoomScene()), scene_(room_.world) {
    InstallSpatialQueryCollision();
    InstallServerWorldCollision();
    server_.SetFileReader([](const std::string& path, std::vector<uint8_t>& out) {
      if (path == "Tex/Solid.dtx") out = DtxHeader(0x0003);
      else if (path == "Tex/Glass.dtx") out = DtxHeader(0x0007);
      else return false;
      return true;
    });
  }
  ~SpatialCollisionTest() override { RemoveServerCollision(); }

  uint32_t Trace(KRVector from, KRVector to, uint32_t flags, IntersectInfo& info, ObjectFilterFn filter = nullptr) {
    IntersectQuery q;
    q.from = from;
    q.to = to;
    q.flags = flags;
    q.filter = filter;
    return server_.IntersectSegment(&q, &info);
  }
  ObjectHandle H(const KRObject* o) { return scene_.HandleOf(o); }

  BoxRoomScene room_;
  CollisionScene scene_;
  EngineServer server_;
};

TEST_F(SpatialCollisionTest, SegmentsReportWorldGlassDoorsAndObjects) {
  WorldModelBuilder doorBrush;
  doorBrush.AddBox({200, 0, 240}, {208, 128, 272});
  KRObject* door = scene_.AddBlocker("door", doorBrush);
  KRObject* guard = scene_.AddModel("guard", {100, 24, 64}, {16, 24, 16});

  struct Case {
    const char* label;
    KRVector from, to;
    uint32_t flags;
    bool rejectAll;
    int expect;  // 0 miss, 1 world, 2 door, 3 guard
    float hitX, hitY;
    HPOLY poly;
  };
  const Case cases[] = {
      {"floor", {50, 100, 50}, {50, -10, 50}, 0, false, 1, 50, 0, 0x40000003u},
      {"ledge top", {350, 100, 64}, {350, -10, 64}, 0, false, 1, 350, 20, 0x40000003u},
      {"glass stops a plain trace", {400, 128, 256}, {700, 128, 256}, 0, false, 1, 526, 128, 0x40000007u},
      {"pass-through crosses the glass", {400, 128, 256}, {900, 128, 256}, 2, false, 1, 800, 128, 0x40000003u},
      // The door's brush names its texture too.
      {"door in front of the glass", {100, 100, 256}, {600, 100, 256}, 0, false, 2, 200, 100, 0x40000003u},
      {"filter drops the door", {100, 100, 256}, {600, 100, 256}, 0, true, 1, 526, 100, 0x40000007u},
      {"guard without the object flag", {100, 24, 200}, {100, 24, -10}, 0, false, 1, 100, 24, 0x40000003u},
      {"guard with the object flag", {100, 24, 200}, {100, 24, -10}, 1, false, 3, 100, 24, INVALID_HPOLY},
      {"open air", {50, 100, 50}, {60, 120, 60}, 1, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IntersectInfo info;
    uint32_t got = Trace(c.from, c.to, c.flags, info, c.rejectAll ? &RejectAll : nullptr);
    if (c.expect == 0) {
      EXPECT_EQ(got, 0u);
      continue;
    }
    ASSERT_EQ(got, 1u);
    const ObjectHandle expected[] = {0, kWorldHandle, H(door), H(guard)};
    EXPECT_EQ(info.object, expected[c.expect]);
    EXPECT_NEAR(info.point.x, c.hitX, 0.05f);
    EXPECT_NEAR(info.point.y, c.hitY, 0.05f);
    EXPECT_EQ(info.poly, c.poly);
  }
  // The ledge's top: a plane facing up.
  IntersectInfo info;
  ASSERT_EQ(Trace({350, 100, 64}, {350, -10, 64}, 0, info), 1u);
  EXPECT_NEAR(info.planeNormal.y, 1.0f, 1e-5f);
  EXPECT_NEAR(info.planeDist, 20.0f, 1e-3f);
}

TEST_F(SpatialCollisionTest, StandingOnTheLedgeTheFloorOrNothing) {
  KRObject* onLedge = scene_.AddModel("onLedge", {350, 20 + 24, 64}, {16, 24, 16});
  KRObject* onFloor = scene_.AddModel("onFloor", {100, 24, 100}, {16, 24, 16});
  KRObject* jumping = scene_.AddModel("jumping", {100, 60, 200}, {16, 24, 16});
  struct Case {
    KRObject* object;
    bool standing;
  };
  for (const Case& c : {Case{onLedge, true}, Case{onFloor, true}, Case{jumping, false}}) {
    SCOPED_TRACE(c.object->name);
    CollisionInfo info;
    EXPECT_EQ(server_.GetStandingOn(H(c.object), &info), KR_OK);
    EXPECT_EQ(info.object, c.standing ? kWorldHandle : 0u);
    EXPECT_EQ(info.poly, c.standing ? 0x40000003u : INVALID_HPOLY);
    EXPECT_NEAR(info.planeNormal.y, c.standing ? 1.0f : 0.0f, 1e-5f);
  }
}

TEST_F(SpatialCollisionTest, MoveObjectSlidesAlongWallsThroughCollision) {
  KRObject* crate = scene_.AddModel("crate", {450, 24, 256}, {16, 24, 16}, FLAG_SOLID | FLAG_GRAVITY | FLAG_VISIBLE);
  SetThreadFrameTime(0);
  KRVector target{600, 24, 256};  // through the wall of room A
  EXPECT_EQ(server_.MoveObject(H(crate), &target), KR_OK);
  EXPECT_LE(crate->position.x, 512 - 16 + 0.01f);
  EXPECT_GT(crate->position.x, 480);
  // A world model is placed directly.
  WorldModelBuilder slab;
  slab.AddBox({100, 100, 100}, {164, 108, 164});
  KRObject* lift = scene_.AddBlocker("lift", slab);
  KRVector through{600, 104, 132};
  EXPECT_EQ(server_.MoveObject(H(lift), &through), KR_OK);
  EXPECT_EQ(lift->position.x, 600.0f);
  SetThreadFrameTime(-1);
}

TEST_F(SpatialCollisionTest, MovingAnElevatorCarriesACrateThroughCollision) {
  WorldModelBuilder slab;
  slab.AddBox({64, 0, 64}, {192, 16, 192});
  KRObject* lift = scene_.AddBlocker("lift", slab);
  KRObject* crate = scene_.AddModel("crate", {128, 16 + 24, 128}, {16, 24, 16}, FLAG_SOLID | FLAG_GRAVITY | FLAG_VISIBLE);
  CollisionInfo standing;
  ASSERT_EQ(server_.GetStandingOn(H(crate), &standing), KR_OK);
  ASSERT_EQ(standing.object, H(lift));
  KRVector up{lift->position.x, lift->position.y + 64, lift->position.z};
  EXPECT_EQ(server_.MoveObject(H(lift), &up), KR_OK);
  EXPECT_NEAR(crate->position.y, 40 + 64, 0.5f);
  EXPECT_NEAR(crate->position.x, 128, 0.01f);
  // Sideways and back down again.
  KRVector side{lift->position.x + 32, lift->position.y, lift->position.z};
  EXPECT_EQ(server_.MoveObject(H(lift), &side), KR_OK);
  EXPECT_NEAR(crate->position.x, 160, 0.5f);
  KRVector down{lift->position.x, lift->position.y - 64, lift->position.z};
  EXPECT_EQ(server_.MoveObject(H(lift), &down), KR_OK);
  EXPECT_NEAR(crate->position.y, 40, 0.5f);
  EXPECT_NEAR(crate->position.x, 160, 0.5f);
}

TEST_F(SpatialCollisionTest, ReplicatedLiftCarriesTheCrateStandingOnItThroughCollision) {
  InstallReplicationCollision();
  WorldModelBuilder slab;
  slab.AddBox({64, 0, 64}, {192, 16, 192});
  KRObject* lift = scene_.AddBlocker("lift", slab);
  KRObject* crate = scene_.AddModel("crate", {128, 16 + 24, 128}, {16, 24, 16}, FLAG_SOLID | FLAG_GRAVITY | FLAG_VISIBLE);
  KRObject* beside = scene_.AddModel("beside", {350, 20 + 24, 64}, {16, 24, 16}, FLAG_SOLID | FLAG_GRAVITY);
  // What a transform block of the drain does, step by step: the position is written,
  // then riders follow.
  const KRVector up{0, 6, 0};
  for (int step = 0; step < 8; ++step) {
    lift->position = lift->position + up;
    CarryRiders(scene_.Table(), *lift, up);
  }
  EXPECT_NEAR(crate->position.y, 40 + 48, 0.5f);
  EXPECT_NEAR(beside->position.y, 44, 0.01f);
  RemoveServerCollision();
  EXPECT_EQ(GetObjRepServices().traceSegment, nullptr);
}

TEST_F(SpatialCollisionTest, ServerPhysicsKeepsItsOwnGravityWhenTheWorldsGravityChanges) {
  // As in the program: the world's gravity (slots 113 and 114) is the collision layer's.
  InstallCollisionHooks();
  const KRVector weightless{0, 0, 0};
  ASSERT_EQ(server_.SetGlobalForce(&weightless), KR_OK);
  EXPECT_EQ(GlobalForce().y, 0.0f);
  KRObject* crate = scene_.AddModel("crate", {100, 200, 100}, {16, 24, 16}, FLAG_SOLID | FLAG_GRAVITY | FLAG_VISIBLE);
  SetThreadFrameTime(50);
  KRVector here = crate->position;
  EXPECT_EQ(server_.MoveObject(H(crate), &here), KR_OK);  // a move runs the server's physics step
  SetThreadFrameTime(-1);
  EXPECT_NEAR(crate->velocity.y, -2000 * 0.05f, 1.0f);
  EXPECT_LT(crate->position.y, 200.0f);
  RemoveCollisionHooks();
  GlobalForce() = KRVector{0, -2000, 0};
}

// Asked for the physics step by a move to its own place, a crowd of crates falling onto the
// floor and sliding into walls, the ledge, the block and each other ends every step exactly
// where the collision move to that place followed by the same call puts it.
TEST_F(SpatialCollisionTest, MoveToOwnPlaceGivesTheAnswersOfTheFullMove) {
  struct Start {
    KRVector position, velocity;
  };
  std::vector<KRObject*> crates;
  std::vector<Start> starts;
  for (int i = 0; i < 24; ++i) {
    const KRVector at{40.0f + 37.0f * static_cast<float>(i % 12), 30.0f + 9.0f * static_cast<float>(i % 3),
                      60.0f + 170.0f * static_cast<float>(i / 12)};
    const float heading = static_cast<float>(i) * 2.39996323f;
    const KRVector velocity{220 * std::cos(heading), 0, 220 * std::sin(heading)};
    crates.push_back(scene_.AddModel("crate" + std::to_string(i), at, {8, 12, 8}, FLAG_SOLID | FLAG_GRAVITY));
    starts.push_back({at, velocity});
  }
  using Path = void (*)(EngineServer&, ObjectHandle, const KRVector&);
  const Path inPlace = [](EngineServer& server, ObjectHandle h, const KRVector& here) {
    server.MoveObject(h, &here);
  };
  const Path full = [](EngineServer& server, ObjectHandle h, const KRVector& here) {
    GetSpatialQueryHooks().moveObjectTo(h, here);
    server.MoveObject(h, &here);
  };
  auto run = [&](Path path) {
    for (size_t i = 0; i < crates.size(); ++i) {
      crates[i]->position = starts[i].position;
      crates[i]->velocity = starts[i].velocity;
    }
    std::vector<float> trail;
    SetThreadFrameTime(16.666667f);
    for (int step = 0; step < 60; ++step) {
      for (KRObject* o : crates) {
        const KRVector here = o->position;
        path(server_, H(o), here);
        trail.insert(trail.end(), {o->position.x, o->position.y, o->position.z, o->velocity.x, o->velocity.y,
                                   o->velocity.z});
      }
    }
    SetThreadFrameTime(-1);
    return trail;
  };
  const std::vector<float> expected = run(full);
  const std::vector<float> got = run(inPlace);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
  // They fell and slid, and the comparison covers moves that something stopped.
  int slid = 0, stopped = 0;
  for (size_t i = 0; i < crates.size(); ++i) {
    const KRObject* o = crates[i];
    if (std::hypot(o->position.x - starts[i].position.x, o->position.z - starts[i].position.z) > 20) ++slid;
    if (std::hypot(o->velocity.x, o->velocity.z) < 200) ++stopped;
    EXPECT_LT(o->position.y, starts[i].position.y);
  }
  EXPECT_GT(slid, 12);
  EXPECT_GT(stopped, 6);
}

TEST_F(SpatialCollisionTest, ServerWorldHooksStepMotionAndBuildTrees) {
  server_.InstallGlobal();
  const ServerWorldHooks& hooks = GetServerWorldHooks();
  ASSERT_TRUE(hooks.stepObjectMotion && hooks.buildWorldModelTree && hooks.releaseTree);
  // A projectile flying at the -z wall stops off it and reports the wall's surface type.
  KRObject* shot = scene_.AddModel("shot", {100, 100, 40}, {1, 1, 1}, FLAG_VISIBLE);
  shot->velocity = {0, 0, -1000};
  MotionHit hit;
  ASSERT_TRUE(hooks.stepObjectMotion(shot, KRVector{0, -2000, 0}, 0.1f, 1, nullptr, nullptr, &hit));
  EXPECT_NEAR(hit.normal.z, 1.0f, 1e-4f);
  EXPECT_NEAR(hit.point.z, 1.0f, 0.6f);  // the box centre at contact
  EXPECT_EQ(hit.object, 0u);
  EXPECT_EQ(hit.surface, 3);
  EXPECT_GT(shot->position.z, 0.0f);
  EXPECT_LT(shot->position.z, 40.0f);

  // A filter that refuses the guard lets a second shot fly past it into the wall.
  KRObject* guard = scene_.AddModel("guard", {300, 100, 300}, {16, 16, 16});
  auto refuseAll = [](ObjectHandle, void*) { return 0; };
  for (bool filtered : {false, true}) {
    SCOPED_TRACE(filtered);
    KRObject* s = scene_.AddModel(filtered ? "s2" : "s1", {300, 100, 400}, {1, 1, 1}, FLAG_VISIBLE);
    s->velocity = {0, 0, -2000};
    MotionHit h;
    ASSERT_TRUE(hooks.stepObjectMotion(s, KRVector{0, -2000, 0}, 0.2f, 1, filtered ? +refuseAll : nullptr, nullptr, &h));
    EXPECT_EQ(h.object, filtered ? 0u : H(guard));
  }

  // World trees come from the world data and answer the world trace.
  void* tree = hooks.buildWorldModelTree(room_.world.BuildTree());
  ASSERT_NE(tree, nullptr);
  SpatialTrace t;
  EXPECT_TRUE(GetSpatialQueryHooks().intersectWorld({350, 100, 64}, {350, -10, 64}, tree, nullptr, false, t));
  EXPECT_NEAR(t.point.y, 20.0f, 0.05f);
  hooks.releaseTree(tree);
}

// The blockers as the drift check lists them (each one's object and built centre), read from
// the current list in place: a warm listing allocates nothing.
TEST_F(SpatialCollisionTest, BlockerListingKeepsItsList) {
  WorldModelBuilder slab;
  slab.AddBox({100, 100, 100}, {164, 108, 164});
  KRObject* lift = scene_.AddBlocker("lift", slab);
  KRObject* door = scene_.AddBlocker("door", slab);
  const ServerWorldHooks& hooks = GetServerWorldHooks();
  ASSERT_TRUE(hooks.listWorldModelBlockers);
  std::vector<std::pair<ObjectHandle, KRVector>> listed;
  hooks.listWorldModelBlockers(listed);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, H(lift));
  EXPECT_EQ(listed[1].first, H(door));
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(true);
  for (int i = 0; i < 10; ++i) hooks.listWorldModelBlockers(listed);
  drev::engine::SetAllocStatsEnabledForTest(false);
  drev::engine::TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(listed.size(), 2u);
}

// Removing an object forgets its blocker; one without a blocker (a pickup taken, a spent
// projectile) leaves the blocker list as it is and allocates nothing.
TEST_F(SpatialCollisionTest, RemovalForgetsOnlyAnObjectsOwnBlocker) {
  struct Hooks {
    Hooks() { InstallCollisionHooks(); }
    ~Hooks() { RemoveCollisionHooks(); }
  } installed;
  WorldModelBuilder slab;
  slab.AddBox({100, 100, 100}, {164, 108, 164});
  KRObject* lift = scene_.AddBlocker("lift", slab);
  KRObject* door = scene_.AddBlocker("door", slab);
  KRObject* crate = scene_.AddModel("crate", {300, 50, 64}, {8, 8, 8});
  const ServerWorldHooks& hooks = GetServerWorldHooks();
  ASSERT_TRUE(hooks.listWorldModelBlockers);
  std::vector<std::pair<ObjectHandle, KRVector>> listed;
  hooks.listWorldModelBlockers(listed);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(true);
  server_.RemoveObject(H(crate));
  drev::engine::SetAllocStatsEnabledForTest(false);
  drev::engine::TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
  EXPECT_EQ(allocations, 0u);
  hooks.listWorldModelBlockers(listed);
  EXPECT_EQ(listed.size(), 2u);
  server_.RemoveObject(H(door));
  hooks.listWorldModelBlockers(listed);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first, H(lift));
}

// A room stored the way a world file may hold its hull: twelve triangles (two a face, each
// facing into the room) and no tree. Inside x 0..512, y 0..256, z 0..512.
drev::test::ModelSpec TriangleRoom() {
  drev::test::ModelSpec m;
  m.name = "PhysicsBSP";
  m.textures = {"Tex/Solid.dtx"};
  m.surfaces = {drev::test::SurfaceSpec{}};
  m.surfaces[0].flags = 0x1;
  m.planes = {{0, 1, 0, 0}};
  m.nodes.clear();
  m.leaves = {drev::test::LeafSpec{}};
  m.points.clear();
  for (int i = 0; i < 8; ++i)
    m.points.push_back({i & 1 ? 512.0f : 0.0f, i & 2 ? 256.0f : 0.0f, i & 4 ? 512.0f : 0.0f, 1, 1, 1});
  // Each face's corners counter-clockwise seen from inside the room.
  const uint16_t faces[6][4] = {{0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  m.polys.clear();
  for (const auto& f : faces)
    for (const auto& tri : {std::vector<uint16_t>{f[0], f[1], f[2]}, std::vector<uint16_t>{f[0], f[2], f[3]}}) {
      drev::test::PolySpec p;
      p.points = tri;
      m.polys.push_back(p);
    }
  m.bounds = {0, 0, 0, 512, 256, 512, 256, 128, 256};
  m.root = -1;
  return m;
}

// A floor (y 0) and a wall (x 512) as a world file stores their tree, written by hand: each
// node's child behind its plane first, the one in front second, -2 solid and -1 empty. The
// floor's front leads to the wall's node, whose front (x below 512) is empty.
drev::test::ModelSpec StoredFloorAndWall() {
  drev::test::ModelSpec m = TriangleRoom();
  m.points = {{0, 0, 0, 1, 1, 1},     {0, 0, 512, 1, 1, 1},     {512, 0, 512, 1, 1, 1},
              {512, 0, 0, 1, 1, 1},   {512, 256, 0, 1, 1, 1},   {512, 256, 512, 1, 1, 1}};
  m.planes = {{0, 1, 0, 0}, {-1, 0, 0, -512}};
  m.polys.assign(2, drev::test::PolySpec{});
  m.polys[0].points = {0, 1, 2, 3};
  m.polys[0].plane = 0;
  m.polys[1].points = {3, 4, 5, 2};
  m.polys[1].plane = 1;
  m.nodes = {drev::test::NodeSpec{0, 0, -2, 1}, drev::test::NodeSpec{1, 0, -2, -1}};
  m.root = 0;
  return m;
}

// The engine server over the real collision layer, loading one world file of one world
// model in its own object table.
struct LoadedWorld {
  explicit LoadedWorld(const drev::test::ModelSpec& model, int version) {
    previous = GetCurrentTable();
    SetCurrentTable(&table);
    InstallSpatialQueryCollision();
    InstallServerWorldCollision();
    drev::test::WorldSpec w;
    w.models = {model};
    w.objects.clear();
    w.anims.clear();
    w.extents = {-32, -32, -32, 544, 288, 544};
    bytes = version == 66 ? drev::test::WriteWorldV66(w) : drev::test::WriteWorldV70(w);
    server.SetFileReader([this](const std::string& path, std::vector<uint8_t>& out) {
      if (path != "WORLDS/Room.dat") return false;
      out.assign(bytes.begin(), bytes.end());
      return true;
    });
  }
  ~LoadedWorld() {
    server.TeardownWorld();
    RemoveServerCollision();
    SetCurrentTable(previous);
  }
  // A model the server moves with collision, as it moves a player.
  KRObject* Add(const char* name, KRVector at, KRVector dims) {
    KRObject* o = table.Lookup(table.Allocate(OT_MODEL, name, &at, nullptr));
    o->dims = dims;
    o->flags = FLAG_SOLID | FLAG_GRAVITY | FLAG_VISIBLE;
    BumpCollisionGeneration();
    return o;
  }

  std::string bytes;
  ObjectTable table;
  ObjectTable* previous = nullptr;
  EngineServer server;
};

// The world's hull as the world file holds it: a world model without a stored tree is its
// polygons, and a stored tree is read with its children and leaves in the file's sense.
// Either way a mover stands on the floor, walks up to the wall and stops there, and
// segments hit floor and wall.
TEST(WorldFileHull, MoversStandAndSegmentsHitAsStored) {
  const struct {
    const char* name;
    drev::test::ModelSpec model;
  } shapes[] = {{"twelve triangles, no tree", TriangleRoom()}, {"a stored tree", StoredFloorAndWall()}};
  // One world a call, so a failed assertion ends only that one.
  auto check = [](const drev::test::ModelSpec& model, int version) {
    LoadedWorld world(model, version);
    ASSERT_EQ(world.server.LoadWorld("Room", 1), KR_OK);
    ASSERT_NE(GetEngineGlobals().collisionTree, nullptr);

    KRObject* player = world.Add("player", {256, 40, 256}, {16, 32, 16});
    const ObjectHandle h = world.table.HandleOf(player);
    const KRVector down{256, -200, 256};
    ASSERT_EQ(world.server.MoveObject(h, &down), KR_OK);
    EXPECT_NEAR(player->position.y, 32.0f, 0.2f) << "stands on the floor";
    const KRVector east{900, player->position.y, 256};
    ASSERT_EQ(world.server.MoveObject(h, &east), KR_OK);
    EXPECT_NEAR(player->position.x, 512.0f - 16.0f, 0.2f) << "stopped by the wall";
    EXPECT_NEAR(player->position.y, 32.0f, 0.2f);

    struct Case {
      const char* label;
      KRVector from, to;
      KRVector point, normal;
    } cases[] = {
        {"floor", {100, 100, 100}, {100, -50, 100}, {100, 0, 100}, {0, 1, 0}},
        {"wall", {256, 100, 300}, {700, 100, 300}, {512, 100, 300}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      IntersectQuery q;
      q.from = c.from;
      q.to = c.to;
      IntersectInfo info;
      ASSERT_EQ(world.server.IntersectSegment(&q, &info), 1u);
      EXPECT_NEAR(info.point.x, c.point.x, 0.01f);
      EXPECT_NEAR(info.point.y, c.point.y, 0.01f);
      EXPECT_NEAR(info.point.z, c.point.z, 0.01f);
      EXPECT_NEAR(info.planeNormal.x, c.normal.x, 1e-4f);
      EXPECT_NEAR(info.planeNormal.y, c.normal.y, 1e-4f);
      EXPECT_NEAR(info.planeNormal.z, c.normal.z, 1e-4f);
    }
  };
  for (const auto& shape : shapes)
    for (int version : {66, 70}) {
      SCOPED_TRACE(std::string(shape.name) + ", version " + std::to_string(version));
      check(shape.model, version);
    }
}

}  // namespace
}  // namespace drev::compat
