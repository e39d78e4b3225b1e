#pragma once
// Converts a DLS collection into the byte image of a SoundFont 2.01 file: one
// preset and one instrument per DLS instrument, one instrument zone per region,
// one sample per wave. Melodic presets number from 0 in bank 0, drum presets from
// 0 in bank 128, each in instrument order.
#include <cstdint>
#include <vector>

#include "audio/dls_collection.h"

namespace drev::audio {

std::vector<uint8_t> SoundFontWriter(const DlsCollection& collection);

// SoundFont generator numbers used by the writer.
enum SoundFontGenerator : uint16_t {
  kGenPan = 17,
  kGenDelayVolEnv = 33,
  kGenAttackVolEnv = 34,
  kGenHoldVolEnv = 35,
  kGenDecayVolEnv = 36,
  kGenSustainVolEnv = 37,
  kGenReleaseVolEnv = 38,
  kGenInstrument = 41,
  kGenKeyRange = 43,
  kGenVelRange = 44,
  kGenInitialAttenuation = 48,
  kGenFineTune = 52,
  kGenSampleId = 53,
  kGenSampleModes = 54,
  kGenOverridingRootKey = 58,
};

}  // namespace drev::audio
