#pragma once
// CAnimator: how the player, bodies, AI vehicles and AI animals drive their model's
// animation. It keeps a table of animations looked up by name once (each with its aim-up
// "*U" and aim-down "*D" variants), up to five trackers of the model service, each bound
// to a weight set, and an aim blend that mixes the up and down variants of the aim
// tracker's animation through two extra trackers and a table of 101 weight sets.
// Subclasses register animations and trackers in Init and choose animations in Update.
//
// Tracker arguments are slot numbers 0 to 4 (0 is the object's main tracker) and
// animation arguments are table indices 1 to 255; -1 means none and makes every
// operation do nothing (or answer its neutral value). Per-frame calls use indices only.
#include <cstdint>

#include "ikr_csbase.h"
#include "model_manager.h"

class CAnimator {
 public:
  static constexpr int kMaxAnimations = 256;  // entry 0 stands for no animation
  static constexpr int kMaxTrackers = 5;
  static constexpr int kBlendSteps = 101;     // weight-set table: entry 0 full, 1..100 per cent
  static constexpr float kNoBlend = -100.0f;  // applied blend when none is applied

  CAnimator();
  CAnimator(const CAnimator&) = delete;  // the slots point at their own trackers
  CAnimator& operator=(const CAnimator&) = delete;
  // Slot 0: binds the animator to the engine and the object; the object's main tracker
  // becomes tracker 0.
  virtual void Init(IKRCSBase* engine, ObjectHandle object);
  // Slot 1: subclasses choose their animations here.
  virtual void Update() {}
  // Slot 2.
  virtual ~CAnimator() = default;
  // Slot 3: restarts the tracker.
  virtual void ResetAniTracker(int32_t tracker);
  // Slot 4: whether a new animation of tracker 0 or the dims tracker may play (the
  // subclass fits the object's dimensions to it).
  virtual bool SetDims(uint32_t animation) { return true; }

  // The table index of the animation ("+name" first, then the plain name); -1 when
  // neither exists, before Init, for a null name or when the table is full.
  int32_t AddAni(const char* name);
  // A new tracker bound to the weight-set name (the text is referenced, not copied);
  // -1 when five exist, without the model service or when the service refuses it.
  int32_t AddAniTracker(const char* weightSetName);
  // Gives the tracker the weight set "Null" (not tracker 0).
  void DisableAniTracker(int32_t tracker);
  // Gives the tracker its own weight set again and restarts it (not tracker 0).
  void EnableAniTracker(int32_t tracker);
  // The tracker's model animation index; -1 for none or when the query fails.
  int32_t GetCurAni(int32_t tracker);
  // True when the tracker does not play (also for -1 and a failed query).
  bool IsAniTrackerDone(int32_t tracker);
  bool IsAniTrackerLooping(int32_t tracker);
  void SetAniTrackerLooping(int32_t tracker, bool on);
  // Both blend trackers back on "base" with weight-set entry 0; the applied blend unset.
  void ResetBlend();
  // Plays table animation a on tracker t (see the source for the aim blend and dims).
  void SetAni(int32_t animation, int32_t tracker);

  // The wanted aim blend, 0 (fully down) to 1 (fully up); owners keep it in range.
  void SetBlendValue(float value) { blendValue_ = value; }
  float GetBlendValue() const { return blendValue_; }
  float GetAppliedBlend() const { return appliedBlend_; }

  bool IsInitialised() const { return initialised_; }
  ObjectHandle GetObject() const { return object_; }
  int32_t GetAnimationCount() const { return animationCount_; }
  int32_t GetTrackerCount() const { return trackerCount_; }
  // The model animation index of a table entry (-1 for none).
  int32_t GetModelAnimation(int32_t animation) const;
  int32_t GetDimsTracker() const { return dimsTracker_; }
  int32_t GetAimTracker() const { return aimTracker_; }
  int32_t GetBlendTrackerA() const { return blendTrackerA_; }
  int32_t GetBlendTrackerB() const { return blendTrackerB_; }
  // The model service's handle of a tracker slot, null for -1 or a slot not in use.
  AnimTracker* GetTracker(int32_t tracker) const;

 protected:
  struct Animation {
    int32_t index = -1;
    int32_t up = -1;
    int32_t down = -1;
  };
  struct TrackerSlot {
    AnimTracker* tracker = nullptr;  // the slot's own tracker, or the main tracker
    AnimTracker own;
    const char* weightSet = nullptr;
  };

  bool ValidTracker(int32_t tracker) const { return tracker >= 0 && tracker < trackerCount_; }
  bool ValidAnimation(int32_t animation) const { return animation > 0 && animation < animationCount_; }
  int32_t AnimIndex(const char* name) const;
  // Puts the model animation with weight-set table entry k on the tracker.
  void PlayWithWeightSet(int32_t tracker, int32_t modelAnimation, int32_t entry);
  // Unregisters a slot added by AddAniTracker from the model service (the slot stays).
  void RemoveAniTracker(int32_t tracker);
  // Empties the tracker and animation tables (back to the main tracker alone), clears the
  // dims, aim and blend trackers and the initialised mark. Call RemoveAniTracker first.
  void ClearTables();

  // The fields every frame reads come first; the animation table (3 KB) last.
  IKRCSBase* engine_ = nullptr;
  ModelManager* models_ = nullptr;
  ObjectHandle object_ = 0;
  int32_t animationCount_ = 1;
  int32_t trackerCount_ = 1;
  int32_t dimsTracker_ = -1;
  int32_t blendTrackerA_ = -1;
  int32_t blendTrackerB_ = -1;
  int32_t aimTracker_ = -1;
  float blendValue_ = 0.5f;
  float appliedBlend_ = 0.5f;
  int32_t baseAnimation_ = -1;  // the model's "base", looked up once at Init
  bool initialised_ = false;
  TrackerSlot trackers_[kMaxTrackers];
  int32_t weightSets_[kBlendSteps];
  Animation animations_[kMaxAnimations];
};
