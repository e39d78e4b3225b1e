#pragma once
// Opt-in GPU time per pass (tunable VORLEN_GPU_TIMERS): six passes bracketed with
// GL_TIME_ELAPSED queries, each pass with a ring of queries so that results are read a
// frame or more later without waiting, and a report of the average milliseconds per frame
// every five seconds. One frame draws the world several times (shadow and sun depth maps,
// the water reflection, each eye), so each pass is summed within its frame. Without the
// tunable every call returns at once. GL thread only.
#include <cstdint>
#include <optional>
#include <string>

namespace drev::render {

enum GpuPass { kGpuPassRefl = 0, kGpuPassSky, kGpuPassOpaque, kGpuPassModels, kGpuPassTrans, kGpuPassFxHud };
inline constexpr int kGpuPassCount = 6;

// The report's arithmetic. Results carry the frame they were measured in: a pass's
// results within one frame add up, and the pass is averaged over the frames that
// delivered it (a pass whose ring was full goes untimed for that frame).
class GpuPassAverages {
 public:
  // Results of one pass must arrive in frame order.
  void AddResult(int pass, uint64_t frame, double milliseconds);
  // Counts a frame; once five seconds have passed since the window began, returns the
  // report line and starts the next window. The first call starts the first window.
  std::optional<std::string> EndFrame(double now_seconds);
  int Frames() const { return frames_; }

 private:
  double accumulated_[kGpuPassCount] = {};
  int timed_[kGpuPassCount] = {};
  uint64_t last_frame_[kGpuPassCount] = {};
  bool any_[kGpuPassCount] = {};
  int frames_ = 0;
  double window_start_ = 0.0;
};

class GpuPassTimers {
 public:
  // Queries per pass: room for several draws of a pass in each of a few frames in flight.
  static constexpr int kRing = 32;

  // Once per process: reads the tunable and makes the queries.
  void Init();
  // Starts timing a pass; ignored while another runs. When the pass's next query still
  // waits for its result, the pass goes untimed for the rest of this frame and what it
  // measured earlier in the frame is dropped (a part of a frame is no frame's time).
  void Begin(int pass);
  void End();
  // Once per drawn frame, at its end: reads finished results, counts the frame and logs
  // the report every five seconds.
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
    bool discard = false;  // its frame went partly untimed
    uint64_t frame = 0;
  };
  bool initialised_ = false;
  bool enabled_ = false;
  int active_ = -1;
  uint64_t frame_ = 0;
  Slot slots_[kGpuPassCount][kRing];
  int cursor_[kGpuPassCount] = {};
  uint64_t untimed_frame_[kGpuPassCount] = {};
  bool untimed_[kGpuPassCount] = {};
  GpuPassAverages averages_;
};

GpuPassTimers& GetGpuPassTimers();

}  // namespace drev::render
