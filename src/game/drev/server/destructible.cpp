/*
 * Keeps the hit points, armor, mass, worn gear and trigger texts of one engine object and decides
 * what damage does to it. HandleObjectMessage receives damage: a record with a duration waits in
 * progressive_, where ProgressiveStep feeds it frame by frame into ApplyDamage, and other records
 * go to ApplyDamage at once. ApplyDamage scales the amount, spends armor and hit points, sends the
 * trigger messages and, at the end of life, passes control to HandleDestruction and
 * PlayerDeathNotice. Engine calls need owner_, which comes from SetObject or the initial update.
 * The two free functions at the end send a debris effect and look up a debris type by name.
 */
#include "drev/server/destructible.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/server/characters/character.h"
#include "drev/server/console_var_tracker.h"
#include "drev/shared/debris_mgr.h"
#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/save_or_load.h"
#include "drev/shared/sfx_messages.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// These numbers are compared with both a record's damageType and a gear's eProtectionType, so the
// two must keep one numbering. ProgressiveStep also indexes a 32 entry array with some of them.
constexpr int kBleeding = 1, kBullet = 2, kBurn = 3, kElectrocute = 6, kExplode = 7, kPoison = 9, kSleeping = 11,
              kStun = 12, kChoke = 4;

// Null when there is no weapon manager, so callers test the result before they read the gear.
const GearRecord* Gear(int id) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  return weapons ? weapons->GetGear(id) : nullptr;
}

float LengthSquared(const KRVector& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

}  // namespace

CDestructible::CDestructible() = default;

CDestructible::~CDestructible() {
  if (!g_pKRServer) return;
  for (HSTRING& h : texts_) {
    if (h) g_pKRServer->FreeString(h);
    h = nullptr;
  }
}

// The old string is freed before the new one is made, so text must not point into the string this
// slot holds. Null or empty text leaves the slot null, which the senders below take as no message.
void CDestructible::SetText(HSTRING& slot, const char* text) {
  if (!g_pKRServer) return;
  if (slot) g_pKRServer->FreeString(slot);
  slot = text && text[0] ? g_pKRServer->CreateString(text) : nullptr;
}

void CDestructible::SetDamageTrigger(const char* target, const char* message, int32_t counter, int32_t sends) {
  SetText(texts_[kDamageTarget], target);
  SetText(texts_[kDamageMessage], message);
  damageTriggerCounter_ = counter;
  damageTriggerSends_ = sends;
}
void CDestructible::SetDeathTrigger(const char* target, const char* message) {
  SetText(texts_[kDeathTarget], target);
  SetText(texts_[kDeathMessage], message);
}
// Gives an empty text, not null, when no message is set or the server is gone.
const char* CDestructible::DamageTriggerMessage() const {
  const HSTRING h = texts_[kDamageMessage];
  const char* text = h && g_pKRServer ? g_pKRServer->GetStringData(h) : nullptr;
  return text ? text : "";
}

void CDestructible::SetDamagerMessage(const char* message) { SetText(texts_[kDamagerMessage], message); }
void CDestructible::SetKillerMessage(const char* message) { SetText(texts_[kKillerMessage], message); }

// The first handle stays; later calls change nothing while owner_ is set.
uint32_t CDestructible::SetObject(ObjectHandle handle) {
  if (!owner_) owner_ = handle;
  return 1;
}

// Healing stops at the maximum: 90 of 100 plus 25 gives 100. A direct call also clears dead_,
// while the MID_HEAL case turns dead objects away before it gets here.
uint32_t CDestructible::Heal(float amount) {
  if (hitPoints_ >= maxHitPoints_) return 0;
  if (!canHeal_) return 1;
  dead_ = false;
  hitPoints_ = std::fmin(hitPoints_ + amount, maxHitPoints_);
  return 1;
}

// The result tells AddGear and the MID_REPAIR case whether the repair was used, so full armor
// returns 0.
uint32_t CDestructible::Repair(float amount) {
  if (!canRepair_ || armor_ >= maxArmor_) return 0;
  armor_ = std::fmin(armor_ + amount, maxArmor_);
  return 1;
}

// Both values are clamped to the current maxima, so set the maxima first. The trigger texts and
// counters keep their state.
void CDestructible::Reset(float hitPoints, float armor) {
  hitPoints_ = std::fmin(hitPoints, maxHitPoints_);
  armor_ = std::fmin(armor, maxArmor_);
  deathType_ = 0;
  deathDamage_ = 0;
  dead_ = false;
}

void CDestructible::ApplyMass() {
  IKRServer* s = g_pKRServer;
  if (!s || !owner_) return;
  // Maps mass to a one byte priority: 10000 gives 25.5, cut to 25. A mass of 100 gives 0.255, cut
  // to 0, and the next line raises that to 1.
  const auto priority = static_cast<uint8_t>(static_cast<int64_t>(mass_ * 255.0f / 100000.0f) & 0xFF);
  s->SetObjectBlockPriority(owner_, priority ? priority : 1);
  s->SetObjectFriction(owner_, 0.0f);
  s->SetObjectFlags(owner_, s->GetObjectFlags(owner_) | FLAG_TOUCH_NOTIFY);
}

// mass_ is stored first because ApplyMass reads it. The force limit grows from a base of 5: a mass
// of 100000 gives 15 + 5 = 20.
void CDestructible::SetMass(float mass) {
  mass_ = mass;
  ApplyMass();
  if (g_pKRServer && owner_) {
    g_pKRServer->SetObjectMass(owner_, mass);
    g_pKRServer->SetObjectForceLimit(owner_, mass * 15.0f / 100000.0f + 5.0f);
  }
}

float CDestructible::GetStealthModifier() const {
  float m = 1.0f;
  for (int i = 0; i < kGearSlots; ++i) {
    if (!gearOwned_[i]) continue;
    if (const GearRecord* g = Gear(i)) m *= 1.0f - g->fStealth;
  }
  if (isPlayer_ && CurrentGameType() == 0) {
    if (IServerPlayer* p = PlayerOfHandle(owner_)) m *= p->stealthFactor;
  }
  return m;
}

// One piece has to give full protection by itself; two pieces of 0.5 do not add up here, unlike
// the bleeding sum in ProgressiveStep.
bool CDestructible::HasFullChokeProtection() const {
  for (int i = 0; i < kGearSlots; ++i) {
    const GearRecord* g = gearOwned_[i] ? Gear(i) : nullptr;
    if (g && g->eProtectionType == kChoke && g->fProtection >= 1.0f) return true;
  }
  return false;
}

// A property that cannot be read leaves its field as it was, so values set earlier act as
// defaults.
void CDestructible::ReadProperties() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  GenericProp p;
  auto read = [&](const char* name) { return s->GetPropGeneric(name, &p) == KR_OK; };
  if (read("Mass")) mass_ = p.realVal;
  if (read("HitPoints")) hitPoints_ = p.realVal;
  if (read("MaxHitPoints")) maxHitPoints_ = p.realVal;
  if (read("Armor")) armor_ = p.realVal;
  if (read("MaxArmor")) maxArmor_ = p.realVal;
  // The position of each name is its index in texts_, so this order must match the slot constants
  // such as kDamageTarget.
  static const char* const kTextProps[kTextCount] = {
      "DamageTriggerTarget", "DamageTriggerMessage",     "DamagerMessage",           "DeathTriggerTarget",
      "DeathTriggerMessage", "PlayerDeathTriggerTarget", "PlayerDeathTriggerMessage", "KillerMessage"};
  for (int i = 0; i < kTextCount; ++i) {
    if (read(kTextProps[i]) && p.text[0]) SetText(texts_[i], p.text);
  }
  // The text test keeps a property that is present but blank from overwriting the counter.
  if (read("DamageTriggerCounter") && p.text[0]) damageTriggerCounter_ = p.longVal;
  if (read("DamageTriggerNumSends") && p.text[0]) damageTriggerSends_ = p.longVal;
  if (read("CanHeal")) canHeal_ = p.boolVal != 0;
  if (read("CanRepair")) canRepair_ = p.boolVal != 0;
  if (read("CanDamage")) canDamage_ = p.boolVal != 0;
  if (read("NeverDestroy")) neverDestroy_ = p.boolVal != 0;
}

uint32_t CDestructible::HandleEngineMessage(BaseClass* owner, uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  switch (id) {
    case MID_PRECREATE:
      if (argument == PRECREATE_WORLDFILE || argument == PRECREATE_STRINGPROP) ReadProperties();
      break;
    case MID_INITIALUPDATE:
      // Objects from a saved game skip this setup; SaveFields carries owner_, mass_ and isPlayer_
      // for them.
      if (argument != PRECREATE_SAVEGAME) {
        if (!owner_ && owner) owner_ = owner->GetHandle();
        ApplyMass();
        if (s && owner_ && mass_ > 1.0f) s->SetObjectMass(owner_, mass_);
        isPlayer_ = IsPlayer(owner_);
      }
      break;
    case MID_UPDATE:
      // An active cinematic camera ends all timed damage. ProgressiveStep still runs afterwards,
      // so the status bits of the ended records are cleared in the same update.
      if (g_nActiveCinematicCameras > 0) {
        for (DamageRecord& r : progressive_) r.duration = 0;
      }
      ProgressiveStep();
      break;
    case MID_LINKBROKEN: {
      // The data pointer itself carries the handle of the object that went away. Every use of it
      // as a damager is dropped here, so no later step works with a stale handle.
      const auto gone = static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(data));
      if (gone == lastDamager_) lastDamager_ = 0;
      for (DamageRecord& r : progressive_) {
        if (r.damager == gone) r.duration = 0;
      }
      break;
    }
    case MID_LOADOBJECT:
    case MID_SAVEOBJECT:
      SaveOrLoad(*this, id, data, argument, &CDestructible::Save, &CDestructible::Load);
      break;
    default:
      break;
  }
  return 1;
}

// Treats a stored amount as a rate: amount 10 with a frame time of 0.05 applies 0.5 in this step.
// Afterwards it shows the damage types at work in the owner's user flags, for characters only.
void CDestructible::ProgressiveStep() {
  IKRServer* s = g_pKRServer;
  const float t = s ? s->GetFrameTime() : 0.0f;
  bool noted[32] = {};
  if (progressiveLive_) {
    // Damage applied here may add a record, which sets the flag again.
    progressiveLive_ = false;
    for (DamageRecord& r : progressive_) {
      if (r.duration <= 0) continue;
      r.duration -= t;
      if (r.duration > 0) progressiveLive_ = true;
      // A copy is scaled so that the stored rate stays whole for the next frame.
      DamageRecord step = r;
      step.amount = r.amount * t;
      ApplyDamage(step);
      // The type is noted even if ApplyDamage turned the damage away, so the flag means exposure,
      // not lost hit points. The range test guards the array index.
      if (r.damageType >= 0 && r.damageType < 32) noted[r.damageType] = true;
    }
  }
  if (!s || !owner_) return;
  // The character test is cached per owner handle and repeated only when the handle changes.
  if (characterCheckedFor_ != owner_) {
    characterCheckedFor_ = owner_;
    ownerIsCharacter_ = IsCharacter(owner_);
  }
  if (!ownerIsCharacter_) return;
  // Bleeding protection adds up across gear: two pieces of 0.5 reach 1 and hide the bleeding bit.
  float bleedProtection = 0;
  for (int i = 0; i < kGearSlots; ++i) {
    const GearRecord* g = gearOwned_[i] ? Gear(i) : nullptr;
    if (g && g->eProtectionType == kBleeding) bleedProtection += g->fProtection;
  }
  struct Bit {
    int type;
    uint32_t bit;
  };
  static constexpr Bit kBits[] = {{kPoison, 0x8000},  {kStun, 0x10000},       {kSleeping, 0x20000},
                                  {kBurn, 0x80000},   {kElectrocute, 0x100000}};
  // Starts from the current flags so that bits owned by other code survive, and writes back only
  // on a change.
  uint32_t flags = s->GetObjectUserFlags(owner_);
  const uint32_t before = flags;
  auto set = [&](bool on, uint32_t bit) { flags = on ? (flags | bit) : (flags & ~bit); };
  set(noted[kBleeding] && bleedProtection < 1.0f, 0x4000);
  for (const Bit& b : kBits) set(noted[b.type], b.bit);
  if (flags != before) s->SetObjectUserFlags(owner_, flags);
}

// True when damage between teammates must be refused, which needs game type 1 and two different
// players on one team. Harm to oneself does not count. A missing NetFriendlyFire reads as 0, so
// refusal is the default.
bool CDestructible::FriendlyFire(ObjectHandle damager) const {
  if (!damager || CurrentGameType() != 1 || !IsPlayer(damager) || !isPlayer_) return false;
  if (ServerVarFloat("NetFriendlyFire", 0.0f) >= 1.0f) return false;
  IServerPlayer* a = PlayerOfHandle(damager);
  IServerPlayer* b = PlayerOfHandle(owner_);
  return a && b && a != b && a->teamId == b->teamId;
}

// Picks a slot in three tries: the one already used by the same container, then a free one, then
// the one with the least time left. If none qualifies the record is dropped.
void CDestructible::AddProgressiveDamage(const DamageRecord& record) {
  if (FriendlyFire(record.damager)) return;
  DamageRecord* slot = nullptr;
  // A container that sends its damage again overwrites its own record, so its effect is renewed
  // and does not stack.
  if (record.container) {
    for (DamageRecord& r : progressive_) {
      if (r.container == record.container) {
        slot = &r;
        break;
      }
    }
  }
  for (int i = 0; !slot && i < kProgressiveSlots; ++i) {
    if (progressive_[i].duration <= 0) slot = &progressive_[i];
  }
  if (!slot) {
    DamageRecord* shortest = nullptr;
    for (DamageRecord& r : progressive_) {
      // Records of 100000 or longer are never displaced. The shortest of the rest gives way only
      // to a larger remaining total: 2 left at 5 makes 10, so a new 3 at 4, making 12, replaces
      // it, while another 10 does not.
      if (r.duration < 100000.0f && (!shortest || r.duration < shortest->duration)) shortest = &r;
    }
    if (shortest && record.duration * record.amount > shortest->duration * shortest->amount) slot = shortest;
  }
  if (!slot) return;
  *slot = record;
  progressiveLive_ = true;
  // The link makes the engine report the damager's removal through MID_LINKBROKEN, which ends this
  // record.
  if (record.damager && g_pKRServer && owner_) g_pKRServer->CreateInterObjectLink(owner_, record.damager);
}

// Keeps an engine link to the current damager so that lastDamager_ can be cleared when that object
// goes away.
void CDestructible::SetLastDamager(ObjectHandle damager) {
  if (damager == lastDamager_) return;
  IKRServer* s = g_pKRServer;
  if (s && owner_ && lastDamager_) s->BreakInterObjectLink(owner_, lastDamager_);
  lastDamager_ = damager;
  if (s && owner_ && damager) s->CreateInterObjectLink(owner_, damager);
}

// The order matters: gear and player factors scale the amount first, the push uses that scaled
// amount, and armor then takes its share. What remains is recorded and, if damage is allowed,
// taken from the hit points.
void CDestructible::ApplyDamage(const DamageRecord& record) {
  IKRServer* s = g_pKRServer;
  if (dead_ || (cantDamageMask_ & DamageTypeToFlag(record.damageType))) return;
  float c = record.amount;
  // Protections multiply: two pieces of 0.5 let 25 of 100 through.
  for (int i = 0; i < kGearSlots; ++i) {
    const GearRecord* g = gearOwned_[i] ? Gear(i) : nullptr;
    if (g && g->eProtectionType == record.damageType) c *= 1.0f - g->fProtection;
  }
  const int32_t gameType = CurrentGameType();
  if (record.damager && IsPlayer(record.damager)) {
    if (gameType == 0) {
      if (IServerPlayer* p = PlayerOfHandle(record.damager)) c *= p->damageFactor;
    } else if (FriendlyFire(record.damager)) {
      c = 0;
    }
  }
  // In game type 0 each armor point of a player absorbs two points of damage. With armor 10 and
  // damage 30, 20 is absorbed, 10 reaches the hit points, and armor loses 20 / 2 = 10.
  const float f = (isPlayer_ && gameType == 0) ? 2.0f : 1.0f;
  float absorbed = 0;
  if (c > 0) {
    const uint32_t flags = s && owner_ ? s->GetObjectFlags(owner_) : 0;
    // flags is zero without a server or owner, so this test also guards the engine calls in the
    // block.
    if ((flags & (FLAG_SOLID | FLAG_GRAVITY)) == (FLAG_SOLID | FLAG_GRAVITY) && pushOnDamage_ && !isPlayer_ &&
        record.damageType != kBullet && mass_ < 100000.0f && LengthSquared(record.direction) > 0.001f) {
      if (mass_ <= 0) mass_ = 100;
      const float len = std::sqrt(LengthSquared(record.direction));
      // Dividing by the length makes the push independent of how long direction is. Mass 100,
      // damage 10 and length 1 give 100000 / 500 * 10 = 2000; an object standing on nothing gets a
      // tenth of that.
      float k = 100000.0f / (mass_ * 5.0f) * c / len;
      CollisionInfo standing;
      s->GetStandingOn(owner_, &standing);
      if (!standing.object) k /= 10.0f;
      KRVector v;
      s->GetVelocity(owner_, &v);
      v.x += record.direction.x * k;
      v.y += record.direction.y * k;
      v.z += record.direction.z * k;
      s->SetVelocity(owner_, &v);
    }
    // Armor stops only bullets and explosions; other types go straight to the hit points.
    if (armor_ > 0 && (record.damageType == kBullet || record.damageType == kExplode)) {
      absorbed = std::fmin(armor_ * f, c);
      c = std::fmax(c - absorbed, 0.0f);
    }
  }
  // Recorded before the checks below, so an object that cannot be damaged still remembers its last
  // hit and damager.
  lastArmorAbsorbed_ = absorbed;
  lastDamage_ = c;
  lastDir_ = record.direction;
  lastDamageType_ = record.damageType;
  SetLastDamager(record.damager);

  if (!canDamage_) return;
  // Damage is switched off only when SetDamage exists and its whole part is 0; a missing variable
  // leaves it on.
  if (owner_ && ServerVarText("SetDamage") && static_cast<int>(ServerVarFloat("SetDamage", 1.0f)) == 0) return;
  armor_ = std::fmax(armor_ - absorbed / f, 0.0f);
  hitPoints_ -= c;

  bool fire;
  // A counter of 3 holds the trigger back for two hits and fires on the third. It then rests at 0,
  // which lets each later hit fire too.
  if (damageTriggerCounter_ != 0) {
    fire = --damageTriggerCounter_ == 0;
  } else {
    fire = true;
  }
  BaseClass* ownerObject = s && owner_ ? s->HandleToObject(owner_) : nullptr;
  // Each message uses up one send, and 0 stops them. A negative start such as -1 only moves
  // further from 0, so it does not run out in practice.
  if (fire && texts_[kDamageTarget] && texts_[kDamageMessage] && damageTriggerSends_ != 0) {
    --damageTriggerSends_;
    SendTriggerMsgToNamedObjectsFromHStrings(ownerObject, texts_[kDamageTarget], texts_[kDamageMessage]);
  }
  if (record.damager && texts_[kDamagerMessage]) {
    SendTriggerMsgToObjectFromHString(ownerObject, record.damager, texts_[kDamagerMessage]);
  }
  // An object with 1 hit point or less counts as destroyed. The death details are stored before
  // HandleDestruction because that call sends messages whose receivers may look at them.
  if (hitPoints_ <= 1.0f && !neverDestroy_) {
    deathDamage_ = c;
    deathDir_ = record.direction;
    hitPoints_ = 0;
    deathType_ = record.damageType;
    HandleDestruction(record.damager);
    if (isPlayer_) PlayerDeathNotice(record.damager);
  }
}

void CDestructible::HandleDestruction(ObjectHandle damager) {
  if (dead_) return;
  // Set before any message goes out, so damage caused by those messages returns at the top of
  // ApplyDamage and destruction does not run twice.
  dead_ = true;
  hitPoints_ = 0;
  IKRServer* s = g_pKRServer;
  BaseClass* ownerObject = s && owner_ ? s->HandleToObject(owner_) : nullptr;
  if (texts_[kDeathTarget] && texts_[kDeathMessage]) {
    SendTriggerMsgToNamedObjectsFromHStrings(ownerObject, texts_[kDeathTarget], texts_[kDeathMessage]);
  }
  // This pair is sent in addition to the general death message, and only when a player did the
  // damage.
  if (texts_[kPlayerDeathTarget] && texts_[kPlayerDeathMessage] && damager && IsPlayer(damager)) {
    SendTriggerMsgToNamedObjectsFromHStrings(ownerObject, texts_[kPlayerDeathTarget], texts_[kPlayerDeathMessage]);
  }
  if (damager && texts_[kKillerMessage]) SendTriggerMsgToObjectFromHString(ownerObject, damager, texts_[kKillerMessage]);
}

void CDestructible::PlayerDeathNotice(ObjectHandle damager) {
  IKRServer* s = g_pKRServer;
  if (!s || !owner_) return;
  const KRVector zero{};
  s->SetVelocity(owner_, &zero);
  s->SetAcceleration(owner_, &zero);
  IServerPlayer* victim = PlayerOfHandle(owner_);
  // Without a player as damager the victim stands in as the killer, so the death costs the victim
  // a kill below. So does harm to oneself; killing a teammate costs the killer one.
  IServerPlayer* killer = damager && IsPlayer(damager) ? PlayerOfHandle(damager) : victim;
  if (!victim || !killer) return;
  const int32_t gameType = CurrentGameType();
  if (killer == victim || (gameType == 1 && killer->teamId == victim->teamId)) {
    killer->RemoveKill();
  } else {
    killer->AddKill();
  }
  MarkClientListChanged();
  // 255 is sent when no spawn limit applies. With a limit of 5 and 2 respawns used, 3 is sent.
  int spawns = 255;
  if (gameType == 1 && ServerVarFloat("NetUseSpawnLimit", 0.0f) > 0.0f) {
    spawns = static_cast<int>(ServerVarFloat("NetSpawnLimit", 0.0f)) - victim->respawnCount;
  }
  if (victim->client && killer->client) {
    IKRMessage* msg = s->StartMessage(nullptr, MID_SCORE);
    s->WriteMsgFloat(msg, static_cast<float>(s->GetClientID(victim->client)));
    s->WriteMsgFloat(msg, static_cast<float>(s->GetClientID(killer->client)));
    s->WriteMsgU8(msg, static_cast<uint8_t>(spawns));
    s->EndMessage(msg);
  }
}

// Returns 1 when the gear was taken. An id of 255 is ignored without a message, ids above 9 are
// reported, and gear already owned is refused. Only exclusive gear is marked as owned; armor gear
// returns the result of Repair.
uint32_t CDestructible::AddGear(uint8_t gearId) {
  IKRServer* s = g_pKRServer;
  const float before = GetStealthModifier();
  uint32_t taken = 0;
  if (isPlayer_ && gearId != 255 && s && s->HandleToObject(owner_)) {
    if (gearId > 9) {
      char text[16];
      std::snprintf(text, sizeof text, "%d", gearId);
      s->PrintToConsole("Gear id out of range! : %s", text);
    } else if (!gearOwned_[gearId]) {
      if (const GearRecord* g = Gear(gearId)) {
        if (g->bExclusive) gearOwned_[gearId] = true;
        taken = g->fArmor != 0 ? Repair(g->fArmor) : 1;
      }
    }
  }
  // A character tells its effect (and a player its client) the new stealth modifier.
  if (GetStealthModifier() != before && IsCharacter(owner_)) {
    if (CCharacter* c = CharacterOfHandle(owner_)) {
      c->SendStealth();
    } else if (IServerPlayer* p = PlayerOfHandle(owner_)) {
      p->SendStealth();
    }
  }
  return taken;
}

uint32_t CDestructible::HandleObjectMessage(BaseClass* owner, ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s) return 1;
  bool answered = false;
  switch (id) {
    case MID_TRIGGER: {
      if (dead_) break;
      const char* text = ReadTriggerText(msg);
      if (drev::compat::CompareNoCase(text, "DESTROY") == 0) {
        // DESTROY sends an ordinary damage message, so gear protection, damage masks and
        // neverDestroy_ still have their say.
        DamageRecord r;
        r.damager = sender;
        r.amount = 100000.0f;
        r.Send(owner, owner_ ? owner_ : (owner ? owner->GetHandle() : 0), 0);
      } else if (drev::compat::CompareNoCase(text, "RESET") == 0) {
        hitPoints_ = maxHitPoints_;
        armor_ = maxArmor_;
        deathType_ = 0;
        deathDamage_ = 0;
        dead_ = false;
      }
      break;
    }
    case MID_DAMAGE: {
      DamageRecord r;
      if (msg) r.Read(msg);
      // The duration alone decides whether damage is applied now or spread over later updates.
      if (r.duration > 0) AddProgressiveDamage(r);
      else ApplyDamage(r);
      break;
    }
    case MID_REPAIR:
      if (canRepair_) answered = Repair(s->ReadMsgFloat(msg)) != 0;
      break;
    case MID_HEAL:
      if (canHeal_ && !dead_) answered = Heal(s->ReadMsgFloat(msg) * ServerVarFloat("HealScale", 1.0f)) != 0;
      break;
    case MID_GEAR:
      answered = AddGear(s->ReadMsgU8(msg)) == 1;
      break;
    default:
      break;
  }
  // Only a pickup that had an effect is answered, so a sender whose item was refused gets no
  // MID_PICKEDUP.
  if (answered && sender && owner) {
    IKRMessage* reply = s->StartMessageToObject(owner, sender, MID_PICKEDUP);
    if (reply) {
      s->WriteMsgFloat(reply, -1.0f);
      s->EndMessage(reply);
    }
  }
  return 1;
}

// One walk serves both saving and loading, so its order is the save layout: a field added, removed
// or moved here changes what older saves mean. The character cache and progressiveLive_ are left
// out because they are worked out again.
template <class V, class Rec>
void CDestructible::SaveFields(V& v, Rec& self) {
  v.obj(self.owner_);
  v.obj(self.lastDamager_);
  for (auto* f : {&self.hitPoints_, &self.maxHitPoints_, &self.armor_, &self.maxArmor_, &self.mass_, &self.lastDamage_,
                  &self.lastArmorAbsorbed_, &self.deathDamage_})
    v.f32(*f);
  for (auto* b : {&self.dead_, &self.pushOnDamage_, &self.isPlayer_, &self.canHeal_, &self.canRepair_, &self.canDamage_,
                  &self.neverDestroy_})
    v.flag(*b);
  v.u8(self.deathType_);
  v.u8(self.lastDamageType_);
  v.u32(self.damageTriggerCounter_);
  v.u32(self.damageTriggerSends_);
  v.u32(self.cantDamageMask_);
  for (auto& h : self.texts_) v.handle(h);
  v.vec(self.deathDir_);
  v.vec(self.lastDir_);
  for (auto& g : self.gearOwned_) v.flag(g);
  for (auto& r : self.progressive_) {
    v.vec(r.direction);
    v.f32(r.amount);
    v.f32(r.duration);
    v.u8(r.damageType);
    v.obj(r.damager);
    v.obj(r.container);
  }
}

void CDestructible::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CDestructible::Load(IKRMessage* msg) {
  if (!g_pKRServer || !msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The loaded slots may hold running damage. Setting the flag makes the next ProgressiveStep look
  // at them, and it clears the flag again if none is running.
  progressiveLive_ = true;
}

// Without a direction or the math interface the effect keeps its default rotation. The SFX_DEBRIS
// byte goes first, ahead of the effect's own data.
void CreateDebrisFX(const KRVector& position, const KRVector* direction, uint8_t debrisId) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  IKRMessage* msg = s->StartInstantSpecialEffectMessage(&position);
  if (!msg) return;
  KRRotation rotation{};
  if (direction && g_pKRMath) {
    const KRVector up{0, 1, 0};
    g_pKRMath->RotationFromForwardUp(rotation, *direction, up);
  }
  GameMessageWriter w;
  w.U8(SFX_DEBRIS);
  DebrisFX fx;
  fx.rotation = rotation;
  fx.position = position;
  fx.debrisId = debrisId;
  WriteDebrisFX(w, fx);
  w.WriteTo(msg);
  s->EndMessage(msg);
}

// debrisId keeps the caller's value when the property is missing, blank or names no known debris,
// so set a default before the call.
void GetDebrisTypeProp(uint8_t* debrisId) {
  IKRServer* s = g_pKRServer;
  if (!s || !debrisId) return;
  GenericProp p;
  if (s->GetPropGeneric("DebrisType", &p) != KR_OK || !p.text[0]) return;
  const CDebrisMgr* mgr = CDebrisMgr::Instance();
  if (const DebrisRecord* r = mgr ? mgr->GetDebrisByName(p.text) : nullptr) *debrisId = r->nId;
}
