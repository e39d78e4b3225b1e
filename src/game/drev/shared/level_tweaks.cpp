/*
 * Switches collision off for the objects a table lists when the server's world changes, and
 * computes CRC-32 checksums. UxTweaks compares the world's base name with the last one it stored
 * and skips the table while they match; ResetUxTweaks clears that name. ComputeFileCRC32 reads a
 * file whole through the server interface and hands the bytes to ComputeCRC32, whose lookup table
 * is built at compile time.
 */
#include "drev/shared/level_tweaks.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "drev/shared/game_bute_mgr.h"
#include "drev/shared/game_server_interface.h"

namespace {

struct LevelTweak {
  const char* level;  // the world's base name
  int32_t disabled;   // only entries with 0 apply
  const char* objects[4];
  const char* tag;  // printed with each change
};

// The power lines of the first level stand across a path the player must take.
constexpr LevelTweak kTweaks[] = {
    {"m01s01", 0, {"powerline1", "powerline2", "powerline3", ""}, "UXT-1"},
};

std::string& LastLevel() {
  static std::string name;
  return name;
}

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Pushes one byte through the reflected polynomial, low bit first. For i = 128, seven shifts
    // bring c to 1 and the eighth step gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

void ResetUxTweaks() { LastLevel().clear(); }

void UxTweaks() {
  IKRServer* server = g_pKRServer;
  if (!server) return;
  const char* world = server->GetCurrentWorldName();
  if (!world || !world[0]) return;
  const char* base = world;
  // Both separators are cut in turn: "worlds\a/m01s01" becomes "a/m01s01", then "m01s01".
  if (const char* slash = std::strrchr(base, '\\')) base = slash + 1;
  if (const char* slash = std::strrchr(base, '/')) base = slash + 1;
  if (ButeNamesEqual(base, LastLevel().c_str())) return;
  // Stored before the table is searched, so a level without tweaks is not searched again on the
  // next update.
  LastLevel().assign(base, strnlen(base, 63));

  for (const LevelTweak& tweak : kTweaks) {
    if (tweak.disabled != 0 || !ButeNamesEqual(tweak.level, LastLevel().c_str())) continue;
    for (const char* name : tweak.objects) {
      if (!name[0]) break;
      ObjectHandle found[8] = {};
      ObjectHandleArray list;
      list.handles = found;
      list.capacity = 8;
      server->FindNamedObjects(name, list, nullptr, list.capacity);
      // The second test keeps the loop inside the eight slots of found even if count reports more
      // matches.
      for (uint32_t i = 0; i < list.count && i < list.capacity; ++i) {
        server->SetObjectFlags(found[i], server->GetObjectFlags(found[i]) & ~(FLAG_RAYHIT | FLAG_SOLID));
        server->PrintToConsole("UxTweaks: %s '%s' collision off", tweak.tag, name);
      }
    }
  }
}

uint32_t ComputeCRC32(const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrcTable[(crc ^ p[i]) & 0xFF];
  return crc ^ 0xFFFFFFFFu;
}

uint32_t ComputeFileCRC32(const char* fileName) {
  IKRServer* server = g_pKRServer;
  if (!server || !fileName) return 0;
  IKRStream* stream = nullptr;
  if (server->OpenFile(fileName, &stream) != KR_OK || !stream) return 0;
  uint32_t length = 0;
  stream->GetLen(&length);
  // The stream holds the whole file already; one read gives the same CRC as byte by byte.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length ? length : 1]);
  uint32_t crc = 0;
  // A failed allocation or read leaves 0, which is also the CRC of an empty file, so a caller
  // cannot tell these cases apart.
  if (bytes && (length == 0 || stream->Read(bytes.get(), length) == KR_OK)) crc = ComputeCRC32(bytes.get(), length);
  stream->Release();
  return crc;
}
