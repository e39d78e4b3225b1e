#include "engine/world/candidate_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "engine/world/collision_env.h"

namespace drev::compat {

namespace {

constexpr float kCellSize = 128;
constexpr float kMargin = 32;        // covers small moves between rebuilds
constexpr int kMaxCellsPerAxis = 32;  // larger boxes go to the always-returned list

std::atomic<uint64_t> g_indexEpoch{0};

struct Entry {
  KRObject* object = nullptr;
  uint32_t order = 0;
  int32_t cx0 = 0, cz0 = 0, cx1 = 0, cz1 = 0;
  bool big = false;
  uint32_t stamp = 0;
};

struct CandidateIndex {
  ObjectTable* table = nullptr;
  uint64_t tableEpoch = ~0ull;
  uint64_t generation = ~0ull;
  uint64_t indexEpoch = ~0ull;
  uint64_t queriesLeft = 0;
  uint64_t rebuilds = 0;
  std::vector<Entry> entries;
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
  std::vector<uint32_t> big;
  std::unordered_map<const KRObject*, uint32_t> byObject;
  uint32_t stamp = 0;
  std::vector<uint32_t> found;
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
  e.cx0 = CellOf(pos.x - d.x);
  e.cx1 = CellOf(pos.x + d.x);
  e.cz0 = CellOf(pos.z - d.z);
  e.cz1 = CellOf(pos.z + d.z);
  e.big = (e.cx1 - e.cx0) >= kMaxCellsPerAxis || (e.cz1 - e.cz0) >= kMaxCellsPerAxis;
}

void Insert(CandidateIndex& ix, uint32_t id) {
  Entry& e = ix.entries[id];
  if (e.big) {
    ix.big.push_back(id);
    return;
  }
  for (int32_t cx = e.cx0; cx <= e.cx1; ++cx)
    for (int32_t cz = e.cz0; cz <= e.cz1; ++cz) ix.cells[CellKey(cx, cz)].push_back(id);
}

void Erase(CandidateIndex& ix, uint32_t id) {
  Entry& e = ix.entries[id];
  auto drop = [id](std::vector<uint32_t>& v) {
    auto it = std::find(v.begin(), v.end(), id);
    if (it != v.end()) {
      *it = v.back();
      v.pop_back();
    }
  };
  if (e.big) {
    drop(ix.big);
    return;
  }
  for (int32_t cx = e.cx0; cx <= e.cx1; ++cx)
    for (int32_t cz = e.cz0; cz <= e.cz1; ++cz) {
      auto it = ix.cells.find(CellKey(cx, cz));
      if (it != ix.cells.end()) drop(it->second);
    }
}

void Rebuild(CandidateIndex& ix, ObjectTable* table) {
  ++ix.rebuilds;
  ix.table = table;
  ix.tableEpoch = table->GetChangeCount();
  ix.generation = CollisionGeneration();
  ix.indexEpoch = g_indexEpoch.load(std::memory_order_acquire);
  ix.entries.clear();
  for (auto& cell : ix.cells) cell.second.clear();
  ix.big.clear();
  ix.byObject.clear();
  const auto& live = table->LiveList();
  uint32_t order = 0;
  for (KRObject* o : live) {
    ++order;
    if (!MayBlock(o)) continue;
    Entry e;
    e.object = o;
    e.order = order;
    if (!IsFiniteVector(o->position) || !IsFiniteVector(o->dims)) {
      e.big = true;  // offered everywhere, so admission reports and refuses it
    } else {
      Span(e, o->position);
    }
    uint32_t id = static_cast<uint32_t>(ix.entries.size());
    ix.entries.push_back(e);
    ix.byObject.emplace(o, id);
    Insert(ix, id);
  }
  ix.queriesLeft = std::max<uint64_t>(256, ix.entries.size() / 2);
}

}  // namespace

void QueryCandidateIndex(ObjectTable* table, const KRVector& regionMin, const KRVector& regionMax,
                         std::vector<KRObject*>& out) {
  CandidateIndex& ix = t_index;
  if (!table) return;
  if (ix.table != table || ix.tableEpoch != table->GetChangeCount() || ix.generation != CollisionGeneration() ||
      ix.indexEpoch != g_indexEpoch.load(std::memory_order_acquire) || ix.queriesLeft == 0)
    Rebuild(ix, table);
  --ix.queriesLeft;
  if (++ix.stamp == 0) {
    for (Entry& e : ix.entries) e.stamp = 0;
    ix.stamp = 1;
  }
  ix.found.clear();
  auto take = [&ix](uint32_t id) {
    Entry& e = ix.entries[id];
    if (e.stamp == ix.stamp) return;
    e.stamp = ix.stamp;
    ix.found.push_back(id);
  };
  for (uint32_t id : ix.big) take(id);
  if (IsFiniteVector(regionMin) && IsFiniteVector(regionMax)) {
    int32_t cx0 = CellOf(regionMin.x - kMargin), cx1 = CellOf(regionMax.x + kMargin);
    int32_t cz0 = CellOf(regionMin.z - kMargin), cz1 = CellOf(regionMax.z + kMargin);
    if ((cx1 - cx0) > 128 || (cz1 - cz0) > 128) {
      for (uint32_t id = 0; id < ix.entries.size(); ++id) take(id);
    } else {
      for (int32_t cx = cx0; cx <= cx1; ++cx)
        for (int32_t cz = cz0; cz <= cz1; ++cz) {
          auto it = ix.cells.find(CellKey(cx, cz));
          if (it == ix.cells.end()) continue;
          for (uint32_t id : it->second) take(id);
        }
    }
  }
  std::sort(ix.found.begin(), ix.found.end(),
            [&ix](uint32_t a, uint32_t b) { return ix.entries[a].order < ix.entries[b].order; });
  for (uint32_t id : ix.found) out.push_back(ix.entries[id].object);
}

void NoteCandidateMoved(const KRObject* object, const KRVector& position) {
  CandidateIndex& ix = t_index;
  auto it = ix.byObject.find(object);
  if (it == ix.byObject.end()) return;
  Entry& e = ix.entries[it->second];
  if (!IsFiniteVector(position) || !IsFiniteVector(object->dims)) return;
  Entry moved = e;
  Span(moved, position);
  if (moved.cx0 == e.cx0 && moved.cx1 == e.cx1 && moved.cz0 == e.cz0 && moved.cz1 == e.cz1 && moved.big == e.big)
    return;
  Erase(ix, it->second);
  e = moved;
  Insert(ix, it->second);
}

void InvalidateCandidateIndexes() { g_indexEpoch.fetch_add(1, std::memory_order_acq_rel); }

uint64_t CandidateIndexRebuilds() { return t_index.rebuilds; }

}  // namespace drev::compat
