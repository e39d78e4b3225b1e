#pragma once
// Where a level's music stands in its control plan: the current intensity, the
// repeats left, and a running transition segment with the request waiting behind
// it. Plays nothing itself; the sequencer asks it what to play.
#include <cstdint>
#include <string>

#include "audio/music_control_file.h"

namespace drev::audio {

class IntensityScheduler {
 public:
  void Install(IntensityTable intensities, TransitionTable transitions);
  void Enter(int32_t intensity);
  // True when what is now scheduled must be started at once.
  bool Request(int32_t intensity);
  // A segment (intensity loop or transition segment) played to its end.
  void Advance();
  void CancelTransition();
  bool LoopsForever() const;
  // The entry of exactly (from, to), or an empty entry.
  TransitionEntry FindTransition(int32_t from, int32_t to) const;

  int32_t current() const { return current_; }
  int32_t repeatsLeft() const { return repeats_left_; }
  bool idle() const { return idle_; }
  bool inTransition() const { return in_transition_; }
  int32_t target() const { return target_; }
  const std::string& transitionSegment() const { return transition_segment_; }
  bool pending() const { return pending_; }
  const std::string& pendingSegment() const { return pending_segment_; }

 private:
  IntensityTable intensities_;
  TransitionTable transitions_;
  int32_t current_ = 0;
  int32_t repeats_left_ = 0;
  bool idle_ = true;
  bool in_transition_ = false;
  int32_t target_ = 0;
  std::string transition_segment_;
  bool pending_ = false;
  std::string pending_segment_;
};

}  // namespace drev::audio
