#include "engine/server/obj_rep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/assets/byte_reader.h"
#include "engine/server/client_message_queue.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/record_bytes.h"

namespace drev::compat {
namespace {

// What the server last sent for one object.
struct AttachmentShadow {
  uint16_t child = 0;
  std::string socket;
  KRVector offset;
  KRRotation rotation;
};

// The run of an object's bytes a pass compares: from its start through the compared
// fields of its main animation state (kr_object.h keeps every compared field there),
// in whole 16-byte words. The head, up to the animation state, is all replicated
// fields, texts and lists and is compared whole.
constexpr size_t kRunBytes = 320;
constexpr size_t kWholeBytes = 256;
using RunWord = uint64_t __attribute__((vector_size(32), may_alias));

inline const unsigned char* RunOf(const KRObject& o) { return reinterpret_cast<const unsigned char*>(&o); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(KRObject, mainAnim) >= kWholeBytes &&
                  offsetof(KRObject, mainAnim) + offsetof(AnimState, fadeStartTime) + sizeof(float) <= kRunBytes,
              "every field an update compares lies in the run, the animation state past its head");
#pragma GCC diagnostic pop

// Which bits of the run an update compares: every replicated scalar but the
// drawn-last-frame flag, the bytes of the texts and lists themselves, and the compared
// fields of the main animation state. The head is then compared whole: its padding,
// slot index and drawn-last-frame bit do not change an update, so a difference there
// only sends the object to the full comparison (and is kept once that matched). Past
// the head, the animation's clock and padding are left out.
struct RunMask {
  alignas(64) unsigned char bits[kRunBytes] = {};

  RunMask() {
    static const KRObject probe;
    const unsigned char* base = RunOf(probe);
    auto mark = [&](const void* field, size_t size) {
      std::memset(bits + (static_cast<const unsigned char*>(field) - base), 0xFF, size);
    };
    const KRObject& o = probe;
    mark(&o.type, 1);
    mark(&o.blendMode, 1);
    mark(&o.flags, 4);
    const uint32_t flagBits = ~uint32_t{0x10};
    std::memcpy(bits + (reinterpret_cast<const unsigned char*>(&o.flags) - base), &flagBits, 4);
    mark(&o.flags2, 4);
    mark(&o.userFlags, 4);
    mark(&o.position, sizeof o.position);
    mark(&o.rotation, sizeof o.rotation);
    mark(&o.teleportSerial, 4);
    mark(&o.scale, sizeof o.scale);
    mark(&o.dims, sizeof o.dims);
    mark(o.color, sizeof o.color);
    mark(&o.clientFlags, 4);
    mark(&o.requestedAnimation, 4);
    mark(&o.animSwitchA, 1);
    mark(&o.animSwitchB, 1);
    mark(&o.containerCode, 2);
    mark(o.lightColor, sizeof o.lightColor);
    mark(&o.lightRadius, 4);
    mark(&o.cameraFovX, 4);
    mark(&o.cameraFovY, 4);
    mark(&o.cameraNear, 4);
    mark(&o.cameraFar, 4);
    mark(&o.nextUpdate, 4);
    mark(&o.state, 4);
    mark(&o.name, sizeof o.name);
    mark(&o.fileName, sizeof o.fileName);
    mark(&o.skins, sizeof o.skins);
    mark(&o.attachments, sizeof o.attachments);
    const AnimState& a = o.mainAnim;
    mark(&a.animation, 4);
    mark(&a.playing, 1);
    mark(&a.looping, 1);
    mark(&a.startTime, 4);
    mark(&a.fadeFromAnimation, 4);
    mark(&a.fadeLengthMs, 4);
    mark(&a.fadeStartTime, 4);
    std::memset(bits, 0xFF, kWholeBytes);
  }
};

const RunMask& Mask() {
  static const RunMask mask;
  return mask;
}

// True when the compared bits of two runs are the same.
[[gnu::always_inline]] inline bool RunsMatch(const unsigned char* object, const unsigned char* kept,
                                             const unsigned char* mask) {
  const RunWord* a = reinterpret_cast<const RunWord*>(object);
  const RunWord* b = reinterpret_cast<const RunWord*>(kept);
  const RunWord* m = reinterpret_cast<const RunWord*>(mask);
  RunWord diff = {0, 0, 0, 0};
#pragma GCC unroll 8
  for (size_t i = 0; i < kWholeBytes / sizeof(RunWord); ++i) diff |= a[i] ^ b[i];
#pragma GCC unroll 2
  for (size_t i = kWholeBytes / sizeof(RunWord); i < kRunBytes / sizeof(RunWord); ++i) diff |= (a[i] ^ b[i]) & m[i];
  return ((diff[0] | diff[1]) | (diff[2] | diff[3])) == 0;
}

// A text whose characters sit inside its own bytes (a short text): the run holds them.
inline bool HeldInline(const std::string& s) {
  return reinterpret_cast<uintptr_t>(s.data()) - reinterpret_cast<uintptr_t>(&s) < sizeof(std::string);
}

// A list as last sent: its first `count` entries. The entries past them keep the storage
// of a longer list sent before, so a list sent again fills kept texts in place.
template <typename Entry>
struct KeptList {
  std::vector<Entry> entries;
  size_t count = 0;

  size_t size() const { return count; }
  const Entry& operator[](size_t i) const { return entries[i]; }
  // The entry `i` to write, made when the list never was this long.
  Entry& At(size_t i) {
    if (i >= entries.size()) entries.resize(i + 1);
    return entries[i];
  }
};

bool SameTexts(const std::vector<std::string>& list, const KeptList<std::string>& kept) {
  if (list.size() != kept.size()) return false;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] != kept[i]) return false;
  return true;
}

// The texts and lists of an object as last sent (its kept run holds only their own bytes).
// A shadow keeps its storage when its object goes: the next object given it writes its
// texts there.
struct ObjRepShadow {
  std::string name, fileName;
  KeptList<std::string> skins;
  KeptList<AttachmentShadow> attachments;

  // Room for the texts of a model with a few skins and attachments.
  void MakeRoom() {
    name.reserve(kNameRoom);
    fileName.reserve(kFileRoom);
    skins.entries.reserve(kListRoom);
    attachments.entries.reserve(kListRoom);
    for (size_t i = 0; i < kListRoom; ++i) {
      skins.At(i).reserve(kFileRoom);
      attachments.At(i).socket.reserve(kNameRoom);
    }
  }
  static constexpr size_t kNameRoom = 32, kFileRoom = 96, kListRoom = 4;
};

// The shadows by slot index, each with the handle it was made for (0: none). A shadow
// is the object's run as kept after it was last sent or found matching (every compared
// scalar then equals, by the comparison an update makes, what was last sent), and the
// texts and lists last sent. The kept runs sit in one array of their own in slot
// order, so a pass over unchanged objects reads them as one stream. The texts and lists
// sit in records of their own, lent to a slot while it has a shadow and kept, with their
// storage, for the next slot once it is erased: the table hands slots out in turn, so a
// new object's slot is seldom one that had a shadow before.
class ShadowTable {
 public:
  struct Meta {
    ObjectHandle handle = 0;
    // No field of the kept run compared by value is NaN: the same bits again mean
    // nothing to send.
    uint32_t passable = 0;
  };

  // The slot of this handle's shadow; `fresh` when there was none.
  [[gnu::always_inline]] uint16_t Acquire(ObjectHandle h, bool& fresh) {
    const uint16_t index = HandleIndex(h);
    if (index >= meta_.size()) Grow(index);
    fresh = meta_[index].handle != h;
    if (fresh) Restart(index, h);
    return index;
  }
  void Erase(ObjectHandle h) {
    const uint16_t index = HandleIndex(h);
    if (index >= meta_.size() || meta_[index].handle != h || h == 0) return;
    meta_[index] = Meta{};
    spareCold_.push_back(coldOf_[index]);  // its room was made with the record
    coldOf_[index] = kNoCold;
    --count_;
  }
  // The slot of the shadow kept for this handle, or -1.
  int Find(ObjectHandle h) const {
    const uint16_t index = HandleIndex(h);
    return index < meta_.size() && meta_[index].handle == h ? index : -1;
  }
  Meta& MetaAt(uint16_t index) { return meta_[index]; }
  void PrefetchRun(uint16_t index) const {
    if (index >= runs_.size()) return;
    for (size_t line = 0; line < kRunBytes; line += 64) __builtin_prefetch(runs_[index].bytes + line);
  }
  ObjRepShadow& ShadowAt(uint16_t index) { return cold_[coldOf_[index]]; }
  unsigned char* RunAt(uint16_t index) { return runs_[index].bytes; }
  const unsigned char* RunAt(uint16_t index) const { return runs_[index].bytes; }
  // True when the object certainly matches its shadow: its compared bits are the kept
  // ones, and any text or list held outside its run is the same as the shadow's.
  // Anything else is left to BuildMask.
  [[gnu::always_inline]] bool Unchanged(uint16_t index, const KRObject& o, const unsigned char* mask) const;
  // Every text record waits for the next shadows, with its storage.
  void Clear() {
    meta_.clear();
    runs_.clear();
    coldOf_.clear();
    spareCold_.clear();
    for (uint32_t i = 0; i < cold_.size(); ++i) spareCold_.push_back(i);
    count_ = 0;
  }
  size_t Count() const { return count_; }
  // Slots up to `slots` and text records, each with room for a model's texts, for `shadows`
  // objects in all, made now.
  void MakeRoom(size_t slots, size_t shadows) {
    slots = std::min<size_t>(slots, 65536);
    if (slots > meta_.size()) Resize(slots);
    if (shadows > cold_.size()) {
      cold_.reserve(shadows);
      spareCold_.reserve(shadows);
      while (cold_.size() < shadows) {
        spareCold_.push_back(static_cast<uint32_t>(cold_.size()));
        cold_.emplace_back();
      }
    }
    for (ObjRepShadow& s : cold_) s.MakeRoom();
  }
  size_t SpareTextRecords() const { return spareCold_.size(); }

 private:
  struct alignas(64) Run {
    unsigned char bytes[kRunBytes];
  };
  static constexpr uint32_t kNoCold = ~uint32_t{0};
  // A fresh shadow's first update sends every block, which writes all of its texts and
  // lists: the record's old contents need no clearing.
  [[gnu::noinline]] void Restart(uint16_t index, ObjectHandle h) {
    Meta& m = meta_[index];
    if (m.handle == 0) ++count_;
    m = Meta{h, 0};
    if (coldOf_[index] != kNoCold) return;
    if (spareCold_.empty()) {  // past the room made: a new record, its room made with it
      // The spare list has room for every record, so an erase never grows it.
      if (spareCold_.capacity() < cold_.size() + 1) spareCold_.reserve(2 * cold_.size() + 1);
      coldOf_[index] = static_cast<uint32_t>(cold_.size());
      cold_.emplace_back().MakeRoom();
      return;
    }
    coldOf_[index] = spareCold_.back();
    spareCold_.pop_back();
  }
  [[gnu::noinline]] void Grow(uint16_t index) {
    Resize(std::max<size_t>(size_t(index) + 1, std::min<size_t>(meta_.size() * 2, 65536)));
  }
  void Resize(size_t size) {
    meta_.resize(size);
    runs_.resize(size);
    coldOf_.resize(size, kNoCold);
  }
  std::vector<Meta> meta_;
  std::vector<Run> runs_;
  std::vector<uint32_t> coldOf_;     // by slot: its text record, kNoCold while it has no shadow
  std::vector<ObjRepShadow> cold_;   // the text records
  std::vector<uint32_t> spareCold_;  // text records no slot holds, room for every record
  size_t count_ = 0;
};

struct RepState {
  std::mutex queueMutex;
  std::vector<ObjRepMessage> queue;
  // Under queueMutex too: the records the client has applied and released, emptied with
  // their storage kept for the server's next ones (those with room for a new object's
  // whole record apart), and the list the last drain emptied.
  std::vector<ObjRepMessage> pool;
  std::vector<ObjRepMessage> largePool;
  std::vector<ObjRepMessage> spareQueue;
  std::mutex writeBackMutex;
  std::vector<ObjRepMessage> writeBacks;
  std::vector<ObjRepMessage> spareWriteBacks;  // under writeBackMutex, as spareQueue
  // Emission (passes and hook calls) is serialised by this lock: the shadow map is only
  // touched under it, whichever thread runs the server at the time.
  std::mutex emitMutex;
  ShadowTable shadows;
  std::atomic<int> inFlight{0};
  std::atomic<bool> warned{false};
  std::vector<ObjectHandle> clientList;
  std::atomic<bool> createFailLogged{false};
  std::atomic<bool> unknownUpdateLogged{false};
  // Statistics (VORLEN_REP_STATS).
  std::atomic<uint64_t> emittedRecords{0}, emittedBytes{0};
  std::atomic<uint32_t> passes{0};
  uint32_t drains = 0;
  uint64_t drainRecords = 0;
  double drainWallTotal = 0, drainWallMax = 0;
  uint64_t riderScans = 0, riderCandidates = 0, riderEnvs = 0, ridersCarried = 0;
};

std::atomic<bool> g_shortcut{true};

RepState& State() {
  static RepState s;
  return s;
}

// The record pool. A record handed to the client is its until the drain releases it; the
// server then writes its next records into that storage. An empty pool makes a new record
// (so nothing waits or is lost); one too large or past the pool's bound is freed instead.
// Records with room for a new object's whole record (every block, its texts) wait apart,
// so the few such records a new object makes find room although the usual small ones
// come and go on top of the pool.
constexpr size_t kPoolRecords = 4096;
constexpr size_t kLargePoolRecords = 512;
constexpr size_t kPoolRecordBytes = 1024;
constexpr size_t kLargeRecordBytes = 512;
constexpr size_t kNewRecordBytes = 96;  // most update records fit; fewer regrowths while warming
// A writer's scratch record: room for every block of a model with its texts.
constexpr size_t kScratchBytes = 1024;

// A pooled record (or a new empty one) made ready for `bytes`; the caller holds the queue lock.
ObjRepMessage TakeRecordLocked(RepState& st, size_t bytes) {
  std::vector<ObjRepMessage>* from = nullptr;
  if (!st.pool.empty() && st.pool.back().capacity() >= bytes)
    from = &st.pool;
  else if (!st.largePool.empty() && st.largePool.back().capacity() >= bytes)
    from = &st.largePool;
  else if (!st.pool.empty())
    from = &st.pool;  // grown for it
  ObjRepMessage rec;
  if (from) {
    rec = std::move(from->back());
    from->pop_back();
  }
  rec.clear();
  rec.reserve(std::max(bytes, kNewRecordBytes));
  return rec;
}

ObjRepMessage TakeRecord(size_t bytes) {
  RepState& st = State();
  std::lock_guard<std::mutex> lock(st.queueMutex);
  return TakeRecordLocked(st, bytes);
}

// Takes the released records back into the pool; `records` is left empty, its storage kept.
void ReleaseRecords(std::vector<ObjRepMessage>& records) {
  RepState& st = State();
  std::lock_guard<std::mutex> lock(st.queueMutex);
  if (st.pool.capacity() < std::min(st.pool.size() + records.size(), kPoolRecords))
    st.pool.reserve(std::min(std::max(st.pool.size() + records.size(), 2 * st.pool.capacity()), kPoolRecords));
  for (ObjRepMessage& rec : records) {
    if (rec.capacity() > kPoolRecordBytes) continue;
    const bool large = rec.capacity() >= kLargeRecordBytes;
    std::vector<ObjRepMessage>& to = large ? st.largePool : st.pool;
    if (to.size() >= (large ? kLargePoolRecords : kPoolRecords)) continue;
    if (large && to.size() == to.capacity()) to.reserve(std::min(2 * to.size() + 16, kLargePoolRecords));
    rec.clear();
    to.push_back(std::move(rec));
  }
  records.clear();
}

bool StatsOn() {
  static const bool on = drev::engine::EnvPresent("VORLEN_REP_STATS");
  return on;
}

bool SfxTraceOn() {
  static const bool on = drev::engine::EnvPresent("VORLEN_SFX_TRACE");
  return on;
}

class EmitGuard {
 public:
  EmitGuard() {
    RepState& s = State();
    if (s.inFlight.fetch_add(1) > 0 && !s.warned.exchange(true)) {
      LogMessage(2, "[F1081] concurrent object-replication emit — shadow-cache ownership violated");
    }
    s.emitMutex.lock();
  }
  ~EmitGuard() {
    State().emitMutex.unlock();
    State().inFlight.fetch_sub(1);
  }
  EmitGuard(const EmitGuard&) = delete;
  EmitGuard& operator=(const EmitGuard&) = delete;
};

// The 5-byte header every record starts with.
template <typename Writer>
void WriteHeader(Writer& w, uint8_t type, uint16_t index, uint16_t generation) {
  w.u8(type);
  w.u16(index);
  w.u16(generation);
}

template <typename T>
bool BitsDiffer(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) != 0;
}

// A text of a record; an unterminated one reads as empty and fails the reader.
std::string ReadText(drev::assets::ByteReader& r) { return r.cString(); }

uint16_t ChildIndex(const ObjectAttachment& a) { return a.child ? a.child->slotIndex : 0; }

bool AttachmentsMatch(const KRObject& o, const ObjRepShadow& s) {
  if (o.attachments.size() != s.attachments.size()) return false;
  for (size_t i = 0; i < o.attachments.size(); ++i) {
    const ObjectAttachment& oa = o.attachments[i];
    const AttachmentShadow& sa = s.attachments[i];
    if (ChildIndex(oa) != sa.child || oa.socket != sa.socket || BitsDiffer(oa.offset, sa.offset) ||
        BitsDiffer(oa.offsetRotation, sa.rotation))
      return false;
  }
  return true;
}

// Where a field of the object sits in a kept run.
template <typename T>
const unsigned char* KeptAt(const unsigned char* run, const KRObject& o, const T& field) {
  return run + (reinterpret_cast<const unsigned char*>(&field) - RunOf(o));
}
template <typename T>
bool BitsChanged(const unsigned char* run, const KRObject& o, const T& field) {
  return std::memcmp(&field, KeptAt(run, o, field), sizeof(T)) != 0;
}
// Compared by value: a NaN never matches, minus zero matches zero.
bool ValueChanged(const unsigned char* run, const KRObject& o, const float& field) {
  float kept;
  std::memcpy(&kept, KeptAt(run, o, field), sizeof kept);
  return !(field == kept);
}
// A short text with the bytes it had when kept is the text last sent.
bool TextChanged(const unsigned char* run, const KRObject& o, const std::string& text, const std::string& sent) {
  if (HeldInline(text) && !BitsChanged(run, o, text)) return false;
  return text != sent;
}
// So is an empty list with the bytes it had when kept.
template <typename List>
bool SameEmptyList(const unsigned char* run, const KRObject& o, const List& list) {
  return list.empty() && !BitsChanged(run, o, list);
}

uint16_t BuildMask(const KRObject& o, const unsigned char* run, const ObjRepShadow& shadow) {
  uint16_t mask = 0;
  if (BitsChanged(run, o, o.position) || BitsChanged(run, o, o.rotation) || BitsChanged(run, o, o.teleportSerial))
    mask |= kRepTransform;
  if (BitsChanged(run, o, o.scale) || BitsChanged(run, o, o.dims)) mask |= kRepSize;
  uint32_t keptFlags;
  std::memcpy(&keptFlags, KeptAt(run, o, o.flags), sizeof keptFlags);
  if (((o.flags ^ keptFlags) & ~0x10u) || BitsChanged(run, o, o.flags2) || BitsChanged(run, o, o.userFlags))
    mask |= kRepFlags;
  if (BitsChanged(run, o, o.color) || BitsChanged(run, o, o.blendMode) || BitsChanged(run, o, o.clientFlags))
    mask |= kRepColour;
  const MainAnimState& a = o.mainAnim;
  if (BitsChanged(run, o, a.animation) || BitsChanged(run, o, a.playing) || BitsChanged(run, o, a.looping) ||
      ValueChanged(run, o, a.startTime) || BitsChanged(run, o, o.requestedAnimation) ||
      BitsChanged(run, o, o.animSwitchA) || BitsChanged(run, o, o.animSwitchB) ||
      BitsChanged(run, o, a.fadeFromAnimation) || ValueChanged(run, o, a.fadeLengthMs) ||
      ValueChanged(run, o, a.fadeStartTime))
    mask |= kRepAnimation;
  if (BitsChanged(run, o, o.lightColor) || ValueChanged(run, o, o.lightRadius)) mask |= kRepLight;
  if (ValueChanged(run, o, o.cameraFovX) || ValueChanged(run, o, o.cameraFovY) || ValueChanged(run, o, o.cameraNear) ||
      ValueChanged(run, o, o.cameraFar))
    mask |= kRepCamera;
  if (TextChanged(run, o, o.name, shadow.name) || TextChanged(run, o, o.fileName, shadow.fileName) ||
      !(SameEmptyList(run, o, o.skins) || SameTexts(o.skins, shadow.skins)))
    mask |= kRepFiles;
  if (!(SameEmptyList(run, o, o.attachments) || AttachmentsMatch(o, shadow))) mask |= kRepAttachments;
  if (ValueChanged(run, o, o.nextUpdate) || BitsChanged(run, o, o.state) || BitsChanged(run, o, o.type) ||
      BitsChanged(run, o, o.containerCode))
    mask |= kRepSchedule;
  return mask;
}

inline bool ShadowTable::Unchanged(uint16_t index, const KRObject& o, const unsigned char* mask) const {
  if (!meta_[index].passable || !RunsMatch(RunOf(o), runs_[index].bytes, mask)) return false;
  const ObjRepShadow& shadow = cold_[coldOf_[index]];
  return (HeldInline(o.name) || o.name == shadow.name) && (HeldInline(o.fileName) || o.fileName == shadow.fileName) &&
         (o.skins.empty() || SameTexts(o.skins, shadow.skins)) && (o.attachments.empty() || AttachmentsMatch(o, shadow));
}

// Keeps the object's run once it was sent or found matching.
void KeepRun(const KRObject& o, ShadowTable& shadows, uint16_t index) {
  const MainAnimState& a = o.mainAnim;
  const float byValue[] = {a.startTime,  a.fadeLengthMs, a.fadeStartTime, o.lightRadius, o.cameraFovX,
                           o.cameraFovY, o.cameraNear,   o.cameraFar,     o.nextUpdate};
  bool nan = false;
  for (float f : byValue) nan |= f != f;
  shadows.MetaAt(index).passable = !nan;
  std::memcpy(shadows.RunAt(index), RunOf(o), kRunBytes);
}

// The bytes of an update record with these blocks.
size_t UpdateRecordSize(const KRObject& o, uint16_t mask) {
  static constexpr size_t kFixed[] = {32, 24, 12, 21, 36, 16, 16, 0, 0, 11};  // by block bit; 0: texts
  size_t size = 5 + 2;
  for (size_t bit = 0; bit < std::size(kFixed); ++bit)
    if (mask & (1u << bit)) size += kFixed[bit];
  if (mask & kRepFiles) {
    size += o.name.size() + 1 + o.fileName.size() + 1 + 1;
    const size_t n = std::min<size_t>(o.skins.size(), 255);
    for (size_t i = 0; i < n; ++i) size += o.skins[i].size() + 1;
  }
  if (mask & kRepAttachments) {
    size += 1;
    const size_t n = std::min<size_t>(o.attachments.size(), 255);
    for (size_t i = 0; i < n; ++i) size += 2 + o.attachments[i].socket.size() + 1 + 12 + 16;
  }
  return size;
}

// Writes the blocks of the mask; the texts and lists sent become the shadow's.
template <typename Writer>
void WriteBlocks(Writer& w, const KRObject& o, ObjRepShadow& shadow, uint16_t mask) {
  if (mask & kRepTransform) {
    w.vec(o.position);
    w.rot(o.rotation);
    w.u32(o.teleportSerial);
  }
  if (mask & kRepSize) {
    w.vec(o.scale);
    w.vec(o.dims);
  }
  if (mask & kRepFlags) {
    w.u32(o.flags & ~0x10u);
    w.u32(o.flags2);
    w.u32(o.userFlags);
  }
  if (mask & kRepColour) {
    for (float c : o.color) w.f32(c);
    w.u8(o.blendMode);
    w.u32(o.clientFlags);
  }
  if (mask & kRepAnimation) {
    const MainAnimState& a = o.mainAnim;
    w.u32(a.animation);
    w.u8(a.playing ? 1 : 0);
    w.u8(a.looping ? 1 : 0);
    w.f32(a.startTime);
    w.f32(a.timeMs);
    w.u32(o.requestedAnimation);
    w.u8(o.animSwitchA ? 1 : 0);
    w.u8(o.animSwitchB ? 1 : 0);
    w.u32(a.fadeFromAnimation);
    w.f32(a.fadeFromTime);
    w.f32(a.fadeLengthMs);
    w.f32(a.fadeStartTime);
  }
  if (mask & kRepLight) {
    for (float c : o.lightColor) w.f32(c);
    w.f32(o.lightRadius);
  }
  if (mask & kRepCamera) {
    w.f32(o.cameraFovX);
    w.f32(o.cameraFovY);
    w.f32(o.cameraNear);
    w.f32(o.cameraFar);
  }
  if (mask & kRepFiles) {
    w.text(o.name);
    w.text(o.fileName);
    size_t n = o.skins.size() > 255 ? 255 : o.skins.size();
    w.u8(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) w.text(o.skins[i]);
    shadow.name = o.name;
    shadow.fileName = o.fileName;
    for (size_t i = 0; i < o.skins.size(); ++i) shadow.skins.At(i).assign(o.skins[i]);
    shadow.skins.count = o.skins.size();
  }
  if (mask & kRepAttachments) {
    size_t n = o.attachments.size() > 255 ? 255 : o.attachments.size();
    w.u8(static_cast<uint8_t>(n));
    for (size_t i = 0; i < o.attachments.size(); ++i) {
      const ObjectAttachment& a = o.attachments[i];
      if (i < n) {
        w.u16(ChildIndex(a));
        w.text(a.socket);
        w.vec(a.offset);
        w.rot(a.offsetRotation);
      }
      AttachmentShadow& kept = shadow.attachments.At(i);
      kept.child = ChildIndex(a);
      kept.socket.assign(a.socket);
      kept.offset = a.offset;
      kept.rotation = a.offsetRotation;
    }
    shadow.attachments.count = o.attachments.size();
  }
  if (mask & kRepSchedule) {
    w.f32(o.nextUpdate);
    w.u32(o.state);
    w.u8(o.type);
    w.u16(o.containerCode);
  }
}

// Builds, sends and records the update of an object that differs from its shadow (or
// has none yet); false when it turned out to match after all.
[[gnu::noinline]] bool EmitDiffering(KRObject* o, ObjectHandle h, uint16_t index, bool fresh,
                                     std::vector<uint8_t>& scratch, std::vector<ObjRepMessage>* staging) {
  RepState& st = State();
  ObjRepShadow& shadow = st.shadows.ShadowAt(index);
  uint16_t mask = fresh ? uint16_t{kRepAllBlocks} : BuildMask(*o, st.shadows.RunAt(index), shadow);
  if (mask == 0) {
    KeepRun(*o, st.shadows, index);
    return false;
  }
  scratch.clear();
  if (scratch.capacity() < kScratchBytes) scratch.reserve(kScratchBytes);
  RecordWriter w(scratch, UpdateRecordSize(*o, mask));
  WriteHeader(w, kObjRepUpdate, HandleIndex(h), HandleGeneration(h));
  w.u16(mask);
  WriteBlocks(w, *o, shadow, mask);
  w.Finish();
  KeepRun(*o, st.shadows, index);
  if (StatsOn()) {
    st.emittedRecords.fetch_add(1);
    st.emittedBytes.fetch_add(scratch.size());
  }
  ObjRepMessage rec = TakeRecord(scratch.size());
  rec.assign(scratch.begin(), scratch.end());
  if (staging) {
    staging->push_back(std::move(rec));
  } else {
    std::lock_guard<std::mutex> lock(st.queueMutex);
    st.queue.push_back(std::move(rec));
  }
  return true;
}

// `shortcut`: the compare mask when an object matching its kept run may be passed over,
// else null.
[[gnu::always_inline]] inline bool EmitLocked(ShadowTable& shadows, const unsigned char* shortcut, KRObject* o, ObjectHandle h,
                       std::vector<uint8_t>& scratch, std::vector<ObjRepMessage>* staging) {
  bool fresh = false;
  const uint16_t index = shadows.Acquire(h, fresh);
  if (!fresh && shortcut && shadows.Unchanged(index, *o, shortcut)) return false;
  return EmitDiffering(o, h, index, fresh, scratch, staging);
}

const unsigned char* ShortcutMask() {
  return g_shortcut.load(std::memory_order_relaxed) ? Mask().bits : nullptr;
}

thread_local std::vector<ObjRepMessage> t_staging;
thread_local std::vector<uint8_t> t_scratch;

}  // namespace

ObjRepServices& GetObjRepServices() {
  static ObjRepServices services;
  return services;
}

void EnableReplication(ObjectTable& table) { table.SetCreateRemoveHook(&OnObjRepCreateRemove, nullptr); }

void DisableReplication(ObjectTable& table) { table.SetCreateRemoveHook(nullptr, nullptr); }

void PushReplicationRecord(ObjRepMessage record) {
  RepState& st = State();
  if (StatsOn()) {
    st.emittedRecords.fetch_add(1);
    st.emittedBytes.fetch_add(record.size());
  }
  std::lock_guard<std::mutex> lock(st.queueMutex);
  st.queue.push_back(std::move(record));
}

void OnObjRepCreateRemove(KRObject* object, ObjectHandle handle, int created, void*) {
  EmitGuard guard;
  RepState& st = State();
  st.shadows.Erase(handle);
  // Header, type and name with its NUL.
  ObjRepMessage rec = TakeRecord(5 + 1 + (created && object ? object->name.size() + 1 : 1));
  ByteWriter w{rec};
  WriteHeader(w, created ? kObjRepCreate : kObjRepRemove, HandleIndex(handle), HandleGeneration(handle));
  if (created) {
    w.u8(object ? object->type : 0);
    w.text(object ? object->name : std::string());
  }
  PushReplicationRecord(std::move(rec));
  if (created && object) {
    // The passes' scratch record: emission is never nested on a thread (the lock above).
    EmitLocked(st.shadows, ShortcutMask(), object, handle, t_scratch, nullptr);
  }
}

bool EmitObjRepUpdate(KRObject* object, ObjectHandle handle, std::vector<uint8_t>& scratch,
                      std::vector<ObjRepMessage>* staging) {
  if (!object) return false;
  EmitGuard guard;
  return EmitLocked(State().shadows, ShortcutMask(), object, handle, scratch, staging);
}

namespace {

// The walk of a pass over the live objects. The objects are scattered; their runs are
// asked for a few places ahead. The kept runs are read in slot order, which the
// hardware follows by itself.
[[gnu::always_inline]] inline void PassObjects(const ObjectTable& table, ShadowTable& shadows,
                                               const unsigned char* shortcut, std::vector<uint8_t>& scratch,
                                               std::vector<ObjRepMessage>& staging) {
  constexpr size_t kObjectsAhead = 8, kRunsAhead = 4;
  const std::vector<KRObject*>& live = table.LiveList();
  const size_t count = live.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + kObjectsAhead < count && live[i + kObjectsAhead]) {
      const char* at = reinterpret_cast<const char*>(live[i + kObjectsAhead]);
      for (size_t line = 0; line < kRunBytes; line += 64) __builtin_prefetch(at + line);
    }
    if (i + kRunsAhead < count && live[i + kRunsAhead]) shadows.PrefetchRun(live[i + kRunsAhead]->slotIndex);
    KRObject* o = live[i];
    if (!o) continue;
    EmitLocked(shadows, shortcut, o, table.HandleOf(o), scratch, &staging);
  }
}
// The same walk with the compare in 32-byte words, where the processor has them.
[[gnu::target("avx2")]] void PassObjectsWide(const ObjectTable& table, ShadowTable& shadows,
                                             const unsigned char* shortcut, std::vector<uint8_t>& scratch,
                                             std::vector<ObjRepMessage>& staging) {
  PassObjects(table, shadows, shortcut, scratch, staging);
}
void PassObjectsPlain(const ObjectTable& table, ShadowTable& shadows, const unsigned char* shortcut,
                      std::vector<uint8_t>& scratch, std::vector<ObjRepMessage>& staging) {
  PassObjects(table, shadows, shortcut, scratch, staging);
}

}  // namespace

size_t RunObjRepPass(const ObjectTable& table, uint64_t step, double time, bool withMarker) {
  EmitGuard guard;
  RepState& st = State();
  static const bool wide = __builtin_cpu_supports("avx2");
  t_staging.clear();
  (wide ? PassObjectsWide : PassObjectsPlain)(table, st.shadows, ShortcutMask(), t_scratch, t_staging);
  size_t produced = t_staging.size();
  if (produced) {
    std::lock_guard<std::mutex> lock(st.queueMutex);
    if (st.queue.capacity() < st.queue.size() + produced + 1)
      st.queue.reserve(std::max(st.queue.size() + produced + 1, 2 * st.queue.capacity()));
    for (ObjRepMessage& m : t_staging) st.queue.push_back(std::move(m));
    if (withMarker && step != 0) {
      ObjRepMessage marker = TakeRecordLocked(st, 5 + 16);  // header, step, time
      ByteWriter w{marker};
      WriteHeader(w, kObjRepStepMarker, 0, 0);
      w.u64(step);
      uint64_t bits;
      std::memcpy(&bits, &time, 8);
      w.u64(bits);
      st.queue.push_back(std::move(marker));
    }
  }
  t_staging.clear();
  if (StatsOn()) {
    uint32_t passes = st.passes.fetch_add(1) + 1;
    if (passes % 300 == 0) {
      LogMessage(0, "[repstats] %llu msgs, %llu bytes over %u passes",
                 static_cast<unsigned long long>(st.emittedRecords.exchange(0)),
                 static_cast<unsigned long long>(st.emittedBytes.exchange(0)), passes);
    }
  }
  return produced;
}

uint64_t TouchReplicationLines(const ObjectTable& table, int reach) {
  EmitGuard guard;
  const ShadowTable& shadows = State().shadows;
  constexpr size_t kObjectsAhead = 8, kRunsAhead = 4;
  const std::vector<KRObject*>& live = table.LiveList();
  const size_t count = live.size();
  uint64_t sum = 0;
  auto lines = [&sum](const unsigned char* at) {
    for (size_t i = 0; i < kRunBytes; i += 64) sum += at[i];
  };
  for (size_t i = 0; i < count; ++i) {
    if (i + kObjectsAhead < count && live[i + kObjectsAhead]) {
      const char* at = reinterpret_cast<const char*>(live[i + kObjectsAhead]);
      for (size_t line = 0; line < kRunBytes; line += 64) __builtin_prefetch(at + line);
    }
    if (reach >= 2 && i + kRunsAhead < count && live[i + kRunsAhead])
      shadows.PrefetchRun(live[i + kRunsAhead]->slotIndex);
    const KRObject* o = live[i];
    if (!o) continue;
    const ObjectHandle h = table.HandleOf(o);
    sum += h + o->flags;
    if (reach >= 1) lines(RunOf(*o));
    if (reach >= 2) {
      const int index = shadows.Find(h);
      if (index >= 0) lines(shadows.RunAt(uint16_t(index)));
    }
  }
  return sum;
}

size_t ReplicationComparedBytes() { return kRunBytes; }

size_t ReplicateFull(const ObjectTable& table) { return RunObjRepPass(table, 0, 0, false); }

size_t ReplicateDelta(const ObjectTable& table, uint64_t step, double time) {
  return RunObjRepPass(table, step, time, true);
}

void QueueSpecialEffectRecord(ObjectHandle handle, const void* bytes, size_t length) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  if (SfxTraceOn()) {
    std::fprintf(stderr, "[sfxrep] queue id=%u gen=%u len=%zu firstbyte=%u\n", HandleIndex(handle),
                 HandleGeneration(handle), length, (b && length) ? b[0] : 0u);
  }
  ObjRepMessage rec = TakeRecord(5 + 4 + (b ? length : 0));
  ByteWriter w{rec};
  WriteHeader(w, kObjRepEffect, HandleIndex(handle), HandleGeneration(handle));
  w.u32(static_cast<uint32_t>(length));
  if (b && length) w.bytes(b, length);
  PushReplicationRecord(std::move(rec));
}

void QueueClientShellMessage(uint32_t messageId, const void* bytes, size_t length) {
  ObjRepMessage rec = TakeRecord(5 + 4 + (bytes ? length : 0));
  ByteWriter w{rec};
  WriteHeader(w, kObjRepClientShell, static_cast<uint16_t>(messageId & 0xFF), 0);
  w.u32(static_cast<uint32_t>(length));
  if (bytes && length) w.bytes(bytes, length);
  PushReplicationRecord(std::move(rec));
}

void QueuePlayerIdRecord(ObjectHandle handle) {
  ObjRepMessage rec = TakeRecord(5);
  ByteWriter w{rec};
  WriteHeader(w, kObjRepPlayerId, HandleIndex(handle), HandleGeneration(handle));
  PushReplicationRecord(std::move(rec));
}

void QueueClientListFlag(ObjectHandle handle, bool on) {
  ObjRepMessage rec = TakeRecord(6);
  ByteWriter w{rec};
  WriteHeader(w, kObjRepClientList, HandleIndex(handle), HandleGeneration(handle));
  w.u8(on ? 1 : 0);
  PushReplicationRecord(std::move(rec));
}

size_t GetReplicationQueueLength() {
  std::lock_guard<std::mutex> lock(State().queueMutex);
  return State().queue.size();
}

void MarkObjectTeleported(ObjectHandle handle) {
  if (KRObject* o = LookupObject(handle)) {
    ++o->teleportSerial;
    NotePlaceWrite();
  }
}

void CarryRiders(ObjectTable& table, KRObject& w, const KRVector& d) {
  if (w.type != OT_WORLDMODEL || !(w.flags & FLAG_SOLID)) return;
  float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  if (d2 == 0 || !(d2 < 16384.0f)) return;
  RepState& st = State();
  ++st.riderScans;
  std::vector<KRObject*> candidates;
  for (KRObject* r : table.LiveList()) {
    if (!r || r == &w || r->type != OT_MODEL) continue;
    if (!(r->userFlags & 0x1000u) && !(r->flags & FLAG_GRAVITY)) continue;
    if (std::fabs(r->position.x - w.position.x) > w.dims.x + r->dims.x + 16) continue;
    if (std::fabs(r->position.z - w.position.z) > w.dims.z + r->dims.z + 16) continue;
    if (r->position.y < w.position.y - w.dims.y - 8 || r->position.y > w.position.y + w.dims.y + r->dims.y + 16)
      continue;
    candidates.push_back(r);
  }
  st.riderCandidates += candidates.size();
  const ObjRepServices& svc = GetObjRepServices();
  if (candidates.empty() || !svc.traceSegment || !svc.moveObject) return;
  ++st.riderEnvs;
  // The platform's position was written directly above; the collision layer must see
  // it before the riders are traced and moved against it.
  if (svc.bumpCollisionGeneration) svc.bumpCollisionGeneration();
  ObjectHandle wh = table.HandleOf(&w);
  for (KRObject* r : candidates) {
    float drop = (r->dims.y > 0.5f ? r->dims.y : 53.0f) + 4.0f;
    KRVector to = r->position;
    to.y -= drop;
    ObjectHandle hit = 0;
    if (svc.traceSegment(r, r->position, to, &hit) && hit == wh) {
      KRVector target{r->position.x + d.x, r->position.y + d.y, r->position.z + d.z};
      svc.moveObject(r, target);
      ++st.ridersCarried;
    }
  }
}

namespace {

void SnapshotPreviousTransforms(ObjectTable& table) {
  for (KRObject* o : table.LiveList()) {
    if (!o) continue;
    float dx = o->position.x - o->previousPosition.x, dy = o->position.y - o->previousPosition.y,
          dz = o->position.z - o->previousPosition.z;
    if (dx * dx + dy * dy + dz * dz > 1e-6f) o->motionStep = KRVector{dx, dy, dz};
    o->previousPosition = o->position;
    o->previousRotation = o->rotation;
    o->hasPrevious = 1;
  }
}

void ApplyUpdate(ObjectTable& table, drev::assets::ByteReader& r, uint16_t index, uint16_t generation) {
  ObjectHandle h = MakeObjectHandle(index, generation);
  KRObject* o = table.Lookup(h);
  uint16_t mask = r.u16();
  RepState& st = State();
  if (!o && !st.unknownUpdateLogged.exchange(true)) {
    LogMessage(2, "ObjRep: update for unknown peer id=%u gen=%u — create message missing?", index, generation);
  }
  ObjectHandle playerHandle = GetEngineWorlds().clientPlayerObject;
  KRObject* player = playerHandle ? table.Lookup(playerHandle) : nullptr;
  bool isPlayer = o && o == player;
  bool transformApplied = false;
  if (mask & kRepTransform) {
    KRVector p = ReadVector(r);
    KRRotation q = ReadRotation(r);
    uint32_t serial = r.u32();
    if (o) {
      float dx = p.x - o->position.x, dy = p.y - o->position.y, dz = p.z - o->position.z;
      bool apply = !isPlayer || dx * dx + dy * dy + dz * dz >= 16384.0f;
      if (apply) {
        transformApplied = true;
        KRVector old = o->position;
        o->position = p;
        NotePlaceWrite();
        o->rotation = q;
        if (serial != o->teleportSerial) {
          o->teleportSerial = serial;
          o->previousPosition = p;
          o->previousRotation = q;
          o->motionStep = KRVector{};
        }
        CarryRiders(table, *o, KRVector{p.x - old.x, p.y - old.y, p.z - old.z});
      }
    }
  }
  if (mask & kRepSize) {
    KRVector scale = ReadVector(r);
    KRVector dims = ReadVector(r);
    if (o && (!isPlayer || transformApplied)) {
      o->scale = scale;
      o->dims = dims;
      NotePlaceWrite();
    }
  }
  if (mask & kRepFlags) {
    uint32_t flags = r.u32(), flags2 = r.u32(), user = r.u32();
    if (o) {
      o->flags = (flags & ~0x10u) | (o->flags & 0x10u);
      o->flags2 = flags2;
      o->userFlags = user;
    }
  }
  if (mask & kRepColour) {
    float c[4];
    for (float& v : c) v = r.f32();
    uint8_t blend = r.u8();
    uint32_t clientFlags = r.u32();
    if (o) {
      std::memcpy(o->color, c, sizeof c);
      o->blendMode = blend;
      o->clientFlags = clientFlags;
    }
  }
  if (mask & kRepAnimation) {
    uint32_t anim = r.u32();
    uint8_t playing = r.u8(), looping = r.u8();
    float start = r.f32(), timeMs = r.f32();
    uint32_t requested = r.u32();
    uint8_t swA = r.u8(), swB = r.u8();
    uint32_t fadeFrom = r.u32();
    float fadeFromTime = r.f32(), fadeLength = r.f32(), fadeStart = r.f32();
    if (o) {
      MainAnimState& a = o->mainAnim;
      if (anim != a.animation || !(start == a.startTime)) {
        a.timeMs = timeMs;
        ++a.restartCounter;
      }
      a.animation = anim;
      a.playing = playing;
      a.looping = looping;
      a.startTime = start;
      o->requestedAnimation = requested;
      o->animSwitchA = swA;
      o->animSwitchB = swB;
      if (!(fadeStart == a.fadeStartTime) || !(fadeLength == a.fadeLengthMs)) ++a.restartCounter;
      a.fadeFromAnimation = fadeFrom;
      a.fadeFromTime = fadeFromTime;
      a.fadeLengthMs = fadeLength;
      a.fadeStartTime = fadeStart;
    }
  }
  if (mask & kRepLight) {
    float c[3];
    for (float& v : c) v = r.f32();
    float radius = r.f32();
    if (o) {
      std::memcpy(o->lightColor, c, sizeof c);
      o->lightRadius = radius;
    }
  }
  if (mask & kRepCamera) {
    float v[4];
    for (float& x : v) x = r.f32();
    if (o) {
      o->cameraFovX = v[0];
      o->cameraFovY = v[1];
      o->cameraNear = v[2];
      o->cameraFar = v[3];
    }
  }
  if (mask & kRepFiles) {
    std::string name = ReadText(r), file = ReadText(r);
    uint8_t n = r.u8();
    std::vector<std::string> skins;
    for (uint8_t i = 0; i < n && r.ok(); ++i) skins.push_back(ReadText(r));
    if (o) {
      if (file != o->fileName) {
        o->model = nullptr;
        o->modelBound = 0;
        ++o->fileChanges;
        if (GetObjRepServices().queueRenderReset) GetObjRepServices().queueRenderReset(h);
      }
      o->name = std::move(name);
      o->fileName = std::move(file);
      o->skins = std::move(skins);
    }
  }
  if (mask & kRepAttachments) {
    uint8_t n = r.u8();
    if (o) o->attachments.clear();
    for (uint8_t i = 0; i < n && r.ok(); ++i) {
      uint16_t child = r.u16();
      std::string socket = ReadText(r);
      KRVector offset = ReadVector(r);
      KRRotation rot = ReadRotation(r);
      if (!o || !r.ok()) continue;
      KRObject* c = table.Lookup(table.HandleAtIndex(child));
      if (c) o->attachments.push_back(ObjectAttachment{c, std::move(socket), offset, rot});
    }
  }
  if (mask & kRepSchedule) {
    float next = r.f32();
    uint32_t state = r.u32();
    uint8_t type = r.u8();
    uint16_t container = r.u16();
    if (o) {
      o->nextUpdate = next;
      o->state = state;
      o->type = type;
      o->containerCode = container;
    }
  }
}

struct PendingDelivery {
  uint8_t type;
  uint16_t index;
  uint16_t generation;
  const uint8_t* bytes;
  size_t length;
};

}  // namespace

void ApplyObjRepMessages(ObjectTable& table, ObjRepSink* sink, ObjRepMarkers* markers) {
  if (markers) *markers = ObjRepMarkers{};
  auto started = std::chrono::steady_clock::now();
  RepState& st = State();
  std::vector<ObjRepMessage> taken;
  {
    std::lock_guard<std::mutex> lock(st.queueMutex);
    if (st.queue.empty()) return;
    taken.swap(st.queue);
    st.queue.swap(st.spareQueue);  // the server goes on in the storage of the last drain's list
  }
  SnapshotPreviousTransforms(table);
  ObjRepMarkers result;
  // Kept per thread with their storage; a drain entered from a delivery gets lists of its own.
  thread_local std::vector<PendingDelivery> kept_pending;
  thread_local std::vector<ObjectHandle> kept_removed;
  std::vector<PendingDelivery> pending = std::move(kept_pending);
  std::vector<ObjectHandle> removed = std::move(kept_removed);
  pending.clear();
  removed.clear();
  for (const ObjRepMessage& rec : taken) {
    drev::assets::ByteReader r(rec.data(), rec.size());
    uint8_t type = r.u8();
    uint16_t index = r.u16();
    uint16_t generation = r.u16();
    ObjectHandle h = MakeObjectHandle(index, generation);
    switch (type) {
      case kObjRepCreate: {
        uint8_t objectType = r.u8();
        std::string name = ReadText(r);
        if (!table.AllocateAt(index, generation, objectType, name.c_str()) && !st.createFailLogged.exchange(true)) {
          LogMessage(2, "ObjRep: create failed for id=%u gen=%u ('%s') — slot occupied?", index, generation,
                     name.c_str());
        }
        break;
      }
      case kObjRepRemove:
        if (table.Lookup(h)) {
          table.Remove(h);
          table.FlushRemovals();
        }
        removed.push_back(h);
        break;
      case kObjRepPlayerId:
        GetEngineWorlds().clientPlayerObject = index ? h : 0;
        break;
      case kObjRepClientList: {
        uint8_t on = r.u8();
        auto& list = st.clientList;
        if (on) {
          bool present = false;
          for (ObjectHandle x : list) present = present || x == h;
          if (!present) list.push_back(h);
        } else {
          std::erase(list, h);
        }
        break;
      }
      case kObjRepEffect:
      case kObjRepClientShell: {
        uint32_t length = r.u32();
        std::span<const uint8_t> body = r.view(length);
        if (!r.ok()) break;  // a short record delivers nothing
        pending.push_back({type, index, generation, body.data(), body.size()});
        break;
      }
      case kObjRepStepMarker: {
        uint64_t step = r.u64();
        uint64_t bits = r.u64();
        ++result.count;
        result.step = step;
        std::memcpy(&result.time, &bits, 8);
        break;
      }
      default:
        ApplyUpdate(table, r, index, generation);
        break;
    }
  }
  for (const PendingDelivery& p : pending) {
    ObjectHandle h = MakeObjectHandle(p.index, p.generation);
    if (p.type == kObjRepClientShell) {
      if (sink) sink->DeliverMessage(p.index, p.bytes, p.length);
      continue;
    }
    bool deliver = sink && (p.index == 0 || table.Lookup(h));
    if (SfxTraceOn()) {
      std::fprintf(stderr, "[sfxrep] drain id=%u gen=%u len=%zu firstbyte=%u -> %s\n", p.index, p.generation,
                   p.length, p.length ? p.bytes[0] : 0u, deliver ? "deliver" : "DROP");
    }
    if (deliver) sink->DeliverSpecialEffectMessage(h, p.bytes, p.length);
  }
  if (sink) {
    for (ObjectHandle h : removed) sink->NotifyObjectRemoved(h);
  }
  if (markers) *markers = result;
  if (GetObjRepServices().bumpCollisionGeneration) GetObjRepServices().bumpCollisionGeneration();
  if (StatsOn()) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    ++st.drains;
    st.drainRecords += taken.size();
    st.drainWallTotal += ms;
    if (ms > st.drainWallMax) st.drainWallMax = ms;
    if (st.drains % 300 == 0) {
      LogMessage(0,
                 "[repstats-drain] %u drains, %llu msgs, carry scans=%llu cand=%llu env=%llu riders=%llu, "
                 "wall-ms avg=%.3f max=%.2f",
                 st.drains, static_cast<unsigned long long>(st.drainRecords),
                 static_cast<unsigned long long>(st.riderScans), static_cast<unsigned long long>(st.riderCandidates),
                 static_cast<unsigned long long>(st.riderEnvs), static_cast<unsigned long long>(st.ridersCarried),
                 st.drainWallTotal / 300.0, st.drainWallMax);
      st.drainRecords = st.riderScans = st.riderCandidates = st.riderEnvs = st.ridersCarried = 0;
      st.drainWallTotal = st.drainWallMax = 0;
    }
  }
  // The deliveries have read the records' bytes: the client is done with them, and the
  // emptied list is the storage of a later one.
  ReleaseRecords(taken);
  {
    std::lock_guard<std::mutex> lock(st.queueMutex);
    if (st.spareQueue.capacity() < taken.capacity()) st.spareQueue.swap(taken);
  }
  kept_pending = std::move(pending);
  kept_removed = std::move(removed);
}

void QueueClientWriteBack(const KRObject& o, ObjectHandle handle) {
  ObjRepMessage rec = TakeRecord(5 + 4 * 13);
  ByteWriter w{rec};
  WriteHeader(w, 1, HandleIndex(handle), HandleGeneration(handle));
  w.vec(o.position);
  w.rot(o.rotation);
  w.vec(o.velocity);
  w.vec(o.dims);
  std::lock_guard<std::mutex> lock(State().writeBackMutex);
  State().writeBacks.push_back(std::move(rec));
}

size_t GetPendingWriteBackCount() {
  std::lock_guard<std::mutex> lock(State().writeBackMutex);
  return State().writeBacks.size();
}

void ApplyClientWriteBacks(ObjectTable& serverTable) {
  RepState& st = State();
  std::vector<ObjRepMessage> taken;
  {
    std::lock_guard<std::mutex> lock(st.writeBackMutex);
    taken.swap(st.writeBacks);
    st.writeBacks.swap(st.spareWriteBacks);
  }
  for (const ObjRepMessage& rec : taken) {
    drev::assets::ByteReader r(rec.data(), rec.size());
    uint8_t type = r.u8();
    uint16_t index = r.u16();
    uint16_t generation = r.u16();
    KRVector pos = ReadVector(r);
    KRRotation rot = ReadRotation(r);
    KRVector vel = ReadVector(r);
    KRVector dims = ReadVector(r);
    if (type != 1 || !r.ok()) continue;
    KRObject* o = serverTable.Lookup(MakeObjectHandle(index, generation));
    if (!o) continue;
    o->position = pos;
    o->rotation = rot;
    o->velocity = vel;
    o->dims = dims;
    NotePlaceWrite();
  }
  // The records go back to the pool; the emptied list is the next one's storage.
  ReleaseRecords(taken);
  std::lock_guard<std::mutex> lock(st.writeBackMutex);
  if (st.spareWriteBacks.capacity() < taken.capacity()) st.spareWriteBacks.swap(taken);
}

ObjectHandle FirstLiveClientListObject(const ObjectTable& table) {
  for (ObjectHandle h : State().clientList) {
    if (table.Lookup(h)) return h;
  }
  return 0;
}

void ResetReplicationQueues() {
  RepState& st = State();
  {
    std::lock_guard<std::mutex> lock(st.queueMutex);
    st.queue.clear();
  }
  {
    std::lock_guard<std::mutex> lock(st.writeBackMutex);
    st.writeBacks.clear();
  }
  ClientMessageQueue::Instance().Clear();
  st.clientList.clear();
  std::lock_guard<std::mutex> lock(st.emitMutex);
  st.shadows.Clear();
}

void MakeReplicationRoom(size_t slots, size_t shadows, size_t records, size_t largeRecords) {
  RepState& st = State();
  {
    std::lock_guard<std::mutex> lock(st.queueMutex);
    st.pool.reserve(kPoolRecords);
    st.largePool.reserve(kLargePoolRecords);
    while (st.pool.size() < std::min(records, kPoolRecords)) {
      st.pool.emplace_back();
      st.pool.back().reserve(kNewRecordBytes);
    }
    while (st.largePool.size() < std::min(largeRecords, kLargePoolRecords)) {
      st.largePool.emplace_back();
      st.largePool.back().reserve(kLargeRecordBytes);
    }
    st.queue.reserve(records);
    st.spareQueue.reserve(records);
  }
  {
    std::lock_guard<std::mutex> lock(st.writeBackMutex);
    st.writeBacks.reserve(64);
    st.spareWriteBacks.reserve(64);
  }
  std::lock_guard<std::mutex> lock(st.emitMutex);
  st.shadows.MakeRoom(slots, shadows);
}

size_t SpareShadowTextRecords() {
  std::lock_guard<std::mutex> lock(State().emitMutex);
  return State().shadows.SpareTextRecords();
}

size_t GetShadowCount() {
  std::lock_guard<std::mutex> lock(State().emitMutex);
  return State().shadows.Count();
}

bool ConcurrentEmitWarned() { return State().warned.load(); }

std::vector<ObjRepMessage> TakeReplicationRecords() {
  std::vector<ObjRepMessage> taken;
  std::lock_guard<std::mutex> lock(State().queueMutex);
  taken.swap(State().queue);
  return taken;
}

void SetReplicationShortcut(bool on) { g_shortcut.store(on, std::memory_order_relaxed); }

}  // namespace drev::compat
