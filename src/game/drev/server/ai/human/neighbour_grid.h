#pragma once
// The characters' boxes bucketed on the ground plane by the cell of their centre, so a
// human's neighbour scan tests the characters near it rather than every character of the
// level. Answers are candidates only: the caller tests each against its live box.
#include <cstdint>
#include <vector>

#include "kr_types.h"

// Whether the box (centre, half-size) lies within `radius` of the point; false for boxes
// with a coordinate that is not a number.
bool BoxWithinReach(const KRVector& at, float radius, const KRVector& centre, const KRVector& half);

class CNeighbourGrid {
 public:
  // Buckets `count` boxes. Entries with bucketed[i] 0, a place or size that is not finite, or
  // a place far off the level are always candidates. `reach` is the largest radius the
  // queries ask; `slack` how far a box may have moved since it was bucketed without
  // being missed. Storage grows only past the most entries it has held.
  void Build(const KRVector* places, const KRVector* sizes, const uint8_t* bucketed, uint32_t count, float reach,
             float slack);
  // Entry i now lies at `place` with half-size `size`.
  void Move(uint32_t i, const KRVector& place, const KRVector& size);
  // The entries whose box may lie within `radius` of `at`, ascending and each once: every
  // entry that does is among them. False when the reach spans too many cells or `at` is off
  // the level, and the caller scans every entry.
  bool Candidates(const KRVector& at, float radius, std::vector<uint32_t>& out) const;
  uint32_t Size() const { return static_cast<uint32_t>(cellOf_.size()); }
  float Reach() const { return reach_; }

 private:
  uint32_t BucketOf(int64_t ix, int64_t iz) const;
  void Link(uint32_t i, const KRVector& place, const KRVector& size);
  void Unlink(uint32_t i);

  float reach_ = 0, slack_ = 0, cell_ = 1, inverse_ = 1, widest_ = 0;
  uint32_t mask_ = 0;
  std::vector<int32_t> head_;    // the first entry of each bucket, -1 for none
  std::vector<int32_t> next_;    // the next entry of the same bucket
  std::vector<int32_t> cellOf_;  // the bucket an entry is in, -1 for an always-asked one
  std::vector<uint32_t> loose_;  // the always-asked entries, ascending
};
