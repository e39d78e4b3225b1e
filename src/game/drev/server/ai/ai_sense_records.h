#pragma once
// The AI's memory of the stimuli it has reacted to (CAISenseRecorder with its
// CAISenseRecords, both pooled), so that one shot, body or footprint gives one reaction,
// and the reaction lookup over the AI's two reaction sets.
#include <cstdint>
#include <vector>

#include "drev/server/ai/ai_pooled.h"
#include "ikr_server.h"

class CAI;
class CAISense;

constexpr int kAISenseCount = 11;
// The 14 reaction kinds of a reaction set, each a (plain, first-time) pair: 28 texts.
constexpr int kAIReactionKinds = 14;
constexpr int kAIReactionTexts = 28;
extern const char* const kAIReactionKindNames[kAIReactionKinds];

class CAISenseRecord : public AIPooled<CAISenseRecord> {
 public:
  void Construct() override;
  ObjectHandle object = 0;
  float stimulusTime = 0;
  float expiryTime = 0;
  uint32_t senseType = 255;
  uint32_t outcome = 255;
};

class CAISenseRecorder : public AIPooled<CAISenseRecorder> {
 public:
  void Construct() override;
  void Destruct() override;

  bool IsRecorded(const CAISense& sense) const;
  void Record(const CAISense& sense);
  void ExpireRecords();
  void HandleBrokenLink(ObjectHandle handle);
  // Records held for a sense kind (tests).
  size_t Count(int type) const { return type >= 0 && type < kAISenseCount ? lists_[type].size() : 0; }
  // Records the record pool keeps room for per recorder taken.
  static constexpr int32_t kRecordsPerRecorder = 8;

 private:
  ObjectHandle owner_ = 0;
  std::vector<CAISenseRecord*> lists_[kAISenseCount];
};

// Seconds a record of the sense kind lasts.
float AISenseRecordLifetime(int type);

// The reaction texts of one set, in save order: for each kind its plain text, then its
// first-time text ("SE", "SE1st", "SEFalse", ...); null when the level gave none.
struct AIReactionSet {
  HSTRING texts[kAIReactionTexts] = {};
  void Free();
};

// The reaction text of the set for the sense's kind and outcome (first-time text when
// first is set and the set has one; it then clears the AI's first-reaction flag).
const char* LookupSenseReaction(CAI* ai, AIReactionSet& set, const CAISense& sense, bool first);
