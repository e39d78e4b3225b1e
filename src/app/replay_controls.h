#pragma once
// The keyboard and scrub-bar controls of replay playback: play/pause, speed steps, seek
// to the ends, frame steps and dragging along the bar at the bottom of the window.

namespace drev::engine {

struct ReplayPlaybackState {
  bool active = false;
  bool loaded = false;   // a replay's frames are present
  int frame_count = 0;   // n: frames the playback may show
  int replay_frames = 0; // f: frames in the replay's frame list
  double tick_rate = 60.0;
  bool playing = true;
  double speed = 1.0;
  double time = 0.0;     // seconds
  bool dragging = false;
  int last_x = 0, last_y = 0;
};

// SDL scan codes of the controls.
enum ReplayKey {
  kReplayKeySpace = 44,
  kReplayKeyMinus = 45,
  kReplayKeyEquals = 46,
  kReplayKeyHome = 74,
  kReplayKeyEnd = 77,
  kReplayKeyRight = 79,
  kReplayKeyLeft = 80,
};

void HandleReplayKey(ReplayPlaybackState* s, int scan_code, bool repeat, bool shift);
// The frame under the clock: min(n - 1, floor(tick rate x time + 1e-6)), 0 without frames.
unsigned ReplayFrameIndex(const ReplayPlaybackState& s);
// Playing: time += speed x delta; reaching the last frame stops there and pauses.
void AdvanceReplayTime(ReplayPlaybackState* s, double delta);
// The bar runs from x = 40 to width - 40, between height - 52 and height - 26.
void HandleReplayScrubButton(ReplayPlaybackState* s, bool pressed, int x, int y, int width, int height);
void HandleReplayScrubMotion(ReplayPlaybackState* s, int x, int y, int width, int height);

}  // namespace drev::engine
