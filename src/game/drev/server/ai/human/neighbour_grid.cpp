#include "drev/server/ai/human/neighbour_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
// Places farther out than this are not bucketed (their cell would not fit an integer).
constexpr float kFarOff = 1.0e9f;
// A query spanning more cells than this an axis scans every entry instead.
constexpr int64_t kMostCellsAnAxis = 4;

bool Usable(const KRVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

bool BoxWithinReach(const KRVector& at, float radius, const KRVector& p, const KRVector& d) {
  // The gap to the box on each axis, chosen by masks rather than branches (which way a
  // character lies is anyone's guess): below the box, above it, or none.
  auto gap = [](float c, float o, float e) {
    const float lo = o - e, hi = o + e;
    const uint32_t under = c < lo ? ~0u : 0u, over = (c > hi ? ~0u : 0u) & ~under;
    return std::bit_cast<float>((std::bit_cast<uint32_t>(lo - c) & under) | (std::bit_cast<uint32_t>(c - hi) & over));
  };
  if (!Usable(p)) return false;
  const float gx = gap(at.x, p.x, d.x), gy = gap(at.y, p.y, d.y), gz = gap(at.z, p.z, d.z);
  float d2 = 0;
  d2 += gx * gx;
  d2 += gy * gy;
  d2 += gz * gz;
  return d2 <= radius * radius;
}

uint32_t CNeighbourGrid::BucketOf(int64_t ix, int64_t iz) const {
  const uint32_t h = static_cast<uint32_t>(ix) * 0x9E3779B1u ^ static_cast<uint32_t>(iz) * 0x85EBCA77u;
  return (h ^ (h >> 15)) & mask_;
}

void CNeighbourGrid::Build(const KRVector* places, const KRVector* sizes, const uint8_t* bucketed, uint32_t count,
                           float reach, float slack) {
  reach_ = std::isfinite(reach) && reach > 0 ? reach : 0;
  slack_ = std::isfinite(slack) && slack > 0 ? slack : 0;
  widest_ = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const KRVector& d = sizes[i];
    if (bucketed[i] && Usable(d)) widest_ = std::max(widest_, std::max(std::fabs(d.x), std::fabs(d.z)));
  }
  // A cell as wide as the farthest a query reaches from its point: a query covers at most
  // three cells an axis.
  cell_ = std::max(1.0f, reach_ + widest_ + slack_);
  inverse_ = 1.0f / cell_;
  const uint32_t buckets = std::bit_ceil(std::max<uint32_t>(16, count * 2));
  mask_ = buckets - 1;
  head_.assign(buckets, -1);
  next_.assign(count, -1);
  cellOf_.assign(count, -1);
  loose_.clear();
  loose_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (bucketed[i]) {
      Link(i, places[i], sizes[i]);
    } else {
      loose_.push_back(i);
    }
  }
}

void CNeighbourGrid::Link(uint32_t i, const KRVector& p, const KRVector& d) {
  const bool fits = Usable(p) && Usable(d) && std::fabs(p.x) < kFarOff && std::fabs(p.z) < kFarOff &&
                    std::max(std::fabs(d.x), std::fabs(d.z)) <= widest_;
  if (!fits) {
    cellOf_[i] = -1;
    loose_.insert(std::lower_bound(loose_.begin(), loose_.end(), i), i);
    return;
  }
  const int64_t ix = static_cast<int64_t>(std::floor(p.x * inverse_));
  const int64_t iz = static_cast<int64_t>(std::floor(p.z * inverse_));
  const uint32_t b = BucketOf(ix, iz);
  cellOf_[i] = static_cast<int32_t>(b);
  next_[i] = head_[b];
  head_[b] = static_cast<int32_t>(i);
}

void CNeighbourGrid::Unlink(uint32_t i) {
  const int32_t b = cellOf_[i];
  if (b < 0) {
    auto at = std::lower_bound(loose_.begin(), loose_.end(), i);
    if (at != loose_.end() && *at == i) loose_.erase(at);
    return;
  }
  for (int32_t* link = &head_[static_cast<uint32_t>(b)]; *link >= 0; link = &next_[static_cast<uint32_t>(*link)]) {
    if (*link == static_cast<int32_t>(i)) {
      *link = next_[i];
      break;
    }
  }
  cellOf_[i] = -1;
}

void CNeighbourGrid::Move(uint32_t i, const KRVector& place, const KRVector& size) {
  if (i >= cellOf_.size()) return;
  Unlink(i);
  Link(i, place, size);
}

bool CNeighbourGrid::Candidates(const KRVector& at, float radius, std::vector<uint32_t>& out) const {
  out.clear();
  if (!Usable(at) || !std::isfinite(radius) || std::fabs(at.x) >= kFarOff || std::fabs(at.z) >= kFarOff) return false;
  // A box is bucketed by its centre: one that touches the sphere has its centre within the
  // radius, its widest half-size and the slack of the point on each ground axis.
  const float r = std::max(0.0f, radius) + widest_ + slack_;
  const int64_t x0 = static_cast<int64_t>(std::floor((at.x - r) * inverse_));
  const int64_t x1 = static_cast<int64_t>(std::floor((at.x + r) * inverse_));
  const int64_t z0 = static_cast<int64_t>(std::floor((at.z - r) * inverse_));
  const int64_t z1 = static_cast<int64_t>(std::floor((at.z + r) * inverse_));
  if (x1 - x0 >= kMostCellsAnAxis || z1 - z0 >= kMostCellsAnAxis) return false;
  // Two cells may share a bucket: each bucket is walked once, so each entry comes once.
  uint32_t walked[kMostCellsAnAxis * kMostCellsAnAxis];
  int walkedCount = 0;
  for (int64_t ix = x0; ix <= x1; ++ix) {
    for (int64_t iz = z0; iz <= z1; ++iz) {
      const uint32_t b = BucketOf(ix, iz);
      if (std::find(walked, walked + walkedCount, b) != walked + walkedCount) continue;
      walked[walkedCount++] = b;
      for (int32_t e = head_[b]; e >= 0; e = next_[static_cast<uint32_t>(e)]) out.push_back(static_cast<uint32_t>(e));
    }
  }
  out.insert(out.end(), loose_.begin(), loose_.end());
  std::sort(out.begin(), out.end());
  return true;
}
