#pragma once
// Doors: the level's moving world models. Door slides its brush between a closed and an
// open position when triggered, activated by a character or linked from another door; it
// plays its open, close and locked sounds, runs commands when it comes to rest, can be
// locked, carries attached objects (props, door knobs) and steps light animations
// ("<name>_LA_<n>") with its opening. Its state machine is reached through virtual
// operations that the turning, hinged, switch, debris and breakable kinds replace.
// DoorKnob is the prop a door plays "Open" and "Locked" on.
#include <cstdint>
#include <vector>

#include "drev/server/editable.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/objects/props.h"
#include "drev/server/server_ai.h"

class Door : public LevelObject<GameBase>, public IAIDoor {
 public:
  // What the AI navigation reads: "AITriggerable" and "Locked".
  bool IsAITriggerable() const override { return aiTriggerable_ != 0; }
  bool IsLocked() const override { return locked_ != 0; }
  enum DoorState : int32_t { kClosed = 1, kClosing = 2, kOpen = 3, kOpening = 4 };
  enum StateFlag : uint32_t {
    kActivateTrigger = 0x1,
    kStartOpen = 0x2,
    kTriggerClose = 0x4,
    kRemainsOpen = 0x8,
    kForceMove = 0x10,
  };
  enum Waveform : int32_t { kLinear = 0, kSine = 1, kSlowOff = 2, kSlowOn = 3 };
  static constexpr int kMaxLightAnims = 8;

  Door();
  ~Door() override;

  // The state machine's operations, in their slot order.
  virtual void UpdateOpen();
  virtual void SetLightAnimOpen();
  virtual void UpdateOpening();
  virtual void UpdateClosed() {}
  virtual void SetLightAnimClosed();
  virtual void UpdateClosing();
  // The position (and rotation) one step back toward the other end; false when at rest.
  virtual bool GetReverseStep(KRVector* pos, KRRotation* rot);
  // player 0 asks for any player; the blocking player into out.
  virtual bool IsPlayerBlocking(ObjectHandle player, const KRVector& pos, const KRRotation& rot, ObjectHandle* out);
  virtual void HandleTrigger(bool notifyLink);
  virtual void HandleTriggerClose();
  virtual void SetOpen(bool quiet);
  virtual void SetOpening();
  virtual void SetClosed(bool quiet);
  virtual void SetClosing();
  virtual void HandleTriggerMsg(ObjectHandle sender, const char* text);
  virtual void TriggerLink(ObjectHandle activator);
  virtual void HandleActivate(ObjectHandle activator);
  virtual void SetActivator(ObjectHandle activator);
  virtual void HandleTouch(ObjectHandle toucher) {}
  virtual void HandleLinkBroken(ObjectHandle gone);
  virtual void Attach(const char* name);
  virtual void Detach();
  virtual bool IsStatic();

  // Light animations of the door to a fraction of their frames (0 closed, 1 open).
  void SetLightAnimPercent(float x);

  int32_t State() const { return state_; }
  bool Locked() const { return locked_ != 0; }
  uint32_t StateFlags() const { return stateFlags_; }
  const KRVector& OpenPos() const { return openPos_; }
  const KRVector& ClosedPos() const { return closedPos_; }
  const KRVector& MoveDir() const { return moveDir_; }
  float Speed() const { return speed_; }
  float ClosingSpeed() const { return closingSpeed_; }
  float MoveDist() const { return moveDist_; }
  ObjectHandle Activator() const { return activator_; }
  ObjectHandle DoorLink() const { return doorLink_; }
  ObjectHandle AttachObject() const { return attachObject_; }
  const std::vector<ObjectHandle>& Attached() const { return attached_; }
  int LightAnimCount() const { return lightAnimCount_; }
  uint32_t LightAnim(int i) const { return i >= 0 && i < lightAnimCount_ ? lightAnims_[i] : 0; }
  uintptr_t DoorSound() const { return doorSound_; }
  int32_t Waveform() const { return waveform_; }
  CDestructibleModel& Damage() { return damage_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnTouch(ObjectHandle other) override;
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  void OnTrigger(ObjectHandle sender, const char* text) override;
  // The door's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  void ReadProps();
  void FirstUpdate();
  // One step from the current position toward target at speed (the waveform applied).
  KRVector StepToward(const KRVector& target, float speed) const;
  // The wave-shaped speed at fraction t of a move.
  static float WaveSpeed(float speed, float t, int32_t waveform);
  void HandleTriggerWhileMoving();
  void UpdateLightAnimPercent();
  void PlayDoorSound(const char* sound, bool loop);
  void StopDoorSound();
  void AnimateDoorKnobs(const char* animation);
  void AttachObjectTo(ObjectHandle handle, bool keepInList);
  void DetachObject(ObjectHandle handle, bool breakLink);
  // The light animations looked up again when the world registered them anew.
  void RefreshLightAnims();
  KRVector Position() const;
  float Now() const;
  float FrameTime() const;

  CDestructibleModel damage_;
  CEditable editable_;

  KeptString openSound_, closeSound_, portalName_, lockedSound_, attachments_;
  KeptString openedCommand_, closedCommand_, lockedCommand_, doorLinkName_, shadowLights_;
  KRVector moveDir_, soundPos_, openPos_, closedPos_;
  KRVector attachDir_{0, 200, 0};
  float speed_ = 200;
  float moveDist_ = 0;
  float openWaitTime_ = 0;
  float closeWaitTime_ = 0;
  float closingSpeed_ = 0;
  float moveStartTime_ = -10;
  float moveDelay_ = 0;
  float stateTime_ = -10;
  float soundRadius_ = 1000;
  int32_t boxPhysics_ = 1;
  int32_t aiTriggerable_ = 0;
  int32_t locked_ = 0;
  int32_t isKeyframed_ = 0;
  int32_t firstUpdate_ = 1;
  int32_t removeAttachments_ = 1;
  int32_t loopSounds_ = 0;
  uint32_t stateFlags_ = 0;
  int32_t state_ = kClosed;
  int32_t waveform_ = kLinear;
  ObjectHandle activator_ = 0;
  std::vector<ObjectHandle> attached_;
  ObjectHandle attachObject_ = 0;
  ObjectHandle doorLink_ = 0;
  uintptr_t doorSound_ = 0;
  uint32_t lightAnims_[kMaxLightAnims] = {};
  int lightAnimCount_ = 0;
  uint32_t lightAnimGeneration_ = 0;
  int32_t lightFrames_ = 1;
};

class DoorKnob : public Prop {
 public:
  DoorKnob();
};

extern const ServerClassRecord Door_ClassRecord;
extern const ServerClassRecord DoorKnob_ClassRecord;
