// The SoundFont writer: records read back by the test tree's SF2 reader, generator
// rules, and FluidSynth loading the image and playing it at the right pitch.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/soundfont_writer.h"
#include "audio/fluid_test_synth.h"
#include "support/audio/sf2_reader.h"

namespace drev::audio {
namespace {

using test::Sf2File;
using test::Sf2Gen;

// Sets the wave index and leaves the other fields at their DlsRegion defaults. Later expectations
// lean on those: a region built here comes out with keys 0 to 127 and root note 60.
DlsRegion Region(uint32_t wave) {
  DlsRegion r;
  r.waveIndex = wave;
  return r;
}

DlsInstrument Instrument(bool drum, std::vector<DlsRegion> regions, uint32_t program = 0) {
  DlsInstrument i;
  i.drum = drum;
  i.program = program;
  i.regions = std::move(regions);
  return i;
}

// Reduces a zone to pairs of generator number and signed amount. Order and repeats are kept, so
// comparing two lists also checks the sequence in which the writer put the generators out.
std::vector<std::pair<uint16_t, int>> Gens(const std::vector<Sf2Gen>& g) {
  std::vector<std::pair<uint16_t, int>> out;
  for (const Sf2Gen& x : g) out.push_back({x.oper, x.signedAmount()});
  return out;
}

TEST(SoundFontWriter, OneRegionOnOneWave) {
  DlsCollection c;
  c.waves.resize(1);
  c.waves[0].samples.assign(1000, 5);
  // A wave without a rate must still give a playable header, so the writer is expected to put
  // 22050 in place of the 0.
  c.waves[0].sampleRate = 0;
  c.instruments.push_back(Instrument(false, {Region(0)}));
  Sf2File f = test::ReadSf2(SoundFontWriter(c));
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.versionMajor, 2);
  EXPECT_EQ(f.versionMinor, 1);
  EXPECT_EQ(f.engine, "EMU8000");
  EXPECT_EQ(f.name, "DREV DLS Conversion");
  // The 1000 samples are followed by 46 silent ones, and at 2 bytes each (1000 + 46) * 2 gives
  // 2092. The header's end stays at 1000, so the padding lies outside the sample.
  EXPECT_EQ(f.smplBytes, 2092u);
  EXPECT_EQ(f.samples[999], 5);
  EXPECT_EQ(f.samples[1000], 0);
  EXPECT_EQ(f.pdtaOrder, (std::vector<std::string>{"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen",
                                                   "shdr"}));
  ASSERT_EQ(f.sampleHeaders.size(), 2u);
  const test::Sf2Sample& s = f.sampleHeaders[0];
  EXPECT_EQ(s.name, "Sample0");
  EXPECT_EQ(s.start, 0u);
  EXPECT_EQ(s.end, 1000u);
  EXPECT_EQ(s.loopStart, 0u);
  EXPECT_EQ(s.loopEnd, 0u);
  EXPECT_EQ(s.rate, 22050u);
  EXPECT_EQ(s.pitch, 60);
  EXPECT_EQ(s.type, 1);
  EXPECT_EQ(f.sampleHeaders[1].name, "EOS");
  // Key ranges pack the high key into the upper byte, so keys 0 to 127 read as 127 << 8. Velocity
  // range, fine tune and attenuation make no generator while they hold their defaults, and
  // generator 38 takes -3200 when no articulation supplies it.
  EXPECT_EQ(Gens(f.ZoneGens(0)), (std::vector<std::pair<uint16_t, int>>{
                                     {43, 127 << 8}, {58, 60}, {54, 0}, {38, -3200}, {53, 0}}));
  ASSERT_EQ(f.presets.size(), 2u);
  EXPECT_EQ(f.presets[0].name, "Inst0");
  EXPECT_EQ(f.presets[1].name, "EOP");
  // A record's zones run from its own bag index up to that of the next record. The terminal record
  // therefore has to hold 1 here to give Inst0 its single zone.
  EXPECT_EQ(f.presets[1].bagIndex, 1);
  EXPECT_EQ(Gens(f.presetGens), (std::vector<std::pair<uint16_t, int>>{{41, 0}, {0, 0}}));
  EXPECT_EQ(f.instruments[1].name, "EOI");
  EXPECT_EQ(f.instruments[1].bagIndex, 1);
  EXPECT_EQ(f.presetModBytes, 10u);
  EXPECT_EQ(f.instrumentModBytes, 10u);
}

TEST(SoundFontWriter, RegionFieldsLoopsAndArticulation) {
  DlsCollection c;
  c.waves.resize(3);
  for (auto& w : c.waves) w.samples.assign(100, 1);
  DlsRegion r = Region(1);
  r.keyLow = 20;
  r.keyHigh = 90;
  r.velocityLow = 1;
  r.velocityHigh = 64;
  r.unityNote = 67;
  r.fineTune = -7;
  // Attenuation is divided by 65536 and multiplied by -10: -655360 becomes 100 in generator 48,
  // and the 65536 of the third region becomes -10.
  r.attenuation = -655360;
  // The last number is a length, not an end. Wave 1 starts at 146 in the pool, so the loop runs
  // from 146 + 10 = 156 to 156 + 30 = 186.
  r.loops = {{0, 10, 30}};
  // Connections of the instrument come out before those of the region and are not merged, so 0x20A
  // yields generator 37 three times. Its scale runs to 1000: 0 gives the cap of 1440, 1000 gives
  // 0, and 500 is half, about 6.0 dB down, which is 60 in tenths. The connection that begins with
  // 2 and the one to 0x999 yield nothing.
  r.articulation = {{0, 0, 0x20A, 0, 500 * 65536}, {0, 0, 0x209, 0, 1200 * 65536}, {2, 0, 4, 0, 65536}};
  DlsInstrument inst = Instrument(false, {r, Region(7)});
  inst.articulation = {{0, 0, 4, 0, -100 * 65536}, {0, 0, 0x20A, 0, 0}, {0, 0, 0x20A, 0, 1000 * 65536},
                       {0, 0, 0x999, 0, 65536}};
  DlsRegion loud = Region(0);
  loud.attenuation = 65536;
  c.instruments = {inst, Instrument(false, {loud})};
  Sf2File f = test::ReadSf2(SoundFontWriter(c));
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(Gens(f.ZoneGens(0)),
            (std::vector<std::pair<uint16_t, int>>{{43, (90 << 8) | 20},
                                                   {44, (64 << 8) | 1},
                                                   {58, 67},
                                                   {52, -7},
                                                   {48, 100},
                                                   {54, 1},
                                                   {17, -100},
                                                   {37, 1440},
                                                   {37, 0},
                                                   {37, 60},
                                                   {38, 1200},
                                                   {53, 1}}));
  // A wave index past the samples: the last sample, and no header changed.
  EXPECT_EQ(Gens(f.ZoneGens(1)).back(), (std::pair<uint16_t, int>{53, 2}));
  EXPECT_EQ(Gens(f.ZoneGens(2))[1], (std::pair<uint16_t, int>{58, 60}));
  EXPECT_EQ(Gens(f.ZoneGens(2))[2], (std::pair<uint16_t, int>{48, -10}));
  const test::Sf2Sample& s = f.sampleHeaders[1];
  // Wave 0 takes 100 samples plus the 46 silent ones, which puts wave 1 at 146.
  EXPECT_EQ(s.start, 146u);
  EXPECT_EQ(s.loopStart, 156u);
  EXPECT_EQ(s.loopEnd, 186u);
  EXPECT_EQ(s.pitch, 67);
  EXPECT_EQ(s.correction, -7);
  EXPECT_EQ(f.sampleHeaders[2].pitch, 60);
  EXPECT_EQ(f.instruments[1].bagIndex, 2);
  // The closing bag must point at the terminal generator, or the last zone would have no proper
  // end.
  EXPECT_EQ(f.instrumentBags.back().genIndex, f.instrumentGens.size() - 1);
}

TEST(SoundFontWriter, PresetNumbersCountMelodicAndDrumsApart) {
  DlsCollection c;
  // All five share program 5, so the expected numbers can come only from counting: melodic
  // instruments get 0, 1, 2 in bank 0 and drums get 0, 1 in bank 128. Having no regions does not
  // cost an instrument its preset.
  for (bool drum : {false, true, false, true, false}) c.instruments.push_back(Instrument(drum, {}, 5));
  Sf2File f = test::ReadSf2(SoundFontWriter(c));
  ASSERT_TRUE(f.ok) << f.error;
  const uint16_t numbers[] = {0, 0, 1, 1, 2}, banks[] = {0, 128, 0, 128, 0};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(f.presets[i].name, "Inst" + std::to_string(i));
    EXPECT_EQ(f.presets[i].preset, numbers[i]);
    EXPECT_EQ(f.presets[i].bank, banks[i]);
    EXPECT_EQ(f.presets[i].bagIndex, i);
  }
}

// The SF2 lists end in a terminal record even when nothing comes before it, so a size of 1 means
// an empty list here.
TEST(SoundFontWriter, EmptyCollectionHasOnlyTerminalRecords) {
  Sf2File f = test::ReadSf2(SoundFontWriter(DlsCollection{}));
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.smplBytes, 0u);
  EXPECT_EQ(f.presets.size(), 1u);
  EXPECT_EQ(f.presetBags.size(), 1u);
  EXPECT_EQ(f.presetGens.size(), 1u);
  EXPECT_EQ(f.instruments.size(), 1u);
  EXPECT_EQ(f.instrumentBags.size(), 1u);
  EXPECT_EQ(f.instrumentGens.size(), 1u);
  ASSERT_EQ(f.sampleHeaders.size(), 1u);
  EXPECT_EQ(f.sampleHeaders[0].name, "EOS");
}

// A loopable 441 Hz sine: 100 samples per cycle at 44100 Hz, looped over whole cycles.
DlsCollection SineCollection() {
  DlsCollection c;
  DlsWave w;
  w.channels = 1;
  w.sampleRate = 44100;
  w.bitsPerSample = 16;
  // The 2000 samples hold 20 full cycles, and the peak of 12000 stays well inside the 16-bit
  // range.
  for (int i = 0; i < 2000; ++i) w.samples.push_back(int16_t(12000 * std::sin(2 * M_PI * i / 100.0)));
  c.waves.push_back(w);
  DlsRegion r = Region(0);
  r.unityNote = 69;
  // The loop covers samples 200 to 1800, 16 whole cycles, so its seam falls at the same phase and
  // adds no click or pitch error.
  r.loops = {{0, 200, 1600}};
  c.instruments.push_back(Instrument(false, {r}));
  c.instruments.push_back(Instrument(true, {r}));
  return c;
}

TEST(SoundFontWriter, IndexesStayWithinSixteenBits) {
  // 14000 regions of 5 generators each would need generator indexes past 65535.
  DlsCollection c;
  c.waves.resize(2);
  c.waves[0].samples.assign(100, 1000);
  c.waves[1].samples.assign(100, 1000);
  std::vector<DlsRegion> regions(14000, Region(0));
  regions.back().waveIndex = 1;
  regions.back().unityNote = 72;  // left out: must not touch its sample header
  c.instruments.push_back(Instrument(false, regions));
  c.instruments.push_back(Instrument(true, {Region(0)}));
  std::vector<uint8_t> image = SoundFontWriter(c);
  Sf2File f = test::ReadSf2(image);
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.instruments.size(), 3u);
  const size_t zones = f.instrumentBags.size() - 1;
  // A zone costs 5 generators, so 65535 / 5 = 13107 zones fit. They use indexes 0 to 65534 and
  // leave 65535 for the terminal generator, the last value a 16-bit index can hold.
  EXPECT_EQ(zones, 65535u / 5);
  EXPECT_EQ(f.instruments[1].bagIndex, zones) << "the second instrument has no room left";
  EXPECT_EQ(f.instrumentBags.back().genIndex, f.instrumentGens.size() - 1);
  // An index that wrapped past 65535 would show up as a step backwards, so each bag must start
  // after the one before it.
  for (size_t z = 1; z < f.instrumentBags.size(); ++z)
    ASSERT_GT(f.instrumentBags[z].genIndex, f.instrumentBags[z - 1].genIndex) << z;
  EXPECT_EQ(f.sampleHeaders[1].pitch, 60);

  test::FluidTestSynth fluid;
  EXPECT_GE(fluid.Load(image), 0);
}

TEST(SoundFontWriter, FluidSynthLoadsThePresetsAndPlaysAtPitch) {
  test::FluidTestSynth fluid;
  fluid_synth_t* synth = fluid.get();
  int id = fluid.Load(SoundFontWriter(SineCollection()));
  ASSERT_GE(id, 0);
  fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth, id);
  ASSERT_NE(font, nullptr);
  std::vector<std::tuple<std::string, int, int>> presets;
  fluid_sfont_iteration_start(font);
  while (fluid_preset_t* p = fluid_sfont_iteration_next(font))
    presets.emplace_back(fluid_preset_get_name(p), fluid_preset_get_banknum(p), fluid_preset_get_num(p));
  // Sorting makes the comparison independent of the order in which FluidSynth walks the presets.
  std::sort(presets.begin(), presets.end());
  EXPECT_EQ(presets, (std::vector<std::tuple<std::string, int, int>>{{"Inst0", 0, 0}, {"Inst1", 128, 0}}));

  fluid_synth_program_select(synth, 0, id, 0, 0);
  // Note 69 is the region's root and must sound at the wave's own 441 Hz; 81 is 12 semitones
  // higher and must double that to 882 Hz.
  for (int note : {69, 81}) {
    fluid_synth_noteon(synth, 0, note, 100);
    fluid.RenderLeft(4410);  // attack
    std::vector<float> left = fluid.RenderLeft(22050);
    fluid_synth_noteoff(synth, 0, note);
    // Cuts the release tail, which would otherwise mix the first note into the measurement of the
    // second.
    fluid_synth_all_sounds_off(synth, 0);
    double expected = 441.0 * std::pow(2.0, (note - 69) / 12.0);
    // A semitone is about 6 percent, so a tolerance of 1 percent still catches a root note that is
    // off by one.
    EXPECT_NEAR(test::ZeroCrossingHz(left, test::FluidTestSynth::kRate), expected, expected * 0.01) << note;
    float peak = 0;
    for (float v : left) peak = std::max(peak, std::fabs(v));
    // Zero crossings can be counted in a very faint signal too, so the level is checked apart from
    // the pitch.
    EXPECT_GT(peak, 0.01f);
  }
}

}  // namespace
}  // namespace drev::audio
