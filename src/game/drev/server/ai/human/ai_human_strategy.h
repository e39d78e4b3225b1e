#pragma once
// CAIHumanStrategy: a pooled sub-behaviour a human state owns (follow a path, dodge, take
// cover, shoot bursts, throw a grenade, play one animation, carry a flashlight). The state
// takes it in its Construct, forwards Init, Update, Load and Save, and gives it back in its
// Destruct. Each kind is a pooled class of its own (CFactory).
#include <cstdint>

#include "ai_pooled.h"
#include "ikr_server.h"
#include "object_messages.h"

class CAIHuman;
class CAIHumanState;

enum AIHumanStrategyType : int32_t {
  kStrategyNone = 0,
  kStrategyOneShotAni = 1,
  kStrategyFollowPath = 2,
  kStrategyDodge = 3,
  kStrategyCoverDuck = 4,
  kStrategyCover1WayCorner = 5,
  kStrategyCover2WayCorner = 6,
  kStrategyCoverBlind = 7,
  kStrategyGrenadeThrow = 8,
  kStrategyShootBurst = 9,
  kStrategyShootBurstBlind = 10,
  kStrategyFlashlight = 11,
};

class CAIHumanStrategy {
 public:
  virtual ~CAIHumanStrategy() = default;
  virtual void Construct() { state_ = nullptr; human_ = nullptr; }
  virtual void Destruct() { state_ = nullptr; human_ = nullptr; }
  virtual void Release() = 0;
  // Binds the strategy to its state and AI; false refuses the state.
  virtual bool Init(CAIHumanState* state);
  virtual void Update() {}
  virtual void UpdateAnimation() {}
  virtual void HandleModelString(const ArgList*) {}
  virtual void HandleBrokenLink(ObjectHandle) {}
  // The end of the state's frame (the shoot strategies clear their fired-this-frame flag).
  virtual void EndFrame() {}
  virtual void Save(IKRMessage*) {}
  // False when the record is damaged.
  virtual bool Load(IKRMessage*) { return true; }
  virtual int32_t GetType() const = 0;

  CAIHumanState* State() const { return state_; }
  CAIHuman* Human() const { return human_; }

 protected:
  CAIHumanState* state_ = nullptr;
  CAIHuman* human_ = nullptr;
};
