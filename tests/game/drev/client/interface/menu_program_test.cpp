// The demo mission started through the menus by scripted input (the preloaded scripted-input
// library), flat and in the simulated headset: main menu, single player, the mission, its
// difficulty, briefing and objectives, the weapon and gear choices, the inventory and the
// start; then a save into the first free slot from the in-game menus, and a second run that
// loads it. Frame dumps show the main menu and the inventory page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/interface_dumps.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#include "support/tools/http_test_server.h"
#if DREV_MENU_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

#if DREV_MENU_PROGRAM_VR
constexpr bool kHeadset = true;
#else
constexpr bool kHeadset = false;
#endif

// A script of key presses that follows the program's log: a key in the splash opens the main
// menu (F2 means nothing to the menus), and once the log shows it each entry is a key name
// pressed for two frames `gap` frames after the line before, "+n" making the next gap n
// frames, or "wait <text>" ("wait/<frames> <text>" for another limit) holding the script until
// the log shows the text; with `quit` the program is asked to quit 60 frames after the last.
std::string KeyScript(const std::vector<std::string>& keys, int gap, bool quit) {
  std::ostringstream out;
  out << "0 key down F2\n+1 key up F2\n+0 wait [menu] folder 0 -> 1\n";
  int next = gap;
  for (const std::string& key : keys) {
    if (key[0] == '+') {
      next = std::atoi(key.c_str() + 1);
    } else if (key.rfind("wait", 0) == 0) {
      out << "+0 " << key << "\n";
    } else {
      out << "+" << next << " key down " << key << "\n+2 key up " << key << "\n";
      next = gap;
    }
  }
  if (quit) out << "+60 quit\n";
  return out.str();
}

// Each run keeps its output in a scratch folder of its own (`run`), so a second run never
// sees the first one's. The script is handed to the scripted-input library block by block as
// the log shows what its waits hold for; the run ends once the log holds `until` in order (and,
// with `dumps`, where the flat view is dumped every second, `stop_when` given the log so far
// holds), or as soon as a wait passed its limit (a failure naming the script's line).
ChildResult RunMenus(const std::string& folder, const std::string& run, const std::string& script,
                     std::vector<std::string> until, bool dumps,
                     const std::vector<std::pair<std::string, std::string>>& env = {},
                     std::function<bool(const std::string&)> stop_when = {}) {
  const std::string scratch = folder + "/" + run;
  std::filesystem::create_directories(scratch);
  const std::string demo = folder + "/demo";
  if (!std::filesystem::exists(demo)) {
    ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
    if (made.exit_code != 0) return made;
  }
  const std::string path = scratch + "/input.txt";
  siminput::ScriptFeed feed(script, path);
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"}, {"VORLEN_MSG_TRACE", "1"},
                     {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", path},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  if (kHeadset) options.set_env.push_back({"SIMXR_NO_SLEEP", "1"});
  else options.set_env.push_back({"SDL_VIDEODRIVER", "offscreen"});
  if (dumps) {
    std::filesystem::create_directories(folder + "/dumps");
    options.set_env.insert(options.set_env.end(), {{"VORLEN_DUMP_FRAMES", "1"},
                                                   {"VORLEN_DUMP_INTERVAL", "1"},
                                                   {"VORLEN_DUMP_DIR", folder + "/dumps"}});
  }
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOSTART",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_AUTORESTART",
                       "VORLEN_AUTOWALK", "VORLEN_GAME_CONVARS", "VORLEN_SKIP_INTRO", "VORLEN_DBG_FOLDER",
                       "VORLEN_AUTOCOMMAND", "VORLEN_DUMP_INWORLD"};
  options.stop_when = [&](const std::string& out) {
    if (!feed.Poll(out)) return true;
    size_t at = 0;
    for (const std::string& text : until) {
      if ((at = out.find(text, at)) == std::string::npos) return false;
      at += text.size();
    }
    return !stop_when || stop_when(out);
  };
  options.stop_delay_seconds = 0.5 * kTimeScale;
  options.stop_after_seconds = 180 * kTimeScale;
  // The window is small in the headset too, where no check reads it: at the default for a
  // headset run (2560x1440) the software rasteriser spent nearly three times as long over each
  // frame of the menus, whose frames the main thread draws.
  const ChildResult r = RunChild(DREV_PROGRAM, {kHeadset ? "--vr" : "--flat", "--width", "640", "--height", "480",
                                                "--profile", demo + "/demo_mission.profile"},
                                 options, scratch);
  EXPECT_TRUE(feed.Failure().empty()) << run << ": " << feed.Failure() << "\n"
                                      << r.out.substr(r.out.size() > 12000 ? r.out.size() - 12000 : 0);
  return r;
}

#if DREV_MENU_PROGRAM_VR
// An eye image the simulated runtime wrote (binary PPM) with its counts of the menu colours.
// The page shows on a curved panel: its background (the demo's slate 150, 162, 184, which the
// panel shows as about 127, 137, 155) bounds it; inside the middle of the panel the items
// show light (the selected one: well above the background, as few of its smooth strokes are
// pure white at this size) and dark (the smooth glyphs' cores).
struct EyeImage {
  int width = 0, height = 0;
  int background = 0, light = 0, black = 0;
};
EyeImage ReadEyeImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EyeImage e;
  int max = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &e.width, &e.height, &max, &consumed) != 3 || e.width <= 0 ||
      e.height <= 0 || e.width > 8192 || e.height > 8192)
    return {};
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (bytes.size() < start + static_cast<size_t>(e.width) * e.height * 3) return {};
  const auto* pixels = reinterpret_cast<const uint8_t*>(bytes.data()) + start;
  const auto at = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * e.width + x) * 3; };
  int left = e.width, right = -1, top = e.height, bottom = -1;
  for (int y = 0; y < e.height; ++y)
    for (int x = 0; x < e.width; ++x) {
      const uint8_t* p = at(x, y);
      if (std::abs(p[0] - 127) <= 12 && std::abs(p[1] - 137) <= 12 && std::abs(p[2] - 155) <= 12) {
        ++e.background;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  if (right < left) return e;
  const int w = right - left, h = bottom - top;
  for (int y = top + h / 4; y < top + h * 2 / 3; ++y)
    for (int x = left + w / 4; x < left + w * 3 / 5; ++x) {
      const uint8_t* p = at(x, y);
      if (p[0] >= 180 && p[1] >= 180 && p[2] >= 180) ++e.light;
      else if (p[0] <= 48 && p[1] <= 48 && p[2] <= 48) ++e.black;
    }
  return e;
}
#endif

// Whether the log holds `marks` one after another and, after the last, two frame dumps: the
// second at least the dump interval after the page showed, so the page is drawn in full.
bool TwoDumpsAfter(const std::string& log, const std::vector<std::string>& marks) {
  size_t at = 0;
  for (const std::string& mark : marks) {
    at = log.find(mark, at);
    if (at == std::string::npos) return false;
    at += mark.size();
  }
  return DumpsBetween(log, at, std::string::npos).size() >= 2;
}

// The last readable dump between two places of the log.
bool LastDump(const std::string& log, size_t from, size_t to, RgbaImage* image) {
  const std::vector<std::string> files = DumpsBetween(log, from, to);
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    if (ReadPngFile(*it, image)) return true;
  return false;
}

const std::vector<std::string> kNewMission = {
    "Return", "wait [menu] folder 1 -> 2",                   // main menu: single player
    "Return", "wait [menu] folder 2 -> 16",                  // single player: new game
    "Return", "wait [menu] folder 16 -> 13",                 // mission list: 1.
    "Down", "Down", "Return", "wait [menu] folder 13 -> 43",  // difficulty 2
    "Return", "wait [menu] folder 43 -> 23",                 // briefing: on to the objectives
    "Down", "Return", "wait [menu] folder 23 -> 14",         // objectives: select the loadout
    "Left", "Up", "Return", "wait [menu] folder 14 -> 20",   // weapons: up from the first row wraps to continue
    "Return", "Left", "Up", "Return", "wait [menu] folder 20 -> 17",  // gear: pick the one item, continue
    "+30", "Return"};  // inventory: start, a while after it shows
// The keys up to the inventory page, without its start.
const std::vector<std::string> kToTheInventory(kNewMission.begin(), kNewMission.end() - 2);

TEST(MenuProgramTest, ANewMissionThroughTheMenusThenASaveAndItsLoad) {
#if DREV_MENU_PROGRAM_VR
  SimXrEnvironment env;
#endif
  TempDir dir;
  const std::string folder = dir.path().string();
  // The player's settings count no mission unlocked: the mission list still offers the
  // first, and starting its world raises the count to 1 in "autoexec.cfg".
  std::ofstream(dir.path() / "autoexec.cfg") << "MissionsUnlocked \"0\"\n";
  // Flat, the frame dumps show the pages (in the headset the eye images do, below): each
  // run holds its page until two frames of it were dumped.
  if (!kHeadset) {
    // The main menu: the page's background, the selected item white, the others black, the
    // resume item grey (nothing to resume yet).
    const std::vector<std::string> menuMarks = {"[gstate] 3 -> 7", "[menu] folder 0 -> 1"};
    ChildResult shown = RunMenus(folder, "menu", "0 key down F2\n+1 key up F2\n", menuMarks, true, {},
                                 [&](const std::string& out) { return TwoDumpsAfter(out, menuMarks); });
    RgbaImage image;
    ASSERT_TRUE(LastDump(shown.out, FindInOrder(shown.out, menuMarks), std::string::npos, &image)) << shown.out;
    const MenuColours page = CountMenuColours(image, 0, 60, 640, 400);
    EXPECT_GT(page.background, page.total / 2);
    EXPECT_GT(CountMenuColours(image, 100, 126, 400, 150).white, 50) << "the selected item";
    EXPECT_GT(CountMenuColours(image, 100, 190, 400, 280).black, 100) << "the other items";
    EXPECT_GT(CountMenuColours(image, 100, 158, 400, 182).grey, 30) << "the disabled resume item";
    // The inventory: its white title, the carried rows in black, the back arrow at the layout's
    // "ArrowBackPos" (16, 448).
    const std::vector<std::string> inventoryMarks = {"[menu] folder 14 -> 20", "[menu] folder 20 -> 17"};
    shown = RunMenus(folder, "inventory", KeyScript(kToTheInventory, 12, false), inventoryMarks, true, {},
                     [&](const std::string& out) { return TwoDumpsAfter(out, inventoryMarks); });
    ASSERT_TRUE(LastDump(shown.out, FindInOrder(shown.out, inventoryMarks), std::string::npos, &image)) << shown.out;
    EXPECT_GT(CountMenuColours(image, 200, 34, 440, 62).white, 30) << "the title";
    EXPECT_GT(CountMenuColours(image, 100, 100, 330, 380).black, 60) << "the inventory rows";
    const MenuColours arrow = CountMenuColours(image, 16, 448, 32, 464);
    EXPECT_GT(arrow.grey + arrow.white, arrow.total / 2) << "the back arrow";
  }

  std::vector<std::string> keys;
  keys.insert(keys.end(), kNewMission.begin(), kNewMission.end());
  // In play: ESC closes the room's decision window, then opens the main menu; single player,
  // save, the free row.
  for (const char* key : {"wait/6000 [gstate] 2 -> 1", "+60", "Escape", "+100", "Escape", "wait [gstate] 1 -> 7",
                          "Return", "wait [menu] folder 1 -> 2", "Down", "Down", "Return", "wait [menu] folder 2 -> 25",
                          "Down", "Return", "wait [gstate] 7 -> 1"})
    keys.push_back(key);
  ChildResult r = RunMenus(folder, "first", KeyScript(keys, 12, true),
                           {"[gstate] 2 -> 1", "[menu] folder 2 -> 25", "Slot01.sav", "[siminput] frame ", " quit"},
                           false);
  std::string log = r.out;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  const size_t menu = FindInOrder(log, {"[gstate] 3 -> 7", "[menu] folder 0 -> 1"});
  const size_t single = FindInOrder(log, {"[menu] folder 1 -> 2"}, menu);
  const size_t inventory = FindInOrder(log, {"[menu] folder 2 -> 16", "[menu] folder 16 -> 13", "[menu] folder 13 -> 43",
                                             "[menu] folder 43 -> 23", "[menu] folder 23 -> 14", "[menu] folder 14 -> 20",
                                             "[menu] folder 20 -> 17"},
                                       single);
  const size_t started = FindInOrder(log, {"[gstate] 7 -> 2"}, inventory);
  const size_t playing = FindInOrder(log, {"[gstate] 2 -> 1"}, started);
  FindInOrder(log, {"key down Escape", "[gstate] 1 -> 7", "[menu] folder 0 -> 1", "[menu] folder 1 -> 2",
                    "[menu] folder 2 -> 25", "Save/Slot01.sav"},
              playing);
  ASSERT_NE(playing, std::string::npos);
  // The briefing's voice.
  EXPECT_NE(log.find("[menu] briefing voice 'voice\\4002.wav'\n"), std::string::npos) << "the briefing voice";

  // The index names the slot with its world and time; the slot's file exists.
  std::ifstream indexFile(dir.path() / "Save" / "Save1001.ini");
  std::stringstream index;
  index << indexFile.rdbuf();
  EXPECT_TRUE(std::regex_search(index.str(), std::regex(R"(SaveGame01=Worlds\\demo_room\|\|[0-9]{9,})"))) << index.str();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Save" / "Slot01.sav"));

  // A second run loads the slot from the load folder and plays on.
  r = RunMenus(folder, "second",
               KeyScript({"Return", "wait [menu] folder 1 -> 2", "Down", "Return", "wait [menu] folder 2 -> 24", "Down",
                          "Return"},
                         12, false),
               {"[gstate] 7 -> 2", "[gstate] 2 -> 1"}, false);
  log = r.out;
  const size_t loading =
      FindInOrder(log, {"[menu] folder 0 -> 1", "[menu] folder 1 -> 2", "[menu] folder 2 -> 24", "[gstate] 7 -> 2"});
  FindInOrder(log, {"[gstate] 2 -> 1"}, loading);
  FindInOrder(log, {"restore 'Save\\Slot01.sav'"}, loading);
  // The settings were written out again with the raised count.
  std::ifstream configFile(dir.path() / "autoexec.cfg");
  std::stringstream config;
  config << configFile.rdbuf();
  EXPECT_NE(config.str().find("MissionsUnlocked \"1\"\n"), std::string::npos) << config.str();
#if DREV_MENU_PROGRAM_VR
  // The eye images of the last frame, taken on the main menu: the menu page is in front of
  // both eyes, its background colour with the light selected item and the black others.
  const std::string report = folder + "/runtime-report.txt";
  r = RunMenus(folder, "third", "0 key down F2\n+1 key up F2\n+0 wait [menu] folder 0 -> 1\n+60 quit\n",
               {"[menu] folder 0 -> 1", " quit"}, false,
               {{"SIMXR_REPORT", report}, {"SIMXR_CAPTURE", "1"}, {"SIMXR_EYE_WIDTH", "640"}, {"SIMXR_EYE_HEIGHT", "640"}});
  FindInOrder(r.out, {"[menu] folder 0 -> 1", "quit"});
  for (const char* eye : {".eye0.ppm", ".eye1.ppm"}) {
    SCOPED_TRACE(eye);
    const EyeImage image = ReadEyeImage(report + eye);
    ASSERT_GT(image.width, 0);
    EXPECT_GT(image.background, image.width * image.height / 20) << "the page's background";
    EXPECT_GT(image.light, 40) << "the selected item";
    EXPECT_GT(image.black, 100) << "the other items";
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
#endif
}


#if !DREV_MENU_PROGRAM_VR
// "Feedback" against a local report service: the form's on-screen keyboard types two
// letters and "Submit" sends. From the menu the report carries the no-game note; from play
// (the mission started by the automation) the game's save ("feedback.sav"), which the
// index's "Continue" entry names as every save of the game does.
TEST(MenuProgramTest, FeedbackFromTheMenuAndFromPlayReachesTheService) {
  HttpTestServer service({HttpReplyWithStatus(201)});
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(service.port());
  // The demo's page shades cover the whole page, leaving no frame between its bars, so the
  // form takes the whole 640x480 surface: the first key of the keyboard at (114, 343),
  // "Submit" at (432, 423); the pointer starts at (320, 240). The clicks wait for the form to show.
  const std::string clicks =
      "+0 wait [menu] folder 1 -> 52\n"
      "+40 motion -206 103\n+3 button down left\n+3 button up left\n+5 button down left\n+3 button up left\n"
      "+5 motion 318 80\n+3 button down left\n+3 button up left\n";
  // Main menu: down past the disabled resume item, multiplayer and options to "Feedback".
  const std::string fromMenu = "0 key down F2\n+1 key up F2\n+0 wait [menu] folder 0 -> 1\n"
                               "+60 key down Down\n+2 key up Down\n"
                               "+10 key down Down\n+2 key up Down\n+10 key down Down\n+2 key up Down\n"
                               "+10 key down Return\n+2 key up Return\n" +
                               clicks + "+120 quit\n";
  ChildResult r = RunMenus(folder, "menu", fromMenu, {"[menu] folder 1 -> 52", ": quit"}, false,
                           {{"VORLEN_ENDPOINT", endpoint}});
  FindInOrder(r.out, {"[menu] folder 0 -> 1", "[menu] folder 1 -> 52", "button up left", "button up left", "quit"});
  // In play (once the log says so) ESC closes the room's decision window, then opens the main
  // menu, where the resume item is enabled: one more step down.
  const std::string fromPlay = "0 wait/6000 [gstate] 2 -> 1\n+60 key down Escape\n+2 key up Escape\n"
                               "+100 key down Escape\n+2 key up Escape\n+0 wait [gstate] 1 -> 7\n"
                               "+20 key down Down\n+2 key up Down\n+10 key down Down\n+2 key up Down\n"
                               "+10 key down Down\n+2 key up Down\n+10 key down Down\n+2 key up Down\n"
                               "+10 key down Return\n+2 key up Return\n" +
                               clicks + "+120 quit\n";
  r = RunMenus(folder, "play", fromPlay, {"[menu] folder 1 -> 52", ": quit"}, false,
               {{"VORLEN_ENDPOINT", endpoint}, {"VORLEN_AUTOSTART", "1"}});
  FindInOrder(r.out, {"[gstate] 2 -> 1", "[gstate] 1 -> 7", "[menu] folder 1 -> 52", "Save/Feedback.sav", "quit"});

  const std::vector<std::string> requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    EXPECT_NE(request.find("POST /v1/bugs"), std::string::npos);
    EXPECT_NE(request.find("\"platform\":\"linux\""), std::string::npos);
    EXPECT_NE(request.find("filename=\"log.txt\""), std::string::npos);
  }
  EXPECT_NE(requests[0].find("\"description\":\"qq\""), std::string::npos) << requests[0].substr(0, 600);
  EXPECT_NE(requests[0].find("filename=\"no-active-game.txt\""), std::string::npos);
  EXPECT_NE(requests[1].find("filename=\"feedback.sav\""), std::string::npos);
  std::ifstream indexFile(dir.path() / "Save" / "Save1001.ini");
  std::stringstream index;
  index << indexFile.rdbuf();
  EXPECT_NE(index.str().find("Continue"), std::string::npos) << index.str();
  EXPECT_NE(index.str().find("Feedback.sav"), std::string::npos) << index.str();
}

// The spool entries' texts under a folder, oldest id first.
std::vector<std::string> SpooledReports(const std::filesystem::path& folder) {
  std::vector<std::pair<int, std::string>> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    int id = -1;
    if (std::sscanf(it->path().filename().string().c_str(), "vorlen_bug_%d.spool", &id) != 1) continue;
    std::ifstream in(it->path(), std::ios::binary);
    found.emplace_back(id, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> texts;
  for (auto& f : found) texts.push_back(std::move(f.second));
  return texts;
}

// Without a report service the player types the description on the keyboard (a key down,
// its characters, the editing keys; Space types and does not leave the page) and a click
// shorter than a frame submits: the report is kept on disk. A later run with a service
// sends it from the open form.
TEST(MenuProgramTest, FeedbackTypedOnTheKeyboardIsKeptWithoutAServiceAndSentLater) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string open = "0 key down F2\n+1 key up F2\n60 key down Down\n+2 key up Down\n"
                           "+10 key down Down\n+2 key up Down\n+10 key down Down\n+2 key up Down\n"
                           "+10 key down Return\n+2 key up Return\n+0 wait [menu] folder 1 -> 52\n";
  const std::string typed = open +
                            "+20 key down H\n+0 text Hi there\n+1 key up H\n+3 key down Space\n+2 key up Space\n"
                            "+3 key down Backspace\n+2 key up Backspace\n"
                            "+3 key down Left\n+2 key up Left\n+3 key down Left\n+2 key up Left\n+3 text X\n"
                            "+3 key down End\n+2 key up End\n+3 text !\n"
                            "+10 motion 112 183\n+10 button down left\n+0 button up left\n+120 quit\n";
  ChildResult r = RunMenus(folder, "offline", typed, {"[menu] folder 1 -> 52", ": quit"}, false);
  FindInOrder(r.out, {"[menu] folder 1 -> 52", "[bugreport] no report service", "button up left", "quit"});
  EXPECT_EQ(r.out.find("[menu] folder 52 ->"), std::string::npos) << "the typing left the form";
  std::vector<std::string> kept = SpooledReports(dir.path());
  ASSERT_EQ(kept.size(), 1u) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  EXPECT_NE(kept[0].find("\"description\":\"Hi thXer!\""), std::string::npos) << kept[0].substr(0, 400);

  HttpTestServer service({HttpReplyWithStatus(201)});
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(service.port());
  // The first retry is due after 5 s of ticked frames (300 at 60 a second) on the open form.
  r = RunMenus(folder, "online", open + "+420 quit\n", {"[menu] folder 1 -> 52", ": quit"}, false,
               {{"VORLEN_ENDPOINT", endpoint}});
  const std::vector<std::string> requests = service.requests();
  ASSERT_EQ(requests.size(), 1u) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  EXPECT_NE(requests[0].find("\"description\":\"Hi thXer!\""), std::string::npos);
  EXPECT_TRUE(SpooledReports(dir.path()).empty());
}
#endif

}  // namespace
}  // namespace drev::test
