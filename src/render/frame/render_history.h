#pragma once
// Render history rings: the last eight poses the drawing side has seen of the camera, of
// each drawn object and of each object's animated nodes, stamped with their times, so that
// a pass can ask for the pose at any time inside that window (a little in the past, which
// smooths the uneven arrival of simulation steps). Pushes never allocate once a ring has
// filled (node rings reuse their vectors); a sample scans at most eight entries. Used only
// on the thread that draws; nothing here locks.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "engine/world/rotation_ops.h"
#include "render/frame/recycling_map.h"

namespace drev::engine {

using drev::compat::NodeTransform;

inline constexpr int kHistoryLength = 8;

// Normalised linear blend on the shorter arc; a when the blend degenerates.
void NlerpRotation(const KRRotation& a, const KRRotation& b, float t, KRRotation* out);

// The axes of a card at `panel` that faces `head` and stays upright: horizontal =
// (-d.z, 0, d.x) normalised for d = head - panel ((1, 0, 0) when d is vertical),
// vertical = horizontal x d. False when the two points coincide (closer than 1e-4).
bool FacingPanelAxes(const KRVector& panel, const KRVector& head, KRVector* horizontal, KRVector* vertical);

// The circular index arithmetic every ring shares: entry k (0 = oldest) at (head + k) mod 8.
class RingIndex {
 public:
  int count() const { return count_; }
  int At(int k) const { return (head_ + k) % kHistoryLength; }
  int Newest() const { return At(count_ - 1); }
  // The slot a push writes: the oldest when full (which then stops being the oldest).
  int PushSlot();
  void Clear() { head_ = count_ = 0; }

 private:
  int32_t head_ = 0;
  int32_t count_ = 0;
};

// The camera: position and rotation with the render camera's extras (body origin, world
// scale, lean flag). A move of more than 128 units or a turn with |dot| below 0.991 is a
// cut: samples between the cut and the entry before it keep the older pose.
struct CameraSample {
  double time = 0;
  KRVector position;
  KRRotation rotation;
  KRVector aux;           // body origin, metres
  float auxScalar = 0;    // world scale
  uint8_t auxFlag = 0;    // lean-follow
  uint8_t cut = 0;
};

class CameraHistory {
 public:
  // Dropped unless later than the newest entry.
  void Push(const CameraSample& sample);
  // False for an empty ring. At or after the newest time the newest entry is returned and
  // the clamped flag set; at or before the oldest, the oldest.
  bool Sample(double time, CameraSample* out);
  bool Clamped() const { return clamped_; }
  int Count() const { return index_.count(); }
  void Clear() { index_.Clear(); }

 private:
  std::array<CameraSample, kHistoryLength> entries_{};
  RingIndex index_;
  bool clamped_ = false;
};

// One object's poses by capture sequence; a move of more than 128 units is a cut.
struct PoseSample {
  uint64_t sequence = 0;
  double time = 0;
  KRVector position;
  KRRotation rotation;
  uint8_t cut = 0;
};

class PoseHistory {
 public:
  // Dropped unless its sequence is later than the newest entry's.
  void Push(const PoseSample& sample);
  bool Sample(double time, KRVector* position, KRRotation* rotation) const;
  int Count() const { return index_.count(); }

 private:
  std::array<PoseSample, kHistoryLength> entries_{};
  RingIndex index_;
};

// Nodes a ring's entries have room for from the start (a character's skeleton), so that a
// ring first taken in play, for an object that appears then, allocates nothing.
inline constexpr size_t kNodeRoom = 32;

// One model instance's node poses. A change in the number of nodes empties the ring (another
// model under the same instance restarts its history).
class NodePoseHistory {
 public:
  NodePoseHistory();
  // Dropped unless both sequence and time are later than the newest entry's.
  void Push(uint64_t sequence, double time, const NodeTransform* nodes, size_t count);
  // out receives the blended nodes (its capacity reused).
  bool Sample(double time, std::vector<NodeTransform>* out) const;
  int Count() const { return index_.count(); }
  // Empty again, as a new history; the entries keep their node lists' storage.
  void ResetForReuse();

 private:
  struct Entry {
    uint64_t sequence = 0;
    double time = 0;
    std::vector<NodeTransform> nodes;
  };
  std::array<Entry, kHistoryLength> entries_{};
  RingIndex index_;
};

// FNV-1a over the handle's four bytes.
struct HandleHash {
  size_t operator()(ObjectHandle handle) const;
};
// Its nodes are kept for reuse: the seen sets are filled and emptied every frame.
using HandleSet = RecyclingSet<ObjectHandle, HandleHash>;

// The per-object pose rings, keyed by handle: created on the first push and kept until a
// pass that shows the world to the player no longer sees the handle.
// The rings of handles that go are kept for the handles that come.
class ObjectHistory {
 public:
  void Push(ObjectHandle handle, const PoseSample& sample) { rings_[handle].Push(sample); }
  // False when the handle has no ring or an empty one.
  bool Sample(ObjectHandle handle, double time, KRVector* position, KRRotation* rotation) const;
  // Removes every ring whose handle is not in `seen`.
  void KeepOnly(const HandleSet& seen);
  size_t Size() const { return rings_.size(); }
  void Clear() { rings_.clear(); }
  void Reserve(size_t handles) { rings_.reserve(handles); }

 private:
  RecyclingMap<ObjectHandle, PoseHistory, HandleHash> rings_;
};

// The per-object node rings, keyed by handle; a ring handed to a new handle keeps its
// node lists' storage.
class NodeHistoryMap {
 public:
  NodePoseHistory& Ring(ObjectHandle handle) { return rings_[handle]; }
  void KeepOnly(const HandleSet& seen);
  size_t Size() const { return rings_.size(); }
  void Clear() { rings_.clear(); }
  void Reserve(size_t handles) { rings_.reserve(handles); }

 private:
  RecyclingMap<ObjectHandle, NodePoseHistory, HandleHash> rings_;
};

}  // namespace drev::engine
