#pragma once
// DTX textures: a 164-byte header with a command string, then a chain of mip
// levels as 32-bit pixels (blue, green, red, alpha) or DXT1/DXT3/DXT5 blocks.
// Every level is decoded to plain RGBA, 8 bits per channel. Decoders keep no
// state and may run on any thread. A damaged file is refused with a logged reason.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/vision_modes.h"

namespace drev::assets {

class VFS;

inline constexpr size_t kDtxHeaderSize = 164;
inline constexpr int32_t kDtxVersion = -5;
inline constexpr size_t kDtxCommandLength = 128;
inline constexpr size_t kDtxNameCapacity = 120;  // names hold at most 119 characters

enum DtxFormat : uint8_t {
  kDtxFormat32Bit = 3,  // a header format of 0 is stored as 3
  kDtxFormatDxt1 = 4,
  kDtxFormatDxt3 = 5,
  kDtxFormatDxt5 = 6,
};

struct DtxMipLevel {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4, rows top to bottom
};

struct DtxTexture {
  uint16_t width = 0, height = 0;  // of the first mip level
  uint8_t format = kDtxFormat32Bit;
  uint32_t flags = 0;
  uint8_t extra_byte = 0;
  uint8_t mip_bias = 0;            // header request, at most 3 and at most levels - 1
  int32_t alpha_ref = -1;          // 0..255, -1 when the command string names none
  std::string env_map;             // empty when a detail texture is named
  std::string detail_texture;
  uint8_t view_mode_count = 0;
  ViewModeOverride view_modes[8];
  TextureStateRecord normal_state;  // for the vision mode "Normal"; set by LoadDtx
  std::vector<DtxMipLevel> mips;    // largest first
};

// Reads the file through the VFS, decodes it and sets the "Normal" texture state.
bool LoadDtx(const VFS& vfs, std::string_view path, DtxTexture& texture);
// Decodes bytes in memory (no texture state).
bool DecodeDtx(std::span<const uint8_t> bytes, DtxTexture& texture);

// Kept storage for loading one texture after another on one thread: the file's bytes, the
// decoded texture and levels not in use. Made with room for a texture of the given size and
// its whole mip chain, so that loading textures up to that size allocates nothing; larger ones
// grow the storage, which keeps the new size.
struct DtxDecodeRoom {
  explicit DtxDecodeRoom(uint32_t width = 0, uint32_t height = 0);
  std::vector<uint8_t> bytes;
  DtxTexture texture;               // the last texture loaded
  std::vector<DtxMipLevel> spare;   // levels beyond the last texture's count
};
// LoadDtx into room.texture, reusing the room's storage. On failure the texture holds
// nothing meaningful.
bool LoadDtxInto(const VFS& vfs, std::string_view path, DtxDecodeRoom& room);
// The header's user flags (low 16 bits: surface type); false and 0 when the file
// is shorter than the header or its version is wrong.
bool ReadDtxUserFlags(const VFS& vfs, std::string_view path, uint32_t* user_flags);

// Block decoders (format 4, 5 or 6). out receives width * height * 4 bytes.
bool DecodeDxtImage(std::span<const uint8_t> blocks, uint32_t width, uint32_t height, uint8_t format,
                    std::vector<uint8_t>& out);
void DecodeDxtColorBlock(const uint8_t* block, uint8_t texels[16][4], bool dxt1_mode);
void DecodeDxt3Block(const uint8_t* block, uint8_t texels[16][4]);
void DecodeDxt5Block(const uint8_t* block, uint8_t texels[16][4]);

void ParseDtxCommandString(std::string_view command, DtxTexture& texture);
// The value of the first "<keyword> <value>" entry, at most capacity - 1 characters,
// trailing blanks removed; empty when there is none.
std::string FindDtxCommandValue(std::string_view command, std::string_view keyword, size_t capacity);

}  // namespace drev::assets
