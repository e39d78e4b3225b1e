#pragma once
// CAnimationDriver: animates one model object from property requests. Each frame the
// owner sets its request and aim input and calls Update: the driver picks the matching
// animation, plays a transition first when the script has one for the change, can lock
// one animation to its end, plays named scripted animations once, looping or held, and
// layers an up/down aim pose (two trackers and "Morph<n>" weight sets) over animations
// with aim variants. All name lookups happen at creation; Update does no string work.
#include <cstdint>
#include <vector>

#include "drev/server/animation/animation_mgr.h"
#include "model_manager.h"

class CAnimationDriver {
 public:
  enum State : int32_t {
    kLocked = 0, kUnlocking = 1, kTransition = 2, kNormal = 3, kScriptOnceRequested = 4,
    kScriptLoopRequested = 5, kScriptHoldRequested = 6, kScriptDone = 7, kScriptOnce = 8, kScriptLoop = 9,
    kScriptHold = 10
  };
  struct AnimEntry {
    uint32_t index = 0;
    int32_t plain = -1;
    bool aimCapable = false;
    int32_t up = -1;
    int32_t down = -1;
  };
  struct TransitionEntry {
    uint32_t index = 0;
    int32_t anim = -1;
  };

  void Update();
  bool HasCurrentProp(const CAnimationProp& prop) const;
  void Lock() { locked_ = 1; }
  void Unlock();
  void SetScriptedAnimation(const char* name);
  void PlayScriptedAnimationOnce() { state_ = kScriptOnceRequested; }
  void LoopScriptedAnimation() { state_ = kScriptLoopRequested; }
  void HoldScriptedAnimation() { state_ = kScriptHoldRequested; }
  void StopScriptedAnimation() { state_ = kScriptDone; }
  bool IsScriptedAnimationDone() const { return state_ == kScriptDone; }
  void Save(IKRMessage* msg) const;
  void Load(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  CAnimationProps& Request() { return request_; }
  void SetAim(float aim) { aimInput_ = aim; }
  float AimUsed() const { return aimUsed_; }
  int32_t GetState() const { return state_; }
  bool IsLocked() const { return locked_ != 0; }
  uint32_t Current() const { return current_; }
  uint32_t Previous() const { return previous_; }
  int32_t ScriptedAnimation() const { return scripted_; }
  const AnimTracker& TrackerA() const { return aimA_; }
  const AnimTracker& TrackerB() const { return aimB_; }
  uint32_t MorphSet(int i) const { return i >= 0 && i <= 100 ? morph_[i] : 0; }
  bool AimLayerReady() const { return aimReady_ != 0; }

 private:
  friend class CAnimationMgr;
  CAnimationDriver(CAnimationMgr* mgr, ObjectHandle object);

 public:
  ~CAnimationDriver();

 private:

  void Select();
  void SetMain(int32_t anim, bool loop, bool restart);
  void ResetAim();
  void RunAim(uint32_t entry);
  bool MainDone() const;

  ObjectHandle object_ = 0;
  int32_t scripted_ = -1;
  int32_t locked_ = 0;
  CAnimationMgr* mgr_ = nullptr;
  CAnimationProps request_;
  int32_t state_ = kNormal;
  std::vector<AnimEntry> anims_;
  uint32_t current_ = 0;
  uint32_t previous_ = 0;
  std::vector<TransitionEntry> transitions_;
  int32_t reserved_ = 0;
  int32_t aimReady_ = 0;
  float aimInput_ = 0.5f;
  float aimUsed_ = 0.5f;
  uint32_t morph_[101] = {};
  uint32_t base_ = 0xFFFFFFFFu;  // the model's "base" animation, as found with the other indices
  AnimTracker aimA_;
  AnimTracker aimB_;
  bool trackersAdded_ = false;
};

// The live drivers (creation order).
const std::vector<CAnimationDriver*>& AnimationDrivers();
