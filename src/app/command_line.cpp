/*
 * Turns argv into a CommandLine value and composes the version, help and usage texts; it prints
 * nothing itself. ParseCommandLine tests the words that end parsing first, then the plain flags,
 * then the options with a value, which go through a table of pointers into the result. Sizes still
 * at 0 after the loop get their automatic value there, so an early return carries them unresolved.
 */
#include "app/command_line.h"

#include <climits>
#include <cstring>

namespace drev::engine {
namespace {

// A window size: an optional "+" and decimal digits to the end, 0 (automatic) or more.
bool ReadSize(const char* text, int* out) {
  // The value is held in a long long and checked after each digit, so it stops just past INT_MAX
  // and cannot overflow. "+800" gives 800; "+", "-5", "80x" and "2147483648" fail and leave *out
  // untouched.
  const char* p = text;
  if (*p == '+') ++p;
  if (*p == '\0') return false;
  long long v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return false;
  }
  *out = static_cast<int>(v);
  return true;
}

CommandLine UsageError(std::string error) {
  // A fresh CommandLine, so settings read before the mistake are dropped.
  CommandLine cl;
  cl.action = CommandLine::Action::kUsageError;
  cl.error = std::move(error);
  return cl;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!a) continue;
    if (std::strcmp(a, "--version") == 0) {
      cl.action = CommandLine::Action::kVersion;
      return cl;
    }
    if (std::strcmp(a, "--selftest") == 0) {
      cl.action = CommandLine::Action::kSelfTest;
      return cl;
    }
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      cl.action = CommandLine::Action::kHelp;
      return cl;
    }
    if (std::strcmp(a, "--fullscreen") == 0) {
      cl.fullscreen = true;
      continue;
    }
    if (std::strcmp(a, "--headless") == 0) {
      cl.headless = true;
      continue;
    }
    if (std::strcmp(a, "--vr") == 0) {
      cl.vr = true;
      continue;
    }
    // --vr and --flat write the same field, so the later one on the line wins.
    if (std::strcmp(a, "--flat") == 0) {
      cl.vr = false;
      continue;
    }
    // Each row sets one of the two pointers: number for a size, text for a string kept as typed.
    // They point into cl, so a value lands in the result directly; only sizes are checked here.
    struct ValueOption {
      const char* name;
      int* number;
      std::optional<std::string>* text;
    } options[] = {
        {"--width", &cl.width, nullptr},
        {"--height", &cl.height, nullptr},
        {"--profile", nullptr, &cl.app.profile_path},
        {"--replay", nullptr, &cl.app.replay_path},
        {"--replay-dump", nullptr, &cl.app.replay_dump},
        {"--replay-frames", nullptr, &cl.app.replay_frames},
        {"--replay-stride", nullptr, &cl.app.replay_stride},
        {"--replay-camera", nullptr, &cl.app.replay_camera},
        {"--game", nullptr, &cl.app.game_id},
    };
    const ValueOption* option = nullptr;
    for (const ValueOption& o : options) {
      if (std::strcmp(a, o.name) == 0) option = &o;
    }
    if (!option) return UsageError(std::string("unknown option '") + a + "'");
    if (i + 1 >= argc || !argv[i + 1]) return UsageError(std::string("option '") + a + "' needs a value");
    // The argument after the option is its value whatever it looks like, and ++i keeps it from
    // being parsed as an option itself.
    const char* value = argv[++i];
    if (option->number && !ReadSize(value, option->number))
      return UsageError(std::string("option '") + a + "' needs a whole number of pixels (0 for automatic), not '" +
                        value + "'");
    if (option->text) *option->text = value;
  }
  // Done after the loop so that the order of options does not matter: "--width 800 --flat" gives
  // 800 x 720. An explicit 0 takes the same path as a missing option.
  if (cl.width < 1) cl.width = cl.vr ? 2560 : 1280;
  if (cl.height < 1) cl.height = cl.vr ? 1440 : 720;
  cl.app.vr = cl.vr;
  cl.app.vr_required = cl.vr;
  return cl;
}

std::string VersionText() { return std::string(kGameDisplayName) + " " + kProgramVersion + "\n"; }

// These lines are written by hand beside the table in ParseCommandLine; an option added there
// needs its line here too.
std::string HelpText() {
  return std::string("Usage: vorlen-") + kGameId +
         " [--fullscreen] [--vr] [--flat] [--headless] [--width N] [--height N] "
         "[--profile <path>] [--replay <file.drevreplay>] [--game <id>] [--version]\n"
         "  --game <id>   the game this binary links: " +
         kGameId +
         "\n"
         "  --flat | --vr                 on the monitor, or in the headset (the default)\n"
         "  --fullscreen                  a full-screen window\n"
         "  --width N, --height N         window size in pixels (0: automatic)\n"
         "  --headless                    no window: print the version line and end\n"
         "  --profile <path>              a game profile file instead of the built-in one\n"
         "  --replay <file.drevreplay>    play a recording instead of the game\n"
         "  --replay-dump <folder>        with --replay: write the chosen frames as PNG files and end\n"
         "  --replay-frames <first:last>  with --replay-dump: the frames to write\n"
         "  --replay-stride N             with --replay-dump: every Nth frame\n"
         "  --replay-camera \"x,y,z[,pitchDeg,yawDeg]\"  with --replay-dump: a fixed camera\n"
         "  --selftest                    quick checks of the log, settings, clocks and OpenGL\n"
         "  --version                     the program's name and version\n"
         "  --help, -h                    this text\n";
}

std::string UsageErrorText(const std::string& error) {
  return "vorlen-" + std::string(kGameId) + "-vr: " + error + "\n" + HelpText();
}

}  // namespace drev::engine
