#pragma once
// The persisted gun anchor of a weapon: the offset from the main hand's tracked aim pose to
// the weapon's mount point, saved per weapon as "vr_gun_anchor_x@<key>" (y, z) in
// "autoexec.cfg". Capture and load share one plausibility limit.
#include "vr/vr_math.h"

namespace drev::engine {
class CVarRegistry;
}

namespace drev::vr {

// Offsets longer than this (world units) are neither captured nor loaded. The shipped
// crossbow's anchor is about 12 units long.
inline constexpr float kMaxGunAnchorLength = 20.0f;

enum GunAnchorLoad : int { kAnchorMissing = 0, kAnchorLoaded = 1, kAnchorImplausible = 2 };

void SaveGunAnchor(engine::CVarRegistry* registry, const char* key, const Vec3& anchor);
// The keyed variables, else the plain ones; kAnchorImplausible (out still written) when the
// saved offset is longer than kMaxGunAnchorLength.
int LoadGunAnchor(const engine::CVarRegistry* registry, const char* key, Vec3* out);

}  // namespace drev::vr
