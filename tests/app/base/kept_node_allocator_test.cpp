// The node-keeping allocator: a map using it answers as a plain map does, refills after
// erasing or clearing allocate nothing, and a copy keeps blocks of its own.
#include "app/base/kept_node_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "support/alloc_counting.h"

namespace drev::engine {
namespace {

using drev::test::AllocationsDuring;

struct Entry {
  uint32_t value = 0;
  std::string name;  // a member with storage of its own: its node is kept, not its text's
};

// One round of a pattern of use, for the kept map and for a plain one alike.
template <class Map>
void Round(int pattern, Map& m, int r) {
  const uint32_t shift = static_cast<uint32_t>(r);
  if (pattern == 0) {  // cleared and filled with other keys
    m.clear();
    for (uint32_t k = 0; k < 40; ++k) m[k * 5 + shift] = k;
    return;
  }
  // Entries erased by key as they end and others made; what the earlier rounds left is
  // dropped.
  for (uint32_t k = 0; k < 40; ++k) {
    const uint32_t key = k + shift * 7;
    if ((k + shift) % 3 == 0)
      m.erase(key);
    else
      m.try_emplace(key, k);
  }
  for (uint32_t k = 0; k < 300; ++k)
    if (k / 7 + 3 < shift) m.erase(k);
}

TEST(KeptNodeAllocatorTest, RefillsAllocateNothingAndAnswerAsAPlainMap) {
  for (int pattern : {0, 1}) {
    SCOPED_TRACE(pattern == 0 ? "cleared and filled with other keys" : "entries erased as they end, others made");
    KeptNodeMap<uint32_t, uint32_t> kept;
    std::unordered_map<uint32_t, uint32_t> plain;
    kept.reserve(512);
    for (int r = 0; r < 8; ++r) Round(pattern, kept, r);
    const uint64_t made = AllocationsDuring([&] {
      for (int r = 8; r < 40; ++r) Round(pattern, kept, r);
    });
    EXPECT_EQ(made, 0u);
    for (int r = 0; r < 40; ++r) Round(pattern, plain, r);
    using Sorted = std::map<uint32_t, uint32_t>;
    EXPECT_EQ(Sorted(kept.begin(), kept.end()), Sorted(plain.begin(), plain.end()));
  }
}

TEST(KeptNodeAllocatorTest, ValuesStartFreshAndCopiesKeepTheirOwnBlocks) {
  KeptNodeMap<uint32_t, Entry> kept;
  kept[1] = Entry{5, "first"};
  kept.erase(1);
  EXPECT_EQ(kept.get_allocator().KeptCount(), 1u);
  EXPECT_EQ(kept[1].value, 0u) << "a node used again holds a new value";
  EXPECT_EQ(kept[1].name, "");
  EXPECT_EQ(kept.get_allocator().KeptCount(), 0u);

  kept[2] = Entry{7, "second"};
  KeptNodeMap<uint32_t, Entry> copy = kept;
  copy.clear();
  EXPECT_EQ(copy.get_allocator().KeptCount(), 2u);
  EXPECT_EQ(kept.get_allocator().KeptCount(), 0u) << "the copy's freed nodes are its own";
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[2].name, "second");

  // A moved-from map still works (and shares the blocks with the one it moved to).
  KeptNodeMap<uint32_t, Entry> moved = std::move(kept);
  kept[3].value = 9;
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(moved.size(), 2u);
  moved.clear();
  EXPECT_EQ(kept[3].value, 9u);

  // Room made ahead: the first entries of a fresh map allocate nothing, and it starts empty.
  KeptNodeMap<uint32_t, Entry> ahead;
  KeepRoomFor(ahead, 16);
  EXPECT_TRUE(ahead.empty());
  EXPECT_EQ(AllocationsDuring([&] {
              for (uint32_t k = 100; k < 116; ++k) ahead[k].value = k;
            }),
            0u);
  EXPECT_EQ(ahead.size(), 16u);
  EXPECT_EQ(ahead[107].value, 107u);
}

// Room made again after some of it was used (a world's entry after play took nodes): the
// nodes kept reach the room asked for, whatever part of it is left, and the next that many
// entries allocate nothing; with the room whole nothing is made.
TEST(KeptNodeAllocatorTest, NodesKeptAgainReachTheRoomFromAnyPartLeft) {
  constexpr size_t kRoom = 24;
  auto standin = [](size_t i) { return "standin" + std::to_string(i); };
  for (size_t used : {size_t{0}, size_t{1}, size_t{5}, kRoom / 2, kRoom - 1, kRoom, kRoom + 7}) {
    SCOPED_TRACE(used);
    KeptNodeMap<std::string, uint32_t> map;
    map.reserve(200);
    KeepNodesFor(map, kRoom, standin);
    EXPECT_EQ(map.get_allocator().KeptCount(), kRoom);
    for (size_t i = 0; i < used; ++i) map.try_emplace("a" + std::to_string(i), 1u);
    KeepNodesFor(map, kRoom, standin);
    EXPECT_EQ(map.get_allocator().KeptCount(), kRoom);
    EXPECT_EQ(map.size(), used) << "the map itself is not touched";
    EXPECT_EQ(AllocationsDuring([&] { KeepNodesFor(map, kRoom, standin); }), 0u);
    // Short keys, kept in the node: only the nodes could allocate.
    EXPECT_EQ(AllocationsDuring([&] {
                for (size_t i = 0; i < kRoom; ++i) map.try_emplace("b" + std::to_string(i), 2u);
              }),
              0u);
    EXPECT_EQ(map.size(), used + kRoom);
    EXPECT_EQ(map.at("b3"), 2u);
  }
}

}  // namespace
}  // namespace drev::engine
