/*
 * Turns AINode level objects into plain CAINode records and answers nearest-node queries over
 * them. Each object reads its properties into its own record while it is being created;
 * CAINodeMgr::Init then copies the records, adds name, position and axes, and removes the objects
 * from the world. The nearest-node queries share one linear search and differ in the condition
 * they pass to it. Load can fill the manager from a saved stream instead of Init, and both discard
 * the previous nodes first. The manager constructed last is the one Instance returns.
 */
#include "drev/server/ai/ai_nodes.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "drev/server/ai/ai_volumes.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

// The entries ending in Info each carry a flag bit that the properties listed after them repeat:
// 0x40 for cover, 0x80 for panic, 0x100 for vantage, 0x200 for search and 0x400 for the rest. A
// property added to one of these groups needs the same bit.
BEGIN_CLASS_PROPS(AINode)
ADD_VECTORPROP_VAL_FLAG(Dims, 0, 0, 0, 0x5)
ADD_LONGINTPROP_FLAG(CoverInfo, 0, 0x60)
ADD_BOOLPROP_FLAG(Duck, false, 0x40)
ADD_BOOLPROP_FLAG(BlindFire, false, 0x40)
ADD_PROP_NAMED("1WayRoll", PT_BOOL, 0, 0, 0, "", 0x40)
ADD_PROP_NAMED("2WayRoll", PT_BOOL, 0, 0, 0, "", 0x40)
ADD_PROP_NAMED("1WayStep", PT_BOOL, 0, 0, 0, "", 0x40)
ADD_PROP_NAMED("2WayStep", PT_BOOL, 0, 0, 0, "", 0x40)
ADD_BOOLPROP_FLAG(IgnoreCoverDir, false, 0x40)
ADD_REALPROP_FLAG(CoverFov, 90, 0x48)
ADD_REALPROP_FLAG(CoverRadius, 512, 0x42)
ADD_REALPROP_FLAG(CoverThreatRadius, 256, 0x42)
ADD_STRINGPROP_FLAG(CoverThreatRadiusReaction, "ATTACK", 0x40)
ADD_STRINGPROP_FLAG(CoverObject, "", 0x2040)
ADD_REALPROP_FLAG(CoverTimeout, 15, 0x40)
ADD_STRINGPROP_FLAG(CoverTimeoutCmd, "REEVALUATE", 0x40)
ADD_STRINGPROP_FLAG(CoverDamageCmd, "ATTACK", 0x40)
ADD_REALPROP_FLAG(CoverHitpointsBoost, 2, 0x40)
ADD_LONGINTPROP_FLAG(PanicInfo, 0, 0xa0)
ADD_BOOLPROP_FLAG(Stand, false, 0x80)
ADD_BOOLPROP_FLAG(Crouch, false, 0x80)
ADD_REALPROP_FLAG(PanicRadius, 512, 0x82)
ADD_STRINGPROP_FLAG(PanicObject, "", 0x2080)
ADD_LONGINTPROP_FLAG(VantageInfo, 0, 0x120)
ADD_BOOLPROP_FLAG(Vantage, false, 0x100)
ADD_BOOLPROP_FLAG(IgnoreVantageDir, false, 0x100)
ADD_REALPROP_FLAG(VantageFov, 90, 0x100)
ADD_REALPROP_FLAG(VantageRadius, 512, 0x102)
ADD_REALPROP_FLAG(VantageThreatRadius, 256, 0x102)
ADD_STRINGPROP_FLAG(VantageThreatRadiusReaction, "ATTACK", 0x100)
ADD_STRINGPROP_FLAG(VantageDamageCmd, "REEVALUATE", 0x100)
ADD_LONGINTPROP_FLAG(SearchInfo, 0, 0x220)
ADD_BOOLPROP_FLAG(ShineFlashlight, false, 0x200)
ADD_BOOLPROP_FLAG(LookUnder, false, 0x200)
ADD_BOOLPROP_FLAG(LookOver, false, 0x200)
ADD_BOOLPROP_FLAG(LookLeft, false, 0x200)
ADD_BOOLPROP_FLAG(LookRight, false, 0x200)
ADD_BOOLPROP_FLAG(Alert1, false, 0x200)
ADD_BOOLPROP_FLAG(Alert2, false, 0x200)
ADD_BOOLPROP_FLAG(Alert3, false, 0x200)
ADD_LONGINTPROP_FLAG(MiscInfo, 0, 0x420)
ADD_STRINGPROP_FLAG(UseObject, "", 0x2400)
ADD_REALPROP_FLAG(UseObjectRadius, 512, 0x402)
ADD_STRINGPROP_FLAG(PickupObject, "", 0x2400)
ADD_REALPROP_FLAG(PickupObjectRadius, 512, 0x402)
ADD_STRINGPROP_FLAG(BackupCmd, "", 0x400)
ADD_REALPROP_FLAG(BackupRadius, 512, 0x402)
ADD_STRINGPROP_FLAG(TrainingFailureCmd, "", 0x400)
ADD_BOOLPROP_FLAG(Poodle, false, 0x400)
END_CLASS_PROPS(AINode, &BaseClass_ClassRecord, 0)

namespace {

CAINodeMgr* g_nodeMgr = nullptr;
constexpr double kPi = 3.14159265358979323846;

// sin(90 - x) equals cos(x), so this is the cosine of half the field of view: 90 degrees gives
// about 0.707 and 120 gives 0.5. It can be compared directly with the dot product of two unit
// vectors.
float HalfFovCos(float degrees) { return static_cast<float>(std::sin((90.0 - degrees * 0.5) * kPi / 180.0)); }

float DistSqr(const KRVector& a, const KRVector& b) {
  const KRVector d = a - b;
  return VectorDot(d, d);
}

// The radius test comes first, so ignoreDir switches off only the direction test and a close
// threat still gives 3. A radius of 0 never matches. With a 90 degree field of view, a threat
// straight ahead has dot product 1 and gives 0, while one at the side has 0, which is below 0.707,
// and gives 2. No threat or no server counts as unthreatened.
int Threatened(const CAINode& n, ObjectHandle threat, float threatRadiusSqr, bool ignoreDir, float cosine) {
  IKRServer* s = g_pKRServer;
  if (!s || !threat) return 0;
  KRVector t;
  s->GetObjectPos(threat, &t);
  if (DistSqr(n.position, t) < threatRadiusSqr) return 3;
  if (ignoreDir) return 0;
  KRVector u = t - n.position;
  VectorSetMagnitude(u, 1.0f);
  return VectorDot(u, n.forward) > cosine ? 0 : 2;
}

}  // namespace

int CAINode::IsCoverThreatened(ObjectHandle threat) const {
  return Threatened(*this, threat, coverThreatRadiusSqr, ignoreCoverDir != 0, coverCos);
}

int CAINode::IsVantageThreatened(ObjectHandle threat) const {
  return Threatened(*this, threat, vantageThreatRadiusSqr, ignoreVantageDir != 0, vantageCos);
}

// ---- AINode ----

AINode::AINode() : BaseClass(0) {}

void AINode::ReadProps() {
  CAINode& n = record;
  n.coverTimeout = 999999.0f;
  n.coverHitpointsBoost = 2.0f;
  // These angles apply when the property cannot be read; they differ from the 90 degrees declared
  // in the property table.
  float coverFov = 120, vantageFov = 120;
  // Bits are only ever added: a property that is absent or false leaves the flags as they were.
  auto flag = [](const char* name, uint32_t bit, uint32_t& flags) {
    bool on = false;
    if (ReadPropBool(name, &on) && on) flags |= bit;
  };
  // Radii are kept squared so that queries can compare them with squared distances without a root;
  // 512 becomes 262144. A radius that cannot be read stays 0, and a test of the form d2 < 0 then
  // never passes.
  auto squared = [](const char* name, float& out) {
    float v = 0;
    if (ReadPropReal(name, &v)) out = v * v;
  };
  flag("Duck", 1, n.coverFlags);
  flag("BlindFire", 2, n.coverFlags);
  // Roll and step share their bits: 4 stands for one way and 8 for two way, so the record does not
  // tell a roll from a step.
  flag("1WayRoll", 4, n.coverFlags);
  flag("2WayRoll", 8, n.coverFlags);
  flag("1WayStep", 4, n.coverFlags);
  flag("2WayStep", 8, n.coverFlags);
  bool on = false;
  if (ReadPropBool("IgnoreCoverDir", &on)) n.ignoreCoverDir = on ? 1 : 0;
  ReadPropReal("CoverFov", &coverFov);
  squared("CoverRadius", n.coverRadiusSqr);
  squared("CoverThreatRadius", n.coverThreatRadiusSqr);
  n.coverThreatReaction.ReadProp("CoverThreatRadiusReaction");
  n.coverObject.ReadProp("CoverObject");
  ReadPropReal("CoverTimeout", &n.coverTimeout);
  n.coverTimeoutCmd.ReadProp("CoverTimeoutCmd");
  n.coverDamageCmd.ReadProp("CoverDamageCmd");
  ReadPropReal("CoverHitpointsBoost", &n.coverHitpointsBoost);
  flag("Stand", 1, n.panicFlags);
  flag("Crouch", 2, n.panicFlags);
  squared("PanicRadius", n.panicRadiusSqr);
  n.panicObject.ReadProp("PanicObject");
  flag("Vantage", 1, n.vantageFlags);
  if (ReadPropBool("IgnoreVantageDir", &on)) n.ignoreVantageDir = on ? 1 : 0;
  ReadPropReal("VantageFov", &vantageFov);
  squared("VantageRadius", n.vantageRadiusSqr);
  squared("VantageThreatRadius", n.vantageThreatRadiusSqr);
  n.vantageThreatReaction.ReadProp("VantageThreatRadiusReaction");
  n.vantageDamageCmd.ReadProp("VantageDamageCmd");
  const char* search[8] = {"ShineFlashlight", "LookUnder", "LookOver", "LookLeft",
                           "LookRight",       "Alert1",    "Alert2",   "Alert3"};
  // The array position is the bit number: ShineFlashlight is 1, LookUnder 2 and so on up to Alert3
  // with 128. Together they fill the 0xFF mask that IsSearchNode tests, so reordering the names
  // changes the meaning of saved flags.
  for (int i = 0; i < 8; ++i) flag(search[i], 1u << i, n.searchFlags);
  n.useObject.ReadProp("UseObject");
  squared("UseObjectRadius", n.useRadiusSqr);
  n.pickupObject.ReadProp("PickupObject");
  squared("PickupRadius", n.pickupRadiusSqr);  // the radius the level gives under this name
  n.backupCmd.ReadProp("BackupCmd");
  squared("BackupRadius", n.backupRadiusSqr);
  n.trainingFailureCmd.ReadProp("TrainingFailureCmd");
  if (ReadPropBool("Poodle", &on)) n.poodle = on ? 1 : 0;
  n.coverCos = HalfFovCos(coverFov);
  n.vantageCos = HalfFovCos(vantageFov);
  // The angles stay beside the record because Init needs them to work out the node's axes.
  ReadPropRotation("Rotation", euler);
}

uint32_t AINode::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  const uint32_t result = BaseClass::HandleEngineMessage(messageId, data, argument);
  // The base class handles the message first. Properties are read only for objects created from
  // the world file or a property string; with other kinds of creation the record keeps its
  // defaults.
  if (messageId == MID_PRECREATE && (argument == PRECREATE_WORLDFILE || argument == PRECREATE_STRINGPROP)) ReadProps();
  return result;
}

// ---- CAINodeMgr ----

CAINodeMgr::CAINodeMgr() { g_nodeMgr = this; }

CAINodeMgr::~CAINodeMgr() {
  // The pointer is cleared only if it still refers to this manager, so destroying an older one
  // does not unregister its successor.
  if (g_nodeMgr == this) g_nodeMgr = nullptr;
  RemoveDebugModels(false);
  for (uint32_t i = 0; i < count_; ++i) delete nodes_[i];
  delete[] nodes_;
}

CAINodeMgr* CAINodeMgr::Instance() { return g_nodeMgr; }

// Leaves the manager empty and reusable, and can be called repeatedly. Pointers obtained from
// earlier queries dangle afterwards, as the records are deleted here.
void CAINodeMgr::Term() {
  RemoveDebugModels(false);
  for (uint32_t i = 0; i < count_; ++i) delete nodes_[i];
  delete[] nodes_;
  nodes_ = nullptr;
  count_ = converted_ = 0;
  built_ = 0;
}

namespace {

// The copy is made field by field, so a field added to CAINode has to be added here too, or it
// silently falls back to its default in the manager. To survive saving it also has to go into
// NodeFields.
void CopyNode(CAINode& to, const CAINode& from) {
  to.position = from.position;
  to.up = from.up;
  to.forward = from.forward;
  to.right = from.right;
  to.index = from.index;
  to.name.Set(from.name.IsSet() ? from.name.Text() : nullptr);
  to.locked = from.locked;
  to.vantageFlags = from.vantageFlags;
  to.vantageRadiusSqr = from.vantageRadiusSqr;
  to.vantageThreatRadiusSqr = from.vantageThreatRadiusSqr;
  to.ignoreVantageDir = from.ignoreVantageDir;
  to.vantageCos = from.vantageCos;
  // An unset string is passed on as null to keep it distinct from one with text, since the backup
  // and training-failure queries test IsSet.
  auto copy = [](KeptString& a, const KeptString& b) { a.Set(b.IsSet() ? b.Text() : nullptr); };
  copy(to.vantageThreatReaction, from.vantageThreatReaction);
  copy(to.vantageDamageCmd, from.vantageDamageCmd);
  to.searchFlags = from.searchFlags;
  to.searched = from.searched;
  to.coverFlags = from.coverFlags;
  copy(to.coverObject, from.coverObject);
  to.coverRadiusSqr = from.coverRadiusSqr;
  to.coverThreatRadiusSqr = from.coverThreatRadiusSqr;
  to.ignoreCoverDir = from.ignoreCoverDir;
  to.coverCos = from.coverCos;
  copy(to.coverThreatReaction, from.coverThreatReaction);
  to.coverTimeout = from.coverTimeout;
  copy(to.coverTimeoutCmd, from.coverTimeoutCmd);
  copy(to.coverDamageCmd, from.coverDamageCmd);
  to.coverHitpointsBoost = from.coverHitpointsBoost;
  to.panicFlags = from.panicFlags;
  copy(to.panicObject, from.panicObject);
  to.panicRadiusSqr = from.panicRadiusSqr;
  copy(to.useObject, from.useObject);
  to.useRadiusSqr = from.useRadiusSqr;
  copy(to.pickupObject, from.pickupObject);
  to.pickupRadiusSqr = from.pickupRadiusSqr;
  copy(to.backupCmd, from.backupCmd);
  to.backupRadiusSqr = from.backupRadiusSqr;
  copy(to.trainingFailureCmd, from.trainingFailureCmd);
  to.poodle = from.poodle;
}

}  // namespace

void CAINodeMgr::Init() {
  Term();
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ServerClassRecord* cls = s->GetClass("AINode");
  // The handles are collected before anything is removed, so the walk through the object list does
  // not run over objects that are disappearing.
  std::vector<ObjectHandle> found;
  for (ObjectHandle h = s->GetNextObject(0); h && cls; h = s->GetNextObject(h)) {
    if (s->IsKindOf(s->GetObjectClass(h), cls)) found.push_back(h);
  }
  count_ = static_cast<uint32_t>(found.size());
  // The parentheses set every slot to null. count_ is the number of objects found, while
  // converted_ counts those that became records: with 5 found and 1 failed cast, slots 0 to 3 are
  // filled and slot 4 stays null. Loops over nodes_ therefore have to check for null.
  nodes_ = count_ ? new CAINode*[count_]() : nullptr;
  for (ObjectHandle h : found) {
    auto* object = dynamic_cast<AINode*>(s->HandleToObject(h));
    if (object) {
      auto* n = new CAINode();
      CopyNode(*n, object->record);
      // The index equals the slot the record is about to take, which is what GetNode expects. Name
      // and position come from the live object and replace the copied values.
      n->index = static_cast<int32_t>(converted_);
      n->name.Set(s->GetObjectName(h));
      s->GetObjectPos(h, &n->position);
      // One-way and two-way cover exclude each other. Clearing the whole field also drops the Duck
      // and BlindFire bits, so the node is no longer a cover node at all.
      if ((n->coverFlags & 4) && (n->coverFlags & 8)) {
        drev::compat::GameLog(1, "Warning, AINode %s has 2way and 1way cover specified!", n->Name());
        n->coverFlags = 0;
      }
      KRRotation rot;
      s->RotationFromEuler(rot, object->euler[0], object->euler[1], object->euler[2]);
      // A two-way node is levelled: its rotation is rebuilt from a single angle taken from the
      // forward vector's z. A z of 0.5 gives 60 degrees whatever the sign of x, so the result
      // always lies between 0 and 180 degrees.
      if (n->coverFlags & 8) {
        KRVector r, u, f;
        s->GetRotationAxes(rot, r, u, f);
        // Rounding can push z slightly beyond 1, where acos would return NaN.
        const float z = f.z < -1.0f ? -1.0f : f.z > 1.0f ? 1.0f : f.z;
        s->RotationFromEuler(rot, 0, std::acos(z), 0);
      }
      s->GetRotationAxes(rot, n->right, n->up, n->forward);
      nodes_[converted_++] = n;
    }
    // The object goes even when the cast failed; from here on the manager's records stand in for
    // the objects.
    s->RemoveObject(h);
  }
  drev::compat::GameLog(0, "Added %d nodes", static_cast<int>(count_));
  built_ = 1;
}

// Grows the array by one, takes ownership of the node and overwrites its index. The manager counts
// as built afterwards, so GetNode works without Init.
void CAINodeMgr::AddForTests(CAINode* node) {
  auto** grown = new CAINode*[count_ + 1];
  for (uint32_t i = 0; i < count_; ++i) grown[i] = nodes_[i];
  node->index = static_cast<int32_t>(count_);
  grown[count_] = node;
  delete[] nodes_;
  nodes_ = grown;
  ++count_;
  converted_ = count_;
  built_ = 1;
}

void CAINodeMgr::CheckNodesInVolumes() const {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  for (uint32_t i = 0; i < count_; ++i) {
    const CAINode* n = nodes_[i];
    if (!n) continue;
    // Without a volume manager every node is reported. This only logs; the nodes stay in use.
    if (!volumes || !volumes->FindContainingVolume(n->position, 106.0f, nullptr, true)) {
      drev::compat::GameLog(1, "Warning, AINode \"%s\" is not in an AIVolume!", n->Name());
    }
  }
}

// Gives null before the manager is built, for an index out of range and for an empty slot. The
// parameter is unsigned, so the default index of -1 turns into a huge value and is rejected as
// well.
CAINode* CAINodeMgr::GetNode(uint32_t index) const { return built_ && index < count_ ? nodes_[index] : nullptr; }

CAINode* CAINodeMgr::FindNodeByName(const char* name) const {
  if (!name) return nullptr;
  // If several nodes share a name, the one in the lowest slot is returned.
  for (uint32_t i = 0; i < count_; ++i)
    if (nodes_[i] && drev::compat::CompareNoCase(nodes_[i]->Name(), name) == 0) return nodes_[i];
  return nullptr;
}

CAINode* CAINodeMgr::FindNodeByHString(HSTRING name) const {
  return name ? FindNodeByName(drev::compat::HStringText(name)) : nullptr;
}

// The lock is a flag and not a count: a single UnlockNode frees the node however many times it was
// locked.
void CAINodeMgr::LockNode(uint32_t index) {
  if (CAINode* n = GetNode(index)) n->locked = 1;
}

void CAINodeMgr::UnlockNode(uint32_t index) {
  if (CAINode* n = GetNode(index)) n->locked = 0;
}

// The condition receives the node and its squared distance, so each query can apply its own
// radius. The strict comparison keeps the lower slot on a tie, and the result is null when no node
// passes.
template <class Pred>
CAINode* CAINodeMgr::Nearest(const KRVector& p, Pred pred) const {
  CAINode* best = nullptr;
  float bestSqr = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    CAINode* n = nodes_[i];
    if (!n) continue;
    const float d2 = DistSqr(p, n->position);
    if (!pred(*n, d2)) continue;
    if (!best || d2 < bestSqr) {
      best = n;
      bestSqr = d2;
    }
  }
  return best;
}

CAINode* CAINodeMgr::FindNearestNode(const KRVector& p) const {
  return Nearest(p, [](const CAINode&, float) { return true; });
}

CAINode* CAINodeMgr::FindNearestCoverNode(const KRVector& p, ObjectHandle threat) const {
  return Nearest(p, [&](const CAINode& n, float d2) {
    // The threat test stands last because it asks the server for a position, which the cheaper
    // tests often make unnecessary. A radius of 512 admits a point 300 away, as 90000 is below
    // 262144. With no threat given, that last test passes.
    return !n.locked && n.IsCoverNode() && d2 < n.coverRadiusSqr && n.IsCoverThreatened(threat) == 0;
  });
}

CAINode* CAINodeMgr::FindNearestVantageNode(const KRVector& p, ObjectHandle threat) const {
  return Nearest(p, [&](const CAINode& n, float d2) {
    return !n.locked && n.IsVantageNode() && d2 < n.vantageRadiusSqr && n.IsVantageThreatened(threat) == 0;
  });
}

CAINode* CAINodeMgr::FindNearestVantageNodeIgnoringThreat(const KRVector& p) const {
  // Same conditions as the query above minus the threat test, so it can return a node that the
  // other one rejects.
  return Nearest(p, [](const CAINode& n, float d2) { return !n.locked && n.IsVantageNode() && d2 < n.vantageRadiusSqr; });
}

CAINode* CAINodeMgr::FindNearestPanicNode(const KRVector& p) const {
  return Nearest(p, [](const CAINode& n, float d2) { return !n.locked && n.IsPanicNode() && d2 < n.panicRadiusSqr; });
}

CAINode* CAINodeMgr::FindNearestBackupNode(const KRVector& p) const {
  return Nearest(p, [](const CAINode& n, float d2) { return !n.locked && n.backupCmd.IsSet() && d2 < n.backupRadiusSqr; });
}

CAINode* CAINodeMgr::FindNearestUseObjectNode(const KRVector& p, const char* className) const {
  IKRServer* s = g_pKRServer;
  const ServerClassRecord* cls = s && className ? s->GetClass(className) : nullptr;
  return Nearest(p, [&](const CAINode& n, float d2) {
    if (n.locked || !n.useObject.HasText() || !(d2 < n.useRadiusSqr) || !cls) return false;
    // Room for two handles is enough to tell a unique name from a duplicate one: the node
    // qualifies only if exactly one object bears the name and is of the requested class. An
    // unknown class rejects every node.
    ObjectHandle found[2];
    ObjectHandleArray list{found, 2, 0};
    uint32_t total = 0;
    s->FindNamedObjects(n.useObject.Text(), list, &total, 2);
    return total == 1 && list.count == 1 && s->IsKindOf(s->GetObjectClass(found[0]), cls);
  });
}

CAINode* CAINodeMgr::FindNearestPoodleNode(const KRVector& p) const {
  // Neither the lock nor a radius matters here, so a locked poodle node can be returned from any
  // distance.
  return Nearest(p, [](const CAINode& n, float) { return n.poodle != 0; });
}

CAINode* CAINodeMgr::FindNearestTrainingFailureNode(const KRVector& p) const {
  // The setting is looked up once, on the first call; later changes to it have no effect.
  static const bool trace = [] {
    const char* v = drev::compat::GameTunable("VORLEN_ACT_TRACE");
    return v && v[0];
  }();
  if (trace) {
    for (uint32_t i = 0; i < count_; ++i) {
      if (!nodes_[i]) {
        drev::compat::GameLog(0, "[failnode] slot %u NULL", i);
      } else {
        drev::compat::GameLog(0, "[failnode] %u '%s' locked=%d hasCmd=%d", i, nodes_[i]->Name(),
                              nodes_[i]->locked ? 1 : 0, nodes_[i]->trainingFailureCmd.IsSet() ? 1 : 0);
      }
    }
  }
  return Nearest(p, [](const CAINode& n, float) { return !n.locked && n.trainingFailureCmd.IsSet(); });
}

CAINode* CAINodeMgr::FindBestNodeFromList(const KRVector& a, const KRVector& b, const int32_t* list,
                                          int32_t length) const {
  if (!list || length <= 0) return nullptr;
  // Returns a position in the list, not a node index. Entries that are out of range or point at an
  // empty slot are skipped, and -1 means that no entry was usable.
  auto nearest = [&](const KRVector& p) {
    int32_t best = -1;
    float bestSqr = 0;
    for (int32_t i = 0; i < length; ++i) {
      if (list[i] < 0 || static_cast<uint32_t>(list[i]) >= count_ || !nodes_[list[i]]) continue;
      const float d2 = DistSqr(p, nodes_[list[i]]->position);
      if (best < 0 || d2 < bestSqr) {
        best = i;
        bestSqr = d2;
      }
    }
    return best;
  };
  const int32_t ia = nearest(a);
  const int32_t ic = nearest(b);
  if (ia == ic) return nullptr;
  // Picks the list neighbour of the entry nearest to a, on the side where the entry nearest to b
  // lies. For the list 7, 3, 9, 4 with a nearest to node 7 and b nearest to node 9, position 1 is
  // chosen, which is node 3.
  const int32_t pick = ic < ia ? (ia - 1 > 0 ? ia - 1 : 0) : (ia + 1 < length - 1 ? ia + 1 : length - 1);
  const int32_t index = list[pick];
  // The neighbour may be an entry that the search skipped, so its index is checked again.
  return index >= 0 && static_cast<uint32_t>(index) < count_ ? nodes_[index] : nullptr;
}

void CAINodeMgr::CreateDebugModels() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  RemoveDebugModels(false);
  const ServerClassRecord* cls = s->GetClass("BaseClass");
  debugModels_ = count_ ? new ObjectHandle[count_]() : nullptr;
  for (uint32_t i = 0; i < count_; ++i) {
    const CAINode* n = nodes_[i];
    if (!n) continue;
    ObjectCreateStruct ocs;
    ocs.objectType = 1;
    ocs.flags = 0x201;
    ocs.pos = n->position;
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "Models\\1x1_square.abc");
    BaseClass* object = cls ? s->CreateObject(cls, &ocs) : nullptr;
    // Handles are packed as objects are created, so with an empty slot in between a model's number
    // differs from its node's index. The first failed creation ends the loop.
    if (!object) break;
    const KRVector scale{20, 20, 20};
    s->SetObjectScale(object->GetHandle(), &scale);
    float r = 1, g = 1, b = 1;
    // The first matching kind decides the colour, so a node with both cover and vantage flags
    // shows as cover. Nodes of no listed kind stay white.
    if (n->IsCoverNode()) {
      r = 0.75f, g = 0, b = 0;
    } else if (n->IsPanicNode()) {
      r = 0, g = 0.75f, b = 0;
    } else if (n->IsVantageNode()) {
      r = 0, g = 0, b = 0.75f;
    } else if (n->IsSearchNode()) {
      r = 0, g = 0.75f, b = 0.75f;
    }
    s->SetObjectColor(object->GetHandle(), r, g, b, 1.0f);
    debugModels_[debugCount_++] = object->GetHandle();
  }
}

// With false only the handles are forgotten and the models stay in the world; true removes the
// objects too.
void CAINodeMgr::RemoveDebugModels(bool removeObjects) {
  IKRServer* s = g_pKRServer;
  for (uint32_t i = 0; i < debugCount_; ++i)
    if (removeObjects && s && debugModels_[i]) s->RemoveObject(debugModels_[i]);
  delete[] debugModels_;
  debugModels_ = nullptr;
  debugCount_ = 0;
}

// ---- Save and load ----

namespace {

// One node's saved fields, walked by the manager's Save and Load.
template <class V, class Node>
void NodeFields(V& v, Node& n) {
  // The sequence of calls is the stream layout for both directions, so inserting, moving or
  // resizing a field makes existing saves unreadable. The order inside the two pointer lists
  // counts as well.
  v.vec(n.position);
  v.vec(n.up);
  v.vec(n.forward);
  v.vec(n.right);
  v.u32(n.index);
  v.str(n.name);
  v.u32(n.searchFlags);
  v.u8(n.searched);
  v.u32(n.coverFlags);
  v.u32(n.panicFlags);
  v.u32(n.vantageFlags);
  v.u8(n.locked);
  for (auto* t : {&n.coverObject, &n.panicObject, &n.useObject, &n.pickupObject, &n.backupCmd, &n.trainingFailureCmd})
    v.str(*t);
  v.u8(n.poodle);
  v.u8(n.ignoreCoverDir);
  v.u8(n.ignoreVantageDir);
  for (auto* f : {&n.coverCos, &n.vantageCos, &n.coverRadiusSqr, &n.panicRadiusSqr, &n.useRadiusSqr, &n.pickupRadiusSqr,
                  &n.backupRadiusSqr, &n.coverThreatRadiusSqr})
    v.f32(*f);
  v.str(n.coverThreatReaction);
  v.f32(n.vantageRadiusSqr);
  v.f32(n.vantageThreatRadiusSqr);
  v.str(n.vantageThreatReaction);
  v.f32(n.coverTimeout);
  v.f32(n.coverHitpointsBoost);
  v.str(n.coverTimeoutCmd);
  v.str(n.coverDamageCmd);
  v.str(n.vantageDamageCmd);
}

}  // namespace

void CAINodeMgr::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  w.U32(converted_);
  w.U32(count_);
  w.U8(static_cast<uint8_t>(built_));
  for (uint32_t i = 0; i < count_; ++i) {
    const CAINode* n = nodes_[i];
    // A presence byte precedes each slot, so empty slots keep their place and node indices still
    // match after loading.
    w.U8(n ? 1 : 0);
    if (!n) continue;
    NodeFields(w, *n);
  }
}

bool CAINodeMgr::Load(IKRMessage* msg) {
  Term();
  LevelSaveReader r(msg);
  const uint32_t converted = r.U32();
  const uint32_t count = r.U32();
  const int32_t built = r.U8();
  // The counts are checked before they are used for an allocation. Term has already run, so a
  // refused load leaves the manager empty and not with its old nodes.
  if (count > 65536 || converted > count || r.PastEnd()) {
    drev::compat::GameLog(2, "[server] AI nodes: refused restore (node count %u)", count);
    return false;
  }
  count_ = count;
  converted_ = converted;
  nodes_ = count ? new CAINode*[count]() : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (!r.U8()) continue;
    auto* n = new CAINode();
    // The record goes into its slot before it is read, so that Term can free it if the stream ends
    // early.
    nodes_[i] = n;
    NodeFields(r, *n);
    if (r.PastEnd()) {
      drev::compat::GameLog(2, "[server] AI nodes: refused restore (record ends early)");
      Term();
      return false;
    }
  }
  // Set last, so GetNode returns nothing until every record has been read.
  built_ = built;
  return true;
}
