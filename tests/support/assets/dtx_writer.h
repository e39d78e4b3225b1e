#pragma once
// Writes DTX textures for tests: 32-bit and DXT1/3/5 with every mip level, a
// command string and user flags. Level contents follow a fixed pattern.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test {

struct DtxSpec {
  int32_t version = -5;
  uint16_t width = 8, height = 8, mips = 4;
  uint8_t format = 3;  // 0 or 3: 32-bit; 4, 5, 6: DXT1, DXT3, DXT5
  uint32_t flags = 0x10, user_flags = 0x00050007;
  uint8_t extra = 9, bias = 0;
  std::string command;  // at most 128 bytes are written
  size_t drop_tail = 0;  // bytes removed from the end (a cut last level)
  // 32-bit only: the first level's texels (R, G, B, A, rows from the top), width x height x
  // 4 bytes; each smaller level averages 2 x 2 texels of the one above. Empty: a pattern.
  std::vector<uint8_t> rgba;
};

// Bytes one level takes in the file.
size_t DtxLevelBytes(uint8_t format, uint32_t width, uint32_t height);
std::string WriteDtx(const DtxSpec& spec);

// One DXT colour block: endpoints and 16 two-bit indices (texel 0 lowest).
std::string DxtColorBlock(uint16_t c0, uint16_t c1, uint32_t indices);
// One DXT5 alpha block: endpoints and 16 three-bit indices.
std::string Dxt5AlphaBlock(uint8_t a0, uint8_t a1, uint64_t indices);

}  // namespace drev::test
