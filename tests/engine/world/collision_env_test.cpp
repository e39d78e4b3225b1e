#include "engine/world/collision_env.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "engine/world/move_object.h"
#include "support/alloc_counting.h"
#include "support/world/collision_scene.h"

namespace drev::compat {
namespace {

using drev::test::CollisionScene;
using drev::test::MakeBoxRoomScene;
using drev::test::WorldModelBuilder;

class EnvInRoom : public ::testing::Test {
 protected:
  void SetUp() override { SetMoveSwitchesForTest(1, 0); }
  drev::test::BoxRoomScene room_ = MakeBoxRoomScene();
  CollisionScene scene_{room_.world};
};

int CountLines(const std::string& text, const char* needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(EnvInRoom, AdmissionRules) {
  struct Case {
    const char* name;
    uint8_t type;
    uint32_t flags, userFlags;
    KRVector dims;
    bool plain, withRayhit;
  } cases[] = {
      {"solid model", OT_MODEL, 0x2001, 0, {8, 8, 8}, true, true},
      {"solid model with 0x8000", OT_MODEL, 0xA001, 0, {8, 8, 8}, false, false},
      {"rayhit sprite", OT_SPRITE, 0x1000, 0, {8, 8, 8}, false, true},
      {"rayhit world model", OT_WORLDMODEL, 0x1000, 0, {8, 8, 8}, false, false},
      {"user-flagged visible model", OT_MODEL, 0x1, 0x1000, {8, 8, 8}, true, true},
      {"solid model without a box", OT_MODEL, 0x2001, 0, {0, 0, 0}, false, false},
  };
  KRObject* mover = scene_.AddModel("mover", {100, 30, 100}, {8, 8, 8});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRObject* o = scene_.AddModel(c.name, {200, 30, 200}, c.dims, c.flags);
    o->type = c.type;
    o->userFlags = c.userFlags;
    CollisionEnv env;
    std::vector<KRObject*> list;
    CollisionEnv::Build(env, list, mover, false);
    EXPECT_EQ(env.candidateCount, c.plain ? 1u : 0u);
    CollisionEnv::Build(env, list, mover, true);
    EXPECT_EQ(env.candidateCount, c.withRayhit ? 1u : 0u);
    // The region build sees the same candidates.
    CollisionEnv::BuildForRegion(env, list, mover, true, {190, 20, 190}, {210, 40, 210});
    EXPECT_EQ(env.candidateCount, c.withRayhit ? 1u : 0u);
    scene_.Table().Remove(scene_.HandleOf(o));
    scene_.Table().FlushRemovals();
  }
  // A mover with 0x200000 does not admit user-flagged objects.
  mover->flags |= FLAG_NOCOLLIDEMOVE;
  KRObject* o = scene_.AddModel("flagged", {200, 30, 200}, {8, 8, 8}, 0x1);
  o->userFlags = 0x1000;
  CollisionEnv env;
  std::vector<KRObject*> list;
  CollisionEnv::Build(env, list, mover, false);
  EXPECT_EQ(env.candidateCount, 0u);
}

TEST_F(EnvInRoom, NonFiniteObjectNeverBlocksAndIsReportedOnce) {
  KRObject* bad = scene_.AddModel("broken", {NAN, 30, 100}, {8, 8, 8});
  KRObject* mover = scene_.AddModel("mover", {100, 30, 100}, {8, 8, 8});
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    CollisionEnv env;
    std::vector<KRObject*> list;
    CollisionEnv::Build(env, list, mover, true);
    EXPECT_EQ(env.candidateCount, 0u);
    CollisionEnv::BuildForRegion(env, list, mover, true, {0, 0, 0}, {500, 200, 500});
    EXPECT_EQ(env.candidateCount, 0u);
  }
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(log, "[F1082] collision env excludes non-finite object 'broken'"), 1) << log;
  EXPECT_NE(bad, nullptr);
}

// The table hands a removed object's record to the next one made: that one is another
// object, and its own non-finite place is reported too.
TEST_F(EnvInRoom, NonFiniteObjectInAReusedRecordIsReportedAgain) {
  scene_.Table().KeepRemovedRecords(1);
  testing::internal::CaptureStderr();
  KRObject* first = scene_.AddModel("first broken", {100, NAN, 100}, {8, 8, 8});
  CollisionEnv env;
  std::vector<KRObject*> list;
  CollisionEnv::Build(env, list, nullptr, true);
  scene_.Table().Remove(scene_.HandleOf(first));
  scene_.Table().FlushRemovals();
  KRObject* second = scene_.AddModel("second broken", {100, 30, NAN}, {8, 8, 8});
  ASSERT_EQ(second, first);  // the same record
  CollisionEnv::Build(env, list, nullptr, true);
  EXPECT_EQ(env.candidateCount, 0u);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(log, "non-finite object 'first broken'"), 1) << log;
  EXPECT_EQ(CountLines(log, "non-finite object 'second broken'"), 1) << log;
}

// A table made where a destroyed one stood, after as many changes: the cached lists and
// the grid hold the old table's objects, freed with it, and must not be taken for the new
// one's (a test fixture's table, a level loaded again).
TEST_F(EnvInRoom, TableMadeWhereAnotherStoodIsNotTakenForIt) {
  auto add = [](ObjectTable& t, const char* name, const KRVector& at, uint32_t flags) {
    KRObject* o = t.Lookup(t.Allocate(OT_MODEL, name, &at, nullptr));
    o->dims = {10, 10, 10};
    o->flags = flags;  // written directly: no new collision generation
    return o;
  };
  // Finds the object near `at` through the region grid or the long segments' cached list.
  using Probe = KRObject* (*)(const KRVector& at);
  struct Case {
    const char* name;
    Probe probe;
  } cases[] = {
      {"region build",
       [](const KRVector& at) -> KRObject* {
         CollisionEnv env;
         std::vector<KRObject*> list;
         CollisionEnv::BuildForRegion(env, list, nullptr, true, at - KRVector{5, 5, 5}, at + KRVector{5, 5, 5});
         return env.candidateCount == 1 ? env.candidates[0] : nullptr;
       }},
      {"long segment",
       [](const KRVector& at) -> KRObject* {
         IntersectQuery q;
         TraceResult r;
         KRObject* hit = nullptr;
         IntersectSegment({10, at.y, at.z}, {500, at.y, at.z}, q, r, &hit);
         return hit;
       }},
  };
  ObjectTable* previous = GetCurrentTable();
  alignas(ObjectTable) unsigned char storage[sizeof(ObjectTable)];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* first = new (storage) ObjectTable();
    SetCurrentTable(first);
    KRObject* gone = add(*first, "gone", {100, 100, 150}, 0x2001);
    add(*first, "ghost", {400, 100, 250}, 0x1);  // visible only: never a candidate
    EXPECT_EQ(c.probe({100, 100, 150}), gone);
    first->~ObjectTable();
    auto* second = new (storage) ObjectTable();
    SetCurrentTable(second);
    KRObject* near = add(*second, "near", {250, 100, 450}, 0x2001);
    KRObject* far = add(*second, "far", {250, 100, 350}, 0x2001);
    EXPECT_EQ(c.probe({250, 100, 450}), near);
    EXPECT_EQ(c.probe({250, 100, 350}), far);
    EXPECT_EQ(c.probe({100, 100, 150}), nullptr);
    second->~ObjectTable();
  }
  SetCurrentTable(previous);
}

TEST(CollisionGeneration, ChangesOnlyForCandidateRelevantBits) {
  uint64_t g = CollisionGeneration();
  NoteFlagsChange(0x2000, 0x2001);  // Visible only
  EXPECT_EQ(CollisionGeneration(), g);
  NoteFlagsChange(0x2001, 0x0001);  // Solid
  EXPECT_EQ(CollisionGeneration(), g + 1);
  NoteFlagsChange(0x0, 0x8000);
  EXPECT_EQ(CollisionGeneration(), g + 2);
  EXPECT_FALSE(NoteDimsChange({1, 1, 1}, {2, 2, 2}));
  EXPECT_EQ(CollisionGeneration(), g + 2);
  EXPECT_TRUE(NoteDimsChange({1, 1, 1}, {0, 0, 0}));
  EXPECT_EQ(CollisionGeneration(), g + 3);
  EXPECT_FALSE(NoteDimsChange({0, 0, 0}, {0, 0, 1}));
  EXPECT_EQ(CollisionGeneration(), g + 4);
}

int RejectAll(ObjectHandle, void*) { return 0; }

TEST_F(EnvInRoom, SegmentQueryOverObjects) {
  KRObject* box = scene_.AddModel("box", {200, 50, 100}, {10, 10, 10}, 0x1001);  // Rayhit
  IntersectQuery q;
  TraceResult r;
  KRObject* hit = nullptr;
  ASSERT_TRUE(IntersectSegment({100, 50, 100}, {300, 50, 100}, q, r, &hit));
  EXPECT_EQ(hit, box);
  EXPECT_NEAR(r.point.x, 190, 1e-3f);
  EXPECT_EQ(r.normal.x, -1);
  // Starting inside the box: ignored unless the query says otherwise; then it
  // hits at the start, through the nearest face, unless already heading out of it.
  EXPECT_FALSE(IntersectSegment({195, 50, 100}, {300, 50, 100}, q, r, &hit));
  EXPECT_EQ(hit, nullptr);
  q.flags = 0x8;
  EXPECT_TRUE(IntersectSegment({195, 50, 100}, {300, 50, 100}, q, r, &hit));
  EXPECT_EQ(hit, box);
  EXPECT_EQ(r.fraction, 0);
  EXPECT_EQ(r.normal.x, -1);
  EXPECT_FALSE(IntersectSegment({195, 50, 100}, {100, 50, 100}, q, r, &hit));
  q.flags = 0;
  // The caller's filter and a pending removal both reject it.
  q.filter = RejectAll;
  EXPECT_FALSE(IntersectSegment({100, 50, 100}, {300, 50, 100}, q, r, &hit));
  q.filter = nullptr;
  box->removePending = 1;
  EXPECT_FALSE(IntersectSegment({100, 50, 100}, {300, 50, 100}, q, r, &hit));
  box->removePending = 0;
  // A long segment walks the cached environment, which follows the generation (the box's
  // arrival made a new one: the first builds it, the second takes it): clearing Rayhit
  // through the engine's flag path removes the box from later queries, long or short.
  uint64_t rebuilds = CachedEnvRebuilds();
  EXPECT_TRUE(IntersectSegment({100, 50, 100}, {700, 50, 100}, q, r, &hit));
  EXPECT_TRUE(IntersectSegment({100, 50, 100}, {700, 50, 100}, q, r, &hit));
  EXPECT_EQ(CachedEnvRebuilds(), rebuilds + 1);
  rebuilds = CachedEnvRebuilds();
  NoteFlagsChange(box->flags, 0x1);
  box->flags = 0x1;
  EXPECT_FALSE(IntersectSegment({100, 50, 100}, {700, 50, 100}, q, r, &hit));
  EXPECT_EQ(CachedEnvRebuilds(), rebuilds + 1);
  EXPECT_FALSE(IntersectSegment({100, 50, 100}, {300, 50, 100}, q, r, &hit));
}

// A query's filter may run queries of its own while objects appear: the inner query
// rebuilds the cached list, the outer one keeps tracing over the list it started with.
struct NestedQuery {
  CollisionScene* scene = nullptr;
  int calls = 0;
  bool innerHit = false;
};
NestedQuery* g_nested = nullptr;
int SpawnAndQuery(ObjectHandle, void*) {
  NestedQuery& n = *g_nested;
  if (n.calls++ == 0) {
    for (int i = 0; i < 64; ++i) n.scene->AddModel("spawned", {20.0f + i * 6, 200, 450}, {2, 2, 2}, 0x1001);
    IntersectQuery inner;
    TraceResult r;
    KRObject* hit = nullptr;
    n.innerHit = IntersectSegment({10, 200, 450}, {500, 200, 450}, inner, r, &hit) && hit &&
                 hit->name == "spawned";
  }
  return 1;
}

TEST_F(EnvInRoom, NestedQueryFromAFilterKeepsTheOuterList) {
  KRObject* near = scene_.AddModel("near", {200, 50, 100}, {10, 10, 10}, 0x1001);
  scene_.AddModel("far", {260, 50, 100}, {10, 10, 10}, 0x1001);
  NestedQuery nested;
  nested.scene = &scene_;
  g_nested = &nested;
  IntersectQuery q;
  q.filter = SpawnAndQuery;
  TraceResult r;
  KRObject* hit = nullptr;
  ASSERT_TRUE(IntersectSegment({100, 50, 100}, {300, 50, 100}, q, r, &hit));
  EXPECT_EQ(hit, near);
  EXPECT_NEAR(r.point.x, 190, 1e-3f);
  EXPECT_TRUE(nested.innerHit);
  g_nested = nullptr;
}

// Flags or box written without the engine's notice (no generation change, so the
// cached list keeps the object): a box that stopped qualifying is not hit.
TEST_F(EnvInRoom, SegmentQueryIgnoresObjectsThatStoppedQualifying) {
  struct Case {
    const char* name;
    uint32_t flags;
    KRVector dims;
    bool hit;
  } cases[] = {
      {"still Rayhit", 0x1001, {10, 10, 10}, true},
      {"still Solid", 0x2001, {10, 10, 10}, true},
      {"Rayhit and Solid cleared", 0x1, {10, 10, 10}, false},
      {"Solid with 0x8000 and no Rayhit", 0xA001, {10, 10, 10}, false},
      {"box shrunk to nothing", 0x1001, {0, 0, 0}, false},
      {"box no longer finite", 0x1001, {10, std::nanf(""), 10}, false},
  };
  KRObject* box = scene_.AddModel("box", {200, 50, 100}, {10, 10, 10}, 0x1001);
  IntersectQuery q;
  TraceResult r;
  KRObject* hit = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->flags = 0x1001;
    box->dims = {10, 10, 10};
    BumpCollisionGeneration();
    ASSERT_TRUE(IntersectSegment({100, 50, 100}, {300, 50, 100}, q, r, &hit));
    uint64_t rebuilds = CachedEnvRebuilds();
    box->flags = c.flags;
    box->dims = c.dims;
    EXPECT_EQ(IntersectSegment({100, 50, 100}, {300, 50, 100}, q, r, &hit), c.hit);
    EXPECT_EQ(CachedEnvRebuilds(), rebuilds);
  }
}

TEST_F(EnvInRoom, RotatedDoorStillBlocks) {
  WorldModelBuilder door;
  door.AddBox({192, 0, 150}, {208, 128, 250});  // thin in x, wide in z
  KRObject* d = scene_.AddBlocker("Door01", door);
  ASSERT_NEAR(d->position.x, 200, 1e-4f);
  CollisionEnv env;
  std::vector<KRObject*> list;
  CollisionEnv::Build(env, list, nullptr, false);
  ASSERT_EQ(env.blockerCount, 1u);
  TraceResult r;
  KRObject* hit = nullptr;
  // Before turning: a segment along z at x = 240 passes beside the door.
  EXPECT_FALSE(CollisionEnv::Trace(env, nullptr, {240, 64, 100}, {240, 64, 300}, KRVector{}, r, &hit));
  // Turned 90 degrees about y (the door swung open): now it spans x 150..250.
  d->rotation = {0, std::sin(float(M_PI / 4)), 0, std::cos(float(M_PI / 4))};
  ASSERT_TRUE(CollisionEnv::Trace(env, nullptr, {240, 64, 100}, {240, 64, 300}, KRVector{}, r, &hit));
  EXPECT_EQ(hit, d);
  EXPECT_NEAR(r.point.z, 192 - 0.1f, 0.01f);  // sweeps stop 0.1 short
  EXPECT_NEAR(r.normal.z, -1, 1e-4f);
  EXPECT_NEAR(r.distance, -192, 0.01f);  // the plane as it stands in the world now
  // A box sweep into the turned door, and the point containment check.
  ASSERT_TRUE(CollisionEnv::Trace(env, nullptr, {240, 64, 100}, {240, 64, 300}, {8, 8, 8}, r, &hit));
  EXPECT_NEAR(r.point.z, 192 - 8 - 0.1f, 0.02f);
  EXPECT_NEAR(r.distance, -192, 0.01f);
  // Carried 30 along z as well: point and plane follow.
  d->position.z += 30;
  ASSERT_TRUE(CollisionEnv::Trace(env, nullptr, {240, 64, 100}, {240, 64, 300}, {8, 8, 8}, r, &hit));
  EXPECT_NEAR(r.point.z, 222 - 8 - 0.1f, 0.02f);
  EXPECT_NEAR(r.distance, -222, 0.01f);
  d->position.z -= 30;
  EXPECT_EQ(CollisionEnv::FindBlockerContaining(env, nullptr, {240, 64, 200}), &env.blockers[0]);
  EXPECT_EQ(CollisionEnv::FindBlockerContaining(env, nullptr, {200, 64, 240}), nullptr);
  // World-model segment query: nearest blocker hit, mapped back to world space.
  ObjectHandle handle = 0;
  ASSERT_TRUE(IntersectWorldModels({240, 64, 100}, {240, 64, 300}, r, &handle));
  EXPECT_EQ(handle, scene_.HandleOf(d));
  EXPECT_NEAR(r.point.z, 192, 0.01f);
  EXPECT_NEAR(r.fraction, 92.0f / 200.0f, 1e-4f);
  // Removal by slot forgets it.
  RemoveWorldModelBlocker(handle);
  EXPECT_TRUE(WorldModelBlockers().empty());
  EXPECT_FALSE(IntersectWorldModels({240, 64, 100}, {240, 64, 300}, r, &handle));
}

// A terrain sheet: one quad facing up and one facing down at y = 100.
WorldModelBuilder TerrainSheet() {
  WorldModelBuilder w;
  drev::test::Brush sheet;
  drev::test::BrushFace up, down;
  up.vertices = {{50, 100, 50}, {50, 100, 150}, {150, 100, 150}, {150, 100, 50}};
  up.normal = {0, 1, 0};
  up.distance = 100;
  up.material = drev::test::WorldMaterial::kTerrain;
  down = up;
  down.vertices = {{50, 100, 50}, {150, 100, 50}, {150, 100, 150}, {50, 100, 150}};
  down.normal = {0, -1, 0};
  down.distance = -100;
  sheet.faces = {up, down};
  w.AddBrush(sheet);
  return w;
}

TEST_F(EnvInRoom, UnburyLiftsAnObjectOntoATerrainSheet) {
  scene_.AddBlocker("Terrain", TerrainSheet(), true);
  // Its top is 3 units below the sheet.
  KRObject* o = scene_.AddModel("sunk", {100, 73, 100}, {16, 24, 16});
  EXPECT_TRUE(UnburyFromStaticSheet(o));
  EXPECT_NEAR(o->position.y, 100 + 24 + 0.1f, 1e-4f);
  // Far below the sheet (more than its height under it): left alone.
  KRObject* deep = scene_.AddModel("deep", {100, 20, 120}, {16, 24, 16});
  EXPECT_FALSE(UnburyFromStaticSheet(deep));
  EXPECT_EQ(deep->position.y, 20);
  // Terrain never counts as a blocker that contains the mover.
  CollisionEnv env;
  std::vector<KRObject*> list;
  CollisionEnv::Build(env, list, nullptr, false);
  EXPECT_EQ(CollisionEnv::FindBlockerContaining(env, nullptr, {100, 100, 100}), nullptr);
}

TEST_F(EnvInRoom, EmptyBlockerHullBlocksNothing) {
  ObjectHandle h = scene_.Table().Allocate(OT_WORLDMODEL, "Empty", nullptr, nullptr);
  KRObject* o = scene_.Table().Lookup(h);
  o->position = {100, 50, 100};
  o->flags = 0x3001;
  assets::WorldFileModel empty;
  empty.minimum = {90, 40, 90};
  empty.maximum = {110, 60, 110};
  AddWorldModelBlocker(h, empty, nullptr);
  KRObject* mover = scene_.AddModel("mover", {60, 50, 100}, {8, 8, 8}, 0x2001);
  CollisionEnv env;
  std::vector<KRObject*> list;
  CollisionEnv::Build(env, list, mover, false);
  TraceResult r;
  EXPECT_FALSE(CollisionEnv::Trace(env, mover, {60, 50, 100}, {140, 50, 100}, {8, 8, 8}, r, nullptr));
  EXPECT_EQ(CollisionEnv::FindBlockerContaining(env, mover, {100, 50, 100}), nullptr);
  ObjectHandle hit;
  EXPECT_FALSE(IntersectWorldModels({60, 50, 100}, {140, 50, 100}, r, &hit));
}

TEST_F(EnvInRoom, PositionGuard) {
  KRObject* o = scene_.AddModel("guarded", {10, 20, 30}, {8, 8, 8});
  o->velocity = {1, 2, 3};
  ResetPositionReportsForTest();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CommitPositionChecked(o, {NAN, 0, 0}, "SetObjectPos"));
  EXPECT_FALSE(CommitPositionChecked(o, {0, INFINITY, 0}, "SetObjectPos"));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(log, "[KI-410] NaN pos commit at SetObjectPos: 'guarded'"), 1) << log;
  EXPECT_EQ(o->position.x, 10);
  EXPECT_EQ(o->velocity.y, 0);
  EXPECT_TRUE(CommitPositionChecked(o, {1, 2, 3}, "SetObjectPos"));
  EXPECT_EQ(o->position.z, 3);
  EXPECT_TRUE(CheckPositionFinite(o, {1, 1, 1}, "x"));
}

TEST_F(EnvInRoom, Accessors) {
  KRObject* o = scene_.AddModel("acc", {0, 0, 0}, {1, 1, 1});
  ObjectHandle h = scene_.HandleOf(o);
  KRVector v{3, 4, 5}, out;
  uint64_t g = CollisionGeneration();
  EXPECT_EQ(SetObjectDims(h, &(v = {0, 0, 0})), KR_OK);
  EXPECT_EQ(CollisionGeneration(), g + 1);
  SetObjectVelocity(h, &(v = {3, 4, 5}));
  GetObjectVelocity(h, &out);
  EXPECT_EQ(out.y, 4);
  SetObjectAcceleration(h, &v);
  GetObjectAcceleration(h, &out);
  EXPECT_EQ(out.z, 5);
  float f = -1;
  EXPECT_EQ(SetObjectFriction(h, 2.5f), KR_OK);
  GetObjectFriction(h, &f);
  EXPECT_EQ(f, 2.5f);
  // A stale handle: nothing changes, the friction setter says so.
  scene_.Table().Remove(h);
  scene_.Table().FlushRemovals();
  EXPECT_EQ(SetObjectFriction(h, 1), KR_ERROR);
  GetObjectFriction(h, &f);
  EXPECT_EQ(f, 0);
  out = {9, 9, 9};
  GetObjectDims(h, &out);
  EXPECT_EQ(out.x, 9);
  EXPECT_EQ(GlobalForce().y, -2000);
  KRTransform t;
  MakeTransform(&t, &v, nullptr);
  EXPECT_EQ(t.pos.x, 3);
  EXPECT_EQ(t.rot.w, 1);
  EXPECT_EQ(IsWorldObject(h), KR_NO);
}

}  // namespace
}  // namespace drev::compat

namespace drev::compat {
namespace {

size_t CandidatesNear(KRObject* mover, const KRVector& at) {
  CollisionEnv env;
  std::vector<KRObject*> list;
  CollisionEnv::BuildForRegion(env, list, mover, false, at - KRVector{20, 20, 20}, at + KRVector{20, 20, 20});
  return env.candidateCount;
}

TEST_F(EnvInRoom, SpatialIndexFollowsMovedObjects) {
  KRObject* mover = scene_.AddModel("mover", {50, 30, 50}, {8, 8, 8});
  KRObject* crate = scene_.AddModel("crate", {200, 30, 100}, {8, 8, 8});
  EXPECT_EQ(CandidatesNear(mover, {200, 30, 100}), 1u);
  EXPECT_EQ(CandidatesNear(mover, {450, 30, 450}), 0u);
  // Moved by a collision move: the index follows at once.
  CollisionEnv env;
  std::vector<KRObject*> list;
  CollisionEnv::Build(env, list, crate, false);
  MoveResult r;
  MoveObject(r, crate, {250, 30, 450}, env, MoveParams{});
  ASSERT_NEAR(crate->position.z, 450, 1e-3f);
  EXPECT_EQ(CandidatesNear(mover, {250, 30, 450}), 1u);
  EXPECT_EQ(CandidatesNear(mover, {200, 30, 100}), 0u);
  // Moved by the engine's position setter with the hooks installed.
  InstallCollisionHooks();
  SetObjectPosChecked(scene_.HandleOf(crate), {100, 30, 400});
  EXPECT_EQ(CandidatesNear(mover, {100, 30, 400}), 1u);
  // Growing its box is seen too.
  KRVector big{300, 8, 300};
  SetObjectDims(scene_.HandleOf(crate), &big);
  EXPECT_EQ(CandidatesNear(mover, {390, 30, 100}), 1u);
  RemoveCollisionHooks();
  // Written behind everyone's back: found again once the index rebuilds.
  crate->dims = {8, 8, 8};
  crate->position = {300, 30, 300};
  BumpCollisionGeneration();
  EXPECT_EQ(CandidatesNear(mover, {300, 30, 300}), 1u);
}

// A crowd gathering in one cell (guards closing on the player) fills the cell past its own
// few places: the index made room for that as it first held the level's objects.
TEST_F(EnvInRoom, ACrowdGatheringInOneCellTakesRoomMadeWithTheIndex) {
  if (!drev::test::CountingOperatorsLinked()) GTEST_SKIP() << "the counting operators are not in this binary";
  constexpr int kScattered = 600, kGathered = 12;
  std::vector<KRObject*> crowd;
  for (int i = 0; i < kScattered; ++i)
    crowd.push_back(scene_.AddModel(("o" + std::to_string(i)).c_str(),
                                    {static_cast<float>(5000 + (i % 40) * 256), 30, static_cast<float>(5000 + (i / 40) * 256)},
                                    {2, 2, 2}));
  KRObject* mover = crowd.back();
  EXPECT_EQ(CandidatesNear(mover, {300, 30, 300}), 0u);  // the index holds them all
  InstallCollisionHooks();
  const uint64_t made = drev::test::AllocationsDuring([&] {
    for (int i = 0; i < kGathered; ++i)
      SetObjectPosChecked(scene_.HandleOf(crowd[static_cast<size_t>(i)]), {static_cast<float>(290 + i), 30, 300});
  });
  RemoveCollisionHooks();
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(CandidatesNear(mover, {300, 30, 300}), static_cast<size_t>(kGathered));
}

// Writes that nothing tells the index about are caught up with once its query bound
// runs out, with the same answers a fresh index gives: a box written elsewhere, within
// its cell or across cells, and an object that starts to qualify.
TEST_F(EnvInRoom, SpatialIndexCatchesUpWithUnnoticedWritesAfterItsQueryBound) {
  struct Case {
    const char* name;
    KRVector from, to;
    uint32_t flagsBefore;
  } cases[] = {
      {"moved across cells", {200, 30, 100}, {300, 30, 420}, FLAG_SOLID | FLAG_VISIBLE},
      {"moved within its cell", {140, 30, 140}, {200, 30, 200}, FLAG_SOLID | FLAG_VISIBLE},
      {"made solid", {200, 30, 100}, {200, 30, 100}, FLAG_VISIBLE},
  };
  KRObject* mover = scene_.AddModel("mover", {50, 30, 50}, {8, 8, 8});
  // Other candidates away from the cases, so the index holds more than the one box.
  for (int i = 0; i < 6; ++i) scene_.AddModel("post" + std::to_string(i), {60.0f + i * 70, 30, -400}, {4, 8, 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRObject* crate = scene_.AddModel(c.name, c.from, {8, 8, 8}, c.flagsBefore);
    const bool solidBefore = (c.flagsBefore & FLAG_SOLID) != 0;
    EXPECT_EQ(CandidatesNear(mover, c.from), solidBefore ? 1u : 0u);
    crate->position = c.to;
    crate->flags |= FLAG_SOLID;
    for (int i = 0; i < 300; ++i) CandidatesNear(mover, {450, 30, 50});
    EXPECT_EQ(CandidatesNear(mover, c.to), 1u);
    if (std::fabs(c.to.x - c.from.x) > 60 || std::fabs(c.to.z - c.from.z) > 60) {
      EXPECT_EQ(CandidatesNear(mover, c.from), 0u);
    }
    // Written again, now within the region a query covers with its margin: still found
    // where it is, never where it was.
    crate->position = c.to + KRVector{30, 0, 0};
    for (int i = 0; i < 300; ++i) CandidatesNear(mover, {450, 30, 50});
    EXPECT_EQ(CandidatesNear(mover, c.to + KRVector{30, 0, 0}), 1u);
  }
}

}  // namespace
}  // namespace drev::compat

namespace drev::compat {
namespace {

// Blocker updates on one thread while another traces through its own snapshots.
TEST_F(EnvInRoom, BlockerSnapshotsSurviveUpdatesFromAnotherThread) {
  WorldModelBuilder door;
  door.AddBox({192, 0, 150}, {208, 128, 250});
  KRObject* d = scene_.AddBlocker("Door01", door);
  assets::WorldFileModel model = door.BuildPolygons("Door01");
  ObjectHandle h = scene_.HandleOf(d);
  ObjectTable* table = &scene_.Table();
  std::atomic<bool> stop{false};
  std::atomic<int> traces{0}, hits{0};
  std::thread tracer([&] {
    SetCurrentTable(table);
    while (!stop.load()) {
      CollisionEnv env;
      std::vector<KRObject*> list;
      CollisionEnv::Build(env, list, nullptr, false);
      TraceResult r;
      if (CollisionEnv::Trace(env, nullptr, {150, 64, 200}, {250, 64, 200}, {4, 4, 4}, r, nullptr)) ++hits;
      ++traces;
    }
    SetCurrentTable(nullptr);
  });
  testing::internal::CaptureStdout();
  for (int i = 0; i < 200; ++i) {
    RemoveWorldModelBlocker(h);
    AddWorldModelBlocker(h, model, nullptr);
    if (i % 50 == 0) ClearWorldModelBlockers();
  }
  // The door stands after the last update: traces that start from now on must hit it.
  const int settled = traces.load() + 1;
  while (traces.load() < settled + 20) std::this_thread::yield();
  stop = true;
  tracer.join();
  testing::internal::GetCapturedStdout();
  EXPECT_GT(hits.load(), 0);
}

}  // namespace
}  // namespace drev::compat

namespace drev::compat {
namespace {

bool SameBits(const KRVector& a, const KRVector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Where(const KRVector& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.3f,%.3f,%.3f)", v.x, v.y, v.z);
  return text;
}

// A crowd in a level of rooms: every move through an environment of the objects near
// it (the per-thread grid, with its margin or, while it vouches for its boxes, narrowed
// to the region) ends exactly where the same move through every object of the table
// ends, with the same hit, while objects move, teleport, grow, appear and go, others are
// placed by writes the grid is not told about (as attachments are), movers start inside
// others and escape beyond the region, and the grid rebuilds or follows them in place.
TEST(CandidateIndex, RegionMovesMatchMovesAmongEveryObject) {
  WorldModelBuilder w = drev::test::SyntheticLevel(3, 3, 11);
  CollisionScene scene(w);
  SetMoveSwitchesForTest(1, 0);
  InstallCollisionHooks();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0, 1);
  auto somewhere = [&] { return KRVector{u(rng) * 1536, 24.1f + u(rng) * 120, u(rng) * 1536}; };
  struct Kind {
    uint8_t type;
    uint32_t flags, userFlags;
  } kinds[] = {{OT_MODEL, 0x2001, 0},        // solid model
               {OT_MODEL, 0x0001, 0x1000},   // visible, user-flagged: blocks qualifying movers
               {OT_SPRITE, 0x1000, 0},       // ray-hit only: never blocks a move
               {OT_MODEL, 0x0001, 0}};       // never a candidate
  std::vector<KRObject*> crowd;
  auto add = [&](int i) {
    const Kind& k = kinds[i % 4];
    float half = 4 + u(rng) * (i % 10 == 0 ? 90 : 20);
    KRObject* o = scene.AddModel("crowd" + std::to_string(i), somewhere(), {half, 6 + u(rng) * 30, half}, k.flags);
    o->type = k.type;
    o->userFlags = k.userFlags;
    crowd.push_back(o);
  };
  for (int i = 0; i < 400; ++i) add(i);
  int mismatches = 0, hits = 0, objectHits = 0, narrowed = 0, widened = 0;
  std::vector<KRObject*> list;
  auto same = [](const MoveResult& a, const MoveResult& b) {
    return SameBits(a.position, b.position) && SameBits(a.normal, b.normal) && SameBits(a.point, b.point) &&
           std::memcmp(&a.fraction, &b.fraction, sizeof(float)) == 0 && a.hit == b.hit && a.object == b.object;
  };
  for (int step = 0; step < 24; ++step) {
    for (size_t i = 0; i < crowd.size(); ++i) {
      KRObject* o = crowd[i];
      if (!(o->flags & FLAG_SOLID) || o->type != OT_MODEL) continue;
      const float len = u(rng) < 0.2f ? 600 * u(rng) : 48 * u(rng);
      const float yaw = u(rng) * 6.2832f, pitch = (u(rng) - 0.6f) * 1.5f;
      const KRVector p0 = o->position;
      const KRVector target =
          p0 + KRVector{std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)} * len;
      const MoveParams params{{0, -2000, 0}, 32};
      CollisionEnv env;
      CollisionEnv::Build(env, list, o, false);
      MoveResult all;
      MoveObject(all, o, target, env, params);
      const KRVector endAll = o->position;
      ASSERT_TRUE(CommitPositionChecked(o, p0, "test"));
      // The region a physics step asks for: everything within its reach.
      const float reach = len + o->dims.y + 8;
      const KRVector r{reach, reach, reach};
      CollisionEnv::BuildForRegion(env, list, o, false, p0 - r - o->dims, p0 + r + o->dims);
      const size_t withMargin = env.candidateCount;
      CollisionEnv::BuildNearRegion(env, list, o, false, p0 - r - o->dims, p0 + r + o->dims);
      narrowed += env.candidateCount < withMargin;
      MoveResult narrow;
      MoveObject(narrow, o, target, env, params);
      widened += env.Widenings() > 0;
      if ((!SameBits(o->position, endAll) || !same(narrow, all)) && ++mismatches <= 5)
        ADD_FAILURE() << o->name << " step " << step << " from " << Where(p0) << " to " << Where(target)
                      << ": every object " << Where(endAll) << " hit " << int(all.hit) << ", narrowed "
                      << Where(o->position) << " hit " << int(narrow.hit);
      ASSERT_TRUE(CommitPositionChecked(o, p0, "test"));
      CollisionEnv::BuildForRegion(env, list, o, false, p0 - r - o->dims, p0 + r + o->dims);
      MoveResult near;
      MoveObject(near, o, target, env, params);
      if ((!SameBits(o->position, endAll) || !same(near, all)) && ++mismatches <= 5)
        ADD_FAILURE() << o->name << " step " << step << " from " << Where(p0) << " to " << Where(target)
                      << ": every object " << Where(endAll) << " hit " << int(all.hit) << ", near ones "
                      << Where(o->position) << " hit " << int(near.hit);
      hits += all.hit != 0;
      objectHits += all.object != nullptr;
      // Between moves: teleports through the engine's setter, often within the same cells.
      if (i % 3 == 0) {
        KRObject* other = crowd[rng() % crowd.size()];
        const KRVector nudge{(u(rng) - 0.5f) * 180, 0, (u(rng) - 0.5f) * 180};
        SetObjectPosChecked(scene.HandleOf(other), i % 2 ? somewhere() : other->position + nudge);
      } else if (i % 7 == 1) {
        // Placed as an attachment is, within the grid's margin: noted as a place write only.
        KRObject* other = crowd[rng() % crowd.size()];
        other->position = other->position + KRVector{(u(rng) - 0.5f) * 60, 0, (u(rng) - 0.5f) * 60};
        NotePlaceWrite();
      }
    }
    // Between steps: boxes that change, objects that appear and go.
    if (step % 4 == 1)
      for (int k = 0; k < 5; ++k) {
        KRObject* o = crowd[rng() % crowd.size()];
        KRVector dims{o->dims.x * 1.5f, o->dims.y, o->dims.z * 1.5f};
        SetObjectDims(scene.HandleOf(o), &dims);
      }
    if (step % 3 == 2) {
      for (int k = 0; k < 10; ++k) {
        size_t at = rng() % crowd.size();
        scene.Table().Remove(scene.HandleOf(crowd[at]));
        crowd.erase(crowd.begin() + at);
      }
      scene.Table().FlushRemovals();
      for (int k = 0; k < 10; ++k) add(int(crowd.size()) + step * 100 + k);
    }
  }
  RemoveCollisionHooks();
  EXPECT_EQ(mismatches, 0);
  // The scene tells something: moves were stopped by walls and by other objects.
  EXPECT_GT(hits, 100);
  EXPECT_GT(objectHits, 20);
  // Narrowed environments held fewer objects, and some moves went beyond their region.
  EXPECT_GT(narrowed, 100);
  EXPECT_GT(widened, 0);
}

// A narrowed environment meets what the index's margin would have found: a move that
// leaves the region it was built for, and a crate placed by a write the index was only
// told of as a place write (as attachments are placed), stop at the crate exactly as the
// move among every object does; a crate moved through the engine's setter is met from
// the narrowed list itself.
TEST_F(EnvInRoom, NarrowedRegionsMeetWhatTheMarginFinds) {
  struct Case {
    const char* name;
    KRVector crateFrom, crateTo;  // crateTo: placed between the index's last read and the move
    int placed;                   // 0 not moved, 1 by the engine's setter, 2 written and noted,
                                  // 3 as 2 after a refused position for an object the index does not hold
    float reach;                  // the region's half size around the mover (plus its box)
    KRVector target;
  } cases[] = {
      {"move beyond its region", {140, 30, 100}, {140, 30, 100}, 0, 12, {200, 30, 100}},
      {"placed as attachments are", {170, 30, 100}, {130, 30, 100}, 2, 40, {135, 30, 100}},
      {"moved by the setter", {300, 30, 300}, {130, 30, 100}, 1, 40, {135, 30, 100}},
      {"placed after a refused position", {170, 30, 100}, {130, 30, 100}, 3, 40, {135, 30, 100}},
  };
  InstallCollisionHooks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRObject* mover = scene_.AddModel(std::string("mover ") + c.name, {100, 30, 100}, {8, 8, 8});
    KRObject* crate = scene_.AddModel(std::string("crate ") + c.name, c.crateFrom, {8, 8, 8});
    KRObject* ghost = scene_.AddModel(std::string("ghost ") + c.name, {400, 30, 400}, {8, 8, 8});
    ghost->flags = 0;  // blocks nothing: the index does not hold it
    CandidatesNear(mover, {450, 30, 450});  // the index reads the objects
    if (c.placed == 1) SetObjectPosChecked(scene_.HandleOf(crate), c.crateTo);
    if (c.placed == 3) {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      SetObjectPosChecked(scene_.HandleOf(ghost), {nan, 30, 400});  // refused: nothing is written
    }
    if (c.placed >= 2) {
      crate->position = c.crateTo;
      NotePlaceWrite();
    }
    const KRVector p0 = mover->position;
    const MoveParams params{{0, -2000, 0}, 32};
    CollisionEnv env;
    std::vector<KRObject*> list;
    CollisionEnv::Build(env, list, mover, false);
    MoveResult all;
    MoveObject(all, mover, c.target, env, params);
    const KRVector endAll = mover->position;
    ASSERT_TRUE(CommitPositionChecked(mover, p0, "test"));
    const KRVector r{c.reach + 8, c.reach + 8, c.reach + 8};
    CollisionEnv::BuildNearRegion(env, list, mover, false, p0 - r, p0 + r);
    MoveResult narrow;
    MoveObject(narrow, mover, c.target, env, params);
    EXPECT_EQ(all.object, crate);
    EXPECT_EQ(narrow.object, crate);
    EXPECT_TRUE(SameBits(mover->position, endAll)) << Where(mover->position) << " against " << Where(endAll);
    scene_.Table().Remove(scene_.HandleOf(mover));
    scene_.Table().Remove(scene_.HandleOf(crate));
    scene_.Table().Remove(scene_.HandleOf(ghost));
    scene_.Table().FlushRemovals();
  }
  RemoveCollisionHooks();
}

}  // namespace
}  // namespace drev::compat
