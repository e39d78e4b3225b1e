#include "audio/segment_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/music_riff.h"
#include "engine/assets/byte_reader.h"

namespace drev::audio {
namespace {

using assets::ByteReader;

bool IsTrack(const RiffChunk& c) { return c.isList && c.listType == FourCC("DMTK"); }

void ReadCommands(const RiffChunk& c, SegmentFile& out) {
  ByteReader r(c.data, c.size);
  uint32_t item = r.u32();
  if (item < 9 || item > 64) item = 12;
  // Items are read while their 9 used bytes lie inside the payload (the first
  // always does: the chunk holds at least 16 bytes).
  for (uint64_t o = 4; o + 9 <= c.size; o += item) {
    ByteReader it(c.data + o, 9);
    SegmentCommand cmd;
    cmd.time = it.i32();
    it.skip(3);
    cmd.command = it.u8();
    cmd.grooveLevel = it.u8();
    out.commands.push_back(cmd);
  }
  // Stable: of several commands at the earliest time, the first in file order
  // gives the segment's groove level.
  std::stable_sort(out.commands.begin(), out.commands.end(),
                   [](const SegmentCommand& a, const SegmentCommand& b) { return a.time < b.time; });
  out.grooveLevel = out.commands.front().grooveLevel;
}

void ReadTrackHeaders(const RiffChunk& track, SegmentFile& out, RiffDamage& damage) {
  RiffWalker(track.data, track.size, [&](const RiffChunk& c) {
    if (c.id == FourCC("tetr") && c.size >= 20) {
      ByteReader r(c.data, c.size);
      r.seek(12);
      uint64_t bits = r.u64();
      double tempo = 0;
      std::memcpy(&tempo, &bits, 8);
      // An infinite tempo would make every tick zero samples long; keep the default.
      if (std::isfinite(tempo)) out.tempo = tempo;
    } else if (c.id == FourCC("tims") && c.size >= 9) {
      ByteReader r(c.data, c.size);
      r.seek(8);
      uint8_t beats = r.u8();
      out.beatsPerMeasure = beats ? beats : 4;
    } else if (c.id == FourCC("cmnd") && c.size >= 16) {
      ReadCommands(c, out);
    }
    return true;
  }, &damage);
}

// "file" chunks that are children of the track or lie inside at most three nested
// lists below it; the last one met names the referenced file.
void FindReferenceFile(const uint8_t* data, size_t size, int depth, SegmentFile& out, RiffDamage& damage) {
  RiffWalker(data, size, [&](const RiffChunk& c) {
    if (c.id == FourCC("file"))
      out.refFile = Utf16ToAscii(c.data, c.size);
    else if (c.isList && depth < 3)
      FindReferenceFile(c.data, c.size, depth + 1, out, damage);
    return !damage.damaged;
  }, &damage);
}

}  // namespace

bool ReadSegmentRiff(const uint8_t* bytes, size_t length, SegmentFile& out, std::string* why) {
  const uint8_t* payload = nullptr;
  size_t payload_length = 0;
  if (!OpenRiffForm(bytes, length, FourCC("DMSG"), payload, payload_length)) return false;
  RiffDamage damage;
  RiffWalker(payload, payload_length, [&](const RiffChunk& c) {
    if (c.id == FourCC("segh") && c.size >= 24) {
      ByteReader r(c.data, c.size);
      out.repeats = r.u32();
      out.length = r.i32();
      r.seek(20);
      out.resolution = int16_t(r.u32() & 0xFFFF);
    } else if (c.isList && c.listType == FourCC("UNFO")) {
      RiffWalker(c.data, c.size, [&](const RiffChunk& u) {
        if (u.id == FourCC("UNAM")) {
          out.name = Utf16ToAscii(u.data, u.size);
          return false;
        }
        return true;
      }, &damage);
    } else if (c.isList && c.listType == FourCC("trkl")) {
      RiffWalker(c.data, c.size, [&](const RiffChunk& t) {
        if (IsTrack(t)) ReadTrackHeaders(t, out, damage);
        return !damage.damaged;
      }, &damage);
      if (!damage.damaged)
        RiffWalker(c.data, c.size, [&](const RiffChunk& t) {
          if (IsTrack(t)) FindReferenceFile(t.data, t.size, 0, out, damage);
          return !damage.damaged;
        }, &damage);
    }
    return !damage.damaged;
  }, &damage);
  if (damage.damaged) {
    ReportDamagedMusicFile("segment", damage, why);
    return false;
  }
  return true;
}

}  // namespace drev::audio
