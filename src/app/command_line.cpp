#include "app/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace drev::engine {
namespace {

// Optional sign and leading digits; anything else reads as 0 (atoi, without overflow).
int ReadInt(const char* text) {
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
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
    } else if (std::strcmp(a, "--headless") == 0) {
      cl.headless = true;
    } else if (std::strcmp(a, "--vr") == 0) {
      cl.vr = true;
    } else if (std::strcmp(a, "--flat") == 0) {
      cl.vr = false;
    } else {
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
      for (const ValueOption& o : options) {
        if (std::strcmp(a, o.name) != 0) continue;
        if (i + 1 >= argc || !argv[i + 1]) break;  // last argument: ignored
        const char* value = argv[++i];
        if (o.number) *o.number = ReadInt(value);
        if (o.text) *o.text = value;
        break;
      }
    }
  }
  if (cl.width < 1) cl.width = cl.vr ? 2560 : 1280;
  if (cl.height < 1) cl.height = cl.vr ? 1440 : 720;
  cl.app.vr = cl.vr;
  cl.app.vr_required = cl.vr;
  return cl;
}

std::string VersionText() { return std::string(kGameDisplayName) + " " + kProgramVersion + "\n"; }

std::string HelpText() {
  return std::string("Usage: vorlen-") + kGameId +
         " [--fullscreen] [--vr] [--flat] [--headless] [--width N] [--height N] "
         "[--profile <path>] [--replay <file.drevreplay>] [--game <id>] [--version]\n"
         "  --game <id>   the game this binary links: " +
         kGameId + "\n";
}

}  // namespace drev::engine
