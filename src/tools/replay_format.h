#pragma once
// Constants and the header of replay files (".drevreplay"): a header, frame records
// back to back (a keyframe every 120 frames, deltas between) and a trailing index of
// every record's offset and kind.
#include <cstdint>
#include <string>

namespace drev::engine {

constexpr uint32_t kReplayMagic = 0x594C5052;  // "RPLY"
constexpr uint32_t kReplayVersion = 2;
constexpr uint32_t kReplayKeyframeInterval = 120;
constexpr size_t kReplayMaxStringBytes = 65535;
constexpr size_t kReplayMaxSkinNames = 65535;
constexpr uint8_t kReplayKindDelta = 0;
constexpr uint8_t kReplayKindKeyframe = 1;
constexpr uint32_t kReplayIndexEntryBytes = 9;  // offset (u64) and kind byte
constexpr const char* kReplayFileExtension = ".drevreplay";
// The largest replay file: the reader holds a whole file in memory and refuses larger
// ones, and the writer ends a file (as its size cap does) before it would grow past it.
constexpr uint64_t kReplayMaxFileBytes = uint64_t{4} << 30;

// Bytes of the trailer of a file of `frames` frames: count, entries, index offset.
constexpr uint64_t ReplayTrailerBytes(uint64_t frames) { return 4 + frames * kReplayIndexEntryBytes + 8; }

struct ReplayHeader {
  uint32_t version = kReplayVersion;  // the writer always stores 2
  float tickRate = 60.0f;
  uint64_t startTime = 0;  // seconds since 1970-01-01 00:00 UTC
  std::string gameId;
  std::string worldName;
  std::string buildId;
};

}  // namespace drev::engine
