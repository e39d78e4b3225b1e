/*
 * Computes where to draw things between simulation updates. InterpolationFactor turns a clock
 * reading into a weight, InterpolatePose applies a weight to two whole poses, and
 * SmoothObjectTransform blends one object from its tick start using the factor in the context.
 * Both blends fall back to the current pose when the movement looks like a jump.
 */
#include "render/frame/render_interpolation.h"

#include <algorithm>
#include <cmath>

#include "engine/world/rotation_ops.h"

namespace drev::engine {
namespace {

float Distance2(const KRVector& a, const KRVector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

float InterpolationFactor(double now, double t0, double t1) {
  const double interval = t1 - t0;
  if (!std::isfinite(now) || !std::isfinite(interval) || t0 <= 0.0 || !(interval > 0.0) || interval > 0.1) return 1.0f;
  // Measured from t1, not t0: with t0 = 1.00, t1 = 1.05 and now = 1.06 the factor is 0.2.
  const double f = (now - t1) / interval;
  return static_cast<float>(std::min(std::max(f, 0.0), 1.0));
}

void InterpolatePose(const KRVector& pp, const KRRotation& pr, const KRVector& cp, const KRRotation& cr, float factor,
                     KRVector* out_p, KRRotation* out_r) {
  if (Distance2(pp, cp) > 250000.0f) {
    *out_p = cp;
    *out_r = cr;
    return;
  }
  const float f = std::min(std::max(factor, 0.0f), 1.0f);
  *out_p = {pp.x + f * (cp.x - pp.x), pp.y + f * (cp.y - pp.y), pp.z + f * (cp.z - pp.z)};
  const float dot = pr.x * cr.x + pr.y * cr.y + pr.z * cr.z + pr.w * cr.w;
  // q and -q are the same rotation, so a negative dot flips cr to keep the blend on the short arc.
  const float s = dot < 0.0f ? -1.0f : 1.0f;
  KRRotation q{(1 - f) * pr.x + f * s * cr.x, (1 - f) * pr.y + f * s * cr.y, (1 - f) * pr.z + f * s * cr.z,
               (1 - f) * pr.w + f * s * cr.w};
  const float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // With unit inputs the flip keeps len2 at about 0.5 or more; this catches degenerate ones, such
  // as all-zero rotations, before the division.
  if (len2 <= 1e-12f) {
    *out_r = cr;
    return;
  }
  const float inv = 1.0f / std::sqrt(len2);
  *out_r = {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

bool SmoothObjectTransform(const SmoothObject& o, SmoothContext& ctx, KRVector* out_p, KRRotation* out_r) {
  // Runs before the early returns, so objects that are not blended count too; the count stops at
  // 10.
  if (ctx.cinematicLive && ctx.movedDuringCinematic < 10) {
    const bool camera = o.name && o.name->size() >= 3 && o.name->find("CAM") != std::string::npos;
    if (!camera && Distance2(o.position, o.tickStartPosition) > 64.0f) ++ctx.movedDuringCinematic;
  }
  if (o.takesCurrent) {
    *out_p = o.position;
    *out_r = o.rotation;
    return false;
  }
  const KRVector offset{o.position.x - o.tickStartPosition.x, o.position.y - o.tickStartPosition.y,
                        o.position.z - o.tickStartPosition.z};
  bool teleported = true;
  // With a last step of 100 along x, an offset of 300 leaves 0 at k = 3 and is blended; 600 leaves
  // 300 and is a jump.
  for (int k = 1; k <= 3 && teleported; ++k) {
    const KRVector rest{offset.x - k * o.lastStep.x, offset.y - k * o.lastStep.y, offset.z - k * o.lastStep.z};
    if (rest.x * rest.x + rest.y * rest.y + rest.z * rest.z <= 128.0f * 128.0f) teleported = false;
  }
  const float offset2 = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
  if (!o.lastStepValid || (offset2 > 128.0f * 128.0f && teleported)) {
    *out_p = o.position;
    *out_r = o.rotation;
    return false;
  }
  const float f = ctx.factor;
  *out_p = {o.tickStartPosition.x + f * offset.x, o.tickStartPosition.y + f * offset.y,
            o.tickStartPosition.z + f * offset.z};
  drev::compat::QuatSlerp(o.tickStartRotation, o.rotation, f, *out_r);
  return true;
}

}  // namespace drev::engine
