#pragma once
// The wrist panel and the calibration aids, drawn into the eyes while the calibration mode
// is on: a text card just above the view weapon that faces the head (the mission objectives,
// or with "vr_dev_panel" on the calibration page with every row's value, the selection and
// the step, and the replay recorder's status), and in the world the main hand's aim ray, the
// point where it meets the weapon's own mesh (handed back to the calibration through the
// mark-ray sequence lock), the mount and socket markers, the two-hand grip points and a line
// from the hand to the aim point. Text and geometry are built once per drawn frame in world
// space and drawn for each eye through the particle renderer. Drawing thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/world/model_asset.h"
#include "render/frame/calib_shared.h"
#include "render/frame/render_bridge_images.h"
#include "render/frame/render_snapshot.h"
#include "vr/stage_panels.h"

namespace drev::engine {
class CVarRegistry;
class ParticleRenderer;
}  // namespace drev::engine

namespace drev::vr {

// ---- Text ----

inline constexpr int kWristLineChars = 103;
inline constexpr int kWristMaxLines = 24;

struct WristLine {
  char text[kWristLineChars + 1] = {};
  bool dim = false;
  bool selected = false;
};

struct WristText {
  WristLine header;
  WristLine lines[kWristMaxLines];
  int count = 0;
  // Appends a line (dropped when full); the text is cut at 103 characters.
  WristLine* Add(const char* text, bool dim = false, bool selected = false);
};

// The objectives page: at most 20 objectives wrapped at 23 characters, "[x]" or "[ ]" before
// each first line, no objective started once 14 lines are taken, "+%d MORE" for the rest.
void BuildObjectiveLines(const engine::BridgeObjective* items, int count, WristText* out);

// The replay recorder as the REPLAY page shows it.
struct ReplayRecordStatus {
  bool recording = false;
  bool stopped_at_cap = false;
  double elapsed = 0;  // seconds
  uint32_t frames = 0;
  uint64_t bytes = 0;
  std::string last_file;  // path of the last recording, empty when none
  uint64_t cap_bytes = 0;  // the file size cap the recorder applies; 0: taken from the setting
};
// Up to three lines; cap_bytes 0 means no cap.
int FormatReplayStatus(const ReplayRecordStatus& status, uint64_t cap_bytes, char lines[3][kWristLineChars + 1]);
// "%c %-6s %7s %-3s" with the selection mark, "RECORD", "ON" or "OFF" and "A/B".
void FormatReplayRecordRow(bool selected, bool on, char* out, size_t size);

// The replay recorder's status; installed by the program once the recorder exists.
// Without it the REPLAY page shows "NO RECORDING YET" and says once that the recorder is
// unavailable.
using ReplayStatusSource = bool (*)(ReplayRecordStatus* out);
void SetReplayStatusSource(ReplayStatusSource source);

// What the calibration mode shows, read from the shared state.
struct WristPageState {
  int page = 5;  // 0..4 the calibration groups, 5 the objectives
  int row = 0;
  int step = 1;
  float hold_progress = 0;
  bool marking_second_point = false;
};
// Header and lines of a calibration page (0 to 4), with the replay lines on page 4 and the
// clear-all countdown while the row button is held.
void BuildCalibrationLines(const WristPageState& state, const engine::CVarRegistry* registry, WristText* out);

// ---- Muzzle probe ----

// Rigid skinning, one node per vertex (node 0 when its index is out of range).
void SkinMeshVertices(const KRVector* vertices, const uint16_t* nodes, int count, const compat::NodeTransform* bind,
                      const compat::NodeTransform* pose, int node_count, float scale, KRVector* out);
// Slab test; the entry distance (at least 0) when the ray meets the box.
bool RayBoxEntry(const KRVector& origin, const KRVector& direction, const KRVector& lo, const KRVector& hi,
                 float* distance);
// The nearest triangle hit beyond 1e-6; triangles with an index out of range are skipped.
bool RayTrianglesNearest(const KRVector& origin, const KRVector& direction, const KRVector* vertices, int vertex_count,
                         const uint16_t* triangles, int triangle_count, float* distance);

// The weapon's mesh in bind pose, gathered once per model: every piece whose name does not
// contain "hand", within 65535 vertices.
struct WeaponMeshCache {
  const compat::ModelAsset* model = nullptr;
  std::vector<KRVector> vertices;
  std::vector<uint16_t> nodes;
  std::vector<uint16_t> triangles;  // three per triangle
  std::vector<compat::NodeTransform> bind;
  bool any = false;
  void Build(const compat::ModelAsset& asset);
};

// ---- The panel ----

// The drawing side's facts for one frame.
struct WristPanelFrame {
  const engine::RenderSnapshot* slot = nullptr;
  const engine::CVarRegistry* registry = nullptr;
  engine::CalibrationShared* calibration = nullptr;
  KRVector head;  // the head's world position
  bool weapon_valid = false;  // the weapon's pose at render time
  KRVector weapon_position;
  KRRotation weapon_rotation;
  KRVector hand_position;  // the main hand
  KRRotation hand_rotation;
};

class WristPanel {
 public:
  // Once per drawn frame, before the eyes: the text, the probe (published to the
  // calibration) and the geometry. False when nothing is to be drawn.
  bool Prepare(const WristPanelFrame& frame);
  // Each eye: the prepared geometry with the eye's view-projection (column-major). GL thread.
  void Draw(engine::ParticleRenderer& particles, const float* view_projection);
  // Deletes the objectives texture; GL thread.
  void Release();

  const WristText& Text() const { return text_; }
  int Page() const { return page_; }
  const engine::MarkRayHit& Probe() const { return probe_; }

 private:
  void ProbeMuzzle(const WristPanelFrame& f);
  // The weapon entry's node pose into pose_: false when it has none for every node.
  bool PoseWeapon(const engine::RenderSnapshot& s, const engine::RenderSnapshotEntry& weapon);
  void BuildAids(const WristPanelFrame& f, const KRVector& h, const KRVector& v);
  bool ObjectivesImage(float* aspect);

  WristText text_;
  int page_ = 5;
  PanelVertices card_, aids_, glyphs_, image_;
  WeaponMeshCache mesh_;
  std::vector<KRVector> skinned_;
  std::vector<compat::TrackerSample> trackers_;
  std::vector<compat::NodeTransform> pose_;
  engine::MarkRayHit probe_;
  uint32_t log_counter_ = 0;
  uint32_t objectives_texture_ = 0;
  int32_t objectives_version_ = -1;
  std::vector<uint32_t> pixels_;
};

}  // namespace drev::vr
