// A character's dialogue (with lip sync on the clients), damage and death sounds,
// footsteps and footprints, liquid splashes, and what it stands on.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/server/characters/character.h"

#include "drev/server/objects/cinematic_camera.h"
#include "drev/server/objects/cinematic_trigger.h"
#include "engine_services.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/surface_mgr.h"

namespace {

// Dialogue kinds with a rule of their own.
constexpr int32_t kDamageKind = 1;
// PlayDlgSnd lets this kind through even when the character is dead.
constexpr int32_t kAfterDeathKind = 2;
// Refused while scriptedDialogueAllowed_ is off.
constexpr int32_t kScriptedKind = 4;
// Refused while two lines of this kind are counted as playing over all characters.
constexpr int32_t kChatterKind = 5;
// The footstep surface of a ladder.
constexpr int32_t kLadderSurface = 200;

// Server thread only: the chatter lines playing over all characters, the poll trace
// counter and the clock of the last warning about a footstep at a non-finite place.
int32_t g_chatterPlaying = 0;
uint32_t g_dialoguePolls = 0;
// Starts far in the past so that the first warning is not held back by the five-second gap.
float g_lastFootstepWarning = -1.0e9f;

// The tunable is looked up once, on the first call, so setting it later has no effect. Its mere
// presence turns the trace on, whatever its value.
bool DialogueTrace() {
  static const bool on = drev::compat::GameTunable("VORLEN_DLG_TRACE") != nullptr;
  return on;
}

bool ActTrace() {
  static const bool on = drev::compat::GameTunable("VORLEN_ACT_TRACE") != nullptr;
  return on;
}

const SurfaceRecord* Surface(int32_t id) {
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  return surfaces ? surfaces->GetSurface(id) : nullptr;
}

}  // namespace

int32_t ChatterLinesPlaying() { return g_chatterPlaying; }

bool CCharacter::LipSyncNow() { return UsesLipSync() && CurrentGameType() == 0; }

// Sends nothing for a character that has neither lip sync now nor speaker dialogue. A null sound
// goes out as an empty text, which is how KillDlgSnd reports the end of a line.
void CCharacter::SendDialogueToClients(const char* sound, float radius, bool lipSync) {
  if (!lipSync && !UsesSpeakerDialogue()) return;
  CharacterFXMessage m;
  m.object = GetHandle();
  m.subId = lipSync ? CFX_LIP_SYNC : CFX_SPEAKER_DIALOGUE;
  std::snprintf(m.sound, sizeof m.sound, "%s", sound ? sound : "");
  m.radius = radius;
  SendCharacterFXMessage(m);
}

// Replaces the character's current line with a new one. The refusals all come before KillDlgSnd,
// so a refused line leaves the current one playing. The character's own chatter still counts at
// that point: with two lines playing, one of them its own, a further chatter line is refused. True
// means the line was accepted, not that a sound handle exists.
bool CCharacter::PlayDlgSnd(const char* sound, int32_t kind) {
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  if (!sound || !sound[0]) return false;
  if (destructible_.IsDead() && kind != kAfterDeathKind) return false;
  if (kind == kChatterKind && g_chatterPlaying > 1) return false;
  if (kind == kScriptedKind && !scriptedDialogueAllowed_) return false;
  KillDlgSnd();
  const bool lipSync = LipSyncNow();
  SendDialogueToClients(sound, soundRadius_, lipSync);
  // With lip sync the clients play the line; the server's silent copy times it.
  const float radius = lipSync ? 0.0f : soundRadius_;
  const uint8_t volume = lipSync ? 0 : 100;
  // 2096 is 48 plus the bit 2048, added for a player whose line the server itself makes audible.
  const uint32_t flags = IsPlayer(GetHandle()) && !lipSync ? 2096u : 48u;
  dialogueSound_ = sounds ? sounds->PlaySoundFromObject(GetHandle(), sound, radius, static_cast<uint8_t>(soundPriority_),
                                                        flags, volume, 1.0f)
                          : 0;
  if (DialogueTrace()) {
    drev::compat::GameLog(0, "[dlg] play '%s' by '%s' handle=%p radius=%.0f", sound,
                          g_pKRServer ? g_pKRServer->GetObjectName(GetHandle()) : "",
                          reinterpret_cast<void*>(dialogueSound_), static_cast<double>(soundRadius_));
  }
  // Set after KillDlgSnd, which clears the kind to 0.
  dialogueKind_ = kind;
  if (kind == kChatterKind) ++g_chatterPlaying;
  return true;
}

// May be called with nothing playing; the clients are sent the empty line all the same. The kind
// has to be tested before it is cleared, because it tells whether a chatter place must be given
// back.
void CCharacter::KillDlgSnd() {
  if (dialogueSound_ && g_pKRServer) g_pKRServer->KillSound(static_cast<HSOUNDDE>(dialogueSound_));
  dialogueSound_ = 0;
  if (dialogueKind_ == kChatterKind && g_chatterPlaying > 0) --g_chatterPlaying;
  dialogueKind_ = 0;
  SendDialogueToClients(nullptr, 0.0f, LipSyncNow());
}

// Also drops this character's mark for an open window; the window object itself is not called.
void CCharacter::StopDialogue() {
  KillDlgSnd();
  dialogueWindowOpen_ = 0;
}

void CCharacter::PollDialogue() {
  IKRServer* s = g_pKRServer;
  if (!dialogueSound_) {
    dialogueKind_ = 0;
    return;
  }
  uint32_t done = 0;
  // A missing server counts as an error, and an error ends the line just as a finished sound does,
  // so a lost sound cannot keep the character talking.
  const KRRESULT r = s ? s->IsSoundDone(static_cast<HSOUNDDE>(dialogueSound_), &done) : KR_ERROR;
  // The counter is shared by all characters, so one poll in 120 is logged overall, not one per
  // character.
  if (DialogueTrace() && g_dialoguePolls++ % 120 == 0) {
    drev::compat::GameLog(0, "[dlg-poll] '%s' snd=%p r=%d done=%d", s ? s->GetObjectName(GetHandle()) : "",
                          reinterpret_cast<void*>(dialogueSound_), static_cast<int>(r), static_cast<int>(done));
  }
  if (r != KR_OK || done) {
    if (DialogueTrace()) drev::compat::GameLog(0, "[dlg] sound done -> KillDlgSnd");
    KillDlgSnd();
  }
}

// Number 0 stands for no line and returns before any sound or window. Otherwise the result of
// PlayDlgSnd is not looked at: the window is still opened when the line was refused, and the
// return value then tells whether it opened.
bool CCharacter::PlayDialogueById(uint32_t number, ObjectHandle owner, bool openWindow, uint32_t windowFlags,
                                  const char* text, const char* decisions) {
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  if (number == 0) return false;
  // Without a sound manager the path is empty, which PlayDlgSnd refuses without stopping the
  // current line.
  const std::string path = sounds ? sounds->GetSoundPathFromId("Dialogue", number) : std::string();
  PlayDlgSnd(path.c_str(), kScriptedKind);
  if (!openWindow) return true;
  return OpenDialogueWindow(number, owner, windowFlags, text, decisions);
}

// The window is shared by the whole server, so this fails while any character has it open.
bool CCharacter::OpenDialogueWindow(uint32_t number, ObjectHandle owner, uint32_t windowFlags, const char* text,
                                    const char* decisions) {
  IKRServer* s = g_pKRServer;
  CDialogueWindow& window = CDialogueWindow::Instance();
  if (!s || window.IsOpen()) return false;
  // The speaker the window names: the text given, else the character's display name.
  const char* name = text && text[0] ? text : displayName_.c_str();
  // An owner that is not a CinematicTrigger is passed as null, and only the low eight bits of the
  // flags reach the window.
  window.DisplayText(number, static_cast<uint8_t>(windowFlags), name, decisions,
                     dynamic_cast<CinematicTrigger*>(s->HandleToObject(owner)));
  window.SetOwnerCharacter(GetHandle());
  dialogueWindowOpen_ = 1;
  return true;
}

bool CCharacter::PlayDialogue(const char* soundOrNumber, ObjectHandle owner, bool openWindow, uint32_t windowFlags,
                              const char* text, const char* decisions) {
  if (!soundOrNumber) return false;
  // The first character decides: "1042" is looked up as number 1042, while a text starting with a
  // letter is taken as a file. A file name starting with a digit would be read as a number too.
  if (soundOrNumber[0] >= '0' && soundOrNumber[0] <= '9') {
    return PlayDialogueById(static_cast<uint32_t>(std::strtoul(soundOrNumber, nullptr, 10)), owner, openWindow,
                            windowFlags, text, decisions);
  }
  PlayDlgSnd(soundOrNumber, kScriptedKind);
  if (!openWindow) return true;
  return OpenDialogueWindow(0, owner, windowFlags, text, decisions);
}

// A damage line still in progress is left to finish, so quick hits do not restart it; a line of
// another kind is cut off.
void CCharacter::PlayDamageSound(int32_t damageType) {
  if (dialogueSound_ && dialogueKind_ == kDamageKind) return;
  (void)damageType;  // the sound choice by damage type belongs to the class's GetDamageSound
  PlayDlgSnd(GetDamageSound(), kDamageKind);
}

// Goes through PlaySound rather than PlayDlgSnd, which would refuse a damage or scripted line for
// a dead character. No handle is kept, so a later KillDlgSnd does not cut it off.
void CCharacter::PlayDeathSound() {
  KillDlgSnd();
  PlaySound(GetDeathSound(), soundRadius_);
}

void CCharacter::PlaySound(const char* sound, float radius) {
  IKRServer* s = g_pKRServer;
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  if (!s || !sounds || !sound || !sound[0]) return;
  KRVector pos;
  s->GetObjectPos(GetHandle(), &pos);
  sounds->PlaySoundFromPos(pos, sound, radius, static_cast<uint8_t>(soundPriority_), 0, 100, 1.0f);
}

// Finds the surface, records the step in footstep_ and perhaps footprints_, and then decides
// whether it is heard. A step can therefore be recorded and stay silent.
void CCharacter::PlayFootstep(bool leftFoot) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  int32_t surface = 0;
  // The order matters: a ladder wins over liquid, and liquid over the ground. In containers 1, 2
  // and 4 the ground below still decides.
  if (onLadder_) {
    surface = kLadderSurface;
  } else if (inLiquid_ && containerCode_ != 1 && containerCode_ != 2 && containerCode_ != 4) {
    surface = ST_LIQUID;
  } else {
    CollisionInfo under;
    s->GetStandingOn(self, &under);
    if (under.poly != INVALID_HPOLY) {
      surface = GetSurfaceTypeOfPoly(under.poly);
    } else if (under.object) {
      surface = GetSurfaceTypeOfObject(under.object);
    } else {
      // Nothing underneath: no step is taken, and the previous footstep_ stays as it was.
      return;
    }
  }
  const SurfaceRecord* record = Surface(surface);
  footstep_.time = drev::compat::GetGameTime();
  footstep_.surface = static_cast<uint32_t>(surface);
  // The three factors multiply: 1.0 by a stealth factor of 0.5 and a surface factor of 0.8 gives
  // 0.4. A surface without a record counts as 1.
  footstep_.volume = GetFootstepVolume() * destructible_.GetStealthModifier() *
                     (record ? record->fMovementNoiseModifier : 1.0f);
  KRVector pos;
  s->GetObjectPos(self, &pos);
  // Both a left and a right sprite are needed before a print is kept.
  if (record && record->szRtFootPrintSpr[0] && record->szLtFootPrintSpr[0]) {
    footprints_.push_back(Footprint{pos, record->fFootPrintLifetime, static_cast<uint32_t>(surface),
                                    drev::compat::GetGameTime()});
  }
  if (ActTrace()) {
    drev::compat::GameLog(0, "[foot] '%s' surf=%d vol=%.2f onGround=%d", s->GetObjectName(self), surface,
                          static_cast<double>(footstep_.volume), onGround_ ? 1 : 0);
  }
  // Written as a negated test so that a volume that is not a number is turned away as well.
  if (!(footstep_.volume > 0.0f) || inLiquid_) return;
  int32_t vehicle = 0;
  if (IsPlayer(self)) {
    const uint32_t user = s->GetObjectUserFlags(self);
    // Bit 0x400 wins when both are set; a character that is no player keeps 0.
    vehicle = (user & 0x400u) ? 1 : (user & 0x800u) ? 2 : 0;
  }
  const char* sound = GetMovementSound(surface, leftFoot ? 1 : 0, vehicle);
  if (!sound || !sound[0]) return;
  if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) {
    const float now = drev::compat::GetGameTime();
    // At most one warning in five seconds over all characters, but the sound is skipped each time.
    if (now - g_lastFootstepWarning >= 5.0f) {
      g_lastFootstepWarning = now;
      drev::compat::GameLog(1, "[KI-540] footstep of '%s' at non-finite pos (%g,%g,%g) \xe2\x80\x94 not played",
                            s->GetObjectName(self), static_cast<double>(pos.x), static_cast<double>(pos.y),
                            static_cast<double>(pos.z));
    }
    return;
  }
  PlayLevelSound(pos, sound, 1000.0f, IsPlayer(self) ? 6 : 4, 0, 100, 1.0f);
}

void CCharacter::UpdateSounds() {
  PollDialogue();
  // Plays on the change alone, so wasInLiquid_ must still hold the state of the update before.
  if (inLiquid_ && !wasInLiquid_) PlaySound("Chars\\Snd\\splash2.wav", soundRadius_);
  if (!inLiquid_ && wasInLiquid_) PlaySound("Chars\\Snd\\splash1.wav", soundRadius_);
}

// Tells a Breakable underfoot that it is stood on, as a trigger text and not as an engine message.
// It is sent on each call while the character stands there.
void CCharacter::UpdateStandingOn() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  CollisionInfo under;
  s->GetStandingOn(GetHandle(), &under);
  if (under.object && IsKindOf(under.object, "Breakable")) SendTriggerMsgToObject(this, under.object, "TOUCHNOTIFY");
}
