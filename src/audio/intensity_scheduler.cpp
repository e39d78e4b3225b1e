/*
 * Tracks which intensity or transition segment should sound, as a small state machine. A request
 * starts a transition or enters the intensity directly, and each finished segment is reported
 * through Advance, which counts repeats, follows the plan or goes idle. Requests made during a
 * transition wait for that segment to end.
 */
#include "audio/intensity_scheduler.h"

#include <utility>

namespace drev::audio {

void IntensityScheduler::Install(IntensityTable intensities, TransitionTable transitions) {
  intensities_ = std::move(intensities);
  transitions_ = std::move(transitions);
  current_ = 0;
  repeats_left_ = 0;
  idle_ = true;
  in_transition_ = false;
  target_ = 0;
  transition_segment_.clear();
  pending_ = false;
  pending_segment_.clear();
}

// Intensity 0, an unknown one or one without segments goes idle, yet current_ still takes the
// number. Any transition or waiting request is dropped.
void IntensityScheduler::Enter(int32_t i) {
  current_ = i;
  in_transition_ = false;
  pending_ = false;
  target_ = 0;
  transition_segment_.clear();
  pending_segment_.clear();
  auto it = intensities_.find(i);
  if (i != 0 && it != intensities_.end() && !it->second.segments.empty()) {
    idle_ = false;
    repeats_left_ = it->second.repeats;
  } else {
    idle_ = true;
    repeats_left_ = 0;
  }
}

bool IntensityScheduler::Request(int32_t i) {
  if (in_transition_) {
    if (i == target_) return false;
    // Looked up from the old target, so this must precede the change of target_. During 1 to 2, a
    // request for 3 queues segment (2, 3); a further one for 4 replaces it with (3, 4).
    auto it = transitions_.find({target_, i});
    pending_segment_ = it != transitions_.end() ? it->second.segment : std::string();
    pending_ = true;
    target_ = i;
    return false;
  }
  if (i == current_ && !idle_) return false;
  auto it = transitions_.find({current_, i});
  if (it != transitions_.end() && !it->second.segment.empty()) {
    in_transition_ = true;
    target_ = i;
    transition_segment_ = it->second.segment;
    idle_ = false;
    return true;
  }
  Enter(i);
  return true;
}

void IntensityScheduler::Advance() {
  if (idle_) return;
  if (in_transition_) {
    if (pending_) {
      pending_ = false;
      if (!pending_segment_.empty()) {
        transition_segment_ = std::move(pending_segment_);
        pending_segment_.clear();
        return;
      }
    }
    // target_ already holds the latest request, so a waiting request without a segment is entered
    // directly.
    Enter(target_);
    return;
  }
  if (repeats_left_ == -1) return;
  // Repeats count extra plays: a value of 2 plays the loop three times before moving on.
  if (repeats_left_ > 0) {
    --repeats_left_;
    return;
  }
  auto it = intensities_.find(current_);
  if (it != intensities_.end() && it->second.nextIntensity != 0) {
    Enter(it->second.nextIntensity);
  } else {
    idle_ = true;
    current_ = 0;
  }
}

void IntensityScheduler::CancelTransition() {
  if (in_transition_) Enter(target_);
}

bool IntensityScheduler::LoopsForever() const {
  if (in_transition_) return false;
  auto it = intensities_.find(current_);
  return it != intensities_.end() && it->second.repeats == -1;
}

TransitionEntry IntensityScheduler::FindTransition(int32_t from, int32_t to) const {
  auto it = transitions_.find({from, to});
  return it != transitions_.end() ? it->second : TransitionEntry{};
}

}  // namespace drev::audio
