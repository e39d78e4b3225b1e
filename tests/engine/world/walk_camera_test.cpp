/*
 * Moves a walker through a box room and checks where the updates leave it. UpdateWalker takes the
 * old state, the input, the parameters, the collision boxes and a time step and returns the new
 * state, so a run is a chain of such calls. The fixture turns the room into one collision tree and
 * settles the walker on the floor before it moves. The last tests need no room: they check turning
 * limits, the camera pose and which models of a world file become solid.
 */
#include "engine/world/walk_camera.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/assets/world_file.h"
#include "support/assets/world_writer.h"
#include "support/world/world_model_builder.h"

namespace drev::engine {
namespace {

using drev::test::BoxRoomScene;

constexpr float kFeet = 53.1f;  // walker centre standing 0.1 above the floor

class WalkInRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    drev::compat::BuildWorldModelBsp(hull_, scene_.world.BuildTree());
    world_.AddBox(&hull_);
  }
  WalkerState Run(WalkerState s, const WalkerInput& in, float seconds, float dt = 0.1f) {
    // The small margin keeps rounding in t from adding a step, so 1 s at 0.1 is ten updates. Keep
    // dt at 0.1 or below, because a longer update moves the walker no further.
    for (float t = 0; t < seconds - 1e-4f; t += dt) s = UpdateWalker(s, in, params_, world_.Boxes(), dt);
    return s;
  }
  WalkerState Standing(float x, float z, float yaw) {
    WalkerState s;
    s.position = {x, kFeet, z};
    s.yaw = yaw;
    return Run(s, {}, 0.1f);  // settle onto the floor
  }
  BoxRoomScene scene_ = drev::test::MakeBoxRoomScene();
  CollisionBsp hull_;
  WalkCollisionWorld world_;
  WalkParams params_;
};

TEST_F(WalkInRoom, WalksRunsAndFlies) {
  WalkerState s = Standing(250, 40, 0);  // yaw 0 faces +z
  ASSERT_TRUE(s.onGround);
  float z0 = s.position.z;
  WalkerInput w;
  w.forward = 1;
  s = Run(s, w, 1.0f);
  EXPECT_NEAR(s.position.z - z0, 250, 0.01f);
  EXPECT_NEAR(s.position.y, kFeet, 0.02f);
  EXPECT_TRUE(s.onGround);

  WalkerState r = Standing(250, 40, 0);
  w.run = true;
  r = Run(r, w, 0.5f);
  EXPECT_NEAR(r.position.z - 40, 250, 0.01f);  // twice the speed for half the time

  WalkerState f = r;
  // w still has run set, so the 1600 units covered in one second are flown with run held.
  f.flyMode = 1;
  KRVector start = f.position;
  f = Run(f, w, 1.0f);
  EXPECT_NEAR(f.position.z - start.z, 1600, 0.1f);  // flying ignores walls
  EXPECT_FALSE(f.onGround);
}

TEST_F(WalkInRoom, JumpsAndFalls) {
  WalkerState s = Standing(100, 100, 0);
  WalkerInput j;
  j.jump = true;
  s = UpdateWalker(s, j, params_, world_.Boxes(), 0.05f);
  // Gravity already acts in the update that starts the jump: 500 - 100 = 400.
  EXPECT_FLOAT_EQ(s.verticalSpeed, 500 - 2000 * 0.05f);
  EXPECT_FALSE(s.onGround);
  // A long fall in open space never exceeds the limit.
  WalkerState fall;
  fall.position = {100, 5000, 100};
  // Without the limit, thirty updates would reach -2000 * 3 = -6000.
  for (int i = 0; i < 30; ++i) fall = UpdateWalker(fall, {}, params_, {}, 0.1f);
  EXPECT_FLOAT_EQ(fall.verticalSpeed, -4000);
}

TEST_F(WalkInRoom, StepsUpLowLedgesAndIsStoppedByHighOnes) {
  WalkerInput w;
  w.forward = 1;
  float east = float(M_PI / 2);  // +x
  // 0.4 s at 250 units/s is 100 units, enough to pass the ledge's edge at x 300 from 230.
  WalkerState low = Run(Standing(230, 64, east), w, 0.4f);
  EXPECT_GT(low.position.x, 300);
  EXPECT_NEAR(low.position.y, BoxRoomScene::kLedgeHeight + kFeet, 0.2f);
  WalkerState high = Run(Standing(230, 250, east), w, 0.4f);
  // The block's face is at x 300; the walker's half-width of 24 and the 0.1 gap stop its centre at
  // 275.9.
  EXPECT_NEAR(high.position.x, 300 - 24 - 0.1f, 0.05f);
  EXPECT_TRUE(high.blocked);
}

TEST_F(WalkInRoom, SnapsDownSmallStepsAndFallsOffHighOnes) {
  WalkerInput w;
  w.forward = 1;
  float east = float(M_PI / 2);
  // On the 20-high ledge walking off its +x edge at x 400: snapped to the floor.
  WalkerState s;
  s.position = {380, BoxRoomScene::kLedgeHeight + kFeet, 64};
  s.yaw = east;
  s = Run(s, {}, 0.1f);
  ASSERT_TRUE(s.onGround);
  s = Run(s, w, 0.3f, 0.05f);
  // Beyond 424 the walker's full half-width of 24 has cleared the edge at 400, so the ledge no
  // longer holds it up.
  EXPECT_GT(s.position.x, 424);
  EXPECT_NEAR(s.position.y, kFeet, 0.2f);
  EXPECT_TRUE(s.onGround);
  // Off the 40-high block: in the air after the edge.
  WalkerState b;
  b.position = {380, BoxRoomScene::kBlockHeight + kFeet, 250};
  b.yaw = east;
  b = Run(b, {}, 0.1f);
  ASSERT_TRUE(b.onGround);
  bool airborne = false;
  for (int i = 0; i < 8 && !airborne; ++i) {
    b = UpdateWalker(b, w, params_, world_.Boxes(), 0.05f);
    // The height is checked too, so that a walker already down at floor level does not count as
    // airborne.
    airborne = !b.onGround && b.position.y > kFeet + 1;
  }
  EXPECT_TRUE(airborne);
}

TEST(WalkCamera, TurningLimitsAndFrameCap) {
  WalkParams p;
  WalkerState s;
  WalkerInput turn;
  turn.pitchDelta = 3;
  turn.yawDelta = 4;
  // A zero time step still turns the walker, since the deltas are angles and not rates. Pitch is
  // held just short of a quarter turn, and yaw wraps: 4 - 6.283 = -2.283.
  s = UpdateWalker(s, turn, p, {}, 0);
  EXPECT_FLOAT_EQ(s.pitch, 1.553343f);
  EXPECT_NEAR(s.yaw, 4 - 2 * M_PI, 1e-5f);
  WalkerInput fly;
  fly.forward = 1;
  WalkerState a, b;
  a.flyMode = b.flyMode = 1;
  a = UpdateWalker(a, fly, p, {}, 0.25f);
  b = UpdateWalker(b, fly, p, {}, 0.1f);
  EXPECT_FLOAT_EQ(a.position.z, b.position.z);
  // Camera pose: eye height and yaw round trip.
  WalkerState c;
  c.position = {1, 2, 3};
  c.yaw = 0.7f;
  KRVector eye;
  KRRotation q;
  WalkerToCamera(c, p, eye, q);
  EXPECT_FLOAT_EQ(eye.y, 2 + 41);
  EXPECT_NEAR(InitWalker(eye, q).yaw, 0.7f, 1e-5f);
}

TEST(WalkCamera, RebuildTakesSolidWorldModels) {
  drev::test::WorldModelBuilder door;
  door.AddBox({0, 0, 0}, {10, 100, 50});
  drev::assets::WorldFile file;
  file.models.push_back(door.BuildPolygons("Door01"));
  file.models.push_back(door.BuildPolygons("Ghost"));
  file.models.push_back(door.BuildPolygons("Hill"));
  file.models.push_back(door.BuildPolygons("Unnamed"));
  auto object = [](const char* cls, const char* name, int solid) {
    drev::assets::WorldFileObject o;
    o.class_name = cls;
    drev::assets::WorldFileProperty n;
    n.name = "Name";
    n.type = drev::assets::kPropString;
    size_t len = std::strlen(name);
    // A string value is a two-byte length, low byte first, then the characters without a
    // terminator. The fixed 0 in the high byte limits names here to 255 characters.
    n.value = {static_cast<uint8_t>(len), 0};
    n.value.insert(n.value.end(), name, name + len);
    o.properties.push_back(n);
    if (solid >= 0) {
      drev::assets::WorldFileProperty s;
      s.name = "Solid";
      s.type = drev::assets::kPropBool;
      s.value = {static_cast<uint8_t>(solid)};
      o.properties.push_back(s);
    }
    return o;
  };
  // door01 matches the model Door01 despite the different case. Ghost is left out by its Solid
  // value of 0, while Hill has no Solid property and still counts. No object names the fourth
  // model, so it is left out too.
  file.objects = {object("Door", "door01", 1), object("Door", "Ghost", 0), object("Terrain", "Hill", -1)};
  CollisionBsp main;
  drev::compat::BuildWorldModelBsp(main, door.BuildTree());
  WalkCollisionWorld w;
  w.Rebuild(file, &main, nullptr);
  EXPECT_EQ(w.SolidModelCount(), 2u);
  // The two solid models plus the main tree make three boxes.
  ASSERT_EQ(w.Boxes().size(), 3u);
  EXPECT_EQ(w.Names()[0], "Door01");
  EXPECT_EQ(w.Names()[1], "Hill");
  EXPECT_EQ(w.Boxes()[1].max.y, 100);
  // An empty tree is not added; a missing one neither.
  CollisionBsp empty;
  w.AddBox(&empty);
  w.AddBox(nullptr);
  EXPECT_EQ(w.Boxes().size(), 3u);
  // Without boxes the walker moves freely.
  SlideResult free = MoveWithSlide({0, 0, 0}, {5, 0, 0}, WalkParams{}, {});
  EXPECT_FALSE(free.hit);
  EXPECT_EQ(free.position.x, 5);
}

}  // namespace
}  // namespace drev::engine
