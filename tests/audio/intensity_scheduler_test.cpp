// The intensity scheduler: repeats, next intensities, transitions and pending
// requests, following its state table.
#include <gtest/gtest.h>

#include "audio/intensity_scheduler.h"

namespace drev::audio {
namespace {

// Steps an IntensityScheduler by hand and reads its state after each call. No clock or audio takes
// part: Request and Enter choose an intensity, and Advance stands for the end of whatever is
// playing. Entry and Transition build table rows, and Installed loads the tables that most tests
// share.
IntensityEntry Entry(int32_t repeats, int32_t next, std::vector<std::string> segments = {"seg"}) {
  IntensityEntry e;
  e.repeats = repeats;
  e.nextIntensity = next;
  e.segments = std::move(segments);
  return e;
}

TransitionEntry Transition(int32_t from, int32_t to, std::string segment, std::string boundary = "MEASURE") {
  TransitionEntry t;
  t.from = from;
  t.to = to;
  t.segment = std::move(segment);
  t.boundary = std::move(boundary);
  return t;
}

// Intensity 2 repeats once and leads to 4, 5 repeats forever, and 7 has no segments. The pair (2,
// 6) is listed with an empty segment, while (5, 7) is not listed at all.
IntensityScheduler Installed() {
  IntensityScheduler s;
  IntensityTable in{{2, Entry(1, 4)}, {4, Entry(0, 0)}, {5, Entry(-1, 0)}, {6, Entry(0, 0)}, {7, Entry(0, 0, {})}};
  TransitionTable tr{{{2, 5}, Transition(2, 5, "t25")},
                     {{5, 6}, Transition(5, 6, "t56")},
                     {{2, 6}, Transition(2, 6, "")},
                     {{5, 4}, Transition(5, 4, "t54")}};
  s.Install(in, tr);
  return s;
}

TEST(IntensityScheduler, RequestWithoutTablesEntersIdle) {
  IntensityScheduler s;
  EXPECT_TRUE(s.idle());
  // The request is accepted and becomes current, but with no table entry there is nothing to play,
  // so the scheduler stays idle.
  EXPECT_TRUE(s.Request(3));
  EXPECT_EQ(s.current(), 3);
  EXPECT_TRUE(s.idle());
  EXPECT_TRUE(s.Request(0));
  EXPECT_TRUE(s.idle());
}

TEST(IntensityScheduler, RepeatsThenNextIntensityThenIdle) {
  IntensityScheduler s = Installed();
  EXPECT_TRUE(s.Request(2));
  EXPECT_EQ(s.repeatsLeft(), 1);
  EXPECT_FALSE(s.Request(2));  // already playing
  // One repeat means two plays: this call uses up the repeat and stays on 2, and the next one
  // moves on to 4.
  s.Advance();
  EXPECT_EQ(s.current(), 2);
  EXPECT_EQ(s.repeatsLeft(), 0);
  s.Advance();
  EXPECT_EQ(s.current(), 4);
  EXPECT_FALSE(s.idle());
  s.Advance();  // 4 has no repeats and no next
  EXPECT_TRUE(s.idle());
  EXPECT_EQ(s.current(), 0);
  s.Advance();  // idle: nothing
  EXPECT_TRUE(s.idle());
  // Entering an intensity without segments is silent.
  EXPECT_TRUE(s.Request(7));
  EXPECT_TRUE(s.idle());
}

TEST(IntensityScheduler, ForeverUntilATransitionStarts) {
  IntensityScheduler s = Installed();
  s.Enter(5);
  // A repeat count of -1 is never used up, so no number of advances leaves 5.
  for (int i = 0; i < 5; ++i) s.Advance();
  EXPECT_EQ(s.current(), 5);
  EXPECT_TRUE(s.LoopsForever());
  EXPECT_TRUE(s.Request(4));
  EXPECT_TRUE(s.inTransition());
  EXPECT_EQ(s.transitionSegment(), "t54");
  EXPECT_FALSE(s.LoopsForever());
}

TEST(IntensityScheduler, RequestsDuringATransitionCollapse) {
  struct Case {
    int32_t second_request;
    std::string pending_segment;
    std::vector<std::string> then_plays;  // transition segments after the next advance
    int32_t ends_in;
  };
  const Case cases[] = {
      {6, "t56", {"t56"}, 6},  // (5, 6) names a segment: it plays next
      {4, "t54", {"t54"}, 4},
      {7, "", {}, 7},          // no (5, 7): enter 7 at once
  };
  for (const Case& c : cases) {
    IntensityScheduler s = Installed();
    s.Enter(2);
    ASSERT_TRUE(s.Request(5));
    EXPECT_TRUE(s.inTransition());
    EXPECT_EQ(s.target(), 5);
    EXPECT_EQ(s.transitionSegment(), "t25");
    EXPECT_FALSE(s.Request(5));  // the target itself
    // False here does not mean refused: the request is kept as pending and becomes the target, but
    // nothing new starts until the running transition ends.
    EXPECT_FALSE(s.Request(c.second_request));
    EXPECT_TRUE(s.pending());
    EXPECT_EQ(s.target(), c.second_request);
    // The segment is looked up from the running transition's target, 5, not from 2, where it
    // began. For a request of 6 that gives "t56"; the pair (2, 6) would give an empty name.
    EXPECT_EQ(s.pendingSegment(), c.pending_segment);
    // Ends "t25". A pending segment starts now and needs one more advance, while 7 is entered
    // within this call.
    s.Advance();
    for (const std::string& seg : c.then_plays) {
      EXPECT_TRUE(s.inTransition());
      EXPECT_EQ(s.transitionSegment(), seg);
      s.Advance();
    }
    EXPECT_FALSE(s.inTransition());
    EXPECT_EQ(s.current(), c.ends_in);
  }
}

TEST(IntensityScheduler, EmptyTransitionSegmentEntersAtOnceAndCancelEntersTarget) {
  IntensityScheduler s = Installed();
  s.Enter(2);
  EXPECT_TRUE(s.Request(6));
  EXPECT_FALSE(s.inTransition());
  EXPECT_EQ(s.current(), 6);

  s.Enter(2);
  s.Request(5);
  // Enters the target without waiting for the transition segment to finish.
  s.CancelTransition();
  EXPECT_FALSE(s.inTransition());
  EXPECT_EQ(s.current(), 5);
  s.CancelTransition();  // nothing runs: nothing changes
  EXPECT_EQ(s.current(), 5);

  EXPECT_EQ(s.FindTransition(2, 5).segment, "t25");
  // Pairs have a direction: (2, 5) is listed but (5, 2) is not, and an unlisted pair yields an
  // entry with empty strings.
  EXPECT_EQ(s.FindTransition(5, 2).segment, "");
  EXPECT_EQ(s.FindTransition(5, 2).boundary, "");
}

}  // namespace
}  // namespace drev::audio
