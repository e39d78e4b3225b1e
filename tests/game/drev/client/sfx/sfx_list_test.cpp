// The effect lists: free entries first, then the eviction rule, and ownership of effects.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drev/client/sfx/sfx_list.h"
#include "drev/client/sfx/special_fx.h"

namespace {

// An effect that notes its deletion.
class CountedFX : public CSpecialFX {
 public:
  CountedFX(int id, std::vector<int>* deleted) : id_(id), deleted_(deleted) {}
  // The vector is written to even while a list is being destroyed, so each test declares it before
  // the list that owns the effects; otherwise the last deletions would write to a dead vector.
  ~CountedFX() override { deleted_->push_back(id_); }
  int id_;
  std::vector<int>* deleted_;
};

TEST(SFXListTest, AddFillsFreeEntriesThenEvictsTheOldest) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ages;  // of a full list of three
    uint32_t replaced;
  } cases[] = {
      {"all ages 0", {0, 0, 0}, 0},
      {"largest age", {1, 7, 3}, 1},
      {"lowest index among equals", {2, 5, 5}, 1},
      {"last entry", {0, 0, 9}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> deleted;
    {
      CSFXList list;
      ASSERT_TRUE(list.Create(3));
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(list.Add(new CountedFX(i, &deleted)));
      EXPECT_EQ(list.Count(), 3u);
      // Ages are set by hand so that the victim is known: with {1, 7, 3} entry 1 goes, and with
      // {2, 5, 5} the tie also falls to entry 1, not 2.
      for (uint32_t i = 0; i < 3; ++i) list.SetAge(i, c.ages[i]);
      auto* newcomer = new CountedFX(10, &deleted);
      EXPECT_TRUE(list.Add(newcomer));
      EXPECT_EQ(deleted, std::vector<int>{static_cast<int>(c.replaced)});
      EXPECT_EQ(list.Get(c.replaced), newcomer);
      // The newcomer must not inherit the age of the effect it replaced, or it would be the next
      // one evicted.
      EXPECT_EQ(list.Age(c.replaced), 0u);
      EXPECT_EQ(list.Count(), 3u);
    }
    // Three originals and the newcomer make four: one deletion came from the eviction, three from
    // the list's destructor.
    EXPECT_EQ(deleted.size(), 4u);  // the list deleted the rest with itself
  }
}

TEST(SFXListTest, RemoveFreesTheEntryWithoutDeleting) {
  std::vector<int> deleted;
  CSFXList list;
  ASSERT_TRUE(list.Create(2));
  // Remove hands the effect back undeleted, so the test needs an owner of its own for it; the
  // second effect stays with the list.
  auto first = std::make_unique<CountedFX>(0, &deleted);
  ASSERT_TRUE(list.Add(first.get()));
  ASSERT_TRUE(list.Add(new CountedFX(1, &deleted)));
  // A non-zero age makes the reset visible when the entry is freed.
  list.SetAge(0, 4);
  EXPECT_TRUE(list.Remove(first.get()));
  EXPECT_FALSE(list.Remove(first.get()));
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Age(0), 0u);
  // The freed entry is filled before anything is evicted.
  auto* next = new CountedFX(2, &deleted);
  EXPECT_TRUE(list.Add(next));
  EXPECT_EQ(list.Get(0), next);
  EXPECT_TRUE(deleted.empty());
}

TEST(SFXListTest, RefusesNullAndUnallocated) {
  std::vector<int> deleted;
  CSFXList unallocated;
  // An effect on the stack works here only because a refused Add takes no ownership; a list that
  // kept it would delete it as well.
  CountedFX fx(0, &deleted);
  EXPECT_FALSE(unallocated.Add(&fx));
  EXPECT_FALSE(unallocated.Remove(&fx));
  CSFXList list;
  // A request above the limit succeeds but is cut down to kMaxCapacity.
  ASSERT_TRUE(list.Create(1000));
  EXPECT_EQ(list.Capacity(), CSFXList::kMaxCapacity);
  EXPECT_FALSE(list.Add(nullptr));
  EXPECT_FALSE(list.Remove(nullptr));
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
