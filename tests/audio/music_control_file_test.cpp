// The music control file: INTENSITY and TRANSITION lines and single values.
#include <gtest/gtest.h>

#include "audio/music_control_file.h"

namespace drev::audio {
namespace {

// The lines carry intensity, repeats, next intensity and segment names. The keyword has to be in
// capitals but needs no space before the number, a field that is not a number drops the line, and
// the first line for an intensity wins.
TEST(MusicControlFile, IntensityLines) {
  const char* text =
      "; level music\n"
      "INTENSITY 2 -1 0 Ambient1.sgt,  ambient2 \t, AMBIENT3.SGT\n"
      "   INTENSITY 3 1 2\n"
      "intensity 4 0 0 lower\n"
      "INTENSITY5 0 0 nospace\n"
      "INTENSITY 6 two 0 dropped\n"
      "INTENSITY 2 0 0 second_line_ignored\n"
      "INTENSITY 7 0 0 a.sgt b.sgt, , .sgt\n"
      "INITIALINTENSITY 3\n"
      "# INTENSITY 8 0 0 commented\n";
  IntensityTable t = ParseIntensityLines(text);
  // Checked before the lookups below, because operator[] would add missing entries and hide a
  // wrong count.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[2].repeats, -1);
  EXPECT_EQ(t[2].nextIntensity, 0);
  // Names are trimmed, put in lower case and lose their ".sgt".
  EXPECT_EQ(t[2].segments, (std::vector<std::string>{"ambient1", "ambient2", "ambient3"}));
  EXPECT_EQ(t[3].repeats, 1);
  EXPECT_EQ(t[3].nextIntensity, 2);
  EXPECT_TRUE(t[3].segments.empty());
  EXPECT_EQ(t[5].segments, std::vector<std::string>{"nospace"});
  // Pieces are separated by commas only; ".sgt" alone (4 characters) becomes "".
  EXPECT_EQ(t[7].segments, (std::vector<std::string>{"a.sgt b"}));
  EXPECT_FALSE(t.count(4));
  EXPECT_FALSE(t.count(6));
  EXPECT_FALSE(t.count(8));
}

// Entries are keyed by the pair of intensities, and the first line for a pair wins. Boundary and
// option are required, so "1 3 BEAT" is dropped; the segment may be missing and is then empty.
TEST(MusicControlFile, TransitionLines) {
  const char* text =
      "TRANSITION 1 2 measure none Trans1.SGT\r\n"
      "TRANSITION 1 3 BEAT\r\n"
      "TRANSITION 2 1 segment Immediate\r\n"
      "TRANSITION 1 2 beat none other\r\n";
  TransitionTable t = ParseTransitionLines(text);
  ASSERT_EQ(t.size(), 2u);
  const TransitionEntry& a = t.at({1, 2});
  EXPECT_EQ(a.boundary, "MEASURE");
  EXPECT_EQ(a.option, "NONE");
  EXPECT_EQ(a.segment, "trans1");
  EXPECT_EQ(t.at({2, 1}).segment, "");
  EXPECT_EQ(t.at({2, 1}).option, "IMMEDIATE");
}

TEST(MusicControlFile, CrLfReadsLikeLf) {
  std::string lf = "INTENSITY 1 0 2 a, b\nTRANSITION 1 2 BEAT NONE t\n";
  std::string crlf = "INTENSITY 1 0 2 a, b\r\nTRANSITION 1 2 BEAT NONE t\r\n";
  EXPECT_EQ(ParseIntensityLines(lf)[1].segments, ParseIntensityLines(crlf)[1].segments);
  // The segment is the last field, where a carriage return would stick to the name.
  EXPECT_EQ(ParseTransitionLines(lf).at({1, 2}).segment, ParseTransitionLines(crlf).at({1, 2}).segment);
}

// Here the keyword matches in either case, unlike on INTENSITY lines.
TEST(MusicControlFile, FindControlValue) {
  EXPECT_EQ(FindControlValue("initialintensity 3\n", "INITIALINTENSITY", 1), 3);
  EXPECT_EQ(FindControlValue("; INITIALINTENSITY 3\n", "INITIALINTENSITY", 1), 1);
  EXPECT_EQ(FindControlValue("INTENSITY 2 0 0 x\n", "INITIALINTENSITY", 1), 1);
  // A line without a number does not end the search; the next match is used.
  EXPECT_EQ(FindControlValue("INITIALINTENSITY x\n  InitialIntensity -4\r\n", "INITIALINTENSITY", 1), -4);
  // Too large a number is held at the limit instead of wrapping.
  EXPECT_EQ(FindControlValue("INITIALINTENSITY 99999999999\n", "INITIALINTENSITY", 1), INT32_MAX);
}

}  // namespace
}  // namespace drev::audio
