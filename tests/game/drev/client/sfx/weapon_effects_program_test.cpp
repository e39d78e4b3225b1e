// The program on the demo mission, played by scripted input: the player takes the pistol,
// looks down at the floor beside them and up again, fires three shots at the pillar ahead
// without moving and looks down once more. Each shot reaches the client as its weapon effect
// (id 6), which ejects a shell, draws a tracer and marks the pillar, with the impact's sparks,
// grit, plaster debris and light, and the muzzle flash on the pistol drawn in hand. The
// frame dumps show the marks on the pillar, the shells on the floor and, before the shots,
// the moving dust over the basin and the steam by the door. In the simulated headset the
// right trigger fires the tracked pistol: both eye images show the marks on the pillar, and
// each shot flashes at the muzzle of the pistol in the hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/demo/program_log.h"
#include "support/render_frame/image_area.h"
#include "support/render_frame/png_reader.h"
#include "support/siminput/scripted_run.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#if DREV_WEAPON_EFFECTS_PROGRAM_VR
#include "support/vr/eye_image.h"
#include "support/vr/sim_xr_harness.h"
#endif

namespace drev::test {
namespace {

#if !DREV_WEAPON_EFFECTS_PROGRAM_VR
// As the walking test's script (tests/game/drev/client/player_input_program_test.cpp), once
// play has begun: four presses of the next-weapon key (#55) go round the kit back to the
// pistol. Looking down 600 pixels stops at the pitch limit (84 degrees at 0.003 radians a
// pixel, 490 pixels), so the two looks at the floor see the same view; 490 pixels up from
// there is level again. Three dumps after the look up (the view has settled by then) the
// script marks "still", and sixty frames after the next dump "later": a dump between the two
// marks and the last one before the shots show the level view at least sixty main-loop frames
// apart, however fast or slowly the program draws. Then three presses of the button, each
// held ten frames, sixty frames apart; the marks stay six seconds and the shells ten. Each stretch whose dumps count ends
// once the program has dumped enough frames of it (one every 0.4 seconds, at most 80 a run),
// however fast or slow it runs: the script's marks end the stretches' input and its waits hold
// the next until the dumps after the mark were logged.
constexpr const char* kScript =
    "0 wait/6000 [gstate] 2 -> 1\n"
    "+30 key down #55\n+5 key up #55\n+30 key down #55\n+5 key up #55\n"
    "+30 key down #55\n+5 key up #55\n+30 key down #55\n+5 key up #55\n"
    "+60 motion 0 600\n+0 mark floor\n+0 wait floor\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 motion 0 -490\n+0 mark ahead\n+0 wait ahead\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 mark still\n+0 wait still\n+0 wait Dumped frame\n"
    "+60 mark later\n+0 wait later\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 button down left\n+10 button up left\n"
    "+60 button down left\n+10 button up left\n"
    "+60 button down left\n+10 button up left\n+0 mark shot\n+0 wait shot\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 motion 0 600\n+0 mark floor again\n+0 wait floor again\n"
    "+0 wait Dumped frame\n+0 wait Dumped frame\n+0 wait Dumped frame\n"
    "+0 quit\n";

// Pixels of the area whose colour moved by more than 60 (the three channels together)
// between the two dumps; -1 when either cannot be read or their sizes differ.
int ChangedPixels(const std::string& before, const std::string& after, ImageArea area, bool newly_dark = false) {
  RgbaImage a, b;
  if (before.empty() || after.empty() || !ReadPngFile(before, &a) || !ReadPngFile(after, &b)) return -1;
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (int y = static_cast<int>(area.y0 * a.height); y < static_cast<int>(area.y1 * a.height); ++y)
    for (int x = static_cast<int>(area.x0 * a.width); x < static_cast<int>(area.x1 * a.width); ++x) {
      const uint8_t* p = a.At(x, y);
      const uint8_t* q = b.At(x, y);
      if (newly_dark) {
        // A light pixel turned nearly black: what a bullet hole does to the plaster.
        if (p[0] + p[1] + p[2] > 240 && q[0] + q[1] + q[2] < 120) ++n;
      } else if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60) {
        ++n;
      }
    }
  return n;
}

ChildResult FireAtThePillar(const std::string& folder) {
  const std::string demo = folder + "/demo";
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
  if (made.exit_code != 0) return made;
  const std::string script = folder + "/input.txt";
  siminput::ScriptFeed feed(kScript, script);
  const std::string dumps = folder + "/dumps";
  std::filesystem::create_directories(dumps);
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"SDL_VIDEODRIVER", "offscreen"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"},
               {"VORLEN_DUMP_FRAMES", "1"}, {"VORLEN_DUMP_INTERVAL", "0.4"}, {"VORLEN_DUMP_INWORLD", "1"},
               {"VORLEN_DUMP_DIR", dumps}, {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script}});
  options.stop_when = feed.StopOnFailure();
  ChildResult r = RunChild(DREV_PROGRAM, {"--flat", "--profile", demo + "/demo_mission.profile"}, options, folder);
  EXPECT_TRUE(feed.Failure().empty()) << feed.Failure();
  return r;
}
#endif

// Every shot the server sends comes back as the weapon effect with all its parts: at least
// `count` shots. The i-th weapon effect answers the i-th shot (a loaded machine may send a
// few shots before the client reads the first). The player's own shot flashes on the view
// weapon (the tracked one in the headset, the drawn one flat). In the headset the run stops a
// moment after a weapon effect, so the last shot sent may still be on its way.
void ExpectEveryShotsEffects(const std::string& log, size_t count, bool headset) {
  const std::vector<size_t> sent = PlacesOf(log, "[weaponfx-send] weapon=0 ammo=0 surf=7 ");
  ASSERT_GE(sent.size(), count) << log;
  const std::vector<size_t> made = PlacesOf(log, "[weaponfx] made shell=0x", sent[0]);
  ASSERT_GE(made.size() + (headset ? 1 : 0), sent.size()) << log;
  for (size_t i = 0; i < made.size() && i < sent.size(); ++i) {
    SCOPED_TRACE("shot " + std::to_string(i));
    EXPECT_GT(made[i], sent[i]);
    EXPECT_NE(FindInOrder(log, {"[sfx] id=6 obj=", "[weaponfx] weapon='DemoPistol' "}, sent[i]), std::string::npos);
    const size_t end = i + 1 < made.size() ? made[i + 1] : log.size();
    const std::string line = log.substr(made[i], log.find('\n', made[i]) - made[i]);
    // The player's own shot flashes on the view weapon, the drawn one on a monitor.
    EXPECT_NE(line.find(" flash=0x"), std::string::npos) << line;
    EXPECT_NE(line.find(" mark=0x"), std::string::npos) << line;
    EXPECT_NE(line.find(" tracer=0x"), std::string::npos) << line;
    const size_t impact = FindInOrder(log,
                                      {"[impactfx] 'DemoImpact' ", "[impactfx] debris[0] id=0 -> 0x",
                                       "[scalefx] 'DemoSpark' ", "[impactfx] scalefx[0] 'DemoSpark' file='Sprites\\Spark.spr' -> 0x",
                                       "[impactfx] pshower[0] 'DemoGrit' -> 0x", "[impactfx] dlight[0] 'DemoImpactLight' -> 0x",
                                       "[impactsnd] surf=7 -> 'Snd\\Plaster"},
                                      made[i]);
    EXPECT_LT(impact, end);
  }
  EXPECT_EQ(log.find("[sfx] id 6 not routed"), std::string::npos);
}

#if !DREV_WEAPON_EFFECTS_PROGRAM_VR
TEST(WeaponEffectsProcessTest, FlatEachShotShowsItsShellTracerMarkAndImpact) {
  TempDir dir;
  const ChildResult r = FireAtThePillar(dir.path().string());
  const std::string& log = r.out;
  ASSERT_EQ(r.exit_code, 0) << log;
  ASSERT_NE(log.find("[siminput] script '"), std::string::npos) << log;
  ASSERT_NE(log.find("[F178] WeaponModel::Create weapon=0 ammo=0 clip="), std::string::npos) << log;

  ExpectEveryShotsEffects(log, 3, false);

  // The frames: the last dump of each stretch, which the drawing thread made well after the
  // input that began it.
  const size_t down = log.find(": motion 0 600\n");
  const size_t up = log.find(": motion 0 -490\n", down);
  const size_t first_shot = log.find(": button down left\n", up);
  const size_t last_release = log.rfind(": button up left\n");
  const size_t down_again = log.find(": motion 0 600\n", last_release);
  for (size_t mark : {down, up, first_shot, last_release, down_again}) ASSERT_NE(mark, std::string::npos) << log;
  const std::vector<std::string> floor = DumpsBetween(log, down, up);
  const std::vector<std::string> ahead = DumpsBetween(log, up, first_shot);
  const std::vector<std::string> shot = DumpsBetween(log, first_shot, down_again);
  const std::vector<std::string> floor_again = DumpsBetween(log, down_again, log.size());
  ASSERT_FALSE(floor.empty()) << log;
  ASSERT_FALSE(shot.empty()) << log;
  ASSERT_FALSE(floor_again.empty()) << log;
  ASSERT_GE(ahead.size(), 2u) << log;

  // Before the shots the view stands still while the dust over the basin (left) and the steam
  // by the door (right of the weapon) move: the last dump before the shots against the first
  // one between the marks "still" and "later" whose pillar face is the same.
  const ImageArea pillar{0.47f, 0.53f, 0.12f, 0.4f};
  const ImageArea dust{0.0f, 0.35f, 0.45f, 0.75f};
  const ImageArea steam{0.75f, 0.83f, 0.58f, 0.65f};
  const size_t still_mark = log.find("[input-script] mark still\n", up);
  const size_t later_mark =
      still_mark == std::string::npos ? still_mark : log.find("[input-script] mark later\n", still_mark);
  ASSERT_LT(later_mark, first_shot) << log;
  // A loaded machine draws few frames in the stretch and the vent's stream may look much the
  // same in two of them: each area is judged by the pair of still dumps that differ the most
  // in it, the first of the pair between the marks, the second after it.
  const std::string later = ahead.back();
  std::vector<std::string> firsts, seconds;
  for (const std::string& dump : DumpsBetween(log, still_mark, later_mark))
    if (ChangedPixels(dump, later, pillar) <= 4) firsts.push_back(dump);
  for (const std::string& dump : DumpsBetween(log, later_mark, first_shot))
    if (ChangedPixels(dump, later, pillar) <= 4) seconds.push_back(dump);
  ASSERT_FALSE(firsts.empty()) << "a dump of the view before the shots between the marks: " << later << "\n"
                               << log.substr(up, first_shot - up);
  if (seconds.empty()) seconds.push_back(later);
  int dust_moved = 0, steam_moved = 0;
  for (const std::string& a : firsts)
    for (const std::string& b : seconds) {
      dust_moved = std::max(dust_moved, ChangedPixels(a, b, dust));
      steam_moved = std::max(steam_moved, ChangedPixels(a, b, steam));
    }
  EXPECT_GT(dust_moved, 50) << "the dust moves: " << firsts.front() << " " << later;
  EXPECT_GT(steam_moved, 50) << "the steam moves: " << firsts.front() << " " << later;
  // The marks: the plaster around the aim turns dark in places (in the dumps after the first
  // shot, the one that shows the most of them: the drawing thread's dumps trail the shots).
  const ImageArea aim{0.475f, 0.525f, 0.45f, 0.525f};
  int marked = 0;
  for (const std::string& dump : shot) marked = std::max(marked, ChangedPixels(ahead.back(), dump, aim, true));
  EXPECT_GT(marked, 20) << ahead.back() << " " << shot.back();
  // The shells: the same view of the floor beside the shooter, before and after the shots,
  // differs to their right (the casings fly out to the gun's right), above the HUD's texts.
  const ImageArea beside{0.6f, 1.0f, 0.3f, 0.6f};
  int shells = 0;
  for (const std::string& dump : floor_again) shells = std::max(shells, ChangedPixels(floor.back(), dump, beside));
  EXPECT_GT(shells, 8) << floor.back() << " " << floor_again.back();
}

#else
// Pixels of the area that were not dark before (the three channels together above 150) and
// are very dark after (below 60): what a bullet hole does to the plaster; -1 when the images
// differ in size or are missing.
int NewlyDarkPixels(const EyeImage& before, const EyeImage& after, ImageArea area) {
  if (before.rgb.empty() || before.width != after.width || before.height != after.height) return -1;
  int n = 0;
  for (int y = static_cast<int>(area.y0 * after.height); y < static_cast<int>(area.y1 * after.height); ++y)
    for (int x = static_cast<int>(area.x0 * after.width); x < static_cast<int>(area.x1 * after.width); ++x) {
      const size_t i = (static_cast<size_t>(y) * after.width + x) * 3;
      const auto sum = [&](const std::string& rgb) {
        return static_cast<uint8_t>(rgb[i]) + static_cast<uint8_t>(rgb[i + 1]) + static_cast<uint8_t>(rgb[i + 2]);
      };
      if (sum(before.rgb) > 150 && sum(after.rgb) < 60) ++n;
    }
  return n;
}

// Where the test holds the right hand (stage metres, quaternion). Low at the side, the
// pistol pointing 22 degrees up and 6 to the left, at the pillar's upper half: the view
// model, held below the eyes, hides no mark, and its muzzle is below the view.
constexpr const char* kHandLow = "hand right 0.3 0.6 -0.25 0.1905 0.0513 -0.00998 0.9802\n";
// In view, 18 cm below the eyes, 12 to the right and 35 ahead, the pistol pointing 5 degrees
// up and 8 to the left at the pillar: its muzzle shows right of and below the middle of the
// view, about (0.58, 0.64) of the image.
constexpr const char* kHandInView = "hand right 0.12 1.42 -0.35 0.0436 0.0698 0 0.9966\n";

// Eye images the runtime kept ("[simxr] kept eye images ") at or after `from` of the log.
size_t KeptAfter(const std::string& out, size_t from) { return PlacesOf(out, "[simxr] kept eye images ", from).size(); }

// The options of a headset run in `folder` following the control script `script`.
ChildOptions HeadsetRunOptions(const std::string& folder, const std::string& script) {
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"VORLEN_MSG_TRACE", "1"}, {"VORLEN_CINE_TRACE", "1"}, {"SIMXR_NO_SLEEP", "1"},
               {"SIMXR_EYE_WIDTH", "256"}, {"SIMXR_EYE_HEIGHT", "256"}, {"SIMXR_SCRIPT", script},
               {"SIMXR_REPORT", folder + "/runtime-report.txt"}});
  options.stop_delay_seconds = 1.5 * kTimeScale;
  return options;
}

// Whether play has begun with the pistol up.
bool PistolUp(const std::string& out) {
  return out.find("[gstate] 2 -> 1") != std::string::npos &&
         out.find("[F178] PV model 'Guns/DemoPistol_pv.abc' up") != std::string::npos;
}

// The shots' effects made by the client since play began, and where the last one was logged.
int ShotsMade(const std::string& out, size_t* last) {
  const std::vector<size_t> made = PlacesOf(out, "[weaponfx] made shell=", out.find("[gstate] 2 -> 1"));
  *last = made.empty() ? std::string::npos : made.back();
  return static_cast<int>(made.size());
}

// One run in the headset in `folder`, stopped a moment after play began with the pistol up
// or, with `fire`, after six shots: once play has begun the test presses the right trigger
// through the runtime's control script, holds it for six shots and lets go (six marks, so
// that the shots' spread cannot put all of them where the view is already dark). Once the run has
// what it waits for (the pistol up; the last shot's impact), the test holds the runtime's
// frames and lets them go with the next frame kept: that frame is drawn after it, however
// slowly the program draws (the marks last six seconds of the game's clock, which a few slow
// headset frames could outlast). The run stops a moment after that frame was kept.
ChildResult PlayInTheHeadset(const std::string& folder, const std::string& demo, bool fire, const char* hand) {
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << hand;
  ChildOptions options = HeadsetRunOptions(folder, script);
  int pressed = 0;  // 1 once pressed, 2 once let go
  enum { kWaiting, kHeld, kKept } after = kWaiting;
  size_t drawn_from = 0;  // where the log stood when the frames went on
  // Once the run has what it waits for, the frame drawn after it.
  const auto frameAfter = [&](const std::string& out) {
    if (after == kWaiting) {
      std::ofstream(script, std::ios::app) << "hold on\n";
      after = kHeld;
    } else if (after == kHeld && out.find("[simxr] frames held") != std::string::npos) {
      drawn_from = out.size();
      std::ofstream(script, std::ios::app) << "keep 1\nhold off\n";
      after = kKept;
    }
    return after == kKept && KeptAfter(out, drawn_from) >= 1;
  };
  options.stop_when = [&](const std::string& out) {
    if (!PistolUp(out)) return false;
    if (!fire) return frameAfter(out);
    size_t last = std::string::npos;
    const int shots = ShotsMade(out, &last);
    if (pressed == 0) {
      std::ofstream(script, std::ios::app) << "input right trigger/value 1\n";
      pressed = 1;
    } else if (pressed == 1 && shots >= 6) {
      std::ofstream(script, std::ios::app) << "input right trigger/value 0\n";
      pressed = 2;
    }
    return pressed == 2 && out.find("[impactsnd] ", last) != std::string::npos && frameAfter(out);
  };
  return RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo_mission.profile"}, options, folder);
}

// The eye image of the frame the run in `folder` kept ("" when there is none).
std::string KeptEye(const std::string& folder, int eye) {
  const std::vector<std::string> kept = FilesEndingIn(folder, ".eye" + std::to_string(eye) + ".ppm");
  for (const std::string& path : kept)
    if (std::filesystem::path(path).filename().string().rfind("runtime-report.txt.f", 0) == 0) return path;
  return "";
}

// In the headset the tracked pistol's shots mark the pillar ahead: against the same view
// without shots, both eyes' images have new near-black pixels in the middle of the view
// (the pillar, where the tracked gun points), which neither the plaster nor the figure has.
// The shots leave from the muzzle of the view model on the tracked hand, not from the
// model's muzzle offset about the world's origin.
TEST(WeaponEffectsProcessTest, InTheHeadsetBothEyesSeeTheMarks) {
  SimXrEnvironment env;
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  const std::string calm_folder = folder + "/calm", shots_folder = folder + "/shots";
  std::filesystem::create_directories(calm_folder);
  std::filesystem::create_directories(shots_folder);
  const ChildResult calm = PlayInTheHeadset(calm_folder, demo, false, kHandLow);
  ASSERT_EQ(calm.exit_code, 0) << calm.out;
  const ChildResult shots = PlayInTheHeadset(shots_folder, demo, true, kHandLow);
  ASSERT_EQ(shots.exit_code, 0) << shots.out;
  ExpectEveryShotsEffects(shots.out, 6, true);
  EXPECT_EQ(shots.out.find(" from=(0,0,14)"), std::string::npos) << shots.out;
  const ImageArea middle{0.3f, 0.7f, 0.15f, 0.8f};
  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const std::string calm_eye = KeptEye(calm_folder, eye), shots_eye = KeptEye(shots_folder, eye);
    EXPECT_GT(NewlyDarkPixels(ReadEye(calm_eye), ReadEye(shots_eye), middle), 4)
        << "the marks: " << calm_eye << " " << shots_eye;
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

// Near-white pixels (the three channels together 600 or more) of the area.
int WhitePixels(const EyeImage& image, ImageArea area) {
  int n = 0;
  for (int y = static_cast<int>(area.y0 * image.height); y < static_cast<int>(area.y1 * image.height); ++y)
    for (int x = static_cast<int>(area.x0 * image.width); x < static_cast<int>(area.x1 * image.width); ++x) {
      const size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
      if (static_cast<uint8_t>(image.rgb[i]) + static_cast<uint8_t>(image.rgb[i + 1]) +
              static_cast<uint8_t>(image.rgb[i + 2]) >= 600)
        ++n;
    }
  return n;
}

// The white pixels around the muzzle in the frames the runtime kept, by eye and frame; each
// image is read once, when it is first seen complete.
class KeptFrames {
 public:
  explicit KeptFrames(std::string folder) : folder_(std::move(folder)) {}
  // How many white pixels more the muzzle area of the eye's kept frame with the most of them
  // has than the kept frame with the fewest (one without a flash); -1 with fewer than two.
  int FlashGain(int eye) {
    Read();
    const std::map<std::string, int>& white = white_[eye];
    if (white.size() < 2) return -1;
    int least = 1 << 30, most = -1;
    for (const auto& [name, n] : white) {
      least = std::min(least, n);
      most = std::max(most, n);
    }
    return most - least;
  }

 private:
  void Read() {
    const ImageArea muzzle{0.5f, 0.7f, 0.52f, 0.74f};
    const std::string head = "runtime-report.txt.f";
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(head, 0) != 0) continue;
      for (int eye = 0; eye < 2; ++eye) {
        const std::string tail = ".eye" + std::to_string(eye) + ".ppm";
        if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0 ||
            white_[eye].count(name))
          continue;
        const EyeImage image = ReadEye(entry.path().string());
        if (!image.rgb.empty()) white_[eye][name] = WhitePixels(image, muzzle);
      }
    }
  }
  std::string folder_;
  std::map<std::string, int> white_[2];
};
constexpr int kFlashGain = 150;

// The player's own shots flash at the tracked pistol: with the hand held in view, among the
// eye images the runtime kept from before the first shot on, one in each eye shows the flash
// as a white patch around the muzzle (where the tracer starts), which the frames without it
// (before and between the flashes) lack. A flash lasts a quarter of a second of the game's
// clock, less than a slow headset frame, so a frame drawn at its pace may miss every flash of
// a clip: each shot is fired while the runtime holds the frames ("hold on") and let go once
// the shot's effect is logged, so the next frame is drawn while it flashes. Shot after shot,
// until a kept frame shows the flash in both eyes (at least two shots, at most the clip of 8,
// or 45 seconds from the first).
ChildResult FlashShots(const std::string& folder, const std::string& demo, KeptFrames& kept) {
  const std::string script = folder + "/headset.txt";
  std::ofstream(script) << kHandInView;
  ChildOptions options = HeadsetRunOptions(folder, script);
  enum { kUp, kBefore, kHeld, kPressed, kDrawn, kDone } stage = kUp;
  int shots_before = 0;  // the shots made before the trigger was last pressed
  size_t holds = 0;       // the "hold on" lines written
  size_t drawn_from = 0;  // where the log stood when the frames went on after a shot
  std::optional<std::chrono::steady_clock::time_point> first_shot;
  const auto append = [&](const char* lines) { std::ofstream(script, std::ios::app) << lines; };
  options.stop_when = [&](const std::string& out) {
    if (!PistolUp(out)) return false;
    size_t last = std::string::npos;
    const int shots = ShotsMade(out, &last);
    switch (stage) {
      case kUp:  // the frames are kept from now on, the first ones without a shot
        append("keep 2000\n");
        stage = kBefore;
        break;
      case kBefore:
        if (KeptAfter(out, 0) >= 1) {
          append("hold on\n");
          ++holds;
          stage = kHeld;
        }
        break;
      case kHeld:
        if (PlacesOf(out, "[simxr] frames held").size() >= holds) {
          append("input right trigger/value 1\n");
          stage = kPressed;
        }
        break;
      case kPressed:
        if (shots > shots_before) {
          if (!first_shot) first_shot = std::chrono::steady_clock::now();
          drawn_from = out.size();
          append("input right trigger/value 0\nhold off\n");
          stage = kDrawn;
        }
        break;
      case kDrawn:
        if (KeptAfter(out, drawn_from) >= 1) {
          const bool seen = kept.FlashGain(0) >= kFlashGain && kept.FlashGain(1) >= kFlashGain;
          const bool long_after = std::chrono::steady_clock::now() - *first_shot >
                                  std::chrono::duration<double>(45 * kTimeScale);
          if (shots >= 2 && (seen || shots >= 8 || long_after)) {
            stage = kDone;
          } else {
            shots_before = shots;
            append("hold on\n");
            ++holds;
            stage = kHeld;
          }
        }
        break;
      case kDone:
        break;
    }
    return stage == kDone && out.find("[impactsnd] ", last) != std::string::npos;
  };
  return RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo_mission.profile"}, options, folder);
}

TEST(WeaponEffectsProcessTest, InTheHeadsetThePlayersShotsFlashAtTheTrackedPistol) {
  SimXrEnvironment env;
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string demo = folder + "/demo";
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder).exit_code, 0);
  KeptFrames kept(folder);
  const ChildResult shots = FlashShots(folder, demo, kept);
  ASSERT_EQ(shots.exit_code, 0) << shots.out;
  ExpectEveryShotsEffects(shots.out, 2, true);
  for (int eye = 0; eye < 2; ++eye)
    EXPECT_GE(kept.FlashGain(eye), kFlashGain)
        << "eye " << eye << ": a frame with the flash at the muzzle; eye images kept: "
        << KeptAfter(shots.out, 0) << "\n"
        << shots.out.substr(shots.out.size() > 12000 ? shots.out.size() - 12000 : 0);
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}
#endif

}  // namespace
}  // namespace drev::test
