/*
 * Runs scripted dialogue scenes. A trigger reads its lines at creation, may make its own camera
 * and keyframer, and sleeps until TurnOn. From then on OnUpdate drives UpdateDialogue, which
 * starts lines through PlayLine and waits for the current speaker. A choice from the dialogue
 * window arrives through DialogueFinished; a replier speaks it, then UpdateDialogue calls PlayLine
 * again for the reply. TurnOff closes the scene, and the object then sleeps or is removed. Camera,
 * keyframer and speakers are held as handles, which OnLinkBroken clears.
 */
#include "drev/server/objects/cinematic_trigger.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "drev/server/server_ai.h"
#include "drev/server/characters/character.h"
#include "drev/server/objects/cinematic_camera.h"
#include "engine_services.h"
#include "world_state.h"
#include "drev/server/objects/keyframer.h"
#include "drev/server/music_mgr.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"

namespace {

// The class table: 268 entries, most of them the twenty lines' groups.
struct CinematicTable {
  std::deque<std::string> names;  // stable storage for the generated names
  std::vector<ClassPropertyRecord> props;

  // The record keeps a bare pointer into names.back(). A deque does not move its elements when it
  // grows at the end, so the pointer holds; in a vector, growth would move the strings and could
  // leave it dangling. The default value goes into the middle of three slots.
  void Add(const std::string& name, int16_t type, float value, const char* text = "", uint32_t flags = 0) {
    names.push_back(name);
    props.push_back(ClassPropertyRecord{names.back().c_str(), type, {0, value, 0}, text, flags});
  }
  CinematicTable() {
    // The class record steps over this placeholder with data() + 1; without it CanSkip would be
    // the one left out.
    props.push_back(ClassPropertyRecord{"__NOPROP__!!", PT_STRING, {0, 0, 0}, "", 0});
    Add("CanSkip", PT_BOOL, 1);
    Add("OneTimeOnly", PT_BOOL, 1);
    Add("StartOn", PT_BOOL, 0);
    Add("RemoveBadAI", PT_BOOL, 0);
    for (const char* name : {"CleanUpTriggerTarget", "CleanUpTriggerMsg", "DialogueStartTriggerTarget",
                             "DialogueStartTriggerMsg", "DialogueDoneTriggerTarget", "DialogueDoneTriggerMsg"})
      Add(name, PT_STRING, 0);
    Add("AllWindows", PT_BOOL, 0);
    Add("LeaveCameraOnWhenDone", PT_BOOL, 0);
    Add("Dialogue", PT_LONGINT, 0, "", 0x60);
    for (int i = 1; i <= CinematicTrigger::kLines; ++i) {
      const std::string n = std::to_string(i);
      Add("Delay" + n, PT_REAL, 0, "", 0x40);
      for (const char* group : {"Dialogue", "WhoPlaysDialogue", "StartDialogueTriggerTarget", "StartDialogueTriggerMsg",
                                "WhoPlaysDecisions", "Decisions", "Replies", "RepliesTriggerTarget",
                                "RepliesTriggerMsg"})
        Add(group + n, PT_STRING, 0, "", 0x40);
      Add("Window" + n, PT_BOOL, 0, "", 0x40);
    }
    // From here on the trigger itself reads only CreateCamera and CreateKeyFramer. The rest are
    // declared here so that the Camera and KeyFramer it makes can take their settings from this
    // object's properties.
    Add("Camera", PT_LONGINT, 0, "", 0xa0);
    Add("CreateCamera", PT_BOOL, 1, "", 0x80);
    Add("ActiveTime", PT_REAL, -1, "", 0x80);
    Add("AllowPlayerMovement", PT_BOOL, 0, "", 0x80);
    Add("OneTime", PT_BOOL, 1, "", 0x80);
    Add("Type", PT_LONGINT, 1, "", 0x80);
    Add("StartActive", PT_BOOL, 0, "", 0x80);
    Add("IsListener", PT_BOOL, 0, "", 0x80);
    Add("IsListener", PT_BOOL, 1, "", 0x80);
    Add("OneTime", PT_BOOL, 0, "", 0x81);
    Add("KeyFramer", PT_LONGINT, 0, "", 0x120);
    Add("CreateKeyFramer", PT_BOOL, 0, "", 0x100);
    Add("ObjectName", PT_STRING, 0, "", 0x100);
    Add("BaseKeyName", PT_STRING, 0, "", 0x100);
    for (const char* name : {"PushObjects", "StartActive", "StartPaused", "Looping", "AlignToPath", "IgnoreOffsets"})
      Add(name, PT_BOOL, 0, "", 0x100);
    Add("TargetName", PT_STRING, 0, "", 0x100);
    names.push_back("TargetOffset");
    props.push_back(ClassPropertyRecord{names.back().c_str(), PT_VECTOR, {0, 0, 0}, "", 0x100});
    Add("ActiveSound", PT_STRING, 0, "", 0x100);
    Add("SoundRadius", PT_REAL, 1000, "", 0x100);
    Add("RotationWave", PT_STRING, 0, "SINE");
    Add("Waveform", PT_LONGINT, 0, "", 0x220);
    Add("TotalPathTime", PT_REAL, 0, "", 0x200);
    Add("Linear", PT_BOOL, 1, "", 0x200);
    for (const char* name : {"Sine", "SlowOff", "SlowOn"}) Add(name, PT_BOOL, 0, "", 0x200);
    Add("Lighting", PT_LONGINT, 0, "", 0x420);
    Add("ShadowLights", PT_STRING, 0, "", 0x400);
    Add("ShadowMaps", PT_BOOL, 0, "", 0x401);
    Add("ObjectName", PT_STRING, 0, "", 0x101);
  }
};
const CinematicTable& Table() {
  // Built on first use, so the class record below gets a full table however the statics are
  // ordered. Nothing is added later, which keeps props.data() valid.
  static const CinematicTable table;
  return table;
}

int32_t g_cinematicsMade = 0;

bool DialogueTrace() {
  static const bool on = drev::compat::GameTunable("VORLEN_DLG_TRACE") != nullptr;
  return on;
}

// The d-th (1-based) command of a text, its words; empty when there are fewer.
std::vector<std::string> NthCommand(const KeptString& text, int d) {
  // For d = 2 the first command only raises n to 1 and the second fills words, with its command
  // word at index 0. A d of 0 matches nothing.
  std::vector<std::string> words;
  int n = 0;
  if (!text.HasText()) return words;
  ForEachTriggerCommand(text.Text(), [&](const TriggerCommand& c) {
    if (++n != d) return;
    for (int i = 0; i < c.argc; ++i) words.emplace_back(c.Arg(i));
  });
  return words;
}

CCharacter* CharacterNamed(const std::string& name) {
  IKRServer* s = g_pKRServer;
  if (!s || name.empty()) return nullptr;
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  s->FindNamedObjects(name.c_str(), list, nullptr, 32);
  for (uint32_t i = 0; i < list.count; ++i) {
    if (auto* c = dynamic_cast<CCharacter*>(s->HandleToObject(found[i]))) return c;
  }
  return nullptr;
}

}  // namespace

const ServerClassRecord CinematicTrigger_ClassRecord = {"CinematicTrigger",
                                                        &BaseClass_ClassRecord,
                                                        0,
                                                        &ServerClassOps<CinematicTrigger>::Construct,
                                                        &ServerClassOps<CinematicTrigger>::Destruct,
                                                        nullptr,
                                                        static_cast<int32_t>(Table().props.size() - 1),
                                                        Table().props.data() + 1,
                                                        sizeof(CinematicTrigger)};
static ServerClassRegistrar CinematicTrigger_Registrar(&CinematicTrigger_ClassRecord);

// A result other than 0 leaves *out untouched, so the caller must test it or preset the handle. A
// missing server also gives 61.
uint32_t FindObjectByNameHString(HSTRING name, ObjectHandle* out, bool acceptFirst) {
  IKRServer* s = g_pKRServer;
  const char* text = s && name ? s->GetStringData(name) : nullptr;
  if (!text || !text[0]) return 61;
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  s->FindNamedObjects(text, list, nullptr, 32);
  if (list.count == 0) return 61;
  if (list.count > 1 && !acceptFirst) {
    s->PrintToConsole("Error, %d objects named \"%s\" present in level", static_cast<int>(list.count), text);
    return 1;
  }
  if (out) *out = found[0];
  return 0;
}

CinematicTrigger::CinematicTrigger() { number_ = ++g_cinematicsMade; }

// counted_ says whether this trigger is still in the running count, so one destroyed in mid-scene
// is taken out once and one already turned off is not taken out again. The camera and keyframer go
// with the trigger, except during world teardown.
CinematicTrigger::~CinematicTrigger() {
  IKRServer* s = g_pKRServer;
  if (counted_ && g_nRunningCinematics > 0) --g_nRunningCinematics;
  CDialogueWindow::Instance().Forget(GetHandle());
  if (s && !drev::compat::IsWorldTearingDown()) {
    if (camera_) s->RemoveObject(camera_);
    if (keyframer_) s->RemoveObject(keyframer_);
  }
}

float CinematicTrigger::Now() const { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

void CinematicTrigger::ReadProps() {
  bool on = false;
  const struct {
    const char* name;
    int32_t* field;
  } flags[] = {{"CanSkip", &canSkip_},         {"OneTimeOnly", &oneTimeOnly_},
               {"StartOn", &startOn_},         {"RemoveBadAI", &removeBadAI_},
               {"AllWindows", &allWindows_},   {"LeaveCameraOnWhenDone", &leaveCameraOn_}};
  for (const auto& f : flags) {
    if (ReadPropBool(f.name, &on)) *f.field = on;
  }
  cleanUpTarget_.ReadProp("CleanUpTriggerTarget");
  cleanUpMessage_.ReadProp("CleanUpTriggerMsg");
  startTarget_.ReadProp("DialogueStartTriggerTarget");
  startMessage_.ReadProp("DialogueStartTriggerMsg");
  doneTarget_.ReadProp("DialogueDoneTriggerTarget");
  doneMessage_.ReadProp("DialogueDoneTriggerMsg");
  for (int i = 0; i < kLines; ++i) {
    const std::string n = std::to_string(i + 1);
    Line& l = lines_[i];
    ReadPropReal(("Delay" + n).c_str(), &l.delay);
    l.dialogue.ReadProp(("Dialogue" + n).c_str());
    l.who.ReadProp(("WhoPlaysDialogue" + n).c_str());
    l.startTarget.ReadProp(("StartDialogueTriggerTarget" + n).c_str());
    l.startMessage.ReadProp(("StartDialogueTriggerMsg" + n).c_str());
    l.whoDecisions.ReadProp(("WhoPlaysDecisions" + n).c_str());
    l.decisions.ReadProp(("Decisions" + n).c_str());
    l.replies.ReadProp(("Replies" + n).c_str());
    l.replyTarget.ReadProp(("RepliesTriggerTarget" + n).c_str());
    l.replyMessage.ReadProp(("RepliesTriggerMsg" + n).c_str());
    if (ReadPropBool(("Window" + n).c_str(), &on)) l.window = on;
    if (allWindows_) l.window = 1;
  }
}

// Places the camera where the trigger is. A trigger named Intro with number 3 gets Intro_CAM3.
// CreateKeyFramer builds the same name to tell the keyframer what to move, so the format must be
// changed in both. A camera already held is kept.
void CinematicTrigger::CreateCamera(ObjectCreateStruct* ocs) {
  IKRServer* s = g_pKRServer;
  if (!s || camera_ || !ocs) return;
  ObjectCreateStruct cs;
  cs.pos = ocs->pos;
  cs.rotation = ocs->rotation;
  std::snprintf(cs.name, sizeof cs.name, "%.100s_%s%d", ocs->name, "CAM", number_);
  auto* camera = dynamic_cast<Camera*>(s->CreateObject(&Camera_ClassRecord, &cs));
  if (!camera) return;
  // The camera takes its settings from this object's properties, which are still current.
  camera->ReadProps();
  camera->SendEffect();
  camera_ = camera->GetHandle();
}

void CinematicTrigger::CreateKeyFramer(ObjectCreateStruct* ocs) {
  IKRServer* s = g_pKRServer;
  if (!s || keyframer_ || !ocs) return;
  ObjectCreateStruct cs;
  cs.pos = ocs->pos;
  cs.rotation = ocs->rotation;
  std::snprintf(cs.name, sizeof cs.name, "%.100s_%s%d", ocs->name, "KF", number_);
  // Made as from this object's properties: the keyframer reads its settings from them.
  auto* keyframer = dynamic_cast<KeyFramer*>(s->CreateObject(&KeyFramer_ClassRecord, &cs));
  if (!keyframer) return;
  keyframer->ReadProps();
  char cameraName[160];
  std::snprintf(cameraName, sizeof cameraName, "%.100s_%s%d", ocs->name, "CAM", number_);
  keyframer->AssignObjectNames(cameraName);
  keyframer_ = keyframer->GetHandle();
}

// The name and position must be settled in ocs before the camera and keyframer are made, since
// both copy from it. A name already there wins, then the Name property, then one like Cinematic4.
// Without creation properties the fields keep their defaults here, and a restored trigger is
// filled by OnLoad.
void CinematicTrigger::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (!HasCreationProperties(kind)) return;
  bool on = false;
  if (ReadPropBool("CreateCamera", &on)) createCamera_ = on;
  if (ReadPropBool("CreateKeyFramer", &on)) createKeyFramer_ = on;
  // The name comes from the base properties; the camera and keyframer are named after it.
  std::string name;
  if (ocs && !ocs->name[0] && ReadPropText("Name", &name)) std::snprintf(ocs->name, sizeof ocs->name, "%s", name.c_str());
  if (ocs && !ocs->name[0]) std::snprintf(ocs->name, sizeof ocs->name, "Cinematic%d", number_);
  KRVector pos;
  if (ocs && ReadPropVector("Pos", &pos)) ocs->pos = pos;
  if (createCamera_) CreateCamera(ocs);
  if (createKeyFramer_) CreateKeyFramer(ocs);
  ReadProps();
}

void CinematicTrigger::CacheLineSounds() {
  IKRServer* s = g_pKRServer;
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  for (const Line& l : lines_) {
    if (!s || !l.dialogue.HasText()) continue;
    const char* text = l.dialogue.Text();
    // Text starting with a digit is a sound id: 1204 is turned into a path by the sound manager,
    // and skipped if that path is empty. Other text is used as the file name itself.
    if (text[0] >= '0' && text[0] <= '9') {
      const std::string path =
          sounds ? sounds->GetSoundPathFromId("Dialogue", static_cast<uint32_t>(std::strtoul(text, nullptr, 10))) : "";
      if (!path.empty()) s->CacheFile(3, path.c_str());
    } else {
      s->CacheFile(3, text);
    }
  }
}

void CinematicTrigger::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  // A restored trigger leaves here because OnLoad does its own caching and linking, and StartOn
  // must not override the saved state.
  if (!s || kind == CREATE_RESTORED) return;
  CacheLineSounds();
  if (camera_) s->CreateInterObjectLink(Self(), camera_);
  if (keyframer_) s->CreateInterObjectLink(Self(), keyframer_);
  s->PrintToConsole("[ki224] CinematicTrigger '%s' init StartOn=%d", s->GetObjectName(Self()), startOn_);
  if (startOn_) {
    TurnOn();
  } else {
    Sleep();
  }
}

void CinematicTrigger::Sleep() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  s->SetNextUpdate(Self(), 0);
  s->SetDeactivationTime(Self(), 0.001f);
  s->SetObjectState(Self(), 3);
}

void CinematicTrigger::SendPair(const KeptString& target, const KeptString& message) {
  if (target.HasText() && message.HasText())
    SendTriggerMsgToNamedObjectsFromHStrings(this, target.Get(), message.Get());
}

// Only prepares the scene; the first line starts from UpdateDialogue once its delay has passed. An
// ON during a running scene sets the line and its timer back, while counted_ keeps the running
// count from rising twice.
void CinematicTrigger::TurnOn() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  on_ = 1;
  if (!counted_) {
    counted_ = true;
    ++g_nRunningCinematics;
  }
  if (removeBadAI_) {
    for (ObjectHandle h = s->GetNextObject(0); h; h = s->GetNextObject(h)) {
      auto* c = IsAI(h) ? dynamic_cast<CCharacter*>(s->HandleToObject(h)) : nullptr;
      if (c && c->GetAlignmentValue() == ALIGN_BAD) SendTriggerMsgToObject(this, h, "REMOVE");
    }
  }
  if (camera_) SendTriggerMsgToObject(this, camera_, "ON");
  if (keyframer_) SendTriggerMsgToObject(this, keyframer_, "ON");
  decision_ = pendingDecision_ = 0;
  currentLine_ = 0;
  dialogueDone_ = 0;
  nextLineTime_ = Now() + lines_[0].delay;
  s->SetNextUpdate(Self(), 0.001f);
  s->SetDeactivationTime(Self(), 1.001f);
}

// Called with true from the first UpdateDialogue and with false from TurnOff. Names that are
// missing, shared by several objects or not those of an AI are passed over. A character with
// several lines is handed over once for each.
void CinematicTrigger::LinkAIs(bool link) {
  for (const Line& l : lines_) {
    ObjectHandle h = 0;
    if (!l.who.HasText()) continue;
    // Only the object name: the shown name follows a blank.
    std::string name = l.who.Text();
    if (const size_t blank = name.find(' '); blank != std::string::npos) name.resize(blank);
    KeptString kept;
    kept.Set(name.c_str());
    if (FindObjectByNameHString(kept.Get(), &h, false) != 0 || !IsAI(h)) continue;
    if (IServerAI* ai = ServerAI()) ai->CinematicLink(h, Self(), link);
  }
}

void CinematicTrigger::StopSpeaker(ObjectHandle* which) {
  IKRServer* s = g_pKRServer;
  if (!s || !*which) return;
  if (auto* c = dynamic_cast<CCharacter*>(s->HandleToObject(*which))) c->StopDialogue();
  s->BreakInterObjectLink(Self(), *which);
  *which = 0;
}

void CinematicTrigger::TurnOff() {
  IKRServer* s = g_pKRServer;
  if (!s || !on_) return;
  LinkAIs(false);
  // Cleared before the closing messages go out, so an OFF that comes back while they are sent
  // stops at the guard above.
  on_ = 0;
  if (counted_) {
    counted_ = false;
    if (g_nRunningCinematics > 0) --g_nRunningCinematics;
  }
  // LinkSpeaker puts the same handle in both fields. With 7 in both, last becomes 0 and the second
  // StopSpeaker returns at once. If UpdateDialogue has already cleared speaker_, last stays 7 and
  // that character is still stopped. The comparison must come before StopSpeaker zeroes speaker_.
  const ObjectHandle last = lastSpeaker_ == speaker_ ? 0 : lastSpeaker_;
  StopSpeaker(&speaker_);
  lastSpeaker_ = last;
  StopSpeaker(&lastSpeaker_);
  SendPair(cleanUpTarget_, cleanUpMessage_);
  if (camera_ && !leaveCameraOn_) SendTriggerMsgToObject(this, camera_, "OFF");
  if (keyframer_) SendTriggerMsgToObject(this, keyframer_, "OFF");
  // A mood the level locked for the scene (LockMood, LockMusic) is free again.
  if (CMusicMgr* music = CMusicMgr::Instance(); music && music->IsSuspended()) music->UnlockMoodMusic();
  Sleep();
  // The destructor removes the camera, so a one-time trigger whose camera is to stay on must stay
  // in the level too, asleep.
  if (oneTimeOnly_ && !(camera_ && leaveCameraOn_)) s->RemoveObject(Self());
}

void CinematicTrigger::OnTrigger(ObjectHandle, const char* text) {
  IKRServer* s = g_pKRServer;
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    if (c.Is("ON")) {
      TurnOn();
    } else if (c.Is("OFF")) {
      TurnOff();
    } else if (c.Is("SKIP")) {
      if (canSkip_) TurnOff();
    } else if (c.Is("CAMERA") || c.Is("KEYFRAMER")) {
      const ObjectHandle to = c.Is("CAMERA") ? camera_ : keyframer_;
      if (!to || c.argc < 2 || !s) return;
      std::string words;
      // Only the words after the first are passed on, joined by single blanks: CAMERA OFF reaches
      // the camera as OFF.
      for (int i = 1; i < c.argc; ++i) {
        if (i > 1) words += ' ';
        words += c.Arg(i);
      }
      SendTriggerMsgToObject(this, to, words.c_str());
    }
  });
}

void CinematicTrigger::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s || !on_) return;
  // Scheduled first so that a TurnOff further down has the last word: Sleep sets the update time
  // to 0, and scheduling after it would keep a sleeping trigger updating.
  SetObjectNextUpdate(Self(), 0.001f);
  const bool done = dialogueDone_ || !UpdateDialogue();
  if (!on_) return;
  const char* name = s->GetObjectName(Self());
  // A scene with its own camera ends as soon as that camera is gone or bit 0x20 of its user flags
  // is clear, even with lines still to be spoken.
  if (createCamera_) {
    if (!camera_ || !s->HandleToObject(camera_)) {
      s->PrintToConsole("[ki224] '%s' HandleOff (site A)", name);
      TurnOff();
      return;
    }
    if (!(s->GetObjectUserFlags(camera_) & 0x20u)) {
      s->PrintToConsole("[ki224] '%s' HandleOff (site B/C/D)", name);
      TurnOff();
      return;
    }
  }
  if (!done) return;
  if (!dialogueDone_) {
    dialogueDone_ = 1;
    SendPair(doneTarget_, doneMessage_);
  }
  // After the dialogue a keyframer alone decides: the scene waits for it to finish, and one that
  // no longer exists does not hold it up. Without a keyframer, a camera keeps the scene open until
  // the flag test above, an OFF or a permitted SKIP ends it. With neither, it ends in this update.
  bool wait;
  if (keyframer_) {
    auto* kf = dynamic_cast<KeyFramer*>(s->HandleToObject(keyframer_));
    wait = kf && !kf->Finished();
  } else {
    wait = camera_ != 0;
  }
  if (!wait) {
    s->PrintToConsole("[ki224] '%s' HandleOff (site B/C/D)", name);
    TurnOff();
  }
}

// The tests keep the link to a speaker who carries on, and avoid breaking one link twice when both
// fields hold the same handle. lastSpeaker_ outlives speaker_, so TurnOff can still reach whoever
// spoke last.
void CinematicTrigger::LinkSpeaker(ObjectHandle speaker) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (speaker_ && speaker_ != speaker) s->BreakInterObjectLink(Self(), speaker_);
  if (lastSpeaker_ && lastSpeaker_ != speaker && lastSpeaker_ != speaker_) s->BreakInterObjectLink(Self(), lastSpeaker_);
  speaker_ = lastSpeaker_ = speaker;
  s->CreateInterObjectLink(Self(), speaker);
}

// One step of the dialogue; false means it is over. A choice passes through two fields. For choice
// 2, decision_ is 2 while the replier speaks it. When he ends, the 2 moves to pendingDecision_ and
// PlayLine starts the reply. When that ends, the reply message is sent, both fields are 0 and the
// next line is timed.
bool CinematicTrigger::UpdateDialogue() {
  IKRServer* s = g_pKRServer;
  static int updates = 0;
  if (DialogueTrace() && ++updates % 60 == 0)
    drev::compat::GameLog(0, "[dlg-ct] '%s' UpdateDialogue cur=%d", s->GetObjectName(Self()), currentLine_);
  if (!aisLinked_) {
    aisLinked_ = 1;
    LinkAIs(true);
  }
  if (speaker_) {
    auto* c = dynamic_cast<CCharacter*>(s->HandleToObject(speaker_));
    if (c) c->PollDialogue();
    // A speaker that is gone or is not a character counts as finished, so the dialogue does not
    // wait for it forever.
    if (c && !c->DialogueOver()) return true;
    // Must run before currentLine_ moves on, because SendReplyMessage reads the current line's
    // texts.
    if (pendingDecision_) SendReplyMessage(pendingDecision_);
    pendingDecision_ = decision_;
    decision_ = 0;
    s->BreakInterObjectLink(Self(), speaker_);
    speaker_ = 0;
    if (pendingDecision_) return PlayLine(pendingDecision_);
    if (++currentLine_ >= kLines) return false;
    nextLineTime_ = Now() + lines_[currentLine_].delay;
    return true;
  }
  if (currentLine_ >= kLines || !lines_[currentLine_].dialogue.HasText()) return false;
  if (nextLineTime_ >= 0 && Now() >= nextLineTime_) return PlayLine(0);
  return true;
}

// Plays the current line for d = 0, otherwise the reply to choice d. True means someone is now
// speaking; false ends the whole dialogue, as UpdateDialogue passes it on.
bool CinematicTrigger::PlayLine(uint8_t d) {
  IKRServer* s = g_pKRServer;
  if (!s || currentLine_ >= kLines) return false;
  Line& line = lines_[currentLine_];
  std::string dialogue, who;
  if (d == 0) {
    SendPair(line.startTarget, line.startMessage);
    if (currentLine_ == 0) SendPair(startTarget_, startMessage_);
    dialogue = line.dialogue.Text();
    who = line.who.Text();
  } else {
    const std::vector<std::string> reply = NthCommand(line.replies, d);
    if (reply.size() >= 2) {
      // A reply of Cinematic and a name hands over to another trigger: this one moves past its
      // last line and the named one gets ON.
      if (SameWord(reply[0].c_str(), "Cinematic")) {
        currentLine_ = kLines;
        SendTriggerMsgToNamedObjects(this, reply[1].c_str(), "ON");
        return false;
      }
      who = reply[0];
      dialogue = reply[1];
    } else if (!reply.empty() && !SameWord(reply[0].c_str(), "NONE")) {
      // Reached by a lone word other than NONE, which names a speaker without a dialogue. NONE, or
      // no reply for d, goes on below with an empty dialogue.
      s->PrintToConsole("Cinematic Trigger - ERROR - Not enough replies for the amount of decisions!");
      return false;
    }
  }
  // With no reply to speak, the message that UpdateDialogue would send at the reply's end has to
  // go out here.
  if (dialogue.empty()) {
    if (d > 0) SendReplyMessage(d);
    return false;
  }
  std::string shown;
  // Guard Night Watch looks up the object Guard and shows the name Night Watch; a single word
  // gives no shown name.
  if (const size_t blank = who.find(' '); blank != std::string::npos) {
    shown = who.substr(blank + 1);
    who.resize(blank);
  }
  CCharacter* speaker = CharacterNamed(who);
  if (!speaker) return false;
  const bool window = d == 0 && line.decisions.HasText();
  speaker->PlayDialogue(dialogue.c_str(), Self(), window, 0, shown.empty() ? nullptr : shown.c_str(),
                        line.decisions.HasText() ? line.decisions.Text() : nullptr);
  LinkSpeaker(speaker->GetHandle());
  return true;
}

// Cuts the current speech short and, for a real choice, has it spoken by the object that command d
// of WhoPlaysDecisions names, or by Player if there is none. The reply is not played here:
// decision_ is left for UpdateDialogue. False means no character was speaking.
bool CinematicTrigger::DialogueFinished(uint8_t d, uint32_t stringId) {
  IKRServer* s = g_pKRServer;
  if (!s) return false;
  if (DialogueTrace())
    drev::compat::GameLog(0, "[dlg-ct] '%s' DialogueFinished decision=%u cur=%d", s->GetObjectName(Self()),
                          static_cast<unsigned>(d), currentLine_);
  auto* c = speaker_ ? dynamic_cast<CCharacter*>(s->HandleToObject(speaker_)) : nullptr;
  if (!c) return false;
  c->StopDialogue();
  if (d == 0) return true;
  decision_ = d;
  std::string replier = "Player";
  if (currentLine_ < kLines) {
    const std::vector<std::string> words = NthCommand(lines_[currentLine_].whoDecisions, d);
    if (!words.empty()) replier = words[0];
  }
  ObjectHandle found[1];
  ObjectHandleArray list{found, 1, 0};
  s->FindNamedObjects(replier.c_str(), list, nullptr, 1);
  // The choice counts even when no replier exists; decision_ is already set, and the speaker
  // stopped above remains the current one.
  if (!list.count) return true;
  LinkSpeaker(found[0]);
  if (auto* r = dynamic_cast<CCharacter*>(s->HandleToObject(found[0])))
    r->PlayDialogueById(stringId, Self(), false, 0, nullptr, nullptr);
  return true;
}

// Uses only the first word of command d in each text, so targets and messages must be listed in
// the order of the choices. If either is missing, nothing is sent.
void CinematicTrigger::SendReplyMessage(uint8_t d) {
  if (currentLine_ >= kLines) return;
  const std::vector<std::string> target = NthCommand(lines_[currentLine_].replyTarget, d);
  const std::vector<std::string> message = NthCommand(lines_[currentLine_].replyMessage, d);
  if (target.empty() || message.empty() || target[0].empty() || message[0].empty()) return;
  SendTriggerMsgToNamedObjects(this, target[0].c_str(), message[0].c_str());
}

void CinematicTrigger::OnLinkBroken(ObjectHandle gone) {
  if (!gone) return;
  if (gone == speaker_) speaker_ = 0;
  if (gone == lastSpeaker_) lastSpeaker_ = 0;
  if (gone == camera_) camera_ = 0;
  if (gone == keyframer_) keyframer_ = 0;
}

// Saving and loading share this walk, so they cannot drift apart. The order is the save format:
// moving, adding or dropping a field makes existing saves read wrongly. counted_ is left out
// because OnLoad derives it from on_.
template <class V, class Rec>
void CinematicTrigger::SaveFields(V& v, Rec& self) {
  for (auto* h : {&self.speaker_, &self.lastSpeaker_, &self.camera_, &self.keyframer_}) v.obj(*h);
  v.u8(self.currentLine_);
  for (auto* f : {&self.on_, &self.aisLinked_, &self.createCamera_, &self.createKeyFramer_, &self.startOn_,
                  &self.removeBadAI_, &self.oneTimeOnly_, &self.canSkip_, &self.allWindows_, &self.dialogueDone_,
                  &self.leaveCameraOn_})
    v.flag(*f);
  v.f32(self.nextLineTime_);
  for (auto& l : self.lines_) {
    v.f32(l.delay);
    for (auto* t : {&l.dialogue, &l.who, &l.startTarget, &l.startMessage, &l.whoDecisions, &l.decisions, &l.replies,
                    &l.replyTarget, &l.replyMessage})
      v.str(*t);
    v.flag(l.window);
  }
  for (auto* t : {&self.cleanUpTarget_, &self.cleanUpMessage_, &self.doneTarget_, &self.doneMessage_,
                  &self.startTarget_, &self.startMessage_})
    v.str(*t);
}

void CinematicTrigger::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CinematicTrigger::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The saved byte could hold up to 255. A 200 becomes 20, the mark for past the end that the
  // index checks expect.
  if (currentLine_ > kLines) currentLine_ = kLines;
  IKRServer* s = g_pKRServer;
  for (ObjectHandle h : {speaker_, lastSpeaker_, camera_, keyframer_}) {
    if (s && h) s->CreateInterObjectLink(Self(), h);
  }
  // A new object starts uncounted, so a scene saved while running joins the count here; TurnOff or
  // the destructor takes it out.
  if (on_ && !counted_) {
    counted_ = true;
    ++g_nRunningCinematics;
  }
  CacheLineSounds();
}
