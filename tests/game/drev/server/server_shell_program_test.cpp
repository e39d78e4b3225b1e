// The program with the game's server shell: a game boot of the demo data whose client shell
// starts the demo mission starts the local game through the engine client, the server shell
// loads the room and the player enters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/base/child_process.h"
#include "support/demo/interface_dumps.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"

namespace drev::test {
namespace {

TEST(ServerShellProcessTest, AGameBootStartsTheLocalGameInTheDemoRoom) {
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string());
  ASSERT_EQ(made.exit_code, 0) << made.err;

  ChildOptions options;
  options.working_dir = dir.path().string();
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"SDL_VIDEODRIVER", "offscreen"},
                     {"ASAN_OPTIONS", "detect_leaks=0"}, {"ALSOFT_DRIVERS", "null"},
                     {"VORLEN_AUTOSTART", "1"}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES"};
  // The client steps run on the clock: the run ends once the room is up.
  options.stop_when_output_has = {"[server] level 'demo_room' loaded"};
  options.stop_after_seconds = 100 * kTimeScale;
  ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options,
                           dir.path().string());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const char* in_order[] = {"GameClientShell created",
                            "[server] game server shell created",
                            "EngineClient::StartGame: local server up",
                            "[f449-loadgame] server received MID_LOAD_GAME",
                            "[server] loading world 'demo_room'",
                            "OnClientEnterWorld",
                            "EngineClient::EnterWorld: player entered the world",
                            "[server] level 'demo_room' loaded",
                            "[server] game server shell ended"};
  size_t last = 0;
  for (const char* line : in_order) {
    const size_t pos = r.out.find(line, last);
    ASSERT_NE(pos, std::string::npos) << line << "\n" << r.out;
    last = pos;
  }
  // The demo data carries every attribute file the shared holder and both shells read.
  EXPECT_NE(r.out.find("[game-data] attribute data loaded"), std::string::npos) << r.out;
  for (const char* fault : {"couldn't open file", "Couldn't initialize", "CGlobalServerMgr::Init() FAILED", " names no "})
    EXPECT_EQ((r.out + r.err).find(fault), std::string::npos) << fault << "\n" << r.out << r.err;
  // The dialogue window the shell closes and opens around the world load and the player
  // object are there: the shell makes the player and respawns it at the start point.
  EXPECT_EQ(r.err.find("the dialogue window is not available"), std::string::npos) << r.err;
  EXPECT_EQ((r.out + r.err).find("the player object (class CPlayerObj) is not available"), std::string::npos);
  EXPECT_NE((r.out + r.err).find("[player] spawned at"), std::string::npos) << r.out << r.err;
}

// A world switch to a world that does not exist: the level that did load gets its loaded
// step (and its first update after it, here its time of day) before the shell switches
// away, the switch is tried once, and the world that failed is never reported as loaded.
// The room went with the failed load and no level is left to run: the player is told and
// is back in the menus, not on a loading screen for good (the frame dumps show the main
// menu's page with the notice under it).
TEST(ServerShellProcessTest, AFailedWorldSwitchIsNeverReportedAsLoadedAndEndsInTheMenus) {
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string dumps = (dir.path() / "dumps").string();
  std::filesystem::create_directories(dumps);

  ChildOptions options;
  options.working_dir = dir.path().string();
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"SDL_VIDEODRIVER", "offscreen"},
                     {"ASAN_OPTIONS", "detect_leaks=0"},
                     {"VORLEN_AUTOSTART", "1"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"VORLEN_GAME_CONVARS", "SwitchWorld=nosuchworld;ShowTime=1"},
                     {"VORLEN_DUMP_FRAMES", "1"},
                     {"VORLEN_DUMP_INTERVAL", "0.5"},
                     {"VORLEN_DUMP_DIR", dumps}};
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES"};
  const std::string menus = "back to the menus";
  // Two dumps after the menus came back: the second is drawn in full.
  options.stop_when = [&](const std::string& out) {
    const size_t at = out.find(menus);
    return at != std::string::npos && DumpsBetween(out, at, std::string::npos).size() >= 2;
  };
  options.stop_after_seconds = 100 * kTimeScale;
  ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options,
                           dir.path().string());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  auto count = [](const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  const size_t back = FindInOrder(r.out, {"[server] loading world 'demo_room'", "[server] level 'demo_room' loaded",
                                          "TOD: 12.00, Color: ", "[server] switching to world 'nosuchworld'",
                                          "EngineServer::LoadWorld: failed to load WORLDS/nosuchworld.dat",
                                          "[f449-load] the server could not load the world", menus,
                                          "[menu] folder 0 -> 1", "[server] game server shell ended"});
  ASSERT_NE(back, std::string::npos);
  EXPECT_EQ(count(r.out, "[server] level 'demo_room' loaded"), 1) << r.out;
  EXPECT_EQ(count(r.out, "[server] switching to world"), 1) << r.out;
  EXPECT_EQ(count(r.out, "EngineServer::LoadWorld: failed to load WORLDS/nosuchworld.dat"), 1) << r.out;
  EXPECT_EQ(count(r.out, "[server] level 'nosuchworld' loaded"), 0) << r.out;
  EXPECT_EQ(count(r.out, "[server] loading world 'nosuchworld'"), 0) << r.out;

  const std::vector<std::string> shown = DumpsBetween(r.out, r.out.find(menus), std::string::npos);
  ASSERT_GE(shown.size(), 2u) << r.out;
  RgbaImage image;
  ASSERT_TRUE(ReadPngFile(shown.back(), &image)) << shown.back();
  const MenuColours page = CountMenuColours(image, 0, 60, 640, 380);
  EXPECT_GT(page.background, page.total / 2) << "the main menu's page, " << shown.back();
  EXPECT_GT(CountMenuColours(image, 100, 126, 400, 150).white, 50) << "its selected item";
  // The notice's colour (0xff8c50) in the band above the page's foot.
  const Letterbox box = Fit(image);
  int notice = 0;
  for (int y = box.top + static_cast<int>(385 * box.scale); y < box.top + static_cast<int>(420 * box.scale); ++y)
    for (int x = box.left; x < box.left + static_cast<int>(640 * box.scale) && x < image.width; ++x) {
      const DumpRgb p = At(image, x, y);
      notice += p.r >= 235 && std::abs(p.g - 0x8c) <= 24 && std::abs(p.b - 0x50) <= 24;
    }
  EXPECT_GT(notice, 200) << "the notice under the menu, " << shown.back();
}

}  // namespace
}  // namespace drev::test
