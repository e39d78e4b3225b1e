// In a program whose string handles are fresh: the texts of the first steps of play, kept
// and replaced step after step, come from records waiting from the start, long and short,
// rather than each making a record until enough frees have passed for freed ones to be
// used again. (A binary of its own: the handles' registry is the process's.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/server/hstring.h"
#include "support/alloc_counting.h"

namespace {

using namespace drev::compat;

TEST(HStringFirstTextsTest, TheFirstStepsOfPlayAllocateNothing) {
  ASSERT_EQ(LiveStringCount(), 0u) << "the first strings of the program";
  // Commands, and reactions with the command to return to (a few hundred characters, the
  // longest a reaction returning to a walk of many nodes).
  const std::vector<std::string> texts = {"IDLE",        "LOOKAT Player01",       std::string(90, 'r'),
                                          "GOTO PatrolB", std::string(120, 'g'), std::string(260, 'b'),
                                          std::string(450, 'w'), std::string(900, 'n')};
  std::vector<HSTRING> kept;
  for (const std::string& t : texts) kept.push_back(StringCreate(t.c_str()));  // as the level loads
  const uint64_t made = drev::test::AllocationsDuring([&] {
    for (int step = 0; step < 100; ++step) {
      for (size_t k = 0; k < kept.size(); ++k) {
        if (step % (k + 1)) continue;
        StringFree(kept[k]);
        kept[k] = StringCreate(texts[k].c_str());
      }
    }
  });
  EXPECT_EQ(made, 0u);
  for (size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(StringGetData(kept[k]), texts[k]);
  for (HSTRING h : kept) StringFree(h);
}

}  // namespace
