/*
 * Deals blast damage around a point, once with fall-off and optionally again on each update for a
 * limited time, and shows the blast on the clients. Ammunition data, a trigger message or a
 * touched mine all lead to Start, which takes the position, sends the effect, links the damager
 * and applies the damage through DamageAround. With lingering damage a timer and MID_UPDATE carry
 * on from there; without it the object removes itself if removeWhenDone is set. Radii, amounts and
 * types must be in the fields before Start, which reads them at once.
 */
#include "drev/server/combat/explosion.h"

#include <cmath>
#include <cstring>
#include <string>

#include "drev/server/characters/character.h"
#include "drev/server/combat/combat_support.h"
#include "drev/shared/fx_bute_mgr.h"
#include "drev/shared/game_messages.h"
#include "drev/server/combat/hit_box.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/name_compare.h"
#include "drev/server/object_messages.h"
#include "drev/server/save_or_load.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "drev/shared/weapon_mgr.h"

BEGIN_CLASS_PROPS(Explosion)
  ADD_STRINGPROP_FLAG(ImpactFXName, "", 0x20000)
  ADD_STRINGPROP_FLAG(DamageType, "EXPLODE", 0x20000)
  ADD_REALPROP_FLAG(DamageRadius, 200, 0x2)
  ADD_REALPROP_FLAG(MaxDamage, 200, 0)
  ADD_BOOLPROP_FLAG(RemoveWhenDone, true, 0)
END_CLASS_PROPS_PLUGIN(Explosion, &GameBase_ClassRecord, 0, &MakeObjectPlugin<CExplosionPlugin>)

BEGIN_CLASS_PROPS(Mine)
  ADD_STRINGPROP_FLAG(ImpactFXName, "Mine", 0x20000)
  ADD_STRINGPROP_FLAG(DamageType, "EXPLODE", 0x20000)
  ADD_REALPROP_FLAG(DamageRadius, 200, 0x2)
  ADD_REALPROP_FLAG(MaxDamage, 200, 0)
  ADD_BOOLPROP_FLAG(RemoveWhenDone, true, 0x1)
  ADD_BOOLPROP_FLAG(MoveToFloor, true, 0)
  ADD_VECTORPROP_VAL_FLAG(Dims, 0, 0, 0, 0x4)
  ADD_REALPROP_FLAG(ActivateDelay, 0.1, 0)
END_CLASS_PROPS(Mine, &Explosion_ClassRecord, 0)

using namespace combat;

namespace {

IKRServer* S() { return g_pKRServer; }

int BlockerThunk(ObjectHandle object, void*) { return Explosion::BlastBlockerFilter(object) ? 1 : 0; }

bool Blocked(const KRVector& from, const KRVector& to) {
  IntersectQuery q;
  q.from = from;
  q.to = to;
  q.flags = 7;
  q.filter = BlockerThunk;
  IntersectInfo hit;
  return S()->IntersectSegment(&q, &hit) != 0;
}

// Below this distance nothing can stand between the blast and the object (and the
// shielding rays would have no direction).
constexpr float kShieldMinDistance = 0.01f;

}  // namespace

Explosion::Explosion() : GameBase(OT_DEFAULT) {}

// Both Start and the update can reach the end of the blast, so removed_ lets only the first
// request through to the server.
void Explosion::RemoveOnce() {
  if (removed_ || !S() || !GetHandle()) return;
  removed_ = true;
  S()->RemoveObject(GetHandle());
}

Explosion::~Explosion() {
  if (S() && damager_ && GetHandle()) S()->BreakInterObjectLink(GetHandle(), damager_);
}

bool Explosion::BlastBlockerFilter(ObjectHandle object) {
  IKRServer* s = S();
  if (!s) return false;
  // The flag alone is not enough: the object must also be the main world or a world model.
  // Characters and other models let the blast pass, so one target never shields another.
  return (s->GetObjectFlags(object) & 0x2000) && (IsMainWorld(object) || s->GetObjectType(object) == OT_WORLDMODEL);
}

// With a radius of 200 the full share reaches out to 50; at 125 it is 1 - (125 - 50) / (200 - 50)
// = 0.5, and from 200 on it is 0.
float Explosion::FallOff(float dist, float radius) {
  const float quarter = radius / 4.0f;
  if (dist <= quarter) return 1.0f;
  const float t = std::fmin(1.0f, std::fmax(0.0f, (dist - quarter) / (radius - quarter)));
  return 1.0f - t;
}

void Explosion::SetupFromAmmo(ObjectHandle shooter, int32_t ammoId) {
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  const AmmoRecord* ammo = mgr ? mgr->GetAmmo(ammoId) : nullptr;
  if (!shooter || !ammo) return;
  removeWhenDone = 1;
  damageRadius = static_cast<float>(ammo->nAreaDamageRadius);
  maxDamage = static_cast<float>(ammo->nAreaDamage);
  damageType = ammo->eAreaDamageType;
  progRadius = ammo->fProgDamageRadius;
  progLifetime = ammo->fProgDamageLifetime;
  progDamage = ammo->fProgDamage;
  progDuration = ammo->fProgDamageDuration;
  progDamageType = ammo->eProgDamageType;
  Start(shooter);
}

void SendExplosionFX(const ExplosionFX& fx) {
  IKRServer* s = g_pKRServer;
  IKRMessage* msg = s ? s->StartInstantSpecialEffectMessage(&fx.position) : nullptr;
  if (!msg) return;
  GameMessageWriter w;
  w.U8(SFX_EXPLOSION);
  WriteExplosionFX(w, fx);
  w.WriteTo(msg);
  s->EndMessage2(msg, 2);
}

void Explosion::Start(ObjectHandle damager) {
  IKRServer* s = S();
  if (!s || !GetHandle()) return;
  // Taken first, because the effect and both damage passes work from position_.
  position_ = ObjectPos(GetHandle());
  if (impactFX != 255) {
    ExplosionFX cs;
    cs.impactFXId = impactFX;
    cs.radius = damageRadius;
    cs.position = position_;
    s->GetObjectRotation(GetHandle(), &cs.rotation);
    SendExplosionFX(cs);
  }
  // The link is what lets MID_LINKBROKEN clear damager_ before the handle goes stale. A repeated
  // Start with the same damager keeps its link; Start(0) drops the old one.
  if (damager != damager_) {
    if (damager_) s->BreakInterObjectLink(GetHandle(), damager_);
    damager_ = damager;
    if (damager_) s->CreateInterObjectLink(GetHandle(), damager_);
  }
  if (damageRadius > 0 && maxDamage > 0) AreaDamage();
  if (progRadius > 0) ProgressiveDamage();
  // The first lingering pass has already run above; the timer governs the repeats. With
  // removeWhenDone off and no lingering damage the object stays and can be started again.
  if (progLifetime > 0 && progRadius > 0) {
    timer_.Start(progLifetime);
    SetNextUpdate(0.001f);
  } else if (removeWhenDone) {
    RemoveOnce();
  }
}

// Shared by the one-off and the lingering damage; only the first asks for fall-off. The radius
// test is written as not greater than 0, so a NaN is turned away too.
void Explosion::DamageAround(float radius, int32_t type, float amount, float duration, bool fallOff) {
  IKRServer* s = S();
  if (!s || !(radius > 0)) return;
  ObjectList* list = s->FindObjectsTouchingSphere(&position_, radius);
  if (!list) return;
  // Searches the whole list, so a hit box is recognised as doubling its owner even if the owner
  // comes later in it.
  auto listed = [list](ObjectHandle h) {
    for (ObjectLink* link = list->first; link; link = link->next) {
      if (link->handle == h) return true;
    }
    return false;
  };
  for (ObjectLink* link = list->first; link; link = link->next) {
    const ObjectHandle h = link->handle;
    if (!h) continue;
    // A hit box passes what it receives on to its owner: an owner that the blast reaches
    // itself takes the damage once, not a second time through its hit box.
    if (CCharacterHitBox* box = IsCharacterHitBox(h) ? HitBoxOfHandle(h) : nullptr) {
      if (box->Owner() && listed(box->Owner())) continue;
    }
    const KRVector at = ObjectPos(h);
    const KRVector d = Sub(at, position_);
    const float dist = Length(d);
    // The engine lists what touches the sphere; here the object's position must lie inside it too,
    // so a large object that only reaches in with its edge is spared.
    if (dist > radius) continue;
    if ((IsCharacter(h) || IsCharacterHitBox(h)) && dist >= kShieldMinDistance) {
      // d divided by its length is a unit vector, so the ray starts one unit from the centre
      // towards the target, and a surface nearer than that does not stop it. Both directions are
      // tried, and either one blocked spares the target. Other kinds of object are not tested and
      // take damage through walls.
      const KRVector start = Add(position_, Scale(d, 1.0f / dist));
      if (Blocked(start, at) || Blocked(at, start)) continue;
    }
    DamageRecord r;
    r.direction = d;
    r.damageType = type;
    // Without a damager, as after a trigger or a mine's touch, the explosion itself is named as
    // the source.
    r.damager = damager_ ? damager_ : GetHandle();
    r.amount = fallOff ? amount * FallOff(dist, radius) : amount;
    r.duration = duration;
    r.Send(this, h, GetHandle());
  }
  s->RelinquishList(list);
}

void Explosion::AreaDamage() { DamageAround(damageRadius, damageType, maxDamage, 0, true); }

void Explosion::ProgressiveDamage() { DamageAround(progRadius, progDamageType, progDamage, progDuration, false); }

void Explosion::ReadProperties() {
  float f = 0;
  bool b = false;
  if (ReadPropReal("DamageRadius", &f)) damageRadius = f;
  if (ReadPropReal("MaxDamage", &f)) maxDamage = f;
  if (ReadPropBool("RemoveWhenDone", &b)) removeWhenDone = b ? 1 : 0;
  if (const CFXButeMgr* fx = CFXButeMgr::Instance()) fx->ReadImpactFXProp("ImpactFXName", impactFX);
  std::string text;
  if (ReadPropText("DamageType", &text) && !text.empty()) damageType = DamageTypeFromName(text.c_str());
}

uint32_t Explosion::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  IKRServer* s = S();
  switch (messageId) {
    case MID_PRECREATE:
      // Properties are read only for the creation kinds that bring them; otherwise the member
      // defaults stand until SetupFromAmmo or other code fills the fields.
      if (HasCreationProperties(CreateKindOf(argument))) ReadProperties();
      break;
    case MID_INITIALUPDATE:
      if (CreateKindOf(argument) != CREATE_RESTORED) SetNextUpdate(0.0f);
      break;
    case MID_UPDATE:
      // The damage comes before the timer test, so the update that finds the timer run out still
      // deals its share. Without a lingering radius the call does nothing, because DamageAround
      // refuses 0.
      ProgressiveDamage();
      if (s && timer_.Stopped(s->GetTime())) {
        if (removeWhenDone) RemoveOnce();
        if (damager_) s->BreakInterObjectLink(GetHandle(), damager_);
        damager_ = 0;
      } else {
        SetNextUpdate(0.001f);
      }
      break;
    case MID_LINKBROKEN:
      if (HandleFromMessageData(data) == damager_) damager_ = 0;
      break;
    case MID_SAVEOBJECT:
    case MID_LOADOBJECT:
      return SaveOrLoadAfterBase<GameBase>(*this, messageId, data, argument, &Explosion::Save, &Explosion::Load);
    default: break;
  }
  return GameBase::HandleEngineMessage(messageId, data, argument);
}

uint32_t Explosion::HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
  if (messageId == MID_TRIGGER) {
    const char* text = ReadTriggerText(msg);
    if (text && (SameNoCase(text, "START") || SameNoCase(text, "ON"))) Start(0);
  }
  return GameBase::HandleObjectMessage(sender, messageId, msg);
}

// One walk serves both directions, so a field added or moved here changes reading and writing
// together. The order is the layout of the record: one saved with another order would be read
// wrongly.
template <class V, class Rec>
void Explosion::SaveFields(V& v, Rec& self) {
  v.obj(self.damager_);
  v.vec(self.position_);
  v.f32(self.damageRadius);
  v.f32(self.maxDamage);
  v.u8(self.damageType);
  v.f32(self.progDamage);
  v.f32(self.progRadius);
  v.f32(self.progDuration);
  v.f32(self.progLifetime);
  v.u8(self.progDamageType);
  v.u8(self.removeWhenDone);
  v.u8(self.impactFX);
  v.f32(self.timer_.start);
  v.f32(self.timer_.duration);
  v.f32(self.timer_.pauseTime);
}

void Explosion::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Explosion::Load(IKRMessage* msg) {
  if (!S() || !msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Mine ----

Mine::Mine() { impactFX = 255; }

uint32_t Mine::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  IKRServer* s = S();
  switch (messageId) {
    case MID_PRECREATE: {
      if (HasCreationProperties(CreateKindOf(argument))) {
        float f = 0;
        bool b = false;
        KRVector v;
        if (ReadPropReal("ActivateDelay", &f)) activateDelay = f;
        if (ReadPropVector("Dims", &v)) dims = v;
        if (ReadPropBool("MoveToFloor", &b)) moveToFloor = b ? 1 : 0;
      }
      if (auto* ocs = static_cast<ObjectCreateStruct*>(data)) ocs->flags |= 0x1210000;
      break;
    }
    case MID_INITIALUPDATE:
      if (s && CreateKindOf(argument) != CREATE_RESTORED) {
        s->SetObjectDims(GetHandle(), &dims);
        // The mean of the three dims, so 30, 30 and 15 give a size of 25.
        mineRadius = (dims.x + dims.y + dims.z) / 3.0f;
        if (IKRMessage* msg = s->StartSpecialEffectMessage(this)) {
          GameMessageWriter w;
          w.U8(SFX_MINE);
          MineFX cs;
          cs.size = mineRadius;
          cs.radius = damageRadius;
          WriteMineFX(w, cs);
          w.WriteTo(msg);
          s->EndMessage(msg);
        }
        if (moveToFloor) MoveObjectToFloor(GetHandle());
      }
      break;
    case MID_TOUCHNOTIFY:
      // Without a delay the blast goes off within the touch itself; otherwise setOff holds back
      // later touches until the update clears it.
      if (IsCharacter(HandleFromMessageData(data)) && !setOff) {
        if (activateDelay > 0) {
          setOff = true;
          SetNextUpdate(activateDelay);
        } else {
          Start(0);
        }
      }
      break;
    case MID_UPDATE:
      setOff = false;
      Start(0);
      break;
    case MID_SAVEOBJECT:
      // The delay goes in ahead of what the base handler writes afterwards, so loading has to take
      // it out first as well.
      if (s && data) s->WriteMsgFloat(static_cast<IKRMessage*>(data), activateDelay);
      break;
    case MID_LOADOBJECT:
      if (s && data) activateDelay = s->ReadMsgFloat(static_cast<IKRMessage*>(data));
      break;
    default: break;
  }
  return Explosion::HandleEngineMessage(messageId, data, argument);
}
