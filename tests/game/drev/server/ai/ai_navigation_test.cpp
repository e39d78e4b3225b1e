// Navigation over volumes built from boxes in code: contact and gates, the neighbour limit,
// gate heights, the path search (locked doors, the heap limit, the order it settles
// volumes in) and the waypoints it builds (narrow gates, door volumes, vertical volumes,
// the 128-waypoint limit), and damaged navigation saves; the demo room's volumes as its
// characters and planner meet them.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "ai_fixture.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_regions.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/ai/ai_world.h"
#include "drev/server/characters/character_queries.h"
#include "engine/server/message_buffer.h"
#include "engine/server/spatial_query_collision.h"
#include "drev/shared/game_random.h"
#include "support/demo/demo_data.h"

extern const ServerClassRecord TestGate_ClassRecord;

namespace drev::test {

// A door the navigation sees: its lock is the test's.
class TestGate : public BaseClass, public IAIDoor {
 public:
  TestGate() : BaseClass(OT_MODEL) {}
  bool IsAITriggerable() const override { return true; }
  bool IsLocked() const override { return locked; }
  bool locked = false;
};

namespace {

using Box = CAIVolumeMgr::Box;

class AINavigationTest : public ::testing::Test, public AIFixture {
 protected:
  CAIVolumeMgr& Volumes() { return *CAIVolumeMgr::Instance(); }
  CAIPathMgr& Paths() { return *CAIPathMgr::Instance(); }
  void Build(const std::vector<Box>& boxes) { Volumes().BuildFromBoxes(boxes.data(), static_cast<int32_t>(boxes.size())); }
  // A path from a to b between the volumes holding them, with the search radius r / 1.25.
  bool Path(const KRVector& a, const KRVector& b, CAIPath* path, float radius = 16.0f) {
    Paths().searchRadius = radius;
    path->Clear();
    return Paths().FindPathBetweenVolumes(nullptr, a, Volumes().FindContainingVolumeBruteForce(a, 0), b,
                                          Volumes().FindContainingVolumeBruteForce(b, 0), path);
  }
  static Box B(float x0, float x1, float z0, float z1, float y0 = 0, float y1 = 100) {
    return Box{{x0, y0, z0}, {x1, y1, z1}};
  }
};

TEST_F(AINavigationTest, FacesConnectWithAGateEachWayEdgesAndCornersDoNot) {
  Build({B(0, 100, 0, 100), B(100, 200, 0, 100), B(100, 200, 100, 200), B(300, 400, 0, 100)});
  CAIVolume* a = Volumes().GetVolume(0);
  CAIVolume* b = Volumes().GetVolume(1);
  CAIVolume* edge = Volumes().GetVolume(2);
  EXPECT_TRUE(AIVolumesConnect(*a, *b));
  EXPECT_TRUE(AIVolumesConnect(*a, *edge));  // touches along a vertical edge ...
  EXPECT_FALSE(AIVolumesConnect(*a, *Volumes().GetVolume(3)));
  ASSERT_EQ(a->neighborCount, 1);            // ... but is filtered out
  EXPECT_EQ(a->neighbors[0].volume, 1);
  const CAIVolumeNeighbor* ab = Volumes().GetNeighborGate(a, b);
  const CAIVolumeNeighbor* ba = Volumes().GetNeighborGate(b, a);
  ASSERT_NE(ab, nullptr);
  ASSERT_NE(ba, nullptr);
  EXPECT_FLOAT_EQ(ab->cross.x, -1.0f);  // into the owner
  EXPECT_FLOAT_EQ(ba->cross.x, 1.0f);
  EXPECT_FLOAT_EQ(ab->length, 100.0f);
  EXPECT_FLOAT_EQ(ab->centre.x, 100.0f);
  EXPECT_FLOAT_EQ(ab->centre.z, 50.0f);
  EXPECT_FLOAT_EQ(ab->centre.y, 50.0f);  // same heights: half way up
  EXPECT_EQ(Volumes().GetNeighborGate(a, edge), nullptr);
  EXPECT_GE(LogLines("Added 4 volumes, "), 1);
}

TEST_F(AINavigationTest, AVolumeKeepsItsFirstSixteenNeighbours) {
  // A long hall with 17 rooms along its side.
  std::vector<Box> boxes{B(0, 1700, 0, 100)};
  for (int i = 0; i < 17; ++i) boxes.push_back(B(100.0f * i, 100.0f * i + 100, 100, 200));
  const int before = LogLines("Max number of neighboring volumes exceeded!!!!");
  Build(boxes);
  CAIVolume* hall = Volumes().GetVolume(0);
  ASSERT_EQ(hall->neighborCount, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(hall->neighbors[i].volume, i + 1);
  EXPECT_EQ(LogLines("Max number of neighboring volumes exceeded!!!!"), before + 1);
}

TEST_F(AINavigationTest, GateHeightsFollowHowTheBoxesOverlap) {
  struct Case {
    const char* what;
    float y0, y1;  // the neighbour's heights against the owner's 0..100
    float gate;
  } cases[] = {
      {"neighbour level with the owner", 0, 100, 50},
      {"neighbour above, meeting the top", 100, 200, 100},
      {"neighbour lower, overlapping", -50, 50, 25},
      {"neighbour higher, overlapping", 50, 150, 75},
      {"neighbour inside the owner's height", 20, 60, 40},
      {"neighbour taller on both sides", -50, 150, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build({B(0, 100, 0, 100), B(100, 200, 0, 100, c.y0, c.y1)});
    const CAIVolumeNeighbor* g = Volumes().GetNeighborGate(Volumes().GetVolume(0), Volumes().GetVolume(1));
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->centre.y, c.gate);
  }
}

TEST_F(AINavigationTest, ANarrowGateKeepsTheCrossingAwayFromItsEndsWithAnApproachPoint) {
  // A room, a 30-unit wide passage (narrower than 2.5 radii of 16), another room.
  Build({B(0, 200, 0, 200), B(200, 300, 0, 30), B(300, 500, 0, 200)});
  CAIPath* path = CAIPath::Take();
  ASSERT_TRUE(Path({100, 0, 150}, {400, 0, 150}, path));
  const float r = 20.0f;  // 1.25 x 16
  ASSERT_EQ(path->count, 5);
  // Into the passage: an approach point r back in the room, then r inside the passage.
  EXPECT_EQ(path->waypoints[0].instruction, eInstructionMoveTo);
  EXPECT_NEAR(path->waypoints[0].point.x, 200 - r, 1e-3);
  // 1.25 radii from the gate's first end (its far side, z = 30), not beyond its middle.
  EXPECT_NEAR(path->waypoints[0].point.z, 30 - r, 1e-3);
  EXPECT_NEAR(path->waypoints[1].point.x, 200 + r, 1e-3);
  EXPECT_NEAR(path->waypoints[1].point.z, 30 - r, 1e-3);
  EXPECT_NEAR(path->waypoints[4].point.x, 400, 1e-3);
  for (int i = 0; i < path->count; ++i) {
    EXPECT_TRUE(std::isfinite(path->waypoints[i].point.x) && std::isfinite(path->waypoints[i].point.z));
  }
  // The destination in the start volume: one waypoint, at the destination.
  ASSERT_TRUE(Path({10, 0, 10}, {150, 0, 150}, path));
  ASSERT_EQ(path->count, 1);
  EXPECT_FLOAT_EQ(path->waypoints[0].point.x, 150);
  path->Release();
}

TEST_F(AINavigationTest, AnAimLineAlongTheGateTakesTheGatePointBesideIt) {
  bool limited = false;
  // Gate from (0,0,0) along +x, 100 long, crossing normal +z: aim line along x.
  const KRVector p = AIGateCrossing({0, 0, 0}, {1, 0, 0}, 100, {0, 0, 1}, {50, 0, 0}, {30, 0, 0}, {80, 0, 0}, 10,
                                    &limited);
  EXPECT_FLOAT_EQ(p.x, 30);
  EXPECT_FALSE(limited);
  const KRVector q = AIGateCrossing({0, 0, 0}, {1, 0, 0}, 100, {0, 0, 1}, {50, 0, 0}, {-40, 0, 0}, {-40, 0, 0}, 10,
                                    &limited);
  EXPECT_FLOAT_EQ(q.x, 10);  // clamped to the gate, r from its end
  EXPECT_TRUE(limited);
}

TEST_F(AINavigationTest, DoorVolumesGiveFaceAndDoorInstructionsAndALockedDoorBarsTheWay) {
  Build({B(0, 200, 0, 200), B(200, 240, 50, 150), B(240, 440, 0, 200)});
  auto* gate = Make<TestGate>(TestGate_ClassRecord, "gate", {220, 0, 100});
  CAIVolume* doorway = Volumes().GetVolume(1);
  doorway->doorVolume = 1;
  doorway->doorCount = 1;
  doorway->doors[0] = gate->GetHandle();
  CAIPath* path = CAIPath::Take();
  ASSERT_TRUE(Path({100, 0, 100}, {340, 0, 100}, path));
  std::vector<int32_t> instructions;
  for (int i = 0; i < path->count; ++i) instructions.push_back(path->waypoints[i].instruction);
  // The approach, face and door, then a point inside the room beyond and the destination.
  EXPECT_EQ(instructions, (std::vector<int32_t>{eInstructionMoveTo, eInstructionFaceDoor, eInstructionDoor,
                                                eInstructionMoveTo, eInstructionMoveTo}));
  EXPECT_EQ(path->waypoints[2].door1, gate->GetHandle());
  EXPECT_FLOAT_EQ(path->waypoints[1].point.x, 1.0f);  // facing into the door volume

  gate->locked = true;
  EXPECT_FALSE(Path({100, 0, 100}, {340, 0, 100}, path));
  gate->locked = false;
  EXPECT_TRUE(Path({100, 0, 100}, {340, 0, 100}, path));
  // A door that went away leaves its volume an open door volume.
  Volumes().RemoveObjectReferences(gate->GetHandle());
  EXPECT_EQ(doorway->doorCount, 0u);
  ASSERT_TRUE(Path({100, 0, 100}, {340, 0, 100}, path));
  for (int i = 0; i < path->count; ++i) EXPECT_EQ(path->waypoints[i].instruction, eInstructionMoveTo);
  path->Release();
}

TEST_F(AINavigationTest, AVerticalVolumeClimbsToTheNextLevel) {
  Build({B(0, 100, 0, 100, 0, 50), Box{{100, 0, 0}, {150, 300, 100}, nullptr, true}, B(150, 250, 0, 100, 250, 300)});
  CAIPath* path = CAIPath::Take();
  ASSERT_TRUE(Path({50, 10, 50}, {200, 260, 50}, path));
  ASSERT_EQ(path->count, 2);
  EXPECT_NEAR(path->waypoints[0].point.y, 250 + 20, 1e-3);  // the upper floor plus r
  EXPECT_NEAR(path->waypoints[0].point.x, 100, 1e-3);
  EXPECT_FLOAT_EQ(path->waypoints[1].point.y, 260);
  path->Release();
}

TEST_F(AINavigationTest, TheHeapHoldsAtMost1023Volumes) {
  for (int n : {1023, 1024}) {
    SCOPED_TRACE(n);
    std::vector<Box> row;
    for (int i = 0; i < n; ++i) row.push_back(B(100.0f * i, 100.0f * i + 100, 0, 100));
    Build(row);
    CAIPath* path = CAIPath::Take();
    EXPECT_EQ(Path({50, 0, 50}, {250, 0, 50}, path), n == 1023);
    path->Release();
  }
}

// The search settles volumes cheapest first: its result equals a search that picks the
// cheapest unsettled volume by a plain scan, on grids of uneven boxes.
TEST_F(AINavigationTest, TheSearchMatchesAScanForTheCheapestVolume) {
  for (uint32_t seed : {3u, 11u, 29u}) {
    SCOPED_TRACE(seed);
    SeedRandom(seed);
    std::vector<float> xs{0}, zs{0};
    for (int i = 0; i < 12; ++i) xs.push_back(xs.back() + 40 + GetRandomFloat(0, 160));
    for (int i = 0; i < 12; ++i) zs.push_back(zs.back() + 40 + GetRandomFloat(0, 160));
    std::vector<Box> grid;
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 12; ++j) grid.push_back(B(xs[i], xs[i + 1], zs[j], zs[j + 1]));
    Build(grid);
    const KRVector from{xs[0] + 5, 0, zs[0] + 5};
    const KRVector to{xs[12] - 5, 0, zs[12] - 5};
    CAIPath* path = CAIPath::Take();
    ASSERT_TRUE(Path(from, to, path));
    const int32_t n = Volumes().Count();
    std::vector<float> planned(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) planned[static_cast<size_t>(i)] = Volumes().GetVolume(i)->searchCost;
    // The reference: the same relaxation, the cheapest unsettled volume found by scanning.
    std::vector<float> cost(static_cast<size_t>(n), 2147483648.0f);
    std::vector<KRVector> entry(static_cast<size_t>(n));
    std::vector<bool> settled(static_cast<size_t>(n), false);
    const int32_t start = Volumes().FindContainingVolumeBruteForce(from, 0)->index;
    const int32_t goal = Volumes().FindContainingVolumeBruteForce(to, 0)->index;
    cost[static_cast<size_t>(start)] = 0;
    entry[static_cast<size_t>(start)] = from;
    for (int32_t round = 0; round < n; ++round) {
      int32_t s = -1;
      for (int32_t i = 0; i < n; ++i)
        if (!settled[static_cast<size_t>(i)] && (s < 0 || cost[static_cast<size_t>(i)] < cost[static_cast<size_t>(s)])) s = i;
      settled[static_cast<size_t>(s)] = true;
      const CAIVolume* v = Volumes().GetVolume(s);
      if (cost[static_cast<size_t>(s)] > cost[static_cast<size_t>(goal)]) continue;
      for (int32_t g = 0; g < v->neighborCount; ++g) {
        const CAIVolumeNeighbor& gate = v->neighbors[g];
        const KRVector leg = gate.centre - entry[static_cast<size_t>(s)];
        const float d = cost[static_cast<size_t>(s)] + VectorDot(leg, leg);
        const size_t m = static_cast<size_t>(gate.volume);
        if (cost[m] > d && d < cost[static_cast<size_t>(goal)]) {
          cost[m] = d;
          entry[m] = gate.centre;
        }
      }
    }
    EXPECT_FLOAT_EQ(planned[static_cast<size_t>(goal)], cost[static_cast<size_t>(goal)]);
    path->Release();
  }
}

TEST_F(AINavigationTest, APathKeepsItsFirst127WaypointsAndItsNewest) {
  CAIPath* path = CAIPath::Take();
  const int before = LogLines("CAIPath: Maximum number of waypoints exceeded in path for AI");
  for (int i = 0; i < 130; ++i) {
    CAIPathWaypoint w;
    w.instruction = eInstructionMoveTo;
    w.point = {static_cast<float>(i), 0, 0};
    path->AddWaypoint(w);
  }
  ASSERT_EQ(path->count, 128);
  EXPECT_FLOAT_EQ(path->waypoints[126].point.x, 126);
  EXPECT_FLOAT_EQ(path->waypoints[127].point.x, 129);
  EXPECT_EQ(LogLines("CAIPath: Maximum number of waypoints exceeded in path for AI"), before + 2);
  path->Release();
}

std::vector<uint8_t> Written(const std::function<void(IKRMessage*)>& write) {
  auto* w = drev::compat::MessageBuffer::CreateWriter();
  write(w);
  uint64_t n = 0;
  const uint8_t* bytes = w->GetWrittenBytes(&n);
  std::vector<uint8_t> out(bytes, bytes + n);
  w->Release();
  return out;
}

bool ReadInto(const std::vector<uint8_t>& bytes, const std::function<bool(IKRMessage*)>& read) {
  auto* r = drev::compat::MessageBuffer::CreateReader(bytes.data(), bytes.size());
  const bool ok = read(r);
  r->Release();
  return ok;
}

TEST_F(AINavigationTest, NavigationSavesRoundTripAndDamagedCountsAreRefused) {
  Build({B(0, 100, 0, 100), B(100, 200, 0, 100), B(200, 300, 0, 100)});
  Paths().SetReady(true);
  const std::vector<uint8_t> bytes = Written([&](IKRMessage* m) { Paths().Save(m); });
  ASSERT_TRUE(ReadInto(bytes, [&](IKRMessage* m) { return Paths().Load(m); }));
  EXPECT_EQ(Written([&](IKRMessage* m) { Paths().Save(m); }), bytes);
  EXPECT_EQ(Volumes().Count(), 3);

  // The same record with one count made impossible. Offsets: the region manager's built
  // flag and count (5 bytes) come first, then the volume manager's built flag and count.
  struct Case {
    const char* what;
    size_t offset;
    float value;
  } cases[] = {
      {"volume count far beyond the record", 6, 1e9f},
      {"negative volume count", 6, -3.0f},
      {"volume count not a number", 6, std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = bytes;
    std::memcpy(&damaged[c.offset], &c.value, 4);
    const int before = LogLines("refused restore");
    EXPECT_FALSE(ReadInto(damaged, [&](IKRMessage* m) { return Paths().Load(m); }));
    EXPECT_GT(LogLines("refused restore"), before);
    EXPECT_FALSE(Paths().IsReady());
    EXPECT_EQ(Volumes().Count(), 0);
  }
  // A path record whose count is beyond its 128 waypoints.
  CAIPath* path = CAIPath::Take();
  const std::vector<uint8_t> long_path = Written([](IKRMessage* m) {
    LevelSaveWriter w(m);
    w.Float(129);
    w.Float(0);
  });
  EXPECT_FALSE(ReadInto(long_path, [&](IKRMessage* m) { return path->Load(m); }));
  EXPECT_EQ(path->count, 0);
  path->Release();
}

// The demo room as the program loads it, with the demo's attribute files.
class AIDemoRoomNavigationTest : public ::testing::Test, public AIFixture {
 protected:
  AIDemoRoomNavigationTest() : AIFixture(Files()) {}
  static GameDataFiles Files() {
    GameDataFiles files = AIGameData();
    for (const auto& [name, text] : DemoGameAttributeFiles()) {
      std::string key = name;
      for (char& c : key) c = c == '/' ? '\\' : c;
      files[key] = text;
    }
    return files;
  }
};

TEST_F(AIDemoRoomNavigationTest, TheVolumesTileTheFloorAndTheRampIsTheStairsVolume) {
  engine.SetFile(std::string("WORLDS/") + kDemoWorldName + ".dat", DemoWorldBytes());
  ASSERT_EQ(engine.LoadWorld(kDemoWorldName, 1), KR_OK);
  Tick();
  EndTick();
  CAIVolumeMgr& volumes = *CAIVolumeMgr::Instance();
  ASSERT_EQ(volumes.Count(), static_cast<int32_t>(std::size(kDemoRoomVolumes)));
  // No two volumes share floor: a point belongs to one volume whichever the lookup starts from.
  for (int32_t i = 0; i < volumes.Count(); ++i) {
    for (int32_t j = i + 1; j < volumes.Count(); ++j) {
      const CAIVolume& a = *volumes.GetVolume(i);
      const CAIVolume& b = *volumes.GetVolume(j);
      const bool overlap =
          a.MinX() < b.MaxX() && b.MinX() < a.MaxX() && a.MinZ() < b.MaxZ() && b.MinZ() < a.MaxZ();
      EXPECT_FALSE(overlap) << a.Name() << " and " << b.Name();
    }
  }
  const CAIVolume* stairs = volumes.FindVolumeByName(kDemoVolumeStairs);
  ASSERT_NE(stairs, nullptr);
  // The ramp's foot, middle and top, as a character standing there is looked up (a margin of
  // twice its half height), from every volume it may have stood in last and from none.
  for (const KRVector& on : {KRVector{548, 4, 132}, KRVector{576, 32, 192}, KRVector{604, 60, 252}}) {
    for (int32_t last = -1; last < volumes.Count(); ++last) {
      SCOPED_TRACE(testing::Message() << "at x " << on.x << " after " << (last < 0 ? "none" : volumes.GetVolume(last)->Name()));
      const int32_t found = FindContainingAIVolume(on, 2.0f * 53.0f, last);
      EXPECT_STREQ(AIVolumeName(found), kDemoVolumeStairs);
      KRVector up;
      ASSERT_TRUE(AIVolumeStairs(found, &up));
      EXPECT_FLOAT_EQ(up.x, 1.0f);
    }
  }
  // The planner routes from the patrol's start in the west onto the ramp.
  CAIPathMgr& paths = *CAIPathMgr::Instance();
  paths.searchRadius = 16.0f;
  const KRVector from{100, 20, 100}, onto{576, 32, 192};
  CAIPath* path = CAIPath::Take();
  ASSERT_TRUE(paths.FindPathBetweenVolumes(nullptr, from, volumes.FindContainingVolumeBruteForce(from, 0), onto,
                                           volumes.FindContainingVolumeBruteForce(onto, 0), path));
  ASSERT_GT(path->count, 1);
  EXPECT_FLOAT_EQ(path->waypoints[path->count - 1].point.x, onto.x);
  EXPECT_FLOAT_EQ(path->waypoints[path->count - 1].point.z, onto.z);
  path->Release();
}

// Every node of the room, the searcher's with them, stands in a volume (a node outside every
// volume is no search node of any region, and no path ends there); the point the searcher is
// sent to is reached from the guard's post, and the region's nearest search node from it is
// the one where the guard shines its flashlight.
TEST_F(AIDemoRoomNavigationTest, EveryNodeAndTheSearchersPointStandInAVolume) {
  std::vector<ObjectSpec> searcher;
  for (const ObjectSpec& o : DemoSearcherObjects())
    if (o.class_name == "AINode") searcher.push_back(o);
  ASSERT_EQ(searcher.size(), 1u);
  engine.SetFile(std::string("WORLDS/") + kDemoWorldName + ".dat", DemoWorld().WorldBytesWith(searcher));
  ASSERT_EQ(engine.LoadWorld(kDemoWorldName, 1), KR_OK);
  Tick();
  EndTick();
  CAIVolumeMgr& volumes = *CAIVolumeMgr::Instance();
  CAINodeMgr& nodes = *CAINodeMgr::Instance();
  ASSERT_NE(nodes.FindNodeByName(kDemoSearchWallName), nullptr);
  const float margin = 2.0f * 53.0f;
  for (uint32_t i = 0; i < nodes.Count(); ++i) {
    const CAINode* node = nodes.GetNode(i);
    ASSERT_NE(node, nullptr);
    const CAIVolume* in = volumes.FindContainingVolumeBruteForce(node->position, margin);
    EXPECT_NE(in, nullptr) << node->Name();
    if (in && node->IsSearchNode()) EXPECT_TRUE(in->HasRegion()) << node->Name() << " in " << in->Name();
  }
  CAIVolume* post = volumes.FindContainingVolumeBruteForce(kDemoGuard, margin);
  CAIVolume* point = volumes.FindContainingVolumeBruteForce(kDemoSearchPoint, margin);
  ASSERT_NE(post, nullptr);
  ASSERT_NE(point, nullptr) << "the searcher's point (" << kDemoSearchPoint.x << "," << kDemoSearchPoint.z << ")";
  CAIPathMgr& paths = *CAIPathMgr::Instance();
  paths.searchRadius = 8.0f;
  CAIPath* path = CAIPath::Take();
  EXPECT_TRUE(paths.FindPathBetweenVolumes(nullptr, kDemoGuard, post, kDemoSearchPoint, point, path));
  path->Release();
  ASSERT_TRUE(point->HasRegion());
  const CAIRegion& region = *point->GetRegion();
  const CAINode* nearest = nullptr;
  float nearestSqr = 0;
  for (int32_t i = 0; i < region.searchNodeCount && i < CAIRegion::kMaxSearchNodes; ++i) {
    const CAINode* node = nodes.GetNode(static_cast<uint32_t>(region.searchNodes[i]));
    if (!node) continue;
    const KRVector d = node->position - kDemoSearchPoint;
    if (!nearest || VectorDot(d, d) < nearestSqr) nearest = node, nearestSqr = VectorDot(d, d);
  }
  ASSERT_NE(nearest, nullptr);
  EXPECT_STREQ(nearest->Name(), kDemoSearchWallName);
}

// A human steps onto ground at most half its half height above it (the demo guard's is 38):
// any steeper rise it meets walking stops it at the wall, so the volumes must not lead it there.
constexpr float kHumanStep = 0.5f * 38.0f;

TEST_F(AIDemoRoomNavigationTest, NoVolumeOrGateHoldsARiseAHumanCannotStepUp) {
  // The floor probes below meet the room's own geometry.
  drev::compat::InstallSpatialQueryCollision();
  engine.SetFile(std::string("WORLDS/") + kDemoWorldName + ".dat", DemoWorldBytes());
  ASSERT_EQ(engine.LoadWorld(kDemoWorldName, 1), KR_OK);
  Tick();
  EndTick();
  CAIVolumeMgr& volumes = *CAIVolumeMgr::Instance();
  ASSERT_EQ(volumes.Count(), static_cast<int32_t>(std::size(kDemoRoomVolumes)));
  // The floor under a point: the world's first surface down from the top of the room's volumes.
  auto floor = [&](float x, float z) {
    IntersectQuery q;
    q.from = KRVector{x, 190, z};
    q.to = KRVector{x, -16, z};
    q.flags = 3;
    q.filter = [](ObjectHandle h, void*) { return drev::compat::IsWorldObjectHandle(h) ? 1 : 0; };
    IntersectInfo hit;
    return engine.IntersectSegment(&q, &hit) ? hit.point.y : -1000.0f;
  };
  // Inside each volume the floor rises no more than a step between points 16 units apart.
  for (int32_t i = 0; i < volumes.Count(); ++i) {
    const CAIVolume& v = *volumes.GetVolume(i);
    SCOPED_TRACE(v.Name());
    int failures = 0;
    for (float x = v.MinX() + 4; x + 16 <= v.MaxX() - 4 && failures < 3; x += 16) {
      for (float z = v.MinZ() + 4; z + 16 <= v.MaxZ() - 4 && failures < 3; z += 16) {
        const float here = floor(x, z);
        for (const auto& [nx, nz] : {std::pair{x + 16, z}, std::pair{x, z + 16}}) {
          const float there = floor(nx, nz);
          if (std::fabs(there - here) > kHumanStep && failures++ < 3) {
            ADD_FAILURE() << "floor " << here << " at (" << x << "," << z << ") and " << there << " at (" << nx << ","
                          << nz << ")";
          }
        }
      }
    }
  }
  // Across each gate the floor on either side is within a step, all along it.
  for (int32_t i = 0; i < volumes.Count(); ++i) {
    const CAIVolume& v = *volumes.GetVolume(i);
    for (int32_t g = 0; g < v.neighborCount; ++g) {
      const CAIVolumeNeighbor& gate = v.neighbors[g];
      SCOPED_TRACE(testing::Message() << v.Name() << " to " << volumes.GetVolume(gate.volume)->Name());
      for (float s = 4; s <= gate.length - 4; s += 8) {
        const KRVector at = gate.p0 + gate.direction * s;
        const KRVector in = at + gate.cross * 8.0f, out = at - gate.cross * 8.0f;
        const float rise = floor(out.x, out.z) - floor(in.x, in.z);
        if (std::fabs(rise) > kHumanStep) {
          ADD_FAILURE() << "a rise of " << rise << " at (" << at.x << "," << at.z << ")";
          break;
        }
      }
    }
  }
  // The patrol's legs, there and back, as the planner lays them, keep to floor a human walks.
  CAIPathMgr& paths = *CAIPathMgr::Instance();
  paths.searchRadius = 8.0f;
  const KRVector a{100, 20, 100}, b{500, 20, 400}, c{740, 20, 600};
  for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, b}, std::pair{b, a}}) {
    SCOPED_TRACE(testing::Message() << "from (" << from.x << "," << from.z << ") to (" << to.x << "," << to.z << ")");
    CAIPath* path = CAIPath::Take();
    ASSERT_TRUE(paths.FindPathBetweenVolumes(nullptr, from, volumes.FindContainingVolumeBruteForce(from, 0), to,
                                             volumes.FindContainingVolumeBruteForce(to, 0), path));
    KRVector at = from;
    float last = floor(at.x, at.z);
    for (int32_t w = 0; w < path->count; ++w) {
      if (path->waypoints[w].instruction != eInstructionMoveTo) continue;  // a door's: faced or passed in place
      const KRVector next = path->waypoints[w].point;
      const float length = std::hypot(next.x - at.x, next.z - at.z);
      bool stopped = false;
      for (float s = 4; s < length + 4 && !stopped; s += 4) {
        const float k = std::min(s, length) / std::max(length, 1e-3f);
        const float x = at.x + (next.x - at.x) * k, z = at.z + (next.z - at.z) * k;
        const float here = floor(x, z);
        if (here - last > kHumanStep) {
          ADD_FAILURE() << "waypoint " << w << " leads up " << here - last << " at (" << x << "," << z << ")";
          stopped = true;
        }
        last = here;
      }
      if (stopped) break;
      at = next;
    }
    path->Release();
  }
}

}  // namespace
}  // namespace drev::test

using drev::test::TestGate;
DEFINE_CLASS_NOPROPS(TestGate, &BaseClass_ClassRecord, 0)
