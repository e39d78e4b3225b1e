/*
 * Parses a Standard MIDI File strictly, giving up at the first problem with its reason in error.
 * Each track is read through a sub-reader of its declared length, so an event cannot run into the
 * next track. The ok flag is set last, once the tracks found match the header's count; after a
 * failure the result still holds the tracks completed so far.
 */
#include "support/audio/midi_file_parser.h"

#include "engine/assets/byte_reader.h"

namespace drev::test {
namespace {

using assets::ByteReader;

// Seven bits per byte, high bit set while more follow: 0x81 0x48 gives (1 << 7) | 0x48 = 200. A
// fourth byte that still asks for more is an error.
bool VarLen(ByteReader& r, uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = r.u8();
    if (!r.ok()) return false;
    out = (out << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;
}

}  // namespace

SmfFile ParseSmf(const Bytes& bytes) {
  SmfFile f;
  ByteReader r(bytes.data(), bytes.size());
  auto fail = [&](const std::string& why) {
    f.error = why;
    return f;
  };
  if (r.fixedString(4) != "MThd" || r.u32be() != 6) return fail("bad header");
  f.format = r.u16be();
  f.trackCount = r.u16be();
  f.division = r.u16be();
  while (r.remaining() > 0) {
    if (r.fixedString(4) != "MTrk") return fail("bad track id");
    uint32_t length = r.u32be();
    if (!r.ok() || length > r.remaining()) return fail("track length past the end");
    f.trackLengths.push_back(length);
    ByteReader t = r.sub(length);
    std::vector<SmfEvent> events;
    uint32_t tick = 0;
    uint8_t running = 0;
    bool ended = false;
    while (t.remaining() > 0) {
      if (ended) return fail("events after end of track");
      SmfEvent e;
      if (!VarLen(t, e.delta)) return fail("bad delta");
      tick += e.delta;
      e.tick = tick;
      uint8_t b = t.u8();
      if (b & 0x80) {
        e.status = b;
      } else {
        // Without the high bit, this byte is already the first data byte of an event that reuses
        // the last channel status.
        if (!running) return fail("running status without status");
        e.status = running;
        e.data1 = b;
      }
      if (e.status == 0xFF) {
        e.metaType = t.u8();
        uint32_t n;
        if (!VarLen(t, n) || n > t.remaining()) return fail("bad meta length");
        auto v = t.view(n);
        e.meta.assign(v.begin(), v.end());
        if (e.metaType == 0x2F) ended = true;
      } else {
        if (e.status >= 0xF0) return fail("sysex not expected");
        running = e.status;
        uint8_t kind = e.status >> 4;
        if (b & 0x80) e.data1 = t.u8();
        // Program change (0xC) and channel pressure (0xD) carry one data byte, so data2 stays 0.
        if (kind != 0xC && kind != 0xD) e.data2 = t.u8();
      }
      if (!t.ok()) return fail("event past the track end");
      events.push_back(e);
    }
    if (!ended) return fail("track without end");
    f.tracks.push_back(std::move(events));
  }
  if (f.tracks.size() != f.trackCount) return fail("track count differs from the header");
  f.ok = true;
  return f;
}

}  // namespace drev::test
