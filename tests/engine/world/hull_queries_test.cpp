#include "engine/world/hull_queries.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "engine/assets/world_file.h"
#include "engine/server/interface/kr_math.h"
#include "support/assets/world_writer.h"
#include "support/corpus_file.h"
#include "support/world/world_model_builder.h"

namespace drev::compat {
namespace {

using drev::test::BoxRoomScene;
using drev::test::MakeBoxRoomScene;
using drev::test::OracleHit;

class SceneHull : public ::testing::Test {
 protected:
  void SetUp() override { BuildWorldModelBsp(hull_, scene_.world.BuildTree()); }
  BoxRoomScene scene_ = MakeBoxRoomScene();
  CollisionBsp hull_;
};

std::string Describe(const KRVector& a, const KRVector& b) {
  char text[160];
  std::snprintf(text, sizeof text, " (%.3f,%.3f,%.3f)->(%.3f,%.3f,%.3f)", a.x, a.y, a.z, b.x, b.y, b.z);
  return text;
}

float Length(const KRVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The end of a segment of random length from `from` in a random direction; false
// when the drawn direction is too short to normalise.
bool RandomEnd(std::mt19937& rng, std::uniform_real_distribution<float>& dir,
               std::uniform_real_distribution<float>& len, const KRVector& from, float& length, KRVector& to) {
  KRVector d{dir(rng), dir(rng), dir(rng)};
  float l = Length(d);
  if (l < 0.1f) return false;
  length = len(rng);
  to = {from.x + d.x / l * length, from.y + d.y / l * length, from.z + d.z / l * length};
  return true;
}

TEST_F(SceneHull, PointContentsMatchesBrushes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> x(-60, 860), y(-60, 320), z(-60, 580);
  int checked = 0;
  for (int i = 0; i < 4000; ++i) {
    KRVector p{x(rng), y(rng), z(rng)};
    bool solid = scene_.world.PointSolid(p, 0.01f);
    bool empty = !scene_.world.PointSolid(p, -0.01f);
    if (!solid && !empty) continue;  // on a face
    ++checked;
    EXPECT_EQ(BspPointContents(p, hull_) == kBspSolid, solid) << p.x << " " << p.y << " " << p.z;
  }
  EXPECT_GT(checked, 3900);
}

// Random segments from free space inside the rooms against the brute-force
// polygon test: same hit or miss, same distance and normal. The rooms' polygons without
// their tree (the polygon form) answer the same.
TEST_F(SceneHull, RayTracesAgreeWithBruteForce) {
  CollisionBsp polygons;
  BuildWorldModelBsp(polygons, scene_.world.BuildPolygons("PhysicsBSP"));
  ASSERT_EQ(polygons.polygonForm, 1);
  const struct {
    const char* name;
    const CollisionBsp& hull;
  } forms[] = {{"tree", hull_}, {"polygons", polygons}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> x(1, 799), y(1, 255), z(1, 511), dir(-1, 1), len(10, 900);
    int compared = 0, hits = 0;
    for (int i = 0; i < 3000; ++i) {
      KRVector from{x(rng), y(rng), z(rng)};
      if (scene_.world.PointSolid(from, -0.5f)) continue;  // start at least 0.5 from solid
      float length;
      KRVector to;
      if (!RandomEnd(rng, dir, len, from, length, to)) continue;
      OracleHit expect;
      bool oracle = scene_.world.OracleSegment(from, to, expect);
      // Grazing an edge or a corner where two faces meet: either answer is fair.
      if (oracle && (expect.edgeDistance < 0.5f || expect.runnerUp * length < 0.5f)) continue;
      if (oracle && expect.fraction * length < 0.2f) continue;
      TraceResult got;
      bool hit = BspIntersectSegment(from, to, form.hull, got);
      ++compared;
      ASSERT_EQ(hit, oracle) << "segment " << i << Describe(from, to);
      if (!hit) continue;
      ++hits;
      EXPECT_NEAR(got.fraction * length, expect.fraction * length, 0.05f) << "segment " << i;
      EXPECT_NEAR(got.normal.x, expect.normal.x, 1e-4f);
      EXPECT_NEAR(got.normal.y, expect.normal.y, 1e-4f);
      EXPECT_NEAR(got.normal.z, expect.normal.z, 1e-4f);
      EXPECT_EQ(got.polygonVerified, 1);
      EXPECT_EQ(got.surfaceFlags, drev::test::MaterialFlags(expect.material)) << Describe(from, to);
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(hits, 1000);
  }
}

// Box sweeps stop 0.1 short of the first face the box meets.
TEST_F(SceneHull, BoxSweepsAgreeWithBruteForce) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> x(30, 770), y(30, 225), z(30, 480), dir(-1, 1), len(5, 600);
  const KRVector half{16, 24, 16};
  int compared = 0, hits = 0;
  for (int i = 0; i < 3000; ++i) {
    KRVector from{x(rng), y(rng), z(rng)};
    bool clear = true;
    for (const auto& b : scene_.world.Brushes()) {
      if (from.x + half.x + 0.5f > b.min.x && from.x - half.x - 0.5f < b.max.x && from.y + half.y + 0.5f > b.min.y &&
          from.y - half.y - 0.5f < b.max.y && from.z + half.z + 0.5f > b.min.z && from.z - half.z - 0.5f < b.max.z)
        clear = false;
    }
    if (!clear) continue;
    float length;
    KRVector to;
    if (!RandomEnd(rng, dir, len, from, length, to)) continue;
    OracleHit expect;
    // Only axis-aligned brushes have an exact oracle: keep away from the ramp.
    if (std::min(from.x, to.x) < 200 && std::max(from.z, to.z) > 340) continue;
    bool oracle = scene_.world.OracleSweepBox(from, to, half, 0.1f, expect);
    if (oracle && expect.edgeDistance < 1.0f) continue;
    // A box that ends within 0.1 of a face without crossing it reports nothing.
    OracleHit crossing;
    if (oracle != scene_.world.OracleSweepBox(from, to, half, -0.002f, crossing)) continue;
    TraceResult got;
    bool hit = BspSweepBox(from, to, half, hull_, got);
    ++compared;
    ASSERT_EQ(hit, oracle) << "sweep " << i << Describe(from, to);
    if (!hit) continue;
    ++hits;
    EXPECT_NEAR(got.fraction * length, expect.fraction * length, 0.02f) << "sweep " << i << Describe(from, to);
    EXPECT_EQ(got.startSolid, 0);
    EXPECT_NEAR(got.normal.x, expect.normal.x, 1e-4f);
    EXPECT_NEAR(got.normal.y, expect.normal.y, 1e-4f);
    EXPECT_NEAR(got.normal.z, expect.normal.z, 1e-4f);
  }
  EXPECT_GT(compared, 500);
  EXPECT_GT(hits, 300);
}

TEST_F(SceneHull, RayEdgeCases) {
  TraceResult r;
  // Starting exactly on the floor: the floor is skipped, the ceiling is reported.
  ASSERT_TRUE(BspIntersectSegment({50, 0, 50}, {50, 400, 50}, hull_, r));
  EXPECT_NEAR(r.point.y, 256, 0.01f);
  EXPECT_EQ(r.normal.y, -1);
  EXPECT_EQ(r.surfaceFlags, 0x11u);
  // Through the window's split planes below the glass (y 40 is under the window,
  // so this ray hits the wall's lower part at x 512).
  ASSERT_TRUE(BspIntersectSegment({400, 40, 250}, {700, 40, 250}, hull_, r));
  EXPECT_NEAR(r.point.x, 512, 0.01f);
  // A ray that crosses the window opening's cut planes inside room A (z 192 and
  // z 320 run through free space) is not stopped by them.
  ASSERT_TRUE(BspIntersectSegment({450, 128, 100}, {450, 128, 600}, hull_, r));
  EXPECT_NEAR(r.point.z, 512, 0.01f);
  // A zero-length ray hits only when it starts in solid.
  EXPECT_FALSE(BspIntersectSegment({50, 50, 50}, {50, 50, 50}, hull_, r));
  EXPECT_TRUE(BspIntersectSegment({50, -5, 50}, {50, -5, 50}, hull_, r));
}

TEST_F(SceneHull, WorldQueryPassesThroughGlass) {
  TraceResult r;
  KRVector from{400, 128, 256}, to{790, 128, 256};
  ASSERT_TRUE(IntersectSegmentWorld(from, to, hull_, nullptr, false, r));
  EXPECT_NEAR(r.point.x, 526, 0.01f);
  EXPECT_EQ(r.surfaceFlags, 0x8u);
  // Pass-through: the glass is skipped and room B's far wall stops the query.
  ASSERT_TRUE(IntersectSegmentWorld(from, {900, 128, 256}, hull_, nullptr, true, r));
  EXPECT_NEAR(r.point.x, 800, 0.05f);
  EXPECT_EQ(r.surfaceFlags, 0x1u);
  EXPECT_NEAR(r.fraction, 400.0f / 500.0f, 1e-3f);
  // Nothing solid behind the glass within reach: a miss.
  EXPECT_FALSE(IntersectSegmentWorld(from, {700, 128, 256}, hull_, nullptr, true, r));
  // A pair query takes the nearer of two hulls.
  drev::test::WorldModelBuilder near;
  near.AddBox({450, 0, 200}, {460, 256, 300});
  CollisionBsp second;
  BuildWorldModelBsp(second, near.BuildTree());
  ASSERT_TRUE(IntersectSegmentPair(from, to, hull_, &second, r));
  EXPECT_NEAR(r.point.x, 450, 0.01f);
  EXPECT_NEAR(r.fraction, 50.0f / 390.0f, 1e-4f);
}

TEST_F(SceneHull, BoxSweepWindowGivesTheSameContactForLongAndShortSweeps) {
  const KRVector half{16, 16, 16};
  TraceResult a, b;
  // Wall face at x 0 (room A's -x wall), box face starts 80 units from it.
  ASSERT_TRUE(BspSweepBox({96, 100, 256}, {-4, 100, 256}, half, hull_, a));
  ASSERT_TRUE(BspSweepBox({26, 100, 256}, {-4, 100, 256}, half, hull_, b));
  EXPECT_NEAR(a.point.x, 16.1f, 0.01f);
  EXPECT_NEAR(b.point.x, 16.1f, 0.01f);
  EXPECT_EQ(a.normal.x, 1);
  EXPECT_EQ(a.startSolid, 0);
  // A box already 0.5 inside the wall starts solid.
  ASSERT_TRUE(BspSweepBox({15.5f, 100, 256}, {5, 100, 256}, half, hull_, a));
  EXPECT_EQ(a.startSolid, 1);
  EXPECT_EQ(a.fraction, 0);
}

// Long sweeps that close a small gap to a wall very slowly (almost parallel to it)
// still touch the wall 0.1 short of it, as the brute force says, instead of
// sliding into it.
TEST_F(SceneHull, LongAlmostParallelSweepsTouchTheWall) {
  const KRVector half{16, 24, 16};
  struct Case {
    KRVector from;
    KRVector move;
  } cases[] = {
      // along +x beside the -z wall (face z 0), drifting towards it
      {{40, 100, 16.1f}, {450, 0, -0.6f}},
      {{40, 100, 16.3f}, {450, 0, -0.8f}},
      {{40, 100, 18}, {400, 0, -4}},
      {{40, 100, 16.1f}, {450, 0, -3.1f}},
      // up along the -x wall (face x 0), drifting towards it
      {{16.1f, 30, 256}, {-0.5f, 200, 0}},
      {{16.2f, 30, 256}, {-1.2f, 200, 10}},
      // diagonally down beside the +z wall (face z 512)
      {{60, 230, 495.9f}, {400, -180, 0.7f}},
  };
  for (const Case& c : cases) {
    KRVector to = c.from + c.move;
    SCOPED_TRACE(Describe(c.from, to));
    OracleHit expect;
    ASSERT_TRUE(scene_.world.OracleSweepBox(c.from, to, half, 0.1f, expect));
    TraceResult got;
    ASSERT_TRUE(BspSweepBox(c.from, to, half, hull_, got));
    float length = Length(c.move);
    EXPECT_NEAR(got.fraction * length, expect.fraction * length, 0.05f);
    EXPECT_EQ(got.startSolid, 0);
    EXPECT_NEAR(got.normal.x, expect.normal.x, 1e-4f);
    EXPECT_NEAR(got.normal.z, expect.normal.z, 1e-4f);
  }
}

TEST_F(SceneHull, BoxSweepLandsOnTheRamp) {
  // A box dropped onto the 45-degree slope touches it with its lower corner edge.
  const KRVector half{8, 8, 8};
  TraceResult r;
  ASSERT_TRUE(BspSweepBox({96, 100, 430}, {96, 0, 430}, half, hull_, r));
  EXPECT_NEAR(r.normal.x, -std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(r.normal.y, std::sqrt(0.5f), 1e-4f);
  // The slope at the leading corner (x 104) is y 40; the gap along the normal is 0.1.
  EXPECT_NEAR(r.point.y - 8, 40 + 0.1f * std::sqrt(2.0f), 0.02f);
}

TEST(HullQueries, CyclicTreeEndsEveryQuery) {
  drev::test::WorldModelBuilder w;
  w.AddBox({0, 0, 0}, {10, 10, 10});
  CollisionBsp hull;
  BuildWorldModelBsp(hull, w.BuildTree());
  // Every child points back to the root: a damaged file.
  for (auto& n : hull.nodes) {
    n.front = hull.root;
    n.back = hull.root;
  }
  TraceResult r;
  BspPointContents({5, 5, 5}, hull);
  BspIntersectSegment({-5, 5, 5}, {20, 5, 5}, hull, r);
  BspSweepBox({-20, 5, 5}, {20, 5, 5}, {2, 2, 2}, hull, r);
  IntersectSegmentWorld({-20, 5, 5}, {20, 5, 5}, hull, nullptr, true, r);
  SUCCEED();
}

TEST(HullQueries, PolygonSoupInsideAndStats) {
  drev::test::WorldModelBuilder w;
  w.AddBox({0, 0, 0}, {10, 10, 10});
  CollisionBsp soup;
  BuildWorldModelBsp(soup, w.BuildPolygons("Crate"));
  std::pair<uint64_t, uint64_t> stats;
  TakeBspQueryStats(stats);
  EXPECT_TRUE(PolygonSoupPointInside({5, 5, 5}, soup));
  EXPECT_FALSE(PolygonSoupPointInside({15, 5, 5}, soup));
  EXPECT_FALSE(PolygonSoupPointInside({5, -1, 5}, soup));
  TakeBspQueryStats(stats);
  EXPECT_EQ(stats.first, 3u);
  EXPECT_EQ(stats.second, 6u + 2u);  // all six rays inside; the outside points stop at their first
  TakeBspQueryStats(stats);
  EXPECT_EQ(stats.first, 0u);
  // The world-model point sweep crosses polygons front to back only.
  TraceResult r;
  ASSERT_TRUE(BspSweepPointWorldModel({-5, 5, 5}, {20, 5, 5}, soup, r));
  EXPECT_NEAR(r.fraction, 5.0f / 25.0f, 1e-5f);
  EXPECT_EQ(r.startSolid, 0);
  EXPECT_FALSE(BspSweepPointWorldModel({5, 5, 5}, {20, 5, 5}, soup, r));
}

TEST_F(SceneHull, ProbeFindsSkyAndStepsThroughGlass) {
  WorldProbe probe;
  probe.first = &hull_;
  probe.boundsMin = {-40, -40, -40};
  probe.boundsMax = {840, 300, 560};
  probe.direction = {0, -1, 0};  // probes travel up
  BspPlane floor{{0, 1, 0}, 0};
  EXPECT_EQ(probe.Probe({100, 0, 100}, floor), 1);  // room A: sky ceiling
  EXPECT_EQ(probe.Probe({600, 0, 100}, floor), 0);  // room B: solid ceiling
  // Sideways from room B: through the glass, across room A, into its solid wall.
  probe.direction = {1, 0, 0};
  BspPlane wall{{-1, 0, 0}, -800};
  EXPECT_EQ(probe.Probe({800, 128, 256}, wall), 0);
  // Under an extra glass roof over a sky: the glass is stepped through.
  drev::test::WorldModelBuilder roof;
  roof.AddBox({50, 200, 50}, {150, 202, 150}, drev::test::WorldMaterial::kGlass);
  CollisionBsp roofHull;
  BuildWorldModelBsp(roofHull, roof.BuildTree());
  probe.direction = {0, -1, 0};
  probe.extras.push_back({&roofHull, nullptr});
  TraceResult r;
  ASSERT_TRUE(probe.Segment({100, 10, 100}, {100, 290, 100}, r));
  EXPECT_NEAR(r.point.y, 200, 0.01f);
  EXPECT_EQ(probe.Probe({100, 0, 100}, floor), 1);
}

// A solid block, a glass pane and a one-sided sheet (up-facing quad, empty space on
// both sides of it in the tree).
drev::test::WorldModelBuilder CrossingScene() {
  drev::test::WorldModelBuilder w;
  w.AddBox({0, 0, 0}, {100, 20, 100});
  w.AddBox({200, 0, 0}, {204, 100, 100}, drev::test::WorldMaterial::kGlass);
  drev::test::Brush sheet;
  drev::test::BrushFace up;
  up.vertices = {{300, 50, 0}, {300, 50, 100}, {400, 50, 100}, {400, 50, 0}};
  up.normal = {0, 1, 0};
  up.distance = 50;
  up.material = drev::test::WorldMaterial::kTerrain;
  sheet.faces = {up};
  sheet.hollow = true;
  w.AddBrush(sheet);
  return w;
}

// Which polygon crossings stop a ray: any front-to-back crossing inside a polygon,
// whatever lies behind it; a crossing just outside a polygon's edge only with solid
// right behind it (so rays that pass beside an edge go on).
TEST(RayCrossings, HitOnlyRealPolygons) {
  drev::test::WorldModelBuilder world = CrossingScene();
  CollisionBsp hull;
  BuildWorldModelBsp(hull, world.BuildTree());
  struct Case {
    const char* name;
    KRVector from, to;
    bool hit;
    KRVector point;  // expected hit point
    KRVector normal;
    uint32_t flags;
  } cases[] = {
      {"sheet from above", {350, 60, 50}, {350, 40, 50}, true, {350, 50, 50}, {0, 1, 0}, 0x1},
      {"sheet from above, slanted", {320, 70, 20}, {340, 30, 60}, true, {330, 50, 40}, {0, 1, 0}, 0x1},
      {"sheet 0.05 inside its edge", {399.95f, 60, 50}, {399.95f, 40, 50}, true, {399.95f, 50, 50}, {0, 1, 0}, 0x1},
      {"sheet from below", {350, 40, 50}, {350, 60, 50}, false, {}, {}, 0},
      {"sheet 0.1 beside its edge", {400.1f, 60, 50}, {400.1f, 40, 50}, false, {}, {}, 0},
      {"sheet 0.2 beside its edge, slanted", {310, 60, 100.2f}, {290, 40, 100.2f}, false, {}, {}, 0},
      {"block side", {-50, 19.9f, 50}, {150, 19.9f, 50}, true, {0, 19.9f, 50}, {-1, 0, 0}, 0x1},
      {"block: 0.1 over its top edge", {-50, 20.1f, 50}, {150, 20.1f, 50}, false, {}, {}, 0},
      {"block: 0.1 beside its side edge", {-50, 10, -0.1f}, {150, 10, -0.1f}, false, {}, {}, 0},
      {"block: skimming past a corner", {-60, 10, 59.8f}, {59.8f, 10, -60}, false, {}, {}, 0},
      {"block top, steep", {50, 40, 50}, {60, 0, 50}, true, {55, 20, 50}, {0, 1, 0}, 0x1},
      {"glass", {150, 50, 50}, {250, 50, 50}, true, {200, 50, 50}, {-1, 0, 0}, 0x8},
      {"glass from behind", {250, 50, 50}, {150, 50, 50}, true, {204, 50, 50}, {1, 0, 0}, 0x8},
      {"glass: 0.1 beside its edge", {150, 50, 100.1f}, {250, 50, 100.1f}, false, {}, {}, 0},
      {"glass: 0.2 over its top", {150, 100.2f, 50}, {250, 100.2f, 50}, false, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + Describe(c.from, c.to));
    OracleHit expect;
    ASSERT_EQ(world.OracleSegment(c.from, c.to, expect), c.hit);  // the table itself is right
    TraceResult r;
    ASSERT_EQ(BspIntersectSegment(c.from, c.to, hull, r), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(r.point.x, c.point.x, 0.01f);
    EXPECT_NEAR(r.point.y, c.point.y, 0.01f);
    EXPECT_NEAR(r.point.z, c.point.z, 0.01f);
    EXPECT_EQ(r.normal.x, c.normal.x);
    EXPECT_EQ(r.normal.y, c.normal.y);
    EXPECT_EQ(r.normal.z, c.normal.z);
    EXPECT_EQ(r.polygonVerified, 1);
    EXPECT_EQ(r.surfaceFlags, c.flags);
  }
}

// Rays aimed just inside and just outside every edge of every face, against the
// brute force. A ray that touches an edge within 0.03 may go either way.
TEST(RayCrossings, RaysAlongFaceEdgesAgreeWithBruteForce) {
  struct Scene {
    const char* name;
    drev::test::WorldModelBuilder world;
  } scenes[] = {{"rooms", MakeBoxRoomScene().world},
                {"level", drev::test::SyntheticLevel(2, 2, 7)},
                {"crossings", CrossingScene()}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1, 1);
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    CollisionBsp hull;
    BuildWorldModelBsp(hull, scene.world.BuildTree());
    int compared = 0, failures = 0;
    for (const auto& brush : scene.world.Brushes())
      for (const auto& face : brush.faces) {
        size_t n = face.vertices.size();
        for (size_t i = 0; i < n; ++i) {
          KRVector a = face.vertices[i], edge = face.vertices[(i + 1) % n] - a;
          KRVector out = VectorCross(edge, face.normal);  // in the face's plane, away from it
          out = out * (1.0f / Length(out));
          for (float along : {0.3f, 0.7f})
            for (float offset : {-0.1f, 0.05f, 0.1f, 0.2f, 0.3f})
              for (int k = 0; k < 3; ++k) {
                // Through the point `offset` outside the edge, against the face's normal.
                KRVector p = a + edge * along + out * offset;
                KRVector d{u(rng), u(rng), u(rng)};
                d = d - face.normal * (VectorDot(d, face.normal) + 0.2f + std::fabs(u(rng)));
                d = d * (1.0f / Length(d));
                KRVector from = p - d * 20.0f, to = p + d * 200.0f;
                if (scene.world.PointSolid(from, -0.5f)) continue;
                OracleHit tight, loose;
                bool tightHit = scene.world.OracleSegment(from, to, tight, -0.03f);
                bool looseHit = scene.world.OracleSegment(from, to, loose, 0.03f);
                if (looseHit && loose.fraction * 220 < 0.2f) continue;
                TraceResult got;
                bool hit = BspIntersectSegment(from, to, hull, got);
                auto agrees = [&](bool oracle, const OracleHit& e) {
                  return hit == oracle && (!hit || std::fabs(got.fraction - e.fraction) * 220 < 0.05f);
                };
                ++compared;
                if (agrees(tightHit, tight) || agrees(looseHit, loose)) continue;
                if (++failures <= 5)
                  ADD_FAILURE() << "offset " << offset << Describe(from, to) << " hit " << hit << " at "
                                << got.fraction * 220 << ", brute force " << tightHit << " at "
                                << tight.fraction * 220;
              }
        }
      }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(compared, 300);
  }
}


// Two query answers, field for field.
bool SameAnswer(bool hitA, const TraceResult& a, bool hitB, const TraceResult& b) {
  if (hitA != hitB) return false;
  if (!hitA) return true;
  return std::memcmp(&a.point, &b.point, sizeof a.point) == 0 &&
         std::memcmp(&a.normal, &b.normal, sizeof a.normal) == 0 && a.distance == b.distance &&
         a.fraction == b.fraction && a.node == b.node && a.surfaceFlags == b.surfaceFlags &&
         a.surfaceValid == b.surfaceValid && a.textureIndex == b.textureIndex && a.startSolid == b.startSolid &&
         a.planarHit == b.planarHit && a.polygonVerified == b.polygonVerified;
}

// A built hull carries indexes derived from its tree (plane copies, edge planes, the
// polygons of each plane on a grid, runs of coplanar nodes). They only make queries
// cheaper: every answer matches the same hull without them, field for field, for
// segments that start on floors and cross chains of coplanar polygons.
TEST(HullIndexes, NeverChangeAnAnswer) {
  struct Scene {
    const char* name;
    drev::test::WorldModelBuilder world;
    float size;
  } scenes[] = {{"rooms", MakeBoxRoomScene().world, 800}, {"level", drev::test::SyntheticLevel(3, 3, 7), 1536}};
  auto strip = [](CollisionBsp hull) {
    hull.planeGrid.clear();
    hull.planeGrids.clear();
    hull.nodeFirstEdge.clear();
    hull.edgePlanes.clear();
    hull.nodeBounds.clear();
    hull.nodeContact.clear();
    hull.frontRunLength.clear();
    hull.frontRunExit.clear();
    hull.startGrid = HullStartGrid();
    return hull;
  };
  auto same = SameAnswer;
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    CollisionBsp tree, soup, door, inverted;
    BuildWorldModelBsp(tree, scene.world.BuildTree());
    BuildWorldModelBsp(soup, scene.world.BuildPolygons("Soup"));
    BuildWorldModelBsp(door, scene.world.BuildTree("Door"));  // a moving world model's tree
    BuildCollisionBsp(inverted, scene.world.BuildTree());  // the stored tree taken as it stands: inside out
    ASSERT_FALSE(tree.planeGrids.empty());
    const CollisionBsp bareTree = strip(tree), bareSoup = strip(soup), bareDoor = strip(door),
                       bareInverted = strip(inverted);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> x(-40, scene.size + 40), y(-20, 280), dir(-1, 1), len(0, 900);
    int mismatches = 0;
    auto check = [&](const char* query, bool ok, const KRVector& a, const KRVector& b) {
      if (!ok && ++mismatches <= 5) ADD_FAILURE() << query << Describe(a, b);
    };
    for (int i = 0; i < 4000; ++i) {
      KRVector from{x(rng), y(rng), x(rng)}, to;
      float length;
      if (i % 3 == 0) from.y = 0;  // on the floors' plane, where the coplanar chains are
      if (!RandomEnd(rng, dir, len, from, length, to)) continue;
      TraceResult a, b;
      check("ray", same(BspIntersectSegment(from, to, tree, a), a, BspIntersectSegment(from, to, bareTree, b), b),
            from, to);
      check("world", same(IntersectSegmentWorld(from, to, tree, nullptr, true, a), a,
                          IntersectSegmentWorld(from, to, bareTree, nullptr, true, b), b),
            from, to);
      KRVector shortTo = from + (to - from) * (8.0f / std::max(length, 8.0f));
      for (const KRVector& box : {KRVector{12, 24, 12}, KRVector{16, 0.5f, 3}}) {
        check("box", same(BspSweepBox(from, shortTo, box, tree, a), a, BspSweepBox(from, shortTo, box, bareTree, b), b),
              from, shortTo);
        check("box against a model", same(BspSweepBox(from, to, box, door, a), a, BspSweepBox(from, to, box, bareDoor, b), b),
              from, to);
        check("box inside out", same(BspSweepBox(from, to, box, inverted, a), a,
                                     BspSweepBox(from, to, box, bareInverted, b), b),
              from, to);
        KRVector riding{from.x, box.y + (i % 2 ? 0.1f : 0.0f), from.z};  // standing on the floor
        check("box on the floor",
              same(BspSweepBox(riding, riding + (shortTo - from), box, tree, a), a,
                   BspSweepBox(riding, riding + (shortTo - from), box, bareTree, b), b),
              riding, riding + (shortTo - from));
      }
      // Point sweeps ending on a plane, within its side tolerance.
      KRVector onPlane{to.x, (i % 4) * -0.0004f, to.z};
      check("model sweep", same(BspSweepPointWorldModel(from, onPlane, door, a), a,
                                BspSweepPointWorldModel(from, onPlane, bareDoor, b), b),
            from, onPlane);
      check("model sweep", same(BspSweepPointWorldModel(from, to, door, a), a,
                                BspSweepPointWorldModel(from, to, bareDoor, b), b),
            from, to);
      check("model sweep inside out", same(BspSweepPointWorldModel(from, to, inverted, a), a,
                                           BspSweepPointWorldModel(from, to, bareInverted, b), b),
            from, to);
      if (i % 8 == 0) {
        check("soup sweep", same(BspSweepPointWorldModel(from, to, soup, a), a,
                                 BspSweepPointWorldModel(from, to, bareSoup, b), b),
              from, to);
        check("soup inside", PolygonSoupPointInside(from, soup) == PolygonSoupPointInside(from, bareSoup), from, from);
      }
      // The polygon under a point on a plane: points on the planes of polygons, near their edges.
      const int32_t node = static_cast<int32_t>(rng() % tree.nodes.size());
      uint32_t count;
      if (const KRVector* poly = tree.NodePolygon(node, &count)) {
        KRVector p = poly[rng() % count] + KRVector{dir(rng), dir(rng), dir(rng)} * 0.4f;
        uint32_t plane = tree.nodes[node].plane;
        p = p - tree.planes[plane].normal * tree.planes[plane].Distance(p);
        check("plane polygon",
              FindPlanePolygon(tree, plane, p, -1) == FindPlanePolygon(bareTree, plane, p, -1) &&
                  FindPlanePolygon(tree, plane, p, node) == FindPlanePolygon(bareTree, plane, p, node),
              p, p);
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Whether a walk from the root comes to `start` through nodes that each send it one
// way: a point is on a plane's front when its distance is at least
// -0.001, a box when its nearest corner is beyond -0.001, behind when its farthest
// corner is at -0.001 or less; both ends must agree.
bool OnWalkPath(const CollisionBsp& hull, const KRVector& a, const KRVector& b, const KRVector& half, bool ray,
                int32_t start) {
  int32_t node = hull.root;
  for (;;) {
    if (node == start) return true;
    if (node < 0 || static_cast<size_t>(node) >= hull.nodes.size()) return false;
    const BspPlane& pl = hull.planes[hull.nodes[node].plane];
    const float u = std::fabs(pl.normal.x) * half.x + std::fabs(pl.normal.y) * half.y + std::fabs(pl.normal.z) * half.z;
    const float da = pl.Distance(a), db = pl.Distance(b);
    const bool front = ray ? (da >= -0.001f && db >= -0.001f) : (da - u > -0.001f && db - u > -0.001f);
    const bool back = ray ? (da < -0.001f && db < -0.001f) : (da + u <= -0.001f && db + u <= -0.001f);
    if (front == back) return false;
    node = front ? hull.nodes[node].front : hull.nodes[node].back;
  }
}

// The start grid sends a walk straight to the deepest node its whole volume reaches
// without a decision. Rays, world segment queries and box sweeps through the box
// rooms and generated levels end exactly as the same walks from the root: short ones
// that start deep, longer ones that start higher, ones that start or end on a
// polygon's plane (where only the grid's margin keeps a cell from the wrong side) and
// ones that lie on or across the cells' borders.
TEST(HullStartGrid, WalksFromTheirCellEndAsWalksFromTheRoot) {
  struct Scene {
    const char* name;
    drev::test::WorldModelBuilder world;
  } scenes[] = {{"rooms", MakeBoxRoomScene().world},
                {"4x4 level", drev::test::SyntheticLevel(4, 4, 7)},
                {"8x8 level", drev::test::SyntheticLevel(8, 8, 11)}};
  struct Query {
    const char* name;
    float maxLength;
    KRVector half;  // negative x: a ray
  } queries[] = {{"short ray", 8, {-1, 0, 0}},        {"ray", 60, {-1, 0, 0}},
                 {"long ray", 700, {-1, 0, 0}},       {"step of a walker", 6, {12, 24, 12}},
                 {"walker", 48, {12, 24, 12}},        {"flat box", 24, {16, 0.5f, 3}},
                 {"point box", 30, {0, 0, 0}},        {"big box", 100, {64, 64, 64}}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    CollisionBsp hull;
    BuildWorldModelBsp(hull, scene.world.BuildTree());
    ASSERT_FALSE(hull.startGrid.levels.empty());
    CollisionBsp fromRoot = hull;
    fromRoot.startGrid = HullStartGrid();
    KRVector lo = hull.vertices[0], hi = hull.vertices[0];
    for (const KRVector& v : hull.vertices) {
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    const HullStartGrid::Level& cells = hull.startGrid.levels[0];
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(0, 1), dir(-1, 1);
    const float nearPlane[] = {0, 0.0004f, -0.0004f, 0.001f, -0.001f, 0.0015f, -0.0015f, 0.02f, -0.02f, 0.1f, -0.1f};
    // A point inside the hull's bounds, on a polygon's plane near its corner, or on a
    // border between the first level's cells.
    auto somewhere = [&](int kind) {
      KRVector p{lo.x + (hi.x - lo.x) * unit(rng), lo.y + (hi.y - lo.y) * unit(rng), lo.z + (hi.z - lo.z) * unit(rng)};
      if (kind == 1) {
        const int32_t node = static_cast<int32_t>(rng() % hull.nodes.size());
        uint32_t count;
        if (const KRVector* poly = hull.NodePolygon(node, &count)) {
          const BspPlane& pl = hull.planes[hull.nodes[node].plane];
          p = poly[rng() % count] + KRVector{dir(rng), dir(rng), dir(rng)} * 30.0f;
          p = p - pl.normal * (pl.Distance(p) - nearPlane[rng() % std::size(nearPlane)]);
        }
      } else if (kind == 2) {
        float* axis = rng() % 3 == 0 ? &p.x : (rng() % 2 ? &p.y : &p.z);
        const float origin = axis == &p.x ? hull.startGrid.origin.x
                                          : (axis == &p.y ? hull.startGrid.origin.y : hull.startGrid.origin.z);
        const float size = axis == &p.x ? cells.size.x : (axis == &p.y ? cells.size.y : cells.size.z);
        *axis = origin + std::round((*axis - origin) / size) * size + nearPlane[rng() % std::size(nearPlane)];
      }
      return p;
    };
    int mismatches = 0, deep = 0, compared = 0;
    for (int i = 0; i < 12000; ++i) {
      const Query& q = queries[i % std::size(queries)];
      KRVector from = somewhere(i % 3), to;
      float length;
      std::uniform_real_distribution<float> len(0, q.maxLength);
      if (!RandomEnd(rng, dir, len, from, length, to)) continue;
      if (i % 7 == 0) to = somewhere(1 + i % 2);  // ends on a plane or a border, wherever it is
      const bool ray = q.half.x < 0;
      const KRVector half = ray ? KRVector{} : q.half;
      const int32_t start = HullStartNode(hull, from, to, half);
      deep += start != hull.root;
      ++compared;
      TraceResult a, b;
      bool ok;
      if (ray) {
        ok = SameAnswer(BspIntersectSegment(from, to, hull, a), a, BspIntersectSegment(from, to, fromRoot, b), b) &&
             SameAnswer(IntersectSegmentWorld(from, to, hull, nullptr, true, a), a,
                        IntersectSegmentWorld(from, to, fromRoot, nullptr, true, b), b);
      } else {
        ok = SameAnswer(BspSweepBox(from, to, half, hull, a), a, BspSweepBox(from, to, half, fromRoot, b), b);
      }
      if (!ok && ++mismatches <= 5) ADD_FAILURE() << q.name << Describe(from, to) << " started at " << start;
      if (!OnWalkPath(hull, from, to, half, ray, start) && ++mismatches <= 5)
        ADD_FAILURE() << q.name << Describe(from, to) << " started off the walk's path at " << start;
    }
    EXPECT_EQ(mismatches, 0);
    // Most of them started below the root: the grid was used.
    EXPECT_GT(deep, compared / 4);
  }
}

}  // namespace
}  // namespace drev::compat

namespace drev::compat {
namespace {

// Walks that start from the grid answer as walks from the root also where the grid
// has little to say: volumes at and past its outer border, boxes as large as its
// cells or larger, ends that are not finite, and hulls whose planes are damaged
// (normals so long that a walk's distances overflow, or not numbers at all).
TEST(HullStartGrid, EdgesOfTheGridAndDamagedInputAnswerAsFromTheRoot) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Hull {
    const char* name;
    float planeScale;  // every plane multiplied by it (1: as built)
    bool nanPlane;     // one plane's normal not a number
  } hulls[] = {{"as built", 1, false}, {"long normals", 1e36f, false}, {"one plane not a number", 1, true}};
  for (const Hull& h : hulls) {
    SCOPED_TRACE(h.name);
    CollisionBsp hull;
    BuildWorldModelBsp(hull, drev::test::SyntheticLevel(4, 4, 7).BuildTree());
    for (BspPlane& p : hull.planes) p = {p.normal * h.planeScale, p.distance * h.planeScale};
    if (h.nanPlane) {
      const int32_t child = hull.nodes[hull.root].front;  // a plane below the root
      ASSERT_GE(child, 0);
      hull.planes[hull.nodes[child].plane].normal.x = nan;
    }
    PrepareHullIndexes(hull);
    ASSERT_FALSE(hull.startGrid.levels.empty());
    CollisionBsp fromRoot = hull;
    fromRoot.startGrid = HullStartGrid();
    const HullStartGrid& g = hull.startGrid;
    const KRVector step = g.levels[0].size;
    const float size = std::max({step.x, step.y, step.z});
    const KRVector lo = g.origin;
    const KRVector hi{lo.x + g.levels[0].nx * step.x, lo.y + g.levels[0].ny * step.y, lo.z + g.levels[0].nz * step.z};
    const KRVector mid{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0, 1);
    auto inside = [&] { return KRVector{lo.x + (hi.x - lo.x) * unit(rng), lo.y + (hi.y - lo.y) * unit(rng), lo.z + (hi.z - lo.z) * unit(rng)}; };
    const KRVector ends[] = {lo, hi, {lo.x, mid.y, mid.z}, {hi.x, mid.y, mid.z}, {mid.x, lo.y, mid.z}, {mid.x, mid.y, hi.z},
                             {lo.x - 0.001f, mid.y, mid.z}, {hi.x + 0.001f, mid.y, mid.z}, {lo.x - 500, lo.y - 500, lo.z - 500},
                             {hi.x + 500, hi.y, hi.z}, {mid.x, mid.y, inf}, {-inf, mid.y, mid.z}, {nan, mid.y, mid.z},
                             {mid.x, nan, mid.z}, {1e30f, 1e30f, 1e30f}, {-1e30f, mid.y, mid.z}, mid};
    const KRVector halves[] = {{0, 0, 0}, {1, 1, 1}, {12, 24, 12}, {size / 2, size / 2, size / 2}, {size, size, size},
                               {size, 0.5f, 0.5f}, {4 * size, 4 * size, 4 * size}, {1e30f, 1, 1}, {inf, 1, 1},
                               {nan, 1, 1}, {-1, 1, 1}, {1, -0.0f, 1}};
    int mismatches = 0;
    // As SameAnswer, where a fraction or distance that is not a number matches another.
    auto same = [](bool hitA, TraceResult a, bool hitB, TraceResult b) {
      for (TraceResult* r : {&a, &b}) {
        if (std::isnan(r->fraction)) r->fraction = -1;
        if (std::isnan(r->distance)) r->distance = -1;
      }
      return SameAnswer(hitA, a, hitB, b);
    };
    auto compare = [&](const KRVector& from, const KRVector& to, const KRVector& half, bool ray) {
      TraceResult a, b;
      bool ok;
      if (ray) {
        ok = same(BspIntersectSegment(from, to, hull, a), a, BspIntersectSegment(from, to, fromRoot, b), b) &&
             same(IntersectSegmentWorld(from, to, hull, nullptr, true, a), a,
                  IntersectSegmentWorld(from, to, fromRoot, nullptr, true, b), b);
      } else {
        ok = same(BspSweepBox(from, to, half, hull, a), a, BspSweepBox(from, to, half, fromRoot, b), b);
      }
      if (!ok && ++mismatches <= 5)
        ADD_FAILURE() << (ray ? "ray" : "box") << Describe(from, to) << " half " << half.x << "," << half.y << "," << half.z;
    };
    for (const KRVector& a : ends)
      for (const KRVector& b : ends) compare(a, b, {}, true);
    for (int i = 0; i < 3000; ++i) {
      const KRVector& a = ends[rng() % std::size(ends)];
      const KRVector b = i % 2 ? inside() : ends[rng() % std::size(ends)];
      const KRVector near{b.x + (unit(rng) - 0.5f) * 2 * size, b.y + (unit(rng) - 0.5f) * 2 * size, b.z};
      compare(i % 3 ? near : a, b, halves[i % std::size(halves)], false);
      compare(near, b, {}, true);
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// A mover keeps where its last sweep started (the cell and its node) and sweeps from
// about there again: each answer is the plain sweep's, field for field, while it walks
// along, leaves the grid and comes back, sweeps another hull with the same record, or
// sweeps a hull rebuilt at the same address from another world.
TEST(HullStartGrid, KeptStartsAnswerAsTheirCell) {
  const drev::test::WorldModelBuilder worlds[] = {drev::test::SyntheticLevel(4, 4, 7),
                                                  drev::test::SyntheticLevel(4, 4, 11)};
  CollisionBsp first, second;
  BuildWorldModelBsp(first, worlds[0].BuildTree());
  BuildWorldModelBsp(second, worlds[1].BuildTree());
  ASSERT_FALSE(first.startGrid.levels.empty());
  struct Case {
    const char* name;
    int hullEvery;   // > 0: switch to the other hull every that many sweeps
    int rebuildAt;   // > 0: rebuild the first hull from the other world at that sweep
    float leaveEvery;  // > 0: every that many sweeps, one starts outside the grid
  } cases[] = {{"walking along", 0, 0, 0},
               {"two hulls, one record", 3, 0, 0},
               {"rebuilt at the same address", 0, 150, 0},
               {"out of the grid and back", 0, 0, 7}};
  const KRVector half{12, 24, 12};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildWorldModelBsp(first, worlds[0].BuildTree());
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> step(-4, 4), turn(0, 1);
    BoxSweepStart start;
    KRVector p{300, 24.1f, 300};
    int mismatches = 0;
    for (int i = 1; i <= 400; ++i) {
      if (c.rebuildAt == i) BuildWorldModelBsp(first, worlds[1].BuildTree());
      const CollisionBsp& hull = c.hullEvery > 0 && (i / c.hullEvery) % 2 ? second : first;
      KRVector from = p;
      if (c.leaveEvery > 0 && i % int(c.leaveEvery) == 0) from.x = -5000;
      // Into the floor and along it, as a mover under gravity; now and then a fall.
      const KRVector to = from + KRVector{step(rng), turn(rng) < 0.2f ? -40.0f : -0.55f, step(rng)};
      TraceResult kept, plain;
      const bool hitKept = BspSweepBox(from, to, half, hull, kept, &start);
      const bool hitPlain = BspSweepBox(from, to, half, hull, plain);
      if (!SameAnswer(hitKept, kept, hitPlain, plain) && ++mismatches <= 5)
        ADD_FAILURE() << "sweep " << i << Describe(from, to);
      const size_t cell = HullStartCell(hull, from, to, half);
      if (cell != kNoStartCell) EXPECT_EQ(start.node, HullStartNode(hull, from, to, half)) << "sweep " << i;
      p = KRVector{std::clamp(to.x, 40.0f, 2000.0f), 24.1f, std::clamp(to.z, 40.0f, 2000.0f)};
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
}  // namespace drev::compat

namespace drev::compat {
namespace {

// A world whose tree is one deep chain of planes a few units apart, spread over a hull
// far larger than the chain can tell apart. Its start grid once took 2^20 cells for a few
// hundred nodes and walked the chain again for nearly every one of them (a quarter of a
// second for a world of 58 KB). The grid keeps to its share of cells a node and its fill
// to its share of plane tests a cell, and walks from its cells still end as walks from
// the root, also in boxes whose share was spent before they reached their deepest node.
TEST(HullStartGrid, DeepChainsFillWithinTheirShareAndAnswerAsFromTheRoot) {
  const std::string bytes = drev::test::WriteWorldV70(drev::test::DeepBspChainWorld(400));
  std::string why;
  EXPECT_TRUE(drev::test::CorpusFileHolds("world", "deep-start-grid-recursion.dat", bytes, &why)) << why;
  drev::assets::WorldFile world;
  ASSERT_TRUE(drev::test::ParseWorldBytes(bytes, world));
  ASSERT_EQ(world.models.size(), 1u);
  CollisionBsp hull;
  BuildWorldModelBsp(hull, world.models[0]);
  const HullStartGrid& g = hull.startGrid;
  ASSERT_FALSE(g.levels.empty());
  const HullStartGrid::Level& first = g.levels[0];
  EXPECT_LE(size_t(first.nx) * first.ny * first.nz, 64 * hull.nodes.size());
  EXPECT_LE(g.planeTests, 16 * g.cells.size() + (1u << 16));

  CollisionBsp fromRoot = hull;
  fromRoot.startGrid = HullStartGrid();
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> x(-20, 276), y(-20, 4116), z(-20, 50020), dir(-1, 1), len(0, 300);
  const KRVector halves[] = {{}, {12, 24, 12}, {0.5f, 0.5f, 0.5f}, {64, 64, 64}};
  int mismatches = 0, deep = 0;
  for (int i = 0; i < 4000; ++i) {
    const KRVector from{x(rng), y(rng), z(rng)};
    KRVector to;
    float length;
    if (!RandomEnd(rng, dir, len, from, length, to)) continue;
    const KRVector half = halves[i % std::size(halves)];
    const bool ray = i % std::size(halves) == 0;
    const int32_t start = HullStartNode(hull, from, to, half);
    deep += start != hull.root;
    TraceResult a, b;
    const bool ok =
        ray ? SameAnswer(BspIntersectSegment(from, to, hull, a), a, BspIntersectSegment(from, to, fromRoot, b), b)
            : SameAnswer(BspSweepBox(from, to, half, hull, a), a, BspSweepBox(from, to, half, fromRoot, b), b);
    if (!ok && ++mismatches <= 5) ADD_FAILURE() << Describe(from, to) << " half " << half.x << " started at " << start;
    if (!OnWalkPath(hull, from, to, half, ray, start) && ++mismatches <= 5)
      ADD_FAILURE() << Describe(from, to) << " started off the walk's path at " << start;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(deep, 400);  // the grid was used
}

}  // namespace
}  // namespace drev::compat

namespace drev::compat {
namespace {

// Box sweeps and rays walk a second copy of the nodes, placed by where they hang in the
// tree. Every node has one record that holds its plane and its children's records, and
// every sweep and ray answers, field for field, as the same hull walked over its nodes
// in file order: through rooms and levels, with kept starts, against the stored tree taken
// as it stands (inside out), and over damaged trees (a node with two parents, a child back to the
// root, a child out of range, a plane index out of range) laid out from their damage.
TEST(HullWalkRecords, WalksAnswerAsTheNodesInFileOrder) {
  enum Damage { kNone, kTwoParents, kCycle, kChildOutOfRange, kPlaneOutOfRange };
  struct Scene {
    const char* name;
    drev::test::WorldModelBuilder world;
    Damage damage;
  } scenes[] = {{"rooms", MakeBoxRoomScene().world, kNone},
                {"4x4 level", drev::test::SyntheticLevel(4, 4, 7), kNone},
                {"8x8 level", drev::test::SyntheticLevel(8, 8, 11), kNone},
                {"a node with two parents", drev::test::SyntheticLevel(3, 3, 5), kTwoParents},
                {"a child back to the root", drev::test::SyntheticLevel(3, 3, 5), kCycle},
                {"a child out of range", drev::test::SyntheticLevel(3, 3, 5), kChildOutOfRange},
                {"a plane out of range", drev::test::SyntheticLevel(3, 3, 5), kPlaneOutOfRange}};
  const KRVector halves[] = {{12, 24, 12}, {16, 0.5f, 3}, {0, 0, 0}, {64, 64, 64}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    CollisionBsp hull, model;
    BuildWorldModelBsp(hull, scene.world.BuildTree());
    BuildCollisionBsp(model, scene.world.BuildTree());  // the stored tree as it stands: inside out
    std::mt19937 rng(41);
    for (CollisionBsp* h : {&hull, &model}) {
      std::vector<BspNode>& nodes = h->nodes;
      const auto some = [&] { return static_cast<int32_t>(rng() % nodes.size()); };
      for (int i = 0; i < 8; ++i) {
        BspNode& n = nodes[some()];
        if (scene.damage == kTwoParents) n.back = some();
        if (scene.damage == kCycle) n.front = h->root;
        if (scene.damage == kChildOutOfRange) n.back = static_cast<int32_t>(nodes.size() + i);
        if (scene.damage == kPlaneOutOfRange) n.plane = static_cast<uint32_t>(h->planes.size() + i);
      }
      if (scene.damage != kNone) PrepareHullIndexes(*h);
      // One record a node, holding what the node holds.
      ASSERT_NE(h->WalkNodes(), nullptr);
      const BspWalkNode* records = h->WalkNodes();
      const size_t positions = h->walkBlocks.size() * kBspWalkBlock;
      std::vector<int> seen(positions, 0);
      for (size_t i = 0; i < nodes.size(); ++i) {
        const int32_t pos = h->walkPosition[i];
        ASSERT_TRUE(pos >= 0 && static_cast<size_t>(pos) < positions) << "node " << i;
        ++seen[pos];
        const BspWalkNode& w = records[pos];
        EXPECT_EQ(h->walkNode[pos], static_cast<int32_t>(i));
        auto child = [&](int32_t node) {
          if (node == kBspSolid) return kBspWalkSolid;
          if (node < 0 || static_cast<size_t>(node) >= nodes.size()) return kBspWalkEmpty;
          return static_cast<uint32_t>(h->walkPosition[node]);
        };
        EXPECT_EQ(w.front & kBspWalkChild, child(nodes[i].front)) << "node " << i;
        EXPECT_EQ(w.back, child(nodes[i].back)) << "node " << i;
        EXPECT_EQ(std::memcmp(&h->walkPlanes[pos], &nodes[i].planeCopy, sizeof(BspPlane)), 0) << "node " << i;
        const uint32_t flags = (uint32_t{nodes[i].axis} << kBspWalkAxisShift) |
                               (nodes[i].frontRun ? kBspWalkFrontRun : 0) |
                               (nodes[i].plane < h->planes.size() ? 0 : kBspWalkBadPlane);
        EXPECT_EQ(w.front & ~kBspWalkChild, flags) << "node " << i;
        if (nodes[i].axis < 3) {
          const KRVector& n = nodes[i].planeCopy.normal;
          EXPECT_EQ(w.k, nodes[i].axis == 0 ? n.x : (nodes[i].axis == 1 ? n.y : n.z)) << "node " << i;
          EXPECT_EQ(w.distance, nodes[i].planeCopy.distance) << "node " << i;
        }
      }
      for (size_t pos = 0; pos < positions; ++pos)
        EXPECT_EQ(seen[pos], h->walkNode[pos] < 0 ? 0 : 1) << "position " << pos;
    }
    CollisionBsp hullInFileOrder = hull, modelInFileOrder = model;
    for (CollisionBsp* h : {&hullInFileOrder, &modelInFileOrder}) h->walkPosition.clear();
    ASSERT_EQ(hullInFileOrder.WalkNodes(), nullptr);
    KRVector lo = hull.vertices[0], hi = hull.vertices[0];
    for (const KRVector& v : hull.vertices) {
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    std::uniform_real_distribution<float> unit(0, 1), dir(-1, 1), len(0, 48);
    BoxSweepStart kept, keptInFileOrder;
    int mismatches = 0;
    for (int i = 0; i < 6000; ++i) {
      KRVector from{lo.x + (hi.x - lo.x) * unit(rng), lo.y + (hi.y - lo.y) * unit(rng), lo.z + (hi.z - lo.z) * unit(rng)};
      const KRVector half = halves[i % std::size(halves)];
      if (i % 3 == 0) from.y = lo.y + half.y + (i % 2 ? 0.1f : 0.0f);  // standing on the lowest floor
      KRVector to;
      float length;
      if (!RandomEnd(rng, dir, len, from, length, to)) continue;
      if (i % 5 == 0) to.y = from.y - 0.55f;  // into the floor and along it
      TraceResult a, b;
      bool ok = SameAnswer(BspSweepBox(from, to, half, hull, a), a, BspSweepBox(from, to, half, hullInFileOrder, b), b);
      ok &= SameAnswer(BspSweepBox(from, to, half, hull, a, &kept), a,
                       BspSweepBox(from, to, half, hullInFileOrder, b, &keptInFileOrder), b);
      ok &= kept.node == keptInFileOrder.node;
      ok &= SameAnswer(BspSweepBox(from, to, half, model, a), a, BspSweepBox(from, to, half, modelInFileOrder, b), b);
      ok &= SameAnswer(BspSweepPointWorldModel(from, to, model, a), a,
                       BspSweepPointWorldModel(from, to, modelInFileOrder, b), b);
      // Rays of up to 48 units start in the grid, longer ones at the root.
      const KRVector far = from + (to - from) * 8.0f;
      for (const KRVector& end : {to, far}) {
        ok &= SameAnswer(BspIntersectSegment(from, end, hull, a), a, BspIntersectSegment(from, end, hullInFileOrder, b), b);
        ok &= SameAnswer(IntersectSegmentWorld(from, end, hull, nullptr, true, a), a,
                         IntersectSegmentWorld(from, end, hullInFileOrder, nullptr, true, b), b);
        ok &= SameAnswer(BspIntersectSegment(from, end, model, a), a, BspIntersectSegment(from, end, modelInFileOrder, b), b);
      }
      if (!ok && ++mismatches <= 5) ADD_FAILURE() << "half " << half.x << Describe(from, to);
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Floor tiles of many sizes with crates standing on them and a cellar under part of
// them: the tiles' tops are long runs of coplanar polygons, some of whose nodes lead to
// more of the tree behind them.
drev::test::WorldModelBuilder TiledFloorScene() {
  drev::test::WorldModelBuilder w;
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> size(24, 120), crate(8, 40);
  for (float z = 0; z < 960;) {
    const float depth = size(rng);
    for (float x = 0; x < 960;) {
      const float width = size(rng);
      w.AddBox({x, -16, z}, {x + width, 0, z + depth});
      if (rng() % 3 == 0) {
        const float c = crate(rng);
        w.AddBox({x + 4, 0, z + 4}, {x + 4 + c, c, z + 4 + c});
      }
      x += width;
    }
    z += depth;
  }
  w.AddBox({200, -160, 200}, {600, -144, 600});  // the cellar's floor
  w.AddBox({-16, -160, -16}, {976, 256, 0});     // and walls round it all
  w.AddBox({-16, -160, 960}, {976, 256, 976});
  w.AddBox({-16, -160, 0}, {0, 256, 960});
  w.AddBox({960, -160, 0}, {976, 256, 960});
  return w;
}

// A box sweep that straddles the plane of a long run of coplanar nodes (a mover on a
// floor of many pieces, stepping into it under gravity) tests for contact only the nodes
// the run's sieve finds near the swept box. Its answers match the same hull's walk with
// the sieves taken away, field for field: movers standing on floors and sweeping into
// and along them, on and across the polygons' edges and the sieves' cells, long sweeps
// over many cells, boxes the size of a room, sweeps far beyond the sieves' reach and not
// finite, and with kept starts (whose walk goes on beyond the start's run from where the
// start's cell takes it).
// Over damaged trees too: a run's node that leads to more of the tree behind it (the
// walk takes those after the run's exit, last to first), a walk that comes into a run at
// its middle (a node with two parents), and hundreds of copies of a run's first node
// sharing its run (the sieves together hold at most twice the nodes).
TEST(HullRunSieves, StraddlingSweepsAnswerAsWithoutTheSieves) {
  enum Damage { kNone, kBehindARun, kIntoARun, kCopiesOfARunHead };
  struct Scene {
    const char* name;
    drev::test::WorldModelBuilder world;
    Damage damage;
  } scenes[] = {{"tiled floor", TiledFloorScene(), kNone},
                {"rooms", MakeBoxRoomScene().world, kNone},
                {"4x4 level", drev::test::SyntheticLevel(4, 4, 7), kNone},
                {"more behind a run's nodes", TiledFloorScene(), kBehindARun},
                {"walks into a run's middle", drev::test::SyntheticLevel(4, 4, 7), kIntoARun},
                {"copies of a run's first node", TiledFloorScene(), kCopiesOfARunHead}};
  const KRVector halves[] = {{12, 24, 12}, {4, 8, 4}, {16, 0.5f, 3}, {200, 40, 200}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    CollisionBsp hull;
    BuildWorldModelBsp(hull, scene.world.BuildTree());
    ASSERT_FALSE(hull.runSieves.empty());
    if (scene.damage != kNone) {
      // The runs' nodes past their first, in file order.
      std::vector<int32_t> later;
      for (const BspRunSieve& sieve : hull.runSieves)
        for (uint32_t i = 1; i < sieve.count; ++i) later.push_back(hull.runSieveNodes[sieve.firstNode + i]);
      std::mt19937 pick(3);
      if (scene.damage == kCopiesOfARunHead) {
        const BspRunSieve* longest = &hull.runSieves[0];
        for (const BspRunSieve& sieve : hull.runSieves)
          if (sieve.count > longest->count) longest = &sieve;
        const int32_t head = hull.runSieveNodes[longest->firstNode];
        const size_t copies = 4 * hull.nodes.size() / longest->count + 8;
        for (size_t k = 0; k < copies; ++k) {
          hull.nodes.push_back(hull.nodes[head]);
          hull.nodes[pick() % (hull.nodes.size() - 1)].back = static_cast<int32_t>(hull.nodes.size() - 1);
        }
      }
      for (int k = 0; k < 12 && scene.damage != kCopiesOfARunHead; ++k) {
        const int32_t node = later[pick() % later.size()];
        if (scene.damage == kBehindARun) {
          hull.nodes[node].back = hull.nodes[hull.root].front;
        } else {
          hull.nodes[pick() % hull.nodes.size()].back = node;
        }
      }
      PrepareHullIndexes(hull);
      ASSERT_FALSE(hull.runSieves.empty());
      EXPECT_LE(hull.runSieveNodes.size(), 2 * hull.nodes.size());
      if (scene.damage == kBehindARun) {
        bool behind = false;
        for (const BspRunSieve& sieve : hull.runSieves)
          for (uint32_t i = 0; i < sieve.backCount; ++i) behind |= hull.runSieveBacks[sieve.firstBack + i].index > 0;
        ASSERT_TRUE(behind);
      }
    }
    // Every polygon of a run that a swept box comes within the contact test's tolerance of
    // (0.001 each way and a millionth of the coordinates) on the sieve's axes is picked
    // from a cell the box covers.
    for (const BspRunSieve& sieve : hull.runSieves) {
      const uint64_t* masks = hull.runSieveMasks.data() + sieve.firstMask;
      auto picked = [&](const float lo[2], const float hi[2], uint32_t i) {
        uint64_t bit = 0;
        for (int32_t a = SieveCell(sieve, 0, lo[0]); a <= SieveCell(sieve, 0, hi[0]); ++a)
          for (int32_t c = SieveCell(sieve, 1, lo[1]); c <= SieveCell(sieve, 1, hi[1]); ++c)
            bit |= masks[(size_t(a) * size_t(sieve.cells[1]) + size_t(c)) * sieve.words + i / 64] >> (i % 64);
        return (bit & 1) != 0;
      };
      for (uint32_t i = 0; i < sieve.count; ++i) {
        const BspPolygonBounds& b = hull.nodeBounds[static_cast<size_t>(hull.runSieveNodes[sieve.firstNode + i])];
        if (!(b.min[0] <= b.max[0])) continue;
        for (int side = 0; side < 2; ++side)
          for (float gap : {0.0f, 0.001f, 0.0019f}) {
            const int k = sieve.axis[side], other = sieve.axis[1 - side];
            const float mid = 0.5f * (b.min[other] + b.max[other]);
            const float slack = gap + 4e-6f * std::max(std::fabs(b.min[k]), std::fabs(b.max[k]));
            float lo[2], hi[2];
            lo[1 - side] = hi[1 - side] = mid;
            lo[side] = b.max[k] + slack, hi[side] = b.max[k] + slack + 2;  // beyond its greatest
            EXPECT_TRUE(picked(lo, hi, i)) << "node " << i << " axis " << k << " gap " << gap;
            lo[side] = b.min[k] - slack - 2, hi[side] = b.min[k] - slack;  // short of its least
            EXPECT_TRUE(picked(lo, hi, i)) << "node " << i << " axis " << k << " gap " << gap;
          }
      }
    }
    CollisionBsp bare = hull;
    bare.runSieves.clear();
    for (BspWalkRunSieve& r : bare.walkRunSieves) r.sieve = 0;
    // Where the runs' polygons lie: their corners and edges are where a sieve's cells and
    // margins decide.
    std::vector<KRVector> corners;
    for (const BspRunSieve& sieve : hull.runSieves)
      for (uint32_t i = 0; i < sieve.count; ++i) {
        const BspPolygonBounds& b = hull.nodeBounds[static_cast<size_t>(hull.runSieveNodes[sieve.firstNode + i])];
        if (b.min[0] <= b.max[0]) corners.push_back({b.min[0], b.max[1], b.max[2]});
      }
    ASSERT_FALSE(corners.empty());
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit(0, 1), dir(-1, 1), len(0, 40);
    const float offsets[] = {0, 0.001f, -0.001f, 0.5f, -1.0f, 3.0f};
    BoxSweepStart kept, keptBare;
    int mismatches = 0;
    const int sweeps = scene.damage == kNone ? 8000 : 3000;
    for (int i = 0; i < sweeps; ++i) {
      const KRVector half = halves[i % std::size(halves)];
      const KRVector& corner = corners[rng() % corners.size()];
      const float off = offsets[rng() % std::size(offsets)];
      // Standing on the run's plane (0.1 above it or on it), the box's side by an edge.
      KRVector from{corner.x - half.x + off, corner.y + half.y + (i % 2 ? 0.1f : 0.0f), corner.z + off};
      if (i % 7 == 0) from = {from.x + dir(rng) * 300, from.y, from.z + dir(rng) * 300};
      KRVector to;
      float length;
      if (!RandomEnd(rng, dir, len, from, length, to)) continue;
      switch (i % 5) {
        case 0: to.y = from.y - 0.55f; break;                 // into the floor under gravity
        case 1: to.y = from.y; break;                         // along it
        case 2: to = {from.x + dir(rng) * 900, from.y - 0.3f, from.z + dir(rng) * 900}; break;  // across many cells
        case 3: from = from + KRVector{3e6f, 0, 0}, to = to + KRVector{3e6f, 0, 0}; break;  // beyond the reach
        default: break;
      }
      if (i % 97 == 0) to.x = std::numeric_limits<float>::infinity();
      TraceResult a, b;
      bool ok = SameAnswer(BspSweepBox(from, to, half, hull, a), a, BspSweepBox(from, to, half, bare, b), b);
      ok &= SameAnswer(BspSweepBox(from, to, half, hull, a, &kept), a, BspSweepBox(from, to, half, bare, b, &keptBare), b);
      if (!ok && ++mismatches <= 5) ADD_FAILURE() << "half " << half.x << Describe(from, to);
    }
    // Movers walking over the runs in small steps, each keeping its starts from step to
    // step as a move does: a sweep into the floor and one along it from every place, so
    // a start's cell stays while the box covers other cells of the runs it straddles.
    for (int walker = 0; walker < 60; ++walker) {
      const KRVector half = halves[walker % 2];
      const KRVector& corner = corners[rng() % corners.size()];
      const float angle = unit(rng) * 6.2832f, speed = 0.5f + 3 * unit(rng);
      const KRVector step{std::cos(angle) * speed, 0, std::sin(angle) * speed};
      KRVector at{corner.x - 30 * step.x, corner.y + half.y + 0.1f, corner.z - 30 * step.z};
      BoxSweepStart down, along, downBare, alongBare;
      for (int k = 0; k < 60; ++k, at = at + step) {
        const KRVector below{at.x, at.y - 0.55f, at.z};
        TraceResult a, b;
        bool ok = SameAnswer(BspSweepBox(at, below, half, hull, a, &down), a,
                             BspSweepBox(at, below, half, bare, b, &downBare), b);
        ok &= SameAnswer(BspSweepBox(at, at + step, half, hull, a, &along), a,
                         BspSweepBox(at, at + step, half, bare, b, &alongBare), b);
        if (!ok && ++mismatches <= 5) ADD_FAILURE() << "walker " << walker << " step " << k << Describe(at, below);
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
}  // namespace drev::compat
