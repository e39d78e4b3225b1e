/*
 * Three kinds of ring (camera, object pose, node poses) share RingIndex for their slots and Locate
 * for finding the entries around a time. A push drops stale input, compares the new entry with the
 * newest one and then overwrites a slot; a sample returns an end entry or blends two neighbours by
 * Weight. For cameras and objects, the cut flag set during the push tells the later sample not to
 * blend across a jump. The maps at the end keep one ring per handle and drop those no longer seen.
 */
#include "render/frame/render_history.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/world/anim_sampling.h"

namespace drev::engine {
namespace {

constexpr float kCutDistance2 = 128.0f * 128.0f;
constexpr float kCameraCutDot = 0.991f;

float Distance2(const KRVector& a, const KRVector& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

KRVector Lerp(const KRVector& a, const KRVector& b, float w) {
  return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w};
}

// Share of the later entry: for entries at 1.00 and 1.05, a time of 1.02 gives 0.4. Entries with
// practically the same time give 1, the later one, instead of dividing by zero.
float Weight(double time, double a, double b) {
  const double span = b - a;
  if (span <= 1e-9) return 1.0f;
  return static_cast<float>(std::clamp((time - a) / span, 0.0, 1.0));
}

// Where a sample at `time` falls: -1 the newest (or the only) entry, -2 the oldest, else
// the ring position k (1..count-1) of the first entry later than the time.
template <typename Entries, typename TimeOf>
int Locate(const Entries& e, const RingIndex& index, double time, TimeOf time_of) {
  // Reads the newest entry, so callers must have ruled out an empty ring.
  if (index.count() == 1 || time >= time_of(e[index.Newest()])) return -1;
  if (time <= time_of(e[index.At(0)])) return -2;
  for (int k = 1; k < index.count(); ++k)
    if (time_of(e[index.At(k)]) > time) return k;
  // The newest entry is later than any time that gets this far, so the loop finds one; only a NaN
  // comparison ends here.
  return -1;
}

}  // namespace

void NlerpRotation(const KRRotation& a, const KRRotation& b, float t, KRRotation* out) {
  const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation; flipping b when the dot is negative takes the shorter way
  // round. It also keeps unit inputs from cancelling out: the blend's length then stays at about
  // 0.7 or more.
  const float s = dot >= 0 ? 1.0f : -1.0f;
  const float u = 1.0f - t, v = s * t;
  const KRRotation q{a.x * u + b.x * v, a.y * u + b.y * v, a.z * u + b.z * v, a.w * u + b.w * v};
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (length > 1e-6f) {
    *out = {q.x / length, q.y / length, q.z / length, q.w / length};
  } else {
    *out = a;
  }
}

bool FacingPanelAxes(const KRVector& panel, const KRVector& head, KRVector* horizontal, KRVector* vertical) {
  KRVector d{head.x - panel.x, head.y - panel.y, head.z - panel.z};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (length < 1e-4f) return false;
  d = {d.x / length, d.y / length, d.z / length};
  // Perpendicular to d and level, so the card never rolls. For a head straight along +z, d = (0,
  // 0, 1) gives horizontal (-1, 0, 0) and vertical (0, 1, 0).
  KRVector h{-d.z, 0, d.x};
  const float hl = std::sqrt(h.x * h.x + h.z * h.z);
  h = hl < 1e-4f ? KRVector{1, 0, 0} : KRVector{h.x / hl, 0, h.z / hl};
  *horizontal = h;
  *vertical = {h.y * d.z - h.z * d.y, h.z * d.x - h.x * d.z, h.x * d.y - h.y * d.x};
  return true;
}

int RingIndex::PushSlot() {
  if (count_ == kHistoryLength) {
    // Moving head_ on makes the reused slot the newest: with head_ at 7, slot 7 is returned, head_
    // becomes 0 and At(7) is slot 7 again. The slot still holds its old contents, so the caller
    // must overwrite them all.
    const int slot = head_;
    head_ = (head_ + 1) % kHistoryLength;
    return slot;
  }
  return At(count_++);
}

// --- camera -------------------------------------------------------------------------------

void CameraHistory::Push(const CameraSample& sample) {
  CameraSample entry = sample;
  // The flag is worked out here against the newest kept entry; whatever the caller set is ignored.
  entry.cut = 0;
  if (index_.count() > 0) {
    const CameraSample& newest = entries_[index_.Newest()];
    if (newest.time >= sample.time) return;
    const KRRotation& a = newest.rotation;
    const KRRotation& b = sample.rotation;
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // The absolute value keeps a mere sign change of the quaternion from counting as a turn.
    entry.cut = Distance2(newest.position, sample.position) > kCutDistance2 || std::fabs(dot) < kCameraCutDot;
  }
  entries_[index_.PushSlot()] = entry;
}

bool CameraHistory::Sample(double time, CameraSample* out) {
  clamped_ = false;
  if (index_.count() == 0) return false;
  const int k = Locate(entries_, index_, time, [](const CameraSample& s) { return s.time; });
  if (k == -1) {
    clamped_ = true;
    *out = entries_[index_.Newest()];
    return true;
  }
  if (k == -2) {
    *out = entries_[index_.At(0)];
    return true;
  }
  const CameraSample& a = entries_[index_.At(k - 1)];
  const CameraSample& b = entries_[index_.At(k)];
  // The older pose is held until the time reaches b, so a teleport shows as one jump and not as a
  // sweep through the world between.
  if (b.cut) {
    *out = a;
    return true;
  }
  const float w = Weight(time, a.time, b.time);
  CameraSample s;
  s.time = time;
  s.position = Lerp(a.position, b.position, w);
  NlerpRotation(a.rotation, b.rotation, w, &s.rotation);
  s.aux = Lerp(a.aux, b.aux, w);
  s.auxScalar = a.auxScalar + (b.auxScalar - a.auxScalar) * w;
  // A flag cannot be blended, so the later entry's value applies to the whole span.
  s.auxFlag = b.auxFlag;
  *out = s;
  return true;
}

// --- object poses -------------------------------------------------------------------------

void PoseHistory::Push(const PoseSample& sample) {
  PoseSample entry = sample;
  entry.cut = 0;
  if (index_.count() > 0) {
    const PoseSample& newest = entries_[index_.Newest()];
    // Order goes by sequence alone; the time is not checked here. Unlike the camera, only distance
    // makes a cut, so a fast turn is still blended.
    if (newest.sequence >= sample.sequence) return;
    entry.cut = Distance2(newest.position, sample.position) > kCutDistance2;
  }
  entries_[index_.PushSlot()] = entry;
}

bool PoseHistory::Sample(double time, KRVector* position, KRRotation* rotation) const {
  if (index_.count() == 0) return false;
  const int k = Locate(entries_, index_, time, [](const PoseSample& s) { return s.time; });
  const PoseSample* pick = nullptr;
  if (k == -1) {
    pick = &entries_[index_.Newest()];
  } else if (k == -2) {
    pick = &entries_[index_.At(0)];
  } else {
    const PoseSample& a = entries_[index_.At(k - 1)];
    const PoseSample& b = entries_[index_.At(k)];
    if (b.cut) {
      pick = &a;
    } else {
      const float w = Weight(time, a.time, b.time);
      *position = Lerp(a.position, b.position, w);
      NlerpRotation(a.rotation, b.rotation, w, rotation);
      return true;
    }
  }
  *position = pick->position;
  *rotation = pick->rotation;
  return true;
}

// --- node poses ---------------------------------------------------------------------------

NodePoseHistory::NodePoseHistory() {
  for (Entry& e : entries_) e.nodes.reserve(kNodeRoom);
}

void NodePoseHistory::Push(uint64_t sequence, double time, const NodeTransform* nodes, size_t count) {
  if (index_.count() > 0) {
    const Entry& newest = entries_[index_.Newest()];
    // Stale input is dropped before the node count is compared, so a late push of another model
    // cannot empty the ring.
    if (newest.sequence >= sequence || time <= newest.time) return;
    // Blending reads both entries with one node count, so all entries in a ring must have the same
    // number of nodes.
    if (newest.nodes.size() != count) index_.Clear();
  }
  Entry& e = entries_[index_.PushSlot()];
  e.sequence = sequence;
  e.time = time;
  // Copies the nodes into the slot's existing storage; it allocates only when count exceeds the
  // capacity.
  e.nodes.assign(nodes, nodes + count);
}

void NodePoseHistory::ResetForReuse() {
  for (Entry& e : entries_) {
    e.sequence = 0;
    e.time = 0;
    // clear() leaves the capacity in place, so the next pushes can fill the lists without
    // allocating.
    e.nodes.clear();
  }
  index_.Clear();
}

bool NodePoseHistory::Sample(double time, std::vector<NodeTransform>* out) const {
  if (index_.count() == 0) return false;
  const int k = Locate(entries_, index_, time, [](const Entry& s) { return s.time; });
  if (k < 0) {
    const Entry& pick = entries_[k == -1 ? index_.Newest() : index_.At(0)];
    out->assign(pick.nodes.begin(), pick.nodes.end());
    return true;
  }
  const Entry& a = entries_[index_.At(k - 1)];
  const Entry& b = entries_[index_.At(k)];
  drev::compat::BlendNodeTransforms(a.nodes.data(), b.nodes.data(), a.nodes.size(), Weight(time, a.time, b.time),
                                    *out);
  return true;
}

// --- maps ---------------------------------------------------------------------------------

size_t HandleHash::operator()(ObjectHandle handle) const {
  uint64_t h = 14695981039346656037ull;
  for (int i = 0; i < 4; ++i) {
    // Shifting takes the low byte first whatever the machine's byte order.
    h ^= (handle >> (8 * i)) & 0xFFu;
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

bool ObjectHistory::Sample(ObjectHandle handle, double time, KRVector* position, KRRotation* rotation) const {
  // find, unlike the [] used by Push, creates no ring for an unknown handle.
  const auto it = rings_.find(handle);
  return it != rings_.end() && it->second.Sample(time, position, rotation);
}

namespace {

template <typename Map>
void KeepSeen(Map& rings, const HandleSet& seen) {
  // erase returns the following entry, so the loop steps on by itself only past rings it keeps. An
  // empty seen set removes them all.
  for (auto it = rings.begin(); it != rings.end();) it = seen.count(it->first) ? std::next(it) : rings.erase(it);
}

}  // namespace

void ObjectHistory::KeepOnly(const HandleSet& seen) { KeepSeen(rings_, seen); }

void NodeHistoryMap::KeepOnly(const HandleSet& seen) { KeepSeen(rings_, seen); }

}  // namespace drev::engine
