/*
 * Decides when a recording starts, stops or changes file, creates its file, and turns render
 * snapshots into written frames. ReplayRecorder has to be opened before object names and skins are
 * fed to it, because both setters drop their input while nothing is recorded. CaptureFrame then
 * builds a frame, completes it from those caches and passes it to the writer. Close empties the
 * caches, so the next file needs them fed again.
 */
#include "tools/replay_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "tools/replay_snapshot.h"

namespace drev::engine {

int DecideReplayRecordAction(bool wanted, bool recording, const std::string& current_world,
                             const std::string& recorded_world) {
  // When recording is wanted but no world is loaded, control falls through to the last line, which
  // stops a running recording.
  if (wanted && !current_world.empty()) {
    if (!recording) return kReplayRecordStart;
    return current_world == recorded_world ? kReplayRecordNothing : kReplayRecordRestart;
  }
  return recording ? kReplayRecordStop : kReplayRecordNothing;
}

std::string SanitizeReplayWorldName(const std::string& world) {
  std::string out = world;
  for (char& c : out)
    if (c == '/' || c == ':' || c == '\\') c = '_';
  return out;
}

uint64_t ReplayCapBytesFromMegabytes(long long megabytes) {
  constexpr long long kMaxMegabytes = static_cast<long long>(kReplayMaxFileBytes >> 20);
  // Clamped while still signed, since a negative value cast to unsigned would become huge. So 0 or
  // -5 gives 1 MB, 1048576 bytes.
  const long long mb = std::clamp(megabytes, 1LL, kMaxMegabytes);
  return static_cast<uint64_t>(mb) << 20;
}

std::string CreateReplayFileExclusive(const std::string& folder, const std::string& sanitized_world,
                                      long long time) {
  constexpr int kMaxTries = 1000;
  for (int n = 1; n <= kMaxTries; ++n) {
    char path[320];
    if (n == 1)
      std::snprintf(path, sizeof path, "%s/%s-%lld%s", folder.c_str(), sanitized_world.c_str(), time,
                    kReplayFileExtension);
    else
      std::snprintf(path, sizeof path, "%s/%s-%lld-%d%s", folder.c_str(), sanitized_world.c_str(), time, n,
                    kReplayFileExtension);
    // O_EXCL makes the test for an existing file and its creation one step, so two processes
    // cannot both get the same name.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another number; a missing folder or denied access would fail the
    // same way each time.
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

bool ReplayRecorder::Open(const std::string& path, const ReplayHeader& header, uint64_t cap_bytes) {
  // recording_ is tested first, so a second Open does not touch the writer of the running file.
  // The members change only once the writer has opened.
  if (recording_ || !writer_.Open(path, header, cap_bytes)) return false;
  path_ = path;
  recorded_world_ = header.worldName;
  recording_ = true;
  return true;
}

bool ReplayRecorder::OpenOutput(std::unique_ptr<ReplayOutput> output, const std::string& name,
                                const ReplayHeader& header, uint64_t cap_bytes) {
  if (recording_ || !writer_.OpenOutput(std::move(output), name, header, cap_bytes)) return false;
  path_ = name;
  recorded_world_ = header.worldName;
  recording_ = true;
  return true;
}

// A repeated call does nothing. The path, world, frame count and time stay readable afterwards,
// and the last two add up over several files.
void ReplayRecorder::Close() {
  if (!recording_) return;
  recording_ = false;
  names_.clear();
  skins_.clear();
  writer_.Close();
}

void ReplayRecorder::CaptureFrame(const RenderSnapshot& snapshot) {
  if (!recording_) return;
  const auto start = std::chrono::steady_clock::now();
  BuildReplayFrame(snapshot, scratch_);
  for (ReplayObjectRecord& r : scratch_.objects) {
    // A name from the snapshot wins over the cached one, whereas a cached skin list replaces what
    // the snapshot gave.
    if (r.modelName.empty()) {
      auto name = names_.find(r.id);
      if (name != names_.end()) r.modelName = name->second;
    }
    auto skins = skins_.find(r.id);
    if (skins != skins_.end()) r.skinNames = skins->second;
  }
  if (!writer_.WriteFrame(scratch_)) {
    Close();
    return;
  }
  ++frames_captured_;
  capture_ms_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void ReplayRecorder::SetObjectName(int32_t id, const std::string& name) {
  if (!recording_ || name.empty()) return;
  // Ids are keyed as unsigned to match the record ids, so -1 is stored under 4294967295. An empty
  // name was ignored above, but SetObjectStrings does store an empty list.
  std::string& cached = names_[static_cast<uint32_t>(id)];
  if (cached != name) cached = name;
}

void ReplayRecorder::SetObjectStrings(int32_t id, const std::vector<std::string>& skins) {
  if (!recording_) return;
  std::vector<std::string>& cached = skins_[static_cast<uint32_t>(id)];
  if (cached != skins) cached = skins;
}

}  // namespace drev::engine
