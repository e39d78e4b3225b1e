/*
 * Reads a sectioned key=value text into vision modes and texture states, then answers which state
 * record applies to a mode. Load fetches the bytes from the VFS, and LoadFromText strips comments,
 * gathers one section at a time and reduces its numbered settings to flags and markers.
 * ParseViewModes turns an object's command text into override pairs, which ResolveTextureState
 * weighs against the mode's default state.
 */
#include "engine/assets/vision_modes.h"

#include <cstdlib>
#include <cstring>

#include "engine/server/interface/bute_file.h"
#include "engine/assets/vfs.h"
#include "engine/assets/vfs_path.h"

namespace drev::assets {
namespace {

struct StateSetting {
  // -1 marks a number the text never gave; sections are filled by index, so gaps between indices
  // keep it.
  int32_t state_type = -1, affected_state = -1, state_value = -1;
};

// Cuts the name to 15 characters and zero-fills the rest, so the field always ends in a zero byte.
void CopyName15(char (&dst)[16], std::string_view src) {
  size_t n = src.size() < 15 ? src.size() : 15;
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, src.data(), n);
}

// Collects the section being read, whose keys may come in any order; flush turns it into records
// and empties it.
struct Pending {
  std::string mode_name, default_state, state_name;
  std::vector<StateSetting> settings;
};

int32_t ParseInt32(const std::string& s) {
  // Text without leading digits gives 0, not -1, so such a value counts as given.
  return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10));
}

}  // namespace

std::string StripVisionComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      size_t nl = text.find('\n', i);
      if (nl == std::string_view::npos) break;
      // The loop's increment then lands on the newline, which is kept so that the next line stays
      // separate.
      i = nl - 1;
      continue;
    }
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      // An unclosed block comment drops the rest of the text. A closed one vanishes along with its
      // newlines, joining what stood on either side.
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

bool VisionModeTable::Load(const VFS& vfs) {
  std::vector<uint8_t> bytes = vfs.ReadFile(kVisionModeFile);
  // The old table is emptied here as well, so a failed load does not leave earlier modes in use.
  if (bytes.empty()) {
    modes_.clear();
    texture_states_.clear();
    has_states_ = false;
    return false;
  }
  return LoadFromText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool VisionModeTable::LoadFromText(std::string_view raw) {
  modes_.clear();
  texture_states_.clear();
  has_states_ = false;
  std::string text = StripVisionComments(raw);
  std::string section;
  Pending p;

  // Stores a section only if it was given a name. It runs at each new header and once after the
  // last line.
  auto flush = [&] {
    if (!p.mode_name.empty()) modes_.push_back({p.mode_name, p.default_state});
    if (!p.state_name.empty()) {
      TextureStateRecord rec;
      CopyName15(rec.name, p.state_name);
      for (const StateSetting& s : p.settings) {
        // Skips index gaps and settings that lack a type or an affected state; a missing value
        // alone does not exclude one.
        if (s.state_type < 0 || s.affected_state < 0) continue;
        int32_t a = s.affected_state, v = s.state_value;
        if (s.state_type != 0) {
          if (a == 1 && v == 2) rec.select_arg_marker = 1;
          else if (a == 1) rec.feature_flags |= kTexStateColorOp;
          else if (a == 2 || a == 3) rec.feature_flags |= kTexStateColorArgs;
          else rec.feature_flags |= kTexStateOther;
        } else {
          // The exact pair must be tested before the wider fog case: 28 with value 0 sets only the
          // marker, while 28 with another value sets the fog flag.
          if (a == 28 && v == 0) rec.fog_off_marker = 1;
          else if (a == 19 || a == 20 || a == 27) rec.feature_flags |= kTexStateBlend;
          else if (a == 28 || (a >= 34 && a <= 37)) rec.feature_flags |= kTexStateFog;
          else rec.feature_flags |= kTexStateOther;
        }
      }
      texture_states_.push_back(rec);
    }
    p = Pending{};
  };

  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = TrimWhitespace(std::string_view(text).substr(start, nl - start));
    start = nl + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      flush();
      size_t close = line.find(']');
      section = close == std::string::npos ? line.substr(1) : line.substr(1, close - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = TrimWhitespace(std::string_view(line).substr(0, eq));
    std::string value = TrimWhitespace(std::string_view(line).substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (StartsWithNoCase(section, "VisionMode")) {
      if (EqualsNoCase(key, "VisionModeName")) p.mode_name = value;
      else if (EqualsNoCase(key, "DefaultTexState")) p.default_state = value;
    } else if (StartsWithNoCase(section, "TextureState")) {
      if (EqualsNoCase(key, "TextureStateName")) {
        p.state_name = value;
        continue;
      }
      struct Prefix {
        const char* text;
        size_t len;
        int field;
      };
      static const Prefix kPrefixes[] = {{"StateType", 9, 0}, {"AffectedState", 13, 1}, {"StateValue", 10, 2}};
      for (const Prefix& pre : kPrefixes) {
        // The key must be longer than the prefix, because the index follows it: "AffectedState2"
        // writes affected_state of setting 2.
        if (key.size() <= pre.len || !StartsWithNoCase(key, std::string_view(pre.text, pre.len))) continue;
        long n = std::strtol(key.c_str() + pre.len, nullptr, 10);
        if (n < 0) continue;  // try the next prefix
        // Bounds the resize below, so a huge index in the text cannot demand a huge vector; 63 is
        // the last one accepted.
        if (n > 63) break;
        if (p.settings.size() < static_cast<size_t>(n) + 1) p.settings.resize(n + 1);
        int32_t number = ParseInt32(value);
        StateSetting& s = p.settings[n];
        if (pre.field == 0) s.state_type = number;
        else if (pre.field == 1) s.affected_state = number;
        else s.state_value = number;
        break;
      }
    }
  }
  // The last section has no header after it to trigger its flush.
  flush();
  has_states_ = !texture_states_.empty();
  return has_states_;
}

TextureStateRecord VisionModeTable::ResolveTextureState(const ViewModeOverride* overrides,
                                                        size_t count, const char* vision_mode) const {
  if (!has_states_ || !vision_mode || !*vision_mode) return {};
  const VisionModeRecord* mode = nullptr;
  for (const VisionModeRecord& m : modes_)
    if (EqualsNoCase(m.name, vision_mode)) {
      mode = &m;
      break;
    }
  if (!mode) return {};
  std::string state = mode->default_texture_state;
  // There is no break, so when several overrides name this mode the last one wins over the default
  // and the earlier ones.
  for (size_t i = 0; overrides && i < count; ++i) {
    const ViewModeOverride& o = overrides[i];
    if (EqualsNoCase(std::string_view(o.vision_mode, strnlen(o.vision_mode, 16)), vision_mode))
      state.assign(o.texture_state, strnlen(o.texture_state, 16));
  }
  if (state.empty()) return {};
  // The field is 16 bytes wide, and strnlen keeps the comparison inside it. The first record with
  // the name is returned.
  for (const TextureStateRecord& t : texture_states_)
    if (EqualsNoCase(std::string_view(t.name, strnlen(t.name, 16)), state)) return t;
  return {};
}

// Uses only the first ";"-separated command that starts with "ViewMode" in any case, and returns
// the number of pairs written, at most capacity. text need not be terminated within max_length.
size_t ParseViewModes(const char* text, size_t max_length, ViewModeOverride* out, size_t capacity) {
  if (!text || !out || capacity == 0) return 0;
  std::string_view all(text, strnlen(text, max_length));
  size_t start = 0;
  std::string_view command;
  bool found = false;
  while (start <= all.size()) {
    size_t semi = all.find(';', start);
    if (semi == std::string_view::npos) semi = all.size();
    std::string_view seg = all.substr(start, semi - start);
    size_t b = 0;
    while (b < seg.size() && (seg[b] == ' ' || seg[b] == '\t')) ++b;
    seg = seg.substr(b);
    if (seg.size() >= 8 && StartsWithNoCase(seg, "ViewMode")) {
      command = seg;
      found = true;
      break;
    }
    start = semi + 1;
  }
  if (!found) return 0;
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < command.size() && words.size() < 64) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    size_t w = i;
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
    if (i > w) words.push_back(command.substr(w, i - w));
  }
  size_t pairs = 0;
  // Word 0 is the command itself, and a last word without a partner is dropped: "ViewMode A B C"
  // yields the single pair A, B. The limit of 64 words allows at most 31 pairs.
  for (size_t k = 1; k + 1 < words.size() && pairs < capacity; k += 2) {
    CopyName15(out[pairs].vision_mode, words[k]);
    CopyName15(out[pairs].texture_state, words[k + 1]);
    ++pairs;
  }
  return pairs;
}

}  // namespace drev::assets
