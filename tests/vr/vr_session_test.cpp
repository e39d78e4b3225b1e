// The VR session against the simulated headset: start-up, the session states, swapchain
// formats and sizes, the frame loop and what the runtime receives.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "vr/vr_test_session.h"

namespace drev::test {
namespace {

using simxr::CapturedFrame;

// An unrotated pose; OpenXR puts the orientation first, as x, y, z, w, and then the position.
XrPosef HeadAt(float x, float y, float z) { return {{0, 0, 0, 1}, {x, y, z}}; }

// Turns about the vertical axis only. A quaternion holds half the angle: a yaw of 0.8 gives a y
// part of sin(0.4), about 0.389.
simxr::Pose SimPose(float x, float y, float z, float yaw = 0) {
  return {0, std::sin(yaw / 2), 0, std::cos(yaw / 2), x, y, z};
}

// Needs at least one captured frame. The reference is into the vector passed in, so tests that
// keep a frame for later copy it.
const CapturedFrame& LastFrame(const std::vector<CapturedFrame>& frames) { return frames.back(); }

// Walks one session down to stopped and up again, checking after each change both the session's
// flags and what the runtime captured.
TEST_F(SimHeadsetTest, StartsThroughEveryStateAndBack) {
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  EXPECT_TRUE(session().running.load());
  EXPECT_EQ(sim().SessionState(), XR_SESSION_STATE_FOCUSED);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(LastFrame(sim().Captures()).layer_count, 1u);

  // Hidden: frames go on, nothing is submitted.
  sim().QueueSessionState(XR_SESSION_STATE_VISIBLE);
  // Both changes are queued before a single frame, which must work through them all and end up
  // hidden.
  sim().QueueSessionState(XR_SESSION_STATE_SYNCHRONIZED);
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(session().visible.load());
  EXPECT_EQ(LastFrame(sim().Captures()).layer_count, 0u);

  // Stopping ends the session.
  sim().Settings().auto_states = false;
  sim().QueueSessionState(XR_SESSION_STATE_STOPPING);
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(session().running.load());
  EXPECT_TRUE(Logged("XR session ended"));
  const size_t captured = sim().Captures().size();
  ASSERT_TRUE(Frame());  // not running: no frame reaches the runtime
  EXPECT_EQ(sim().Captures().size(), captured);

  // Ready again: the session begins anew and shows frames once visible.
  for (XrSessionState s : {XR_SESSION_STATE_READY, XR_SESSION_STATE_SYNCHRONIZED}) sim().QueueSessionState(s);
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(session().running.load());
  EXPECT_FALSE(session().visible.load());
  for (XrSessionState s : {XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED}) sim().QueueSessionState(s);
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(session().visible.load());
  EXPECT_EQ(LastFrame(sim().Captures()).layer_count, 1u);
  EXPECT_FALSE(session().exit_requested.load());
  // Begun once at start-up and once after the stop; ended only by the stop, as the session is
  // still running here.
  EXPECT_EQ(sim().Calls()["xrBeginSession"], 2);
  EXPECT_EQ(sim().Calls()["xrEndSession"], 1);
  // In OpenXR's numbering 5 is FOCUSED and 4 is VISIBLE.
  EXPECT_TRUE(Logged("XR session state: 5 -> 4"));
}

// A pending loss still lets the current frame begin, whereas a lost instance makes the frame
// itself fail. Either way the exit flag must be set.
TEST_F(SimHeadsetTest, EndingStatesAndInstanceLossRequestExit) {
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*cause)(simxr::Control&);
    bool frame_fails;
  };
  const Case cases[] = {
      {"loss pending", [](simxr::Control& c) { c.QueueSessionState(XR_SESSION_STATE_LOSS_PENDING); }, false},
      {"instance loss", [](simxr::Control& c) { c.QueueInstanceLoss(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one session, so the flag set by the first would otherwise satisfy the
    // second.
    session().exit_requested.store(false);
    c.cause(sim());
    const bool begun = Frame();
    EXPECT_TRUE(session().exit_requested.load());
    EXPECT_EQ(begun, !c.frame_fails);
  }
  EXPECT_TRUE(Logged("OpenXR instance loss pending"));
  // -13 is XR_ERROR_INSTANCE_LOST.
  EXPECT_TRUE(Logged("xrWaitFrame failed: -13"));
}

TEST_F(SimHeadsetTest, ExitingAfterTheApplicationStopsRequestsExit) {
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  sim().Settings().auto_states = false;  // the runtime does not offer the session again
  sim().QueueSessionState(XR_SESSION_STATE_STOPPING);
  ASSERT_TRUE(Frame());
  sim().QueueSessionState(XR_SESSION_STATE_EXITING);
  // Not running: the frame only waits about 10 ms and reports the exit.
  const auto start = std::chrono::steady_clock::now();
  // Called directly, because BeginFrame's own false is being checked; the Frame helper returns
  // true for a session that is merely not running. The limit of 9 ms leaves a little slack under
  // the wait of about 10.
  EXPECT_FALSE(session().BeginFrame());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9));
  EXPECT_TRUE(session().exit_requested.load());
}

// Each frame moves the predicted display time on by one period, so a change three periods ahead
// falls due on the third frame, neither when it is announced nor later.
TEST_F(SimHeadsetTest, ReferenceSpaceChangeIsDueWhenItsTimeIsReached) {
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  ASSERT_TRUE(Frame());
  const XrTime now = session().frame_state.predictedDisplayTime;
  const XrDuration period = sim().FramePeriod();
  sim().QueueReferenceSpaceChange(XR_REFERENCE_SPACE_TYPE_STAGE, now + 3 * period, true);
  int due_frame = -1;
  // Runs past the expected frame, so a late change is reported as 4 or 5 and one that never falls
  // due as -1.
  for (int i = 1; i <= 5 && due_frame < 0; ++i) {
    ASSERT_TRUE(Frame());
    // The exchange takes the flag down as it reads it, so one change is acted on once.
    if (session().recentre_due.exchange(false)) due_frame = i;
  }
  EXPECT_EQ(due_frame, 3);
  EXPECT_TRUE(Logged("[roomscale] XR reference space change pending (type=3 poseValid=1)"));
}

TEST_F(SimHeadsetTest, SubmitsEachEyesImageWithItsPose) {
  sim().SetIpd(0.07f);
  sim().SetHeadPose(SimPose(0.1f, 1.7f, -0.2f));
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  ASSERT_TRUE(Frame(true, kRed, kGreen));
  const CapturedFrame f = LastFrame(sim().Captures());
  ASSERT_TRUE(f.projection);
  ASSERT_EQ(f.views.size(), 2u);
  // The colour is packed with red in the lowest byte and alpha in the highest.
  EXPECT_EQ(f.views[0].centre_rgba, 0xFF0000FFu);  // red, opaque
  EXPECT_EQ(f.views[1].centre_rgba, 0xFF00FF00u);  // green
  EXPECT_NEAR(f.views[0].pose.px, 0.1f - 0.035f, 1e-5);
  EXPECT_NEAR(f.views[1].pose.px, 0.1f + 0.035f, 1e-5);
  EXPECT_NEAR(f.views[0].pose.py, 1.7f, 1e-5);
  EXPECT_EQ(f.views[0].rect.extent.width, session().eye_width);
  EXPECT_FALSE(f.depth_chained);
  // The views the main thread latched are the recentred located ones.
  EXPECT_NEAR(session().latched[1].pose.position.x, 0.135f, 1e-5);
}

// An image must be submitted with the pose it was drawn from, or the runtime would reproject it
// wrongly. The head is moved and turned between the two frames so that a newly located pose could
// not pass for the old one.
TEST_F(SimHeadsetTest, FrameWithoutDrawingResubmitsTheImagesWithTheirOwnPose) {
  sim().SetHeadPose(SimPose(0, 1.6f, 0));
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  ASSERT_TRUE(Frame(true, kBlue, kBlue));
  const CapturedFrame drawn = LastFrame(sim().Captures());
  sim().SetHeadPose(SimPose(0.5f, 1.6f, 0, 0.8f));
  // Runs the frame without drawing either eye.
  ASSERT_TRUE(Frame(false));
  const CapturedFrame resubmitted = LastFrame(sim().Captures());
  ASSERT_EQ(resubmitted.layer_count, 1u);
  for (int eye = 0; eye < 2; ++eye) {
    // The same image index means that the earlier image is shown again. The poses are compared
    // exactly, since the stored ones should be handed back untouched.
    EXPECT_EQ(resubmitted.views[eye].image_index, drawn.views[eye].image_index);
    EXPECT_EQ(resubmitted.views[eye].pose.px, drawn.views[eye].pose.px);
    EXPECT_EQ(resubmitted.views[eye].pose.qy, drawn.views[eye].pose.qy);
  }
  // Drawn again, the new pose goes with the new image.
  ASSERT_TRUE(Frame());
  EXPECT_NEAR(LastFrame(sim().Captures()).views[0].pose.qy, std::sin(0.4f), 1e-5);
}

// When locating fails, or the position is not marked valid, the frame must still go through, with
// the earlier views in the raw poses, the latched poses and the submitted layer alike.
TEST_F(SimHeadsetTest, UnusableLocatedViewsKeepTheLastGoodOnes) {
  sim().SetHeadPose(SimPose(0, 1.5f, 0));
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  ASSERT_TRUE(Frame());
  const float good_x = session().raw[0].pose.position.x;
  struct Case {
    const char* name;
    void (*fault)(simxr::Control&);
  } cases[] = {
      {"locate fails", [](simxr::Control& c) { c.FailLocateViews(1, XR_ERROR_RUNTIME_FAILURE); }},
      {"position not valid",
       [](simxr::Control& c) {
         // Leaves out the position-valid bit: the orientation could be used, but the views as a
         // whole must be refused.
         c.SetViewStateFlags(XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_ORIENTATION_TRACKED_BIT);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves the head a full metre, so a view taken by mistake cannot be confused with the kept
    // one.
    sim().SetHeadPose(SimPose(1.0f, 1.5f, 0));
    c.fault(sim());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(session().raw[0].pose.position.x, good_x);
    EXPECT_EQ(session().latched[0].pose.position.x, good_x);
    EXPECT_EQ(LastFrame(sim().Captures()).views[0].pose.px, good_x);
    // Back to good tracking: the next frame takes the new pose.
    sim().SetViewStateFlags(XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT);
    // Also puts the head back where it started, so that the last good position is `good_x` again
    // when the next case begins.
    sim().SetHeadPose(SimPose(0, 1.5f, 0));
    ASSERT_TRUE(Frame());
  }
  EXPECT_TRUE(Logged("keeping the last good views"));
}

// The images are red before the runtime gets stuck and green is asked for afterwards, so the
// captured colour tells whether the old image was kept or an unfinished one shown.
TEST_F(SimHeadsetTest, StuckImageWaitSkipsTheEyeWithoutHangingTheFrameLoop) {
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  ASSERT_TRUE(Frame(true, kRed, kRed));
  sim().SetImageWait(simxr::ImageWait::kNeverReady);
  const auto start = std::chrono::steady_clock::now();
  // Each frame must still count as a success even though its eyes could not be drawn.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame(true, kGreen, kGreen));
  const auto took = std::chrono::steady_clock::now() - start;
  // Three frames of two finite waits each, nowhere near a hang.
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_GE(sim().TimedOutImageWaits(), 3);
  // The last drawn (red) images stay on show.
  EXPECT_EQ(LastFrame(sim().Captures()).views[0].centre_rgba, 0xFF0000FFu);
  EXPECT_TRUE(Logged("image not ready after 100 ms"));
  // Once the runtime recovers the eyes are drawn again.
  sim().Unstick();
  ASSERT_TRUE(Frame(true, kGreen, kGreen));
  EXPECT_EQ(LastFrame(sim().Captures()).views[0].centre_rgba, 0xFF00FF00u);
  EXPECT_EQ(LastFrame(sim().Captures()).views[1].centre_rgba, 0xFF00FF00u);
}

// Sets scale and sample count between Init and CreateSwapchains, so it cannot start with
// StartVisible. The recommended 64 becomes 64 * 150 / 100 = 96 at first and 32 after the rebuild
// at 50%.
TEST_F(SimHeadsetTest, RenderScaleAndSamplesBuildTheSwapchainsAsked) {
  ASSERT_TRUE(session().Init());
  session().render_scale = 150;
  session().samples = 4;
  ASSERT_TRUE(session().CreateSwapchains());
  // Recommended 64 x 64.
  EXPECT_EQ(session().eye_width, 96);
  EXPECT_EQ(session().resolved_samples, 4);
  std::vector<simxr::SwapchainRecord> records = sim().Swapchains();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].width, 96u);
  EXPECT_EQ(records[0].samples, 4u);
  EXPECT_TRUE(Logged("[vr] render scale 150%: eye 96x96 (recommended 64x64, max 1024x1024)"));
  // The session becomes visible some frames after the start; the bound of ten keeps a session that
  // never does from looping for ever.
  for (int i = 0; i < 10 && !session().visible.load(); ++i) ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame(true, kRed, kGreen));
  EXPECT_EQ(LastFrame(sim().Captures()).views[1].centre_rgba, 0xFF00FF00u);  // resolved by the runtime

  // A rebuild at another scale and sample count builds exactly that.
  session().RequestSwapchainRebuild(50, 2);
  // The request only states what is wanted; the swapchains are replaced here, and true means that
  // a rebuild was carried out.
  EXPECT_TRUE(session().RebuildSwapchains());
  EXPECT_EQ(session().eye_width, 32);
  EXPECT_EQ(session().resolved_samples, 2);
  records = sim().Swapchains();
  EXPECT_EQ(records.back().width, 32u);
  EXPECT_EQ(records.back().samples, 2u);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(LastFrame(sim().Captures()).views[0].width, 32);
  EXPECT_TRUE(Logged("[vr] rebuilding swapchains: render scale 150% -> 50%, MSAA 4x -> 2x (was resolved to 4x)"));

  // The same settings again: nothing happens.
  session().RequestSwapchainRebuild(50, 2);
  EXPECT_FALSE(session().RebuildSwapchains());

  // A rebuild the runtime refuses restores the old one.
  sim().Settings().fail_swapchain_wider_than = 100;
  session().RequestSwapchainRebuild(200, 2);
  // Still true, although the new size was refused: the swapchains were replaced, by a set with the
  // former settings. The scale must go back to 50 too, or it would no longer match the images.
  EXPECT_TRUE(session().RebuildSwapchains());
  EXPECT_EQ(session().eye_width, 32);
  EXPECT_EQ(session().render_scale, 50);
  EXPECT_FALSE(session().exit_requested.load());
  EXPECT_TRUE(Logged("[vr] swapchain rebuild FAILED at scale 200% MSAA 2x"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(LastFrame(sim().Captures()).layer_count, 1u);
}

// The runtime takes a multisampled sRGB eye image as the bytes the application wrote into it,
// whatever GL_FRAMEBUFFER_SRGB the application leaves on at the end of its frame (a resolve
// that decoded then would show an image encoded twice as if it were right, and a right one
// darker).
TEST_F(SimHeadsetTest, AMultisampledEyeComesBackAsWrittenWhateverSrgbSwitchIsLeftOn) {
  ASSERT_TRUE(session().Init());
  // Four samples make the runtime resolve the image, the step in which a stray conversion could
  // occur.
  session().samples = 4;
  ASSERT_TRUE(session().CreateSwapchains());
  ASSERT_EQ(sim().Swapchains()[0].format, simxr::kSrgb8Alpha8);
  for (int i = 0; i < 10 && !session().visible.load(); ++i) ASSERT_TRUE(Frame());
  static constexpr float kGrey[4] = {0.5f, 0.5f, 0.5f, 1};
  for (bool left_on : {false, true}) {
    SCOPED_TRACE(left_on ? "left on" : "left off");
    // The frame is spelled out instead of using Frame, so that the switch can be turned on after
    // the last draw and before EndFrame.
    ASSERT_TRUE(session().BeginFrame());
    session().PublishLocatedViews();
    session().LatchViewsForRender();
    for (int eye = 0; eye < 2; ++eye) {
      ASSERT_TRUE(session().BeginEye(eye));
      render::GL().ClearColor(kGrey[0], kGrey[1], kGrey[2], kGrey[3]);
      render::GL().Clear(GL_COLOR_BUFFER_BIT);
    }
    if (left_on) render::GL().Enable(GL_FRAMEBUFFER_SRGB);
    session().EndFrame();
    // Turned off again so that the next pass writes its grey without conversion.
    render::GL().Disable(GL_FRAMEBUFFER_SRGB);
    const int red = static_cast<int>(LastFrame(sim().Captures()).views[0].centre_rgba & 0xFF);
    // 0.5 written without conversion is about 128. Decoded once too often it would come back near
    // 55, and encoded once too often near 188, both far outside the tolerance.
    EXPECT_NEAR(red, 128, 2);
  }
}

// One runtime's offer and what the session should make of it: the listed formats, the environment
// setting and the depth extension go in; the chosen formats and a log line come out. An expected
// depth of 0 means no depth swapchain.
struct FormatCase {
  const char* name;
  std::vector<int64_t> formats;
  const char* srgb_tunable;  // null: unset
  bool depth_extension;
  int64_t colour, depth;
  const char* log;
};

class SwapchainFormatTest : public SimHeadsetTest, public ::testing::WithParamInterface<FormatCase> {
 protected:
  // Shapes the simulated runtime from the test's parameter, so the format list is in place before
  // the session asks for it.
  simxr::Config RuntimeConfig() override {
    simxr::Config c;
    c.formats = GetParam().formats;
    c.ext_depth = GetParam().depth_extension;
    return c;
  }
};

TEST_P(SwapchainFormatTest, ChoosesFromTheRuntimesList) {
  const FormatCase& c = GetParam();
  // Set or cleared before Init in each case, so a value from the surrounding environment cannot
  // decide the result.
  if (c.srgb_tunable) setenv("VORLEN_VR_SRGB_SWAPCHAIN", c.srgb_tunable, 1);
  else unsetenv("VORLEN_VR_SRGB_SWAPCHAIN");
  ASSERT_TRUE(session().Init());
  ASSERT_TRUE(session().CreateSwapchains());
  unsetenv("VORLEN_VR_SRGB_SWAPCHAIN");
  EXPECT_EQ(session().colour_format, c.colour);
  EXPECT_EQ(session().depth_format, c.depth);
  // The depth swapchain must exist exactly when a depth format was chosen; otherwise the eye uses
  // a renderbuffer.
  EXPECT_EQ(session().eyes[0].depth != XR_NULL_HANDLE, c.depth != 0);
  EXPECT_TRUE(Logged(c.log)) << c.log;
}

// The session's own preference counts, not the runtime's order: sRGB wins though listed second,
// and the 24-bit depth with stencil wins though listed last. With neither usual colour format on
// offer the half-float one is taken, and the depth format ahead of it in the list is passed over.
INSTANTIATE_TEST_SUITE_P(
    Formats, SwapchainFormatTest,
    ::testing::Values(
        FormatCase{"srgb_by_default", {simxr::kRgba8, simxr::kSrgb8Alpha8, simxr::kDepth24Stencil8}, nullptr, true,
                   simxr::kSrgb8Alpha8, simxr::kDepth24Stencil8, "Swapchain color: 0x8c43 (SRGB), depth: 0x88f0"},
        FormatCase{"unorm_when_asked", {simxr::kSrgb8Alpha8, simxr::kRgba8}, "0", true, simxr::kRgba8, 0,
                   "depth: 0x0 (renderbuffer fallback)"},
        FormatCase{"srgb_missing_falls_back", {simxr::kRgba8, simxr::kDepth32F}, nullptr, true, simxr::kRgba8,
                   simxr::kDepth32F, "[srgb] the runtime does not list GL_SRGB8_ALPHA8: using 0x8058"},
        FormatCase{"unorm_missing_takes_srgb", {simxr::kSrgb8Alpha8}, "0", false, simxr::kSrgb8Alpha8, 0,
                   "[srgb] the runtime does not list GL_RGBA8: using 0x8c43"},
        FormatCase{"other_colour_format", {simxr::kDepth24, 0x881A /* GL_RGBA16F */}, nullptr, true, 0x881A,
                   simxr::kDepth24, "Swapchain color: 0x881a (other)"},
        FormatCase{"depth_order", {simxr::kSrgb8Alpha8, simxr::kDepth24, simxr::kDepth32F, simxr::kDepth24Stencil8},
                   nullptr, true, simxr::kSrgb8Alpha8, simxr::kDepth24Stencil8, "Eye 1: 3 images, 64x64, depth=swapchain"},
        FormatCase{"no_depth_extension", {simxr::kSrgb8Alpha8, simxr::kDepth24Stencil8}, nullptr, false,
                   simxr::kSrgb8Alpha8, 0, "Eye 0: 3 images, 64x64, depth=renderbuffer"}),
    [](const auto& info) { return std::string(info.param.name); });

// A change to the default runtime and its outcome. `stage` is compared only when Init succeeds, so
// its value in a failing row has no effect.
struct InitCase {
  const char* name;
  void (*configure)(simxr::Config*);
  bool ok;
  bool stage;
  const char* log;
};

class SessionInitTest : public SimHeadsetTest, public ::testing::WithParamInterface<InitCase> {
 protected:
  simxr::Config RuntimeConfig() override {
    simxr::Config c;
    GetParam().configure(&c);
    return c;
  }
};

// A failed start must leave its reason in the log, just as a successful one leaves its message.
TEST_P(SessionInitTest, StartsOrSaysWhy) {
  const InitCase& c = GetParam();
  EXPECT_EQ(session().Init(), c.ok);
  if (c.ok) {
    EXPECT_EQ(session().stage_space, c.stage);
  }
  EXPECT_TRUE(Logged(c.log)) << c.log;
}

// A missing stage space is survivable and falls back to LOCAL; a single view or a missing OpenGL
// extension is not. The -9 is XR_ERROR_EXTENSION_NOT_PRESENT.
INSTANTIATE_TEST_SUITE_P(
    Init, SessionInitTest,
    ::testing::Values(
        InitCase{"full", [](simxr::Config*) {}, true, true, "VrSession initialized successfully"},
        InitCase{"no_stage", [](simxr::Config* c) { c->stage_space = false; }, true, false,
                 "STAGE space not available, falling back to LOCAL (eye-level origin)"},
        InitCase{"mono", [](simxr::Config* c) { c->view_count = 1; }, false, true, "Expected 2 views for stereo, got 1"},
        InitCase{"no_gl", [](simxr::Config* c) { c->ext_opengl = false; }, false, true, "xrCreateInstance failed: -9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both rates are passed on to the runtime, which refuses the second.
TEST_F(SimHeadsetTest, RefreshRateAndPerformanceRequestsReachTheRuntime) {
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  session().SetRefreshRate(120.0f);
  session().SetRefreshRate(75.0f);  // not offered
  const std::vector<float> requests = sim().RefreshRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], 120.0f);
  // 1e9 / 120 is 8333333 ns after truncation. Checked after the 75 Hz request, it also shows that
  // a refused rate leaves the period as it was.
  EXPECT_EQ(sim().FramePeriod(), static_cast<XrDuration>(1e9 / 120.0));
  EXPECT_TRUE(Logged("Display refresh rate set to 120 Hz"));
  EXPECT_TRUE(Logged("xrRequestDisplayRefreshRateFB(75) failed: -1000101000"));
  // The performance levels come from starting the session, as the test asks for none itself: CPU
  // first, then GPU.
  const auto perf = sim().PerformanceRequests();
  ASSERT_EQ(perf.size(), 2u);
  EXPECT_EQ(perf[0], std::make_pair(static_cast<int>(XR_PERF_SETTINGS_DOMAIN_CPU_EXT),
                                    static_cast<int>(XR_PERF_SETTINGS_LEVEL_SUSTAINED_HIGH_EXT)));
  EXPECT_EQ(perf[1].first, static_cast<int>(XR_PERF_SETTINGS_DOMAIN_GPU_EXT));
}

TEST_F(SimHeadsetTest, ShutdownDestroysWhatTheSessionMade) {
  ASSERT_NO_FATAL_FAILURE(StartVisible());
  ASSERT_TRUE(Frame());
  // Shut down inside the test, so the runtime's counts can still be read afterwards.
  ShutdownSession();
  std::map<std::string, int> calls = sim().Calls();
  EXPECT_EQ(calls["xrDestroySwapchain"], 4);  // colour and depth of both eyes
  EXPECT_EQ(calls["xrDestroySpace"], 1);
  EXPECT_EQ(calls["xrDestroySession"], 1);
  EXPECT_EQ(calls["xrDestroyInstance"], 1);
  for (const simxr::SwapchainRecord& r : sim().Swapchains()) EXPECT_TRUE(r.destroyed);
}

// The recentre transform needs no runtime.
TEST(VrRecentreTest, TurnsAboutAFloorPoint) {
  // Never initialised: the recentre functions work on the session's own numbers alone.
  vr::VrSession s;
  XrPosef pose = HeadAt(0.3f, 1.2f, -0.4f);
  // Unit length, with every component set, so that any arithmetic on it would be likely to show.
  // The comparison is byte for byte: without a recentre the pose must come back unchanged.
  pose.orientation = {0.1f, 0.2f, 0.3f, 0.9273618f};
  XrPosef same = pose;
  s.ApplyRecenter(&same);
  EXPECT_EQ(std::memcmp(&same, &pose, sizeof pose), 0);

  const float half_pi = 1.5707964f;
  // Turns add up: two quarter turns about (1, 2) must give the same transform as one half turn
  // about that point.
  vr::VrSession twice, once;
  twice.SetRecenter(half_pi, 1.0f, 2.0f);
  twice.SetRecenter(half_pi, 1.0f, 2.0f);
  once.SetRecenter(2 * half_pi, 1.0f, 2.0f);
  float y1, x1, z1, y2, x2, z2;
  twice.GetRecenter(&y1, &x1, &z1);
  once.GetRecenter(&y2, &x2, &z2);
  EXPECT_NEAR(y1, y2, 1e-6);
  EXPECT_NEAR(x1, x2, 1e-5);
  EXPECT_NEAR(z1, z2, 1e-5);
  // The turn point stays where it is; a point beside it goes round it.
  XrPosef at_point = HeadAt(1.0f, 0.0f, 2.0f), beside = HeadAt(2.0f, 0.0f, 2.0f);
  once.ApplyRecenter(&at_point);
  // A half turn about x 1, z 2 takes the point at x 2 to x 0 and leaves z at 2. Its orientation
  // was the identity, so it ends as the yaw itself, with y = sin(90 degrees) = 1.
  once.ApplyRecenter(&beside);
  EXPECT_NEAR(at_point.position.x, 1.0f, 1e-5);
  EXPECT_NEAR(at_point.position.z, 2.0f, 1e-5);
  EXPECT_NEAR(beside.position.x, 0.0f, 1e-5);
  EXPECT_NEAR(beside.position.z, 2.0f, 1e-5);
  // Orientation: the yaw quaternion on the left.
  EXPECT_NEAR(beside.orientation.y, 1.0f, 1e-5);
  // Delta 0 leaves the transform as it was.
  once.SetRecenter(0.0f, 5.0f, 5.0f);
  once.GetRecenter(&y1, &x1, &z1);
  EXPECT_NEAR(x1, x2, 1e-5);
  EXPECT_NEAR(z1, z2, 1e-5);
}

}  // namespace
}  // namespace drev::test
