/*
 * Fires messages at named objects in answer to a touch, a TRIGGER text or a timer. These three
 * sources end in RequestTrigger, which records who asked and, if the trigger is ready and
 * unlocked, starts the send delay. Update then polls until the delay has passed and calls
 * Activate, which counts, applies the limit and sends. ready_ and waiting_ carry that cycle from
 * call to call, so a waiting trigger refuses a new start. The laser variant adds a client effect,
 * and the exit variant ends the level once the base Activate reports that it fired.
 */
#include "drev/server/objects/triggers.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/game_random.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"

// ---- Class records ----

#define TRIGGER_PAIR(N, Message)                 \
  ADD_STRINGPROP_FLAG(TargetName##N, "", 0x2040) \
  ADD_STRINGPROP_FLAG(MessageName##N, Message, 0x40)

// The names must match the strings in ReadProperties, which OnPreCreate calls for
// CREATE_FROM_WORLD_FILE alone. A trigger created another way keeps the member defaults, and some
// differ: MaxTriggerTime is 10 here but 1 in the class, Dims 0,0,0 here but 5,5,5 there.
BEGIN_CLASS_PROPS(Trigger)
  ADD_VECTORPROP_VAL_FLAG(Dims, 0, 0, 0, 0x4)
  ADD_LONGINTPROP(NumberOfActivations, 1)
  ADD_REALPROP(SendDelay, 0)
  ADD_REALPROP(TriggerDelay, 0)
  ADD_LONGINTPROP_FLAG(Targets, 0, 0x60)
  TRIGGER_PAIR(1, "TRIGGER")
  TRIGGER_PAIR(2, "")
  TRIGGER_PAIR(3, "")
  TRIGGER_PAIR(4, "")
  TRIGGER_PAIR(5, "")
  TRIGGER_PAIR(6, "")
  TRIGGER_PAIR(7, "")
  TRIGGER_PAIR(8, "")
  TRIGGER_PAIR(9, "")
  TRIGGER_PAIR(10, "")
  ADD_BOOLPROP(TriggerTouch, false)
  ADD_STRINGPROP(MessageTouch, "")
  ADD_BOOLPROP(PlayerTriggerable, true)
  ADD_BOOLPROP(AITriggerable, false)
  ADD_STRINGPROP(AITriggerName, "")
  ADD_BOOLPROP(BodyTriggerable, false)
  ADD_STRINGPROP(BodyTriggerName, "")
  ADD_BOOLPROP(WeightedTrigger, false)
  ADD_REALPROP(Message1Weight, 0.5f)
  ADD_BOOLPROP(TimedTrigger, false)
  ADD_REALPROP(MinTriggerTime, 0)
  ADD_REALPROP(MaxTriggerTime, 10)
  ADD_LONGINTPROP(ActivationCount, 1)
  ADD_BOOLPROP(Locked, false)
  ADD_STRINGPROP_FLAG(ActivationSound, "", 0x4000)
  ADD_REALPROP_FLAG(SoundRadius, 200, 0x2)
  ADD_STRINGPROP_FLAG(AttachToObject, "", 0x2000)
  ADD_LONGINTPROP(PlayerTeamFilter, 0)
END_CLASS_PROPS(Trigger, &GameBase_ClassRecord, 0)

BEGIN_CLASS_PROPS(LaserTrigger)
  ADD_VECTORPROP_VAL_FLAG(Dims, 0, 0, 0, 0x4)
  ADD_COLORPROP(Color, 255, 0, 0)
  ADD_REALPROP(Alpha, 0.7f)
  ADD_BOOLPROP(CreateSprites, true)
  ADD_STRINGPROP_FLAG(SpriteFilename, "SFX\\FLARES\\RedSoft1.spr", 0x4000)
  ADD_REALPROP(SpriteScale, 0.1f)
END_CLASS_PROPS(LaserTrigger, &Trigger_ClassRecord, 0)

namespace {

// FadeOutTime, then the trigger's timing, counting, sound, target, touch, AI, weighting and
// timed properties again, hidden from the editor.
struct ExitTriggerTable {
  std::vector<ClassPropertyRecord> props;
  ExitTriggerTable() {
    // The class record takes data() + 1 and size() - 1, so this entry is skipped and FadeOutTime
    // is the first property listed.
    props.push_back(Trigger_Props[0]);  // the placeholder
    props.push_back(ClassPropertyRecord{"FadeOutTime", PT_REAL, {0, 0, 0}, "", 0});
    for (int i = 0; i < Trigger_ClassRecord.propertyCount; ++i) {
      ClassPropertyRecord p = Trigger_ClassRecord.properties[i];
      const std::string name = p.name;
      // rfind with position 0 can match at the start alone, so this prefix test drops
      // BodyTriggerable and BodyTriggerName.
      if (name == "Dims" || name == "Locked" || name == "AttachToObject" || name == "PlayerTeamFilter" ||
          name.rfind("Body", 0) == 0)
        continue;
      p.flags |= 0x1;
      props.push_back(p);
    }
  }
};
const ExitTriggerTable& ExitTriggerProps() {
  static const ExitTriggerTable table;
  return table;
}

bool CineTrace() {
  static const bool on = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  return on;
}

float Now() { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

// The object's name equals the text without case; passes when either is unavailable.
bool NameMatches(ObjectHandle object, const KeptString& name) {
  IKRServer* s = g_pKRServer;
  const char* own = s ? s->GetObjectName(object) : nullptr;
  if (!name.IsSet() || !own) return true;
  return SameWord(own, name.Text());
}

}  // namespace

// Must stay below the Trigger table: its initializer runs ExitTriggerProps, which reads
// Trigger_Props and Trigger_ClassRecord, and the record then points into that static vector, which
// must not be resized.
const ServerClassRecord ExitTrigger_ClassRecord = {"ExitTrigger",
                                                   &Trigger_ClassRecord,
                                                   0,
                                                   &ServerClassOps<ExitTrigger>::Construct,
                                                   &ServerClassOps<ExitTrigger>::Destruct,
                                                   nullptr,
                                                   static_cast<int32_t>(ExitTriggerProps().props.size() - 1),
                                                   ExitTriggerProps().props.data() + 1,
                                                   sizeof(ExitTrigger)};
static ServerClassRegistrar ExitTrigger_Registrar(&ExitTrigger_ClassRecord);

// ---- Trigger ----

Trigger::Trigger() : LevelObject(OT_DEFAULT) {}

Trigger::~Trigger() = default;

void Trigger::ReadProperties() {
  KRVector dims;
  if (ReadPropVector("Dims", &dims)) dims_ = dims;
  ReadPropLong("NumberOfActivations", &numberOfActivations_);
  ReadPropReal("SendDelay", &sendDelay_);
  ReadPropReal("TriggerDelay", &triggerDelay_);
  static const char* const kTargets[kPairs] = {"TargetName1", "TargetName2", "TargetName3", "TargetName4",
                                               "TargetName5", "TargetName6", "TargetName7", "TargetName8",
                                               "TargetName9", "TargetName10"};
  static const char* const kMessages[kPairs] = {"MessageName1", "MessageName2", "MessageName3", "MessageName4",
                                                "MessageName5", "MessageName6", "MessageName7", "MessageName8",
                                                "MessageName9", "MessageName10"};
  for (int i = 0; i < kPairs; ++i) {
    targetNames_[i].ReadProp(kTargets[i]);
    messages_[i].ReadProp(kMessages[i]);
  }
  ReadPropBool("TriggerTouch", &triggerTouch_);
  messageTouch_.ReadProp("MessageTouch");
  ReadPropBool("PlayerTriggerable", &playerTriggerable_);
  ReadPropBool("AITriggerable", &aiTriggerable_);
  aiTriggerName_.ReadProp("AITriggerName");
  ReadPropBool("BodyTriggerable", &bodyTriggerable_);
  bodyTriggerName_.ReadProp("BodyTriggerName");
  ReadPropBool("WeightedTrigger", &weightedTrigger_);
  ReadPropReal("Message1Weight", &message1Weight_);
  ReadPropBool("TimedTrigger", &timedTrigger_);
  ReadPropReal("MinTriggerTime", &minTriggerTime_);
  ReadPropReal("MaxTriggerTime", &maxTriggerTime_);
  ReadPropLong("ActivationCount", &activationCount_);
  ReadPropBool("Locked", &locked_);
  activationSound_.ReadProp("ActivationSound");
  ReadPropReal("SoundRadius", &soundRadius_);
  attachToObject_.ReadProp("AttachToObject");
  ReadPropLong("PlayerTeamFilter", &playerTeamFilter_);
  // Needs MinTriggerTime from above. With 3 read at time 20, the first timed request comes at the
  // first update after 23; MaxTriggerTime plays no part until the next draw.
  nextTimedTime_ = Now() + minTriggerTime_;
}

void Trigger::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (kind == CREATE_FROM_WORLD_FILE) ReadProperties();
  if (ocs) ocs->userFlags = 4;
}

void Trigger::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (s && kind != CREATE_RESTORED) {
    s->SetObjectDims(GetHandle(), &dims_);
    s->SetObjectFlags(GetHandle(), objectFlags_);
    s->SetObjectUserFlags(GetHandle(), 4);
    // A timed trigger needs steady polling and an attached one needs a first Update to run
    // AttachOnce; others pass 0 and leave it to BeginSendDelay to ask for updates.
    SetNextUpdate(timedTrigger_ || attachToObject_.IsSet() ? 0.1f : 0.0f);
  }
  if (s && activationSound_.HasText()) s->CacheFile(3, activationSound_.Text());
}

void Trigger::OnLinkBroken(ObjectHandle gone) {
  // The link made in RequestTrigger or Load reports the loss of the activator, so Activate does
  // not send MessageTouch to a stale handle.
  if (gone == activator_) activator_ = 0;
}

// LOCK stops new starts but does not cancel a running delay: UpdateSendDelay does not look at
// locked_, so a trigger locked while waiting still fires.
void Trigger::HandleTriggerMsg(ObjectHandle sender, const char* text) {
  if (SameWord(text, "TRIGGER")) {
    RequestTrigger(sender, false);
  } else if (SameWord(text, "LOCK")) {
    locked_ = true;
  } else if (SameWord(text, "UNLOCK")) {
    locked_ = false;
  }
}

void Trigger::OnObjectTouch(ObjectHandle object) {
  IKRServer* s = g_pKRServer;
  if (!s || !object) return;
  if (!IsCharacter(object) && !IsBody(object)) return;
  if (IsAI(object)) {
    if (!aiTriggerable_ || !NameMatches(object, aiTriggerName_)) return;
  }
  if (IsBody(object)) {
    if (!bodyTriggerable_ || !NameMatches(object, bodyTriggerName_)) return;
  }
  if (IsPlayer(object)) {
    if (!playerTriggerable_) return;
    BaseClass* game = s->HandleToObject(object);
    if (!game) return;
    if (CurrentGameType() == 1 && playerTeamFilter_ != 0) {
      const IServerPlayer* player = AsPlayer(game);
      if (!player || player->teamId != playerTeamFilter_) return;
    }
  }
  const float now = Now();
  // With TriggerDelay 2 and a touch accepted at time 10, a touch at 11.5 is dropped and one at 12
  // passes. Touches refused by the filters above do not restart the delay, and TRIGGER texts
  // bypass it.
  if (now < lastTouchTime_ + triggerDelay_) return;
  lastTouchTime_ = now;
  RequestTrigger(object, true);
}

void Trigger::RequestTrigger(ObjectHandle activator, bool touched) {
  // Recorded before the ready and lock test, so a request that arrives during the delay starts no
  // second cycle but does replace the activator that Activate will see.
  touched_ = touched;
  activator_ = activator;
  if (activator && activator != GetHandle() && g_pKRServer) g_pKRServer->CreateInterObjectLink(GetHandle(), activator);
  if (ready_ && !locked_) BeginSendDelay();
}

void Trigger::UnlockAndBegin() {
  locked_ = false;
  BeginSendDelay();
}

void Trigger::BeginSendDelay() {
  if (!ready_) return;
  SetNextUpdate(0.001f);
  armTime_ = Now();
  waiting_ = true;
  ready_ = false;
}

void Trigger::UpdateSendDelay() {
  if (!waiting_) return;
  if (Now() >= armTime_ + sendDelay_) {
    // Activate runs while waiting_ is set and ready_ is clear, so a TRIGGER that its own messages
    // send back cannot start a new cycle from inside it. The trigger becomes ready again whether
    // or not it fired.
    Activate();
    waiting_ = false;
    ready_ = true;
  } else {
    SetNextUpdate(0.001f);
  }
}

void Trigger::AttachOnce() {
  IKRServer* s = g_pKRServer;
  if (attached_ || !attachToObject_.HasText() || !s) return;
  // Set before the search, so the lookup is made once: if no object has the name, later updates do
  // not try again. Of several matches the first is used.
  attached_ = true;
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  s->FindNamedObjects(attachToObject_.Text(), list, nullptr, 32);
  if (list.count == 0) return;
  const KRVector offset{};
  const KRRotation identity{};
  void* token = nullptr;
  s->CreateAttachment(found[0], GetHandle(), nullptr, &offset, &identity, &token);
}

void Trigger::Update() {
  const float now = Now();
  if (timedTrigger_ && now > nextTimedTime_) {
    // Drawn from the current time rather than the time that was due, so a late update causes no
    // burst. At 23.1 with a range of 3 to 10 the next request falls between 26.1 and 33.1. A
    // locked trigger keeps drawing times without starting.
    nextTimedTime_ = now + GetRandomFloat(minTriggerTime_, maxTriggerTime_);
    RequestTrigger(0, false);
  }
  AttachOnce();
  if (waiting_) {
    UpdateSendDelay();
  } else {
    ready_ = true;
    SetNextUpdate(timedTrigger_ ? 0.1f : 0.0f);
  }
}

bool Trigger::Activate() {
  IKRServer* s = g_pKRServer;
  SetNextUpdate(timedTrigger_ ? 0.1f : triggerDelay_);
  ++activationCounter_;
  // With ActivationCount 3 the first two calls stop here and the third goes on. A count of 0 or 1
  // lets each call through; a negative one becomes a huge unsigned number and in effect holds the
  // trigger shut.
  if (static_cast<uint32_t>(activationCounter_) < static_cast<uint32_t>(activationCount_)) return false;
  activationCounter_ = 0;
  // A limit of 0 or less means no limit. Calls that were merely counted above do not use it up, as
  // fireCount_ grows after this test.
  if (numberOfActivations_ > 0 && fireCount_ >= numberOfActivations_) return false;
  ++fireCount_;
  if (!s) return true;
  if (CineTrace()) std::fprintf(stderr, "[trig-act t=%.2f] %s\n", Now(), s->GetObjectName(GetHandle()));
  if (activationSound_.HasText()) {
    KRVector pos;
    s->GetObjectPos(GetHandle(), &pos);
    PlayLevelSound(pos, activationSound_.Text(), soundRadius_, 2, 0, 100, 1.0f);
  }
  bool send1 = true, send2 = true;
  if (weightedTrigger_) {
    // One draw decides between pairs 1 and 2, so exactly one is chosen: with Message1Weight 0.7, a
    // draw of 0.4 picks pair 1 and 0.9 picks pair 2. Pairs 3 to 10 are not affected.
    const float r = GetRandomFloat(0, 1);
    send1 = message1Weight_ > r;
    send2 = message1Weight_ <= r;
  }
  for (int i = 0; i < kPairs; ++i) {
    if ((i == 0 && !send1) || (i == 1 && !send2)) continue;
    if (targetNames_[i].IsSet() && messages_[i].IsSet())
      SendTriggerMsgToNamedObjectsFromHStrings(this, targetNames_[i].Get(), messages_[i].Get());
  }
  // Answers the object that touched. Clearing both members afterwards keeps a later
  // UnlockAndBegin, which records no new request, from answering it again.
  if (touched_ && activator_ && triggerTouch_ && messageTouch_.IsSet()) {
    SendTriggerMsgToObjectFromHString(this, activator_, messageTouch_.Get());
    touched_ = false;
    activator_ = 0;
  }
  return true;
}

// Save and Load both walk this list, so its order is the layout of the saved data; moving,
// inserting or retyping a line breaks existing saves.
template <class V, class Rec>
void Trigger::SaveFields(V& v, Rec& self) {
  v.obj(self.activator_);
  for (auto* b : {&self.attached_, &self.ready_, &self.triggerTouch_, &self.touched_, &self.playerTriggerable_,
                  &self.aiTriggerable_, &self.bodyTriggerable_, &self.locked_, &self.waiting_, &self.weightedTrigger_,
                  &self.timedTrigger_})
    v.flag(*b);
  for (auto* f : {&self.armTime_, &self.sendDelay_, &self.lastTouchTime_, &self.message1Weight_, &self.minTriggerTime_,
                  &self.maxTriggerTime_, &self.nextTimedTime_, &self.triggerDelay_, &self.soundRadius_})
    v.f32(*f);
  v.floatCount(self.numberOfActivations_);
  v.i32(self.fireCount_);
  v.i32(self.activationCount_);
  v.i32(self.activationCounter_);
  v.i32(self.playerTeamFilter_);
  v.str(self.aiTriggerName_);
  v.str(self.bodyTriggerName_);
  v.str(self.messageTouch_);
  v.str(self.activationSound_);
  for (int i = 0; i < kPairs; ++i) {
    v.str(self.targetNames_[i]);
    v.str(self.messages_[i]);
  }
}

void Trigger::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Trigger::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (activator_ && g_pKRServer) g_pKRServer->CreateInterObjectLink(GetHandle(), activator_);
}

// ---- LaserTrigger ----

uint32_t LaserTrigger::HandleEngineMessage(uint32_t id, void* data, float argument) {
  const int kind = CreateKindOf(argument);
  if (id == MID_PRECREATE && HasCreationProperties(kind)) {
    ReadPropReal("Alpha", &effect_.alpha);
    ReadPropColor("Color", &effect_.colour);
    bool on = false;
    if (ReadPropBool("CreateSprites", &on)) effect_.createSprites = on ? 1 : 0;
    ReadPropReal("SpriteScale", &effect_.spriteScale);
    std::string file;
    if (ReadPropText("SpriteFilename", &file, 256) && !file.empty()) spriteFile_.Set(file.c_str());
  }
  const uint32_t result = Trigger::HandleEngineMessage(id, data, argument);
  // Must follow the base call, whose OnInitialUpdate sets the user flags to 4 outright: SendEffect
  // then adds 0x1, which gives 5. The other way round that bit would be lost.
  if (id == MID_INITIALUPDATE && kind != CREATE_RESTORED) SendEffect();
  return result;
}

void LaserTrigger::SendEffect() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle h = GetHandle();
  s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) | 0x1);
  s->SetObjectFlags(h, s->GetObjectFlags(h) | FLAG_VISIBLE);
  effect_.dims = dims_;
  std::snprintf(effect_.spriteFile, sizeof effect_.spriteFile, "%s", spriteFile_.Text());
  IKRMessage* msg = s->StartSpecialEffectMessage(this);
  if (!msg) return;
  GameMessageWriter w;
  w.U8(SFX_LASERTRIGGER);
  WriteLaserTriggerFX(w, effect_);
  w.WriteTo(msg);
  s->EndMessage(msg);
}

void LaserTrigger::HandleTriggerMsg(ObjectHandle sender, const char* text) {
  IKRServer* s = g_pKRServer;
  if (s && (SameWord(text, "LOCK") || SameWord(text, "UNLOCK"))) {
    const uint32_t flags = s->GetObjectUserFlags(GetHandle());
    // LOCK turns user flags 5 into 4 and UNLOCK turns 4 back into 5, leaving other bits alone. The
    // base call below does the locking itself.
    s->SetObjectUserFlags(GetHandle(), SameWord(text, "LOCK") ? (flags & ~0x1u) : (flags | 0x1u));
  }
  Trigger::HandleTriggerMsg(sender, text);
}

// ---- ExitTrigger ----

ExitTrigger::ExitTrigger() { objectFlags_ &= ~static_cast<uint32_t>(FLAG_TOUCH_NOTIFY); }

// After the trigger's own creation: an exit trigger is for the player alone.
void ExitTrigger::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  // The base call comes first because its ReadProperties would otherwise overwrite the values
  // forced below with those of the level.
  Trigger::OnPreCreate(ocs, kind);
  if (kind == CREATE_FROM_WORLD_FILE) ReadPropReal("FadeOutTime", &fadeOutTime_);
  playerTriggerable_ = true;
  aiTriggerable_ = false;
  aiTriggerName_.Clear();
}

// Its own field before the trigger's.
void ExitTrigger::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter(msg).f32(fadeOutTime_);
  Trigger::OnSave(msg, flags);
}

void ExitTrigger::OnLoad(IKRMessage* msg, uint32_t flags) {
  // Mirrors OnSave: reading the trigger's fields first would take the fade time for the activator
  // and shift the fields after it.
  LevelSaveReader(msg).f32(fadeOutTime_);
  Trigger::OnLoad(msg, flags);
}

bool ExitTrigger::Activate() {
  // A call that is still counting or has used up its limit must not end the level. When it did
  // fire, the trigger's messages go out before the level ends.
  if (!Trigger::Activate()) return false;
  IKRServer* s = g_pKRServer;
  CGameServerShell* shell = GetGameServerShell();
  drev::compat::GameLog(0, "[f449-exit] '%s' Activate -> ExitLevel (FadeOut=%.2f)",
                        s ? s->GetObjectName(GetHandle()) : "", fadeOutTime_);
  // Without a running shell (a level loaded on its own) there is no level to end.
  if (!shell || !s) return true;
  // With FadeOutTime 2 in game type 0 the fade message goes out and ExitLevel gets false. A time
  // of 0.05 or less, or another game type, sends no fade and passes true.
  if (fadeOutTime_ > 0.05f && CurrentGameType() == 0) {
    IKRMessage* msg = s->StartMessage(nullptr, MID_PLAYER_INFO);
    WritePlayerInfo(msg, PlayerInfoBody{IC_FADE_SCREEN, 0, 1, fadeOutTime_});
    s->EndMessage2(msg, 129);
    shell->ExitLevel(false);
  } else {
    shell->ExitLevel(true);
  }
  return true;
}
