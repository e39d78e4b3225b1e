#include "engine/server/hstring.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "app/base/log.h"

struct HStringRecord {
  uint32_t tag;
  std::string text;
  int32_t references;  // guarded by the registry mutex
  uint64_t freedAt;    // the registry's free count when it was last freed
};

namespace drev::compat {
namespace {

constexpr uint32_t kLiveTag = 0x48535452;
constexpr uint32_t kMaxWarnings = 16;

// Freed records wait before they are used again (with their text's storage and their set
// node), so making and freeing strings in steady play allocates nothing; a stale handle
// stays refused until at least kMinAge later frees have passed, longer than the allocator's
// own reuse of a freed block would keep it. Records with room for no more than the usual
// short texts wait apart from those grown for longer ones, so a short text never takes the
// storage a long one will want again.
constexpr size_t kSpareRing = 256;
constexpr size_t kMinAge = 64;
constexpr size_t kShortRoom = 64;     // what a new record has room for
constexpr size_t kLongestKept = 1024;  // a record grown beyond this gives its storage up
// Records made at the start: short ones, long ones with room for an AI's reaction with its
// return command (about 150-300 characters), and a few with the most room kept, for the
// longest commands (a reaction returning to a walk of many nodes, nested returns), which
// would otherwise each make a record until kMinAge frees had passed.
constexpr size_t kFirstShort = 2 * kMinAge, kFirstLong = kMinAge, kFirstLongRoom = 6 * kShortRoom;
constexpr size_t kFirstLongest = kMinAge / 2;
// The long records wait by room, a ring for each kShortRoom of it: class c holds the rooms
// (c * kShortRoom, (c + 1) * kShortRoom], so a text finds the least room that holds it by
// looking at the fronts of a few rings rather than at every record waiting. New records'
// rooms are whole multiples of kShortRoom, one room to a class; where the library rounds a
// reservation up, the rooms of a class differ by less than kShortRoom.
constexpr size_t kLongClasses = kLongestKept / kShortRoom;  // classes 1 .. kLongClasses - 1

size_t LongClassOf(size_t room) { return std::min((room - 1) / kShortRoom, kLongClasses - 1); }

// The freed records of one kind, oldest first.
struct SpareRing {
  HStringRecord* at[kSpareRing] = {};
  size_t first = 0, count = 0;
  HStringRecord*& operator[](size_t k) { return at[(first + k) % kSpareRing]; }
  // The k-th record has waited at least kMinAge frees.
  bool Ready(size_t k, uint64_t frees) { return k < count && frees - (*this)[k]->freedAt >= kMinAge; }
  // Of the records old enough, the oldest with room for `length`.
  HStringRecord* TakeFitting(size_t length, uint64_t frees) {
    for (size_t k = 0; Ready(k, frees); ++k) {
      if ((*this)[k]->text.capacity() < length) continue;
      std::swap((*this)[k], (*this)[0]);  // the one passed over is older still: the order holds
      return TakeFirst();
    }
    return nullptr;
  }
  HStringRecord* TakeFirst() {
    HStringRecord* r = at[first];
    first = (first + 1) % kSpareRing;
    --count;
    return r;
  }
  // Adds as the oldest, usable at once; a full ring lets its youngest go (returned, for
  // deleting).
  HStringRecord* AddOldest(HStringRecord* r) {
    HStringRecord* dropped = nullptr;
    if (count == kSpareRing) {
      dropped = (*this)[count - 1];
      --count;
    }
    first = (first + kSpareRing - 1) % kSpareRing;
    at[first] = r;
    ++count;
    return dropped;
  }
  // The records old enough to be used again.
  size_t ReadyCount(uint64_t frees) {
    size_t k = 0;
    while (Ready(k, frees)) ++k;
    return k;
  }
  // Adds at the end; a full ring lets its oldest go (returned, for deleting).
  HStringRecord* Add(HStringRecord* r) {
    HStringRecord* dropped = count == kSpareRing ? TakeFirst() : nullptr;
    (*this)[count] = r;
    ++count;
    return dropped;
  }
};

// The long records, kSpareRing of them at most, in their rooms' rings (class 0, the short
// rooms, stays empty).
struct LongRecords {
  SpareRing byClass[kLongClasses];
  size_t count = 0;
  // The least room of at least `length` among the records old enough; null when none has.
  HStringRecord* TakeLeastRoom(size_t length, uint64_t frees) {
    if (length > kLongestKept) return nullptr;  // no record that long waits
    for (size_t c = length <= kShortRoom ? 1 : LongClassOf(length); c < kLongClasses; ++c) {
      if (HStringRecord* r = byClass[c].TakeFitting(length, frees)) {
        --count;
        return r;
      }
    }
    return nullptr;
  }
  // Adds a freed record; when kSpareRing wait already, the oldest goes (returned, for deleting).
  HStringRecord* Add(HStringRecord* r) {
    HStringRecord* dropped = nullptr;
    if (count == kSpareRing) {
      SpareRing* oldest = nullptr;
      for (SpareRing& ring : byClass) {
        if (ring.count && (!oldest || ring[0]->freedAt < (*oldest)[0]->freedAt)) oldest = &ring;
      }
      dropped = oldest->TakeFirst();
      --count;
    }
    byClass[LongClassOf(r->text.capacity())].Add(r);
    ++count;
    return dropped;
  }
};

struct Registry {
  using LiveSet = std::unordered_set<const HStringRecord*>;
  std::mutex mutex;
  LiveSet live;
  SpareRing shortRecords;
  LongRecords longRecords;
  uint64_t frees = kMinAge;
  std::vector<LiveSet::node_type> spareNodes;
  // The rings start with records enough for the texts of the first minutes of play, which
  // would otherwise each make a record until kMinAge frees have passed (about 80 KB).
  Registry() {
    spareNodes.reserve(2 * kSpareRing);
    for (size_t i = 0; i < kFirstShort; ++i) shortRecords.Add(MadeRecord(kShortRoom));
    for (size_t i = 0; i < kFirstLong; ++i) longRecords.Add(MadeRecord(kFirstLongRoom));
    for (size_t i = 0; i < kFirstLongest; ++i) longRecords.Add(MadeRecord(kLongestKept));
  }
  static HStringRecord* MadeRecord(size_t room) {
    auto* r = new HStringRecord{0, {}, 0, 0};
    r->text.reserve(room);
    return r;
  }

  // Makes new records, usable at once, until `ring` holds n old enough (at most a ring's).
  // The new ones wait as the oldest; a full ring lets its youngest go. Returns the records
  // to delete.
  template <class Drop>
  void MakeReady(SpareRing& ring, size_t n, size_t room, Drop drop) {
    for (size_t ready = ring.ReadyCount(frees); ready < std::min(n, kSpareRing); ++ready) {
      HStringRecord* r = MadeRecord(room);
      r->freedAt = 0;
      if (HStringRecord* dropped = ring.AddOldest(r)) drop(dropped);
    }
  }

  // A freed record old enough to be used again with room for the text (of the long ones,
  // the one with the least room: the roomier ones stay for the longer texts); null when
  // none has, and a new record joins the ones in use. So the records waiting grow in number
  // and room until one fits each text that comes, rather than one being grown again and
  // again for texts that take turns.
  HStringRecord* TakeSpare(size_t length) {
    if (length < kShortRoom && shortRecords.Ready(0, frees)) return shortRecords.TakeFirst();
    return longRecords.TakeLeastRoom(length, frees);
  }
};

Registry& Reg() {
  static Registry* r = new Registry();  // outlives every static destructor that frees strings
  return *r;
}

std::atomic<uint32_t> g_rejections{0};

void Reject(const char* operation, const void* handle) {
  if (g_rejections.fetch_add(1) < kMaxWarnings) {
    LogMessage(1, "[F1325r2] %s: stale/invalid HSTRING %p ignored (double free or use-after-free)", operation,
               handle);
  }
}

}  // namespace

HSTRING StringCreate(const char* text) {
  Registry& r = Reg();
  const char* value = text ? text : "";
  const size_t length = std::strlen(value);
  std::lock_guard<std::mutex> lock(r.mutex);
  HStringRecord* rec = r.TakeSpare(length);
  if (!rec) {
    // Room rounded up, so texts of nearly the same length (numbers in them) share records.
    rec = Registry::MadeRecord(length < kShortRoom ? kShortRoom : (length / kShortRoom + 1) * kShortRoom);
  }
  rec->tag = kLiveTag;
  rec->references = 1;
  rec->text.assign(value, length);
  if (!r.spareNodes.empty()) {
    Registry::LiveSet::node_type node = std::move(r.spareNodes.back());
    r.spareNodes.pop_back();
    node.value() = rec;
    r.live.insert(std::move(node));
  } else {
    r.live.insert(rec);
  }
  return rec;
}

HSTRING StringCopy(HSTRING handle) {
  if (!handle) return nullptr;
  Registry& r = Reg();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.live.count(handle)) {
      ++handle->references;
      return handle;
    }
  }
  Reject("StringCopy", handle);
  return nullptr;
}

void StringFree(HSTRING handle) {
  if (!handle) return;
  Registry& r = Reg();
  bool live = false;
  HStringRecord* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.live.count(handle)) {
      live = true;
      int32_t before = handle->references--;
      if (before == 1) {
        handle->tag = 0;
        Registry::LiveSet::node_type node = r.live.extract(handle);
        if (r.spareNodes.size() < 2 * kSpareRing) r.spareNodes.push_back(std::move(node));
        HStringRecord* rec = const_cast<HStringRecord*>(handle);
        rec->freedAt = ++r.frees;
        if (rec->text.capacity() > kLongestKept) {  // a long text's storage is not kept
          std::string().swap(rec->text);
          rec->text.reserve(kShortRoom);
        }
        doomed = rec->text.capacity() > kShortRoom ? r.longRecords.Add(rec) : r.shortRecords.Add(rec);
      } else if (before <= 0) {
        handle->references = 0;
      }
    }
  }
  if (!live) {
    Reject("StringFree", handle);  // the address only; nothing behind it is read
    return;
  }
  delete doomed;
}

const char* StringGetData(HSTRING handle) {
  if (!handle) return "";
  Registry& r = Reg();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.live.count(handle)) return handle->text.c_str();
  }
  Reject("StringGetData", handle);
  return "";
}

void MakeStringRoom() {
  Registry& r = Reg();
  std::vector<HStringRecord*> doomed;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto drop = [&](HStringRecord* d) { doomed.push_back(d); };
    r.MakeReady(r.shortRecords, kFirstShort, kShortRoom, drop);
    // The long ones by their classes' rings; the count of long records waiting stays within
    // the bound, the youngest of the others going first.
    auto makeLong = [&](size_t n, size_t room) {
      SpareRing& ring = r.longRecords.byClass[LongClassOf(room)];
      const size_t before = ring.count;
      r.MakeReady(ring, n, room, drop);
      r.longRecords.count += ring.count - before;
      while (r.longRecords.count > kSpareRing) {
        SpareRing* youngest = nullptr;
        for (SpareRing& other : r.longRecords.byClass) {
          if (&other != &ring && other.count &&
              (!youngest || other[other.count - 1]->freedAt > (*youngest)[youngest->count - 1]->freedAt))
            youngest = &other;
        }
        if (!youngest) break;
        doomed.push_back((*youngest)[youngest->count - 1]);
        --youngest->count;
        --r.longRecords.count;
      }
    };
    makeLong(kFirstLong, kFirstLongRoom);
    makeLong(kFirstLongest, kLongestKept);
    // And the live set's nodes and buckets for as many handles (the nodes made in a set of
    // their own, with stand-in entries never read).
    constexpr size_t kRoomHandles = kFirstShort + kFirstLong + kFirstLongest;
    r.live.reserve(r.live.size() + kRoomHandles);
    if (r.spareNodes.size() < kRoomHandles) {
      Registry::LiveSet maker;
      for (size_t i = r.spareNodes.size(); i < kRoomHandles; ++i)
        maker.insert(reinterpret_cast<const HStringRecord*>(alignof(HStringRecord) * (i + 1)));
      while (!maker.empty()) r.spareNodes.push_back(maker.extract(maker.begin()));
    }
  }
  for (HStringRecord* d : doomed) delete d;
}

size_t LiveStringCount() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.live.size();
}

void ResetStringWarningsForTest() { g_rejections = 0; }

size_t StringRoomForTest(HSTRING handle) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.live.count(handle) ? handle->text.capacity() : 0;
}

}  // namespace drev::compat
