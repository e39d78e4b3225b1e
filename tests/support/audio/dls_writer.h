#pragma once
// Writes DLS instrument collections for the tests: wave pool with its pool table,
// instruments with regions (rgnh, wsmp with loops, wlnk) and articulation.
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/dls_collection.h"
#include "support/audio/music_riff_writer.h"

namespace drev::test {

struct DlsFixtureWave {
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  Bytes data;             // raw sample bytes as stored in "data"
  bool writeFmt = true;
  bool waveList = true;   // false: the pool item is a LIST of another type
};

struct DlsFixtureRegion {
  audio::DlsRegion region;
  bool writeRgnh = true;
  bool writeWsmp = true;
  bool writeWlnk = true;
};

struct DlsFixtureInstrument {
  uint32_t ulBank = 0;
  uint32_t ulInstrument = 0;
  std::vector<DlsFixtureRegion> regions;
  std::vector<audio::DlsConnection> articulation;
  bool art2 = false;  // "lar2"/"art2" instead of "lart"/"art1"
};

struct DlsFixture {
  std::vector<DlsFixtureWave> waves;
  std::vector<DlsFixtureInstrument> instruments;
  // Pool-table offsets to write instead of the real ones.
  std::optional<std::vector<uint32_t>> cues;
  // A cue count to declare instead of the real one.
  std::optional<uint32_t> declaredCueCount;
};

Bytes BuildDlsFile(const DlsFixture& fixture);
// A 16-bit mono wave of the given samples.
DlsFixtureWave Wave16(const std::vector<int16_t>& samples, uint32_t rate = 22050);
// Every wave written 16-bit mono, every region with all its chunks.
Bytes BuildDlsFile(const audio::DlsCollection& collection);

}  // namespace drev::test
