/*
 * Checks that MakeUserPath gives back its input: absolute paths, with a slash or a drive letter,
 * stay as they are, and relative ones join a base that is empty here.
 */
#include "app/base/user_path.h"

#include <gtest/gtest.h>

namespace drev::engine {
namespace {

TEST(MakeUserPathTest, AbsolutePathsStayRelativeOnesJoinEmptyBase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"/abs/autoexec.cfg", "/abs/autoexec.cfg"},
               {"C:\\saves\\a.sav", "C:\\saves\\a.sav"},
               {"autoexec.cfg", "autoexec.cfg"},
               {"saves/slot1.sav", "saves/slot1.sav"},
               {"a", "a"}};
  for (const Case& c : cases) EXPECT_EQ(MakeUserPath(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace drev::engine
