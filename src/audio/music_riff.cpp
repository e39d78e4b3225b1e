/*
 * Helpers shared by the chunk readers: they turn chunk ids and text into printable strings, check
 * a RIFF header and record the first chunk that overruns its container. That record is later
 * turned into a refusal message, which goes to the caller's string or, without one, to the log.
 */
#include "audio/music_riff.h"

#include <cstdio>

namespace drev::audio {

// The lowest byte comes first, matching FourCC, so 0x46464952 reads "RIFF"; unprintable bytes
// become '?' to keep messages readable.
std::string FourCCText(uint32_t id) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char ch = char((id >> (8 * i)) & 0xFF);
    s += (ch >= 32 && ch < 127) ? ch : '?';
  }
  return s;
}

void RiffDamage::Report(uint32_t id, size_t offset, uint64_t declared, size_t remaining) {
  if (damaged) return;  // the first damaged chunk met is the one reported
  damaged = true;
  char buf[160];
  std::snprintf(buf, sizeof buf, "chunk '%s' at byte %zu declares %llu bytes but only %zu remain",
                FourCCText(id).c_str(), offset, static_cast<unsigned long long>(declared), remaining);
  what = buf;
}

std::string Utf16ToAscii(const uint8_t* bytes, size_t count) {
  std::string out;
  if (!bytes) return out;
  assets::ByteReader r(bytes, count);
  // A single trailing byte is not a unit and is ignored.
  while (r.remaining() >= 2) {
    uint16_t unit = r.u16();
    if (unit == 0) break;
    if (unit < 128) out += char(unit);
  }
  return out;
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace drev::audio

namespace drev::audio {

bool OpenRiffForm(const uint8_t* bytes, size_t length, uint32_t form, const uint8_t*& payload,
                  size_t& payload_length) {
  if (!bytes || length < 12) return false;
  assets::ByteReader r(bytes, length);
  uint32_t id = r.u32();
  uint32_t size = r.u32();
  uint32_t type = r.u32();
  if (id != FourCC("RIFF") || type != form) return false;
  payload = bytes + 12;
  payload_length = length - 12;
  // A header may shorten the payload but not extend it past the buffer: with length 100 and size
  // 20 the payload is 16 bytes, with size 500 it stays 88.
  if (size >= 4 && size - 4 < payload_length) payload_length = size - 4;
  return true;
}

}  // namespace drev::audio

#include "app/base/log.h"

namespace drev::audio {

void ReportDamagedMusicFile(const char* kind, const RiffDamage& damage, std::string* why) {
  std::string text = std::string("damaged ") + kind + " file refused: " + damage.what;
  if (why)
    *why = text;
  else
    LogMessage(1, "MusicSystem: %s", text.c_str());
}

}  // namespace drev::audio
