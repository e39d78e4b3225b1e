#pragma once
// The control script of the simulated headset runtime: a text file named by SIMXR_SCRIPT
// that the runtime reads at every xrWaitFrame, so a process test can move the head and the
// controllers and press buttons while the program runs. Without SIMXR_SCRIPT the runtime
// behaves as it always did.
//
// Each frame (xrWaitFrame) the runtime reads the lines appended since its last read; at
// xrSyncActions it reads them too and applies the input lines due by then, up to the first
// line of another kind (the program may read the controllers more often than frames end, so a
// stick let go as soon as the log shows a move is let go at the next read). A last line that does
// not yet end in a newline waits for the rest (the test may still be writing it). A setting
// holds until a later line changes it. Lines run in file order; "@<frame>" in front of a
// line makes it, and every line after it, wait until that many frames have ended, and
// "@+<n>" until n frames after the frame the line before it ran in (a test appending lines
// as the program runs need not know the frame count). Blank
// lines and lines starting with '#' are skipped. Positions are stage metres, rotations
// quaternions (x y z w, normalised; identity when left out):
//   [@<frame>] head <px> <py> <pz> [<qx> <qy> <qz> <qw>]
//   [@<frame>] grip|aim|hand left|right <px> <py> <pz> [<qx> <qy> <qz> <qw>]   (hand: grip and aim)
//   [@<frame>] input left|right <component> <x> [<y>]
//   [@<frame>] keep <frames>     (the eye images of that many ended frames from here on are
//                                 written beside the report: <report>.f<frame>.eye<v>.ppm,
//                                 each frame's said as "[simxr] kept eye images <report>.f<frame>")
//   [@<frame>] time on|off       (the frames ended between the two are timed; at "off" their
//                                 summary goes to standard error: "[simxr] timed <n> frames:
//                                 wait-to-end p50 <ms> ms, p95 <ms> ms; end to end p50 <ms> ms")
//   [@<frame>] hold on|off       (from "on" no frame starts: xrWaitFrame waits, reading the
//                                 script, until a later "hold off" arrives, at most 30 seconds;
//                                 the controllers' sync goes on taking input lines meanwhile, so
//                                 a test can make the program act and have the next frame drawn
//                                 just after; said as "[simxr] frames held" and "[simxr] frames go on")
//   [@<frame>] mark <text>       (changes nothing: said as "[simxr] frame <n>: mark <text>" in
//                                 the frame it runs in, so a test appending lines once the log
//                                 shows something can count "@+<n>" from the frame that saw them)
// <component> is below /user/hand/<hand>/input/ ("trigger/value", "a/click", "thumbstick"
// with x and y) and must be one some interaction profile of the runtime gives that hand.
// A bad line is skipped with "[simxr] script line <n>: <why>" on standard error.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/vr/sim_xr_control.h"

namespace simxr {

enum class ScriptTarget : uint8_t { kHead, kGrip, kAim, kHand, kInput, kKeep, kTime, kHold, kMark };

struct ScriptCommand {
  int line = 0;
  uint64_t wait_frame = 0;  // 0: at once
  bool relative = false;    // "@+<n>": wait_frame frames after the line before it ran
  ScriptTarget target = ScriptTarget::kHead;
  int hand = 0;  // 0 left, 1 right
  Pose pose;
  std::string component;  // below input/
  std::string text;       // mark
  float x = 0, y = 0;
  uint32_t frames = 0;  // keep
  bool on = false;      // time, hold
};

struct ScriptProblem {
  int line = 0;
  std::string message;
};

// Turns the bytes of the script, as they arrive, into commands.
class ControlScriptReader {
 public:
  // Every complete line of the bytes appended since the last call (and a partial line kept
  // from then) becomes a command or a problem.
  void Feed(const char* bytes, size_t count, std::vector<ScriptCommand>* commands,
            std::vector<ScriptProblem>* problems);
  // Lines seen so far (complete ones).
  int Lines() const { return line_; }

 private:
  void ParseLine(const std::string& line, std::vector<ScriptCommand>* commands, std::vector<ScriptProblem>* problems);

  std::string partial_;
  std::vector<std::string_view> words_;  // of the line being parsed
  int line_ = 0;
};

// The script file as the runtime follows it: what was appended since the last poll.
class ControlScriptFile {
 public:
  explicit ControlScriptFile(std::string path) : path_(std::move(path)) {}
  // False when the file cannot be opened (said once on standard error).
  bool Poll(ControlScriptReader& reader, std::vector<ScriptCommand>* commands, std::vector<ScriptProblem>* problems);

 private:
  std::string path_;
  long offset_ = 0;
  bool said_missing_ = false;
};

}  // namespace simxr
