#include "controllers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_services.h"
#include "fx_object_support.h"
#include "game_helpers.h"
#include "game_random.h"
#include "object_messages.h"
#include "server_utilities.h"

#define DREV_FLAGGED(Name, Type, Mid, Text, Flags) {Name, Type, {0, Mid, 0}, Text, Flags},

BEGIN_CLASS_PROPS(Controller)
  DREV_FLAGGED("Target0", PT_STRING, 0, "", 0x2000)
  DREV_FLAGGED("Target1", PT_STRING, 0, "", 0x2000)
  DREV_FLAGGED("Target2", PT_STRING, 0, "", 0x2000)
  DREV_FLAGGED("Target3", PT_STRING, 0, "", 0x2000)
  DREV_FLAGGED("Target4", PT_STRING, 0, "", 0x2000)
  DREV_FLAGGED("Target5", PT_STRING, 0, "", 0x2000)
  DREV_FLAGGED("Target6", PT_STRING, 0, "", 0x2000)
  DREV_FLAGGED("Target7", PT_STRING, 0, "", 0x2000)
END_CLASS_PROPS(Controller, &GameBase_ClassRecord, 0)

#define DREV_EVENT_PROPS(N, HeaderFlags)                                  \
  DREV_FLAGGED("Event" #N, PT_LONGINT, 0, "", HeaderFlags)               \
  DREV_FLAGGED("Event" #N "Value", PT_LONGINT, -1, "", 0)                \
  DREV_FLAGGED("Event" #N "IncToValCmd", PT_STRING, 0, "", 0)            \
  DREV_FLAGGED("Event" #N "DecToValCmd", PT_STRING, 0, "", 0)

BEGIN_CLASS_PROPS(EventCounter)
  ADD_LONGINTPROP(StartingValue, 0)
  DREV_EVENT_PROPS(1, 0x60)
  DREV_EVENT_PROPS(2, 0xa0)
  DREV_EVENT_PROPS(3, 0x120)
  DREV_EVENT_PROPS(4, 0x220)
  DREV_EVENT_PROPS(5, 0x420)
END_CLASS_PROPS(EventCounter, &BaseClass_ClassRecord, 0)

#define DREV_MEMBER(N) DREV_FLAGGED("Object" #N, PT_STRING, 0, "", 0x2000)
#define DREV_MEMBERS10(T) \
  DREV_MEMBER(T##1) DREV_MEMBER(T##2) DREV_MEMBER(T##3) DREV_MEMBER(T##4) DREV_MEMBER(T##5) \
  DREV_MEMBER(T##6) DREV_MEMBER(T##7) DREV_MEMBER(T##8) DREV_MEMBER(T##9)

BEGIN_CLASS_PROPS(Group)
  DREV_MEMBER(1) DREV_MEMBER(2) DREV_MEMBER(3) DREV_MEMBER(4) DREV_MEMBER(5)
  DREV_MEMBER(6) DREV_MEMBER(7) DREV_MEMBER(8) DREV_MEMBER(9) DREV_MEMBER(10)
  DREV_MEMBERS10(1) DREV_MEMBER(20)
  DREV_MEMBERS10(2) DREV_MEMBER(30)
  DREV_MEMBERS10(3) DREV_MEMBER(40)
  DREV_MEMBERS10(4) DREV_MEMBER(50)
END_CLASS_PROPS(Group, &BaseClass_ClassRecord, 0)

namespace {

float Now() { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

// A colour word: a number, or "X" (and anything that is not a number) for "leave it".
float ColourWord(const char* word) {
  if (!word || !word[0] || SameWord(word, "X")) return -1.0f;
  return static_cast<float>(std::atof(word));
}

}  // namespace

// ---- Controller ----

uint32_t Controller::HandleEngineMessage(uint32_t id, void* data, float argument) {
  switch (id) {
    case MID_PRECREATE: {
      const uint32_t result = GameBase::HandleEngineMessage(id, data, argument);
      if (FromProperties(argument)) ReadProps();
      return result;
    }
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) SetNextUpdate(0.001f);
      break;
    case MID_UPDATE:
      Update();
      break;
    case MID_LINKBROKEN: {
      const auto gone = static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(data));
      for (Target& t : targets_) {
        if (t.handle == gone) t.handle = 0;
      }
      break;
    }
    case MID_SAVEOBJECT:
      Save(static_cast<IKRMessage*>(data));
      break;
    case MID_LOADOBJECT:
      Load(static_cast<IKRMessage*>(data));
      break;
    default:
      break;
  }
  return GameBase::HandleEngineMessage(id, data, argument);
}

uint32_t Controller::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) HandleTrigger(ReadTriggerText(msg));
  return GameBase::HandleObjectMessage(sender, id, msg);
}

void Controller::ReadProps() {
  IKRServer* s = g_pKRServer;
  for (int i = 0; i < kMaxTargets; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Target%d", i);
    char text[257] = {};
    if (s->GetPropString(name, text, sizeof text) == KR_OK) {
      std::snprintf(targets_[i].name, sizeof targets_[i].name, "%s", text);
    }
  }
}

void Controller::HandleTrigger(const char* text) {
  IKRServer* s = g_pKRServer;
  ForEachCommand(text, [&](int argc, const char* const* argv) {
    bool valid = false;
    if (SameWord(argv[0], "FADE") && argc >= 4) {
      const bool colour = SameWord(argv[1], "COLOR");
      if (colour || SameWord(argv[1], "ALPHA")) {
        valid = true;
        float destination[3] = {0, 0, 0};
        if (colour) {
          // The colour argument is three words.
          char words[3][256] = {};
          char format[32];
          std::snprintf(format, sizeof format, "%%255s %%255s %%255s");
          const int n = std::sscanf(argv[2], format, words[0], words[1], words[2]);
          for (int i = 0; i < 3; ++i) destination[i] = i < n ? ColourWord(words[i]) : -1.0f;
        } else {
          destination[0] = static_cast<float>(std::atof(argv[2]));
        }
        float duration = static_cast<float>(std::atof(argv[3]));
        if (!(duration >= 0)) duration = 0;
        if (duration > 100000.0f) duration = 100000.0f;
        const int32_t waveform = argc >= 5 ? WaveformTypeFromName(argv[4]) : WAVE_SINE;
        StartFade(duration, waveform, colour, destination);
      }
    } else if (SameWord(argv[0], "FLICKER") && argc >= 4) {
      valid = true;
      flickerMin_ = static_cast<float>(std::atof(argv[1]));
      flickerMax_ = static_cast<float>(std::atof(argv[2]));
      const char* message = argv[3];
      if (std::strlen(message) > kMessageBytes) {
        s->PrintToConsole("Controller: Warning, msg '%s' greater than %d", message, static_cast<int>(kMessageBytes));
      }
      std::snprintf(flickerMessage_, sizeof flickerMessage_, "%s", message);
      if (argc >= 5) {
        const double count = std::atof(argv[4]);
        flickerCount_ = std::isfinite(count) && std::fabs(count) < 2.0e9 ? static_cast<int32_t>(count) : -1;
      } else {
        flickerCount_ = -1;
      }
      state_ = kFlickering;
      nextFlickerTime_ = Now() + GetRandomFloat(flickerMin_, flickerMax_);
      SetNextUpdate(0.001f);
    } else if (SameWord(argv[0], "OFF")) {
      valid = true;
      state_ = kIdle;
      SetNextUpdate(0);
    }
    if (!valid) s->PrintToConsole("Controller: Invalid msg: %s", text);
    return false;  // only the first command counts
  });
}

void Controller::StartFade(float duration, int32_t waveform, bool colour, const float destination[3]) {
  IKRServer* s = g_pKRServer;
  fadeStart_ = Now();
  fadeDuration_ = duration;
  fadeWaveform_ = waveform;
  fadeColour_ = colour;
  std::memcpy(destination_, destination, sizeof destination_);
  for (Target& t : targets_) {
    if (!t.handle) continue;
    float r = 1, g = 1, b = 1, a = 1;
    s->GetObjectColor(t.handle, &r, &g, &b, &a);
    if (colour) {
      t.start[0] = r * 255.0f;
      t.start[1] = g * 255.0f;
      t.start[2] = b * 255.0f;
    } else {
      t.start[0] = a;
    }
  }
  state_ = kFading;
  SetNextUpdate(0.001f);
}

void Controller::ApplyFade(float w) {
  IKRServer* s = g_pKRServer;
  for (const Target& t : targets_) {
    if (!t.handle) continue;
    float r = 1, g = 1, b = 1, a = 1;
    s->GetObjectColor(t.handle, &r, &g, &b, &a);
    if (fadeColour_) {
      float c[3];
      for (int i = 0; i < 3; ++i) {
        const float to = destination_[i] == -1.0f ? t.start[i] : destination_[i];
        c[i] = (t.start[i] + (to - t.start[i]) * w) / 255.0f;
      }
      s->SetObjectColor(t.handle, c[0], c[1], c[2], a);
    } else {
      s->SetObjectColor(t.handle, r, g, b, t.start[0] + (destination_[0] - t.start[0]) * w);
    }
  }
}

void Controller::Update() {
  IKRServer* s = g_pKRServer;
  if (targetsPending_) {
    for (Target& t : targets_) {
      if (!t.name[0]) continue;
      ObjectHandle found[32];
      ObjectHandleArray list{found, 32, 0};
      s->FindNamedObjects(t.name, list, nullptr, 32);
      if (list.count > 0) {
        t.handle = found[0];
        AddLinkedObject(t.handle);
      }
    }
    targetsPending_ = false;
  }
  const float now = Now();
  switch (state_) {
    case kFading:
      // Past the end (a duration of 0 included) the destination is written once, so a
      // fade always lands on its value; then the controller goes idle.
      if (fadeDuration_ <= 0 || now > fadeStart_ + fadeDuration_) {
        ApplyFade(1.0f);
        state_ = kIdle;
        SetNextUpdate(0);
        return;
      }
      ApplyFade(GetWaveformFunction(fadeWaveform_)((now - fadeStart_) / fadeDuration_));
      SetNextUpdate(0.001f);
      return;
    case kFlickering:
      if (now > nextFlickerTime_) {
        for (const Target& t : targets_) {
          if (t.handle) SendTriggerMsgToObject(this, t.handle, flickerMessage_);
        }
        if (flickerCount_ != -1 && --flickerCount_ <= 0) state_ = kIdle;
        nextFlickerTime_ = now + GetRandomFloat(flickerMin_, flickerMax_);
      }
      SetNextUpdate(0.001f);
      return;
    default:
      SetNextUpdate(0);
      return;
  }
}

void Controller::Save(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  s->WriteMsgU8(msg, targetsPending_ ? 1 : 0);
  s->WriteMsgU32(msg, static_cast<uint32_t>(state_));
  s->WriteMsgFloat(msg, nextFlickerTime_);
  s->WriteMsgFloat(msg, flickerMin_);
  s->WriteMsgFloat(msg, flickerMax_);
  s->WriteMsgU32(msg, static_cast<uint32_t>(flickerCount_));
  msg->WriteString(flickerMessage_);
  s->WriteMsgFloat(msg, fadeStart_);
  s->WriteMsgFloat(msg, fadeDuration_);
  s->WriteMsgU32(msg, static_cast<uint32_t>(fadeWaveform_));
  s->WriteMsgU32(msg, fadeColour_ ? 1 : 0);
  const KRVector d{destination_[0], destination_[1], destination_[2]};
  s->WriteMsgVector(msg, &d);
  for (const Target& t : targets_) {
    const KRVector start{t.start[0], t.start[1], t.start[2]};
    s->WriteMsgVector(msg, &start);
    msg->WriteObject(t.handle);
  }
}

void Controller::Load(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  targetsPending_ = s->ReadMsgU8(msg) != 0;
  state_ = static_cast<int32_t>(s->ReadMsgU32(msg));
  if (state_ < kIdle || state_ > kFlickering) state_ = kIdle;
  nextFlickerTime_ = s->ReadMsgFloat(msg);
  flickerMin_ = s->ReadMsgFloat(msg);
  flickerMax_ = s->ReadMsgFloat(msg);
  flickerCount_ = static_cast<int32_t>(s->ReadMsgU32(msg));
  msg->ReadStringInto(flickerMessage_, sizeof flickerMessage_);
  fadeStart_ = s->ReadMsgFloat(msg);
  fadeDuration_ = s->ReadMsgFloat(msg);
  fadeWaveform_ = static_cast<int32_t>(s->ReadMsgU32(msg));
  fadeColour_ = s->ReadMsgU32(msg) != 0;
  KRVector d;
  s->ReadMsgVector(msg, &d);
  destination_[0] = d.x, destination_[1] = d.y, destination_[2] = d.z;
  for (Target& t : targets_) {
    KRVector start;
    s->ReadMsgVector(msg, &start);
    t.start[0] = start.x, t.start[1] = start.y, t.start[2] = start.z;
    t.handle = msg->ReadObject();
  }
}

// ---- EventCounter ----

EventCounter::~EventCounter() {
  for (EventData& e : events_) {
    FreeKept(&e.incrementCommand);
    FreeKept(&e.decrementCommand);
  }
}

uint32_t EventCounter::HandleEngineMessage(uint32_t id, void* data, float argument) {
  switch (id) {
    case MID_PRECREATE:
      if (FromProperties(argument)) ReadProps();
      break;
    case MID_SAVEOBJECT:
      Save(static_cast<IKRMessage*>(data));
      break;
    case MID_LOADOBJECT:
      Load(static_cast<IKRMessage*>(data));
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

uint32_t EventCounter::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) HandleTrigger(ReadTriggerText(msg));
  return BaseClass::HandleObjectMessage(sender, id, msg);
}

void EventCounter::ReadProps() {
  IKRServer* s = g_pKRServer;
  int32_t start = 0;
  if (s->GetPropLongInt("StartingValue", &start) == KR_OK) value_ = start;
  for (int i = 0; i < kEvents; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Event%dValue", i + 1);
    int32_t v = 0;
    if (s->GetPropLongInt(name, &v) == KR_OK) events_[i].value = v;
    std::snprintf(name, sizeof name, "Event%dIncToValCmd", i + 1);
    KeepPropString(name, &events_[i].incrementCommand);
    std::snprintf(name, sizeof name, "Event%dDecToValCmd", i + 1);
    KeepPropString(name, &events_[i].decrementCommand);
  }
}

void EventCounter::HandleTrigger(const char* text) {
  ForEachCommand(text, [&](int argc, const char* const* argv) {
    const char* w = argv[0];
    const bool inc = SameWord(w, "INC") || SameWord(w, "INCREMENT");
    const bool dec = SameWord(w, "DEC") || SameWord(w, "DECREMENT");
    if (inc || dec) {
      long long n = argc >= 2 ? std::strtoll(argv[1], nullptr, 10) : 1;
      if (n < 1) n = 1;
      while (n > 0) {
        if (locked_ || (dec && value_ < 1) || (inc && value_ == 0x7FFFFFFF)) break;
        // Steps that reach no event value run no command: take them at once, so a count
        // of billions does not hold the server.
        const long long next = inc ? NextEventAbove() : NextEventBelow();
        const long long gap = inc ? next - value_ - 1 : value_ - next - 1;
        if (gap > 0) {
          const long long take = std::min(gap, n);
          value_ = static_cast<int32_t>(inc ? value_ + take : value_ - take);
          n -= take;
          continue;
        }
        inc ? Increment() : Decrement();
        --n;
      }
    } else if (SameWord(w, "LOCK")) {
      locked_ = true;
    } else if (SameWord(w, "UNLOCK")) {
      locked_ = false;
    }
    return true;
  });
}

long long EventCounter::NextEventAbove() const {
  long long next = 0x7FFFFFFFLL;  // the top: nothing counts past it
  for (const EventData& e : events_) {
    if (e.value > value_ && e.incrementCommand) next = std::min<long long>(next, e.value);
  }
  return next;
}

long long EventCounter::NextEventBelow() const {
  long long next = -1;  // below 0: the count stops at 0
  for (const EventData& e : events_) {
    if (e.value < value_ && e.decrementCommand) next = std::max<long long>(next, e.value);
  }
  return next;
}

void EventCounter::Increment() {
  if (locked_ || value_ == 0x7FFFFFFF) return;
  ++value_;
  for (const EventData& e : events_) {
    if (e.value == value_) RunCommandIfValid(KeptText(e.incrementCommand));
  }
}

void EventCounter::Decrement() {
  if (locked_ || value_ < 1) return;
  --value_;
  for (const EventData& e : events_) {
    if (e.value == value_) RunCommandIfValid(KeptText(e.decrementCommand));
  }
}

void EventCounter::Save(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  s->WriteMsgU8(msg, locked_ ? 1 : 0);
  s->WriteMsgFloat(msg, static_cast<float>(value_));
  for (const EventData& e : events_) {
    s->WriteMsgFloat(msg, static_cast<float>(e.value));
    s->WriteMsgString(msg, e.incrementCommand);
    s->WriteMsgString(msg, e.decrementCommand);
  }
  // A sixth, empty record follows the five.
  s->WriteMsgFloat(msg, 0);
  s->WriteMsgString(msg, nullptr);
  s->WriteMsgString(msg, nullptr);
}

void EventCounter::Load(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  locked_ = s->ReadMsgU8(msg) != 0;
  value_ = SaturatingInt32(s->ReadMsgFloat(msg), 0);
  for (EventData& e : events_) {
    e.value = SaturatingInt32(s->ReadMsgFloat(msg), -1);
    FreeKept(&e.incrementCommand);
    FreeKept(&e.decrementCommand);
    e.incrementCommand = s->ReadMsgString(msg);
    e.decrementCommand = s->ReadMsgString(msg);
  }
  s->ReadMsgFloat(msg);
  HSTRING a = s->ReadMsgString(msg);
  HSTRING b = s->ReadMsgString(msg);
  FreeKept(&a);
  FreeKept(&b);
}

// ---- Group ----

Group::~Group() {
  for (HSTRING& m : members_) FreeKept(&m);
}

uint32_t Group::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  switch (id) {
    case MID_PRECREATE:
      if (CreateKindArg(argument) >= 0 && CreateKindArg(argument) <= 2) {
        for (int i = 0; i < kMembers; ++i) {
          char name[16];
          std::snprintf(name, sizeof name, "Object%d", i + 1);
          KeepPropString(name, &members_[i]);
        }
      }
      break;
    case MID_INITIALUPDATE:
      if (CreateKindArg(argument) != kCreateRestored) SetObjectNextUpdate(GetHandle(), 0);
      break;
    case MID_SAVEOBJECT:
      if (auto* msg = static_cast<IKRMessage*>(data); s && msg) {
        for (HSTRING m : members_) s->WriteMsgString(msg, m);
      }
      break;
    case MID_LOADOBJECT:
      if (auto* msg = static_cast<IKRMessage*>(data); s && msg) {
        for (HSTRING& m : members_) {
          FreeKept(&m);
          m = s->ReadMsgString(msg);
        }
      }
      break;
    default:
      break;
  }
  return BaseClass::HandleEngineMessage(id, data, argument);
}

uint32_t Group::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER) {
    const char* text = ReadTriggerText(msg);
    if (text && text[0]) {
      // The text lives with the sender; keep a copy while members answer.
      const std::string copy(text);
      for (HSTRING m : members_) {
        const char* name = KeptText(m);
        if (name[0]) SendTriggerMsgToNamedObjects(this, name, copy.c_str());
      }
    }
  }
  return BaseClass::HandleObjectMessage(sender, id, msg);
}
