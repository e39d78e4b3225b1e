#pragma once
// The per-view draw list of snapshot entries: blended between the last two snapshots in
// flat play, culled against this view's frusta, opaque models first and everything else
// back to front, with what lies beyond a water surface moved in front of that surface.
// Orders are stable, so entries at equal distance keep their snapshot order from frame to
// frame. Built on the drawing thread once per view; the lists keep their capacity.
#include <vector>

#include "render/frame/render_snapshot.h"
#include "render/frame/view_frustum.h"
#include "render/frame/water_item.h"

namespace drev::engine {

class VrEntryReplay;

struct DrawListParams {
  const Frustum* frusta = nullptr;  // none: every entry survives culling
  int frustumCount = 0;
  bool flatBlend = false;  // flat play: blend previous to current by factor
  float factor = 1.0f;
  bool lensPass = false;  // scope-lens inset: first-person entries are left out
  KRVector cullingPosition;
  const WaterItem* water = nullptr;
  int waterCount = 0;
  // VR history replay (never with flatBlend): surviving entries are replayed copies.
  VrEntryReplay* replay = nullptr;
};

// Fills list with the entries to draw, in drawing order. Blended and replayed entries are
// copies kept in scratch (grown to the snapshot's entry count, never shrunk); the others
// point into the snapshot.
void BuildEntryDrawList(const RenderSnapshot& snapshot, const DrawListParams& params,
                        std::vector<RenderSnapshotEntry>& scratch, std::vector<const RenderSnapshotEntry*>& list);

// Opaque models first (type 1, render style 0, no flags2 blend bits, alpha >= 0.999), then
// the rest back to front from the culling position; then, for each water item, what lies
// beyond its surface is moved in front of it.
void OrderDrawList(std::vector<const RenderSnapshotEntry*>& list, const KRVector& culling_position,
                   const WaterItem* water, int water_count);

// Stable partition of [first, last): entries (other than the water entry itself) inside the
// item's extent and strictly on the far side of its surface from the camera come first.
void PartitionAcrossWater(const RenderSnapshotEntry** first, const RenderSnapshotEntry** last, const WaterItem& item,
                          const KRVector& camera);

bool IsOpaqueModelEntry(const RenderSnapshotEntry& entry);

}  // namespace drev::engine
