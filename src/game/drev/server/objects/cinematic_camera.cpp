/*
 * Runs the cinematic camera object and the server side of the dialogue window. A camera that is
 * switched on joins a global count and keeps asking for updates, each of which moves the players'
 * client views to its position, until its time runs out or an OFF trigger arrives. The dialogue
 * window sends its contents to the clients, remembers its owner by handle and passes the answer
 * back to that owner once. Handles are resolved again at each use, since an owner can be removed
 * while the window is open.
 */
#include "drev/server/objects/cinematic_camera.h"

#include <cstdio>

#include "drev/server/characters/character.h"
#include "drev/server/objects/cinematic_trigger.h"
#include "drev/shared/game_messages.h"
#include "drev/server/server_player.h"
#include "drev/shared/sfx_messages.h"

BEGIN_CLASS_PROPS(Camera)
  ADD_REALPROP(ActiveTime, -1)
  ADD_BOOLPROP(AllowPlayerMovement, false)
  ADD_BOOLPROP(OneTime, true)
  ADD_LONGINTPROP(Type, 1)
  ADD_BOOLPROP(StartActive, false)
  ADD_BOOLPROP(IsListener, false)
END_CLASS_PROPS(Camera, &BaseClass_ClassRecord, 0)

// ---- Camera ----

Camera::~Camera() {
  // A camera deleted while on has to leave the count. The check against 0 matters after a restore:
  // OnLoad sets active_ without counting, so the camera may go before CountActiveCameras has
  // included it.
  if (active_ && g_nActiveCinematicCameras > 0) --g_nActiveCinematicCameras;
  active_ = 0;
}

void Camera::ReadProps() {
  // The settings are stored as integers, so each value is read into a local first, and a property
  // that cannot be read leaves its member unchanged.
  bool on = false;
  int32_t value = 0;
  ReadPropReal("ActiveTime", &activeTime_);
  if (ReadPropBool("AllowPlayerMovement", &on)) allowPlayerMovement_ = on;
  if (ReadPropBool("OneTime", &on)) oneTime_ = on;
  if (ReadPropLong("Type", &value)) type_ = value;
  if (ReadPropBool("StartActive", &on)) startActive_ = on;
  if (ReadPropBool("IsListener", &on)) isListener_ = on;
}

void Camera::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (ocs) ocs->flags |= 0x1200100;
  if (HasCreationProperties(kind)) ReadProps();
}

void Camera::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  // A restored camera takes its state from the save record; turning it on here would start its
  // running time over.
  if (kind == CREATE_RESTORED) return;
  if (startActive_) TurnOn();
  SendEffect();
}

void Camera::SendEffect() {
  IKRServer* s = g_pKRServer;
  IKRMessage* msg = s ? s->StartSpecialEffectMessage(this) : nullptr;
  if (!msg) return;
  GameMessageWriter w;
  w.U8(SFX_CAMERA);
  WriteCameraFX(w, CameraFX{static_cast<uint8_t>(allowPlayerMovement_), static_cast<uint8_t>(type_),
                            static_cast<uint8_t>(isListener_)});
  w.WriteTo(msg);
  s->EndMessage(msg);
}

void Camera::TurnOn() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // A second ON is not counted again, but it does restart the timer below: with an ActiveTime of
  // 5, ON at 10 and again at 12 moves the end from 15 to 17.
  if (!active_) {
    active_ = 1;
    ++g_nActiveCinematicCameras;
  }
  s->SetObjectUserFlags(Self(), s->GetObjectUserFlags(Self()) | 0x20u);
  // The default of -1, like 0, sets no end, and the camera then stays on until it is told to turn
  // off.
  if (activeTime_ > 0) offTime_ = s->GetTime() + activeTime_;
  SetObjectNextUpdate(Self(), 0.001f);
}

void Camera::TurnOff() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (active_) {
    active_ = 0;
    if (g_nActiveCinematicCameras > 0) --g_nActiveCinematicCameras;
  }
  s->SetObjectUserFlags(Self(), s->GetObjectUserFlags(Self()) & ~0x20u);
  SetObjectNextUpdate(Self(), 0);
  // Last, because the object may not be used after its removal. A one-time camera is removed by
  // OFF even if it was never on. The destructor finds active_ already 0 and does not count down
  // twice.
  if (oneTime_) s->RemoveObject(Self());
}

void Camera::OnTrigger(ObjectHandle, const char* text) {
  if (SameWord(text, "ON")) {
    TurnOn();
  } else if (SameWord(text, "OFF")) {
    TurnOff();
  }
}

void Camera::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  KRVector pos;
  s->GetObjectPos(Self(), &pos);
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  s->FindNamedObjects("Player", list, nullptr, 32);
  for (uint32_t i = 0; i < list.count; ++i) {
    if (IServerPlayer* player = PlayerOfHandle(found[i]); player && player->client)
      s->SetClientViewPos(player->client, &pos);
  }
  // Either the camera ends or it asks for its next update. Asking after TurnOff would undo the
  // update time of 0 set there and might touch a removed object.
  if (activeTime_ > 0 && offTime_ < s->GetTime()) {
    TurnOff();
  } else {
    SetObjectNextUpdate(Self(), 0.001f);
  }
}

template <class V, class Rec>
void Camera::SaveFields(V& v, Rec& self) {
  // The count of active cameras: the reader drops it, the count is made again from the
  // restored cameras.
  float cameras = static_cast<float>(g_nActiveCinematicCameras);
  v.f32(cameras);
  v.flag(self.active_);
  v.flag(self.isListener_);
  v.flag(self.allowPlayerMovement_);
  v.flag(self.oneTime_);
  v.u8(self.type_);
  v.flag(self.startActive_);
  v.f32(self.activeTime_);
  v.f32(self.offTime_);
}

void Camera::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Camera::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// Counts from scratch, so repeated calls do not add up. It must run after the cameras have been
// loaded, as OnLoad leaves the count alone; without a server the result is 0.
void CountActiveCameras() {
  IKRServer* s = g_pKRServer;
  int32_t count = 0;
  for (ObjectHandle h = s ? s->GetNextObject(0) : 0; h; h = s->GetNextObject(h)) {
    if (auto* camera = dynamic_cast<Camera*>(s->HandleToObject(h)); camera && camera->Active()) ++count;
  }
  g_nActiveCinematicCameras = count;
}

// ---- CDialogueWindow ----

CDialogueWindow& CDialogueWindow::Instance() {
  static CDialogueWindow window;
  return window;
}

bool CDialogueWindow::Init() {
  if (initialised_) return false;
  initialised_ = true;
  open_ = false;
  ownerCharacter_ = 0;
  ownerCinematic_ = 0;
  return true;
}

void CDialogueWindow::Term() {
  initialised_ = false;
  open_ = false;
  ownerCharacter_ = 0;
  ownerCinematic_ = 0;
}

bool CDialogueWindow::DisplayText(uint32_t promptId, uint8_t windowFlag, const char* speaker, const char* decisions,
                                  CinematicTrigger* owner) {
  // A null owner drops the link to an earlier cinematic. SendDisplay touches neither owner, so a
  // character is linked through SetOwnerCharacter instead.
  ownerCinematic_ = owner ? owner->GetHandle() : 0;
  return SendDisplay(promptId, windowFlag, speaker, decisions);
}

bool CDialogueWindow::SendDisplay(uint32_t promptId, uint8_t windowFlag, const char* speaker,
                                  const char* decisions) {
  IKRServer* s = g_pKRServer;
  IKRMessage* msg = s ? s->StartMessage(nullptr, MID_DECISION) : nullptr;
  if (msg) {
    DecisionBody body;
    body.promptId = promptId;
    // A text too long for its field is cut and still terminated, and a null one is sent as empty.
    std::snprintf(body.speaker, sizeof body.speaker, "%s", speaker ? speaker : "");
    body.windowFlag = windowFlag;
    std::snprintf(body.ids, sizeof body.ids, "%s", decisions ? decisions : "");
    WriteDecision(msg, body);
    s->EndMessage(msg);
  }
  open_ = true;
  return true;
}

void CDialogueWindow::Finish(uint8_t decision, uint32_t stringId) {
  IKRServer* s = g_pKRServer;
  open_ = false;
  if (ownerCinematic_) {
    // The link is copied and cleared before the callback. If the callback opens another window,
    // that window sets a new owner, which clearing afterwards would erase; open_ is lowered first
    // for the same reason. A cinematic takes precedence, and a character linked at the same time
    // stays linked and is not told.
    const ObjectHandle owner = ownerCinematic_;
    ownerCinematic_ = 0;
    if (auto* cinematic = s ? dynamic_cast<CinematicTrigger*>(s->HandleToObject(owner)) : nullptr)
      cinematic->DialogueFinished(decision, stringId);
  } else if (ownerCharacter_) {
    const ObjectHandle owner = ownerCharacter_;
    ownerCharacter_ = 0;
    if (auto* character = s ? dynamic_cast<CCharacter*>(s->HandleToObject(owner)) : nullptr)
      character->StopDialogue();
  }
}

// Stops only the sound: the window stays open and the character stays linked for Finish.
void CDialogueWindow::StopSound() {
  IKRServer* s = g_pKRServer;
  if (auto* character = s && ownerCharacter_ ? dynamic_cast<CCharacter*>(s->HandleToObject(ownerCharacter_)) : nullptr)
    character->KillDlgSnd();
}

// Clears the link but leaves open_ as it is, so the player can still close the window; with no
// owner left, Finish then notifies nobody.
void CDialogueWindow::Forget(ObjectHandle gone) {
  if (gone && gone == ownerCinematic_) ownerCinematic_ = 0;
  if (gone && gone == ownerCharacter_) ownerCharacter_ = 0;
}
