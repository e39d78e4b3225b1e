/*
 * Serialises DLS collections from the inside out: leaf chunks first, then the lists around them,
 * then one RIFF form, since a chunk's size must be known before its header is written. The fixture
 * overload of BuildDlsFile does the writing, and the DlsCollection overload converts to a fixture
 * and calls it. Fixture flags and overrides can omit chunks or put chosen offsets and counts in
 * the pool table.
 */
#include "support/audio/dls_writer.h"

namespace drev::test {
namespace {

// The leading 8 is the size of this header, two 32-bit fields; each connection then takes 12
// bytes.
Bytes Connections(const char* id, const std::vector<audio::DlsConnection>& blocks) {
  ByteBuilder b;
  b.u32(8).u32(uint32_t(blocks.size()));
  for (const audio::DlsConnection& k : blocks)
    b.u16(k.source).u16(k.control).u16(k.destination).u16(k.transform).i32(k.scale);
  return Chunk(id, b);
}

Bytes Region(const DlsFixtureRegion& f, bool art2) {
  const audio::DlsRegion& r = f.region;
  std::vector<Bytes> kids;
  if (f.writeRgnh)
    kids.push_back(Chunk("rgnh", ByteBuilder().u16(r.keyLow).u16(r.keyHigh).u16(r.velocityLow).u16(r.velocityHigh)
                                     .u16(0).u16(0)));
  if (f.writeWsmp) {
    ByteBuilder w;
    // 20 is the byte size of the fixed fields up to and including the loop count, and 16 that of
    // one loop record.
    w.u32(20).u16(r.unityNote).i16(r.fineTune).i32(r.attenuation).u32(0).u32(uint32_t(r.loops.size()));
    for (const audio::DlsLoop& l : r.loops) w.u32(16).u32(l.loopType).u32(l.start).u32(l.length);
    kids.push_back(Chunk("wsmp", w));
  }
  // The link holds an index into the pool table, not a byte offset, so it must follow the order of
  // the waves.
  if (f.writeWlnk) kids.push_back(Chunk("wlnk", ByteBuilder().u16(0).u16(0).u32(1).u32(r.waveIndex)));
  if (!r.articulation.empty())
    kids.push_back(List(art2 ? "lar2" : "lart", {Connections(art2 ? "art2" : "art1", r.articulation)}));
  return List(art2 ? "rgn2" : "rgn ", kids);
}

}  // namespace

DlsFixtureWave Wave16(const std::vector<int16_t>& samples, uint32_t rate) {
  DlsFixtureWave w;
  w.rate = rate;
  ByteBuilder b;
  for (int16_t s : samples) b.i16(s);
  w.data = b;
  return w;
}

Bytes BuildDlsFile(const DlsFixture& f) {
  std::vector<Bytes> items;
  std::vector<uint32_t> offsets;
  uint32_t at = 0;
  for (const DlsFixtureWave& w : f.waves) {
    std::vector<Bytes> kids;
    if (w.writeFmt) {
      uint16_t block = uint16_t(w.channels * (w.bits / 8));
      kids.push_back(Chunk("fmt ", ByteBuilder().u16(1).u16(w.channels).u32(w.rate).u32(w.rate * block)
                                       .u16(block).u16(w.bits)));
    }
    kids.push_back(Chunk("data", w.data));
    items.push_back(List(w.waveList ? "wave" : "xxxx", kids));
    // Offsets count from the first pool item and include list and chunk headers. A mono 16-bit
    // wave of 10 samples takes 12 + 24 + 28 = 64 bytes, so the next one starts at 64.
    offsets.push_back(at);
    at += uint32_t(items.back().size());
  }
  // Replaced cues are written as given, and the declared count may differ from the number of
  // offsets that follow.
  std::vector<uint32_t> cues = f.cues ? *f.cues : offsets;
  ByteBuilder ptbl;
  ptbl.u32(8).u32(f.declaredCueCount ? *f.declaredCueCount : uint32_t(cues.size()));
  for (uint32_t c : cues) ptbl.u32(c);

  std::vector<Bytes> instruments;
  for (const DlsFixtureInstrument& inst : f.instruments) {
    std::vector<Bytes> kids;
    kids.push_back(Chunk("insh", ByteBuilder().u32(uint32_t(inst.regions.size())).u32(inst.ulBank).u32(inst.ulInstrument)));
    std::vector<Bytes> regions;
    for (const DlsFixtureRegion& r : inst.regions) regions.push_back(Region(r, inst.art2));
    kids.push_back(List("lrgn", regions));
    if (!inst.articulation.empty())
      kids.push_back(List(inst.art2 ? "lar2" : "lart", {Connections(inst.art2 ? "art2" : "art1", inst.articulation)}));
    kids.push_back(List("INFO", {Chunk("INAM", ByteBuilder().text("Instrument").u8(0))}));
    instruments.push_back(List("ins ", kids));
  }
  return Riff("DLS ", {Chunk("colh", ByteBuilder().u32(uint32_t(f.instruments.size()))),
                       List("lins", instruments), Chunk("ptbl", ptbl), List("wvpl", items),
                       List("INFO", {Chunk("INAM", ByteBuilder().text("Test").u8(0))})});
}

Bytes BuildDlsFile(const audio::DlsCollection& c) {
  DlsFixture f;
  // A zero sample rate becomes 22050. Wave16 fixes the format at mono 16-bit, so the wave's own
  // channel and bit counts are not consulted.
  for (const audio::DlsWave& w : c.waves) f.waves.push_back(Wave16(w.samples, w.sampleRate ? w.sampleRate : 22050));
  for (const audio::DlsInstrument& inst : c.instruments) {
    // The bank halves swap places below: key 130 is LSB 1 and MSB 2 and becomes 0x0201, or
    // 0x80000201 for a drum kit.
    DlsFixtureInstrument fi;
    // bank key = LSB * 128 + MSB
    fi.ulBank = ((inst.bankKey & 0x7F) << 8) | ((inst.bankKey >> 7) & 0x7F) | (inst.drum ? 0x80000000u : 0);
    fi.ulInstrument = inst.program;
    fi.articulation = inst.articulation;
    for (const audio::DlsRegion& r : inst.regions) fi.regions.push_back({r});
    f.instruments.push_back(fi);
  }
  return BuildDlsFile(f);
}

}  // namespace drev::test
