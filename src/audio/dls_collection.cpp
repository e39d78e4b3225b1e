/*
 * Parses DLS files into waves and instruments, and joins several collections into one. Parsing
 * walks the top-level chunks twice: first to find the cue table and the wave pool, which may come
 * in either order, then to read the instruments. One damage record is shared by the nested walks,
 * whose callbacks stop as soon as it is set, and the whole result is then discarded. Regions refer
 * to waves by cue position, so each cue yields one entry, empty if need be, and merging shifts
 * those positions.
 */
#include "audio/dls_collection.h"

#include <cstring>

#include "audio/music_riff.h"
#include "engine/assets/byte_reader.h"

namespace drev::audio {
namespace {

using assets::ByteReader;

// The array reference takes only four-character literals, since the fifth char is the terminator.
bool IsList(const RiffChunk& c, const char (&type)[5]) { return c.isList && c.listType == FourCC(type); }

// The records of a table chunk start at a header-given offset; a count that claims
// more records than the chunk holds marks the file as damaged.
bool CheckTable(const RiffChunk& c, uint32_t first, uint64_t count, size_t record, RiffDamage& damage,
                size_t chunk_offset) {
  // A 32-byte chunk with 12-byte records starting at byte 8 has room for (32 - 8) / 12 = 2. A
  // start beyond the chunk leaves room for none, and testing it first keeps the subtraction from
  // wrapping.
  uint64_t room = first <= c.size ? (c.size - first) / record : 0;
  if (count <= room) return true;
  damage.damaged = true;
  damage.what = "chunk '" + FourCCText(c.id) + "' near byte " + std::to_string(chunk_offset) + " lists " +
                std::to_string(count) + " records of " + std::to_string(record) + " bytes but holds room for " +
                std::to_string(room);
  return false;
}

// Holds the file start, used to report chunk positions, and the damage record that the read
// methods add to. A caller must check damage before using what a method returned, as it may be
// only partly filled.
struct DlsReader {
  const uint8_t* file;
  RiffDamage damage;

  size_t Offset(const RiffChunk& c) const { return size_t(c.data - file); }

  void ReadConnections(const RiffChunk& c, std::vector<DlsConnection>& out) {
    if (c.size < 8) return;
    ByteReader r(c.data, c.size);
    uint32_t header = r.u32();
    uint32_t count = r.u32();
    // Checked before the reserve, so a false count cannot ask for a huge allocation.
    if (!CheckTable(c, header, count, 12, damage, Offset(c))) return;
    r.seek(header);
    out.reserve(out.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
      DlsConnection k;
      k.source = r.u16();
      k.control = r.u16();
      k.destination = r.u16();
      k.transform = r.u16();
      k.scale = r.i32();
      out.push_back(k);
    }
  }

  // Serves both regions and instruments; connections from several chunks are appended to the same
  // list.
  void ReadArticulation(const RiffChunk& list, std::vector<DlsConnection>& out) {
    RiffWalker(list.data, list.size, [&](const RiffChunk& c) {
      if (c.id == FourCC("art1") || c.id == FourCC("art2")) ReadConnections(c, out);
      return !damage.damaged;
    }, &damage);
  }

  // The caller guarantees at least 20 bytes, which covers the fixed fields up to the loop count.
  // The loops start at the offset the header gives, not right after those fields.
  void ReadWsmp(const RiffChunk& c, DlsRegion& region) {
    ByteReader r(c.data, c.size);
    uint32_t header = r.u32();
    region.unityNote = r.u16();
    region.fineTune = r.i16();
    region.attenuation = r.i32();
    r.skip(4);
    uint32_t loops = r.u32();
    if (!CheckTable(c, header, loops, 16, damage, Offset(c))) return;
    r.seek(header);
    for (uint32_t i = 0; i < loops; ++i) {
      // Skips the record's own size field; records are taken as 16 bytes each.
      r.skip(4);
      DlsLoop loop;
      loop.loopType = r.u32();
      loop.start = r.u32();
      loop.length = r.u32();
      region.loops.push_back(loop);
    }
  }

  // Subchunks may come in any order, and those that are missing or too short leave the region's
  // defaults in place.
  DlsRegion ReadRegion(const RiffChunk& list) {
    DlsRegion region;
    RiffWalker(list.data, list.size, [&](const RiffChunk& c) {
      if (c.id == FourCC("rgnh") && c.size > 11) {
        ByteReader r(c.data, c.size);
        region.keyLow = r.u16();
        region.keyHigh = r.u16();
        region.velocityLow = r.u16();
        region.velocityHigh = r.u16();
      } else if (c.id == FourCC("wsmp") && c.size > 19) {
        ReadWsmp(c, region);
      } else if (c.id == FourCC("wlnk") && c.size > 11) {
        ByteReader r(c.data, c.size);
        // The wave index is the last field, after eight bytes of flags, phase group and channel.
        r.skip(8);
        region.waveIndex = r.u32();
      } else if (IsList(c, "lart") || IsList(c, "lar2")) {
        ReadArticulation(c, region.articulation);
      }
      return !damage.damaged;
    }, &damage);
    return region;
  }

  // Collects the header, the instrument-wide articulation and the regions. The instrument's
  // connections stay apart from those of its regions; nothing is combined here.
  DlsInstrument ReadInstrument(const RiffChunk& list) {
    DlsInstrument inst;
    RiffWalker(list.data, list.size, [&](const RiffChunk& c) {
      if (c.id == FourCC("insh") && c.size > 11) {
        ByteReader r(c.data, c.size);
        r.skip(4);
        uint32_t bank = r.u32();
        inst.program = r.u32();
        inst.bankKey = DlsBankKey(bank);
        // The top bit of the bank marks a drum kit; DlsBankKey masks it out, so it is kept
        // separately.
        inst.drum = (bank & 0x80000000u) != 0;
      } else if (IsList(c, "lart") || IsList(c, "lar2")) {
        ReadArticulation(c, inst.articulation);
      } else if (IsList(c, "lrgn")) {
        RiffWalker(c.data, c.size, [&](const RiffChunk& r) {
          if (IsList(r, "rgn ") || IsList(r, "rgn2")) inst.regions.push_back(ReadRegion(r));
          return !damage.damaged;
        }, &damage);
      }
      return !damage.damaged;
    }, &damage);
    return inst;
  }

  // One pool item; an item that is not a "wave" list gives an empty wave.
  // frame_budget is what the pool can still hold: pool items never share bytes, so
  // all waves together have at most one frame per pool byte. Cues that point into
  // one another's data would otherwise copy the same bytes again and again.
  DlsWave ReadWave(const uint8_t* pool, size_t pool_size, uint32_t offset, size_t& frame_budget) {
    DlsWave wave;
    // Twelve bytes are a chunk header plus a list type. The 64-bit sum cannot wrap for a large
    // offset, and passing the test makes the subtraction below valid.
    if (uint64_t(offset) + 12 > pool_size) return wave;
    bool found = false;
    RiffChunk item;
    RiffWalker(pool + offset, pool_size - offset, [&](const RiffChunk& c) {
      item = c;
      found = true;
      // Returning false after the first chunk keeps the walk from running on into the following
      // pool items.
      return false;
    });  // a bad offset is not a damaged file: it only empties this wave
    if (!found || !IsList(item, "wave")) return wave;
    uint16_t channels = 1, bits = 16;
    uint32_t rate = 22050;
    const uint8_t* data = nullptr;
    size_t data_size = 0;
    RiffWalker(item.data, item.size, [&](const RiffChunk& c) {
      if (c.id == FourCC("fmt ") && c.size > 15) {
        ByteReader r(c.data, c.size);
        r.skip(2);
        channels = r.u16();
        rate = r.u32();
        // Jumps over the byte rate and block align to the bit depth at byte 14.
        r.seek(14);
        bits = r.u16();
      } else if (c.id == FourCC("data")) {
        data = c.data;
        data_size = c.size;
      }
      return true;
    }, &damage);
    wave.channels = channels;
    wave.sampleRate = rate;
    wave.bitsPerSample = bits;
    // The zero-channel test also protects the divisions below.
    if (!data || channels == 0) return wave;
    // Bit depths other than 8 and 16 use none of the budget and give a wave with its format but no
    // samples.
    const size_t frame_bytes = size_t(channels) * (bits == 8 ? 1 : 2);
    if ((bits == 8 || bits == 16) && data_size / frame_bytes > frame_budget) {
      damage.damaged = true;
      damage.what = "wave pool items overlap: the wave at pool byte " + std::to_string(offset) +
                    " holds more samples than the " + std::to_string(pool_size) + "-byte pool has left";
      return DlsWave{};
    }
    // With a 100-byte pool, a 16-bit mono wave of 80 data bytes takes 40 frames and leaves 60. A
    // cue listed twice is charged twice.
    if (bits == 8 || bits == 16) frame_budget -= data_size / frame_bytes;
    if (bits == 8) {
      size_t frames = data_size / channels;
      std::span<const uint8_t> bytes = ByteReader(data, data_size).view(frames * channels);
      wave.samples.resize(frames);
      // Unsigned 8-bit becomes signed 16-bit: 0 gives -32768, 128 gives 0 and 255 gives 32512.
      // Stepping by the channel count picks the first channel.
      for (size_t f = 0; f < frames; ++f) wave.samples[f] = int16_t((int(bytes[f * channels]) - 128) * 256);
    } else if (bits == 16) {
      size_t frames = data_size / (size_t(2) * channels);
      wave.samples.resize(frames);
      if (channels == 1) {
        std::span<const uint8_t> bytes = ByteReader(data, data_size).view(frames * 2);
        if (!bytes.empty())
          std::memcpy(wave.samples.data(), bytes.data(), bytes.size());  // little-endian host
      } else {
        ByteReader r(data, data_size);
        for (size_t f = 0; f < frames; ++f) {
          r.seek(f * 2 * channels);
          wave.samples[f] = r.i16();
        }
      }
    }
    return wave;
  }
};

}  // namespace

// The output is reset before anything is read. A file that is not a DLS form, or has no
// instruments, returns false without a reason; only damage is reported.
bool ParseDls(const uint8_t* bytes, size_t count, DlsCollection& out, std::string* why) {
  out = DlsCollection{};
  const uint8_t* payload = nullptr;
  size_t payload_length = 0;
  if (!OpenRiffForm(bytes, count, FourCC("DLS "), payload, payload_length)) return false;
  // Chunk positions in messages count from the start of the file, not of the payload.
  DlsReader reader{bytes, {}};
  RiffDamage& damage = reader.damage;

  std::vector<uint32_t> cues;
  const uint8_t* pool = nullptr;
  size_t pool_size = 0;
  RiffWalker(payload, payload_length, [&](const RiffChunk& c) {
    if (c.id == FourCC("ptbl") && c.size > 7) {
      ByteReader r(c.data, c.size);
      uint32_t header = r.u32();
      uint32_t cue_count = r.u32();
      if (CheckTable(c, header, cue_count, 4, damage, reader.Offset(c))) {
        r.seek(header);
        cues.resize(cue_count);
        for (uint32_t& cue : cues) cue = r.u32();
      }
    } else if (IsList(c, "wvpl")) {
      pool = c.data;
      pool_size = c.size;
    }
    return !damage.damaged;
  }, &damage);

  if (!damage.damaged && pool) {
    out.waves.reserve(cues.size());
    size_t frame_budget = pool_size;
    for (uint32_t cue : cues) {
      // Pushed even when empty, so that wave i stays the wave of cue i.
      out.waves.push_back(reader.ReadWave(pool, pool_size, cue, frame_budget));
      if (damage.damaged) break;
    }
  }

  if (!damage.damaged)
    RiffWalker(payload, payload_length, [&](const RiffChunk& c) {
      if (IsList(c, "lins"))
        RiffWalker(c.data, c.size, [&](const RiffChunk& i) {
          if (IsList(i, "ins ")) out.instruments.push_back(reader.ReadInstrument(i));
          return !damage.damaged;
        }, &damage);
      return !damage.damaged;
    }, &damage);

  if (damage.damaged) {
    ReportDamagedMusicFile("DLS", damage, why);
    out = DlsCollection{};
    return false;
  }
  return !out.instruments.empty();
}

namespace {

// Builds the result apart from out and replaces out last. The callback decides whether waves are
// copied or moved; instruments are copied either way, because their wave indexes must change.
template <typename List, typename CopyWaves>
void MergeInto(DlsCollection& out, List& collections, CopyWaves&& take_waves) {
  DlsCollection merged;
  size_t waves = 0, instruments = 0;
  for (const DlsCollection& c : collections) {
    waves += c.waves.size();
    instruments += c.instruments.size();
  }
  merged.waves.reserve(waves);
  merged.instruments.reserve(instruments);
  for (auto& c : collections) {
    // Taken before this collection's waves are added: after a collection of 3 waves, region index
    // 1 becomes 4.
    uint32_t base = uint32_t(merged.waves.size());
    take_waves(merged.waves, c);
    for (const DlsInstrument& inst : c.instruments) {
      merged.instruments.push_back(inst);
      // An index that would overflow is pinned to the maximum, since wrapping would make it name
      // some other wave.
      for (DlsRegion& r : merged.instruments.back().regions)
        r.waveIndex = r.waveIndex > UINT32_MAX - base ? UINT32_MAX : r.waveIndex + base;
    }
  }
  out = std::move(merged);
}

}  // namespace

void MergeDlsCollections(DlsCollection& out, const std::vector<DlsCollection>& collections) {
  MergeInto(out, collections, [](std::vector<DlsWave>& to, const DlsCollection& c) {
    to.insert(to.end(), c.waves.begin(), c.waves.end());
  });
}

void MergeDlsCollections(DlsCollection& out, std::vector<DlsCollection>&& collections) {
  MergeInto(out, collections, [](std::vector<DlsWave>& to, DlsCollection& c) {
    for (DlsWave& w : c.waves) to.push_back(std::move(w));
    // Removes the moved-from waves, whose samples are gone.
    c.waves.clear();
  });
}

}  // namespace drev::audio
