#pragma once
// Choosing what casts dynamic shadows this frame, without GL: which snapshot entries are
// casters, which of the level's lights matter most to the casters near the camera (up to
// four, clustered by light), how a chosen light fades in, and the light camera a shadow
// map is rendered from. The passes that draw the maps are in shadow_passes.h.
#include <array>
#include <cstdint>

#include "engine/server/interface/kr_types.h"

namespace drev::engine {

struct RenderSnapshotEntry;
struct WorldLightRecord;
struct ModelLight;
struct SnapshotLight;

inline constexpr int kMaxShadowSources = 112;
inline constexpr int kMaxShadowSlots = 4;
inline constexpr int kMaxShadowClusters = 64;
inline constexpr int kMaxWorldShadowSources = 96;

// One light that may cast shadows this frame.
struct ShadowSource {
  float position[3] = {0, 0, 0};
  float radius = 0;
  float intensity = 0;  // mean of red, green and blue
  int32_t kind = 0;     // 1 an authored spot light
  float direction[3] = {0, 0, 1};
  float coneDegrees = 0;  // full angle
  int64_t id = -1;        // -1 none
};

// One chosen light: its source, its cluster's score, where its casters are and how many.
struct ShadowLightPick {
  int32_t index = -1;
  float score = 0;
  float centroid[3] = {0, 0, 0};
  int32_t casterCount = 0;
};
static_assert(sizeof(ShadowLightPick) == 24);

// The fade-in of the chosen lights: a light chosen again keeps fading in; one that was not
// chosen last frame starts from nothing.
struct ShadowFadeTrack {
  struct Entry {
    int64_t id = -1;
    float fade = 0;
  };
  std::array<Entry, kMaxShadowSlots> current{};
  std::array<Entry, kMaxShadowSlots> pending{};
  double lastTime = 0;
  bool timeValid = false;
  float step = 0;

  // Pending becomes current; the step is the time since the last call x 4 (at most 1), 0
  // on the first call, for a time that runs backwards or one that is not a number.
  void Advance(double time);
  // The strength of a light's shadow this frame, recording its fade as pending entry slot:
  // 1 for a light without an identifier, else 0.4 + 0.6 x fade.
  float Strength(int slot, int64_t id);
  void Clear() { *this = ShadowFadeTrack{}; }
};

// A model entry that may cast: not hidden, not placed relative to the camera (flags 0x40,
// a view model), drawn without an explicit style and without the derived blend bits 0x4
// and 0x8 of flags2, and not the excluded handle.
bool IsShadowCaster(const RenderSnapshotEntry& entry, ObjectHandle excluded);
// The largest of |scale x dims| over the three axes.
float EntryBoundingRadius(const KRVector& scale, const KRVector& dims);
// Within reach of a light (d^2 <= (reach + r)^2) and inside its cone widened by the
// entry's angular radius (or the light inside the entry's sphere).
bool CasterInLightCone(const float light[3], const float direction[3], float reach, float half_angle_radians,
                       const KRVector& position, float radius);

// Settings as the passes use them.
int ClampShadowSize(int size);      // 256..2048
int ClampShadowLightCount(int n);   // 1..4

// The source that lights a point best, -1 when none scores above 0.
int PickShadowLight(const float point[3], const ShadowSource* sources, int count);
// Clusters the casters by their best light and fills up to slots_wanted picks, best first;
// a light chosen last frame (its identifier among previous) gets 30 percent more. Returns
// the number of picks.
int SelectShadowLights(const float* caster_positions /* 3 per caster */, int caster_count,
                       const ShadowSource* sources, int source_count, const int64_t* previous, int previous_count,
                       int slots_wanted, const float camera[3], ShadowLightPick* out);
// Field of view (degrees) for a light without its own cone: twice the widest angle between
// the direction and one of the light's casters, plus 40, clamped to 40..120.
float ClusterConeFov(const float light[3], const float direction[3], const float* caster_positions, int count,
                     const int32_t* caster_light, int light_index);

// The light camera: a look-at along the direction (world up, or x when the direction is
// nearly vertical) and a square perspective, its far end at least 1 beyond its near end.
// Column-major.
void ShadowCamera(const float position[3], const float direction[3], float fov_degrees, float near_z, float far_z,
                  float view[16], float projection[16]);
std::array<float, 16> ShadowViewProjection(const float view[16], const float projection[16]);

// The frame's candidate lights: the world's spot lights first (at most 96), then the frame's
// dynamic lights that are not the flashlight, with the snapshot light's handle + 2^32 as
// identifier (none for handle 0). Returns the count (at most 112).
int BuildShadowSources(const WorldLightRecord* world, int world_count, const ModelLight* dynamic, int dynamic_count,
                       const SnapshotLight* snapshot_lights, int snapshot_light_count, ShadowSource* out);

}  // namespace drev::engine
