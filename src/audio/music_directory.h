#pragma once
// Loading of a music directory: all its DLS collections become one SoundFont
// image, all its styles one merged style, and every band channel is mapped to a
// preset of that SoundFont. Common first step of the level and theme loaders.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/dls_collection.h"
#include "audio/style_reader.h"

namespace drev::audio {

// File services of the loaders, bound by the application to its file system.
struct MusicFileAccess {
  // Every file whose normalised path begins with the directory, sorted, no duplicates.
  std::function<std::vector<std::string>(const std::string& directory)> listFiles;
  // The file's bytes; empty when it does not exist.
  std::function<std::vector<uint8_t>(const std::string& path)> readFile;
};

// Band performance channel -> preset ordinal in the SoundFont (-1 none).
using ProgramMap = std::map<int32_t, int32_t>;

struct MusicDirectoryData {
  bool ready = false;  // set by the theme loader once its MIDI image is made
  std::vector<uint8_t> soundFont;
  std::vector<uint8_t> midi;
  MusicStyle style;
  double tempo = 120.0;
  ProgramMap programMap;
};

bool LoadMusicDirectory(const MusicFileAccess& access, const char* directory, MusicDirectoryData& out,
                        std::vector<std::string>& listing, std::string& lowerDirectory);

ProgramMap BuildProgramMap(const std::vector<BandInstrument>& bands, const DlsCollection& merged);

// The part after the last "/" or "\", cut before its first ".", lower-cased.
std::string FileStem(std::string_view path);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

// True for a name that can be joined below a music directory: not empty, not
// absolute, no drive ("C:"), no ".." component and no control characters.
bool IsSafeMusicName(std::string_view name);
// directory + "/" + name + extension when the name is safe; otherwise logs the
// refusal and gives nothing.
std::optional<std::string> JoinMusicPath(std::string_view directory, std::string_view name,
                                         std::string_view extension);

}  // namespace drev::audio
