#pragma once
// An in-memory music directory behind a MusicFileAccess, listing and reading the
// way the application's file system does (normalised, lower-cased prefixes, sorted
// listings), and counting reads per path.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio/music_directory.h"
#include "support/audio/music_riff_writer.h"

namespace drev::test {

class MemoryMusicFiles {
 public:
  void Add(const std::string& path, Bytes bytes);
  void AddText(const std::string& path, const std::string& text);
  audio::MusicFileAccess Access();
  int Reads(const std::string& path) const;
  int Lists() const { return lists_; }
  std::vector<std::string> ReadPaths() const;
  // Every file by its normalised path (to pack a music directory into an archive).
  const std::map<std::string, Bytes>& Files() const { return files_; }

  static std::string Normalise(const std::string& path);

 private:
  std::map<std::string, Bytes> files_;  // by normalised path
  std::map<std::string, std::string> shown_;  // normalised -> as listed
  std::map<std::string, int> reads_;
  int lists_ = 0;
};

}  // namespace drev::test
