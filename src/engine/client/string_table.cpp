/*
 * Copies the text resources out of a Portable Executable image held in memory, looks them up and
 * fills in message templates. LoadFile passes a file's bytes to LoadImage, which locates the
 * image, resolves the resource section and walks the directory tree by type, then block or name,
 * then language. One ImageWalk serves the whole walk, so its byte checks and its single work
 * budget bound all of it. The results land in two maps, and pointers from Find and FindNamedText
 * last only until the next load clears them. FormatResourceString uses no table state.
 */
#include "engine/client/string_table.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/base/log.h"
#include "engine/assets/byte_reader.h"

namespace drev::compat {

namespace {

struct Section {
  uint64_t virtualAddress, virtualSize, rawOffset, rawSize;
};

// Bit 31 of each word is a flag: in name it marks an offset to a name string instead of a numeric
// id, in offset a further directory instead of a data entry. An offset of 0x80000120 gives
// Subdirectory() true and Target() 0x120, counted from the start of the resource directory.
struct DirEntry {
  uint32_t name;
  uint32_t offset;
  bool Named() const { return (name & 0x80000000u) != 0; }
  bool Subdirectory() const { return (offset & 0x80000000u) != 0; }
  uint32_t Target() const { return offset & 0x7FFFFFFFu; }
};

// Random access to the bytes, every offset in 64 bits and checked, with a work budget
// that a walk over directories pointing back into each other exhausts.
class ImageWalk {
 public:
  ImageWalk(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {
    // Bytes reached twice are charged twice, so a loop in the directories runs out of budget. An
    // input of 1000 bytes gets 4000 + 65536 = 69536 units.
    budget_ = 4 * static_cast<uint64_t>(length) + 65536;
  }

  // Testing offset first keeps the subtraction from wrapping, and n is never added to offset, so a
  // huge n cannot overflow.
  bool Has(uint64_t offset, uint64_t n) const { return offset <= length_ && n <= length_ - offset; }
  // Goes through memcpy because the offset may be unaligned. This, U32 and At check nothing;
  // callers must ask Has first.
  uint16_t U16(uint64_t offset) const {
    uint16_t v;
    std::memcpy(&v, bytes_ + offset, 2);
    return v;
  }
  uint32_t U32(uint64_t offset) const {
    uint32_t v;
    std::memcpy(&v, bytes_ + offset, 4);
    return v;
  }
  const uint8_t* At(uint64_t offset) const { return bytes_ + offset; }
  uint64_t Length() const { return length_; }

  bool Spend(uint64_t work) {
    if (work > budget_) {
      budget_ = 0;
      exhausted_ = true;
      return false;
    }
    budget_ -= work;
    return true;
  }
  bool Exhausted() const { return exhausted_; }

  // A directory (16 bytes, then named + id entries of 8 bytes); false when it does not fit.
  bool ReadDirectory(uint64_t offset, std::vector<DirEntry>& out) {
    out.clear();
    if (!Has(offset, 16)) return false;
    // Two 16-bit counts give at most 131070 entries, so count * 8 cannot overflow. Checking the
    // range before reserve keeps a false count from claiming memory.
    const uint64_t count = uint64_t{U16(offset + 12)} + U16(offset + 14);
    if (!Has(offset + 16, count * 8) || !Spend(count * 8 + 16)) return false;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) out.push_back({U32(offset + 16 + i * 8), U32(offset + 20 + i * 8)});
    return true;
  }

  // A name string (u16 count, then UTF-16 units) as UTF-8; false when it does not fit.
  bool ReadName(uint64_t offset, std::string& out) {
    if (!Has(offset, 2)) return false;
    const uint64_t n = U16(offset);
    if (!Has(offset + 2, n * 2) || !Spend(n * 2)) return false;
    out = ConvertUnits(offset + 2, n);
    return true;
  }

  std::string ConvertUnits(uint64_t offset, uint64_t n) const {
    std::vector<uint16_t> units(n);
    if (n) std::memcpy(units.data(), bytes_ + offset, n * 2);
    return Utf16ToUtf8(units.data(), units.size());
  }

 private:
  const uint8_t* bytes_;
  uint64_t length_;
  uint64_t budget_;
  bool exhausted_ = false;
};

// The first "MZ" whose e_lfanew leads to "PE\0\0" inside the bytes.
bool FindImage(const uint8_t* bytes, size_t length, uint64_t* imageStart, uint64_t* pe) {
  // The search stops 64 bytes short of the end so that the reads at d + 1 and d + 60 stay inside.
  // An "MZ" that leads to no signature is passed over and the scan goes on.
  for (size_t d = 0; d + 64 < length; ++d) {
    const void* hit = std::memchr(bytes + d, 'M', length - 64 - d);
    if (!hit) return false;
    d = static_cast<const uint8_t*>(hit) - bytes;
    if (bytes[d + 1] != 'Z') continue;
    uint32_t lfanew;
    std::memcpy(&lfanew, bytes + d + 60, 4);
    const uint64_t p = uint64_t{d} + lfanew;
    if (p + 4 <= length && std::memcmp(bytes + p, "PE\0\0", 4) == 0) {
      *imageStart = d;
      *pe = p;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string Utf16ToUtf8(const uint16_t* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10 | (units[i + 1] - 0xDC00));
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool StringTable::LoadImage(const uint8_t* bytes, size_t length) {
  strings_.clear();
  named_.clear();
  if (!bytes || length < 64) return false;
  uint64_t d = 0, pe = 0;
  if (!FindImage(bytes, length, &d, &pe)) return false;
  ImageWalk img(bytes, length);
  if (!img.Has(pe, 26)) return false;
  // The optional header starts at pe + 24, and magic 0x20B marks PE32+. The resource directory's
  // address sits 128 bytes into that header, or 112 in PE32, hence 152 and 136.
  const bool plus = img.U16(pe + 24) == 0x20B;
  if (!img.Has(pe, plus ? 156 : 140)) return false;
  const uint32_t resourceRva = img.U32(pe + (plus ? 152 : 136));
  if (resourceRva == 0) return false;

  const uint64_t sectionCount = img.U16(pe + 6);
  const uint64_t sectionTable = pe + 24 + img.U16(pe + 20);
  std::vector<Section> sections;
  for (uint64_t i = 0; i < sectionCount; ++i) {
    const uint64_t s = sectionTable + i * 40;
    if (!img.Has(s, 40)) return false;
    sections.push_back({img.U32(s + 12), img.U32(s + 8), img.U32(s + 20), img.U32(s + 16)});
  }
  // Turns an address in the loaded image into an offset in bytes; d is added because the image may
  // start inside an archive. With a section at 0x5000 stored at 0x1200, address 0x5010 becomes d +
  // 0x1210.
  auto map = [&](uint64_t rva, uint64_t* offset) {
    for (const Section& s : sections) {
      if (s.virtualAddress <= rva && rva < s.virtualAddress + std::max(s.virtualSize, s.rawSize)) {
        *offset = d + s.rawOffset + (rva - s.virtualAddress);
        return true;
      }
    }
    return false;
  };
  uint64_t r = 0;
  if (!map(resourceRva, &r)) return false;

  // The data entry {RVA, size} of a language directory's first entry, as a file range.
  auto firstData = [&](const std::vector<DirEntry>& language, uint64_t* p, uint64_t* size) {
    if (language.empty()) return false;
    // Target() counts from the resource directory, but the word stored in the entry is an RVA and
    // has to go through map.
    const uint64_t entry = r + language[0].Target();
    if (!img.Has(entry, 8)) return false;
    *size = img.U32(entry + 4);
    return map(img.U32(entry), p);
  };

  // One vector per level, because ReadDirectory clears its output while the loops above are still
  // iterating over theirs.
  std::vector<DirEntry> root, types, language;
  if (!img.ReadDirectory(r, root)) return false;
  for (const DirEntry& typeEntry : root) {
    if (typeEntry.Named()) {
      std::string typeName;
      if (!img.ReadName(r + (typeEntry.name & 0x7FFFFFFFu), typeName) || typeName != "TEXT" ||
          !typeEntry.Subdirectory() || !img.ReadDirectory(r + typeEntry.Target(), types))
        continue;
      for (const DirEntry& e : types) {
        std::string name;
        if (!e.Named() || !e.Subdirectory() || !img.ReadName(r + (e.name & 0x7FFFFFFFu), name)) continue;
        uint64_t p = 0, size = 0;
        if (name.empty() || !img.ReadDirectory(r + e.Target(), language) || !firstData(language, &p, &size)) continue;
        if (img.Has(p, size) && img.Spend(size))
          named_[name] = std::string(reinterpret_cast<const char*>(img.At(p)), size);
      }
    } else if (typeEntry.name == 6 && typeEntry.Subdirectory()) {
      if (!img.ReadDirectory(r + typeEntry.Target(), types)) return false;
      for (const DirEntry& block : types) {
        if (!block.Subdirectory()) continue;
        uint64_t p = 0, size = 0;
        if (!img.ReadDirectory(r + block.Target(), language) || !firstData(language, &p, &size)) continue;
        const uint64_t end = p + size;
        // A block holds up to 16 strings back to back, each a count followed by its units. An
        // unused id has count 0: it gets no map entry but still takes its place in k.
        for (uint32_t k = 0; k < 16 && p + 2 <= img.Length() && p + 2 <= end; ++k) {
          const uint64_t n = img.U16(p);
          if (n > 0) {
            const uint64_t available = std::min<uint64_t>(n, (img.Length() - (p + 2)) / 2);
            if (!img.Spend(available * 2 + 2)) break;
            // Block 7 holds ids 96 to 111, so its k = 3 is string 99.
            strings_[(block.name - 1) * 16 + k] = img.ConvertUnits(p + 2, available);
          }
          p += 2 + 2 * n;
        }
      }
    }
    if (img.Exhausted()) break;
  }
  if (img.Exhausted()) {
    LogMessage(1, "cres string table: resource directory refers back into itself; parse stopped");
    return false;
  }
  // An image with only TEXT resources returns false, although named_ is filled.
  return !strings_.empty();
}

bool StringTable::LoadFile(const std::string& path) {
  // LoadImage clears too, but the early returns below never reach it and would leave the previous
  // strings in place.
  strings_.clear();
  named_.clear();
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  if (bytes.empty()) return false;
  return LoadImage(bytes.data(), bytes.size());
}

const std::string* StringTable::Find(uint32_t id) const {
  auto it = strings_.find(id);
  return it == strings_.end() ? nullptr : &it->second;
}

const std::string* StringTable::FindNamedText(const char* name) const {
  if (!name) return nullptr;
  auto it = named_.find(name);
  return it == named_.end() ? nullptr : &it->second;
}

namespace {

struct Placeholder {
  size_t begin = 0, end = 0;  // [begin, end) in the template
  int number = 0;
  std::string_view type;
};

// A placeholder at t[i] ('%'), or false.
bool ParsePlaceholder(std::string_view t, size_t i, Placeholder* out) {
  size_t j = i + 1;
  int n = 0, digits = 0;
  while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
    // Further digits are consumed but not added, so a long number cannot overflow n and still
    // fails the range test.
    if (n <= 64) n = n * 10 + (t[j] - '0');
    ++j, ++digits;
  }
  if (digits == 0 || n < 1 || n > 64 || j >= t.size() || t[j] != '!') return false;
  const size_t close = t.find('!', j + 1);
  if (close == std::string_view::npos) return false;
  *out = {i, close + 1, n, t.substr(j + 1, close - j - 1)};
  return true;
}

std::string ArgText(const FormatArg& a) {
  if (a.kind == FormatArg::kInt) return std::to_string(a.number);
  return a.text ? a.text : "";
}

}  // namespace

std::string FormatResourceString(std::string_view t, const char* first, const FormatArg* rest, size_t restCount) {
  std::vector<Placeholder> found;
  bool used[65] = {};
  int highest = 0;
  for (size_t i = t.find('%'); i != std::string_view::npos; i = t.find('%', i + 1)) {
    Placeholder p;
    if (!ParsePlaceholder(t, i, &p)) continue;
    found.push_back(p);
    used[p.number] = true;
    highest = std::max(highest, p.number);
    i = p.end - 1;
  }
  if (found.empty()) return std::string(t);

  // Never more arguments than the caller passed: the collection ends with the array.
  std::vector<std::string> args{first ? first : ""};
  // At the top of each pass args holds n - 1 texts, so argument n comes from rest[n - 2]. A
  // template with %1 and %3 but no %2 stops at once, and %3 stays as written.
  for (int n = 2; n <= highest; ++n) {
    if (!used[n] || !rest || args.size() - 1 >= restCount) break;
    args.push_back(ArgText(rest[args.size() - 1]));
  }

  std::string out;
  size_t copied = 0;
  for (const Placeholder& p : found) {
    // Leaving copied where it is makes the next append carry this placeholder over verbatim.
    if (static_cast<size_t>(p.number) > args.size()) continue;
    out.append(t.substr(copied, p.begin - copied));
    out.append(args[p.number - 1]);
    copied = p.end;
  }
  out.append(t.substr(copied));
  return out;
}

}  // namespace drev::compat
