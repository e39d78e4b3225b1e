// The AI's memory of stimuli and its reactions.
#include "drev/server/ai/ai_sense_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_groups.h"
#include "drev/server/ai/ai_senses.h"
#include "drev/server/ai/ai_world.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

// Has to keep the order of ReactionKind, whose values index this table. ReadReactionSet builds the
// level property names from these texts, so a changed spelling stops matching existing levels.
const char* const kAIReactionKindNames[kAIReactionKinds] = {
    "SE",      "SEFalse",     "SEFlashlight",  "SEFlashlightFalse", "HEFootstep", "HEFootstepFalse", "HEWeaponFire",
    "HEWeaponImpact", "SADeath", "SEFootprint", "HEDisturbance", "HAPain", "HADeath", "HAWeaponFire"};

namespace {

// The values also place the texts of an AIReactionSet: kind 6, kHEWeaponFire, has its plain text
// at 12 and its first-time text at 13.
enum ReactionKind {
  kSE,
  kSEFalse,
  kSEFlashlight,
  kSEFlashlightFalse,
  kHEFootstep,
  kHEFootstepFalse,
  kHEWeaponFire,
  kHEWeaponImpact,
  kSADeath,
  kSEFootprint,
  kHEDisturbance,
  kHAPain,
  kHADeath,
  kHAWeaponFire,
  kNone = -1
};

float Now() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetTime() : 0.0f;
}

// Only the three accumulating kinds look at the outcome: 1, 2 and 4 count as real and 3 as a false
// alarm. For them an outcome of 255, as Reset leaves it, gives kNone and so no reaction.
int ReactionKindOf(const CAISense& sense) {
  const bool falseAlarm = sense.outcome == 3;
  const bool real = sense.outcome == 1 || sense.outcome == 2 || sense.outcome == 4;
  switch (sense.GetType()) {
    case kSenseHearEnemyWeaponFire: return kHEWeaponFire;
    case kSenseHearEnemyWeaponImpact: return kHEWeaponImpact;
    case kSenseSeeAllyDeath: return kSADeath;
    case kSenseSeeEnemyFootprint: return kSEFootprint;
    case kSenseHearEnemyDisturbance: return kHEDisturbance;
    case kSenseHearAllyDeath: return kHADeath;
    case kSenseHearAllyPain: return kHAPain;
    case kSenseHearAllyWeaponFire: return kHAWeaponFire;
    case kSenseSeeEnemy: return real ? kSE : falseAlarm ? kSEFalse : kNone;
    case kSenseSeeEnemyFlashlight: return real ? kSEFlashlight : falseAlarm ? kSEFlashlightFalse : kNone;
    case kSenseHearEnemyFootstep: return real ? kHEFootstep : falseAlarm ? kHEFootstepFalse : kNone;
  }
  return kNone;
}

}  // namespace

// 999999 seconds is more than eleven days, so a body once seen stays known for any normal stretch
// of play.
float AISenseRecordLifetime(int type) {
  switch (type) {
    case kSenseSeeAllyDeath: return 999999.0f;
    case kSenseSeeEnemyFootprint:
    case kSenseSeeEnemyFlashlight:
    case kSenseHearAllyDeath: return 20.0f;
    default: return 5.0f;
  }
}

// Handles are nulled as they are freed, so a second call frees nothing twice and lookups find no
// text.
void AIReactionSet::Free() {
  IKRServer* s = g_pKRServer;
  for (HSTRING& h : texts) {
    if (h && s) s->FreeString(h);
    h = nullptr;
  }
}

// ---- Records ----

void CAISenseRecord::Construct() {
  // 255 stands for no sense kind and no outcome, since 0 is a valid kind.
  object = 0;
  stimulusTime = 0;
  expiryTime = 0;
  senseType = 255;
  outcome = 255;
}

void CAISenseRecorder::Construct() {
  owner_ = 0;
  // Room for the records a busy AI holds at once, made when the pool grows, so that an AI's
  // first reactions do not allocate in play.
  for (auto& list : lists_) {
    list.clear();
    list.reserve(8);
  }
  // The record pool keeps room for that many records of every recorder taken, made as the
  // level's AIs are created: reactions in play then take records without the pool growing.
  const int32_t live = LiveCount();
  const int32_t wanted = live <= INT32_MAX / kRecordsPerRecorder ? live * kRecordsPerRecorder : INT32_MAX;
  const int32_t capacity = CAISenseRecord::Capacity();
  if (capacity < wanted) {
    // Asking for at least double keeps the pool from growing with each new recorder. With 9 live
    // recorders and room for 64 records, 72 are wanted and 128 are asked for, enough for 16
    // recorders.
    const int32_t doubled = capacity > INT32_MAX / 2 ? INT32_MAX : capacity * 2;
    CAISenseRecord::Resize(std::max(wanted, doubled));
  }
}

// Records belong to the recorder from Take to Release, so dropping a list without this loop would
// leak them from the pool.
void CAISenseRecorder::Destruct() {
  for (auto& list : lists_) {
    for (CAISenseRecord* record : list) record->Release();
    list.clear();
  }
}

// Needs a sense kind from 0 to 10, as it indexes lists_ directly. Only records of the same object
// count; how much else has to match depends on the kind.
bool CAISenseRecorder::IsRecorded(const CAISense& sense) const {
  const int k = sense.GetType();
  const ObjectHandle o = sense.stimulusObject;
  const float t = sense.stimulusTime;
  const bool falseAlarm = sense.outcome == 3;
  for (const CAISenseRecord* r : lists_[k]) {
    if (r->object != o) continue;
    const bool sameKind = (r->outcome == 3) == falseAlarm;
    switch (k) {
      case kSenseSeeAllyDeath:
      case kSenseHearAllyDeath: return true;
      case kSenseSeeEnemyFootprint:
        // The times are those at which the prints were made. After a reaction to a print made at
        // 30 seconds, one made at 38 is already known, while one made at 41 is news.
        if (t - r->stimulusTime < 10.0f) return true;
        break;
      // Never a match, so each flashlight outcome leads to a new reaction.
      case kSenseSeeEnemyFlashlight: break;
      case kSenseHearEnemyFootstep:
        // A false alarm does not hide a real footstep that follows it, nor the other way round.
        if (t - r->stimulusTime < 5.0f && sameKind) return true;
        break;
      case kSenseSeeEnemy:
        if (sameKind) return true;
        break;
      default:
        // Detect copies the event's own time into the sense, so the same shot or hit compares
        // exactly equal and a later one does not.
        if (r->stimulusTime == t) return true;
        break;
    }
  }
  // Seeing and hearing the same death is one stimulus.
  const int other = k == kSenseHearAllyDeath ? kSenseSeeAllyDeath : k == kSenseSeeAllyDeath ? kSenseHearAllyDeath : -1;
  if (other >= 0) {
    for (const CAISenseRecord* r : lists_[other])
      if (r->object == o) return true;
  }
  return false;
}

// Does not look for duplicates: callers ask IsRecorded first. With no record to be had from the
// pool the stimulus is simply not remembered.
void CAISenseRecorder::Record(const CAISense& sense) {
  CAISenseRecord* r = CAISenseRecord::Take();
  if (!r) return;
  r->object = sense.stimulusObject;
  r->stimulusTime = sense.stimulusTime;
  r->senseType = static_cast<uint32_t>(sense.GetType());
  r->outcome = sense.outcome;
  // The lifetime counts from now, not from the stimulus: a footprint recorded at 100 seconds is
  // forgotten at 120, however old the print was.
  r->expiryTime = Now() + AISenseRecordLifetime(sense.GetType());
  lists_[sense.GetType()].push_back(r);
}

void CAISenseRecorder::ExpireRecords() {
  const float now = Now();
  for (auto& list : lists_) {
    // Survivors are moved down in place and keep their order. The write position never passes the
    // read position, so no unread record is overwritten.
    size_t kept = 0;
    for (CAISenseRecord* r : list) {
      if (r->expiryTime <= now) {
        r->Release();
      } else {
        list[kept++] = r;
      }
    }
    list.resize(kept);
  }
}

// Records match by handle alone, so those of the lost object go at once, in every kind, instead of
// waiting for their expiry.
void CAISenseRecorder::HandleBrokenLink(ObjectHandle handle) {
  for (auto& list : lists_) {
    size_t kept = 0;
    for (CAISenseRecord* r : list) {
      if (r->object == handle) {
        r->Release();
      } else {
        list[kept++] = r;
      }
    }
    list.resize(kept);
  }
}

// ---- Reactions ----

const char* LookupSenseReaction(CAI* ai, AIReactionSet& set, const CAISense& sense, bool first) {
  IKRServer* s = g_pKRServer;
  const int kind = ReactionKindOf(sense);
  if (kind == kNone || !s) return nullptr;
  HSTRING plain = set.texts[2 * kind];
  HSTRING firstText = set.texts[2 * kind + 1];
  // The first-reaction flag is used up only when a first-time text is really returned. A set
  // without one falls back to its plain text and leaves the flag for a later reaction.
  if (first && firstText) {
    if (ai) ai->ClearFirstReaction();
    return s->GetStringData(firstText);
  }
  return plain ? s->GetStringData(plain) : nullptr;
}

// The AI's own set wins whenever it has any fitting text: its plain text is taken even where the
// group set has a first-time one.
const char* CAI::GetSenseReaction(const CAISense& sense) {
  const char* text = LookupSenseReaction(this, individual_, sense, firstReaction_ != 0);
  return text ? text : LookupSenseReaction(this, group_, sense, firstReaction_ != 0);
}

// Turns the sense's progress into an outcome. 1 is a full accumulation, 2 and 3 are one that rose
// past its lower threshold and faded to zero, and 4 is a reaction delay that has run out.
void CAI::CheckSenseReaction(CAISense& sense) {
  uint32_t outcome = 0;
  if (sense.IsAccumulating()) {
    if (sense.full) {
      outcome = 1;
    } else if (sense.stimulated && sense.stimulation == 0) {
      ++sense.falseCount;
      sense.stimulated = 0;
      // With a limit of 1 the first fade already gives 2, which counts as real; below the limit it
      // is 3, a false alarm.
      outcome = sense.falseCount >= sense.falseLimit ? 2 : 3;
    } else {
      // Leaves without a Reset, so a half-built stimulation carries over to the next poll.
      return;
    }
  } else if (sense.delayRunning && sense.reactionTimer >= sense.reactionDelay) {
    outcome = 4;
  } else {
    return;
  }
  sense.outcome = outcome;
  if (groupObject_) {
    // With a group the whole decision passes to it; the AI's own recorder is not consulted here.
    groupObject_->React(this, sense);
  } else if (senseRecorder_ && !senseRecorder_->IsRecorded(sense)) {
    // Recorded before the reaction runs, so that anything the reaction sets off already finds this
    // stimulus known.
    senseRecorder_->Record(sense);
    ReactToSense(GetSenseReaction(sense), sense, true);
  }
  // Also reached when the stimulus was already known, so that the sense starts over rather than
  // giving the same outcome on the next pass.
  sense.Reset();
}

void CAI::ReadReactionSet(AIReactionSet& set, const char* prefix) {
  IKRServer* s = g_pKRServer;
  // The old texts go before new ones are read, so a repeated read neither leaks strings nor mixes
  // two sets.
  set.Free();
  if (!s) return;
  for (int kind = 0; kind < kAIReactionKinds; ++kind) {
    for (int firstTime = 1; firstTime >= 0; --firstTime) {
      // The longest name, SEFlashlightFalse1st, has 20 characters, which leaves 43 for the prefix;
      // a longer one would be cut off and match no property.
      char name[64];
      std::snprintf(name, sizeof name, "%s%s%s", prefix, kAIReactionKindNames[kind], firstTime ? "1st" : "");
      std::string text;
      // "Nothing" is stored as no text at all. In the AI's own set it therefore does not silence a
      // reaction: GetSenseReaction goes on to the group set.
      if (!ReadPropText(name, &text) || text.empty() || text == "Nothing") continue;
      // For SEFalse1st the kind is 1 and firstTime is 1, so the text goes to slot 3, where
      // LookupSenseReaction looks for it.
      set.texts[2 * kind + firstTime] = s->CreateString(text.c_str());
    }
  }
}

void CAI::PrintSenseBanner(const CAISense& sense) {
  IKRServer* s = g_pKRServer;
  const ObjectHandle player = AIFirstPlayerHandle();
  if (!s || !player) return;
  CCharacter* p = CharacterOfHandle(player);
  const int a = Alignment();
  const int b = p ? p->GetAlignmentValue() : 0;
  // 0 means the AI and the player are on opposing sides, 1 and 2 in either order; 1 means they
  // share one of those sides; 2 is everything else, including a player without a character.
  const int relation = ((a == 1 && b == 2) || (a == 2 && b == 1)) ? 0 : (a == b && (a == 1 || a == 2)) ? 1 : 2;
  const bool stimulusIsPlayer = sense.stimulusObject && IsPlayer(sense.stimulusObject);
  switch (sense.GetType()) {
    case kSenseHearEnemyWeaponFire:
    case kSenseHearEnemyWeaponImpact:
    case kSenseSeeEnemy:
    case kSenseHearAllyWeaponFire:
      if (stimulusIsPlayer) s->PrintToConsole(">>>>>>>>>>>>>player spotted");
      break;
    case kSenseSeeAllyDeath:
      if (relation == 0) s->PrintToConsole(">>>>>>>>>>>>>body found");
      break;
    case kSenseSeeEnemyFootprint:
    case kSenseSeeEnemyFlashlight:
    case kSenseHearEnemyFootstep:
      if (stimulusIsPlayer) s->PrintToConsole(">>>>>>>>>>>>>player caused distubance");
      break;
    case kSenseHearAllyDeath:
    case kSenseHearAllyPain:
      if (relation == 0) s->PrintToConsole(">>>>>>>>>>>>>player spotted");
      break;
    default: break;
  }
}
