// Damaged music files: every truncation and many random byte changes of valid
// segment, style and DLS files are read without a crash, hang or huge allocation
// (the sanitizer build checks the memory side), and the loaders go on without them.
#include <gtest/gtest.h>

#include <random>

#include "audio/dls_collection.h"
#include "audio/music_level_loader.h"
#include "audio/segment_reader.h"
#include "audio/style_reader.h"
#include "support/audio/dls_writer.h"
#include "support/audio/music_level_fixture.h"
#include "support/audio/segment_writer.h"
#include "support/audio/style_writer.h"

namespace drev::audio {
namespace {

using test::Bytes;

void ReadAll(const Bytes& b) {
  SegmentFile seg;
  std::string why;
  ReadSegmentRiff(b.data(), b.size(), seg, &why);
  MusicStyle style;
  ReadStyleRiff(b.data(), b.size(), style, &why);
  DlsCollection dls;
  ParseDls(b.data(), b.size(), dls, &why);
}

std::vector<Bytes> Fixtures() {
  test::SegmentFixture seg;
  seg.tempo = 100;
  seg.beatsPerMeasure = 3;
  seg.commandTracks = {{{0, 0, 10}, {768, 0, 20}}};
  seg.styleFile = "style.sty";
  return {test::BuildSegmentFile(seg), test::BuildStyleFile(test::GrooveStyle(2, 2, 3)),
          test::BuildDlsFile(test::SineCollection(1, 1, 64))};
}

TEST(DamagedMusicFiles, TruncationsAndByteChangesAreReadSafely) {
  std::mt19937 rng(12345);
  for (const Bytes& good : Fixtures()) {
    for (size_t n = 0; n < good.size(); ++n) ReadAll(Bytes(good.begin(), good.begin() + long(n)));
    for (int round = 0; round < 1500; ++round) {
      Bytes b = good;
      int changes = 1 + int(rng() % 4);
      for (int c = 0; c < changes; ++c) {
        size_t at = rng() % b.size();
        // Favour size fields: large values and 0xFF runs.
        b[at] = rng() % 2 ? uint8_t(rng()) : 0xFF;
      }
      ReadAll(b);
    }
  }
}

TEST(DamagedMusicFiles, LevelLoadSkipsADamagedStyleAndDls) {
  test::MemoryMusicFiles files;
  test::LevelFixtureSize z;
  z.dlsFiles = 2;
  z.styles = 2;
  test::WriteLevelFixture(files, "music/l", z);
  LevelMusicData reference;
  ASSERT_TRUE(LoadLevelMusic(files.Access(), "music/l", nullptr, reference));
  Bytes dls = test::BuildDlsFile(test::SineCollection(4, 1, 4410));
  dls.resize(dls.size() / 2);
  files.Add("music/l/bank1.dls", dls);
  Bytes sty = test::BuildStyleFile(test::GrooveStyle(4, 3, 8));
  sty.resize(sty.size() - 30);
  files.Add("music/l/style1.sty", sty);
  LevelMusicData out;
  ASSERT_TRUE(LoadLevelMusic(files.Access(), "music/l", nullptr, out));
  EXPECT_LT(out.soundFont.size(), reference.soundFont.size());
  EXPECT_LT(out.style.patterns.size(), reference.style.patterns.size());
}

}  // namespace
}  // namespace drev::audio
