#pragma once
// Synthetic music directories for the loader tests and benchmarks: DLS
// collections of sine waves, styles with patterns over groove ranges, segments and
// a control file, placed in a MemoryMusicFiles.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/dls_collection.h"
#include "audio/style_reader.h"
#include "support/audio/music_memory_files.h"

namespace drev::test {

// A collection of melodic instruments (programs 0..) and drum kits, one wave each:
// a loopable sine of 100 samples per cycle (441 Hz at 44100 Hz), unity note 69.
audio::DlsCollection SineCollection(int melodic, int drums, size_t samplesPerWave);

// A style of the given patterns; pattern i covers groove levels 10i+1 .. 10i+10,
// refers to partsPerPattern parts on logical parts 0.. (part 9 is a drum part when
// present) and every part has notesPerPart notes; band instruments program p on
// channel p, drums on channel 9.
audio::MusicStyle GrooveStyle(int patterns, int partsPerPattern, int notesPerPart, double tempo = 110.0);

struct LevelFixtureSize {
  int dlsFiles = 1;
  int melodicPerDls = 4;
  int drumsPerDls = 1;
  size_t samplesPerWave = 4410;
  int styles = 1;
  int patternsPerStyle = 4;
  int partsPerPattern = 3;
  int notesPerPart = 8;
  int intensities = 3;
  int segmentsPerIntensity = 2;
};

// Writes a level directory: "<dir>/bank<k>.dls", "<dir>/style<k>.sty",
// "<dir>/i<n>s<m>.sgt" (groove level 10(m mod patterns)+5), "<dir>/t<n>.sgt"
// transition segments and "<dir>/<control>" listing INTENSITY n with its segments,
// repeats 1 and next n+1, TRANSITION lines between neighbours and
// INITIALINTENSITY 1. Returns the total bytes written.
size_t WriteLevelFixture(MemoryMusicFiles& files, const std::string& dir, const LevelFixtureSize& size,
                         const std::string& control = "level.txt");

// A level whose every render is the same, for playback timing: style "steady.sty"
// at 240 bpm, so that at 44100 Hz a beat is 11025 frames and a measure 44100. Part
// n (1..8; 9 is the bridge) plays key SteadyKey(n) on beats 0 to 2 and key
// SteadyKey(n) + 1 on beat 3 for a beat and a half, so that it still sounds when
// its segment ends; every note is in every variation. Segment "i<n>.sgt" plays part
// n for two measures, "bridge.sgt" part 9 for one. The control file "level.txt"
// holds controlText. Instruments: SineCollection(4, 1, 4410).
constexpr double kSteadyTempo = 240.0;
constexpr uint32_t kSteadyBeatFrames = 11025;
constexpr uint32_t kSteadyMeasureFrames = 44100;
uint8_t SteadyKey(int part);
void WriteSteadyLevel(MemoryMusicFiles& files, const std::string& dir, const std::string& controlText);
// The steady style alone (parts 1..9 as above, pattern n on groove levels 10n+1..10n+10).
audio::MusicStyle SteadyStyle();

}  // namespace drev::test
