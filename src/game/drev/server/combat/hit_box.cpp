/*
 * Lets shots hit a character or a body by skeleton node instead of by its box alone. The hit box
 * follows its owner on each update, and a shot is tested through HandleImpact or
 * DidProjectileImpact; their node tests go through SelectNodeOf, which samples the owner's pose,
 * and SelectHitNodeOf, which picks the sphere. A hit is recorded on the owner and may scale the
 * shot's damage. InitOwner must come first: without an owner no shot counts as a hit, and it also
 * registers the console variables that Vars looks up.
 */
#include "drev/server/combat/hit_box.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drev/server/characters/attachments.h"
#include "drev/server/combat/body.h"
#include "drev/server/characters/character.h"
#include "drev/server/combat/combat_support.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/object_cast.h"
#include "drev/server/combat/projectile.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/save_or_load.h"
#include "drev/server/server_utilities.h"

DEFINE_CLASS_NOPROPS(CCharacterHitBox, &GameBase_ClassRecord, ClassFlagHidden)

using namespace combat;

namespace {

constexpr float kDefaultNodeRadius = 10.0f;

// The variables the node test reads per shot and the update reads every step, looked up
// once per engine (they are registered when a hit box gets its owner) and read through
// their handles; a server variable is never removed, so a handle found stays valid and its
// value is read afresh at each use.
struct HitBoxVars {
  IKRServer* server = nullptr;
  HCONSOLEVAR debug = nullptr;
  HCONSOLEVAR radiusOverride = nullptr;
  HCONSOLEVAR radius[4] = {};  // head, torso, arm, leg
  HCONSOLEVAR showRadii = nullptr;
};
HitBoxVars g_vars;

const HitBoxVars& Vars() {
  IKRServer* s = g_pKRServer;
  // Handles of one engine mean nothing to the next, so a changed server pointer renews them. A
  // missing debug or override variable does so too, which lets a call made before registration be
  // made good by a later one.
  if (s && (g_vars.server != s || !g_vars.debug || !g_vars.radiusOverride)) {
    g_vars.server = s;
    g_vars.showRadii = nullptr;
    g_vars.debug = s->GetConsoleVar("HitDebug");
    g_vars.radiusOverride = s->GetConsoleVar("HitBoxNodeRadiusOverride");
    const char* names[4] = {"HitBoxHeadNodeRadius", "HitBoxTorsoNodeRadius", "HitBoxArmNodeRadius",
                            "HitBoxLegNodeRadius"};
    for (int i = 0; i < 4; ++i) g_vars.radius[i] = s->GetConsoleVar(names[i]);
  }
  if (s && !g_vars.showRadii) g_vars.showRadii = s->GetConsoleVar("HitBoxShowNodeRadii");
  return g_vars;
}

float Read(HCONSOLEVAR v, float fallback) { return v && g_pKRServer ? g_pKRServer->GetVarValueFloat(v) : fallback; }

bool HitDebug() { return Read(Vars().debug, 0.0f) == 1.0f; }
bool RadiusOverridden() { return Read(Vars().radiusOverride, 0.0f) != 0.0f; }

void Print(const char* format, const char* text) {
  if (g_pKRServer) g_pKRServer->PrintToConsole(format, text);
}

}  // namespace

// The line has no ends, so a sphere behind the point counts as well. dir must have unit length, or
// l * dir is not the point of the line nearest to the centre.
int32_t SelectHitNodeOf(const HitNodeSphere* spheres, int32_t count, const KRVector& point, const KRVector& dir) {
  int32_t chosen = -1;
  float best = -2147483648.0f;
  for (int32_t i = 0; i < count; ++i) {
    const HitNodeSphere& s = spheres[i];
    const KRVector d = Sub(s.centre, point);
    const float l = Dot(dir, d);
    // Squared distance of the centre from the line: |l * dir - d|^2.
    const KRVector off = Sub(Scale(dir, l), d);
    // With the point at the origin, dir (1, 0, 0) and a centre at (10, 3, 4), l is 10 and off is
    // (0, -3, -4), whose square is 25. A radius of 6 is hit, 36 against 25; a radius of 5 only
    // grazes the line and is a miss.
    if (s.radius * s.radius <= Dot(off, off)) continue;
    // Priority decides, not nearness; among equal priorities the first in the list stays, because
    // the test is strict.
    if (chosen < 0 || s.priority > best) {
      chosen = i;
      best = s.priority;
    }
  }
  // chosen is a place in the list, which can differ from the node's number when nodes without a
  // position were left out; callers get the node number.
  return chosen < 0 ? -1 : spheres[chosen].node;
}

CCharacterHitBox* HitBoxOfHandle(ObjectHandle handle) {
  return g_pKRServer && handle ? CastObject<CCharacterHitBox>(g_pKRServer->HandleToObject(handle)) : nullptr;
}

CCharacterHitBox::CCharacterHitBox() : GameBase(OT_DEFAULT) {}

CCharacterHitBox::~CCharacterHitBox() { RemoveNodeModels(); }

void CCharacterHitBox::Init(CCharacter* character) { InitOwner(character ? character->GetHandle() : 0); }

bool CCharacterHitBox::InitOwner(ObjectHandle owner) {
  IKRServer* s = g_pKRServer;
  if (!s || !GetHandle() || !owner) return false;
  // Only a character or a body can be the owner, because the skeleton and the attachments are
  // fetched from those two kinds.
  if (!CharacterOfHandle(owner) && !BodyOfHandle(owner)) return false;
  owner_ = owner;
  s->SetObjectFlags(GetHandle(), 0x11000);
  s->SetObjectUserFlags(GetHandle(), s->GetObjectUserFlags(GetHandle()) | 0x1000);
  RegisterVar("HitBoxShowNodeRadii", 0);
  RegisterVar("HitBoxNodeRadiusOverride", 0);
  RegisterVar("HitBoxHeadNodeRadius", 12.5f);
  RegisterVar("HitBoxTorsoNodeRadius", 12.5f);
  RegisterVar("HitBoxArmNodeRadius", 12.5f);
  RegisterVar("HitBoxLegNodeRadius", 12.5f);
  RegisterVar("HitDebug", 0);
  SizeScratch();
  SetNextUpdate(0.0f);
  return true;
}

void CCharacterHitBox::SizeScratch() {
  // Room for the largest skeleton: the owner's may change, and a first hit must not grow
  // the lists in play.
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!models) return;
  size_t most = 0;
  for (int32_t k = 0, n = models->GetNumSkeletons(); k < n; ++k) {
    most = std::max(most, static_cast<size_t>(std::max(models->GetSkeletonNodeCount(k), 0)));
  }
  scratch_.reserve(most);
  nodeNames_.reserve(most);
  nodePositions_.reserve(most);
  nodeFound_.reserve(most);
}

// 255 stands for no skeleton; SelectNodeOf and Update stop on it.
int32_t CCharacterHitBox::OwnerSkeleton() const {
  if (CCharacter* c = CharacterOfHandle(owner_)) return c->SkeletonId();
  if (Body* b = BodyOfHandle(owner_)) return b->Skeleton();
  return 255;
}

CAttachments* CCharacterHitBox::OwnerAttachments() const {
  if (CCharacter* c = CharacterOfHandle(owner_)) return c->Attachments();
  if (Body* b = BodyOfHandle(owner_)) return b->Attachments();
  return nullptr;
}

float CCharacterHitBox::NodeRadius(int32_t skeleton, int32_t node, bool overridden) const {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!models) return kDefaultNodeRadius;
  // The override picks the radius by body part: location 3 reads radius[2], the arm's variable. A
  // location outside 1 to 4 gets 12.5.
  if (overridden) {
    const int32_t location = models->GetSkeletonNodeLocation(skeleton, node);
    return location >= 1 && location <= 4 ? Read(Vars().radius[location - 1], 12.5f) : 12.5f;
  }
  // A node record without a radius gets the characters' default of 10; one given as 0 is
  // never hit.
  const SkeletonNodeRecord* record = models->GetSkeletonNode(skeleton, node);
  return record && record->bRadiusGiven ? record->fRadius : kDefaultNodeRadius;
}

int32_t CCharacterHitBox::SelectNode(const KRVector& point, const KRVector& dir) {
  return SelectNodeOf(OwnerSkeleton(), point, dir);
}

int32_t CCharacterHitBox::SelectNodeOf(int32_t skeleton, const KRVector& point, const KRVector& dir) {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  ModelManager* mm = g_pKRServer ? g_pKRServer->GetModelManager() : nullptr;
  if (!models || !mm || skeleton == 255) return -1;
  static const std::vector<SkeletonNodeRecord> kNoNodes;
  const SkeletonRecord* record = models->GetSkeleton(skeleton);
  const std::vector<SkeletonNodeRecord>& nodes = record ? record->aNodes : kNoNodes;
  const bool overridden = RadiusOverridden();
  // The nodes' places from one sampling of the owner's pose.
  const size_t n = nodes.size();
  // All three lists get the same length, so index i means the same node in each. They are members,
  // so their storage is kept from one shot to the next.
  nodeNames_.resize(n);
  nodePositions_.resize(n);
  nodeFound_.resize(n);
  for (size_t i = 0; i < n; ++i) nodeNames_[i] = nodes[i].szName;
  scratch_.clear();
  // If there are no nodes or the pose cannot be sampled, scratch_ stays empty and the result is
  // -1, a miss.
  const bool posed =
      n > 0 && mm->GetNodePositions(owner_, nodeNames_.data(), n, nodePositions_.data(), nodeFound_.data()) == KR_OK;
  for (size_t i = 0; i < n && posed; ++i) {
    if (!nodeFound_[i]) continue;
    const int32_t node = static_cast<int32_t>(i);
    HitNodeSphere sphere;
    sphere.centre = nodePositions_[i];
    sphere.radius = NodeRadius(skeleton, node, overridden);
    sphere.priority = nodes[i].fPriority;
    sphere.node = node;
    scratch_.push_back(sphere);
  }
  const bool debug = HitDebug();
  if (debug && g_pKRServer) {
    g_pKRServer->PrintToConsole("Checking hit nodes..................");
    for (const HitNodeSphere& s : scratch_) {
      // Each sphere is tried alone, so the console lists every node on the line, not just the one
      // that wins on priority.
      if (SelectHitNodeOf(&s, 1, point, dir) >= 0) Print("Hit ''%s'' node", models->GetSkeletonNodeName(skeleton, s.node));
    }
  }
  const int32_t chosen = SelectHitNodeOf(scratch_.data(), static_cast<int32_t>(scratch_.size()), point, dir);
  if (debug && g_pKRServer) {
    if (chosen >= 0) {
      Print("...........using ''%s''", models->GetSkeletonNodeName(skeleton, chosen));
    } else {
      g_pKRServer->PrintToConsole("....................hit nothing");
    }
  }
  return chosen;
}

void CCharacterHitBox::RecordHit(int32_t node, CProjectile* shot, bool ownerIsCharacter) {
  CCharacter* c = CharacterOfHandle(owner_);
  RecordHitOn(c, c ? nullptr : BodyOfHandle(owner_), node, shot, ownerIsCharacter);
}

// Takes the owner already looked up, so HandleImpact does not search for it again. The damage
// factor is applied only if the character itself was struck; a hit on an attachment still records
// the node but leaves the shot's damage alone.
void CCharacterHitBox::RecordHitOn(CCharacter* c, Body* body, int32_t node, CProjectile* shot, bool ownerIsCharacter) {
  if (c) {
    c->SetLastHitNode(node);
    if (ownerIsCharacter && shot) {
      const float factor = c->GetNodeDamageFactor(node);
      shot->ScaleInstantDamage(factor);
      if (HitDebug() && g_pKRServer) {
        const CModelButeMgr* models = CModelButeMgr::Instance();
        const char* name = models ? models->GetSkeletonNodeName(c->SkeletonId(), node) : "";
        g_pKRServer->PrintToConsole("Damage modifier x%.1f ('%s')", static_cast<double>(factor), name ? name : "");
      }
    }
  } else if (body) {
    body->SetLastHitNode(node);
  }
}

// True means the shot has struck, false that it has not. continuation is written only where no
// node lies on the line, so it holds nothing new after any other result.
bool CCharacterHitBox::HandleImpact(CProjectile* shot, IntersectInfo& info, const KRVector& dir, KRVector& continuation) {
  if (!shot || !owner_) return false;
  CCharacter* character = CharacterOfHandle(owner_);
  // With node detection off a touch of the box is enough: info.object is left as it came and no
  // node is recorded.
  if (character && !character->HitNodeDetection()) return true;
  StartTimingCounter();
  // The owner is looked up once for the node test, its attachments and the hit's record.
  Body* body = character ? nullptr : BodyOfHandle(owner_);
  if (CurrentGameType() == 0 && IsPlayer(owner_)) {
    // The player of a single-player game is hit at node 0, and takes that node's factor.
    info.object = owner_;
    RecordHitOn(character, body, 0, shot, character != nullptr);
    EndTimingCounter("CCharacterHitBox::HandleImpact()");
    return true;
  }
  const int32_t node = SelectNodeOf(character ? character->SkeletonId() : body ? body->Skeleton() : 255, info.point, dir);
  if (node < 0) {
    // A miss hands back a point 5 units further along dir, so an impact at (0, 0, 0) with dir (0,
    // 0, 1) continues from (0, 0, 5).
    continuation = Add(info.point, Scale(dir, 5.0f));
    EndTimingCounter("CCharacterHitBox::HandleImpact()");
    return false;
  }
  info.object = owner_;
  if (CAttachments* a = character ? character->Attachments() : body ? body->Attachments() : nullptr) {
    ObjectHandle hit = 0;
    // An attachment on the line replaces the owner as the object hit, but only if the test also
    // filled in a handle.
    if (a->HitTest(info.point, dir, &hit) && hit) info.object = hit;
  }
  RecordHitOn(character, body, node, shot, info.object == owner_ && character != nullptr);
  EndTimingCounter("CCharacterHitBox::HandleImpact()");
  return true;
}

// Works from the projectile's present position, with no intersection record and no attachment
// test. Projectiles that do not test nodes hit by touching the box alone, and so does any
// projectile against the player in a single-player game; neither case records a node here.
bool CCharacterHitBox::DidProjectileImpact(CProjectile* projectile) {
  if (!owner_ || !projectile) return false;
  if (!projectile->TestsHitNodes() || (CurrentGameType() == 0 && IsPlayer(owner_))) return true;
  const int32_t node = SelectNode(ObjectPos(projectile->GetHandle()), projectile->Direction());
  if (node < 0) return false;
  RecordHit(node, projectile, CharacterOfHandle(owner_) != nullptr);
  return true;
}

void CCharacterHitBox::Update() {
  IKRServer* s = g_pKRServer;
  if (!s || !owner_ || !GetHandle()) return;
  const KRVector target = Add(ObjectPos(owner_), offset_);
  const KRVector here = ObjectPos(GetHandle());
  const KRVector d = Sub(target, here);
  // Small moves are ignored: the squared distance must pass 0.1, which is about 0.32 units.
  if (Dot(d, d) > 0.1f) s->SetObjectPos(GetHandle(), &target);

  if (Read(Vars().showRadii, 0.0f) == 0.0f) {
    RemoveNodeModels();
    return;
  }
  const CModelButeMgr* models = CModelButeMgr::Instance();
  ModelManager* mm = s->GetModelManager();
  const int32_t skeleton = OwnerSkeleton();
  if (!models || !mm || skeleton == 255) return;
  // Built once and then only moved and scaled. A failed creation ends the building, but the models
  // already made are kept and still follow their nodes.
  if (nodeModels_.empty()) {
    const ServerClassRecord* cls = s->GetClass("BaseClass");
    const int32_t count = models->GetSkeletonNodeCount(skeleton);
    for (int32_t n = 0; n < count && cls; ++n) {
      const char* name = models->GetSkeletonNodeName(skeleton, n);
      if (!name || !name[0]) continue;
      ObjectCreateStruct ocs;
      ocs.objectType = OT_MODEL;
      std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", "SFX\\Expl\\Models\\264.abc");
      ocs.pos = here;
      const float r = NodeRadius(skeleton, n, RadiusOverridden());
      ocs.scale = KRVector{r, r, r};
      BaseClass* model = s->CreateObject(cls, &ocs);
      if (!model) break;
      nodeModels_.push_back({model->GetHandle(), n});
    }
  }
  for (const NodeModel& m : nodeModels_) {
    const char* name = models->GetSkeletonNodeName(skeleton, m.node);
    uint64_t node = 0;
    KRVector pos;
    KRRotation rot;
    if (!name || mm->FindNode(owner_, name, &node) != KR_OK || mm->GetNodeTransform(owner_, node, &pos, &rot) != KR_OK) {
      continue;
    }
    s->SetObjectPos(m.model, &pos);
    // Worked out again on each update, so a changed override or radius variable shows on models
    // that already exist.
    const float r = NodeRadius(skeleton, m.node, RadiusOverridden());
    const KRVector scale{r, r, r};
    s->SetObjectScale(m.model, &scale);
  }
}

void CCharacterHitBox::RemoveNodeModels() {
  if (g_pKRServer) {
    for (const NodeModel& m : nodeModels_) g_pKRServer->RemoveObject(m.model);
  }
  nodeModels_.clear();
}

// Read and written in this one order, so a change here alters the saved layout for both. The node
// models are left out; Update builds them again while their console variable is on.
template <class V, class Rec>
void CCharacterHitBox::SaveFields(V& v, Rec& self) {
  v.obj(self.owner_);
  v.vec(self.offset_);
  v.u8(self.activatable_);
}

void CCharacterHitBox::Save(IKRMessage* msg) {
  if (!g_pKRServer || !msg) return;
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CCharacterHitBox::Load(IKRMessage* msg) {
  if (!g_pKRServer || !msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

uint32_t CCharacterHitBox::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  if (messageId == MID_SAVEOBJECT || messageId == MID_LOADOBJECT)
    return SaveOrLoadAfterBase<GameBase>(*this, messageId, data, argument, &CCharacterHitBox::Save,
                                         &CCharacterHitBox::Load);
  return GameBase::HandleEngineMessage(messageId, data, argument);
}

uint32_t CCharacterHitBox::HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
  BaseClass* owner = g_pKRServer && owner_ ? g_pKRServer->HandleToObject(owner_) : nullptr;
  // The owner reads the message first, from its start; the damage reader hands the
  // message back, so nothing here reads a damage message after the owner.
  if (owner) owner->HandleObjectMessage(sender, messageId, msg);
  // Damage ends here, since the owner has been given it; other messages go on to the base class as
  // well. Without an owner even damage falls to the base class.
  if (owner && messageId == MID_DAMAGE) return 1;
  return GameBase::HandleObjectMessage(sender, messageId, msg);
}
