/*
 * Builds a SoundFont image in memory in two stages. The first lays the waves end to end in sample
 * positions and turns each region into a zone, a list of generators, counting zones and generators
 * as it goes. The second writes the RIFF chunks from those counts through ByteOut, patching each
 * chunk's size when it is closed. Records refer to each other by index, so each table ends with a
 * terminal record that closes the range of the last real one. Zones that would overflow the 16-bit
 * indexes are left out and logged.
 */
#include "audio/soundfont_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/base/log.h"

namespace drev::audio {
namespace {

constexpr size_t kGuardSamples = 46;  // zero samples after every wave
// The largest count of presets, zones or generators whose terminal record index
// still fits the file's 16-bit index fields.
constexpr size_t kMaxRecordIndex = 0xFFFF;

// Positions count samples from the start of the smpl data, not bytes. The loop positions start out
// equal, an empty loop, until a looping region sets them.
struct SampleHeader {
  uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
  uint32_t rate = 22050;
  uint8_t rootPitch = 60;
  int8_t pitchCorrection = 0;
};

struct Generator {
  uint16_t oper;
  uint16_t amount;
};

// Little-endian appends into a preallocated byte vector, with chunk size patching.
class ByteOut {
 public:
  explicit ByteOut(size_t reserve) { bytes_.reserve(reserve); }
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void Tag(const char* t) { bytes_.insert(bytes_.end(), t, t + 4); }
  // Text cut to size - 1 characters and zero-padded to size.
  void Text(const std::string& s, size_t size) {
    size_t n = std::min(s.size(), size - 1);
    bytes_.insert(bytes_.end(), s.begin(), s.begin() + long(n));
    bytes_.insert(bytes_.end(), size - n, 0);
  }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Samples(const std::vector<int16_t>& s) {
    if (s.empty()) return;  // a wave without samples (memcpy must not see its null data)
    size_t at = bytes_.size();
    bytes_.resize(at + s.size() * 2);
    std::memcpy(bytes_.data() + at, s.data(), s.size() * 2);  // little-endian host
  }
  size_t Begin(const char* tag) {
    Tag(tag);
    size_t at = bytes_.size();
    U32(0);
    return at;
  }
  size_t BeginList(const char* tag, const char* type) {
    size_t at = Begin(tag);
    Tag(type);
    return at;
  }
  void End(size_t at) {
    // The size leaves out the tag and the size field itself: ifil with its two 16-bit numbers gets
    // 4. No pad byte is added for odd lengths, so chunk contents must stay even, as all records
    // here are.
    uint32_t n = uint32_t(bytes_.size() - at - 4);
    for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = uint8_t(n >> (8 * i));
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Keeps the two's complement bits of a signed amount: -3200 becomes 0xF380.
uint16_t Low16(int64_t v) { return uint16_t(uint64_t(v) & 0xFFFF); }

void AppendArticulation(const std::vector<DlsConnection>& blocks, std::vector<Generator>& gens) {
  for (const DlsConnection& k : blocks) {
    // Only connections without a source or control are fixed values that a generator can hold;
    // modulated ones are skipped.
    if (k.source != 0 || k.control != 0) continue;
    int32_t v = k.scale / 65536;  // truncates toward zero
    switch (k.destination) {
      case 1: gens.push_back({kGenInitialAttenuation, Low16(v)}); break;
      case 4: gens.push_back({kGenPan, Low16(v)}); break;
      case 0x206: gens.push_back({kGenAttackVolEnv, Low16(v)}); break;
      case 0x207: gens.push_back({kGenDecayVolEnv, Low16(v)}); break;
      case 0x209: gens.push_back({kGenReleaseVolEnv, Low16(v)}); break;
      case 0x20A: {
        // v is in tenths of a percent and becomes centibels below full level: 500 is 50 percent
        // and gives 60, 1000 gives 0. Zero or less has no usable logarithm and takes the 1440
        // limit.
        double percent = v / 10.0;
        int amount = 1440;
        if (percent > 0) amount = int(std::clamp(-200.0 * std::log10(percent / 100.0), 0.0, 1440.0));
        gens.push_back({kGenSustainVolEnv, Low16(amount)});
        break;
      }
      case 0x20B: gens.push_back({kGenDelayVolEnv, Low16(v)}); break;
      case 0x20C: gens.push_back({kGenHoldVolEnv, Low16(v)}); break;
      default: break;
    }
  }
}

}  // namespace

std::vector<uint8_t> SoundFontWriter(const DlsCollection& dls) {
  // Samples and their headers.
  std::vector<SampleHeader> headers(dls.waves.size());
  uint64_t points = 0;
  // Two waves of 100 and 50 samples start at 0 and 146 and end at 100 and 196, with points at 242
  // after the last guard.
  for (size_t i = 0; i < dls.waves.size(); ++i) {
    const DlsWave& w = dls.waves[i];
    headers[i].start = uint32_t(points);
    points += w.samples.size();
    headers[i].end = uint32_t(points);
    headers[i].loopStart = headers[i].loopEnd = headers[i].start;
    headers[i].rate = w.sampleRate ? w.sampleRate : 22050;
    points += kGuardSamples;
  }

  // Zones, one per region, and the preset records.
  const size_t presets = std::min(dls.instruments.size(), kMaxRecordIndex);
  std::vector<std::vector<Generator>> zones;
  size_t total_gens = 0, dropped_zones = 0;
  std::vector<uint16_t> preset_number(presets);
  std::vector<uint32_t> zones_before(presets);
  uint16_t melodic = 0, drums = 0;
  for (size_t p = 0; p < presets; ++p) {
    const DlsInstrument& inst = dls.instruments[p];
    preset_number[p] = inst.drum ? drums++ : melodic++;
    // An instrument without regions gets the same first zone as the next one, which reads as an
    // empty range.
    zones_before[p] = uint32_t(zones.size());
    for (const DlsRegion& r : inst.regions) {
      std::vector<Generator> g;
      g.reserve(8 + inst.articulation.size() + r.articulation.size());
      // The key range has to come first in a zone and the velocity range next. The low key sits in
      // the low byte: keys 36 to 60 give 0x3C24.
      g.push_back({kGenKeyRange, uint16_t((r.keyHigh << 8) | (r.keyLow & 0xFF))});
      if (!(r.velocityLow == 0 && r.velocityHigh == 127))
        g.push_back({kGenVelRange, uint16_t((r.velocityHigh << 8) | (r.velocityLow & 0xFF))});
      g.push_back({kGenOverridingRootKey, r.unityNote});
      if (r.fineTune != 0) g.push_back({kGenFineTune, Low16(r.fineTune)});
      if (r.attenuation != 0) {
        int64_t centibels = -10 * int64_t(r.attenuation / 65536);
        g.push_back({kGenInitialAttenuation, Low16(std::clamp<int64_t>(centibels, -32768, 32767))});
      }
      g.push_back({kGenSampleModes, uint16_t(r.loops.empty() ? 0 : 1)});
      AppendArticulation(inst.articulation, g);
      // Appended after the instrument's articulation, so where both set a generator the region's
      // value comes last.
      AppendArticulation(r.articulation, g);
      if (std::none_of(g.begin(), g.end(), [](const Generator& x) { return x.oper == kGenReleaseVolEnv; }))
        g.push_back({kGenReleaseVolEnv, Low16(-3200)});
      uint32_t last = uint32_t(headers.size()) - 1;  // wraps when there are no samples
      // The sample id must be the last generator of a zone. An index past the last wave falls back
      // to that wave.
      g.push_back({kGenSampleId, Low16(std::min(r.waveIndex, last))});
      // Bag and generator indexes are 16-bit, terminal records included: a zone
      // past them would wrap the indexes and the synthesiser would refuse the file.
      if (zones.size() + 1 > kMaxRecordIndex || total_gens + g.size() > kMaxRecordIndex) {
        ++dropped_zones;
        continue;
      }
      if (r.waveIndex < headers.size()) {
        SampleHeader& h = headers[r.waveIndex];
        h.rootPitch = uint8_t(r.unityNote & 0xFF);
        h.pitchCorrection = int8_t(r.fineTune & 0xFF);
        // Loop points live in the sample header and count from the start of the smpl data: a wave
        // at 146 with a loop at 10 of length 20 gets 156 and 176.
        if (!r.loops.empty()) {
          h.loopStart = h.start + r.loops[0].start;
          h.loopEnd = h.start + r.loops[0].start + r.loops[0].length;
        }
      }
      total_gens += g.size();
      zones.push_back(std::move(g));
    }
  }
  if (presets < dls.instruments.size() || dropped_zones)
    LogMessage(1, "MusicSystem: sound font too large for its 16-bit indexes: %zu of %zu instruments kept, %zu of their regions left out",
               presets, dls.instruments.size(), dropped_zones);

  const size_t P = presets, Z = zones.size(), G = total_gens, S = headers.size();
  size_t estimate = 256 + size_t(points) * 2 + 38 * (P + 1) + 4 * (P + 1) + 10 + 4 * (P + 1) + 22 * (P + 1) +
                    4 * (Z + 1) + 10 + 4 * (G + 1) + 46 * (S + 1);
  ByteOut out(estimate);

  size_t riff = out.BeginList("RIFF", "sfbk");
  size_t info = out.BeginList("LIST", "INFO");
  size_t c = out.Begin("ifil");
  out.U16(2);
  out.U16(1);
  out.End(c);
  c = out.Begin("isng");
  out.Text("EMU8000", 8);
  out.End(c);
  c = out.Begin("INAM");
  out.Text("DREV DLS Conversion", 20);
  out.End(c);
  out.End(info);

  size_t sdta = out.BeginList("LIST", "sdta");
  c = out.Begin("smpl");
  for (const DlsWave& w : dls.waves) {
    out.Samples(w.samples);
    out.Zeros(kGuardSamples * 2);
  }
  out.End(c);
  out.End(sdta);

  auto name_of = [](const char* prefix, size_t i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%zu", prefix, i);
    return std::string(buf);
  };

  size_t pdta = out.BeginList("LIST", "pdta");
  c = out.Begin("phdr");
  for (size_t p = 0; p < P; ++p) {
    out.Text(name_of("Inst", p), 20);
    out.U16(preset_number[p]);
    out.U16(dls.instruments[p].drum ? 128 : 0);
    // Each preset has exactly one zone, so its zone index equals its own number.
    out.U16(uint16_t(p));
    out.Zeros(12);
  }
  out.Text("EOP", 20);
  out.U16(0);
  out.U16(0);
  out.U16(uint16_t(P));
  out.Zeros(12);
  out.End(c);

  c = out.Begin("pbag");
  // Runs to P inclusive for the terminal record; with one generator per zone, the generator index
  // is p as well.
  for (size_t p = 0; p <= P; ++p) {
    out.U16(uint16_t(p));
    out.U16(0);
  }
  out.End(c);
  c = out.Begin("pmod");
  out.Zeros(10);
  out.End(c);
  c = out.Begin("pgen");
  for (size_t p = 0; p < P; ++p) {
    out.U16(kGenInstrument);
    out.U16(uint16_t(p));
  }
  out.U32(0);
  out.End(c);

  c = out.Begin("inst");
  for (size_t p = 0; p < P; ++p) {
    out.Text(name_of("Inst", p), 20);
    out.U16(uint16_t(zones_before[p]));
  }
  out.Text("EOI", 20);
  out.U16(uint16_t(Z));
  out.End(c);

  c = out.Begin("ibag");
  size_t gens_before = 0;
  // Zones of 6 and 7 generators start at 0 and 6, and the terminal record holds 13.
  for (const auto& z : zones) {
    out.U16(uint16_t(gens_before));
    out.U16(0);
    gens_before += z.size();
  }
  out.U16(uint16_t(G));
  out.U16(0);
  out.End(c);
  c = out.Begin("imod");
  out.Zeros(10);
  out.End(c);
  c = out.Begin("igen");
  for (const auto& z : zones)
    for (const Generator& g : z) {
      out.U16(g.oper);
      out.U16(g.amount);
    }
  out.U32(0);
  out.End(c);

  c = out.Begin("shdr");
  for (size_t s = 0; s < S; ++s) {
    const SampleHeader& h = headers[s];
    out.Text(name_of("Sample", s), 20);
    out.U32(h.start);
    out.U32(h.end);
    out.U32(h.loopStart);
    out.U32(h.loopEnd);
    out.U32(h.rate);
    out.U8(h.rootPitch);
    out.U8(uint8_t(h.pitchCorrection));
    // No linked sample follows, and type 1 marks a mono sample.
    out.U16(0);
    out.U16(1);
  }
  out.Text("EOS", 20);
  out.Zeros(26);
  out.End(c);
  out.End(pdta);
  out.End(riff);
  // bytes() returns a reference to a member, so without the move the whole image would be copied.
  return std::move(out.bytes());
}

}  // namespace drev::audio
