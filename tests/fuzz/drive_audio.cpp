// Drivers of the sound and music files: WAV sounds (PCM, IMA ADPCM) and a level's music
// files (segments, styles, DLS collections and the control text).
#include "audio/dls_collection.h"
#include "audio/midi_file_render.h"
#include "audio/music_control_file.h"
#include "audio/music_directory.h"
#include "audio/segment_reader.h"
#include "audio/soundfont_writer.h"
#include "audio/style_reader.h"
#include "audio/wav_decoder.h"
#include "fuzz/fuzz_readers.h"
#include "support/audio/adpcm_encoder.h"
#include "support/audio/dls_writer.h"
#include "support/audio/music_level_fixture.h"
#include "support/audio/segment_writer.h"
#include "support/audio/style_writer.h"
#include "support/audio/wav_writer.h"

namespace drev::fuzz {

using namespace drev::audio;

// Feeds bytes to the WAV decoder and to the readers of a level's music files. A decoded sound must
// have one or two channels, 8 or 16 bits and whole frames only. Music input carries no kind, so
// DriveMusic offers it to each reader in turn and counts it as read when one of them accepts it.
Outcome DriveWav(const uint8_t* data, size_t size) {
  WavData d;
  if (!DecodeWavFile(data, size, d)) return Outcome::kRefused;
  Check(d.channels == 1 || d.channels == 2, "a sound of neither one nor two channels");
  Check(d.bits_per_sample == 8 || d.bits_per_sample == 16, "a sound of neither 8 nor 16 bits");
  Check(d.data.size() % d.FrameBytes() == 0, "a sound cut inside a frame");
  return Outcome::kRead;
}

std::vector<Seed> WavSeeds() {
  using test::WavWriter;
  std::vector<uint8_t> huge_chunk =
      WavWriter().PcmFmt(1, 8000, 8).Chunk("junk", {0, 0}).Data(std::vector<uint8_t>(8, 9)).Bytes();
  // The 12-byte RIFF header, the 8-byte chunk header, 16 format bytes and the 4-byte "junk" tag
  // put that chunk's size at offset 40. It becomes 0xFFFFFFF8; adding the 8 header bytes gives
  // 2^32, so a walk in 32-bit arithmetic would land on the same chunk again.
  for (size_t i = 0; i < 4; ++i) huge_chunk[12 + 8 + 16 + 4 + i] = i ? 0xFF : 0xF8;  // a size near 4 GiB
  // The ADPCM sound has 200 samples, or 100 stereo frames, and a 72-byte stereo block holds 65, so
  // it ends inside its second block. The cut PCM sound declares 400 bytes but holds 10: two 4-byte
  // frames and 2 bytes that must not be kept.
  return {{"pcm16-stereo.wav", AsString(test::PcmWav(2, 22050, 16, test::Pcm16Bytes({1, -1, 300, -300, 7, 8})))},
          {"ima-adpcm-stereo.wav",
           AsString(WavWriter()
                        .ImaFmt(2, 8000, 72, 0)
                        .Fact(100)
                        .Data(test::EncodeImaAdpcm(std::vector<int16_t>(200, 500), 2, 72))
                        .Bytes())},
          {"data-cut-short.wav", AsString(WavWriter().PcmFmt(2, 44100, 16).Data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 400).Bytes())},
          {"chunk-size-wraps-walk.wav", AsString(huge_chunk), true}};
}

// The input as each music file kind; read when one of them takes it.
Outcome DriveMusic(const uint8_t* data, size_t size) {
  // There is no early return, so bytes taken by one reader are still shown to the others.
  bool read = false;
  std::string why;
  SegmentFile segment;
  read = ReadSegmentRiff(data, size, segment, &why) || read;
  MusicStyle style;
  if (ReadStyleRiff(data, size, style, &why)) {
    read = true;
    const ProgramMap map = BuildProgramMap(style.bands, DlsCollection{});
    for (uint8_t level : {1, 50, 100}) RenderGroovePattern(style, level, 120, map, 192);
  }
  DlsCollection dls;
  if (ParseDls(data, size, dls, &why)) {
    read = true;
    SoundFontWriter(dls);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The result is dropped: a control text counts as read only through its intensity or transition
  // lines.
  FindControlValue(text, "INITIALINTENSITY", 1);
  if (!ParseIntensityLines(text).empty()) read = true;
  if (!ParseTransitionLines(text).empty()) read = true;
  return read ? Outcome::kRead : Outcome::kRefused;
}

std::vector<Seed> MusicSeeds() {
  test::SegmentFixture seg;
  seg.tempo = 100;
  seg.beatsPerMeasure = 3;
  seg.commandTracks = {{{0, 0, 10}, {768, 0, 20}}};
  seg.styleFile = "style.sty";
  test::DlsFixture cues;
  cues.waves = {test::Wave16({0, 100, -100, 0})};
  // This declares 1,073,741,824 cues beside a single wave. At 4 bytes a cue the table would take
  // 2^32 bytes, which is 0 in 32-bit arithmetic.
  cues.declaredCueCount = 0x40000000;
  return {{"segment.sgt", AsString(test::BuildSegmentFile(seg))},
          {"style.sty", AsString(test::BuildStyleFile(test::GrooveStyle(2, 2, 3)))},
          {"collection.dls", AsString(test::BuildDlsFile(test::SineCollection(1, 1, 64)))},
          {"control.txt", "INITIALINTENSITY 2\nINTENSITY 1 0 2 calm, calm2\nINTENSITY 2 1 3 fight\n"
                          "TRANSITION 1 2 BEAT NONE t\n"},
          {"cue-count-past-file.dls", AsString(test::BuildDlsFile(cues)), true}};
}

}  // namespace drev::fuzz
