// The node-keeping map and set: what they hold is what a plain unordered map or set would,
// values inserted again are fresh, and a refill after clearing or erasing allocates nothing.
#include "render/frame/recycling_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "support/alloc_counting.h"

namespace drev::engine {
namespace {

uint64_t AllocationsIn(void (*work)(int round), int rounds) {
  uint64_t total = 0;
  for (int round = 0; round < rounds; ++round) {
    const uint64_t n = test::AllocationsDuring([&] { work(round); });
    if (round >= 6) total += n;  // the patterns repeat within six rounds: their largest sets are met
  }
  return total;
}

struct Value {
  int hits = 0;
  uint32_t index = 7;
};

RecyclingMap<uint32_t, Value> g_map;
RecyclingSet<uint32_t> g_set;

TEST(RecyclingMapTest, RefillsAllocateNothingAndStartFresh) {
  struct Case {
    const char* what;
    void (*work)(int round);
  } cases[] = {
      {"cleared and rebuilt each round with other keys",
       [](int round) {
         g_map.clear();
         for (uint32_t k = 0; k < 50; ++k) {
           const uint32_t key = k * 3 + static_cast<uint32_t>(round);
           auto [it, inserted] = g_map.emplace(key, Value{1, k});
           if (!inserted) ++it->second.hits;
         }
       }},
      {"entries erased as they leave and made as others come",
       [](int round) {
         for (auto it = g_map.begin(); it != g_map.end();)
           it = (it->first + static_cast<uint32_t>(round)) % 2 ? g_map.erase(it) : std::next(it);
         for (uint32_t k = 0; k < 50; ++k) ++g_map[k + static_cast<uint32_t>(round % 3)].hits;
       }},
      {"a seen set filled and emptied",
       [](int round) {
         g_set.clear();
         for (uint32_t k = 0; k < 60; ++k) g_set.insert(k * 7 + static_cast<uint32_t>(round));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_map.clear();
    g_set.clear();
    EXPECT_EQ(AllocationsIn(c.work, 30), 0u);
  }

  // The same answers as a plain map: an erased key made again starts from a fresh value.
  g_map.clear();
  g_map[5].hits = 9;
  g_map[5].index = 1;
  g_map.erase(g_map.find(5));
  EXPECT_EQ(g_map.find(5), g_map.end());
  EXPECT_EQ(g_map[5].hits, 0);
  EXPECT_EQ(g_map[5].index, 7u);
  EXPECT_FALSE(g_map.emplace(5, Value{3, 3}).second);
  EXPECT_EQ(g_map.find(5)->second.hits, 0) << "an existing entry keeps its value";
  EXPECT_EQ(g_map.size(), 1u);

  g_set.clear();
  for (uint32_t k : {4u, 2u, 4u}) g_set.insert(k);
  RecyclingSet<uint32_t> listed{8, 9};
  EXPECT_EQ(g_set.size(), 2u);
  EXPECT_EQ(g_set.count(4), 1u);
  EXPECT_EQ(listed.count(9), 1u);
  EXPECT_EQ(listed.count(4), 0u);
}

// Reserved room: a map or set that grows from empty to the reserved size in play takes
// its buckets and nodes from it, and clearing or erasing never allocates (the spare list
// has room for every node). A value with its own reset keeps its storage when reused.
struct Kept {
  std::vector<int> items;
  int resets = 0;
  void ResetForReuse() {
    items.clear();
    ++resets;
  }
};

TEST(RecyclingMapTest, ReservedRoomAndErasesAllocateNothingAndKeptValuesKeepTheirStorage) {
  RecyclingMap<uint32_t, Value> map;
  RecyclingSet<uint32_t> set;
  map.reserve(300);
  set.reserve(300);
  const size_t buckets = map.bucket_count();
  const uint64_t allocations = test::AllocationsDuring([&] {
    for (uint32_t k = 0; k < 300; ++k) {
      map[k * 7].index = k;
      set.insert(k * 7);
    }
    for (auto it = map.begin(); it != map.end();) it = it->first % 2 ? map.erase(it) : std::next(it);
    map.clear();
    set.clear();
    map.reserve(100);  // smaller than what it holds: changes nothing
  });
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(map.spare(), 300u);
  EXPECT_EQ(map.bucket_count(), buckets);

  // Grown past its room without a reserve: the spare list still takes every node back.
  RecyclingMap<uint32_t, Value> grown;
  for (uint32_t k = 0; k < 1000; ++k) grown[k];
  EXPECT_EQ(test::AllocationsDuring([&] { grown.clear(); }), 0u);
  EXPECT_EQ(grown.spare(), 1000u);

  RecyclingMap<uint32_t, Kept> kept;
  Kept& first = kept[1];
  first.items.assign(64, 5);
  kept.erase(kept.find(1));
  Kept& again = kept[2];
  EXPECT_TRUE(again.items.empty()) << "a reused value starts empty";
  EXPECT_GE(again.items.capacity(), 64u) << "and keeps its storage";
  EXPECT_EQ(again.resets, 1);
}

}  // namespace
}  // namespace drev::engine
