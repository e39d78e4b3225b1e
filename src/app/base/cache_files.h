#pragma once
// What the program's own cache files (compiled shader programs, light grids, sun masks)
// share: a checksum of their contents, so a damaged file is rebuilt rather than used, and
// the temporary file each write goes through, named for its process so that a write a
// killed process left behind can be told from one in progress and removed at start.
#include <cstddef>
#include <cstdint>
#include <string>

namespace drev::engine {

inline constexpr uint64_t kCacheChecksumStart = 0xCBF29CE484222325ull;

// FNV-1a 64 over the bytes, continuing from `start`.
uint64_t CacheChecksum(const void* bytes, size_t size, uint64_t start = kCacheChecksumStart);

// "<path>.tmp<process id>": where a write of `path` goes before it is renamed into place.
std::string CacheTempPath(const std::string& path);

// Removes the temporaries of files ending in `extension` ("<name><extension>.tmp<pid>")
// from the folder whose process is gone, and those without a process id (left by older
// builds). Files of a live process and every other file stay. The number removed.
size_t RemoveStaleCacheTemps(const std::string& folder, const std::string& extension);

}  // namespace drev::engine
