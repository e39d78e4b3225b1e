/*
 * Turns the bytes of a replay file into checked frames. Load reads the file into memory and hands
 * it to Parse, which reads the header, takes the index from the end of the file or rebuilds it by
 * walking the records, and decodes the records once to prove them. The offsets and kinds gathered
 * there, with recordsEnd_ as the read limit, are what the decoding methods work from, so a
 * successful Parse has to come first. DecodeAt gives one record as stored; DecodeFrame starts at a
 * keyframe and applies the deltas up to the wanted frame.
 */
#include "tools/replay_reader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <sys/stat.h>

#include "app/base/log.h"
#include "tools/replay_fields.h"

namespace drev::engine {

namespace {

// The replay_fields functions call these methods field by field, so the order of their calls is
// the byte order of the file. Nothing is returned per field: a read past the end marks the reader
// failed, and callers test that once after a group of fields.
struct ReadVisitor {
  assets::ByteReader& in;

  void u8(uint8_t& v) { v = in.u8(); }
  void b(bool& v) { v = in.u8() != 0; }
  void u32(uint32_t& v) { v = in.u32(); }
  void i32(int32_t& v) { v = in.i32(); }
  void u64(uint64_t& v) { v = in.u64(); }
  void f32(float& v) { v = in.f32(); }
  void f32bits(float& v) { v = in.f32(); }
  void vec(ReplayVector& v) { in.bytes(&v, sizeof v); }
  void rot(ReplayRotation& v) { in.bytes(&v, sizeof v); }
  void color(ReplayColor& v) { in.bytes(&v, sizeof v); }
  // Stored as a 16-bit length and then the characters, without a terminator. A string cut off by
  // the end of the data comes out empty rather than partly filled.
  void str(std::string& s) {
    uint16_t n = in.u16();
    std::span<const uint8_t> bytes = in.view(n);
    if (in.ok()) {
      s.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
      s.clear();
    }
  }
  void floats(std::vector<float>& f) {
    uint32_t n = in.u32();
    // The count comes from the file, so it is checked before it sizes the vector; a damaged
    // 0xFFFFFFFF would otherwise ask for nearly 16 GiB.
    if (!in.needItems(n, sizeof(float))) return;
    f.resize(n);
    in.bytes(f.data(), size_t{n} * sizeof(float));
  }
  void blob(std::vector<uint8_t>& d) {
    uint32_t n = in.u32();
    std::span<const uint8_t> bytes = in.view(n);
    if (in.ok()) d.assign(bytes.begin(), bytes.end());
  }
  void table(std::vector<uint8_t>& t) {
    std::span<const uint8_t> bytes = in.view(kReplayPolyGridTableSize);
    if (in.ok()) t.assign(bytes.begin(), bytes.end());
  }
  // Unpacks one byte, lowest bit first in argument order: 0x05 sets the first and third flags and
  // clears the others. One byte holds eight flags; a ninth argument would read as false.
  template <class... B>
  void flags(B&... bits) {
    uint8_t byte = in.u8();
    int i = 0;
    ((bits = ((byte >> i++) & 1) != 0), ...);
  }
  // minBytes is the least an item can take in the file, which bounds the count before anything is
  // allocated. A refused count leaves the old items in place.
  template <class F, class T>
  void list(size_t minBytes, F&& each, std::vector<T>& items) {
    uint32_t n = in.u32();
    if (!in.needItems(n, minBytes)) return;
    // Clearing first makes resize build fresh items; otherwise a reused vector would carry old
    // field values into the new ones.
    items.clear();
    items.resize(n);
    for (T& item : items) {
      each(item);
      if (in.failed()) return;
    }
  }
};

// The attribute lets the compiler check arguments against the format. Results longer than 511
// characters are cut.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Copies with memcpy because offsets in the file need not be aligned. There is no bounds check:
// the caller has to know that at + 8 lies within the data.
uint64_t ReadU64At(const std::vector<uint8_t>& data, uint64_t at) {
  uint64_t v;
  std::memcpy(&v, data.data() + at, sizeof v);
  return v;
}

uint32_t ReadU32At(const std::vector<uint8_t>& data, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, data.data() + at, sizeof v);
  return v;
}

}  // namespace

std::string ReplayCursor::ReadString() {
  std::string s;
  ReadVisitor{in_}.str(s);
  return s;
}

void ReplayCursor::ReadTracker(ReplayAnimTracker& tracker) {
  ReadVisitor v{in_};
  replay_fields::VisitTracker(v, tracker);
}

// Reads the head, the optional strings, the body and the optional grid in stored order. A false
// hasStrings is how a delta says that the names did not change; DecodeFrame then carries them over
// from the older record.
bool ReplayCursor::ReadObject(ReplayObjectRecord& record) {
  ReadVisitor v{in_};
  replay_fields::VisitRecordHead(v, record);
  v.b(record.hasStrings);
  if (record.hasStrings) {
    v.str(record.modelName);
    uint16_t k = in_.u16();
    if (!in_.needItems(k, replay_fields::kMinStringBytes)) return false;
    record.skinNames.clear();
    record.skinNames.resize(k);
    for (std::string& name : record.skinNames) v.str(name);
  }
  replay_fields::VisitRecordBody(v, record);
  v.b(record.hasPolyGrid);
  if (record.hasPolyGrid) replay_fields::VisitPolyGrid(v, record);
  return in_.ok();
}

bool ReadReplayViewState(ReplayCursor& cursor, ReplayFrame& frame, bool keyframe) {
  ReadVisitor v{cursor.bytes()};
  // Bit g of the mask stands for group g, so 0x0005 reads groups 0 and 2, in that order. Bits from
  // kReplayViewGroupCount up are ignored. A mask that could not be read leaves the cursor failed,
  // and the loop does not start.
  uint16_t mask = keyframe ? 0xFFFF : cursor.bytes().u16();
  for (int g = 0; g < kReplayViewGroupCount && !cursor.failed(); ++g) {
    if (mask & (1u << g)) replay_fields::VisitViewGroup(v, g, frame.view);
  }
  return !cursor.failed();
}

// Returns false every time, so a check can store its reason and leave in one statement.
bool ReplayReader::Refuse(std::string reason) {
  error_ = std::move(reason);
  return false;
}

bool ReplayReader::Load(const std::string& path) {
  auto refuse = [&](std::string reason) {
    Refuse(std::move(reason));
    LogMessage(2, "F1762: cannot open replay %s: %s", path.c_str(), error_.c_str());
    return false;
  };
  error_.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return refuse(std::strerror(errno));
  struct stat st {};
  // Asks about the file already open, not the path, so the size belongs to what will be read.
  // Opening a directory for reading can succeed, hence the test for a regular file.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return refuse("not a regular file");
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // Tested before the buffer is allocated. Parse tests the limit again because it can be called
  // directly with bytes.
  if (size > fileLimit_) {
    std::fclose(f);
    return refuse(Format("file of %" PRIu64 " bytes is larger than the largest replay (%" PRIu64 " bytes)", size,
                         fileLimit_));
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    return refuse(Format("file of %" PRIu64 " bytes does not fit in memory", size));
  }
  // An empty file skips the read, passes the length test with 0 == 0 and is then refused by Parse
  // as ending inside the header.
  size_t got = size ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
  std::fclose(f);
  if (got != bytes.size()) return refuse("short read");
  if (!Parse(std::move(bytes))) return refuse(error_);
  if (recovered_) {
    LogMessage(1, "F1762: replay %s has no usable frame index (recording not closed); %u whole frames recovered", path.c_str(),
               FrameCount());
  }
  return true;
}

// All state from an earlier file is reset first, so one reader can parse several in turn. A file
// whose trailer is plausible but whose records disagree with it is refused; only a missing or
// ill-fitting index leads to RecoverIndex.
bool ReplayReader::Parse(std::vector<uint8_t> bytes) {
  data_ = std::move(bytes);
  frameOffsets_.clear();
  frameKinds_.clear();
  recordsEnd_ = 0;
  recovered_ = false;
  error_.clear();
  header_ = ReplayHeader{0, 0, 0, {}, {}, {}};
  const uint64_t size = data_.size();
  if (size > fileLimit_) {
    return Refuse(Format("file of %" PRIu64 " bytes is larger than the largest replay (%" PRIu64 " bytes)", size,
                         fileLimit_));
  }

  assets::ByteReader in(data_.data(), data_.size());
  if (in.u32() != kReplayMagic || in.failed()) {
    return Refuse(size < 4 ? "file ends inside the header" : "not a replay file (bad magic)");
  }
  header_.version = in.u32();
  if (in.failed()) return Refuse("file ends inside the header");
  if (header_.version != kReplayVersion) {
    return Refuse(Format("unsupported replay version %u (this build reads version %u)", header_.version,
                         kReplayVersion));
  }
  header_.tickRate = in.f32();
  header_.startTime = in.u64();
  ReadVisitor hv{in};
  hv.str(header_.gameId);
  hv.str(header_.worldName);
  hv.str(header_.buildId);
  if (in.failed()) return Refuse("file ends inside the header");
  const uint64_t headerEnd = in.position();

  // Trailer: frame count, entries of 9 bytes, and the index offset in the last 8 bytes.
  // Without one the recording was not closed: the index is rebuilt from the records.
  if (size - headerEnd < 12) return RecoverIndex(headerEnd, "no frame index");
  const uint64_t indexOffset = ReadU64At(data_, size - 8);
  if (indexOffset < headerEnd || indexOffset > size - 12) return RecoverIndex(headerEnd, "no valid frame index");
  const uint32_t count = ReadU32At(data_, indexOffset);
  // What lies between the count and the final offset must be exactly count entries. For 3 frames
  // the trailer is 4 + 27 + 8 = 39 bytes, so entryBytes is 27 and 27 / 9 gives 3.
  const uint64_t entryBytes = size - indexOffset - 12;
  if (entryBytes % kReplayIndexEntryBytes != 0 || count != entryBytes / kReplayIndexEntryBytes) {
    return RecoverIndex(headerEnd, Format("frame index of %u frames does not fit the file", count));
  }
  // Has to be set before the records are decoded, since DecodeRecord uses it as the end of its
  // data and so cannot run on into the index.
  recordsEnd_ = indexOffset;
  frameOffsets_.reserve(count);
  frameKinds_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = indexOffset + 4 + uint64_t{i} * kReplayIndexEntryBytes;
    frameOffsets_.push_back(ReadU64At(data_, at));
    frameKinds_.push_back(data_[at + 8]);
  }

  // Every record must decode and end exactly where the next one (or the index) begins.
  uint64_t expected = headerEnd;
  ReplayFrame scratch;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t kind = frameKinds_[i];
    if (kind != kReplayKindDelta && kind != kReplayKindKeyframe) {
      return Refuse(Format("frame %u: unknown frame kind %u in the index (damaged file)", i, kind));
    }
    if (frameOffsets_[i] != expected) {
      return Refuse(Format("frame %u: index offset %" PRIu64 " does not match the records (expected %" PRIu64
                           "; damaged file)",
                           i, frameOffsets_[i], expected));
    }
    // In range because expected never passes indexOffset, which is at least 12 bytes before the
    // end.
    if (data_[expected] != kind) {
      return Refuse(Format("frame %u: record kind differs from the index (damaged file)", i));
    }
    bool keyframe = false;
    // expected goes in by value as the start and comes back as the end of the record, ready for
    // the next pass.
    if (!DecodeRecord(expected, scratch, keyframe, &expected)) {
      return Refuse(Format("frame %u: record at offset %" PRIu64 " is damaged or truncated", i, frameOffsets_[i]));
    }
  }
  // With a count of 0 the loop does not run, and the index must then follow the header directly;
  // such an empty replay is accepted.
  if (expected != indexOffset) {
    return Refuse(Format("%" PRIu64 " stray bytes between the last frame and the index (damaged file)",
                         indexOffset - expected));
  }
  return true;
}

// Walks from the header and moves `at` only past records that decoded whole, so it stops on a
// record boundary. The first record must be a keyframe, as a delta has nothing to build on.
bool ReplayReader::RecoverIndex(uint64_t headerEnd, const std::string& why) {
  const uint64_t size = data_.size();
  frameOffsets_.clear();
  frameKinds_.clear();
  recordsEnd_ = size;
  uint64_t at = headerEnd;
  ReplayFrame scratch;
  // The frame count is handed out as 32 bits, so the walk stops before it would overflow.
  while (at < size && frameOffsets_.size() < std::numeric_limits<uint32_t>::max()) {
    // The writer makes every 120th frame a keyframe; anything else is not one of its records.
    const uint8_t kind =
        frameOffsets_.size() % kReplayKeyframeInterval == 0 ? kReplayKindKeyframe : kReplayKindDelta;
    // The index test comes before decoding because the first byte of a partly written index can
    // equal a frame kind.
    if (data_[at] != kind || IsIndexStartAt(at)) break;
    bool keyframe = false;
    uint64_t end = 0;
    if (!DecodeRecord(at, scratch, keyframe, &end)) break;
    frameOffsets_.push_back(at);
    frameKinds_.push_back(kind);
    at = end;
  }
  // Pulls the read limit back from the file's end, so later decoding cannot reach into the dropped
  // tail.
  recordsEnd_ = at;
  if (frameOffsets_.empty()) {
    return Refuse(why + " and no whole frame to recover (recording not closed, or file truncated or damaged)");
  }
  recovered_ = true;
  return true;
}

// Whether the bytes at `at` begin the index of the frames walked so far: a file whose
// closing was cut off part-way through writing its index.
bool ReplayReader::IsIndexStartAt(uint64_t at) const {
  const uint64_t size = data_.size();
  if (size - at < 4 || ReadU32At(data_, at) != frameOffsets_.size()) return false;
  for (size_t i = 0; i < frameOffsets_.size(); ++i) {
    const uint64_t entry = at + 4 + uint64_t{i} * kReplayIndexEntryBytes;
    // Only entries present in full are compared. With 3 frames and 20 bytes left, the count and
    // the first entry (13 bytes) are checked and the second (up to byte 22) is not.
    if (size - at < 4 + uint64_t{i + 1} * kReplayIndexEntryBytes) break;
    if (ReadU64At(data_, entry) != frameOffsets_[i] || data_[entry + 8] != frameKinds_[i]) return false;
  }
  return true;
}

bool ReplayReader::IsFromBuild(const char* build) const {
  if (!build || header_.buildId.empty()) return false;
  return header_.buildId == build;
}

bool ReplayReader::DecodeAt(uint64_t offset, ReplayFrame& frame, bool& keyframe) const {
  return DecodeRecord(offset, frame, keyframe, nullptr);
}

// Fills frame from one record without resetting frame.view, so the view groups a delta leaves out
// keep their values from the previous call. On failure frame may be partly overwritten. The end is
// reported as an offset into the file, not into the record.
bool ReplayReader::DecodeRecord(uint64_t offset, ReplayFrame& frame, bool& keyframe, uint64_t* end) const {
  if (offset >= recordsEnd_) return false;
  ReplayCursor cursor(data_.data() + offset, static_cast<size_t>(recordsEnd_ - offset));
  assets::ByteReader& in = cursor.bytes();
  keyframe = in.u8() == kReplayKindKeyframe;
  frame.isKeyframe = keyframe;
  frame.frameNumber = in.u64();
  uint64_t clockBits = in.u64();
  std::memcpy(&frame.clockSeconds, &clockBits, sizeof clockBits);
  in.bytes(&frame.cameraPosition, sizeof frame.cameraPosition);
  in.bytes(&frame.cameraRotation, sizeof frame.cameraRotation);

  uint32_t n = in.u32();
  if (!in.needItems(n, replay_fields::kMinObjectRecordBytes)) return false;
  // Emptied before resizing so that a record stored without strings does not show the names of
  // whatever object held that slot in the last frame.
  frame.objects.clear();
  frame.objects.resize(n);
  for (ReplayObjectRecord& record : frame.objects) {
    if (!cursor.ReadObject(record)) return false;
  }
  uint32_t m = in.u32();
  if (!in.needItems(m, sizeof(uint32_t))) return false;
  frame.removedIds.resize(m);
  in.bytes(frame.removedIds.data(), size_t{m} * sizeof(uint32_t));
  if (!ReadReplayViewState(cursor, frame, keyframe)) return false;
  if (end) *end = offset + cursor.position();
  return true;
}

bool ReplayReader::DecodeFrame(uint32_t index, ReplayFrame& frame) const {
  if (index >= FrameCount()) return false;
  uint32_t start = 0;
  // Tests j before lowering it, so the search covers index down to 0 without wrapping. With
  // keyframes at 0, 120 and 240, frame 245 starts at 240 and decodes six records.
  for (uint32_t j = index + 1; j-- > 0;) {
    if (frameKinds_[j] != kReplayKindDelta) {
      start = j;
      break;
    }
  }

  auto byId = [](const ReplayObjectRecord& r, uint32_t id) { return r.id < id; };
  std::vector<ReplayObjectRecord> work;
  std::vector<uint32_t> removed;
  // One scratch frame serves the whole run: its view gathers the masked groups of each delta on
  // top of the keyframe's.
  ReplayFrame scratch;
  for (uint32_t j = start; j <= index; ++j) {
    bool keyframe = false;
    if (!DecodeAt(frameOffsets_[j], scratch, keyframe)) return false;
    if (keyframe) {
      work = std::move(scratch.objects);
      // work stays sorted by id from here on; the binary searches below depend on it.
      std::stable_sort(work.begin(), work.end(),
                       [](const ReplayObjectRecord& a, const ReplayObjectRecord& b) { return a.id < b.id; });
      continue;
    }
    // Removals go before updates, so an id that is both removed and stored in one delta ends up
    // present, as a new object.
    if (!scratch.removedIds.empty()) {
      removed = scratch.removedIds;
      std::sort(removed.begin(), removed.end());
      work.erase(std::remove_if(work.begin(), work.end(),
                                [&](const ReplayObjectRecord& r) {
                                  return std::binary_search(removed.begin(), removed.end(), r.id);
                                }),
                 work.end());
    }
    for (ReplayObjectRecord& q : scratch.objects) {
      auto it = std::lower_bound(work.begin(), work.end(), q.id, byId);
      if (it == work.end() || it->id != q.id) {
        work.insert(it, std::move(q));
      } else {
        // The new record replaces the old one whole, so names it does not carry must be moved
        // across first. hasStrings stays false on the result even though the names are filled.
        if (!q.hasStrings) {
          q.modelName = std::move(it->modelName);
          q.skinNames = std::move(it->skinNames);
        }
        *it = std::move(q);
      }
    }
  }

  // The caller's frame is first written here, after every decode has succeeded. The removed ids
  // are cleared because they have already been applied to the objects.
  frame.frameNumber = scratch.frameNumber;
  frame.clockSeconds = scratch.clockSeconds;
  frame.cameraPosition = scratch.cameraPosition;
  frame.cameraRotation = scratch.cameraRotation;
  frame.isKeyframe = frameKinds_[index] != kReplayKindDelta;
  frame.removedIds.clear();
  frame.objects = std::move(work);
  frame.view = std::move(scratch.view);
  return true;
}

}  // namespace drev::engine
