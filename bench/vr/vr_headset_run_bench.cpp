// The program's headset frame in the demo room, on the simulated runtime paced at 90 Hz with
// small eyes on llvmpipe: the time from xrWaitFrame's return to xrEndFrame, the display
// periods missed, eye 1's cost against eye 0's (the once-a-snapshot work is not repeated)
// and how long before the display time the controllers were last located. The runtime
// measures the frame times; the program measures each eye to the end of its GL work.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/base/child_process.h"
#include "support/temp_dir.h"
#include "support/vr/sim_xr_harness.h"
#include "timing_reporter.h"

namespace {

double Field(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + "=");
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size() + 1);
}

// The last "[perf] eye passes over N frames: eye 0 A ms, eye 1 B ms" line.
bool EyeTimes(const std::string& out, double* eye0, double* eye1) {
  const size_t at = out.rfind("[perf] eye passes over");
  if (at == std::string::npos) return false;
  int frames = 0;
  return std::sscanf(out.c_str() + at, "[perf] eye passes over %d frames: eye 0 %lf ms, eye 1 %lf ms", &frames, eye0,
                     eye1) == 3;
}

}  // namespace

int main() {
  using drev::test::ChildOptions;
  using drev::test::RunChild;
  if (!drev::test::SimXrAvailable()) {
    std::printf("[vr-run-bench] the simulated runtime is not built\n");
    return 0;
  }
  drev::test::TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  if (RunChild(DREV_MAKE_DEMO_DATA, {demo}, ChildOptions{}, dir.path().string()).exit_code != 0) {
    std::printf("[vr-run-bench] the demo data was not written\n");
    return 0;
  }
  drev::test::SimXrEnvironment env({}, /*validation=*/false);
  ChildOptions options;
  options.working_dir = dir.path().string();
  const std::string report = (dir.path() / "runtime-report.txt").string();
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"}, {"VORLEN_QUIT_AFTER_FRAMES", "240"}, {"ALSOFT_DRIVERS", "null"},
                     {"SIMXR_EYE_WIDTH", "128"},     {"SIMXR_EYE_HEIGHT", "128"},       {"SIMXR_CAPTURE", "0"},
                     {"VORLEN_VR_EYE_TIMING", "1"},  {"SIMXR_REPORT", report},          {"SDL_VIDEODRIVER", "x11"}};
  options.unset_env = {"SIMXR_NO_SLEEP", "VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS"};
  const drev::test::ChildResult r =
      RunChild("/bin/sh", {DREV_XVFB_SCRIPT, DREV_PROGRAM, "--vr", "--profile", demo + "/demo.profile"}, options,
               dir.path().string());
  const std::string summary = drev::test::ReadWholeFile(report);
  const double p50 = Field(summary, "wait_to_end_p50_ms"), p95 = Field(summary, "wait_to_end_p95_ms");
  const double missed = Field(summary, "missed_fraction"), period = Field(summary, "period_ms");
  const double lead50 = Field(summary, "latch_lead_p50_ms"), lead95 = Field(summary, "latch_lead_p95_ms");
  double eye0 = 0, eye1 = 0;
  if (r.exit_code != 0 || p50 < 0 || period <= 0 || !EyeTimes(r.out, &eye0, &eye1)) {
    std::printf("[vr-run-bench] the headset run did not finish (exit %d)\n%s\n%s\n", r.exit_code, summary.c_str(),
                r.err.c_str());
    return 0;
  }
  std::printf("[vr-run-bench] %d frames at %.1f Hz: wait-to-end p50 %.3f ms, p95 %.3f ms; missed %.2f%% of periods\n",
              static_cast<int>(Field(summary, "timed_frames")), 1000.0 / period, p50, p95, missed * 100.0);
  std::printf("[vr-run-bench] eye 0 %.3f ms, eye 1 %.3f ms (to the end of their GL work)\n", eye0, eye1);
  if (lead50 >= 0)
    std::printf("[vr-run-bench] controllers last located %.3f ms (p50), %.3f ms (p95) before the display time\n",
                lead50, lead95);
  drev::bench::PrintGoal("missed display periods (fraction)", missed, "", "<= 0.05", missed <= 0.05);
  drev::bench::PrintGoal("eye 1 / eye 0", eye0 > 0 ? eye1 / eye0 : 0.0, "x", "<= 1.10", eye0 > 0 && eye1 <= eye0 * 1.1);
  if (lead50 >= 0)
    drev::bench::PrintGoal("latch lead p95 / display period", lead95 / period, "x", "<= 2.00", lead95 <= 2.0 * period);
  const double ratio = p95 / period;
  drev::bench::PrintGoal("wait-to-end p95 / display period", ratio, "x", "<= 1.00", ratio <= 1.0);
  return 0;
}
