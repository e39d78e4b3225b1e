/*
 * Runs trigger-driven level objects that play a sound, show a countdown or a percentage meter to
 * the clients, shake the players' screens, and fix a mark to whatever was struck. The triggered
 * ones read their authored properties before creation, then act on text commands, and use the
 * next-update time to poll, repeat or end their work, with 0 cancelling it. Clients see only what
 * is sent to them, so a timer or meter sends its state again after each change and after a
 * restore. Saving and loading walk the same field list, which keeps the two layouts equal.
 */
#include "drev/server/objects/sound_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drev/server/characters/character.h"
#include "drev/server/character_mgr.h"
#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/weapon_mgr.h"

// The property names here are the ones the OnPreCreate methods ask for as strings, so a renamed
// property must change in both places or the authored value is no longer read.
BEGIN_CLASS_PROPS(SoundFX)
  ADD_BOOLPROP(StartOn, 1)
  ADD_STRINGPROP_FLAG(Sound, "", 0x4000)
  ADD_LONGINTPROP(Priority, 0)
  ADD_REALPROP_FLAG(OuterRadius, 500, 0x2)
  ADD_REALPROP_FLAG(InnerRadius, 100, 0x2)
  ADD_LONGINTPROP(Volume, 100)
  ADD_REALPROP(PitchShift, 1)
  ADD_BOOLPROP(Ambient, 1)
  ADD_BOOLPROP(Loop, 1)
  ADD_BOOLPROP(PlayAttached, 0)
  ADD_STRINGPROP_FLAG(Filter, "UnFiltered", 0x20000)
END_CLASS_PROPS(SoundFX, &BaseClass_ClassRecord, 0)

BEGIN_CLASS_PROPS(DisplayTimer)
  ADD_STRINGPROP(StartCommand, "")
  ADD_STRINGPROP(EndCommand, "")
  ADD_BOOLPROP(RemoveWhenDone, 1)
END_CLASS_PROPS(DisplayTimer, &BaseClass_ClassRecord, 0)

#define DREV_PHASE(N)                                             \
  ADD_LONGINTPROP_FLAG(Phase##N, 0, 0x20u | (0x40u << (N - 1)))   \
  ADD_LONGINTPROP_FLAG(Phase##N##Value, -1, 0x40u << (N - 1))     \
  ADD_STRINGPROP_FLAG(Phase##N##Cmd, "", 0x40u << (N - 1))

BEGIN_CLASS_PROPS(DisplayMeter)
  DREV_PHASE(1) DREV_PHASE(2) DREV_PHASE(3) DREV_PHASE(4) DREV_PHASE(5)
  ADD_BOOLPROP(RemoveWhenEmpty, 1)
END_CLASS_PROPS(DisplayMeter, &BaseClass_ClassRecord, 0)

BEGIN_CLASS_PROPS(ScreenShake)
  ADD_VECTORPROP_VAL(Amount, 0, 0, 0)
  ADD_LONGINTPROP(NumShakes, -1)
  ADD_REALPROP(Frequency, 1)
  ADD_REALPROP_FLAG(AreaOfEffect, -1, 0x2)
  ADD_STRINGPROP_FLAG(ShakeSound, "", 0x4000)
  ADD_REALPROP_FLAG(SoundRadius, 500, 0x2)
END_CLASS_PROPS(ScreenShake, &BaseClass_ClassRecord, 0)

DEFINE_CLASS_NOPROPS(CServerMark, &BaseClass_ClassRecord, ClassFlagHidden)

namespace {

// Without a server the clock reads 0, so callers need no check of their own.
float Now() { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

// The game's sound manager when it is loaded, the engine's sound call otherwise.
uintptr_t PlayRequest(PlaySoundInfo* info) {
  // Both ways end in a handle for the caller to keep: the manager returns it, while the engine
  // call leaves it in the request. 0 means there is no sound to stop later.
  if (CServerSoundMgr* sounds = CServerSoundMgr::Instance()) return sounds->PlaySound(info);
  if (!g_pKRServer) return 0;
  g_pKRServer->PlaySound(info);
  return info->soundHandle;
}

// The low 8 bits of a number word.
uint8_t LowByte(const char* word) { return static_cast<uint8_t>(std::strtol(word, nullptr, 10) & 0xFF); }

// The null client in StartMessage addresses everyone. The callback writes the body between start
// and end, and it isn't called when no message could be started.
template <class Write>
void SendToAllClients(uint8_t id, Write write) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  IKRMessage* msg = s->StartMessage(nullptr, id);
  if (!msg) return;
  write(msg);
  s->EndMessage(msg);
}

// Stores a boolean property as 0 or 1. A missing property leaves the field at the value it already
// had, so the field's initial value acts as the default.
void ReadSwitch(const char* name, uint32_t* out) {
  bool on = false;
  if (ReadPropBool(name, &on)) *out = on ? 1 : 0;
}

}  // namespace

// ---- SoundFX ----

SoundFX::~SoundFX() { Kill(); }

// Each read leaves its field alone when the property is missing. The long properties go through a
// local because the fields they fill are single bytes.
void SoundFX::OnPreCreate(ObjectCreateStruct*, int kind) {
  if (!HasCreationProperties(kind)) return;
  int32_t l = 0;
  ReadSwitch("StartOn", &startOn_);
  soundName_.ReadProp("Sound");
  if (ReadPropLong("Priority", &l)) priority_ = static_cast<uint8_t>(l);
  ReadPropReal("OuterRadius", &outerRadius_);
  ReadPropReal("InnerRadius", &innerRadius_);
  if (ReadPropLong("Volume", &l)) volume_ = static_cast<uint8_t>(l);
  ReadPropReal("PitchShift", &pitchShift_);
  ReadSwitch("Ambient", &ambient_);
  ReadSwitch("Loop", &loop_);
  ReadSwitch("PlayAttached", &playAttached_);
  std::string filter;
  if (ReadPropText("Filter", &filter, 256)) {
    const CSoundFilterMgr* filters = CSoundFilterMgr::Instance();
    const SoundFilterRecord* record = filters ? filters->GetFilterByName(filter.c_str()) : nullptr;
    // A filter name without a record keeps the id the field already holds.
    if (record) filterId_ = record->nId;
  }
}

void SoundFX::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_RESTORED) {
    if (startOn_) Play();
    SetObjectNextUpdate(GetHandle(), 0);  // also cancels a one-shot's duration update
  }
  // Outside the check on the creation kind, so a restored object has its sound file cached as
  // well.
  if (soundName_.IsSet() && g_pKRServer) g_pKRServer->CacheFile(3, soundName_.Text());
}

// The only update this object asks for is the end of a one-shot sound. Clearing the handle then is
// what lets a later TOGGLE play the sound again instead of stopping one that is already over.
void SoundFX::OnUpdate() { Kill(); }

// Starts the sound from the current fields, ending the one that was playing, so an object owns at
// most one sound at a time. With no sound name it still ends the old one and then does nothing.
void SoundFX::Play() {
  IKRServer* s = g_pKRServer;
  Kill();
  if (!s || !soundName_.IsSet()) return;
  PlaySoundInfo info;
  info.flags = PLAYSOUND_GETHANDLE | PLAYSOUND_TIMESYNC;
  if (loop_) info.flags |= PLAYSOUND_LOOP;
  if (playAttached_) {
    info.flags |= PLAYSOUND_ATTACHED;
    info.object = GetHandle();
  }
  std::snprintf(info.fileName, sizeof info.fileName, "%s", soundName_.Text());
  info.priority = priority_;
  info.outerRadius = outerRadius_;
  info.innerRadius = innerRadius_;
  // The volume control flag is set only below 100; at 100 or more the request goes out without a
  // volume of its own. Pitch works the same way, with 1 as the value that needs no control.
  if (volume_ < 100) {
    info.volume = volume_;
    info.flags |= PLAYSOUND_CTRL_VOL;
  }
  if (pitchShift_ != 1.0f) {
    info.flags |= PLAYSOUND_CTRL_PITCH;
    info.pitch = pitchShift_;
  }
  s->GetObjectPos(GetHandle(), &info.position);
  info.flags |= ambient_ ? PLAYSOUND_LOCAL : PLAYSOUND_3D;
  sound_ = PlayRequest(&info);
  // A one-shot books an update for its own length, and OnUpdate then drops the handle. A loop has
  // no end to wait for and books nothing.
  if (sound_ && !loop_) {
    float duration = 0;
    s->GetSoundDuration(sound_, &duration);
    SetObjectNextUpdate(GetHandle(), duration);
  }
}

// Differs from Kill for a looping sound, which is ended through the engine's loop call. Either way
// the handle is forgotten, so a KILL that follows a Stop finds nothing left to kill.
void SoundFX::Stop() {
  IKRServer* s = g_pKRServer;
  if (!sound_ || !s) return;
  loop_ ? s->KillSoundLoop(sound_) : s->KillSound(sound_);
  sound_ = 0;
}

void SoundFX::Kill() {
  if (sound_ && g_pKRServer) g_pKRServer->KillSound(sound_);
  sound_ = 0;
}

// One list serves both writer and reader, so the order of the lines is the layout of the record. A
// field added, dropped or moved here changes what older saves mean.
template <class V, class Rec>
void SoundFX::SaveFields(V& v, Rec& self) {
  v.str(self.soundName_);
  v.f32(self.outerRadius_);
  v.f32(self.innerRadius_);
  v.u8(self.volume_);
  v.u8(self.filterId_);
  v.f32(self.pitchShift_);
  v.u8(self.ambient_);
  v.u8(self.loop_);
  v.u8(self.playAttached_);
  v.u8(self.priority_);
}

// The fields, then whether the sound plays (a restored one starts it again).
void SoundFX::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  w.Bool(sound_ != 0);
}

void SoundFX::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // Read after the fields, as it was written. Play needs the restored name, radii and loop switch,
  // so it can't run earlier; the sound starts from its beginning.
  const bool playing = r.Bool();
  sound_ = 0;  // the old handle means nothing after a restore
  if (playing) Play();
}

void SoundFX::OnTrigger(ObjectHandle, const char* text) {
  if (SameWord(text, "ON") || SameWord(text, "TRIGGER")) {
    Play();
  } else if (SameWord(text, "OFF")) {
    Stop();
  } else if (SameWord(text, "TOGGLE")) {
    sound_ ? Stop() : Play();
  } else if (SameWord(text, "KILL")) {
    Kill();
  }
}

// ---- DisplayTimer ----

void DisplayTimer::OnPreCreate(ObjectCreateStruct*, int kind) {
  if (!HasCreationProperties(kind)) return;
  startCommand_.ReadProp("StartCommand");
  endCommand_.ReadProp("EndCommand");
  ReadSwitch("RemoveWhenDone", &removeWhenDone_);
}

// A new timer sits idle until a trigger starts it. A restored one is left out so that its pending
// update isn't cancelled.
void DisplayTimer::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_RESTORED) SetObjectNextUpdate(GetHandle(), 0);
}

// Polls the clock at very short intervals while the timer runs, instead of booking one update at
// the end, so ADD, PAUSE and RESUME need only change the timer's fields.
void DisplayTimer::OnUpdate() {
  if (timer_.Stopped(Now())) {
    End();
  } else {
    SetObjectNextUpdate(GetHandle(), 0.001f);
  }
}

template <class V, class Rec>
void DisplayTimer::SaveFields(V& v, Rec& self) {
  v.str(self.startCommand_);
  v.str(self.endCommand_);
  v.u8(self.removeWhenDone_);
  v.f32(self.timer_.start);
  v.f32(self.timer_.duration);
  v.f32(self.timer_.pauseTime);
}

void DisplayTimer::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void DisplayTimer::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // A timer that was never started has no duration and shows nothing after a restore.
  if (timer_.duration > 0) Display();
}

// One text may carry several commands, handled in order, for example a START followed by a PAUSE.
void DisplayTimer::OnTrigger(ObjectHandle, const char* text) {
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    if (killed_) return;  // the rest of the text no longer applies to a removed timer
    if (c.Is("START") || c.Is("ON")) {
      Start(c.Number(1));
    } else if (c.Is("ADD")) {
      Add(c.Number(1));
    } else if (c.Is("END") || c.Is("OFF")) {
      End();
    } else if (c.Is("KILL")) {
      Kill();
    } else if (c.Is("PAUSE")) {
      // A timer already paused keeps its first pause time, so the paused stretch never counts.
      if (!(timer_.pauseTime > 0)) timer_.pauseTime = Now();
      Display();
      SetObjectNextUpdate(GetHandle(), 0.001f);
    } else if (c.Is("RESUME")) {
      // Only a paused timer moves its start on by the paused stretch.
      if (timer_.pauseTime > 0) timer_.start = Now() - timer_.pauseTime + timer_.start;
      // Cleared after the start has moved. With a start at 10, a pause at 14 and a resume at 20,
      // the start becomes 20 - 14 + 10 = 16, so 4 seconds have passed, just as when it was paused.
      timer_.pauseTime = 0;
      Display();
      SetObjectNextUpdate(GetHandle(), 0.001f);
    }
  });
}

void DisplayTimer::Start(float seconds) {
  // Written as a negated test so that zero, negative and not-a-number lengths are all refused,
  // before the start command runs.
  if (!(seconds > 0)) return;
  RunCommandIfValid(startCommand_.Text());
  timer_.duration = seconds;
  timer_.start = Now();
  Display();
  SetObjectNextUpdate(GetHandle(), 0.001f);
}

// Changes the length of a running timer, never its start: a length of 10 with 4 seconds left,
// given 5 more, becomes 15 with 9 left. A negative amount shortens it, down to a length of 0. A
// timer that isn't running treats a positive amount as a full Start, start command included, and
// ignores the rest.
void DisplayTimer::Add(float seconds) {
  if (timer_.TimeLeft(Now()) > 0) {
    timer_.duration = std::max(0.0f, timer_.duration + seconds);
    Display();
  } else if (seconds > 0) {
    Start(seconds);
  }
}

// The end command runs first because Kill may remove this object.
void DisplayTimer::End() {
  RunCommandIfValid(endCommand_.Text());
  Kill();
}

// Clears the clients' display and stops the polling without running the end command. Unless
// RemoveWhenDone is set the object stays and can be started again.
void DisplayTimer::Kill() {
  DisplayTimerBody body;
  body.withPaused = false;
  SendToAllClients(MID_DISPLAY_TIMER, [&](IKRMessage* m) { WriteDisplayTimer(m, body); });
  SetObjectNextUpdate(GetHandle(), 0);
  if (removeWhenDone_ && g_pKRServer) {
    g_pKRServer->RemoveObject(GetHandle());
    // The trigger handler tests this between commands, since one text can go on after the command
    // that removed the timer.
    killed_ = true;
  }
}

void DisplayTimer::Display() {
  DisplayTimerBody body;
  body.secondsLeft = timer_.TimeLeft(Now());
  body.paused = timer_.pauseTime > 0 ? 1 : 0;
  SendToAllClients(MID_DISPLAY_TIMER, [&](IKRMessage* m) { WriteDisplayTimer(m, body); });
}

// ---- DisplayMeter ----

void DisplayMeter::OnPreCreate(ObjectCreateStruct*, int kind) {
  if (!HasCreationProperties(kind)) return;
  // The phases are authored from 1 and stored from 0, so Phase1Value fills phases_[0].
  for (int i = 0; i < kPhases; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Phase%dValue", i + 1);
    ReadPropLong(name, &phases_[i].value);
    std::snprintf(name, sizeof name, "Phase%dCmd", i + 1);
    phases_[i].command.ReadProp(name);
  }
  ReadSwitch("RemoveWhenEmpty", &removeWhenEmpty_);
}

void DisplayMeter::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_RESTORED) SetObjectNextUpdate(GetHandle(), 0);
}

void DisplayMeter::OnUpdate() { SetObjectNextUpdate(GetHandle(), 0); }

template <class V, class Rec>
void DisplayMeter::SaveFields(V& v, Rec& self) {
  v.u8(self.removeWhenEmpty_);
  v.u8(self.value_);
  for (auto& p : self.phases_) {
    v.floatCount(p.value, -1);
    v.str(p.command);
  }
}

void DisplayMeter::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void DisplayMeter::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // Keeps the limit the triggers keep, whatever the record held. A value of 0 means the meter is
  // hidden, so nothing is shown for it.
  value_ = std::min<uint8_t>(value_, 100);
  if (value_) {
    TellCharacterMeter(true);
    Display();
  }
}

// Holds value_ between 0 and 100, where 0 also stands for hidden. Show is used when the meter
// appears, and Display when a visible one changes, so that the character isn't told again at each
// step. Numbers pass through LowByte, so 256 counts as 0.
void DisplayMeter::OnTrigger(ObjectHandle, const char* text) {
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    if (c.Is("show")) {
      if (!c.Has(1)) {
        value_ = 100;
        Show();
      } else if (const uint8_t v = LowByte(c.Arg(1))) {
        value_ = std::min<uint8_t>(v, 100);
        Show();
      }
    } else if (c.Is("plus") && c.Has(1)) {
      const auto n = static_cast<int8_t>(LowByte(c.Arg(1)));
      if (n != 0) {
        const uint8_t step = std::min<uint8_t>(static_cast<uint8_t>(n), 100);
        if (value_) {
          // Both parts are at most 100, so the sum is at most 200 and fits the byte before it is
          // limited: 60 plus 70 gives 130, stored as 100.
          value_ = std::min<uint8_t>(static_cast<uint8_t>(value_ + step), 100);
          Display();
        } else {
          value_ = step;
          Show();
        }
      }
    } else if (c.Is("set") && c.Has(1)) {
      const uint8_t n = LowByte(c.Arg(1));
      if (n == 0) {
        if (value_) Hide();
      } else {
        // Taken before value_ changes, since afterwards a hidden meter could no longer be told
        // from a visible one.
        const bool showing = value_ != 0;
        value_ = std::min<uint8_t>(n, 100);
        showing ? Display() : Show();
      }
    } else if (c.Is("minus") && c.Has(1)) {
      const uint8_t n = LowByte(c.Arg(1));
      if (n != 0) {
        // Worked out as a signed number so that taking away more than is left ends at 0 instead of
        // wrapping round.
        const int e = std::max(0, value_ - std::min<int>(n, 100));
        // Of the phases passed on the way down, only the lowest runs its command.
        int chosen = -1;
        for (int i = 0; i < kPhases; ++i) {
          const int32_t t = phases_[i].value;
          // A phase counts when the new value reaches or passes it and the old one was above it.
          // From 80 down to 30, phases at 75 and 50 qualify and one at 25 doesn't, so 50 is
          // chosen. A phase at -1 never matches because e is at least 0, and of two equal phases
          // the first wins.
          if (t >= e && t < value_ && (chosen < 0 || t < phases_[chosen].value)) chosen = i;
        }
        if (chosen >= 0) RunCommandIfValid(phases_[chosen].command.Text());
        if (e == 0) {
          Hide();
        } else {
          value_ = static_cast<uint8_t>(e);
          Display();
        }
      }
    } else if (c.Is("hide")) {
      Hide();
    }
  });
}

// Needs the object's name for the search, so it must run while the object still exists. With no
// server, character manager or matching character it does nothing, and the clients' meter is
// unaffected.
void DisplayMeter::TellCharacterMeter(bool show) {
  // The AI character whose name holds the meter's name shows its own meter (254/255).
  IKRServer* s = g_pKRServer;
  CCharacterMgr* characters = CCharacterMgr::Instance();
  if (!s || !characters) return;
  if (CCharacter* ai = characters->FindByNameSubstring(s->GetObjectName(GetHandle()))) ai->SendMeter(show ? 254 : 255);
}

void DisplayMeter::Show() {
  TellCharacterMeter(true);
  Display();
}

void DisplayMeter::Display() {
  drev::compat::GameLog(0, "[F1271] DisplayMeter -> %d", value_);
  SendToAllClients(MID_DISPLAY_METER, [&](IKRMessage* m) { WriteDisplayMeter(m, value_); });
}

// The character is told before the object may be removed, because it is found by the object's
// name. The value is zeroed before Display so that the clients receive 0.
void DisplayMeter::Hide() {
  TellCharacterMeter(false);
  value_ = 0;
  if (removeWhenEmpty_ && g_pKRServer) g_pKRServer->RemoveObject(GetHandle());
  Display();
}

// ---- ScreenShake ----

void ScreenShake::OnPreCreate(ObjectCreateStruct*, int kind) {
  // Only a shake placed in the world file reads properties; one made any other way keeps its
  // fields' initial values.
  if (kind != CREATE_FROM_WORLD_FILE) return;
  sound_.ReadProp("ShakeSound");
  ReadPropVector("Amount", &amount_);
  ReadPropLong("NumShakes", &shakesLeft_);
  ReadPropReal("Frequency", &frequency_);
  ReadPropReal("AreaOfEffect", &areaOfEffect_);
  ReadPropReal("SoundRadius", &soundRadius_);
}

void ScreenShake::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_RESTORED) SetObjectNextUpdate(GetHandle(), 0);
  if (sound_.IsSet() && g_pKRServer) g_pKRServer->CacheFile(3, sound_.Text());
}

template <class V, class Rec>
void ScreenShake::SaveFields(V& v, Rec& self) {
  v.vec(self.amount_);
  v.floatCount(self.shakesLeft_, -1);
  v.f32(self.areaOfEffect_);
  v.f32(self.frequency_);
  v.f32(self.soundRadius_);
  v.str(self.sound_);
}

void ScreenShake::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void ScreenShake::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ON books the first shake almost at once and OnUpdate books the rest. OFF cancels the pending one
// but keeps the count, so a later ON goes on with the shakes that were left.
void ScreenShake::OnTrigger(ObjectHandle, const char* text) {
  if (SameWord(text, "ON")) {
    SetObjectNextUpdate(GetHandle(), 0.001f);
  } else if (SameWord(text, "OFF")) {
    SetObjectNextUpdate(GetHandle(), 0);
  }
}

// One shake: the sound, and message 217 to every player in range.
void ScreenShake::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // The count drops before it is tested, so 3 gives three shakes: 2 and 1 left book another, 0
  // doesn't. A count of zero or less gives one shake for each ON. The guard keeps the lowest
  // integer from overflowing.
  if (shakesLeft_ > INT32_MIN) --shakesLeft_;
  if (shakesLeft_ > 0) SetObjectNextUpdate(GetHandle(), frequency_);
  KRVector here;
  s->GetObjectPos(GetHandle(), &here);
  if (sound_.IsSet()) PlayLevelSound(here, sound_.Text(), soundRadius_, 0, 0, 100, 1.0f);
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  s->FindNamedObjects("Player", list, nullptr, 32);
  for (uint32_t i = 0; i < list.count; ++i) {
    // The search goes by name and takes at most 32 objects, so each result is checked to be a
    // player.
    if (!IsPlayer(found[i])) continue;
    // An area of exactly -1 means no limit. Otherwise the straight-line distance in all three axes
    // decides, and a player right on the edge still feels the shake.
    if (areaOfEffect_ != -1.0f) {
      KRVector p;
      s->GetObjectPos(found[i], &p);
      const float dx = p.x - here.x, dy = p.y - here.y, dz = p.z - here.z;
      if (std::sqrt(dx * dx + dy * dy + dz * dz) > areaOfEffect_) continue;
    }
    IServerPlayer* player = PlayerOfHandle(found[i]);
    IKRMessage* msg = s->StartMessage(player ? player->client : nullptr, MID_SCREEN_SHAKE);
    if (!msg) continue;
    WriteScreenShake(msg, amount_);
    s->EndMessage(msg);
  }
}

// ---- CServerMark ----

void CServerMark::OnEngineMessage(uint32_t id, void*, float) {
  if (id == 10 && g_pKRServer) g_pKRServer->RemoveObject(GetHandle());
}

// Fixes this mark to the struck object, turned to face along the surface normal. Returns false
// when there is no server, weapon manager or struck object, and the mark then still exists.
bool CServerMark::Setup(const MarkImpact& impact) {
  IKRServer* s = g_pKRServer;
  if (!s || !CWeaponMgr::Instance() || !impact.struck) return false;
  KRRotation rotation;
  s->GetMathInterface()->RotationFromForwardUp(rotation, impact.normal, KRVector{0, 1, 0});
  KRVector struckPos;
  s->GetObjectPos(impact.struck, &struckPos);
  // The attachment takes a position relative to the struck object: a hit at x 10 on an object at x
  // 4 gives an offset of 6.
  const KRVector offset{impact.point.x - struckPos.x, impact.point.y - struckPos.y, impact.point.z - struckPos.z};
  void* token = nullptr;
  if (s->CreateAttachment(impact.struck, GetHandle(), nullptr, &offset, &rotation, &token) != KR_OK) {
    // A mark that couldn't be attached removes itself, so after this false the caller must not go
    // on using the object.
    s->RemoveObject(GetHandle());
    return false;
  }
  return true;
}
