#include "engine/world/candidate_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "engine/world/collision_env.h"

namespace drev::compat {

namespace {

constexpr float kCellSize = 128;
constexpr float kMargin = 32;        // covers small moves between rebuilds
constexpr int kMaxCellsPerAxis = 32;  // larger boxes go to the always-returned list
constexpr uint32_t kNoEntry = ~0u;
constexpr int kQueryCellsAhead = 16;  // a query over this many cells or fewer fetches them all first

std::atomic<uint64_t> g_indexEpoch{0};

struct Entry {
  KRObject* object = nullptr;
  uint16_t slot = 0;  // the object's slot when indexed (the object may be gone by the next rebuild)
  uint32_t order = 0;
  int32_t cx0 = 0, cz0 = 0, cx1 = 0, cz1 = 0;
  bool big = false;
  float x0 = 0, x1 = 0, z0 = 0, z1 = 0;  // the box across the ground when indexed or last moved
};

// What a cell holds of an entry: enough to answer a query without visiting the entry
// or its object. The box across the ground is kept as (x0, -x1, z0, -z1), so that
// "comes within the region" is four comparisons the same way round.
// Lists keep their items by entry, and entries are numbered in live order.
struct CellItem {
  float box[4];
  uint32_t id;
};

// Storage for cells' lists past their slot, made as the index first holds a level's objects
// (a crowd moving into a cell in play then takes it rather than allocating).
thread_local std::vector<std::vector<CellItem>> t_spareSpills;
thread_local size_t t_spillRoomFor = 0;  // the most entries the spares were made for
constexpr size_t kSpillRoom = 16;

// A cell's items: in its table slot while they are few (a query then reads the slot
// alone, not the slot and then a list elsewhere), all in a list of their own beyond
// that. Most cells of a crowd hold a few objects.
class CellList {
 public:
  static constexpr uint32_t kInline = 4;
  const CellItem* begin() const { return count_ <= kInline ? inline_ : spill_.data(); }
  const CellItem* end() const { return begin() + count_; }
  CellItem* begin() { return count_ <= kInline ? inline_ : spill_.data(); }
  CellItem* end() { return begin() + count_; }
  const CellItem* data() const { return begin(); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() {
    count_ = 0;
    spill_.clear();  // keeps its storage
  }
  void push_back(const CellItem& item) { insert(end(), item); }
  void insert(const CellItem* at, const CellItem& item) {
    const size_t i = static_cast<size_t>(at - begin());
    if (count_ < kInline) {
      std::copy_backward(inline_ + i, inline_ + count_, inline_ + count_ + 1);
      inline_[i] = item;
    } else {
      if (count_ == kInline) {
        if (spill_.capacity() <= kInline && !t_spareSpills.empty()) {
          spill_.swap(t_spareSpills.back());
          t_spareSpills.pop_back();
        }
        spill_.assign(inline_, inline_ + kInline);
      }
      spill_.insert(spill_.begin() + static_cast<ptrdiff_t>(i), item);
    }
    ++count_;
  }
  void erase(const CellItem* at) {
    const size_t i = static_cast<size_t>(at - begin());
    if (count_ <= kInline) {
      std::copy(inline_ + i + 1, inline_ + count_, inline_ + i);
    } else {
      spill_.erase(spill_.begin() + static_cast<ptrdiff_t>(i));
      if (count_ - 1 == kInline) {
        std::copy(spill_.begin(), spill_.end(), inline_);
        spill_.clear();
      }
    }
    --count_;
  }

 private:
  uint32_t count_ = 0;
  CellItem inline_[kInline];
  std::vector<CellItem> spill_;
};

// The grid's cells by key in an open-addressed table; a slot holds its key and its
// cell's list, so a lookup reads one slot. A cell's list keeps its storage when the
// index is rebuilt, so a rebuild allocates nothing once the grid has grown.
class CellMap {
 public:
  CellList* Find(uint64_t key) {
    if (slots_.empty()) return nullptr;
    for (size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.items;
    }
  }
  // Asks for the key's home slot (both of its lines) ahead of a Find, so that the few
  // cells of a query wait on memory together rather than one after another.
  void Prefetch(uint64_t key) const {
    if (slots_.empty()) return;
    const char* slot = reinterpret_cast<const char*>(&slots_[Hash(key) & mask_]);
    __builtin_prefetch(slot);
    __builtin_prefetch(slot + 64);
  }
  CellList& Get(uint64_t key) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.key = key;
        ++used_;
        return s.items;
      }
      if (s.key == key) return s.items;
    }
  }
  // The grid has spread far beyond what it holds (objects wandered off).
  bool Sprawled(size_t entries) const { return used_ > 8192 && used_ > entries * 4; }
  // Empties every cell; a grid that has spread far beyond what it holds is dropped.
  void Clear(size_t entries) {
    if (Sprawled(entries)) {
      slots_.clear();
      used_ = 0;
      mask_ = 0;
      return;
    }
    for (Slot& s : slots_) s.items.clear();
  }

 private:
  struct alignas(128) Slot {
    uint64_t key = 0;
    bool used = false;
    CellList items;
  };
  static size_t Hash(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 29;
    return static_cast<size_t>(key);
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.resize(std::max<size_t>(64, old.size() * 2));
    mask_ = slots_.size() - 1;
    for (Slot& o : old) {
      if (!o.used) continue;
      size_t i = Hash(o.key) & mask_;
      while (slots_[i].used) i = (i + 1) & mask_;
      slots_[i] = std::move(o);
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  size_t mask_ = 0;
};

struct CandidateIndex {
  ObjectTable* table = nullptr;
  uint64_t tableSerial = 0;  // with the address: a table made where a destroyed one stood is another
  uint64_t tableEpoch = ~0ull;
  uint64_t generation = ~0ull;
  uint64_t indexEpoch = ~0ull;
  uint64_t queriesLeft = 0;
  uint64_t rebuilds = 0;
  std::vector<Entry> entries;
  std::vector<KRObject*> objects;  // each entry's object, packed for reading finds out
  CellMap cells;
  CellList big;
  std::vector<uint32_t> bySlot = std::vector<uint32_t>(ObjectTable::kSlotCount, kNoEntry);  // entry by slot index
  // A query's finds: one bit per entry (entries are numbered in live order), set in
  // the words listed in `touched` and cleared as they are read out.
  std::vector<uint64_t> marks;
  std::vector<uint32_t> touched;
  std::vector<uint32_t> nearIds;  // a cell's near items, gathered before they are marked
  // Places written on this thread (PlaceWriteCount) when the objects were last read, and
  // how many moves were filed since: while the two account for every write, each box
  // is the object's own.
  uint64_t writesAtRead = 0;
  uint64_t filed = 0;
  const CellList* queryCells[kQueryCellsAhead] = {};
};

thread_local CandidateIndex t_index;

uint64_t CellKey(int32_t cx, int32_t cz) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cz);
}

int32_t CellOf(float v) {
  float c = std::floor(v / kCellSize);
  return static_cast<int32_t>(std::clamp(c, -1e8f, 1e8f));
}

// Objects that some environment could admit (the exact test runs at admission).
bool MayBlock(const KRObject* o) {
  if (o->dims.x <= 0 && o->dims.y <= 0 && o->dims.z <= 0) return false;
  if (o->type == OT_MODEL && (o->flags & FLAG_SOLID)) return true;
  if ((o->flags & FLAG_RAYHIT) && o->type != OT_WORLDMODEL) return true;
  return o->type == OT_MODEL && (o->userFlags & 0x1000) && (o->flags & FLAG_VISIBLE);
}

void Span(Entry& e, const KRVector& pos) {
  const KRVector& d = e.object->dims;
  e.x0 = pos.x - d.x;
  e.x1 = pos.x + d.x;
  e.z0 = pos.z - d.z;
  e.z1 = pos.z + d.z;
  e.cx0 = CellOf(e.x0);
  e.cx1 = CellOf(e.x1);
  e.cz0 = CellOf(e.z0);
  e.cz1 = CellOf(e.z1);
  e.big = (e.cx1 - e.cx0) >= kMaxCellsPerAxis || (e.cz1 - e.cz0) >= kMaxCellsPerAxis;
}

CellItem ItemOf(const Entry& e, uint32_t id) { return {{e.x0, -e.x1, e.z0, -e.z1}, id}; }

// The region a query looks at, in the items' form: an item comes within it when each
// of its four numbers is at most the region's.
struct QueryBox {
  alignas(16) float limit[4];  // x1, -x0, z1, -z0 of the region
};
inline bool Near(const CellItem& c, const QueryBox& q) {
#if defined(__SSE2__)
  return _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(c.box), _mm_load_ps(q.limit))) == 0xF;
#else
  return (c.box[0] <= q.limit[0]) & (c.box[1] <= q.limit[1]) & (c.box[2] <= q.limit[2]) & (c.box[3] <= q.limit[3]);
#endif
}

// Every cell item of the entry, by cell (a cell's items are in live order).
template <typename Fn>
void ForEachItem(CandidateIndex& ix, const Entry& e, uint32_t id, Fn&& fn) {
  for (int32_t cx = e.cx0; cx <= e.cx1; ++cx)
    for (int32_t cz = e.cz0; cz <= e.cz1; ++cz)
      if (CellList* cell = ix.cells.Find(CellKey(cx, cz))) {
        CellItem* at = std::lower_bound(cell->begin(), cell->end(), id,
                                        [](const CellItem& c, uint32_t want) { return c.id < want; });
        if (at != cell->end() && at->id == id) fn(*at);
      }
}

// Every list of items (a cell's, the big ones') is kept in live order, so an entry's
// item is found by halving.
void AddInOrder(CellList& v, const CellItem& item) {
  if (v.empty() || v.end()[-1].id < item.id) {
    v.push_back(item);  // a rebuild files entries in live order
    return;
  }
  const CellItem* at = std::upper_bound(v.begin(), v.end(), item.id,
                                        [](uint32_t id, const CellItem& c) { return id < c.id; });
  v.insert(at, item);
}

void Insert(CandidateIndex& ix, uint32_t id) {
  Entry& e = ix.entries[id];
  const CellItem item = ItemOf(e, id);
  if (e.big) {
    AddInOrder(ix.big, item);
    return;
  }
  for (int32_t cx = e.cx0; cx <= e.cx1; ++cx)
    for (int32_t cz = e.cz0; cz <= e.cz1; ++cz) AddInOrder(ix.cells.Get(CellKey(cx, cz)), item);
}

void Erase(CandidateIndex& ix, uint32_t id) {
  Entry& e = ix.entries[id];
  auto drop = [id](CellList& v) {
    const CellItem* it = std::find_if(v.begin(), v.end(), [id](const CellItem& c) { return c.id == id; });
    if (it != v.end()) v.erase(it);
  };
  if (e.big) {
    drop(ix.big);
    return;
  }
  for (int32_t cx = e.cx0; cx <= e.cx1; ++cx)
    for (int32_t cz = e.cz0; cz <= e.cz1; ++cz)
      if (CellList* cell = ix.cells.Find(CellKey(cx, cz))) drop(*cell);
}

void Rebuild(CandidateIndex& ix, ObjectTable* table) {
  ++ix.rebuilds;
  ix.table = table;
  ix.tableSerial = table->Serial();
  ix.tableEpoch = table->GetChangeCount();
  ix.generation = CollisionGeneration();
  ix.indexEpoch = g_indexEpoch.load(std::memory_order_acquire);
  for (const Entry& e : ix.entries) ix.bySlot[e.slot] = kNoEntry;
  ix.entries.clear();
  ix.objects.clear();
  ix.big.clear();
  const auto& live = table->LiveList();
  ix.cells.Clear(live.size());
  if (live.size() > t_spillRoomFor) {
    // A spill for every few objects, once for the most the index has held.
    t_spillRoomFor = live.size();
    const size_t want = live.size() / CellList::kInline + kSpillRoom;
    t_spareSpills.reserve(want);
    while (t_spareSpills.size() < want) t_spareSpills.emplace_back().reserve(kSpillRoom);
  }
  uint32_t order = 0;
  for (KRObject* o : live) {
    ++order;
    if (!MayBlock(o)) continue;
    Entry e;
    e.object = o;
    e.slot = o->slotIndex;
    e.order = order;
    if (!IsFiniteVector(o->position) || !IsFiniteVector(o->dims)) {
      e.big = true;  // offered everywhere, so admission reports and refuses it
    } else {
      Span(e, o->position);
    }
    uint32_t id = static_cast<uint32_t>(ix.entries.size());
    ix.entries.push_back(e);
    ix.objects.push_back(o);
    ix.bySlot[o->slotIndex] = id;
    Insert(ix, id);
  }
  ix.queriesLeft = std::max<uint64_t>(256, ix.entries.size() / 2);
  ix.writesAtRead = PlaceWriteCount();
  ix.filed = 0;
}

// Moves a finite entry's box to `position`, keeping its cells' items in step.
void MoveEntry(CandidateIndex& ix, uint32_t id, const KRVector& position) {
  Entry& e = ix.entries[id];
  Entry moved = e;
  Span(moved, position);
  if (moved.x0 == e.x0 && moved.x1 == e.x1 && moved.z0 == e.z0 && moved.z1 == e.z1 && moved.big == e.big) return;
  if (moved.cx0 == e.cx0 && moved.cx1 == e.cx1 && moved.cz0 == e.cz0 && moved.cz1 == e.cz1 && moved.big == e.big) {
    e = moved;
    if (e.big) return;
    ForEachItem(ix, e, id, [&e, id](CellItem& item) { item = ItemOf(e, id); });
    return;
  }
  Erase(ix, id);
  e = moved;
  Insert(ix, id);
}

// When nothing but the bounded query count calls for a rebuild (same table, epoch and
// generation), the set of entries and their live order cannot have changed unless an
// object's flags did without notice: this pass checks that and catches up with
// positions written directly, re-filing only the boxes that moved. It reads the
// objects in the table's order and leaves the index answering exactly as a rebuild
// would (queries sort what they find by live order). Returns false when a rebuild is
// needed after all.
bool Refresh(CandidateIndex& ix, ObjectTable* table) {
  if (ix.cells.Sprawled(ix.entries.size())) return false;
  size_t next = 0;
  uint32_t order = 0;
  const std::vector<KRObject*>& live = table->LiveList();
  constexpr size_t kAhead = 8;  // objects are scattered: ask for the ones a few steps on early
  for (size_t i = 0; i < live.size(); ++i) {
    if (i + kAhead < live.size()) {
      __builtin_prefetch(live[i + kAhead]);
      __builtin_prefetch(&live[i + kAhead]->dims);
    }
    KRObject* o = live[i];
    ++order;
    if (!MayBlock(o)) continue;
    if (next >= ix.entries.size()) return false;
    const uint32_t id = static_cast<uint32_t>(next++);
    const Entry& e = ix.entries[id];
    if (e.object != o || e.slot != o->slotIndex || e.order != order) return false;
    if (!IsFiniteVector(o->position) || !IsFiniteVector(o->dims)) return false;
    const KRVector& p = o->position;
    const KRVector& d = o->dims;
    if (p.x - d.x != e.x0 || p.x + d.x != e.x1 || p.z - d.z != e.z0 || p.z + d.z != e.z1) MoveEntry(ix, id, p);
  }
  if (next != ix.entries.size()) return false;
  ++ix.rebuilds;
  ix.queriesLeft = std::max<uint64_t>(256, ix.entries.size() / 2);
  ix.writesAtRead = PlaceWriteCount();
  ix.filed = 0;
  return true;
}

}  // namespace

namespace {

// The query; `exact` leaves the margin out when the index vouches for its boxes, and
// tells whether it did.
void Query(ObjectTable* table, const KRVector& regionMin, const KRVector& regionMax, std::vector<KRObject*>& out,
           bool* exact) {
  CandidateIndex& ix = t_index;
  if (exact) *exact = false;
  if (!table) return;
  const uint64_t tableEpoch = table->GetChangeCount(), generation = CollisionGeneration(),
                 indexEpoch = g_indexEpoch.load(std::memory_order_acquire);
  // The entries' objects are only read while their table is the one they came from.
  const bool sameTable = ix.table == table && ix.tableSerial == table->Serial();
  const bool current =
      sameTable && ix.tableEpoch == tableEpoch && ix.generation == generation && ix.indexEpoch == indexEpoch;
  if (!current || ix.queriesLeft == 0) {
    // The catch-up pass leaves the index as a rebuild would whenever the same objects
    // still qualify in the same order (a server step announces a new generation every
    // time, most often with nothing that changes the set).
    if (sameTable && Refresh(ix, table)) {
      ix.tableEpoch = tableEpoch;
      ix.generation = generation;
      ix.indexEpoch = indexEpoch;
    } else {
      Rebuild(ix, table);
    }
  }
  --ix.queriesLeft;
  // Boxes turned inside out on an axis are in no cell; a region wide enough to read every
  // entry tests them too, and there the margin stays.
  float margin = kMargin;
  if (exact && PlaceWriteCount() - ix.writesAtRead == ix.filed && IsFiniteVector(regionMin) &&
      IsFiniteVector(regionMax) && CellOf(regionMax.x) - CellOf(regionMin.x) <= 64 &&
      CellOf(regionMax.z) - CellOf(regionMin.z) <= 64) {
    margin = 0;
    *exact = true;
  }
  // The finds are marked by entry, so that reading the marks out gives each object
  // once, in live order, however many cells it spans. `touched` lists the words marked
  // (used as raw storage: `touchedCount` are valid).
  if (ix.marks.size() * 64 < ix.entries.size()) ix.marks.resize((ix.entries.size() + 63) / 64, 0);
  size_t touchedCount = 0;
  auto room = [&ix, &touchedCount](size_t more) {
    if (touchedCount + more > ix.touched.size())
      ix.touched.resize(std::max(touchedCount + more, ix.touched.size() * 2));
  };
  // Marks an entry when `hit` is 1, without a branch.
  auto mark = [&ix, &touchedCount](uint32_t id, uint64_t hit) {
    const uint32_t w = id >> 6;
    const uint64_t old = ix.marks[w];
    ix.marks[w] = old | (hit << (id & 63));
    ix.touched[touchedCount] = w;
    touchedCount += static_cast<size_t>(hit & (old == 0 ? 1 : 0));
  };
  room(ix.big.size());
  for (const CellItem& c : ix.big) mark(c.id, 1);
  if (IsFiniteVector(regionMin) && IsFiniteVector(regionMax)) {
    const float x0 = regionMin.x - margin, x1 = regionMax.x + margin;
    const float z0 = regionMin.z - margin, z1 = regionMax.z + margin;
    const QueryBox q{{x1, -x0, z1, -z0}};
    // Marks the near items of a list: their ids are gathered first, without a branch
    // and without reading the marks (a cell holds a few near items among many), then
    // only those are marked.
    auto gather = [&](const CellList& cell) {
      if (ix.nearIds.size() < cell.size()) ix.nearIds.resize(std::max(cell.size(), ix.nearIds.size() * 2));
      uint32_t* ids = ix.nearIds.data();
      size_t n = 0;
      for (const CellItem& c : cell) {
        ids[n] = c.id;
        n += Near(c, q) ? 1 : 0;
      }
      room(n);
      for (size_t i = 0; i < n; ++i) mark(ids[i], 1);
    };
    int32_t cx0 = CellOf(x0), cx1 = CellOf(x1), cz0 = CellOf(z0), cz1 = CellOf(z1);
    if ((cx1 - cx0) > 128 || (cz1 - cz0) > 128) {
      // A region this wide reads every entry once.
      for (uint32_t id = 0; id < ix.entries.size(); ++id) {
        const Entry& e = ix.entries[id];
        if (!e.big && Near(ItemOf(e, id), q)) {
          room(1);
          mark(id, 1);
        }
      }
    } else if ((cx1 - cx0 + 1) * (cz1 - cz0 + 1) <= kQueryCellsAhead) {
      size_t n = 0;
      for (int32_t cx = cx0; cx <= cx1; ++cx)
        for (int32_t cz = cz0; cz <= cz1; ++cz) ix.cells.Prefetch(CellKey(cx, cz));
      for (int32_t cx = cx0; cx <= cx1; ++cx)
        for (int32_t cz = cz0; cz <= cz1; ++cz)
          if (const CellList* cell = ix.cells.Find(CellKey(cx, cz)); cell && !cell->empty()) {
            if (cell->size() > CellList::kInline) __builtin_prefetch(cell->data());
            ix.queryCells[n++] = cell;
          }
      for (size_t i = 0; i < n; ++i) gather(*ix.queryCells[i]);
    } else {
      for (int32_t cx = cx0; cx <= cx1; ++cx)
        for (int32_t cz = cz0; cz <= cz1; ++cz)
          if (const CellList* cell = ix.cells.Find(CellKey(cx, cz))) gather(*cell);
    }
  }
  // Read the marked words out in order (a query touches few of them).
  uint32_t* words = ix.touched.data();
  const size_t wordCount = touchedCount;
  if (wordCount > 32) {
    std::sort(words, words + wordCount);
  } else {
    for (size_t i = 1; i < wordCount; ++i)
      for (size_t j = i; j > 0 && words[j - 1] > words[j]; --j) std::swap(words[j - 1], words[j]);
  }
  for (size_t i = 0; i < wordCount; ++i) {
    uint64_t bits = ix.marks[words[i]];
    ix.marks[words[i]] = 0;
    while (bits) {
      const uint32_t id = words[i] * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
      out.push_back(ix.objects[id]);
    }
  }
}

}  // namespace

void QueryCandidateIndex(ObjectTable* table, const KRVector& regionMin, const KRVector& regionMax,
                         std::vector<KRObject*>& out) {
  Query(table, regionMin, regionMax, out, nullptr);
}

bool QueryCandidateIndexExact(ObjectTable* table, const KRVector& regionMin, const KRVector& regionMax,
                              std::vector<KRObject*>& out) {
  bool exact = false;
  Query(table, regionMin, regionMax, out, &exact);
  return exact;
}

// Each call accounts for the one place write that follows it (the commit or the setter):
// an object the index does not hold needs no filing, one it holds is filed at `position`.
// A box that cannot be filed leaves the write unaccounted for.
void NoteCandidateMoved(const KRObject* object, const KRVector& position) {
  // A position that is not finite is refused, never written: it accounts for no write.
  if (!IsFiniteVector(position)) return;
  CandidateIndex& ix = t_index;
  uint32_t id = ix.bySlot[object->slotIndex];
  if (id == kNoEntry || ix.entries[id].object != object) {
    ++ix.filed;
    return;
  }
  if (!IsFiniteVector(object->dims)) return;
  MoveEntry(ix, id, position);
  ++ix.filed;
}

void InvalidateCandidateIndexes() { g_indexEpoch.fetch_add(1, std::memory_order_acq_rel); }

uint64_t CandidateIndexRebuilds() { return t_index.rebuilds; }

}  // namespace drev::compat
