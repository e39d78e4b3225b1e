/*
 * Runs a character on the server from creation through damage and death to the body it leaves.
 * Engine messages drive it: creation reads the properties, InitialUpdate sets up size, hit points
 * and hit box, and each Update refreshes surroundings, hit box and animation. Damage is noted when
 * its message comes, but death is acted on in the next full Update, where Die picks an animation,
 * makes the body and removes the character. What clients see is built from members into one
 * creation record, so changes go into the members first and the record is then rebuilt. Saving and
 * loading share one field list, and a damaged save ends in the character's removal.
 */
#include "drev/server/characters/character.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/shared/animator.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/characters/character_queries.h"
#include "drev/server/objects/cinematic_camera.h"
#include "common_services.h"
#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/shared/name_compare.h"
#include "drev/server/object_cast.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/weapons/weapon.h"
#include "drev/server/command_mgr.h"
#include "drev/server/console_var_tracker.h"
#include "drev/server/object_messages.h"
#include "drev/server/combat/body.h"
#include "drev/shared/game_random.h"
#include "kr_math.h"
#include "drev/server/objects/spawners.h"
#include "drev/server/save_or_load.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"

// While this is 0, CCharacter::Update polls the dialogue and does nothing else, so trackers,
// volumes, hit box, animation and death all wait for it.
int32_t g_bAutoSaved = 0;

// Rows the damage aggregate reads come first, then the attachments row, then the
// character's own (a second "HitPoints": the override; the first declaration is the
// default a missing property falls back to).
BEGIN_CLASS_PROPS(CCharacter)
  DREV_DAMAGE_GROUP_PROPS
  ADD_LONGINTPROP_FLAG(Attachments, 0, 0x820)
  ADD_REALPROP_FLAG(HitPoints, -1, 0)
  ADD_REALPROP_FLAG(ArmorPoints, -1, 0)
  ADD_BOOLPROP_FLAG(MoveToFloor, true, 0)
  ADD_REALPROP_FLAG(ShowDeadBody, -1, 0)
  ADD_STRINGPROP_FLAG(SpawnItem, "", 0)
  ADD_STRINGPROP_FLAG(HeadExtension, "_head", 0)
END_CLASS_PROPS(CCharacter, &GameBase_ClassRecord, ClassFlagHidden)

namespace {

ModelManager* Models() { return g_pKRServer ? g_pKRServer->GetModelManager() : nullptr; }

// A missing server console variable is made with its default.
void RegisterVar(const char* name, float value) { RegisterServerVar(g_pKRServer, name, value); }

// Empty text gives a null handle, which SpawnItemText and HeadExtension turn back into an empty
// string. A handle made here has to go back through FreeString.
HSTRING NewString(const std::string& text) {
  return g_pKRServer && !text.empty() ? g_pKRServer->CreateString(text.c_str()) : nullptr;
}

// The handle is cleared even when there is no server, so a second call on the same member does
// nothing.
void FreeString(HSTRING& handle) {
  if (handle && g_pKRServer) g_pKRServer->FreeString(handle);
  handle = nullptr;
}

}  // namespace

CCharacter* AsCharacter(BaseClass* object) { return CastObject<CCharacter>(object); }

CCharacter* CharacterOfHandle(ObjectHandle handle) {
  return g_pKRServer && handle ? AsCharacter(g_pKRServer->HandleToObject(handle)) : nullptr;
}

// destructible_ and editable_ are members, so they live exactly as long as the character. The
// attachments are a separate object, made and added at MID_PRECREATE and taken off again by the
// destructor.
CCharacter::CCharacter() : GameBase(OT_MODEL) {
  blinkTracker_.time = 0xFFFFFFFFu;
  twitchTracker_.time = 0xFFFFFFFFu;
  AddAggregate(&destructible_);
  AddAggregate(&editable_);
}

CCharacter::~CCharacter() {
  IKRServer* s = g_pKRServer;
  if (attachments_) {
    // Off the aggregate list first, then destroyed, so that the list is not left pointing at freed
    // memory.
    RemoveAggregate(attachments_);
    CAttachments::Destroy(attachments_);
    attachments_ = nullptr;
  }
  if (dialogueSound_) KillDlgSnd();
  FreeString(headExtension_);
  FreeString(spawnItem_);
  if (s && hitBox_) s->RemoveObject(hitBox_);
  if (s && weaponFire_.object) s->BreakInterObjectLink(GetHandle(), weaponFire_.object);
  RemoveAnimTrackers();
  // A character gone from the world must not stay listed, nor own the dialogue window.
  if (activeCount_ > 0) CharacterMgrRemove(this);
  CDialogueWindow::Instance().Forget(GetHandle());
}

// ---- Messages ----

uint32_t CCharacter::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  switch (messageId) {
    case MID_PRECREATE: {
      // The attachments join the aggregates before the base handler at the end of this method gets
      // the same message.
      CreateAttachments();
      if (attachments_) AddAggregate(attachments_);
      const int kind = CreateKindOf(argument);
      if (data && HasCreationProperties(kind)) ReadProperties();
      break;
    }
    case MID_INITIALUPDATE: {
      // The base handles this message before InitialUpdate, and the case returns by itself so that
      // the call at the end does not hand it over a second time.
      const uint32_t result = GameBase::HandleEngineMessage(messageId, data, argument);
      InitialUpdate(CreateKindOf(argument));
      return result;
    }
    case MID_UPDATE: Update(); break;
    case MID_LINKBROKEN: {
      const ObjectHandle gone = HandleFromMessageData(data);
      // A linked object is going away, so its handle must not be used again. The stuck slot is
      // zeroed but stuckCount_ stays, which leaves a hole: with three objects stuck and the second
      // gone, the count is still 3 and the loops over stuck_ skip the empty slot.
      if (gone && weaponFire_.object == gone) weaponFire_.object = 0;
      IKRServer* s = g_pKRServer;
      for (StuckObject& stuck : stuck_) {
        if (!gone || stuck.object != gone) continue;
        void* token = nullptr;
        if (s && s->FindAttachment(GetHandle(), gone, &token) == KR_OK) s->RemoveAttachment(token);
        stuck.object = 0;
      }
      break;
    }
    case MID_MODELSTRINGKEY: HandleModelKey(static_cast<const ArgList*>(data)); break;
    case MID_LOADOBJECT:
    case MID_SAVEOBJECT:
      return SaveOrLoadAfterBase<GameBase>(*this, messageId, data, argument, &CCharacter::Save, &CCharacter::Load);
    case MID_ACTIVATED:
      // A count above 0 tells the destructor that this character has been put on the manager's
      // list and must be taken off.
      ++activeCount_;
      CharacterMgrAdd(this);
      break;
    default: break;
  }
  return GameBase::HandleEngineMessage(messageId, data, argument);
}

uint32_t CCharacter::HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
  if (messageId == MID_TRIGGER) {
    // Reading the whole text rewinds the message for the handlers after this one.
    HandleTriggerText(ReadTriggerText(msg));
    return GameBase::HandleObjectMessage(sender, messageId, msg);
  }
  if (messageId == MID_DAMAGE) {
    // Damage goes to the base first, the reverse of a trigger, because ProcessDamageMsg looks at
    // hit points and IsDead as they stand once the hit has been dealt with.
    const uint32_t result = GameBase::HandleObjectMessage(sender, messageId, msg);
    ProcessDamageMsg(msg);
    return result;
  }
  return GameBase::HandleObjectMessage(sender, messageId, msg);
}

// Empty text for SpawnItem or HeadExtension keeps the string already held; new text frees the old
// handle before replacing it. HitPoints and ArmorPoints are merely stored here. InitialUpdate
// applies them later, and a negative value such as the default -1 leaves the numbers to the
// model's record.
void CCharacter::ReadProperties() {
  bool flag = true;
  if (ReadPropBool("MoveToFloor", &flag)) moveToFloor_ = flag ? 1 : 0;
  ReadPropReal("ShowDeadBody", &showDeadBody_);
  std::string text;
  if (ReadPropText("SpawnItem", &text) && !text.empty()) {
    FreeString(spawnItem_);
    spawnItem_ = NewString(text);
  }
  ReadPropReal("HitPoints", &hitPointOverride_);
  ReadPropReal("ArmorPoints", &armorOverride_);
  if (ReadPropText("HeadExtension", &text) && !text.empty()) {
    FreeString(headExtension_);
    headExtension_ = NewString(text);
  }
}

// Gives an empty string, not null, when there is no handle or no server, so callers can look at
// the first character directly.
const char* CCharacter::SpawnItemText() const {
  return spawnItem_ && g_pKRServer ? g_pKRServer->GetStringData(spawnItem_) : "";
}

const char* CCharacter::HeadExtension() const {
  return headExtension_ && g_pKRServer ? g_pKRServer->GetStringData(headExtension_) : "";
}

void CCharacter::InitialUpdate(int kind) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (IsPlayer(GetHandle())) RegisterVar("VolumeDebug", 0.0f);
  RegisterVar("BodyStickAngle", 0.9f);
  RegisterVar("BodyStickDist", 150.0f);
  RegisterVar("BodyStateTimeout", 5.0f);
  // A restored character needs the console variables but nothing below: that would put hit points
  // and armour back to their starting values over the saved ones.
  if (kind == CREATE_RESTORED) return;
  const ObjectHandle self = GetHandle();
  CreateHitBox();
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (models && models->GetModelEnvironmentMap(modelId_)) objectFlags_ |= 0x20;
  s->SetObjectFlags(self, objectFlags_);
  destructible_.SetObject(self);
  destructible_.SetMass(models ? models->GetModelMass(modelId_) : 0.0f);
  // An override of 0 counts, since just negative values mean "not set". With HitPoints 150 both
  // the maximum and the current value become 150, whereas the model's record can give two
  // different numbers.
  if (hitPointOverride_ >= 0.0f) {
    destructible_.SetMaxHitPoints(hitPointOverride_);
    destructible_.SetHitPoints(hitPointOverride_);
  } else if (models) {
    destructible_.SetMaxHitPoints(models->GetModelMaxHitPoints(modelId_));
    destructible_.SetHitPoints(models->GetModelHitPoints(modelId_));
  }
  if (armorOverride_ >= 0.0f) {
    destructible_.SetMaxArmor(armorOverride_);
    destructible_.SetArmor(armorOverride_);
  } else if (models) {
    destructible_.SetMaxArmor(models->GetModelMaxArmor(modelId_));
    destructible_.SetArmor(models->GetModelArmor(modelId_));
  }
  s->SetObjectUserFlags(self, s->GetObjectUserFlags(self) | 0x1022);
  KRVector dims;
  s->GetModelAnimDims(self, &dims, s->GetModelAnimation(self));
  // The size comes from the current animation and is forced, and it has to be in place before
  // MoveObjectToFloor puts the character down.
  SetDims(&dims, true);
  if (moveToFloor_) MoveObjectToFloor(self);
  // Comes after CreateHitBox because it sets the alignment flag on the hit box as well. It also
  // hands out the tracker ids that InitAnimTrackers copies on the first full update.
  CreateCharacterFX(false);
}

// The order matters at both ends: the trackers must exist before a twitch is checked, and
// UpdateAnimation comes last because it may call Die, which removes this character. A refused
// restore does nothing here while it waits for its removal.
void CCharacter::Update() {
  IKRServer* s = g_pKRServer;
  if (!s || restoreRefused_) return;
  if (!g_bAutoSaved) {
    PollDialogue();
    return;
  }
  if (!trackersReady_) InitAnimTrackers();
  ModelManager* models = Models();
  if (twitchPlaying_ && models) {
    uint32_t stopped = 0;
    // Bit 0 of the status says that the twitch animation has ended. The null weight set takes its
    // influence away, and clearing twitchPlaying_ lets PlayHitTwitch start the next one.
    if (models->IsStopped(&twitchTracker_, &stopped) == KR_OK && (stopped & 1)) {
      models->SetWeightSet(&twitchTracker_, static_cast<uint32_t>(nullWeightSet_));
      twitchPlaying_ = 0;
    }
  }
  if (AIVolumesBuilt()) {
    KRVector pos, dims;
    s->GetObjectPos(GetHandle(), &pos);
    s->GetObjectDims(GetHandle(), &dims);
    const int32_t volume = FindContainingAIVolume(pos, 2.0f * dims.y, currentVolume_);
    // A miss keeps the last volume found, so between volumes currentVolume_ names the one the
    // character was in before. GetBodyState therefore still has a place to judge by.
    if (volume >= 0) {
      currentVolume_ = volume;
      lastVolumePos_ = pos;
    }
    if (IsPlayer(GetHandle())) {
      HCONSOLEVAR debug = s->GetConsoleVar("VolumeDebug");
      if (debug && s->GetVarValueFloat(debug) == 1.0f) {
        if (volume >= 0) {
          s->PrintToConsole("Player in volume \"%s\"", AIVolumeName(volume));
        } else {
          s->PrintToConsole("Player not in volume");
        }
      }
    }
  }
  UpdateFootprints();
  UpdateSounds();
  // The old values are kept before new ones are worked out, which lets other code compare this
  // update with the last. inLiquid_ and onLadder_ drop to 0 here, so whoever sets them must do so
  // again between updates.
  lastContainerCode_ = containerCode_;
  wasInLiquid_ = inLiquid_;
  inLiquid_ = 0;
  onLadder_ = 0;
  KRVector pos;
  s->GetObjectPos(GetHandle(), &pos);
  const KRVector head = GetHeadOffset();
  const KRVector at{pos.x + head.x, pos.y + head.y, pos.z + head.z};
  ObjectHandle container = 0;
  containerCode_ = 0;
  // The container is looked up at the head, not at the object's position: water that stays below
  // the head leaves containerCode_ at 0.
  if (s->FindContainersAtPoint(&at, &container, 1) > 0) {
    uint16_t code = 0;
    static_cast<IKRCSBase*>(s)->GetContainerCode(container, &code);
    containerCode_ = code;
  }
  UpdateHitBox();
  UpdateAnimation();
}

// The enabled flags decide what is removed, so they must still be as they were when
// InitAnimTrackers added the trackers. Both state flags are cleared, after which the trackers can
// be added afresh.
void CCharacter::RemoveAnimTrackers() {
  if (trackersAdded_) {
    if (ModelManager* models = Models()) {
      if (twitchEnabled_) models->RemoveTracker(&twitchTracker_);
      if (blinkEnabled_) models->RemoveTracker(&blinkTracker_);
    }
    trackersAdded_ = false;
  }
  twitchPlaying_ = 0;
  trackersReady_ = 0;
}

// Reached from Update and from Load. trackersAdded_ stops a tracker from being added twice, while
// trackersReady_ becomes 1 even if nothing could be added, so that Update does not try again each
// frame.
void CCharacter::InitAnimTrackers() {
  IKRServer* s = g_pKRServer;
  ModelManager* models = Models();
  if (animator_ && !animator_->IsInitialised()) animator_->Init(s, GetHandle());
  if (models && s && !trackersAdded_) {
    const ObjectHandle self = GetHandle();
    if (twitchEnabled_ && models->AddTracker(self, &twitchTracker_) == KR_OK) {
      // The id is the one CreateCharacterFX put in the creation record; PlayHitTwitch later names
      // the tracker to the clients by it.
      twitchTracker_.id = static_cast<uint8_t>(twitchTrackerId_);
      uint64_t set = 0;
      if (models->FindWeightSet(self, "Null", &set) == KR_OK) {
        nullWeightSet_ = static_cast<int32_t>(set);
      } else {
        s->PrintToConsole("Critical error, no Null weightset on Character!");
      }
      if (models->FindWeightSet(self, "Blink", &set) == KR_OK) {
        blinkWeightSet_ = static_cast<int32_t>(set);
      } else {
        s->PrintToConsole("Critical error, no Blink weightset on Character!");
        // The null weight set stands in for a missing one, so the code that switches weights needs
        // no extra test for a model that lacks it.
        blinkWeightSet_ = nullWeightSet_;
      }
      if (models->FindWeightSet(self, "Twitch", &set) == KR_OK) {
        twitchWeightSet_ = static_cast<int32_t>(set);
        models->SetWeightSet(&twitchTracker_, static_cast<uint32_t>(twitchWeightSet_));
      } else {
        s->PrintToConsole("Critical error, no Twitch weightset on Character!");
        twitchWeightSet_ = nullWeightSet_;
      }
      const uint32_t base = s->GetAnimIndex(self, "Base");
      if (base != 0xFFFFFFFFu) models->SetCurAnim(&twitchTracker_, base);
      // The twitch must not loop, because Update waits for it to stop before another may start.
      // The blink below loops for as long as its tracker exists.
      models->SetLooping(&twitchTracker_, 0);
    }
    if (blinkEnabled_ && models->AddTracker(self, &blinkTracker_) == KR_OK) {
      blinkTracker_.id = static_cast<uint8_t>(blinkTrackerId_);
      const uint32_t blink = s->GetAnimIndex(self, "Blink");
      if (blink != 0xFFFFFFFFu) models->SetCurAnim(&blinkTracker_, blink);
      models->SetLooping(&blinkTracker_, 1);
      models->SetWeightSet(&blinkTracker_, static_cast<uint32_t>(blinkWeightSet_));
    }
    trackersAdded_ = true;
  }
  trackersReady_ = 1;
}

// The blink tracker keeps running either way; switching off merely gives it the null weight set.
// Without an added tracker nothing happens.
void CCharacter::EnableBlink(bool on) {
  ModelManager* models = Models();
  if (!models || !blinkEnabled_ || !trackersAdded_) return;
  models->SetWeightSet(&blinkTracker_, static_cast<uint32_t>(on ? blinkWeightSet_ : nullWeightSet_));
}

// ---- Shape, hit box and animation ----

bool CCharacter::SetDims(const KRVector* dims, bool force) {
  IKRServer* s = g_pKRServer;
  if (!dims || !s) return false;
  const ObjectHandle self = GetHandle();
  KRVector old;
  s->GetObjectDims(self, &old);
  if (std::fabs(dims->x - old.x) < 0.5f && std::fabs(dims->y - old.y) < 0.5f && std::fabs(dims->z - old.z) < 0.5f) {
    return true;
  }
  bool taken = true;
  if (s->SetObjectDims2(self, dims) == KR_ERROR) {
    if (!force) return false;
    s->SetObjectDims2(self, dims);
    taken = false;
  }
  if (dims->y < old.y) {
    // The feet stay where they were.
    KRVector pos;
    s->GetObjectPos(self, &pos);
    // dims.y is measured from the centre, so a lower body needs a lower centre. From 50 to 30 the
    // position drops by 19.99, and the underside ends 0.01 above where it was.
    pos.y -= (old.y - dims->y) - 0.01f;
    s->MoveObject(self, &pos);
  }
  if (hitBox_) {
    // The hit box is 1.2 times the character's size on each axis. UpdateHitBox uses the same
    // factor, so the two must be changed together or the box would switch size on the next update.
    const KRVector box{dims->x * 1.2f, dims->y * 1.2f, dims->z * 1.2f};
    s->SetObjectDims(hitBox_, &box);
  }
  return taken;
}

// An offset from the object's position, straight up the y axis whatever the rotation, and not a
// point in the world; Update adds the position itself. A dims.y of 40 gives an offset of 30.
KRVector CCharacter::GetHeadOffset() {
  KRVector dims;
  if (g_pKRServer) g_pKRServer->GetObjectDims(GetHandle(), &dims);
  return KRVector{0, 0.75f * dims.y, 0};
}

// Death is noticed here rather than when the damage message comes, so a hit that kills takes
// effect at the end of the next full update. A dead character's animator is no longer run.
void CCharacter::UpdateAnimation() {
  if (destructible_.IsDead()) {
    Die();
  } else if (animator_) {
    animator_->Update();
  }
}

// Does nothing when a hit box exists already. If the class is not registered or creation fails,
// hitBox_ stays 0, which its users test for.
void CCharacter::CreateHitBox() {
  IKRServer* s = g_pKRServer;
  if (!s || hitBox_) return;
  const ServerClassRecord* cls = s->GetClass("CCharacterHitBox");
  if (!cls) return;
  ObjectCreateStruct ocs;
  s->GetObjectPos(GetHandle(), &ocs.pos);
  s->GetObjectRotation(GetHandle(), &ocs.rotation);
  ocs.scale = KRVector{1, 1, 1};
  BaseClass* box = s->CreateObject(cls, &ocs);
  if (!box) return;
  hitBox_ = box->GetHandle();
  if (auto* hitBox = dynamic_cast<ICharacterHitBox*>(box)) hitBox->Init(this);
}

// The size is compared first with a tolerance of 0.01, so that the server is not told to resize
// the box each frame for nothing. With hitBoxFollowsDims_ off the box keeps its size, but its own
// Update still runs.
void CCharacter::UpdateHitBox() {
  IKRServer* s = g_pKRServer;
  if (!s || !hitBox_) return;
  if (hitBoxFollowsDims_) {
    KRVector dims, box;
    s->GetObjectDims(GetHandle(), &dims);
    s->GetObjectDims(hitBox_, &box);
    const KRVector want{dims.x * 1.2f, dims.y * 1.2f, dims.z * 1.2f};
    if (std::fabs(want.x - box.x) > 0.01f || std::fabs(want.y - box.y) > 0.01f || std::fabs(want.z - box.z) > 0.01f) {
      s->SetObjectDims(hitBox_, &want);
    }
  }
  if (auto* hitBox = CastObject<ICharacterHitBox>(s->HandleToObject(hitBox_))) hitBox->Update();
}

// Falls back to the character's own position when there is no weapon, its model is not attached to
// this character, or the model has no "Flash" socket. Without a server the result is a default
// vector.
KRVector CCharacter::GetWeaponFirePosition(CWeapon* weapon) {
  IKRServer* s = g_pKRServer;
  KRVector pos;
  if (!s) return pos;
  s->GetObjectPos(GetHandle(), &pos);
  const ObjectHandle model = weapon ? weapon->GetModelObject() : 0;
  ModelManager* models = Models();
  void* token = nullptr;
  uint64_t flash = 0;
  if (!model || !models || s->FindAttachment(GetHandle(), model, &token) != KR_OK ||
      models->FindSocket(model, "Flash", &flash) != KR_OK) {
    return pos;
  }
  // The muzzle: the "Flash" socket of the hand-held model where it is now.
  KRVector at;
  KRRotation rot;
  if (models->GetSocketTransform(model, flash, &at, &rot) == KR_OK) return at;
  return pos;
}

// ---- Model attributes ----

float CCharacter::GetNodeDamageFactor(int32_t node) {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (skeletonId_ == 255 || !models) return 0.0f;
  const SkeletonNodeRecord* n = models->GetSkeletonNode(skeletonId_, node);
  return n ? n->fDamageFactor : 0.0f;
}

std::string CCharacter::GetHeadSkinFilename() {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  return models ? models->GetHeadSkinFile(modelId_, style_, HeadExtension()) : std::string();
}

// ---- Character effect ----

void CCharacter::SetAlignmentUserFlag(ObjectHandle handle, int32_t alignment) {
  IKRServer* s = g_pKRServer;
  if (!s || !handle) return;
  const uint32_t flags = s->GetObjectUserFlags(handle);
  s->SetObjectUserFlags(handle, alignment == ALIGN_BAD ? (flags & ~0x10u) : (flags | 0x10u));
}

// Rebuilds the creation record from the members, keeps it in createStruct_ for Save and makes it
// the object's special effect message. Callers change effectFlags_ or the alignment first and then
// call this, or the record would still hold the old state. With resend the same record also goes
// out as an effect message of its own.
void CCharacter::CreateCharacterFX(bool resend) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  CHARCREATESTRUCT cs;
  cs.modelId = static_cast<uint8_t>(modelId_);
  cs.style = static_cast<uint8_t>(style_);
  cs.effectFlags = effectFlags_;
  cs.stealth = destructible_.GetStealthModifier();
  cs.alignment = static_cast<uint8_t>(GetAlignmentValue());
  cs.trackerIdCounter = 0;
  cs.subclassByte0 = 0;
  cs.subclassByte1 = 0;
  cs.subclassByte2 = 255;
  SetAlignmentUserFlag(GetHandle(), GetAlignmentValue());
  SetAlignmentUserFlag(hitBox_, GetAlignmentValue());
  // A subclass may fill its bytes and count trackers of its own here, before the twitch and blink
  // ids are given out. If it leaves the counter at 1, the twitch tracker gets 2 and the blink
  // tracker 3; left at 0, they get 1 and 2. A disabled tracker takes no number.
  PreCreateCharacterFX(cs);
  if (twitchEnabled_) twitchTrackerId_ = ++cs.trackerIdCounter;
  if (blinkEnabled_) blinkTrackerId_ = ++cs.trackerIdCounter;
  createStruct_ = cs;

  GameMessageWriter w;
  w.U8(SFX_CHARACTER);
  WriteCharacterFX(w, cs);
  IKRMessage* msg = s->StartSpecialEffectMessage(this);
  w.WriteTo(msg);
  s->EndMessage(msg);

  if (resend) {
    CharacterFXMessage m;
    m.object = GetHandle();
    m.subId = CFX_CREATE_STRUCT;
    m.createStruct = cs;
    SendCharacterFXMessage(m);
  }
}

void CCharacter::SendCharacterFXMessage(const CharacterFXMessage& m) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  GameMessageWriter w;
  WriteCharacterFXMessage(w, m);
  IKRMessage* msg = s->StartMessage(nullptr, MID_EFFECT_MESSAGE);
  w.WriteTo(msg);
  s->EndMessage2(msg, 2);
}

namespace {
CharacterFXMessage Sub(ObjectHandle object, uint8_t subId) {
  CharacterFXMessage m;
  m.object = object;
  m.subId = subId;
  return m;
}
}  // namespace

// The pattern of the effect methods below: a message announces the change at once, effectFlags_
// remembers it, and CreateCharacterFX(false) brings the creation record into line, so that a save
// holds it too.
void CCharacter::AttachCigarette(bool smoking) {
  SendCharacterFXMessage(Sub(GetHandle(), CFX_CIGARETTE_ON));
  if (smoking) {
    effectFlags_ |= CHARFX_CIGARETTE | CHARFX_SMOKE;
    SendCharacterFXMessage(Sub(GetHandle(), CFX_SMOKE_ON));
  } else {
    effectFlags_ = static_cast<uint8_t>((effectFlags_ | CHARFX_CIGARETTE) & ~CHARFX_SMOKE);
  }
  CreateCharacterFX(false);
}

void CCharacter::RemoveCigarette() {
  SendCharacterFXMessage(Sub(GetHandle(), CFX_CIGARETTE_OFF));
  SendCharacterFXMessage(Sub(GetHandle(), CFX_SMOKE_OFF));
  effectFlags_ = static_cast<uint8_t>(effectFlags_ & ~(CHARFX_CIGARETTE | CHARFX_SMOKE));
  CreateCharacterFX(false);
}

void CCharacter::StartHeatFX() {
  effectFlags_ |= CHARFX_HEAT;
  SendCharacterFXMessage(Sub(GetHandle(), CFX_HEAT_ON));
  CreateCharacterFX(false);
}

void CCharacter::StopHeatFX() {
  effectFlags_ = static_cast<uint8_t>(effectFlags_ & ~CHARFX_HEAT);
  SendCharacterFXMessage(Sub(GetHandle(), CFX_HEAT_OFF));
  CreateCharacterFX(false);
}

void CCharacter::StartSleepFX() {
  effectFlags_ |= CHARFX_ASLEEP;
  SendCharacterFXMessage(Sub(GetHandle(), CFX_SLEEP_ON));
  CreateCharacterFX(false);
}

void CCharacter::StopSleepFX() {
  effectFlags_ = static_cast<uint8_t>(effectFlags_ & ~CHARFX_ASLEEP);
  SendCharacterFXMessage(Sub(GetHandle(), CFX_SLEEP_OFF));
  CreateCharacterFX(false);
}

void CCharacter::EnableFXFlag1() {
  effectFlags_ |= CHARFX_FLAG1;
  SendCharacterFXMessage(Sub(GetHandle(), CFX_FLAG1_ON));
  CreateCharacterFX(false);
}

void CCharacter::SendMeter(uint8_t value) {
  // The values 254 and 255 switch the meter flag on and off; the rest go out as plain quantities
  // and leave it alone. The creation record is not rebuilt here, so it picks the flag up at the
  // next CreateCharacterFX.
  if (value == 254) effectFlags_ |= CHARFX_METER;
  if (value == 255) effectFlags_ = static_cast<uint8_t>(effectFlags_ & ~CHARFX_METER);
  CharacterFXMessage m = Sub(GetHandle(), CFX_BOSS_QUANTITY);
  m.value = value;
  SendCharacterFXMessage(m);
}

// Reads the modifier at the moment of the call, so it has to be called after destructible_ has
// been changed.
void CCharacter::SendStealth() {
  CharacterFXMessage m = Sub(GetHandle(), CFX_STEALTH);
  m.stealth = destructible_.GetStealthModifier();
  SendCharacterFXMessage(m);
  CreateCharacterFX(false);
}

// ---- Records and the per-level reset ----

void CCharacter::SetWeaponFireInfo(const WeaponFireRecord& record) {
  IKRServer* s = g_pKRServer;
  if (s && weaponFire_.object && weaponFire_.object != record.object) {
    s->BreakInterObjectLink(GetHandle(), weaponFire_.object);
  }
  if (s && record.object && record.object != weaponFire_.object) s->CreateInterObjectLink(GetHandle(), record.object);
  weaponFire_ = record;
}

void CCharacter::ClearWeaponFireRecord() {
  if (weaponFire_.object && g_pKRServer) g_pKRServer->BreakInterObjectLink(GetHandle(), weaponFire_.object);
  weaponFire_ = WeaponFireRecord{};
  weaponFire_.weaponId = 255;
}

// Clears what belongs to the level being left: times, sounds, footprints, and the volume index,
// which would point into another level's list. The weapon record goes through
// ClearWeaponFireRecord because its link must be broken as well.
void CCharacter::ResetForNextLevel() {
  lastDamageTime_ = kNeverTime;
  damageWeight_ = 0;
  ClearWeaponFireRecord();
  footstep_ = FootstepSoundInfo{};
  disturbance_ = DisturbanceInfo{};
  currentVolume_ = -1;
  lastVolumePos_ = KRVector{};
  footprints_.clear();
}

// Destroys nothing: it detaches the attachments and hands them to the caller, who then owns them.
// With attachments_ null the destructor leaves them alone. The result is null when there were
// none.
CAttachments* CCharacter::DestroyAttachments() {
  CAttachments* given = attachments_;
  if (given) {
    given->ReleaseAttachedCharacters();
    RemoveAggregate(given);
  }
  attachments_ = nullptr;
  return given;
}


// ---- Parts provided later ----

void CCharacter::UpdateFootprints() {
  if (footprints_.empty()) return;
  const float t = g_pKRServer ? g_pKRServer->GetFrameTime() : 0.0f;
  for (Footprint& f : footprints_) f.lifetime -= t;
  std::erase_if(footprints_, [](const Footprint& f) { return f.lifetime < 0.0f; });
}

// ---- Save and load ----

void CCharacter::RefuseRestore(const char* reason) {
  drev::compat::GameLog(2, "[character] '%s': %s: restore refused",
                        g_pKRServer ? g_pKRServer->GetObjectName(GetHandle()) : "", reason);
  restoreRefused_ = true;
  if (g_pKRServer) g_pKRServer->RemoveObject(GetHandle());
}

// Serves saving and loading alike, with V as the writer or the reader. The order and width of the
// fields are thus the saved format, and a field added, dropped or moved here makes older saves
// unreadable.
template <class V, class F>
void CCharacter::FireFields(V& v, F& fire) {
  v.obj(fire.object);
  v.vec(fire.firePos);
  v.vec(fire.impactPos);
  v.u8(fire.weaponId);
  v.u8(fire.ammoId);
  v.f32(fire.time);
  v.u8(fire.silenced);
  v.u8(fire.impactSurface);
}

// One list for both directions, like FireFields. It returns false just when reading, for a
// stuck-object count out of range, and the fields after the count are then left unread.
template <class V, class Rec>
bool CCharacter::SaveFields(V& v, Rec& self) {
  v.f32(self.footstep_.time);
  v.f32(self.footstep_.volume);
  v.u32(self.footstep_.surface);
  v.obj(self.hitBox_);
  v.f32(self.showDeadBody_);
  // A braced list like this needs pointers of one type, so a member of another type cannot simply
  // be added to it and needs a line or list of its own.
  for (auto* f : {&self.moveToFloor_, &self.subclassFlag_, &self.dead_, &self.reservedFlagA_, &self.reservedFlagB_,
                  &self.reservedFlagC_, &self.reservedFlagD_, &self.footstepSurface_, &self.onGround_,
                  &self.spectator_, &self.containerCode_, &self.lastContainerCode_, &self.inLiquid_,
                  &self.wasInLiquid_, &self.onLadder_})
    v.u8(*f);
  v.vec(self.reservedVector_);
  v.f32(self.reservedValue_);
  for (auto* f : {&self.reservedInt_, &self.lastHitNode_, &self.reservedFlagE_, &self.modelId_, &self.skeletonId_,
                  &self.style_})
    v.u8(*f);
  v.handle(self.spawnItem_);
  for (auto* f : {&self.hitPointOverride_, &self.armorOverride_, &self.soundRadius_, &self.acceleration_,
                  &self.ladderSpeed_, &self.swimSpeed_, &self.runSpeed_, &self.walkSpeed_, &self.rollSpeed_,
                  &self.jumpSpeed_})
    v.f32(*f);
  for (auto* f : {&self.hitNodeDetection_, &self.scriptedDialogueAllowed_, &self.reservedFlagF_, &self.alignment_,
                  &self.crosshairAlignment_})
    v.u8(*f);
  v.u32(self.objectFlags_);
  v.f32(self.lastDamageTime_);
  v.f32(self.damageWeight_);
  v.vec(self.lastVolumePos_);
  v.u8(self.effectFlags_);
  v.u8(self.twitchPlaying_);
  v.handle(self.headExtension_);
  v.i32(self.stuckCount_);
  // A count beyond the 16 entries (or below 0) would write past them.
  if (V::kReads && (self.stuckCount_ < 0 || self.stuckCount_ > kMaxStuckObjects)) return false;
  // Empty slots inside the count are written as well, so the entries keep their places when they
  // are read back.
  for (int i = 0; i < self.stuckCount_ && i < kMaxStuckObjects; ++i) {
    v.obj(self.stuck_[i].object);
    v.i32(self.stuck_[i].node);
    v.rot(self.stuck_[i].rotation);
  }
  v.i32(self.twitchTrackerId_);
  v.i32(self.blinkTrackerId_);
  v.u8(self.pinned_);
  v.floatCount(self.activeCount_);
  return true;
}

// The creation record, the last weapon fire and the character's fields.
void CCharacter::Save(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  GameMessageWriter cs;
  WriteCharacterFX(cs, createStruct_);
  cs.WriteTo(msg);
  LevelSaveWriter w(msg);
  FireFields(w, weaponFire_);
  SaveFields(w, *this);
}

void CCharacter::Load(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  // The attachments have their own saved data and have dealt with it by now. If they refused it,
  // there is no point in reading on.
  if (attachments_ && attachments_->LoadRefused()) {
    RefuseRestore("its saved attachments are damaged");
    return;
  }
  {
    GameMessageReader cs(msg, 12);
    ReadCharacterFX(cs, &createStruct_);
  }
  LevelSaveReader r(msg);
  WeaponFireRecord fire;
  FireFields(r, fire);
  weaponFire_ = WeaponFireRecord{};
  // The record is read into a local and handed over through SetWeaponFireInfo, because the link to
  // the weapon's object has to be made anew. Blanking the member first makes that method see no
  // earlier object.
  SetWeaponFireInfo(fire);
  // SaveFields fills just as many slots as the saved count says, so the others must be emptied
  // beforehand.
  for (StuckObject& e : stuck_) e = StuckObject{};
  if (!SaveFields(r, *this)) {
    char reason[80];
    // The text is made before the count is set to 0, as it quotes the bad number. The count must
    // then be 0 so that a later loop over stuck_ does not rely on it.
    std::snprintf(reason, sizeof reason, "saved stuck-object count %d is outside 0..%d", stuckCount_, kMaxStuckObjects);
    stuckCount_ = 0;
    RefuseRestore(reason);
    return;
  }
  // Asked once after all the reads: a short record has by then left some members with meaningless
  // values, and the character is removed as a whole instead of being patched up.
  if (r.PastEnd()) {
    RefuseRestore("its saved record is cut short");
    return;
  }
  // The volume index is not saved; -1 makes the next full update look for the volume afresh.
  currentVolume_ = -1;
  SetAlignmentUserFlag(GetHandle(), GetAlignmentValue());
  SetAlignmentUserFlag(hitBox_, GetAlignmentValue());
  char file[128] = {};
  char skin[128] = {};
  s->GetObjectFilenames(GetHandle(), file, sizeof file, skin, sizeof skin);
  const CModelButeMgr* models = CModelButeMgr::Instance();
  CommonServices* services = s->GetCommonServices();
  // An object that came back without a model file gets its names worked out again from model id
  // and style, with the head skin in slot 1. A model id of 255 has nothing to look up. The %.127s
  // cuts each name to 127 characters.
  if (!file[0] && modelId_ != 255 && models && services) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%.127s", models->GetModelFile(modelId_, style_).c_str());
    std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%.127s", models->GetSkinFile(modelId_, style_).c_str());
    std::snprintf(ocs.skinNames[1], sizeof ocs.skinNames[1], "%.127s", GetHeadSkinFilename().c_str());
    services->SetObjectFilenames(GetHandle(), &ocs);
  }
  // Has to follow the reading of the fields, because it copies the restored tracker ids into the
  // trackers.
  InitAnimTrackers();
}

// ---- Death, bodies and stuck objects ----

namespace {

constexpr uint32_t kNoAnim = 0xFFFFFFFFu;

// Turns the engine's "no such animation" value into -1, so callers can test for a negative index.
// A null or empty name gives -1 without asking the server.
int32_t AnimIndex(ObjectHandle object, const char* name) {
  if (!g_pKRServer || !name || !name[0]) return -1;
  const uint32_t a = g_pKRServer->GetAnimIndex(object, name);
  return a == kNoAnim ? -1 : static_cast<int32_t>(a);
}

KRVector ForwardOf(ObjectHandle h) {
  KRRotation rot;
  if (g_pKRServer) g_pKRServer->GetObjectRotation(h, &rot);
  KRVector up, right, forward;
  RotationToAxes(rot, up, right, forward);
  return forward;
}

// Filter for the ray of CanBodyStick: objects, the character itself among them, are passed over,
// and just the main world can stop it.
int MainWorldOnly(ObjectHandle object, void*) { return IsMainWorld(object) ? 1 : 0; }

}  // namespace

// Works once per life: PrepareDeath sets dead_, and a second call returns at once. SpawnBody must
// stay last, since it removes the character whose position, skins and damage data the steps before
// it use.
void CCharacter::Die() {
  IKRServer* s = g_pKRServer;
  if (dead_ || !s) return;
  PrepareDeath();
  const KRVector dir = destructible_.DeathDirection();
  const bool front = IsHitFromFront(dir);
  subclassFlag_ = 0;
  int32_t anim = -1;
  // Damage type 7 that takes more than half of the maximum gets an animation of its own: with a
  // maximum of 100, a hit of 60 does and one of 50 does not. A model without "DBnF" gives -1 and
  // falls through to the usual choice.
  if (destructible_.GetDeathType() == 7 && destructible_.DeathDamage() > 0.5f * destructible_.GetMaxHitPoints()) {
    anim = AnimIndex(GetHandle(), "DBnF");
  }
  if (anim < 0) anim = GetDeathAnimation(front);
  if (anim >= 0) {
    s->SetModelLooping(GetHandle(), 0);
    s->SetModelAnimation(GetHandle(), static_cast<uint32_t>(anim));
  }
  s->SetObjectFlags(GetHandle(), s->GetObjectFlags(GetHandle()) & ~0x2000u);
  SpawnBody(true);
}

// The sign of the dot product decides. Facing (0,0,1), a shot travelling (0,0,-1) gives -1 and
// counts as front. One exactly from the side, or a zero direction, gives 0 and counts as back.
bool CCharacter::IsHitFromFront(const KRVector& direction) const {
  const KRVector f = ForwardOf(GetHandle());
  // A shot travelling against the forward axis came from the front.
  return f.x * direction.x + f.y * direction.y + f.z * direction.z < 0.0f;
}

// dead_ is set before anything else, so a repeated call plays no second sound and drops no second
// item.
void CCharacter::PrepareDeath() {
  if (dead_) return;
  dead_ = 1;
  PlayDeathSound();
  const char* item = SpawnItemText();
  if (item && item[0] && g_pKRServer) {
    char text[600];
    // The item's own spawn text is extended with a property that switches its gravity on. Text
    // beyond 599 characters is cut.
    std::snprintf(text, sizeof text, "%s Gravity 1", item);
    KRVector pos;
    g_pKRServer->GetObjectPos(GetHandle(), &pos);
    SpawnItem(text, pos, KRRotation{});
  }
}

// Tries the animation of the node last hit, then the skeleton's default for that side. A node of
// 255 means no node was hit. The result is -1 when the model has neither, and Die then leaves the
// current animation alone.
int32_t CCharacter::GetDeathAnimation(bool front) {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!models) return -1;
  if (lastHitNode_ != 255) {
    const char* name = front ? models->GetSkeletonNodeFrontDeathAni(skeletonId_, lastHitNode_)
                             : models->GetSkeletonNodeBackDeathAni(skeletonId_, lastHitNode_);
    const int32_t a = AnimIndex(GetHandle(), name);
    if (a >= 0) return a;
  }
  return AnimIndex(GetHandle(), front ? models->GetSkeletonDefaultFrontDeathAni(skeletonId_)
                                      : models->GetSkeletonDefaultBackDeathAni(skeletonId_));
}

// Throws the new item up with a random push: 200 to 400 on y against 0 to 100 on x and z. Null
// text or a failed spawn leaves nothing to push, and the method returns quietly.
void CCharacter::SpawnItem(const char* createString, const KRVector& position, const KRRotation& rotation) {
  IKRServer* s = g_pKRServer;
  BaseClass* item = s && createString ? SpawnObject(createString, position, rotation) : nullptr;
  if (!item) return;
  const KRVector accel{GetRandomFloat(0, 300), GetRandomFloat(100, 200), GetRandomFloat(0, 300)};
  s->SetAcceleration(item->GetHandle(), &accel);
  const KRVector vel{GetRandomFloat(0, 100), GetRandomFloat(200, 400), GetRandomFloat(0, 100)};
  s->SetVelocity(item->GetHandle(), &vel);
}

// A showDeadBody_ of 0 means no body at all; other values, the default -1 included, make one and
// are passed on as its lifetime. After a call with removeCharacter the caller should not go on
// using the character.
void CCharacter::SpawnBody(bool removeCharacter) {
  if (showDeadBody_ != 0) CreateBody();
  if (removeCharacter) Remove();
}

// The body takes the character's current model and skin names, while the head skin is worked out
// again from the model's attributes. It is named after the character: "guard1" leaves
// "guard1_body". The result is null when the class is missing or creation fails.
BaseClass* CCharacter::CreateBody() {
  IKRServer* s = g_pKRServer;
  const ServerClassRecord* cls = s ? s->GetClass("Body") : nullptr;
  if (!cls) return nullptr;
  ObjectCreateStruct ocs;
  s->GetObjectPos(GetHandle(), &ocs.pos);
  ocs.pos.y += 0.1f;
  s->GetObjectRotation(GetHandle(), &ocs.rotation);
  ocs.scale = KRVector{1, 1, 1};
  char file[128] = {}, skin[128] = {};
  s->GetObjectFilenames(GetHandle(), file, sizeof file, skin, sizeof skin);
  std::snprintf(ocs.fileName, sizeof ocs.fileName, "%.127s", file);
  std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%.127s", skin);
  std::snprintf(ocs.skinNames[1], sizeof ocs.skinNames[1], "%.127s", GetHeadSkinFilename().c_str());
  std::snprintf(ocs.name, sizeof ocs.name, "%.100s_body", s->GetObjectName(GetHandle()));
  BaseClass* body = s->CreateObject(cls, &ocs);
  if (body) SetupBody(body);
  return body;
}

void CCharacter::SetupBody(BaseClass* body) {
  auto* b = dynamic_cast<Body*>(body);
  if (!b) return;
  BodySetupInfo info;
  info.character = this;
  info.kind = GetBodyState();
  info.lifetime = showDeadBody_;
  b->Setup(info);
}

// The first match wins: being pinned comes before the damage type, and the damage type before the
// place. A type 7 death on stairs is thus BODY_EXPLODE, and stairs, ledge and water matter just
// for damage types that the switch does not name.
int32_t CCharacter::GetBodyState() {
  if (pinned_) return BODY_ARROW;
  switch (destructible_.GetLastDamageType()) {
    case 7: return BODY_EXPLODE;
    case 3: return BODY_ACID;
    case 6:
    case 8: return BODY_LASER;
    case 5: return BODY_CRUSH;
    case 9: return BODY_POISON;
    default: break;
  }
  if (!AIVolumesBuilt() || currentVolume_ < 0) return BODY_NORMAL;
  KRVector dir;
  if (AIVolumeStairs(currentVolume_, &dir)) return BODY_STAIRS;
  if (AIVolumeLedge(currentVolume_, &dir)) return BODY_LEDGE;
  if (containerCode_ == 1 || containerCode_ == 2 || containerCode_ == 4) return BODY_UNDERWATER;
  return BODY_NORMAL;
}

// The first state wins if it lies in 1 to 13 and is not 5, 8 or 9; failing that, the second under
// the same rule; failing both, the first as it is. So (2, 3) gives 2, (5, 3) gives 3, and (5, 9)
// gives 5.
int32_t CCharacter::PickBodyState(int32_t first, int32_t second) {
  const bool firstOwn = first >= 1 && first <= 13 && first != 5 && first != 8 && first != 9;
  if (firstOwn) return first;
  const bool secondOwn = second >= 1 && second <= 13 && second != 5 && second != 8 && second != 9;
  return secondOwn ? second : first;
}

// Looks for a wall behind the character: the ray runs from its position against the forward axis
// for BodyStickDist units, 150 by default. No hit, no surface record, or a surface of type 110
// means no.
bool CCharacter::CanBodyStick() {
  IKRServer* s = g_pKRServer;
  if (!s) return false;
  KRVector pos;
  s->GetObjectPos(GetHandle(), &pos);
  const KRVector f = ForwardOf(GetHandle());
  const float dist = ServerVarFloat("BodyStickDist", 0.0f);
  IntersectQuery q;
  q.from = pos;
  q.to = KRVector{pos.x - f.x * dist, pos.y - f.y * dist, pos.z - f.z * dist};
  q.flags = 7;
  q.filter = MainWorldOnly;
  IntersectInfo hit;
  if (!s->IntersectSegment(&q, &hit)) return false;
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  const SurfaceRecord* surface = surfaces ? surfaces->GetSurface(GetSurfaceTypeFromIntersection(hit)) : nullptr;
  if (!surface || surface->eType == 110) return false;
  const KRVector& n = hit.planeNormal;
  // The wall's normal must point nearly the same way as the character. Both at (0,0,1) give 1, and
  // the default limit of 0.9 allows about 26 degrees between them.
  return n.x * f.x + n.y * f.y + n.z * f.z > ServerVarFloat("BodyStickAngle", 0.0f);
}

// Takes charge of the object: it ends up attached to the node or removed from the world. Removal
// follows when the slots are used up, the node has no name or cannot be found, or the attachment
// fails. New entries go at the end, so slots emptied by a broken link are not reused.
void CCharacter::AttachStuckObject(ObjectHandle object, int32_t node, const KRRotation& rotation) {
  IKRServer* s = g_pKRServer;
  if (!s || !object) return;
  const CModelButeMgr* models = CModelButeMgr::Instance();
  ModelManager* mm = Models();
  const char* name = models ? models->GetSkeletonNodeName(skeletonId_, node) : nullptr;
  uint64_t handle = 0;
  KRVector at;
  KRRotation nodeRot;
  void* token = nullptr;
  if (stuckCount_ >= kMaxStuckObjects || !name || !name[0] || !mm ||
      mm->FindNode(GetHandle(), name, &handle) != KR_OK || mm->GetNodeTransform(GetHandle(), handle, &at, &nodeRot) != KR_OK) {
    s->RemoveObject(object);
    return;
  }
  // Negating x, y and z inverts the node's unit rotation, so the product is the object's rotation
  // as seen from the node. An object turned just like the node gets the identity.
  const KRRotation relative = QuaternionMultiply(KRRotation{-nodeRot.x, -nodeRot.y, -nodeRot.z, nodeRot.w}, rotation);
  KRVector up, right, forward;
  RotationToAxes(relative, up, right, forward);
  // Sets the object 16 units back along its own forward axis, expressed in the node's space like
  // the rotation.
  const KRVector offset{forward.x * -16.0f, forward.y * -16.0f, forward.z * -16.0f};
  if (s->CreateAttachment(GetHandle(), object, name, &offset, &relative, &token) != KR_OK) {
    s->RemoveObject(object);
    return;
  }
  // With this link the character hears of the object's removal through MID_LINKBROKEN and empties
  // the slot.
  s->CreateInterObjectLink(GetHandle(), object);
  StuckObject& entry = stuck_[stuckCount_++];
  entry.object = object;
  entry.node = node;
  // The rotation kept is the one passed in, not the one relative to the node, because
  // TransferStuckObjects hands it to the body as it is.
  entry.rotation = rotation;
  if (models->GetSkeletonNodeFlags(skeletonId_, node) & 0x40) {
    const KRVector mine = ForwardOf(GetHandle());
    const KRVector theirs = ForwardOf(object);
    // Positive when the object points against the character, as when it came from the front:
    // (0,0,1) and (0,0,-1) give 1, which is above the default 0.9. pinned_ set here is judged
    // again by the next ProcessDamageMsg.
    const float d = -(mine.x * theirs.x + mine.y * theirs.y + mine.z * theirs.z);
    if (d > ServerVarFloat("BodyStickAngle", 0.0f)) pinned_ = 1;
  }
}

// Moves each stuck object to the body's matching node. One that cannot be detached is removed
// instead. Either way the link to the character is broken while the handle is still known, and
// then the slot is emptied, so the character's later Remove does not take the body's objects with
// it.
void CCharacter::TransferStuckObjects(Body* body) {
  IKRServer* s = g_pKRServer;
  if (!s || !body) return;
  for (int i = 0; i < stuckCount_ && i < kMaxStuckObjects; ++i) {
    StuckObject& entry = stuck_[i];
    if (!entry.object) continue;
    void* token = nullptr;
    if (s->FindAttachment(GetHandle(), entry.object, &token) != KR_OK || !token || s->RemoveAttachment(token) != KR_OK) {
      s->RemoveObject(entry.object);
    } else {
      body->AttachToNode(entry.object, entry.rotation, entry.node);
    }
    s->BreakInterObjectLink(GetHandle(), entry.object);
    entry = StuckObject{};
  }
  stuckCount_ = 0;
}

// Gives the body a fresh copy of the first weapon held, not the weapon itself. The character's own
// is removed at the very end, so on an earlier failure it keeps its weapon, the copy is deleted,
// and the result is 0.
ObjectHandle CCharacter::TransferWeaponToBody(Body* body) {
  IKRServer* s = g_pKRServer;
  if (!s || !body || !attachments_) return 0;
  CAttachmentPosition* position = nullptr;
  if (attachments_->GetWeaponAttachments(nullptr, &position, 1) < 1 || !position || !position->attachment) return 0;
  char spawn[512] = {};
  position->attachment->GetSpawnString(spawn, sizeof spawn);
  // The copy is made far out of the way, as it has no proper place until it is attached to the
  // body's socket.
  BaseClass* copy = spawn[0] ? SpawnObject(spawn, KRVector{-10000, -10000, -10000}, KRRotation{}) : nullptr;
  if (!copy) return 0;
  const KRVector zero;
  const KRRotation identity;
  void* token = nullptr;
  if (s->CreateAttachment(body->GetHandle(), copy->GetHandle(), position->socket, &zero, &identity, &token) != KR_OK) {
    s->RemoveObject(copy->GetHandle());
    return 0;
  }
  s->CreateInterObjectLink(body->GetHandle(), copy->GetHandle());
  position->RemoveWeapon();
  return copy->GetHandle();
}

// The order counts: the product a times b turns by b first and then by a. With a as the identity
// (0,0,0,1) the result is b.
KRRotation QuaternionMultiply(const KRRotation& a, const KRRotation& b) {
  return KRRotation{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                    a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// ---- Commands, model keys and damage reaction ----

namespace {

// Just the first character is looked at: "true", "Yes" and "1" are true, while "on", "0", empty
// and null text are false.
bool TrueText(const char* text) {
  return text && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y' || text[0] == '1');
}

}  // namespace

void CCharacter::HandleTriggerText(const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s || !text) return;
  // Parse state per call: a command that makes another character run a text must not
  // disturb the rest of this one.
  std::vector<char> buffer(5120);
  const char* argv[64];
  const char* cursor = text;
  while (cursor) {
    int32_t argc = 0;
    // Takes one command from the text and moves the cursor past it. The words live in buffer,
    // which the next round writes over, so nothing may keep pointers to them.
    const uint32_t more = s->Parse(cursor, &cursor, buffer.data(), argv, &argc);
    if (argc > 0 && argv[0]) {
      commandHandled_ = true;
      HandleCommand(argv, argc);
      if (!commandHandled_) s->PrintToConsole("Unrecognized command (\"%s\")", argv[0]);
    }
    if (!more || !cursor || !*cursor) break;
  }
}

// commandHandled_ reports back to HandleTriggerText: a path that leaves it false gets the command
// printed as unrecognized. That covers known words with unusable arguments too, such as PLAYSOUND
// without a sound or TELEPORT to a name that does not exist.
void CCharacter::HandleCommand(const char* const* args, int32_t count) {
  IKRServer* s = g_pKRServer;
  commandHandled_ = false;
  if (!s || !args || !args[0] || count <= 0) return;
  const char* word = args[0];
  auto is = [&](const char* k) { return SameNoCase(word, k); };
  const char* arg1 = count > 1 ? args[1] : nullptr;
  if (is("PLAYSOUND")) {
    if (count >= 2 && arg1) {
      PlayDlgSnd(arg1, 4);
      commandHandled_ = true;
    }
  } else if (is("TELEPORT")) {
    if (!arg1 || !arg1[0] || ContainsNoLetters(arg1)) return;
    ObjectHandle found[32];
    ObjectHandleArray list{found, 32, 0};
    uint32_t total = 0;
    s->FindNamedObjects(arg1, list, &total, 32);
    // The larger of the two counts is taken so that a name shared by several objects is noticed.
    // Past the two checks exactly one was found, and found[0] is filled.
    const uint32_t n = total > list.count ? total : list.count;
    if (n == 0) return;
    if (n > 1) {
      s->PrintToConsole("Error, %d objects named \"%s\" present in level", static_cast<int>(n), arg1);
      return;
    }
    if (IsKindOf(found[0], "TeleportPoint")) Teleport(found[0]);
    commandHandled_ = true;
  } else if (is("REMOVE")) {
    Remove();
    commandHandled_ = true;
  } else if (is("ATTACH")) {
    if (attachments_) {
      attachments_->Attach(arg1 ? arg1 : "", count > 2 && args[2] ? args[2] : "");
      HandleAttach();
    }
    commandHandled_ = true;
  } else if (is("DETACH")) {
    if (attachments_) {
      attachments_->Detach(arg1 ? arg1 : "");
      HandleDetach();
    }
    commandHandled_ = true;
  } else if (is("GADGET")) {
    // A missing number is 0. The value is cut to 8 bits, so 300 would arrive as 44.
    HandleGadget(static_cast<uint8_t>(arg1 ? std::atoi(arg1) : 0));
    commandHandled_ = true;
  } else if (is("CANDAMAGE")) {
    // Without an argument TrueText gives false, which switches damage off.
    destructible_.SetCanDamage(TrueText(arg1));
    commandHandled_ = true;
  } else if (is("CROSSHAIR")) {
    // An unknown word leaves crosshairAlignment_ as it was, yet the user flags, the clients and
    // the creation record are still brought up to date below.
    if (arg1) {
      if (SameNoCase(arg1, "GOOD")) crosshairAlignment_ = ALIGN_GOOD;
      else if (SameNoCase(arg1, "BAD")) crosshairAlignment_ = ALIGN_BAD;
      else if (SameNoCase(arg1, "NEUTRAL")) crosshairAlignment_ = ALIGN_NEUTRAL;
      else if (SameNoCase(arg1, "UNKNOWN")) crosshairAlignment_ = ALIGN_NONE;
    }
    SetAlignmentUserFlag(GetHandle(), GetAlignmentValue());
    SetAlignmentUserFlag(hitBox_, GetAlignmentValue());
    CharacterFXMessage m;
    m.object = GetHandle();
    m.subId = CFX_ALIGNMENT;
    m.value = static_cast<uint8_t>(GetAlignmentValue());
    SendCharacterFXMessage(m);
    CreateCharacterFX(false);
    commandHandled_ = true;
  }
}

void CCharacter::HandleModelKey(const ArgList* args) {
  IKRServer* s = g_pKRServer;
  if (!s || !args || args->argc < 1 || !args->argv || !args->argv[0]) return;
  const int32_t n = args->argc;
  char* const* a = args->argv;
  const char* key = a[0];
  auto is = [&](const char* k) { return SameNoCase(key, k); };
  if ((is("FOOTSTEP_KEY") && onGround_) || onLadder_) {
    // Foot 0 (the right foot's sounds) when the key's second argument is "1", else foot 1.
    PlayFootstep(!(n > 1 && a[1] && std::strcmp(a[1], "1") == 0));
    return;
  }
  if (is("PLAYSOUND")) {
    if (n < 2 || !a[1]) return;
    float radius = 1000.0f;
    if (n >= 4) {
      radius = a[2] ? static_cast<float>(std::atoi(a[2])) : 1000.0f;
      // A radius of 0 or less, which is also what atoi makes of text that is no number, is
      // replaced by the character's own sound radius.
      if (radius <= 0) radius = soundRadius_;
    }
    PlaySound(a[1], radius);
  } else if (is("SETDIMS")) {
    if (n < 2) return;
    KRVector dims;
    // Starting from the present size keeps the axes the key leaves out: "SETDIMS 20 50" sets x and
    // y and leaves z alone.
    s->GetObjectDims(GetHandle(), &dims);
    if (n > 1 && a[1]) dims.x = static_cast<float>(std::atof(a[1]));
    if (n > 2 && a[2]) dims.y = static_cast<float>(std::atof(a[2]));
    if (n > 3 && a[3]) dims.z = static_cast<float>(std::atof(a[3]));
    SetDims(&dims, true);
  } else if (is("MOVE")) {
    if (n < 2) return;
    KRRotation rot;
    s->GetObjectRotation(GetHandle(), &rot);
    KRVector up, right, forward, pos;
    RotationToAxes(rot, up, right, forward);
    s->GetObjectPos(GetHandle(), &pos);
    auto add = [&](const KRVector& axis, const char* v) {
      const float f = static_cast<float>(std::atof(v));
      pos = KRVector{pos.x + axis.x * f, pos.y + axis.y * f, pos.z + axis.z * f};
    };
    // The numbers are distances along the character's own axes, in the order forward, up, right:
    // "MOVE 10 0 5" goes 10 ahead and 5 to the right whichever way it faces.
    if (n > 1 && a[1]) add(forward, a[1]);
    if (n > 2 && a[2]) add(up, a[2]);
    if (n > 3 && a[3]) add(right, a[3]);
    s->MoveObject(GetHandle(), &pos);
  } else if (is("CMD")) {
    // Puts the command line together again from the key's words. A later word containing a blank
    // is wrapped in parentheses to stay one argument: the words msg, guard1 and "attach gun"
    // become msg guard1 (attach gun).
    std::string text = n > 1 && a[1] ? a[1] : "";
    for (int32_t i = 2; i < n; ++i) {
      if (!a[i]) continue;
      const bool blank = std::strchr(a[i], ' ') != nullptr;
      text += ' ';
      if (blank) text += '(';
      text += a[i];
      if (blank) text += ')';
    }
    // The cut comes before the check, so what is validated is exactly what runs.
    if (text.size() > 255) text.resize(255);
    s->PrintToConsole("KEY COMMAND: %s", text.c_str());
    CCommandMgr* commands = CCommandMgr::Instance();
    if (!text.empty() && commands && commands->IsValidCmd(text.c_str())) commands->ProcessCmd(text.c_str());
  }
}


// Damage is not reacted to while a cinematic camera is active. The record is read from the message
// again here, for the character's own reaction: the time of the hit, the sound and the pinned
// state.
void CCharacter::ProcessDamageMsg(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg || g_nActiveCinematicCameras > 0) return;
  DamageRecord r;
  r.Read(msg);
  // "[damage]" lines with VORLEN_CINE_TRACE: each hit as the character took it.
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  if (trace) {
    const char* name = s->GetObjectName(GetHandle());
    const char* from = r.damager ? s->GetObjectName(r.damager) : nullptr;
    drev::compat::GameLog(0, "[damage] '%s' type %d amount %.1f from '%s': hit points %.1f of %.1f%s", name ? name : "",
                          static_cast<int>(r.damageType), static_cast<double>(r.amount), from ? from : "",
                          static_cast<double>(destructible_.GetHitPoints()),
                          static_cast<double>(destructible_.GetMaxHitPoints()), destructible_.IsDead() ? " (dead)" : "");
  }
  const uint32_t flag = DamageTypeToFlag(r.damageType);
  if (!(destructible_.CantDamageTypes() & flag) && destructible_.CanDamage()) {
    lastDamageTime_ = s->GetTime();
    damageWeight_ = 1.0f;
    // dead_ is still 0 for the hit that kills, as Die runs in a later update, so that hit can be
    // heard too; hits after Die make no sound.
    if (!dead_) PlayDamageSound(r.damageType);
  }
  // Being pinned outlasts a hit only when the character is dead and has a suitable wall behind it.
  // A hit it survives frees it again.
  pinned_ = destructible_.IsDead() && pinned_ ? (CanBodyStick() ? 1 : 0) : 0;
}

// Plays the short recoil of the node last hit on the extra tracker, beside the main animation. A
// twitch still running is not interrupted, and a node without such an animation changes nothing,
// since twitchPlaying_ is set at the very end. The message makes the clients reset the same
// tracker.
void CCharacter::PlayHitTwitch() {
  ModelManager* models = Models();
  const CModelButeMgr* bute = CModelButeMgr::Instance();
  if (!twitchEnabled_ || twitchPlaying_ || lastHitNode_ == 255 || !models || !bute) return;
  const bool front = IsHitFromFront(destructible_.GetLastDamageDir());
  const char* name = front ? bute->GetSkeletonNodeFrontShortRecoilAni(skeletonId_, lastHitNode_)
                           : bute->GetSkeletonNodeBackShortRecoilAni(skeletonId_, lastHitNode_);
  const int32_t anim = AnimIndex(GetHandle(), name);
  if (anim < 0) return;
  models->SetCurAnim(&twitchTracker_, static_cast<uint32_t>(anim));
  models->SetWeightSetIndex(&twitchTracker_, static_cast<uint32_t>(twitchWeightSet_));
  models->ResetTracker(&twitchTracker_);
  CharacterFXMessage m;
  m.object = GetHandle();
  m.subId = CFX_RESET_TRACKER;
  m.value = static_cast<uint8_t>(twitchTrackerId_);
  SendCharacterFXMessage(m);
  twitchPlaying_ = 1;
}

// Objects still stuck in the character are removed with it, unlike those TransferStuckObjects has
// given to a body, whose slots are empty by now. All slots are walked, not just stuckCount_ of
// them, and each link is broken before its object goes.
void CCharacter::Remove() {
  IKRServer* s = g_pKRServer;
  for (StuckObject& entry : stuck_) {
    if (!entry.object || !s) continue;
    void* token = nullptr;
    if (s->FindAttachment(GetHandle(), entry.object, &token) == KR_OK && token) s->RemoveAttachment(token);
    s->BreakInterObjectLink(GetHandle(), entry.object);
    s->RemoveObject(entry.object);
    entry = StuckObject{};
  }
  stuckCount_ = 0;
  CharacterMgrRemove(this);
  if (s) s->RemoveObject(GetHandle());
}

// Takes back what Die did to dead_ and flag 0x2000. Hit points are not touched: if destructible_
// still counts as dead, the next full update runs Die again, so they have to be restored as well.
void CCharacter::Revive() {
  IKRServer* s = g_pKRServer;
  dead_ = 0;
  KillDlgSnd();
  if (s) s->SetObjectFlags(GetHandle(), s->GetObjectFlags(GetHandle()) | 0x2000u);
  UpdateHitBox();
}
