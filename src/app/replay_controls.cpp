/*
 * Moves a replay's playback time from three sides: the passing of time, keys, and dragging on a
 * bar near the window's bottom edge. The time in seconds is the state they share, with frame n
 * standing at n / tick_rate, and ReplayFrameIndex turns it back into a frame number.
 */
#include "app/replay_controls.h"

#include <algorithm>
#include <cmath>

namespace drev::engine {
namespace {

constexpr double kSpeeds[] = {0.25, 0.5, 1.0, 2.0, 4.0};
constexpr int kSpeedCount = 5;

// The index of the speed in the list; a speed not in it counts as 2.0.
int SpeedIndex(double speed) {
  for (int i = 0; i < kSpeedCount; ++i) {
    if (std::fabs(kSpeeds[i] - speed) <= 0.001) return i;
  }
  return 3;
}

void StepFrames(ReplayPlaybackState* s, int step) {
  s->playing = false;
  const int n = s->frame_count;
  if (n <= 0) {
    s->time = 0.0;
    return;
  }
  // The small addend undoes rounding loss: frame 29 at 100 ticks a second is time 0.29, and 0.29 *
  // 100 comes out just below 29 in double.
  const int current = std::min(n - 1, static_cast<int>(std::floor(s->tick_rate * s->time + 1e-6)));
  const int target = std::clamp(current + step, 0, n - 1);
  s->time = target / s->tick_rate;
}

void Seek(ReplayPlaybackState* s, int x, int width) {
  // The bar is inset 40 pixels on each side. With width 880 and x 440 the fraction is 400 / 800 =
  // 0.5, and 101 replay_frames then give frame 50, provided frame_count reaches that far.
  double fraction = width > 80 ? static_cast<double>(x - 40) / (width - 80) : 0.0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int n = s->frame_count;
  if (n <= 0) {
    s->time = 0.0;
    return;
  }
  const int frame = std::min(n - 1, static_cast<int>((s->replay_frames - 1) * fraction));
  s->time = std::max(frame, 0) / s->tick_rate;
}

}  // namespace

unsigned ReplayFrameIndex(const ReplayPlaybackState& s) {
  if (s.frame_count <= 0) return 0;
  const double f = std::floor(s.tick_rate * std::max(s.time, 0.0) + 1e-6);
  // The minimum is taken in double, before the cast, so a very large time cannot overflow the
  // integer.
  return static_cast<unsigned>(std::min(static_cast<double>(s.frame_count - 1), f));
}

void AdvanceReplayTime(ReplayPlaybackState* s, double delta) {
  if (!s->playing) return;
  const double end = s->frame_count > 0 ? (s->frame_count - 1) / s->tick_rate : 0.0;
  s->time += s->speed * delta;
  if (s->time >= end) {
    s->time = end;
    s->playing = false;  // stops on the last frame, no loop
  }
}

void HandleReplayKey(ReplayPlaybackState* s, int scan_code, bool repeat, bool shift) {
  if (!s->active || repeat) return;
  switch (scan_code) {
    case kReplayKeySpace:
      s->playing = !s->playing;
      break;
    case kReplayKeyMinus:
      s->speed = kSpeeds[std::max(SpeedIndex(s->speed) - 1, 0)];
      break;
    case kReplayKeyEquals:
      s->speed = kSpeeds[std::min(SpeedIndex(s->speed) + 1, kSpeedCount - 1)];
      break;
    case kReplayKeyHome:
      s->time = 0.0;
      break;
    case kReplayKeyEnd:
      if (s->loaded) {
        s->time = s->frame_count > 0
                      ? std::max(std::min(s->frame_count - 1, s->replay_frames - 1), 0) / s->tick_rate
                      : 0.0;
      }
      break;
    case kReplayKeyRight:
      StepFrames(s, shift ? 10 : 1);
      break;
    case kReplayKeyLeft:
      StepFrames(s, shift ? -10 : -1);
      break;
    default:
      break;
  }
}

void HandleReplayScrubButton(ReplayPlaybackState* s, bool pressed, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0 || !s->loaded) return;
  if (!pressed) {
    s->dragging = false;
    return;
  }
  // In an 880 x 600 window the bar takes x 40..840 and y 548..574.
  const bool inside = x >= 40 && x <= width - 40 && y >= height - 52 && y <= height - 26;
  if (!inside) return;
  s->dragging = true;
  s->last_x = x;
  s->last_y = y;
  Seek(s, x, width);
}

void HandleReplayScrubMotion(ReplayPlaybackState* s, int x, int y, int width, int height) {
  s->last_x = x;
  s->last_y = y;
  // Only x matters once a drag has begun: the pointer may leave the band, and Seek clamps
  // positions past either end.
  if (s->dragging && width > 0 && height > 0 && s->loaded) Seek(s, x, width);
}

}  // namespace drev::engine
