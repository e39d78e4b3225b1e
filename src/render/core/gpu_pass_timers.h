#pragma once
// Opt-in GPU time per pass (tunable VORLEN_GPU_TIMERS): six passes bracketed with
// GL_TIME_ELAPSED queries, each with a ring of four so that results are read a frame or
// more later without waiting, and a report of the average milliseconds per timed frame
// every five seconds. Without the tunable every call returns at once. GL thread only.
#include <cstdint>
#include <optional>
#include <string>

namespace drev::render {

enum GpuPass { kGpuPassRefl = 0, kGpuPassSky, kGpuPassOpaque, kGpuPassModels, kGpuPassTrans, kGpuPassFxHud };
inline constexpr int kGpuPassCount = 6;

// The report's arithmetic. A pass whose ring is full goes untimed for a frame, so each
// pass is averaged over the results it delivered, not over every frame of the window.
class GpuPassAverages {
 public:
  void AddResult(int pass, double milliseconds);
  // Counts a frame; once five seconds have passed since the window began, returns the
  // report line and starts the next window. The first call starts the first window.
  std::optional<std::string> EndFrame(double now_seconds);
  int Frames() const { return frames_; }

 private:
  double accumulated_[kGpuPassCount] = {};
  int timed_[kGpuPassCount] = {};
  int frames_ = 0;
  double window_start_ = 0.0;
};

class GpuPassTimers {
 public:
  static constexpr int kRing = 4;

  // Once per process: reads the tunable and makes the queries.
  void Init();
  // Starts timing a pass; ignored while another runs or when the pass's next slot is
  // still waiting for its result.
  void Begin(int pass);
  void End();
  // Reads finished results and logs the report every five seconds.
  void Collect(double now_seconds);

  bool Enabled() const { return enabled_; }
  int ActivePass() const { return active_; }
  // Tests only: back to the state before Init (the queries are not deleted).
  void ResetForTest();
  const GpuPassAverages& Averages() const { return averages_; }

 private:
  struct Slot {
    uint32_t query = 0;
    bool pending = false;
  };
  bool initialised_ = false;
  bool enabled_ = false;
  int active_ = -1;
  Slot slots_[kGpuPassCount][kRing];
  int cursor_[kGpuPassCount] = {};
  GpuPassAverages averages_;
};

GpuPassTimers& GetGpuPassTimers();

}  // namespace drev::render
