/*
 * Provides three level objects worked by trigger messages. A Controller fades the colour or alpha
 * of its named targets, or sends them a message at random intervals; its OnTrigger sets the work
 * up and OnUpdate carries it out until state_ is idle again. An EventCounter keeps a number and
 * runs the commands tied to values it arrives at, within the trigger call itself. A Group passes
 * each text on to its named members. Their set-up comes from properties at creation, or from
 * OnLoad when restored, and a shared SaveFields walk serves both saving and loading.
 */
#include "drev/server/objects/controllers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_services.h"
#include "drev/shared/game_helpers.h"
#include "drev/shared/game_random.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_utilities.h"

// OnPreCreate builds these names from the index, Target0 upwards, so the list and kMaxTargets must
// agree.
BEGIN_CLASS_PROPS(Controller)
  ADD_STRINGPROP_FLAG(Target0, "", 0x2000)
  ADD_STRINGPROP_FLAG(Target1, "", 0x2000)
  ADD_STRINGPROP_FLAG(Target2, "", 0x2000)
  ADD_STRINGPROP_FLAG(Target3, "", 0x2000)
  ADD_STRINGPROP_FLAG(Target4, "", 0x2000)
  ADD_STRINGPROP_FLAG(Target5, "", 0x2000)
  ADD_STRINGPROP_FLAG(Target6, "", 0x2000)
  ADD_STRINGPROP_FLAG(Target7, "", 0x2000)
END_CLASS_PROPS(Controller, &GameBase_ClassRecord, 0)

#define DREV_EVENT_PROPS(N, HeaderFlags)               \
  ADD_LONGINTPROP_FLAG(Event##N, 0, HeaderFlags)      \
  ADD_LONGINTPROP(Event##N##Value, -1)                \
  ADD_STRINGPROP(Event##N##IncToValCmd, "")           \
  ADD_STRINGPROP(Event##N##DecToValCmd, "")

BEGIN_CLASS_PROPS(EventCounter)
  ADD_LONGINTPROP(StartingValue, 0)
  DREV_EVENT_PROPS(1, 0x60)
  DREV_EVENT_PROPS(2, 0xa0)
  DREV_EVENT_PROPS(3, 0x120)
  DREV_EVENT_PROPS(4, 0x220)
  DREV_EVENT_PROPS(5, 0x420)
END_CLASS_PROPS(EventCounter, &BaseClass_ClassRecord, 0)

#define DREV_MEMBER(N) ADD_STRINGPROP_FLAG(Object##N, "", 0x2000)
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
  // ApplyFade compares with exactly -1 to keep a component at its starting value, so a written -1
  // means the same as X.
  if (!word || !word[0] || SameWord(word, "X")) return -1.0f;
  return static_cast<float>(std::atof(word));
}

}  // namespace


// ---- Controller ----

void Controller::OnPreCreate(ObjectCreateStruct*, int kind) {
  if (!HasCreationProperties(kind)) return;
  for (int i = 0; i < kMaxTargets; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Target%d", i);
    std::string text;
    if (ReadPropText(name, &text, sizeof targets_[i].name - 1)) {
      std::snprintf(targets_[i].name, sizeof targets_[i].name, "%s", text.c_str());
    }
  }
}

// This first update is what looks up the target names; OnPreCreate has only stored their text. A
// restored controller is not scheduled here.
void Controller::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_RESTORED) SetNextUpdate(0.001f);
}

void Controller::OnLinkBroken(ObjectHandle gone) {
  for (Target& t : targets_) {
    if (t.handle == gone) t.handle = 0;
  }
}

void Controller::OnTrigger(ObjectHandle, const char* text) {
  IKRServer* s = g_pKRServer;
  bool first = true;  // only the first command of a text counts
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    if (!first) return;
    first = false;
    bool valid = false;
    if (c.Is("FADE") && c.argc >= 4) {
      const bool colour = SameWord(c.Arg(1), "COLOR");
      if (colour || SameWord(c.Arg(1), "ALPHA")) {
        valid = true;
        float destination[3] = {0, 0, 0};
        if (colour) {
          // The colour argument is three words.
          char words[3][256] = {};
          const int n = std::sscanf(c.Arg(2), "%255s %255s %255s", words[0], words[1], words[2]);
          // The words 255 X 0 give 255, -1 and 0. Words left out also become -1, and an empty
          // argument makes sscanf return a negative count, so all three components are left as
          // they are.
          for (int i = 0; i < 3; ++i) destination[i] = i < n ? ColourWord(words[i]) : -1.0f;
        } else {
          destination[0] = c.Number(2);
        }
        float duration = c.Number(3);
        // Written as a negated test so that a NaN, which fails every comparison, becomes 0 along
        // with the negative values.
        if (!(duration >= 0)) duration = 0;
        if (duration > 100000.0f) duration = 100000.0f;
        const int32_t waveform = c.Has(4) ? WaveformTypeFromName(c.Arg(4)) : WAVE_SINE;
        StartFade(duration, waveform, colour, destination);
      }
    } else if (c.Is("FLICKER") && c.argc >= 4) {
      valid = true;
      flickerMin_ = c.Number(1);
      flickerMax_ = c.Number(2);
      const char* message = c.Arg(3);
      if (std::strlen(message) > kMessageBytes) {
        s->PrintToConsole("Controller: Warning, msg '%s' greater than %d", message, static_cast<int>(kMessageBytes));
      }
      std::snprintf(flickerMessage_, sizeof flickerMessage_, "%s", message);
      if (c.Has(4)) {
        const double count = std::atof(c.Arg(4));
        // -1 stands for no limit. The range is tested before the cast because converting a value
        // that int32_t cannot hold is undefined; 3000000000 therefore flickers without limit,
        // while 5.7 becomes 5.
        flickerCount_ = std::isfinite(count) && std::fabs(count) < 2.0e9 ? static_cast<int32_t>(count) : -1;
      } else {
        flickerCount_ = -1;
      }
      state_ = kFlickering;
      nextFlickerTime_ = Now() + GetRandomFloat(flickerMin_, flickerMax_);
      SetNextUpdate(0.001f);
    } else if (c.Is("OFF")) {
      // A fade is stopped where it stands: the targets keep the colour or alpha last written.
      valid = true;
      state_ = kIdle;
      SetNextUpdate(0);
    }
    if (!valid) s->PrintToConsole("Controller: Invalid msg: %s", text);
  });
}

// Each target's present value becomes its own starting point, so a fade begun in the middle of
// another goes on without a jump. Colours are scaled to 0 to 255 to match the numbers in the
// command; alpha is not scaled. destination must point at three floats, though an alpha fade uses
// only the first.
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

// w is the share of the way from start to destination. From 200 to 100 with w = 0.25 the component
// is 175, written as 175 / 255, about 0.69. The current colour is read first so that a colour fade
// keeps the alpha and an alpha fade keeps the colour.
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

void Controller::OnUpdate() {
  IKRServer* s = g_pKRServer;
  // Runs once, on the first update. Of several objects with the same name the first found is used.
  // The link lets OnLinkBroken clear the handle when the target goes away, and the loops elsewhere
  // skip cleared handles.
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
      // The waveform function gets the elapsed share: start 10, duration 4 and now 11 give 0.25.
      // The test above has ruled out a duration of 0, so the division is defined.
      ApplyFade(GetWaveformFunction(fadeWaveform_)((now - fadeStart_) / fadeDuration_));
      SetNextUpdate(0.001f);
      return;
    case kFlickering:
      if (now > nextFlickerTime_) {
        for (const Target& t : targets_) {
          if (t.handle) SendTriggerMsgToObject(this, t.handle, flickerMessage_);
        }
        // Counted after sending, so a count of 3 gives three rounds, and a count of 0 still gives
        // one.
        if (flickerCount_ != -1 && --flickerCount_ <= 0) state_ = kIdle;
        nextFlickerTime_ = now + GetRandomFloat(flickerMin_, flickerMax_);
      }
      // Also asked for when the count has just run out; that extra update reaches the default
      // case, which stops the updates.
      SetNextUpdate(0.001f);
      return;
    default:
      SetNextUpdate(0);
      return;
  }
}

// The order of these calls is the save format for both directions. Target names are not saved,
// only the handles found for them.
template <class V, class Rec>
void Controller::SaveFields(V& v, Rec& self) {
  v.flag(self.targetsPending_);
  v.i32(self.state_);
  v.f32(self.nextFlickerTime_);
  v.f32(self.flickerMin_);
  v.f32(self.flickerMax_);
  v.i32(self.flickerCount_);
  v.rawText(self.flickerMessage_);
  v.f32(self.fadeStart_);
  v.f32(self.fadeDuration_);
  v.i32(self.fadeWaveform_);
  v.flag32(self.fadeColour_);
  // Three components travel as one vector.
  auto vector3 = [&v](float (&x)[3]) {
    KRVector d{x[0], x[1], x[2]};
    v.vec(d);
    if constexpr (V::kReads) x[0] = d.x, x[1] = d.y, x[2] = d.z;
  };
  vector3(self.destination_);
  for (Target& t : self.targets_) {
    vector3(t.start);
    v.rawObj(t.handle);
  }
}

void Controller::OnSave(IKRMessage* msg, uint32_t) {
  if (!msg) return;
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Controller::OnLoad(IKRMessage* msg, uint32_t) {
  if (!msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // OnUpdate and later commands rely on a known state, so a saved number outside the range becomes
  // idle.
  if (state_ < kIdle || state_ > kFlickering) state_ = kIdle;
}

// ---- EventCounter ----

void EventCounter::OnPreCreate(ObjectCreateStruct*, int kind) {
  // Setting the starting value runs no command, even when it equals an event's value. An event
  // left at -1 is not reached by counting from a start of 0 or more.
  if (!HasCreationProperties(kind)) return;
  int32_t start = 0;
  if (ReadPropLong("StartingValue", &start)) value_ = start;
  for (int i = 0; i < kEvents; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Event%dValue", i + 1);
    ReadPropLong(name, &events_[i].value);
    std::snprintf(name, sizeof name, "Event%dIncToValCmd", i + 1);
    events_[i].incrementCommand.ReadProp(name);
    std::snprintf(name, sizeof name, "Event%dDecToValCmd", i + 1);
    events_[i].decrementCommand.ReadProp(name);
  }
}

void EventCounter::OnTrigger(ObjectHandle, const char* text) {
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    const bool inc = c.Is("INC") || c.Is("INCREMENT");
    const bool dec = c.Is("DEC") || c.Is("DECREMENT");
    if (inc || dec) {
      // A missing number, one below 1 or a word that is no number all count as one step, so DEC -3
      // lowers the value by 1.
      long long n = c.Has(1) ? std::strtoll(c.Arg(1), nullptr, 10) : 1;
      Count(inc, n < 1 ? 1 : n);
    } else if (c.Is("LOCK")) {
      locked_ = true;
    } else if (c.Is("UNLOCK")) {
      locked_ = false;
    }
  });
}

// Jumps to just before the next event, then takes one real step that runs its commands. From 0,
// INC 10 with an event at 5 jumps to 4, steps to 5, then jumps the last 5 to 10. From 3, DEC 10
// without events jumps to 0 and drops the other 7. The lock and the value are read again on each
// pass because a command may have changed them.
void EventCounter::Count(bool up, long long n) {
  while (n > 0) {
    if (locked_ || (!up && value_ < 1) || (up && value_ == 0x7FFFFFFF)) return;
    // Steps that reach no event value run no command: take them at once, so a count
    // of billions does not hold the server.
    const long long next = up ? NextEventAbove() : NextEventBelow();
    const long long gap = up ? next - value_ - 1 : value_ - next - 1;
    if (gap > 0) {
      const long long take = std::min(gap, n);
      value_ = static_cast<int32_t>(up ? value_ + take : value_ - take);
      n -= take;
      continue;
    }
    up ? Increment() : Decrement();
    --n;
  }
}

// Events without an increment command are ignored, since nothing would run there. With no event
// above, the result is the top value, which Count then reaches by a single step.
long long EventCounter::NextEventAbove() const {
  long long next = 0x7FFFFFFFLL;  // the top: nothing counts past it
  for (const EventData& e : events_) {
    if (e.value > value_ && e.incrementCommand.IsSet()) next = std::min<long long>(next, e.value);
  }
  return next;
}

long long EventCounter::NextEventBelow() const {
  long long next = -1;  // below 0: the count stops at 0
  for (const EventData& e : events_) {
    if (e.value < value_ && e.decrementCommand.IsSet()) next = std::max<long long>(next, e.value);
  }
  return next;
}

// The value changes before the commands run, so they see the new count. Events sharing a value run
// in index order.
void EventCounter::Increment() {
  if (locked_ || value_ == 0x7FFFFFFF) return;
  ++value_;
  for (const EventData& e : events_) {
    if (e.value == value_) RunCommandIfValid(e.incrementCommand.Text());
  }
}

void EventCounter::Decrement() {
  if (locked_ || value_ < 1) return;
  --value_;
  for (const EventData& e : events_) {
    if (e.value == value_) RunCommandIfValid(e.decrementCommand.Text());
  }
}

template <class V, class Rec>
void EventCounter::SaveFields(V& v, Rec& self) {
  v.flag(self.locked_);
  v.floatCount(self.value_);
  for (auto& e : self.events_) {
    v.floatCount(e.value, -1);
    v.str(e.incrementCommand);
    v.str(e.decrementCommand);
  }
  // A sixth, empty record follows the five; a read one is dropped.
  int32_t spareValue = 0;
  KeptString spareIncrement;
  KeptString spareDecrement;
  v.floatCount(spareValue);
  v.str(spareIncrement);
  v.str(spareDecrement);
}

void EventCounter::OnSave(IKRMessage* msg, uint32_t) {
  if (!msg) return;
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void EventCounter::OnLoad(IKRMessage* msg, uint32_t) {
  if (!msg) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Group ----

void Group::OnPreCreate(ObjectCreateStruct*, int kind) {
  // A restored group gets its member names from OnLoad. Property numbers start at 1, so Object1
  // fills members_[0].
  if (kind == CREATE_RESTORED) return;
  for (int i = 0; i < kMembers; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Object%d", i + 1);
    members_[i].ReadProp(name);
  }
}

void Group::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_RESTORED) SetObjectNextUpdate(GetHandle(), 0);
}

template <class V, class Rec>
void Group::SaveFields(V& v, Rec& self) {
  for (auto& m : self.members_) v.str(m);
}

void Group::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void Group::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// The text is passed on whole, without looking at its commands, to all objects bearing a member's
// name. A name listed twice gets it twice.
void Group::OnTrigger(ObjectHandle, const char* text) {
  if (!text || !text[0]) return;
  // The text lives with the sender; keep a copy while members answer.
  const std::string copy(text);
  for (const KeptString& m : members_) {
    if (m.HasText()) SendTriggerMsgToNamedObjects(this, m.Text(), copy.c_str());
  }
}
