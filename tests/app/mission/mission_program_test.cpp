// The demo mission played through by scripted input (the preloaded scripted-input library fed
// by the scripts beside this file, each block released when the program logged what the script
// waits for), flat, with frame dumps and a replay recording: the menus from the splash to a new
// game, the room's opening, the pickups at the pillar, a save into slot 1, a walk back and
// slot 1 loaded again; the walk through the trigger and the door it opens to the annex; the
// guard on patrol shot dead by the player, who turns to its cover and fires, its body in the
// next dump; the player who stands still killed by the sentry, and restarted from the failure
// folder by keyboard and by mouse; and the game folder's difficulty kept over a restart.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mission_run.h"
#include "support/demo/demo_data.h"
#include "support/demo/interface_dumps.h"
#include "support/demo/program_log.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

// The first readable dump logged after the text at `from` (false when there is none).
bool DumpAfter(const std::string& log, size_t from, RgbaImage* image, std::string* file = nullptr) {
  for (const std::string& path : DumpsBetween(log, from, std::string::npos))
    if (ReadPngFile(path, image)) {
      if (file) *file = path;
      return true;
    }
  return false;
}

// The last readable dump logged between the two places.
bool LastDumpBetween(const std::string& log, size_t from, size_t to, RgbaImage* image, std::string* file = nullptr) {
  const std::vector<std::string> files = DumpsBetween(log, from, to);
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    if (ReadPngFile(*it, image)) {
      if (file) *file = *it;
      return true;
    }
  return false;
}

// The share of pixels outside the notices' bottom-right quarter that differ by more than 48
// in a channel (the replay test's rule for the same view drawn twice).
double WorldDifference(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return 1.0;
  int differ = 0, total = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (x >= a.width / 2 && y >= a.height * 5 / 8) continue;
      ++total;
      const DumpRgb p = At(a, x, y), q = At(b, x, y);
      if (std::abs(p.r - q.r) > 48 || std::abs(p.g - q.g) > 48 || std::abs(p.b - q.b) > 48) ++differ;
    }
  return total ? static_cast<double>(differ) / total : 1.0;
}

// Lines of the log holding any of the texts.
std::vector<std::string> LinesWith(const std::string& log, const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    for (const std::string& text : texts)
      if (line.find(text) != std::string::npos) {
        lines.push_back(line);
        break;
      }
  return lines;
}

TEST(MissionProgramTest, FlatFromTheMenusThroughPlayASaveAndItsLoad) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const ChildResult r = PlayMission(folder, "play", MissionScript("new_game.script"),
                                    NewGameRunSettings({{"VORLEN_REPLAY_RECORD", "1"}, {"VORLEN_MSG_TRACE", "1"}}));
  const std::string& log = r.out;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;

  // The state and folder path of the menus, into play.
  const size_t menu = FindInOrder(log, {"[gstate] 0 -> 3", "[gstate] 3 -> 7", "[menu] folder 0 -> 1"});
  const size_t playing = MenuPathIntoPlay(log);
  ASSERT_NE(playing, std::string::npos);
  // No seam says it waits in this run (the world pass's overlays included: the flat view has
  // its own, and its HUD is drawn over the world).
  for (const std::string& line : LinesWith(log, {"not available in this build", "unavailable"}))
    ADD_FAILURE() << "a seam says it waits: " << line;
  // Fonts, the layout and the attribute files load.
  EXPECT_EQ(log.find("No game fonts loaded"), std::string::npos);
  for (const std::string& line : LinesWith(log, {"font", "Font", "Layout", "Attributes", "attribute"}))
    for (const char* trouble : {"fail", "missing", "cannot", "could not", "error", "unparseable"})
      EXPECT_EQ(line.find(trouble), std::string::npos) << line;

  // The main menu: the page's background, the selected item white at its place.
  RgbaImage image;
  ASSERT_TRUE(DumpAfter(log, log.find("[input-script] mark main menu"), &image)) << log;
  const MenuColours page = CountMenuColours(image, 0, 60, 640, 400);
  EXPECT_GT(page.background, page.total / 2) << "the page's shade";
  EXPECT_GT(CountMenuColours(image, 100, 126, 400, 150).white, 50) << "the selected item";

  // While the world loads, "LOADING" near the bottom centre; in play the crosshair.
  int loading = 0, crosshair = 0;
  for (const std::string& file : DumpsBetween(log, log.find("[gstate] 7 -> 2", menu), playing))
    if (ReadPngFile(file, &image) && LoadingScreen(image)) ++loading;
  EXPECT_GT(loading, 0) << "a loading screen among the dumps before play";
  const size_t played = log.find("[input-script] mark playing", playing);
  for (const std::string& file : DumpsBetween(log, played, log.find("[gstate] 1 -> 7", played)))
    if (ReadPngFile(file, &image) && CrosshairAtCentre(image)) ++crosshair;
  EXPECT_GT(crosshair, 0) << "the crosshair at the centre in play";

  // The opening's decision window was up before the first ESC (which closes it).
  FindInOrder(log, {"decision prompt=4005", "-> window open", "key down Escape"}, menu);

  // The pistol and the ammunition at the pillar's foot: notice text bottom right in the next
  // dump, and new notices in the dumps up to the menus (the frames drawn trail the game).
  const size_t pistol = log.find("[pickup] 'Pickup02' taken by 'Player'", played);
  const size_t ammo = log.find("[pickup] 'AmmoBox02' taken by 'Player'", played);
  ASSERT_NE(ammo, std::string::npos) << log;
  RgbaImage before, after;
  ASSERT_TRUE(LastDumpBetween(log, played, pistol, &before));
  ASSERT_TRUE(DumpAfter(log, ammo, &after));
  EXPECT_GE(NoticePixels(after), 20) << "the notice text bottom right";
  bool renewed = false;
  for (const std::string& file : DumpsBetween(log, ammo, log.find("key down Escape", ammo)))
    renewed = renewed || (ReadPngFile(file, &after) && NoticePixels(after) != NoticePixels(before));
  EXPECT_TRUE(renewed) << "the notices of the pickups";
  // The count itself, as the client hears of it (message 103): the pistol's rounds (ammunition
  // 0) rise by the box's 24. The flat frame has no readout of it: the ammunition counter is an
  // image for the headset's weapon panel.
  float held = 0, boxed = 0;
  size_t boxAt = 0;
  ASSERT_TRUE(NumbersAfter(log, "[msg] 103 decoded: kind 5 a=255 b=0 value=", ammo, 1, &boxed, &boxAt)) << log.substr(ammo);
  const size_t kit = log.rfind("[msg] 103 decoded: kind 5 a=0 b=0 value=", boxAt);
  const size_t shown = log.rfind("[msg] 103 decoded: kind 1 a=0 b=0 value=", boxAt);
  const size_t last = kit == std::string::npos ? shown : (shown == std::string::npos ? kit : std::max(kit, shown));
  ASSERT_NE(last, std::string::npos) << log.substr(0, boxAt);
  ASSERT_TRUE(NumbersAfter(log, "value=", last, 1, &held));
  EXPECT_EQ(boxed, held + 24) << log.substr(last, boxAt - last + 200);

  // The save: slot 1 in the index with the room, its file; the load restores it and the view
  // is the one right after the save.
  const size_t saved = FindInOrder(log, {"[gstate] 1 -> 7", "[menu] folder 2 -> 25", "[gstate] 7 -> 1",
                                         "Save/Slot01.sav", "[input-script] mark saved"},
                                   ammo);
  const std::string index = ReadText(dir.path() / "Save" / "Save1001.ini");
  EXPECT_TRUE(std::regex_search(index, std::regex(R"(SaveGame01=Worlds\\demo_room\|\|[0-9]{9,})"))) << index;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Save" / "Slot01.sav"));
  const size_t loaded = FindInOrder(log, {"[menu] folder 2 -> 24", "[gstate] 7 -> 2", "RestoreObjects: restored ", " objects from Save/Slot01.sav",
                                          "[gstate] 2 -> 1", "[input-script] mark loaded"},
                                    saved);
  ASSERT_NE(loaded, std::string::npos);
  // The last dump of each still view: the frames drawn trail the game, so the first dump after
  // a mark may still show the frame before it.
  RgbaImage atSave, atLoad;
  std::string saveFile, loadFile;
  ASSERT_TRUE(LastDumpBetween(log, saved, log.find(": key down S", saved), &atSave, &saveFile));
  ASSERT_TRUE(LastDumpBetween(log, loaded, log.size(), &atLoad, &loadFile));
  EXPECT_LT(WorldDifference(atSave, atLoad), 0.005) << saveFile << " against " << loadFile;
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// An area of a dumped frame in fractions of it: the left, right, top and bottom edges.
struct FrameArea {
  float x0, x1, y0, y1;
};
// Where flat play holds the pistol (the lower right) and where its muzzle flash shows (the
// barrel's end, toward the crosshair), at the camera's 90 degrees of height.
constexpr FrameArea kHeldPistol{0.60f, 0.68f, 0.70f, 0.82f};
constexpr FrameArea kPistolMuzzle{0.52f, 0.62f, 0.54f, 0.66f};

// The share of the area's pixels that differ by more than 32 in a channel between the frames.
double AreaDifference(const RgbaImage& a, const RgbaImage& b, const FrameArea& area) {
  if (a.width != b.width || a.height != b.height) return 1.0;
  int differ = 0, total = 0;
  for (int y = static_cast<int>(area.y0 * a.height); y < static_cast<int>(area.y1 * a.height); ++y)
    for (int x = static_cast<int>(area.x0 * a.width); x < static_cast<int>(area.x1 * a.width); ++x) {
      ++total;
      const DumpRgb p = At(a, x, y), q = At(b, x, y);
      if (std::abs(p.r - q.r) > 32 || std::abs(p.g - q.g) > 32 || std::abs(p.b - q.b) > 32) ++differ;
    }
  return total ? static_cast<double>(differ) / total : 1.0;
}

// The share of the area's pixels within 24 in each channel of the area's mean colour: one
// plain surface fills it.
double AreaPlainness(const RgbaImage& image, const FrameArea& area) {
  long sum[3] = {0, 0, 0};
  int total = 0;
  const int y0 = static_cast<int>(area.y0 * image.height), y1 = static_cast<int>(area.y1 * image.height);
  const int x0 = static_cast<int>(area.x0 * image.width), x1 = static_cast<int>(area.x1 * image.width);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const DumpRgb p = At(image, x, y);
      sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, ++total;
    }
  if (!total) return 0;
  const int mean[3] = {static_cast<int>(sum[0] / total), static_cast<int>(sum[1] / total),
                       static_cast<int>(sum[2] / total)};
  int near = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const DumpRgb p = At(image, x, y);
      near += std::abs(p.r - mean[0]) <= 24 && std::abs(p.g - mean[1]) <= 24 && std::abs(p.b - mean[2]) <= 24;
    }
  return static_cast<double>(near) / total;
}

// The area's mean brightness, (r + g + b) / 3.
double AreaBrightness(const RgbaImage& image, const FrameArea& area) {
  double sum = 0;
  int total = 0;
  for (int y = static_cast<int>(area.y0 * image.height); y < static_cast<int>(area.y1 * image.height); ++y)
    for (int x = static_cast<int>(area.x0 * image.width); x < static_cast<int>(area.x1 * image.width); ++x) {
      const DumpRgb p = At(image, x, y);
      sum += (p.r + p.g + p.b) / 3.0, ++total;
    }
  return total ? sum / total : 0;
}

// Flat play holds the weapon in hand: the pistol taken at the pillar and chosen comes up as the
// flat view weapon, drawn in the lower right where the floor showed before the pickup (beside
// the sunglasses' thin bare hands); the player's own
// shots leave from the view as before and each makes its muzzle flash on the drawn pistol (the
// effect's trace names the flash it made), which lights the barrel's end in the dumps of the
// held fire.
TEST(MissionProgramTest, FlatPlayHoldsThePistolAndItsShotsFlash) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const ChildResult r = PlayMission(folder, "weapon", MissionScript("flat_weapon.script"),
                                    NewGameRunSettings({{"VORLEN_CINE_TRACE", "1"}}));
  const std::string& log = r.out;
  const size_t played = log.find("[input-script] mark playing");
  ASSERT_NE(played, std::string::npos) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  // The sunglasses of the loadout in the bare hands, then the pistol once taken.
  const size_t pistol = log.find("[pickup] 'Pickup02' taken by 'Player'", played);
  const size_t up = FindInOrder(log, {"[weapon] flat view weapon 'Guns/DemoKnife_pv.abc' up", "mark playing",
                                      "[pickup] 'Pickup02' taken by 'Player'",
                                      "[weapon] flat view weapon 'Guns/DemoPistol_pv.abc' up"});
  ASSERT_NE(up, std::string::npos);
  EXPECT_GT(log.find("[weapon] flat view weapon 'Guns/DemoPistol_pv.abc' up"), pistol) << "the pistol once taken";

  // The pistol in the lower right of the still view, where the floor showed before.
  const size_t armed = log.find("[input-script] mark armed", up);
  const size_t firing = log.find("button down left", armed);
  ASSERT_NE(firing, std::string::npos) << log.substr(up);
  RgbaImage before, held;
  std::string beforeFile, heldFile;
  ASSERT_TRUE(LastDumpBetween(log, played, pistol, &before, &beforeFile));
  ASSERT_TRUE(LastDumpBetween(log, armed, firing, &held, &heldFile));
  EXPECT_GT(AreaPlainness(held, kHeldPistol), 0.9) << heldFile << ": the pistol's side fills the area";
  EXPECT_GT(AreaDifference(before, held, kHeldPistol), 0.5) << beforeFile << " against " << heldFile;

  // The player's own shots each make a flash (the trace's shooter is the local client).
  int own = 0, flashed = 0;
  std::istringstream lines(log.substr(firing));
  for (std::string line; std::getline(lines, line);) {
    unsigned local = 0, shooter = 0;
    const size_t at = line.find("local=");
    if (at != std::string::npos && std::sscanf(line.c_str() + at, "local=%u shooter=%u", &local, &shooter) == 2) {
      if (local != shooter) continue;
      ++own;
      std::string made;
      while (std::getline(lines, made) && made.find("[weaponfx] made") == std::string::npos) {
      }
      flashed += made.find("flash=(nil)") == std::string::npos && made.find("flash=0x") != std::string::npos;
    }
  }
  EXPECT_GT(own, 0) << "the player's shots";
  EXPECT_EQ(flashed, own) << "a flash for each";
  // The flash lights the barrel's end in a dump of the held fire.
  double brightest = 0;
  std::string brightestFile;
  RgbaImage image;
  for (const std::string& file : DumpsBetween(log, firing, log.find("button up left", firing)))
    if (ReadPngFile(file, &image) && AreaBrightness(image, kPistolMuzzle) > brightest) {
      brightest = AreaBrightness(image, kPistolMuzzle);
      brightestFile = file;
    }
  const double still = AreaBrightness(held, kPistolMuzzle);
  EXPECT_GT(brightest, still + 40) << brightestFile << " against " << heldFile;
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// Dark pixels (the three channels below 150 together) of the area, in fractions of the frame.
int DarkIn(const RgbaImage& image, float x0, float x1, float y0, float y1) {
  int n = 0;
  for (int y = static_cast<int>(y0 * image.height); y < static_cast<int>(y1 * image.height); ++y)
    for (int x = static_cast<int>(x0 * image.width); x < static_cast<int>(x1 * image.width); ++x) {
      const DumpRgb p = At(image, x, y);
      if (p.r + p.g + p.b < 150) ++n;
    }
  return n;
}

// "Trigger01" opens "Door01" and the player walks through it to the annex. From the room's
// north-west corner, turned a little left of the door (the crosshair stays off it), the door's
// place in the view is its lit slab in the still view before the walk through the trigger, and
// the dark passage under the raised slab in the one after. The player's own movement takes it
// beyond the +x wall before the passage's trigger sets the exit off, and play begins again in
// the annex.
TEST(MissionProgramTest, FlatTheTriggerOpensTheDoorAndThePlayerWalksThroughToTheAnnex) {
  TempDir dir;
  const ChildResult r = PlayMission(dir.path().string(), "door", MissionScript("door_to_annex.script"),
                                    {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"},
                                     // The walk is long and the run's dumps stop at 80: one a
                                     // second, of play only (the annex's load takes none).
                                     {"VORLEN_DUMP_INTERVAL", "1"}, {"VORLEN_DUMP_INWORLD", "1"}});
  const std::string& log = r.out;
  const size_t shut = log.find("[input-script] mark door shut");
  const size_t text = FindInOrder(log, {"[input-script] mark door shut", "[msg] 103 decoded: kind 13 a=0 b=0 value=4002.0"});
  const size_t open = FindInOrder(log, {"[input-script] mark door open"}, text);
  const size_t exit = FindInOrder(log, {"[f449-exit] 'Exit01' Activate -> ExitLevel"}, open);
  ASSERT_NE(exit, std::string::npos);
  // The still views: the last dump from each mark to the walk that follows it (an earlier one
  // may still trail the turn).
  const std::vector<std::string> before = DumpsBetween(log, shut, log.find(": key down W", shut));
  const std::vector<std::string> after = DumpsBetween(log, open, log.find(": key down W", open));
  RgbaImage closed, opened;
  ASSERT_TRUE(!before.empty() && ReadPngFile(before.back(), &closed)) << log.substr(shut, 4000);
  ASSERT_TRUE(!after.empty() && ReadPngFile(after.back(), &opened)) << log.substr(open, 4000);
  // The door, about 22 by 72 pixels right of the crosshair.
  const float door[4] = {0.544f, 0.578f, 0.404f, 0.554f};
  EXPECT_LT(DarkIn(closed, door[0], door[1], door[2], door[3]), 40) << before.back();
  EXPECT_GT(DarkIn(opened, door[0], door[1], door[2], door[3]), 150) << after.back();
  // Walked through: the movement trace beyond the wall, then the annex.
  EXPECT_TRUE(TraceBeyondX(log, open, exit, kDemoPassageMin.x)) << "the player's trace beyond x " << kDemoPassageMin.x;
  FindInOrder(log, {"[server] level 'DemoAnnex' loaded", "[gstate] 2 -> 1", "[input-script] mark annex"}, exit);
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// The mission with "Guard01" on patrol, or with `guard` "sentry" standing at its post (the demo
// data written with it into the folder, where the run finds it) played by a script of this
// folder. The dumps only in play, two a second (the run's dumps stop at 80).
ChildResult PlayPatrolledMission(const TempDir& dir, const std::string& run, const std::string& script,
                                 const char* guard = "patrol", double seconds = 0) {
  const std::string folder = dir.path().string();
  EXPECT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo", guard}, ChildOptions{}, folder).exit_code, 0);
  return PlayMission(folder, run, MissionScript(script),
                     {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_ANIM_PROBE", "Guard01"},
                      {"VORLEN_GAME_CONVARS", "HitDebug=1"}, {"VORLEN_DUMP_INWORLD", "1"},
                      {"VORLEN_DUMP_INTERVAL", "0.5"}},
                     "", seconds);
}

// Pixels (every other one) of the guard's violet parka in a dumped frame: red and blue well
// above green, blue the most; -1 when the file cannot be read.
int ParkaPixels(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return -1;
  int n = 0;
  for (int y = 0; y < image.height; y += 2)
    for (int x = 0; x < image.width; x += 2) {
      const DumpRgb p = At(image, x, y);
      if (p.b > 60 && p.b >= p.r && p.r > p.g + 25 && p.b > p.g + 45) ++n;
    }
  return n;
}

constexpr const char* kTakesCover = "Guard01 doing reaction \"Attack from cover (stay)\" to SeeEnemy";
constexpr const char* kAtCover = "[posprobe] 'Guard01' pos=(330.0,38.0,384.0)";
constexpr const char* kHealth = "[msg] 103 decoded: kind 2 a=0 b=0 value=";

// The guard on patrol sees the player at the start and fires from the pillar's cover node; hit
// (the health the client hears of falls), the player turns to it there and shoots it dead
// ("Kill: ..." under "HitDebug"), alive after.
TEST(MissionProgramTest, FlatThePlayersShotsKillTheGuardInItsCover) {
  TempDir dir;
  const ChildResult r = PlayPatrolledMission(dir, "fight", "guard_fight.script");
  const std::string& log = r.out;
  const size_t killed = FindInOrder(log, {kTakesCover, kAtCover, ": button down left", "Vector hit: AI_BAD_WinterGuard 'Guard01'",
                                          "Kill: Guard01 silent="});
  ASSERT_NE(killed, std::string::npos);
  const size_t line = log.rfind("Kill: Guard01 silent=", killed);
  EXPECT_TRUE(std::regex_match(log.substr(line, log.find('\n', line) - line),
                               std::regex(R"(Kill: Guard01 silent=(no|YES) painVolume=[0-9]+\.[0-9])")))
      << log.substr(line, 80);
  const std::vector<float> health = NumberAfterEach(log, kHealth, log.find(kAtCover));
  ASSERT_FALSE(health.empty());
  EXPECT_LT(health.back(), 100.0f) << "the guard's shots hit the player";
  EXPECT_GT(health.back(), 0.0f);
  EXPECT_EQ(log.find("(player state 3)"), std::string::npos) << "the player died";
  // The guard's attack raises the score to its second intensity through the transition
  // segment, and its death plays the room's motif.
  FindInOrder(log, {"Music play: intensity 1", kTakesCover, "Choosing Mood \"Aggressive\"", "Music intensity -> 2",
                    "Music transition 't2' toward intensity 2"});
  FindInOrder(log, {"Music motif 'Pattern1' plays"}, killed);
  // Its body lies where the player aimed: the next dump shows the parka.
  const std::vector<std::string> after = DumpsBetween(log, killed, std::string::npos);
  ASSERT_FALSE(after.empty()) << "no dump after the kill";
  const std::string& next = after.front();
  EXPECT_GT(ParkaPixels(next), 10) << next;
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// A new player's first game, flat: from the splash through the menus (new game, difficulty,
// briefing, loadout) into play against the guard on patrol, which the player shoots dead from
// the start; a save into slot 1, the main menu, quit. A second start's main menu "Continue"
// loads that save: play resumes with the guard's body where it fell and the guard silent. The
// dumps of each step are read from the runs' folders.
TEST(MissionProgramTest, FlatANewGameThroughTheGuardsDeathASaveAndContinue) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo", "patrol"}, ChildOptions{}, folder).exit_code, 0);
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_ANIM_PROBE", "Guard01"}, {"VORLEN_GAME_CONVARS", "HitDebug=1"},
      {"VORLEN_DUMP_INTERVAL", std::to_string(0.75 * kTimeScale)}};
  const ChildResult first = PlayMission(folder, "through", MissionScript("play_through.script"), settings);
  const std::string& log = first.out;
  const size_t playing = MenuPathIntoPlay(log);
  ASSERT_NE(playing, std::string::npos) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const size_t killed = FindInOrder(log, {kAtCover, "[input-script] mark fight", ": button down left",
                                          "Vector hit: AI_BAD_WinterGuard 'Guard01'", "Kill: Guard01 silent="},
                                    playing);
  ASSERT_NE(killed, std::string::npos) << log.substr(playing);
  EXPECT_EQ(log.find("(player state 3)"), std::string::npos) << "the player died";
  const std::vector<float> health = NumberAfterEach(log, kHealth, playing);
  ASSERT_FALSE(health.empty());
  EXPECT_GT(health.back(), 0.0f);
  // Its body lies where the player aimed.
  const size_t dead = log.find("[input-script] mark guard dead", killed);
  std::string deadFile;
  RgbaImage image;
  ASSERT_TRUE(DumpAfter(log, dead, &image, &deadFile));
  EXPECT_GT(ParkaPixels(deadFile), 10) << deadFile;
  const size_t saved = FindInOrder(log, {"[menu] folder 2 -> 25", "[gstate] 7 -> 1", "Save/Slot01.sav",
                                         "[input-script] mark saved", "[input-script] mark menu again"},
                                   dead);
  ASSERT_NE(saved, std::string::npos) << log.substr(dead);
  EXPECT_EQ(first.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const std::string index = ReadText(dir.path() / "Save" / "Save1001.ini");
  EXPECT_NE(index.find("Continue=Worlds\\demo_room|Save\\Slot01.sav"), std::string::npos) << index;

  // The second start, in the same folder.
  const ChildResult second = PlayMission(folder, "again", MissionScript("continue_game.script"), settings);
  const std::string& again = second.out;
  const size_t loaded = FindInOrder(again, {"[input-script] mark main menu", "[gstate] 7 -> 2", "RestoreObjects: restored ",
                                            " objects from Save", "Slot01.sav", "[gstate] 2 -> 1", "[input-script] mark loaded"});
  ASSERT_NE(loaded, std::string::npos) << again.substr(again.size() > 8000 ? again.size() - 8000 : 0);
  EXPECT_EQ(again.find("Guard01 doing reaction"), std::string::npos) << "the dead guard fights again";
  std::string loadFile;
  ASSERT_TRUE(LastDumpBetween(again, loaded, again.size(), &image, &loadFile));
  EXPECT_GT(ParkaPixels(loadFile), 10) << loadFile;
  EXPECT_EQ(second.exit_code, 0) << again.substr(again.size() > 8000 ? again.size() - 8000 : 0);
}

// The mission as the build ships it (the sentry at its post, the data `make run` plays), from
// the main menu at the difficulty the page offers first: the guard sees the player walk into
// the north-east corner and fights, its shots hitting the player; hit there, the player turns
// to it, aiming by the corner's place (the movement trace) and the guard's at its post (the
// probe), and shoots it dead with the pistol, alive after. The difficulty shows in the guard's
// hit points (60 x 0.8).
TEST(MissionProgramTest, FlatTheShippedSentryFoughtAndBeatenFromTheMainMenu) {
  TempDir dir;
  const std::string folder = dir.path().string();
  // The build writes the shipped folder with the same argument (tests/support/demo/CMakeLists.txt).
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo", "sentry"}, ChildOptions{}, folder).exit_code, 0);
  const ChildResult r = PlayMission(folder, "sentry", MissionScript("sentry_fight.script"),
                                    {{"VORLEN_MSG_TRACE", "1"}, {"VORLEN_MOVE_TRACE", "1"}, {"VORLEN_ANIM_PROBE", "Guard01"},
                                     {"VORLEN_GAME_CONVARS", "HitDebug=1"}, {"VORLEN_CINE_TRACE", "1"},
                                     {"VORLEN_DUMP_INTERVAL", std::to_string(2.0 * kTimeScale)}},
                                    "", 400);
  const std::string& log = r.out;
  const size_t playing = MenuPathIntoPlay(log);
  ASSERT_NE(playing, std::string::npos) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const size_t fight = FindInOrder(log, {"Guard01 doing reaction \"Attack\" to SeeEnemy",
                                         "got=(743.90,53.00,743.90)", "[posprobe] 'Guard01' pos=(416.0,44.", kHealth,
                                         "[input-script] mark fight"},
                                   playing);
  ASSERT_NE(fight, std::string::npos) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  const size_t killed =
      FindInOrder(log, {": button down left", "Vector hit: AI_BAD_WinterGuard 'Guard01'", "Kill: Guard01 silent="}, fight);
  ASSERT_NE(killed, std::string::npos) << LinesOfKinds(log.substr(fight), {"[dovector]", "Vector hit", "[damage]"});
  EXPECT_NE(log.find("[damage] 'Guard01' type 2 amount ", fight), std::string::npos);
  EXPECT_NE(log.find(" of 48.0 (dead)", fight), std::string::npos) << "the guard's hit points at the first difficulty";
  // The guard fought: its shots hit the player, who lives on.
  EXPECT_NE(log.find("from 'Guard01': hit points ", playing), std::string::npos) << "the guard never hit the player";
  const std::vector<float> health = NumberAfterEach(log, kHealth, playing);
  ASSERT_FALSE(health.empty());
  EXPECT_GT(health.back(), 0.0f);
  EXPECT_EQ(log.find("(player state 3)"), std::string::npos) << "the player died";
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// A player who never fights: the sentry sees it walk into the room's north-east corner and
// attacks, and the player stands there until the guard's shots kill it; 2.5 s later the game
// leaves play for the failure folder.
TEST(MissionProgramTest, FlatThePlayerWhoStandsStillDiesAndTheFailureFolderShows) {
  TempDir dir;
  const ChildResult r = PlayPatrolledMission(dir, "stand", "stand_still.script", "sentry", 240);
  const std::string& log = r.out;
  const size_t died = FindInOrder(log, {"Guard01 doing reaction \"Attack\" to SeeEnemy", "Vector hit: CPlayerObj 'Player'",
                                        ": key up W", "[msg] server->client id=105 (player state 3)", "[gstate] 1 -> 7"});
  ASSERT_NE(died, std::string::npos) << "exit " << r.exit_code << ", the log's end:\n"
                                     << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_EQ(log.find("button down left"), std::string::npos) << "the player fired";
  const std::vector<float> health = NumberAfterEach(log, kHealth);
  ASSERT_FALSE(health.empty());
  EXPECT_LE(health.back(), 0.0f);
  // Each hit cries out and the death has its own cry: the game's player sounds are in the
  // demo data, so the sound front finds each of them (it names a file only when it does not).
  std::vector<std::string> missing;
  for (const std::string& line : LinesWith(log, {"Chars\\Snd\\Player\\"}))
    if (line.find("not in VFS") != std::string::npos) missing.push_back(line);
  EXPECT_TRUE(missing.empty()) << missing.size() << " line(s), the first: " << (missing.empty() ? "" : missing.front());
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// The words an OCR engine reads in a dump (lower-cased, letters only), empty without
// `tesseract`: each pixel's distance from the page's background made black on white at three
// times the size, so the page's texts in any of its colours read alike.
std::string OcrWords(const std::string& png) {
  if (std::system("command -v tesseract >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") != 0) return {};
  const std::string big = png + ".big.png", text = png + ".ocr";
  const std::string prep = "convert '" + png + "' \\( +clone -fill \"$(convert '" + png +
                           "' -format '%[pixel:p{630,300}]' info:)\" -colorize 100 \\) -compose difference " +
                           "-composite -colorspace gray -threshold 10% -negate -resize 300% '" + big + "'";
  if (std::system(prep.c_str()) != 0) return {};
  if (std::system(("tesseract '" + big + "' '" + text + "' >/dev/null 2>&1").c_str()) != 0) return {};
  std::string words = ReadText(text + ".txt");
  for (char& c : words) c = std::isalpha(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : ' ';
  return " " + words + " ";
}

// The player killed by the sentry: the game leaves play for the failure page 2.5 s after the
// death, and the page shows over the menus' background, without the crosshair: its title, the
// line on the death (the demo's string 1013) and its three actions. ESC there opens the main
// menu, whose "Continue" brings back the level's autosave, in play with the crosshair.
TEST(MissionProgramTest, FlatTheDeadPlayersFailurePageAndContinue) {
  TempDir dir;
  const std::string folder = dir.path().string();
  EXPECT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo", "sentry"}, ChildOptions{}, folder).exit_code, 0);
  const ChildResult r = PlayMission(folder, "failure", MissionScript("die_failure_page.script"),
                                    // The wait for the guard's shots is long and the run's
                                    // dumps stop at 80: one every two seconds.
                                    {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_DUMP_INTERVAL", "2"}},
                                    "", 240);
  const std::string& log = r.out;
  const size_t failed = FindInOrder(log, {"(player state 3)", "(player state 2)", "[gstate] 1 -> 7",
                                          "[menu] folder 0 -> 48", "[input-script] mark failed"});
  ASSERT_NE(failed, std::string::npos) << "exit " << r.exit_code << ", the log's end:\n"
                                       << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  const size_t menu = log.find("[menu] folder 48 -> 1", failed);
  ASSERT_NE(menu, std::string::npos);
  RgbaImage page;
  std::string pageFile;
  ASSERT_TRUE(LastDumpBetween(log, failed, menu, &page, &pageFile));
  const MenuColours colours = CountMenuColours(page, 0, 0, 640, 440);
  EXPECT_GT(colours.background, colours.total / 2) << pageFile;
  const MenuColours items = CountMenuColours(page, 200, 100, 440, 300);
  EXPECT_GT(items.white, 20) << "the selected action, " << pageFile;
  EXPECT_GT(items.black, 40) << "the other actions, " << pageFile;
  EXPECT_GT(items.grey, 40) << "the title and the line on the death, " << pageFile;
  // The line on the death, disabled grey, on its own row below the title (without it the
  // actions start there).
  EXPECT_GT(CountMenuColours(page, 200, 140, 440, 162).grey, 40) << "the line on the death, " << pageFile;
  EXPECT_FALSE(CrosshairAtCentre(page)) << pageFile;
  const std::string words = OcrWords(pageFile);
  if (!words.empty())
    for (const char* word : {" mission ", " failed ", " shot ", " load ", " restart "})
      EXPECT_NE(words.find(word), std::string::npos) << word << " not read in" << words << "(" << pageFile << ")";

  const size_t back = FindInOrder(log, {": key down Return", "[gstate] 7 -> 2", "restore 'Save\\Autosave_demo_room.sav'",
                                        "[gstate] 2 -> 1", "[input-script] mark playing"},
                                  menu);
  ASSERT_NE(back, std::string::npos) << log.substr(menu, 8000);
  RgbaImage play;
  std::string playFile;
  ASSERT_TRUE(DumpAfter(log, back, &play, &playFile));
  EXPECT_TRUE(CrosshairAtCentre(play)) << playFile;
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

// The difficulty stepped in the game folder is written to "autoexec.cfg"; after a restart the
// folder shows it (leaving the folder writes what it shows) and the file still holds it.
TEST(MissionProgramTest, TheGameFoldersDifficultySurvivesARestart) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ChildResult r = PlayMission(folder, "change", MissionScript("game_settings.script"));
  FindInOrder(r.out, {"[menu] folder 1 -> 5", "[menu] folder 5 -> 11", "[menu] folder 11 -> 5"});
  EXPECT_NE(ReadText(dir.path() / "autoexec.cfg").find("Difficulty \"2\"\n"), std::string::npos)
      << ReadText(dir.path() / "autoexec.cfg");
  r = PlayMission(folder, "again", MissionScript("game_settings_again.script"));
  FindInOrder(r.out, {"[menu] folder 5 -> 11", "[menu] folder 11 -> 5"});
  EXPECT_NE(ReadText(dir.path() / "autoexec.cfg").find("Difficulty \"2\"\n"), std::string::npos)
      << ReadText(dir.path() / "autoexec.cfg");
}

// Dead twice, restarted from the failure folder each time, by keyboard ("Restart level" one
// row below "Load game") and then by mouse (the folder keeps its selection; the pointer goes
// to the window's corner and onto the item): both restarts come back to play at the level's
// start with the crosshair, and the view after the mouse's restart is the one after the
// keyboard's, not turned or pitched by the pointer's way to the item.
TEST(MissionProgramTest, FlatRestartAfterDeathByKeyboardAndMouse) {
  TempDir dir;
  const std::string folder = dir.path().string();
  EXPECT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {folder + "/demo", "sentry"}, ChildOptions{}, folder).exit_code, 0);
  // Dumps in play only, far enough apart that two deaths do not use up the run's 80.
  const ChildResult r =
      PlayMission(folder, "restart", MissionScript("die_restart.script"),
                  {{"VORLEN_AUTOSTART", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_DUMP_INWORLD", "1"},
                   {"VORLEN_DUMP_INTERVAL", "2.5"}},
                  "", 400);
  const std::string& log = r.out;
  const size_t played = FindInOrder(log, {"(player state 3)", "[menu] folder 0 -> 48", "[input-script] mark failed 1",
                                          ": key down Return", "[gstate] 7 -> 2", "[gstate] 2 -> 1",
                                          "[input-script] mark playing 1", "(player state 3)", "[menu] folder 0 -> 48",
                                          "[input-script] mark failed 2", ": button down left", "[gstate] 7 -> 2",
                                          "[gstate] 2 -> 1", "[input-script] mark playing 2"});
  ASSERT_NE(played, std::string::npos) << "exit " << r.exit_code << ", the log's end:\n"
                                       << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  RgbaImage keyboard, mouse;
  std::string keyboardFile, mouseFile;
  ASSERT_TRUE(DumpAfter(log, log.find("[input-script] mark playing 1"), &keyboard, &keyboardFile));
  ASSERT_TRUE(DumpAfter(log, log.find("[input-script] mark playing 2"), &mouse, &mouseFile));
  EXPECT_TRUE(CrosshairAtCentre(keyboard)) << keyboardFile;
  EXPECT_TRUE(CrosshairAtCentre(mouse)) << mouseFile;
  EXPECT_LT(WorldDifference(keyboard, mouse), 0.05) << keyboardFile << " and " << mouseFile;
  EXPECT_EQ(r.exit_code, 0) << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
}

}  // namespace
}  // namespace drev::test
