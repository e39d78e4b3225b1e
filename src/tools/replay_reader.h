#pragma once
// Loads a whole replay file, checks its header, frame index and every frame record,
// and rebuilds any frame from the nearest keyframe and the deltas after it. A file
// that fails any check is refused at Load/Parse with a reason in Error(); sizes are
// 64-bit throughout, and any file up to the file limit (kReplayMaxFileBytes, which the
// writer never passes) loads; a larger one is refused before anything is read.
//
// A recording that was never closed (the game crashed or was killed while recording)
// has no frame index. Its frame records are then walked from the header on and every
// whole record that decodes is kept (Recovered() says so), so what was recorded up to
// the crash plays; the cut-off end is dropped.
// One thread at a time; decoding does not change the reader.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/byte_reader.h"
#include "tools/replay_format.h"
#include "tools/replay_frame.h"

namespace drev::engine {

// A bounds-checked read position in replay bytes; every read that does not fit fails
// it, and every later read fails too.
class ReplayCursor {
 public:
  ReplayCursor(const uint8_t* data, size_t size) : in_(data, size) {}

  assets::ByteReader& bytes() { return in_; }
  bool failed() const { return in_.failed(); }
  size_t position() const { return in_.position(); }

  std::string ReadString();
  // A stored object record into record; strings stay as they were when it has none.
  bool ReadObject(ReplayObjectRecord& record);
  void ReadTracker(ReplayAnimTracker& tracker);

 private:
  assets::ByteReader in_;
};

// The view-state section: all groups in a keyframe, else a mask and the masked groups.
// Groups not stored keep what the frame held.
bool ReadReplayViewState(ReplayCursor& cursor, ReplayFrame& frame, bool keyframe);

class ReplayReader {
 public:
  explicit ReplayReader(uint64_t fileLimit = kReplayMaxFileBytes) : fileLimit_(fileLimit) {}

  // Reads and parses the file; on refusal logs "F1762:" with the reason, and a warning
  // when an unclosed recording was recovered.
  bool Load(const std::string& path);
  // Checks header, index and every record; fills the header and frame index.
  bool Parse(std::vector<uint8_t> bytes);
  // The last Parse found no frame index and kept the whole frames before the cut.
  bool Recovered() const { return recovered_; }

  // False for no build or a file without a build identifier.
  bool IsFromBuild(const char* build) const;

  // The record stored at offset, as stored (a delta stays a delta).
  bool DecodeAt(uint64_t offset, ReplayFrame& frame, bool& keyframe) const;
  // The full frame at index; frame is untouched on failure.
  bool DecodeFrame(uint32_t index, ReplayFrame& frame) const;

  const ReplayHeader& Header() const { return header_; }
  uint32_t FrameCount() const { return static_cast<uint32_t>(frameOffsets_.size()); }
  uint64_t FrameOffset(uint32_t index) const { return frameOffsets_[index]; }
  uint8_t FrameKind(uint32_t index) const { return frameKinds_[index]; }
  uint64_t SizeBytes() const { return data_.size(); }
  // Why the last Load or Parse refused the file.
  const std::string& Error() const { return error_; }

 private:
  bool DecodeRecord(uint64_t offset, ReplayFrame& frame, bool& keyframe, uint64_t* end) const;
  bool Refuse(std::string reason);
  // Index entries from the frame records themselves, for a file without a usable index.
  bool RecoverIndex(uint64_t headerEnd, const std::string& why);
  bool IsIndexStartAt(uint64_t at) const;

  const uint64_t fileLimit_;
  bool recovered_ = false;
  ReplayHeader header_{0, 0, 0, {}, {}, {}};
  std::vector<uint8_t> data_;
  uint64_t recordsEnd_ = 0;  // where the index begins
  std::vector<uint64_t> frameOffsets_;
  std::vector<uint8_t> frameKinds_;
  std::string error_;
};

}  // namespace drev::engine
