#pragma once
// Writes a resource library image (PE32 or PE32+) for tests: one resource section with
// string-table blocks (type 6, UTF-16 strings) and named "TEXT" resources, and the
// damaged forms a reader must refuse.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test {

struct PeStringBlock {
  uint32_t blockId = 1;               // strings get ids (blockId - 1) x 16 + k
  std::vector<std::u16string> strings;  // at most 16; empty strings leave gaps
};

struct PeTextResource {
  std::string name;
  std::string bytes;
};

struct PeSpec {
  bool pe32plus = false;
  std::vector<PeStringBlock> blocks;
  std::vector<PeTextResource> texts;
  uint32_t sectionRva = 0x3000;
  std::string prefix;  // bytes before the image inside the same file (may hold a false "MZ")
  enum class Damage {
    kNone,
    kZeroResourceRva,      // data directory entry 2 is 0
    kSectionPastEnd,       // the section count runs past the end of the file
    kUnmappedResourceRva,  // the resource RVA lies in no section
    kRootPastEnd,          // the root directory's counts run past the end
    kHugeDataSize,         // the first string block's data entry says 0xFFFFFFF0 bytes
    kHugeEntryCounts,      // the root's counts claim 0xFFFF + 0xFFFF entries
    kLoopingDirectories,   // thousands of type-6 entries all naming the same string directory
  } damage = Damage::kNone;
};

std::string WritePeImage(const PeSpec& spec);

}  // namespace drev::test
