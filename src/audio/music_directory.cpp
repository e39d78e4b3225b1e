/*
 * Turns a directory listing into the data that rendering needs: a SoundFont image, one merged
 * style and a map from band channels to presets. LoadMusicDirectory does this in a fixed order,
 * collections first, then styles, then the map, which needs the instruments of the one and the
 * bands of the other. A collection or style that cannot be read is skipped, and the load fails
 * only when none of a kind is left or no SoundFont results. The name checks here guard the
 * directory as well as the file names joined to it later.
 */
#include "audio/music_directory.h"

#include <utility>

#include "app/base/log.h"
#include "audio/music_riff.h"
#include "audio/soundfont_writer.h"

namespace drev::audio {

std::string FileStem(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Cuts at the first dot, not the last: "Music/Battle.v2.sty" gives "battle".
  name = name.substr(0, name.find('.'));
  return AsciiLower(std::string(name));
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  return AsciiLower(std::string(text.substr(text.size() - suffix.size()))) == AsciiLower(std::string(suffix));
}

bool IsSafeMusicName(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.find(':') != std::string_view::npos) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    // Compares whole components, so "a/../b" is refused while "a..b" passes.
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> JoinMusicPath(std::string_view directory, std::string_view name,
                                         std::string_view extension) {
  if (!IsSafeMusicName(name)) {
    LogMessage(1, "MusicSystem: refused music file name '%.*s' (not a plain relative name)", int(name.size()),
               name.data());
    return std::nullopt;
  }
  std::string path(directory);
  path += '/';
  path += name;
  path += extension;
  return path;
}

ProgramMap BuildProgramMap(const std::vector<BandInstrument>& bands, const DlsCollection& merged) {
  // Melodic instruments and drum kits are numbered separately: melodic, drum, melodic gives 0, 0,
  // 1.
  std::vector<int32_t> ordinal(merged.instruments.size());
  int32_t melodic = 0, drums = 0, first_kit = -1;
  for (size_t i = 0; i < merged.instruments.size(); ++i) {
    if (merged.instruments[i].drum) {
      if (first_kit < 0) first_kit = 0;
      ordinal[i] = drums++;
    } else {
      ordinal[i] = melodic++;
    }
  }
  ProgramMap map;
  for (const BandInstrument& b : bands) {
    // Patch 0x00020105 gives bank 2 + 128 * 1 = 130 and program 5.
    uint32_t bank = ((b.patch >> 16) & 0x7F) + 128 * ((b.patch >> 8) & 0x7F);
    uint32_t program = b.patch & 0x7F;
    int32_t result = -1, any_bank = -1;
    for (size_t i = 0; i < merged.instruments.size(); ++i) {
      const DlsInstrument& inst = merged.instruments[i];
      if (inst.drum != b.drums || inst.program % 128 != program) continue;
      // Remembers the first instrument with the right program in case no bank matches. A drum
      // channel without even that takes the first kit, and a melodic one stays at -1.
      if (any_bank < 0) any_bank = ordinal[i];
      if (inst.bankKey == bank) {
        result = ordinal[i];
        break;
      }
    }
    if (result < 0) result = any_bank;
    if (result < 0 && b.drums) result = first_kit;
    map[int32_t(b.pChannel)] = result;
  }
  return map;
}

bool LoadMusicDirectory(const MusicFileAccess& access, const char* directory, MusicDirectoryData& out,
                        std::vector<std::string>& listing, std::string& lowerDirectory) {
  out = MusicDirectoryData{};
  listing.clear();
  lowerDirectory.clear();
  if (!access.listFiles || !access.readFile || !directory) return false;
  std::string_view dir(directory);
  if (!dir.empty() && !IsSafeMusicName(dir)) {
    LogMessage(1, "MusicSystem: refused music directory '%s' (not a plain relative path)", directory);
    return false;
  }
  lowerDirectory = AsciiLower(std::string(dir));
  listing = access.listFiles(std::string(dir));

  auto in_directory = [&](const std::string& path, const char* ext) {
    // The directory may appear anywhere in the path; an empty one matches every path.
    return EndsWithNoCase(path, ext) && AsciiLower(path).find(lowerDirectory) != std::string::npos;
  };

  std::vector<DlsCollection> collections;
  for (const std::string& path : listing) {
    if (!in_directory(path, ".dls")) continue;
    std::vector<uint8_t> bytes = access.readFile(path);
    if (bytes.empty()) continue;
    DlsCollection c;
    std::string why;
    if (ParseDls(bytes.data(), bytes.size(), c, &why))
      collections.push_back(std::move(c));
    else if (!why.empty())
      LogMessage(1, "MusicSystem: %s: %s", path.c_str(), why.c_str());
  }
  if (collections.empty()) return false;
  DlsCollection merged;
  MergeDlsCollections(merged, std::move(collections));
  out.soundFont = SoundFontWriter(merged);
  if (out.soundFont.empty()) return false;
  // Only the instrument table is needed from here on.
  merged.waves.clear();
  merged.waves.shrink_to_fit();

  std::vector<MusicStyle> styles;
  for (const std::string& path : listing) {
    if (!in_directory(path, ".sty")) continue;
    std::vector<uint8_t> bytes = access.readFile(path);
    MusicStyle style;
    std::string why;
    if (bytes.empty() || !ReadStyleRiff(bytes.data(), bytes.size(), style, &why)) {
      if (!why.empty()) LogMessage(1, "MusicSystem: %s: %s", path.c_str(), why.c_str());
      continue;
    }
    std::string stem = FileStem(path);
    // Each pattern is stamped with its file's stem before merging, since afterwards nothing else
    // tells which style it came from.
    for (StylePattern& p : style.patterns) p.styleStem = stem;
    styles.push_back(std::move(style));
  }
  if (styles.empty()) return false;

  size_t main = 0;
  for (size_t i = 1; i < styles.size(); ++i)
    if (styles[i].patterns.size() > styles[main].patterns.size()) main = i;
  out.style = std::move(styles[main]);
  for (size_t i = 0; i < styles.size(); ++i) {
    if (i == main) continue;
    MusicStyle& s = styles[i];
    for (StylePattern& p : s.patterns) out.style.patterns.push_back(std::move(p));
    for (StylePart& p : s.parts) out.style.parts.push_back(std::move(p));
    // The first band found for a channel stays, so the base style's instruments take precedence
    // over those of the other styles.
    for (BandInstrument& b : s.bands)
      if (!out.style.FindBandInstrument(b.pChannel)) out.style.bands.push_back(std::move(b));
  }
  out.tempo = out.style.tempo;
  out.programMap = BuildProgramMap(out.style.bands, merged);
  return true;
}

}  // namespace drev::audio
