/*
 * Runs three kinds of level prop: an item that is picked up and may come back, a lock that wears
 * down until it opens, and a pad that is picked for a while and then runs its command. Each is
 * driven by messages: trigger text is split into commands, and the id after GADGET is looked up as
 * ammunition whose damage type decides whether the object reacts. Creation reads the level's
 * properties, the initial update sets up fresh objects but not restored ones, and later updates
 * serve as timers. Each class hands what it does not settle itself to Prop. Saving and loading
 * share one field walk per class, so both sides agree on the order.
 */
#include "drev/server/objects/keys_intel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "drev/server/command_mgr.h"
#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "world_state.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/game_random.h"
#include "drev/server/intel_mgr.h"
#include "drev/server/objects/keys_intel_plugin.h"
#include "model_manager.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/shared/surface_mgr.h"
#include "drev/server/weapons/weapon_fx_message.h"
#include "drev/shared/weapon_mgr.h"

// The ReadProp calls below look up these properties by name, so a renamed entry must be renamed
// there too. The last value of an entry is its default: an item with no RespawnTime of its own
// gets 30.
BEGIN_CLASS_PROPS(Intelligence)
  ADD_STRINGPROP_FLAG(Filename, "", 0x1)
  ADD_STRINGPROP_FLAG(Skin, "", 0x1)
  ADD_STRINGPROP_FLAG(Type, "", 0x20014)
  ADD_LONGINTPROP(InfoId, 0)
  ADD_BOOLPROP(ShowPopup, true)
  ADD_BOOLPROP(PhotoOnly, false)
  ADD_STRINGPROP(PickedUpCommand, "")
  ADD_LONGINTPROP(PlayerTeamFilter, 0)
  ADD_BOOLPROP(StartHidden, false)
  ADD_REALPROP(RespawnTime, 30)
END_CLASS_PROPS_PLUGIN(Intelligence, &Prop_ClassRecord, 0, &MakeObjectPlugin<CIntelMgrPlugin>)

BEGIN_CLASS_PROPS(Lock)
  DREV_PROP_DAMAGE_PROPS(true, false)
  ADD_STRINGPROP_FLAG(Filename, "Props\\Models\\Lock.abc", 0x4014)
  ADD_STRINGPROP_FLAG(Skin, "Props\\Skins\\Lock.dtx", 0x4000)
  ADD_BOOLPROP_FLAG(Visible, true, 0x1)
  ADD_BOOLPROP_FLAG(Gravity, false, 0x1)
  ADD_BOOLPROP(Solid, true)
  ADD_BOOLPROP_FLAG(MoveToFloor, false, 0x1)
  ADD_REALPROP_FLAG(Alpha, 1, 0x1)
  ADD_BOOLPROP_FLAG(Additive, false, 0x1)
  ADD_BOOLPROP_FLAG(Multiply, false, 0x1)
  ADD_STRINGPROP(UnlockCommand, "")
  ADD_STRINGPROP_FLAG(UnlockSound, "", 0x4000)
  ADD_STRINGPROP_FLAG(PickSound, "Snd\\Doors\\lockpick.wav", 0x4000)
  ADD_REALPROP_FLAG(SoundRadius, 500, 0x2)
  ADD_REALPROP(UnlockHitPts, 100)
  ADD_REALPROP(MinUnlockHitPts, 5)
  ADD_REALPROP(MaxUnlockHitPts, 10)
  ADD_BOOLPROP(Shootable, false)
  ADD_BOOLPROP(Weldable, false)
  ADD_BOOLPROP(Lightable, false)
  ADD_BOOLPROP(RemoveWhenUnlocked, false)
  ADD_STRINGPROP_FLAG(DebrisType, "Lock", 0x20000)
END_CLASS_PROPS(Lock, &Prop_ClassRecord, 0)

BEGIN_CLASS_PROPS(KeyPad)
  ADD_STRINGPROP_FLAG(Filename, "Props\\Models\\Keypad.abc", 0x4014)
  ADD_STRINGPROP_FLAG(Skin, "Props\\Skins\\Keypad.dtx", 0x4000)
  ADD_BOOLPROP_FLAG(Visible, true, 0x1)
  ADD_BOOLPROP_FLAG(Gravity, false, 0x1)
  ADD_BOOLPROP(Solid, true)
  ADD_BOOLPROP_FLAG(MoveToFloor, false, 0x1)
  ADD_REALPROP_FLAG(Alpha, 1, 0x1)
  ADD_BOOLPROP_FLAG(CanDamage, false, 0x40)
  ADD_BOOLPROP_FLAG(NeverDestroy, true, 0x40)
  ADD_BOOLPROP(SpaceCodeBreaker, false)
  ADD_REALPROP(MinPickTime, 5)
  ADD_REALPROP(MaxPickTime, 10)
  ADD_STRINGPROP(DisabledCmd, "")
  ADD_STRINGPROP_FLAG(PickSound, "Guns\\Snd\\Code_dec\\activate.wav", 0x4000)
  ADD_REALPROP(PickSoundRadius, 500)
END_CLASS_PROPS(KeyPad, &Prop_ClassRecord, 0)

namespace {

constexpr const char* kSpawnSound = "Powerups\\Snd\\spawn_intel.wav";
// Played only when a multiplayer pickup hides the item; the single-player path removes the object
// without it.
constexpr const char* kPickUpSound = "Powerups\\Snd\\pu_intel.wav";

// The user flag by which the client knows an object as a target of the gadget.
uint32_t GadgetUserFlag(int32_t damageType) {
  // Types outside the list give 0, which is harmless both ways: or-ing it in adds no flag, and
  // masking with its complement clears none. The 0x4000 of type 22 is the same bit that KeyPad
  // sets and clears directly.
  switch (damageType) {
    case 22: return 0x4000;
    case 24: return 0x8000;
    case 25: return 0x10000;
    case 26: return 0x80000;
    case 27: return 0x20000;
    default: return 0;
  }
}

// The ammunition named by "GADGET <id>"; null without an id or a record.
const AmmoRecord* GadgetAmmo(const char* text) {
  // An empty text is refused here because atoi would turn it into id 0. Text that does not start
  // with a number still becomes 0 and is looked up as that id.
  if (!text || !text[0]) return nullptr;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  return weapons ? weapons->GetAmmo(std::atoi(text)) : nullptr;
}

KRVector PositionOf(ObjectHandle h) {
  KRVector pos;
  if (g_pKRServer) g_pKRServer->GetObjectPos(h, &pos);
  return pos;
}

// Copies at most 127 characters and ends the field with a zero. The size must be that of the whole
// array, since a smaller field cuts the text further.
void CopyField(char* field, size_t size, const char* text) { std::snprintf(field, size, "%.127s", text); }

}  // namespace

// ---- Intelligence ----

Intelligence::Intelligence() = default;

// Runs after the prop's own step, so the model and skins of the intel record replace what the
// create struct held by then. A creation without properties stops early and leaves the members as
// they are.
void Intelligence::AfterPreCreate(ObjectCreateStruct* ocs, int kind) {
  Prop::AfterPreCreate(ocs, kind);
  IKRServer* s = g_pKRServer;
  if (!HasCreationProperties(kind)) return;
  bool on = false;
  if (ReadPropBool("PhotoOnly", &on)) photoOnly_ = on;
  if (ReadPropBool("StartHidden", &on)) startHidden_ = on;
  if (ReadPropBool("ShowPopup", &on)) showPopup_ = on;
  pickedUpCommand_.ReadProp("PickedUpCommand");
  int32_t value = 0;
  // Keeps only the low byte: 2 stays 2, but 256 becomes 0, which PickUp takes as no filter.
  if (ReadPropLong("PlayerTeamFilter", &value)) teamFilter_ = static_cast<uint8_t>(value & 0xFF);
  ReadPropLong("InfoId", &infoId_);
  ReadPropReal("RespawnTime", &respawnTime_);
  std::string type;
  const CIntelMgr* intel = CIntelMgr::Instance();
  // Stays null without a manager, without a Type or with an unknown name. In that case the create
  // struct keeps its own model and skins, and the item id is unchanged.
  const IntelItemRecord* record =
      intel && ReadPropText("Type", &type) ? intel->GetIntelItemByName(type.c_str()) : nullptr;
  if (record && record->fileName[0]) {
    if (ocs) {
      CopyField(ocs->fileName, sizeof ocs->fileName, record->fileName);
      CommonServices* services = s ? s->GetCommonServices() : nullptr;
      CommandParseRecord parse(record->skins);
      // The slot advances only when a parsed piece has a word in it, so empty pieces leave no gap
      // between skins. The slot test comes before Parse, which ends the loop once four skins are
      // filled.
      for (size_t slot = 0; services && slot < 4 && services->Parse(&parse) == KR_OK;) {
        if (parse.argc >= 1) CopyField(ocs->skinNames[slot++], sizeof ocs->skinNames[0], parse.argv[0]);
      }
      if (record->chromaKey) ocs->flags2 |= 0x2;
    }
    itemId_ = record->id;
    // Sets or clears the bit explicitly, so the record overrules whatever the prop had put in it.
    flagsToAdd_ = record->chrome ? (flagsToAdd_ | 0x20u) : (flagsToAdd_ & ~0x20u);
  }
  if (ocs) {
    // Gravity is taken off even if the prop's step turned it on, while ray hits are turned on so
    // that the item can be hit by rays.
    ocs->flags = (ocs->flags | FLAG_RAYHIT) & ~static_cast<uint32_t>(FLAG_GRAVITY);
    // A photo-only item gets 0x20000, the bit GadgetUserFlag gives for damage type 27; others get
    // 0x200000 instead, never both from this line.
    userFlagsToAdd_ |= 0x84u | (photoOnly_ ? 0x20000u : 0x200000u);
    damage_.SetMaxHitPoints(1);
    damage_.SetHitPoints(1);
    damage_.SetCanHeal(false);
    damage_.SetRepairable(false);
    damage_.SetPushOnDamage(false);
    damage_.SetCanDamage(false);
  }
  // Looks the item up by id, as PickUp does later. An InfoId of 0 counts as unset: with a default
  // text of 57 it becomes 57, while an InfoId of 12 stays 12. With the popup off, 0 is kept.
  const IntelItemRecord* item = intel ? intel->GetIntelItem(itemId_) : nullptr;
  if (infoId_ == 0 && item && showPopup_) infoId_ = item->defaultTextId;
}

// A restored item skips the first block, because its hidden state and its skip flag come from the
// save. The sounds are cached either way.
void Intelligence::OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {
  IKRServer* s = g_pKRServer;
  if (s && kind != CREATE_RESTORED) {
    RegisterServerVar(s, "IntelRespawnScale", 1);
    // Asks for an early update, since it is Update that actually hides the item.
    if (startHidden_) SetNextUpdate(0.001f);
    // An item that drops to the floor gets an update for that. The flag keeps Update from taking
    // that one for a respawn.
    skipReappearance_ = moveToFloor_;
  }
  if (s) {
    s->CacheFile(3, kSpawnSound);
    s->CacheFile(3, kPickUpSound);
  }
  Prop::OnInitialUpdate(ocs, kind);
}

void Intelligence::OnUpdate() {
  Update();
  Prop::OnUpdate();
}

// Serves as the end of the respawn timer: an update that finds the item invisible makes it visible
// again, unless the skip flag is set. An update of a visible item changes nothing, so extra
// updates do no harm.
void Intelligence::Update() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle h = GetHandle();
  if (intelFirstUpdate_) {
    intelFirstUpdate_ = 0;
    if (startHidden_) {
      // Hidden until a RESPAWN brings it back; the floor drop of this first update still
      // happens, so that reappearance is not skipped.
      SendTriggerMsgToObject(this, h, "Hidden 1");
      skipReappearance_ = 0;
      return;
    }
  }
  if (!(s->GetObjectFlags(h) & FLAG_VISIBLE) && !skipReappearance_) {
    // Sets the same two bits that PickUp clears in multiplayer, so the two lines must change
    // together.
    s->SetObjectFlags(h, s->GetObjectFlags(h) | 0x1001u);
    PlayLevelSound(PositionOf(h), kSpawnSound, 600, 2, 0, 100, 1.0f);
  }
  // The skip covers a single update; the next one that finds the item hidden brings it back.
  skipReappearance_ = 0;
}

// ACTIVATE and GADGET exclude each other through the photo-only setting: an ordinary item ignores
// the gadget, and a photo-only one ignores being activated. RESPAWN only starts a timer, and
// Update does the rest.
uint32_t Intelligence::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) {
    ForEachTriggerCommand(ReadTriggerText(msg), [&](const TriggerCommand& c) {
      if (c.Is("ACTIVATE")) {
        if (!photoOnly_) PickUp(sender);
      } else if (c.Is("GADGET")) {
        if (photoOnly_) PickUp(sender);
      } else if (c.Is("RESPAWN")) {
        IKRServer* s = g_pKRServer;
        HCONSOLEVAR scaleVar = s ? s->GetConsoleVar("IntelRespawnScale") : nullptr;
        const float scale = scaleVar ? s->GetVarValueFloat(scaleVar) : 1.0f;
        // A larger scale shortens the wait: 30 seconds at scale 2 become 15. A scale of 0 would
        // divide by zero, so it falls back to the plain time, and a missing variable counts as 1.
        SetNextUpdate(scale != 0 ? respawnTime_ / scale : respawnTime_);
      }
    });
  }
  return Prop::HandleObjectMessage(sender, id, msg);
}

// Hands the item to a player: filter and score first, then the info message, the popup, the
// level's command, and last the hiding or removal. Returns before that point leave the item in
// place.
void Intelligence::PickUp(ObjectHandle sender) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle h = GetHandle();
  const bool multiplayer = CurrentGameType() != 0;
  // In multiplayer a collected item still exists while hidden, so this stops it from being
  // collected again before it reappears.
  if (multiplayer && !(s->GetObjectFlags(h) & FLAG_VISIBLE)) return;
  ObjectHandle picker = sender;
  // A trigger can come from something that is not a player. The pickup then goes to an object
  // named Player, and if there is none, nothing happens.
  if (!picker || !IsPlayer(picker)) {
    ObjectHandle found[1];
    ObjectHandleArray list{found, 1, 0};
    s->FindNamedObjects("Player", list, nullptr, 1);
    picker = list.count ? found[0] : 0;
  }
  if (!picker) return;
  IServerPlayer* player = PlayerOfHandle(picker);
  if (CurrentGameType() == 1 && teamFilter_ != 0 && player) {
    // Leaves before any message or command goes out, so the item remains for the other team.
    if (player->teamId != teamFilter_) return;
    HCONSOLEVAR scoreVar = s->GetConsoleVar("NetIntelScore");
    // The fraction is dropped and only the low byte kept: 5.7 scores 5, and 300 would score 44.
    // The step through int32_t matters because converting a negative float straight to uint8_t is
    // undefined.
    const uint8_t points =
        static_cast<uint8_t>(static_cast<int32_t>(scoreVar ? s->GetVarValueFloat(scoreVar) : 0.0f) & 0xFF);
    player->AddScore(points);
    if (IKRMessage* m = s->StartMessage(nullptr, MID_TEAM_INTEL_SCORE)) {
      WriteTeamIntelScore(m, TeamIntelScoreBody{s->GetClientID(player->client),
                                                static_cast<uint8_t>(player->teamId), points});
      s->EndMessage(m);
    }
  }
  if (player && player->client) {
    if (IKRMessage* m = s->StartMessage(player->client, MID_PLAYER_INFO)) {
      WritePlayerInfo(m, PlayerInfoBody{IC_INTEL, 0, 0, static_cast<float>(infoId_)});
      s->EndMessage(m);
    }
  }
  const CIntelMgr* intel = CIntelMgr::Instance();
  const IntelItemRecord* item = intel ? intel->GetIntelItem(itemId_) : nullptr;
  if (item && showPopup_) {
    char command[512];
    // Builds the command piece by piece. With info id 12 and popup names A and B the result is
    // "msg Player (popup 12 A B)".
    int n = std::snprintf(command, sizeof command, "msg %s (popup %d", "Player", infoId_);
    // The count n grows by the length snprintf wanted to write, so it passes the buffer size when
    // a name is cut. The test on n then ends the loop before the next write could start outside
    // the buffer.
    for (int i = 0; i < item->popupCount && i < 3 && n > 0 && n < static_cast<int>(sizeof command); ++i)
      n += std::snprintf(command + n, sizeof command - static_cast<size_t>(n), " %s", item->popupNames[i]);
    // Needs room for the closing bracket and the zero: at most 510 characters may be used of the
    // 512. A longer command is dropped whole rather than run without its bracket.
    if (n > 0 && n < static_cast<int>(sizeof command) - 1) {
      std::snprintf(command + n, sizeof command - static_cast<size_t>(n), ")");
      RunCommandIfValid(command);
    }
  }
  RunCommandIfValid(pickedUpCommand_.Text());
  // In multiplayer the object is only hidden, so that a later RESPAWN has something to bring back.
  // Otherwise it is gone for good.
  if (multiplayer) {
    s->SetObjectFlags(h, s->GetObjectFlags(h) & ~0x1001u);
    PlayLevelSound(PositionOf(h), kPickUpSound, 600, 2, 0, 100, 1.0f);
  } else {
    s->RemoveObject(h);
  }
}

// Used with a writer and with a reader, so the order of these lines is the save format. Adding,
// moving or retyping a field makes earlier saves read wrongly.
template <class V, class Rec>
void Intelligence::SaveFields(V& v, Rec& self) {
  v.flag(self.photoOnly_);
  v.flag(self.showPopup_);
  v.str(self.pickedUpCommand_);
  v.u32(self.infoId_);
  v.u32(self.itemId_);
  v.flag(self.startHidden_);
  v.flag(self.intelFirstUpdate_);
  v.flag(self.skipReappearance_);
  v.f32(self.respawnTime_);
}

void Intelligence::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Intelligence::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Lock ----

Lock::Lock() { damage_.removeWhenDestroyed = 0; }

// Before the prop's own creation.
void Lock::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  IKRServer* s = g_pKRServer;
  if (HasCreationProperties(kind)) {
    unlockCommand_.ReadProp("UnlockCommand");
    unlockSound_.ReadProp("UnlockSound");
    pickSound_.ReadProp("PickSound");
    ReadPropReal("SoundRadius", &soundRadius_);
    ReadPropReal("UnlockHitPts", &unlockHitPoints_);
    ReadPropReal("MinUnlockHitPts", &minUnlockHitPoints_);
    ReadPropReal("MaxUnlockHitPts", &maxUnlockHitPoints_);
    bool on = false;
    if (ReadPropBool("Shootable", &on)) shootable_ = on;
    if (ReadPropBool("Weldable", &on)) weldable_ = on;
    if (ReadPropBool("Lightable", &on)) lightable_ = on;
    // Shootable from the level counts only for a lightable lock. Any other lock is shootable
    // exactly when it is not weldable, so a lock with all three settings off can be shot open.
    if (!lightable_) shootable_ = !weldable_;
    if (ReadPropBool("RemoveWhenUnlocked", &on)) removeWhenUnlocked_ = on;
  }
  if (s && unlockSound_.HasText()) s->CacheFile(3, unlockSound_.Text());
  if (s && pickSound_.HasText()) s->CacheFile(3, pickSound_.Text());
  Prop::OnPreCreate(ocs, kind);
}

// A restored lock skips this block, so the damage already done to it is not reset to the full
// UnlockHitPts.
void Lock::OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {
  if (kind != CREATE_RESTORED) {
    SetNextUpdate(0);
    damage_.SetHitPoints(unlockHitPoints_);
    // The damage object takes the types to refuse, so the allowed set is built first and then
    // inverted. Besides the lock's own gadget type, types 7, 2 and 3 get through.
    const uint32_t allowed =
        DamageTypeToFlag(GadgetType()) | DamageTypeToFlag(7) | DamageTypeToFlag(2) | DamageTypeToFlag(3);
    damage_.SetCantDamageTypes(~allowed);
    userFlagsToAdd_ |= GadgetUserFlag(GadgetType());
    flagsToAdd_ |= FLAG_RAYHIT;
  }
  Prop::OnInitialUpdate(ocs, kind);
}

template <class V, class Rec>
void Lock::SaveFields(V& v, Rec& self) {
  v.str(self.unlockCommand_);
  v.str(self.unlockSound_);
  v.str(self.pickSound_);
  v.f32(self.soundRadius_);
  v.f32(self.unlockHitPoints_);
  v.f32(self.minUnlockHitPoints_);
  v.f32(self.maxUnlockHitPoints_);
  v.flag(self.shootable_);
  v.flag(self.unlocked_);
  v.flag(self.weldable_);
  v.flag(self.lightable_);
  v.flag(self.removeWhenUnlocked_);
}

// Its fields before the prop's.
void Lock::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  Prop::OnSave(msg, flags);
}

void Lock::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  Prop::OnLoad(msg, flags);
}

// Gadget use and shots end in the same place: HandleGadget turns a use into damage sent to the
// lock itself, and the damage branch applies it and checks for the opening. Once unlocked, damage
// goes straight to Prop.
uint32_t Lock::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) {
    ForEachTriggerCommand(ReadTriggerText(msg), [&](const TriggerCommand& c) {
      if (c.Is("GADGET") && c.Has(1)) HandleGadget(sender, c.Arg(1));
    });
  } else if (id == MID_DAMAGE && !unlocked_) {
    DamageRecord record;
    record.Read(msg);  // a whole read leaves the message for the handlers after this one
    // A lock that cannot be shot swallows other damage here, so Prop never sees it and no hit
    // points are lost.
    if (!shootable_ && record.damageType != GadgetType()) return 1;
    const uint32_t result = Prop::HandleObjectMessage(sender, id, msg);
    // Must follow the prop's handling, which is what takes the hit points off. The unlocked flag
    // keeps this branch from running a second time.
    if (damage_.IsDead()) Unlock();
    return result;
  }
  return Prop::HandleObjectMessage(sender, id, msg);
}

void Lock::HandleGadget(ObjectHandle sender, const char* ammoText) {
  IKRServer* s = g_pKRServer;
  const AmmoRecord* ammo = GadgetAmmo(ammoText);
  if (!s || !ammo) return;
  const int32_t type = ammo->eInstDamageType;
  // A weldable lock takes type 25, a lightable one 26, and one that is not weldable 24. A lock
  // both lightable and weldable therefore takes 25 or 26, but not 24.
  const bool accepted = (weldable_ && type == 25) || (lightable_ && type == 26) || (!weldable_ && type == 24);
  if (!accepted) return;
  const ObjectHandle h = GetHandle();
  DamageRecord damage;
  damage.direction = KRVector{0, 1, 0};
  damage.damageType = type;
  damage.damager = h;
  // With the default 100 hit points and 5 to 10 per use, opening takes between 10 and 20 uses if
  // the damage arrives unreduced.
  damage.amount = GetRandomFloat(minUnlockHitPoints_, maxUnlockHitPoints_);
  damage.Send(this, h, 0);
  PlayLevelSound(PositionOf(h), pickSound_.Text(), soundRadius_, 1, 0, 100, 1.0f);
  // The rest only shows an effect for welding; other gadgets are done after the damage and the
  // sound.
  if (!(weldable_ && type == 25)) return;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  const WeaponRecord* lighter = weapons ? weapons->GetWeaponByName("Lighter") : nullptr;
  const SurfaceRecord* metal = surfaces ? surfaces->GetSurfaceByName("Metal") : nullptr;
  // The effect borrows the weapon named Lighter and the surface named Metal. If either is missing
  // only the effect is lost, as the damage has already been sent.
  if (!lighter || !metal) return;
  WeaponFXRecord fx;
  fx.shooter = sender;
  fx.hitObject = h;
  fx.weaponId = static_cast<uint8_t>(lighter->nId);
  fx.ammoId = static_cast<uint8_t>(ammo->nId);
  fx.surfaceType = static_cast<uint8_t>(metal->eType);
  fx.flags = 0;
  IServerPlayer* player = IsPlayer(sender) ? PlayerOfHandle(sender) : nullptr;
  // 255 marks a sender that is no player or has no client.
  fx.clientId = player && player->client ? static_cast<uint8_t>(s->GetClientID(player->client)) : 255;
  fx.startPos = PositionOf(sender);
  const KRVector lock = PositionOf(h);
  KRVector toward = fx.startPos - lock;
  const float length = VectorMagnitude(toward);
  // Scales the direction to length 1, which puts the impact one unit from the lock towards the
  // sender: a sender 10 units away along x gives (1, 0, 0). The length test avoids dividing by
  // zero when both stand at the same point.
  if (length > 0.00001f) toward = toward * (1.0f / length);
  fx.impactPos = lock + toward;
  fx.normal = toward;
  SendWeaponFX(fx);
}

void Lock::Unlock() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle h = GetHandle();
  // Set before the command runs, so damage that the command causes cannot open the lock a second
  // time.
  unlocked_ = 1;
  s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) & ~GadgetUserFlag(GadgetType()));
  const uint32_t open = s->GetAnimIndex(h, "Open");
  // 0xFFFFFFFF means the model has no such animation; the lock then opens without one. Looping is
  // switched off first so that the animation plays once.
  if (open != 0xFFFFFFFFu) {
    s->SetModelLooping(h, 0);
    s->SetModelAnimation(h, open);
  }
  PlayLevelSound(PositionOf(h), unlockSound_.Text(), soundRadius_, 1, 0, 100, 1.0f);
  RunCommandIfValid(unlockCommand_.Text());
  // Comes last because the sound and the animation above still need the object.
  if (removeWhenUnlocked_) s->RemoveObject(h);
}

// ---- KeyPad ----

KeyPad::KeyPad() { defaultDebris_ = "Metal small"; }

KeyPad::~KeyPad() {
  // While the world is torn down the attached model is left alone, as the engine is disposing of
  // the objects then. The sound loop is stopped in either case.
  if (!drev::compat::IsWorldTearingDown()) RemoveCodeBreaker();
  if (pickSoundHandle_ && g_pKRServer) g_pKRServer->KillSoundLoop(pickSoundHandle_);
  pickSoundHandle_ = 0;
}

// Before the prop's own creation.
void KeyPad::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (ocs && HasCreationProperties(kind)) {
    disabledCommand_.ReadProp("DisabledCmd");
    pickSound_.ReadProp("PickSound");
    ReadPropReal("MinPickTime", &minPickTime_);
    ReadPropReal("MaxPickTime", &maxPickTime_);
    ReadPropReal("PickSoundRadius", &pickSoundRadius_);
    bool on = false;
    if (ReadPropBool("SpaceCodeBreaker", &on)) spaceCodeBreaker_ = on;
  }
  Prop::OnPreCreate(ocs, kind);
}

void KeyPad::OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {
  if (kind != CREATE_RESTORED) {
    SetNextUpdate(0);
    // The bit GadgetUserFlag gives for type 22, the one type the pad reacts to. StartPick clears
    // it once picking begins.
    userFlagsToAdd_ |= 0x4000u;
  }
  Prop::OnInitialUpdate(ocs, kind);
}

void KeyPad::OnUpdate() {
  Update();
  Prop::OnUpdate();
}

void KeyPad::OnLinkBroken(ObjectHandle gone) {
  // StartPick links the pad to the model, so this is told when the model goes. Forgetting the
  // handle keeps RemoveCodeBreaker from using a dead object.
  if (gone == codeBreaker_) codeBreaker_ = 0;
}

// OnSave writes the sound flag right after these fields and OnLoad reads it there, so every field
// must stay in the walk, including the one that only Update reads.
template <class V, class Rec>
void KeyPad::SaveFields(V& v, Rec& self) {
  v.f32(self.pickStart_);
  v.f32(self.pickDuration_);
  v.f32(self.spare_);
  v.obj(self.codeBreaker_);
  v.str(self.disabledCommand_);
  v.str(self.pickSound_);
  v.f32(self.minPickTime_);
  v.f32(self.maxPickTime_);
  v.f32(self.pickSoundRadius_);
  v.flag(self.spaceCodeBreaker_);
}

// The fields, then whether the pick sound plays (a restored pad starts it again), then
// the prop's.
void KeyPad::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  w.Bool(pickSoundHandle_ != 0);
  Prop::OnSave(msg, flags);
}

void KeyPad::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The byte is read whether or not a sound follows, because the prop's own data begins right
  // behind it.
  if (r.U8()) StartPickSound();
  Prop::OnLoad(msg, flags);
}

uint32_t KeyPad::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) {
    ForEachTriggerCommand(ReadTriggerText(msg), [&](const TriggerCommand& c) {
      if (!c.Is("GADGET") || !c.Has(1)) return;
      const AmmoRecord* ammo = GadgetAmmo(c.Arg(1));
      if (ammo && ammo->eInstDamageType == 22) StartPick();
    });
  }
  return Prop::HandleObjectMessage(sender, id, msg);
}

void KeyPad::StartPickSound() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // Ends the earlier loop first; overwriting its handle would leave a sound that nothing could
  // stop.
  if (pickSoundHandle_) s->KillSoundLoop(pickSoundHandle_);
  pickSoundHandle_ = PlayLevelSound(PositionOf(GetHandle()), pickSound_.Text(), pickSoundRadius_, 0, 0x14, 100, 1.0f);
}

// Attaches the code breaker model to the pad and starts the timer that Update polls. A pad that
// already carries a model ignores further requests, so using the gadget again does not restart the
// time.
void KeyPad::StartPick() {
  IKRServer* s = g_pKRServer;
  if (!s || codeBreaker_) return;
  const ObjectHandle h = GetHandle();
  s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) & ~0x4000u);
  ObjectCreateStruct ocs;
  ocs.objectType = OT_MODEL;
  ocs.flags = 0x200001;
  ocs.pos = PositionOf(h);
  std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", "Guns\\Models_HH\\Codedec_hh.abc");
  std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%s", "Guns\\Skins_HH\\Codedec_hh.dtx");
  BaseClass* model = s->CreateObject(s->GetClass("BaseClass"), &ocs);
  if (!model) return;
  const ObjectHandle m = model->GetHandle();
  const uint32_t anim = s->GetAnimIndex(m, "Animation");
  if (anim != 0xFFFFFFFFu) {
    s->SetModelLooping(m, 1);
    s->SetModelAnimation(m, anim);
  }
  const KRVector offset{};
  const KRRotation rotation{};
  void* token = nullptr;
  // If the model cannot be attached it is removed at once, so it does not stay behind in the
  // level. The handle is stored only after success, so codeBreaker_ always names an attached model
  // at this point.
  if (s->CreateAttachment(h, m, "Decipher", &offset, &rotation, &token) != KR_OK) {
    s->RemoveObject(m);
    return;
  }
  codeBreaker_ = m;
  s->CreateInterObjectLink(h, m);
  StartPickSound();
  SetNextUpdate(0.001f);
  // Picks a time between the two limits, 5 to 10 seconds by default. Duration and start are both
  // set before this call ends, so the update requested above finds them ready.
  pickDuration_ = GetRandomFloat(minPickTime_, maxPickTime_);
  pickStart_ = s->GetTime();
}

// Asks for another update until the time is up, then finishes the pick. Started at 100 with a
// duration of 7, it still waits at 106.9 and finishes at 107. A positive spare_ takes the place of
// the server clock.
void KeyPad::Update() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const float elapsed = (spare_ > 0 ? spare_ : s->GetTime()) - pickStart_;
  if (elapsed < pickDuration_) {
    SetNextUpdate(0.001f);
    return;
  }
  SetNextUpdate(0);
  if (disabled_) return;
  // Set before the command runs, so the ending happens once even if the command leads to another
  // update.
  disabled_ = 1;
  // Handed over without a check: the command manager reports an invalid one itself.
  if (CCommandMgr* commands = CCommandMgr::Instance(); commands && disabledCommand_.HasText())
    commands->ProcessCmd(disabledCommand_.Text(), -1);
  if (pickSoundHandle_) s->KillSoundLoop(pickSoundHandle_);
  pickSoundHandle_ = 0;
  // The pickup is spawned first and the attached model removed afterwards. The removal does not
  // depend on the spawn: if that fails, the model still goes.
  LeaveCodeBreaker();
  RemoveCodeBreaker();
}

// Spawns a weapon item where the model sat, at the Decipher socket of the pad. It relies on Update
// having checked the server. Each failure is logged and ends only this step, since the pad's
// command has already run.
void KeyPad::LeaveCodeBreaker() {
  IKRServer* s = g_pKRServer;
  const ObjectHandle h = GetHandle();
  const char* name = s->GetObjectName(h);
  ModelManager* models = s->GetModelManager();
  uint64_t socket = 0;
  if (!models || models->FindSocket(h, "Decipher", &socket) != KR_OK) {
    drev::compat::GameLog(1,
                          "[F1778] keypad '%s': no 'Decipher' socket on its model - the code breaker cannot be left "
                          "behind",
                          name);
    return;
  }
  KRVector pos;
  KRRotation rot;
  if (models->GetSocketTransform(h, socket, &pos, &rot) != KR_OK) {
    drev::compat::GameLog(1,
                          "[F1778] keypad '%s': the 'Decipher' socket has no world transform - the code breaker "
                          "cannot be left behind",
                          name);
    return;
  }
  const char* weaponName = spaceCodeBreaker_ ? "Space Code Breaker" : "Code Breaker";
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const WeaponRecord* weapon = weapons ? weapons->GetWeaponByName(weaponName) : nullptr;
  if (!weapon) {
    drev::compat::GameLog(1,
                          "[F1778] keypad '%s': no weapon named '%s' in the attribute table - the code breaker "
                          "cannot be left behind",
                          name, weaponName);
    return;
  }
  char spawn[128];
  // The class name comes first, then its properties. Gravity and the floor drop are off so that
  // the item stays at the socket instead of falling.
  std::snprintf(spawn, sizeof spawn, "WeaponItem Gravity 0;MoveToFloor 0;WeaponTypeId %d", weapon->nId);
  if (!SpawnObject(spawn, pos, rot)) {
    drev::compat::GameLog(1, "[F1778] keypad '%s': spawning '%s' (id %d) at (%.0f,%.0f,%.0f) produced no object",
                          name, weaponName, weapon->nId, pos.x, pos.y, pos.z);
    return;
  }
  drev::compat::GameLog(0, "[F1778] keypad '%s': left '%s' at (%.0f,%.0f,%.0f)", name, weaponName, pos.x, pos.y,
                        pos.z);
}

// Undoes StartPick: the attachment and the link go before the object they refer to. Clearing the
// handle makes a second call do nothing, which matters because both Update and the destructor call
// this.
void KeyPad::RemoveCodeBreaker() {
  IKRServer* s = g_pKRServer;
  if (!s || !codeBreaker_) return;
  void* token = nullptr;
  if (s->FindAttachment(GetHandle(), codeBreaker_, &token) == KR_OK && token) s->RemoveAttachment(token);
  s->BreakInterObjectLink(GetHandle(), codeBreaker_);
  s->RemoveObject(codeBreaker_);
  codeBreaker_ = 0;
}
