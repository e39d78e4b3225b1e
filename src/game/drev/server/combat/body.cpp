/*
 * Runs a dead character's body from the moment it takes over until it is removed. Setup copies the
 * character's look, hit points and last damage, takes its weapon and attachments and enters the
 * first state. After that updates, touches and damage messages work on the current state object,
 * which SetState swaps. Stuck objects and the linked object are tied to the body by engine links,
 * so MID_LINKBROKEN can clear their handles. Save and Load go through the same field lists in one
 * fixed order.
 */
#include "drev/server/combat/body.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/server/characters/attachments.h"
#include "drev/server/combat/body_states.h"
#include "drev/server/characters/character.h"
#include "drev/server/combat/combat_support.h"
#include "common_services.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/combat/hit_box.h"
#include "kr_math.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/shared/name_compare.h"
#include "drev/server/object_cast.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"

DEFINE_CLASS_NOPROPS(Body, &Prop_ClassRecord, ClassFlagHidden)

using namespace combat;

namespace {

constexpr uint32_t kGravity = 0x20000;
constexpr uint32_t kNoObjectTest = 0x200000;
constexpr uint32_t kTouchNotify = 0x10000;
constexpr int32_t kDecayPowder = 31;
constexpr int32_t kElectrocute = 6;

float Now() { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

}  // namespace

Body* BodyOfHandle(ObjectHandle handle) {
  return g_pKRServer && handle ? CastObject<Body>(g_pKRServer->HandleToObject(handle)) : nullptr;
}

Body::Body() {
  moveToFloor_ = 0;
  damage_.removeWhenDestroyed = 0;
}

Body::~Body() {
  IKRServer* s = g_pKRServer;
  // The aggregate has to be taken off the body before it is destroyed, or the body would keep a
  // pointer to a dead object.
  if (attachments_) {
    RemoveAggregate(attachments_);
    CAttachments::Destroy(attachments_);
    attachments_ = nullptr;
  }
  Unlist();
  if (state_) {
    state_->Release();
    state_ = nullptr;
  }
  // The tracker is a member of the body, so the model manager must let go of it before the memory
  // goes.
  if (twitchAdded_ && s && s->GetModelManager()) s->GetModelManager()->RemoveTracker(&twitchTracker_);
  if (s) {
    if (hitBox_) s->RemoveObject(hitBox_);
    if (linked_) s->BreakInterObjectLink(GetHandle(), linked_);
    // A weapon still carried goes with the body. One released earlier by DropAttachments has a
    // zero handle here and stays in the level.
    if (weaponItem_) {
      void* token = nullptr;
      if (s->FindAttachment(GetHandle(), weaponItem_, &token) == KR_OK && token) s->RemoveAttachment(token);
      s->BreakInterObjectLink(GetHandle(), weaponItem_);
      s->RemoveObject(weaponItem_);
    }
  }
}

// Setup and Load both come through here, and listed_ keeps the body from being added twice. The
// manager is given the address of the member record_, so Unlist must run before the body is gone.
void Body::List() {
  if (listed_) return;
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) mgr->AddBody(&record_);
  listed_ = true;
}

void Body::Unlist() {
  if (!listed_) return;
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) mgr->RemoveBody(&record_);
  listed_ = false;
}

// Does nothing unless the character and the body both have handles, so it must be called after the
// engine has created the body. The character has to be still complete, since its damage record,
// colour, animation, flags and weapon are read here.
void Body::Setup(const BodySetupInfo& info) {
  IKRServer* s = g_pKRServer;
  CCharacter* c = info.character;
  if (!s || !c || !c->GetHandle() || !GetHandle()) return;
  const ObjectHandle self = GetHandle();
  const ObjectHandle ch = c->GetHandle();
  subclassFlag_ = c->SubclassFlag();
  modelId_ = c->ModelId();
  skeleton_ = c->SkeletonId();
  style_ = c->Style();
  lifetime_ = info.lifetime;

  // The body's effect.
  if (IKRMessage* msg = s->StartSpecialEffectMessage(this)) {
    GameMessageWriter w;
    w.U8(SFX_BODY);
    BodyFX cs;
    cs.bodyState = static_cast<uint8_t>(info.kind);
    // Stays 255 unless the character is a player with a client.
    cs.clientId = 255;
    if (IServerPlayer* p = PlayerOfHandle(ch); p && p->client) cs.clientId = static_cast<uint8_t>(p->client->id);
    WriteBodyFX(w, cs);
    w.WriteTo(msg);
    s->EndMessage(msg);
  }

  // The record is filled before List so that the manager is not handed an empty entry.
  record_.subclassFlag = c->SubclassFlag();
  record_.alignment = c->Alignment();
  record_.body = self;
  record_.damageWeight = c->DamageWeight();
  record_.lastDamageTime = c->LastDamageTime();
  record_.killer = c->Destructible().GetLastDamager();
  List();

  const CModelButeMgr* models = CModelButeMgr::Instance();
  damage_.SetCanDamage(false);
  if (models) damage_.SetMass(models->GetModelMass(modelId_));
  // Takes this one type out of the refused ones; HandleObjectMessage uses it to start the decay.
  damage_.SetCantDamageTypes(damage_.CantDamageTypes() & ~DamageTypeToFlag(kDecayPowder));
  // Changes the body's own flag; record_ keeps the one the character had.
  if (models && models->GetModelType(modelId_) == 2) subclassFlag_ = 1;

  // The death impulse: the killing hit's direction, longer for a harder hit, at most twice
  // as long for a hit that took all the character's hit points or more (a suicide's 100000
  // would otherwise throw the body at some 200,000 units a second). A hit with no direction
  // gives the default; a character without hit points leaves the ratio out.
  CDestructible& cd = c->Destructible();
  deathDamageType_ = cd.GetLastDamageType();
  const KRVector dir = cd.GetLastDamageDir();
  if (Length(dir) > 1e-6f) {
    const float maxHp = cd.GetMaxHitPoints();
    // A last hit of 25 against a maximum of 100 gives a ratio of 0.25 and an impulse 1.25 long; a
    // hit of 100 or more gives 2.
    const float ratio = maxHp > 0 ? std::fmin(cd.GetLastDamage() / maxHp, 1.0f) : 0.0f;
    deathImpulse_ = combat::Scale(Unit(dir), ratio + 1.0f);
  } else {
    deathImpulse_ = KRVector{0, -1, 0};
  }
  damage_.SetMaxHitPoints(cd.GetMaxHitPoints());
  damage_.Reset(cd.GetMaxHitPoints(), 0);

  s->SetObjectUserFlags(self, (s->GetObjectUserFlags(self) | 0x2 | (2u << 24)));
  s->SetObjectForceLimit(self, 500.0f);
  KRVector dims = ObjectDims(ch);
  // A result of 1 gets one more try with the same dims, which are passed by address.
  if (s->SetObjectDims2(self, &dims) == 1) s->SetObjectDims2(self, &dims);

  // Made once, even if Setup runs again. The box belongs to the body and starts with the
  // character's dimensions.
  if (!hitBox_) {
    if (const ServerClassRecord* cls = s->GetClass("CCharacterHitBox")) {
      ObjectCreateStruct ocs;
      ocs.pos = ObjectPos(self);
      s->GetObjectRotation(self, &ocs.rotation);
      if (BaseClass* box = s->CreateObject(cls, &ocs)) {
        hitBox_ = box->GetHandle();
        if (auto* hb = dynamic_cast<CCharacterHitBox*>(box)) hb->InitOwner(self);
        s->SetObjectDims(hitBox_, &dims);
      }
    }
  }

  float r = 0, g = 0, b = 0, a = 0;
  s->GetObjectColor(ch, &r, &g, &b, &a);
  s->SetObjectColor(self, r, g, b, a);
  KRVector scale;
  s->GetObjectScale(ch, &scale);
  s->SetObjectScale(self, &scale);
  s->SetModelLooping(self, 0);
  s->SetModelAnimation(self, s->GetModelAnimation(ch));
  // Replaces all the body's flags with the character's, so it must come before the fall test
  // below, which adds gravity to them.
  s->SetObjectFlags(self, s->GetObjectFlags(ch));

  // Weapon and attachments change hands once; with attachments already present the step is
  // skipped. A laser death leaves the weapon out.
  if (!attachments_) {
    if (info.kind != BODY_LASER) {
      weaponItem_ = c->TransferWeaponToBody(this);
      if (weaponItem_) {
        const uint32_t hand = s->GetAnimIndex(weaponItem_, "Hand");
        // 0xFFFFFFFF means the weapon model has no such animation, so it keeps its current one.
        if (hand != 0xFFFFFFFFu) {
          s->SetModelLooping(weaponItem_, 0);
          s->SetModelAnimation(weaponItem_, hand);
        }
      }
    }
    // From here on the body owns the attachments: its destructor destroys them.
    attachments_ = c->DestroyAttachments();
    if (attachments_) {
      AddAggregate(attachments_);
      attachments_->ChangeOwner(self);
    }
  }
  c->TransferStuckObjects(this);
  // Comes after the copying above, so that the state's Init finds the model, flags and attachments
  // in place.
  SetState(info.kind, false);

  // Over a pit or above the floor: fall.
  IntersectQuery q;
  q.from = ObjectPos(self);
  q.to = Sub(q.from, KRVector{0, dims.y + 2048.0f, 0});
  q.flags = 2;
  IntersectInfo hit;
  // With the body's centre at height 100 and dims.y 40, a floor at 55 leaves a gap of 5 and the
  // body stays; a floor at 40 leaves 20, more than 8, and it falls. No hit at all means a deep
  // drop, so it falls too.
  if (!s->IntersectSegment(&q, &hit) || (q.from.y - dims.y) - hit.point.y > 8.0f) {
    s->SetObjectFlags(self, (s->GetObjectFlags(self) & ~kNoObjectTest) | kGravity);
  }
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  if (trace) {
    const char* name = s->GetObjectName(self);
    drev::compat::GameLog(0, "[body] '%s' at (%.0f,%.0f,%.0f) state %d", name ? name : "", q.from.x, q.from.y, q.from.z,
                          static_cast<int>(info.kind));
  }
}

// Swaps the state object and remembers the kind before it, which IsSettled and GrowHitBox go by.
// Restoring calls Restore in place of Init, so a loaded body does not start its state anew. A kind
// without a state object leaves state_ null, which Update treats as being at rest.
void Body::SetState(int32_t kind, bool restoring) {
  previousKind_ = stateKind_;
  stateKind_ = kind;
  // Each change of kind after the first (decay, fade, the end of a death's own animation).
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  if (trace && g_pKRServer && kind != previousKind_) {
    const char* name = g_pKRServer->GetObjectName(GetHandle());
    drev::compat::GameLog(0, "[body-state] '%s' %d -> %d", name ? name : "", static_cast<int>(previousKind_),
                          static_cast<int>(kind));
  }
  if (state_) {
    CBodyState* old = state_;
    // Cleared before the release, so that nothing reached from there finds the old state through
    // the body.
    state_ = nullptr;
    old->Release();
  }
  CBodyState* next = TakeBodyState(kind);
  if (!next) return;
  state_ = next;
  if (restoring) {
    next->Restore(this);
  } else {
    next->Init(this);
  }
}

// Turns the body about the vertical axis alone: direction (3, 5, 4) is flattened to (0.6, 0, 0.8).
// A zero or purely vertical direction leaves the rotation as it is.
void Body::FaceDirection(const KRVector& direction) {
  IKRServer* s = g_pKRServer;
  if (!s || (direction.x == 0 && direction.y == 0 && direction.z == 0)) return;
  const KRVector flat = Unit(KRVector{direction.x, 0, direction.z});
  if (Length(flat) < 1e-6f) return;
  KRRotation rot;
  IKRMath math;
  (g_pKRMath ? g_pKRMath : &math)->RotationFromForwardUp(rot, flat, KRVector{0, 1, 0});
  s->SetObjectRotation(GetHandle(), &rot);
}

// Takes charge of the object: it either ends up hanging on the node or is removed from the level,
// so the caller must not count on it afterwards. Node 255 stands for the body's default node.
void Body::AttachToNode(ObjectHandle object, const KRRotation& rotation, int32_t node) {
  IKRServer* s = g_pKRServer;
  if (!s || !object) return;
  const CModelButeMgr* models = CModelButeMgr::Instance();
  ModelManager* mm = s->GetModelManager();
  if (node == 255) node = defaultNode_;
  const char* name = models ? models->GetSkeletonNodeName(skeleton_, node) : nullptr;
  uint64_t handle = 0;
  KRVector at;
  KRRotation nodeRot;
  void* token = nullptr;
  if (stuckCount_ < kMaxStuck && name && name[0] && mm && mm->FindNode(GetHandle(), name, &handle) == KR_OK &&
      mm->GetNodeTransform(GetHandle(), handle, &at, &nodeRot) == KR_OK) {
    // Negating x, y and z inverts a unit quaternion. Multiplying by it expresses the wanted
    // rotation relative to the node, so the object keeps its direction in the world while it hangs
    // there.
    const KRRotation inv{-nodeRot.x, -nodeRot.y, -nodeRot.z, nodeRot.w};
    const KRRotation offsetRot = QuatMultiply(inv, rotation);
    KRVector up, right, forward;
    RotationToAxes(offsetRot, up, right, forward);
    // Sets the object 16 units back along its own forward axis.
    const KRVector offset = combat::Scale(forward, -16.0f);
    if (s->CreateAttachment(GetHandle(), object, name, &offset, &offsetRot, &token) == KR_OK) {
      // The link makes the engine report the object's removal, upon which its slot in stuck_ is
      // zeroed.
      s->CreateInterObjectLink(GetHandle(), object);
      stuck_[stuckCount_++] = object;
      return;
    }
  }
  // Reached when the table is full, the node is unknown or the attachment fails.
  s->RemoveObject(object);
}

void Body::DropAttachment(ObjectHandle object) {
  IKRServer* s = g_pKRServer;
  if (!s || !object) return;
  void* token = nullptr;
  if (s->FindAttachment(GetHandle(), object, &token) == KR_OK && token) {
    KRTransform t;
    CommonServices* cs = s->GetCommonServices();
    // The place must be read while the attachment still exists, because the token is of no use
    // after RemoveAttachment.
    const bool placed = cs && cs->GetAttachmentTransform(token, &t, true) == KR_OK;
    s->RemoveAttachment(token);
    // While it hung on the body, touches were passed on to it by the body; from now on it needs
    // notices of its own.
    s->SetObjectFlags(object, s->GetObjectFlags(object) | kTouchNotify);
    if (placed) {
      s->SetObjectPos(object, &t.pos);
      s->SetObjectRotation(object, &t.rot);
    }
  }
  s->BreakInterObjectLink(GetHandle(), object);
}

// Releases the weapon and stuck objects into the level. The handles are zeroed so the destructor
// does not remove the weapon; slots already at zero are skipped by DropAttachment.
void Body::DropAttachments() {
  DropAttachment(weaponItem_);
  weaponItem_ = 0;
  for (int i = 0; i < stuckCount_; ++i) {
    DropAttachment(stuck_[i]);
    stuck_[i] = 0;
  }
  stuckCount_ = 0;
}

void Body::Remove() {
  if (!GetHandle() || !g_pKRServer) return;
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  if (trace) {
    const char* name = g_pKRServer->GetObjectName(GetHandle());
    drev::compat::GameLog(0, "[body-state] '%s' removed", name ? name : "");
  }
  // Must come before the removal, since the destructor would take a weapon still carried with it.
  DropAttachments();
  Unlist();
  g_pKRServer->RemoveObject(GetHandle());
}

// Tells whether the body has come to its lasting state: normal now, and reached from a kind that
// leaves nothing more to wait for. After poison or acid four more seconds must pass, so a death
// time of 10 settles just after 14. Other earlier kinds answer false.
bool Body::IsSettled() const {
  if (stateKind_ != BODY_NORMAL) return false;
  switch (previousKind_) {
    case BODY_NORMAL:
    case BODY_LEDGE:
    case BODY_EXPLODE:
    case BODY_STAIRS:
    case BODY_CRUSH: return true;
    case BODY_POISON:
    case BODY_ACID: return Now() > deathTime_ + 4.0f;
    default: return false;
  }
}

// The old link is broken before the new one is made; 0 simply unlinks, and the same object again
// does nothing.
void Body::SetLinkedObject(ObjectHandle object) {
  IKRServer* s = g_pKRServer;
  if (!s || object == linked_) return;
  if (linked_) s->BreakInterObjectLink(GetHandle(), linked_);
  linked_ = object;
  if (linked_) s->CreateInterObjectLink(GetHandle(), linked_);
}

// Widens the box of a resting body, which lies flatter and broader than a standing character.
void Body::GrowHitBox() {
  IKRServer* s = g_pKRServer;
  CCharacterHitBox* box = HitBoxOfHandle(hitBox_);
  if (!s || !box) return;
  const KRVector old = ObjectDims(hitBox_);
  auto grown = [](float d) {
    const float v = d * 3.0f;
    // Three times the size, with 75 as the limit: 20 becomes 60, 30 would be 90 and becomes 75. A
    // zero or negative size also gives 75.
    return (v <= 0 || v > 75.0f) ? 75.0f : v;
  };
  KRVector dims{grown(old.x), old.y, grown(old.z)};
  if (previousKind_ != BODY_CHAIR && previousKind_ != BODY_ARROW) dims.y = 15.0f;
  s->SetObjectDims(hitBox_, &dims);
  // The dimensions are half sizes, so moving the centre by the difference keeps the bottom in
  // place: from 40 to 15 the box moves down by 25.
  box->SetOffset(KRVector{0, dims.y - old.y, 0});
  box->Update();
}

void Body::Update() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  KRVector lo, hi;
  const KRVector pos = ObjectPos(self);
  if (s->GetWorldBox(&lo, &hi) == KR_OK &&
      (pos.x < lo.x || pos.y < lo.y || pos.z < lo.z || pos.x > hi.x || pos.y > hi.y || pos.z > hi.z)) {
    DropAttachments();
    Unlist();
    s->RemoveObject(self);
  }
  if (CCharacterHitBox* box = HitBoxOfHandle(hitBox_)) box->Update();
  // A request that is used up once: the two-second wait below starts again from now.
  if (restartDeathClock_) {
    restartDeathClock_ = 0;
    deathTime_ = Now();
  }
  SetNextUpdate(0.1f);
  const bool twoSeconds = Now() - deathTime_ >= 2.0f;
  // Both conditions must hold: a body that died at 30 and lies still at 31 goes on being updated
  // until 32.
  if (twoSeconds && (!state_ || state_->IsAtRest())) {
    GrowHitBox();
    // Zero replaces the 0.1 set above and ends the regular updates. HandleObjectMessage asks for
    // 0.1 again when a decay starts.
    SetNextUpdate(0.0f);
    return;
  }
  if (state_) state_->Update();
}

// Answers two keys of the death animation by noting in record_ how loud the fall is and how long
// it lasts. Other keys, no ground within 96 units or a surface without a record leave the earlier
// noise unchanged.
void Body::HandleNoiseKey(const char* key) {
  IKRServer* s = g_pKRServer;
  if (!s || !key) return;
  const bool land = SameNoCase(key, "LAND");
  if (!land && !SameNoCase(key, "NOISE")) return;
  IntersectQuery q;
  q.from = ObjectPos(GetHandle());
  q.to = Sub(q.from, KRVector{0, 96, 0});
  q.flags = 7;
  IntersectInfo hit;
  if (!s->IntersectSegment(&q, &hit)) return;
  int32_t surface = 0;
  if (hit.poly != INVALID_HPOLY) {
    surface = GetSurfaceTypeOfPoly(hit.poly);
  } else if (hit.object) {
    surface = GetSurfaceTypeOfObject(hit.object);
  } else {
    return;
  }
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  const SurfaceRecord* rec = surfaces ? surfaces->GetSurface(surface) : nullptr;
  if (!rec) return;
  // With a surface modifier of 0.5, LAND gives 1.0 and NOISE gives 0.5.
  record_.fallNoise = rec->fDeathNoiseModifier * (land ? 2.0f : 1.0f);
  // At time 20 the noise ends somewhere between 20.5 and 21.
  record_.fallNoiseEnd = Now() + GetRandomFloat(0.5f, 1.0f);
}

// The first update and the regular ones go to the base class first and return its result from
// their own case. The other messages are worked on here and then reach the base class at the end.
uint32_t Body::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  switch (id) {
    case MID_INITIALUPDATE: {
      const uint32_t r = Prop::HandleEngineMessage(id, data, argument);
      ModelManager* mm = s ? s->GetModelManager() : nullptr;
      // The twitch has a tracker of its own beside the main animation, so a hit can move the body
      // without replacing its death pose. It is added once.
      if (mm && !twitchAdded_ && mm->AddTracker(GetHandle(), &twitchTracker_) == KR_OK) {
        twitchAdded_ = true;
        uint64_t set = 0;
        if (mm->FindWeightSet(GetHandle(), "Twitch", &set) == KR_OK) mm->SetWeightSet(&twitchTracker_, static_cast<uint32_t>(set));
        twitchAnim_ = s->GetAnimIndex(GetHandle(), "Twitch");
        mm->SetLooping(&twitchTracker_, 0);
      }
      SetNextUpdate(0.1f);
      if (s) s->SetObjectUserFlags(GetHandle(), s->GetObjectUserFlags(GetHandle()) | 0x2);
      return r;
    }
    case MID_UPDATE: {
      const uint32_t r = Prop::HandleEngineMessage(id, data, argument);
      Update();
      return r;
    }
    case MID_TOUCHNOTIFY: {
      const ObjectHandle toucher = HandleFromMessageData(data);
      // A player's touch is handed on to the carried weapon and the stuck objects. The helper
      // takes each handle by reference so that it can zero one whose object is gone.
      if (s && IsPlayer(toucher)) {
        auto pass = [&](ObjectHandle& h) {
          if (!h) return;
          if (BaseClass* o = s->HandleToObject(h)) {
            o->HandleEngineMessage(MID_TOUCHNOTIFY, data, argument);
          } else {
            h = 0;
          }
        };
        pass(weaponItem_);
        for (int i = 0; i < stuckCount_; ++i) pass(stuck_[i]);
      }
      // The state hears of every toucher, not just players.
      if (state_) state_->HandleTouch(toucher);
      break;
    }
    case MID_LINKBROKEN: {
      const ObjectHandle gone = HandleFromMessageData(data);
      if (gone == linked_) linked_ = 0;
      if (gone == weaponItem_) weaponItem_ = 0;
      // The slot is zeroed but the count stays, so the other entries keep their places.
      for (int i = 0; i < stuckCount_; ++i) {
        if (stuck_[i] == gone) stuck_[i] = 0;
      }
      break;
    }
    case MID_MODELSTRINGKEY: {
      const auto* args = static_cast<const ArgList*>(data);
      if (args && args->argc > 0 && args->argv && args->argv[0]) HandleNoiseKey(args->argv[0]);
      break;
    }
    default: break;
  }
  return Prop::HandleEngineMessage(id, data, argument);
}

// Takes in damage messages itself and returns 1, so the base class does not see them. The two
// special types start the decay from the normal state and do nothing in another one. Other damage
// makes the body twitch, once its current animation has finished.
uint32_t Body::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_DAMAGE && msg) {
    DamageRecord r;
    r.Read(msg);
    if (r.damageType == kDecayPowder || r.damageType == kElectrocute) {
      if (stateKind_ == BODY_NORMAL) {
        SetState(BODY_DECAY);
        // A resting body has stopped its updates, so the decay would not advance without this.
        SetNextUpdate(0.1f);
      }
    } else if (r.amount > 0 && stateKind_ != BODY_LASER && g_pKRServer &&
               (g_pKRServer->IsModelAnimDone(GetHandle()) & 1)) {
      // Counted even when the model has no twitch to show.
      ++twitches_;
      ModelManager* mm = g_pKRServer->GetModelManager();
      if (mm && twitchAdded_ && twitchAnim_ != 0xFFFFFFFFu) {
        mm->SetCurAnim(&twitchTracker_, twitchAnim_);
        // Starts the twitch from its beginning, also when an earlier one is still running.
        mm->ResetTracker(&twitchTracker_);
      }
    }
    return 1;
  }
  return Prop::HandleObjectMessage(sender, id, msg);
}

void Body::HandleTriggerMsg(ObjectHandle sender, const char* text) {
  Prop::HandleTriggerMsg(sender, text);
  IKRServer* s = g_pKRServer;
  if (!s || !text) return;
  const char* cursor = text;
  char buffer[512];
  const char* argv[64];
  int32_t argc = 0;
  // Parse takes one command per pass and moves the cursor on, so a text may hold several. The loop
  // ends when no more is reported or the rest is empty.
  while (true) {
    argc = 0;
    const uint32_t more = s->Parse(cursor, &cursor, buffer, argv, &argc);
    if (argc > 0 && argv[0]) {
      if (SameNoCase(argv[0], "SPLASH")) {
        // The state comes first, so that its Init cannot replace the looping animation set next.
        SetState(BODY_NORMAL);
        const uint32_t splash = s->GetAnimIndex(GetHandle(), "DSharkSplash");
        s->SetModelLooping(GetHandle(), 1);
        s->SetModelAnimation(GetHandle(), splash);
      } else {
        s->PrintToConsole("Unrecognized command (\"%s\")", argv[0]);
      }
    }
    if (!more || !cursor || !*cursor) break;
  }
}

// One list serves both the writer and the reader, so the order here is the save layout; moving or
// adding a field makes earlier saves unreadable. The kind is passed on its own because Load must
// not treat it as the current state until SetState has run.
template <class V, class Rec>
void Body::HeadFields(V& v, Rec& self, int32_t& kind) {
  v.i32(self.previousKind_);
  v.obj(self.hitBox_);
  v.vec(self.spare_);
  v.vec(self.deathImpulse_);
  v.f32(self.deathTime_);
  v.f32(self.lifetime_);
  v.u8(self.restartDeathClock_);
  v.u8(self.modelId_);
  v.u8(self.skeleton_);
  v.u8(self.subclassFlag_);
  v.u8(self.deathDamageType_);
  v.u8(self.style_);
  v.i32(kind);
  v.obj(self.linked_);
  v.obj(self.weaponItem_);
}

// The second part of the layout. The whole table of stuck objects goes through, whatever the count
// says, so its length stays fixed.
template <class V, class Rec>
void Body::TailFields(V& v, Rec& self) {
  v.floatCount(self.stuckCount_);
  for (auto& h : self.stuck_) v.obj(h);
  v.i32(self.record_.subclassFlag);
  v.i32(self.record_.alignment);
  v.obj(self.record_.body);
  v.f32(self.record_.fallNoise);
  v.f32(self.record_.fallNoiseEnd);
  v.f32(self.record_.lastDamageTime);
  v.f32(self.record_.damageWeight);
}

// The animation time, the body's fields, its state's record, its attachments' kind and the
// rest of its fields.
void Body::Save(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  uint32_t ms = 0;
  ModelManager* mm = s->GetModelManager();
  AnimTracker* main = nullptr;
  // Without a main tracker the time stays 0 but is still written, as Load reads it first.
  if (mm && mm->GetMainTracker(GetHandle(), &main) == KR_OK && main) mm->GetCurAnimTime(main, &ms);
  LevelSaveWriter w(msg);
  w.U32(ms);
  int32_t kind = stateKind_;
  HeadFields(w, *this, kind);
  // Lies in the middle of the record, so Load has to create the same state before it can read on.
  if (state_) state_->Save(msg);
  w.U8(attachments_ ? 1 : 0);
  if (attachments_) w.U32(static_cast<uint32_t>(attachments_->GetType()));
  TailFields(w, *this);
}

// Reads in the exact order of Save. The state object is created halfway, between the head fields
// and its own record.
void Body::Load(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  LevelSaveReader r(msg);
  const uint32_t ms = r.U32();
  ModelManager* mm = s->GetModelManager();
  AnimTracker* main = nullptr;
  if (mm && mm->GetMainTracker(GetHandle(), &main) == KR_OK && main) mm->SetCurAnimTime(main, ms);
  int32_t kind = 0;
  HeadFields(r, *this, kind);
  // SetState keeps the previous kind that was saved.
  const int32_t previous = previousKind_;
  // Set beforehand so that SetState sees no change of kind and traces none.
  stateKind_ = kind;
  SetState(kind, true);
  previousKind_ = previous;
  if (state_) state_->Load(msg);
  if (r.U8()) {
    // Read even when attachments already exist, to keep the reader in step with the fields that
    // follow.
    const auto type = r.I32();
    if (!attachments_) {
      attachments_ = CAttachments::Create(type);
      if (attachments_) {
        AddAggregate(attachments_);
      } else {
        // An unknown type costs the body its attachments but does not stop the rest from loading.
        drev::compat::GameLog(1, "[server] body \"%s\": unknown attachments type %d in the save", s->GetObjectName(GetHandle()), type);
      }
    }
  }
  TailFields(r, *this);
  // A damaged count must not index past the table.
  stuckCount_ = stuckCount_ < 0 ? 0 : (stuckCount_ > kMaxStuck ? kMaxStuck : stuckCount_);
  // A record saved without a body handle is given this one, and the listing waits until the whole
  // record has been read.
  if (!record_.body) record_.body = GetHandle();
  List();
}
