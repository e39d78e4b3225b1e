/*
 * Produces MP3 bytes in two independent ways: SilentMp3Frames assembles constant-bitrate frames
 * directly, while LameEncode passes PCM through temporary files to an external command. The second
 * depends on the machine, so its callers must handle an empty optional.
 */
#include "support/audio/mp3_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace drev::test {

std::vector<uint8_t> SilentMp3Frames(uint32_t rate, uint32_t channels, uint32_t count) {
  uint8_t rate_bits = 0;  // 44100
  if (rate == 48000) rate_bits = 1;
  if (rate == 32000) rate_bits = 2;
  // A frame's 1152 samples at one bit each make 144 bytes, scaled by bitrate over sample rate. The
  // division truncates: 417 bytes at 44100, 384 at 48000.
  const uint32_t frame_bytes = 144 * 128000 / rate;  // no padding
  const uint8_t header[4] = {
      0xFF, 0xFB,                                   // sync, MPEG-1, Layer III, no CRC
      uint8_t((9 << 4) | (rate_bits << 2)),         // 128 kbit/s
      uint8_t(channels == 1 ? 0xC0 : 0x00),         // mono or stereo
  };
  std::vector<uint8_t> out;
  for (uint32_t f = 0; f < count; ++f) {
    out.insert(out.end(), header, header + 4);
    out.insert(out.end(), frame_bytes - 4, 0);  // zero side info and main data
  }
  return out;
}

std::optional<std::vector<uint8_t>> LameEncode(const std::vector<int16_t>& interleaved, uint32_t rate,
                                               uint32_t channels) {
  if (std::system("command -v lame >/dev/null 2>&1") != 0) return std::nullopt;
  TempDir dir;
  const std::filesystem::path raw = dir / "in.raw";
  const std::filesystem::path mp3 = dir / "out.mp3";
  {
    // The inner scope closes the stream, so the samples are flushed before lame opens the file.
    // They go out in host byte order, which must be little-endian to match the command.
    std::ofstream f(raw, std::ios::binary);
    f.write(reinterpret_cast<const char*>(interleaved.data()),
            std::streamsize(interleaved.size() * sizeof(int16_t)));
  }
  char khz[32];
  // The rate is passed in kHz: 44100 becomes "44.1" and 48000 becomes "48".
  std::snprintf(khz, sizeof khz, "%g", rate / 1000.0);
  const std::string cmd = std::string("lame --quiet -t -r -s ") + khz +
                          " --bitwidth 16 --signed --little-endian -m " + (channels == 1 ? "m" : "j") +
                          " -b 128 '" + raw.string() + "' '" + mp3.string() + "'";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  std::ifstream in(mp3, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace drev::test
