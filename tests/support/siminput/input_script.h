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
// A script with any bad line is refused whole: the library logs every bad line with its
// number and hands over nothing, so a test never runs half a script.
//
// The library reads the file again as it grows, so a test can add events while the program
// runs (when the program's output shows what the test waits for). Each frame the lines
// appended since the last read join the script, up to the last whole line; their "+<n>"
// counts from the frame they are read in, and a frame before it refuses them (logged, with
// the line numbers counted in what was appended). Lines added at once are taken or refused
// together.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test::siminput {

enum class EventKind : uint8_t { kKey, kText, kMotion, kButton, kWheel, kWindow, kQuit };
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
  std::string text;
  std::string line;  // the line as written, trimmed (for the log)
};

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

// `start`: the frame the first line's "+<n>" counts from, and before which no line may be.
Script ParseScript(const std::string& text, ScancodeLookup lookup, uint64_t start = 0);

}  // namespace drev::test::siminput
