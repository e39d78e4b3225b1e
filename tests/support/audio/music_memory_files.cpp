/*
 * Keeps files in a map and serves them through callbacks that count their use. Paths are
 * normalised both when stored and when looked up, so case and slash style do not matter. The
 * callbacks from Access capture this object, which must outlive them and stay at the same address.
 */
#include "support/audio/music_memory_files.h"

#include <algorithm>

namespace drev::test {

// "\Music//A.sgt" becomes "music/a.sgt"; a single trailing slash is kept, and just ASCII letters
// are lowered.
std::string MemoryMusicFiles::Normalise(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && (out.empty() || out.back() == '/')) continue;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    out += c;
  }
  return out;
}

void MemoryMusicFiles::Add(const std::string& path, Bytes bytes) {
  std::string key = Normalise(path);
  files_[key] = std::move(bytes);
  shown_[key] = key;
}

void MemoryMusicFiles::AddText(const std::string& path, const std::string& text) {
  Add(path, Bytes(text.begin(), text.end()));
}

audio::MusicFileAccess MemoryMusicFiles::Access() {
  audio::MusicFileAccess a;
  a.listFiles = [this](const std::string& directory) {
    ++lists_;
    std::string prefix = Normalise(directory);
    std::vector<std::string> out;
    // This is a plain string prefix test: "music/a" also lists "music/ab.sgt" and files in
    // subdirectories.
    for (const auto& [key, bytes] : files_)
      if (key.compare(0, prefix.size(), prefix) == 0) out.push_back(shown_[key]);
    std::sort(out.begin(), out.end());
    return out;
  };
  a.readFile = [this](const std::string& path) {
    std::string key = Normalise(path);
    // Missing files are counted too, and come back as empty bytes just like an empty file.
    ++reads_[key];
    auto it = files_.find(key);
    return it == files_.end() ? std::vector<uint8_t>{} : it->second;
  };
  return a;
}

int MemoryMusicFiles::Reads(const std::string& path) const {
  auto it = reads_.find(Normalise(path));
  return it == reads_.end() ? 0 : it->second;
}

std::vector<std::string> MemoryMusicFiles::ReadPaths() const {
  std::vector<std::string> out;
  for (const auto& [k, n] : reads_) out.push_back(k);
  return out;
}

}  // namespace drev::test
