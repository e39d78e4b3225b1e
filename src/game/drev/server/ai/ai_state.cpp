/*
 * Collects a state's command texts from its arguments, hands them to the owning AI as the state
 * starts and finishes, and carries them through saves. Init must supply the owner first, since
 * without one PreUpdate only counts time and RunNext and Return do nothing. PreUpdate sends the
 * first commands, PostUpdate then ends the first-update phase, and RunNext uses up the next
 * commands.
 */
#include "drev/server/ai/ai_state.h"

#include <cstring>
#include <string>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_world.h"
#include "engine_services.h"
#include "drev/server/music_mgr.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

// Only the first character counts: "Yes" and "10" are true, while "on", null and the empty string
// are false.
bool AIBoolText(const char* text) {
  if (!text) return false;
  const char c = text[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1';
}

void CAIState::Construct() {
  ai_ = nullptr;
  alert_ = 0;
  noCinematics_ = 1;
  elapsed_ = 0;
  firstUpdate_ = 1;
  firstSound_ = 0;
  return_.Clear();
  nextCount_ = 0;
  for (KeptString& n : next_) n.Clear();
  first_.Clear();
}

// The senses are reset while ai_ is still set; clearing it last also makes a second call skip the
// reset.
void CAIState::Destruct() {
  if (ai_ && ai_->GetSenseMgr()) ai_->GetSenseMgr()->ResetAll();
  return_.Clear();
  first_.Clear();
  for (KeptString& n : next_) n.Clear();
  nextCount_ = 0;
  ai_ = nullptr;
}

bool CAIState::Init(CAI* ai) {
  ai_ = ai;
  return true;
}

// A repeated RETURN or FIRST replaces the earlier text, while each NEXT takes a further slot; a
// ninth is dropped.
void CAIState::HandleNameValuePair(const char* name, const char* value) {
  if (!name || !value) return;
  if (SameWord(name, "RETURN")) {
    return_.Set(value);
  } else if (SameWord(name, "NEXT")) {
    if (nextCount_ < kMaxNext) next_[nextCount_++].Set(value);
  } else if (SameWord(name, "FIRST")) {
    first_.Set(value);
  } else if (SameWord(name, "FIRSTSOUND")) {
    firstSound_ = AIBoolText(value) ? 1 : 0;
  } else if (SameWord(name, "NOCINEMATICS")) {
    noCinematics_ = AIBoolText(value) ? 1 : 0;
  }
}

void CAIState::PreUpdate() {
  IKRServer* s = g_pKRServer;
  elapsed_ += s ? s->GetFrameTime() : 0.0f;
  if (!ai_) return;
  if (noCinematics_ && ai_->CinematicTrigger()) {
    // The handle is copied because it is needed again for the unlink after the message has gone
    // out.
    const ObjectHandle trigger = ai_->CinematicTrigger();
    SendTriggerMsgToObject(ai_, trigger, "OFF");
    ai_->UnlinkCinematicTrigger(trigger);
    ai_->KillDlgSnd();
  }
  if (first_.IsSet()) {
    // Taking the text out of first_ before sending makes it go out once; this code then owns the
    // string and frees it after use.
    HSTRING text = first_.Release();
    AISendTexts(ai_, ai_->GetHandle(), drev::compat::HStringText(text));
    if (s) s->FreeString(text);
  }
}

void CAIState::PostUpdate() {
  firstUpdate_ = 0;
  firstSound_ = 0;
}

void CAIState::UpdateMusicMood() {
  if (CMusicMgr* music = CMusicMgr::Instance()) {
    // A mood of 0 means the state asks for nothing.
    if (const int mood = GetMusicMood()) music->RaiseMoodLevel(mood);
  }
}

void CAIState::RunNext(const char* defaultCommand) {
  if (!ai_) return;
  if (nextCount_ <= 0) {
    ai_->QueueCommandText(defaultCommand);
    return;
  }
  // Joined whole: a long chain of commands is never cut. The usual chain is joined on the
  // stack; a longer one in the thread's kept text. Queuing only copies it.
  size_t length = 0;
  // One separator precedes each text but the first: lengths 4 and 3 give 4 + 1 + 3 = 8, without
  // the terminator.
  for (int i = 0; i < nextCount_; ++i) length += (i ? 1 : 0) + std::strlen(next_[i].Text());
  char small[512];
  thread_local std::string longer;
  char* joined = small;
  // A length of 511 still fits with its terminator; 512 goes to the string, whose data() has room
  // for the zero at index length.
  if (length >= sizeof small) {
    longer.resize(length);
    joined = longer.data();
  }
  size_t at = 0;
  for (int i = 0; i < nextCount_; ++i) {
    if (i) joined[at++] = ';';
    const char* text = next_[i].Text();
    const size_t n = std::strlen(text);
    std::memcpy(joined + at, text, n);
    at += n;
    // Cleared only after the copy, as text points into the slot.
    next_[i].Clear();
  }
  joined[at] = 0;
  nextCount_ = 0;
  ai_->QueueCommandText(joined);
}

// Unlike RunNext, this keeps its text, so a later call queues the same command.
void CAIState::Return(const char* defaultCommand) {
  if (!ai_) return;
  ai_->QueueCommandText(return_.IsSet() ? return_.Text() : defaultCommand);
}

// The next-command count travels as a float and is checked against the slots on loading.
template <class V, class Rec>
void CAIState::SaveFields(V& v, Rec& self, float& nextCount) {
  // The visiting order is the record's layout, and all eight slots are walked whatever the count,
  // so Save and Load stay in step.
  v.u8(self.alert_);
  v.u8(self.noCinematics_);
  v.f32(self.elapsed_);
  v.u8(self.firstUpdate_);
  v.u8(self.firstSound_);
  v.str(self.return_);
  v.str(self.first_);
  v.f32(nextCount);
  for (auto& n : self.next_) v.str(n);
}

void CAIState::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  float count = static_cast<float>(nextCount_);
  SaveFields(w, *this, count);
}

bool CAIState::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  float count = 0;
  // Fields are overwritten before the check below, so a refused restore still leaves them changed;
  // the negated range test also catches a NaN count.
  SaveFields(r, *this, count);
  // The count indexes the eight slots: anything else is a damaged save.
  if (!(count >= 0.0f && count <= static_cast<float>(kMaxNext)) || r.PastEnd()) {
    drev::compat::GameLog(2, "[server] AI state '%s': refused restore (next-command count %g)", GetName(),
                          static_cast<double>(count));
    nextCount_ = 0;
    return false;
  }
  nextCount_ = static_cast<int32_t>(count);
  return true;
}
