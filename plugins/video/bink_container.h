#pragma once
// The movie file layout: header, audio track tables, frame index, and the
// split of one frame into its audio packets and its video packet.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drev::cinedeck {

struct BinkAudioTrack {
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  bool dct = false;
  uint16_t first_word = 0;
  uint32_t track_id = 0;
};

struct BinkFrameIndexEntry {
  uint32_t offset = 0;
  uint32_t size = 0;
  bool keyframe = false;
};

struct BinkFramePacket {
  uint32_t frame = 0;
  bool keyframe = false;
  std::vector<std::vector<uint8_t>> audio;
  std::vector<uint32_t> audio_sizes;
  // The video packet, inside the container's copy of the file (valid while
  // the container lives and is not reloaded).
  const uint8_t* video = nullptr;
  size_t video_size = 0;
};

// Largest picture the plug-in allocates planes for; larger headers are refused.
inline constexpr uint32_t kMaxDimension = 4096;
inline constexpr uint64_t kMaxPixels = 4096ull * 1024ull;

class BinkContainer {
 public:
  bool Load(std::vector<uint8_t> file);
  bool ReadFrame(uint32_t frame, BinkFramePacket& out) const;

  uint8_t revision() const { return revision_; }
  uint32_t frame_count() const { return frame_count_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t rate_num() const { return rate_num_; }
  uint32_t rate_den() const { return rate_den_; }
  bool alpha() const { return alpha_; }
  bool grayscale() const { return grayscale_; }
  const std::vector<BinkAudioTrack>& tracks() const { return tracks_; }
  const std::vector<BinkFrameIndexEntry>& index() const { return index_; }

 private:
  bool ParseHeader();

  std::vector<uint8_t> file_;
  uint8_t revision_ = 0;
  uint32_t frame_count_ = 0, width_ = 0, height_ = 0, rate_num_ = 0, rate_den_ = 0;
  bool alpha_ = false, grayscale_ = false;
  std::vector<BinkAudioTrack> tracks_;
  std::vector<BinkFrameIndexEntry> index_;
};

}  // namespace drev::cinedeck
