#pragma once
// The level's music on the server: AI raise mood levels, every tick the levels decay and
// the highest mood still raised picks an intensity; deaths and dodges may play motifs.
// Choices reach the client music player as command texts in game message 153.
#include <cstdint>

#include "drev/shared/game_bute_mgr.h"
#include "ikr_message.h"

class CMusicButeMgr : public CGameButeMgr {
 public:
  int Init(IKRCSBase* engine, const char* fileName) override {
    ButeDamageReport report(*this, engine);
    return ReadFile(engine, fileName);
  }
};

class CMusicMgr {
 public:
  enum Mood { kNone, kRoutine, kInvestigate, kAggressive, kMoodCount };
  enum Event { kPlayerDie, kAIDie, kAIDodge, kEventCount };
  static constexpr int kMaxEntries = 10;
  static constexpr float kMaxMoodLevel = 10.0f;
  static constexpr int kHoldTicks = 72;
  static constexpr float kSuspendSeconds = 45.0f;

  CMusicMgr();
  ~CMusicMgr();
  CMusicMgr(const CMusicMgr&) = delete;
  CMusicMgr& operator=(const CMusicMgr&) = delete;

  static CMusicMgr* Instance();

  // Loads the level's data from "Attributes\Music.txt" under the control file's tag.
  void Init(const char* controlFile);
  void Term();
  void Update();
  void RaiseMoodLevel(int mood);
  void PlayEventMotif(int event);
  void SuspendMoodMusic();
  void ExtendMoodSuspension();
  // Mood music suspended without a time limit (a level's LockMood), and no longer.
  void LockMoodMusic() {
    suspended_ = 1;
    timedSuspension_ = 0;
  }
  void UnlockMoodMusic() { suspended_ = timedSuspension_ = 0; }
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  void EnableEvents() { eventsEnabled_ = 1; }
  // The player left the world (its object went away).
  void DisableEvents() { eventsEnabled_ = 0; }
  void SetSavedIntensity(int32_t intensity) { savedIntensity_ = intensity; }
  void SetResendSavedIntensity() { resend_ = 1; }
  void SetMotifsBlocked(bool on) { motifsBlocked_ = on ? 1 : 0; }

  bool IsLoaded() const { return loaded_ != 0; }
  bool IsSuspended() const { return suspended_ != 0; }
  const char* LevelTag() const { return levelTag_; }
  int32_t CurrentMood() const { return currentMood_; }
  int32_t MoodHold() const { return moodHold_; }
  float MoodLevel(int mood) const { return levels_[mood]; }
  int32_t IntensityCount(int mood) const { return intensityCount_[mood]; }
  int32_t MotifCount(int event) const { return motifCount_[event]; }
  float MotifChance(int event) const { return motifChance_[event]; }
  int32_t SavedIntensity() const { return savedIntensity_; }

 private:
  void Send(const char* command);

  CMusicButeMgr butes_;
  int32_t loaded_ = 0;
  char levelTag_[128] = {};
  int32_t suspended_ = 0;
  int32_t motifsBlocked_ = 0;
  int32_t timedSuspension_ = 0;
  float suspensionEnd_ = 0;
  int32_t savedIntensity_ = -1;
  int32_t resend_ = 0;
  float levels_[kMoodCount] = {};
  int32_t currentMood_ = -1;
  int32_t moodHold_ = 0;
  int32_t intensityCount_[kMoodCount] = {};
  int32_t intensities_[kMoodCount][kMaxEntries] = {};
  int32_t motifCount_[kEventCount] = {};
  char motifs_[kEventCount][kMaxEntries][128] = {};
  float motifChance_[kEventCount] = {1, 1, 1};
  int32_t eventsEnabled_ = 0;
};
