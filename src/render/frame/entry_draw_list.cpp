/*
 * Builds one view's list of entry pointers and puts it in drawing order. Each snapshot entry is
 * optionally blended into a scratch copy, tested against the view, optionally replayed into a
 * copy, and then listed. Ordering afterwards moves only pointers, so the entries themselves stay
 * where they are. The list points into the snapshot or the scratch vector and is valid only while
 * both stay unchanged.
 */
#include "render/frame/entry_draw_list.h"

#include <algorithm>

#include "render/frame/entry_replay.h"
#include "render/frame/render_interpolation.h"

namespace drev::engine {
namespace {

// The order field records the position before sorting and breaks ties between equal distances.
struct Keyed {
  float distance2;
  uint32_t order;
  const RenderSnapshotEntry* entry;
};

float Distance2(const KRVector& a, const KRVector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Room for a busy level's frame from the first use, doubled past it.
template <typename List>
void KeepEntryRoom(List& list, size_t n) {
  // Growing to at least twice the old capacity keeps a slowly rising entry count from reallocating
  // on each build.
  if (list.capacity() < n || list.capacity() < RenderSnapshot::kEntryRoom)
    list.reserve(std::max({n, RenderSnapshot::kEntryRoom, 2 * list.capacity()}));
}

// Stable partition through a reusable buffer (the standard one may allocate every call).
template <typename Pred>
const RenderSnapshotEntry** StablePartition(const RenderSnapshotEntry** first, const RenderSnapshotEntry** last,
                                            Pred pred) {
  thread_local std::vector<const RenderSnapshotEntry*> rest;
  rest.clear();
  KeepEntryRoom(rest, static_cast<size_t>(last - first));
  const RenderSnapshotEntry** out = first;
  // Matches are written back in place, which is safe because out never passes it. With a1, b1, a2
  // and a test for a, the range becomes a1, a2, b1 and the returned pointer is at b1.
  for (const RenderSnapshotEntry** it = first; it != last; ++it) {
    if (pred(**it)) {
      *out++ = *it;
    } else {
      rest.push_back(*it);
    }
  }
  std::copy(rest.begin(), rest.end(), out);
  return out;
}

}  // namespace

bool IsOpaqueModelEntry(const RenderSnapshotEntry& e) {
  return e.type == kSnapModel && e.renderStyle == 0 && (e.flags2 & 0xC) == 0 && e.colour[3] >= 0.999f;
}

void BuildEntryDrawList(const RenderSnapshot& snapshot, const DrawListParams& params,
                        std::vector<RenderSnapshotEntry>& scratch, std::vector<const RenderSnapshotEntry*>& list) {
  const size_t n = snapshot.entries.size();
  list.clear();
  // Room for a busy level's frame at once, and the working copies' texts room for a usual
  // file name: the copies take other entries' texts from frame to frame.
  KeepEntryRoom(list, n);
  // All growth must happen before the loop: the list takes addresses inside scratch, and a resize
  // midway would leave them dangling. An entry uses at most one copy, so n slots are enough.
  if ((params.flatBlend || params.replay) && scratch.size() < n) {
    const size_t made = scratch.size();
    scratch.resize(std::max({n, RenderSnapshot::kEntryRoom, 2 * made}));
    for (size_t i = made; i < scratch.size(); ++i) scratch[i].text.reserve(RenderSnapshot::kEntryTextRoom);
  }

  size_t next_scratch = 0;
  for (const RenderSnapshotEntry& source : snapshot.entries) {
    const RenderSnapshotEntry* candidate = &source;
    // Blending comes before culling so that the box is tested where the entry will be drawn.
    if (params.flatBlend) {
      RenderSnapshotEntry& copy = scratch[next_scratch++];
      copy = source;
      InterpolatePose(source.previousPosition, source.previousRotation, source.position, source.rotation,
                      params.factor, &copy.position, &copy.rotation);
      candidate = &copy;
    }
    if (params.lensPass && candidate->firstPerson) continue;
    // Only world-placed models are culled. First-person entries, camera-relative ones and other
    // types pass whatever the frusta say.
    if (candidate->type == kSnapModel && !candidate->firstPerson && !(candidate->flags & kEntryCameraRelative) &&
        params.frustumCount > 0 &&
        !PaddedBoxInAnyFrustum(params.frusta, params.frustumCount, candidate->position, candidate->extents, 96.0f))
      continue;
    // Replay comes after culling, so a culled entry feeds no history in this view and is not
    // marked as seen. The copies in use therefore fill scratch without gaps, which lets
    // AfterEntries take them as one array.
    if (params.replay && !params.flatBlend) {
      RenderSnapshotEntry& copy = scratch[next_scratch++];
      copy = source;
      params.replay->ReplayEntry(snapshot, source, copy);
      candidate = &copy;
    }
    list.push_back(candidate);
  }
  if (params.replay && !params.flatBlend)
    params.replay->AfterEntries(snapshot, scratch.data(), static_cast<int>(next_scratch));
  // Ordering runs last so that distances come from the blended or replayed positions.
  OrderDrawList(list, params.cullingPosition, params.water, params.waterCount);
}

void OrderDrawList(std::vector<const RenderSnapshotEntry*>& list, const KRVector& culling, const WaterItem* water,
                   int water_count) {
  const RenderSnapshotEntry** begin = list.data();
  const RenderSnapshotEntry** end = begin + list.size();
  const RenderSnapshotEntry** rest = StablePartition(begin, end, IsOpaqueModelEntry);

  thread_local std::vector<Keyed> keyed;
  keyed.clear();
  KeepEntryRoom(keyed, list.size());
  uint32_t order = 0;
  for (const RenderSnapshotEntry** it = rest; it != end; ++it) keyed.push_back({Distance2(culling, (*it)->position), order++, *it});
  // std::sort is not stable, hence the second key. Squared distances 9, 25, 9 come out as entries
  // 1, 0, 2, and the two equal ones do not swap between frames.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.distance2 != b.distance2) return a.distance2 > b.distance2;
    return a.order < b.order;
  });
  for (size_t i = 0; i < keyed.size(); ++i) rest[i] = keyed[i].entry;

  // The list runs far to near, so only entries from the water entry onward can need moving ahead
  // of it. A water entry that was culled, or that sits among the opaque models, is not found and
  // its item is skipped.
  for (int w = 0; water && w < water_count; ++w) {
    const RenderSnapshotEntry** at =
        std::find_if(rest, end, [&](const RenderSnapshotEntry* e) { return e->handle == water[w].handle; });
    if (at != end) PartitionAcrossWater(at, end, water[w], culling);
  }
}

void PartitionAcrossWater(const RenderSnapshotEntry** first, const RenderSnapshotEntry** last, const WaterItem& item,
                          const KRVector& camera) {
  // With the camera at y 10 and the surface at 5, the order water, y 3, y 6 becomes y 3, water, y
  // 6. A camera exactly at the surface height counts as below, and an entry exactly at that height
  // is not moved.
  const bool camera_above = camera.y > item.height;
  StablePartition(first, last, [&](const RenderSnapshotEntry& e) {
    if (e.handle == item.handle) return false;
    const KRVector& p = e.position;
    if (p.x < item.minX || p.x > item.maxX || p.z < item.minZ || p.z > item.maxZ) return false;
    return camera_above ? p.y < item.height : p.y > item.height;
  });
}

}  // namespace drev::engine
