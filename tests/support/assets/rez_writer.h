#pragma once
// Writes REZ archives for tests: nested directories, type codes, zero-size and
// duplicate entries, keys, and the damaged forms a reader must refuse.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace drev::test {

// The type code of an extension of up to three characters ("DTX" -> 'D'<<16 | 'T'<<8 | 'X').
uint32_t RezTypeCode(std::string_view ext);

class RezWriter {
 public:
  enum class Damage {
    kNone,
    kBadMarker,          // byte 126 is not 0x1A
    kBadVersion,         // version 2
    kRootPastEnd,        // root directory size runs past the end of the file
    kEntryPastEnd,       // the first file's data size runs past the end
    kEntrySizeHuge,      // the first file's data size is 1 GiB, far past the end
    kSubdirPastEnd,      // the first subdirectory's block offset lies past the end
    kSelfContaining,     // the root holds a subdirectory entry naming the root block
    kChildContainsParent,  // the first subdirectory holds an entry naming the root block
    kHugeKeyCount,       // the last file entry's key count runs past its block
    kUnterminatedName,   // the last entry's name runs to the end of its block without a NUL
    kCutFileEntry,       // the root block ends in the middle of a file entry
    kLastFileCut,        // directory blocks first, the file cut in the middle of the last file's data
    kSharedDirectoryBlock,  // the root's second subdirectory names the first one's block
  };

  RezWriter();
  ~RezWriter();
  RezWriter(RezWriter&&) noexcept;
  RezWriter& operator=(RezWriter&&) noexcept;

  // Adds a file; "Worlds/Tex" puts Tex into the directory Worlds (created on first use).
  // ext is the extension of the type code ("" for none). Empty data makes a zero-size entry.
  void AddFile(std::string_view path, std::string_view ext, std::string_view data, uint32_t key_count = 0,
               uint32_t time = 0);
  // Adds an empty directory (a subdirectory entry with block size 0).
  void AddDirectory(std::string_view path);

  std::string Build(Damage damage = Damage::kNone) const;

 private:
  struct Dir;
  Dir* DirFor(std::string_view dir_path);
  std::unique_ptr<Dir> root_;
};

// Writes nested directories depth levels deep, each holding the next (for the depth limit).
std::string BuildDeepRez(int depth);
// A chain of blocks in which every block names the next one twice: without a cycle, but
// 2^levels walks of the last block.
std::string BuildDoublingRez(int levels);

}  // namespace drev::test
