/*
 * Runs a computer-controlled character on the server: engine and object messages come in, pass
 * through the CCharacter base as well, and drive the senses, the target, the movement and the
 * current CAIState. Creation reads the attributes before it picks the model files, because style
 * and extensions come from those attributes. After that each update works in a fixed order: held
 * texts, queued command, transform, senses, state, movement. A state may replace itself during a
 * call, so state_ is tested again between calls. Save and Load share the same field templates,
 * whose order is the layout of the record.
 */
#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_world.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_groups.h"
#include "drev/server/ai/ai_navigation_hooks.h"
#include "drev/server/ai/ai_plugin.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/console_var_tracker.h"
#include "drev/server/characters/character_sound_sets.h"
#include "common_services.h"
#include "engine_services.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/object_cast.h"
#include "drev/server/music_mgr.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/save_or_load.h"
#include "drev/shared/surface_mgr.h"

// ---- Class registration ----

#define DREV_AI_REACTION(Prefix, Kind, First, Plain)                                 \
  ADD_PROP_NAMED(Prefix Kind "1st", PT_STRING, 0, 0, 0, "Nothing", First)           \
  ADD_PROP_NAMED(Prefix Kind, PT_STRING, 0, 0, 0, "Nothing", Plain)
// Adjacent literals join into the property names: prefix "I" with "SE" gives "ISE1st" and "ISE".
// The prefixes must match those ReadAttributes hands to ReadReactionSet.
#define DREV_AI_REACTIONS(Prefix, First, Plain)                    \
  DREV_AI_REACTION(Prefix, "SE", First, Plain)                     \
  DREV_AI_REACTION(Prefix, "SEFalse", First, Plain)                \
  DREV_AI_REACTION(Prefix, "SEFlashlight", First, Plain)           \
  DREV_AI_REACTION(Prefix, "SEFlashlightFalse", First, Plain)      \
  DREV_AI_REACTION(Prefix, "SEFootprint", First, Plain)            \
  DREV_AI_REACTION(Prefix, "SADeath", First, Plain)                \
  DREV_AI_REACTION(Prefix, "HEFootstep", First, Plain)             \
  DREV_AI_REACTION(Prefix, "HEFootstepFalse", First, Plain)        \
  DREV_AI_REACTION(Prefix, "HEWeaponFire", First, Plain)           \
  DREV_AI_REACTION(Prefix, "HEWeaponImpact", First, Plain)         \
  DREV_AI_REACTION(Prefix, "HEDisturbance", First, Plain)          \
  DREV_AI_REACTION(Prefix, "HAPain", First, Plain)                 \
  DREV_AI_REACTION(Prefix, "HADeath", First, Plain)                \
  DREV_AI_REACTION(Prefix, "HAWeaponFire", First, Plain)
// The distance is text too, with an empty default, so a row left unset can be told apart from a
// written 0.
#define DREV_AI_SENSE_ROWS(Enable, Distance) \
  ADD_PROP_NAMED(Enable, PT_STRING, 0, 0, 0, "", 0x100) ADD_PROP_NAMED(Distance, PT_STRING, 0, 0, 0, "", 0x102)

BEGIN_CLASS_PROPS(CAI)
ADD_STRINGPROP_FLAG(SpawnItem, "", 0x1)
ADD_REALPROP_FLAG(HitPoints, -1, 0x1)
ADD_REALPROP_FLAG(ArmorPoints, -1, 0x1)
ADD_STRINGPROP_FLAG(CinematicExtension, "", 0)
ADD_STRINGPROP_FLAG(BodySkinExtension, "", 0)
ADD_LONGINTPROP_FLAG(IndividualReactions, 0, 0xa0)
DREV_AI_REACTIONS("I", 0x40080, 0x20080)
ADD_LONGINTPROP_FLAG(GroupReactions, 0, 0x420)
DREV_AI_REACTIONS("G", 0x40400, 0x20400)
ADD_LONGINTPROP_FLAG(AttributeOverrides, 0, 0x120)
ADD_STRINGPROP_FLAG(SoundRadius, "", 0x102)
ADD_STRINGPROP_FLAG(HitPoints, "", 0x100)
ADD_STRINGPROP_FLAG(Armor, "", 0x100)
ADD_STRINGPROP_FLAG(Accuracy, "", 0x100)
ADD_STRINGPROP_FLAG(Lag, "", 0x100)
ADD_STRINGPROP_FLAG(Awareness, "", 0x100)
DREV_AI_SENSE_ROWS("CanSeeEnemy", "SeeEnemyDistance")
DREV_AI_SENSE_ROWS("CanSeeAllyDeath", "SeeAllyDeathDistance")
DREV_AI_SENSE_ROWS("CanHearAllyDeath", "HearAllyDeathDistance")
DREV_AI_SENSE_ROWS("CanHearAllyPain", "HearAllyPainDistance")
DREV_AI_SENSE_ROWS("CanSeeEnemyFlashlight", "SeeEnemyFlashlightDistance")
DREV_AI_SENSE_ROWS("CanSeeEnemyFootprint", "SeeEnemyFootprintDistance")
DREV_AI_SENSE_ROWS("CanHearEnemyFootstep", "HearEnemyFootstepDistance")
DREV_AI_SENSE_ROWS("CanHearEnemyDisturbance", "HearEnemyDisturbanceDistance")
DREV_AI_SENSE_ROWS("CanHearEnemyWeaponImpact", "HearEnemyWeaponImpactDistance")
DREV_AI_SENSE_ROWS("CanHearEnemyWeaponFire", "HearEnemyWeaponFireDistance")
DREV_AI_SENSE_ROWS("CanHearAllyWeaponFire", "HearAllyWeaponFireDistance")
ADD_LONGINTPROP_FLAG(Commands, 0, 0x220)
ADD_STRINGPROP_FLAG(Initial, "", 0x200)
ADD_STRINGPROP_FLAG(ActivateOn, "", 0x200)
ADD_STRINGPROP_FLAG(ActivateOff, "", 0x200)
ADD_STRINGPROP_FLAG(ModelStyle, "", 0x20000)
END_CLASS_PROPS_PLUGIN(CAI, &CCharacter_ClassRecord, 0, &MakeObjectPlugin<CAIPlugin>)

CAI* AsAI(BaseClass* object) { return CastObject<CAI>(object); }

// Null without a server or for handle 0, so callers must test the result.
CAI* AIOfHandle(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  return s && handle ? AsAI(s->HandleToObject(handle)) : nullptr;
}

namespace {

// Bit 13 of the mask that HandleDamage tests with 1 << damageType, so it stands for damage type
// 13.
constexpr uint32_t kMeleeDamageFlag = 1u << 13;

// Shared by all AIs: the first InitialUpdate that finds them null makes them.
HCONSOLEVAR g_senseInfoVar = nullptr;
HCONSOLEVAR g_accuracyInfoVar = nullptr;

// True for any non-empty text: a tunable set to "0" counts as on.
bool Tunable(const char* name) {
  const char* v = drev::compat::GameTunable(name);
  return v && v[0];
}

// Makes the console variable through the console with "%5f" of its default when it is missing.
HCONSOLEVAR EnsureVar(const char* name, float value) {
  // "%5f" sets only a minimum width, so 0 for AISenseInfo gives the line "AISenseInfo 0.000000".
  char line[64];
  std::snprintf(line, sizeof line, "%s %5f", name, static_cast<double>(value));
  return ServerVarMadeByConsole(g_pKRServer, name, line);
}

}  // namespace

// ---- Construction ----

CAI::CAI() {
  target_ = CAITarget::Take();
  senseMgr_ = CAISenseMgr::Take();
  senseRecorder_ = CAISenseRecorder::Take();
  // Texts in heldTexts_ stay there while this is set. PostUpdate clears it at the end of the first
  // complete update, and the PreUpdate of the following one sends them.
  holdTriggerTexts_ = 1;
  firstReaction_ = 1;
  if (senseMgr_) senseMgr_->CacheSquaredDistances();
}

CAI::~CAI() {
  IKRServer* s = g_pKRServer;
  if (s) {
    if (state_) {
      // state_ is cleared before the release, so anything the release calls back into finds no
      // state instead of one being torn down.
      CAIState* old = state_;
      state_ = nullptr;
      old->Release();
    }
    // The links go first: the target's handle is read from target_, which is given back just
    // below.
    if (target_ && target_->valid && target_->object) s->BreakInterObjectLink(GetHandle(), target_->object);
    if (cinematicTrigger_) s->BreakInterObjectLink(GetHandle(), cinematicTrigger_);
    if (target_) target_->Release();
    if (senseMgr_) senseMgr_->Release();
    if (senseRecorder_) senseRecorder_->Release();
    target_ = nullptr;
    senseMgr_ = nullptr;
    senseRecorder_ = nullptr;
  }
  group_.Free();
  individual_.Free();
}

// Takes over the state: it is released when another replaces it or when the AI is destroyed. The
// new state is already in place while the old one is released. Passing the current state again
// does not release it but does run its Init once more, and null leaves the AI without a state.
void CAI::SetState(CAIState* state) {
  CAIState* old = state_;
  state_ = state;
  if (old && old != state) old->Release();
  if (state_) state_->Init(this);
  // Whether the player may use the AI depends on the state.
  UpdateActivateFlag();
}

// ---- Engine and object messages ----

namespace {

// Asks for every cache line of [p, p + size) (a hint: it changes nothing).
void PrefetchLines(const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  for (size_t at = 0; at < size; at += 64) __builtin_prefetch(c + at);
}

}  // namespace

// Most messages do the AI's part first and then fall through to CCharacter at the end. Creation
// runs the base first, and save and load return through their helper, so the base call at the
// bottom is not made for them.
uint32_t CAI::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  const ObjectHandle self = GetHandle();
  switch (messageId) {
    case MID_PRECREATE: {
      const uint32_t result = CCharacter::HandleEngineMessage(messageId, data, argument);
      const int kind = CreateKindOf(argument);
      if (HasCreationProperties(kind)) {
        // Must come before PreCreate: the style and the two extensions read here decide which
        // model and skin files it writes.
        ReadAttributes();
        PreCreate(static_cast<ObjectCreateStruct*>(data));
      }
      // Closes the gate at the top of Update for all AIs while the world file is being created.
      // Load opens it again for a restored game.
      if (kind == CREATE_FROM_WORLD_FILE) g_bAutoSaved = 0;
      return result;
    }
    case MID_INITIALUPDATE: {
      if (s) {
        s->SetNextUpdate(self, 0.01f);
        s->SetDeactivationTime(self, 10.0f);
        s->SetObjectPhysicsGroup(self, 1);
      }
      // Done for restored AIs too, unlike InitialUpdate below.
      if (target_) target_->ai = this;
      if (senseMgr_) senseMgr_->InitSenses(this);
      // A restored AI skips this, since it would replace values that are in the save record, such
      // as the turn goal, with ones taken from the current rotation.
      if (CreateKindOf(argument) != CREATE_RESTORED) InitialUpdate();
      ChooseSoundSet();
      // Changed before the break, so CCharacter's own initial update already sees the new bits.
      if (groundFollow_) objectFlags_ = (objectFlags_ & ~0x62000u) | 0x200000u;
      break;
    }
    case MID_UPDATE:
      // The update reads much of the AI and of its senses, which the other objects' updates
      // since its last have pushed out of the caches: all their lines are asked for at once,
      // so the reads overlap instead of waiting one after another.
      PrefetchLines(this, sizeof(CAI));
      if (senseMgr_) PrefetchLines(senseMgr_, sizeof(CAISenseMgr));
      // Asked for before Update, whose early returns would otherwise skip it and leave the AI
      // without a next update.
      if (s) s->SetNextUpdate(self, 0.01f);
      DeactivationRule();
      Update();
      break;
    case MID_TOUCHNOTIFY: HandleTouch(HandleFromMessageData(data)); break;
    case MID_LINKBROKEN: HandleBrokenLink(HandleFromMessageData(data)); break;
    case MID_MODELSTRINGKEY: HandleModelString(static_cast<const ArgList*>(data)); break;
    case MID_LOADOBJECT:
    case MID_SAVEOBJECT:
      return SaveOrLoadAfterBase<CCharacter>(*this, messageId, data, argument, &CAI::Save, &CAI::Load);
    default: break;
  }
  return CCharacter::HandleEngineMessage(messageId, data, argument);
}

uint32_t CAI::HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
  if (messageId == MID_TRIGGER) {
    // The text stays with the sender while its call runs: taken once, before the
    // character's handling reads the message.
    const char* text = ReadTriggerText(msg);
    const uint32_t result = CCharacter::HandleObjectMessage(sender, messageId, msg);
    HandleTriggerMessage(sender, text);
    return result;
  }
  if (messageId == MID_DAMAGE) {
    // The character takes the damage first, so the IsDead test in HandleDamage sees the outcome of
    // this hit. During a cinematic camera only this part runs and the AI does not react.
    const uint32_t result = CCharacter::HandleObjectMessage(sender, messageId, msg);
    // Every handler reads the whole record, which rewinds it for the next one.
    if (g_nActiveCinematicCameras <= 0) {
      DamageRecord damage;
      if (damage.Read(msg)) HandleDamage(damage);
    }
    return result;
  }
  return CCharacter::HandleObjectMessage(sender, messageId, msg);
}

void CAI::DeactivationRule() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  // Second half of the settling below: one update sets the time to 0.001 seconds, and the next one
  // that runs puts back the usual 10.
  if (deactivateNext_) {
    s->SetDeactivationTime(self, 10.0f);
    deactivateNext_ = 0;
  } else if (!settled_ && g_bAutoSaved && !initialCommand_.IsSet() && heldTexts_.empty()) {
    // An AI tied to a cinematic trigger stays awake and settled_ stays 0, so settling is tried
    // again once the trigger is unlinked.
    if (cinematicTrigger_) {
      s->SetDeactivationTime(self, 10.0f);
    } else {
      s->SetDeactivationTime(self, 0.001f);
      s->SetObjectState(self, 3);
      // Settling happens once for an AI; both flags are saved, so a restored game does not repeat
      // it or lose the second half.
      settled_ = 1;
      deactivateNext_ = 1;
    }
  } else if (cinematicTrigger_) {
    s->SetDeactivationTime(self, 10.0f);
  }
}

// ---- The per-frame update ----

void CAI::PreUpdate() {
  if (!holdTriggerTexts_ && !heldTexts_.empty()) RunHeldTexts();
}

void CAI::RunHeldTexts() {
  std::string texts;
  // Moved out before sending: a text that reaches this AI while these are sent lands in an empty
  // string and is neither lost nor sent twice.
  texts.swap(heldTexts_);
  AISendTexts(this, GetHandle(), texts.c_str());
}

void CAI::PostUpdate() { holdTriggerTexts_ = 0; }

// One step of the AI. It does nothing after a refused load or while g_bAutoSaved is 0. A dead AI
// skips the target, senses and state but still goes through movement, effects and the queued
// command.
void CAI::Update() {
  IKRServer* s = g_pKRServer;
  if (!s || loadRefused_) return;
  if (!g_bAutoSaved) {
    static const bool trace = Tunable("VORLEN_CINE_TRACE");
    // Counted over all AIs together, so the trace stops after eight lines in total.
    static int blocked = 0;
    if (trace && blocked < 8) {
      ++blocked;
      std::fprintf(stderr, "[ai-gate] '%s' Update blocked: g_bAutoSaved=0\n", s->GetObjectName(GetHandle()));
    }
    return;
  }
  const float dt = s->GetFrameTime();
  if (senseRecorder_) senseRecorder_->ExpireRecords();
  PreUpdate();
  // Called again after the movement, so a command queued during this step can be looked at before
  // the next update.
  RunQueuedCommand();
  if (g_accuracyInfoVar && s->GetVarValueFloat(g_accuracyInfoVar) == 1.0f) {
    s->PrintToConsole("l=%f lt=%f am=%f amt=%f a=%f", static_cast<double>(lag_), static_cast<double>(lagTimer_),
                      static_cast<double>(accuracyModifier_), static_cast<double>(modifierTimeLeft_),
                      static_cast<double>(GetAccuracy()));
  }
  const float factor = GetDifficultyFactor();
  // Scales with difficulty and rate: with a step of 0.05 s, factor 1 and rate 2, the time left
  // falls by 0.1, and it stops at 0.
  modifierTimeLeft_ -= dt * factor * accuracyIncreaseRate_;
  if (modifierTimeLeft_ < 0) modifierTimeLeft_ = 0;
  UpdateTransform();
  // Kept until navigation is ready. While it is set, DeactivationRule also holds off settling the
  // AI.
  if (initialCommand_.IsSet() && AINavigationReady()) Dispatch(&initialCommand_);
  if (!weaponsListed_) UpdateWeapons();
  if (!IsDead()) {
    // Remembered before the senses and the state run, so a target lost in this step is reported
    // once below, and one gained in this step gets its first UpdateTarget in the next.
    const bool hadTarget = HasTarget();
    if (!hadTarget) {
      // Without a target the lag grows back to its limit, both divided by the difficulty factor.
      // With limit 2, factor 2, rate 0.5 and a step of 0.1 s the lag gains 0.025 and stops at 1. A
      // lag already above the limit drops to it at once.
      const float limit = lagLimit_ / factor;
      const float grown = lag_ + dt * lagIncreaseRate_ / factor;
      lag_ = grown < limit ? grown : limit;
    } else {
      UpdateTarget();
    }
    if (state_) {
      // Senses are refreshed before the reactions to them. A reaction may change or remove the
      // state, hence the new test below; the state's own update also waits for the AI nodes, while
      // sensing does not.
      state_->UpdateSenses();
      if (senseMgr_) senseMgr_->ReactionPass();
      if (state_ && AINodesReady()) {
        if (debugLevel_ >= 1) {
          const char* name = s->GetObjectName(GetHandle());
          s->PrintToConsole("%s in %s state.", name, state_->GetName());
          if (debugLevel_ >= 2) AIPrintVolumeDebug(this);
        }
        // Each call may swap or clear state_. A state set during PreUpdate gets Update and
        // PostUpdate in this step without a PreUpdate of its own.
        state_->PreUpdate();
        if (state_) state_->Update();
        if (state_) state_->PostUpdate();
      }
    }
    if (hadTarget && !HasTarget()) OnTargetLost();
  }
  UpdateMovement();
  UpdateStandingOn();
  RunQueuedCommand();
  UpdateFX();
  UpdateMusicMood();
  PostUpdate();
}

void CAI::UpdateTransform() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  s->GetObjectPos(self, &position_);
  s->GetObjectRotation(self, &rotation_);
  s->GetRotationAxes(rotation_, right_, up_, forward_);
  s->GetObjectDims(self, &dims_);
  // The wider of the two horizontal dimensions: dims of 20, 50, 30 give a radius of 30.
  radius_ = dims_.x > dims_.z ? dims_.x : dims_.z;
  UpdateHeadTracking();
  KRVector v;
  s->GetAcceleration(self, &v);
  // Only the downward part survives: (5, -9, 2) becomes (0, -9, 0) and (5, 3, 2) becomes zero. The
  // velocity below gets the same treatment, so sideways and upward motion does not carry over from
  // the previous step, while falling does.
  KRVector clamped{0, v.y < 0 ? v.y : 0, 0};
  s->SetAcceleration(self, &clamped);
  s->GetVelocity(self, &v);
  clamped = KRVector{0, v.y < 0 ? v.y : 0, 0};
  s->SetVelocity(self, &clamped);
  AdvanceTurn(s->GetFrameTime());
}

void CAI::UpdateMusicMood() {
  if (state_) state_->UpdateMusicMood();
}

// Uses the position cached by UpdateTransform, so after a Teleport or Move it gives the old place
// until the next update.
KRVector CAI::GetEyePosition() { return KRVector{position_.x, position_.y + dims_.y, position_.z}; }

bool CAI::CanTakeDamage() { return state_ ? state_->CanTakeDamage() : true; }

// An alert AI takes at most double damage at a node: a factor of 5 becomes 2, while 1.5 stays.
// Without alert the character's factor applies unchanged.
float CAI::GetNodeDamageFactor(int32_t node) {
  const float f = CCharacter::GetNodeDamageFactor(node);
  return IsAlert() && f > 2.0f ? 2.0f : f;
}

// The state comes last, so it can override what the character chose.
void CAI::UpdateAnimation() {
  CCharacter::UpdateAnimation();
  if (state_) state_->UpdateAnimation();
}

void CAI::UpdateStandingOn() {
  CCharacter::UpdateStandingOn();
  // Both values replace what the base just worked out: for the rest of the code an AI counts as on
  // the ground, even in the air.
  footstepSurface_ = 0;
  onGround_ = 1;
  IKRServer* s = g_pKRServer;
  if (!s) return;
  CollisionInfo info;
  // A normal with y below 0.76 means a slope steeper than about 40 degrees. There the horizontal
  // speed is dropped and the vertical kept, so the AI does not walk on up but can still come down.
  if (s->GetStandingOn(GetHandle(), &info) == KR_OK && info.object && info.planeNormal.y < 0.76f) {
    KRVector v;
    s->GetVelocity(GetHandle(), &v);
    v.x = 0;
    v.z = 0;
    s->SetVelocity(GetHandle(), &v);
  }
}

void CAI::Teleport(ObjectHandle point) {
  IKRServer* s = g_pKRServer;
  if (!s || !point) return;
  KRVector pos;
  KRRotation rot;
  s->GetObjectPos(point, &pos);
  s->GetObjectRotation(point, &rot);
  s->TeleportObject(GetHandle(), &pos);
  drev::compat::MarkObjectTeleported(GetHandle());
  s->SetObjectRotation(GetHandle(), &rot);
}

// Unlike Teleport, leaves the rotation as it is.
void CAI::Move(const KRVector& point) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  s->TeleportObject(GetHandle(), &point);
  drev::compat::MarkObjectTeleported(GetHandle());
}

// A named file has no sound kind to look a priority up by, so it plays at the fixed priority 3.
void CAI::PlayAISoundFile(const char* file) { PlayDlgSnd(file, 3); }

void CAI::PlayAISound(int32_t kind) { PlayDlgSnd(GetCharacterSound(this, kind), GetSoundPriority(kind)); }

const char* CAI::GetDamageSound() { return GetCharacterSound(this, CSK_PAIN); }
const char* CAI::GetDeathSound() { return GetCharacterSound(this, CSK_DEATH); }
const char* CAI::GetDeathQuietSound() { return GetCharacterSound(this, CSK_DEATH_QUIET); }

void CAI::ChooseSoundSet() {
  // The leading :: selects the free function; the plain name would find this method.
  if (GetHandle()) ::ChooseSoundSet(this);
}

// ---- Damage, touch, model keys, broken links ----

void CAI::HandleDamage(const DamageRecord& damage) {
  // The range test keeps the shift valid, since shifting by 32 or more is undefined. Types outside
  // 0 to 31 cannot be masked and go on. Type 13 gives the bit InitialUpdate sets for most AIs, so
  // such damage ends here.
  const uint32_t mask = Destructible().CantDamageTypes();
  if (damage.damageType >= 0 && damage.damageType < 32 && (mask & (1u << damage.damageType))) return;
  if (!Destructible().CanDamage()) return;
  if (!IsDead()) {
    if (damage.amount > 0) PlayAISound(2);
    // Told of hits without damage as well; only the sound needs an amount above 0.
    if (state_) state_->HandleDamage(damage);
    return;
  }
  if (CMusicMgr* music = CMusicMgr::Instance()) music->PlayEventMotif(1);
  // Zero rather than a negative count: UpdateWeapons lists again only from below 0 or above 0, so
  // a dead AI's lists stay empty.
  weaponCount_ = 0;
  objectCount_ = 0;
  if (cinematicTrigger_) {
    // Copied because the "OFF" message may lead back to an unlink that clears the member. The call
    // below then finds nothing linked and returns.
    const ObjectHandle trigger = cinematicTrigger_;
    SendTriggerMsgToObject(this, trigger, "OFF");
    UnlinkCinematicTrigger(trigger);
  }
}

void CAI::HandleTouch(ObjectHandle object) {
  if (state_) state_->HandleTouch(object);
}

void CAI::HandleModelString(const ArgList* args) {
  IKRServer* s = g_pKRServer;
  if (s && args && args->argc > 0 && args->argv[0] && SameWord(args->argv[0], "NOISE")) {
    CollisionInfo info;
    int32_t surface = 0;
    if (s->GetStandingOn(GetHandle(), &info) == KR_OK) {
      // The polygon's surface is preferred, with the object's as the fallback. With nothing
      // underfoot the surface stays 0.
      surface = info.poly != INVALID_HPOLY ? GetSurfaceTypeOfPoly(info.poly) : GetSurfaceTypeOfObject(info.object);
    }
    const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
    const SurfaceRecord* record = surfaces ? surfaces->GetSurface(surface) : nullptr;
    CServerSoundMgr* sounds = CServerSoundMgr::Instance();
    if (record && record->szBodyFallSnd[0] && sounds) {
      sounds->PlaySoundFromPos(position_, record->szBodyFallSnd, record->fBodyFallSndRadius, 0, 0, 100, 1.0f);
    }
  }
  // The state gets the key in any case, also a "NOISE" already handled above.
  if (state_) state_->HandleModelString(args);
}

void CAI::HandleBrokenLink(ObjectHandle handle) {
  if (senseRecorder_) senseRecorder_->HandleBrokenLink(handle);
  if (senseMgr_) senseMgr_->HandleBrokenLink(handle);
  // Cleared before the state hears of it, so the state does not find a handle to an object that is
  // going away.
  if (target_ && target_->valid && target_->object == handle) {
    target_->valid = 0;
    target_->object = 0;
  }
  if (cinematicTrigger_ == handle) cinematicTrigger_ = 0;
  if (state_) state_->HandleBrokenLink(handle);
}

// ---- Weapons ----

void CAI::UpdateWeapons() {
  CAttachments* attachments = Attachments();
  if (attachments) {
    CWeapon* weapons[kMaxListed] = {};
    CAttachmentPosition* positions[kMaxListed] = {};
    const int32_t held = attachments->GetWeaponAttachments(weapons, positions, kMaxListed);
    // The list is rebuilt on two changes: weapons appear while the count is negative, or all are
    // gone while it is positive. Going from two weapons to one keeps the old list. The local
    // arrays serve only for this count.
    if ((weaponCount_ < 0 && held > 0) || (weaponCount_ > 0 && held == 0)) {
      attachments->RefillWeapons();
      weaponCount_ = attachments->GetWeaponAttachments(weapons_, weaponPositions_, kMaxListed);
    }
    ObjectHandle objects[kMaxListed] = {};
    CAttachmentPosition* objectPositions[kMaxListed] = {};
    const int32_t objectsHeld = attachments->GetObjectAttachments(objects, objectPositions, kMaxListed);
    if ((objectCount_ < 0 && objectsHeld > 0) || (objectCount_ > 0 && objectsHeld == 0)) {
      objectCount_ = attachments->GetObjectAttachments(objects_, objectPositions_, kMaxListed);
    }
  }
  // Set even without attachments, so Update does not ask again until the flag is cleared.
  weaponsListed_ = 1;
}

// ---- Attributes ----

void CAI::ReadAttributes() {
  // The template fills the fields first and the object's own properties then overwrite them one by
  // one. The difficulty factor scales hit points and armor from either source: 100 points at
  // factor 0.5 become 50.
  const float factor = GetDifficultyFactor();
  if (templateName_.HasText()) {
    CAIButeMgr* butes = CAIButeMgr::Instance();
    // A missing manager or template only logs; the fields keep their earlier values and the
    // object's properties are still read.
    const int32_t index = butes ? butes->GetTemplateIndex(templateName_.Text()) : -1;
    const AIAttributeTemplate* t = butes ? butes->GetTemplate(index) : nullptr;
    if (!t) {
      drev::compat::GameLog(1, "Bad AI Attribute Template referenced! : %s", templateName_.Text());
    } else {
      alignment_ = t->alignment;
      hitPointOverride_ = t->hitPoints * factor;
      armorOverride_ = t->armor * factor;
      baseAccuracy_ = accuracy_ = t->accuracy;
      // The lag starts at its limit, so a new AI begins with the full delay.
      lagLimit_ = lag_ = lagTimer_ = t->lag;
      accuracyIncreaseRate_ = t->accuracyIncreaseRate;
      accuracyDecreaseRate_ = t->accuracyDecreaseRate;
      lagIncreaseRate_ = t->lagIncreaseRate;
      lagDecreaseRate_ = t->lagDecreaseRate;
      awareness_ = t->awareness;
      // A radius of 0 in the template means none given and keeps the present one.
      if (t->soundRadius > 0) soundRadius_ = t->soundRadius;
      if (senseMgr_) senseMgr_->InitFromTemplate(index);
      if (Tunable("VORLEN_ACT_TRACE") && senseMgr_) {
        const CAISense* foot = senseMgr_->GetSense(kSenseHearEnemyFootstep);
        drev::compat::GameLog(0, "[senseinit] '%s' template=%d hearFootstep enabled=%d dist=%.0f", templateName_.Text(),
                              index, foot->enabled, static_cast<double>(foot->distance));
      }
    }
  } else {
    drev::compat::GameLog(1, "No attribute template specified for AI!");
  }
  ReadReactionSet(individual_, "I");
  ReadReactionSet(group_, "G");
  cinematicExtension_.ReadProp("CinematicExtension");
  bodySkinExtension_.ReadProp("BodySkinExtension");
  initialCommand_.ReadProp("Initial");
  activateOn_.ReadProp("ActivateOn");
  activateOff_.ReadProp("ActivateOff");
  auto number = [](const char* name, float* out) {
    std::string text;
    // Missing or empty text leaves the field alone, but a written "0" is a value. Text that is no
    // number also reads as 0.
    if (!ReadPropText(name, &text) || text.empty()) return false;
    *out = static_cast<float>(std::atof(text.c_str()));
    return true;
  };
  float v = 0;
  if (number("Awareness", &v)) awareness_ = v;
  if (number("SoundRadius", &v)) soundRadius_ = v;
  if (number("HitPoints", &v)) hitPointOverride_ = v * factor;
  if (number("Armor", &v)) armorOverride_ = v * factor;
  if (number("Accuracy", &v)) baseAccuracy_ = accuracy_ = v;
  if (number("Lag", &v)) lagLimit_ = lag_ = lagTimer_ = v;
  if (number("AccuracyIncreaseRate", &v)) accuracyIncreaseRate_ = v;
  if (number("AccuracyDecreaseRate", &v)) accuracyDecreaseRate_ = v;
  if (number("LagIncreaseRate", &v)) lagIncreaseRate_ = v;
  if (number("LagDecreaseRate", &v)) lagDecreaseRate_ = v;
  // After InitFromTemplate, so the object's own sense settings win over the template's.
  if (senseMgr_) senseMgr_->ReadOverrides();
  std::string style;
  if (ReadPropText("ModelStyle", &style) && !style.empty()) {
    if (const CModelButeMgr* models = CModelButeMgr::Instance()) style_ = models->FindStyle(style.c_str());
  }
  // Last, when the distances have their final values; squares taken earlier would be out of date.
  CacheSquaredDistances();
}

void CAI::CacheSquaredDistances() {
  if (senseMgr_) senseMgr_->CacheSquaredDistances();
}

void CAI::PreCreate(ObjectCreateStruct* ocs) {
  IKRServer* s = g_pKRServer;
  if (!s || !ocs) return;
  FillModelFiles(ocs);
  Editable().AddFloatProp("SoundRadius", &soundRadius_);
}

void CAI::FillModelFiles(ObjectCreateStruct* ocs) {
  IKRServer* s = g_pKRServer;
  if (!s || !ocs) return;
  if (const CModelButeMgr* models = CModelButeMgr::Instance()) {
    std::string file = models->GetModelFile(modelId_, style_, cinematicExtension_.HasText() ? cinematicExtension_.Text()
                                                                                          : nullptr);
    // A model made for the extension may not exist, so it is opened as a test and the plain model
    // is used when that fails. The stream serves only this test and has to be released.
    if (cinematicExtension_.HasText()) {
      IKRStream* stream = nullptr;
      if (s->OpenFile(file.c_str(), &stream) != KR_OK || !stream) {
        file = models->GetModelFile(modelId_, style_, nullptr);
      } else {
        stream->Release();
      }
    }
    // An empty name leaves what the struct already holds. Slot 0 of the skins is the body, slot 1
    // the head.
    if (!file.empty()) std::snprintf(ocs->fileName, sizeof ocs->fileName, "%s", file.c_str());
    const std::string skin =
        models->GetSkinFile(modelId_, style_, bodySkinExtension_.HasText() ? bodySkinExtension_.Text() : nullptr);
    if (!skin.empty()) std::snprintf(ocs->skinNames[0], sizeof ocs->skinNames[0], "%s", skin.c_str());
    const std::string head = GetHeadSkinFilename();
    if (!head.empty()) std::snprintf(ocs->skinNames[1], sizeof ocs->skinNames[1], "%s", head.c_str());
  }
}

void CAI::InitialUpdate() {
  IKRServer* s = g_pKRServer;
  const ObjectHandle self = GetHandle();
  if (!s || !self) return;
  Destructible().SetPushOnDamage(false);
  // The live object takes the files again: the model and style may have changed since
  // the creation (a style from the properties, a kind's own model).
  ObjectCreateStruct files;
  FillModelFiles(&files);
  CommonServices* services = s->GetCommonServices();
  if (services && files.fileName[0]) services->SetObjectFilenames(self, &files);
  // The turn goal starts as the present rotation, so the AI has nothing to turn towards at first.
  s->GetObjectRotation(self, &turnGoal_);
  s->GetRotationAxes(turnGoal_, goalRight_, goalUp_, goalForward_);
  if (!g_senseInfoVar) g_senseInfoVar = EnsureVar("AISenseInfo", 0.0f);
  if (!g_accuracyInfoVar) g_accuracyInfoVar = EnsureVar("AIAccuracyInfo", 0.0f);
  s->SetObjectUserFlags(self, s->GetObjectUserFlags(self) | (1u << 8));
  const char* cls = s->GetClassName(s->GetObjectClass(self));
  if (cls && std::strcmp(cls, "AI_Baroness") == 0) {
    // This class alone has its mask cleared, so no damage type is ignored; the others keep their
    // mask and add the melee bit.
    Destructible().SetCantDamageTypes(0);
  } else {
    Destructible().SetCantDamageTypes(Destructible().CantDamageTypes() | kMeleeDamageFlag);
  }
  UpdateActivateFlag();
}

// ---- Cinematic triggers ----

void CAI::LinkCinematicTrigger(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  // The first trigger stays: another one offered while it is linked is ignored.
  if (cinematicTrigger_ || !handle) return;
  cinematicTrigger_ = handle;
  // The link makes the engine report the trigger's removal, and HandleBrokenLink then clears the
  // handle.
  if (s) s->CreateInterObjectLink(GetHandle(), handle);
}

void CAI::UnlinkCinematicTrigger(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  if (!cinematicTrigger_) return;
  if (cinematicTrigger_ != handle) {
    drev::compat::GameLog(1, "AI '%s' was unlinked from cinematic trigger it was not linked to!",
                          s ? s->GetObjectName(GetHandle()) : "");
    return;
  }
  if (s) s->BreakInterObjectLink(GetHandle(), handle);
  cinematicTrigger_ = 0;
}

// ---- Save and load ----

template <class V, class Rec>
void CAI::HeadFields(V& v, Rec& self) {
  // Written and read through the same code, so the order here is the record's layout. A field
  // added, moved or resized shifts all that follows it in existing saves.
  v.u8(self.groundFollow_);
  v.str(self.cinematicExtension_);
  v.str(self.bodySkinExtension_);
  v.str(self.queued_);
  v.f32(self.queuedTime_);
  v.u8(self.firstReaction_);
  for (auto& h : self.individual_.texts) v.handle(h);
  for (auto& h : self.group_.texts) v.handle(h);
}

template <class V, class Rec>
void CAI::BodyFields(V& v, Rec& self) {
  for (auto* d : {&self.headPosition_, &self.headForward_, &self.headBase_, &self.position_}) v.vec(*d);
  v.rot(self.rotation_);
  for (auto* d : {&self.right_, &self.up_, &self.forward_, &self.dims_}) v.vec(*d);
  v.f32(self.radius_);
  v.rot(self.turnStart_);
  v.rot(self.turnGoal_);
  for (auto* d : {&self.goalRight_, &self.goalUp_, &self.goalForward_}) v.vec(*d);
  v.u8(self.turning_);
  v.f32(self.turnDuration_);
  v.f32(self.turnElapsed_);
  v.u8(self.seeThrough_);
  v.u8(self.shootThrough_);
  for (auto* t : {&self.templateName_, &self.initialCommand_, &self.activateOn_, &self.activateOff_}) v.str(*t);
  v.u8(self.activated_);
  v.u8(self.alwaysActivate_);
  // Has to be read before the held texts: for older saves Load uses it to decide whether the
  // record contains them.
  v.u8(self.holdTriggerTexts_);
}

template <class V, class Rec>
void CAI::TailFields(V& v, Rec& self) {
  // Follows the held texts, whose length varies, so a mistake in reading those would corrupt all
  // these values.
  for (auto* f : {&self.awareness_, &self.fovBias_, &self.baseAccuracy_, &self.accuracy_, &self.accuracyIncreaseRate_,
                  &self.accuracyDecreaseRate_, &self.accuracyModifier_, &self.modifierDuration_,
                  &self.modifierTimeLeft_, &self.lagLimit_, &self.lag_, &self.lagTimer_, &self.lagIncreaseRate_,
                  &self.lagDecreaseRate_})
    v.f32(*f);
  v.obj(self.cinematicTrigger_);
  v.f32(self.sensePollInterval_);
  v.u8(self.preserveActivateCommands_);
  v.u8(self.settled_);
  v.u8(self.deactivateNext_);
}

// The AI's fields, its target's and senses' records, more fields, the held trigger texts
// (a switch and the text) and the rest; a kind that keeps a state saves its record after.
void CAI::Save(IKRMessage* msg) {
  if (!msg) return;
  LevelSaveWriter w(msg);
  HeadFields(w, *this);
  if (target_) target_->Save(msg);
  if (senseMgr_) senseMgr_->Save(msg);
  BodyFields(w, *this);
  // The switch byte tells Load whether a text follows; an empty string writes the 0 alone.
  w.U8(heldTexts_.empty() ? 0 : 1);
  if (!heldTexts_.empty()) w.Text(heldTexts_.c_str());
  TailFields(w, *this);
}

bool CAI::Load(IKRMessage* msg) {
  // Set even when there is no message: a restored game opens the gate that creation from a world
  // file closed.
  g_bAutoSaved = 1;
  if (!msg) return false;
  IKRServer* s = g_pKRServer;
  LevelSaveReader r(msg);
  // The old strings are freed first, because HeadFields overwrites their handles.
  individual_.Free();
  group_.Free();
  HeadFields(r, *this);
  // Target and senses read their own records from the same message, in the order Save wrote them,
  // between the head and body fields.
  if (target_) target_->Load(msg);
  if (senseMgr_) senseMgr_->Load(msg);
  BodyFields(r, *this);
  heldTexts_.clear();
  // Saves up to version 13 hold the texts only when the AI held them.
  if ((s && s->GetRestoreVersion() > 13) || holdTriggerTexts_) {
    if (r.U8()) {
      HSTRING h = r.String();
      // The text is copied out, so the engine's string can be freed right after.
      if (h && s) heldTexts_ = s->GetStringData(h);
      if (s) s->FreeString(h);
    }
  }
  TailFields(r, *this);
  // Tested once after all reads. A record that ended early has left some fields unreliable, so the
  // flag set here keeps Update from running this AI.
  if (r.PastEnd()) {
    drev::compat::GameLog(2, "[server] AI '%s': refused restore (record ends early)",
                          s ? s->GetObjectName(GetHandle()) : "");
    loadRefused_ = true;
    return false;
  }
  // The squares are not in the record and are worked out again from the loaded distances.
  CacheSquaredDistances();
  return true;
}
