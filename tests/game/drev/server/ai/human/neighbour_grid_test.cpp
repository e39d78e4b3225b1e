// The neighbour scan's grid: the characters it gives a query, tested against their boxes,
// are exactly those a test of every character finds, in list order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "drev/server/ai/human/neighbour_grid.h"

namespace drev::test {
namespace {

std::vector<uint32_t> FullScan(const std::vector<KRVector>& places, const std::vector<KRVector>& sizes,
                               const KRVector& at, float radius) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < places.size(); ++i) {
    if (BoxWithinReach(at, radius, places[i], sizes[i])) out.push_back(i);
  }
  return out;
}

std::vector<uint32_t> GridScan(const CNeighbourGrid& grid, const std::vector<KRVector>& places,
                               const std::vector<KRVector>& sizes, const KRVector& at, float radius, bool* answered) {
  std::vector<uint32_t> near;
  *answered = grid.Candidates(at, radius, near);
  if (!*answered) {
    for (uint32_t i = 0; i < places.size(); ++i) near.push_back(i);
  }
  std::vector<uint32_t> out;
  for (uint32_t i : near) {
    if (BoxWithinReach(at, radius, places[i], sizes[i])) out.push_back(i);
  }
  return out;
}

TEST(NeighbourGridTest, GivesTheFullScansCharactersInListOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Reach 30 and half-sizes up to 10 make cells 40 wide (with no slack): the crowd stands on
  // cell edges and corners, just either side of them, and at negative places, where a cell
  // taken from the wrong side of an edge or a reach that forgets the box's own width loses one.
  const float e = 40.0f;
  const float below = std::nextafter(e, 0.0f), above = std::nextafter(e, 100.0f);
  struct Row {
    const char* what;
    float reach, slack, radius;
    std::vector<KRVector> places, sizes;
    std::vector<uint8_t> bucketed;
    // Entries moved after the grid was built: index, place (their sizes stay).
    std::vector<std::pair<uint32_t, KRVector>> moves;
    bool answered;  // the grid answers rather than sending the caller to scan all
  };
  const KRVector man{10, 30, 10}, thin{1, 30, 1};
  const std::vector<Row> rows = {
      {"on edges and corners", 30, 0, 30,
       {{0, 0, 0}, {e, 0, 0}, {0, 0, e}, {e, 0, e}, {-e, 0, -e}, {below, 0, above}, {above, 0, below}, {2 * e, 0, 0},
        {-2 * e, 0, e}, {e + 40, 0, e}, {-0.0f, 0, -e}},
       {man, man, man, man, man, thin, thin, man, man, man, thin},
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       {},
       true},
      // Boxes whose side lies exactly the radius from a neighbour on the far side of an edge.
      {"box sides at the reach", 30, 0, 30,
       {{0, 0, 0}, {e + 30 + 10, 0, 0}, {0, 0, -(30 + 10)}, {-(e + 30 + 10), 0, 0}, {e + 30 + 10.01f, 0, 0},
        {-35, 0, 200}, {-75, 0, 200}, {200, 0, -35}, {200, 0, -75}},
       {man, man, man, man, man, man, man, man, man},
       {1, 1, 1, 1, 1, 1, 1, 1, 1},
       {},
       true},
      // A player (never bucketed) and characters whose place the engine did not give.
      {"unbucketed and unplaced", 30, 0, 30,
       {{0, 0, 0}, {5, 0, 5}, {nan, nan, nan}, {e, 0, 0}, {3, 0, 3}},
       {man, man, man, man, {nan, nan, nan}},
       {1, 0, 1, 1, 1},
       {},
       true},
      // Characters moved across edges after the grid was built, one off the level and back.
      {"moved across edges", 30, 0, 30,
       {{0, 0, 0}, {200, 0, 200}, {-200, 0, 0}, {e, 0, e}},
       {man, man, man, man},
       {1, 1, 1, 1},
       {{1, {below, 0, 0}}, {2, {nan, 0, 0}}, {2, {-e, 0, -e}}, {3, {3 * e, 0, 3 * e}}},
       true},
      // Found where the slack allows after a move nobody reported.
      {"unreported moves within the slack", 30, 16, 30,
       {{0, 0, 0}, {e + 25, 0, 0}, {0, 0, -(e + 25)}},
       {man, man, man},
       {1, 1, 1},
       {},
       true},
      // A radius far past the cells the grid was built for is sent to the full scan.
      {"radius past the cells", 30, 0, 1000,
       {{0, 0, 0}, {500, 0, 500}, {-900, 0, 0}},
       {man, man, man},
       {1, 1, 1},
       {},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<KRVector> places = row.places;
    CNeighbourGrid grid;
    grid.Build(places.data(), row.sizes.data(), row.bucketed.data(), static_cast<uint32_t>(places.size()), row.reach,
               row.slack);
    for (const auto& [i, place] : row.moves) {
      places[i] = place;
      grid.Move(i, place, row.sizes[i]);
    }
    if (row.slack > 0) {
      // Moves nobody reported, each less than the slack.
      places[1].x -= row.slack * 0.9f;
      places[2].z += row.slack * 0.9f;
    }
    // Every character's place, and the corners and edges of the cells around the crowd.
    std::vector<KRVector> queries;
    for (const KRVector& p : places) {
      if (std::isfinite(p.x)) queries.push_back(p);
    }
    for (float x = -3 * e; x <= 3 * e; x += e / 2) {
      for (float z = -3 * e; z <= 3 * e; z += e / 2) queries.push_back({x, 0, z});
    }
    for (const KRVector& at : queries) {
      bool answered = false;
      const std::vector<uint32_t> got = GridScan(grid, places, row.sizes, at, row.radius, &answered);
      EXPECT_EQ(got, FullScan(places, row.sizes, at, row.radius)) << "at " << at.x << "," << at.z;
      EXPECT_EQ(answered, row.answered) << "at " << at.x << "," << at.z;
    }
  }
}

}  // namespace
}  // namespace drev::test
