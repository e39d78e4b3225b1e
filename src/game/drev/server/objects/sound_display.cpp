#include "sound_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_services.h"
#include "fx_object_support.h"
#include "game_messages.h"
#include "object_messages.h"
#include "server_class_registry.h"
#include "server_managers.h"
#include "server_seams.h"
#include "server_utilities.h"
#include "sound_mgr.h"
#include "weapon_mgr.h"

#define DREV_FLAGGED(Name, Type, Mid, Text, Flags) {Name, Type, {0, Mid, 0}, Text, Flags},

BEGIN_CLASS_PROPS(SoundFX)
  ADD_BOOLPROP(StartOn, 1)
  DREV_FLAGGED("Sound", PT_STRING, 0, "", 0x4000)
  ADD_LONGINTPROP(Priority, 0)
  DREV_FLAGGED("OuterRadius", PT_REAL, 500, "", 0x2)
  DREV_FLAGGED("InnerRadius", PT_REAL, 100, "", 0x2)
  ADD_LONGINTPROP(Volume, 100)
  ADD_REALPROP(PitchShift, 1)
  ADD_BOOLPROP(Ambient, 1)
  ADD_BOOLPROP(Loop, 1)
  ADD_BOOLPROP(PlayAttached, 0)
  DREV_FLAGGED("Filter", PT_STRING, 0, "UnFiltered", 0x20000)
END_CLASS_PROPS(SoundFX, &BaseClass_ClassRecord, 0)

BEGIN_CLASS_PROPS(DisplayTimer)
  ADD_STRINGPROP(StartCommand, "")
  ADD_STRINGPROP(EndCommand, "")
  ADD_BOOLPROP(RemoveWhenDone, 1)
END_CLASS_PROPS(DisplayTimer, &BaseClass_ClassRecord, 0)

#define DREV_PHASE(N)                                                              \
  DREV_FLAGGED("Phase" #N, PT_LONGINT, 0, "", 0x20u | (0x40u << (N - 1)))          \
  DREV_FLAGGED("Phase" #N "Value", PT_LONGINT, -1, "", 0x40u << (N - 1))           \
  DREV_FLAGGED("Phase" #N "Cmd", PT_STRING, 0, "", 0x40u << (N - 1))

BEGIN_CLASS_PROPS(DisplayMeter)
  DREV_PHASE(1) DREV_PHASE(2) DREV_PHASE(3) DREV_PHASE(4) DREV_PHASE(5)
  ADD_BOOLPROP(RemoveWhenEmpty, 1)
END_CLASS_PROPS(DisplayMeter, &BaseClass_ClassRecord, 0)

BEGIN_CLASS_PROPS(ScreenShake)
  ADD_VECTORPROP_VAL(Amount, 0, 0, 0)
  ADD_LONGINTPROP(NumShakes, -1)
  ADD_REALPROP(Frequency, 1)
  DREV_FLAGGED("AreaOfEffect", PT_REAL, -1, "", 0x2)
  DREV_FLAGGED("ShakeSound", PT_STRING, 0, "", 0x4000)
  DREV_FLAGGED("SoundRadius", PT_REAL, 500, "", 0x2)
END_CLASS_PROPS(ScreenShake, &BaseClass_ClassRecord, 0)

DEFINE_CLASS_NOPROPS(CServerMark, &BaseClass_ClassRecord, ClassFlagHidden)

namespace {

float Now() { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

// The game's sound manager when it is loaded, the engine's sound call otherwise.
uintptr_t PlayRequest(PlaySoundInfo* info) {
  if (CServerSoundMgr* sounds = CServerSoundMgr::Instance()) return sounds->PlaySound(info);
  if (!g_pKRServer) return 0;
  g_pKRServer->PlaySound(info);
  return info->soundHandle;
}

float ArgFloat(int argc, const char* const* argv, int i) {
  return argc > i ? static_cast<float>(std::atof(argv[i])) : 0.0f;
}

// The low 8 bits of a number word.
uint8_t LowByte(const char* word) { return static_cast<uint8_t>(std::strtol(word, nullptr, 10) & 0xFF); }

void SendToAllClients(uint8_t id, void (*write)(IKRMessage*, const void*), const void* body) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  IKRMessage* msg = s->StartMessage(nullptr, id);
  if (!msg) return;
  write(msg, body);
  s->EndMessage(msg);
}

}  // namespace

// ---- SoundFX ----

SoundFX::~SoundFX() {
  Kill();
  FreeKept(&soundName_);
}

void SoundFX::ReadProps() {
  IKRServer* s = g_pKRServer;
  uint32_t b = 0;
  int32_t l = 0;
  float f = 0;
  if (s->GetPropBool("StartOn", &b) == KR_OK) startOn_ = b;
  KeepPropString("Sound", &soundName_);
  if (s->GetPropLongInt("Priority", &l) == KR_OK) priority_ = static_cast<uint8_t>(l);
  if (s->GetPropReal("OuterRadius", &f) == KR_OK) outerRadius_ = f;
  if (s->GetPropReal("InnerRadius", &f) == KR_OK) innerRadius_ = f;
  if (s->GetPropLongInt("Volume", &l) == KR_OK) volume_ = static_cast<uint8_t>(l);
  if (s->GetPropReal("PitchShift", &f) == KR_OK) pitchShift_ = f;
  if (s->GetPropBool("Ambient", &b) == KR_OK) ambient_ = b;
  if (s->GetPropBool("Loop", &b) == KR_OK) loop_ = b;
  if (s->GetPropBool("PlayAttached", &b) == KR_OK) playAttached_ = b;
  char filter[257] = {};
  if (s->GetPropString("Filter", filter, sizeof filter) == KR_OK) {
    const CSoundFilterMgr* filters = CSoundFilterMgr::Instance();
    const SoundFilterRecord* record = filters ? filters->GetFilterByName(filter) : nullptr;
    if (record) filterId_ = record->nId;
  }
}

void SoundFX::Play() {
  IKRServer* s = g_pKRServer;
  Kill();
  if (!s || !soundName_) return;
  PlaySoundInfo info;
  info.flags = PLAYSOUND_GETHANDLE | PLAYSOUND_TIMESYNC;
  if (loop_) info.flags |= PLAYSOUND_LOOP;
  if (playAttached_) {
    info.flags |= PLAYSOUND_ATTACHED;
    info.object = GetHandle();
  }
  std::snprintf(info.fileName, sizeof info.fileName, "%s", KeptText(soundName_));
  info.priority = priority_;
  info.outerRadius = outerRadius_;
  info.innerRadius = innerRadius_;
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
  // The request has no sound-filter field: the filter id stays with the object.
  sound_ = PlayRequest(&info);
  if (sound_ && !loop_) {
    float duration = 0;
    s->GetSoundDuration(sound_, &duration);
    SetObjectNextUpdate(GetHandle(), duration);
  }
}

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

uint32_t SoundFX::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  auto* msg = static_cast<IKRMessage*>(data);
  switch (id) {
    case MID_PRECREATE: {
      const uint32_t result = BaseClass::HandleEngineMessage(id, data, argument);
      if (FromProperties(argument)) ReadProps();
      return result;
    }
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) {
        if (startOn_) Play();
        SetObjectNextUpdate(GetHandle(), 0);
      }
      if (soundName_) s->CacheFile(3, KeptText(soundName_));
      break;
    case MID_UPDATE:
      Kill();
      break;
    case MID_SAVEOBJECT:
      if (s && msg) {
        s->WriteMsgString(msg, soundName_);
        s->WriteMsgFloat(msg, outerRadius_);
        s->WriteMsgFloat(msg, innerRadius_);
        s->WriteMsgU8(msg, volume_);
        s->WriteMsgU8(msg, filterId_);
        s->WriteMsgFloat(msg, pitchShift_);
        s->WriteMsgU8(msg, static_cast<uint8_t>(ambient_));
        s->WriteMsgU8(msg, static_cast<uint8_t>(loop_));
        s->WriteMsgU8(msg, static_cast<uint8_t>(playAttached_));
        s->WriteMsgU8(msg, priority_);
        s->WriteMsgU8(msg, sound_ ? 1 : 0);
      }
      break;
    case MID_LOADOBJECT:
      if (s && msg) {
        FreeKept(&soundName_);
        soundName_ = s->ReadMsgString(msg);
        outerRadius_ = s->ReadMsgFloat(msg);
        innerRadius_ = s->ReadMsgFloat(msg);
        volume_ = s->ReadMsgU8(msg);
        filterId_ = s->ReadMsgU8(msg);
        pitchShift_ = s->ReadMsgFloat(msg);
        ambient_ = s->ReadMsgU8(msg);
        loop_ = s->ReadMsgU8(msg);
        playAttached_ = s->ReadMsgU8(msg);
        priority_ = s->ReadMsgU8(msg);
        const bool playing = s->ReadMsgU8(msg) != 0;
        sound_ = 0;  // the old handle means nothing after a restore
        if (playing) Play();
      }
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

uint32_t SoundFX::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) {
    const char* text = ReadTriggerText(msg);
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
  return BaseClass::HandleObjectMessage(sender, id, msg);
}

// ---- DisplayTimer ----

DisplayTimer::~DisplayTimer() {
  FreeKept(&startCommand_);
  FreeKept(&endCommand_);
}

uint32_t DisplayTimer::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  auto* msg = static_cast<IKRMessage*>(data);
  switch (id) {
    case MID_PRECREATE:
      if (FromProperties(argument)) {
        KeepPropString("StartCommand", &startCommand_);
        KeepPropString("EndCommand", &endCommand_);
        uint32_t b = 0;
        if (s->GetPropBool("RemoveWhenDone", &b) == KR_OK) removeWhenDone_ = b;
      }
      break;
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) SetObjectNextUpdate(GetHandle(), 0);
      break;
    case MID_UPDATE:
      if (timer_.Stopped(Now())) {
        End();
      } else {
        SetObjectNextUpdate(GetHandle(), 0.001f);
      }
      break;
    case MID_SAVEOBJECT:
      if (s && msg) {
        s->WriteMsgString(msg, startCommand_);
        s->WriteMsgString(msg, endCommand_);
        s->WriteMsgU8(msg, static_cast<uint8_t>(removeWhenDone_));
        s->WriteMsgFloat(msg, timer_.start);
        s->WriteMsgFloat(msg, timer_.duration);
        s->WriteMsgFloat(msg, timer_.pauseTime);
      }
      break;
    case MID_LOADOBJECT:
      if (s && msg) {
        FreeKept(&startCommand_);
        FreeKept(&endCommand_);
        startCommand_ = s->ReadMsgString(msg);
        endCommand_ = s->ReadMsgString(msg);
        removeWhenDone_ = s->ReadMsgU8(msg);
        timer_.start = s->ReadMsgFloat(msg);
        timer_.duration = s->ReadMsgFloat(msg);
        timer_.pauseTime = s->ReadMsgFloat(msg);
        if (timer_.duration > 0) Display();
      }
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

uint32_t DisplayTimer::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) {
    ForEachCommand(ReadTriggerText(msg), [&](int argc, const char* const* argv) {
      if (killed_) return false;
      const char* w = argv[0];
      if (SameWord(w, "START") || SameWord(w, "ON")) {
        Start(ArgFloat(argc, argv, 1));
      } else if (SameWord(w, "ADD")) {
        Add(ArgFloat(argc, argv, 1));
      } else if (SameWord(w, "END") || SameWord(w, "OFF")) {
        End();
      } else if (SameWord(w, "KILL")) {
        Kill();
      } else if (SameWord(w, "PAUSE")) {
        timer_.pauseTime = Now();
        Display();
        SetObjectNextUpdate(GetHandle(), 0.001f);
      } else if (SameWord(w, "RESUME")) {
        timer_.start = Now() - timer_.pauseTime + timer_.start;
        timer_.pauseTime = 0;
        Display();
        SetObjectNextUpdate(GetHandle(), 0.001f);
      }
      return true;
    });
  }
  return BaseClass::HandleObjectMessage(sender, id, msg);
}

void DisplayTimer::Start(float seconds) {
  if (!(seconds > 0)) return;
  RunCommandIfValid(KeptText(startCommand_));
  timer_.duration = seconds;
  timer_.start = Now();
  Display();
  SetObjectNextUpdate(GetHandle(), 0.001f);
}

void DisplayTimer::Add(float seconds) {
  if (timer_.Left(Now()) > 0) {
    timer_.duration = std::max(0.0f, timer_.duration + seconds);
    Display();
  } else if (seconds > 0) {
    Start(seconds);
  }
}

void DisplayTimer::End() {
  RunCommandIfValid(KeptText(endCommand_));
  Kill();
}

void DisplayTimer::Kill() {
  DisplayTimerBody body;
  body.withPaused = false;
  SendToAllClients(MID_DISPLAY_TIMER,
                   [](IKRMessage* m, const void* b) { WriteDisplayTimer(m, *static_cast<const DisplayTimerBody*>(b)); },
                   &body);
  SetObjectNextUpdate(GetHandle(), 0);
  if (removeWhenDone_ && g_pKRServer) {
    g_pKRServer->RemoveObject(GetHandle());
    killed_ = true;  // the rest of the text no longer applies to a removed timer
  }
}

void DisplayTimer::Display() {
  DisplayTimerBody body;
  body.secondsLeft = timer_.Left(Now());
  body.paused = timer_.pauseTime > 0 ? 1 : 0;
  SendToAllClients(MID_DISPLAY_TIMER,
                   [](IKRMessage* m, const void* b) { WriteDisplayTimer(m, *static_cast<const DisplayTimerBody*>(b)); },
                   &body);
}

// ---- DisplayMeter ----

DisplayMeter::~DisplayMeter() {
  for (PhaseData& p : phases_) FreeKept(&p.command);
}

uint32_t DisplayMeter::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  auto* msg = static_cast<IKRMessage*>(data);
  switch (id) {
    case MID_PRECREATE:
      if (FromProperties(argument)) {
        for (int i = 0; i < kPhases; ++i) {
          char name[32];
          std::snprintf(name, sizeof name, "Phase%dValue", i + 1);
          int32_t v = 0;
          if (s->GetPropLongInt(name, &v) == KR_OK) phases_[i].value = v;
          std::snprintf(name, sizeof name, "Phase%dCmd", i + 1);
          KeepPropString(name, &phases_[i].command);
        }
        uint32_t b = 0;
        if (s->GetPropBool("RemoveWhenEmpty", &b) == KR_OK) removeWhenEmpty_ = b;
      }
      break;
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) SetObjectNextUpdate(GetHandle(), 0);
      break;
    case MID_UPDATE:
      SetObjectNextUpdate(GetHandle(), 0);
      break;
    case MID_SAVEOBJECT:
      if (s && msg) {
        s->WriteMsgU8(msg, static_cast<uint8_t>(removeWhenEmpty_));
        s->WriteMsgU8(msg, value_);
        for (const PhaseData& p : phases_) {
          s->WriteMsgFloat(msg, static_cast<float>(p.value));
          s->WriteMsgString(msg, p.command);
        }
      }
      break;
    case MID_LOADOBJECT:
      if (s && msg) {
        removeWhenEmpty_ = s->ReadMsgU8(msg);
        value_ = std::min<uint8_t>(s->ReadMsgU8(msg), 100);
        for (PhaseData& p : phases_) {
          p.value = SaturatingInt32(s->ReadMsgFloat(msg), -1);
          FreeKept(&p.command);
          p.command = s->ReadMsgString(msg);
        }
        if (value_) {
          TellCharacterMeter(true);
          Display();
        }
      }
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

uint32_t DisplayMeter::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) {
    ForEachCommand(ReadTriggerText(msg), [&](int argc, const char* const* argv) {
      const char* w = argv[0];
      if (SameWord(w, "show")) {
        if (argc < 2) {
          value_ = 100;
          Show();
        } else if (const uint8_t v = LowByte(argv[1])) {
          value_ = std::min<uint8_t>(v, 100);
          Show();
        }
      } else if (SameWord(w, "plus") && argc >= 2) {
        const auto n = static_cast<int8_t>(LowByte(argv[1]));
        if (n != 0) {
          const uint8_t step = std::min<uint8_t>(static_cast<uint8_t>(n), 100);
          if (value_) {
            value_ = std::min<uint8_t>(static_cast<uint8_t>(value_ + step), 100);
            Display();
          } else {
            value_ = step;
            Show();
          }
        }
      } else if (SameWord(w, "set") && argc >= 2) {
        const uint8_t n = LowByte(argv[1]);
        if (n == 0) {
          if (value_) Hide();
        } else {
          const bool showing = value_ != 0;
          value_ = std::min<uint8_t>(n, 100);
          showing ? Display() : Show();
        }
      } else if (SameWord(w, "minus") && argc >= 2) {
        const uint8_t n = LowByte(argv[1]);
        if (n != 0) {
          const int e = std::max(0, value_ - std::min<int>(n, 100));
          // Of the phases passed on the way down, only the lowest runs its command.
          int chosen = -1;
          for (int i = 0; i < kPhases; ++i) {
            const int32_t t = phases_[i].value;
            if (t >= e && t < value_ && (chosen < 0 || t < phases_[chosen].value)) chosen = i;
          }
          if (chosen >= 0) RunCommandIfValid(KeptText(phases_[chosen].command));
          if (e == 0) {
            Hide();
          } else {
            value_ = static_cast<uint8_t>(e);
            Display();
          }
        }
      } else if (SameWord(w, "hide")) {
        Hide();
      }
      return true;
    });
  }
  return BaseClass::HandleObjectMessage(sender, id, msg);
}

void DisplayMeter::TellCharacterMeter(bool) {
  // The AI character whose name holds the meter's name shows its own meter (254/255).
  LogUnavailableOnce("the AI character's own meter (messages 254/255)");
}

void DisplayMeter::Show() {
  TellCharacterMeter(true);
  Display();
}

void DisplayMeter::Display() {
  drev::compat::GameLog(0, "[F1271] DisplayMeter -> %d", value_);
  SendToAllClients(MID_DISPLAY_METER,
                   [](IKRMessage* m, const void* b) { WriteDisplayMeter(m, *static_cast<const uint8_t*>(b)); }, &value_);
}

void DisplayMeter::Hide() {
  TellCharacterMeter(false);
  value_ = 0;
  if (removeWhenEmpty_ && g_pKRServer) g_pKRServer->RemoveObject(GetHandle());
  Display();
}

// ---- ScreenShake ----

ScreenShake::~ScreenShake() { FreeKept(&sound_); }

uint32_t ScreenShake::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  auto* msg = static_cast<IKRMessage*>(data);
  switch (id) {
    case MID_PRECREATE:
      if (CreateKindArg(argument) == 1) {
        KeepPropString("ShakeSound", &sound_);
        KRVector v;
        if (s->GetPropVector("Amount", &v) == KR_OK) amount_ = v;
        int32_t l = 0;
        float f = 0;
        if (s->GetPropLongInt("NumShakes", &l) == KR_OK) shakesLeft_ = l;
        if (s->GetPropReal("Frequency", &f) == KR_OK) frequency_ = f;
        if (s->GetPropReal("AreaOfEffect", &f) == KR_OK) areaOfEffect_ = f;
        if (s->GetPropReal("SoundRadius", &f) == KR_OK) soundRadius_ = f;
      }
      break;
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) SetObjectNextUpdate(GetHandle(), 0);
      if (sound_) s->CacheFile(3, KeptText(sound_));
      break;
    case MID_UPDATE:
      Shake();
      break;
    case MID_SAVEOBJECT:
      if (s && msg) {
        s->WriteMsgVector(msg, &amount_);
        s->WriteMsgFloat(msg, static_cast<float>(shakesLeft_));
        s->WriteMsgFloat(msg, areaOfEffect_);
        s->WriteMsgFloat(msg, frequency_);
        s->WriteMsgFloat(msg, soundRadius_);
        s->WriteMsgString(msg, sound_);
      }
      break;
    case MID_LOADOBJECT:
      if (s && msg) {
        s->ReadMsgVector(msg, &amount_);
        shakesLeft_ = SaturatingInt32(s->ReadMsgFloat(msg), -1);
        areaOfEffect_ = s->ReadMsgFloat(msg);
        frequency_ = s->ReadMsgFloat(msg);
        soundRadius_ = s->ReadMsgFloat(msg);
        FreeKept(&sound_);
        sound_ = s->ReadMsgString(msg);
      }
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

uint32_t ScreenShake::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) {
    const char* text = ReadTriggerText(msg);
    if (SameWord(text, "ON")) {
      SetObjectNextUpdate(GetHandle(), 0.001f);
    } else if (SameWord(text, "OFF")) {
      SetObjectNextUpdate(GetHandle(), 0);
    }
  }
  return BaseClass::HandleObjectMessage(sender, id, msg);
}

void ScreenShake::Shake() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (shakesLeft_ > INT32_MIN) --shakesLeft_;
  if (shakesLeft_ > 0) SetObjectNextUpdate(GetHandle(), frequency_);
  KRVector here;
  s->GetObjectPos(GetHandle(), &here);
  if (sound_) {
    if (CServerSoundMgr* sounds = CServerSoundMgr::Instance())
      sounds->PlaySoundFromPos(here, KeptText(sound_), soundRadius_, 0, 0, 100, 1.0f);
  }
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  s->FindNamedObjects("Player", list, nullptr, 32);
  for (uint32_t i = 0; i < list.count; ++i) {
    if (!IsPlayer(found[i])) continue;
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

uint32_t CServerMark::HandleEngineMessage(uint32_t id, void* data, float argument) {
  if (id == 10 && g_pKRServer) g_pKRServer->RemoveObject(GetHandle());
  return BaseClass::HandleEngineMessage(id, data, argument);
}

void CServerMark::Setup(const MarkImpact& impact) {
  IKRServer* s = g_pKRServer;
  if (!s || !CWeaponMgr::Instance() || !impact.struck) return;
  KRRotation rotation;
  s->GetMathInterface()->RotationFromForwardUp(rotation, impact.normal, KRVector{0, 1, 0});
  KRVector struckPos;
  s->GetObjectPos(impact.struck, &struckPos);
  const KRVector offset{impact.point.x - struckPos.x, impact.point.y - struckPos.y, impact.point.z - struckPos.z};
  void* token = nullptr;
  if (s->CreateAttachment(impact.struck, GetHandle(), nullptr, &offset, &rotation, &token) != KR_OK) {
    s->RemoveObject(GetHandle());
  }
}
