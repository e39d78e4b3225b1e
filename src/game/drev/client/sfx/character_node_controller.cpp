/*
 * Turns character messages and skeleton flags into corrections that are laid over the animated
 * pose. Init and HandleMessage fill records in a fixed table of controls; Update runs each active
 * record, multiplies its result into the matrix of its node and frees the record once it has
 * ended. NodeControlCallback later reads those matrices while the model is posed. The counts have
 * to match the table: activeControls_ decides whether the callback is installed, and a node's
 * controlCount whether its matrix is used. Init comes before everything else, and Term has to run
 * while the owner still exists.
 */
#include "drev/client/sfx/character_node_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "drev/client/sfx/character_fx.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/client/sfx/sfx_mgr.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kPoseCheckNode = 0xFFFFFFFFu;
constexpr int32_t kSpinFlag = 0x10;
constexpr float kDefaultMaxRotation = 25.0f;
constexpr float kDefaultFrequency = 20.0f;

// m = m x c, row-major 4x4 (m is read whole before it is written).
void MultiplyInPlace(float* m, const float* c) {
  float a[16], out[16];
  std::memcpy(a, m, sizeof a);
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 4; ++k)
      out[r * 4 + k] = a[r * 4] * c[k] + a[r * 4 + 1] * c[4 + k] + a[r * 4 + 2] * c[8 + k] + a[r * 4 + 3] * c[12 + k];
  }
  std::memcpy(m, out, sizeof out);
}

// v with y set to 0, normalised when it has a length.
KRVector Horizontal(KRVector v) {
  v.y = 0;
  const float l = VectorMagnitude(v);
  return l > 0 ? v * (1.0f / l) : v;
}

// Stops on the target from either side, so the result becomes exactly equal to it; UpdateLookAt
// relies on this when it compares its angles with 0. From 0.05 toward 0 in steps of 0.03 it gives
// 0.02, then 0.
float MoveToward(float current, float target, float step) {
  if (current < target) return std::min(current + step, target);
  return std::max(current - step, target);
}

}  // namespace

// Both branches give a at x = 0.25, so the curve has no jump. For a = 40000 and d = 20000, t =
// 1250 gives sqrt(0.25) * a = 20000, t = 5000 gives 40000, and t = 12500 gives half of a again.
float CharacterNodeController::TimedRotationCurve(float a, float t, float d) {
  const float x = t / d;
  return x > 0.25f ? (4.0f / 3.0f - 4.0f / 3.0f * x) * a : std::sqrt(4.0f * x) * a;
}

IKRClient* CharacterNodeController::Client() const {
  if (owner_ && owner_->GetClient()) return owner_->GetClient();
  CSFXMgr* m = sfx::Manager();
  return m ? m->GetClient() : nullptr;
}

void CharacterNodeController::ResetNodes() {
  for (ControlledNode& n : nodes_) n = ControlledNode();
  for (KRMatrix& m : corrections_) m = KRMatrix();
  std::memset(recordOfModelNode_, 0, sizeof recordOfModelNode_);
}

bool CharacterNodeController::Init(CCharacterFX* owner) {
  Term();
  owner_ = owner;
  IKRClient* client = Client();
  if (!owner_ || !client) return false;
  object_ = owner_->GetServerObj();
  // Term leaves the console variables bound, so a later Init does not register them again.
  if (!maxRotation_.var) maxRotation_.Init(client, "LipSyncMaxRot", nullptr, kDefaultMaxRotation);
  if (!frequency_.var) frequency_.Init(client, "LipSyncFreq", nullptr, kDefaultFrequency);
  const CModelButeMgr* models = CModelButeMgr::Instance();
  const int32_t skeleton = owner_->GetSkeleton();
  if (models && skeleton < models->GetNumSkeletons()) {
    // The count has to be set before the loop, because ResolveNode and AddTimedRotation refuse an
    // index at or above it. A node that does not resolve here is no error: Update tries again
    // while a control uses it.
    nodeCount_ = std::min(models->GetSkeletonNodeCount(skeleton), kMaxNodes);
    for (int32_t n = 0; n < nodeCount_; ++n) {
      ResolveNode(n);
      if (models->GetSkeletonNodeFlags(skeleton, n) & kSpinFlag)
        AddTimedRotation(n, KRVector{0, 1, 0}, 40000.0f, 20000.0f);
    }
  }
  return true;
}

void CharacterNodeController::Term() {
  // Controls go first: RemoveControl still needs the owner to clear a subtitle, the client to kill
  // a sound and nodeCount_ to lower the node's count.
  for (int32_t i = 0; i < kMaxControls; ++i)
    if (controls_[i].kind != kFree) RemoveControl(i);
  // The engine holds a raw pointer to this controller as callback data, so it has to be withdrawn
  // before object_ is forgotten.
  if (object_ && callbackInstalled_) {
    if (IKRClient* c = Client()) c->SetNodeControl(object_, nullptr, nullptr);
  }
  callbackInstalled_ = false;
  object_ = 0;
  owner_ = nullptr;
  activeControls_ = 0;
  nodeCount_ = 0;
  poseChanged_ = false;
  ResetNodes();
}

bool CharacterNodeController::ResolveNode(int32_t node) {
  if (node < 0 || node >= nodeCount_ || !object_ || !owner_) return false;
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!models || !Client()) return false;
  ControlledNode& n = nodes_[node];
  if (n.modelNode != -1) return true;
  const char* name = models->GetSkeletonNodeName(owner_->GetSkeleton(), node);
  uint64_t index = 0;
  if (!name || !sfx::Host().FindNode(object_, name, &index)) return false;
  n.modelNode = static_cast<int32_t>(index);
  if (index < kMappedModelNodes) {
    uint8_t& record = recordOfModelNode_[index];
    // Index + 1 is stored so that 0 can mean none, and the lowest index wins whatever the order of
    // resolving. If skeleton nodes 7 and 3 both name model node 12, the entry becomes 8 and then
    // 4.
    if (record == 0 || record > node + 1) record = static_cast<uint8_t>(node + 1);
  }
  return true;
}

// The caller still has to set kind and node and raise the node's controlCount, which RemoveControl
// lowers again.
int32_t CharacterNodeController::AllocControl() {
  for (int32_t i = 0; i < kMaxControls; ++i) {
    if (controls_[i].active) continue;
    controls_[i] = NodeControl();
    controls_[i].active = true;
    ++activeControls_;
    return i;
  }
  return -1;
}

void CharacterNodeController::AddTimedRotation(int32_t node, const KRVector& axis, float amplitude, float duration) {
  if (node >= nodeCount_ || duration <= 0) return;
  const int32_t i = AllocControl();
  if (i < 0) return;
  NodeControl& c = controls_[i];
  c.kind = kTimedRotation;
  c.node = node;
  c.axis = axis;
  c.amplitude = amplitude;
  c.duration = duration;
  c.elapsed = 0;
  c.curve = TimedRotationCurve;
  ++nodes_[node].controlCount;
}

void CharacterNodeController::RemoveControl(int32_t index) {
  if (index < 0 || index >= kMaxControls) return;
  NodeControl& c = controls_[index];
  // The update methods end a control by clearing active alone. Its kind is still set then, so the
  // record passes this test and its sound, subtitle and counts are released.
  if (c.kind == kFree && !c.active) return;
  if (c.sound) {
    if (IKRClient* client = Client()) client->KillSound(c.sound);
  }
  if (c.subtitle && owner_) owner_->ClearSubtitle();
  if (c.node >= 0 && c.node < nodeCount_ && nodes_[c.node].controlCount > 0) --nodes_[c.node].controlCount;
  if (activeControls_ > 0) --activeControls_;
  c = NodeControl();
}

// ---- Messages ----

bool CharacterNodeController::HandleMessage(const CharacterFXMessage* m) {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!owner_ || !models || !m) return false;
  const int32_t skeleton = owner_->GetSkeleton();
  switch (m->subId) {
    case CFX_LIP_SYNC:
    case CFX_SPEAKER_DIALOGUE: {
      char file[128];
      std::snprintf(file, sizeof file, "%s", m->sound);
      // A new line replaces the one being spoken. This runs before the check of the file name and
      // radius, so a message with an empty name or no radius simply silences the character.
      for (int32_t i = 0; i < kMaxControls; ++i)
        if (controls_[i].active && controls_[i].kind == kLipSync) RemoveControl(i);
      if (!file[0] || m->radius <= 0) return true;
      const int32_t node = models->FindSkeletonNode(skeleton, "LowerJaw");
      const int32_t i = AllocControl();
      // The record is taken before the sound starts, so with a full table no sound plays that
      // nothing would track.
      if (i < 0) return true;
      NodeControl& c = controls_[i];
      c.kind = kLipSync;
      c.node = node;
      bool subtitle = false;
      c.sound = owner_->PlayLipSyncSound(file, m->radius, &subtitle);
      c.subtitle = subtitle;
      if (node < nodeCount_) ++nodes_[node].controlCount;
      // Comes after the node's count was raised, so that the decrement in RemoveControl balances
      // it.
      if (!c.sound) RemoveControl(i);
      return true;
    }
    case CFX_LOOK_AT_OBJECT: LookAt(*m, kLookAtObject); return true;
    case CFX_LOOK_AT_POINT: LookAt(*m, kLookAtPoint); return true;
    case CFX_NODE_SCRIPTS: {
      IKRClient* client = Client();
      for (uint8_t k = 0; k < m->scriptCount; ++k) {
        const uint8_t script = m->scripts[k];
        const char* name = models->GetNodeScriptNodeName(script);
        // 255 stands for no node: nodeCount_ is at most 32, so the test below skips the script.
        const int32_t node = name ? models->FindSkeletonNode(skeleton, name) : 255;
        const int32_t points = models->GetNodeScriptPointCount(script);
        if (node >= nodeCount_ || points <= 1) continue;
        const int32_t i = AllocControl();
        if (i < 0) continue;
        NodeControl& c = controls_[i];
        c.kind = kNodeScript;
        c.node = node;
        c.startTime = client ? client->GetTime() : 0;
        c.script = script;
        // Point k closes the interval from k - 1 to k, so the first interval has number 1. A
        // script with 4 points gets lastPoint 3 and runs through three intervals; one with a
        // single point has none and was skipped above.
        c.currentPoint = 1;
        c.lastPoint = points - 1;
        ++nodes_[node].controlCount;
      }
      return true;
    }
    default: return true;
  }
}

// Starts, retargets or ends the head's look-at control. It uses the model attributes and the owner
// unchecked, because HandleMessage has already tested both.
void CharacterNodeController::LookAt(const CharacterFXMessage& m, int32_t kind) {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  const int32_t node = models->FindSkeletonNode(owner_->GetSkeleton(), "Head_node");
  int32_t existing = -1;
  // Both kinds are searched, since a head that follows an object may now be told to face a point.
  // Reusing that record keeps angle1 and angle2, so the head moves on from where it is instead of
  // snapping back.
  for (int32_t wanted : {kLookAtObject, kLookAtPoint}) {
    for (int32_t i = 0; i < kMaxControls && existing < 0; ++i) {
      const NodeControl& c = controls_[i];
      if (c.active && c.kind == wanted && c.node == node) existing = i;
    }
  }
  // A turn rate of 0 or less, or an object look without an object, is a request to stop; the
  // control is then dropped at once, without turning the head back gradually.
  const bool wanted = node < nodeCount_ && m.turnRate > 0 && (kind == kLookAtPoint || m.lookObject != 0);
  if (!wanted) {
    if (existing >= 0) RemoveControl(existing);
    return;
  }
  const bool fresh = existing < 0;
  const int32_t i = fresh ? AllocControl() : existing;
  if (i < 0) return;
  NodeControl& c = controls_[i];
  c.turnRate = m.turnRate;
  c.trackingTime = m.duration;
  c.kind = kind;
  c.node = node;
  c.tracking = m.value != 0;
  if (kind == kLookAtObject) {
    c.targetObject = m.lookObject;
    c.targetNode = -1;
    if (m.node[0]) {
      uint64_t index = 0;
      // The model service counts nodes from 1: a name the target lacks aims at its first.
      c.targetNode = sfx::Host().FindNode(m.lookObject, m.node, &index) ? static_cast<int32_t>(index) : 1;
    }
  } else {
    c.targetPoint = m.point;
  }
  // A reused record was already counted for this node.
  if (fresh) ++nodes_[node].controlCount;
}

// ---- The step ----

void CharacterNodeController::Update() {
  IKRClient* client = Client();
  if (!object_ || !client) return;
  // The callback is switched only when this controller's need changes, so that an object
  // whose node control belongs to someone else while it has no controls here (the VR body
  // poses the player's) keeps it.
  const bool wanted = activeControls_ > 0;
  // The flag follows only a switch the engine accepted, so a refused one is tried again on the
  // next step.
  if (wanted != callbackInstalled_ &&
      client->SetNodeControl(object_, wanted ? NodeControlCallback : nullptr, wanted ? this : nullptr) == KR_OK)
    callbackInstalled_ = wanted;
  // Apply multiplies into the matrix, so each controlled node has to start the step from identity;
  // otherwise last step's rotation would be added again. Nodes without controls can keep old
  // values, because the callback skips them.
  for (int32_t n = 0; n < nodeCount_; ++n)
    if (nodes_[n].controlCount > 0) corrections_[n] = KRMatrix();
  for (int32_t i = 0; i < kMaxControls; ++i) {
    NodeControl& c = controls_[i];
    if (!c.active) continue;
    // Lip sync is let through unresolved, because its sound and subtitle must be followed to their
    // end even when the model has no jaw node.
    if (c.kind != kLipSync && !ResolveNode(c.node)) continue;
    switch (c.kind) {
      case kTimedRotation: UpdateTimedRotation(c); break;
      case kLipSync: UpdateLipSync(c); break;
      case kNodeScript: UpdateNodeScript(c); break;
      case kLookAtObject:
      case kLookAtPoint: UpdateLookAt(c); break;
      default: c.active = false; break;
    }
    if (!c.active) RemoveControl(i);
  }
}

// Several controls on one node combine in table order, each multiplied on the right of what is
// already there.
void CharacterNodeController::Apply(const NodeControl& c, const KRMatrix& m) {
  if (c.node < 0 || c.node >= nodeCount_) return;
  MultiplyInPlace(corrections_[c.node].m, m.m);
  poseChanged_ = true;
}

void CharacterNodeController::UpdateTimedRotation(NodeControl& c) {
  IKRClient* client = Client();
  KRRotation q;
  // The curve gives the whole angle for the elapsed time, not an increment, which fits a
  // correction rebuilt from identity. Time is added afterwards, so the first step uses elapsed =
  // 0.
  client->RotateAboutAxis(q, c.axis, c.curve ? c.curve(c.amplitude, c.elapsed, c.duration) : 0);
  KRMatrix m;
  client->RotationToMatrix(m, q);
  Apply(c, m);
  c.elapsed += client->GetFrameTime();
  if (c.duration <= c.elapsed) c.active = false;
}

void CharacterNodeController::UpdateLipSync(NodeControl& c) {
  IKRClient* client = Client();
  const float frequency = frequency_.Value(client, kDefaultFrequency);
  float level = -1;
  // A frequency of 20 gives an interval of 0.05, which is also the fallback that avoids dividing
  // by 0. The level starts at -1, so a call that succeeds without writing one ends the line too.
  if (!c.sound || client->GetSoundLevel(c.sound, frequency > 0 ? 1.0f / frequency : 0.05f, &level) != KR_OK ||
      level < 0) {
    c.active = false;
    return;
  }
  // The line may have been loading when its subtitle came up.
  if (c.subtitle && owner_) owner_->TimeSubtitle(c.sound);
  if (!ResolveNode(c.node)) return;
  // The jaw is fully open from a level of 0.25. With a maximum of 25 degrees, a level of 0.1 opens
  // it 0.4 * 25 = 10 degrees, about 0.175 radians.
  const float opening = std::min(1.0f, level * 4.0f);
  const float angle = maxRotation_.Value(client, kDefaultMaxRotation) * kPi / 180.0f * opening;
  KRRotation q;
  client->RotateAboutAxis(q, KRVector{0, 0, 1}, -angle);
  KRMatrix m;
  client->RotationToMatrix(m, q);
  Apply(c, m);
}

void CharacterNodeController::UpdateNodeScript(NodeControl& c) {
  IKRClient* client = Client();
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!models) {
    c.active = false;
    return;
  }
  const float t = client->GetTime() - c.startTime;
  if (models->GetNodeScriptTime(c.script, c.lastPoint) < t) {
    c.active = false;
    return;
  }
  // Finds the interval that holds t. With point times 0, 1 and 3 and t = 1.5, k moves from 1 to 2,
  // so t0 = 1, t1 = 3 and the blend factor is 0.25.
  int32_t k = std::max(c.currentPoint, 1);
  while (k < c.lastPoint && t > models->GetNodeScriptTime(c.script, k)) ++k;
  const float t0 = models->GetNodeScriptTime(c.script, k - 1), t1 = models->GetNodeScriptTime(c.script, k);
  // Two points at one time (or out of order) jump to the later one instead of dividing by
  // the empty interval.
  const float f = t1 - t0 > 0 ? (t - t0) / (t1 - t0) : 1.0f;
  const KRVector p0 = models->GetNodeScriptPosOffset(c.script, k - 1), p1 = models->GetNodeScriptPosOffset(c.script, k);
  const KRVector r0 = models->GetNodeScriptRotOffset(c.script, k - 1), r1 = models->GetNodeScriptRotOffset(c.script, k);
  const KRVector offset = p0 + (p1 - p0) * f;
  const KRVector angles = r0 + (r1 - r0) * f;
  KRRotation q;
  // The script's angles go in unconverted, so they have to be in radians like the other angles
  // given to this call. The order x, y, z matters, because each turn builds on the one before.
  client->RotateAboutAxis(q, KRVector{1, 0, 0}, angles.x);
  client->RotateAboutAxis(q, KRVector{0, 1, 0}, angles.y);
  client->RotateAboutAxis(q, KRVector{0, 0, 1}, angles.z);
  KRMatrix m;
  client->BuildTransformMatrix(m, offset, q);
  Apply(c, m);
}

void CharacterNodeController::UpdateLookAt(NodeControl& c) {
  IKRClient* client = Client();
  SFXHost& host = sfx::Host();
  KRVector P;
  KRRotation R;
  KRVector T;
  bool found = host.GetNodeTransform(object_, static_cast<uint64_t>(nodes_[c.node].modelNode), &P, &R);
  if (found && c.kind == kLookAtPoint) {
    T = c.targetPoint;
  } else if (found && c.targetNode == -1) {
    found = client->GetObjectPos(c.targetObject, &T) == KR_OK;
  } else if (found) {
    KRRotation ignored;
    found = host.GetNodeTransform(c.targetObject, static_cast<uint64_t>(c.targetNode), &T, &ignored);
  }
  if (!found) {
    // With the head or target gone, this step adds no correction. The zeroed time makes the next
    // step that finds both start turning the head back.
    c.trackingTime = 0;
    return;
  }
  const float dt = client->GetFrameTime();
  // Once time is up the control is not removed yet: with tracking off, both wanted angles below
  // become 0 and the head returns at its turn rate.
  if (c.trackingTime <= 0) {
    c.tracking = false;
    c.trackingTime = 0;
  } else {
    c.trackingTime -= dt;
  }
  KRVector right, up, forward;
  client->GetRotationAxes(R, right, up, forward);
  // The first angle ignores height: directions are flattened, and u is 1 when the target lies
  // along the node's up axis.
  const KRVector D = Horizontal(T - P);
  const float f = VectorDot(D, Horizontal(forward));
  const float u = VectorDot(D, Horizontal(up));
  // Maps the cosine linearly to an angle instead of using acos: u = 1 gives 0, u = 0.5 gives 45
  // degrees and u = 0 gives 90. The floor of -0.1 limits the turn to 99 degrees; the sign of f
  // picks the side.
  float a1 = (1.0f - std::max(-0.1f, c.tracking ? u : 1.0f)) * kPi / 2;
  if (f < 0) a1 = -a1;
  float turn = c.tracking ? (1.0f - u) * kPi / 2 : 0.0f;
  if (f < 0) turn = -turn;
  // Turns the measured frame by the unlimited first angle, so that the second angle is taken from
  // axes that already face the target horizontally.
  client->RotateAboutAxis(R, right, turn);
  client->GetRotationAxes(R, right, up, forward);
  KRVector E = T - P;
  if (VectorMagnitude(E) > 0) E = E * (1.0f / VectorMagnitude(E));
  const float r = VectorDot(E, right);
  const float v = c.tracking ? VectorDot(E, up) : 1.0f;
  // Same linear mapping with a floor of 0.25, which limits this angle to 67.5 degrees.
  float a2 = (1.0f - std::max(0.25f, v)) * kPi / 2;
  if (r > 0) a2 = -a2;
  // Degrees a second become radians for this step: a rate of 90 and a frame of 0.02 seconds allow
  // 1.8 degrees, about 0.031.
  const float step = dt * c.turnRate / 180.0f * kPi;
  c.angle1 = MoveToward(c.angle1, a1, step);
  c.angle2 = MoveToward(c.angle2, a2, step);
  // Ends only after the head is back in its animated pose, so removing the correction causes no
  // visible jump.
  if (!c.tracking && c.angle1 == 0 && c.angle2 == 0) {
    c.active = false;
    return;
  }
  KRRotation q;
  client->RotateAboutAxis(q, KRVector{1, 0, 0}, c.angle1);
  KRVector qRight, qUp, qForward;
  client->GetRotationAxes(q, qRight, qUp, qForward);
  // The second turn is about the forward axis as the first turn left it, not about the fixed z
  // axis.
  client->RotateAboutAxis(q, qForward, c.angle2);
  KRMatrix m;
  client->RotationToMatrix(m, q);
  Apply(c, m);
}

// ---- The callback ----

void CharacterNodeController::NodeControlCallback(ObjectHandle, uint32_t node, float* matrix, void* controller) {
  auto* self = static_cast<CharacterNodeController*>(controller);
  if (!self || !matrix) return;
  if (node == kPoseCheckNode) {
    if (!self->poseChanged_) return;
    // Scaling the 3x3 part makes the matrix differ from the one passed in, which marks the pose as
    // changed; the fourth column stays as it was.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) matrix[r * 4 + c] *= 5.0f;
    self->poseChanged_ = false;
    return;
  }
  int32_t record = -1;
  if (node < kMappedModelNodes) {
    // An empty entry of 0 becomes -1, which the test at the end treats as no record.
    record = static_cast<int32_t>(self->recordOfModelNode_[node]) - 1;
  } else {
    for (int32_t n = 0; n < self->nodeCount_ && record < 0; ++n)
      if (self->nodes_[n].modelNode == static_cast<int32_t>(node)) record = n;
  }
  // The count is checked because a matrix keeps its last value after its control ends, and the
  // callback can stay installed until the next Update.
  if (record >= 0 && self->nodes_[record].controlCount > 0) MultiplyInPlace(matrix, self->corrections_[record].m);
}
