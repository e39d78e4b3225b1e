// The per-view entry draw list: blending, culling, ordering and the water partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/frame/entry_draw_list.h"

namespace drev::engine {
namespace {

RenderSnapshotEntry& Add(RenderSnapshot& s, ObjectHandle h, uint8_t type, KRVector p, float alpha = 1.0f) {
  RenderSnapshotEntry& e = s.AddEntry();
  e.handle = h;
  e.type = type;
  e.flags = kEntryVisible;
  e.position = e.previousPosition = p;
  e.colour[3] = alpha;
  return e;
}

std::vector<ObjectHandle> Handles(const std::vector<const RenderSnapshotEntry*>& list) {
  std::vector<ObjectHandle> out;
  for (const RenderSnapshotEntry* e : list) out.push_back(e->handle);
  return out;
}

// A frustum looking down -z from the origin, 90 degrees wide, near 1, far 1000; or the
// same looking down +z.
Frustum FrustumLooking(float z_sign) {
  const float f = 1.0f, n = 1.0f, fa = 1000.0f;
  float proj[16] = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, (fa + n) / (n - fa), -1, 0, 0, 2 * fa * n / (n - fa), 0};
  // View: identity for -z; a half turn about y for +z.
  float view[16] = {z_sign < 0 ? 1.0f : -1.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, z_sign < 0 ? 1.0f : -1.0f, 0, 0, 0, 0, 1};
  float vp[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      vp[c * 4 + r] = 0;
      for (int k = 0; k < 4; ++k) vp[c * 4 + r] += proj[k * 4 + r] * view[c * 4 + k];
    }
  Frustum out;
  FrustumFromMatrix(out, vp);
  return out;
}

TEST(EntryDrawListTest, OpaqueModelsFirstThenBackToFrontWithTiesInSnapshotOrder) {
  RenderSnapshot s;
  Add(s, 1, kSnapSprite, {0, 0, -100});
  Add(s, 2, kSnapModel, {0, 0, -50});
  Add(s, 3, kSnapModel, {0, 0, -300}, 0.5f);  // translucent model
  Add(s, 4, kSnapParticles, {0, 0, -300});    // same distance as 3: keeps snapshot order
  Add(s, 5, kSnapModel, {0, 0, -10}).flags2 = 0x4;  // additive model
  Add(s, 6, kSnapModel, {0, 0, -400});
  std::vector<RenderSnapshotEntry> scratch;
  std::vector<const RenderSnapshotEntry*> list;
  BuildEntryDrawList(s, DrawListParams{}, scratch, list);
  EXPECT_EQ(Handles(list), (std::vector<ObjectHandle>{2, 6, 3, 4, 1, 5}));
}

TEST(EntryDrawListTest, FlatPlayBlendsCopiesButNotAcrossTeleports) {
  RenderSnapshot s;
  RenderSnapshotEntry& walked = Add(s, 1, kSnapModel, {100, 0, 0});
  walked.previousPosition = {0, 0, 0};
  RenderSnapshotEntry& jumped = Add(s, 2, kSnapModel, {900, 0, 0});
  jumped.previousPosition = {0, 0, 0};
  std::vector<RenderSnapshotEntry> scratch;
  std::vector<const RenderSnapshotEntry*> list;
  DrawListParams params;
  params.flatBlend = true;
  params.factor = 0.25f;
  BuildEntryDrawList(s, params, scratch, list);
  ASSERT_EQ(list.size(), 2u);
  for (const RenderSnapshotEntry* e : list) {
    EXPECT_NE(e, &s.entries[0]) << "blended entries are copies";
    EXPECT_NE(e, &s.entries[1]);
    const float expected = e->handle == 1 ? 25.0f : 900.0f;  // a 900-unit jump is not blended
    EXPECT_FLOAT_EQ(e->position.x, expected) << e->handle;
  }
  EXPECT_EQ(s.entries[0].position.x, 100.0f) << "the snapshot itself is untouched";
}

TEST(EntryDrawListTest, CullingKeepsWhatAnyFrustumSeesAndFirstPersonEntries) {
  RenderSnapshot s;
  Add(s, 1, kSnapModel, {0, 0, -200});                     // ahead of the first eye
  Add(s, 2, kSnapModel, {0, 0, 200});                      // only the second frustum sees it
  Add(s, 3, kSnapModel, {0, 5000, 0});                     // nobody sees it
  Add(s, 4, kSnapModel, {0, 5000, 0}).firstPerson = 1;     // never culled
  Add(s, 5, kSnapModel, {0, 5000, 0}).flags |= kEntryCameraRelative;
  Add(s, 6, kSnapSprite, {0, 5000, 0});                    // sprites are culled by their drawer
  const Frustum both[2] = {FrustumLooking(-1), FrustumLooking(1)};
  std::vector<RenderSnapshotEntry> scratch;
  std::vector<const RenderSnapshotEntry*> list;
  DrawListParams params;
  params.frusta = both;
  params.frustumCount = 1;
  BuildEntryDrawList(s, params, scratch, list);
  std::vector<ObjectHandle> h = Handles(list);
  EXPECT_EQ(std::count(h.begin(), h.end(), 2u), 0);
  EXPECT_EQ(std::count(h.begin(), h.end(), 3u), 0);
  params.frustumCount = 2;
  BuildEntryDrawList(s, params, scratch, list);
  h = Handles(list);
  EXPECT_EQ(std::count(h.begin(), h.end(), 1u), 1);
  EXPECT_EQ(std::count(h.begin(), h.end(), 2u), 1) << "the second eye's frustum keeps it";
  EXPECT_EQ(std::count(h.begin(), h.end(), 3u), 0);
  EXPECT_EQ(std::count(h.begin(), h.end(), 4u), 1);
  EXPECT_EQ(std::count(h.begin(), h.end(), 5u), 1);
  EXPECT_EQ(std::count(h.begin(), h.end(), 6u), 1);

  params.lensPass = true;
  BuildEntryDrawList(s, params, scratch, list);
  h = Handles(list);
  EXPECT_EQ(std::count(h.begin(), h.end(), 4u), 0) << "the lens inset leaves first-person entries out";
}

TEST(EntryDrawListTest, WhatLiesBeyondTheWaterIsDrawnBeforeIt) {
  // Camera above a surface at height 0 covering x, z in -100..100.
  struct Case {
    const char* name;
    KRVector camera;
    KRVector entry;
    bool moved_before_water;
  } cases[] = {
      {"below the surface, inside", {0, 50, 300}, {10, -20, 0}, true},
      {"below the surface, outside the extent", {0, 50, 300}, {150, -20, 0}, false},
      {"exactly at the surface stays behind", {0, 50, 300}, {10, 0, 0}, false},
      {"above, seen from under water", {0, -50, 300}, {10, 20, 0}, true},
      {"on the camera's side", {0, 50, 300}, {10, 20, 0}, false},
  };
  for (const Case& c : cases) {
    RenderSnapshot s;
    // The water is farther than the entry, so back to front it comes first.
    Add(s, 1, kSnapPolyGrid, {0, 0, -100}, 0.5f);
    Add(s, 2, kSnapSprite, c.entry);
    Add(s, 3, kSnapSprite, {0, 0, 250});  // nearest: stays last either way
    const WaterItem water{1, 0.0f, -100, 100, -100, 100};
    std::vector<const RenderSnapshotEntry*> list;
    for (const RenderSnapshotEntry& e : s.entries) list.push_back(&e);
    OrderDrawList(list, c.camera, &water, 1);
    const std::vector<ObjectHandle> h = Handles(list);
    ASSERT_EQ(h.size(), 3u);
    if (c.moved_before_water) {
      EXPECT_EQ(h, (std::vector<ObjectHandle>{2, 1, 3})) << c.name;
    } else {
      EXPECT_EQ(h, (std::vector<ObjectHandle>{1, 2, 3})) << c.name;
    }
  }
}

}  // namespace
}  // namespace drev::engine
