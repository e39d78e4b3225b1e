#include "audio/soundfont_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "app/base/log.h"

namespace drev::audio {

namespace fs = std::filesystem;

namespace {
constexpr int kNameAttempts = 64;
}  // namespace

fs::path NextSoundFontPath(const fs::path& folder) {
  static std::atomic<uint64_t> counter{0};
  return folder / ("drev_sf2_" + std::to_string(counter.fetch_add(1)) + ".sf2");
}

std::optional<fs::path> WriteSoundFontFile(const std::vector<uint8_t>& image, const fs::path& folder) {
  std::error_code ec;
  fs::path dir = folder;
  if (dir.empty()) {
    dir = fs::temp_directory_path(ec);
    if (ec) {
      LogMessage(2, "MusicSystem: no temporary folder for the sound font (%s)", ec.message().c_str());
      return std::nullopt;
    }
  }
  // The names are predictable: never write through a file or link that is already
  // there (another instance's font, or a link planted in a shared folder); take
  // the next number instead.
  fs::path path, temp;
  FILE* f = nullptr;
  for (int attempt = 0; attempt < kNameAttempts && !f; ++attempt) {
    path = NextSoundFontPath(dir);
    temp = path;
    temp += ".tmp";
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) continue;
    f = std::fopen(temp.c_str(), "wbx");  // exclusive: fails when the name exists
    if (!f && errno != EEXIST) break;
  }
  if (!f) {
    LogMessage(2, "MusicSystem: cannot create sound font file %s", temp.c_str());
    return std::nullopt;
  }
  size_t written = image.empty() ? 0 : std::fwrite(image.data(), 1, image.size(), f);
  bool ok = std::fclose(f) == 0 && written == image.size();
  if (ok) {
    fs::rename(temp, path, ec);
    ok = !ec;
  }
  if (!ok) {
    LogMessage(2, "MusicSystem: writing sound font file %s failed", path.c_str());
    fs::remove(temp, ec);
    return std::nullopt;
  }
  return path;
}

}  // namespace drev::audio
