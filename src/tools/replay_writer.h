#pragma once
// Turns a stream of ReplayFrames into a replay file: the header on Open, one record
// per frame (a keyframe every 120 frames, deltas against the previous frame between),
// an optional size cap, and the frame index on Close. One thread, no locks.
//
// A write the file does not take completely (a full disk) stops the recording: the
// frame is refused, a warning is logged, and Close cuts the file back to the last
// whole frame before it writes the index, so every frame already recorded stays
// playable. The buffer never holds more than one frame record.
//
// Whatever the cap, a file never grows past the file limit (kReplayMaxFileBytes, the
// largest file the reader accepts): the frame that would pass it is refused as a
// reached cap is.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/replay_format.h"
#include "tools/replay_frame.h"
#include "tools/replay_output.h"

namespace drev::engine {

class ReplayWriter {
 public:
  explicit ReplayWriter(uint64_t fileLimit = kReplayMaxFileBytes) : fileLimit_(fileLimit) {}
  ~ReplayWriter();
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;

  // Creates or truncates the file and writes the header. byteCap 0 means no cap.
  bool Open(const std::string& path, const ReplayHeader& header, uint64_t byteCap);
  // The same on an output of the caller's (tests); name is used in log lines.
  bool OpenOutput(std::unique_ptr<ReplayOutput> output, const std::string& name,
                  const ReplayHeader& header, uint64_t byteCap);
  // False when not open, capped (also by the file limit), stopped by a failed write,
  // or when this frame's bytes were not all taken (which stops the recording).
  bool WriteFrame(const ReplayFrame& frame);
  // Writes the index and closes; true when not open, else true when the file is a
  // complete replay of every frame that WriteFrame accepted.
  bool Close();
  // Hands buffered bytes to the file; false without a file or on a short write.
  bool Flush();

  bool IsOpen() const { return open_; }
  bool IsCapped() const { return capped_; }
  bool HasFailed() const { return failed_; }
  uint64_t ByteCap() const { return byteCap_; }
  uint64_t BytesWritten() const { return bytesWritten_; }
  uint32_t FrameCount() const { return frameCount_; }
  size_t BufferedBytes() const { return buffer_.size(); }
  const std::string& Path() const { return path_; }
  const std::vector<uint64_t>& FrameOffsets() const { return frameOffsets_; }
  const std::vector<uint8_t>& FrameKinds() const { return frameKinds_; }

 private:
  // Appends the frame's record to the buffer; RememberFrame then makes it the frame
  // the next delta is taken against.
  void EncodeFrame(const ReplayFrame& frame, bool keyframe);
  void RememberFrame(const ReplayFrame& frame);
  bool Drain();
  void StopAfterFailedWrite();

  const uint64_t fileLimit_;
  bool open_ = false;
  bool capped_ = false;
  bool failed_ = false;
  uint64_t byteCap_ = 0;
  uint64_t bytesWritten_ = 0;
  uint64_t committedBytes_ = 0;  // header and whole frame records on disk
  uint32_t frameCount_ = 0;
  std::string path_;
  std::unique_ptr<ReplayOutput> output_;
  std::vector<uint8_t> buffer_;
  std::vector<uint64_t> frameOffsets_;
  std::vector<uint8_t> frameKinds_;
  std::vector<ReplayObjectRecord> previousObjects_;  // ascending id
  std::vector<ReplayObjectRecord> spareObjects_;     // reused storage for the next swap
  std::vector<const ReplayObjectRecord*> sorted_;
  ReplayFrame previousFrame_;  // holds the last frame's view state
};

// Encoding steps, each appending to out.
void WriteReplayString(std::vector<uint8_t>& out, const std::string& text);
void WriteReplayTracker(std::vector<uint8_t>& out, const ReplayAnimTracker& tracker);
void WriteReplayObject(std::vector<uint8_t>& out, const ReplayObjectRecord& record, bool withStrings);
void WriteReplayViewState(std::vector<uint8_t>& out, const ReplayFrame& frame,
                          const ReplayFrame& previous, bool keyframe);
// A whole keyframe record of frame, as the writer stores it.
void AppendReplayKeyframe(std::vector<uint8_t>& out, const ReplayFrame& frame);

}  // namespace drev::engine
