/*
 * Turns a SegmentFixture into the bytes of a segment file, built from the inside out: payloads
 * become chunks, chunks become tracks, and the tracks go into one list after the header and name.
 * Optional tracks are left out when their field is unset or empty. Command items can be written
 * longer or shorter than their 12 bytes of fields, to exercise a reader that honours the stored
 * item size.
 */
#include "support/audio/segment_writer.h"

namespace drev::test {

Bytes BuildSegmentFile(const SegmentFixture& f) {
  std::vector<Bytes> kids;
  kids.push_back(Chunk("segh", ByteBuilder().u32(f.repeats).i32(f.length).u32(0).u32(0).u32(0).u32(f.resolution)));
  // An empty name still gets its chunk, holding just the terminating zero unit.
  kids.push_back(List("UNFO", {Chunk("UNAM", Utf16(f.name))}));
  std::vector<Bytes> tracks;
  auto track = [](std::vector<Bytes> content) {
    content.insert(content.begin(), Chunk("trkh", ByteBuilder().zeros(32)));
    return Riff("DMTK", content);
  };
  // The leading 16 is the item size: time 4, a zero field 4, tempo 8.
  if (f.tempo) tracks.push_back(track({Chunk("tetr", ByteBuilder().u32(16).i32(0).u32(0).f64(*f.tempo))}));
  if (f.beatsPerMeasure)
    tracks.push_back(track({Chunk("tims", ByteBuilder().u32(8).i32(0).u8(*f.beatsPerMeasure).u8(4).u16(4))}));
  for (const auto& commands : f.commandTracks) {
    ByteBuilder c;
    c.u32(f.commandItemSize);
    for (const audio::SegmentCommand& cmd : commands) {
      c.i32(cmd.time).i16(0).u8(0).u8(cmd.command).u8(cmd.grooveLevel).u8(0).u8(0).u8(0);
      if (f.commandItemSize > 12) c.zeros(f.commandItemSize - 12);
    }
    Bytes payload = c;
    if (f.commandItemSize < 12) {
      // Items shorter than 12 bytes: rebuild with each item cut to the size.
      ByteBuilder s;
      // The payload is filled up to 16 bytes: one command at item size 8 takes 4 + 8 = 12 bytes
      // and gets 4 zeros.
      s.u32(f.commandItemSize);
      for (const audio::SegmentCommand& cmd : commands) {
        Bytes item = ByteBuilder().i32(cmd.time).i16(0).u8(0).u8(cmd.command).u8(cmd.grooveLevel).u8(0).u8(0).u8(0);
        // The cut drops the tail, so at size 8 the time and command survive and the groove level
        // is lost.
        item.resize(f.commandItemSize);
        s.raw(item);
      }
      while (s.bytes().size() < 16) s.u8(0);
      payload = s;
    }
    tracks.push_back(track({Chunk("cmnd", payload)}));
  }
  if (!f.styleFile.empty())
    tracks.push_back(track({List("sttr", {List("strf", {List("DMRF", {Chunk("name", Utf16("Style")),
                                                                        Chunk("file", Utf16(f.styleFile))})})})}));
  kids.push_back(List("trkl", tracks));
  return Riff("DMSG", kids);
}

Bytes SimpleSegment(const std::string& styleFile, uint8_t grooveLevel, std::optional<double> tempo, int32_t length,
                    uint32_t repeats) {
  SegmentFixture f;
  f.styleFile = styleFile;
  f.tempo = tempo;
  f.length = length;
  f.repeats = repeats;
  f.commandTracks.push_back({{0, 0, grooveLevel}});
  return BuildSegmentFile(f);
}

}  // namespace drev::test
