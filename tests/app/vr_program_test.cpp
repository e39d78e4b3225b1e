// The program in VR against the simulated headset, as a real process with the validation
// layer on: the demo room through the VR frame, and the start-up failures of the headset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"
#include "support/vr/sim_xr_harness.h"

namespace drev::test {
namespace {

struct VrRunCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  const char* autoexec;  // null: none
  int exit_code;
  std::vector<std::string> out_has, err_has, err_lacks;
  std::vector<std::string> report_has;  // lines of the runtime's summary
  uint32_t right_centre_near = 0;        // 0xBBGGRR the right eye's centre pixel is within 3 of (0: any)
  bool eyes_see_room = false;            // the last eye images show the room, shifted between the eyes
  std::vector<std::string> out_lacks;
};

// A binary PPM the runtime left beside its report (top row first); empty when unreadable.
struct EyeImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

EyeImage ReadEyeImage(const std::string& path) {
  EyeImage image;
  const std::string bytes = ReadWholeFile(path);
  int w = 0, h = 0, max = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &consumed) != 3 || w <= 0 || h <= 0) return image;
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (bytes.size() < start + static_cast<size_t>(w) * h * 3) return image;
  image.width = w;
  image.height = h;
  image.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                   bytes.begin() + static_cast<std::ptrdiff_t>(start + static_cast<size_t>(w) * h * 3));
  return image;
}

// Distinct colours over the picture, counted to 64 (a cleared image has one).
int DistinctColours(const EyeImage& image) {
  std::vector<uint32_t> seen;
  for (int y = 0; y < image.height && seen.size() < 64; y += 2)
    for (int x = 0; x < image.width && seen.size() < 64; x += 2) {
      const uint8_t* p = image.At(x, y);
      const uint32_t c = p[0] | (p[1] << 8) | (p[2] << 16);
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
  return static_cast<int>(seen.size());
}

// The horizontal shift s (pixels, -12..12) for which right(x + s) best matches left(x) over
// the middle rows: what the right eye sees of the room sits s pixels from the left eye's.
int BestShift(const EyeImage& left, const EyeImage& right) {
  int best = 0;
  double best_error = 1e300;
  for (int s = -12; s <= 12; ++s) {
    double error = 0;
    for (int y = left.height / 4; y < left.height * 3 / 4; ++y)
      for (int x = 16; x < left.width - 16; ++x)
        for (int k = 0; k < 3; ++k) {
          const double d = left.At(x, y)[k] - right.At(x + s, y)[k];
          error += d * d;
        }
    if (error < best_error) {
      best_error = error;
      best = s;
    }
  }
  return best;
}

// The colour the summary reports for the right eye's centre.
uint32_t RightCentre(const std::string& summary) {
  const size_t at = summary.find("right_centre=0x");
  return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(summary.substr(at + 15, 8), nullptr, 16));
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int x = static_cast<int>((a >> shift) & 0xff), y = static_cast<int>((b >> shift) & 0xff);
    if (x - y > 3 || y - x > 3) return false;
  }
  return true;
}

TEST(VrProgramTest, DemoRoomInTheHeadsetAndHeadsetFailures) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string()).exit_code, 0);
  const std::string refused = "ERROR: OpenXR init failed and this is the VR build";
  const VrRunCase cases[] = {
      {"demo room",
       // Eyes 0.2 m apart, so that the room is seen a few pixels apart in 128-pixel eyes.
       {{"SIMXR_EYE_WIDTH", "128"}, {"SIMXR_EYE_HEIGHT", "128"}, {"SIMXR_IPD", "0.2"}},
       "vr_spectator_width \"64\"\n",  // the desktop spectator through its own target
       0,
       {"Creating XR session with GLX binding", "XR session begun", "Eye 1: 3 images, 128x128, depth=swapchain",
        "F1451: world-only boot \xE2\x80\x94 'demo_room' up", "[roomscale] recenter src=first-capture",
        "[frame] world pass: first player view (128x128)", "[spectator] render target 64x36",
        "F800: VORLEN_QUIT_AFTER_FRAMES=6 reached",
        // From the second frame on the render worker drives the headset.
        "[render-thread] VR xrSession render thread started",
        "VrSession shut down"},
       {},
       {"ERROR", "VR cinematic window unavailable"},
       // Every program the eyes were drawn with is gone before the session ends.
       {"layers_submitted=6", "gl_programs_at_session_end=0"},
       0,
       true,
       // Snapshots carry the headset's room-scale values, and the eyes' world passes draw
       // the player's overlays.
       {"snapshots carry no room-scale values", "overlay panels unavailable in the world pass"}},
      {"demo room, the figure as the player's body",
       // The right controller on the right eye's axis 0.2 m ahead, the figure's reach set
       // to its own arm (20 units at the world scale) and its body under the eyes.
       {{"SIMXR_HANDS", "-0.2,1.4,-0.25,0.032,1.6,-0.2"}},
       "vr_body_back_m \"0\"\nvr_arm_length_m \"0.34\"\n",
       0,
       {"[vr-body] demo stand-in: 'DemoFigure' is the player's body",
        "F545 VR body nodes resolved (L 9/10/11 R 19/20/21 head 4)",
        "[vr-body] the late-latched body shows as bone lines and hand boxes", "[pv-hands] no visible loaded weapon"},
       {},
       {"ERROR"},
       {"layers_submitted=6"},
       // The right eye sees its hand at its centre: the late-latched hand box (0.95, 0.7, 0.55)
       // at the tracked controller, over the body model's green sleeve; the body's head, which
       // the eyes stand in, is hidden.
       0x8cb3f2},
      {"session lost",
       {{"SIMXR_LOSS_AFTER_FRAMES", "3"}},
       nullptr,
       0,
       // Seen by the render worker or by the main thread, whichever drives the headset then.
       {"exit: VR session requested quit (EXITING/LOSS_PENDING", "VrSession shut down"},
       {},
       {"ERROR"},
       {"frames_ended=4", "gl_programs_at_session_end=0"}},  // the frame that sees the loss still ends
      {"swapchains refused",
       {{"SIMXR_FAIL_SWAPCHAINS", "1"}},
       nullptr,
       1,
       {},
       {"ERROR: Eye swapchains failed at render scale 100% \xE2\x80\x94 retrying at native size",
        "ERROR: Eye swapchains failed at native size \xE2\x80\x94 the OpenXR runtime cannot present. Aborting."},
       {}},
      {"too large at the configured scale",
       {{"SIMXR_FAIL_SWAPCHAIN_WIDER_THAN", "64"}},
       "vr_render_scale \"150\"\n",
       0,
       {"F800: VORLEN_QUIT_AFTER_FRAMES=6 reached"},
       {"ERROR: Eye swapchains failed at render scale 150% \xE2\x80\x94 retrying at native size"},
       {"Aborting"}},
      {"mono headset", {{"SIMXR_VIEW_COUNT", "1"}}, nullptr, 1, {}, {"Expected 2 views for stereo, got 1", refused}, {}},
  };
  for (const VrRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimXrEnvironment env;  // the loader's environment and the validation report, for the child
    TempDir work;
    if (c.autoexec) work.write("autoexec.cfg", c.autoexec);
    ChildOptions options;
    options.working_dir = work.path().string();
    options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"VORLEN_QUIT_AFTER_FRAMES", "6"}, {"SIMXR_NO_SLEEP", "1"},
                       {"ALSOFT_DRIVERS", "null"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    options.set_env.insert(options.set_env.end(), c.env.begin(), c.env.end());
    const std::string report = (work.path() / "runtime-report.txt").string();
    options.set_env.push_back({"SIMXR_REPORT", report});
    options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS"};
    const ChildResult r =
        RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo.profile"}, options, work.path().string());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    for (const std::string& s : c.out_has) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    for (const std::string& s : c.err_has) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
    for (const std::string& s : c.err_lacks) EXPECT_EQ(r.err.find(s), std::string::npos) << s << "\n" << r.err;
    for (const std::string& s : c.out_lacks) EXPECT_EQ(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    const std::string summary = ReadWholeFile(report);
    for (const std::string& s : c.report_has) EXPECT_NE(summary.find(s), std::string::npos) << s << "\n" << summary;
    if (c.right_centre_near) {
      EXPECT_TRUE(Near(RightCentre(summary), c.right_centre_near)) << summary;
    }
    if (c.eyes_see_room) {
      const EyeImage left = ReadEyeImage(report + ".eye0.ppm"), right = ReadEyeImage(report + ".eye1.ppm");
      ASSERT_EQ(left.width, 128);
      ASSERT_EQ(right.width, 128);
      // Walls, floor tiles and the pillar, not one clear colour.
      EXPECT_GE(DistinctColours(left), 32);
      EXPECT_GE(DistinctColours(right), 32);
      // The right eye, 0.2 m to the right, sees the room moved to the left.
      const int shift = BestShift(left, right);
      EXPECT_LE(shift, -1);
      EXPECT_GE(shift, -8);
    }
    EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
  }
}

// The mean of each colour channel over a picture.
std::vector<double> ChannelMeans(const RgbaImage& image) {
  std::vector<double> sum(3, 0.0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int k = 0; k < 3; ++k) sum[k] += image.At(x, y)[k];
  const double n = static_cast<double>(image.width) * image.height;
  for (double& v : sum) v = n > 0 ? v / n : 0.0;
  return sum;
}

// The headset shows the same colours as the monitor: the demo room in an eye (the sRGB
// swapchain written without conversion, which the runtime shows as it is) is as bright, in
// every channel, as the flat frame of the same room at the same size. Writing linear values
// into it, or converting them twice, would make one of the two markedly darker or brighter.
TEST(VrProgramTest, TheEyesAreAsBrightAsTheFlatFrameOfTheSameRoom) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  ASSERT_EQ(RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string()).exit_code, 0);
  const std::vector<std::pair<std::string, std::string>> common = {
      {"VORLEN_HIDDEN_WINDOW", "1"}, {"ALSOFT_DRIVERS", "null"}, {"ASAN_OPTIONS", "detect_leaks=0"}};

  TempDir flat;
  const std::string dumps = (flat.path() / "dumps").string();
  std::filesystem::create_directories(dumps);
  ChildOptions flat_options;
  flat_options.working_dir = flat.path().string();
  flat_options.set_env = common;
  flat_options.set_env.insert(flat_options.set_env.end(),
                              {{"VORLEN_QUIT_AFTER_FRAMES", "30"}, {"VORLEN_DUMP_FRAMES", "1"}, {"VORLEN_DUMP_INWORLD", "1"},
                               {"VORLEN_DUMP_INTERVAL", "0"}, {"VORLEN_DUMP_DIR", dumps}});
  flat_options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS"};
  const ChildResult f = RunChild(DREV_PROGRAM, {"--flat", "--width", "256", "--height", "256", "--profile",
                                                demo + "/demo.profile"},
                                 flat_options, flat.path().string());
  ASSERT_EQ(f.exit_code, 0) << f.out << f.err;
  RgbaImage monitor;
  ASSERT_TRUE(ReadImageFile(dumps + "/drev_00.png", &monitor)) << f.out;

  SimXrEnvironment env;
  TempDir work;
  ChildOptions options;
  options.working_dir = work.path().string();
  options.set_env = common;
  const std::string report = (work.path() / "runtime-report.txt").string();
  options.set_env.insert(options.set_env.end(),
                         {{"VORLEN_QUIT_AFTER_FRAMES", "6"}, {"SIMXR_NO_SLEEP", "1"}, {"SIMXR_EYE_WIDTH", "256"},
                          {"SIMXR_EYE_HEIGHT", "256"}, {"SIMXR_REPORT", report}});
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_VR_SRGB_SWAPCHAIN"};
  const ChildResult r = RunChild(DREV_PROGRAM, {"--vr", "--profile", demo + "/demo.profile"}, options,
                                 work.path().string());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Swapchain color: 0x8c43 (SRGB)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[srgb] GL_FRAMEBUFFER_SRGB was disabled at the first eye bind"), std::string::npos);
  RgbaImage eye;
  ASSERT_TRUE(ReadImageFile(report + ".eye0.ppm", &eye));
  ASSERT_EQ(eye.width, monitor.width);
  const std::vector<double> headset = ChannelMeans(eye), desktop = ChannelMeans(monitor);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("channel " + std::to_string(k));
    EXPECT_GT(desktop[k], 40.0) << "a lit room";
    EXPECT_NEAR(headset[k] / desktop[k], 1.0, 0.08) << headset[k] << " in the eye, " << desktop[k] << " flat";
  }
  EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
}

// Without game data the headset shows the first-run setup screen on its menu panel (the
// art's amber rules and the notice's light lines in both eyes) until the frame limit or the
// main trigger's press and release closes it; then the notice, and start-up fails.
TEST(VrProgramTest, WithoutGameDataTheSetupScreenIsOnTheMenuPanel) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  struct SetupCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> out_has, out_lacks;
    const char* frames;  // the runtime's count of submitted frames
  } cases[] = {
      {"up until the frame limit",
       {{"VORLEN_QUIT_AFTER_FRAMES", "6"}},
       {"F800: VORLEN_QUIT_AFTER_FRAMES=6 reached"},
       {"closed from the headset"},
       "layers_submitted=6"},
      {"closed by the trigger",
       {{"SIMXR_PRESS", "1,trigger/value,3,5"}},
       {"[setup] the setup screen was closed from the headset"},
       {"F800"},
       "layers_submitted=7"},  // released as the sixth frame ends: the seventh sees it
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimXrEnvironment env;
    TempDir work;  // no game data, no profile
    ChildOptions options;
    options.working_dir = work.path().string();
    options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"SIMXR_NO_SLEEP", "1"}, {"ALSOFT_DRIVERS", "null"},
                       {"ASAN_OPTIONS", "detect_leaks=0"}, {"SIMXR_EYE_WIDTH", "256"}, {"SIMXR_EYE_HEIGHT", "256"}};
    options.set_env.insert(options.set_env.end(), c.env.begin(), c.env.end());
    const std::string report = (work.path() / "runtime-report.txt").string();
    options.set_env.push_back({"SIMXR_REPORT", report});
    options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES"};
    const ChildResult r = RunChild(DREV_PROGRAM, {"--vr"}, options, work.path().string());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("[setup] the setup screen is on the headset's menu panel"), std::string::npos) << r.out;
    for (const std::string& s : c.out_has) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    for (const std::string& s : c.out_lacks) EXPECT_EQ(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    EXPECT_EQ(r.out.find("Entering main loop"), std::string::npos);
    EXPECT_NE(r.err.find("VorLen could not find your Drevane Saga game files."), std::string::npos) << r.err;
    const std::string summary = ReadWholeFile(report);
    EXPECT_NE(summary.find(c.frames), std::string::npos) << summary;
    for (int eye = 0; eye < 2; ++eye) {
      const EyeImage image = ReadEyeImage(report + ".eye" + std::to_string(eye) + ".ppm");
      ASSERT_EQ(image.width, 256);
      int amber = 0, light = 0;
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
          const uint8_t* p = image.At(x, y);
          if (p[0] > 180 && p[1] > 120 && p[1] < 215 && p[2] < 120) ++amber;
          if (p[0] > 170 && p[1] > 170 && p[2] > 170) ++light;
        }
      EXPECT_GT(amber, 100) << "eye " << eye << ": the art's amber rules";
      EXPECT_GT(light, 300) << "eye " << eye << ": the title and the notice";
    }
    EXPECT_TRUE(env.ValidationErrors().empty()) << env.Report();
  }
}

}  // namespace
}  // namespace drev::test
