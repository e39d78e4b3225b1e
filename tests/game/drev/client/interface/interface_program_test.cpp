// The interface as the program shows it on the demo mission, played by scripted input (the
// preloaded scripted-input library): a key in the splash opens the main menu at once; in play
// the frame dumps show the crosshair at the letterboxed centre and the pickup notices bottom
// right, the corridor trigger sends the mission text and an objective (message 103 kinds 13
// and 9), and ESC opens the menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/interface_dumps.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_INTERFACE_PROGRAM_VR
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

// A run of the program on the demo mission with the script, stopped once the texts showed in
// order (or after the time limit).
ChildResult RunDemo(const std::string& folder, const std::string& script,
                    std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> until,
                    bool vr = false, const std::function<void(const std::string& demo)>& prepare = nullptr) {
  const std::string demo = folder + "/demo";
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
  if (made.exit_code != 0) return made;
  if (prepare) prepare(demo);
  const std::string path = folder + "/input.txt";
  siminput::ScriptFeed feed(script, path);
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"}, {"VORLEN_MSG_TRACE", "1"}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", path},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  if (!vr) options.set_env.push_back({"SDL_VIDEODRIVER", "offscreen"});
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOSTART",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_AUTORESTART",
                       "VORLEN_AUTOWALK", "VORLEN_GAME_CONVARS", "VORLEN_SKIP_INTRO", "VORLEN_DBG_FOLDER"};
  // The script's waits are released as the log shows what they wait for; the run stops once
  // the log holds the texts of `until` one after another (or a wait passed its limit).
  options.stop_when = [&feed, until = std::move(until), found = size_t{0}, at = size_t{0}](const std::string& out) mutable {
    if (!feed.Poll(out)) return true;
    for (; found < until.size(); ++found) {
      const size_t where = out.find(until[found], at);
      if (where == std::string::npos) return false;
      at = where + until[found].size();
    }
    return !until.empty();
  };
  options.stop_delay_seconds = 0.5 * kTimeScale;
  options.stop_after_seconds = (vr ? 240 : 100) * kTimeScale;
  if (vr) return RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo_mission.profile"}, options, folder);
  return RunChild(DREV_PROGRAM, {"--flat", "--width", "800", "--height", "450", "--profile",
                                 demo + "/demo_mission.profile"},
                  options, folder);
}

#if !DREV_INTERFACE_PROGRAM_VR
// A key pressed in the program's first frames (the splash lasts two updates): the main menu
// opens at once with its theme (loaded at start-up from the demo's "MUSIC/ZERAREVOD") and no
// logo movie is tried.
TEST(InterfaceProgramTest, AKeyInTheSplashOpensTheMainMenu) {
  TempDir dir;
  std::string script;
  for (int frame = 0; frame < 4; ++frame)
    script += std::to_string(frame) + " key down Space\n+0 key up Space\n";
  const ChildResult r = RunDemo(dir.path().string(), script, {}, {"[gstate] 3 -> 7", "[menu] folder 0 -> 1"});
  const std::string& log = r.out;
  ASSERT_NE(log.find("[siminput] frame 0: key down Space"), std::string::npos) << log;
  FindInOrder(log, {"Menu music loaded: ZERAREVOD (", "[gstate] 0 -> 3", "[siminput] frame ", "[gstate] 3 -> 7",
                    "Music play: intensity 1", "[menu] folder 0 -> 1"});
  EXPECT_EQ(log.find("[gstate] 3 -> 11"), std::string::npos) << log;
  EXPECT_EQ(log.find("Video file not found"), std::string::npos) << "no logo movie was tried\n" << log;
  EXPECT_EQ(log.find("No game fonts loaded"), std::string::npos) << log;
}

// White letters of the typed mission text in its band (the demo layout's MissionText Pos is
// (40, 80) of the interface surface).
int MissionTextPixels(const RgbaImage& image) {
  const Letterbox box = Fit(image);
  int n = 0;
  for (int y = box.top + static_cast<int>(64 * box.scale); y < box.top + static_cast<int>(100 * box.scale); ++y)
    for (int x = box.left + static_cast<int>(20 * box.scale); x < box.left + static_cast<int>(620 * box.scale); ++x)
      if (y < image.height && x < image.width && White(At(image, x, y))) ++n;
  return n;
}

TEST(InterfaceProgramTest, FlatPlayShowsTheHudAndEscOpensTheMenus) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "dumps");
  // ESC, pressed every few hundred frames once the mission is well under way: the first one
  // in play opens the menus.
  std::string script;
  for (int frame = 1500; frame <= 30000; frame += 400) script += std::to_string(frame) + " key down Escape\n+2 key up Escape\n";
  const ChildResult r = RunDemo(dir.path().string(), script,
                                {{"VORLEN_AUTOSTART", "1"},
                                 {"VORLEN_AUTOCOMMAND", "1:MSG Trigger01 TRIGGER"},
                                 {"VORLEN_DUMP_FRAMES", "1"},
                                 {"VORLEN_DUMP_INTERVAL", "0.25"},
                                 {"VORLEN_DUMP_INWORLD", "1"},
                                 {"VORLEN_DUMP_DIR", (dir.path() / "dumps").string()}},
                                {"[gstate] 2 -> 1", "[siminput] frame ", "key down Escape", "[gstate] 1 -> 7"});
  const std::string& log = r.out;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  const size_t playing =
      FindInOrder(log, {"[gstate] 0 -> 3", "[gstate] 3 -> 7", "[gstate] 7 -> 2", "[gstate] 2 -> 1"});
  EXPECT_EQ(log.find("No game fonts loaded"), std::string::npos) << log;
  ASSERT_NE(playing, std::string::npos);
  // The corridor trigger: the objective (message 103 kind 9) lists the string table's text, and
  // the mission text (kind 13) types itself at its layout position.
  const size_t command = FindInOrder(log, {"'MSG Trigger01 TRIGGER'"}, playing);
  const size_t triggered = FindInOrder(log, {"[msg] server->client id=103", "[objectives]  [ ] Open the door."}, command);
  const size_t menus = FindInOrder(log, {"key down Escape", "[gstate] 1 -> 7", "[menu] folder "}, playing);
  ASSERT_NE(menus, std::string::npos);
  ASSERT_NE(triggered, std::string::npos);

  int crosshair = 0, notices = 0, dumps = 0, textBefore = 0, textAfter = 0;
  const size_t escape = log.find("[gstate] 1 -> 7", playing);
  for (const std::string& file : DumpsBetween(log, playing, escape)) {
    RgbaImage image;
    if (!ReadPngFile(file, &image)) continue;
    ++dumps;
    if (CrosshairAtCentre(image)) ++crosshair;
    if (NoticePixels(image) >= 20) ++notices;
  }
  for (const std::string& file : DumpsBetween(log, playing, command)) {
    RgbaImage image;
    if (ReadPngFile(file, &image)) textBefore = std::max(textBefore, MissionTextPixels(image));
  }
  for (const std::string& file : DumpsBetween(log, command, escape)) {
    RgbaImage image;
    if (ReadPngFile(file, &image)) textAfter = std::max(textAfter, MissionTextPixels(image));
  }
  // While the world loads: a black screen with "LOADING" in white, centred near the bottom.
  int loading = 0;
  for (const std::string& file : DumpsBetween(log, log.find("[gstate] 7 -> 2"), playing)) {
    RgbaImage image;
    if (ReadPngFile(file, &image) && LoadingScreen(image)) ++loading;
  }
  EXPECT_GT(loading, 0) << "a loading screen among the dumps before play";
  ASSERT_GT(dumps, 0) << log;
  EXPECT_GT(crosshair, 0) << "crosshair bars at the centre of " << dumps << " dumps";
  EXPECT_GT(notices, 0) << "notice text bottom right in " << dumps << " dumps";
  EXPECT_EQ(textBefore, 0) << "no mission text before the trigger";
  // The smooth glyphs' white cores: about 130 pixels of the line at this size.
  EXPECT_GE(textAfter, 80) << "the mission text's letters after the trigger";
}

// The flat vitals card in a dump of the 800 x 450 window: the interface area is drawn at
// scale 1 (never below it), 80 pixels in from the left and 15 above the top. The card stands
// in its lower left: each row the icon (the demo's plain pictures) left of its number, the
// timer's row below, all texts 0xe8e8e8.
struct VitalsCard {
  int healthIcon = 0, armourIcon = 0;
  int healthText = 0, armourText = 0, timerText = 0;
  std::vector<bool> timerRow;  // the lit text pixels below the armour row, row by row
};
VitalsCard ReadVitalsCard(const RgbaImage& image) {
  VitalsCard card;
  const int left = 80 + 36, right = 80 + 200, top = 300 - 15, bottom = std::min(457 - 15, image.height);
  auto near = [](const DumpRgb& p, int r, int g, int b) {
    return std::abs(p.r - r) <= 12 && std::abs(p.g - g) <= 12 && std::abs(p.b - b) <= 12;
  };
  int healthBottom = -1, armourBottom = -1;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right && x < image.width; ++x) {
      const DumpRgb p = At(image, x, y);
      if (near(p, 220, 60, 60)) ++card.healthIcon, healthBottom = y;
      if (near(p, 70, 110, 200)) ++card.armourIcon, armourBottom = y;
    }
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right && x < image.width; ++x) {
      const bool text = NoticeGrey(At(image, x, y));
      if (y > armourBottom + 1) card.timerRow.push_back(text);
      if (!text) continue;
      if (healthBottom >= 0 && y > healthBottom - 15 && y <= healthBottom) ++card.healthText;
      else if (armourBottom >= 0 && y > armourBottom - 15 && y <= armourBottom) ++card.armourText;
      else if (armourBottom >= 0 && y > armourBottom + 1) ++card.timerText;
    }
  return card;
}

// Flat play shows the vitals card: health and armour with their icons from the first dumps
// of play, and once the room's clock is started (the server's message 242) the mission
// timer's row below them, which counts down from dump to dump.
TEST(InterfaceProgramTest, FlatPlayShowsTheVitalsAndARunningMissionTimer) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "dumps");
  const ChildResult r = RunDemo(dir.path().string(), "",
                                {{"VORLEN_AUTOSTART", "1"},
                                 {"VORLEN_AUTOCOMMAND", "2:MSG DemoClock (START 90)"},
                                 {"VORLEN_DUMP_FRAMES", "1"},
                                 {"VORLEN_DUMP_INTERVAL", "1"},
                                 {"VORLEN_DUMP_INWORLD", "1"},
                                 {"VORLEN_DUMP_DIR", (dir.path() / "dumps").string()}},
                                {"[gstate] 2 -> 1", "[msg] server->client id=242", "Dumped frame", "Dumped frame",
                                 "Dumped frame", "Dumped frame", "Dumped frame"});
  const std::string& log = r.out;
  const size_t playing = FindInOrder(log, {"[gstate] 2 -> 1"});
  const size_t started = FindInOrder(log, {"'MSG DemoClock (START 90)'", "[msg] server->client id=242"}, playing);
  ASSERT_NE(started, std::string::npos) << log;
  EXPECT_EQ(log.find("unavailable in the world pass"), std::string::npos) << "the flat view's overlays are its own";

  int before = 0, withVitals = 0, timerBefore = 0;
  for (const std::string& file : DumpsBetween(log, playing, started)) {
    RgbaImage image;
    if (!ReadPngFile(file, &image)) continue;
    ++before;
    const VitalsCard card = ReadVitalsCard(image);
    if (card.healthIcon >= 30 && card.armourIcon >= 30 && card.healthText >= 10 && card.armourText >= 10) ++withVitals;
    timerBefore = std::max(timerBefore, card.timerText);
  }
  ASSERT_GT(before, 0) << log;
  EXPECT_GT(withVitals, 0) << "health and armour beside their icons in the lower left of " << before << " dumps";
  EXPECT_EQ(timerBefore, 0) << "no timer before the clock starts";

  // The timer's row in the dumps after the clock started: shown, and not the same a few
  // seconds later (the demo font's glyphs differ by character).
  std::vector<VitalsCard> timed;
  for (const std::string& file : DumpsBetween(log, started, log.size())) {
    RgbaImage image;
    if (!ReadPngFile(file, &image)) continue;
    const VitalsCard card = ReadVitalsCard(image);
    if (card.timerText >= 10) timed.push_back(card);
  }
  ASSERT_GE(timed.size(), 3u) << "the timer's row in the dumps after message 242";
  const std::vector<bool>& first = timed.front().timerRow;
  int most = 0;
  for (size_t k = 2; k < timed.size(); ++k) {
    const std::vector<bool>& later = timed[k].timerRow;
    int differ = first.size() == later.size() ? 0 : 1000;
    for (size_t i = 0; i < first.size() && i < later.size(); ++i) differ += first[i] != later[i];
    most = std::max(most, differ);
  }
  EXPECT_GE(most, 3) << "the timer counts down over " << timed.size() << " dumps a second apart";
}

// The mission's end: the annex's last trigger rolls the credits (message 127 command 1), whose
// first page shows its big title. The run dumps a frame every 0.75 seconds in the worlds: the
// program's 80 dumps last a minute of both levels and the credits on a busy machine (at a
// quarter of a second they ran out before the second page), and each page of three and a
// quarter seconds still shows in four.
TEST(InterfaceProgramTest, TheMissionsEndRollsTheCredits) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "dumps");
  const ChildResult r = RunDemo(dir.path().string(), "",
                                {{"VORLEN_AUTOSTART", "1"},
                                 {"VORLEN_AUTOCOMMAND", "1:MSG Exit01 TRIGGER|8:MSG Finale01 TRIGGER"},
                                 {"VORLEN_CINE_TRACE", "1"},
                                 {"VORLEN_DUMP_FRAMES", "1"},
                                 {"VORLEN_DUMP_INTERVAL", "0.75"},
                                 {"VORLEN_DUMP_INWORLD", "1"},
                                 {"VORLEN_DUMP_DIR", (dir.path() / "dumps").string()}},
                                {"[server] level 'DemoAnnex' loaded", "'MSG Finale01 TRIGGER'",
                                 "[msg] server->client id=127", "[credits] page 2 of 3", "Dumped frame",
                                 "Dumped frame", "[credits] page 3 of 3"});
  const std::string& log = r.out;
  const size_t rolled =
      FindInOrder(log, {"[gstate] 2 -> 1", "'MSG Exit01 TRIGGER'", "[server] level 'DemoAnnex' loaded",
                        "[gstate] 2 -> 1", "'MSG Finale01 TRIGGER'", "[msg] server->client id=127 (-> InterfaceMgr)"});
  const size_t second = FindInOrder(log, {"[credits] page 2 of 3"}, rolled);
  ASSERT_NE(second, std::string::npos);
  // The second page ("Levels", "A. Placeholder") stands in the upper left corner, from
  // (40, 40) of the interface surface: light text there while it shows.
  auto cornerText = [&](size_t from, size_t to) {
    int most = 0;
    for (const std::string& file : DumpsBetween(log, from, to)) {
      RgbaImage image;
      if (!ReadPngFile(file, &image)) continue;
      const Letterbox box = Fit(image);
      int n = 0;
      for (int y = box.top + static_cast<int>(38 * box.scale); y < box.top + static_cast<int>(76 * box.scale); ++y)
        for (int x = box.left + static_cast<int>(38 * box.scale); x < box.left + static_cast<int>(200 * box.scale); ++x) {
          if (x >= image.width || y >= image.height) continue;
          const DumpRgb c = At(image, x, y);
          if (c.r >= 150 && std::abs(c.r - c.g) <= 8 && std::abs(c.r - c.b) <= 8) ++n;
        }
      most = std::max(most, n);
    }
    return most;
  };
  const int before = cornerText(rolled, log.find("[credits] page 2 of 3", rolled));
  EXPECT_GE(cornerText(second, log.find("[credits] page 3 of 3", second)), before + 40)
      << "the second page's lines over what the corner shows under the first (centred) page";
}

// The decision window's look in a dump: its dark box (0x101018) across the band it opens in
// (90..550 by 150.. of the interface surface) and the selected choice's yellow (0xffe678).
struct DecisionLook {
  int box = 0, selected = 0;
};
DecisionLook DecisionPixels(const std::string& file) {
  DecisionLook look;
  RgbaImage image;
  if (!ReadPngFile(file, &image)) return look;
  const Letterbox box = Fit(image);
  for (int y = box.top + static_cast<int>(145 * box.scale); y < box.top + static_cast<int>(230 * box.scale); ++y)
    for (int x = box.left + static_cast<int>(90 * box.scale); x < box.left + static_cast<int>(550 * box.scale); ++x) {
      if (x >= image.width || y >= image.height) continue;
      const DumpRgb c = At(image, x, y);
      if (std::abs(c.r - 0x10) <= 4 && std::abs(c.g - 0x10) <= 4 && std::abs(c.b - 0x18) <= 4) ++look.box;
      if (c.r >= 235 && std::abs(c.g - 0xe6) <= 16 && std::abs(c.b - 0x78) <= 24) ++look.selected;
    }
  return look;
}

// The opening's question comes with its subtitle while the cinematic camera is live; once the
// subtitle has gone (its sound is short) the decision window, still taking keys, stays drawn
// in every dump until the cinematic ends.
TEST(InterfaceProgramTest, TheOpeningsDecisionStaysDrawnAfterItsSubtitle) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "dumps");
  ChildResult r;
  {
    const std::string opened = "decision prompt=4005 choices='4006 4007' -> window open";
    const auto twoDumpsAfterTheSubtitle = [opened](const std::string& out) {
      const size_t open = out.find(opened);
      const size_t gone = open == std::string::npos ? open : out.find("[subtitle] cleared", open);
      return gone != std::string::npos && DumpsBetween(out, gone, out.size()).size() >= 2;
    };
    const std::string demo = dir.path().string() + "/demo";
    ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string()).exit_code, 0);
    ChildOptions options;
    options.working_dir = dir.path().string();
    options.merge_streams = true;
    options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"}, {"SDL_VIDEODRIVER", "offscreen"},
                       {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"}, {"VORLEN_AUTOSTART", "1"},
                       {"VORLEN_DUMP_FRAMES", "1"}, {"VORLEN_DUMP_INTERVAL", "0.25"}, {"VORLEN_DUMP_INWORLD", "1"},
                       {"VORLEN_DUMP_DIR", (dir.path() / "dumps").string()},
                       {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
    options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOLOAD",
                         "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_AUTORESTART", "VORLEN_AUTOWALK",
                         "VORLEN_SKIP_CINEMATIC", "VORLEN_GAME_CONVARS", "VORLEN_SKIP_INTRO", "VORLEN_DBG_FOLDER"};
    options.stop_when = twoDumpsAfterTheSubtitle;
    options.stop_after_seconds = 100 * kTimeScale;
    r = RunChild(DREV_PROGRAM, {"--flat", "--width", "800", "--height", "450", "--profile",
                                demo + "/demo_mission.profile"},
                 options, dir.path().string());
  }
  const std::string& log = r.out;
  const size_t open = FindInOrder(log, {"[cine] cinematic camera live", "[subtitle] show id=4005",
                                        "decision prompt=4005 choices='4006 4007' -> window open"});
  ASSERT_NE(open, std::string::npos) << log;
  const size_t gone = log.find("[subtitle] cleared", open);
  ASSERT_NE(gone, std::string::npos) << log.substr(open);
  const size_t ended = log.find("[cine] cinematic camera ended", gone);
  const std::vector<std::string> after = DumpsBetween(log, gone, ended);
  ASSERT_GE(after.size(), 2u) << "dumps while the cinematic still runs after the subtitle\n" << log.substr(open);
  for (const std::string& file : after) {
    SCOPED_TRACE(file);
    const DecisionLook look = DecisionPixels(file);
    EXPECT_GE(look.box, 2000) << "the decision's box";
    EXPECT_GE(look.selected, 20) << "the selected choice";
  }
}

// A folder's 3D dressing in the program: folder 26 of the demo layout names the guide (model
// "DemoGuide" in the style "Action"), a spark and six attachments; the first five are taken,
// the one on a socket the guide lacks is reported once, the other four sit on its hands. The
// page is filled transparent for the 3D pass; the demo layout's page shade (which keeps the
// menus' black items readable) covers it but for the strip between its two bars below the
// help line, where other folders show their dark blue fill.
TEST(InterfaceProgramTest, AFolderShowsItsGuideAndWhatItHolds) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "dumps");
  const ChildResult r = RunDemo(dir.path().string(), "",
                                {{"VORLEN_SKIP_INTRO", "1"},
                                 {"VORLEN_DBG_FOLDER", "26"},
                                 {"VORLEN_CINE_TRACE", "1"},
                                 {"VORLEN_DUMP_FRAMES", "1"},
                                 {"VORLEN_DUMP_INTERVAL", "0.25"},
                                 {"VORLEN_DUMP_DIR", (dir.path() / "dumps").string()}},
                                {"[menu] folder 0 -> 26", "RO-load: 'Guns\\DemoSilencer.abc'", "Dumped frame"});
  const std::string& log = r.out;
  const size_t made = FindInOrder(log, {"[menu] folder 0 -> 26", "[menufx] folder 26: scale effect 'DemoSpark'",
                                        "[menufx] folder 26: character 'chars\\models\\DemoGuide_Action.abc'"});
  ASSERT_NE(made, std::string::npos);
  auto count = [&](const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("[menufx] folder 26: attachment 'Guns\\DemoSilencer.abc' on socket 'RightHand'"), 2);
  EXPECT_EQ(count("[menufx] folder 26: attachment 'Guns\\DemoSilencer.abc' on socket 'LeftHand'"), 2);
  EXPECT_EQ(count("CreateAttachFX: socket 'Nowhere' not found on char model"), 1);
  const size_t drawn = FindInOrder(log, {"RO-load: 'chars\\models\\DemoGuide_Action.abc'",
                                         "RO-load: 'Guns\\DemoSilencer.abc'"}, made);
  ASSERT_NE(drawn, std::string::npos);
  // No dark blue page fill in the strip between the bars: the page is transparent there.
  int page = 0, dumps = 0;
  for (const std::string& file : DumpsBetween(log, drawn, log.size())) {
    RgbaImage image;
    if (!ReadPngFile(file, &image)) continue;
    ++dumps;
    const Letterbox box = Fit(image);
    int p = 0;
    for (int y = box.top + static_cast<int>(433 * box.scale); y < box.top + static_cast<int>(437 * box.scale); ++y)
      for (int x = box.left; x < box.left + static_cast<int>(640 * box.scale); ++x) {
        if (x >= image.width || y >= image.height) continue;
        const DumpRgb c = At(image, x, y);
        if (std::abs(c.r - 13) <= 3 && std::abs(c.g - 13) <= 3 && std::abs(c.b - 51) <= 3) ++p;
      }
    page = std::max(page, p);
  }
  EXPECT_GT(dumps, 0);
  EXPECT_EQ(page, 0) << "the page is transparent over the 3D pass";
}

#else
// Pixels of the runtime's last left-eye image (binary PPM written beside its report): the
// menu page's slate (the demo layout's shade 150, 162, 184, which the panel shows as about
// 127, 137, 155), the HUD cards' light grey text and
// the vitals card's icons (the demo's "StatBar\Art\Icon_Health.pcx" is plain 0xdc3c3c,
// "Icon_Armor.pcx" plain 0x466ec8; the cards are drawn unlit).
struct EyeCounts {
  int pixels = 0, menuBlue = 0, cardGrey = 0, icons = 0;
};
EyeCounts CountEye(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EyeCounts c;
  int w = 0, h = 0, max = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &consumed) != 3 || w <= 0 || h <= 0) return c;
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (bytes.size() < start + static_cast<size_t>(w) * h * 3) return c;
  c.pixels = w * h;
  for (int i = 0; i < w * h; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + start + static_cast<size_t>(i) * 3;
    if (std::abs(p[0] - 127) <= 12 && std::abs(p[1] - 137) <= 12 && std::abs(p[2] - 155) <= 12) ++c.menuBlue;
    if (p[0] >= 200 && p[1] >= 200 && p[2] >= 200 && std::abs(p[0] - p[1]) <= 12 && std::abs(p[0] - p[2]) <= 12)
      ++c.cardGrey;
    const auto near = [p](int r, int g, int b) {
      return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8;
    };
    if (near(0xdc, 0x3c, 0x3c) || near(0x46, 0x6e, 0xc8)) ++c.icons;
  }
  return c;
}

// The eye images: the menus show their page on the headset's menu panel; in play the
// notices and the vitals show on their cards above the off hand, which the eyes see when the
// hand is raised in front of them, and not when it hangs by the side. Notices last ten
// seconds of the game clock, so the ones of the start (given while the world loads, which may
// take longer than that on a busy machine) are not counted on: four objectives added once
// play has begun give four fresh ones, and the run stops a few frames after they came.
TEST(InterfaceProgramTest, TheEyesSeeTheMenuPageThenTheHudCards) {
  SimXrEnvironment env;
  std::string script;
  for (int frame = 200; frame <= 20000; frame += 5) script += std::to_string(frame) + " key down #104\n+1 key up #104\n";
  const std::string added = "1:MSG Player (Objective Add 4001)|1:MSG Player (Objective Add 4002)|"
                            "1:MSG Player (Objective Add 4003)|1:MSG Player (Objective Add 4004)";
  auto run = [&](bool play, const char* hands) {
    TempDir dir;
    const std::string report = (dir.path() / "runtime-report.txt").string();
    std::vector<std::pair<std::string, std::string>> vars = {
        {"SIMXR_NO_SLEEP", "1"},       {"SDL_VIDEODRIVER", "x11"},    {"SIMXR_REPORT", report},
        {"SIMXR_EYE_WIDTH", "256"},    {"SIMXR_EYE_HEIGHT", "256"},   {"SIMXR_HANDS", hands}};
    if (play) {
      vars.push_back({"VORLEN_AUTOSTART", "1"});
      vars.push_back({"VORLEN_AUTOCOMMAND", added});
    }
    // Two scripted frames after the fourth objective: 5 to 10 frames of the fresh notices.
    const std::vector<std::string> until =
        play ? std::vector<std::string>{"[gstate] 2 -> 1", "[objectives] 4 current:", "[siminput] frame ",
                                        "[siminput] frame "}
             : std::vector<std::string>{"[menu] folder 0 -> 1", "[siminput] frame "};
    const ChildResult r = RunDemo(dir.path().string(), script, vars, until, true);
    FindInOrder(r.out, until);
    return CountEye(report + ".eye0.ppm");
  };
  const char* raised = "-0.08,1.3,-0.45,0.25,1.2,-0.35";
  const EyeCounts menu = run(false, raised);
  ASSERT_GT(menu.pixels, 0) << "no eye image";
  EXPECT_GE(menu.menuBlue, menu.pixels / 10) << "the menu page fills the panel in view";
  const EyeCounts cards = run(true, raised);
  ASSERT_GT(cards.pixels, 0);
  EXPECT_LT(cards.menuBlue, cards.pixels / 100) << "no menu page in play";
  // The smooth glyphs' light cores: about 300 pixels of the cards' lines in these eyes.
  EXPECT_GE(cards.cardGrey, 150) << "the notice and vitals cards' text";
  EXPECT_GE(cards.icons, 80) << "the health and armour icons beside their numbers";
  const EyeCounts down = run(true, "-0.35,0.6,0.2,0.25,1.2,-0.35");
  EXPECT_LT(down.cardGrey, cards.cardGrey / 4) << "the cards follow the off hand out of view";
  EXPECT_LT(down.icons, cards.icons / 4) << "the icons go with their card";
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

// In the simulated headset (validation layer on) the reticle follows the aim: with the
// sunglasses (three next-weapon presses from the pistol) it traces the head's ray, and with
// their camera film it is kind 5 where the ray stops. The player runs into the room's east
// wall meanwhile.
TEST(InterfaceProgramTest, TheReticleFollowsTheSunglassesInTheHeadset) {
  SimXrEnvironment env;
  TempDir dir;
  const std::string script = "0 wait/6000 [gstate] 2 -> 1\n+120 key down #55\n+5 key up #55\n+30 key down #55\n"
                             "+5 key up #55\n+30 key down #55\n+5 key up #55\n";
  const ChildResult r = RunDemo(dir.path().string(), script,
                                {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_AUTOWALK", "62"}, {"VORLEN_RETICLE_TRACE", "1"},
                                 {"SIMXR_NO_SLEEP", "1"}, {"SDL_VIDEODRIVER", "x11"}},
                                {"(Sunglasses)", "[reticle] kind 5 at "}, true);
  const std::string& log = r.out;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  const size_t chosen = FindInOrder(log, {"[gstate] 2 -> 1", "[F178] client ChangeWeapon: cmd 23 -> weapon 3 (Sunglasses)",
                                          "[reticle] kind 5 at "});
  ASSERT_NE(chosen, std::string::npos);
  int kind = 0;
  float x = 0, y = 0, z = 0, units = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("[reticle] kind 5 at ", FindInOrder(log, {"(Sunglasses)"})),
                        "[reticle] kind %d at (%f, %f, %f), %f units", &kind, &x, &y, &z, &units),
            5)
      << log;
  EXPECT_GT(units, 0) << "the ray stops in the room";
  EXPECT_LE(units, 1280);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

// With the pistol the reticle follows the gun's aim of the headset body: running at "Door01"
// (its slab spans x 756-768, y 0-128, z 280-344) the player stops against it, and the
// reticle marks it as something to use (kind 2, user flag 0x200000) within 100 units. The gun
// hand is held low and to the middle, so its ray meets the door well inside its edges (at the
// default hand it grazes the door's top edge, and whether it hits depends on the body's sway).
TEST(InterfaceProgramTest, TheReticleMarksTheDoorWithinReachInTheHeadset) {
  SimXrEnvironment env;
  TempDir dir;
  const ChildResult r = RunDemo(dir.path().string(), "",
                                {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_AUTOWALK", "62"}, {"VORLEN_RETICLE_TRACE", "1"},
                                 {"SIMXR_NO_SLEEP", "1"}, {"SDL_VIDEODRIVER", "x11"},
                                 {"SIMXR_HANDS", "-0.2,1.1,-0.3,-0.1,0.6,-0.3"}},
                                {"[gstate] 2 -> 1", "[reticle] kind 2 at "}, true);
  const std::string& log = r.out;
  EXPECT_NE(log.find("F545 VR body nodes resolved"), std::string::npos) << "the headset body drives the player";
  const size_t marked = FindInOrder(log, {"[gstate] 2 -> 1", "[reticle] kind 2 at "});
  ASSERT_NE(marked, std::string::npos);
  int kind = 0;
  float x = 0, y = 0, z = 0, units = -1;
  unsigned flags = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + log.rfind("[reticle] kind 2 at ", marked),
                        "[reticle] kind %d at (%f, %f, %f), %f units, user flags 0x%x", &kind, &x, &y, &z, &units, &flags),
            6)
      << log;
  EXPECT_GT(units, 0);
  EXPECT_LE(units, 100) << "within reach";
  EXPECT_NE(flags & 0x200000u, 0u);
  EXPECT_GE(x, 755);
  EXPECT_LE(x, 769);
  EXPECT_GE(y, -1);
  EXPECT_LE(y, 129);
  EXPECT_GE(z, 279);
  EXPECT_LE(z, 345);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#endif

}  // namespace
}  // namespace drev::test
