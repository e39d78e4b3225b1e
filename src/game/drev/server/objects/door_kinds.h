#pragma once
// The door's kinds, each reusing its state machine: RotatingDoor turns about a pivot,
// HingedDoor swings away from whoever activated it, Switch is a short door used as a button
// that fires its on and off messages, WorldModelDebris waits until a destroyed world model
// launches it, and Breakable wobbles when broken, falls to the floor and may crush, explode
// or just land.
#include <cstdint>

#include "drev/server/objects/doors.h"
#include "drev/server/objects/props.h"
#include "drev/server/objects/timers_flares.h"

class RotatingDoor : public Door {
 public:
  void SetLightAnimOpen() override {}
  void UpdateOpening() override;
  void SetLightAnimClosed() override { SetLightAnimPercent(0.5f); }
  void UpdateClosing() override;
  bool GetReverseStep(KRVector* pos, KRRotation* rot) override;
  bool IsPlayerBlocking(ObjectHandle player, const KRVector& pos, const KRRotation& rot, ObjectHandle* out) override;
  void SetOpen(bool quiet) override;
  void SetOpening() override;
  void SetClosed(bool quiet) override;
  bool IsStatic() override { return false; }

  // The transform of the current angles about the pivot; with test, false when a player
  // would block the door there.
  virtual bool ComputeTransform(KRVector* pos, KRRotation* rot, bool test);
  // One step of angle from `from` toward `to`; true when it arrived (or does not move).
  virtual bool StepAngle(float* angle, float from, float to, float direction, float speed);
  virtual float GetLightAnimPercent();

  const KRVector& Angles() const { return angles_; }
  const KRVector& OpenAngles() const { return openAngles_; }
  const KRVector& ClosedAngles() const { return closedAngles_; }
  const KRVector& Directions() const { return directions_; }
  bool Held() const { return held_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields (before the door's), walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  // The axis with the largest swing (0 x, 1 y, 2 z) and its span.
  int ShadowAxis(float* span) const;
  static float& Axis(KRVector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
  static float Axis(const KRVector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

  KRVector rotationAngles_, rotationPoint_, pivotOffset_, openAngles_, closedAngles_, restPos_, directions_;
  KRVector angles_;  // pitch, yaw, roll now
  uint8_t held_ = 0;
};

class HingedDoor : public RotatingDoor {
 public:
  void SetLightAnimOpen() override { SetLightAnimPercent(normalSwing_ ? 0.0f : 1.0f); }
  void SetOpening() override;
  void SetClosed(bool quiet) override;
  float GetLightAnimPercent() override;

  bool NormalSwing() const { return normalSwing_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields (before its base's), walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  int32_t normalSwing_ = 1;
  uint8_t openAway_ = 0;
  KRVector initialDirections_, initialOpenAngles_;
};

class Switch : public Door {
 public:
  void SetOpening() override;
  void SetClosing() override;

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields (before its base's), walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  KeptString onTarget_, onMessage_, offTarget_, offMessage_;
};

class WorldModelDebris : public Door, public IWorldModelDebris {
 public:
  // Sets the piece flying: each spin component c (|c| > 0.001) turns its axis once every c
  // seconds.
  void Launch(const KRVector& spin, const KRVector& velocity);
  void Start(const KRVector& velocity, const KRVector& rotationSpeed) override { Launch(rotationSpeed, velocity); }
  virtual void Rotate();

  bool Active() const { return active_ != 0; }
  KRVector SpinSpeeds() const { return KRVector{pitchSpeed_, yawSpeed_, rollSpeed_}; }
  KRVector Angles() const { return KRVector{pitch_, yaw_, roll_}; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields (before its base's), walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  uint8_t active_ = 1;
  float pitchSpeed_ = 0, yawSpeed_ = 0, rollSpeed_ = 0;
  float pitch_ = 0, yaw_ = 0, roll_ = 0;
  float lastRotationTime_ = 0;
};

class Breakable : public Door {
 public:
  Breakable();
  ~Breakable() override;
  void HandleTriggerMsg(ObjectHandle sender, const char* text) override;
  void HandleTouch(ObjectHandle toucher) override;
  void HandleLinkBroken(ObjectHandle gone) override;

  void Break(ObjectHandle breaker);

  bool Broken() const { return broken_ != 0; }
  bool Falling() const { return falling_ != 0; }
  const KRVector& FloorPoint() const { return floorPoint_; }
  const KRVector& CurrentAngles() const { return angles_; }
  const KRVector& WobbleOffsets() const { return wobbleOffsets_; }
  ObjectHandle Breaker() const { return breaker_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields (before the door's), walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  void Wobble();
  bool StartFall();
  void FallStep();
  void EmitDust(bool impact);
  void DestroySelf();

  float breakTime_ = 2;
  float breakSoundRadius_ = 500;
  float impactSoundRadius_ = 1000;
  float wobbleSpeed_ = 0;
  KeptString breakSound_, impactSound_;
  KRVector placedRotation_, angles_, wobbleLimits_, wobbleOffsets_;
  KRVector wobbleDirections_{1, 1, 1};
  KRVector floorPoint_, screenShake_;
  KRVector adjust_{1, 1, 1};
  KRVector fallVelocity_{0, -1000, 0};
  int32_t broken_ = 0, falling_ = 0, destroyOnImpact_ = 0, destroyAfterBreak_ = 0, crushObjects_ = 0;
  int32_t touchActivate_ = 1;
  CTimer breakTimer_;
  ObjectHandle breaker_ = 0;
};

extern const ServerClassRecord RotatingDoor_ClassRecord;
extern const ServerClassRecord HingedDoor_ClassRecord;
extern const ServerClassRecord Switch_ClassRecord;
extern const ServerClassRecord WorldModelDebris_ClassRecord;
extern const ServerClassRecord Breakable_ClassRecord;
