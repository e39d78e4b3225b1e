#pragma once
// Triggers: invisible boxes that fire up to ten (target, message) pairs when a character
// or body touches them or when they are sent TRIGGER. Touch filters decide who may set
// them off, counters how often, delays when, and LOCK holds them. LaserTrigger's box is
// drawn by the clients as beams (effect 39); ExitTrigger ends the level.
#include <cstdint>

#include "drev/server/game_base.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/sfx_messages.h"

// The level object of the trigger classes: a class on it overrides the hooks and calls
// Trigger's where the trigger's part belongs.
class Trigger : public LevelObject<GameBase> {
 public:
  static constexpr int kPairs = 10;

  Trigger();
  ~Trigger() override;

  // Slot 8: TRIGGER, LOCK, UNLOCK (the whole text, without case).
  virtual void HandleTriggerMsg(ObjectHandle sender, const char* text);
  // Slot 9: while waiting, fires once the send delay has passed.
  virtual void UpdateSendDelay();
  // Slot 10: the touch filters, then a touched request.
  virtual void OnObjectTouch(ObjectHandle object);
  // Slot 11.
  virtual void UnlockAndBegin();
  // Slot 12: counts and fires; true when it fired.
  virtual bool Activate();
  // Slot 13.
  virtual void BeginSendDelay();
  // Slot 14: records the request and starts it unless locked.
  virtual void RequestTrigger(ObjectHandle activator, bool touched);

  bool IsLocked() const { return locked_; }
  bool IsReady() const { return ready_; }
  bool IsWaiting() const { return waiting_; }
  ObjectHandle Activator() const { return activator_; }
  int32_t FireCount() const { return fireCount_; }
  int32_t ActivationCounter() const { return activationCounter_; }
  const KRVector& Dims() const { return dims_; }
  float NextTimedTime() const { return nextTimedTime_; }

 protected:
  // After GameBase's.
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override { Update(); }
  void OnTouch(ObjectHandle other) override { OnObjectTouch(other); }
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t) override { Save(msg); }
  void OnLoad(IKRMessage* msg, uint32_t) override { Load(msg); }
  void OnTrigger(ObjectHandle sender, const char* text) override { HandleTriggerMsg(sender, text); }

  void ReadProperties();
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);
  void Update();
  void AttachOnce();

  bool ready_ = true;
  float triggerDelay_ = 0;
  KeptString activationSound_;
  float soundRadius_ = 200;
  KeptString targetNames_[kPairs];
  KeptString messages_[kPairs];
  bool triggerTouch_ = false;
  bool touched_ = false;
  KeptString messageTouch_;
  ObjectHandle activator_ = 0;
  bool playerTriggerable_ = true;
  int32_t playerTeamFilter_ = 0;
  bool aiTriggerable_ = false;
  KeptString aiTriggerName_;
  bool bodyTriggerable_ = false;
  KeptString bodyTriggerName_;
  bool locked_ = false;
  bool waiting_ = false;
  float armTime_ = 0;
  float sendDelay_ = 0;
  float lastTouchTime_ = 0;
  int32_t activationCount_ = 1;
  int32_t activationCounter_ = 0;
  int32_t numberOfActivations_ = 1;
  int32_t fireCount_ = 0;
  bool weightedTrigger_ = false;
  float message1Weight_ = 0.5f;
  bool timedTrigger_ = false;
  float minTriggerTime_ = 0;
  float maxTriggerTime_ = 1.0f;
  float nextTimedTime_ = 0;
  bool attached_ = false;
  KRVector dims_{5, 5, 5};
  KeptString attachToObject_;
  uint32_t objectFlags_ = FLAG_TOUCH_NOTIFY | 0x200000;
};

class LaserTrigger : public Trigger {
 public:
  LaserTrigger() = default;
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override;
  void HandleTriggerMsg(ObjectHandle sender, const char* text) override;

  const LaserTriggerFX& Effect() const { return effect_; }

 private:
  void SendEffect();

  LaserTriggerFX effect_;
  KeptString spriteFile_;
};

class ExitTrigger : public Trigger {
 public:
  ExitTrigger();
  bool Activate() override;

  float FadeOutTime() const { return fadeOutTime_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;

 private:
  float fadeOutTime_ = 0;
};

extern const ServerClassRecord Trigger_ClassRecord;
extern const ServerClassRecord LaserTrigger_ClassRecord;
extern const ServerClassRecord ExitTrigger_ClassRecord;
