#pragma once
// Pure pieces of replay playback: the frame-dump options (frame range, stride, fixed
// camera), the transport bar's layout and texts, and the word wrap of refusal texts
// (also used by the VR wrist panel).
#include <cstdint>
#include <string>
#include <vector>

namespace drev::engine {

// "N", "first:last", "first:", ":last" or ":" against a replay of frame_count frames.
// False for no frames, any other character, a second colon, first >= frame_count or
// last < first; last is lowered to frame_count - 1 when above it.
bool ParseReplayFrameRange(const std::string& text, uint32_t frame_count, uint32_t& first, uint32_t& last);

struct ReplayDumpCamera {
  float position[3] = {0, 0, 0};
  float pitchDegrees = 0;
  float yawDegrees = 0;
  bool angles = false;  // pitch and yaw were given
};
// "x,y,z" or "x,y,z,pitchDeg,yawDeg"; spaces and tabs around numbers and commas, and one
// trailing comma, are accepted.
bool ParseReplayCamera(const std::string& text, ReplayDumpCamera& out);

struct ReplayDumpSettings {
  std::string folder;
  std::string name;  // the world name with '/', ':' and '\' replaced by '_'
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t stride = 1;
  bool cameraOverride = false;
  ReplayDumpCamera camera;
};
// Interprets the dump options for a replay of frame_count frames; on a bad option the
// refusal text is set and the result is false.
bool ConfigureReplayDump(const std::string& folder, const std::string& frames, const std::string& stride,
                         const std::string& camera, uint32_t frame_count, const std::string& world_name,
                         ReplayDumpSettings& out, std::string& refusal);
// "<folder>/<name>-f<frame, 5 digits>.png"
std::string ReplayDumpFileName(const ReplayDumpSettings& settings, uint32_t frame);

// Lines of at most max characters, split at spaces; longer words are cut.
std::vector<std::string> WordWrap(const std::string& text, int max);

// The transport bar of a W x H window.
struct ReplayTransportLayout {
  float barX = 40, barY = 0, barWidth = 0;
  float playheadX = 40;
  float progressWidth = 0;  // nothing drawn when not positive
  std::string status;
  std::string help;
};
ReplayTransportLayout LayoutReplayTransport(int width, int height, uint32_t frame_index, uint32_t frame_count,
                                            double time, bool playing, double speed);
// "%02lu:%02lu" minutes and seconds of whole seconds (negative counts as 0).
std::string FormatReplayTime(double seconds);
// True when (x, y) lies on the bar's drag area: x in [40, W - 40], y in [H - 52, H - 26].
bool ReplayBarHit(int width, int height, int x, int y);

}  // namespace drev::engine
