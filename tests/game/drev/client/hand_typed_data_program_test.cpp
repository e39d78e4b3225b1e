// The program reading attribute files typed by hand rather than made by the test writers:
// a folder mounted above the demo archive holds its own "Attributes\Missions.txt" (the two
// levels in the other order), "Attributes\PropTypes.txt" (the crate's kind after a decoy, in
// lower case, followed by a second record of the same name that must never be taken) and
// "Attributes\ClientButes.txt", written with carriage returns, tabs, comments of both kinds,
// a repeated tag and a value with a parenthesised prefix. The mission starts in the annex and
// advances to the room, where the crate stands with the model its record names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"

namespace drev::test {
namespace {

namespace fs = std::filesystem;

std::string MissionsText() {
  return Crlf({
      "// Missions of the hand-typed campaign",
      "[MissionRating]",
      "\tSuccessPoints\t=\t3",
      "",
      "[Mission0]",
      "NameId = 7 /* the mission's title */",
      "Photo = \"Interface\\Photos\\Lantern.pcx\"   // a // inside the quotes above would stay",
      "DefaultWeapons = \"DemoPistol\"",
      "Level0 = \"Worlds\\DemoAnnex\"",
      "/* the room comes second in this campaign,",
      "   the reverse of the demo's own order */",
      "Level1=\"Worlds\\demo_room\"",
      "[Mission0]",
      "AllowedAmmo = \"DemoRounds\"",
  });
}

std::string PropTypesText() {
  return Crlf({
      "/* Prop kinds typed by hand */",
      "[PropType0]",
      "Type = \"Lantern\"",
      "Filename = \"Props\\Models\\NoLantern.abc\"",
      "Skin = \"\"",
      "HitPoints = 3",
      "",
      "[PropType1]",
      "  Type     = \"democrate\"      // found ignoring case",
      "  Filename = \"Props\\Models\\DemoCrate.abc\"",
      "  Skin     = \"Props\\Skins\\DemoCrate.dtx\"",
      "  TouchSound = \"\"",
      "  DebrisType = \"Plaster\"",
      "  Scale = <1.0, 1.0, 1.0>",
      "  ObjectColor = <255, 255, 255>",
      "  Alpha = 1",
      "  Visible = 1",
      "  Solid = 1",
      "  Shadow = 0",
      "  Gravity = 0",
      "  MoveToFloor = 1",
      "  DetailTexture = 0",
      "  Chrome = 0",
      "  Chromakey = 0",
      "  Additive = 0",
      "  Multiply = 0",
      "  RayHit = 1",
      "  TouchSoundRadius = 300",
      "  HitPoints = (hp) 12",
      "",
      "// The same kind again: the first record in the file is the one taken.",
      "[PropType2]",
      "Type = \"DemoCrate\"",
      "Filename = \"Props\\Models\\NoCrate.abc\"",
      "Visible = 1",
  });
}

std::string ClientButesText() {
  return Crlf({
      "[SpecialFX]",
      "FireTex = \"SFX\\Lantern\\Flame.dtx\"",
      "FireSnd = \"Snd\\Lantern.wav\"",
      "[Weather]",
      "RainVelNormal = 640 // units a second",
  });
}

TEST(HandTypedDataProgramTest, TheProgramPlaysAHandTypedCampaign) {
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  const ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string());
  ASSERT_EQ(made.exit_code, 0) << made.err;

  // The typed files in a folder of their own, mounted above the archive.
  const fs::path typed = fs::path(demo) / "typed" / "Attributes";
  fs::create_directories(typed);
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"Missions.txt", MissionsText()},
                                   {"PropTypes.txt", PropTypesText()},
                                   {"ClientButes.txt", ClientButesText()}}) {
    std::ofstream(typed / name, std::ios::binary) << text;
  }
  std::string profile = ReadWholeFile(demo + "/demo_mission.profile");
  ASSERT_FALSE(profile.empty());
  profile += "\nmount_dir = typed @ 50\n";
  const std::string profile_path = demo + "/typed.profile";
  std::ofstream(profile_path, std::ios::binary) << profile;

  const std::string dumps = (dir.path() / "dumps").string();
  fs::create_directories(dumps);
  // A dump every half second: a run has at most 80, and at a quarter second the annex, the
  // room's loading hold and its opening took more than half of them on a loaded machine
  // before the frames of play that show the crate.
  ChildOptions options;
  options.working_dir = dir.path().string();
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},      {"ASAN_OPTIONS", "detect_leaks=0"},
                     {"ALSOFT_DRIVERS", "null"},          {"SDL_VIDEODRIVER", "offscreen"},
                     {"VORLEN_AUTOSTART", "1"},           {"VORLEN_AUTOADVANCE", "2"},
                     {"VORLEN_DUMP_FRAMES", "1"},         {"VORLEN_DUMP_INTERVAL", std::to_string(0.5 * kTimeScale)},
                     {"VORLEN_DUMP_INWORLD", "1"},        {"VORLEN_DUMP_DIR", dumps}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOLOAD",
                       "VORLEN_AUTOSAVE", "VORLEN_AUTORESTART", "VORLEN_GAME_CONVARS", "VORLEN_AUTOCOMMAND"};
  options.merge_streams = true;
  options.stop_when_output_has = {"[server] level 'demo_room' loaded", "[gstate] 2 -> 1"};
  options.stop_delay_seconds = 3 * kTimeScale;
  options.stop_after_seconds = 100 * kTimeScale;
  const ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--width", "480", "--height", "270", "--profile", profile_path},
                                 options, dir.path().string());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string& log = r.out;

  // The typed campaign: the annex first, then the room.
  const size_t annex = FindInOrder(log, {"GameClientShell created",
                                         "[f449-load] loading 'Worlds\\DemoAnnex' (mission=0 level=0)",
                                         "[server] loading world 'DemoAnnex'", "[gstate] 2 -> 1"});
  const size_t room = FindInOrder(
      log, {"[f449-advance] mission=0 level=0 numLevels=2", "[f449-load] loading 'Worlds\\demo_room' (mission=0 level=1)",
            "[server] loading world 'demo_room'"},
      annex);
  for (const char* fault : {"Couldn't initialize", "couldn't start mission", "back to the menus", "ERROR"})
    EXPECT_EQ(log.find(fault), std::string::npos) << fault;

  // The crate's model comes only from its record: its wood shows in the room's frames.
  int most = 0;
  const std::string mark = "Dumped frame \xE2\x86\x92 ";
  if (room != std::string::npos) {
    for (size_t at = log.find(mark, room); at != std::string::npos; at = log.find(mark, at + 1)) {
      const size_t start = at + mark.size();
      most = std::max(most, CrateWoodPixels(log.substr(start, log.find('\n', start) - start)));
    }
  }
  EXPECT_GT(most, 100) << "the crate's pixels in the room\n" << log;
}

}  // namespace
}  // namespace drev::test
