/*
 * Builds a PE image whose single section is a resource tree of type, name or block id, and
 * language. BuildResources lays out directories, names and empty data entries first, then appends
 * the data and patches its addresses in, and applies some kinds of damage last. WritePeImage puts
 * the headers in front, where the other kinds of damage go, and finally adds the prefix.
 */
#include "support/client/pe_writer.h"

#include "support/assets/byte_writer.h"

namespace drev::test {

namespace {

constexpr uint32_t kRawOffset = 0x200;
constexpr uint32_t kSubdirectory = 0x80000000u;

// The resource section, offsets relative to its start.
class ResourceSection {
 public:
  // A directory with room for its entries; its offset.
  uint32_t Directory(uint16_t named, uint16_t ids) {
    // A directory is 16 bytes, with its counts at 12 and 14, then 8 bytes per entry. The room is
    // taken now because entries are patched in once their targets have offsets.
    const uint32_t at = static_cast<uint32_t>(w_.size());
    w_.zeros(12).u16(named).u16(ids).zeros(8 * (size_t{named} + ids));
    return at;
  }
  void Entry(uint32_t directory, uint32_t index, uint32_t name, uint32_t offset) {
    w_.patch32(directory + 16 + index * 8, name);
    w_.patch32(directory + 20 + index * 8, offset);
  }
  uint32_t Name(const std::u16string& name) {
    // The length counts UTF-16 units, and no terminator follows the text.
    const uint32_t at = static_cast<uint32_t>(w_.size());
    w_.u16(static_cast<uint16_t>(name.size()));
    for (char16_t c : name) w_.u16(c);
    return at;
  }
  // A data entry {RVA, size, code page, reserved} to be patched once the data is placed.
  uint32_t DataEntry() {
    const uint32_t at = static_cast<uint32_t>(w_.size());
    w_.zeros(16);
    return at;
  }
  // Data addresses are RVAs, while directory and name offsets count from the section's start: with
  // sectionRva 0x3000, data at offset 0x58 is recorded as 0x3058.
  void PlaceData(uint32_t entry, uint32_t sectionRva, const std::string& bytes) {
    while (w_.size() % 4) w_.u8(0);
    w_.patch32(entry, sectionRva + static_cast<uint32_t>(w_.size()));
    w_.patch32(entry + 4, static_cast<uint32_t>(bytes.size()));
    w_.bytes(bytes);
  }
  void Patch32(uint32_t at, uint32_t v) { w_.patch32(at, v); }
  void Patch16(uint32_t at, uint16_t v) { w_.patch16(at, v); }
  std::string Take() { return w_.take(); }

 private:
  ByteWriter w_;
};

// Widens byte by byte without decoding, so names must be ASCII.
std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string BlockBytes(const PeStringBlock& block) {
  ByteWriter w;
  // A block has 16 slots whatever the spec gives: missing strings become a zero length and those
  // past the 16th are dropped. A block with just "Hi" takes 2 + 4 + 15 x 2 = 36 bytes.
  for (size_t k = 0; k < 16; ++k) {
    const std::u16string s = k < block.strings.size() ? block.strings[k] : std::u16string();
    w.u16(static_cast<uint16_t>(s.size()));
    for (char16_t c : s) w.u16(c);
  }
  return w.take();
}

std::string BuildResources(const PeSpec& spec) {
  using Damage = PeSpec::Damage;
  ResourceSection s;
  const bool looping = spec.damage == Damage::kLoopingDirectories;
  // The looping form needs a block to share: without one, stringDir stays 0, which is the root's
  // own offset.
  const uint16_t typeIds = looping ? 5000 : (spec.blocks.empty() ? 0 : 1);
  const uint32_t root = s.Directory(spec.texts.empty() ? 0 : 1, typeIds);
  uint32_t textDir = 0, stringDir = 0;
  if (!spec.texts.empty()) textDir = s.Directory(static_cast<uint16_t>(spec.texts.size()), 0);
  if (!spec.blocks.empty()) stringDir = s.Directory(0, static_cast<uint16_t>(spec.blocks.size()));

  std::vector<uint32_t> textData, blockData;
  for (size_t i = 0; i < spec.texts.size(); ++i) {
    const uint32_t language = s.Directory(0, 1);
    const uint32_t data = s.DataEntry();
    s.Entry(language, 0, 0x409, data);
    s.Entry(textDir, static_cast<uint32_t>(i), kSubdirectory | s.Name(Ascii16(spec.texts[i].name)),
            kSubdirectory | language);
    textData.push_back(data);
  }
  for (size_t i = 0; i < spec.blocks.size(); ++i) {
    const uint32_t language = s.Directory(0, 1);
    const uint32_t data = s.DataEntry();
    s.Entry(language, 0, 0x409, data);
    s.Entry(stringDir, static_cast<uint32_t>(i), spec.blocks[i].blockId, kSubdirectory | language);
    blockData.push_back(data);
  }
  // A PE directory lists named entries before numbered ones, so the running index places TEXT
  // first.
  uint32_t next = 0;
  if (!spec.texts.empty()) s.Entry(root, next++, kSubdirectory | s.Name(u"TEXT"), kSubdirectory | textDir);
  for (uint16_t i = 0; i < typeIds; ++i) s.Entry(root, next++, 6, kSubdirectory | stringDir);

  for (size_t i = 0; i < spec.texts.size(); ++i) s.PlaceData(textData[i], spec.sectionRva, spec.texts[i].bytes);
  for (size_t i = 0; i < spec.blocks.size(); ++i)
    s.PlaceData(blockData[i], spec.sectionRva, BlockBytes(spec.blocks[i]));

  // This must follow PlaceData, which writes the true size into the same field.
  if (spec.damage == Damage::kHugeDataSize && !blockData.empty()) s.Patch32(blockData[0] + 4, 0xFFFFFFF0u);
  if (spec.damage == Damage::kRootPastEnd) s.Patch16(root + 12, 0x7FFF);
  if (spec.damage == Damage::kHugeEntryCounts) {
    s.Patch16(root + 12, 0xFFFF);
    s.Patch16(root + 14, 0xFFFF);
  }
  return s.Take();
}

}  // namespace

std::string WritePeImage(const PeSpec& spec) {
  using Damage = PeSpec::Damage;
  const std::string resources = BuildResources(spec);
  // Both sizes end in 16 data directories of 8 bytes, 128 in all, after 112 or 96 bytes of other
  // fields.
  const uint16_t optionalSize = spec.pe32plus ? 240 : 224;

  ByteWriter w;
  // The value at offset 60 locates the PE signature, counted from this "MZ" and not from the start
  // of the prefix.
  w.bytes("MZ").zeros(58).u32(0x80).zeros(0x80 - 64);
  w.bytes(std::string("PE\0\0", 4));
  w.u16(spec.pe32plus ? 0x8664 : 0x14C);
  w.u16(spec.damage == Damage::kSectionPastEnd ? 1000 : 1);
  w.u32(0).u32(0).u32(0).u16(optionalSize).u16(0x2102);
  const size_t optional = w.size();
  w.u16(spec.pe32plus ? 0x20B : 0x10B);
  w.zeros(optionalSize - 2);
  const size_t directories = optional + (spec.pe32plus ? 112 : 96);
  w.patch32(directories - 4, 16);
  uint32_t resourceRva = spec.sectionRva;
  // Damage here touches the data directory alone; the section header and the data entries keep
  // sectionRva.
  if (spec.damage == Damage::kZeroResourceRva) resourceRva = 0;
  if (spec.damage == Damage::kUnmappedResourceRva) resourceRva = 0x90000000u;
  // Directory entry 2 is the resource table, 2 x 8 bytes in, with its size 4 bytes later.
  w.patch32(directories + 16, resourceRva);
  w.patch32(directories + 20, static_cast<uint32_t>(resources.size()));

  w.bytes(std::string(".rsrc\0\0\0", 8));
  w.u32(static_cast<uint32_t>(resources.size())).u32(spec.sectionRva);
  w.u32(static_cast<uint32_t>(resources.size())).u32(kRawOffset);
  w.zeros(16);
  // The headers end at byte 432 at most (PE32+), so the padding up to 0x200 cannot go negative.
  w.zeros(kRawOffset - w.size());
  w.bytes(resources);
  return spec.prefix + w.take();
}

}  // namespace drev::test
