// The real program as a child process: options, output texts and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/assets/rez_writer.h"
#include "support/render_frame/png_reader.h"
#include "support/game_shared/game_data_writer.h"
#include "support/temp_dir.h"
#ifdef DREV_SERVER_BUILT
#include "support/assets/world_writer.h"
#endif
#ifdef DREV_AUDIO_BUILT
#include "support/audio/dls_writer.h"
#include "support/audio/music_level_fixture.h"
#include "support/audio/style_writer.h"
#endif

namespace drev::test {
namespace {

struct Case {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  int exit_code;
  std::string out_exact;               // checked when not empty
  std::vector<std::string> out_has;    // snippets of stdout
  std::vector<std::string> err_has;    // snippets of stderr
  std::vector<std::string> out_lacks;
};

// The game's start-up files, each as "<path>" or "<path without its extension>" and the
// extension, with forward slashes.
std::string SlashedPath(const std::string& path) {
  std::string name = path;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}
void AddStartUpFiles(RezWriter& rez) {
  for (const auto& [path, text] : StartUpGameData()) {
    const std::string name = SlashedPath(path);
    rez.AddFile(name.substr(0, name.rfind('.')), name.substr(name.rfind('.') + 1), text);
  }
}

// The least game data a game boot starts with: the world archive marks the data folder, the
// probe file proves the data usable, and the attribute files let the game's shells start.
void WriteMinimalGameData(const TempDir& dir) {
  dir.write("drev/DREV.REZ", "");
  for (const auto& [path, text] : StartUpGameData()) dir.write("drev/" + SlashedPath(path), text);
}

// The usage text opens with these lines; the options' own lines follow.
const std::string kUsage =
    "Usage: vorlen-drev [--fullscreen] [--vr] [--flat] [--headless] [--width N] [--height N] "
    "[--profile <path>] [--replay <file.drevreplay>] [--game <id>] [--version]\n"
    "  --game <id>   the game this binary links: drev\n";

TEST(ProgramTest, OptionsOutputsAndExitCodes) {
  const std::pair<std::string, std::string> hidden{"VORLEN_HIDDEN_WINDOW", ""};
  const std::pair<std::string, std::string> two_frames{"VORLEN_QUIT_AFTER_FRAMES", "2"};
  const Case cases[] = {
      {{"--version", "--headless"}, {}, 0, "VorLen DREV v0.1.0\n"},
      {{"--flat", "--width", "10", "--help"}, {}, 0, "", {kUsage, "  --replay-dump <folder>", "  --selftest"}},
      {{"-h"}, {}, 0, "", {kUsage}},
      {{"--selftest"}, {}, 0, "", {"VorLen DREV v0.1.0\n", "Self-test: OK\n"}, {}, {"(stub)"}},
      {{"--headless"}, {}, 0, "VorLen DREV v0.1.0 \xE2\x80\x94 headless mode\n"},
      // A mistyped command line ends before anything starts: what is wrong, the usage, exit 2.
      {{"--HELP", "--headless"}, {}, 2, "", {}, {"vorlen-drev-vr: unknown option '--HELP'\n" + kUsage}},
      {{"--banana"}, {}, 2, "", {}, {"vorlen-drev-vr: unknown option '--banana'\n"}},
      {{"--flat", "--width", "abc"}, {}, 2, "", {},
       {"vorlen-drev-vr: option '--width' needs a whole number of pixels (0 for automatic), not 'abc'\n"}},
      {{"--flat", "--width", "-5"}, {}, 2, "", {}, {"not '-5'\n"}},
      {{"--flat", "--profile"}, {}, 2, "", {}, {"vorlen-drev-vr: option '--profile' needs a value\n"}},
      {{"--flat"}, {hidden, two_frames}, 0, "",
       {"Window created: 1280x720, GL context active\n", "[app] 2 frames shown\n"}},
      {{"--flat", "--width", "320", "--height", "200"}, {hidden, two_frames}, 0, "",
       {"Window created: 320x200, GL context active\n"}},
      // VR is the default; without an OpenXR runtime the VR build refuses to run flat.
      {{}, {hidden, {"XR_RUNTIME_JSON", "/nonexistent/openxr_runtime.json"}}, 1, "", {"Window created: 2560x1440"},
       {"ERROR: OpenXR init failed and this is the VR build", "or run with --flat."}, {"Entering main loop"}},
      {{"--flat"}, {{"SDL_VIDEODRIVER", "dummy"}}, 1, "", {},
       {"SDL_CreateWindow failed: ", "ERROR: Failed to create window\n"}},
      {{"--selftest"}, {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ":99999"}}, 1, "",
       {"Self-test: FAILED: GL context"}, {}, {"Self-test: OK"}},
  };
  TempDir scratch;
  WriteMinimalGameData(scratch);
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    ChildOptions options;
    options.set_env = {{"SDL_VIDEODRIVER", "offscreen"}, {"ALSOFT_DRIVERS", "null"}};
    options.set_env.insert(options.set_env.end(), c.env.begin(), c.env.end());
    // Sanitizer builds of the program: Mesa's leaks in unloaded modules are not ours.
    options.set_env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    options.unset_env = {"VORLEN_HIDDEN_WINDOW", "VORLEN_QUIT_AFTER_FRAMES"};
    options.working_dir = scratch.path().string();
    ChildResult r = RunChild(DREV_PROGRAM, c.args, options, scratch.path().string());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    if (!c.out_exact.empty()) {
      EXPECT_EQ(r.out, c.out_exact);
    }
    for (const std::string& snippet : c.out_has) EXPECT_NE(r.out.find(snippet), std::string::npos) << r.out;
    for (const std::string& snippet : c.err_has) EXPECT_NE(r.err.find(snippet), std::string::npos) << r.err;
    for (const std::string& snippet : c.out_lacks) EXPECT_EQ(r.out.find(snippet), std::string::npos) << r.out;
  }
}

TEST(ProgramTest, KeyFileOfTheWorkingFolderIsRead) {
  TempDir dir;
  WriteMinimalGameData(dir);
  dir.write("vorlen_env.cfg", "# tunables\r\nVORLEN_QUIT_AFTER_FRAMES=2\r\nDREV_OLD=1\r\n");
  ChildOptions options;
  options.working_dir = dir.path().string();
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"SDL_VIDEODRIVER", "offscreen"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.unset_env = {"VORLEN_QUIT_AFTER_FRAMES"};
  ChildResult r = RunChild(DREV_PROGRAM, {"--flat"}, options, dir.path().string());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[env] bundled config: vorlen_env.cfg\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[app] 2 frames shown\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("WARN: [env] vorlen_env.cfg: ignoring legacy key DREV_OLD"), std::string::npos)
      << r.err;
}

// A flat run with the sanitizers' leak check on (sanitizer builds; elsewhere a plain run):
// the GL driver is unloaded at teardown, and its allocations were reported as leaks of an
// unknown module that no suppression can name. The program keeps the libraries it loaded
// until the check.
TEST(ProgramTest, AFlatRunEndsWithoutALeakReport) {
  TempDir dir;
  WriteMinimalGameData(dir);
  ChildOptions options;
  options.working_dir = dir.path().string();
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"SDL_VIDEODRIVER", "offscreen"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"VORLEN_QUIT_AFTER_FRAMES", "3"},
                     {"ASAN_OPTIONS", "detect_leaks=1"},
                     {"LSAN_OPTIONS", std::string("suppressions=") + DREV_LSAN_SUPPRESSIONS}};
  ChildResult r = RunChild(DREV_PROGRAM, {"--flat"}, options, dir.path().string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("[app] 3 frames shown\n"), std::string::npos) << r.out;
}

// Start-up and shutdown of the application as a real process, with each failure path.
struct RunOutcome {
  ChildResult r;
  // Position of each snippet in stdout, or npos.
  size_t Pos(const std::string& s) const { return r.out.find(s); }
};

RunOutcome RunFlat(const TempDir& dir, std::vector<std::pair<std::string, std::string>> env,
                   std::vector<std::string> args = {"--flat"}, const std::string& program = DREV_PROGRAM) {
  ChildOptions options;
  options.working_dir = dir.path().string();
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"SDL_VIDEODRIVER", "offscreen"},
                     {"ASAN_OPTIONS", "detect_leaks=0"}, {"VORLEN_QUIT_AFTER_FRAMES", "3"}};
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS"};
  return {RunChild(program, args, options, dir.path().string())};
}

TEST(AppProcessTest, StartsRunsFramesAndShutsDownInOrder) {
  TempDir dir;
  WriteMinimalGameData(dir);
  RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}});
  ASSERT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
  const char* in_order[] = {"GLAD loaded: OpenGL 4.5",
                            "[defaults] shipped: vr_refresh_rate=90 vr_cine_panel=1 calib(crossbow anchor_x)=present",
                            "[threads] server tick on its own thread",
                            "[render-thread] flat (60Hz) render on its own thread",
                            "Entering main loop",
                            "F800: VORLEN_QUIT_AFTER_FRAMES=3 reached",
                            "[app] 3 frames shown"};
  size_t last = 0;
  for (const char* line : in_order) {
    const size_t at = o.Pos(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << o.r.out;
    EXPECT_GE(at, last) << line;
    last = at;
  }
  // Missing subsystems are named, never reported as working, and a warning names at least
  // one; the game's client shell is part of the build and starts.
  const size_t missing = o.r.err.find("WARN: [subsystems] not available in this build: ");
  if (missing != std::string::npos) {
    const std::string line = o.r.err.substr(missing, o.r.err.find('\n', missing) - missing);
    EXPECT_EQ(line.find("game client shell"), std::string::npos) << line;
    EXPECT_NE(line.back(), ' ') << "a warning that names nothing";
  }
  EXPECT_EQ(o.r.err.find("[boot] the game client shell is not available"), std::string::npos) << o.r.err;
  EXPECT_LT(o.Pos("GameClientShell created"), o.Pos("Entering main loop"));
  EXPECT_EQ(o.r.err.find("Failed to initialize audio"), std::string::npos) << o.r.err;
#ifdef DREV_PLUGIN_BUILT
  EXPECT_EQ(o.r.err.find("Video plugin not found"), std::string::npos) << o.r.err;
#endif
}

TEST(AppProcessTest, RendererCoreIsBuiltOnceAndThenLoadedFromTheShaderCache) {
  TempDir dir;
  WriteMinimalGameData(dir);
  RunOutcome first = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}});
  ASSERT_EQ(first.r.exit_code, 0) << first.r.out << first.r.err;
  const size_t ready = first.Pos("[render] renderer core ready in ");
  ASSERT_NE(ready, std::string::npos) << first.r.out;
  EXPECT_GT(ready, first.Pos("GLAD loaded: OpenGL 4.5"));
  EXPECT_NE(first.Pos(" programs (0 from the binary cache, "), std::string::npos) << first.r.out;
  if (first.Pos("binary cache off") != std::string::npos) GTEST_SKIP() << "this driver lists no binary format";
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "shader_cache"));
  RunOutcome second = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}});
  ASSERT_EQ(second.r.exit_code, 0) << second.r.out << second.r.err;
  EXPECT_NE(second.Pos(" from the binary cache, 0 compiled)"), std::string::npos) << second.r.out;
}

// A cache write killed half way leaves "<file>.tmp<pid>" beside the cache file. At start
// the program removes those whose process is gone (and older ones without a process id);
// a live process's temporary file, the cache files themselves and other files stay.
TEST(AppProcessTest, StaleCacheTemporariesAreRemovedAtStart) {
  TempDir dir;
  WriteMinimalGameData(dir);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // a process that is gone
  const std::string dead = std::to_string(child), live = std::to_string(::getpid());
  const std::vector<std::pair<std::string, bool>> files = {
      {"shader_cache/world_0000_0000abcd.glbin.tmp" + dead, false},
      {"shader_cache/model_0000_0000abcd.glbin.tmp" + live, true},
      {"shader_cache/world_0000_0000abcd.glbin", true},
      {"shader_cache/notes.txt.tmp" + dead, true},
      {"lgrid/level_01.lgcache.tmp", false},
      {"lgrid/level_01.lgcache.tmp" + dead, false},
      {"cache/sunmask/level_01-0000000000000001.svm.tmp" + dead, false},
  };
  for (const auto& [name, stays] : files) dir.write(name, "half");
  RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}});
  ASSERT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
  for (const auto& [name, stays] : files) EXPECT_EQ(std::filesystem::exists(dir / name), stays) << name;
  EXPECT_NE(o.Pos("[cache] removed 4 temporary file(s) left by interrupted cache writes"), std::string::npos)
      << o.r.out;
}

TEST(AppProcessTest, MissingGameDataEndsStartUpWithTheNotice) {
  TempDir dir;
  RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}});
  EXPECT_EQ(o.r.exit_code, 1) << o.r.out << o.r.err;
  EXPECT_NE(o.r.err.find("ERROR: No usable game data at drev \xE2\x80\x94 showing the setup screen"),
            std::string::npos)
      << o.r.err;
  EXPECT_NE(o.r.err.find("VorLen could not find your Drevane Saga game files."), std::string::npos);
  EXPECT_NE(o.r.err.find("    DREV.REZ,  DREV2.REZ,  drevu003.rez,  drevu003cres.rez\n"), std::string::npos);
  EXPECT_NE(o.Pos("[setup] no game data \xE2\x80\x94 skipping game shell init"), std::string::npos) << o.r.out;
  EXPECT_EQ(o.Pos("Entering main loop"), std::string::npos);
}

// Before the notice the window shows the first-run setup screen: its art (a dark header,
// an amber rule, the notice's lines) letterboxed into the 16:9 window, seen through the
// frame dumps; start-up still ends with the notice.
TEST(AppProcessTest, MissingGameDataShowsTheSetupScreenInTheWindow) {
  TempDir dir;
  const std::string dumps = (dir.path() / "dumps").string();
  std::filesystem::create_directories(dumps);
  RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}, {"VORLEN_DUMP_FRAMES", "1"}, {"VORLEN_DUMP_DIR", dumps}},
                         {"--flat", "--width", "1280", "--height", "720"});
  EXPECT_EQ(o.r.exit_code, 1) << o.r.out << o.r.err;
  EXPECT_NE(o.Pos("[setup] the setup screen is in the window"), std::string::npos) << o.r.out;
  EXPECT_EQ(o.r.err.find("setup screen unavailable"), std::string::npos) << o.r.err;
  EXPECT_NE(o.r.err.find("VorLen could not find your Drevane Saga game files."), std::string::npos) << o.r.err;
  EXPECT_EQ(o.Pos("Entering main loop"), std::string::npos);
  RgbaImage image;
  ASSERT_TRUE(ReadPngFile(dumps + "/drev_00.png", &image)) << o.r.out;
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);
  // 960 x 720 at x 160: black bars beside it, the header band and the amber rule (86 to 90
  // of 480, 129 to 135 here) across it.
  const auto rgb = [&](int x, int y) {
    const uint8_t* p = image.At(x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgb(80, 360), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(rgb(1200, 360), (std::array<int, 3>{0, 0, 0}));
  const std::array<int, 3> header = rgb(180, 20), rule = rgb(640, 132), ground = rgb(180, 600);
  EXPECT_LT(header[0] + header[1] + header[2], 90) << "a dark header band";
  EXPECT_GT(rule[0], 200);
  EXPECT_GT(rule[0], rule[2] + 100) << "an amber rule";
  EXPECT_GT(ground[2], ground[0] + 15) << "a dusk-blue ground";
  int text = 0;
  for (int y = 200; y < 600; ++y)
    for (int x = 160; x < 1120; ++x)
      if (image.At(x, y)[0] > 200 && image.At(x, y)[2] > 200) ++text;
  EXPECT_GT(text, 5000) << "the notice's lines";
}

TEST(AppProcessTest, DataFolderCopiedWithOtherCaseIsFound) {
  TempDir dir;
  // The probe file lives inside the archive, so the archive must be mounted from "DREV/".
  RezWriter rez;
  AddStartUpFiles(rez);
  dir.write("DREV/DREV.REZ", rez.Build());
  dir.write("DREV/vorlen.rez", RezWriter().Build());
  RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}});
  EXPECT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
  EXPECT_EQ(o.r.err.find("No usable game data"), std::string::npos) << o.r.err;
  EXPECT_EQ(o.Pos("[data] game data found beside the binary"), std::string::npos) << o.r.out;
  EXPECT_NE(o.Pos("Mounted shipped pack DREV/vorlen.rez (priority 10000)"), std::string::npos) << o.r.out;
}

// The game's attribute files in the user's archive are read at start-up, before any game
// shell; a missing one is named with its manager, and the game's client shell then ends the
// start-up with its own report instead of running half made.
TEST(AppProcessTest, GameAttributeDataLoadsAtStartUp) {
  struct Case {
    const char* missing;  // null: every file
    const char* manager;
    bool shared_data_loads;
  } cases[] = {
      {nullptr, nullptr, true},
      {"Attributes\\Weapons.txt", "WeaponMgr", false},
      // As a new user would find it: the client shell's own file.
      {"Attributes\\ClientButes.txt", "ClientButeMgr", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing ? c.missing : "all files");
    TempDir dir;
    RezWriter rez;
    for (const auto& [path, text] : StartUpGameData()) {
      if (c.missing && path == c.missing) continue;
      const std::string name = SlashedPath(path);
      rez.AddFile(name.substr(0, name.rfind('.')), name.substr(name.rfind('.') + 1), text);
    }
    dir.write("drev/DREV.REZ", rez.Build());
    RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}});
    EXPECT_EQ(o.r.exit_code, c.missing ? 1 : 0) << o.r.out << o.r.err;
    const size_t shell = o.Pos("GameClientShell created");
    const size_t loaded = o.Pos(
        "[game-data] attribute data loaded: 4 weapons, 7 ammunition types, 2 mods, 2 gear, 2 models, 3 surfaces, "
        "3 missions\n");
    EXPECT_EQ(loaded != std::string::npos, c.shared_data_loads) << o.r.out << o.r.err;
    if (!c.missing) {
      ASSERT_NE(loaded, std::string::npos) << o.r.out << o.r.err;
      EXPECT_LT(loaded, shell);
      EXPECT_NE(o.Pos("[game-data] WeaponMgr: [Weapon3] AmmoName0 names no ammo 'Bulets' - left out"),
                std::string::npos);
      continue;
    }
    if (!c.shared_data_loads) {
      EXPECT_NE(o.r.err.find(std::string("ERROR: [game-data] Couldn't initialize ") + c.manager + ". Make sure the " +
                             c.missing + " file is valid!"),
                std::string::npos)
          << o.r.err;
    }
    // The client shell ends the start-up with its report instead of running half made.
    EXPECT_NE(o.Pos(std::string("Shutdown: ERROR in CGlobalClientMgr::Init()\n\nCouldn't initialize ") + c.manager +
                    ". Make sure the " + c.missing + " file is valid!"),
              std::string::npos)
        << o.r.out;
    EXPECT_NE(o.r.err.find("ERROR: GameClientShell failed to initialise"), std::string::npos) << o.r.err;
    EXPECT_EQ(shell, std::string::npos);
    EXPECT_EQ(o.Pos("Entering main loop"), std::string::npos);
  }
}

TEST(AppProcessTest, SoundFailureOnlyDisablesSound) {
  TempDir dir;
  WriteMinimalGameData(dir);
  RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "no-such-backend"}});
  EXPECT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
  EXPECT_NE(o.r.err.find("WARN: Failed to initialize audio \xE2\x80\x94 sound will be unavailable"),
            std::string::npos)
      << o.r.err;
  EXPECT_NE(o.Pos("[app] 3 frames shown"), std::string::npos);
}

#ifdef DREV_AUDIO_BUILT
// The menu theme is loaded from the game data at start-up; music that cannot start
// or a theme that is missing or damaged is reported and the program runs on.
TEST(AppProcessTest, MenuThemeAtStartUp) {
  const Bytes style = BuildStyleFile(SteadyStyle());
  struct ThemeCase {
    const char* label;
    bool theme;
    bool damaged;
    const char* device;
    const char* out_has;
    const char* err_has;
  } cases[] = {
      {"theme", true, false, "null", "Menu music loaded: ZERAREVOD (", nullptr},
      {"no theme", false, false, "null", nullptr,
       "WARN: Menu music unavailable (ZERAREVOD not found or failed to load)"},
      {"damaged theme", true, true, "null", nullptr,
       "WARN: Menu music unavailable (ZERAREVOD not found or failed to load)"},
      {"no sound device", true, false, "no-such-backend", nullptr,
       "WARN: MusicSystem init failed \xE2\x80\x94 menu music unavailable"},
  };
  for (const ThemeCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteMinimalGameData(dir);
    if (c.theme) {
      const Bytes dls = BuildDlsFile(SineCollection(4, 1, 2205));
      dir.write("drev/MUSIC/ZERAREVOD/theme.dls", std::string(dls.begin(), dls.end()));
      dir.write("drev/MUSIC/ZERAREVOD/theme.sty",
                std::string(style.begin(), c.damaged ? style.begin() + 40 : style.end()));
    }
    RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", c.device}});
    EXPECT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
    EXPECT_NE(o.Pos("[app] 3 frames shown"), std::string::npos) << o.r.out;
    if (c.out_has) {
      EXPECT_NE(o.Pos(c.out_has), std::string::npos) << o.r.out;
    }
    if (c.err_has) {
      EXPECT_NE(o.r.err.find(c.err_has), std::string::npos) << o.r.err;
    }
  }
}
#endif

TEST(AppProcessTest, MissingPluginOnlyDisablesMovies) {
  // A copy of the program in a folder of its own has no plug-in beside it; the one
  // beside the real program, or in the working folder, must not be picked up.
  TempDir dir;
  WriteMinimalGameData(dir);
  std::filesystem::create_directories(dir.path() / "bin");
  const std::filesystem::path copy = dir.path() / "bin" / "vorlen-drev-vr";
  std::filesystem::copy_file(DREV_PROGRAM, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  dir.write("cinedeck.so", "not a library");
  RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}, {"LD_LIBRARY_PATH", dir.path().string()}}, {"--flat"},
                         copy.string());
  EXPECT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
  EXPECT_NE(o.r.err.find("WARN: Video plugin not found \xE2\x80\x94 video playback unavailable"),
            std::string::npos)
      << o.r.err;
}

TEST(AppProcessTest, ProfileAndGameIdFallbacks) {
  TempDir dir;
  WriteMinimalGameData(dir);
  dir.write("empty.profile", "");
  dir.write("bad.profile", "id = drev\njust words\n");
  struct ProfileCase {
    std::vector<std::string> args;
    std::vector<std::string> err_has;
  } cases[] = {
      {{"--flat", "--profile", "empty.profile", "--game", "othergame"},
       {"WARN: F802: --profile empty.profile unreadable/empty \xE2\x80\x94 using embedded profile",
        "ERROR: --game 'othergame': this binary links drev \xE2\x80\x94 run vorlen-othergame instead"}},
      {{"--flat", "--profile", "bad.profile"},
       {"ERROR: F802: GameProfile parse error at line 2 \xE2\x80\x94 using embedded profile"}},
  };
  for (const ProfileCase& c : cases) {
    RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}}, c.args);
    EXPECT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
    for (const std::string& s : c.err_has) EXPECT_NE(o.r.err.find(s), std::string::npos) << s << "\n" << o.r.err;
  }
  RunOutcome own = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}}, {"--flat", "--game", "drev"});
  EXPECT_EQ(own.r.err.find("--game '"), std::string::npos) << own.r.err;
}

// Each way the game's data or a named profile can be wrong gets its own word on standard
// error (the same text the window shows), never the plain "could not find" of a missing install.
TEST(AppProcessTest, BadProfilesAndDamagedDataAreNamed) {
  TempDir dir;
  dir.write("empty.profile", "");
  dir.write("garbage.profile", std::string("\x01\x02zz\nrandom words\n", 18));
  dir.write("nowhere.profile", "id = drev\ndata_dir = no/such/folder\nrez_mount = . @ 0\n");
  RezWriter game_files;
  AddStartUpFiles(game_files);
  dir.write("cut/DREV.REZ", game_files.Build(RezWriter::Damage::kRootPastEnd));
  dir.write("cut.profile", "id = drev\ndata_dir = cut\nrez_mount = . @ 0\ndata_probe = Attributes\\ClientSnd.txt\n");
  // A profile like the demo's, whose absolute folder is not there: the notice names that
  // folder as it is, not joined under the working folder.
  const std::string gone = (dir.path() / "gone").string();
  dir.write("gone.profile", "id = drev\ndata_dir = " + gone + "\nworld_rez = DEMO.REZ\n"
                            "rez_file = DEMO.REZ @ 0\ndata_probe = Attributes\\ClientSnd.txt\n");
  struct NoticeCase {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> err_has;
    bool says_not_found;
  } cases[] = {
      {{"--flat", "--profile", "typo.profile"}, 1,
       {"The profile typo.profile does not exist: the built-in profile was used instead."}, true},
      {{"--flat", "--profile", "empty.profile"}, 1, {"The profile empty.profile is empty"}, true},
      {{"--flat", "--profile", "garbage.profile"}, 1,
       {"The profile garbage.profile is not a profile: line 1 is not a \"key = value\" line."}, true},
      {{"--flat", "--profile", "nowhere.profile"}, 1,
       {"The data folder no/such/folder does not exist.",
        "VorLen could not start the game from the data in no/such/folder."},
       false},
      {{"--flat", "--profile", "gone.profile"}, 1,
       {"The data folder " + gone + " named by the profile gone.profile does not exist.",
        "into the folder " + gone + " (or into "},
       true},
      {{"--flat", "--profile", "cut.profile"}, 1,
       {"VorLen found Drevane Saga archives that it could not read:\n    RezArchive: cut/DREV.REZ: "}, false},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.args[2]);
    RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}}, c.args);
    EXPECT_EQ(o.r.exit_code, c.exit_code) << o.r.out << o.r.err;
    for (const std::string& s : c.err_has) EXPECT_NE(o.r.err.find(s), std::string::npos) << s << "\n" << o.r.err;
    EXPECT_EQ(o.r.err.find("could not find your Drevane Saga game files") != std::string::npos, c.says_not_found)
        << o.r.err;
  }
}

// A refused replay keeps the program on its refusal screen (exit 0 on quit); in dump mode
// the program ends at once with exit code 1.
TEST(AppProcessTest, RefusedReplayExitCodes) {
  TempDir dir;
  WriteMinimalGameData(dir);
  dir.write("junk.drevreplay", "RPLY but not really a replay");
  const std::string unreadable = "ERROR: F1762: replay refused: not a readable .drevreplay (bad magic, v1, or truncated): ";
  struct ReplayCase {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    bool frames_run;
  } cases[] = {
      {{"--flat", "--replay", "x.drevreplay"}, 0, unreadable + "x.drevreplay\n", true},
      {{"--flat", "--replay", "junk.drevreplay"}, 0, unreadable + "junk.drevreplay\n", true},
      {{"--flat", "--replay", "junk.drevreplay", "--replay-dump", "."}, 1, unreadable + "junk.drevreplay\n", false},
      // The dump options alone change nothing.
      {{"--flat", "--replay-frames", "7:3", "--replay-stride", "0"}, 0, "", true},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.args[2]);
    RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}}, c.args);
    EXPECT_EQ(o.r.exit_code, c.exit_code) << o.r.out << o.r.err;
    if (!c.err.empty()) { EXPECT_NE(o.r.err.find(c.err), std::string::npos) << o.r.err; }
    EXPECT_EQ(o.Pos("[app] 3 frames shown") != std::string::npos, c.frames_run) << o.r.out;
  }
}

#ifdef DREV_SERVER_BUILT
TEST(AppProcessTest, WorldOnlyBootLoadsTheProfilesWorld) {
  TempDir dir;
  dir.write("WORLDS/room.dat", WriteWorldV66(WorldSpec{}));
  const std::string base = "id = drev\nboot_mode = world\ndata_dir = .\nmount_dir = . @ 0\n";
  dir.write("room.profile", base + "boot_world = room\n");
  dir.write("missing.profile", base + "boot_world = nope\n");
  dir.write("none.profile", base);
  struct BootCase {
    const char* profile;
    std::string line;
    bool on_stderr;
  } cases[] = {
      {"room.profile", "F1451: world-only boot \xE2\x80\x94 'room' up, no game shell\n", false},
      {"missing.profile", "ERROR: F1451: boot_world 'nope' failed to load\n", true},
      {"none.profile", "ERROR: F1451: world-only boot with no boot_world in the profile", true},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(c.profile);
    RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}}, {"--flat", "--profile", c.profile});
    EXPECT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
    const std::string& stream = c.on_stderr ? o.r.err : o.r.out;
    EXPECT_NE(stream.find(c.line), std::string::npos) << o.r.out << o.r.err;
    EXPECT_NE(o.Pos("[app] 3 frames shown"), std::string::npos);
    EXPECT_EQ(o.Pos("vorlen.rez"), std::string::npos);  // world only: no packs
  }
}
#endif

#ifdef DREV_MAKE_DEMO_DATA
// The flat frame of the demo room as the player sees it, through the frame dumps: the
// room's textures where the fixture put them and the figure in its green jacket (its skin,
// never the magenta of a missing one), drawn through the entry drawing in front of the walls.
TEST(AppProcessTest, DemoRoomFrameDumpsShowTheRoomAndItsModel) {
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string dumps = (dir.path() / "dumps").string();
  std::filesystem::create_directories(dumps);
  RunOutcome o = RunFlat(dir,
                         {{"ALSOFT_DRIVERS", "null"},
                          {"VORLEN_QUIT_AFTER_FRAMES", "60"},
                          {"VORLEN_DUMP_FRAMES", "1"},
                          {"VORLEN_DUMP_INTERVAL", "0.1"},
                          {"VORLEN_DUMP_INWORLD", "1"},
                          {"VORLEN_DUMP_DIR", dumps}},
                         {"--flat", "--profile", demo + "/demo.profile"});
  ASSERT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
  ASSERT_NE(o.Pos("Dumped frame \xE2\x86\x92 " + dumps + "/drev_00.png"), std::string::npos) << o.r.out;
  RgbaImage image;
  int last = -1;
  for (int n = 0; n < 80; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/drev_%02d.png", n);
    if (!std::filesystem::exists(dumps + name)) break;
    last = n;
  }
  ASSERT_GE(last, 0) << o.r.out;
  char name[32];
  std::snprintf(name, sizeof name, "/drev_%02d.png", last);
  ASSERT_TRUE(ReadPngFile(dumps + name, &image));
  ASSERT_GT(image.width, 64);
  ASSERT_GT(image.height, 64);
  // Count pixels by look in vertical bands: left third (the brick wall beside the mirror and
  // the basin), the middle fifth (the figure straight ahead of the start point).
  const auto count = [&](int x0, int x1, auto&& test) {
    int n = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = image.At(x, y);
        if (test(p[0], p[1], p[2])) ++n;
      }
    return n;
  };
  const auto magenta = [](int r, int g, int b) { return r > 180 && b > 180 && g < 90; };
  const auto jacket = [](int r, int g, int b) { return g > 90 && g > r + 50 && g > b + 40; };
  const auto brick = [](int r, int g, int b) { return r > 110 && r > g + 45 && r > b + 45; };
  const int w = image.width, total = image.width * image.height;
  EXPECT_GT(count(w * 2 / 5, w * 3 / 5, jacket), total / 2000) << "the figure stands ahead of the camera";
  EXPECT_EQ(count(0, w / 5, jacket), 0) << "and nowhere else";
  EXPECT_EQ(count(0, w, magenta), 0) << "in its skin: nothing draws as a missing texture";
  EXPECT_GT(count(0, w / 3, brick), total / 200) << "brick walls on the left";
  EXPECT_GT(count(w * 2 / 3, w, brick), total / 200) << "and on the right";
  // The chequered floor below the figure: grey tiles, dark and light, no brick.
  int light = 0, dark = 0, red = 0;
  for (int y = image.height * 5 / 6; y < image.height; ++y)
    for (int x = w * 2 / 5; x < w * 3 / 5; ++x) {
      const uint8_t* p = image.At(x, y);
      if (brick(p[0], p[1], p[2])) ++red;
      const int grey = (p[0] + p[1] + p[2]) / 3;
      if (std::abs(p[0] - p[2]) < 40) (grey > 150 ? light : dark) += grey > 150 || grey < 120 ? 1 : 0;
    }
  EXPECT_EQ(red, 0);
  EXPECT_GT(light, 100);
  EXPECT_GT(dark, 100);
}

#ifdef DREV_SIMINPUT_LIBRARY
// The scripted-input library, preloaded, hands the program its script's events at their
// frames through SDL's polling, so the program's own input path runs: a lost focus, then
// Escape, which ends a run without a game shell.
TEST(AppProcessTest, ScriptedInputReachesTheProgramThroughItsEventPolling) {
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string()).exit_code, 0);
  const std::string script = (dir.path() / "input.txt").string();
  std::ofstream(script) << "# lose the focus, then leave\n20 window focus-lost\n+5 key down Escape\n+1 key up Escape\n";
  RunOutcome o = RunFlat(dir,
                         {{"ALSOFT_DRIVERS", "null"}, {"VORLEN_QUIT_AFTER_FRAMES", "600"},
                          {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script},
                          {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}},
                         {"--flat", "--profile", demo + "/demo.profile"});
  ASSERT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
  EXPECT_NE(o.r.err.find("[siminput] script '" + script + "': 3 event(s)"), std::string::npos) << o.r.err;
  const size_t focus = o.r.err.find("[siminput] frame 20: window focus-lost");
  const size_t escape = o.r.err.find("[siminput] frame 25: key down Escape");
  EXPECT_NE(focus, std::string::npos) << o.r.err;
  EXPECT_NE(escape, std::string::npos) << o.r.err;
  EXPECT_LT(focus, escape);
  // Escape ended the run on the frame it came: the frame limit was never reached.
  EXPECT_EQ(o.Pos("F800: VORLEN_QUIT_AFTER_FRAMES"), std::string::npos) << o.r.out;
  EXPECT_NE(o.Pos("[app] 26 frames shown"), std::string::npos) << o.r.out;

  // A script with a bad line hands over nothing: the run goes on to its frame limit.
  std::ofstream(script) << "20 key down Escape\n21 key sideways Escape\n";
  RunOutcome refused = RunFlat(dir,
                               {{"ALSOFT_DRIVERS", "null"}, {"VORLEN_QUIT_AFTER_FRAMES", "40"},
                                {"LD_PRELOAD", DREV_SIMINPUT_LIBRARY}, {"SIMINPUT_SCRIPT", script},
                                {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}},
                               {"--flat", "--profile", demo + "/demo.profile"});
  ASSERT_EQ(refused.r.exit_code, 0) << refused.r.out << refused.r.err;
  EXPECT_NE(refused.r.err.find("[siminput] script '" + script + "' line 2: key needs down or up"), std::string::npos)
      << refused.r.err;
  EXPECT_NE(refused.r.err.find("refused: nothing will be handed over"), std::string::npos);
  EXPECT_EQ(refused.r.err.find("[siminput] frame"), std::string::npos);
  EXPECT_NE(refused.Pos("F800: VORLEN_QUIT_AFTER_FRAMES=40 reached"), std::string::npos) << refused.r.out;
}
#endif

// What `make run` does without game data: the build's demo folder booted by its profile.
TEST(AppProcessTest, DemoDataBootsTheWalkableRoomAndQuitsByItself) {
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ChildResult bad = RunChild(DREV_MAKE_DEMO_DATA, {}, ChildOptions{}, dir.path().string());
  EXPECT_EQ(bad.exit_code, 2);

  RunOutcome o = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}, {"VORLEN_QUIT_AFTER_FRAMES", "40"}},
                         {"--flat", "--profile", demo + "/demo.profile"});
  ASSERT_EQ(o.r.exit_code, 0) << o.r.out << o.r.err;
  const std::string in_order[] = {"Mounted " + demo + "/DEMO.REZ (priority 0)",
                                  "F1451: world-only boot \xE2\x80\x94 'demo_room' up, no game shell",
                                  "Entering main loop",
                                  "[sun] mask BAKED cache/sunmask/demo_room-",
                                  "[perf-load] world gl ",
                                  "App: world up \xE2\x80\x94 camera at start point (384 80 96)",
                                  "F1400: walk camera up",
                                  "F1400: walker on the ground at (384 53 96)",
                                  "F800: VORLEN_QUIT_AFTER_FRAMES=40 reached",
                                  "[app] 40 frames shown"};
  size_t last = 0;
  for (const std::string& line : in_order) {
    const size_t at = o.Pos(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << o.r.out;
    EXPECT_GE(at, last) << line;
    last = at;
  }
  // The demo figure, the crate, the security camera, the lock, the keypad, the box of rounds
  // ahead of the start and the zip hook are bare models: placed at boot, the figure animated
  // and sampled on every server step, which the log says once.
  EXPECT_NE(o.Pos("[models] world-only boot: 7 model object(s) placed without game code"), std::string::npos)
      << o.r.out;
  const size_t sampled = o.Pos("[models] server step sampled 'DemoFigure': 36 nodes, main 'Wave'");
  ASSERT_NE(sampled, std::string::npos) << o.r.out;
  EXPECT_EQ(o.r.out.find("[models] server step sampled", sampled + 1), std::string::npos) << "said once";
  // The world pass draws the room and its entries (said once); nothing of it is reported
  // missing any more, and the object renderers built the bare models' renderers at load.
  const size_t view = o.Pos("[frame] the world pass draws the world and ");
  ASSERT_NE(view, std::string::npos) << o.r.out;
  EXPECT_EQ(o.r.out.find("[frame] the world pass draws the world and ", view + 1), std::string::npos) << "said once";
  EXPECT_EQ(o.r.err.find("ERROR"), std::string::npos) << o.r.err;
  EXPECT_EQ(o.r.err.find("entry drawing and the world pass"), std::string::npos) << o.r.err;
  // The world effects run with the world pass: the shadow step says what it found.
  EXPECT_EQ(o.r.err.find("shadow passes unavailable"), std::string::npos) << o.r.err;
  EXPECT_NE(o.Pos("[shadow] nsrc="), std::string::npos) << o.r.out;
  EXPECT_NE(o.Pos("[render] object renderers: 7 model renderer(s) ready for 'demo_room' (0 failed"),
            std::string::npos)
      << o.r.out;

  // Frame composition runs: the world's light grid is built and cached under the user
  // folder, snapshots reach the drawing side, and a second boot takes the grid from the cache.
  EXPECT_NE(o.Pos("F1353: light grid 'demo_room' generated"), std::string::npos) << o.r.out;
  EXPECT_NE(o.Pos("cached=1"), std::string::npos) << o.r.out;
  EXPECT_NE(o.Pos("[frame] snapshots reach the drawing side"), std::string::npos) << o.r.out;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "lgrid" / "demo_room.lgcache"));
  RunOutcome again = RunFlat(dir, {{"ALSOFT_DRIVERS", "null"}, {"VORLEN_QUIT_AFTER_FRAMES", "5"}},
                             {"--flat", "--profile", demo + "/demo.profile"});
  ASSERT_EQ(again.r.exit_code, 0) << again.r.out << again.r.err;
  EXPECT_NE(again.Pos("F1353: light grid 'demo_room' from cache"), std::string::npos) << again.r.out;
  // The sun masks baked by the first boot come from their cache file.
  EXPECT_NE(again.Pos("[sun] mask cache HIT cache/sunmask/demo_room-"), std::string::npos) << again.r.out;

#ifdef DREV_SOURCE_GITIGNORE
  // Run from the source tree (`make run`), everything the program wrote into its working
  // folder must be ignored there, or the tree is left dirty.
  std::vector<std::string> ignored;
  std::ifstream rules(DREV_SOURCE_GITIGNORE);
  ASSERT_TRUE(rules.is_open());
  for (std::string line; std::getline(rules, line);)
    if (!line.empty() && line[0] == '/') ignored.push_back(line);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "demo" || name == "child.out" || name == "child.err") continue;  // the test's own files
    const std::string rule = "/" + name + (entry.is_directory() ? "/" : "");
    EXPECT_TRUE(std::find(ignored.begin(), ignored.end(), rule) != ignored.end())
        << rule << " is written by the program but not ignored in the source tree";
  }
#endif
}
#endif

}  // namespace
}  // namespace drev::test
