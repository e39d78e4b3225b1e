#pragma once
// DLS (Downloadable Sounds, level 1 and 2) instrument collections as the music
// loader uses them: wave pool, instruments with regions and articulation. The
// collections of a level are merged and converted to one SoundFont.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drev::audio {

struct DlsConnection {
  uint16_t source = 0;
  uint16_t control = 0;
  uint16_t destination = 0;
  uint16_t transform = 0;
  int32_t scale = 0;
};

struct DlsLoop {
  uint32_t loopType = 0;
  uint32_t start = 0;   // sample frames
  uint32_t length = 0;  // sample frames
};

struct DlsRegion {
  uint16_t keyLow = 0;
  uint16_t keyHigh = 127;
  uint16_t velocityLow = 0;
  uint16_t velocityHigh = 127;
  uint16_t unityNote = 60;
  int16_t fineTune = 0;
  int32_t attenuation = 0;  // DLS 32-bit relative gain units
  uint32_t waveIndex = 0;
  std::vector<DlsLoop> loops;
  std::vector<DlsConnection> articulation;
};

struct DlsInstrument {
  uint32_t bankKey = 0;  // bank-select LSB * 128 + MSB
  uint32_t program = 0;
  bool drum = false;
  std::vector<DlsRegion> regions;
  std::vector<DlsConnection> articulation;
};

struct DlsWave {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  std::vector<int16_t> samples;  // mono: the first channel only
};

struct DlsCollection {
  std::vector<DlsWave> waves;  // pool-table order
  std::vector<DlsInstrument> instruments;
};

// Reads one DLS file; true when at least one instrument was read. A damaged file
// (a chunk or count that claims more bytes than remain) is refused: false, with
// the reason in why, or logged when why is null.
bool ParseDls(const uint8_t* bytes, size_t count, DlsCollection& out, std::string* why = nullptr);

// out receives every collection's waves and instruments in list order; region
// wave indexes are moved past the waves of the collections before their own.
void MergeDlsCollections(DlsCollection& out, const std::vector<DlsCollection>& collections);
// The same, moving the wave samples out of the given collections.
void MergeDlsCollections(DlsCollection& out, std::vector<DlsCollection>&& collections);

// The bank key of a DLS ulBank: ((ulBank & 0x7F) << 7) | ((ulBank >> 8) & 0x7F).
inline uint32_t DlsBankKey(uint32_t ulBank) { return ((ulBank & 0x7F) << 7) | ((ulBank >> 8) & 0x7F); }

}  // namespace drev::audio
