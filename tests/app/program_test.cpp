// The real program as a child process: options, output texts and exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/temp_dir.h"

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

const std::string kHelp =
    "Usage: vorlen-drev [--fullscreen] [--vr] [--flat] [--headless] [--width N] [--height N] "
    "[--profile <path>] [--replay <file.drevreplay>] [--game <id>] [--version]\n"
    "  --game <id>   the game this binary links: drev\n";

TEST(ProgramTest, OptionsOutputsAndExitCodes) {
  const std::pair<std::string, std::string> hidden{"VORLEN_HIDDEN_WINDOW", ""};
  const std::pair<std::string, std::string> two_frames{"VORLEN_QUIT_AFTER_FRAMES", "2"};
  const Case cases[] = {
      {{"--version", "--headless"}, {}, 0, "VorLen DREV v0.1.0\n"},
      {{"--flat", "--width", "10", "--help"}, {}, 0, kHelp},
      {{"-h"}, {}, 0, kHelp},
      {{"--selftest"}, {}, 0, "", {"VorLen DREV v0.1.0\n", "Self-test: OK\n"}, {}, {"(stub)"}},
      {{"--headless"}, {}, 0, "VorLen DREV v0.1.0 \xE2\x80\x94 headless mode\n"},
      // Arguments that differ from --help in case or dashes are ignored like any other.
      {{"--HELP", "-help", "---help", "--headless"}, {}, 0,
       "VorLen DREV v0.1.0 \xE2\x80\x94 headless mode\n"},
      {{"--flat"}, {hidden, two_frames}, 0, "",
       {"Window created: 1280x720, GL context active\n", "frame loop is not built yet",
        "[app] 2 frames shown\n"}},
      {{"--flat", "--width", "320", "--height", "200"}, {hidden, two_frames}, 0, "",
       {"Window created: 320x200, GL context active\n"}},
      // A hidden window with no frame limit has nothing to wait for.
      {{"--flat"}, {hidden}, 0, "", {"nothing to wait for"}, {}, {"frames shown"}},
      // VR is the default; its start-up does not exist yet, which ends the run with 1.
      {{}, {hidden}, 1, "", {"Window created: 2560x1440"}, {"ERROR: VR start-up is not built yet"}},
      {{"--flat"}, {{"SDL_VIDEODRIVER", "dummy"}}, 1, "", {},
       {"SDL_CreateWindow failed: ", "ERROR: Failed to create window\n"}},
      {{"--selftest"}, {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ":99999"}}, 1, "",
       {"Self-test: FAILED: GL context"}, {}, {"Self-test: OK"}},
  };
  TempDir scratch;
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    ChildOptions options;
    options.set_env = {{"SDL_VIDEODRIVER", "offscreen"}};  // a case may name another driver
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
  dir.write("vorlen_env.cfg", "# tunables\r\nVORLEN_QUIT_AFTER_FRAMES=2\r\nDREV_OLD=1\r\n");
  ChildOptions options;
  options.working_dir = dir.path().string();
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"SDL_VIDEODRIVER", "offscreen"},
                     {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.unset_env = {"VORLEN_QUIT_AFTER_FRAMES"};
  ChildResult r = RunChild(DREV_PROGRAM, {"--flat"}, options, dir.path().string());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[env] bundled config: vorlen_env.cfg\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[app] 2 frames shown\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("WARN: [env] vorlen_env.cfg: ignoring legacy key DREV_OLD"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace drev::test
