/*
 * Turns small table indices into calls on the engine's model service for one object. Init has to
 * come first, as it supplies what AddAni and AddAniTracker need to fill their append-only tables.
 * SetAni then does the per-frame work: when the aim tracker is addressed it first updates the two
 * blend trackers, then starts, restarts or leaves alone the animation on the requested tracker.
 * After ClearTables, AddAni refuses names until Init runs again.
 */
#include "drev/shared/animator.h"

#include <cstdio>

namespace {

constexpr uint32_t kNoAnim = 0xFFFFFFFFu;

void ClearTracker(AnimTracker& t) {
  t = AnimTracker{};
  t.time = kNoAnim;
}

}  // namespace

CAnimator::CAnimator() {
  for (TrackerSlot& slot : trackers_) {
    ClearTracker(slot.own);
    slot.tracker = &slot.own;
  }
  // -1 marks a step without a weight set, which PlayWithWeightSet skips. ClearTables leaves this
  // table untouched.
  for (int32_t& w : weightSets_) w = -1;
}

void CAnimator::Init(IKRCSBase* engine, ObjectHandle object) {
  engine_ = engine;
  object_ = object;
  models_ = engine ? engine->GetModelManager() : nullptr;
  if (models_ && object) {
    AnimTracker* main = nullptr;
    // Without a main tracker from the service, slot 0 keeps pointing at its own tracker, so the
    // pointer is not null.
    if (models_->GetMainTracker(object, &main) == KR_OK && main) trackers_[0].tracker = main;
  }
  initialised_ = true;
  dimsTracker_ = -1;
  baseAnimation_ = AnimIndex("base");
}

int32_t CAnimator::AnimIndex(const char* name) const {
  if (!engine_ || !name) return -1;
  const uint32_t i = engine_->GetAnimIndex(object_, name);
  return i == kNoAnim ? -1 : static_cast<int32_t>(i);
}

int32_t CAnimator::AddAni(const char* name) {
  if (!name || !initialised_ || animationCount_ >= kMaxAnimations) return -1;
  char text[128];
  std::snprintf(text, sizeof text, "+%s", name);
  int32_t index = AnimIndex(text);
  if (index == -1) index = AnimIndex(name);
  if (index == -1) return -1;
  Animation& a = animations_[animationCount_];
  a.index = index;
  // The variants use the plain name even when the "+" form matched: "Walk" tries "+Walk", then
  // "Walk", and afterwards "Walk*U" and "Walk*D". A missing variant stays -1, which keeps SetAni
  // from aim-blending this entry.
  std::snprintf(text, sizeof text, "%s*U", name);
  a.up = AnimIndex(text);
  std::snprintf(text, sizeof text, "%s*D", name);
  a.down = AnimIndex(text);
  return animationCount_++;
}

int32_t CAnimator::AddAniTracker(const char* weightSetName) {
  if (!weightSetName || !models_ || trackerCount_ >= kMaxTrackers) return -1;
  TrackerSlot& slot = trackers_[trackerCount_];
  // The count grows only on success, so the next call reuses a refused slot. The weight set is
  // just noted here; EnableAniTracker puts it on the tracker.
  if (models_->AddTracker(object_, &slot.own) != KR_OK) return -1;
  slot.own.id = static_cast<uint8_t>(trackerCount_);
  slot.tracker = &slot.own;
  slot.weightSet = weightSetName;
  return trackerCount_++;
}

void CAnimator::RemoveAniTracker(int32_t tracker) {
  if (tracker <= 0 || !ValidTracker(tracker) || !models_) return;
  models_->RemoveTracker(&trackers_[tracker].own);
}

// Once the count is back to 1, RemoveAniTracker ignores slots 1 to 4, and their tracker data is
// wiped, so they can no longer be unregistered from here.
void CAnimator::ClearTables() {
  for (int32_t i = 0; i < kMaxTrackers; ++i) {
    TrackerSlot& slot = trackers_[i];
    ClearTracker(slot.own);
    slot.tracker = &slot.own;
    slot.weightSet = nullptr;
  }
  for (Animation& a : animations_) a = Animation{};
  trackerCount_ = 1;
  animationCount_ = 1;
  dimsTracker_ = blendTrackerA_ = blendTrackerB_ = aimTracker_ = -1;
  appliedBlend_ = 0.5f;
  baseAnimation_ = -1;
  object_ = 0;
  initialised_ = false;
}

AnimTracker* CAnimator::GetTracker(int32_t tracker) const {
  return ValidTracker(tracker) ? trackers_[tracker].tracker : nullptr;
}

int32_t CAnimator::GetModelAnimation(int32_t animation) const {
  return ValidAnimation(animation) ? animations_[animation].index : -1;
}

void CAnimator::DisableAniTracker(int32_t tracker) {
  if (tracker <= 0 || !ValidTracker(tracker) || !models_) return;
  uint64_t set = 0;
  if (models_->FindWeightSet(object_, "Null", &set) == KR_OK) {
    models_->SetWeightSet(trackers_[tracker].tracker, static_cast<uint32_t>(set));
  }
}

void CAnimator::EnableAniTracker(int32_t tracker) {
  if (tracker <= 0 || !ValidTracker(tracker) || !models_) return;
  const TrackerSlot& slot = trackers_[tracker];
  uint64_t set = 0;
  if (!slot.weightSet || models_->FindWeightSet(object_, slot.weightSet, &set) != KR_OK) return;
  if (models_->SetWeightSet(slot.tracker, static_cast<uint32_t>(set)) == KR_OK) models_->ResetTracker(slot.tracker);
}

int32_t CAnimator::GetCurAni(int32_t tracker) {
  if (!ValidTracker(tracker) || !models_) return -1;
  uint32_t animation = kNoAnim;
  if (models_->GetCurAnim(trackers_[tracker].tracker, &animation) != KR_OK) return -1;
  return animation == kNoAnim ? -1 : static_cast<int32_t>(animation);
}

bool CAnimator::IsAniTrackerDone(int32_t tracker) {
  if (!ValidTracker(tracker) || !models_) return true;
  uint32_t stopped = 1;
  if (models_->IsStopped(trackers_[tracker].tracker, &stopped) != KR_OK) return true;
  return (stopped & 1) != 0;
}

bool CAnimator::IsAniTrackerLooping(int32_t tracker) {
  if (!ValidTracker(tracker) || !models_) return false;
  uint32_t looping = 0;
  if (models_->GetLooping(trackers_[tracker].tracker, &looping) != KR_OK) return false;
  return looping != 0;
}

void CAnimator::SetAniTrackerLooping(int32_t tracker, bool on) {
  if (!ValidTracker(tracker) || !models_) return;
  models_->SetLooping(trackers_[tracker].tracker, on ? 1 : 0);
}

void CAnimator::ResetAniTracker(int32_t tracker) {
  if (!ValidTracker(tracker) || !models_) return;
  models_->ResetTracker(trackers_[tracker].tracker);
}

// Callers must have checked the tracker and the service. A negative animation keeps the current
// one and changes only the weight set; an entry outside 0 to 100 is clamped.
void CAnimator::PlayWithWeightSet(int32_t tracker, int32_t modelAnimation, int32_t entry) {
  AnimTracker* t = trackers_[tracker].tracker;
  if (modelAnimation >= 0) models_->SetCurAnim(t, static_cast<uint32_t>(modelAnimation));
  if (entry < 0) entry = 0;
  if (entry >= kBlendSteps) entry = kBlendSteps - 1;
  // Weight sets the model lacks stay unset; the tracker keeps the one it has.
  if (weightSets_[entry] >= 0) models_->SetWeightSetIndex(t, static_cast<uint32_t>(weightSets_[entry]));
}

void CAnimator::ResetBlend() {
  if (!ValidTracker(blendTrackerA_) || !ValidTracker(blendTrackerB_) || !models_) return;
  // -100 differs from every blend in 0 to 1, so the next SetAni on the aim tracker with both
  // variants applies the blend afresh.
  appliedBlend_ = kNoBlend;
  PlayWithWeightSet(blendTrackerA_, baseAnimation_, 0);
  PlayWithWeightSet(blendTrackerB_, baseAnimation_, 0);
}

void CAnimator::SetAni(int32_t animation, int32_t tracker) {
  if (animation == -1 || tracker == -1) return;
  if (!ValidAnimation(animation) || !ValidTracker(tracker) || !models_) return;
  const int32_t current = GetCurAni(tracker);
  const Animation& a = animations_[animation];
  const int32_t wanted = a.index;

  if (tracker == aimTracker_ && ValidTracker(blendTrackerA_)) {
    const bool haveB = ValidTracker(blendTrackerB_);
    if (haveB && a.up != -1 && a.down != -1) {
      // The model service is touched only when the blend changed since it was applied.
      if (blendValue_ != appliedBlend_) {
        const float v = blendValue_;
        appliedBlend_ = v;
        if (v > 0.5f) {
          // For example 0.75 gives k = 50: A plays the up variant with entry 0 and B plays it with
          // entry 50.
          const auto k = static_cast<int32_t>((v - 0.5f) * 2.0f * 100.0f);
          PlayWithWeightSet(blendTrackerA_, a.up, 0);
          PlayWithWeightSet(blendTrackerB_, a.up, k);
        } else {
          // The trackers swap roles here: 0.25 gives k = 50, with B on entry 0 and A on entry 50.
          // Exactly 0.5 also lands here with k = 0, so both use entry 0.
          const auto k = static_cast<int32_t>((0.5f - v) * 2.0f * 100.0f);
          PlayWithWeightSet(blendTrackerB_, a.down, 0);
          PlayWithWeightSet(blendTrackerA_, a.down, k);
        }
      }
    } else if (haveB && appliedBlend_ != kNoBlend) {
      // Already on "base" when no blend is applied: nothing to do every frame.
      ResetBlend();
    }
  }

  if (current == wanted) {
    // Asking again each frame does not disturb a playing animation; only a stopped one is
    // restarted.
    if (IsAniTrackerDone(tracker)) ResetAniTracker(tracker);
    return;
  }
  AnimTracker* t = trackers_[tracker].tracker;
  // Tracker 0 and the dims tracker need SetDims to agree first. A refusal leaves the old animation
  // in place, and a later call asks again because current still differs from wanted.
  if (tracker != 0 && tracker != dimsTracker_) {
    models_->SetCurAnim(t, static_cast<uint32_t>(wanted));
  } else if (SetDims(static_cast<uint32_t>(wanted))) {
    models_->SetCurAnim(t, static_cast<uint32_t>(wanted));
  }
}
