// The script reader of the scripted-input library: every good form, bad lines refusing the
// whole script with their line numbers, and lines appended while the program runs.
#include "support/siminput/input_script.h"

#include <SDL.h>
#include <gtest/gtest.h>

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
      default: break;
    }
  }
  EXPECT_EQ(script.events[0].line, "key down W") << "the log shows the event as written";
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
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    const Script script = ParseScript(std::string("1 key down W\n") + line + "\n2 key up W\n", Lookup);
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

}  // namespace
}  // namespace drev::test::siminput
