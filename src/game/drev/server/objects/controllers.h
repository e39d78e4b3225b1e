#pragma once
// Level logic objects: Controller (fades the colour or alpha of up to eight named objects,
// or sends them a message at random intervals), EventCounter (runs commands when its value
// reaches configured values) and Group (relays trigger texts to up to fifty members).
#include <cstdint>

#include "drev/server/game_base.h"
#include "drev/server/objects/level_object.h"

class Controller : public LevelObject<GameBase> {
 public:
  static constexpr int kMaxTargets = 8;
  static constexpr size_t kMessageBytes = 64;
  enum State : int32_t { kIdle = 0, kFading = 1, kFlickering = 2 };

  struct Target {
    float start[3] = {};
    char name[32] = {};
    ObjectHandle handle = 0;
  };

  Controller() : LevelObject<GameBase>(0) {}

  int32_t GetState() const { return state_; }
  const Target& GetTarget(int i) const { return targets_[i]; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's fields, walked by OnSave and OnLoad (the flicker message and the targets'
  // handles are raw, not a text handle and save references).
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  void StartFade(float duration, int32_t waveform, bool colour, const float destination[3]);
  void ApplyFade(float w);

  int32_t state_ = kIdle;
  bool targetsPending_ = true;
  float nextFlickerTime_ = 0;
  float flickerMin_ = 0, flickerMax_ = 0;
  int32_t flickerCount_ = 0;
  char flickerMessage_[kMessageBytes] = {};
  float fadeStart_ = 0, fadeDuration_ = 0;
  int32_t fadeWaveform_ = 0;
  bool fadeColour_ = false;
  float destination_[3] = {};
  Target targets_[kMaxTargets];
};

class EventCounter : public LevelObject<BaseClass> {
 public:
  static constexpr int kEvents = 5;

  EventCounter() : LevelObject<BaseClass>(0) {}

  int32_t GetValue() const { return value_; }
  bool IsLocked() const { return locked_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The saved fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  struct EventData {
    int32_t value = -1;
    KeptString incrementCommand;
    KeptString decrementCommand;
  };
  // The nearest event value with a command on the way up (down); the range's end when none.
  long long NextEventAbove() const;
  long long NextEventBelow() const;
  void Count(bool up, long long steps);
  void Increment();
  void Decrement();

  bool locked_ = false;
  int32_t value_ = 0;
  EventData events_[kEvents];
};

class Group : public LevelObject<BaseClass> {
 public:
  static constexpr int kMembers = 50;

  Group() : LevelObject<BaseClass>(0) {}

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The saved fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  KeptString members_[kMembers];
};

extern const ServerClassRecord Controller_ClassRecord;
extern const ServerClassRecord EventCounter_ClassRecord;
extern const ServerClassRecord Group_ClassRecord;
