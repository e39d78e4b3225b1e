#include "engine/world/move_batch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "support/world/collision_scene.h"
#include "support/world/crowd_places.h"

namespace drev::compat {
namespace {

using drev::test::CollisionScene;
using drev::test::WorldModelBuilder;

// What a crowd's moves leave: every move's result and every object's position after each
// step, as bits.
struct Trail {
  std::vector<uint8_t> bytes;
  std::vector<std::string> where;  // a readable label per record, for the first mismatch
  int hits = 0, objectHits = 0;
  void Add(const std::string& label, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    where.resize(bytes.size(), label);
  }
};

struct Case {
  const char* name;
  uint32_t seed;
  int rooms;
  int walkers;      // placed 26 units apart or more, each with a velocity
  int others;       // objects that never move themselves (some block, some never do)
  float jumps;      // share of moves that go 60 to 300 units (into walls, across cells)
  float teleports;  // share of objects placed elsewhere through the setter between steps
  bool door;        // a large door with walkers standing inside it: its moves eject them far
};

// Runs `steps` steps of the case's crowd, each a batch of the walkers in a shuffled order
// (a random subset of them), either through the batch or one move after another.
Trail RunCrowd(const Case& c, int steps, bool batch, MoveBatchStats& stats) {
  WorldModelBuilder level = drev::test::SyntheticLevel(c.rooms, c.rooms, 7);
  CollisionScene scene(level);
  SetMoveSwitchesForTest(1, 0);
  InstallCollisionHooks();
  std::mt19937 rng(c.seed);
  std::uniform_real_distribution<float> u(0, 1);
  const float size = c.rooms * drev::test::kCrowdRoomSize;
  std::vector<KRObject*> walkers, everyone;
  for (const drev::test::CrowdMember& m : drev::test::PlaceCrowd(level, c.rooms, c.walkers)) {
    const float half = 8 + u(rng) * 12;
    KRObject* o = scene.AddModel("walker" + std::to_string(walkers.size()), m.position, {half, 24, half},
                                 FLAG_SOLID | FLAG_VISIBLE | 0x40000);
    o->velocity = m.velocity * (1 + 4 * u(rng));
    walkers.push_back(o);
    everyone.push_back(o);
  }
  for (int i = 0; i < c.others; ++i) {
    const float half = 6 + u(rng) * 40;
    KRObject* o = scene.AddModel("other" + std::to_string(i), {u(rng) * size, 24.1f + u(rng) * 60, u(rng) * size},
                                 {half, 10 + u(rng) * 30, half}, i % 3 ? 0x2001u : 0x0001u);
    everyone.push_back(o);
  }
  if (c.door) {
    WorldModelBuilder door;
    door.AddBox({300, 0, 100}, {700, 200, 420});
    scene.AddBlocker("Gate01", door);
    // Deep inside, pressing into the floor: no free spot is near, so they are ejected
    // beside the door, far from where they stood.
    for (int i = 0; i < 6; ++i) {
      KRObject* o = scene.AddModel("shut" + std::to_string(i), {450 + 20.0f * i, 24.1f, 240 + 8.0f * i}, {12, 24, 12},
                                   FLAG_SOLID | FLAG_VISIBLE | 0x40000);
      o->velocity = {30, -600, -20};
      walkers.push_back(o);
      everyone.push_back(o);
    }
    // And walkers outside, walking to where they land: whether they meet them depends on
    // which moves come first.
    const KRVector outside[][2] = {{{262, 24.1f, 240}, {200, 0, 0}},  {{262, 24.1f, 262}, {200, 0, 0}},
                                   {{490, 24.1f, 458}, {0, 0, -200}}, {{531, 24.1f, 458}, {0, 0, -200}},
                                   {{551, 24.1f, 470}, {0, 0, -200}}, {{250, 24.1f, 248}, {200, 0, 0}}};
    for (const auto& [at, velocity] : outside) {
      KRObject* o = scene.AddModel("near" + std::to_string(walkers.size()), at, {12, 24, 12},
                                   FLAG_SOLID | FLAG_VISIBLE | 0x40000);
      o->velocity = velocity;
      walkers.push_back(o);
      everyone.push_back(o);
    }
  }
  Trail trail;
  std::vector<MoveRequest> requests;
  std::vector<MoveResult> results;
  std::vector<KRObject*> order = walkers;
  for (int step = 0; step < steps; ++step) {
    std::shuffle(order.begin(), order.end(), rng);
    requests.clear();
    for (KRObject* o : order) {
      if (u(rng) < 0.1f) continue;
      KRVector target = o->position + o->velocity * (1.0f / 60);
      if (u(rng) < c.jumps) {
        const float yaw = u(rng) * 6.2832f, length = 60 + 240 * u(rng);
        target = o->position + KRVector{std::cos(yaw) * length, (u(rng) - 0.5f) * 40, std::sin(yaw) * length};
      }
      const KRVector reach{o->dims.x, o->dims.y + 8, o->dims.z};
      KRVector lo{std::min(o->position.x, target.x), std::min(o->position.y, target.y), std::min(o->position.z, target.z)};
      KRVector hi{std::max(o->position.x, target.x), std::max(o->position.y, target.y), std::max(o->position.z, target.z)};
      requests.push_back({o, target, lo - reach, hi + reach});
    }
    if (batch) {
      MoveObjectsInBatch(requests, MoveParams{{0, -2000, 0}, 32}, false, results);
    } else {
      results.assign(requests.size(), MoveResult{});
      std::vector<KRObject*> candidates;
      for (size_t i = 0; i < requests.size(); ++i) {
        CollisionEnv env;
        CollisionEnv::BuildForRegion(env, candidates, requests[i].mover, false, requests[i].regionMin,
                                     requests[i].regionMax);
        MoveObject(results[i], requests[i].mover, requests[i].target, env, MoveParams{{0, -2000, 0}, 32});
      }
    }
    for (size_t i = 0; i < requests.size(); ++i) {
      const MoveResult& r = results[i];
      const std::string label = "step " + std::to_string(step) + " " + requests[i].mover->name;
      trail.Add(label + " position", &r.position, sizeof r.position);
      trail.Add(label + " normal", &r.normal, sizeof r.normal);
      trail.Add(label + " point", &r.point, sizeof r.point);
      trail.Add(label + " fraction", &r.fraction, sizeof r.fraction);
      trail.Add(label + " hit", &r.hit, sizeof r.hit);
      const std::string hitName = r.object ? r.object->name : "";
      trail.Add(label + " object", hitName.data(), hitName.size() + 1);
      trail.hits += r.hit != 0;
      trail.objectHits += r.object != nullptr;
      if (r.hit) requests[i].mover->velocity = {-requests[i].mover->velocity.z, 0, requests[i].mover->velocity.x};
    }
    for (KRObject* o : everyone)
      trail.Add("step " + std::to_string(step) + " " + o->name + " at the end", &o->position, sizeof o->position);
    // Between steps: objects placed elsewhere through the engine's setter, near and far.
    for (KRObject* o : everyone)
      if (u(rng) < c.teleports) {
        const KRVector to = u(rng) < 0.5f ? KRVector{u(rng) * size, 24.1f, u(rng) * size}
                                          : o->position + KRVector{(u(rng) - 0.5f) * 300, 0, (u(rng) - 0.5f) * 300};
        SetObjectPosChecked(scene.HandleOf(o), to);
      }
  }
  RemoveCollisionHooks();
  stats = GetMoveBatchStats();
  return trail;
}

// The batch takes moves in the order of where the movers stand; every answer must be
// that of the same moves made one after another in the requests' order: positions,
// contact normals and points, fractions, hits and what was hit, over crowds dense enough
// that neighbours block each other, with long moves that cross the spatial index's cells
// and the batch's own grid, objects placed elsewhere between steps, and a door whose
// ejections throw movers beyond what the batch planned (which makes it start again one
// move after another).
TEST(MoveBatch, AnswersAsMovesMadeOneAfterAnother) {
  const Case cases[] = {
      {"dense crowd", 11, 3, 260, 40, 0.0f, 0.02f, false},
      {"crowd with long moves", 12, 3, 200, 30, 0.15f, 0.05f, false},
      {"many rooms, few long moves", 13, 6, 900, 100, 0.02f, 0.01f, false},
      {"walkers shut in a door", 14, 2, 60, 10, 0.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MoveBatchStats before = GetMoveBatchStats();
    MoveBatchStats oneByOne, batched;
    const Trail reference = RunCrowd(c, 14, false, oneByOne);
    const Trail trail = RunCrowd(c, 14, true, batched);
    ASSERT_EQ(trail.bytes.size(), reference.bytes.size());
    const auto at = std::mismatch(trail.bytes.begin(), trail.bytes.end(), reference.bytes.begin());
    if (at.first != trail.bytes.end())
      ADD_FAILURE() << "first difference: " << reference.where[size_t(at.second - reference.bytes.begin())];
    // The batches were taken in spatial order, except where the door made them start again.
    EXPECT_GT(batched.spatial - before.spatial, c.door ? 0u : 13u);
    if (c.door) {
      EXPECT_GT(batched.undone - before.undone, 0u);
    }
    EXPECT_EQ(batched.inOrder, before.inOrder);
    // The crowd tells something: moves were stopped by walls and by each other.
    EXPECT_GT(reference.hits, 100);
    EXPECT_GT(reference.objectHits, 20);
  }
}

}  // namespace
}  // namespace drev::compat
