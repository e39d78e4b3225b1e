#pragma once
// Pre-rendered music event tracks: timed MIDI-like events that the sequencer sends
// to the synthesiser itself at exact sample frames.
#include <cstdint>
#include <vector>

namespace drev::audio {

enum MusicEventKind : uint8_t {
  kMusicNoteOn = 0,
  kMusicNoteOff = 1,
  kMusicProgram = 2,     // data1 bank (0, or 128 for drums), data2 preset
  kMusicController = 3,  // data1 controller, data2 value
};

struct MusicEvent {
  uint32_t tick = 0;
  uint8_t channel = 0;  // 0 to 63
  uint8_t kind = kMusicNoteOn;
  uint8_t data1 = 0;
  uint8_t data2 = 0;

  bool operator==(const MusicEvent&) const = default;
};

struct MusicTrack {
  std::vector<MusicEvent> events;  // sorted by tick
  uint32_t length = 0;             // ticks
  double tempo = 120.0;            // beats per minute
  int32_t ticksPerQuarter = 768;
  std::vector<uint32_t> measureMarks;  // ascending
  std::vector<uint32_t> segmentMarks;  // play order

  bool HasContent() const { return !events.empty() || length != 0; }
};

}  // namespace drev::audio
