/*
 * Turns a music directory into one MIDI image. LoadMusicDirectory supplies the style and the file
 * listing; the control file's segments for the wanted intensity then yield a list of groove levels
 * and perhaps a tempo, and the renderer plays that list through the style. A missing control file,
 * an unknown intensity or an unreadable segment does not end the load, because the groove list and
 * the rendering each have a fallback.
 */
#include "audio/theme_music_loader.h"

#include <map>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "audio/midi_file_render.h"
#include "audio/music_control_file.h"
#include "audio/music_level_loader.h"
#include "audio/music_riff.h"
#include "audio/segment_reader.h"

namespace drev::audio {

bool LoadThemeMusic(const MusicFileAccess& access, const char* directory, int32_t intensity,
                    MusicDirectoryData& out) {
  std::vector<std::string> listing;
  std::string lowerDirectory;
  if (!LoadMusicDirectory(access, directory, out, listing, lowerDirectory)) return false;

  std::vector<uint8_t> grooves;
  if (intensity >= 1) {
    const std::string* control = nullptr;
    for (const std::string& path : listing)
      if (EndsWithNoCase(path, ".txt") && AsciiLower(path).find(lowerDirectory) != std::string::npos) {
        control = &path;
        break;
      }
    if (control) {
      std::vector<uint8_t> bytes = access.readFile(*control);
      std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      IntensityTable table = ParseIntensityLines(text);
      auto entry = table.find(intensity);
      // A segment named twice is read once but adds its level at each mention: a, b, a with levels
      // 3 and 7 gives 3, 7, 3. A failed read is remembered as -1, which the test for a positive
      // level drops.
      std::map<std::string, std::pair<int32_t, double>> seen;  // name -> groove level, tempo
      double tempo = 0;
      if (entry != table.end())
        for (const std::string& name : entry->second.segments) {
          auto it = seen.find(name);
          if (it == seen.end()) {
            std::pair<int32_t, double> result{-1, 0.0};
            if (auto path = JoinMusicPath(lowerDirectory, name, ".sgt")) {
              std::vector<uint8_t> seg_bytes = access.readFile(*path);
              SegmentFile seg;
              std::string why;
              if (!seg_bytes.empty() && ReadSegmentRiff(seg_bytes.data(), seg_bytes.size(), seg, &why))
                result = {seg.grooveLevel, seg.tempo};
              else if (!why.empty())
                LogMessage(1, "MusicSystem: %s: %s", path->c_str(), why.c_str());
            }
            it = seen.emplace(name, result).first;
          }
          if (it->second.first > 0) grooves.push_back(uint8_t(it->second.first));
          // The first positive tempo in segment order wins; with none, out.tempo stays as it was.
          if (!(tempo > 0) && it->second.second > 0) tempo = it->second.second;
        }
      if (tempo > 0) out.tempo = tempo;
    }
  }
  if (grooves.empty())
    for (const StylePattern& p : out.style.patterns)
      if (p.grooveBottom >= 1 && p.grooveBottom <= 20 && !p.partRefs.empty()) grooves.push_back(p.grooveBottom);

  out.midi = RenderGrooveListToMidi(out.style, grooves, out.tempo, out.programMap, kMusicTicksPerQuarter);
  // Level 8 alone is tried when the list rendered to nothing, so ready is set only beside a
  // non-empty image.
  if (out.midi.empty())
    out.midi = RenderGroovePattern(out.style, 8, out.tempo, out.programMap, kMusicTicksPerQuarter);
  if (out.midi.empty()) return false;
  out.ready = true;
  return true;
}

}  // namespace drev::audio
