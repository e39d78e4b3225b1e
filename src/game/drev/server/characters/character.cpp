#include "character.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "animator.h"
#include "attachments.h"
#include "character_seams.h"
#include "common_services.h"
#include "engine_services.h"
#include "game_messages.h"
#include "level_object.h"
#include "model_bute_mgr.h"
#include "server_class_registry.h"
#include "server_globals.h"
#include "server_seams.h"
#include "server_utilities.h"
#include "weapon.h"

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

// A seam reached every frame: the log call (and its lock) only the first time.
#define CHARACTER_SEAM(what)          \
  do {                                \
    static bool noted = false;        \
    if (!noted) {                     \
      noted = true;                   \
      LogUnavailableOnce(what);       \
    }                                 \
  } while (0)

constexpr const char* kCommands = "character commands, model keys and damage reaction";
constexpr const char* kDeath = "character death into a body";

ModelManager* Models() { return g_pKRServer ? g_pKRServer->GetModelManager() : nullptr; }

// A missing server console variable is made with its default.
void RegisterVar(const char* name, float value) {
  IKRServer* s = g_pKRServer;
  if (!s || s->GetConsoleVar(name)) return;
  char text[32];
  std::snprintf(text, sizeof text, "%5f", static_cast<double>(value));
  s->SetConsoleVar(name, text);
}

HSTRING NewString(const std::string& text) {
  return g_pKRServer && !text.empty() ? g_pKRServer->CreateString(text.c_str()) : nullptr;
}

void FreeString(HSTRING& handle) {
  if (handle && g_pKRServer) g_pKRServer->FreeString(handle);
  handle = nullptr;
}

}  // namespace

CCharacter* AsCharacter(BaseClass* object) { return dynamic_cast<CCharacter*>(object); }

CCharacter* CharacterOfHandle(ObjectHandle handle) {
  return g_pKRServer && handle ? AsCharacter(g_pKRServer->HandleToObject(handle)) : nullptr;
}

CCharacter::CCharacter() : GameBase(OT_MODEL) {
  blinkTracker_.time = 0xFFFFFFFFu;
  twitchTracker_.time = 0xFFFFFFFFu;
  AddAggregate(&destructible_);
  AddAggregate(&editable_);
}

CCharacter::~CCharacter() {
  IKRServer* s = g_pKRServer;
  if (attachments_) {
    RemoveAggregate(attachments_);
    CAttachments::Destroy(attachments_);
    attachments_ = nullptr;
  }
  if (dialogueSound_) KillDlgSnd();
  FreeString(headExtension_);
  FreeString(spawnItem_);
  if (s && hitBox_) s->RemoveObject(hitBox_);
  if (s && weaponFire_.object) s->BreakInterObjectLink(GetHandle(), weaponFire_.object);
  if (trackersAdded_) {
    if (ModelManager* models = Models()) {
      if (twitchEnabled_) models->RemoveTracker(&twitchTracker_);
      if (blinkEnabled_) models->RemoveTracker(&blinkTracker_);
    }
  }
  // A character gone from the world must not stay listed.
  if (activeCount_ > 0) CharacterMgrRemove(this);
}

// ---- Messages ----

uint32_t CCharacter::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  switch (messageId) {
    case MID_PRECREATE: {
      CreateAttachments();
      if (attachments_) AddAggregate(attachments_);
      const int kind = CreateKindOf(argument);
      if (data && HasCreationProperties(kind)) ReadProperties();
      break;
    }
    case MID_INITIALUPDATE: {
      const uint32_t result = GameBase::HandleEngineMessage(messageId, data, argument);
      InitialUpdate(CreateKindOf(argument));
      return result;
    }
    case MID_UPDATE: Update(); break;
    case MID_LINKBROKEN: {
      const ObjectHandle gone = HandleFromMessageData(data);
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
    case MID_MODELSTRINGKEY: CHARACTER_SEAM(kCommands); break;
    case MID_LOADOBJECT: {
      const uint32_t result = GameBase::HandleEngineMessage(messageId, data, argument);
      Load(static_cast<IKRMessage*>(data));
      return result;
    }
    case MID_SAVEOBJECT: {
      const uint32_t result = GameBase::HandleEngineMessage(messageId, data, argument);
      Save(static_cast<IKRMessage*>(data));
      return result;
    }
    case MID_ACTIVATED:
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
    const uint32_t result = GameBase::HandleObjectMessage(sender, messageId, msg);
    ProcessDamageMsg(msg);
    return result;
  }
  return GameBase::HandleObjectMessage(sender, messageId, msg);
}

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
  if (kind == CREATE_RESTORED) return;
  const ObjectHandle self = GetHandle();
  CreateHitBox();
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (models && models->GetModelEnvironmentMap(modelId_)) objectFlags_ |= 0x20;
  s->SetObjectFlags(self, objectFlags_);
  destructible_.SetObject(self);
  destructible_.SetMass(models ? models->GetModelMass(modelId_) : 0.0f);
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
  SetDims(&dims, true);
  if (moveToFloor_) MoveObjectToFloor(self);
  CreateCharacterFX(false);
}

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
  if (s->FindContainersAtPoint(&at, &container, 1) > 0) {
    uint16_t code = 0;
    static_cast<IKRCSBase*>(s)->GetContainerCode(container, &code);
    containerCode_ = code;
  }
  UpdateHitBox();
  UpdateAnimation();
}

void CCharacter::InitAnimTrackers() {
  IKRServer* s = g_pKRServer;
  ModelManager* models = Models();
  if (animator_ && !animator_->IsInitialised()) animator_->Init(s, GetHandle());
  if (models && s && !trackersAdded_) {
    const ObjectHandle self = GetHandle();
    if (twitchEnabled_ && models->AddTracker(self, &twitchTracker_) == KR_OK) {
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
    pos.y -= (old.y - dims->y) - 0.01f;
    s->MoveObject(self, &pos);
  }
  if (hitBox_) {
    const KRVector box{dims->x * 1.2f, dims->y * 1.2f, dims->z * 1.2f};
    s->SetObjectDims(hitBox_, &box);
  }
  return taken;
}

KRVector CCharacter::GetHeadOffset() {
  KRVector dims;
  if (g_pKRServer) g_pKRServer->GetObjectDims(GetHandle(), &dims);
  return KRVector{0, 0.75f * dims.y, 0};
}

void CCharacter::UpdateAnimation() {
  if (destructible_.IsDead()) {
    Die();
  } else if (animator_) {
    animator_->Update();
  }
}

void CCharacter::CreateHitBox() {
  IKRServer* s = g_pKRServer;
  if (!s || hitBox_) return;
  const ServerClassRecord* cls = s->GetClass("CCharacterHitBox");
  if (!cls) {
    CHARACTER_SEAM("the character hit box (class CCharacterHitBox)");
    return;
  }
  ObjectCreateStruct ocs;
  s->GetObjectPos(GetHandle(), &ocs.pos);
  s->GetObjectRotation(GetHandle(), &ocs.rotation);
  ocs.scale = KRVector{1, 1, 1};
  BaseClass* box = s->CreateObject(cls, &ocs);
  if (!box) return;
  hitBox_ = box->GetHandle();
  if (auto* hitBox = dynamic_cast<ICharacterHitBox*>(box)) hitBox->Init(this);
}

void CCharacter::UpdateHitBox() {
  IKRServer* s = g_pKRServer;
  if (!s || !hitBox_) return;
  if (auto* hitBox = dynamic_cast<ICharacterHitBox*>(s->HandleToObject(hitBox_))) hitBox->Update();
}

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
  if (value == 254) effectFlags_ |= CHARFX_METER;
  if (value == 255) effectFlags_ = static_cast<uint8_t>(effectFlags_ & ~CHARFX_METER);
  CharacterFXMessage m = Sub(GetHandle(), CFX_BOSS_QUANTITY);
  m.value = value;
  SendCharacterFXMessage(m);
}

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

CAttachments* CCharacter::DestroyAttachments() {
  CAttachments* given = attachments_;
  if (given) {
    given->ReleaseAttachedCharacters();
    RemoveAggregate(given);
  }
  attachments_ = nullptr;
  return given;
}

void CCharacter::Remove() {
  CharacterMgrRemove(this);
  if (g_pKRServer) g_pKRServer->RemoveObject(GetHandle());
}

// ---- Parts provided later ----

bool CCharacter::CanBodyStick() {
  CHARACTER_SEAM(kDeath);
  return false;
}
void CCharacter::SpawnItem(const char*, const KRVector&, const KRRotation&) { CHARACTER_SEAM(kDeath); }
void CCharacter::Revive() { CHARACTER_SEAM(kCommands); }
void CCharacter::UpdateFootprints() {
  if (footprints_.empty()) return;
  const float t = g_pKRServer ? g_pKRServer->GetFrameTime() : 0.0f;
  for (Footprint& f : footprints_) f.lifetime -= t;
  std::erase_if(footprints_, [](const Footprint& f) { return f.lifetime < 0.0f; });
}
void CCharacter::Die() { CHARACTER_SEAM(kDeath); }
const char* CCharacter::GetDeathAnimation(bool) {
  CHARACTER_SEAM(kDeath);
  return nullptr;
}
void CCharacter::SpawnBody(bool) { CHARACTER_SEAM(kDeath); }
void CCharacter::PrepareDeath() {
  dead_ = 1;
  CHARACTER_SEAM(kDeath);
}
BaseClass* CCharacter::CreateBody() {
  CHARACTER_SEAM(kDeath);
  return nullptr;
}
void CCharacter::SetupBody(BaseClass*) { CHARACTER_SEAM(kDeath); }
int32_t CCharacter::GetBodyState() {
  CHARACTER_SEAM(kDeath);
  return 0;
}
void CCharacter::HandleTriggerText(const char*) { CHARACTER_SEAM(kCommands); }
void CCharacter::ProcessDamageMsg(IKRMessage*) { CHARACTER_SEAM(kCommands); }
void CCharacter::HandleCommand(const char* const*, int32_t) { CHARACTER_SEAM(kCommands); }

// ---- Save and load ----

void CCharacter::Save(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  GameMessageWriter cs;
  WriteCharacterFX(cs, createStruct_);
  cs.WriteTo(msg);
  LevelSaveWriter w(msg);
  w.ObjectRef(weaponFire_.object);
  w.Vector(weaponFire_.firePos);
  w.Vector(weaponFire_.impactPos);
  w.U8(weaponFire_.weaponId);
  w.U8(weaponFire_.ammoId);
  w.Float(weaponFire_.time);
  w.U8(weaponFire_.silenced);
  w.U8(static_cast<uint8_t>(weaponFire_.impactSurface));
  w.Float(footstep_.time);
  w.Float(footstep_.volume);
  w.U32(footstep_.surface);
  w.ObjectRef(hitBox_);
  w.Float(showDeadBody_);
  for (int32_t v : {moveToFloor_, subclassFlag_, dead_, reservedFlagA_, reservedFlagB_, reservedFlagC_, reservedFlagD_,
                    footstepSurface_, onGround_, spectator_, containerCode_, lastContainerCode_, inLiquid_,
                    wasInLiquid_, onLadder_}) {
    w.U8(static_cast<uint8_t>(v));
  }
  w.Vector(reservedVector_);
  w.Float(reservedValue_);
  for (int32_t v : {reservedInt_, lastHitNode_, reservedFlagE_, modelId_, skeletonId_, style_}) {
    w.U8(static_cast<uint8_t>(v));
  }
  w.String(spawnItem_);
  for (float v : {hitPointOverride_, armorOverride_, soundRadius_, acceleration_, ladderSpeed_, swimSpeed_, runSpeed_,
                  walkSpeed_, rollSpeed_, jumpSpeed_}) {
    w.Float(v);
  }
  for (int32_t v : {hitNodeDetection_, scriptedDialogueAllowed_, reservedFlagF_, alignment_, crosshairAlignment_}) {
    w.U8(static_cast<uint8_t>(v));
  }
  w.U32(objectFlags_);
  w.Float(lastDamageTime_);
  w.Float(damageWeight_);
  w.Vector(lastVolumePos_);
  w.U8(effectFlags_);
  w.U8(static_cast<uint8_t>(twitchPlaying_));
  w.String(headExtension_);
  w.U32(static_cast<uint32_t>(stuckCount_));
  for (int i = 0; i < stuckCount_ && i < kMaxStuckObjects; ++i) {
    w.ObjectRef(stuck_[i].object);
    w.U32(static_cast<uint32_t>(stuck_[i].node));
    w.Rotation(stuck_[i].rotation);
  }
  w.U32(static_cast<uint32_t>(twitchTrackerId_));
  w.U32(static_cast<uint32_t>(blinkTrackerId_));
  w.U8(static_cast<uint8_t>(pinned_));
  w.Float(static_cast<float>(activeCount_));
}

void CCharacter::RefuseRestore(const char* reason) {
  drev::compat::GameLog(2, "[character] '%s': %s: restore refused",
                        g_pKRServer ? g_pKRServer->GetObjectName(GetHandle()) : "", reason);
  restoreRefused_ = true;
  if (g_pKRServer) g_pKRServer->RemoveObject(GetHandle());
}

void CCharacter::Load(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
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
  fire.object = r.ObjectRef();
  fire.firePos = r.Vector();
  fire.impactPos = r.Vector();
  fire.weaponId = r.U8();
  fire.ammoId = r.U8();
  fire.time = r.Float();
  fire.silenced = r.U8();
  fire.impactSurface = r.U8();
  weaponFire_ = WeaponFireRecord{};
  SetWeaponFireInfo(fire);
  footstep_.time = r.Float();
  footstep_.volume = r.Float();
  footstep_.surface = r.U32();
  hitBox_ = r.ObjectRef();
  showDeadBody_ = r.Float();
  for (int32_t* v : {&moveToFloor_, &subclassFlag_, &dead_, &reservedFlagA_, &reservedFlagB_, &reservedFlagC_,
                     &reservedFlagD_, &footstepSurface_, &onGround_, &spectator_, &containerCode_,
                     &lastContainerCode_, &inLiquid_, &wasInLiquid_, &onLadder_}) {
    *v = r.U8();
  }
  reservedVector_ = r.Vector();
  reservedValue_ = r.Float();
  for (int32_t* v : {&reservedInt_, &lastHitNode_, &reservedFlagE_, &modelId_, &skeletonId_, &style_}) *v = r.U8();
  FreeString(spawnItem_);
  spawnItem_ = r.String();
  for (float* v : {&hitPointOverride_, &armorOverride_, &soundRadius_, &acceleration_, &ladderSpeed_, &swimSpeed_,
                   &runSpeed_, &walkSpeed_, &rollSpeed_, &jumpSpeed_}) {
    *v = r.Float();
  }
  for (int32_t* v : {&hitNodeDetection_, &scriptedDialogueAllowed_, &reservedFlagF_, &alignment_,
                     &crosshairAlignment_}) {
    *v = r.U8();
  }
  objectFlags_ = r.U32();
  lastDamageTime_ = r.Float();
  damageWeight_ = r.Float();
  lastVolumePos_ = r.Vector();
  effectFlags_ = r.U8();
  twitchPlaying_ = r.U8();
  FreeString(headExtension_);
  headExtension_ = r.String();
  // A count beyond the 16 entries (or below 0) would write past them.
  const int32_t stuck = r.I32();
  if (stuck < 0 || stuck > kMaxStuckObjects) {
    char reason[80];
    std::snprintf(reason, sizeof reason, "saved stuck-object count %d is outside 0..%d", stuck, kMaxStuckObjects);
    RefuseRestore(reason);
    return;
  }
  stuckCount_ = stuck;
  for (int i = 0; i < kMaxStuckObjects; ++i) stuck_[i] = StuckObject{};
  for (int i = 0; i < stuck; ++i) {
    stuck_[i].object = r.ObjectRef();
    stuck_[i].node = r.I32();
    stuck_[i].rotation = r.Rotation();
  }
  twitchTrackerId_ = r.I32();
  blinkTrackerId_ = r.I32();
  pinned_ = r.U8();
  activeCount_ = r.FloatCount(0);
  if (r.PastEnd()) {
    RefuseRestore("its saved record is cut short");
    return;
  }
  currentVolume_ = -1;
  SetAlignmentUserFlag(GetHandle(), GetAlignmentValue());
  SetAlignmentUserFlag(hitBox_, GetAlignmentValue());
  char file[128] = {};
  char skin[128] = {};
  s->GetObjectFilenames(GetHandle(), file, sizeof file, skin, sizeof skin);
  const CModelButeMgr* models = CModelButeMgr::Instance();
  CommonServices* services = s->GetCommonServices();
  if (!file[0] && modelId_ != 255 && models && services) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%.127s", models->GetModelFile(modelId_, style_).c_str());
    std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%.127s", models->GetSkinFile(modelId_, style_).c_str());
    std::snprintf(ocs.skinNames[1], sizeof ocs.skinNames[1], "%.127s", GetHeadSkinFilename().c_str());
    services->SetObjectFilenames(GetHandle(), &ocs);
  }
  InitAnimTrackers();
}
