// DLS collections: wave pool, instruments, regions, articulation, merge, damage.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/dls_collection.h"
#include "support/audio/dls_writer.h"

namespace drev::audio {
namespace {

using test::Bytes;
using test::DlsFixture;
using test::DlsFixtureInstrument;
using test::DlsFixtureRegion;

// Writes DLS files in memory from fixtures, parses them and compares the collection with what went
// in. Most tests take the fixture from OneInstrument, change one aspect and pass it through
// BuildDlsFile and Parse. Damage comes from a false declared count, from bytes patched after the
// build or from cutting the file short. The merge test needs no file and fills its collections by
// hand.
bool Parse(const Bytes& b, DlsCollection& out, std::string* why = nullptr) {
  return ParseDls(b.data(), b.size(), out, why);
}

// The region points at the second wave and sets values away from the defaults, so a field the
// parser skipped would show up in the checks.
DlsFixture OneInstrument() {
  DlsFixture f;
  f.waves.push_back(test::Wave16({1, -2, 3, -4}, 44100));
  f.waves.push_back(test::Wave16({7, 8}));
  DlsFixtureInstrument inst;
  inst.ulBank = 0x00000105;
  inst.ulInstrument = 33;
  inst.articulation = {{0, 0, 0x206, 0, 100 << 16}};
  DlsRegion r;
  r.keyLow = 10;
  r.keyHigh = 70;
  r.velocityLow = 5;
  r.velocityHigh = 100;
  r.unityNote = 64;
  r.fineTune = -12;
  r.attenuation = -655360;
  r.waveIndex = 1;
  r.loops = {{0, 1, 1}};
  r.articulation = {{0, 0, 4, 0, -10 << 16}, {1, 0, 1, 0, 5}};
  inst.regions.push_back({r});
  f.instruments.push_back(inst);
  return f;
}

TEST(DlsCollection, ReadsWavesInstrumentsRegionsAndArticulation) {
  // Both settings of art2 must parse to the same collection, so every check below runs twice.
  for (bool art2 : {false, true}) {
    DlsFixture f = OneInstrument();
    f.instruments[0].art2 = art2;
    DlsCollection c;
    ASSERT_TRUE(Parse(test::BuildDlsFile(f), c));
    ASSERT_EQ(c.waves.size(), 2u);
    EXPECT_EQ(c.waves[0].samples, (std::vector<int16_t>{1, -2, 3, -4}));
    EXPECT_EQ(c.waves[0].sampleRate, 44100u);
    EXPECT_EQ(c.waves[0].channels, 1);
    EXPECT_EQ(c.waves[0].bitsPerSample, 16);
    ASSERT_EQ(c.instruments.size(), 1u);
    const DlsInstrument& inst = c.instruments[0];
    // The bank 0x00000105 holds 1 in its second byte and 5 in its lowest. The lowest byte gets the
    // weight of 128, so the key is 5 * 128 + 1 = 641.
    EXPECT_EQ(inst.bankKey, 5u * 128 + 1);
    EXPECT_FALSE(inst.drum);
    EXPECT_EQ(inst.program, 33u);
    ASSERT_EQ(inst.articulation.size(), 1u);
    EXPECT_EQ(inst.articulation[0].destination, 0x206);
    ASSERT_EQ(inst.regions.size(), 1u);
    const DlsRegion& r = inst.regions[0];
    EXPECT_EQ(r.keyLow, 10);
    EXPECT_EQ(r.keyHigh, 70);
    EXPECT_EQ(r.velocityLow, 5);
    EXPECT_EQ(r.velocityHigh, 100);
    EXPECT_EQ(r.unityNote, 64);
    EXPECT_EQ(r.fineTune, -12);
    EXPECT_EQ(r.attenuation, -655360);
    EXPECT_EQ(r.waveIndex, 1u);
    ASSERT_EQ(r.loops.size(), 1u);
    EXPECT_EQ(r.loops[0].start, 1u);
    EXPECT_EQ(r.loops[0].length, 1u);
    ASSERT_EQ(r.articulation.size(), 2u);
    EXPECT_EQ(r.articulation[0].scale, -10 << 16);
    EXPECT_EQ(r.articulation[1].source, 1);
  }
}

TEST(DlsCollection, RegionDefaultsAndBankKeys) {
  DlsFixture f;
  f.waves.push_back(test::Wave16({0}));
  DlsFixtureInstrument drum;
  // The top bit marks a drum instrument and stays out of the bank key, which is therefore 0 below.
  drum.ulBank = 0x80000000u;
  DlsFixtureRegion bare;
  // Both values differ from the defaults of 60 and 0 expected below, so the checks can tell a
  // default from a value that reached the file.
  bare.region.unityNote = 70;  // not written
  bare.region.waveIndex = 3;   // not written
  bare.writeWsmp = false;
  bare.writeWlnk = false;
  bare.writeRgnh = false;
  drum.regions.push_back(bare);
  f.instruments.push_back(drum);
  DlsCollection c;
  ASSERT_TRUE(Parse(test::BuildDlsFile(f), c));
  const DlsInstrument& inst = c.instruments[0];
  EXPECT_TRUE(inst.drum);
  EXPECT_EQ(inst.bankKey, 0u);
  const DlsRegion& r = inst.regions[0];
  EXPECT_EQ(r.keyHigh, 127);
  EXPECT_EQ(r.velocityHigh, 127);
  EXPECT_EQ(r.unityNote, 60);
  EXPECT_EQ(r.fineTune, 0);
  EXPECT_EQ(r.attenuation, 0);
  EXPECT_TRUE(r.loops.empty());
  EXPECT_EQ(r.waveIndex, 0u);
}

TEST(DlsCollection, PoolEntriesThatCannotBeReadStayAsEmptyWaves) {
  DlsFixture f = OneInstrument();
  f.waves.push_back(test::Wave16({5, 6, 7}));
  test::DlsFixtureWave not_a_wave = test::Wave16({9});
  not_a_wave.waveList = false;
  f.waves.push_back(not_a_wave);
  // Cue 1 points past the pool; cue 3 at a list that is not a "wave".
  Bytes real = test::BuildDlsFile(f);
  // The four cues replace those of the file built above. Cues 0, 2 and 3 all lead to the first
  // wave, while cue 1 lies 1048576 bytes into a far smaller pool.
  f.cues = std::vector<uint32_t>{0, 1u << 20, 0, 0};
  DlsCollection probe;
  ASSERT_TRUE(Parse(real, probe));
  // An unreadable entry keeps its slot. Dropping it would shift the later waves and make the
  // regions' wave indexes name the wrong ones.
  ASSERT_EQ(probe.waves.size(), 4u);
  EXPECT_TRUE(probe.waves[3].samples.empty());
  EXPECT_EQ(probe.waves[3].channels, 0);

  DlsCollection c;
  ASSERT_TRUE(Parse(test::BuildDlsFile(f), c));
  ASSERT_EQ(c.waves.size(), 4u);
  EXPECT_EQ(c.waves[0].samples.size(), 4u);
  EXPECT_TRUE(c.waves[1].samples.empty());
  EXPECT_EQ(c.waves[1].sampleRate, 0u);
  // Four samples, not the three of the third wave written: the cue decides which wave fills a
  // slot, not the order in the pool.
  EXPECT_EQ(c.waves[2].samples.size(), 4u);
}

TEST(DlsCollection, EightBitStereoTakesTheLeftChannel) {
  DlsFixture f = OneInstrument();
  test::DlsFixtureWave w;
  w.channels = 2;
  w.bits = 8;
  // Frames are interleaved, so even bytes are the left channel with a ramp and odd bytes the right
  // with a constant 7. A right sample taken by mistake would break the ramp.
  for (int i = 0; i < 1000; ++i) w.data.push_back(uint8_t(i % 2 ? 7 : i % 256));
  // The region still has wave index 1, which a pool of one wave does not hold; the parse succeeds
  // all the same.
  f.waves = {w};
  DlsCollection c;
  ASSERT_TRUE(Parse(test::BuildDlsFile(f), c));
  ASSERT_EQ(c.waves[0].samples.size(), 500u);
  // 8-bit samples are unsigned around 128 and are widened by 256. Sample 1 comes from byte 2: (2 -
  // 128) * 256 = -32256; sample 64 comes from byte 128 and gives 0.
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(c.waves[0].samples[i], int16_t((int((2 * i) % 256) - 128) * 256));

  test::DlsFixtureWave odd = w;
  odd.bits = 24;
  test::DlsFixtureWave no_channels = w;
  no_channels.channels = 0;
  f.waves = {odd, no_channels};
  // Unsupported formats cost only the wave, not the file. The same collection is parsed into
  // again, so the empty first wave also shows that the earlier 500 samples were replaced.
  ASSERT_TRUE(Parse(test::BuildDlsFile(f), c));
  EXPECT_TRUE(c.waves[0].samples.empty());
  EXPECT_TRUE(c.waves[1].samples.empty());
}

TEST(DlsCollection, RefusesOtherFilesEmptyCollectionsAndDamagedCounts) {
  DlsCollection c;
  EXPECT_FALSE(Parse(test::Riff("DLS ", {}), c));  // no instrument
  EXPECT_FALSE(Parse(test::Riff("WAVE", {}), c));
  EXPECT_FALSE(ParseDls(nullptr, 0, c));

  struct Case {
    const char* name;
    DlsFixture fixture;
  };
  std::vector<Case> cases;
  DlsFixture cues = OneInstrument();
  // The table declares a million cues but holds only one for each wave, so the count has to be
  // checked against the chunk's size.
  cues.declaredCueCount = 1000000;
  cases.push_back({"ptbl", cues});
  DlsFixture loops = OneInstrument();
  loops.instruments[0].regions[0].region.loops.clear();
  cases.push_back({"wsmp", loops});
  DlsFixture art = OneInstrument();
  cases.push_back({"art1", art});
  for (size_t k = 0; k < cases.size(); ++k) {
    Bytes bytes = test::BuildDlsFile(cases[k].fixture);
    if (k == 1) {
      // Declare 0xFFFF loops in the wsmp of the region.
      auto at = std::search(bytes.begin(), bytes.end(), std::begin("wsmp"), std::end("wsmp") - 1);
      ASSERT_NE(at, bytes.end());
      // The loop count follows the 8-byte chunk header and 16 bytes of other fields. It is
      // little-endian, so setting its two low bytes gives 65535 loops where none are stored.
      bytes[size_t(at - bytes.begin()) + 8 + 16] = 0xFF;
      bytes[size_t(at - bytes.begin()) + 8 + 17] = 0xFF;
    } else if (k == 2) {
      // The end is moved back by one to leave out the literal's terminating zero, which is not
      // part of the chunk id.
      auto at = std::search(bytes.begin(), bytes.end(), std::begin("art1"), std::end("art1") - 1);
      ASSERT_NE(at, bytes.end());
      // The connection count follows the 8-byte chunk header and a 4-byte size field. The chunk
      // now claims 200 connections, while the fixture gives no list more than two.
      bytes[size_t(at - bytes.begin()) + 8 + 4] = 200;
    }
    std::string why;
    EXPECT_FALSE(Parse(bytes, c, &why)) << cases[k].name;
    // The reason has to name the chunk at fault, so a refusal for some other cause does not pass.
    EXPECT_NE(why.find(cases[k].name), std::string::npos) << why;
    EXPECT_TRUE(c.instruments.empty());
  }

  // A file cut short inside its wave pool.
  Bytes good = test::BuildDlsFile(OneInstrument());
  // The sizes in the headers still describe the full file, so the data ends before they say it
  // does.
  Bytes cut(good.begin(), good.end() - 60);
  std::string why;
  EXPECT_FALSE(Parse(cut, c, &why));
  EXPECT_NE(why.find("damaged DLS"), std::string::npos) << why;
}

TEST(DlsCollection, CuesIntoTheSameWaveCannotMultiplyItsSamples) {
  // One 4000-sample wave; its pool is about 8 KB. Cues that all point at it would
  // copy 8 KB per cue, quadratic in the file size.
  DlsFixture f = OneInstrument();
  f.waves = {test::Wave16(std::vector<int16_t>(4000, 3))};
  f.instruments[0].regions[0].region.waveIndex = 0;
  // Copied once per cue, the 8000 bytes of samples would grow to 2000 * 8000 = 16 million bytes.
  f.cues = std::vector<uint32_t>(2000, 0);
  DlsCollection c;
  std::string why;
  EXPECT_FALSE(Parse(test::BuildDlsFile(f), c, &why));
  EXPECT_NE(why.find("overlap"), std::string::npos) << why;
  EXPECT_TRUE(c.waves.empty());

  // One cue: the wave fills nearly its whole pool and still reads.
  f.cues = std::vector<uint32_t>{0};
  ASSERT_TRUE(Parse(test::BuildDlsFile(f), c));
  ASSERT_EQ(c.waves.size(), 1u);
  EXPECT_EQ(c.waves[0].samples.size(), 4000u);
}

TEST(DlsCollection, MergeMovesWaveIndexesPastEarlierCollections) {
  DlsCollection a, b;
  a.waves.resize(10);
  a.instruments.resize(1);
  a.instruments[0].regions.resize(1);
  a.instruments[0].regions[0].waveIndex = 4;
  b.waves.resize(4);
  b.instruments.resize(2);
  b.instruments[1].regions.resize(1);
  b.instruments[1].regions[0].waveIndex = 2;
  b.waves[2].samples = {42};
  for (bool move : {false, true}) {
    // Built anew on each pass, because the moving call may leave its list emptied.
    std::vector<DlsCollection> list{a, b};
    DlsCollection out;
    out.waves.resize(99);  // emptied first
    if (move)
      MergeDlsCollections(out, std::move(list));
    else
      MergeDlsCollections(out, list);
    ASSERT_EQ(out.waves.size(), 14u);
    ASSERT_EQ(out.instruments.size(), 3u);
    EXPECT_EQ(out.instruments[0].regions[0].waveIndex, 4u);
    // The second collection's instruments follow the single one of the first, so its instrument 1
    // is now number 2. Its wave index 2 moves past the first collection's 10 waves to 12.
    EXPECT_EQ(out.instruments[2].regions[0].waveIndex, 12u);
    EXPECT_EQ(out.waves[12].samples, std::vector<int16_t>{42});
  }
}

}  // namespace
}  // namespace drev::audio
