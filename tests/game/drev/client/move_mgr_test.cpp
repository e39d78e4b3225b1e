// The player's movement on box worlds through the real client collision: steps, drops and
// falls with their events and damage, crouching under a ceiling, friction, the swim-jump
// latch, the ladder's climb-out, teleports and the zip-cord; message 212 as the server sends it.
#include "drev/client/move_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "move_world_client.h"

namespace drev::test {
namespace {

constexpr uint32_t kForward = 0, kDuck = 5, kJump = 6, kRun = 7;

class MoveOnBoxes : public ::testing::Test {
 protected:
  void TearDown() override { CMoveMgr::ForgetTunablesForTest(); }

  // A room 1024 wide with a ceiling 600 up, plus the case's boxes.
  void Build(const std::function<void(WorldModelBuilder&)>& boxes = nullptr) {
    WorldModelBuilder world;
    world.AddRoom({-512, 0, -512}, {512, 600, 1024}, 32);
    if (boxes) boxes(world);
    move_.reset();
    client_.reset();
    scene_.reset();
    scene_ = std::make_unique<CollisionScene>(world);
    client_ = std::make_unique<MoveWorldClient>(*scene_);
    move_ = std::make_unique<CMoveMgr>();
  }
  void Enter(const KRVector& feet) {
    client_->AddPlayer(feet);
    move_->Init(client_.get());
    move_->OnEnterWorld();
  }
  void Tick(int n) {
    for (int i = 0; i < n; ++i) {
      client_->time += client_->frameTime;
      move_->Update();
    }
  }
  void Hold(std::initializer_list<uint32_t> commands) { client_->commandsOn = commands; }
  void Send212(const MovePhysicsBody& body) {
    IKRMessage* msg = MakeMessage([&](IKRMessage* w) { WriteMovePhysics(w, body); });
    move_->OnPhysicsUpdate(msg);
    msg->Release();
  }
  void ListContainers(std::initializer_list<MovementContainerBody> list) {
    MovePhysicsBody body;
    body.flags = MOVEPHYS_CONTAINERS;
    for (const MovementContainerBody& c : list) body.containers[body.containerCount++] = c;
    Send212(body);
  }
  std::vector<float> FallDamages() const {
    std::vector<float> out;
    for (const PlayerActionBody& b : client_->Actions())
      if (b.kind == PA_DAMAGE) out.push_back(b.amount);
    return out;
  }

  std::unique_ptr<CollisionScene> scene_;
  std::unique_ptr<MoveWorldClient> client_;
  std::unique_ptr<CMoveMgr> move_;
};

// Running at a box: a rise of 32 is stepped onto, 33 stops the player at its face.
TEST_F(MoveOnBoxes, StepsUpTo32UnitsAreFollowed) {
  struct Case {
    float rise;
    bool onTop;
  } cases[] = {{16, true}, {32, true}, {33, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rise);
    Build([&](WorldModelBuilder& w) { w.AddBox({-200, 0, 100}, {200, c.rise, 400}); });
    Enter({0, 0, 0});
    Hold({kForward, kRun});
    Tick(60);
    const KRVector feet = client_->Feet();
    if (c.onTop) {
      EXPECT_NEAR(feet.y, c.rise, 0.6f);
      EXPECT_GT(feet.z, 124);
    } else {
      EXPECT_NEAR(feet.y, 0, 0.6f);
      EXPECT_LT(feet.z, 77);
    }
    EXPECT_EQ(client_->CountActions(PA_MOVEMENT), 0);
    EXPECT_TRUE(FallDamages().empty());
  }
}

// Running off a platform: 32 down is followed on the ground; deeper drops fall with one
// left-the-ground event, one landing and the fall damage of the height.
TEST_F(MoveOnBoxes, DropsDeeperThan32AreFalls) {
  struct Case {
    float drop;
    int events;  // left the ground, landed
    std::vector<float> damage;
  } cases[] = {{32, 0, {}}, {100, 1, {}}, {400, 1, {252.5f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    Build([&](WorldModelBuilder& w) { w.AddBox({-200, 0, -400}, {200, c.drop, 100}); });
    Enter({0, c.drop, 0});
    Hold({kForward, kRun});
    Tick(120);
    EXPECT_NEAR(client_->Feet().y, 0, 0.6f);
    EXPECT_EQ(client_->CountActions(PA_MOVEMENT, MOVE_LEFT_GROUND), c.events);
    EXPECT_EQ(client_->CountActions(PA_MOVEMENT, MOVE_LANDED), c.events);
    const std::vector<float> damage = FallDamages();
    ASSERT_EQ(damage.size(), c.damage.size());
    for (size_t i = 0; i < damage.size(); ++i) EXPECT_NEAR(damage[i], c.damage[i], 1.5f);
    EXPECT_TRUE(move_->IsOnGround());
  }
}

// The fall damage line: 300 gives the minimum 5, 700 runs past the maximum to 995; none below
// 300, with "FallDamage" 0, or after a safety net was listed around the player.
TEST_F(MoveOnBoxes, FallDamageFollowsItsLineWithoutUpperClamp) {
  struct Case {
    const char* label;
    float height;
    float fallDamageVar;  // < 0: the variable does not exist
    bool safetyNet;
    float damage;  // 0: no message
    const char* var = nullptr;  // another console variable set for the case
    float value = 0;
  } cases[] = {{"minimum", 300, -1, false, 5},
               {"past the maximum", 700, -1, false, 995},
               {"below the minimum", 299, -1, false, 0},
               {"switched off", 700, 0, false, 0},
               {"switched on", 700, 1, false, 995},
               {"safety net", 700, -1, true, 0},
               {"height not a number", NAN, -1, false, 0},
               {"infinite height", INFINITY, -1, false, 0},
               {"minimum height not below the maximum", 700, -1, false, 0, "FallDamageMinHeight", 500},
               {"maximum damage not a number", 700, -1, false, 0, "FallDamageMax", NAN},
               {"minimum damage above the maximum", 700, -1, false, 0, "FallDamageMin", 600},
               {"own minimum height", 200, -1, false, 128.75f, "FallDamageMinHeight", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Build();
    Enter({0, 0, 0});
    if (c.fallDamageVar >= 0) client_->vars["FallDamage"] = c.fallDamageVar;
    if (c.var) client_->vars[c.var] = c.value;
    if (c.safetyNet) {
      MovementContainerBody net;
      net.code = CC_SAFETY_NET;
      ListContainers({net});
      Tick(1);
    }
    EXPECT_EQ(move_->IsFallDamageEnabled(), c.fallDamageVar != 0);
    move_->ApplyFallDamage(c.height);
    const std::vector<PlayerActionBody> actions = client_->Actions();
    if (c.damage == 0) {
      EXPECT_TRUE(FallDamages().empty());
      continue;
    }
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, PA_DAMAGE);
    EXPECT_EQ(actions[0].damageType, 5);
    EXPECT_NEAR(actions[0].amount, c.damage, 0.01f);
    EXPECT_EQ(actions[0].direction, (KRVector{0, 1, 0}));
    EXPECT_EQ(actions[0].hasDuration, 0);
    EXPECT_EQ(actions[0].target, client_->clientObject);
  }
}

// A teleport in the middle of a fall restarts the peak where the player arrives.
TEST_F(MoveOnBoxes, TeleportRestartsTheFallPeak) {
  for (bool teleport : {false, true}) {
    SCOPED_TRACE(teleport);
    Build();
    Enter({0, 400, 0});
    Tick(10);
    ASSERT_TRUE(move_->IsInAir());
    if (teleport) {
      client_->Player()->position.y = 80;
      client_->Player()->teleportSerial += 1;
    }
    Tick(120);
    EXPECT_TRUE(move_->IsOnGround());
    EXPECT_EQ(FallDamages().size(), teleport ? 0u : 1u);
  }
}

TEST(MoveTunables, CrouchHalfHeightTakesOnly16To53) {
  struct Case {
    const char* value;
    float half;
  } cases[] = {{nullptr, 28}, {"", 28}, {"60", 28}, {"10", 28}, {"16", 16}, {"53", 53}, {"40x", 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("VORLEN_CROUCH_HALF_HEIGHT", c.value, 1);
    } else {
      unsetenv("VORLEN_CROUCH_HALF_HEIGHT");
    }
    CMoveMgr::ForgetTunablesForTest();
    EXPECT_EQ(CMoveMgr::GetCrouchHalfHeight(), c.half);
  }
  unsetenv("VORLEN_CROUCH_HALF_HEIGHT");
  CMoveMgr::ForgetTunablesForTest();
}

// Crouched under a ceiling lower than the standing box the player stays crouched when duck is
// released, and stands once out from under it.
TEST_F(MoveOnBoxes, CrouchedUnderALowCeilingStaysCrouched) {
  Build([](WorldModelBuilder& w) { w.AddBox({-200, 80, 100}, {200, 140, 300}); });
  Enter({0, 0, 0});
  Hold({kForward, kDuck});
  Tick(5);
  EXPECT_TRUE(move_->IsCrouching());
  KRVector dims;
  client_->GetObjectDims(client_->clientObject, &dims);
  EXPECT_EQ(dims.y, 28);
  Tick(150);  // 70 units a second crouched: under the ceiling
  EXPECT_GT(client_->Feet().z, 124);
  EXPECT_LT(client_->Feet().z, 276);
  EXPECT_NEAR(client_->Feet().y, 0, 0.6f);
  Hold({});
  Tick(10);
  EXPECT_TRUE(move_->IsCrouching());
  client_->GetObjectDims(client_->clientObject, &dims);
  EXPECT_EQ(dims.y, 28);
  Hold({kForward});
  Tick(150);
  EXPECT_GT(client_->Feet().z, 324);
  EXPECT_FALSE(move_->IsCrouching());
  client_->GetObjectDims(client_->clientObject, &dims);
  EXPECT_EQ(dims.y, 53);
  EXPECT_NEAR(client_->Feet().y, 0, 0.6f);
  EXPECT_EQ(move_->GetEyeHeightOffset(), 0);
}

// Without a movement command on the ground the horizontal speed falls by run speed / 0.1 a
// second, and at 5 units a second or less the whole velocity stops.
TEST_F(MoveOnBoxes, GroundFrictionStopsAtFiveUnitsASecond) {
  struct Case {
    KRVector v;
    float x;  // after one tick
  } cases[] = {{{100, 0, 0}, 100 - 280.0f / 0.1f / 60.0f}, {{4, 0, 0}, 0}, {{3, 0, 4}, 0}, {{40, 0, 0}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.x);
    Build();
    Enter({0, 0, 0});
    move_->SetVelocity(c.v);
    Tick(1);
    EXPECT_NEAR(move_->GetVelocity().x, c.x, 0.01f);
    EXPECT_EQ(move_->GetVelocity().z, 0);
    EXPECT_EQ(move_->GetVelocity().y, 0);
  }
}

// Jump in water from the ground with the head out, then the head goes under: while jump
// stays held every tick jumps again; released, the latch ends and a new press does nothing
// until the player lands.
TEST_F(MoveOnBoxes, SwimJumpLatchRepeatsWhileHeld) {
  Build();
  Enter({0, 0, 0});
  MovementContainerBody water;
  water.code = CC_WATER;
  ListContainers({water});
  Hold({kJump});
  Tick(1);
  EXPECT_EQ(client_->CountActions(PA_MOVEMENT, MOVE_JUMPED), 1);
  EXPECT_TRUE(move_->IsSwimJumpLatched());
  client_->AddContainer({-300, 0, -300}, {300, 500, 300}, CC_WATER);  // the head goes under
  Tick(2);
  EXPECT_EQ(client_->CountActions(PA_MOVEMENT, MOVE_JUMPED), 3);
  EXPECT_TRUE(move_->IsHeadUnderLiquid());
  Hold({});
  Tick(1);
  EXPECT_FALSE(move_->IsSwimJumpLatched());
  Hold({kJump});
  Tick(2);
  EXPECT_EQ(client_->CountActions(PA_MOVEMENT, MOVE_JUMPED), 3);
}

// At the top of a ladder that ends at most 64 units above the feet, pushing forward against
// the wall climbs out onto it; a ladder one unit taller keeps the player at the wall.
TEST_F(MoveOnBoxes, LadderClimbOutAt64) {
  struct Case {
    float top;
    bool out;
  } cases[] = {{64, true}, {65, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    Build([&](WorldModelBuilder& w) { w.AddBox({-200, 0, 100}, {200, c.top, 400}); });
    Enter({0, 0, 60});
    client_->AddContainer({-100, 0, 0}, {100, c.top, 100}, CC_LADDER);
    MovementContainerBody ladder;
    ladder.code = CC_LADDER;
    ListContainers({ladder});
    Hold({kForward});
    Tick(60);
    EXPECT_TRUE(move_->IsOnLadder());
    const KRVector feet = client_->Feet();
    if (c.out) {
      EXPECT_NEAR(feet.y, c.top, 1.0f);
      EXPECT_GT(feet.z, 100);
    } else {
      EXPECT_NEAR(feet.y, 0, 1.0f);
      EXPECT_LT(feet.z, 77);
    }
    EXPECT_FALSE(move_->IsFallTracking());  // no fall damage on a ladder
  }
}

// The zip-cord pulls the player at the zip speed until the boxes meet, with its start and end
// reported to the server.
TEST_F(MoveOnBoxes, ZipCordPullsUntilTheTargetIsReached) {
  Build();
  Enter({0, 0, 0});
  MovePhysicsBody tunables;
  tunables.flags = MOVEPHYS_TUNABLES;
  const float values[10] = {140, 280, 175, 550, 600, 1, 3000, 1, 200, 0};
  std::copy(values, values + 10, tunables.tunables);
  Send212(tunables);
  compat::KRObject* hook = scene_->AddModel("hook", {0, 300, 500}, {8, 8, 8}, 0);
  move_->StartZipCord(scene_->HandleOf(hook));
  move_->StartZipCord(scene_->HandleOf(hook));  // already pulling: nothing
  ASSERT_TRUE(move_->IsOnZipCord());
  Tick(2);
  EXPECT_NEAR(move_->GetSpeed(), 600, 0.5f);
  Tick(120);
  EXPECT_FALSE(move_->IsOnZipCord());
  EXPECT_EQ(move_->GetVelocity(), KRVector{});
  const std::vector<PlayerActionBody> actions = client_->Actions();
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions[0].kind, PA_ZIPCORD);
  EXPECT_EQ(actions[0].event, ZIPCORD_START);
  EXPECT_EQ(actions[0].point, (KRVector{0, 300, 500}));
  EXPECT_EQ(client_->CountActions(PA_ZIPCORD, ZIPCORD_END), 1);
  EXPECT_EQ(client_->CountActions(PA_ZIPCORD), 2);
}

// Message 212 field by field; a container count of 4 abandons the message, keeping what the
// last message set.
TEST_F(MoveOnBoxes, PhysicsUpdateReplacesWhatItsFlagsName) {
  Build();
  Enter({0, 0, 0});
  MovePhysicsBody first;
  first.flags = MOVEPHYS_CONTAINERS | MOVEPHYS_GRAVITY | MOVEPHYS_TUNABLES | MOVEPHYS_FILES;
  first.containerCount = 2;
  first.containers[0].code = CC_WATER;
  first.containers[0].gravity = -300;
  first.containers[0].viscosity = 0.5f;
  first.containers[1].code = CC_LADDER;
  first.containers[1].hidden = 1;
  std::snprintf(first.modelFile, sizeof first.modelFile, "Chars\\Models\\Someone.abc");
  first.globalForce = {0, -1500, 0};
  const float values[10] = {100, 200, 150, 500, 700, 1.5f, 2500, 1.25f, 180, 9};
  std::copy(values, values + 10, first.tunables);
  Send212(first);
  const MoveTunables& t = move_->GetTunables();
  EXPECT_EQ(t.walkSpeed, 100);
  EXPECT_EQ(t.runSpeed, 200);
  EXPECT_EQ(t.swimSpeed, 150);
  EXPECT_EQ(t.jumpSpeed, 500);
  EXPECT_EQ(t.zipSpeed, 700);
  EXPECT_EQ(t.speedMultiplier, 1.5f);
  EXPECT_EQ(t.acceleration, 2500);
  EXPECT_EQ(t.jumpMultiplier, 1.25f);
  EXPECT_EQ(t.ladderSpeed, 180);
  EXPECT_EQ(t.gravity, -1500);
  ASSERT_EQ(move_->GetContainerCount(), 2);
  EXPECT_EQ(move_->GetContainer(0).code, CC_WATER);
  EXPECT_EQ(move_->GetContainer(0).gravity, -300);
  EXPECT_EQ(move_->GetContainer(0).viscosity, 0.5f);
  EXPECT_TRUE(move_->GetContainer(1).hidden);

  // Count 4: nothing after the count counts, whatever the flags say.
  MovePhysicsBody abandoned;
  abandoned.flags = MOVEPHYS_CONTAINERS | MOVEPHYS_GRAVITY | MOVEPHYS_TUNABLES;
  abandoned.containerCount = 4;
  Send212(abandoned);
  EXPECT_EQ(move_->GetContainerCount(), 2);
  EXPECT_EQ(move_->GetTunables().gravity, -1500);
  EXPECT_EQ(move_->GetTunables().walkSpeed, 100);

  // Only gravity: the rest stays.
  MovePhysicsBody gravity;
  gravity.flags = MOVEPHYS_GRAVITY;
  gravity.globalForce = {0, -900, 0};
  Send212(gravity);
  EXPECT_EQ(move_->GetTunables().gravity, -900);
  EXPECT_EQ(move_->GetTunables().walkSpeed, 100);
  EXPECT_EQ(move_->GetContainerCount(), 2);
}

}  // namespace
}  // namespace drev::test

namespace drev::test {
namespace {

// VORLEN_AUTOWALK runs the player forward; a number above 1 also turns it to that yaw (degrees)
// every tick.
TEST_F(MoveOnBoxes, AutowalkRunsForwardAndTurnsToItsYaw) {
  struct Case {
    const char* value;
    bool alongX;
  } cases[] = {{"1", false}, {"90", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("VORLEN_AUTOWALK", c.value, 1);
    CMoveMgr::ForgetTunablesForTest();
    Build();
    Enter({0, 0, 0});
    Tick(30);
    const KRVector feet = client_->Feet();
    EXPECT_TRUE(move_->GetControlFlags() & MOVE_RUN);
    if (c.alongX) {
      EXPECT_GT(feet.x, 50);
      EXPECT_NEAR(feet.z, 0, 0.5f);
      KRRotation r;
      client_->GetObjectRotation(client_->clientObject, &r);
      EXPECT_NEAR(r.y, std::sin(90 * 3.14159265f / 360), 1e-4f);
    } else {
      EXPECT_GT(feet.z, 50);
      EXPECT_NEAR(feet.x, 0, 0.5f);
    }
  }
  unsetenv("VORLEN_AUTOWALK");
  drev::compat::InputBindings::Instance().ResetForTest();
}

}  // namespace
}  // namespace drev::test
