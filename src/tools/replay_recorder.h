#pragma once
// Recording: every render snapshot produced while recording is wanted becomes a replay
// frame appended to a replay file, one file per world visit; a file that reaches its size
// cap ends and the next snapshot starts a new one. Runs on the main thread inside snapshot
// production. Object file names and skin lists come from per-object caches fed while the
// objects are put into the snapshot (model entries carry no names of their own).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/replay_format.h"
#include "tools/replay_frame.h"
#include "tools/replay_writer.h"

namespace drev::engine {

struct RenderSnapshot;

enum ReplayRecordAction : int {
  kReplayRecordNothing = 0,
  kReplayRecordStart = 1,
  kReplayRecordStop = 2,
  kReplayRecordRestart = 3,
};

// World names compare as exact byte strings; an empty current world never records.
int DecideReplayRecordAction(bool wanted, bool recording, const std::string& current_world,
                             const std::string& recorded_world);

// The world name as it appears in a file name: '/', ':' and '\' become '_'.
std::string SanitizeReplayWorldName(const std::string& world);

// The size cap of one file from vr_replay_max_mb: below 1 counts as 1, and above what the
// reader accepts (kReplayMaxFileBytes) counts as that.
uint64_t ReplayCapBytesFromMegabytes(long long megabytes);

// Creates a new, empty file "<folder>/<world>-<time>.drevreplay" exclusively; when that
// name is taken (two recordings started in the same second), "-2", "-3", ... is added
// before the extension. Returns the path, or empty when no file could be created.
std::string CreateReplayFileExclusive(const std::string& folder, const std::string& sanitized_world,
                                      long long time);

class ReplayRecorder {
 public:
  ReplayRecorder() = default;
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  // False when already recording or the writer cannot open the file.
  bool Open(const std::string& path, const ReplayHeader& header, uint64_t cap_bytes);
  // The same over an output of the caller's (tests).
  bool OpenOutput(std::unique_ptr<ReplayOutput> output, const std::string& name, const ReplayHeader& header,
                  uint64_t cap_bytes);
  // Clears recording, empties both caches and closes the writer (which writes the index).
  void Close();
  // Builds, completes and writes one frame; a refused frame (the cap, a failed write)
  // closes the file without a line: the next decision starts a new one.
  void CaptureFrame(const RenderSnapshot& snapshot);
  void SetObjectName(int32_t id, const std::string& name);
  void SetObjectStrings(int32_t id, const std::vector<std::string>& skins);

  bool Recording() const { return recording_; }
  const std::string& Path() const { return path_; }
  const std::string& RecordedWorld() const { return recorded_world_; }
  uint64_t FramesCaptured() const { return frames_captured_; }
  double CaptureMilliseconds() const { return capture_ms_; }
  const ReplayWriter& Writer() const { return writer_; }
  const ReplayFrame& ScratchFrame() const { return scratch_; }

 private:
  bool recording_ = false;
  std::string path_;
  std::string recorded_world_;
  ReplayFrame scratch_;
  std::unordered_map<uint32_t, std::string> names_;
  std::unordered_map<uint32_t, std::vector<std::string>> skins_;
  uint64_t frames_captured_ = 0;
  double capture_ms_ = 0.0;
  ReplayWriter writer_;
};

}  // namespace drev::engine
