// Splitting text into lines for the pixel-font panels.
#include "app/base/word_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drev::engine {
namespace {

TEST(WordWrapTest, LinesAtSpacesWithinTheWidth) {
  // Cut at 90, the 200 characters give lines of 90, 90 and 20. The table holds a pointer into this
  // string, so it must outlive the cases.
  const std::string long_word(200, 'q');
  struct Case {
    const char* name;
    const char* text;
    int max;
    std::vector<std::string> lines;
  } cases[] = {
      {"runs of spaces collapse", "a  b", 3, {"a b"}},
      {"a word that does not fit starts a line", "reach the north gate", 10, {"reach the", "north gate"}},
      {"trailing spaces end the scan", "hold on   ", 23, {"hold on"}},
      {"a long word is cut into full lines", long_word.c_str(), 90,
       {long_word.substr(0, 90), long_word.substr(90, 90), long_word.substr(180)}},
      {"a long word after a line", "go abcdefgh", 3, {"go", "abc", "def", "gh"}},
      {"a leading space gives nothing", " lead", 10, {}},
      {"no room", "text", 0, {}},
      {"no text", nullptr, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector starts with an old line, so the cases that expect no lines also prove that
    // WordWrap empties its output, even for null text or zero width.
    std::vector<std::string> lines{"stale"};
    WordWrap(c.text, c.max, &lines);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace drev::engine
