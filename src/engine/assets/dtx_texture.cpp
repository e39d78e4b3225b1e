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
    i = end;
  }
}

std::string_view CommandText(std::string_view command) {
  command = command.substr(0, std::min(command.size(), kDtxCommandLength));
  size_t nul = command.find('\0');
  return nul == std::string_view::npos ? command : command.substr(0, nul);
}

}  // namespace

std::string FindDtxCommandValue(std::string_view command, std::string_view keyword, size_t capacity) {
  std::string value;
  if (capacity == 0) return value;
  ForEachEntry(CommandText(command), [&](std::string_view entry) {
    if (entry.size() <= keyword.size() || !StartsWithNoCase(entry, keyword) || !IsBlank(entry[keyword.size()]))
      return false;
    std::string_view v = entry.substr(keyword.size() + 1);
    v = v.substr(0, std::min(v.size(), capacity - 1));
    while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
    value.assign(v);
    return true;
  });
  return value;
}

void ParseDtxCommandString(std::string_view command, DtxTexture& t) {
  std::string_view text = CommandText(command);
  t.alpha_ref = -1;
  ForEachEntry(text, [&](std::string_view entry) {
    constexpr std::string_view kAlphaRef = "AlphaRef";
    if (entry.size() <= kAlphaRef.size() || !StartsWithNoCase(entry, kAlphaRef) ||
        !IsBlank(entry[kAlphaRef.size()]))
      return false;
    std::string number(entry.substr(kAlphaRef.size() + 1));
    long v = std::strtol(number.c_str(), nullptr, 10);
    t.alpha_ref = static_cast<int32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    return true;
  });
  t.detail_texture = FindDtxCommandValue(text, "DetailTex", kDtxNameCapacity);
  t.env_map = t.detail_texture.empty() ? FindDtxCommandValue(text, "EnvMap", kDtxNameCapacity) : std::string();
  std::string copy(text);
  t.view_mode_count = static_cast<uint8_t>(ParseViewModes(copy.c_str(), copy.size(), t.view_modes, 8));
}

bool DecodeDtx(std::span<const uint8_t> bytes, DtxTexture& t) {
  ByteReader r(bytes);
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
  t.mip_bias = static_cast<uint8_t>(std::min<int>({int{bias}, 3, int{mip_count} - 1}));
  std::span<const uint8_t> command = r.view(kDtxCommandLength);
  ParseDtxCommandString(std::string_view(reinterpret_cast<const char*>(command.data()), command.size()), t);

  t.mips.clear();
  uint32_t w = width, h = height;
  for (uint32_t level = 0; level < mip_count; ++level) {
    size_t need;
    if (t.format == kDtxFormat32Bit) {
      need = size_t{w} * h * 4;
    } else {
      size_t blocks = ((size_t{w} + 3) / 4) * ((size_t{h} + 3) / 4);
      need = blocks * (t.format == kDtxFormatDxt1 ? 8 : 16);
    }
    if (r.remaining() < need) {
      AssetLog(1, "Dtx: mip level %u (%ux%u) needs %zu bytes, %zu remain", level, w, h, need, r.remaining());
      return false;
    }
    DtxMipLevel mip;
    mip.width = w;
    mip.height = h;
    std::span<const uint8_t> src = r.view(need);
    if (t.format == kDtxFormat32Bit) {
      mip.rgba.assign(src.begin(), src.end());
      for (size_t i = 0; i + 3 < mip.rgba.size(); i += 4) std::swap(mip.rgba[i], mip.rgba[i + 2]);
    } else if (!DecodeDxtImage(src, w, h, t.format, mip.rgba)) {
      AssetLog(1, "Dtx: mip level %u does not decode", level);
      return false;
    }
    t.mips.push_back(std::move(mip));
    w = w > 3 ? w / 2 : 1;
    h = h > 3 ? h / 2 : 1;
  }
  return true;
}

bool LoadDtx(const VFS& vfs, std::string_view path, DtxTexture& t) {
  std::vector<uint8_t> bytes = vfs.ReadFile(path);
  if (bytes.empty()) return false;  // missing: the caller reports it
  if (!DecodeDtx(bytes, t)) {
    AssetLog(1, "Dtx: %.*s refused", static_cast<int>(path.size()), path.data());
    return false;
  }
  t.normal_state = vfs.GetVisionModes().ResolveTextureState(t.view_modes, t.view_mode_count, "Normal");
  return true;
}

bool ReadDtxUserFlags(const VFS& vfs, std::string_view path, uint32_t* user_flags) {
  if (user_flags) *user_flags = 0;
  std::vector<uint8_t> bytes = vfs.ReadFile(path);
  ByteReader r(bytes);
  if (bytes.size() < kDtxHeaderSize) return false;
  r.seek(4);
  if (r.i32() != kDtxVersion) return false;
  r.seek(20);
  if (user_flags) *user_flags = r.u32();
  return true;
}

}  // namespace drev::assets
