/*
 * Builds and draws a head-facing text card above the held weapon, together with world-space aiming
 * and calibration marks. Prepare clears the frame's vertex lists, chooses the page, fills the
 * text, lays out the card and then calls BuildAids, which runs the muzzle probe before drawing the
 * ray that depends on its result. Draw only submits the lists that Prepare left behind, so Prepare
 * has to come first in a frame and Draw can then be repeated per eye. The weapon mesh, the
 * objectives texture and its version persist between frames. The free functions for text, skinning
 * and ray tests work on their arguments alone, except that the calibration text also reads the
 * render bridge and the installed replay source.
 */
#include "vr/wrist_panel.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "app/base/log_once.h"
#include "app/base/word_wrap.h"
#include "engine/world/anim_sampling.h"
#include "engine/world/rotation_ops.h"
#include "render/core/gl_functions.h"
#include "render/core/surface_texture.h"
#include "render/frame/calib_rows.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_history.h"
#include "render/frame/weapon_cvars.h"
#include "vr/vr_math.h"

namespace drev::vr {

using compat::NodeTransform;
using engine::BridgeObjective;
using engine::CalibRow;
namespace RenderBridge = engine::RenderBridge;

namespace {

// Eight font pixels of 0.32 units make one line pitch (8 * 0.32 = 2.56), so this and kPixel have
// to change together or text rows overlap or drift apart.
constexpr float kPitch = 2.56f;   // line pitch, world units
constexpr float kPixel = 0.32f;   // world units per font pixel
constexpr float kMargin = 1.2f;
// The content is 57.6 units wide, the width Prepare gives the objectives image, and kMargin adds
// 1.2 on the right. With the same margin on the left the card spans 60 units.
constexpr float kWidth = 58.8f;   // right edge of the card
// Stays below kWristMaxLines so that the "+%d MORE" line still fits after the objectives.
constexpr int kObjectiveLineLimit = 14;

// Atomic, so the source can be installed while the drawing thread is building a page.
std::atomic<ReplayStatusSource> g_replay_source{nullptr};

float Dot3(const KRVector& a, const KRVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
KRVector Cross3(const KRVector& a, const KRVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Len3(const KRVector& a) { return std::sqrt(Dot3(a, a)); }
KRVector Mul3(const KRVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
KRVector Plus(const KRVector& a, const KRVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
KRVector Minus(const KRVector& a, const KRVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// A square of half size s at p in the panel's facing frame.
void Square(PanelVertices* list, const KRVector& p, const KRVector& h, const KRVector& v, float s, const float c[4]) {
  AppendPanelQuad(list, p, h, v, -s, -s, s, s, c);
}

// A strip of half width w from a to b, its width across the line and facing the head.
void Strip(PanelVertices* list, const KRVector& a, const KRVector& b, const KRVector& head, const KRVector& fallback,
           float w, const float c[4]) {
  const KRVector d = Minus(b, a);
  const float length = Len3(d);
  // Stops before the division by length below; points this close have no usable direction.
  if (length <= 1e-4f) return;
  const KRVector along = Mul3(d, 1.0f / length);
  // The cross product is perpendicular to both the line and the view towards the head, which turns
  // the strip's flat side to the viewer. It shrinks to zero when the head lies on the line itself,
  // and the caller's fallback axis is used then.
  KRVector across = Cross3(along, Minus(head, a));
  const float n = Len3(across);
  across = n > 1e-4f ? Mul3(across, 1.0f / n) : fallback;
  AppendPanelQuad(list, a, along, across, 0, -w, length, w, c);
}

// The buffer must hold kWristLineChars + 1 bytes. Longer text is cut and still terminated, and
// null becomes an empty string.
void Copy(char* out, const char* text) {
  std::snprintf(out, kWristLineChars + 1, "%s", text ? text : "");
}

}  // namespace

// The returned pointer refers to a slot inside this object, which is reused once count is reset.
// It is null when the list is full.
WristLine* WristText::Add(const char* text, bool dim, bool selected) {
  if (count >= kWristMaxLines) return nullptr;
  WristLine& line = lines[count++];
  Copy(line.text, text);
  line.dim = dim;
  line.selected = selected;
  return &line;
}

// Fills the page from scratch. The 14-line limit is tested both between objectives and between the
// wrapped lines of one, so the last objective shown may be cut short; it still counts as started
// and is left out of the "+%d MORE" number. Sixteen one-line objectives give 14 lines and then "+2
// MORE".
void BuildObjectiveLines(const BridgeObjective* items, int count, WristText* out) {
  out->count = 0;
  std::snprintf(out->header.text, sizeof out->header.text, "OBJECTIVES %d/%d", 6, 6);
  // A negative count becomes 0 and takes the empty-page path. The upper bound matches the
  // 20-element array that Prepare passes in.
  count = std::clamp(count, 0, 20);
  if (!items || count == 0) {
    out->Add("NO ACTIVE OBJECTIVES");
    return;
  }
  std::vector<std::string> wrapped;
  int started = 0;
  for (int i = 0; i < count && out->count < kObjectiveLineLimit; ++i, ++started) {
    // One byte longer than the field, so a text that fills the field without a terminator still
    // ends properly before it is wrapped.
    char text[sizeof items[i].text + 1];
    std::memcpy(text, items[i].text, sizeof items[i].text);
    text[sizeof items[i].text] = 0;
    engine::WordWrap(text, 23, &wrapped);
    const bool done = items[i].completed != 0;
    for (size_t k = 0; k < wrapped.size() && out->count < kObjectiveLineLimit; ++k) {
      char line[kWristLineChars + 1];
      // Continuation lines get three blanks in place of the mark, which keeps their text in the
      // same column as the first line.
      std::snprintf(line, sizeof line, "%s %s", k == 0 ? (done ? "[x]" : "[ ]") : "   ", wrapped[k].c_str());
      out->Add(line, done);
    }
  }
  if (started < count) {
    char more[32];
    std::snprintf(more, sizeof more, "+%d MORE", count - started);
    out->Add(more);
  }
}

// Returns how many entries of lines were written; the rest stay untouched, so callers must not
// read beyond that count. Recording takes precedence over the cap notice, and the cap notice over
// the last file's name.
int FormatReplayStatus(const ReplayRecordStatus& s, uint64_t cap_bytes, char lines[3][kWristLineChars + 1]) {
  constexpr double kMb = 1024.0 * 1024.0;
  const double mb = static_cast<double>(s.bytes) / kMb;
  const double cap = static_cast<double>(cap_bytes) / kMb;
  // The last file's name: no directory, no extension, upper case, at most 63 characters.
  char name[64] = {};
  if (!s.last_file.empty()) {
    std::string base = s.last_file;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    const size_t dot = base.find_last_of('.');
    // The dot > 0 test keeps a name that begins with its only dot, which would otherwise be erased
    // completely.
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    size_t i = 0;
    for (; i < base.size() && i < sizeof name - 1; ++i)
      name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
    name[i] = 0;
  }
  if (s.recording) {
    // Negative times are replaced by zero first, because converting a negative double to an
    // unsigned type is undefined. Minutes are not folded into hours: 3725 seconds prints as 62:05.
    const unsigned long seconds = s.elapsed > 0 ? static_cast<unsigned long>(s.elapsed) : 0UL;
    std::snprintf(lines[0], kWristLineChars + 1, "REC %02lu:%02lu  %u F", seconds / 60, seconds % 60, s.frames);
    if (cap_bytes) std::snprintf(lines[1], kWristLineChars + 1, "%.1f/%.0f MB", mb, cap);
    else std::snprintf(lines[1], kWristLineChars + 1, "%.1f MB", mb);
    return 2;
  }
  if (s.stopped_at_cap) {
    int n = 0;
    std::snprintf(lines[n++], kWristLineChars + 1, "CAP HIT - STOPPED");
    if (name[0]) std::snprintf(lines[n++], kWristLineChars + 1, "%s", name);
    if (cap_bytes) std::snprintf(lines[n++], kWristLineChars + 1, "%u F  %.1f/%.0f MB", s.frames, mb, cap);
    else std::snprintf(lines[n++], kWristLineChars + 1, "%u F  %.1f MB", s.frames, mb);
    return n;
  }
  if (name[0]) std::snprintf(lines[0], kWristLineChars + 1, "LAST: %s", name);
  else std::snprintf(lines[0], kWristLineChars + 1, "NO RECORDING YET");
  return 1;
}

void FormatReplayRecordRow(bool selected, bool on, char* out, size_t size) {
  std::snprintf(out, size, "%c %-6s %7s %-3s", selected ? '>' : ' ', "RECORD", on ? "ON" : "OFF", "A/B");
}

void SetReplayStatusSource(ReplayStatusSource source) { g_replay_source.store(source); }

// Rows are numbered across all groups, so st.row is compared with r directly and not with an
// offset inside the page. The replay lines and the countdown are appended after the rows and are
// the first to be dropped should the list fill up.
void BuildCalibrationLines(const WristPageState& st, const engine::CVarRegistry* registry, WristText* out) {
  out->count = 0;
  const char* key = RenderBridge::GetWeaponNameKey();
  std::snprintf(out->header.text, sizeof out->header.text, "%s %d/%d  CAL %.10s  %s", engine::DevPageName(st.page),
                st.page + 1, 6, key && *key ? key : "GLOBAL", engine::CalibStepName(st.step));
  const int first = engine::CalibGroupStart(st.page);
  const int size = engine::CalibGroupSize(st.page);
  for (int r = first; r < first + size && r < engine::kCalibRowCount; ++r) {
    char line[kWristLineChars + 1];
    engine::FormatCalibRowLine(engine::CalibRowAt(r), r == st.row, registry, st.marking_second_point, line,
                               sizeof line);
    out->Add(line, false, r == st.row);
  }
  if (st.page == engine::kCalibReplay) {
    ReplayRecordStatus status;
    // Loaded once, so the null test and the call use the same pointer even if another source is
    // installed in between.
    const ReplayStatusSource source = g_replay_source.load();
    if (!source || !source(&status)) {
      static UnavailableNotes notes;
      notes.Say("replay recorder",
                "[wrist] replay recorder unavailable: the REPLAY page shows no recording (not in this build)");
      // Starts again from defaults, since a source that returned false may already have written
      // some fields.
      status = ReplayRecordStatus{};
    }
    // The recorder's own cap (clamped to what the reader accepts) when it says one.
    uint64_t cap_bytes = status.cap_bytes;
    if (!cap_bytes) {
      const engine::CVar* cap_var = registry ? registry->Find("vr_replay_max_mb") : nullptr;
      // At least 1 MB, because a cap of 0 would make FormatReplayStatus print no cap at all.
      const int cap_mb = std::max(1, cap_var ? cap_var->GetInt() : 256);
      // Widened before multiplying: 2048 MB is 2^31 bytes, which no longer fits a 32-bit int.
      cap_bytes = static_cast<uint64_t>(cap_mb) * 1024 * 1024;
    }
    char lines[3][kWristLineChars + 1];
    const int n = FormatReplayStatus(status, cap_bytes, lines);
    for (int i = 0; i < n; ++i) out->Add(lines[i]);
  }
  if (st.hold_progress > 0.0f) {
    char line[kWristLineChars + 1];
    // Progress runs towards 1 and is shown as the time remaining: 0.4 prints "CLEAR ALL IN 0.6s".
    // Values above 1 are held at 0.0.
    std::snprintf(line, sizeof line, "CLEAR ALL IN %.1fs", static_cast<double>(std::max(0.0f, 1.0f - st.hold_progress)));
    out->Add(line, false, true);
  }
}

// ---- Muzzle probe ----

void SkinMeshVertices(const KRVector* vertices, const uint16_t* nodes, int count, const NodeTransform* bind,
                      const NodeTransform* pose, int node_count, float scale, KRVector* out) {
  // Without a node there is no transform to fall back on, so out is left as it was.
  if (node_count <= 0) return;
  for (int i = 0; i < count; ++i) {
    const int n = nodes[i] < node_count ? nodes[i] : 0;
    // Undoes the bind pose to bring the vertex into its node's own space, then the next line
    // applies the current pose. The conjugate is the inverse only for unit quaternions, so bind
    // rotations have to be normalised.
    const KRVector local = Mul3(Rotate(Conjugate(bind[n].rotation), Minus(vertices[i], bind[n].position)), scale);
    out[i] = Plus(Rotate(pose[n].rotation, local), pose[n].position);
  }
}

bool RayBoxEntry(const KRVector& origin, const KRVector& direction, const KRVector& lo, const KRVector& hi,
                 float* distance) {
  const float o[3] = {origin.x, origin.y, origin.z};
  const float d[3] = {direction.x, direction.y, direction.z};
  const float a[3] = {lo.x, lo.y, lo.z};
  const float b[3] = {hi.x, hi.y, hi.z};
  // Starting enter at 0 makes an origin inside the box report distance 0. A box entirely behind
  // the origin ends with a negative exit, so enter > exit rejects it.
  float enter = 0.0f, exit = 1e30f;
  for (int k = 0; k < 3; ++k) {
    // A ray parallel to this pair of faces never crosses them, so it either lies between them for
    // its whole length or misses. This also avoids dividing by a near-zero component.
    if (std::fabs(d[k]) < 1e-9f) {
      if (o[k] < a[k] || o[k] > b[k]) return false;
      continue;
    }
    float t0 = (a[k] - o[k]) / d[k], t1 = (b[k] - o[k]) / d[k];
    // With a negative direction component the far face is computed first. From o = 10 with d = -1
    // and a slab from 2 to 5, t0 = 8 and t1 = 5 are swapped, giving entry at 5 and exit at 8.
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    exit = std::min(exit, t1);
  }
  if (enter > exit) return false;
  *distance = enter;
  return true;
}

// Möller-Trumbore test against every triangle, keeping the smallest distance. The result is a
// multiple of direction, so it is in world units only when direction has unit length. Distance is
// not written on a miss.
bool RayTrianglesNearest(const KRVector& origin, const KRVector& direction, const KRVector* vertices, int vertex_count,
                         const uint16_t* triangles, int triangle_count, float* distance) {
  if (!triangles || triangle_count <= 0) return false;
  bool hit = false;
  float best = 0;
  for (int t = 0; t < triangle_count; ++t) {
    const uint16_t* ix = triangles + 3 * t;
    if (ix[0] >= vertex_count || ix[1] >= vertex_count || ix[2] >= vertex_count) continue;
    const KRVector& v0 = vertices[ix[0]];
    const KRVector e1 = Minus(vertices[ix[1]], v0), e2 = Minus(vertices[ix[2]], v0);
    const KRVector p = Cross3(direction, e2);
    const float det = Dot3(e1, p);
    // Near zero means that the ray runs parallel to the triangle or the triangle has no area. The
    // absolute value lets both facings count as hits.
    if (std::fabs(det) < 1e-9f) continue;
    const float inv = 1.0f / det;
    const KRVector s = Minus(origin, v0);
    const float u = Dot3(s, p) * inv;
    // The small slack on u, and on v below, keeps a ray that passes exactly along a shared edge
    // from slipping between two neighbouring triangles.
    if (u < -1e-6f || u > 1.000001f) continue;
    const KRVector q = Cross3(s, e1);
    const float v = Dot3(direction, q) * inv;
    if (v < -1e-6f || u + v > 1.000001f) continue;
    const float d = Dot3(e2, q) * inv;
    if (d > 1e-6f && (!hit || d < best)) {
      best = d;
      hit = true;
    }
  }
  if (hit) *distance = best;
  return hit;
}

// Gathers all accepted pieces into one vertex list with one node index per vertex, in the same
// order. The flag any is set only once a triangle has been kept, so a mesh of vertices alone is
// not probed.
void WeaponMeshCache::Build(const compat::ModelAsset& asset) {
  model = &asset;
  vertices.clear();
  nodes.clear();
  triangles.clear();
  bind.clear();
  any = false;
  for (const compat::ModelNode& n : asset.nodes) {
    NodeTransform t;
    // The bind matrix is stored row by row with four values per row, so the translation sits at
    // the end of each row.
    t.position = {n.bind[3], n.bind[7], n.bind[11]};
    t.rotation = compat::NodeMatrixToQuat(n.bind);
    bind.push_back(t);
  }
  for (const compat::ModelPiece& piece : asset.pieces) {
    std::string lower = piece.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("hand") != std::string::npos) continue;
    // Triangle indices are 16-bit. A piece that would pass the limit is left out whole, while a
    // smaller one after it may still fit.
    if (vertices.size() + piece.vertices.size() > 65535) continue;
    const size_t base = vertices.size();
    for (const compat::ModelVertex& v : piece.vertices) {
      vertices.push_back(v.position);
      nodes.push_back(v.node);
    }
    for (const compat::ModelTriangle& t : piece.triangles) {
      // A damaged file's triangle may name a vertex beyond its piece: never another piece's.
      if (t.index[0] >= piece.vertices.size() || t.index[1] >= piece.vertices.size() ||
          t.index[2] >= piece.vertices.size())
        continue;
      // Piece-local indices are shifted by the vertices already gathered: with base 100, index 4
      // becomes 104.
      for (int k = 0; k < 3; ++k) triangles.push_back(static_cast<uint16_t>(base + t.index[k]));
      any = true;
    }
  }
}

// ---- The panel ----

bool WristPanel::PoseWeapon(const engine::RenderSnapshot& s, const engine::RenderSnapshotEntry& weapon) {
  const auto& model = *static_cast<const compat::ModelAsset*>(weapon.model);
  const size_t node_count = model.nodes.size();
  if (node_count == 0) return false;
  // The node transforms the snapshot carries for it (a weapon under node control or posed by
  // the hands rig).
  if (weapon.nodeCount >= node_count && weapon.nodeFirst <= s.nodes.size() &&
      weapon.nodeCount <= s.nodes.size() - weapon.nodeFirst) {
    // Only the first node_count transforms are taken, even if the entry carries more. The range
    // was tested by subtracting nodeFirst from the size, which cannot overflow as adding the two
    // could.
    pose_.assign(s.nodes.begin() + weapon.nodeFirst, s.nodes.begin() + weapon.nodeFirst + node_count);
    return true;
  }
  // The entry does carry nodes, but too few or outside the snapshot's list. Falling through to the
  // animation would show a pose the entry did not ask for.
  if (weapon.nodeCount > 0) return false;
  // An ordinary weapon carries none: its animation at the snapshot's trackers, as the entry
  // drawing poses it (the bind pose for a model without animations).
  if (model.animations.empty()) {
    pose_ = mesh_.bind;
    return pose_.size() >= node_count;
  }
  // First is clamped before count, so the subtraction on the next line cannot wrap. With 40
  // trackers and a trackerFirst of 50, first becomes 40 and count 0.
  const size_t first = std::min<size_t>(weapon.trackerFirst, s.trackers.size());
  const size_t count = std::min<size_t>(weapon.trackerCount, s.trackers.size() - first);
  trackers_.assign(s.trackers.begin() + static_cast<std::ptrdiff_t>(first),
                   s.trackers.begin() + static_cast<std::ptrdiff_t>(first + count));
  pose_.clear();
  compat::SampleAnimation(model, weapon.animState, trackers_.data(), trackers_.size(), nullptr, pose_);
  return pose_.size() >= node_count;
}

// Poses the weapon's mesh in world space and finds where the hand's ray meets it. A result is
// published on every call, also when no ray, weapon or hit exists, and it carries the snapshot's
// epoch and the weapon pose used for the test.
void WristPanel::ProbeMuzzle(const WristPanelFrame& f) {
  const engine::RenderSnapshot& s = *f.slot;
  const engine::VrPoseBlock& ray = s.vrPose;
  engine::MarkRayHit result;
  result.epoch = ray.markEpoch;
  // The loop below has no early exit, so the last entry matching the view weapon is the one used.
  const engine::RenderSnapshotEntry* weapon = nullptr;
  for (const engine::RenderSnapshotEntry& e : s.entries)
    if (e.handle != 0 && e.handle == s.viewWeapon && e.model) weapon = &e;
  if (ray.leftRayValid && Len3(ray.rayDirection) > 1e-4f && weapon && f.weapon_valid) {
    const auto& model = *static_cast<const compat::ModelAsset*>(weapon->model);
    // The gathered mesh is reused as long as the model's address stays the same; only the pose is
    // worked out anew each frame.
    if (mesh_.model != &model) mesh_.Build(model);
    const size_t node_count = model.nodes.size();
    if (mesh_.any && PoseWeapon(s, *weapon)) {
      skinned_.resize(mesh_.vertices.size());
      SkinMeshVertices(mesh_.vertices.data(), mesh_.nodes.data(), static_cast<int>(mesh_.vertices.size()),
                       mesh_.bind.data(), pose_.data(), static_cast<int>(node_count), 1.0f, skinned_.data());
      // An inverted, empty box: the first vertex replaces both corners.
      KRVector lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
      for (KRVector& p : skinned_) {
        // The entry's scale is per axis and belongs to model space, so it has to be applied before
        // the rotation. That is why the skinning call above gets a scale of 1.
        p = Plus(Rotate(f.weapon_rotation, {p.x * weapon->scale.x, p.y * weapon->scale.y, p.z * weapon->scale.z}),
                 f.weapon_position);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
      float enter = 0, d = 0;
      // The box test discards most misses cheaply before each triangle is tried. Its entry
      // distance is not used further.
      if (RayBoxEntry(ray.rayOrigin, ray.rayDirection, lo, hi, &enter) &&
          RayTrianglesNearest(ray.rayOrigin, ray.rayDirection, skinned_.data(), static_cast<int>(skinned_.size()),
                              mesh_.triangles.data(), static_cast<int>(mesh_.triangles.size() / 3), &d)) {
        result.hit = true;
        result.point = Plus(ray.rayOrigin, Mul3(ray.rayDirection, d));
      }
    }
  }
  result.weaponPosition = f.weapon_position;
  result.weaponRotation = f.weapon_rotation;
  probe_ = result;
  f.calibration->mark.Publish(result);
}

void WristPanel::BuildAids(const WristPanelFrame& f, const KRVector& h, const KRVector& v) {
  const engine::RenderSnapshot& s = *f.slot;
  const engine::GunMountBlockB& marks = s.gunMountB;
  // Cleared first, because the probe runs only with mountDebug on; an old hit would otherwise
  // shorten the ray below.
  probe_ = engine::MarkRayHit{};
  if (marks.mountDebug) {
    const KRVector mount = Plus(f.weapon_position, Rotate(f.weapon_rotation, s.gunMountA.mountOffset));
    // Logs on the first such frame and then on every 72nd, so the log is not flooded at headset
    // frame rates.
    if (log_counter_++ % 72 == 0)
      LogMessage(0, "[F1088-wk] gunPos(%.2f,%.2f,%.2f) mountW(%.2f,%.2f,%.2f) sockSnap(%.2f,%.2f,%.2f) snapValid=%d",
                 f.weapon_position.x, f.weapon_position.y, f.weapon_position.z, mount.x, mount.y, mount.z,
                 marks.socketPoint.x, marks.socketPoint.y, marks.socketPoint.z, marks.socketPointValid ? 1 : 0);
    static const float kMount[4] = {0.3f, 1, 0.4f, 0.9f};
    Square(&aids_, mount, h, v, 0.35f, kMount);
    ProbeMuzzle(f);
  }
  const engine::VrPoseBlock& ray = s.vrPose;
  if (ray.leftRayValid) {
    // The ray is drawn only as far as the weapon's surface when the probe hit, otherwise to the
    // end point from the snapshot.
    const KRVector end = probe_.hit ? probe_.point : ray.rayEnd;
    if (Len3(Minus(end, ray.rayOrigin)) > 1e-4f) {
      static const float kHit[4] = {0.35f, 1, 0.45f, 0.7f}, kMiss[4] = {0.55f, 0.6f, 0.65f, 0.35f};
      Strip(&aids_, ray.rayOrigin, end, f.head, h, 0.04f, probe_.hit ? kHit : kMiss);
      static const float kMarker1[4] = {0.2f, 0.9f, 1, 0.9f}, kMarker2[4] = {1, 0.25f, 0.95f, 0.9f};
      static const float kPoint[4] = {1, 0.9f, 0.2f, 0.95f};
      if (marks.mountPointValid) Square(&aids_, marks.mountPoint, h, v, 0.18f, kMarker1);
      if (marks.socketPointValid) Square(&aids_, marks.socketPoint, h, v, 0.18f, kMarker2);
      if (probe_.hit) Square(&aids_, probe_.point, h, v, 0.22f, kPoint);
    }
  }
  if (page_ == engine::kCalibTwoHand) {
    static const float kGrip[4][4] = {
        {0.3f, 0.9f, 1, 0.9f}, {1, 0.55f, 0.1f, 0.9f}, {1, 1, 0.2f, 0.9f}, {1, 1, 1, 0.95f}};
    for (int i = 0; i < 4; ++i)
      if (marks.gripPointValid[i]) Square(&aids_, marks.gripPoints[i], h, v, 0.3f, kGrip[i]);
  }
  if (f.weapon_valid) {
    // The aim line starts at the marked mount point if there is one, otherwise at the hand. It
    // runs to a point 10 units ahead of the hand unless a reticle point more than 0.5 units from
    // the start replaces it; a nearer one would leave the line too short to show a direction.
    const KRVector from = marks.mountPointValid ? marks.mountPoint : f.hand_position;
    KRVector to = Plus(f.hand_position, Mul3(Rotate(f.hand_rotation, {0, 0, 1}), 10.0f));
    if (s.reticleKind > 0 && Len3(Minus(s.reticlePoint, from)) > 0.5f) to = s.reticlePoint;
    static const float kAim[4] = {1, 0.25f, 0.2f, 0.8f};
    Strip(&aids_, from, to, f.head, h, 0.06f, kAim);
  }
}

// Uploads pixels only when the bridge reports a version other than the one held. If the fetch
// fails, the old texture and version both stay, so the next frame tries again. False means that no
// texture exists yet or the bridge has no panel, and Prepare then draws the text instead.
bool WristPanel::ObjectivesImage(float* aspect) {
  int32_t w = 0, h = 0, version = 0;
  if (!RenderBridge::GetObjectivesPanelInfo(&w, &h, &version) || w <= 0 || h <= 0) return false;
  if (version != objectives_version_) {
    int32_t fw = 0, fh = 0, fv = 0;
    if (RenderBridge::FetchObjectivesPanelPixels(objectives_version_, &pixels_, &fw, &fh, &fv) && fw > 0 && fh > 0 &&
        pixels_.size() >= static_cast<size_t>(fw) * static_cast<size_t>(fh)) {
      objectives_texture_ = drev::render::UploadSurfaceTexture(pixels_.data(), fw, fh, objectives_texture_);
      // The version and size come from the fetch itself, since the panel may have changed after
      // the info call above.
      objectives_version_ = fv;
      w = fw;
      h = fh;
    }
  }
  if (!objectives_texture_) return false;
  *aspect = static_cast<float>(h) / static_cast<float>(w);
  return true;
}

bool WristPanel::Prepare(const WristPanelFrame& f) {
  // Cleared before any early return, so after a false result Draw finds empty lists and submits
  // nothing from the previous frame.
  card_.clear();
  aids_.clear();
  glyphs_.clear();
  image_.clear();
  text_.count = 0;
  engine::CalibrationShared* c = f.calibration;
  if (!f.slot || !f.registry || !c || !c->on.load(std::memory_order_acquire)) return false;
  if (RenderBridge::GetWeaponModelObject() == 0 || !f.weapon_valid) return false;
  const KRVector up = Rotate(f.weapon_rotation, {0, 1, 0}), forward = Rotate(f.weapon_rotation, {0, 0, 1});
  // The offsets follow the weapon's own up and forward axes, so the card moves with the weapon as
  // it tilts while its surface still turns to the head.
  const KRVector anchor = Plus(Plus(f.weapon_position, Mul3(up, 9.0f)), Mul3(forward, 3.0f));
  KRVector h, v;
  if (!engine::FacingPanelAxes(anchor, f.head, &h, &v)) return false;

  const engine::CVar* dev = f.registry->Find("vr_dev_panel");
  const int stored = c->group.load(std::memory_order_acquire);
  // The stored group is shown only with the cvar on; otherwise the page is 5, the objectives.
  page_ = dev && dev->GetInt() != 0 ? stored : 5;
  if (page_ == 5) {
    BridgeObjective items[20];
    uint32_t version = 0;
    const int n = RenderBridge::GetObjectiveList(items, 20, &version);
    BuildObjectiveLines(items, n, &text_);
  } else if (page_ >= 0 && page_ < 5) {
    WristPageState st;
    st.page = page_;
    st.row = c->row.load(std::memory_order_acquire);
    st.step = c->step.load(std::memory_order_acquire);
    st.hold_progress = c->hold_progress.load(std::memory_order_acquire);
    st.marking_second_point = c->marking_second_point.load(std::memory_order_acquire) != 0;
    BuildCalibrationLines(st, f.registry, &text_);
  } else {
    std::snprintf(text_.header.text, sizeof text_.header.text, "%s", engine::DevPageName(page_));
  }

  // Layout: the header, then the lines, 2.56 units apart.
  const float H = static_cast<float>(text_.count + 1) * kPitch;
  static const float kCard[4] = {0, 0, 0, 0.72f}, kBar[4] = {0.15f, 0.35f, 0.55f, 0.85f};
  AppendPanelQuad(&card_, anchor, h, v, -kMargin, -kMargin, kWidth, H + kMargin, kCard);
  if (page_ != 5) {
    for (int i = 0; i < text_.count; ++i) {
      if (!text_.lines[i].selected) continue;
      const float k = static_cast<float>(i + 1);
      // Covers the row of line i, with k counting the header as row 0. With H = 10.24 the first
      // line's bar runs from 5.12 to 7.68.
      AppendPanelQuad(&card_, anchor, h, v, -kMargin, H - (k + 1) * kPitch, kWidth, H - k * kPitch, kBar);
    }
  }
  float aspect = 0;
  if (page_ == 5 && ObjectivesImage(&aspect)) {
    static const float kWhite[4] = {1, 1, 1, 1};
    // Hung from the card's top edge and grown downwards by the image's height-to-width ratio: an
    // aspect of 0.5 gives 28.8 units.
    AppendPanelQuadUV(&image_, anchor, h, v, 0, H - 57.6f * aspect, 57.6f, H, kWhite);
  } else {
    static const float kHeader[4] = {1, 0.78f, 0.13f, 1}, kDim[4] = {0.55f, 0.65f, 0.55f, 1}, kText[4] = {1, 1, 1, 1};
    AppendPixelText(&glyphs_, anchor, h, v, 0, H - kPitch + kPixel, kPixel, text_.header.text, kHeader);
    for (int i = 0; i < text_.count; ++i)
      AppendPixelText(&glyphs_, anchor, h, v, 0, H - static_cast<float>(i + 2) * kPitch + kPixel, kPixel,
                      text_.lines[i].text, text_.lines[i].dim ? kDim : kText);
  }
  // Comes last because it reads page_ and needs the facing axes h and v worked out above.
  BuildAids(f, h, v);
  return true;
}

void WristPanel::Draw(engine::ParticleRenderer& particles, const float* vp) {
  auto draw = [&](const PanelVertices& list, uint32_t texture, uint8_t blend) {
    if (list.size() >= 3 * kPanelVertexFloats)
      particles.DrawTriangles(texture, vp, list.data(), static_cast<int>(list.size() / kPanelVertexFloats), blend,
                              false);
  };
  // The card goes first, so that the image and glyphs blend over its dark background. Lists with
  // fewer than three vertices are skipped by the lambda.
  draw(card_, 0, engine::kBlendAlpha);
  draw(image_, objectives_texture_, engine::kBlendAlpha);
  draw(glyphs_, 0, engine::kBlendAlpha);
  draw(aids_, 0, engine::kBlendAdditiveAlpha);
}

void WristPanel::Release() {
  if (objectives_texture_) drev::render::GL().DeleteTextures(1, &objectives_texture_);
  objectives_texture_ = 0;
  // Resetting the version along with the texture makes the next ObjectivesImage call upload again
  // instead of taking the deleted texture as current.
  objectives_version_ = -1;
}

}  // namespace drev::vr
