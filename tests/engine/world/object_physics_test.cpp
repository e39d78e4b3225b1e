/*
 * Checks how bodies fall, slide, land and collide in a box room. The fixture adds a body, puts its
 * handle and a time into a request, and reads the outcome from both the body and the request's
 * moved vector. Friction and velocity integration are also called on bare objects, so their
 * arithmetic can be checked without a room. Later tests cover a single motion sweep, direct moves
 * with touch reports, and a crowd stepped body by body.
 */
#include "engine/world/object_physics.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "support/world/collision_scene.h"

namespace drev::compat {
namespace {

using drev::test::CollisionScene;
using drev::test::MakeBoxRoomScene;

constexpr KRVector kHalf{16, 24, 16};
// The floor is at y 0, so a body with half-height 24 rests at 24.1, leaving a 0.1 contact gap.
constexpr float kStand = 24.1f;

class PhysicsInRoom : public ::testing::Test {
 protected:
  void SetUp() override { SetMoveSwitchesForTest(1, 0); }
  KRObject* Add(const KRVector& at, uint32_t flags = FLAG_SOLID | FLAG_VISIBLE | FLAG_GRAVITY) {
    return scene_.AddModel("body", at, kHalf, flags);
  }
  KRRESULT Step(KRObject* o, float time, KRVector* moved = nullptr) {
    PhysicsStepRequest req;
    req.object = scene_.HandleOf(o);
    req.time = time;
    KRRESULT r = StepObjectPhysics(&services_, &req);
    if (moved) *moved = req.moved;
    return r;
  }
  // Must stay declared before scene_, which is built from room_.world; members initialise in
  // declaration order.
  drev::test::BoxRoomScene room_ = MakeBoxRoomScene();
  CollisionScene scene_{room_.world};
  PhysicsServices services_;  // gravity (0, -2000, 0)
};

TEST_F(PhysicsInRoom, RestingObjectStaysPut) {
  KRObject* o = Add({100, kStand, 100});
  KRVector moved{1, 1, 1};
  EXPECT_EQ(Step(o, 0.1f, &moved), KR_OK);
  EXPECT_EQ(o->position.y, kStand);
  EXPECT_EQ(o->velocity.y, 0);
  EXPECT_EQ(moved.y, 0);
}

// The fall is integrated in sub-steps of at most 1/30 s: the distance fallen tells
// how many there were.
TEST_F(PhysicsInRoom, FallIsSplitIntoSubSteps) {
  struct Case {
    float time;
    std::vector<float> steps;
  } cases[] = {{0.05f, {kPhysicsSubStep, 0.05f - kPhysicsSubStep}},
               {0.1f, {kPhysicsSubStep, kPhysicsSubStep, 0.1f - 2 * kPhysicsSubStep}},
               {0.02f, {0.02f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    KRObject* o = Add({100, 200, 100});
    KRVector moved;
    ASSERT_EQ(Step(o, c.time, &moved), KR_OK);
    // Velocity is updated before position, so the split shows in the distance: 0.05 s taken as
    // 1/30 + 1/60 falls 2.22 + 1.67 = 3.89 units, while one undivided step would fall 5.
    float v = 0, y = 0;
    for (float dt : c.steps) {
      v += -2000 * dt;
      y += v * dt;
    }
    EXPECT_NEAR(moved.y, y, 1e-3f);
    EXPECT_NEAR(o->velocity.y, v, 1e-3f);
    scene_.Table().Remove(scene_.HandleOf(o));
    scene_.Table().FlushRemovals();
  }
}

TEST_F(PhysicsInRoom, LandingKeepsHorizontalVelocity) {
  KRObject* o = Add({100, kStand + 3, 100});
  o->velocity = {100, -300, 0};
  // The first sub-step alone would fall about 12 units, (300 + 2000/30) / 30, so the body meets
  // the floor 3 units below it. Sideways it can travel 100 * 0.05 = 5.
  EXPECT_EQ(Step(o, 0.05f), KR_OK);
  EXPECT_NEAR(o->position.y, kStand, 0.02f);
  EXPECT_EQ(o->velocity.x, 100);
  EXPECT_EQ(o->velocity.y, 0);
  EXPECT_GT(o->position.x, 103);
}

TEST(ObjectPhysics, FrictionTable) {
  struct Case {
    // The factor is 1 - friction * dt, held at 0 or above: 20/30 leaves a third, while 40/30 would
    // give -1/3 and reverse the motion, so it becomes 0. The vertical velocity is scaled as well.
    float friction, dt, factor;
  } cases[] = {{20, kPhysicsSubStep, 1 - 20 * kPhysicsSubStep}, {40, kPhysicsSubStep, 0}, {0, kPhysicsSubStep, 1},
               {20, 0, 1},
               {5, 0.1f, 0.5f}};
  for (const Case& c : cases) {
    KRObject o;
    o.velocity = {30, -9, 3};
    o.friction = c.friction;
    ApplyFriction(&o, c.dt);
    EXPECT_NEAR(o.velocity.x, 30 * c.factor, 1e-4f) << c.friction << " " << c.dt;
    EXPECT_NEAR(o.velocity.y, -9 * c.factor, 1e-4f);
  }
  EXPECT_NEAR(1 - 20 * kPhysicsSubStep, 1.0f / 3, 1e-6f);
}

TEST(ObjectPhysics, IntegrateVelocity) {
  KRObject o;
  o.flags = FLAG_GRAVITY;
  o.velocity = {10, 0, 0};
  o.acceleration = {0, 0, 100};
  KRVector d;
  // Velocity changes first and the displacement uses the new value: y goes to -2000 * 0.1 = -200,
  // so d.y is -20.
  IntegrateVelocity(&o, {0, -2000, 0}, 0.1f, d);
  EXPECT_FLOAT_EQ(o.velocity.y, -200);
  EXPECT_FLOAT_EQ(o.velocity.z, 10);
  EXPECT_FLOAT_EQ(d.x, 1);
  EXPECT_FLOAT_EQ(d.y, -20);
  IntegrateVelocity(&o, {0, -2000, 0}, 0, d);
  EXPECT_EQ(d.x, 0);
  EXPECT_FLOAT_EQ(o.velocity.y, -200);
}

TEST_F(PhysicsInRoom, FrictionSlowsASlidingObject) {
  KRObject* o = Add({100, kStand, 100}, FLAG_SOLID | FLAG_VISIBLE);
  o->velocity = {90, 0, 0};
  o->friction = 20;
  Step(o, kPhysicsSubStep);
  EXPECT_NEAR(o->velocity.x, 30, 1e-3f);
  // Friction acts before the move: the body covers 30/30 = 1 unit, not the 3 its starting speed of
  // 90 would give.
  EXPECT_NEAR(o->position.x, 100 + 30 * kPhysicsSubStep, 1e-3f);
  o->friction = 40;
  Step(o, kPhysicsSubStep);
  EXPECT_EQ(o->velocity.x, 0);
}

TEST_F(PhysicsInRoom, BadRequests) {
  KRObject* o = Add({100, 200, 100});
  EXPECT_EQ(StepObjectPhysics(&services_, nullptr), KR_ERROR);
  EXPECT_EQ(Step(o, -1), KR_ERROR);
  PhysicsStepRequest stale;
  stale.object = 0x12345;
  stale.time = 0.1f;
  EXPECT_EQ(StepObjectPhysics(&services_, &stale), KR_ERROR);
  EXPECT_EQ(o->position.y, 200);
}

TEST_F(PhysicsInRoom, MotionStepStopsOffTheWall) {
  KRObject* shot = Add({100, 100, 100}, FLAG_SOLID | 0x4000000);
  shot->velocity = {-3000, 0, 0};
  CollisionEnv env;
  std::vector<KRObject*> list;
  CollisionEnv::Build(env, list, shot, false);
  MotionResult m;
  TraceResult tr;
  StepObjectMotion(m, shot, env, {0, 0, 0}, 0.05f, &tr);
  ASSERT_EQ(m.hit, 1);
  EXPECT_EQ(m.object, nullptr);
  EXPECT_EQ(m.normal.x, 1);
  EXPECT_NEAR(shot->position.x, 0.1f + 0.5f, 0.01f);  // point sweeps stop 0.1 short, then 0.5 off
  // This is the change that cancels the blocked velocity: -3000 + 3000 = 0.
  EXPECT_FLOAT_EQ(m.stopVelocity.x, 3000);
  EXPECT_EQ(shot->velocity.x, -3000);  // left to the caller
  EXPECT_EQ(tr.point.x, m.point.x);
  // No time: nothing happens.
  StepObjectMotion(m, shot, env, {0, 0, 0}, 0, nullptr);
  // m still held the hit from above, so these checks show that the call resets its result even
  // when there is no time to move.
  EXPECT_EQ(m.hit, 0);
  EXPECT_EQ(m.normal.y, 1);
}

ObjectHandle g_touched = 0;
float g_touchSpeed = 0;
void RecordTouch(ObjectHandle h, CollisionInfo* info, float speed) {
  g_touched = h;
  g_touchSpeed = speed;
  EXPECT_EQ(info->poly, INVALID_HPOLY);
}

TEST_F(PhysicsInRoom, MoveRequests) {
  KRObject* o = Add({100, kStand, 100}, FLAG_SOLID | FLAG_VISIBLE);
  ObjectHandle h = scene_.HandleOf(o);
  // Flag 0x1 places without collision, even inside a wall.
  KRVector inside{-10, kStand, 100};
  MoveObjectTo(h, &inside, 0x1);
  EXPECT_EQ(o->position.x, -10);
  // The return also skips collision, because the body starts inside the wall.
  KRVector back{100, kStand, 100};
  MoveObjectTo(h, &back, 0x1);
  // A collision move into the wall, reported to the client shell for its player.
  SetPlayerTouchNotify(RecordTouch);
  void* savedShell = GetEngineGlobals().clientShell;
  ObjectHandle savedPlayer = GetEngineWorlds().clientPlayerObject;
  int shell = 0;
  // This is the address of a local, so the saved pointer must be put back before the test returns.
  // An ASSERT in between could leave early and skip that.
  GetEngineGlobals().clientShell = &shell;
  GetEngineWorlds().clientPlayerObject = h;
  o->velocity = {-50, 0, 0};
  KRVector wall{-100, kStand, 100};
  EXPECT_EQ(MoveObjectTo(h, &wall, 0), KR_OK);
  EXPECT_NEAR(o->position.x, 16.1f, 0.02f);
  EXPECT_EQ(g_touched, h);
  EXPECT_FLOAT_EQ(g_touchSpeed, 50);
  // 0x100 keeps it quiet.
  g_touched = 0;
  MoveObjectTo(h, &wall, 0x100);
  EXPECT_EQ(g_touched, 0u);
  GetEngineGlobals().clientShell = savedShell;
  GetEngineWorlds().clientPlayerObject = savedPlayer;
  SetPlayerTouchNotify(nullptr);
}

// Many moving objects: a crowd walking in the room never ends inside the walls or
// inside each other's boxes by more than the contact slack.
TEST_F(PhysicsInRoom, CrowdStaysOutOfWallsAndEachOther) {
  std::vector<KRObject*> crowd;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      KRObject* o = scene_.AddModel("npc", {40.0f + i * 40, 24.1f, 40.0f + j * 40}, {12, 24, 12},
                                    FLAG_SOLID | FLAG_VISIBLE | FLAG_GRAVITY);
      // A fixed formula spreads the speeds between -100 and 99 and repeats exactly on each run: i
      // = 1, j = 2 gives x 59 - 100 = -41 and z 71 - 100 = -29.
      o->velocity = {float((i * 37 + j * 11) % 200 - 100), 0, float((i * 13 + j * 29) % 200 - 100)};
      crowd.push_back(o);
    }
  for (int step = 0; step < 30; ++step)
    for (KRObject* o : crowd) Step(o, 1.0f / 60);
  for (KRObject* a : crowd) {
    EXPECT_GE(a->position.x, 12 - 0.01f);
    EXPECT_GE(a->position.z, 12 - 0.01f);
    EXPECT_NEAR(a->position.y, 24.1f, 0.5f);
    for (KRObject* b : crowd) {
      if (a == b) continue;
      // Two boxes overlap only if both distances are below two half-widths, 12 + 12 = 24. Height
      // is left out because the bodies are checked to stand at about the same level.
      bool overlap = std::fabs(a->position.x - b->position.x) < 24 - 0.05f &&
                     std::fabs(a->position.z - b->position.z) < 24 - 0.05f;
      EXPECT_FALSE(overlap);
    }
  }
}

}  // namespace
}  // namespace drev::compat
