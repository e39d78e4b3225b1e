/*
 * Turns the bytes of a DTX file into an RGBA mip chain with its header fields and command string
 * settings. LoadDtx and LoadDtxInto differ in where their storage comes from: both fetch the bytes
 * through the VFS and hand them to DecodeFile, which runs DecodeInto and then resolves the texture
 * state from the view modes just parsed. DecodeDtx goes straight to DecodeInto and leaves that
 * state alone. The header is read in file order with one cursor, so each skip fixes the offset of
 * what follows.
 */
#include "engine/assets/dtx_texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/assets/asset_log.h"
#include "engine/assets/byte_reader.h"
#include "engine/assets/vfs.h"
#include "engine/assets/vfs_path.h"

namespace drev::assets {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Calls visit(entry) for each ";"-separated entry (blanks and ";" before an
// entry skipped) until it returns true.
template <typename Visit>
void ForEachEntry(std::string_view text, Visit visit) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (IsBlank(text[i]) || text[i] == ';')) ++i;
    if (i >= text.size()) return;
    size_t end = text.find(';', i);
    if (end == std::string_view::npos) end = text.size();
    if (visit(text.substr(i, end - i))) return;
    // i stops on the ";" itself, which the skipping loop above passes over on the next round.
    i = end;
  }
}

// Cuts at 128 characters and at the first NUL, so running it on its own result changes nothing.
// The stack buffers in ParseDtxCommandString rely on this bound.
std::string_view CommandText(std::string_view command) {
  command = command.substr(0, std::min(command.size(), kDtxCommandLength));
  size_t nul = command.find('\0');
  return nul == std::string_view::npos ? command : command.substr(0, nul);
}

}  // namespace

namespace {

// The value of the first "<keyword> <value>" entry into value, which keeps its capacity.
void FindCommandValueInto(std::string_view command, std::string_view keyword, size_t capacity, std::string& value) {
  // Cleared first, so that a reused string does not keep an earlier texture's name when no entry
  // matches.
  value.clear();
  if (capacity == 0) return;
  ForEachEntry(CommandText(command), [&](std::string_view entry) {
    // The length test must come first, since it keeps entry[keyword.size()] in range. The blank
    // after the keyword stops "EnvMapX 1" from counting as "EnvMap".
    if (entry.size() <= keyword.size() || !StartsWithNoCase(entry, keyword) || !IsBlank(entry[keyword.size()]))
      return false;
    std::string_view v = entry.substr(keyword.size() + 1);
    v = v.substr(0, std::min(v.size(), capacity - 1));
    while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
    value.assign(v);
    return true;
  });
}

}  // namespace

std::string FindDtxCommandValue(std::string_view command, std::string_view keyword, size_t capacity) {
  std::string value;
  FindCommandValueInto(command, keyword, capacity, value);
  return value;
}

void ParseDtxCommandString(std::string_view command, DtxTexture& t) {
  // The command text is at most kDtxCommandLength characters: its copies stay on the stack.
  std::string_view text = CommandText(command);
  t.alpha_ref = -1;
  ForEachEntry(text, [&](std::string_view entry) {
    constexpr std::string_view kAlphaRef = "AlphaRef";
    if (entry.size() <= kAlphaRef.size() || !StartsWithNoCase(entry, kAlphaRef) ||
        !IsBlank(entry[kAlphaRef.size()]))
      return false;
    // strtol needs a NUL, which a view lacks. The digits are part of a text of at most 128
    // characters, so 129 bytes hold them and the NUL.
    char number[kDtxCommandLength + 1];
    const std::string_view digits = entry.substr(kAlphaRef.size() + 1);
    std::memcpy(number, digits.data(), digits.size());
    number[digits.size()] = '\0';
    long v = std::strtol(number, nullptr, 10);
    // 300 becomes 255 and -5 becomes 0. A value that is no number gives 0 from strtol, not the -1
    // that means no entry.
    t.alpha_ref = static_cast<int32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    return true;
  });
  // DetailTex wins: EnvMap is looked up only when it gave no name. Otherwise env_map is cleared,
  // because t may still hold an earlier texture's.
  FindCommandValueInto(text, "DetailTex", kDtxNameCapacity, t.detail_texture);
  if (t.detail_texture.empty())
    FindCommandValueInto(text, "EnvMap", kDtxNameCapacity, t.env_map);
  else
    t.env_map.clear();
  char copy[kDtxCommandLength + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  t.view_mode_count = static_cast<uint8_t>(ParseViewModes(copy, text.size(), t.view_modes, 8));
}

namespace {

// Decodes into t, using its levels' vectors again; with spare, the storage of levels not in
// use is kept there for later files.
bool DecodeInto(std::span<const uint8_t> bytes, DtxTexture& t, std::vector<DtxMipLevel>* spare) {
  ByteReader r(bytes);
  // The fixed fields take 36 bytes and the command text 128, together 164, so after this test no
  // header read can fail.
  if (bytes.size() < kDtxHeaderSize) {
    AssetLog(1, "Dtx: header cut short (%zu bytes)", bytes.size());
    return false;
  }
  r.skip(4);
  int32_t version = r.i32();
  uint16_t width = r.u16();
  uint16_t height = r.u16();
  uint16_t mip_count = r.u16();
  r.skip(2);
  uint32_t flags = r.u32();
  r.skip(4);  // user flags
  uint8_t extra = r.u8();
  r.skip(1);
  uint8_t format = r.u8();
  uint8_t bias = r.u8();
  r.skip(8);
  // A refusal up to here leaves t untouched; a failure further down leaves it partly changed.
  if (version != kDtxVersion || width == 0 || height == 0 || mip_count == 0 ||
      !(format == 0 || (format >= 3 && format <= 6))) {
    AssetLog(1, "Dtx: unsupported header (version %d, %ux%u, %u levels, format %u)", version, width, height,
             mip_count, format);
    return false;
  }
  t.width = width;
  t.height = height;
  t.format = format == 0 ? uint8_t{kDtxFormat32Bit} : format;
  t.flags = flags;
  t.extra_byte = extra;
  // With a bias of 7, five levels give 3 and two levels give 1. Refusing zero levels above keeps
  // the last bound from going negative.
  t.mip_bias = static_cast<uint8_t>(std::min<int>({int{bias}, 3, int{mip_count} - 1}));
  std::span<const uint8_t> command = r.view(kDtxCommandLength);
  ParseDtxCommandString(std::string_view(reinterpret_cast<const char*>(command.data()), command.size()), t);

  if (spare) {
    // Every level's storage goes to the spares; each level below takes the best fit.
    for (DtxMipLevel& m : t.mips) spare->push_back(std::move(m));
    t.mips.clear();
  }
  size_t used = 0;
  // Trims t.mips to the decoded levels. Without spares the old levels are decoded over in place,
  // so a shorter chain would otherwise end in levels of the previous texture.
  auto keep = [&](size_t levels) {
    while (t.mips.size() > levels) {
      if (spare) spare->push_back(std::move(t.mips.back()));
      t.mips.pop_back();
    }
  };
  uint32_t w = width, h = height;
  for (uint32_t level = 0; level < mip_count; ++level) {
    size_t need;
    if (t.format == kDtxFormat32Bit) {
      need = size_t{w} * h * 4;
    } else {
      // Partial blocks count whole: a 5x3 level has 2 x 1 blocks, 16 bytes in DXT1 and 32 in the
      // other two.
      size_t blocks = ((size_t{w} + 3) / 4) * ((size_t{h} + 3) / 4);
      need = blocks * (t.format == kDtxFormatDxt1 ? 8 : 16);
    }
    if (r.remaining() < need) {
      AssetLog(1, "Dtx: mip level %u (%ux%u) needs %zu bytes, %zu remain", level, w, h, need, r.remaining());
      keep(used);
      return false;
    }
    if (used == t.mips.size()) {
      if (spare && !spare->empty()) {
        // The smallest that holds the level, else the largest (which then grows).
        const size_t want = size_t{w} * h * 4;
        size_t best = 0;
        for (size_t i = 1; i < spare->size(); ++i) {
          const size_t c = (*spare)[i].rgba.capacity(), b = (*spare)[best].rgba.capacity();
          // A best that holds the level gives way only to a smaller one that also holds it; one
          // too small gives way to anything larger. With want 64 and capacities 16, 256, 64 the
          // choice goes from 16 to 256 to 64.
          if (b >= want ? (c >= want && c < b) : c > b) best = i;
        }
        std::swap((*spare)[best], spare->back());
        t.mips.push_back(std::move(spare->back()));
        spare->pop_back();
      } else {
        t.mips.emplace_back();
      }
    }
    // Taken only after the list has grown, since push_back may move the levels.
    DtxMipLevel& mip = t.mips[used];
    mip.width = w;
    mip.height = h;
    std::span<const uint8_t> src = r.view(need);
    if (t.format == kDtxFormat32Bit) {
      mip.rgba.assign(src.begin(), src.end());
      // The file stores blue first, so bytes 0 and 2 of each pixel change places.
      for (size_t i = 0; i + 3 < mip.rgba.size(); i += 4) std::swap(mip.rgba[i], mip.rgba[i + 2]);
    } else if (!DecodeDxtImage(src, w, h, t.format, mip.rgba)) {
      AssetLog(1, "Dtx: mip level %u does not decode", level);
      keep(used);
      return false;
    }
    ++used;
    // 3 and 2 both go to 1, and 1 stays, so neither side reaches 0. DtxDecodeRoom repeats this
    // rule and must change with it.
    w = w > 3 ? w / 2 : 1;
    h = h > 3 ? h / 2 : 1;
  }
  keep(used);
  return true;
}

}  // namespace

bool DecodeDtx(std::span<const uint8_t> bytes, DtxTexture& t) { return DecodeInto(bytes, t, nullptr); }

DtxDecodeRoom::DtxDecodeRoom(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return;
  // The chain's sizes as the decoder halves them, largest first.
  std::vector<size_t> sizes;
  // An 8x2 texture gives levels of 64, 16, 8 and 4 bytes.
  for (uint32_t w = width, h = height;; w = w > 3 ? w / 2 : 1, h = h > 3 ? h / 2 : 1) {
    sizes.push_back(size_t{w} * h * 4);
    if (w == 1 && h == 1) break;
  }
  size_t total = kDtxHeaderSize;
  for (size_t s : sizes) total += s;
  bytes.reserve(total);
  texture.mips.reserve(sizes.size() + 4);
  texture.detail_texture.reserve(kDtxNameCapacity);
  texture.env_map.reserve(kDtxNameCapacity);
  spare.reserve(sizes.size() + 4);
  // Levels are taken from the back: the largest goes last.
  for (size_t i = sizes.size(); i-- > 0;) spare.emplace_back().rgba.reserve(sizes[i]);
}

namespace {

// A file's bytes decoded into t with its texture state; a refusal is logged (a missing file is
// the caller's to report).
bool DecodeFile(const VFS& vfs, std::string_view path, std::span<const uint8_t> bytes, DtxTexture& t,
                std::vector<DtxMipLevel>* spare) {
  if (!DecodeInto(bytes, t, spare)) {
    AssetLog(1, "Dtx: %.*s refused", static_cast<int>(path.size()), path.data());
    return false;
  }
  // Must follow the decode, which fills view_modes from the command text.
  t.normal_state = vfs.GetVisionModes().ResolveTextureState(t.view_modes, t.view_mode_count, "Normal");
  return true;
}

}  // namespace

bool LoadDtxInto(const VFS& vfs, std::string_view path, DtxDecodeRoom& room) {
  if (!vfs.ReadFileInto(path, room.bytes) || room.bytes.empty()) return false;
  return DecodeFile(vfs, path, room.bytes, room.texture, &room.spare);
}

bool LoadDtx(const VFS& vfs, std::string_view path, DtxTexture& t) {
  const std::vector<uint8_t> bytes = vfs.ReadFile(path);
  if (bytes.empty()) return false;  // missing: the caller reports it
  return DecodeFile(vfs, path, bytes, t, nullptr);
}

bool ReadDtxUserFlags(const VFS& vfs, std::string_view path, uint32_t* user_flags) {
  if (user_flags) *user_flags = 0;
  std::vector<uint8_t> bytes = vfs.ReadFile(path);
  ByteReader r(bytes);
  if (bytes.size() < kDtxHeaderSize) return false;
  r.seek(4);
  if (r.i32() != kDtxVersion) return false;
  // Offset 20 is the field DecodeInto skips as user flags: 4 + 4 + 2 + 2 + 2 + 2 + 4 bytes precede
  // it.
  r.seek(20);
  if (user_flags) *user_flags = r.u32();
  return true;
}

}  // namespace drev::assets
