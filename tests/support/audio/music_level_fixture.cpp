/*
 * Generates small music levels in memory: sine instruments, styles and segments go through the
 * writers into a MemoryMusicFiles, next to a control text that names the segments.
 * WriteLevelFixture scales its level by LevelFixtureSize, while WriteSteadyLevel stores a fixed
 * set of files with predictable timing. Groove levels tie the pieces together in both: a pattern
 * spans ten levels, and a segment selects it with a level inside that span.
 */
#include "support/audio/music_level_fixture.h"

#include <cmath>

#include "support/audio/dls_writer.h"
#include "support/audio/segment_writer.h"
#include "support/audio/style_writer.h"

namespace drev::test {

using namespace audio;

DlsCollection SineCollection(int melodic, int drums, size_t samplesPerWave) {
  DlsCollection c;
  std::vector<int16_t> sine(samplesPerWave);
  // Taking the phase from i % 100 makes each cycle identical, so a loop of whole cycles has no
  // seam.
  for (size_t i = 0; i < samplesPerWave; ++i) sine[i] = int16_t(12000 * std::sin(2 * M_PI * double(i % 100) / 100.0));
  for (int k = 0; k < melodic + drums; ++k) {
    DlsWave w;
    w.channels = 1;
    w.sampleRate = 44100;
    w.bitsPerSample = 16;
    w.samples = sine;
    c.waves.push_back(std::move(w));
    DlsInstrument inst;
    inst.drum = k >= melodic;
    // Melodic instruments come first and take their index as program; drum kits all share program
    // 0 and differ just in wave index.
    inst.program = uint32_t(inst.drum ? 0 : k);
    DlsRegion r;
    r.unityNote = 69;
    r.waveIndex = uint32_t(k);
    uint32_t cycles = uint32_t(samplesPerWave / 100);
    // The loop skips the first cycle and covers the remaining whole ones: 4410 samples give 44
    // cycles, start 100 and length 4300. Under 200 samples there is no loop.
    if (cycles >= 2) r.loops = {{0, 100, (cycles - 1) * 100}};
    inst.regions.push_back(r);
    c.instruments.push_back(std::move(inst));
  }
  return c;
}

MusicStyle GrooveStyle(int patterns, int partsPerPattern, int notesPerPart, double tempo) {
  MusicStyle s;
  s.name = "Groove";
  s.tempo = tempo;
  for (int p = 0; p < partsPerPattern; ++p) {
    std::vector<StyleNote> notes;
    for (int n = 0; n < notesPerPart; ++n)
      notes.push_back(TestNote(n * 2, uint8_t(48 + (p * 5 + n) % 36), 150, 100, n % 3 == 2 ? 0x2 : 0));
    // Part numbers start at 1, and the references in the patterns below must use the same p + 1.
    StylePart part = TestPart(uint8_t(p + 1), std::move(notes), 2);
    part.variationChoices[0] = 1;
    part.variationChoices[1] = 1;
    s.parts.push_back(std::move(part));
    // Index 9 gets bit 31, the drum flag that the DLS writer also sets. Other parts cycle through
    // programs 0 to 3, the default number of melodic instruments.
    bool drum = p == 9;
    s.bands.push_back(TestBand(uint32_t(p), drum ? 0x80000000u : uint32_t(p % 4), 100, 64));
  }
  for (int i = 0; i < patterns; ++i) {
    std::vector<PartRef> refs;
    for (int p = 0; p < partsPerPattern; ++p) refs.push_back(TestPartRef(uint8_t(p + 1), int16_t(p), 1, 1));
    // Pattern 0 covers levels 1 to 10 and pattern 1 covers 11 to 20. The levels are cast to 8
    // bits, so more than 25 patterns would wrap.
    s.patterns.push_back(TestPattern("Pattern" + std::to_string(i), uint8_t(10 * i + 1), uint8_t(10 * i + 10),
                                     std::move(refs)));
  }
  return s;
}

size_t WriteLevelFixture(MemoryMusicFiles& files, const std::string& dir, const LevelFixtureSize& z,
                         const std::string& control) {
  size_t total = 0;
  // The size is taken before the bytes are moved away.
  auto add = [&](const std::string& name, Bytes bytes) {
    total += bytes.size();
    files.Add(dir + "/" + name, std::move(bytes));
  };
  for (int k = 0; k < z.dlsFiles; ++k)
    add("bank" + std::to_string(k) + ".dls",
        BuildDlsFile(SineCollection(z.melodicPerDls, z.drumsPerDls, z.samplesPerWave)));
  for (int k = 0; k < z.styles; ++k)
    add("style" + std::to_string(k) + ".sty",
        BuildStyleFile(GrooveStyle(z.patternsPerStyle, z.partsPerPattern, z.notesPerPart)));
  std::string text = "; synthetic level music\nINITIALINTENSITY 1\n";
  for (int n = 1; n <= z.intensities; ++n) {
    // The last field is the next intensity; the highest one writes 0 there.
    text += "INTENSITY " + std::to_string(n) + " 1 " + std::to_string(n < z.intensities ? n + 1 : 0) + " ";
    for (int m = 0; m < z.segmentsPerIntensity; ++m) {
      std::string name = "i" + std::to_string(n) + "s" + std::to_string(m);
      // Adding 5 lands inside the chosen pattern's range: n = 1, m = 1 with four patterns gives
      // 25, within 21 to 30. Both patternsPerStyle and styles must be nonzero for these
      // remainders.
      uint8_t groove = uint8_t(10 * ((n + m) % z.patternsPerStyle) + 5);
      add(name + ".sgt", SimpleSegment("style" + std::to_string((n + m) % z.styles) + ".sty", groove, 100.0));
      text += (m ? ", " : "") + name + ".sgt";
    }
    text += "\n";
    if (n > 1) {
      std::string t = "t" + std::to_string(n);
      add(t + ".sgt", SimpleSegment("style0.sty", 5, 100.0));
      text += "TRANSITION " + std::to_string(n - 1) + " " + std::to_string(n) + " MEASURE NONE " + t + ".sgt\n";
    }
  }
  files.AddText(dir + "/" + control, text);
  // The control text bypasses add, so its size is counted here.
  return total + text.size();
}

// Keys lie four apart, so a part's two keys, such as 52 and 53 for part 1, never coincide with
// another part's.
uint8_t SteadyKey(int part) { return uint8_t(48 + 4 * part); }

MusicStyle SteadyStyle() {
  MusicStyle s;
  s.name = "Steady";
  s.tempo = kSteadyTempo;
  for (int n = 1; n <= 9; ++n) {
    const uint8_t key = SteadyKey(n);
    // Starts are in quarter beats and durations in ticks, 768 to a beat. The last note begins at
    // tick 2304 and ends at 3456, which is 384 past the 3072-tick measure.
    std::vector<StyleNote> notes = {TestNote(0, key, 384), TestNote(4, key, 384), TestNote(8, key, 384),
                                    TestNote(12, uint8_t(key + 1), 1152)};
    s.parts.push_back(TestPart(uint8_t(n), std::move(notes), 1));
    s.bands.push_back(TestBand(uint32_t(n - 1), uint32_t((n - 1) % 4)));
    s.patterns.push_back(TestPattern("Steady" + std::to_string(n), uint8_t(10 * n + 1), uint8_t(10 * n + 10),
                                     {TestPartRef(uint8_t(n), int16_t(n - 1))}, 1));
  }
  return s;
}

void WriteSteadyLevel(MemoryMusicFiles& files, const std::string& dir, const std::string& controlText) {
  files.Add(dir + "/steady.dls", BuildDlsFile(SineCollection(4, 1, 4410)));
  files.Add(dir + "/steady.sty", BuildStyleFile(SteadyStyle()));
  // Level 10n + 5 selects pattern n, as 35 does for pattern 3 on 31 to 40; the bridge's 95 selects
  // pattern 9.
  for (int n = 1; n <= 8; ++n)
    files.Add(dir + "/i" + std::to_string(n) + ".sgt",
              SimpleSegment("steady.sty", uint8_t(10 * n + 5), kSteadyTempo, 2 * 3072));
  files.Add(dir + "/bridge.sgt", SimpleSegment("steady.sty", 95, kSteadyTempo, 3072));
  files.AddText(dir + "/level.txt", controlText);
}

}  // namespace drev::test
