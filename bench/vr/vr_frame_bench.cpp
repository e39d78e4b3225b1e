// The headset frame on the simulated runtime paced at 90 Hz (small eyes on llvmpipe): the
// time from xrWaitFrame's return to xrEndFrame and the fraction of display periods missed.
// The baseline does the same GL work (bind, clear, the eye pass stand-in, both eyes into
// framebuffers of the same size) without OpenXR, so the ratio shows what the session adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "render/core/gl_functions.h"
#include "support/render_core/gl_test_context.h"
#include "support/vr/sim_xr_harness.h"
#include "timing_reporter.h"
#include "vr/eye_views.h"
#include "vr/vr_eye_passes.h"
#include "vr/vr_session.h"

namespace drev::vr {
namespace {

// Both benchmarks are registered with this iteration count, so the paced run leaves 180 measured
// frames and 179 gaps between them.
constexpr int kFrames = 180;  // two seconds at 90 Hz
constexpr double kPeriodMs = 1000.0 / 90.0;

// BM_PacedHeadsetFrame fills this and main reads it once the benchmarks are done. The flag is set
// only after frame timings were found, so main can tell a skipped run from one that measured
// zeros.
struct Result {
  bool ran = false;
  double p50_ms = 0, p95_ms = 0, max_ms = 0;
  double missed_fraction = 0;
  int frames = 0;
};
Result g_result;

// Reads the latched poses, so LatchViewsForRender has to run first in the frame. Both eyes' views
// are computed in one call, and each eye is then drawn from that shared result.
void DrawEyes(VrSession& s, VrEyePasses& passes) {
  EyeViews views;
  const EyePose poses[2] = {{{s.latched[0].pose.orientation.x, s.latched[0].pose.orientation.y,
                              s.latched[0].pose.orientation.z, s.latched[0].pose.orientation.w},
                             {s.latched[0].pose.position.x, s.latched[0].pose.position.y, s.latched[0].pose.position.z}},
                            {{s.latched[1].pose.orientation.x, s.latched[1].pose.orientation.y,
                              s.latched[1].pose.orientation.z, s.latched[1].pose.orientation.w},
                             {s.latched[1].pose.position.x, s.latched[1].pose.position.y, s.latched[1].pose.position.z}}};
  // The field of view is a fixed symmetric one shared by both eyes; only the poses come from the
  // session.
  const EyeFov fov{-0.7f, 0.7f, 0.7f, -0.7f};
  const EyeFov fovs[2] = {fov, fov};
  ComputeEyeViews(&views, poses, fovs, 0.1f, 10000.0f);
  for (int eye = 0; eye < 2; ++eye) {
    // An eye that could not be begun is left undrawn, and the other eye is still tried.
    if (!s.BeginEye(eye)) continue;
    passes.DrawEye(eye, views, true);
  }
}

void BM_PacedHeadsetFrame(benchmark::State& state) {
  if (!test::SimXrAvailable()) {
    state.SkipWithError("the simulated runtime is not built");
    return;
  }
  simxr::Config config;
  config.no_sleep = false;  // paced like a headset
  config.recommended_width = config.recommended_height = 128;
  config.capture_pixels = false;  // a compositor reads no whole images back
  // Declared before the session, so on every return path the session is destroyed while the
  // runtime environment still exists.
  test::SimXrEnvironment env(config, /*validation=*/false);
  if (!test::EnsureGLTestContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  auto session = std::make_unique<VrSession>();
  if (!session->Init() || !session->CreateSwapchains()) {
    state.SkipWithError("the session did not start");
    return;
  }
  EyeClearStandIn passes;
  // Warm-up: at most 20 empty frames run until the session reports itself visible. Their timings
  // are kept out of the result by the count taken next.
  for (int i = 0; i < 20 && !session->visible.load(); ++i) {
    session->BeginFrame();
    session->EndFrame();
  }
  // Timings recorded so far belong to the warm-up; the evaluation starts at this index.
  const size_t first = env.control()->FrameTimings().size();
  for (auto _ : state) {
    session->BeginFrame();
    session->PublishLocatedViews();
    session->LatchViewsForRender();
    DrawEyes(*session, passes);
    session->EndFrame();
  }
  const std::vector<simxr::FrameTiming> t = env.control()->FrameTimings();
  session->Shutdown();
  std::vector<double> submit_ms;
  int64_t missed = 0, periods = 0;
  const XrDuration period = env.control()->FramePeriod();
  for (size_t i = first; i < t.size(); ++i) {
    // OpenXR times are in nanoseconds, so dividing by 1e6 gives milliseconds.
    submit_ms.push_back(static_cast<double>(t[i].end_called - t[i].wait_returned) / 1e6);
    if (i > first) {
      // Adding half a period rounds the gap to the nearest whole number of periods, so small
      // jitter is not counted as a miss. With a period of 11111111 ns, a gap of 22222222 ns gives
      // 27777777 / 11111111 = 2: two periods passed and one was missed.
      const int64_t step = (t[i].display_time - t[i - 1].display_time + period / 2) / period;
      periods += std::max<int64_t>(step, 1);
      missed += std::max<int64_t>(step - 1, 0);
    }
  }
  std::sort(submit_ms.begin(), submit_ms.end());
  // Without timings the ran flag stays false, and main reports that instead of a verdict.
  if (submit_ms.empty()) return;
  g_result.ran = true;
  g_result.frames = static_cast<int>(submit_ms.size());
  // With 180 sorted samples the median is element 90 and the 95th percentile element 171.
  g_result.p50_ms = submit_ms[submit_ms.size() / 2];
  g_result.p95_ms = submit_ms[std::min(submit_ms.size() - 1, submit_ms.size() * 95 / 100)];
  g_result.max_ms = submit_ms.back();
  g_result.missed_fraction = periods ? static_cast<double>(missed) / static_cast<double>(periods) : 0.0;
  state.counters["submit_p50_ms"] = g_result.p50_ms;
  state.counters["submit_p95_ms"] = g_result.p95_ms;
  state.counters["missed_pct"] = g_result.missed_fraction * 100.0;
}
// The fixed iteration count keeps the library from choosing its own. Real time is used because a
// paced frame spends part of its period waiting, which CPU time would not show.
BENCHMARK(BM_PacedHeadsetFrame)->Iterations(kFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same eye work into plain framebuffers, unpaced.
void BM_EyeWorkWithoutOpenXR(benchmark::State& state) {
  if (!test::EnsureGLTestContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  const render::GLFunctions& f = render::GL();
  GLuint tex[6], depth[6], fb[6];
  f.CreateTextures(GL_TEXTURE_2D, 6, tex);
  f.CreateRenderbuffers(6, depth);
  f.CreateFramebuffers(6, fb);
  for (int i = 0; i < 6; ++i) {
    f.TextureStorage2D(tex[i], 1, GL_SRGB8_ALPHA8, 128, 128);
    // Zero samples makes this ordinary single-sample storage.
    f.NamedRenderbufferStorageMultisample(depth[i], 0, GL_DEPTH24_STENCIL8, 128, 128);
    f.NamedFramebufferTexture(fb[i], GL_COLOR_ATTACHMENT0, tex[i], 0);
    f.NamedFramebufferRenderbuffer(fb[i], GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth[i]);
  }
  EyeClearStandIn passes;
  EyeViews views;
  int frame = 0;
  for (auto _ : state) {
    for (int eye = 0; eye < 2; ++eye) {
      // Six framebuffers stand for three images per eye, used in rotation: frame 4 draws into
      // fb[2] and fb[3].
      f.BindFramebuffer(GL_FRAMEBUFFER, fb[(frame % 3) * 2 + eye]);
      f.Viewport(0, 0, 128, 128);
      passes.DrawEye(eye, views, true);
    }
    // A compositor's read of the frame waits for it: so does the baseline.
    uint8_t pixel[4];
    f.BindFramebuffer(GL_FRAMEBUFFER, fb[(frame % 3) * 2 + 1]);
    // Reading into client memory blocks until the drawing behind that pixel is done, so the
    // iteration times the rendering and not just the queueing of commands.
    f.ReadPixels(64, 64, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel[0]);
    ++frame;
  }
  f.DeleteFramebuffers(6, fb);
  f.DeleteRenderbuffers(6, depth);
  f.DeleteTextures(6, tex);
}
BENCHMARK(BM_EyeWorkWithoutOpenXR)->Iterations(kFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace drev::vr

// The exit code is 0 whatever the outcome; the verdict exists only in the printed lines.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& r = drev::vr::g_result;
  if (!r.ran) {
    std::printf("[vr-bench] the paced headset run did not run\n");
    return 0;
  }
  const double baseline_ms = reporter.Seconds("BM_EyeWorkWithoutOpenXR") * 1e3;
  // The share is taken of one 11.11 ms period, so the 0.5 limit below means a p95 of at most about
  // 5.56 ms.
  const double share = r.p95_ms / drev::vr::kPeriodMs;
  // Over 179 gaps a single doubled one is 1 of 180 periods, 0.56%, and still passes; two are 2 of
  // 181, 1.10%, and do not.
  const bool pass = share <= 0.5 && r.missed_fraction <= 0.01;
  std::printf("[vr-bench] %d paced frames at 90 Hz: wait-to-end p50 %.3f ms, p95 %.3f ms, max %.3f ms; "
              "the same eye work without OpenXR %.3f ms (x%.2f); missed %.2f%% of periods\n",
              r.frames, r.p50_ms, r.p95_ms, r.max_ms, baseline_ms, baseline_ms > 0 ? r.p50_ms / baseline_ms : 0.0,
              r.missed_fraction * 100.0);
  std::printf("[vr-bench] ratio %.3f of the 90 Hz budget at p95, missed %.2f%%; goal <= 0.500 and <= 1.00%%: %s\n",
              share, r.missed_fraction * 100.0, pass ? "PASS" : "SHORT");
  return 0;
}
