/*
 * Runs pickups from creation through touch and taking to respawn or removal. A touch gives nothing
 * by itself: OnTouch records the player and ObjectTouch sends that player an offer. The item is
 * hidden, and its sound and trigger fired, only when MID_PICKEDUP comes back and PickedUp runs.
 * One update timer serves both the first drop to the floor and the respawn wait, and firstUpdate_
 * tells them apart. The item classes fill themselves from the weapon data tables and save their
 * own fields ahead of the base's, so loading has to follow the same order.
 */
#include "drev/server/pickups/pickup_items.h"

#include <cstdio>
#include <cstring>

#include "drev/server/characters/character.h"
#include "drev/server/characters/character_queries.h"
#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/object_messages.h"
#include "drev/server/pickups/pickup_plugins.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "drev/shared/weapon_mgr.h"

// Declared on PickupItem, which the item classes name as their parent. They declare again the
// properties whose default or flags differ, such as RespawnTime, 10 here and 30 in the classes
// below.
#define DREV_PICKUP_BASE_PROPS                                            \
  ADD_STRINGPROP_FLAG(Filename, "", 0x4014)                               \
  ADD_STRINGPROP_FLAG(Skin, "", 0x4000)                                   \
  ADD_VECTORPROP_VAL_FLAG(Scale, 0, 0, 0, 0)                              \
  ADD_BOOLPROP_FLAG(Visible, true, 0)                                     \
  ADD_BOOLPROP_FLAG(Shadow, true, 0)                                      \
  ADD_BOOLPROP_FLAG(Solid, false, 0x1)                                    \
  ADD_BOOLPROP_FLAG(Gravity, false, 0x1)                                  \
  ADD_STRINGPROP_FLAG(PickupTriggerTarget, "", 0x2000)                    \
  ADD_STRINGPROP_FLAG(PickupTriggerMessage, "", 0)                        \
  ADD_BOOLPROP_FLAG(Rotate, false, 0)                                     \
  ADD_BOOLPROP_FLAG(Bounce, false, 0)                                     \
  ADD_REALPROP_FLAG(RespawnTime, 10, 0)                                   \
  ADD_STRINGPROP_FLAG(RespawnSound, "Powerups\\Snd\\Respawn.wav", 0x4000) \
  ADD_STRINGPROP_FLAG(PickupSound, "Powerups\\Snd\\Pickup.wav", 0x4000)   \
  ADD_LONGINTPROP_FLAG(PlayerTeamFilter, 0, 0)                            \
  ADD_BOOLPROP_FLAG(MoveToFloor, true, 0)

BEGIN_CLASS_PROPS(PickupItem)
  DREV_PICKUP_BASE_PROPS
END_CLASS_PROPS(PickupItem, &GameBase_ClassRecord, ClassFlagHidden)

BEGIN_CLASS_PROPS(WeaponItem)
  ADD_STRINGPROP_FLAG(Filename, "", 0x4005)
  ADD_STRINGPROP_FLAG(Skin, "", 0x4001)
  ADD_BOOLPROP_FLAG(Rotate, false, 0x1)
  ADD_STRINGPROP_FLAG(PickupSound, "", 0x1)
  ADD_REALPROP_FLAG(RespawnTime, 30, 0)
  ADD_STRINGPROP_FLAG(WeaponType, "", 0x20000)
  ADD_LONGINTPROP_FLAG(WeaponTypeId, 255, 0x1)
  ADD_LONGINTPROP_FLAG(AmmoAmount, -1, 0)
  ADD_BOOLPROP_FLAG(IsLevelPowerup, true, 0x1)
END_CLASS_PROPS_PLUGIN(WeaponItem, &PickupItem_ClassRecord, 0, &MakeObjectPlugin<CWeaponItemPlugin>)

#define DREV_POWERUP_KIND_PROPS                \
  ADD_STRINGPROP_FLAG(Filename, "", 0x4005)    \
  ADD_STRINGPROP_FLAG(Skin, "", 0x4001)        \
  ADD_BOOLPROP_FLAG(Rotate, false, 0x1)        \
  ADD_STRINGPROP_FLAG(PickupSound, "", 0x1)    \
  ADD_VECTORPROP_VAL_FLAG(Dims, 0, 0, 0, 0x5)  \
  ADD_REALPROP_FLAG(RespawnTime, 30, 0)

BEGIN_CLASS_PROPS(ModItem)
  DREV_POWERUP_KIND_PROPS
  ADD_STRINGPROP_FLAG(ModType, "", 0x20000)
END_CLASS_PROPS_PLUGIN(ModItem, &PickupItem_ClassRecord, 0, &MakeObjectPlugin<CModPlugin>)

BEGIN_CLASS_PROPS(GearItem)
  DREV_POWERUP_KIND_PROPS
  ADD_STRINGPROP_FLAG(GearType, "", 0x20000)
END_CLASS_PROPS_PLUGIN(GearItem, &PickupItem_ClassRecord, 0, &MakeObjectPlugin<CGearPlugin>)

BEGIN_CLASS_PROPS(AmmoBox)
  ADD_STRINGPROP_FLAG(Filename, "Powerups\\Models\\AmmoBox.abc", 0x4004)
  ADD_STRINGPROP_FLAG(Skin, "Powerups\\Skins\\AmmoBox.dtx", 0x4000)
  ADD_BOOLPROP_FLAG(Rotate, false, 0x1)
  ADD_REALPROP_FLAG(RespawnTime, 30, 0)
  ADD_STRINGPROP_FLAG(PickupSound, "Powerups\\Snd\\Pickup.wav", 0x1)
  ADD_STRINGPROP_FLAG(AmmoType1, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount1, 0, 0)
  ADD_STRINGPROP_FLAG(AmmoType2, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount2, 0, 0)
  ADD_STRINGPROP_FLAG(AmmoType3, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount3, 0, 0)
  ADD_STRINGPROP_FLAG(AmmoType4, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount4, 0, 0)
  ADD_STRINGPROP_FLAG(AmmoType5, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount5, 0, 0)
  ADD_STRINGPROP_FLAG(AmmoType6, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount6, 0, 0)
  ADD_STRINGPROP_FLAG(AmmoType7, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount7, 0, 0)
  ADD_STRINGPROP_FLAG(AmmoType8, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount8, 0, 0)
  ADD_STRINGPROP_FLAG(AmmoType9, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount9, 0, 0)
  ADD_STRINGPROP_FLAG(AmmoType10, "<none>", 0x20000)
  ADD_LONGINTPROP_FLAG(AmmoCount10, 0, 0)
END_CLASS_PROPS_PLUGIN(AmmoBox, &PickupItem_ClassRecord, 0, &MakeObjectPlugin<CAmmoBoxPlugin>)

namespace {

constexpr const char* kDefaultPickupSound = "Powerups\\Snd\\Pickup.wav";
constexpr const char* kDefaultRespawnSound = "Powerups\\Snd\\Respawn.wav";

// Respawn waits are divided by this, so a value of 2 brings a 30 second item back after 15
// seconds.
float RespawnScale() { return ServerVarFloat("RespawnScale", 1.0f); }

// Decides whether a taken item can come back at all: with game type 0, PickedUp always removes it.
bool Multiplayer() { return CurrentGameType() != 0; }

void CopyText(char* out, size_t size, const char* text) {
  // A null or empty text leaves the target untouched, so a data record without a model or skin
  // does not wipe what the create struct already holds.
  if (text && text[0]) std::snprintf(out, size, "%s", text);
}

// The client of a player object, or null.
ClientRecord* ClientOf(ObjectHandle player) {
  const IServerPlayer* p = PlayerOfHandle(player);
  return p ? p->client : nullptr;
}

}  // namespace

// ---- PickupItem ----

PickupItem::~PickupItem() {
  // Undoes the link that SetPicker makes; picker_ is 0 when no player is recorded.
  if (picker_ && g_pKRServer) g_pKRServer->BreakInterObjectLink(Self(), picker_);
}

void PickupItem::ReadProps() {
  triggerTarget_.ReadProp("PickupTriggerTarget");
  triggerMessage_.ReadProp("PickupTriggerMessage");
  pickupSound_.ReadProp("PickupSound");
  respawnSound_.ReadProp("RespawnSound");
  bool flag = false;
  // The member changes only when the property could be read, so a missing one keeps its earlier
  // value.
  if (ReadPropBool("Rotate", &flag)) rotate_ = flag ? 1 : 0;
  if (ReadPropBool("Bounce", &flag)) bounce_ = flag ? 1 : 0;
  if (ReadPropBool("MoveToFloor", &flag)) moveToFloor_ = flag ? 1 : 0;
  ReadPropReal("RespawnTime", &respawnTime_);
  int32_t team = 0;
  // Narrowed to a byte; 0 means that no team is turned away in OnTouch.
  if (ReadPropLong("PlayerTeamFilter", &team)) teamFilter_ = static_cast<uint8_t>(team);
  KRVector scale;
  if (ReadPropVector("Scale", &scale)) scale_ = scale;
}

void PickupItem::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (HasCreationProperties(kind)) ReadProps();
  // This has to follow ReadProps, which may have stored a RespawnTime. With 0, PickedUp removes
  // the item unless the answer brings a time of its own.
  if (kind == CREATE_FROM_PROPERTY_STRING) {
    // A dropped item never comes back.
    respawnTime_ = 0.0f;
    if (ocs) ocs->flags |= 0x10001u;
  }
  if (!ocs) return;
  ocs->flags |= 0x10000u;
  // Taken after the bits above are added, because OnUpdate puts these flags back when the item
  // respawns.
  objectFlags_ = ocs->flags;
  // Fills in only sounds that are still without text. The item classes call this method first and
  // may replace the result afterwards.
  if (!pickupSound_.HasText()) pickupSound_.Set(kDefaultPickupSound);
  if (!respawnSound_.HasText()) respawnSound_.Set(kDefaultRespawnSound);
}

void PickupItem::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  // A restored item skips this setup, including the first update that would move it to the floor.
  if (!s || kind == CREATE_RESTORED) return;
  // Marks the coming update as the first one, so OnUpdate handles the floor and does not take it
  // for the end of a respawn wait.
  firstUpdate_ = 1;
  SetObjectNextUpdate(Self(), 0.001f);
  ConsoleVarTracker scale;
  scale.Init(s, "RespawnScale", 1.0f);
  // In single player the effect message is sent only for items that rotate or bounce; in
  // multiplayer it is sent for each new item.
  if (rotate_ || bounce_ || Multiplayer()) {
    GameMessageWriter w;
    w.U8(SFX_PICKUPITEM);
    WritePickupItemFX(w, PICKUPITEMCREATESTRUCT{rotate_, bounce_});
    IKRMessage* msg = s->StartSpecialEffectMessage(this);
    w.WriteTo(msg);
    s->EndMessage(msg);
  }
  s->SetObjectUserFlags(Self(), s->GetObjectUserFlags(Self()) | userFlags_ | 0x2u);
  s->SetObjectFlags(Self(), s->GetObjectFlags(Self()) | objectFlags_);
  s->SetObjectScale(Self(), &scale_);
  KRVector dims;
  s->GetModelAnimDims(Self(), &dims, s->GetModelAnimation(Self()));
  // The model's dimensions are multiplied axis by axis so that the box fits the scaled model: 10
  // by 20 by 10 at scale 2 becomes 20 by 40 by 20.
  const KRVector scaled{dims.x * scale_.x, dims.y * scale_.y, dims.z * scale_.z};
  s->SetObjectDims(Self(), &scaled);
  const uint32_t world = s->GetAnimIndex(Self(), "World");
  // The dimensions above were measured with the animation in use before this switch. A model
  // without a "World" animation keeps the one it has.
  if (world != 0xFFFFFFFFu) s->SetModelAnimation(Self(), world);
  s->CacheFile(3, pickupSound_.Text());
  s->CacheFile(3, respawnSound_.Text());
}

void PickupItem::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // The first update only settles the item on the floor; it must not reach the respawn part, which
  // would play a sound.
  if (firstUpdate_) {
    firstUpdate_ = 0;
    if (moveToFloor_) MoveObjectToFloor(Self());
    SetObjectNextUpdate(Self(), 0.0f);
    return;
  }
  // The end of a respawn wait.
  SetObjectNextUpdate(Self(), 0.0f);
  // PickedUp clears bit 0x1, so finding it set means the item was not taken and there is nothing
  // to bring back.
  if (s->GetObjectFlags(Self()) & 0x1u) return;
  // Restores the flags kept at creation together with bit 0x1, which undoes the hiding done by
  // PickedUp.
  s->SetObjectFlags(Self(), objectFlags_ | 0x1u);
  KRVector pos;
  s->GetObjectPos(Self(), &pos);
  PlayLevelSound(pos, respawnSound_.Text(), 600.0f, 2, 0, 100, 1.0f);
}

void PickupItem::OnTouch(ObjectHandle other) {
  IKRServer* s = g_pKRServer;
  if (!s || !other) return;
  // A touch on a hit box counts as a touch by the character it belongs to. If the box cannot be
  // resolved, other becomes 0 and the touch ends by clearing the picker.
  if (IsCharacterHitBox(other)) {
    const auto* box = dynamic_cast<const ICharacterHitBox*>(s->HandleToObject(other));
    other = box ? box->Character() : 0;
  }
  if (other && IsPlayer(other)) {
    CCharacter* character = CharacterOfHandle(other);
    if (character && character->Destructible().IsDead()) return;
    const IServerPlayer* player = PlayerOfHandle(other);
    // Applies only in multiplayer with a filter other than 0: a filter of 2 turns away a player of
    // team 1. A refused player leaves the recorded picker as it was.
    if (Multiplayer() && teamFilter_ && player && player->teamId != teamFilter_) return;
    // Must come before the offer, because the answer makes PickedUp read picker_ for the log and
    // the sound.
    SetPicker(other);
    ObjectTouch(other);
    return;
  }
  // A touch by something other than a player forgets the last picker.
  SetPicker(0);
}

void PickupItem::SetPicker(ObjectHandle player) {
  IKRServer* s = g_pKRServer;
  // Repeated touches by the same player stop here, so the link is not made twice.
  if (!s || player == picker_) return;
  // The old link goes before the new one is made, so the item is linked to one picker at a time.
  // The link is what lets OnLinkBroken hear that the player is gone.
  if (picker_) s->BreakInterObjectLink(Self(), picker_);
  picker_ = player;
  if (picker_) s->CreateInterObjectLink(Self(), picker_);
}

void PickupItem::OnLinkBroken(ObjectHandle gone) {
  // The link no longer exists at this point, so only the handle is cleared.
  if (gone && gone == picker_) picker_ = 0;
}

uint32_t PickupItem::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  // This is the player's answer to the offer sent by ObjectTouch. The base class still receives
  // the message afterwards.
  if (id == MID_PICKEDUP) PickedUp(msg);
  return LevelObject<GameBase>::HandleObjectMessage(sender, id, msg);
}

void PickupItem::PlayPickupSound() {
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  if (!sounds || !pickupSound_.HasText()) return;
  if (picker_) {
    // With a picker the sound plays from that player and is flagged client-local; without one it
    // plays at the item's position. That is why it has to be called before SetPicker(0).
    sounds->PlaySoundFromObject(picker_, pickupSound_.Text(), 600.0f, 2, PLAYSOUND_CLIENTLOCAL, 100, 1.0f);
  } else if (g_pKRServer) {
    KRVector pos;
    g_pKRServer->GetObjectPos(Self(), &pos);
    PlayLevelSound(pos, pickupSound_.Text(), 600.0f, 2);
  }
}

void PickupItem::LogTaken() const {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  drev::compat::GameLog(0, "[pickup] '%s' taken by '%s'", s->GetObjectName(Self()),
                        picker_ ? s->GetObjectName(picker_) : "(nobody)");
}

void PickupItem::PickedUp(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // Like the sound below, this needs picker_, so both come before SetPicker(0); otherwise the log
  // would say "(nobody)".
  LogTaken();
  // Clears bits 0x1 and 0x10000 while the object itself stays alive, so the same object can come
  // back after the wait.
  s->SetObjectFlags(Self(), s->GetObjectFlags(Self()) & ~0x10001u);
  PlayPickupSound();
  SetPicker(0);
  // A trigger goes out only when both the target and the message have text.
  if (triggerTarget_.HasText() && triggerMessage_.HasText()) {
    SendTriggerMsgToNamedObjectsFromHStrings(this, triggerTarget_.Get(), triggerMessage_.Get());
  }
  float r = msg ? ReadPickedUp(msg) : -1.0f;
  // -1 stands for the item's own time. With RespawnTime 30 and RespawnScale 2, an answer of -1
  // gives 15 seconds, while an answer of 0 removes the item.
  if (r == -1.0f) r = respawnTime_;
  if (Multiplayer() && r > 0.0f) {
    RespawnAfter(r / RespawnScale());
  } else {
    Remove();
  }
}

void PickupItem::RespawnAfter(float seconds) { SetObjectNextUpdate(Self(), seconds, true); }

void PickupItem::Remove() {
  if (g_pKRServer) g_pKRServer->RemoveObject(Self());
}

template <class V, class Rec>
void PickupItem::SaveFields(V& v, Rec& self) {
  // Saving and loading share this list, so its order is the layout of the record and must not
  // change for one side alone.
  v.obj(self.picker_);
  v.f32(self.respawnTime_);
  v.u8(self.rotate_);
  v.u8(self.bounce_);
  v.u32(self.userFlags_);
  v.u32(self.objectFlags_);
  for (auto* t : {&self.triggerTarget_, &self.triggerMessage_, &self.pickupSound_, &self.respawnSound_}) v.str(*t);
  v.vec(self.scale_);
}

void PickupItem::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void PickupItem::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- WeaponItem ----

void WeaponItem::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  // Runs first, because the weapon's sound and its fixed rotate and bounce values below replace
  // what the base has read.
  PickupItem::OnPreCreate(ocs, kind);
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!data) return;
  if (HasCreationProperties(kind)) {
    data->ReadWeaponProp("WeaponType", weaponId_, ammoId_);
    const WeaponRecord* weapon = data->GetWeapon(weaponId_);
    // When WeaponType gives no known weapon, the numeric WeaponTypeId is tried, and the weapon's
    // default ammo comes with it.
    if (!weapon) {
      int32_t id = 255;
      if (ReadPropLong("WeaponTypeId", &id) && (weapon = data->GetWeapon(id)) != nullptr) {
        weaponId_ = static_cast<uint8_t>(id);
        ammoId_ = static_cast<uint8_t>(weapon->nDefaultAmmoType);
      }
    }
    int32_t amount = -1;
    // An infinite-ammo weapon gets 1000 whatever AmmoAmount says.
    if (weapon && weapon->bInfiniteAmmo) {
      amount_ = 1000;
    } else if (ReadPropLong("AmmoAmount", &amount)) {
      amount_ = amount;
    }
    std::string ammoName;
    // Read last so that it overrides the ammo chosen with the weapon; an unknown name keeps that
    // earlier choice.
    if (ReadPropText("AmmoType", &ammoName) && !ammoName.empty()) {
      if (const AmmoRecord* ammo = data->GetAmmoByName(ammoName.c_str())) ammoId_ = static_cast<uint8_t>(ammo->nId);
    }
    bool flag = true;
    if (ReadPropBool("IsLevelPowerup", &flag)) levelPowerup_ = flag ? 1 : 0;
  }
  const WeaponRecord* weapon = data->GetWeapon(weaponId_);
  // A restored item, or one without a known weapon, keeps the model, skin and sound it has.
  if (kind == CREATE_RESTORED || !weapon || !ocs) return;
  CopyText(ocs->fileName, sizeof ocs->fileName, weapon->szHHModel);
  CopyText(ocs->skinNames[0], sizeof ocs->skinNames[0], weapon->szHHSkin);
  pickupSound_.Set("Powerups\\Snd\\pu_weapon.wav");
  // Weapon items neither rotate nor bounce, whatever the level's properties say.
  rotate_ = 0;
  bounce_ = 0;
}

void WeaponItem::OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {
  PickupItem::OnInitialUpdate(ocs, kind);
  IKRServer* s = g_pKRServer;
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!s || !data || kind == CREATE_RESTORED) return;
  const WeaponRecord* weapon = data->GetWeapon(weaponId_);
  const AmmoRecord* ammo = data->GetAmmo(ammoId_);
  if (!weapon || !ammo) return;
  // Replaces the scale and box the base has just set with those of the weapon's record, so the
  // level's Scale has no effect once weapon and ammo are known.
  const KRVector scale = weapon->vHHScale;
  s->SetObjectScale(Self(), &scale);
  KRVector dims;
  s->GetModelAnimDims(Self(), &dims, s->GetModelAnimation(Self()));
  const KRVector scaled{dims.x * scale.x, dims.y * scale.y, dims.z * scale.z};
  s->SetObjectDims(Self(), &scaled);
  SetObjectNextUpdate(Self(), 0.1f);
  // A negative amount means none was given, so -1 takes the ammo's spawned amount, while an
  // explicit 0 stays 0.
  if (amount_ < 0) amount_ = ammo->nSpawnedAmount;
  weapon->CacheFiles(data);
}

void WeaponItem::OnUpdate() {
  PickupItem::OnUpdate();
  SetObjectNextUpdate(Self(), 0.0f);
}

void WeaponItem::ObjectTouch(ObjectHandle player) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  WeaponPickupBody body;
  // This is only an offer; the item stays as it is until MID_PICKEDUP arrives.
  body.weaponId = weaponId_;
  body.ammoId = ammoId_;
  body.amount = static_cast<float>(amount_);
  body.flag = levelPowerup_;
  IKRMessage* msg = s->StartMessageToObject(this, player, MID_WEAPON);
  WriteWeaponPickup(msg, body);
  s->EndMessage(msg);
}

void WeaponItem::PickedUp(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // Repeats the base's steps instead of calling it, because the base would already choose between
  // respawn and removal by its own rule. A change to the shared steps belongs in both methods.
  LogTaken();
  s->SetObjectFlags(Self(), s->GetObjectFlags(Self()) & ~0x10001u);
  PlayPickupSound();
  SetPicker(0);
  if (triggerTarget_.HasText() && triggerMessage_.HasText()) {
    SendTriggerMsgToNamedObjectsFromHStrings(this, triggerTarget_.Get(), triggerMessage_.Get());
  }
  // The inventory's answer may carry a respawn time of its own; -1 means the item's.
  float wait = msg ? ReadPickedUp(msg) : -1.0f;
  if (wait == -1.0f) wait = respawnTime_;
  // Here the item's own time decides, not the one in the answer. A dropped weapon has 0, so it is
  // not kept and goes on to the normal rule below.
  if (Multiplayer() && ServerVarFloat("NetWeaponsStay", 0.0f) > 0.0f && respawnTime_ > 0.0f) {
    RespawnAfter(0.1f);  // weapons stay available
    return;
  }
  const float r = wait / RespawnScale();
  // A wait of 0 or less removes the weapon, and so does single player whatever the wait.
  if (r <= 0.0f || !Multiplayer()) {
    Remove();
  } else {
    RespawnAfter(r);
  }
}

template <class V, class Rec>
void WeaponItem::SaveFields(V& v, Rec& self) {
  v.u8(self.weaponId_);
  v.u8(self.ammoId_);
  v.floatCount(self.amount_, -1);
}

void WeaponItem::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  // The weapon's fields go ahead of the base's; OnLoad reads them in the same order.
  SaveFields(w, *this);
  PickupItem::OnSave(msg, flags);
}

void WeaponItem::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  PickupItem::OnLoad(msg, flags);
}

// ---- ModItem and GearItem ----

void ModItem::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  PickupItem::OnPreCreate(ocs, kind);
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!data || !HasCreationProperties(kind)) return;
  std::string name;
  const ModRecord* mod = ReadPropText("ModType", &name) ? data->GetModByName(name.c_str()) : nullptr;
  // An unknown mod leaves the id, model and sounds as the base set them up.
  if (!mod) return;
  modId_ = static_cast<uint8_t>(mod->nId);
  if (!ocs) return;
  CopyText(ocs->fileName, sizeof ocs->fileName, mod->szPowerupModel);
  CopyText(ocs->skinNames[0], sizeof ocs->skinNames[0], mod->szPowerupSkin);
  // An empty sound name in the record keeps the sound chosen by the base.
  if (mod->szPickUpSound[0]) pickupSound_.Set(mod->szPickUpSound);
  if (mod->szRespawnSound[0]) respawnSound_.Set(mod->szRespawnSound);
  rotate_ = 0;
  // One factor for all three axes replaces the level's Scale; the base applies it in
  // OnInitialUpdate.
  scale_ = KRVector{mod->fPowerupModelScale, mod->fPowerupModelScale, mod->fPowerupModelScale};
}

void ModItem::ObjectTouch(ObjectHandle player) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  IKRMessage* msg = s->StartMessageToObject(this, player, MID_MOD);
  WriteModPickup(msg, modId_);
  s->EndMessage(msg);
}

void ModItem::PickedUp(IKRMessage* msg) {
  // Copied first because the base method clears picker_, and the player's client is still needed
  // afterwards.
  const ObjectHandle picker = picker_;
  PickupItem::PickedUp(msg);
  IKRServer* s = g_pKRServer;
  ClientRecord* client = ClientOf(picker);
  // Without a client, for example when no picker was recorded, the item is still taken but nobody
  // is notified.
  if (!s || !client) return;
  IKRMessage* out = s->StartMessage(client, MID_PLAYER_INFO);
  WritePlayerInfo(out, PlayerInfoBody{IC_MOD, 0, modId_, 0.0f});
  s->EndMessage(out);
}

// Before the pickup's.
template <class V, class Rec>
void ModItem::SaveFields(V& v, Rec& self) {
  v.u8(self.modId_);
}

void ModItem::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  // Written before the base's fields, and read back in that order by OnLoad.
  SaveFields(w, *this);
  PickupItem::OnSave(msg, flags);
}

void ModItem::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  PickupItem::OnLoad(msg, flags);
}

void GearItem::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  PickupItem::OnPreCreate(ocs, kind);
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!data || !HasCreationProperties(kind)) return;
  std::string name;
  const GearRecord* gear = ReadPropText("GearType", &name) ? data->GetGearByName(name.c_str()) : nullptr;
  if (!gear) return;
  gearId_ = static_cast<uint8_t>(gear->nId);
  if (!ocs) return;
  CopyText(ocs->fileName, sizeof ocs->fileName, gear->szModel);
  CopyText(ocs->skinNames[0], sizeof ocs->skinNames[0], gear->szSkin);
  if (gear->szPickUpSound[0]) pickupSound_.Set(gear->szPickUpSound);
  if (gear->szRespawnSound[0]) respawnSound_.Set(gear->szRespawnSound);
  // Unlike a mod, gear takes no scale from its record, so the level's Scale stays in force.
  rotate_ = 0;
}

void GearItem::ObjectTouch(ObjectHandle player) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  IKRMessage* msg = s->StartMessageToObject(this, player, MID_GEAR);
  WriteGearPickup(msg, gearId_);
  s->EndMessage(msg);
}

void GearItem::PickedUp(IKRMessage* msg) {
  // Kept for the notice below, since the base call resets picker_ to 0.
  const ObjectHandle picker = picker_;
  PickupItem::PickedUp(msg);
  IKRServer* s = g_pKRServer;
  ClientRecord* client = ClientOf(picker);
  if (!s || !client) return;
  IKRMessage* out = s->StartMessage(client, MID_GEAR_ACQUIRED);
  WriteByteBody(out, gearId_);
  s->EndMessage(out);
}

// Before the pickup's.
template <class V, class Rec>
void GearItem::SaveFields(V& v, Rec& self) {
  v.u8(self.gearId_);
}

void GearItem::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  // Own field first, then the base's, matching OnLoad.
  SaveFields(w, *this);
  PickupItem::OnSave(msg, flags);
}

void GearItem::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  PickupItem::OnLoad(msg, flags);
}

// ---- AmmoBox ----

void AmmoBox::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  PickupItem::OnPreCreate(ocs, kind);
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!data || !HasCreationProperties(kind)) return;
  // Property names count from 1 and slots from 0, so AmmoType3 and AmmoCount3 fill slots_[2].
  for (int n = 1; n <= kSlots; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "AmmoType%d", n);
    std::string name;
    if (!ReadPropText(key, &name) || name.empty() || name == "<none>") continue;
    const AmmoRecord* ammo = data->GetAmmoByName(name.c_str());
    if (!ammo) continue;
    slots_[n - 1].ammoId = static_cast<uint8_t>(ammo->nId);
    std::snprintf(key, sizeof key, "AmmoCount%d", n);
    int32_t count = 0;
    if (ReadPropLong(key, &count)) slots_[n - 1].count = static_cast<float>(count);
  }
  pickupSound_.Set("Powerups\\Snd\\pu_ammo.wav");
}

void AmmoBox::ObjectTouch(ObjectHandle player) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  AmmoPickupBody body;
  for (const Slot& slot : slots_) {
    // Skips unused slots, which hold id 255, and packs the rest together: with only slots 0 and 3
    // in use, they become entries 0 and 1.
    if (slot.ammoId == 255) continue;
    body.entries[body.count].ammoId = slot.ammoId;
    body.entries[body.count].amount = slot.count;
    ++body.count;
  }
  // An empty box makes no offer, so touching it has no effect.
  if (body.count == 0) return;
  IKRMessage* msg = s->StartMessageToObject(this, player, MID_AMMO);
  WriteAmmoPickup(msg, body);
  s->EndMessage(msg);
}

uint32_t AmmoBox::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_AMMO) {
    // The inventory took part of the offer: the leftover stays in the box.
    AmmoPickupBody leftover;
    ReadAmmoPickup(msg, &leftover);
    for (int i = 0; i < kSlots; ++i) {
      // The leftover is stored from slot 0 upward and the remaining slots are reset, so ammo may
      // change its slot. With one entry left, slot 0 holds it and the others are empty.
      slots_[i] = i < leftover.count ? Slot{leftover.entries[i].ammoId, leftover.entries[i].amount} : Slot{};
    }
    // The sound is played here because the box was not taken: it stays in place with the rest,
    // ready for the next touch.
    PlayPickupSound();
  }
  return PickupItem::HandleObjectMessage(sender, id, msg);
}

template <class V, class Rec>
void AmmoBox::SaveFields(V& v, Rec& self) {
  // Unused slots are written too, so the record has a fixed length and a different number of slots
  // would change its layout.
  for (auto& slot : self.slots_) {
    v.u8(slot.ammoId);
    v.f32(slot.count);
  }
}

void AmmoBox::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  PickupItem::OnSave(msg, flags);
}

void AmmoBox::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  // Reads the slots before the base's fields, because OnSave wrote them first.
  SaveFields(r, *this);
  PickupItem::OnLoad(msg, flags);
}
