/*
 * Works out, on plain arrays, which lights get shadow maps and the camera for each.
 * BuildShadowSources fills the candidate array, SelectShadowLights groups casters by the light
 * PickShadowLight gives them, and each pick refers back to that array by index, so the array must
 * stay unchanged while picks are in use. Light identifiers carry choices over to the next frame,
 * both for the score bonus and in ShadowFadeTrack, the one type here that keeps state between
 * calls.
 */
#include "render/frame/shadow_lights.h"

#include <algorithm>
#include <cmath>

#include "render/core/mat4.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/world_lights.h"

namespace drev::engine {
namespace {

constexpr float kPi = 3.14159265358979f;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Distance(const float a[3], const float b[3]) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(Dot(d, d));
}

void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Leaves a vector of length 1e-6 or less unchanged and returns false, so a caller can skip it or
// put in a default.
bool Normalise(float v[3]) {
  const float len = std::sqrt(Dot(v, v));
  if (len <= 1e-6f) return false;
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
  return true;
}

// The score weight of a light at distance d: intensity^2 x min(radius, 1024) x (1 - d / radius).
float LightWeight(const ShadowSource& s, float d) {
  // Callers must have checked that d is below the radius, or the weight turns negative. The cap
  // limits only the size factor, not the falloff: intensity 0.5, radius 2048 and d 1024 give 0.25
  // x 1024 x 0.5 = 128.
  return s.intensity * s.intensity * std::min(s.radius, 1024.0f) * (1.0f - d / s.radius);
}

}  // namespace

// Call once a frame before Strength. A light that Strength did not record since the last call
// drops out here, because pending replaces current as a whole.
void ShadowFadeTrack::Advance(double time) {
  current = pending;
  pending = {};
  step = 0;
  if (!std::isfinite(time)) return;
  // A full fade takes a quarter of a second: at 60 frames a second the step is about 0.067, so 15
  // frames.
  if (timeValid && time >= lastTime) step = static_cast<float>(std::min(1.0, (time - lastTime) * 4.0));
  // The stored time never moves back. After 10 then 9, a time of 9.5 still gives step 0, until 10
  // is passed.
  lastTime = timeValid ? std::max(time, lastTime) : time;
  timeValid = true;
}

// Looks the light up by identifier, not slot, so it keeps its fade when its rank changes. It reads
// current and writes pending, so asking twice in a frame does not advance the fade twice. The
// early return also keeps -1 from matching empty entries.
float ShadowFadeTrack::Strength(int slot, int64_t id) {
  if (id == -1) return 1.0f;
  float fade = 0;
  for (const Entry& e : current)
    if (e.id == id) {
      fade = std::min(1.0f, e.fade + step);
      break;
    }
  if (slot >= 0 && slot < kMaxShadowSlots) pending[static_cast<size_t>(slot)] = {id, fade};
  return 0.4f + 0.6f * fade;
}

bool IsShadowCaster(const RenderSnapshotEntry& entry, ObjectHandle excluded) {
  // A camera-relative model (a view model) would be drawn at its camera-space position in
  // the light's view; an additive or multiplied one lets light through.
  return entry.type == kSnapModel && entry.hiddenMain == 0 && (entry.flags & kEntryCameraRelative) == 0 &&
         entry.renderStyle == 0 && (entry.flags2 & 0xCu) == 0 && entry.handle != excluded;
}

// The absolute values keep a mirrored model's radius positive: scale -2 on a size of 10 gives 20.
float EntryBoundingRadius(const KRVector& scale, const KRVector& dims) {
  return std::max({std::fabs(scale.x * dims.x), std::fabs(scale.y * dims.y), std::fabs(scale.z * dims.z)});
}

// The direction must have unit length, since the dot product is divided by the distance alone.
bool CasterInLightCone(const float light[3], const float direction[3], float reach, float half_angle_radians,
                       const KRVector& position, float radius) {
  const float to[3] = {position.x - light[0], position.y - light[1], position.z - light[2]};
  const float d2 = Dot(to, to);
  if (d2 > (radius + reach) * (radius + reach)) return false;
  const float d = std::sqrt(d2);
  // Also keeps the division below from running with d = 0.
  if (radius >= d) return true;
  // Cosine falls as the angle grows, hence >=. A radius of 50 at distance 100 adds about 26.6
  // degrees, so a 30-degree half angle accepts centres up to 56.6 degrees off the axis.
  return Dot(to, direction) / d >= std::cos(std::atan(radius / d) + half_angle_radians);
}

int ClampShadowSize(int size) { return std::clamp(size, 256, 2048); }
int ClampShadowLightCount(int n) { return std::clamp(n, 1, kMaxShadowSlots); }

int PickShadowLight(const float point[3], const ShadowSource* sources, int count) {
  int best = -1;
  float best_score = 0;
  for (int i = 0; i < count; ++i) {
    const ShadowSource& s = sources[i];
    // Written as a negated test so that a radius that is not a number is rejected too; the
    // distance test below does the same.
    if (!(s.radius > 1.0f)) continue;
    const float d = Distance(point, s.position);
    if (!(d < s.radius)) continue;
    if (s.kind == 1 && d > 0.001f) {
      const float to[3] = {point[0] - s.position[0], point[1] - s.position[1], point[2] - s.position[2]};
      // The 10 extra degrees keep casters whose centre is just outside the cone: a 60-degree cone
      // accepts up to 40 degrees off its axis.
      if (Dot(to, s.direction) / d < std::cos((s.coneDegrees / 2 + 10.0f) * kPi / 180.0f)) continue;
    }
    const float score = LightWeight(s, d);
    // On equal scores the earlier source wins. A light of zero intensity scores 0 and is never
    // picked.
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  return best;
}

// The caller's out must have room for slots_wanted picks, or four if that is less.
int SelectShadowLights(const float* caster_positions, int caster_count, const ShadowSource* sources, int source_count,
                       const int64_t* previous, int previous_count, int slots_wanted, const float camera[3],
                       ShadowLightPick* out) {
  struct Cluster {
    int32_t source = -1;
    float score = 0;
    float sum[3] = {0, 0, 0};
    int32_t count = 0;
  };
  std::array<Cluster, kMaxShadowClusters> clusters{};
  int used = 0;
  if (caster_count <= 0 || source_count <= 0 || !caster_positions || !sources) return 0;
  for (int c = 0; c < caster_count; ++c) {
    const float* p = caster_positions + 3 * c;
    const int light = PickShadowLight(p, sources, source_count);
    if (light < 0) continue;
    Cluster* cluster = nullptr;
    for (int k = 0; k < used; ++k)
      if (clusters[static_cast<size_t>(k)].source == light) cluster = &clusters[static_cast<size_t>(k)];
    if (!cluster) {
      // With the table full, a caster of a new light is left out, but the loop goes on so that
      // later casters can still join existing clusters.
      if (used >= kMaxShadowClusters) continue;
      cluster = &clusters[static_cast<size_t>(used++)];
      cluster->source = light;
    }
    const ShadowSource& s = sources[light];
    const float u = Distance(p, s.position);
    const float t = camera ? Distance(p, camera) : 0.0f;
    // Casters far from the camera count less: half at distance 600, a quarter at 1800.
    cluster->score += LightWeight(s, u) / (1.0f + t / 600.0f);
    for (int a = 0; a < 3; ++a) cluster->sum[a] += p[a];
    ++cluster->count;
  }
  for (int k = 0; k < used; ++k) {
    Cluster& cl = clusters[static_cast<size_t>(k)];
    // The count is at least 1, as a cluster is made only for a caster that joins it at once.
    for (int a = 0; a < 3; ++a) cl.sum[a] /= static_cast<float>(cl.count);
    const int64_t id = sources[cl.source].id;
    for (int i = 0; i < previous_count && previous; ++i)
      if (previous[i] == id) {
        // Keeps the choice from flipping between lights of similar score: last frame's light at 80
        // becomes 104 and stays ahead of a new one at 100.
        cl.score *= 1.3f;
        break;
      }
  }
  int picks = 0;
  for (int slot = 0; slot < std::min(slots_wanted, kMaxShadowSlots); ++slot) {
    int best = -1;
    for (int k = 0; k < used; ++k) {
      const Cluster& cl = clusters[static_cast<size_t>(k)];
      if (cl.source < 0 || !(cl.score > 0)) continue;
      if (best < 0 || cl.score > clusters[static_cast<size_t>(best)].score) best = k;
    }
    if (best < 0) break;
    Cluster& cl = clusters[static_cast<size_t>(best)];
    ShadowLightPick& pick = out[picks++];
    pick.index = cl.source;
    pick.score = cl.score;
    for (int a = 0; a < 3; ++a) pick.centroid[a] = cl.sum[a];
    pick.casterCount = cl.count;
    cl.source = -1;  // taken
  }
  return picks;
}

float ClusterConeFov(const float light[3], const float direction[3], const float* caster_positions, int count,
                     const int32_t* caster_light, int light_index) {
  float dir[3] = {direction[0], direction[1], direction[2]};
  Normalise(dir);
  float widest = 0;
  for (int i = 0; i < count; ++i) {
    if (caster_light[i] != light_index) continue;
    float to[3] = {caster_positions[3 * i] - light[0], caster_positions[3 * i + 1] - light[1],
                   caster_positions[3 * i + 2] - light[2]};
    if (!Normalise(to)) continue;
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives no
    // number, hence the clamp.
    widest = std::max(widest, std::acos(std::clamp(Dot(to, dir), -1.0f, 1.0f)));
  }
  // A widest angle of 30 degrees gives 100, 45 degrees gives 130 cut to 120, and no matching
  // caster gives 40.
  return std::clamp(2.0f * widest * 180.0f / kPi + 40.0f, 40.0f, 120.0f);
}

void ShadowCamera(const float position[3], const float direction[3], float fov_degrees, float near_z, float far_z,
                  float view[16], float projection[16]) {
  float d[3] = {direction[0], direction[1], direction[2]};
  if (!Normalise(d)) {
    d[0] = 0;
    d[1] = 0;
    d[2] = 1;
  }
  // Near the vertical, the cross product with a y-up vector shrinks towards zero and right would
  // have no usable direction, so x takes over.
  const float world_up[3] = {std::fabs(d[1]) > 0.99f ? 1.0f : 0.0f, std::fabs(d[1]) > 0.99f ? 0.0f : 1.0f, 0.0f};
  float right[3], up[3];
  Cross(d, world_up, right);
  Normalise(right);
  Cross(right, d, up);
  const float* rows[3] = {right, up, nullptr};
  // The camera looks down its own negative z axis, so the third row is the direction reversed.
  const float back[3] = {-d[0], -d[1], -d[2]};
  rows[2] = back;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) view[4 * c + r] = rows[r][c];
    // Moves the light's position to the origin of the view.
    view[12 + r] = -Dot(rows[r], position);
    view[4 * r + 3] = 0;
  }
  view[15] = 1;
  // A far end at the near end (a light of radius 10 reaches 16) would divide by zero.
  if (!(far_z > near_z + 1.0f)) far_z = near_z + 1.0f;
  const float f = 1.0f / std::tan(fov_degrees * kPi / 180.0f / 2.0f);
  std::fill(projection, projection + 16, 0.0f);
  projection[0] = f;
  projection[5] = f;
  // Together with elements 11 and 14 this maps the near plane to depth -1 and the far plane to 1
  // after the divide by w.
  projection[10] = (near_z + far_z) / (near_z - far_z);
  projection[11] = -1;
  projection[14] = 2 * far_z * near_z / (near_z - far_z);
}

std::array<float, 16> ShadowViewProjection(const float view[16], const float projection[16]) {
  return drev::render::Mat4Multiply(projection, view);
}

// The caller's out must hold kMaxShadowSources records: 96 world lights plus 16 dynamic ones.
int BuildShadowSources(const WorldLightRecord* world, int world_count, const ModelLight* dynamic, int dynamic_count,
                       const SnapshotLight* snapshot_lights, int snapshot_light_count, ShadowSource* out) {
  int n = 0;
  for (int i = 0; i < std::min(world_count, kMaxWorldShadowSources) && world; ++i) {
    const WorldLightRecord& w = world[i];
    ShadowSource& s = out[n++];
    s = {};
    std::copy(w.position, w.position + 3, s.position);
    s.radius = w.radius;
    s.intensity = (w.r + w.g + w.b) / 3.0f;
    s.kind = w.kind == 1 ? 1 : 0;
    std::copy(w.direction, w.direction + 3, s.direction);
    s.coneDegrees = w.coneAngle;
    // A plain widening would turn the all-ones value into 4294967295, which Strength would treat
    // as a real identifier.
    s.id = w.id == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(w.id);
  }
  for (int i = 0; i < std::min(dynamic_count, 16) && dynamic && n < kMaxShadowSources; ++i) {
    const ModelLight& d = dynamic[i];
    // Skipping leaves n alone while i moves on, so i still matches the same light in
    // snapshot_lights.
    if (d.shadow) continue;  // the flashlight has its own spot shadow
    ShadowSource& s = out[n++];
    s = {};
    std::copy(d.position, d.position + 3, s.position);
    s.radius = d.radius;
    s.intensity = (d.r + d.g + d.b) / 3.0f;
    const ObjectHandle handle = snapshot_lights && i < snapshot_light_count ? snapshot_lights[i].handle : 0;
    // The offset keeps a handle apart from a world light with the same number: handle 5 becomes
    // 4294967301.
    s.id = handle != 0 ? static_cast<int64_t>(handle) + (int64_t{1} << 32) : -1;
  }
  return n;
}

}  // namespace drev::engine
