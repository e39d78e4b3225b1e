// The program on the demo mission, played by scripted input: the player takes the pistol and
// fires three shots at the pillar ahead without moving. Each shot reaches the client as its
// weapon effect (id 6), which ejects a shell, draws a tracer and marks the pillar, with the
// impact's sparks, grit, plaster debris and light; on a monitor the player's own shot has no
// muzzle flash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

// As the walking test's script (tests/game/drev/client/player_input_program_test.cpp): four
// presses of the next-weapon key (#55) go round the kit back to the pistol; then three
// presses of the button, each held ten frames, a second apart; the marks stay six seconds.
constexpr const char* kScript =
    "600 key down #55\n"
    "+5 key up #55\n"
    "+30 key down #55\n"
    "+5 key up #55\n"
    "+30 key down #55\n"
    "+5 key up #55\n"
    "+30 key down #55\n"
    "+5 key up #55\n"
    "+120 button down left\n"
    "+10 button up left\n"
    "+60 button down left\n"
    "+10 button up left\n"
    "+60 button down left\n"
    "+10 button up left\n"
    "+150 quit\n";

ChildResult FireAtThePillar(const std::string& folder) {
  const std::string demo = folder + "/demo";
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
  if (made.exit_code != 0) return made;
  const std::string script = folder + "/input.txt";
  std::ofstream(script) << kScript;
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},  {"ALSOFT_DRIVERS", "null"},
                     {"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_AUTOSTART", "1"},
                     {"VORLEN_MSG_TRACE", "1"},       {"VORLEN_CINE_TRACE", "1"},
                     {"VORLEN_DUMP_FRAMES", "1"},     {"VORLEN_DUMP_INTERVAL", "0.25"},
                     {"VORLEN_DUMP_INWORLD", "1"},    {"VORLEN_DUMP_DIR", dumps},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS"};
  options.stop_after_seconds = 240;
  return RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
}

TEST(WeaponEffectsProcessTest, FlatEachShotShowsItsShellTracerMarkAndImpact) {
  TempDir dir;
  const ChildResult r = FireAtThePillar(dir.path().string());
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  ASSERT_NE(log.find("[F178] WeaponModel::Create weapon=0 ammo=0 clip="), std::string::npos) << log;

  // Every shot the server sends comes back as the weapon effect with all its parts.
  std::vector<size_t> shots;
  for (size_t at = log.find("[weaponfx-send] weapon=0 ammo=0 surf=7 "); at != std::string::npos;
       at = log.find("[weaponfx-send] weapon=0 ammo=0 surf=7 ", at + 1))
    shots.push_back(at);
  ASSERT_GE(shots.size(), 3u) << log;
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE("shot " + std::to_string(i));
    const size_t end = i + 1 < shots.size() ? shots[i + 1] : log.size();
    const size_t made = FindInOrder(log, {"[sfx] id=6 obj=", "[weaponfx] weapon='DemoPistol' ", "[weaponfx] made shell=0x"},
                                    shots[i]);
    ASSERT_LT(made, end) << log.substr(shots[i], 4000);
    const std::string line = log.substr(made, log.find('\n', made) - made);
    // On a monitor the player's own shot shows no muzzle flash; the rest is there.
    EXPECT_NE(line.find(" flash=(nil) mark=0x"), std::string::npos) << line;
    EXPECT_NE(line.find(" tracer=0x"), std::string::npos) << line;
    const size_t impact = FindInOrder(log,
                                      {"[impactfx] 'DemoImpact' ", "[impactfx] debris[0] id=0 -> 0x",
                                       "[scalefx] 'DemoSpark' ", "[impactfx] scalefx[0] 'DemoSpark' file='Sprites\\Spark.spr' -> 0x",
                                       "[impactfx] pshower[0] 'DemoGrit' -> 0x", "[impactfx] dlight[0] 'DemoImpactLight' -> 0x",
                                       "[impactsnd] surf=7 -> 'Snd\\Plaster"},
                                      made);
    EXPECT_LT(impact, end);
  }
  EXPECT_EQ(log.find("[sfx] id 6 not routed"), std::string::npos);
}

}  // namespace
}  // namespace drev::test
