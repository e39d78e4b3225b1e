/*
 * Builds REZ archives in memory from a directory tree. AddFile and AddDirectory grow the tree
 * through DirFor; Build then flattens it, computes block sizes, assigns offsets and writes the
 * bytes in that same order. Sizes and offsets are fixed before the entries are written, so the
 * sizing pass and the writing pass must agree byte for byte, also for each kind of damage.
 * BuildDoublingRez assembles its bytes by hand, because a tree cannot name one block twice.
 */
#include "support/assets/rez_writer.h"

#include <cstring>
#include <functional>

#include "support/assets/byte_writer.h"

namespace drev::test {

// The first character goes to bits 16 to 23 and missing ones count as zero, so "AB" gives
// 0x414200. Characters after the third are ignored.
uint32_t RezTypeCode(std::string_view ext) {
  uint32_t code = 0;
  for (size_t i = 0; i < 3; ++i) {
    uint8_t c = i < ext.size() ? static_cast<uint8_t>(ext[i]) : 0;
    code |= uint32_t{c} << (16 - 8 * i);
  }
  return code;
}

// A directory node. An item with dir set is a subdirectory and its file fields stay unused;
// otherwise it is a file. Items keep the order in which they were added, which is also their order
// in the block. The offsets and sizes are scratch values that Build assigns afresh on each call.
struct RezWriter::Dir {
  struct Item {
    std::unique_ptr<Dir> dir;  // set for subdirectories
    std::string name;
    uint32_t type_code = 0;
    std::string data;
    uint32_t key_count = 0;
    uint32_t time = 0;
    uint32_t data_offset = 0;
  };
  std::string name;
  std::vector<Item> items;
  uint32_t offset = 0, size = 0;
};

RezWriter::RezWriter() : root_(std::make_unique<Dir>()) {}
// The destructor and moves are defaulted here because unique_ptr needs the complete Dir to delete
// it.
RezWriter::~RezWriter() = default;
RezWriter::RezWriter(RezWriter&&) noexcept = default;
RezWriter& RezWriter::operator=(RezWriter&&) noexcept = default;

// Walks the path from the root and creates what is absent. Empty parts are skipped, so "a//b"
// equals "a/b" and an empty path gives the root. The returned pointer survives growth of the items
// vectors, since each Dir has its own heap allocation.
RezWriter::Dir* RezWriter::DirFor(std::string_view dir_path) {
  Dir* d = root_.get();
  size_t start = 0;
  while (start < dir_path.size()) {
    size_t slash = dir_path.find('/', start);
    if (slash == std::string_view::npos) slash = dir_path.size();
    std::string part(dir_path.substr(start, slash - start));
    start = slash + 1;
    if (part.empty()) continue;
    Dir* next = nullptr;
    for (auto& it : d->items)
      if (it.dir && it.dir->name == part) next = it.dir.get();
    if (!next) {
      Dir::Item item;
      item.dir = std::make_unique<Dir>();
      item.dir->name = part;
      item.name = part;
      next = item.dir.get();
      d->items.push_back(std::move(item));
    }
    d = next;
  }
  return d;
}

// Splits the path at its last slash. Names are not compared with existing items, so adding one
// twice yields two entries.
void RezWriter::AddFile(std::string_view path, std::string_view ext, std::string_view data, uint32_t key_count,
                        uint32_t time) {
  size_t slash = path.rfind('/');
  Dir* d = DirFor(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
  Dir::Item item;
  item.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  item.type_code = RezTypeCode(ext);
  item.data = std::string(data);
  item.key_count = key_count;
  item.time = time;
  d->items.push_back(std::move(item));
}

void RezWriter::AddDirectory(std::string_view path) { DirFor(path); }

std::string RezWriter::Build(Damage damage) const {
  ByteWriter w;
  w.bytes("REZ test archive");
  // Fixed header layout: text up to 126, marker at 126, version at 127, root offset at 131, root
  // size at 135, zeros up to 168.
  w.zeros(126 - w.size());
  w.u8(damage == Damage::kBadMarker ? 0x1B : 0x1A);
  w.u32(damage == Damage::kBadVersion ? 2 : 1);
  w.u32(0).u32(0);  // root offset and size, patched below
  w.zeros(168 - w.size());

  // File data in depth-first order and directory blocks in pre-order: data first, or,
  // for an interrupted copy, the directory blocks first.
  std::vector<Dir*> order;
  std::vector<Dir::Item*> files;
  std::function<void(Dir*)> walk = [&](Dir* d) {
    order.push_back(d);
    for (auto& it : d->items) {
      if (it.dir) {
        walk(it.dir.get());
      } else {
        files.push_back(&it);
      }
    }
  };
  walk(const_cast<Dir*>(root_.get()));
  auto is_last = [](const Dir* d, size_t i) { return i + 1 == d->items.size(); };
  bool first_subdir_done = false;
  for (Dir* d : order) {
    uint32_t size = 0;
    for (size_t i = 0; i < d->items.size(); ++i) {
      const auto& it = d->items[i];
      if (it.dir) {
        // Four 32-bit words, the name and its NUL: "Tex" takes 16 + 3 + 1 = 20 bytes.
        size += 16 + static_cast<uint32_t>(it.name.size()) + 1;
      } else if (damage == Damage::kUnterminatedName && d == root_.get() && is_last(d, i)) {
        size += 28 + static_cast<uint32_t>(it.name.size());
      } else {
        bool huge = damage == Damage::kHugeKeyCount && d == root_.get() && is_last(d, i);
        // Seven 32-bit words, the name, two NULs (name and empty description) and four bytes per
        // key: "leaf" with 2 keys takes 28 + 4 + 2 + 8 = 42. The huge key count has no keys behind
        // it, so none are counted.
        size += 28 + static_cast<uint32_t>(it.name.size()) + 2 + (huge ? 0 : 4 * it.key_count);
      }
    }
    // The added entry is four words plus "loop" or, further down, "back", each 5 bytes with its
    // NUL. The cut entry is one word and 6 zeros, 10 bytes.
    if (d == root_.get() && damage == Damage::kSelfContaining) size += 16 + 5;
    if (d == root_.get() && damage == Damage::kCutFileEntry) size += 10;
    if (d != root_.get() && !first_subdir_done && damage == Damage::kChildContainsParent) {
      size += 16 + 5;
      first_subdir_done = true;
    }
    d->size = size;
  }
  const bool directories_first = damage == Damage::kLastFileCut;
  uint32_t next = static_cast<uint32_t>(w.size());
  auto place_files = [&] {
    for (Dir::Item* f : files) {
      f->data_offset = next;
      next += static_cast<uint32_t>(f->data.size());
    }
  };
  if (!directories_first) place_files();
  for (Dir* d : order) {
    // An empty directory has no block, so its entry carries offset 0 and size 0.
    d->offset = d->size ? next : 0;
    next += d->size;
  }
  if (directories_first) place_files();
  auto write_files = [&] {
    for (Dir::Item* f : files) w.bytes(f->data);
  };
  if (!directories_first) write_files();
  // The length of the whole file in both layouts, as files and directories have all been placed by
  // now.
  const uint32_t file_end = next;
  first_subdir_done = false;
  bool first_file_done = false, first_sub_entry_done = false;
  const Dir* first_root_subdir = nullptr;
  for (Dir* d : order) {
    for (size_t i = 0; i < d->items.size(); ++i) {
      const auto& it = d->items[i];
      if (it.dir) {
        uint32_t off = it.dir->offset, size = it.dir->size;
        if (damage == Damage::kSubdirPastEnd && !first_sub_entry_done) {
          off = file_end + 100;
          // An empty subdirectory gets a non-zero size, so that its entry claims a block at the
          // bad offset.
          if (it.dir->size == 0) it.dir->size = size = 16;
        }
        if (d == root_.get() && damage == Damage::kSharedDirectoryBlock) {
          if (!first_root_subdir) {
            first_root_subdir = it.dir.get();
          } else {
            // Each later subdirectory of the root is pointed at the first one's block. Its own
            // block is still written, but the root no longer names it.
            off = first_root_subdir->offset;
            size = first_root_subdir->size;
          }
        }
        first_sub_entry_done = true;
        w.u32(1).u32(off).u32(size).u32(0).cstr(it.name);
        continue;
      }
      uint32_t size = static_cast<uint32_t>(it.data.size());
      // Data starts at 168 or later, so a size equal to the file length must run past the end.
      // Empty files are passed over until one with data is found.
      if (damage == Damage::kEntryPastEnd && !first_file_done && size) size = file_end;
      if (damage == Damage::kEntrySizeHuge && !first_file_done && size) size = 1u << 30;
      if (size) first_file_done = true;
      // The key count and name damages take effect only if the item added last to the root is a
      // file.
      bool last_root = d == root_.get() && is_last(d, i);
      w.u32(0).u32(it.data_offset).u32(size).u32(it.time).u32(0).u32(it.type_code);
      if (damage == Damage::kUnterminatedName && last_root) {
        w.u32(0).bytes(it.name);
        continue;
      }
      bool huge = damage == Damage::kHugeKeyCount && last_root;
      // 0x40000000 keys of 4 bytes make 2^32, which wraps to 0 in 32-bit arithmetic.
      w.u32(huge ? 0x40000000u : it.key_count).cstr(it.name).cstr("");
      if (!huge)
        for (uint32_t k = 0; k < it.key_count; ++k) w.u32(k);
    }
    if (d == root_.get() && damage == Damage::kSelfContaining)
      w.u32(1).u32(root_->offset).u32(root_->size).u32(0).cstr("loop");
    if (d == root_.get() && damage == Damage::kCutFileEntry) w.u32(0).zeros(6);
    if (d != root_.get() && !first_subdir_done && damage == Damage::kChildContainsParent) {
      w.u32(1).u32(root_->offset).u32(root_->size).u32(0).cstr("back");
      first_subdir_done = true;
    }
  }
  if (directories_first) write_files();
  w.patch32(131, root_->offset);
  // The damaged size ends exactly one byte past the end of the file.
  w.patch32(135, damage == Damage::kRootPastEnd ? file_end - root_->offset + 1 : root_->size);
  std::string bytes = w.take();
  if (directories_first && !files.empty()) {
    const Dir::Item* last = files.back();
    // Keeps half of the last file's data, rounded down: 5 bytes of 11. The directory blocks lie
    // before it and stay whole.
    bytes.resize(last->data_offset + last->data.size() / 2);
  }
  return bytes;
}

std::string BuildDeepRez(int depth) {
  RezWriter writer;
  std::string path;
  // Depth 3 gives "d0/d1/d2"; depth 0 leaves the path empty and puts the leaf in the root.
  for (int i = 0; i < depth; ++i) path += (i ? "/d" : "d") + std::to_string(i);
  writer.AddFile(path + "/leaf", "TXT", "deep");
  return writer.Build();
}

std::string BuildDoublingRez(int levels) {
  std::string bytes(168, '\0');
  bytes[126] = 0x1A;
  auto put32 = [&bytes](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
  auto add32 = [&bytes](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  put32(127, 1);
  // Two subdirectory entries of 16 bytes plus a one-letter name and its NUL, 36 bytes. With 3
  // levels the blocks start at 168, 204 and 240 and the leaf block at 276. At least one level is
  // needed, since the root size is always that of a two-entry block.
  constexpr uint32_t kBlock = 2 * (16 + 2);
  const uint32_t first = 168;
  const uint32_t leaf = first + kBlock * levels;
  const uint32_t leaf_size = 28 + 3;  // one file entry named "f" with an empty description
  for (int i = 0; i < levels; ++i) {
    const uint32_t next = i + 1 < levels ? first + kBlock * (i + 1) : leaf;
    const uint32_t next_size = i + 1 < levels ? kBlock : leaf_size;
    for (const char* name : {"a", "b"}) {
      add32(1), add32(next), add32(next_size), add32(0);
      bytes.append(name, 2);
    }
  }
  // The file's single data byte is the one at 168, inside the first block, so no separate data
  // area is needed.
  add32(0), add32(168), add32(1), add32(0), add32(0), add32(0), add32(0);
  bytes.append("f\0\0", 3);
  put32(131, first);
  put32(135, kBlock);
  return bytes;
}

}  // namespace drev::test
