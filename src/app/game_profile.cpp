/*
 * Turns boot profile text into the mounts and boot settings the engine starts with. Parse splits
 * the text into ordered key and value pairs, Get and GetAll read them back, and BuildGameProfile
 * combines them with the module's id and the data folder. Parse must therefore succeed before a
 * profile is built, since a failed parse leaves no pairs and every setting falls to its default.
 */
#include "app/game_profile.h"

#include <cstring>

namespace drev::engine {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// An optional sign, then at least one digit, to the end; within 32 bits.
bool ParseDecimal(const std::string& text, int32_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    // Stops long digit runs before the 64-bit value can overflow. The limit itself passes, because
    // 2147483648 is valid once negated; without the minus sign the range check below rejects it.
    if (value > int64_t{1} << 31) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

std::string TrimProfileValue(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool ProfileKeyStore::Parse(const std::string& text) {
  pairs_.clear();
  error_line_ = 0;
  std::vector<std::pair<std::string, std::string>> parsed;
  int line_number = 0;
  size_t pos = 0;
  // The comparison includes the end so a last line without a newline is still read. Empty text, or
  // text ending in a newline, yields one more blank line, which is skipped.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    ++line_number;
    const std::string line = TrimProfileValue(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? std::string() : TrimProfileValue(line.substr(0, eq));
    if (key.empty()) {
      error_line_ = line_number;
      return false;
    }
    // Only the first equals sign separates, so "a = b=c" stores "b=c" under "a". An empty value is
    // accepted.
    parsed.emplace_back(std::move(key), TrimProfileValue(line.substr(eq + 1)));
  }
  pairs_ = std::move(parsed);
  return true;
}

std::string ProfileKeyStore::Get(const std::string& key, const std::string& fallback) const {
  for (const auto& [k, v] : pairs_) {
    if (k == key) return v;
  }
  return fallback;
}

std::vector<MountEntry> ProfileKeyStore::GetAll(const std::string& key) const {
  std::vector<MountEntry> out;
  for (const auto& [k, v] : pairs_) {
    if (k != key) continue;
    // The first @ splits path from priority, so a path cannot contain one. "Custom @ 100" gives
    // path "Custom" and priority 100.
    const size_t at = v.find('@');
    if (at == std::string::npos) continue;
    MountEntry entry;
    entry.path = TrimProfileValue(v.substr(0, at));
    const std::string priority = TrimProfileValue(v.substr(at + 1));
    if (entry.path.empty() || priority.empty() || !ParseDecimal(priority, &entry.priority)) continue;
    out.push_back(std::move(entry));
  }
  return out;
}

std::string JoinDataPath(const std::string& folder, const std::string& name) {
  if (name.empty() || name == ".") return folder;
  if (folder.empty() || folder == ".") return name;
  return folder + "/" + name;
}

bool GameIdMatches(const char* requested, const char* module_id) {
  if (requested == nullptr || requested[0] == '\0') return true;
  return module_id != nullptr && std::strcmp(requested, module_id) == 0;
}

std::vector<MountEntry> ParseMountList(const ProfileKeyStore& store, const std::string& data_folder,
                                       const std::string& key) {
  std::vector<MountEntry> entries = store.GetAll(key);
  // With data folder "drev", "Custom" becomes "drev/Custom" and "." becomes "drev" itself.
  for (MountEntry& e : entries) e.path = JoinDataPath(data_folder, e.path);
  return entries;
}

GameProfile BuildGameProfile(const ProfileKeyStore& store, const std::string& module_id,
                             const std::string& data_folder) {
  GameProfile p;
  p.id = store.Get("id", "");
  const std::string boot_mode = store.Get("boot_mode", "");
  // A profile without an id never counts as foreign; only boot_mode "world" makes it world-only. A
  // foreign id wins over "campaign", so boot_world then lands in boot_world and campaign_world
  // stays empty.
  p.world_only = (!p.id.empty() && p.id != module_id) || boot_mode == "world";
  if (p.world_only) {
    p.boot_world = store.Get("boot_world", "");
  } else if (boot_mode == "campaign") {
    p.campaign_world = store.Get("boot_world", "");
  }
  p.data_probe = store.Get("data_probe", "");
  p.world_archive = JoinDataPath(data_folder, store.Get("world_rez", "DREV.REZ"));
  p.folder_mounts = ParseMountList(store, data_folder, "mount_dir");
  p.archive_folder_mounts = ParseMountList(store, data_folder, "rez_mount");
  p.archive_mounts = ParseMountList(store, data_folder, "rez_file");
  return p;
}

}  // namespace drev::engine
