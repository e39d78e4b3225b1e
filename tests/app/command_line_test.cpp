#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace drev::engine {
namespace {

using Action = CommandLine::Action;

CommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vorlen-drev-vr");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLineTest, FlagsSizesAndActions) {
  struct Case {
    std::vector<const char*> args;
    Action action;
    bool vr;
    int width, height;
    bool fullscreen, headless;
  } cases[] = {
      {{}, Action::kRun, true, 2560, 1440, false, false},
      {{"--flat"}, Action::kRun, false, 1280, 720, false, false},
      {{"--flat", "--vr"}, Action::kRun, true, 2560, 1440, false, false},
      {{"--vr", "--flat"}, Action::kRun, false, 1280, 720, false, false},
      {{"--width", "800"}, Action::kRun, true, 800, 1440, false, false},
      {{"--width"}, Action::kRun, true, 2560, 1440, false, false},  // last: ignored
      {{"--width", "0"}, Action::kRun, true, 2560, 1440, false, false},
      {{"--width", "-5", "--flat"}, Action::kRun, false, 1280, 720, false, false},
      {{"--width", "12abc", "--height", "abc"}, Action::kRun, true, 12, 1440, false, false},
      {{"--width", "+640", "--height", "480", "--flat"}, Action::kRun, false, 640, 480, false, false},
      {{"--width", "800", "--width", "900"}, Action::kRun, true, 900, 1440, false, false},
      {{"--width", "800", "--width"}, Action::kRun, true, 800, 1440, false, false},
      {{"--fullscreen", "--headless"}, Action::kRun, true, 2560, 1440, true, true},
      {{"--width", "--flat"}, Action::kRun, true, 2560, 1440, false, false},  // value taken
      {{"--HELP", "---help", "-help", "-H", "--Flat", "x"}, Action::kRun, true, 2560, 1440, false, false},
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
    if (c.action == Action::kRun) {
      EXPECT_EQ(cl.app.vr, c.vr);
      EXPECT_EQ(cl.app.vr_required, c.vr);
    }
  }
}

TEST(CommandLineTest, TextOptionsTravelInAppConfig) {
  CommandLine cl = Parse({"--profile", "p.txt", "--replay", "r.drevreplay", "--replay-dump", "d",
                          "--replay-frames", "1-9", "--replay-stride", "2", "--replay-camera",
                          "cam", "--game", "drev", "--game", "other", "--profile"});
  EXPECT_EQ(cl.app.profile_path, "p.txt");  // a trailing --profile keeps the earlier value
  EXPECT_EQ(cl.app.replay_path, "r.drevreplay");
  EXPECT_EQ(cl.app.replay_dump, "d");
  EXPECT_EQ(cl.app.replay_frames, "1-9");
  EXPECT_EQ(cl.app.replay_stride, "2");
  EXPECT_EQ(cl.app.replay_camera, "cam");
  EXPECT_EQ(cl.app.game_id, "other");

  CommandLine none = Parse({});
  EXPECT_FALSE(none.app.profile_path || none.app.replay_path || none.app.game_id ||
               none.app.replay_dump || none.app.replay_frames || none.app.replay_stride ||
               none.app.replay_camera);
}

TEST(CommandLineTest, OutputTexts) {
  EXPECT_EQ(VersionText(), "VorLen DREV v0.1.0\n");
  EXPECT_EQ(HelpText(),
            "Usage: vorlen-drev [--fullscreen] [--vr] [--flat] [--headless] [--width N] "
            "[--height N] [--profile <path>] [--replay <file.drevreplay>] [--game <id>] "
            "[--version]\n"
            "  --game <id>   the game this binary links: drev\n");
}

}  // namespace
}  // namespace drev::engine
