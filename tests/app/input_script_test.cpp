// The script reader of the scripted-input library: every good form, bad lines refusing the
// whole script with their line numbers, lines appended while the program runs, the script cut
// at its waits and fed block by block as the log grows; and the library itself under a
// stand-in program (marks, a wait holding what follows, the wait limit).
#include "support/siminput/input_script.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/base/child_process.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"

namespace drev::test::siminput {
namespace {

int32_t Lookup(const char* name) { return static_cast<int32_t>(SDL_GetScancodeFromName(name)); }

TEST(InputScriptTest, GoodLinesBecomeEventsAtTheirFrames) {
  struct Case {
    const char* line;
    uint64_t frame;
    EventKind kind;
    bool down;
    int32_t scancode;
    int32_t a, b;  // motion dx dy, wheel dy, resize width height, button
    const char* text;
  } cases[] = {
      {"10 key down W", 10, EventKind::kKey, true, SDL_SCANCODE_W, 0, 0, ""},
      {"+5 key up Left Shift", 15, EventKind::kKey, false, SDL_SCANCODE_LSHIFT, 0, 0, ""},
      {"15 key down #44", 15, EventKind::kKey, true, SDL_SCANCODE_SPACE, 0, 0, ""},
      {"+0 text hello, world", 15, EventKind::kText, false, 0, 0, 0, "hello, world"},
      {"20 motion -12 7", 20, EventKind::kMotion, false, 0, -12, 7, ""},
      {"20 button down right", 20, EventKind::kButton, true, 0, 3, 0, ""},
      {"21 wheel -2", 21, EventKind::kWheel, false, 0, 0, -2, ""},
      {"22 window resized 800 600", 22, EventKind::kWindow, false, 0, 800, 600, ""},
      {"23 window focus-lost", 23, EventKind::kWindow, false, 0, 0, 0, ""},
      {"  40\tquit  ", 40, EventKind::kQuit, false, 0, 0, 0, ""},
      {"+2 mark the door opens", 42, EventKind::kMark, false, 0, 0, 0, "the door opens"},
      {"+0 wait [gstate] 3 -> 7", 42, EventKind::kWait, false, 0, 1800, 0, "[gstate] 3 -> 7"},
      {"50 wait/90 [menu] folder 0 -> 1", 50, EventKind::kWait, false, 0, 90, 0, "[menu] folder 0 -> 1"},
  };
  std::string text = "# a comment\n\n";
  for (const Case& c : cases) text += std::string(c.line) + "\n";
  const Script script = ParseScript(text, Lookup);
  ASSERT_TRUE(script.Usable()) << script.errors[0].line << ": " << script.errors[0].message;
  ASSERT_EQ(script.events.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ScriptEvent& e = script.events[i];
    SCOPED_TRACE(c.line);
    EXPECT_EQ(e.frame, c.frame);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.down, c.down);
    EXPECT_EQ(e.scancode, c.scancode);
    EXPECT_EQ(e.text, c.text);
    switch (c.kind) {
      case EventKind::kMotion: EXPECT_EQ(std::make_pair(e.dx, e.dy), std::make_pair(c.a, c.b)); break;
      case EventKind::kWheel: EXPECT_EQ(e.dy, c.b); break;
      case EventKind::kButton: EXPECT_EQ(e.button, c.a); break;
      case EventKind::kWindow: EXPECT_EQ(std::make_pair(e.width, e.height), std::make_pair(c.a, c.b)); break;
      case EventKind::kWait: EXPECT_EQ(e.limit, static_cast<uint32_t>(c.a)); break;
      default: break;
    }
  }
  EXPECT_EQ(script.events[0].line, "key down W") << "the log shows the event as written";
  EXPECT_EQ(script.events[0].number, 3) << "lines are numbered as in the file";
  EXPECT_EQ(script.events[8].window, WindowChange::kFocusLost);
  EXPECT_EQ(ParseScript("3 key down Space repeat\n", Lookup).events.at(0).repeat, true);
  EXPECT_TRUE(ParseScript("", Lookup).Usable()) << "an empty script hands over nothing";
}

TEST(InputScriptTest, ABadLineRefusesTheWholeScript) {
  const char* bad[] = {
      "key down W",                    // no frame
      "x1 key down W",                 // no frame
      "-3 key down W",                 // no frame
      "5",                             // no event
      "5 jump",                        // unknown event
      "5 key press W",                 // neither down nor up
      "5 key down",                    // no key
      "5 key down NoSuchKey",          // unknown key name
      "5 key down #0",                 // scancode out of range
      "5 key down #512",               // scancode out of range
      "5 key up W repeat",             // repeat only on down (a key named "W repeat")
      "5 text",                        // empty text
      "5 text 0123456789012345678901234567890123",  // longer than 31 bytes
      "5 motion 3",                    // one coordinate
      "5 motion 3 four",               // not a number
      "5 motion 1 2 3",                // too many
      "5 button down thumb",           // unknown button
      "5 wheel 0",                     // no notches
      "5 window closed",               // unknown change
      "5 window resized 0 600",        // no size
      "5 window focus-lost now",       // trailing words
      "5 quit now",                    // trailing words
      "9999999999999 quit",            // frame beyond the range
      "5 mark",                        // no text
      "5 wait",                        // no text
      "5 wait/0 ready",                // limit out of range
      "5 wait/1000001 ready",          // limit out of range
      "5 wait/ ready",                 // no limit
      "5 wait/9x ready",               // not a number
      "5 waiting ready",               // unknown event
  };
  const std::string longMark = "5 mark " + std::string(201, 'm');
  std::vector<std::string> lines(std::begin(bad), std::end(bad));
  lines.push_back(longMark);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const Script script = ParseScript("1 key down W\n" + line + "\n2 key up W\n", Lookup);
    ASSERT_EQ(script.errors.size(), 1u);
    EXPECT_EQ(script.errors[0].line, 2);
    EXPECT_FALSE(script.errors[0].message.empty());
    EXPECT_TRUE(script.events.empty()) << "nothing of a refused script is handed over";
  }
  // Frames never go back; each bad line is reported.
  const Script back = ParseScript("10 key down W\n4 key up W\n+2 quit\n12 window nowhere\n", Lookup);
  ASSERT_EQ(back.errors.size(), 2u);
  EXPECT_EQ(back.errors[0].line, 2);
  EXPECT_NE(back.errors[0].message.find("comes before frame 10"), std::string::npos);
  EXPECT_EQ(back.errors[1].line, 4);
}

// Lines appended while the program runs: "+n" counts from the frame they were read at when the
// script's last event is earlier, from that event otherwise; an absolute frame already passed
// is kept (handed over at once); frames still never go back; errors carry the file's numbers.
TEST(InputScriptTest, AppendedLinesGoOnFromWhereTheScriptIs) {
  struct Case {
    const char* text;
    uint64_t previous, read;
    uint64_t frames[2];
  } cases[] = {
      {"+5 key down W\n+2 key up W\n", 10, 40, {45, 47}},
      {"+5 key down W\n+0 key up W\n", 50, 40, {55, 55}},
      {"20 key down W\n+3 key up W\n", 10, 40, {20, 43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Script script = ParseScript(c.text, Lookup, {c.previous, c.read, 7});
    ASSERT_TRUE(script.Usable()) << script.errors[0].message;
    ASSERT_EQ(script.events.size(), 2u);
    EXPECT_EQ(script.events[0].frame, c.frames[0]);
    EXPECT_EQ(script.events[1].frame, c.frames[1]);
  }
  const Script back = ParseScript("# more\n3 key up W\n", Lookup, {10, 40, 7});
  ASSERT_EQ(back.errors.size(), 1u);
  EXPECT_EQ(back.errors[0].line, 8);
  EXPECT_NE(back.errors[0].message.find("comes before frame 10"), std::string::npos);
}

// The script cut after each wait with its lines as written; a script ending in a wait has an
// empty last block. The feed writes the first block, and appends the next one only once the
// library logged the events and marks of the wait's block and the log holds the awaited text
// from the first of those lines on, after the line that released the wait before (the
// library's lines that repeat script text do not count); a limit line of the library for the
// pending wait fails it, naming the script line and the text.
TEST(InputScriptTest, WaitsCutTheScriptAndReleaseItsBlocksAsTheLogGrows) {
  const std::string script =
      "# menus\n0 key down Return\n+0 wait [gstate] 3 -> 7\n+2 key up Return\n+0 key down Down\n\n"
      "+1 wait/60 [menu] folder 0 -> 1\n"
      "+5 mark menu\n+0 wait ready\n+1 quit\n";
  const std::vector<ScriptBlock> blocks = SplitAtWaits(script);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].text, "# menus\n0 key down Return\n+0 wait [gstate] 3 -> 7\n");
  EXPECT_EQ(std::make_pair(blocks[0].wait, blocks[0].wait_line), std::make_pair(std::string("[gstate] 3 -> 7"), 3));
  EXPECT_EQ(std::make_pair(blocks[1].wait, blocks[1].wait_line), std::make_pair(std::string("[menu] folder 0 -> 1"), 7));
  EXPECT_EQ(std::make_pair(blocks[2].wait, blocks[2].handed), std::make_pair(std::string("ready"), 1));
  EXPECT_EQ(blocks[3].text, "+1 quit\n");
  EXPECT_TRUE(blocks[3].wait.empty());
  const std::vector<ScriptBlock> endsWaiting = SplitAtWaits("1 wait ready");
  ASSERT_EQ(endsWaiting.size(), 2u);
  EXPECT_EQ(endsWaiting[0].wait, "ready");
  EXPECT_TRUE(endsWaiting[1].text.empty());

  TempDir dir;
  const std::string path = (dir.path() / "input.txt").string();
  const auto written = [&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  {
    ScriptFeed feed(script, path);
    EXPECT_EQ(written(), blocks[0].text);
    struct Step {
      const char* logged;
      size_t blocks;  // written so far
    } steps[] = {
        {"[gstate] 3 -> 7\n", 1},                                  // before the key was handed over
        {"[siminput] frame 0: key down Return", 1},                // the line still being written
        {"\n[gstate] 3 -> 7\n", 2},
        {"[menu] folder 0 -> 1\n", 2},                             // before the key up
        {"[siminput] frame 2: key up Return\n[menu] folder 0 -> 1\n", 2},
        {"[siminput] frame 2: key down Down\n", 3},  // shown before the block's last event
        {"[siminput] frame 9: text ready\n", 3},                 // the library repeating script text
        {"[input-script] mark menu\nready\n", 4},
    };
    std::string log;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.logged);
      log += step.logged;
      EXPECT_TRUE(feed.Poll(log));
      std::string expected;
      for (size_t i = 0; i < step.blocks; ++i) expected += blocks[i].text;
      EXPECT_EQ(written(), expected);
    }
    EXPECT_TRUE(feed.Released());
  }
  {
    ScriptFeed feed(script, path);
    EXPECT_TRUE(feed.Poll("[input-script] line 6: no log line holding 'x' within 60 frames\n"))
        << "not the pending wait's line";
    EXPECT_FALSE(feed.Poll("[input-script] line 3: no log line holding '[gstate] 3 -> 7' within 1800 frames\n"));
    EXPECT_NE(feed.Failure().find("script line 3"), std::string::npos) << feed.Failure();
    EXPECT_NE(feed.Failure().find("[gstate] 3 -> 7"), std::string::npos) << feed.Failure();
  }
  {
    ScriptFeed feed("1 wait ready", path);
    feed.Poll("ready\n");
    EXPECT_EQ(written(), "1 wait ready\n") << "a last wait gets a line after it";
  }
}

#ifdef DREV_SIMINPUT_POLLER
// The library preloaded into a stand-in that polls events (and logs "poller: frame 10"): marks
// are written when reached, what follows a wait is handed over only once the feed released it,
// and a wait still holding past its limit is said on standard error, once.
TEST(InputScriptTest, TheLibraryWritesMarksAndHoldsAtWaits) {
  TempDir dir;
  const std::string folder = dir.path().string();
  std::unique_ptr<ScriptFeed> feed;
  int runs = 0;
  const auto run = [&](const std::string& script) {
    // Each run's captures in a folder of their own (a second run never reads the first's).
    const std::string scratch = folder + "/run" + std::to_string(++runs);
    std::filesystem::create_directories(scratch);
    const std::string path = scratch + "/input.txt";
    feed = std::make_unique<ScriptFeed>(script, path);
    ChildOptions options;
    options.merge_streams = true;
    options.set_env = {{"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", path},
                       {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
    options.stop_when = [f = feed.get()](const std::string& out) { return !f->Poll(out); };
    options.stop_after_seconds = 60 * kTimeScale;
    return RunChild(DREV_SIMINPUT_POLLER, {}, options, scratch);
  };
  ChildResult r = run("0 mark started\n1 key down W\n+0 wait poller: frame 10\n+2 key up W\n+0 mark released\n+1 quit\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(feed->Failure().empty()) << feed->Failure();
  const size_t started = r.out.find("[input-script] mark started\n");
  const size_t down = r.out.find(": key down\n");
  const size_t ten = r.out.find("poller: frame 10\n");
  const size_t up = r.out.find(": key up\n");
  const size_t released = r.out.find("[input-script] mark released\n");
  ASSERT_NE(released, std::string::npos) << r.out;
  EXPECT_LT(started, down);
  EXPECT_LT(ten, up) << "the key up waited for the log line\n" << r.out;
  EXPECT_LT(up, released);
  EXPECT_EQ(r.out.find("[input-script] line"), std::string::npos) << r.out;

  r = run("0 key down W\n+2 wait/20 never logged\n+1 quit\n");
  const size_t handed = r.out.find("[siminput] frame 0: key down W\n");
  EXPECT_NE(handed, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[siminput] frame ", handed + 1), std::string::npos) << "nothing after the wait\n" << r.out;
  const std::string over = "[input-script] line 2: no log line holding 'never logged' within 20 frames\n";
  ASSERT_NE(r.out.find(over), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(over, r.out.find(over) + 1), std::string::npos) << "said once";
  EXPECT_NE(feed->Failure().find("script line 2: the log never held 'never logged'"), std::string::npos)
      << feed->Failure();
}
#endif

}  // namespace
}  // namespace drev::test::siminput
