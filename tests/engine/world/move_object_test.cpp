#include "engine/world/move_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/server/kr_object.h"
#include "support/world/collision_scene.h"

namespace drev::compat {
namespace {

using drev::test::BoxRoomScene;
using drev::test::CollisionScene;
using drev::test::MakeBoxRoomScene;
using drev::test::WorldModelBuilder;

constexpr KRVector kHalf{16, 24, 16};
constexpr float kStand = 24.1f;  // centre height of a mover standing 0.1 above the floor
constexpr uint32_t kWalker = FLAG_SOLID | FLAG_VISIBLE | 0x40000;

struct Mover {
  explicit Mover(CollisionScene& s, const KRVector& at, uint32_t flags = kWalker) : scene(s) {
    object = s.AddModel("walker", at, kHalf, flags);
  }
  MoveResult MoveTo(const KRVector& target, float stepHeight = 32) {
    CollisionEnv env;
    std::vector<KRObject*> candidates;
    CollisionEnv::Build(env, candidates, object, false);
    MoveResult r;
    MoveObject(r, object, target, env, MoveParams{{0, -2000, 0}, stepHeight});
    return r;
  }
  CollisionScene& scene;
  KRObject* object;
};

class MoveInRoom : public ::testing::Test {
 protected:
  void SetUp() override { SetMoveSwitchesForTest(1, 0); }
  void TearDown() override { SetMoveSwitchesForTest(1, 0); }
  BoxRoomScene room_ = MakeBoxRoomScene();
  CollisionScene scene_{room_.world};
};

TEST_F(MoveInRoom, TinyMoveSetsThePositionWithoutTracing) {
  // Even inside a wall: a move below 1e-6 units is taken as it is.
  Mover m(scene_, {-10, kStand, 100});
  MoveResult r = m.MoveTo({-10 + 1e-7f, kStand, 100});
  EXPECT_EQ(r.hit, 0);
  EXPECT_FLOAT_EQ(m.object->position.x, -10 + 1e-7f);
}

// A table of scenes: start, target, step height, and where the mover must end.
TEST_F(MoveInRoom, SceneTable) {
  struct Scene {
    const char* name;
    KRVector start, target;
    float step;
    KRVector expect;
    float tolerance;
    bool hit;
  } scenes[] = {
      {"free walk", {100, kStand, 100}, {150, kStand, 120}, 32, {150, kStand, 120}, 1e-4f, false},
      {"floor hit keeps the horizontal part", {100, 60, 100}, {200, 10, 100}, 32, {200, kStand, 100}, 0.02f, true},
      {"ledge at step height is climbed", {250, kStand, 64}, {330, kStand, 64}, 32,
       {330, BoxRoomScene::kLedgeHeight + kStand, 64}, 0.05f, true},
      {"ledge above step height stops at the wall", {250, kStand, 64}, {330, kStand, 64}, 8,
       {300 - 16 - 0.1f, kStand, 64}, 0.02f, true},
      {"higher block stops at the wall", {250, kStand, 250}, {330, kStand, 250}, 32, {300 - 16 - 0.1f, kStand, 250},
       0.02f, true},
      {"ramp is walked up", {30, kStand, 430}, {90, kStand, 430}, 32, {90, 0, 430}, -1, true},
      {"start 0.2 inside a wall is pushed out and slides", {15.8f, kStand, 100}, {10, kStand, 200}, 32,
       {16.1f, kStand, 200}, 0.06f, true},
      {"glass blocks movement", {490, 128, 256}, {560, 128, 256}, 32, {526 - 16 - 0.1f, 128, 256}, 0.02f, true},
  };
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    Mover m(scene_, s.start);
    MoveResult r = m.MoveTo(s.target, s.step);
    EXPECT_EQ(r.hit, s.hit ? 1 : 0);
    const KRVector& p = m.object->position;
    EXPECT_EQ(r.position.x, p.x);
    if (s.tolerance < 0) {
      // On the slope: 0.1 off it along its normal, never inside it.
      float above = p.y - kHalf.y - (p.x + kHalf.x - 64);
      EXPECT_GT(above, 0.05f);
      EXPECT_LT(above, 0.5f);
      EXPECT_GT(p.x, 40);
      EXPECT_GT(p.y, kStand + 1);
      continue;
    }
    EXPECT_NEAR(p.x, s.expect.x, s.tolerance);
    EXPECT_NEAR(p.y, s.expect.y, s.tolerance);
    EXPECT_NEAR(p.z, s.expect.z, s.tolerance);
    scene_.Table().Remove(scene_.HandleOf(m.object));
    scene_.Table().FlushRemovals();
  }
}

TEST(MoveObject, SlidesAlongA45DegreeWall) {
  SetMoveSwitchesForTest(1, 0);
  WorldModelBuilder w;
  w.AddBox({-100, -32, -300}, {600, 0, 300});
  // Solid where x - z >= 200: a vertical wall at 45 degrees, facing (-1, 0, 1).
  w.AddBrush(drev::test::PlanesBrush({{-1, 0, 1, -200},
                                      {1, 0, 0, 600},
                                      {0, 0, -1, 300},
                                      {0, -1, 0, 0},
                                      {0, 1, 0, 256}}));
  CollisionScene scene(w);
  Mover m(scene, {100, kStand, 0});
  MoveResult r = m.MoveTo({300, kStand, 0});
  ASSERT_EQ(r.hit, 1);
  EXPECT_NEAR(r.normal.x, -std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(r.normal.z, std::sqrt(0.5f), 1e-4f);
  const KRVector& p = m.object->position;
  // It slid along the wall (+x and +z), kept its height and stays 0.1 off the wall.
  EXPECT_GT(p.z, 40);
  EXPECT_GT(p.x, 150);
  EXPECT_NEAR(p.y, kStand, 1e-4f);
  float gap = (200 - ((p.x + 16) - (p.z - 16))) / std::sqrt(2.0f);
  EXPECT_NEAR(gap, 0.1f, 0.02f);
}

TEST_F(MoveInRoom, DoorClosedOnAMoverNeverPushesItThrough) {
  WorldModelBuilder door;
  door.AddBox({200, 0, 200}, {216, 128, 300});
  KRObject* d = scene_.AddBlocker("Door01", door);
  // Mover overlapping the door's near half, walking forwards through it.
  for (float x : {203.0f, 208.0f, 213.0f}) {
    SCOPED_TRACE(x);
    Mover m(scene_, {x, kStand, 250});
    m.MoveTo({x + 60, kStand, 250});
    const KRVector& p = m.object->position;
    bool overlapsDoor = p.x + 16 > 200 && p.x - 16 < 216 && p.z + 16 > 200 && p.z - 16 < 300;
    EXPECT_FALSE(overlapsDoor) << p.x << " " << p.z;
    EXPECT_LE(std::fabs(p.x - x) + std::fabs(p.z - 250), 40.0f);
    EXPECT_LE(p.x, x) << "pushed forwards through the door";
    scene_.Table().Remove(scene_.HandleOf(m.object));
    scene_.Table().FlushRemovals();
  }
  EXPECT_NE(d, nullptr);
}

int CountLines(const std::string& text, const char* prefix) {
  int n = 0;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) ++n;
  return n;
}

TEST_F(MoveInRoom, LegacyModeStopsALongSlideAfterFourHits) {
  // Into a corner along a shallow diagonal: the current mode keeps sliding, the
  // old one gives up after four hits. The trace lines count the hits.
  for (int f572 : {1, 0}) {
    SCOPED_TRACE(f572);
    SetMoveSwitchesForTest(f572, 1);
    Mover m(scene_, {60, kStand, 60});
    testing::internal::CaptureStderr();
    MoveResult r = m.MoveTo({-400, kStand, 30});
    std::string trace = testing::internal::GetCapturedStderr();
    SetMoveSwitchesForTest(-1, 0);
    EXPECT_EQ(r.hit, 1);
    EXPECT_EQ(CountLines(trace, "[move] req "), 1);
    int hits = CountLines(trace, "[move] iter hit");
    if (f572) EXPECT_GE(hits, 1);
    else EXPECT_LE(hits, 4);
    // Either way the mover stays out of the walls (rays allow a little slack).
    EXPECT_GE(m.object->position.x, f572 ? 16.0f : 15.0f);
    EXPECT_GE(m.object->position.z, f572 ? 16.0f : 15.0f);
    scene_.Table().Remove(scene_.HandleOf(m.object));
    scene_.Table().FlushRemovals();
  }
  // The older step-up still climbs the ledge.
  SetMoveSwitchesForTest(0, 0);
  Mover s(scene_, {250, kStand, 64});
  s.MoveTo({330, kStand, 64});
  EXPECT_NEAR(s.object->position.y, BoxRoomScene::kLedgeHeight + kStand, 0.3f);
  EXPECT_GT(s.object->position.x, 300);
}

TEST_F(MoveInRoom, NonFiniteTargetKeepsThePositionAndStopsTheObject) {
  Mover m(scene_, {100, kStand, 100});
  m.object->velocity = {5, 0, 5};
  m.MoveTo({NAN, kStand, 100});
  EXPECT_EQ(m.object->position.x, 100);
  EXPECT_EQ(m.object->velocity.x, 0);
  m.MoveTo({INFINITY, kStand, 100});
  EXPECT_EQ(m.object->position.x, 100);
  // Still movable afterwards.
  m.MoveTo({120, kStand, 100});
  EXPECT_FLOAT_EQ(m.object->position.x, 120);
}

TEST_F(MoveInRoom, ObjectsBlockMovers) {
  KRObject* crate = scene_.AddModel("crate", {200, 40, 100}, {16, 40, 16});  // too high to step on
  Mover m(scene_, {100, kStand, 100});
  MoveResult r = m.MoveTo({300, kStand, 100});
  EXPECT_EQ(r.hit, 1);
  EXPECT_EQ(r.object, crate);
  EXPECT_NEAR(m.object->position.x, 200 - 32, 0.01f);
  // A crate that is not solid does not block.
  crate->flags = FLAG_VISIBLE;
  BumpCollisionGeneration();
  r = m.MoveTo({300, kStand, 100});
  EXPECT_NEAR(m.object->position.x, 300, 1e-3f);
}

// Under a low ceiling a step-up never lifts the mover into the ceiling: a ledge it
// has headroom for is climbed, a higher one (or a crate) stops it at the wall.
TEST(MoveObject, StepUpUnderALowCeilingStaysBelowIt) {
  // Corridor along +x: floor y 0, ceiling y 60 (32 thick), a ledge from x 200.
  const float kCeiling = 60;
  struct Scene {
    const char* name;
    float ledge;        // ledge height (0: a crate object instead, 30 high)
    bool climbs;
  } scenes[] = {
      {"8-unit ledge with 11.9 headroom is climbed", 8, true},
      {"20-unit ledge with 11.9 headroom stops at the wall", 20, false},
      {"30-unit crate with 11.9 headroom stops at it", 0, false},
  };
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    WorldModelBuilder w;
    w.AddRoom({0, 0, 0}, {512, kCeiling, 128}, 32);
    if (s.ledge > 0) w.AddBox({200, 0, 0}, {512, s.ledge, 128});
    CollisionScene scene(w);
    if (s.ledge == 0) scene.AddModel("crate", {232, 15, 64}, {32, 15, 64});
    Mover m(scene, {150, kStand, 64});
    for (int i = 0; i < 4; ++i) m.MoveTo(m.object->position + KRVector{20, -2, 0});
    const KRVector& p = m.object->position;
    EXPECT_LE(p.y + kHalf.y, kCeiling - 0.05f);
    if (s.climbs) {
      EXPECT_NEAR(p.y, s.ledge + kStand, 0.05f);
      EXPECT_GT(p.x, 200 + kHalf.x);
    } else {
      EXPECT_NEAR(p.y, kStand, 0.05f);
      float gap = s.ledge > 0 ? 0.1f : 0.0f;  // objects are touched without the wall gap
      EXPECT_NEAR(p.x, 200 - kHalf.x - gap, 0.05f);
    }
  }
}

// Walking along a wall into a ledge: a walker pressing a little into the wall as it goes
// (a view turned slightly toward it) steps up a ledge below the step height as one walking
// straight along it does, and a ledge above the step height still stops both at its edge.
TEST(MoveObject, WalkingAlongAWallStepsUpALowLedge) {
  struct Scene {
    const char* name;
    float ledge;  // ledge height
    float into;   // each move's push into the wall (+z), per 20 units along it
    bool climbs;
  } scenes[] = {
      {"6-unit ledge, pressing into the wall", 6, 0.4f, true},
      {"6-unit ledge, pressing hard into the wall", 6, 8, true},
      {"6-unit ledge, straight along the wall", 6, 0, true},
      {"6-unit ledge, drifting off the wall", 6, -0.4f, true},
      {"40-unit ledge, pressing into the wall", 40, 0.4f, false},
  };
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    SetMoveSwitchesForTest(1, 0);
    // A room along x with its wall at z 128; the ledge fills x below 200.
    WorldModelBuilder w;
    w.AddRoom({0, 0, 0}, {512, 256, 128}, 32);
    w.AddBox({0, 0, 0}, {200, s.ledge, 128});
    CollisionScene scene(w);
    Mover m(scene, {300, kStand, 128 - kHalf.z - 0.1f});
    for (int i = 0; i < 6; ++i) m.MoveTo(m.object->position + KRVector{-20, 0, s.into});
    const KRVector& p = m.object->position;
    if (s.climbs) {
      EXPECT_NEAR(p.y, s.ledge + kStand, 0.05f);
      EXPECT_LT(p.x, 200 - kHalf.x);
    } else {
      EXPECT_NEAR(p.y, kStand, 0.05f);
      EXPECT_NEAR(p.x, 200 + kHalf.x + 0.1f, 0.05f);
    }
    EXPECT_LE(p.z + kHalf.z, 128 - 0.05f) << "never into the wall";
  }
}

// A small mover (half height below the step lift) under a thin ceiling: the step-up
// must not lift it through the ceiling onto the floor above.
TEST(MoveObject, SmallMoverNeverStepsUpThroughAThinCeiling) {
  WorldModelBuilder w;
  w.AddRoom({0, 0, 0}, {512, 256, 128}, 32);
  w.AddBox({0, 20, 0}, {512, 24, 128});  // a thin ceiling over a low crawlway
  w.AddBox({200, 0, 0}, {216, 20, 128});  // the crawlway's end wall
  CollisionScene scene(w);
  KRObject* o = scene.AddModel("rat", {150, 8.1f, 64}, {8, 8, 8}, kWalker);
  CollisionEnv env;
  std::vector<KRObject*> candidates;
  CollisionEnv::Build(env, candidates, o, false);
  MoveResult r;
  MoveObject(r, o, {230, 8.1f, 64}, env, MoveParams{{0, -2000, 0}, 32});
  EXPECT_EQ(r.hit, 1);
  EXPECT_NEAR(o->position.y, 8.1f, 0.05f);
  EXPECT_NEAR(o->position.x, 200 - 8 - 0.1f, 0.05f);
}

// Random moves of every length (short walks to 3,000-unit flights) among pillars,
// crates, doorways and other movers: starting clear, a box never ends inside a
// brush (brute force over the brushes' bounds), stepping or not.
TEST(MoveObject, RandomMovesNeverEndInsideGeometry) {
  WorldModelBuilder w = drev::test::SyntheticLevel(3, 3, 7);
  CollisionScene scene(w);
  SetMoveSwitchesForTest(1, 0);
  auto depth = [&w](const KRVector& c) {
    float worst = -1e30f;
    for (const auto& b : w.Brushes()) {
      float o = std::min({std::min(c.x + kHalf.x, b.max.x) - std::max(c.x - kHalf.x, b.min.x),
                          std::min(c.y + kHalf.y, b.max.y) - std::max(c.y - kHalf.y, b.min.y),
                          std::min(c.z + kHalf.z, b.max.z) - std::max(c.z - kHalf.z, b.min.z)});
      worst = std::max(worst, o);
    }
    return worst;
  };
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0, 1);
  for (int n = 0; n < 120; ++n) {
    KRVector p;
    do {
      p = {u(rng) * 1536, kStand + u(rng) * 100, u(rng) * 1536};
    } while (depth(p) > -0.2f);
    Mover m(scene, p, n % 2 ? kWalker : FLAG_SOLID | FLAG_VISIBLE);
    for (int k = 0; k < 60; ++k) {
      float len = u(rng) < 0.3f ? 3000 * u(rng) : 60 * u(rng);
      float yaw = u(rng) * 6.2832f, pitch = (u(rng) - 0.5f) * 3.1416f;
      KRVector d{std::cos(yaw) * std::cos(pitch) * len, std::sin(pitch) * len, std::sin(yaw) * std::cos(pitch) * len};
      KRVector before = m.object->position;
      m.MoveTo(before + d);
      const KRVector& q = m.object->position;
      ASSERT_LE(depth(q), 0.05f) << "mover " << n << " move " << k << " from (" << before.x << "," << before.y << ","
                                 << before.z << ") by (" << d.x << "," << d.y << "," << d.z << ") to (" << q.x << ","
                                 << q.y << "," << q.z << ")";
    }
  }
}

// A sweep against the env's candidate objects answers as the plain box test of every
// candidate does (nearest entry, the earlier candidate on equal fractions), in traces
// and in moves, whose sweeps read each candidate's box once per move: segments that
// start, end or run on a box's faces, pass a corner, stand still, and boxes turned
// inside out on one axis.
TEST_F(MoveInRoom, CandidateSweepsAnswerAsTheBoxTestOfEveryCandidate) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<KRObject*> crowd;
  for (int i = 0; i < 24; ++i) {
    const KRVector at{150 + 40.0f * (i % 6), 40, 80 + 40.0f * (i / 6)};
    KRVector dims{4 + 8 * u(rng), 6 + 20 * u(rng), 4 + 8 * u(rng)};
    if (i % 7 == 3) dims.x = -8;  // inside out across x, even grown by the swept box
    crowd.push_back(scene_.AddModel("crate" + std::to_string(i), at, dims, FLAG_SOLID | FLAG_VISIBLE));
  }
  // Coordinates on the boxes' faces (grown by the swept box) and near them.
  const KRVector box{4, 6, 4};
  auto face = [&](int axis) {
    const KRObject* c = crowd[rng() % crowd.size()];
    const float p = axis == 0 ? c->position.x : axis == 1 ? c->position.y : c->position.z;
    const float d = axis == 0 ? c->dims.x + box.x : axis == 1 ? c->dims.y + box.y : c->dims.z + box.z;
    const int pick = static_cast<int>(rng() % 4);
    return pick == 0 ? p - d : pick == 1 ? p + d : p + (u(rng) - 0.5f) * 3 * d;
  };
  auto point = [&] { return KRVector{face(0), face(1), face(2)}; };
  // The definition: every candidate through SegmentVsBox.
  auto reference = [&](const KRVector& from, const KRVector& to, TraceResult& best, KRObject*& object) {
    bool found = false;
    object = nullptr;
    for (KRObject* c : crowd) {
      TraceResult r;
      if (!SegmentVsBox(from, to, c->position - c->dims - box, c->position + c->dims + box, r)) continue;
      if (found && !(r.fraction < best.fraction)) continue;
      best = r;
      found = true;
      object = c;
    }
    return found;
  };
  auto same = [](const TraceResult& a, const TraceResult& b) {
    return std::memcmp(&a.point, &b.point, sizeof a.point) == 0 && std::memcmp(&a.normal, &b.normal, sizeof a.normal) == 0 &&
           std::memcmp(&a.fraction, &b.fraction, sizeof a.fraction) == 0 && a.distance == b.distance;
  };
  CollisionEnv env;
  env.table = &scene_.Table();
  env.candidates = crowd.data();
  env.candidateCount = crowd.size();
  int hits = 0;
  for (int n = 0; n < 4000; ++n) {
    KRVector from = point(), to = point();
    if (n % 5 == 1) to.y = from.y;                  // along a face
    if (n % 5 == 2) to = from;                      // standing still
    if (n % 5 == 3) to = {from.x, to.y, from.z};   // straight up or down
    TraceResult want, got;
    KRObject *wantObject = nullptr, *gotObject = nullptr;
    const bool expected = reference(from, to, want, wantObject);
    const bool actual = CollisionEnv::Trace(env, nullptr, from, to, box, got, &gotObject);
    ASSERT_EQ(actual, expected) << n;
    if (expected) {
      ASSERT_TRUE(same(got, want)) << n;
      ASSERT_EQ(gotObject, wantObject) << n;
      ++hits;
    }
  }
  EXPECT_GT(hits, 400);
  // Moves: a filter that keeps every object takes the direct loop, without one the move
  // reads the boxes once; both end alike.
  KRObject* mover = scene_.AddModel("mover", {100, 40, 100}, box, FLAG_SOLID | FLAG_VISIBLE);
  std::vector<KRObject*> candidates;
  int moveHits = 0;
  for (int n = 0; n < 600; ++n) {
    const KRVector start{120 + 260 * u(rng), 30 + 40 * u(rng), 60 + 180 * u(rng)};
    const KRVector target = start + KRVector{(u(rng) - 0.5f) * 200, (u(rng) - 0.5f) * 40, (u(rng) - 0.5f) * 200};
    MoveResult results[2];
    KRVector ends[2];
    for (int filtered = 0; filtered < 2; ++filtered) {
      ASSERT_TRUE(CommitPositionChecked(mover, start, "test"));
      CollisionEnv moveEnv;
      CollisionEnv::Build(moveEnv, candidates, mover, false);
      if (filtered) moveEnv.filter = [](KRObject*, void*) { return 1; };
      MoveObject(results[filtered], mover, target, moveEnv, MoveParams{{0, -2000, 0}, 32});
      ends[filtered] = mover->position;
    }
    ASSERT_EQ(std::memcmp(&ends[0], &ends[1], sizeof ends[0]), 0) << n;
    ASSERT_EQ(results[0].hit, results[1].hit) << n;
    ASSERT_EQ(results[0].object, results[1].object) << n;
    ASSERT_EQ(std::memcmp(&results[0].normal, &results[1].normal, sizeof results[0].normal), 0) << n;
    moveHits += results[0].object != nullptr;
  }
  EXPECT_GT(moveHits, 50);
}

}  // namespace
}  // namespace drev::compat
