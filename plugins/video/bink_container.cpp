/*
 * Splits a movie held wholly in memory into its header fields, track table, frame index and
 * per-frame packets. Load takes over the bytes and ParseHeader checks them while filling the
 * members. ReadFrame relies on those checks when it forms pointers from the index, so call it only
 * after Load returned true.
 */
#include "bink_container.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "byte_cursor.h"

namespace drev::cinedeck {

namespace {
constexpr size_t kHeaderSize = 44;
constexpr uint32_t kMaxTracks = 256;
}  // namespace

bool BinkContainer::Load(std::vector<uint8_t> file) {
  file_ = std::move(file);
  tracks_.clear();
  index_.clear();
  return ParseHeader();
}

bool BinkContainer::ParseHeader() {
  if (file_.size() < kHeaderSize || std::memcmp(file_.data(), "BIK", 3) != 0) return false;
  ByteCursor in(file_.data(), file_.size());
  in.Skip(3);
  revision_ = in.U8();
  // Later revisions changed the bitstream; decoding them as older ones gives garbage, so
  // such a movie is refused with a line that says why.
  if (revision_ >= 'k') {
    std::fprintf(stderr, "cinedeck: movie revision '%c' is newer than this decoder handles (up to 'j'); not played\n",
                 revision_ >= 0x20 && revision_ < 0x7F ? char(revision_) : '?');
    return false;
  }
  in.Seek(8);
  frame_count_ = in.U32();
  in.Seek(20);
  width_ = in.U32();
  height_ = in.U32();
  rate_num_ = in.U32();
  rate_den_ = in.U32();
  const uint32_t flags = in.U32();
  alpha_ = (flags >> 20) & 1;
  grayscale_ = (flags >> 17) & 1;
  const uint32_t track_count = in.U32();
  if (!in.ok() || frame_count_ == 0 || width_ == 0 || height_ == 0 || rate_den_ == 0) return false;
  // Pictures beyond what the plug-in is willing to allocate are refused here.
  if (width_ > kMaxDimension || height_ > kMaxDimension ||
      uint64_t(width_) * height_ > kMaxPixels)
    return false;
  // Each track takes 12 bytes, spread over three consecutive tables, which is why three loops
  // follow. Checking before the resize keeps a damaged count from causing a large allocation.
  if (track_count > kMaxTracks || in.remaining() < uint64_t(track_count) * 12) return false;

  tracks_.resize(track_count);
  for (auto& t : tracks_) {
    t.first_word = in.U16();
    t.channels = in.U16() & 0xFF;
  }
  for (auto& t : tracks_) {
    t.sample_rate = in.U16();
    const uint16_t audio_flags = in.U16();
    t.dct = (audio_flags >> 12) & 1;
  }
  for (auto& t : tracks_) t.track_id = in.U32();
  if (!in.ok()) return false;

  // The index has one entry more than there are frames; the last one only marks where the final
  // frame ends.
  const uint64_t entries = uint64_t(frame_count_) + 1;
  if (uint64_t(in.remaining()) / 4 < entries) return false;
  index_.resize(frame_count_);
  uint32_t prev = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint32_t raw = in.U32();
    // Bit 0 is the keyframe flag and the rest the offset: raw 1001 followed by 1500 gives a
    // keyframe at 1000 with size 500.
    const uint32_t offset = raw & ~1u;
    if (i > 0) {
      // A falling offset would wrap the unsigned size; equal offsets are allowed and give an empty
      // frame.
      if (offset < prev) return false;
      index_[i - 1].size = offset - prev;
    }
    if (i < frame_count_) {
      index_[i].offset = offset;
      index_[i].keyframe = raw & 1;
    }
    prev = offset;
  }
  for (const auto& e : index_)
    if (uint64_t(e.offset) + e.size > file_.size()) return false;
  return in.ok();
}

// A frame holds one size word plus data per track, then the video. When a track's size overruns
// the frame the answer is false and out is left partly filled.
bool BinkContainer::ReadFrame(uint32_t frame, BinkFramePacket& out) const {
  if (frame >= frame_count_) return false;
  const BinkFrameIndexEntry& e = index_[frame];
  out.frame = frame;
  out.keyframe = e.keyframe;
  out.audio.resize(tracks_.size());
  for (auto& a : out.audio) a.clear();
  out.audio_sizes.assign(tracks_.size(), 0);
  out.video = nullptr;
  out.video_size = 0;

  ByteCursor in(file_.data() + e.offset, e.size);
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const uint32_t size = in.U32();
    if (!in.ok() || size > in.remaining()) return false;
    const uint8_t* p = file_.data() + e.offset + in.position();
    // A packet too short for its leading 32-bit word stays empty with size 0, but its bytes are
    // still skipped so the next track lines up.
    if (size >= 4) {
      out.audio[t].assign(p, p + size);
      out.audio_sizes[t] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                           (uint32_t(p[3]) << 24);
    }
    in.Skip(size);
  }
  // Whatever follows the audio is video; with nothing left, the pointer stays null.
  if (in.remaining() > 0) {
    const uint8_t* p = file_.data() + e.offset + in.position();
    out.video = p;
    out.video_size = in.remaining();
  }
  return true;
}

}  // namespace drev::cinedeck
