#pragma once
// The command line of vorlen-drev-vr, parsed without side effects.
#include <optional>
#include <string>

namespace drev::engine {

// Until the game module exists these name the one linked game.
inline constexpr const char* kGameDisplayName = "VorLen DREV";
inline constexpr const char* kGameId = "drev";
inline constexpr const char* kProgramVersion = "v0.1.0";

// The start-up settings handed to the application.
struct AppConfig {
  bool vr = true;
  bool vr_required = true;
  std::optional<std::string> profile_path;
  std::optional<std::string> game_id;
  std::optional<std::string> replay_path;
  std::optional<std::string> replay_dump;
  std::optional<std::string> replay_frames;
  std::optional<std::string> replay_stride;
  std::optional<std::string> replay_camera;
};

struct CommandLine {
  enum class Action { kRun, kVersion, kSelfTest, kHelp, kUsageError };
  Action action = Action::kRun;
  std::string error;  // with kUsageError: what is wrong, for the line before the usage text
  bool fullscreen = false;
  bool headless = false;
  bool vr = true;
  int width = 0;   // after the automatic size: 2560 x 1440 with VR, 1280 x 720 without
  int height = 0;
  AppConfig app;   // vr and vr_required follow `vr`
};

// Left to right from argv[1]; --version, --selftest, --help and -h end parsing at once.
// An unknown argument, a value option without its value, or a size that is not a whole number
// of 0 or more ends parsing with kUsageError: a typed mistake stops the run instead of
// starting something the user did not ask for.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// "VorLen DREV v0.1.0\n"
std::string VersionText();
// The usage lines printed by --help / -h.
std::string HelpText();
// What a usage error prints on standard error: "vorlen-drev-vr: <error>" and the usage lines.
std::string UsageErrorText(const std::string& error);

}  // namespace drev::engine
