#include "render/core/gpu_pass_timers.h"

#include <cstdio>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"

namespace drev::render {

void GpuPassAverages::AddResult(int pass, uint64_t frame, double milliseconds) {
  if (pass < 0 || pass >= kGpuPassCount) return;
  accumulated_[pass] += milliseconds;
  if (!any_[pass] || frame != last_frame_[pass]) ++timed_[pass];
  any_[pass] = true;
  last_frame_[pass] = frame;
}

std::optional<std::string> GpuPassAverages::EndFrame(double now) {
  ++frames_;
  if (window_start_ <= 0.0) window_start_ = now;
  if (now - window_start_ < 5.0 || frames_ <= 0) return std::nullopt;
  double avg[kGpuPassCount];
  double total = 0.0;
  for (int p = 0; p < kGpuPassCount; ++p) {
    avg[p] = timed_[p] > 0 ? accumulated_[p] / timed_[p] : 0.0;
    total += avg[p];
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "[perf-gpu] refl=%.2f sky=%.2f opaque=%.2f models=%.2f trans=%.2f fxhud=%.2f total=%.2f ms/frame (%d)",
                avg[0], avg[1], avg[2], avg[3], avg[4], avg[5], total, frames_);
  for (int p = 0; p < kGpuPassCount; ++p) {
    accumulated_[p] = 0.0;
    timed_[p] = 0;
    any_[p] = false;  // a frame whose results straddle the report counts in the next window too
  }
  window_start_ = now;
  frames_ = 0;
  return std::string(line);
}

void GpuPassTimers::Init() {
  if (initialised_) return;
  initialised_ = true;
  if (!drev::engine::GetEnvConfig("VORLEN_GPU_TIMERS")) return;
  const GLFunctions& gl = GL();
  GLint major = 0, minor = 0;
  gl.GetIntegerv(GL_MAJOR_VERSION, &major);
  gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  if (major * 10 + minor < 33) {
    LogMessage(1, "[perf-gpu] VORLEN_GPU_TIMERS set but timer queries unsupported");
    return;
  }
  for (auto& pass : slots_)
    for (Slot& s : pass) gl.GenQueries(1, &s.query);
  enabled_ = true;
  LogMessage(0, "[perf-gpu] pass timers enabled");
}

void GpuPassTimers::Begin(int pass) {
  if (!enabled_ || active_ >= 0 || pass < 0 || pass >= kGpuPassCount) return;  // passes do not nest
  if (untimed_[pass] && untimed_frame_[pass] == frame_) return;
  Slot& s = slots_[pass][cursor_[pass]];
  if (s.pending) {
    // Its result is not read yet: the pass goes untimed for this whole frame. The frame's
    // earlier results are all still unread (they are read at the frame's end).
    untimed_[pass] = true;
    untimed_frame_[pass] = frame_;
    for (Slot& other : slots_[pass])
      if (other.pending && other.frame == frame_) other.discard = true;
    return;
  }
  GL().BeginQuery(GL_TIME_ELAPSED, s.query);
  active_ = pass;
}

void GpuPassTimers::End() {
  if (!enabled_ || active_ < 0) return;
  GL().EndQuery(GL_TIME_ELAPSED);
  Slot& s = slots_[active_][cursor_[active_]];
  s.pending = true;
  s.discard = false;
  s.frame = frame_;
  cursor_[active_] = (cursor_[active_] + 1) % kRing;
  active_ = -1;
}

void GpuPassTimers::Collect(double now) {
  if (!enabled_) return;
  const GLFunctions& gl = GL();
  for (int p = 0; p < kGpuPassCount; ++p) {
    // Oldest first (the cursor's slot is the next to be reused), so that the pass's
    // results reach the averages in frame order; the first unfinished one ends the walk.
    for (int k = 0; k < kRing; ++k) {
      Slot& s = slots_[p][(cursor_[p] + k) % kRing];
      if (!s.pending) continue;
      GLint available = 0;
      gl.GetQueryObjectiv(s.query, GL_QUERY_RESULT_AVAILABLE, &available);
      if (!available) break;
      GLuint nanoseconds = 0;  // 32 bits: one pass is measured up to 4.29 s
      gl.GetQueryObjectuiv(s.query, GL_QUERY_RESULT, &nanoseconds);
      if (!s.discard) averages_.AddResult(p, s.frame, nanoseconds / 1e6);
      s.pending = false;
    }
  }
  if (std::optional<std::string> report = averages_.EndFrame(now)) LogMessage(0, "%s", report->c_str());
  ++frame_;
}

void GpuPassTimers::ResetForTest() {
  initialised_ = enabled_ = false;
  active_ = -1;
  for (auto& pass : slots_)
    for (Slot& s : pass) s = {};
  for (int& c : cursor_) c = 0;
  for (bool& u : untimed_) u = false;
  frame_ = 0;
  averages_ = {};
}

GpuPassTimers& GetGpuPassTimers() {
  static GpuPassTimers timers;
  return timers;
}

}  // namespace drev::render
