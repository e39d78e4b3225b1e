/*
 * Feeds argument lists to ParseCommandLine and compares the CommandLine it hands back, then pins
 * down the texts printed for version, help and usage errors. A small helper puts the program name
 * in front, so the tables hold just what a user would type. Accepted lines are checked for action,
 * mode, size and the text options carried in the app config; rejected ones for a usage error and
 * its exact message. The tests share no state, as each case parses into a fresh CommandLine.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace drev::engine {
namespace {

using Action = CommandLine::Action;

// The vector is taken by value because the program name is inserted at index 0, where argv[0]
// belongs; Parse({}) therefore gives an argc of 1. No null pointer follows the last argument, so
// the count marks the end.
CommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vorlen-drev-vr");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// Rows with two competing options fix who wins: the later of --vr and --flat, the later --width,
// but the first of several actions, so "--selftest --help" gives kSelfTest.
TEST(CommandLineTest, FlagsSizesAndActions) {
  struct Case {
    std::vector<const char*> args;
    Action action;
    bool vr;
    // Expected size after parsing. For a run, a missing or zero dimension is filled in by itself
    // from the mode: 2560x1440 in the headset, 1280x720 flat, so "--width 800" alone gives
    // 800x1440. Other actions keep what was typed: "--flat --width 10 --help" ends as 10x0.
    int width, height;
    bool fullscreen, headless;
  } cases[] = {
      {{}, Action::kRun, true, 2560, 1440, false, false},
      {{"--flat"}, Action::kRun, false, 1280, 720, false, false},
      {{"--flat", "--vr"}, Action::kRun, true, 2560, 1440, false, false},
      {{"--vr", "--flat"}, Action::kRun, false, 1280, 720, false, false},
      {{"--width", "800"}, Action::kRun, true, 800, 1440, false, false},
      {{"--width", "0"}, Action::kRun, true, 2560, 1440, false, false},
      {{"--width", "+640", "--height", "480", "--flat"}, Action::kRun, false, 640, 480, false, false},
      {{"--width", "800", "--width", "900"}, Action::kRun, true, 900, 1440, false, false},
      {{"--fullscreen", "--headless"}, Action::kRun, true, 2560, 1440, true, true},
      {{"--version"}, Action::kVersion, true, 0, 0, false, false},
      {{"--selftest", "--help"}, Action::kSelfTest, true, 0, 0, false, false},
      {{"--flat", "--width", "10", "--help"}, Action::kHelp, false, 10, 0, false, false},
      {{"-h", "--version"}, Action::kHelp, true, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const char* a : c.args) label += std::string(a) + " ";
    SCOPED_TRACE(label);
    CommandLine cl = Parse(c.args);
    EXPECT_EQ(cl.action, c.action);
    EXPECT_EQ(cl.vr, c.vr);
    EXPECT_EQ(cl.width, c.width);
    EXPECT_EQ(cl.height, c.height);
    EXPECT_EQ(cl.fullscreen, c.fullscreen);
    EXPECT_EQ(cl.headless, c.headless);
    // The mode must also reach the app config, where vr and vr_required both follow it; rows that
    // end in another action leave these two unchecked.
    if (c.action == Action::kRun) {
      EXPECT_EQ(cl.app.vr, c.vr);
      EXPECT_EQ(cl.app.vr_required, c.vr);
    }
  }
}

TEST(CommandLineTest, TextOptionsTravelInAppConfig) {
  // Values arrive as typed: the stride stays the text "2" and the frame range "1-9" is not
  // interpreted here. Of two --game options the later one stands, hence "other".
  CommandLine cl = Parse({"--profile", "p.txt", "--replay", "r.drevreplay", "--replay-dump", "d",
                          "--replay-frames", "1-9", "--replay-stride", "2", "--replay-camera",
                          "cam", "--game", "drev", "--game", "other"});
  EXPECT_EQ(cl.app.profile_path, "p.txt");
  EXPECT_EQ(cl.app.replay_path, "r.drevreplay");
  EXPECT_EQ(cl.app.replay_dump, "d");
  EXPECT_EQ(cl.app.replay_frames, "1-9");
  EXPECT_EQ(cl.app.replay_stride, "2");
  EXPECT_EQ(cl.app.replay_camera, "cam");
  EXPECT_EQ(cl.app.game_id, "other");

  // An option that was not given leaves its field testing false, which keeps it distinct from one
  // given with a value.
  CommandLine none = Parse({});
  EXPECT_FALSE(none.app.profile_path || none.app.replay_path || none.app.game_id ||
               none.app.replay_dump || none.app.replay_frames || none.app.replay_stride ||
               none.app.replay_camera);
}

// A mistyped command line stops with what is wrong, before anything starts.
TEST(CommandLineTest, MistakesEndParsingWithTheirMessage) {
  struct Case {
    std::vector<const char*> args;
    // The whole message, quoting the offending argument as typed. The first mistake is the one
    // reported: "-help --help" complains about -help and never reaches the help action. A size
    // must be a number from end to end, so "12abc" is refused instead of being read as 12, and
    // 99999999999, too large for a 32-bit int, is refused as well.
    const char* error;
  } cases[] = {
      {{"--banana"}, "unknown option '--banana'"},
      {{"--flat", "x"}, "unknown option 'x'"},
      {{"--HELP"}, "unknown option '--HELP'"},  // exact and case-sensitive
      {{"-help", "--help"}, "unknown option '-help'"},
      {{"--profile"}, "option '--profile' needs a value"},
      {{"--width", "800", "--width"}, "option '--width' needs a value"},
      {{"--width", "abc"}, "option '--width' needs a whole number of pixels (0 for automatic), not 'abc'"},
      {{"--height", "-5"}, "option '--height' needs a whole number of pixels (0 for automatic), not '-5'"},
      {{"--width", "12abc"}, "option '--width' needs a whole number of pixels (0 for automatic), not '12abc'"},
      {{"--width", ""}, "option '--width' needs a whole number of pixels (0 for automatic), not ''"},
      {{"--width", "99999999999"},
       "option '--width' needs a whole number of pixels (0 for automatic), not '99999999999'"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const char* a : c.args) label += std::string(a) + " ";
    SCOPED_TRACE(label);
    CommandLine cl = Parse(c.args);
    EXPECT_EQ(cl.action, Action::kUsageError);
    EXPECT_EQ(cl.error, c.error);
  }
  // The usage error text is the program name, the message, a newline and then the complete help.
  EXPECT_EQ(UsageErrorText("unknown option 'x'"), "vorlen-drev-vr: unknown option 'x'\n" + HelpText());
}

// Both texts are compared character by character, so a new option or a reworded help line has to
// be changed here too.
TEST(CommandLineTest, OutputTexts) {
  EXPECT_EQ(VersionText(), "VorLen DREV v0.1.0\n");
  EXPECT_EQ(HelpText(),
            "Usage: vorlen-drev [--fullscreen] [--vr] [--flat] [--headless] [--width N] "
            "[--height N] [--profile <path>] [--replay <file.drevreplay>] [--game <id>] "
            "[--version]\n"
            "  --game <id>   the game this binary links: drev\n"
            "  --flat | --vr                 on the monitor, or in the headset (the default)\n"
            "  --fullscreen                  a full-screen window\n"
            "  --width N, --height N         window size in pixels (0: automatic)\n"
            "  --headless                    no window: print the version line and end\n"
            "  --profile <path>              a game profile file instead of the built-in one\n"
            "  --replay <file.drevreplay>    play a recording instead of the game\n"
            "  --replay-dump <folder>        with --replay: write the chosen frames as PNG files and end\n"
            "  --replay-frames <first:last>  with --replay-dump: the frames to write\n"
            "  --replay-stride N             with --replay-dump: every Nth frame\n"
            "  --replay-camera \"x,y,z[,pitchDeg,yawDeg]\"  with --replay-dump: a fixed camera\n"
            "  --selftest                    quick checks of the log, settings, clocks and OpenGL\n"
            "  --version                     the program's name and version\n"
            "  --help, -h                    this text\n");
}

}  // namespace
}  // namespace drev::engine
