#pragma once
// The script of the scripted-input library (libvorlen_siminput.so, preloaded into the program
// by process tests): which window events to hand the program at which main-loop frames.
//
// The library is named by nothing in the program: a test preloads it (LD_PRELOAD) and names
// the script in the environment variable SIMINPUT_SCRIPT, which only the library reads. The
// library wraps SDL_PollEvent; a main-loop frame is one round of polling that ends with "no
// more events", counted from 0, so frame N is the N+1-th time the program empties its queue.
// At the start of a frame's round the library first hands over the script's events of that
// frame (and of any frame already passed), in script order, then SDL's own. Each event it
// hands over is logged on standard error as "[siminput] frame <n>: <event as written>".
//
// Format: one event a line; blank lines and lines starting with '#' are skipped.
//   <frame> <event>
// <frame> is a whole number (the main-loop frame) or "+<n>" (n frames after the previous
// event's frame; "+0" the same frame). Frames never go back. Events:
//   key down|up <key>            <key>: an SDL scancode name ("W", "Space", "Left Shift",
//                                "Escape") or "#<scancode>"; "key down" may end "repeat"
//                                ("key down W repeat")
//   text <text>                  the rest of the line, 1 to 31 bytes
//   motion <dx> <dy>             relative mouse motion in pixels (the pointer's place moves
//                                with it, kept inside the window's first quadrant)
//   button down|up left|middle|right
//   wheel <dy>                   whole notches, + away from the user
//   window focus-lost|focus-gained|minimised|restored
//   window resized <width> <height>
//   quit
//   mark <text>                  the library writes "[input-script] mark <text>" on standard
//                                error when the script reaches it (1 to 200 bytes of text)
//   wait <text>                  the script holds here until a line of the program's log
//   wait/<limit> <text>          holds <text> (1 to 200 bytes), for at most <limit> frames
//                                (1 to 1000000; 1800 when left out) from the wait's frame
// The library cannot read the program's log: a process test does (scripted_run.h). It splits
// the script at its waits (SplitAtWaits), writes the first block and appends each next one
// once the library logged the events and marks of the wait's block and the log holds the
// awaited text from the first of those lines on; so for the library a wait is over as soon as any line after it was read.
// A mark between two waits therefore makes the second look past the mark only: where the
// program may log both awaited lines together, leave the mark out (a wait whose block holds no
// line looks on from the line the previous wait found). A wait still holding past its limit is said once, as
// "[input-script] line <n>: no log line holding '<text>' within <limit> frames", and the test
// fails on it.
// A script with any bad line is refused whole: the library logs every bad line with its
// number and hands over nothing, so a test never runs half a script.
//
// The library reads the lines appended to the script after it started at the end of each
// frame's round, so a test can wait for what the program logs and then append what follows;
// a last line without its newline waits for the rest. "+<n>" on an appended line counts from
// the frame it was read at when that is later than the previous event's frame. An appended
// line that is bad is logged and stops the library from handing over anything more.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test::siminput {

enum class EventKind : uint8_t { kKey, kText, kMotion, kButton, kWheel, kWindow, kQuit, kMark, kWait };
enum class WindowChange : uint8_t { kFocusLost, kFocusGained, kMinimised, kRestored, kResized };

struct ScriptEvent {
  uint64_t frame = 0;
  EventKind kind = EventKind::kQuit;
  bool down = false;    // key and button
  bool repeat = false;  // key down only
  int32_t scancode = 0;
  uint8_t button = 0;  // SDL numbering: 1 left, 2 middle, 3 right
  int32_t dx = 0, dy = 0;  // motion; wheel uses dy
  WindowChange window = WindowChange::kFocusLost;
  int32_t width = 0, height = 0;
  std::string text;  // text; the mark's or the awaited text
  uint32_t limit = 0;  // wait: frames it may hold
  int number = 0;      // the line's number in the script (1-based)
  std::string line;    // the line as written, trimmed (for the log)
};

inline constexpr uint32_t kDefaultWaitLimit = 1800;

struct ScriptError {
  int line = 0;  // 1-based
  std::string message;
};

struct Script {
  std::vector<ScriptEvent> events;  // in frame order
  std::vector<ScriptError> errors;  // empty when the script is usable
  bool Usable() const { return errors.empty(); }
};

// Scancode of an SDL key name, 0 when SDL knows none by that name.
using ScancodeLookup = int32_t (*)(const char* name);

// Where lines appended to a script go on from: the frame of the script's last event so far,
// the frame the lines were read at and the number of their first line.
struct ScriptPlace {
  uint64_t previous = 0;
  uint64_t read = 0;
  int first_line = 1;
};

// Reads whole lines of a script (one read from the start, or lines appended later).
Script ParseScript(const std::string& text, ScancodeLookup lookup, const ScriptPlace& place = {});

// A script cut after each wait, the lines kept as written (so the library numbers them as the
// script does): each block but the last ends with its wait.
struct ScriptBlock {
  std::string text;
  int handed = 0;      // its events and marks (each logged by the library when reached)
  std::string wait;    // the awaited text, empty for the last block
  int wait_line = 0;   // the wait's line number
};
std::vector<ScriptBlock> SplitAtWaits(const std::string& text);

}  // namespace drev::test::siminput
