/*
 * Encodes replay frames into buffer_ and hands the bytes to a ReplayOutput. OpenOutput resets the
 * state and writes the header; WriteFrame then has EncodeFrame append a record, checks the
 * resulting size, notes the record's offset and kind, stores the frame as the base of the next
 * delta and drains the buffer. bytesWritten_ counts what the output took, committedBytes_ ends at
 * the last whole record, and the gap between them is what Close cuts off after a failed write.
 */
#include "tools/replay_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "app/base/log.h"
#include "tools/replay_fields.h"

namespace drev::engine {

namespace {

// Put copies these structs byte for byte, so padding or an extra member would change the file
// layout.
static_assert(sizeof(ReplayVector) == 12 && sizeof(ReplayRotation) == 16 && sizeof(ReplayColor) == 16,
              "replay values are written as packed floats");

inline void Put(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

template <class T>
inline void PutLE(std::vector<uint8_t>& out, T value) {
  Put(out, &value, sizeof value);  // every target here is little-endian
}

// Overwrites four bytes already in the buffer, so a placeholder must stand there first. It takes
// an offset because a pointer would not survive the vector growing.
inline void PutU32At(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

// Callers write this clamped count and then exactly that many items, so count and data agree even
// for a list too long for 32 bits.
inline uint32_t Count32(size_t n) {
  return static_cast<uint32_t>(std::min<size_t>(n, std::numeric_limits<uint32_t>::max()));
}

struct WriteVisitor {
  std::vector<uint8_t>& out;

  void u8(uint8_t v) { out.push_back(v); }
  void b(bool v) { out.push_back(v ? 1 : 0); }
  void u32(uint32_t v) { PutLE(out, v); }
  void i32(int32_t v) { PutLE(out, v); }
  void u64(uint64_t v) { PutLE(out, v); }
  void f32(float v) { PutLE(out, v); }
  void f32bits(float v) { PutLE(out, v); }
  void vec(const ReplayVector& v) { Put(out, &v, sizeof v); }
  void rot(const ReplayRotation& v) { Put(out, &v, sizeof v); }
  void color(const ReplayColor& v) { Put(out, &v, sizeof v); }
  void str(const std::string& s) { WriteReplayString(out, s); }
  void floats(const std::vector<float>& f) {
    uint32_t n = Count32(f.size());
    PutLE(out, n);
    Put(out, f.data(), size_t{n} * sizeof(float));
  }
  void blob(const std::vector<uint8_t>& d) {
    uint32_t n = Count32(d.size());
    PutLE(out, n);
    Put(out, d.data(), n);
  }
  // A table has no count in front: its size in the file is fixed, so a short one is filled up with
  // zeros and a long one is cut.
  void table(const std::vector<uint8_t>& t) {
    size_t n = std::min(t.size(), kReplayPolyGridTableSize);
    Put(out, t.data(), n);
    out.insert(out.end(), kReplayPolyGridTableSize - n, 0);
  }
  // Packs the arguments into one byte, the first in bit 0: flags(true, false, true) gives 1 + 4 =
  // 5. A ninth bit would be lost in the cast, so eight is the limit.
  template <class... B>
  void flags(B... bits) {
    uint8_t byte = 0;
    int i = 0;
    ((byte |= static_cast<uint8_t>((bits ? 1 : 0) << i++)), ...);
    out.push_back(byte);
  }
  template <class F, class T>
  void list(size_t, F&& each, const std::vector<T>& items) {
    uint32_t n = Count32(items.size());
    PutLE(out, n);
    for (uint32_t i = 0; i < n; ++i) each(items[i]);
  }
};

void AppendFrameHead(std::vector<uint8_t>& out, const ReplayFrame& frame, bool keyframe) {
  out.push_back(keyframe ? kReplayKindKeyframe : kReplayKindDelta);
  PutLE(out, frame.frameNumber);
  PutLE(out, frame.clockSeconds);
  Put(out, &frame.cameraPosition, sizeof frame.cameraPosition);
  Put(out, &frame.cameraRotation, sizeof frame.cameraRotation);
}

// Collects pointers into frame.objects, so the result is valid while that vector stays unchanged.
// The stable sort keeps records with equal ids in their input order.
void SortById(std::vector<const ReplayObjectRecord*>& sorted, const ReplayFrame& frame) {
  sorted.clear();
  sorted.reserve(frame.objects.size());
  for (const ReplayObjectRecord& r : frame.objects) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ReplayObjectRecord* a, const ReplayObjectRecord* b) { return a->id < b->id; });
}

// First record of a list sorted by id whose id is not below id.
template <class It, class Id>
It LowerBoundById(It begin, It end, uint32_t id, Id idOf) {
  return std::lower_bound(begin, end, id, [&](const auto& r, uint32_t v) { return idOf(r) < v; });
}

}  // namespace

void WriteReplayString(std::vector<uint8_t>& out, const std::string& text) {
  uint16_t n = static_cast<uint16_t>(std::min(text.size(), kReplayMaxStringBytes));
  PutLE(out, n);
  Put(out, text.data(), n);
}

void WriteReplayTracker(std::vector<uint8_t>& out, const ReplayAnimTracker& tracker) {
  WriteVisitor v{out};
  replay_fields::VisitTracker(v, tracker);
}

void WriteReplayObject(std::vector<uint8_t>& out, const ReplayObjectRecord& record, bool withStrings) {
  WriteVisitor v{out};
  replay_fields::VisitRecordHead(v, record);
  v.b(withStrings);
  if (withStrings) {
    WriteReplayString(out, record.modelName);
    uint16_t k = static_cast<uint16_t>(std::min(record.skinNames.size(), kReplayMaxSkinNames));
    PutLE(out, k);
    for (uint16_t i = 0; i < k; ++i) WriteReplayString(out, record.skinNames[i]);
  }
  replay_fields::VisitRecordBody(v, record);
  v.b(record.hasPolyGrid);
  if (record.hasPolyGrid) replay_fields::VisitPolyGrid(v, record);
}

// A delta starts with a mask in which bit g says that group g follows, so a change in groups 0 and
// 1 alone gives mask 3. A keyframe writes every group, no mask, and does not look at previous. The
// 16-bit mask limits the number of groups to 16.
void WriteReplayViewState(std::vector<uint8_t>& out, const ReplayFrame& frame,
                          const ReplayFrame& previous, bool keyframe) {
  WriteVisitor v{out};
  uint16_t mask = 0xFFFF;
  if (!keyframe) {
    mask = 0;
    for (int g = 0; g < kReplayViewGroupCount; ++g) {
      if (!ReplayViewGroupEquals(g, frame.view, previous.view)) mask |= static_cast<uint16_t>(1u << g);
    }
    PutLE(out, mask);
  }
  for (int g = 0; g < kReplayViewGroupCount; ++g) {
    if (mask & (1u << g)) replay_fields::VisitViewGroup(v, g, frame.view);
  }
}

// Produces the bytes EncodeFrame makes for a keyframe, without a ReplayWriter, so a change to the
// record layout has to be made in both places.
void AppendReplayKeyframe(std::vector<uint8_t>& out, const ReplayFrame& frame) {
  std::vector<const ReplayObjectRecord*> sorted;
  SortById(sorted, frame);
  AppendFrameHead(out, frame, true);
  PutLE(out, Count32(sorted.size()));
  for (const ReplayObjectRecord* r : sorted) WriteReplayObject(out, *r, true);
  PutLE(out, uint32_t{0});
  WriteReplayViewState(out, frame, frame, true);
}

ReplayWriter::~ReplayWriter() { Close(); }

bool ReplayWriter::Open(const std::string& path, const ReplayHeader& header, uint64_t byteCap) {
  // Checked before the file is created, because creating it would truncate whatever is at path.
  if (open_) return false;
  std::string error;
  std::unique_ptr<ReplayOutput> out = CreateReplayFileOutput(path, &error);
  if (!out) {
    LogMessage(1, "F1761: cannot create replay file %s: %s", path.c_str(), error.c_str());
    return false;
  }
  return OpenOutput(std::move(out), path, header, byteCap);
}

bool ReplayWriter::OpenOutput(std::unique_ptr<ReplayOutput> output, const std::string& name,
                              const ReplayHeader& header, uint64_t byteCap) {
  if (open_ || !output) return false;
  output_ = std::move(output);
  path_ = name;
  byteCap_ = byteCap;
  bytesWritten_ = 0;
  committedBytes_ = 0;
  frameCount_ = 0;
  capped_ = false;
  failed_ = false;
  buffer_.clear();
  frameOffsets_.clear();
  frameKinds_.clear();
  previousObjects_.clear();
  previousFrame_ = ReplayFrame();

  PutLE(buffer_, kReplayMagic);
  PutLE(buffer_, kReplayVersion);
  PutLE(buffer_, header.tickRate);
  PutLE(buffer_, header.startTime);
  WriteReplayString(buffer_, header.gameId);
  WriteReplayString(buffer_, header.worldName);
  WriteReplayString(buffer_, header.buildId);

  size_t taken = output_->Write(buffer_.data(), buffer_.size());
  if (taken != buffer_.size()) {
    // Nothing worth keeping: a file without its whole header is no replay.
    LogMessage(1, "F1761: cannot write replay header to %s: %s", path_.c_str(), output_->Error().c_str());
    output_->Discard();
    output_.reset();
    buffer_.clear();
    return false;
  }
  bytesWritten_ = committedBytes_ = taken;
  buffer_.clear();
  open_ = true;
  return true;
}

bool ReplayWriter::WriteFrame(const ReplayFrame& frame) {
  if (!open_ || capped_ || failed_) return false;
  // The byte cap is tested before encoding, so the frame that crosses it is kept whole: with a cap
  // of 1000 and 990 bytes written, a 50-byte frame is accepted and the next one refused. The frame
  // count is bounded because the index stores it in 32 bits.
  if ((byteCap_ != 0 && bytesWritten_ >= byteCap_) || frameCount_ == std::numeric_limits<uint32_t>::max()) {
    capped_ = true;
    return false;
  }
  const bool keyframe = frameCount_ % kReplayKeyframeInterval == 0;
  const size_t recordStart = buffer_.size();
  const uint64_t offset = bytesWritten_ + recordStart;
  EncodeFrame(frame, keyframe);
  // Includes the index as it would be with this frame added, so that Close still has room below
  // the limit. Adding a 64-bit 1 keeps the sum from wrapping.
  const uint64_t fileSize = offset + (buffer_.size() - recordStart) + ReplayTrailerBytes(frameCount_ + uint64_t{1});
  if (fileSize > fileLimit_) {
    // Takes the record out again; RememberFrame has not run, so the delta base is untouched.
    buffer_.resize(recordStart);
    capped_ = true;
    return false;
  }
  // The index entry and frame count are updated before the drain, because StopAfterFailedWrite
  // takes back the entries of records that did not arrive whole.
  frameOffsets_.push_back(offset);
  frameKinds_.push_back(keyframe ? kReplayKindKeyframe : kReplayKindDelta);
  RememberFrame(frame);
  if (!Drain()) return false;
  committedBytes_ = bytesWritten_;
  if (byteCap_ != 0 && bytesWritten_ >= byteCap_) capped_ = true;
  return true;
}

// A delta lists objects that are new or differ, then ids that vanished. With ids 1, 2, 5 before
// and 1, 5, 7 now, 7 is written, 2 is listed as removed, and 1 and 5 appear only if they changed.
// Both lookups are binary searches, so sorted_ and previousObjects_ must be in ascending id order.
void ReplayWriter::EncodeFrame(const ReplayFrame& frame, bool keyframe) {
  AppendFrameHead(buffer_, frame, keyframe);
  SortById(sorted_, frame);

  if (keyframe) {
    PutLE(buffer_, Count32(sorted_.size()));
    for (const ReplayObjectRecord* r : sorted_) WriteReplayObject(buffer_, *r, true);
    PutLE(buffer_, uint32_t{0});
  } else {
    auto idOfRecord = [](const ReplayObjectRecord& r) { return r.id; };
    size_t countAt = buffer_.size();
    PutLE(buffer_, uint32_t{0});
    uint32_t changed = 0;
    for (const ReplayObjectRecord* r : sorted_) {
      auto it = LowerBoundById(previousObjects_.begin(), previousObjects_.end(), r->id, idOfRecord);
      bool found = it != previousObjects_.end() && it->id == r->id;
      if (found && ReplayObjectRecord::Equals(*it, *r)) continue;
      // Names are repeated only when the object is new or its names changed; found also guards
      // against reading past the end.
      bool sameStrings = found && it->modelName == r->modelName && it->skinNames == r->skinNames;
      WriteReplayObject(buffer_, *r, !sameStrings);
      ++changed;
    }
    PutU32At(buffer_, countAt, changed);

    auto idOfPointer = [](const ReplayObjectRecord* r) { return r->id; };
    size_t removedAt = buffer_.size();
    PutLE(buffer_, uint32_t{0});
    uint32_t removed = 0;
    for (const ReplayObjectRecord& p : previousObjects_) {
      auto it = LowerBoundById(sorted_.begin(), sorted_.end(), p.id, idOfPointer);
      if (it == sorted_.end() || (*it)->id != p.id) {
        PutLE(buffer_, p.id);
        ++removed;
      }
    }
    PutU32At(buffer_, removedAt, removed);
  }
  WriteReplayViewState(buffer_, frame, previousFrame_, keyframe);
}

// Must follow EncodeFrame for the same frame: it reads sorted_, whose pointers lead into frame,
// and replaces the base that the delta was just taken against. Copying in sorted order keeps
// previousObjects_ ascending by id.
void ReplayWriter::RememberFrame(const ReplayFrame& frame) {
  // Copy-assign into storage kept from two frames ago so texts and lists reuse capacity.
  spareObjects_.resize(sorted_.size());
  for (size_t i = 0; i < sorted_.size(); ++i) spareObjects_[i] = *sorted_[i];
  previousObjects_.swap(spareObjects_);
  AssignViewState(previousFrame_, frame);
  ++frameCount_;
}

bool ReplayWriter::Drain() {
  if (buffer_.empty()) return true;
  size_t taken = output_->Write(buffer_.data(), buffer_.size());
  // Counts a partly taken write too, so after a failure this can lie beyond committedBytes_.
  bytesWritten_ += taken;
  if (taken == buffer_.size()) {
    buffer_.clear();
    return true;
  }
  StopAfterFailedWrite();
  return false;
}

// With 500 bytes committed, a record that started at 400 stays in the index and one that started
// at 500 leaves it. The log line applies the same test because it runs before the entries are
// removed.
void ReplayWriter::StopAfterFailedWrite() {
  LogMessage(1, "F1761: replay write to %s failed after %llu bytes (%s); recording stopped, %u frames kept",
             path_.c_str(), static_cast<unsigned long long>(bytesWritten_), output_->Error().c_str(),
             static_cast<unsigned>(std::count_if(frameOffsets_.begin(), frameOffsets_.end(),
                                                 [&](uint64_t o) { return o < committedBytes_; })));
  failed_ = true;
  buffer_.clear();
  // Frames whose records did not reach the file whole leave the index.
  while (!frameOffsets_.empty() && frameOffsets_.back() >= committedBytes_) {
    frameOffsets_.pop_back();
    frameKinds_.pop_back();
    --frameCount_;
  }
}

bool ReplayWriter::Flush() {
  if (!output_) return false;
  if (failed_) return false;
  if (!Drain()) return false;
  committedBytes_ = bytesWritten_;
  return true;
}

bool ReplayWriter::Close() {
  if (!open_) return true;
  // Cleared first, so a second Close or the destructor returns at once.
  open_ = false;
  if (!output_) return false;

  if (failed_) {
    // Cut back to the last whole frame so the index can follow it.
    if (!output_->Truncate(committedBytes_)) {
      LogMessage(1, "F1761: replay %s left without its frame index: %s", path_.c_str(),
                 output_->Error().c_str());
      output_->Close();
      output_.reset();
      return false;
    }
    bytesWritten_ = committedBytes_;
  }

  // The trailer is a 4-byte count, 9 bytes for each frame (offset and kind) and the 8-byte index
  // offset: 4 + 18 + 8 = 30 bytes for two frames. ReplayTrailerBytes has to give the same size for
  // the limit check in WriteFrame to hold.
  uint64_t indexOffset = bytesWritten_ + buffer_.size();
  PutLE(buffer_, static_cast<uint32_t>(frameOffsets_.size()));
  for (size_t i = 0; i < frameOffsets_.size(); ++i) {
    PutLE(buffer_, frameOffsets_[i]);
    buffer_.push_back(frameKinds_[i]);
  }
  PutLE(buffer_, indexOffset);

  size_t trailerBytes = buffer_.size();
  size_t taken = output_->Write(buffer_.data(), buffer_.size());
  bytesWritten_ += taken;
  buffer_.clear();
  bool ok = taken == trailerBytes;
  if (!ok) {
    LogMessage(1, "F1761: replay %s left without its frame index: %s", path_.c_str(),
               output_->Error().c_str());
  }
  // Closing can report an error of its own, so a fully taken trailer alone does not make the
  // result true.
  if (!output_->Close()) {
    LogMessage(1, "F1761: closing replay %s failed: %s", path_.c_str(), output_->Error().c_str());
    ok = false;
  }
  output_.reset();
  if (ok && failed_) {
    LogMessage(1, "F1761: replay %s keeps the %u frames written before the failed write", path_.c_str(),
               frameCount_);
  }
  return ok;
}

}  // namespace drev::engine
