/*
 * Parses a SoundFont image into an Sf2File and stops at the first thing that breaks its size
 * rules. Run walks the top-level LIST chunks and the chunks inside them, and hands the fixed-size
 * tables to Records, which appends one entry per record. Both report through Fail, whose false
 * result travels up to ReadSf2 and becomes ok. Records read before a failure stay in the result,
 * so ok has to be checked first.
 */
#include "support/audio/sf2_reader.h"

#include "engine/assets/byte_reader.h"

namespace drev::test {
namespace {

using assets::ByteReader;

std::string Tag(ByteReader& r) { return r.fixedString(4); }

struct Parser {
  Sf2File& f;
  bool Fail(const std::string& why) {
    // The first reason is kept, so a later failure cannot hide the original one.
    if (f.error.empty()) f.error = why;
    return false;
  }

  bool Records(const std::string& id, ByteReader c, size_t record) {
    // Whole records are guaranteed before the loop, so n is exact and no partial record is
    // decoded.
    if (c.size() % record) return Fail(id + " size not a multiple of " + std::to_string(record));
    size_t n = c.size() / record;
    for (size_t i = 0; i < n; ++i) {
      if (id == "phdr") {
        Sf2Preset p;
        p.name = c.fixedString(20);
        p.preset = c.u16();
        p.bank = c.u16();
        p.bagIndex = c.u16();
        p.library = c.u32();
        p.genre = c.u32();
        p.morphology = c.u32();
        f.presets.push_back(p);
      } else if (id == "pbag" || id == "ibag") {
        Sf2Bag b;
        b.genIndex = c.u16();
        b.modIndex = c.u16();
        (id == "pbag" ? f.presetBags : f.instrumentBags).push_back(b);
      } else if (id == "pgen" || id == "igen") {
        Sf2Gen g;
        g.oper = c.u16();
        g.amount = c.u16();
        (id == "pgen" ? f.presetGens : f.instrumentGens).push_back(g);
      } else if (id == "inst") {
        Sf2Inst in;
        in.name = c.fixedString(20);
        in.bagIndex = c.u16();
        f.instruments.push_back(in);
      } else if (id == "shdr") {
        Sf2Sample s;
        s.name = c.fixedString(20);
        s.start = c.u32();
        s.end = c.u32();
        s.loopStart = c.u32();
        s.loopEnd = c.u32();
        s.rate = c.u32();
        s.pitch = c.u8();
        s.correction = c.i8();
        s.link = c.u16();
        s.type = c.u16();
        f.sampleHeaders.push_back(s);
      }
    }
    return c.ok() || Fail(id + " overrun");
  }

  bool Run(const Bytes& bytes) {
    ByteReader r(bytes.data(), bytes.size());
    if (Tag(r) != "RIFF") return Fail("not RIFF");
    uint32_t riff = r.u32();
    // The size field leaves out the "RIFF" tag and itself, 8 bytes in all.
    if (riff != bytes.size() - 8) return Fail("RIFF size " + std::to_string(riff) + " != file size - 8");
    if (Tag(r) != "sfbk") return Fail("not sfbk");
    while (r.remaining() >= 8) {
      std::string id = Tag(r);
      uint32_t size = r.u32();
      // Four bytes is the least a list can hold, since its type tag counts towards its size. Odd
      // sizes are refused, so no pad byte has to be skipped.
      if (id != "LIST" || size < 4 || size > r.remaining() || size % 2) return Fail("bad top chunk " + id);
      ByteReader list = r.sub(size);
      std::string type = Tag(list);
      while (list.remaining() >= 8) {
        std::string cid = Tag(list);
        uint32_t csize = list.u32();
        if (csize > list.remaining() || csize % 2) return Fail("bad chunk " + cid);
        ByteReader c = list.sub(csize);
        if (type == "INFO") {
          if (cid == "ifil") {
            f.versionMajor = c.u16();
            f.versionMinor = c.u16();
          } else if (cid == "isng") {
            f.engine = c.fixedString(csize);
          } else if (cid == "INAM") {
            f.name = c.fixedString(csize);
          }
        } else if (type == "sdta" && cid == "smpl") {
          // The size is known to be even here, so halving it loses no byte.
          f.smplBytes = csize;
          f.samples.resize(csize / 2);
          for (auto& s : f.samples) s = c.i16();
        } else if (type == "pdta") {
          // Noted before decoding, so the order shows every chunk reached, including one that then
          // fails.
          f.pdtaOrder.push_back(cid);
          // Each size must equal what Records reads for that id: "phdr" is 20 + 3 x 2 + 3 x 4 =
          // 38, and "shdr" is 20 + 5 x 4 + 2 x 1 + 2 x 2 = 46. A changed field needs a changed
          // size.
          static const std::pair<const char*, size_t> kSizes[] = {{"phdr", 38}, {"pbag", 4}, {"pgen", 4},
                                                                 {"inst", 22}, {"ibag", 4}, {"igen", 4},
                                                                 {"shdr", 46}};
          bool known = false;
          for (auto& [name, record] : kSizes)
            if (cid == name) {
              known = true;
              if (!Records(cid, c, record)) return false;
            }
          if (!known) {
            // Modulator records of 10 bytes are not decoded; just their total byte count is kept.
            if (csize % 10) return Fail(cid + " size");
            (cid == "pmod" ? f.presetModBytes : f.instrumentModBytes) = csize;
          }
        }
      }
      // The loop ends when fewer than 8 bytes, a chunk header, are left, so 1 to 7 stray bytes are
      // caught here.
      if (list.remaining() != 0) return Fail("trailing bytes in " + type);
    }
    if (r.remaining() != 0) return Fail("trailing bytes");
    return true;
  }
};

}  // namespace

std::vector<Sf2Gen> Sf2File::ZoneGens(size_t zone) const {
  // The last bag only marks where the previous zone ends: with 3 bags, zones 0 and 1 exist and
  // zone 2 gives an empty result. The bag indexes are used as offsets, so they must ascend and lie
  // within instrumentGens.
  if (zone + 1 >= instrumentBags.size()) return {};
  return std::vector<Sf2Gen>(instrumentGens.begin() + instrumentBags[zone].genIndex,
                             instrumentGens.begin() + instrumentBags[zone + 1].genIndex);
}

Sf2File ReadSf2(const Bytes& bytes) {
  Sf2File f;
  f.ok = Parser{f}.Run(bytes);
  return f;
}

}  // namespace drev::test
