/*
 * Plays one piece of music at a time, either an event track cut into frame-exact writes or a MIDI
 * image on a FluidSynth player. Requests enter through ChangeIntensity, which starts the music,
 * parks the request until a boundary or hands it to the scheduler. RenderBlock then drives
 * everything: it renders up to the next event, boundary or track end, sends what is due, and loops
 * or moves on when the track ends. Frame positions count from the start of the current track, so
 * carried note-offs are rebased whenever that start moves.
 */
#include "audio/music_sequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/base/log.h"
#include "audio/music_level_loader.h"

namespace drev::audio {

namespace {

// A block is cut at every event, note-off, boundary and track end inside it; a
// bound on the cuts keeps a damaged track from stalling the render thread.
constexpr int kMaxPassesPerBlock = 4104;

bool ValidSlot(int32_t i) { return i >= 0 && i < kMusicSlotCount; }

// An unknown or empty word gives Default, which is not deferred, so the change is made at once.
MusicBoundary BoundaryFromWord(const std::string& word) {
  if (word == "BEAT") return MusicBoundary::Beat;
  if (word == "MEASURE") return MusicBoundary::Measure;
  if (word == "SEGMENT") return MusicBoundary::Segment;
  return MusicBoundary::Default;
}

// A range test on the enum's values, 2 to 5, which takes in Grid as well; reordering MusicBoundary
// would change which requests wait.
bool DefersToBoundary(MusicBoundary b) { return b >= MusicBoundary::Beat && b <= MusicBoundary::Segment; }

// Stops, waits for and deletes a player with no synthesiser render in between:
// FluidSynth 2.3 writes past its player's 16-channel table when a stopped player's
// callback runs on a synthesiser with more than 16 MIDI channels.
void DeletePlayer(fluid_player_t* player) {
  fluid_player_stop(player);
  fluid_player_join(player);
  delete_fluid_player(player);
}

}  // namespace

// A looping player does not end this way, so callers ask only about players set to play once. A
// total of 0 ticks does not count as finished while the player still runs.
bool MidiPlayerPlayedThrough(fluid_player_t* player) {
  if (!player) return true;
  if (fluid_player_get_status(player) != FLUID_PLAYER_PLAYING) return true;
  const int total = fluid_player_get_total_ticks(player);
  return total > 0 && fluid_player_get_current_tick(player) >= total;
}

MusicSequencer::MusicSequencer(MusicCore& core)
    : core_(core), scratch_(static_cast<size_t>(kMusicBlockFrames) * 2) {}

MusicSequencer::~MusicSequencer() { ReleasePrimary(); }

// Converts with the current track's tempo and truncates. At 44100 Hz, 768 ticks per quarter and
// tempo 120, a tick lasts 28.7109375 frames and tick 768 falls on frame 22050.
uint64_t MusicSequencer::TickFrame(uint32_t tick) const {
  const double frame = double(tick) * framesPerTick_;
  // A hostile tempo can make this overflow the integer; such a frame is never reached.
  if (!(frame < 1.8e19)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(frame);
}

void MusicSequencer::Observe(uint8_t channel, uint8_t kind, uint8_t data1, uint8_t data2) const {
  if (observer_) observer_(MusicSentEvent{streamFrame_.load(std::memory_order_relaxed), channel, kind, data1, data2});
}

bool MusicSequencer::PrimaryFinished() const {
  return primary_ && !primaryLoops_ && MidiPlayerPlayedThrough(primary_);
}

// Without transition tables a new intensity starts at once and the boundary is ignored. With
// tables the request either waits in deferredIntensity_ for RenderBlock to reach the boundary or
// goes to the scheduler, whose answer decides whether anything restarts.
void MusicSequencer::ChangeIntensity(int32_t i, int fade, MusicBoundary boundary) {
  if (!ValidSlot(i)) return;
  IntensityScheduler& scheduler = core_.scheduler;
  if (!core_.transitionsInstalled) {
    if (i == core_.currentIntensity.load()) return;
    // Stored even while stopped, so the choice can be read back although nothing starts.
    core_.currentIntensity.store(i);
    if (!core_.playing()) return;
    if (core_.slots[size_t(i)].hasMidi)
      StartIntensity(i, false);
    else
      StopPrimary();
    return;
  }
  if (boundary == MusicBoundary::FromTransition) {
    // During a transition the music is already bound for the target, so the table entry is looked
    // up from there.
    const int32_t from = scheduler.inTransition() ? scheduler.target() : scheduler.current();
    boundary = BoundaryFromWord(scheduler.FindTransition(from, i).boundary);
  }
  // Only an event track has marks to wait for. With a MIDI image, or inside a transition, the
  // request goes straight to the scheduler.
  if (DefersToBoundary(boundary) && trackActive_.load() && !scheduler.inTransition()) {
    deferredIntensity_ = i;  // a later request replaces an earlier one
    deferredBoundary_ = boundary;
    return;
  }
  deferredIntensity_ = -1;
  // Even when the scheduler reports no change, the music is started if neither a track nor a
  // player is there.
  if (scheduler.Request(i) || (!trackActive_.load() && !primary_)) StartScheduled(false);
}

// Starts the scheduler's present choice: a transition segment if it has one with content,
// otherwise the current intensity. keepNotes is set when one track runs into the next, so that
// sounding notes are left to their carried note-offs.
void MusicSequencer::StartScheduled(bool keepNotes) {
  IntensityScheduler& scheduler = core_.scheduler;
  core_.currentIntensity.store(scheduler.current());
  if (!core_.playing()) return;
  // A transition whose segment has nothing to play is skipped; the scheduler moves
  // on to the pending segment or the target, so this ends after two rounds.
  for (int round = 0; round < 3 && scheduler.inTransition(); ++round) {
    const std::string name = scheduler.transitionSegment();
    // Must precede the lookup, because rendering from the plan creates or replaces the entry in
    // namedTracks.
    RenderNamedLoop(name);
    auto track = core_.namedTracks.find(name);
    if (track != core_.namedTracks.end() && !track->second.events.empty()) {
      LogMessage(0, "Music transition '%s' toward intensity %d", name.c_str(), scheduler.target());
      StartTrack(&track->second, false, keepNotes);
      return;
    }
    auto midi = core_.namedMidi.find(name);
    if (midi != core_.namedMidi.end() && !midi->second.empty()) {
      LogMessage(0, "Music transition '%s' toward intensity %d", name.c_str(), scheduler.target());
      StartMidiImage(midi->second, false);
      return;
    }
    scheduler.Advance();
  }
  const int32_t i = scheduler.current();
  core_.currentIntensity.store(i);
  if (!scheduler.idle() && ValidSlot(i) && (core_.slots[size_t(i)].hasTrack || core_.slots[size_t(i)].hasMidi)) {
    StartIntensity(i, keepNotes);
    return;
  }
  // Track and position are left untouched here, which is how RenderBlock recognises that nothing
  // followed.
  if (keepNotes) return;  // the caller lets the ended track go
  if (primary_) {
    StopPrimary();
    return;
  }
  AllNotesOff();
  trackActive_.store(false);
  currentTrack_ = nullptr;
  position_ = 0;
}

void MusicSequencer::StartIntensity(int32_t i, bool keepNotes) {
  if (!ValidSlot(i)) return;
  // Without tables each intensity repeats forever; with them the scheduler may want a single pass
  // so that it can move on.
  const bool loop = !core_.transitionsInstalled || core_.scheduler.LoopsForever();
  RenderIntensitySlot(i);
  MusicSlot& slot = core_.slots[size_t(i)];
  if (slot.hasTrack) {
    StartTrack(&slot.track, loop, keepNotes);
    // Set after StartTrack, which resets it to -1. The slot number is what lets RenderBlock render
    // this loop again at its end.
    currentSlot_ = i;
  } else if (slot.hasMidi && !keepNotes) {
    StartMidiImage(slot.midi, loop);
  }
}

bool MusicSequencer::RenderIntensitySlot(int32_t i) {
  if (!core_.plan || !ValidSlot(i)) return false;
  auto loop = core_.plan->loops.find(i);
  if (loop == core_.plan->loops.end()) return false;
  MusicSlot& slot = core_.slots[size_t(i)];
  // The track is replaced inside the slot, so a currentTrack_ pointing at it stays valid, but its
  // events and length are new.
  slot.track = RenderIntensityLoop(*core_.plan, loop->second, core_.variation);
  slot.hasTrack = slot.track.HasContent();
  return slot.hasTrack;
}

bool MusicSequencer::RenderNamedLoop(const std::string& name) {
  if (!core_.plan) return false;
  auto loop = core_.plan->transitionLoops.find(name);
  if (loop == core_.plan->transitionLoops.end()) return false;
  // Map entries do not move when others are added, so pointers to named tracks survive this
  // insertion.
  MusicTrack& stored = core_.namedTracks[name];
  stored = RenderIntensityLoop(*core_.plan, loop->second, core_.variation);
  return !stored.events.empty();
}

// Resets the play position and derives the frame timing from the track's own resolution and tempo,
// with 768 and 120 standing in for unusable values. A track with neither events nor length is
// refused and leaves the current music running.
void MusicSequencer::StartTrack(MusicTrack* track, bool loop, bool keepNotes) {
  if (!core_.synth || !track || (track->events.empty() && track->length == 0)) return;
  if (!keepNotes) {
    ReleasePrimary();
    AllNotesOff();
  }
  trackActive_.store(true);
  position_ = 0;
  nextEvent_ = 0;
  currentTrack_ = track;
  loop_ = loop;
  currentSlot_ = -1;
  const double tpq = track->ticksPerQuarter < 1 ? 768.0 : double(track->ticksPerQuarter);
  const double tempo = track->tempo > 0 ? track->tempo : 120.0;
  framesPerTick_ = double(core_.sampleRate) * 60.0 / (tpq * tempo);
  // Depends on framesPerTick_ having just been set. A length of 0 gives no end, so such a track
  // neither loops nor advances.
  trackEnd_ = TickFrame(track->length);
  fluid_synth_set_gain(core_.synth, core_.appliedVolume);
}

void MusicSequencer::StartMidiImage(const std::vector<uint8_t>& image, bool loop) {
  if (!core_.synth || image.empty()) return;
  StopPrimary();
  fluid_player_t* player = new_fluid_player(core_.synth);
  if (!player) return;
  // FluidSynth takes -1 as repeat forever and 1 as play once.
  fluid_player_set_loop(player, loop ? -1 : 1);
  if (fluid_player_add_mem(player, image.data(), image.size()) != FLUID_OK) {
    delete_fluid_player(player);
    return;
  }
  fluid_player_play(player);
  primary_ = player;
  primaryLoops_ = loop;
  // An atomic mirror of primary_, so that hasPrimary can be asked without the music lock.
  primaryPresent_.store(true);
  fluid_synth_set_gain(core_.synth, core_.appliedVolume);
}

void MusicSequencer::ReleasePrimary() {
  if (!primary_) return;
  DeletePlayer(primary_);
  primary_ = nullptr;
  primaryPresent_.store(false);
}

// Cuts the music hard: the player goes, note bookkeeping is dropped and the music channels are
// silenced. Channels from musicChannels upward are left alone, so a one-shot keeps sounding.
void MusicSequencer::StopPrimary() {
  ReleasePrimary();
  trackActive_.store(false);
  currentTrack_ = nullptr;
  pending_.clear();
  held_.reset();
  if (!core_.synth) return;
  for (int c = 0; c < core_.musicChannels; ++c) fluid_synth_all_sounds_off(core_.synth, c);
  Observe(0xFF, kMusicAllSoundsOff, uint8_t(core_.musicChannels), 0);
  // Let the released voices die here, so that nothing of the old music is left in
  // the synthesiser when the stream goes on.
  fluid_synth_write_s16(core_.synth, kMusicBlockFrames, scratch_.data(), 0, 2, scratch_.data(), 1, 2);
}

void MusicSequencer::AllNotesOff() {
  if (!core_.synth) return;
  // Each held note is one bit, channel * 128 + key: bit 1212 is channel 9, key 60. The notes are
  // released one by one first, so the observer sees a note-off for each.
  if (held_.any())
    for (size_t bit = 0; bit < held_.size(); ++bit)
      if (held_.test(bit)) SendEvent(uint8_t(bit / 128), kMusicNoteOff, uint8_t(bit % 128), 0);
  held_.reset();
  for (int c = 0; c < core_.musicChannels; ++c) fluid_synth_all_notes_off(core_.synth, c);
  Observe(0xFF, kMusicAllNotesOff, uint8_t(core_.musicChannels), 0);
  pending_.clear();
}

void MusicSequencer::SendEvent(uint8_t channel, uint8_t kind, uint8_t data1, uint8_t data2) {
  fluid_synth_t* synth = core_.synth;
  const bool note = channel < kMusicSynthChannels && data1 < 128;
  switch (kind) {
    case kMusicNoteOn:
      fluid_synth_noteon(synth, channel, data1, data2);
      if (note) {
        // Remembered so that AllNotesOff can release exactly what is still down.
        held_.set(size_t(channel) * 128 + data1);
        // A new note is never cut by the carried note-off of an earlier one.
        std::erase_if(pending_, [&](const PendingNoteOff& p) { return p.channel == channel && p.key == data1; });
      }
      break;
    case kMusicNoteOff:
      fluid_synth_noteoff(synth, channel, data1);
      if (note) held_.reset(size_t(channel) * 128 + data1);
      break;
    case kMusicProgram:
      // For a program event data1 is the bank and data2 the preset, always taken from the loaded
      // font.
      fluid_synth_program_select(synth, channel, core_.fontId, data1, data2);
      break;
    case kMusicController:
      fluid_synth_cc(synth, channel, data1, data2);
      break;
    default:
      return;
  }
  Observe(channel, kind, data1, data2);
}

void MusicSequencer::DispatchDue() {
  if (!pending_.empty()) {
    // Due note-offs go out in list order; the others keep theirs.
    size_t kept = 0;
    // Compacts the list in place. This works because only note-offs are sent here; a note-on would
    // erase from pending_ during the loop.
    for (size_t k = 0; k < pending_.size(); ++k) {
      const PendingNoteOff p = pending_[k];
      if (p.frame <= position_)
        SendEvent(p.channel, kMusicNoteOff, p.key, 0);
      else
        pending_[kept++] = p;
    }
    pending_.resize(kept);
  }
  if (!trackActive_.load() || !currentTrack_) return;
  const std::vector<MusicEvent>& events = currentTrack_->events;
  // Sends everything up to and including the present frame, so events sharing a tick go out
  // together in track order.
  while (nextEvent_ < events.size() && TickFrame(events[nextEvent_].tick) <= position_) {
    const MusicEvent& e = events[nextEvent_++];
    SendEvent(e.channel, e.kind, e.data1, e.data2);
  }
}

// Collects the note-offs that lie beyond the switch at frame s and restates them relative to the
// new start: with s at 44100, one due at 50000 becomes 5900. Only note-offs are taken over; other
// unsent events of the old track are dropped.
void MusicSequencer::CarryNoteOffs(uint64_t s) {
  std::vector<PendingNoteOff> carried;
  for (const PendingNoteOff& p : pending_)
    if (p.frame > s) carried.push_back({p.frame - s, p.channel, p.key});
  if (currentTrack_) {
    const std::vector<MusicEvent>& events = currentTrack_->events;
    for (size_t k = nextEvent_; k < events.size(); ++k) {
      if (events[k].kind != kMusicNoteOff) continue;
      const uint64_t frame = TickFrame(events[k].tick);
      if (frame >= s) carried.push_back({frame - s, events[k].channel, events[k].data1});
    }
  }
  pending_ = std::move(carried);
}

std::optional<uint64_t> MusicSequencer::NextBoundary() const {
  if (deferredIntensity_ < 0 || !trackActive_.load() || !currentTrack_) return std::nullopt;
  const MusicTrack& track = *currentTrack_;
  const std::vector<uint32_t>& marks =
      deferredBoundary_ == MusicBoundary::Segment ? track.segmentMarks : track.measureMarks;
  // With no mark ahead the change falls at the track's end, or at once when the track has no end.
  uint64_t frame = trackEnd_ != 0 ? trackEnd_ : position_;
  uint64_t last = 0;
  for (uint32_t mark : marks) {
    const uint64_t f = TickFrame(mark);
    if (f > position_)
      frame = std::min(frame, f);
    else
      last = std::max(last, f);
  }
  if (deferredBoundary_ == MusicBoundary::Beat || deferredBoundary_ == MusicBoundary::Grid) {
    // Beats are counted from the start of the current measure.
    const double tpq = track.ticksPerQuarter < 1 ? 768.0 : double(track.ticksPerQuarter);
    const double beatFrames = tpq * framesPerTick_;
    const uint64_t beat = beatFrames < 1.8e19 ? static_cast<uint64_t>(beatFrames) : 0;
    // Gives the first beat strictly after the position: with beats of 22050 frames, a measure
    // starting at 0 and position 30000, this is 30000 - 7950 + 22050 = 44100.
    if (beat != 0) frame = std::min(frame, position_ - ((position_ - last) % beat) + beat);
  }
  return frame;
}

void MusicSequencer::Write(int16_t* out, int offset, int frames) {
  if (frames <= 0) return;
  // Left and right samples are interleaved, hence two values per frame and a stride of 2 in the
  // synthesiser call.
  int16_t* at = out + size_t(offset) * 2;
  if (core_.synth)
    fluid_synth_write_s16(core_.synth, frames, at, 0, 2, at, 1, 2);
  else
    std::fill(at, at + size_t(frames) * 2, int16_t(0));
  streamFrame_.fetch_add(uint64_t(frames), std::memory_order_relaxed);
}

void MusicSequencer::RenderBlock(int16_t* out) {
  int framesLeft = kMusicBlockFrames;
  int offset = 0;
  for (int pass = 0; pass < kMaxPassesPerBlock && framesLeft > 0; ++pass) {
    uint64_t stop = position_ + uint64_t(framesLeft);
    // Stops are never placed before position_, since the unsigned subtraction below would wrap
    // around.
    for (const PendingNoteOff& p : pending_) stop = std::min(stop, std::max(p.frame, position_));
    const bool active = trackActive_.load() && currentTrack_;
    std::optional<uint64_t> boundary;
    if (active) {
      boundary = NextBoundary();
      const std::vector<MusicEvent>& events = currentTrack_->events;
      if (nextEvent_ < events.size()) stop = std::min(stop, std::max(TickFrame(events[nextEvent_].tick), position_));
      if (trackEnd_ != 0) stop = std::min(stop, std::max(trackEnd_, position_));
      if (boundary) stop = std::min(stop, std::max(*boundary, position_));
    }
    if (position_ < stop) {
      const int n = int(std::min<uint64_t>(stop - position_, uint64_t(framesLeft)));
      Write(out, offset, n);
      position_ += uint64_t(n);
      framesLeft -= n;
      offset += n;
    }
    // Tests the boundary found before writing. Asking again now would give the next one, as
    // NextBoundary looks past the present frame.
    if (boundary && position_ >= *boundary) {
      const int32_t i = deferredIntensity_;
      // Cleared first and then requested with Default, so the change is carried out now instead of
      // being deferred again.
      deferredIntensity_ = -1;
      ChangeIntensity(i, 0, MusicBoundary::Default);
      DispatchDue();
      continue;
    }
    DispatchDue();
    if (!active || trackEnd_ == 0 || position_ < trackEnd_) continue;
    // The track has ended.
    if (loop_) {
      // Has to run before the slot is rendered again, because it reads the old track's events and
      // timing.
      CarryNoteOffs(trackEnd_);
      // Each pass of an intensity loop gets fresh variations.
      if (currentSlot_ >= 0 && core_.plan && RenderIntensitySlot(currentSlot_))
        trackEnd_ = TickFrame(currentTrack_->length);
      position_ = 0;
      nextEvent_ = 0;
      DispatchDue();
      continue;
    }
    if (core_.transitionsInstalled && currentTrack_) {
      CarryNoteOffs(trackEnd_);
      core_.scheduler.Advance();
      const MusicTrack* endedTrack = currentTrack_;
      const uint64_t endedPosition = position_;
      StartScheduled(true);
      // The same track may follow itself, so a position reset to 0 also counts as a new start.
      if (trackActive_.load() && (currentTrack_ != endedTrack || position_ != endedPosition)) {
        DispatchDue();  // the next segment follows seamlessly
        continue;
      }
    } else if (currentTrack_) {
      CarryNoteOffs(trackEnd_);
    }
    trackActive_.store(false);
    currentTrack_ = nullptr;
    position_ = 0;
  }
  Write(out, offset, framesLeft);  // only after the pass bound cut the block short
}

}  // namespace drev::audio
