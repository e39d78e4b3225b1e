#pragma once
// A strict SoundFont 2 chunk reader for the tests: checks every size and record
// length and returns all records, so written images can be compared field by field.
#include <cstdint>
#include <string>
#include <vector>

#include "support/audio/music_riff_writer.h"

namespace drev::test {

struct Sf2Preset {
  std::string name;
  uint16_t preset = 0, bank = 0, bagIndex = 0;
  uint32_t library = 0, genre = 0, morphology = 0;
};
struct Sf2Bag {
  uint16_t genIndex = 0, modIndex = 0;
};
struct Sf2Gen {
  uint16_t oper = 0;
  uint16_t amount = 0;
  int16_t signedAmount() const { return int16_t(amount); }
};
struct Sf2Inst {
  std::string name;
  uint16_t bagIndex = 0;
};
struct Sf2Sample {
  std::string name;
  uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, rate = 0;
  uint8_t pitch = 0;
  int8_t correction = 0;
  uint16_t link = 0, type = 0;
};

struct Sf2File {
  bool ok = false;
  std::string error;
  uint16_t versionMajor = 0, versionMinor = 0;
  std::string engine, name;
  uint32_t smplBytes = 0;
  std::vector<int16_t> samples;
  std::vector<std::string> pdtaOrder;
  std::vector<Sf2Preset> presets;   // with the terminal "EOP"
  std::vector<Sf2Bag> presetBags;
  uint32_t presetModBytes = 0;
  std::vector<Sf2Gen> presetGens;
  std::vector<Sf2Inst> instruments;  // with "EOI"
  std::vector<Sf2Bag> instrumentBags;
  uint32_t instrumentModBytes = 0;
  std::vector<Sf2Gen> instrumentGens;
  std::vector<Sf2Sample> sampleHeaders;  // with "EOS"

  // The generators of instrument zone z (bag z to bag z + 1).
  std::vector<Sf2Gen> ZoneGens(size_t zone) const;
};

Sf2File ReadSf2(const Bytes& bytes);

}  // namespace drev::test
