#pragma once
// A run of the program on the demo mission in the simulated headset (validation layer on):
// the keyboard through the scripted-input library as in the flat run, the head and the
// controllers through the runtime's control script, which gets its lines at the marks of the
// input script ("[input-script] mark <text>"); at a mark "eyes <what>" the runtime keeps the
// next frame's eye images, whose files the log names ("[simxr] kept eye images <prefix>").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mission_run.h"
#include "support/vr/sim_xr_harness.h"

namespace drev::test {

// The head upright at the stage's origin; the off hand raised in front of the eyes (its cards
// in view) and the gun hand ahead at chest height.
inline constexpr const char* kHeadsetPoses =
    "head 0 1.6 0\n"
    "hand left -0.08 1.3 -0.45\n"
    "hand right 0.25 1.2 -0.35\n";

// What the control script gets at each of the input script's marks. The left stick walks in
// the head's frame, and the game walks in eight directions of the body's (forward, back, the
// sides and between); the head turns about the vertical only, the stage turning the other way
// from the world (a turn toward +x, to the right, is a negative one about the stage's +y).
// From the room's north-west corner the door lies 2.118 radians to the right of the start's
// facing.
inline const std::map<std::string, std::string>& HeadsetMarkLines() {
  static const std::map<std::string, std::string> lines = {
      {"walk", "input left thumbstick 0 1\n"},
      {"walk forward left", "input left thumbstick -0.7071 0.7071\n"},
      {"walk right", "input left thumbstick 1 0\n"},
      {"walk back right", "input left thumbstick 0.7071 -0.7071\n"},
      {"back", "input left thumbstick 0 -1\n"},
      {"stand", "input left thumbstick 0 0\n"},
      {"face door", "head 0 1.6 0 0 -0.87187 0 0.48974\n"},
      {"look ahead", "head 0 1.6 0\n"},
      {"fire", "input right trigger/value 1\n"},
      {"release", "input right trigger/value 0\n"},
      // The left controller's B button (the calibration mode), pressed for one headset frame.
      // (Its A button, the next calibration group, counts only a press shorter than half a
      // second: the calibration test lets go of it as soon as the press ran.)
      {"calibrate", "input left y/click 1\n@+1 input left y/click 0\n"},
      // The left hand 0.3 m above the right one, its aim turned from ahead to straight down.
      {"point down", "grip left 0.25 1.5 -0.35 -0.7071 0 0 0.7071\naim left 0.25 1.5 -0.35 -0.7071 0 0 0.7071\n"},
      {"pull", "input left trigger/value 1\n"},
      {"let go", "input left trigger/value 0\n"},
  };
  return lines;
}

// Appends the control script's lines for each mark logged since the last call.
class HeadsetMarks {
 public:
  explicit HeadsetMarks(std::string path) : path_(std::move(path)) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << kHeadsetPoses;
    lines_ = 3;
  }
  void Poll(const std::string& log) {
    static const std::string kMark = "[input-script] mark ";
    for (size_t end; (end = log.find('\n', scanned_)) != std::string::npos; scanned_ = end + 1) {
      if (log.compare(scanned_, kMark.size(), kMark) != 0) continue;
      const std::string text = log.substr(scanned_ + kMark.size(), end - scanned_ - kMark.size());
      if (text.rfind("eyes ", 0) == 0) {
        Append("keep 1\n");
      } else if (auto it = HeadsetMarkLines().find(text); it != HeadsetMarkLines().end()) {
        Append(it->second);
      }
    }
  }
  // Appends whole lines to the control script.
  void Append(const std::string& lines) {
    if (lines.empty()) return;
    std::ofstream(path_, std::ios::binary | std::ios::app) << lines;
    for (char c : lines) lines_ += c == '\n';
  }
  // The control script's lines so far (the runtime logs each by its number as it runs it:
  // "[simxr] frame <n>: script line <line>").
  int Lines() const { return lines_; }

 private:
  std::string path_;
  size_t scanned_ = 0;
  int lines_ = 0;
};

// Where the log shows that the runtime ran the control script's line `line` (npos while it has
// not).
inline size_t WhereLineRan(const std::string& log, int line) {
  const std::string ran = ": script line " + std::to_string(line) + "\n";
  for (size_t at = log.find(ran); at != std::string::npos; at = log.find(ran, at + 1)) {
    const size_t start = log.rfind("\n[simxr] frame ", at);
    if (start != std::string::npos && log.find('\n', start + 1) > at) return at;
  }
  return std::string::npos;
}

// The file prefix of the eye images kept after the mark "eyes <what>" ("" when none was).
inline std::string KeptEyesAfter(const std::string& log, const std::string& what) {
  const size_t mark = log.find("[input-script] mark eyes " + what + "\n");
  if (mark == std::string::npos) return "";
  const std::string kept = "[simxr] kept eye images ";
  const size_t at = log.find(kept, mark);
  if (at == std::string::npos) return "";
  const size_t start = at + kept.size();
  return log.substr(start, log.find('\n', start) - start);
}

// Moves the controllers as the log shows what they wait for, beside the marks' lines.
using HeadsetDriver = std::function<void(const std::string& log, HeadsetMarks& marks)>;

// A driver that appends, for each mark logged since its last look, the control script's lines
// `lines` holds for the mark's text (a level's own marks, beside the mission's).
inline HeadsetDriver DriveByMarks(const std::map<std::string, std::string>& lines) {
  return [&lines, scanned = size_t{0}](const std::string& log, HeadsetMarks& marks) mutable {
    static const std::string kMark = "[input-script] mark ";
    for (size_t end; (end = log.find('\n', scanned)) != std::string::npos; scanned = end + 1) {
      if (log.compare(scanned, kMark.size(), kMark) != 0) continue;
      const auto it = lines.find(log.substr(scanned + kMark.size(), end - scanned - kMark.size()));
      if (it != lines.end()) marks.Append(it->second);
    }
  };
}

// The program in the headset on the demo mission (made into `folder` once) played by
// `script`, its eyes `eye` pixels square; the runtime's report and kept images in
// `folder`/`run`. A `drive` is called at every look at the log.
inline ChildResult PlayMissionInTheHeadset(const std::string& folder, const std::string& run, const std::string& script,
                                           int eye, const std::vector<std::pair<std::string, std::string>>& more = {},
                                           const HeadsetDriver& drive = {}) {
  const std::string demo = folder + "/demo";
  if (!std::filesystem::exists(demo + "/demo_mission.profile")) {
    ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, folder);
    if (made.exit_code != 0) return made;
  }
  const std::string scratch = folder + "/" + run;
  std::filesystem::create_directories(scratch);
  siminput::ScriptFeed feed(script, scratch + "/input.txt");
  HeadsetMarks marks(scratch + "/headset.txt");
  ChildOptions options = DemoMissionRunOptions(
      folder, {{"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", scratch + "/input.txt"},
               {"SIMXR_NO_SLEEP", "1"}, {"SIMXR_CAPTURE", "1"}, {"SIMXR_SCRIPT", scratch + "/headset.txt"},
               {"SIMXR_REPORT", scratch + "/runtime-report.txt"}, {"SIMXR_EYE_WIDTH", std::to_string(eye)},
               {"SIMXR_EYE_HEIGHT", std::to_string(eye)}});
  for (auto& kv : SanitizedRunEnvironment()) options.set_env.push_back(kv);
  std::erase_if(options.set_env, [](const auto& kv) { return kv.first == "VORLEN_AUTOSTART"; });
  for (const char* name : {"VORLEN_AUTOSTART", "VORLEN_AUTOCOMMAND", "VORLEN_SKIP_INTRO", "VORLEN_DBG_FOLDER",
                           "SIMXR_HANDS", "SIMXR_PRESS"})
    options.unset_env.push_back(name);
  options.set_env.insert(options.set_env.end(), more.begin(), more.end());
  options.stop_when = [&](const std::string& out) {
    marks.Poll(out);
    if (drive) drive(out, marks);
    return !feed.Poll(out);
  };
  // On a loaded machine a run to the load's eyes took more than 150 s (the headset's frames
  // in play, drawn by the render worker with the software rasteriser, come about one a second).
  options.stop_after_seconds = 240 * kTimeScale;
  // The desktop window, which no check reads, small: at the program's default for a headset
  // run (2560x1440) the software rasteriser took nearly three times as long over each frame
  // the main thread draws (the menus, the loads).
  ChildResult r = RunChild(DREV_PROGRAM, {"--vr", "--width", "640", "--height", "480", "--profile",
                                          demo + "/demo_mission.profile"},
                           options, scratch);
  EXPECT_TRUE(feed.Failure().empty()) << run << ": " << feed.Failure() << "\n"
                                      << r.out.substr(r.out.size() > 12000 ? r.out.size() - 12000 : 0);
  ExpectNoSanitizerReport(run, r.out);
  return r;
}

}  // namespace drev::test
