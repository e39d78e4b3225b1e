/*
 * Turns the text options of a replay dump into settings and computes what the playback controls
 * show. ConfigureReplayDump starts from defaults, applies frame range, stride and camera in that
 * order, and writes its result only if none is refused; otherwise refusal names the bad option.
 * ReplayDumpFileName builds an image path from those settings. LayoutReplayTransport and
 * ReplayBarHit each hold the 40 pixel side margin of the bar as a number, so the two must change
 * together.
 */
#include "tools/replay_playback.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace drev::engine {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Decimal digits only, saturating far above any frame count; false when empty.
bool ReadDigits(const std::string& text, uint64_t& out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Once v reaches 2^40, further digits are checked but not added, so a very long number cannot
    // wrap round to a small frame index.
    if (v < (uint64_t{1} << 40)) v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  out = v;
  return true;
}

}  // namespace

// With 100 frames, "7" gives 7 to 7, ":5" gives 0 to 5, "10:" gives 10 to 99, "90:500" gives 90 to
// 99 and "100" is refused. first and last are written only on success.
bool ParseReplayFrameRange(const std::string& text, uint32_t frame_count, uint32_t& first, uint32_t& last) {
  // Keeps the unsigned frame_count - 1 below from wrapping.
  if (frame_count == 0) return false;
  uint64_t a = 0, b = 0;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    if (!ReadDigits(text, a)) return false;
    b = a;
  } else {
    const std::string head = text.substr(0, colon);
    const std::string tail = text.substr(colon + 1);
    if (!head.empty() && !ReadDigits(head, a)) return false;
    if (tail.empty()) {
      b = frame_count - 1;
    } else if (!ReadDigits(tail, b)) {
      return false;  // a second colon, a sign or any other character
    }
  }
  // Only the start must lie within the replay; a later end is clamped next. Since a is at most
  // frame_count - 1, the clamped b cannot fall below it.
  if (a >= frame_count || b < a) return false;
  if (b > frame_count - 1) b = frame_count - 1;
  first = static_cast<uint32_t>(a);
  last = static_cast<uint32_t>(b);
  return true;
}

bool ParseReplayCamera(const std::string& text, ReplayDumpCamera& out) {
  float numbers[5] = {};
  int count = 0;
  const char* p = text.c_str();
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') {
      if (count == 0) return false;
      break;  // the end right after a comma
    }
    // Refuses a sixth number before it could be stored past the end of the array.
    if (count == 5) return false;
    char* end = nullptr;
    const float v = std::strtof(p, &end);
    // strtof leaves end at p when it finds no number, which refuses "1,,2".
    if (end == p) return false;
    numbers[count++] = v;
    p = end;
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    if (*p != ',') return false;
    ++p;
  }
  // Pitch and yaw come as a pair, so four numbers are refused.
  if (count != 3 && count != 5) return false;
  ReplayDumpCamera camera;
  for (int i = 0; i < 3; ++i) camera.position[i] = numbers[i];
  if (count == 5) {
    camera.pitchDegrees = numbers[3];
    camera.yawDegrees = numbers[4];
    camera.angles = true;
  }
  out = camera;
  return true;
}

bool ConfigureReplayDump(const std::string& folder, const std::string& frames, const std::string& stride,
                         const std::string& camera, uint32_t frame_count, const std::string& world_name,
                         ReplayDumpSettings& out, std::string& refusal) {
  ReplayDumpSettings s;
  s.folder = folder;
  s.first = 0;
  s.last = frame_count - 1;  // unsigned: a replay without frames dumps nothing
  if (!frames.empty() && !ParseReplayFrameRange(frames, frame_count, s.first, s.last)) {
    refusal = "bad --replay-frames '" + frames + "' (want first:last within " + std::to_string(frame_count) +
              " frames)";
    return false;
  }
  if (!stride.empty()) {
    // strtol gives 0 for text without digits, so such a stride fails the test below along with
    // zero and negative ones.
    const long v = std::strtol(stride.c_str(), nullptr, 10);
    if (v < 1) {
      refusal = "bad --replay-stride '" + stride + "' (want a positive integer)";
      return false;
    }
    // strtol saturates at LONG_MAX, so a huge stride ends as INT_MAX instead of being cut by the
    // narrowing cast.
    s.stride = v > INT_MAX ? static_cast<uint32_t>(INT_MAX) : static_cast<uint32_t>(v);
  }
  if (!camera.empty()) {
    s.cameraOverride = true;
    if (!ParseReplayCamera(camera, s.camera)) {
      refusal = "bad --replay-camera '" + camera + "' (want \"x,y,z[,pitchDeg,yawDeg]\")";
      return false;
    }
  }
  s.name = world_name;
  // The name becomes part of a file name, so a separator in it would point into another folder:
  // "a/b:c" becomes "a_b_c".
  for (char& c : s.name)
    if (c == '/' || c == ':' || c == '\\') c = '_';
  out = s;
  return true;
}

std::string ReplayDumpFileName(const ReplayDumpSettings& settings, uint32_t frame) {
  char path[512];
  // Zero padding makes names sort in frame order up to frame 99999; frame 42 ends in
  // "-f00042.png".
  std::snprintf(path, sizeof path, "%s/%s-f%05u.png", settings.folder.c_str(), settings.name.c_str(), frame);
  return path;
}

std::vector<std::string> WordWrap(const std::string& text, int max) {
  std::vector<std::string> lines;
  if (text.empty() || max < 1) return lines;
  const size_t limit = static_cast<size_t>(max);
  std::string line;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    if (word.empty()) break;
    pos = end;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    // The 1 is the joining space: with a limit of 10, "hello" and "world" need 11 and go on
    // separate lines.
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      lines.push_back(line);
      line.clear();
    }
    if (word.size() > limit) {
      if (!line.empty()) {
        lines.push_back(line);
        line.clear();
      }
      // Cuts an overlong word into full lines and keeps the rest for the current line: at limit 4,
      // "abcdefghij" gives "abcd" and "efgh", and "ij" can still be joined by the next word.
      while (word.size() > limit) {
        lines.push_back(word.substr(0, limit));
        word.erase(0, limit);
      }
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string FormatReplayTime(double seconds) {
  // Negative and NaN times fail the comparison and show as 00:00. Minutes are not folded into
  // hours: 3725 seconds gives "62:05".
  const unsigned long whole = seconds > 0 ? static_cast<unsigned long>(seconds) : 0UL;
  char text[32];
  std::snprintf(text, sizeof text, "%02lu:%02lu", whole / 60, whole % 60);
  return text;
}

ReplayTransportLayout LayoutReplayTransport(int width, int height, uint32_t frame_index, uint32_t frame_count,
                                            double time, bool playing, double speed) {
  ReplayTransportLayout l;
  l.barX = 40;
  l.barY = static_cast<float>(height - 44);
  l.barWidth = static_cast<float>(width - 80);
  // Guards the division by frame_count - 1. Frame 30 of 61 gives 0.5, which at width 880 puts the
  // playhead at 440 and the progress width at 400.
  const double fraction = frame_count < 2 ? 0.0 : static_cast<double>(frame_index) / (frame_count - 1);
  l.playheadX = static_cast<float>(40.0 + (width - 80) * fraction);
  l.progressWidth = l.playheadX - 40.0f;
  // Time of the last frame at a fixed 60 frames per second: 601 frames give 10 seconds.
  const double total = frame_count == 0 ? 0.0 : (frame_count - 1) / 60.0;
  char status[160];
  std::snprintf(status, sizeof status, "%s  X%.2f  F %u/%u  %s/%s", playing ? "PLAY " : "PAUSE", speed, frame_index,
                frame_count, FormatReplayTime(time).c_str(), FormatReplayTime(total).c_str());
  l.status = status;
  l.help = "SPACE PLAY  ARROWS STEP (SHIFT HOPS 10)  HOME/END  -/ SPEED  DRAG BAR TO SCRUB";
  return l;
}

bool ReplayBarHit(int width, int height, int x, int y) {
  // Accepts points from 8 pixels above the layout's barY to 18 below it, edges included, so the
  // thin bar is easier to grab.
  return x >= 40 && x <= width - 40 && y >= height - 52 && y <= height - 26;
}

}  // namespace drev::engine
