// The mission headset bench's reading of a played run's log: the allocation windows of the
// timed frames that were steady play, cut at the player's death or the game leaving play, and
// a log that cannot tell the player's state counting nothing.
#include "mission_play_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drev::bench::mission {
namespace {

// A report line of one window: produce, server and render worker counts, "other", and what
// was allocated inside GL calls on the producer and the render worker.
std::string Report(int produce, int server, int render, int gl_produce = 0, int gl_render = 0) {
  return "[perf-alloc] produce n=" + std::to_string(produce) + " b=1.0KiB f=0 | srv n=" + std::to_string(server) +
         " b=1.0KiB f=0 | rwork n=" + std::to_string(render) + " b=1.0KiB f=0 | other n=7 b=1.0KiB f=0 | in-gl produce n=" +
         std::to_string(gl_produce) + " srv n=0 rwork n=" + std::to_string(gl_render) +
         " b=0.0KiB other n=0 b=0.0KiB (window)\n";
}
std::string Mark(const char* text) { return std::string("[input-script] mark ") + text + "\n"; }
std::string State(int state) {
  return "[msg] server->client id=105 (player state " + std::to_string(state) + ")\n";
}
const std::string kSpaced = Mark("fire") + Mark("release") + Mark("tick");

TEST(MissionPlayLogTest, CountsTheWindowsOfSteadyPlayOnly) {
  const std::string start = State(1) + Mark("begin") + Report(90, 90, 90);  // the first began before
  struct Case {
    const char* what;
    std::string log;
    bool told;
    int windows, discarded;
    long long produce, server, render;
    const char* cut_by;  // "" when play lasted
  } cases[] = {
      {"play lasts", start + kSpaced + Report(1, 2, 3) + kSpaced + Report(4, 5, 6) + Mark("end") + Report(50, 50, 50),
       true, 2, 0, 5, 7, 9, ""},
      {"the player dies after a window", start + Report(1, 2, 3) + kSpaced + State(3) + State(2) + Report(40, 40, 40) +
                                              Mark("end"),
       true, 1, 0, 1, 2, 3, "[msg] server->client id=105 (player state 3)"},
      {"a window reported just before the death", start + kSpaced + Report(1, 2, 3) + Mark("fire") + State(3) +
                                                       Report(40, 40, 40) + Mark("end"),
       true, 0, 1, 0, 0, 0, "[msg] server->client id=105 (player state 3)"},
      {"the game leaves play", start + Report(1, 2, 3) + kSpaced + "[gstate] 1 -> 7\n" + Report(40, 40, 40) +
                                    Mark("end"),
       true, 1, 0, 1, 2, 3, "[gstate] 1 -> 7"},
      {"dead as the timed frames begin", State(1) + State(3) + Mark("begin") + Report(9, 9, 9) + Report(1, 2, 3) +
                                             Mark("end"),
       true, 0, 0, 0, 0, 0, "the player was not alive as the timed frames began (player state 3)"},
      {"no state line", Mark("begin") + Report(9, 9, 9) + Report(1, 2, 3) + Mark("end"), false, 0, 0, 0, 0, 0, ""},
      {"a death after the end", start + Report(1, 2, 3) + Mark("end") + State(3), true, 1, 0, 1, 2, 3, ""},
      {"the producer's driver allocations are ours, the render worker's are not",
       start + Report(1, 2, 3, 10, 100) + Mark("end"), true, 1, 0, 11, 2, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayedWindows w = ReadPlayedWindows(c.log);
    EXPECT_TRUE(w.timed);
    EXPECT_EQ(w.told, c.told);
    EXPECT_EQ(w.windows, c.windows);
    EXPECT_EQ(w.discarded, c.discarded);
    EXPECT_EQ(w.produce, c.produce);
    EXPECT_EQ(w.server, c.server);
    EXPECT_EQ(w.render, c.render);
    EXPECT_EQ(w.cut_by, c.cut_by);
    EXPECT_EQ(w.cut == std::string::npos, c.cut_by[0] == '\0');
  }
  const PlayedWindows gl = ReadPlayedWindows(cases[7].log);
  EXPECT_EQ(gl.driver_render, 100);
}

TEST(MissionPlayLogTest, SumsTheCountedWindowsSitesOnly) {
  const std::string site = "[perf-alloc-site] rwork n=4 Frame::Draw (frame.cpp:10)\n";
  const std::string log = State(1) + Mark("begin") + Report(0, 0, 9) + "[perf-alloc-site] rwork n=9 Early\n" +
                          Report(0, 0, 4) + site + kSpaced + Report(0, 0, 4) +
                          // another thread's line between a report and its sites
                          "[msg] server->client id=215 (-> InterfaceMgr)\n" + site + kSpaced + State(3) +
                          Report(0, 0, 5) + "[perf-alloc-site] rwork n=5 Body::Spawn\n" + Mark("end");
  const PlayedWindows w = ReadPlayedWindows(log);
  ASSERT_EQ(w.windows, 2);
  ASSERT_EQ(w.sites.size(), 1u);
  EXPECT_EQ(w.sites.begin()->first, "rwork\tFrame::Draw (frame.cpp:10)");
  EXPECT_EQ(w.sites.begin()->second, 8);
}

TEST(MissionPlayLogTest, AStateTextElsewhereInALineIsNoDeath) {
  // Only a line that starts with the trace's text is the client's; the marks must be whole lines too.
  const std::string log = State(1) + Mark("begin") + Report(0, 0, 0) + Report(1, 1, 1) +
                          "[note] server->client id=105 (player state 3)\n" + "x[gstate] 1 -> 7\n" + kSpaced +
                          Report(1, 1, 1) + "x" + Mark("end") + Report(1, 1, 1) + Mark("end");
  const PlayedWindows w = ReadPlayedWindows(log);
  EXPECT_EQ(w.cut, std::string::npos);
  EXPECT_EQ(w.windows, 3);
}

TEST(MissionPlayLogTest, WithoutBothMarksNothingIsTimed) {
  for (const std::string& log : {State(1) + Report(1, 1, 1) + Mark("end"), State(1) + Mark("begin") + Report(1, 1, 1),
                                 State(1) + Mark("end") + Mark("begin") + Report(1, 1, 1)}) {
    const PlayedWindows w = ReadPlayedWindows(log);
    EXPECT_FALSE(w.timed);
    EXPECT_EQ(w.windows, 0);
  }
}

}  // namespace
}  // namespace drev::bench::mission
