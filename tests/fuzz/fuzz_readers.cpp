/*
 * Ties each reader's name to the function that drives it and the one that makes its seeds, and
 * holds helpers the drivers can share. A runner finds an entry by name and calls through its
 * pointers. A driver whose reader wants a path can take one from ScratchPath and fill it with
 * WriteScratch. The paths sit in one process-wide record, which a lock guards and whose destructor
 * removes the files.
 */
#include "fuzz/fuzz_readers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace drev::fuzz {

const std::vector<Reader>& Readers() {
  static const std::vector<Reader> readers = {
      {"rez", DriveRez, RezSeeds},
      {"world", DriveWorld, WorldSeeds},
      {"dtx", DriveDtx, DtxSeeds},
      {"bute", DriveBute, ButeSeeds},
      {"vision", DriveVision, VisionSeeds},
      {"attributes", DriveAttributes, AttributesSeeds},
      {"mission_data", DriveMissionData, MissionDataSeeds},
      {"model", DriveModel, ModelSeeds},
      {"sprite", DriveSprite, SpriteSeeds},
      {"polygrid", DrivePolyGrid, PolyGridSeeds},
      {"pcx", DrivePcx, PcxSeeds},
      {"font", DriveFont, FontSeeds},
      {"pe_strings", DrivePeStrings, PeStringsSeeds},
      {"ini", DriveIni, IniSeeds},
      {"save", DriveSave, SaveSeeds},
      {"replay", DriveReplay, ReplaySeeds},
      {"bug_spool", DriveBugSpool, BugSpoolSeeds},
      {"profile", DriveProfile, ProfileSeeds},
      {"music", DriveMusic, MusicSeeds},
      {"wav", DriveWav, WavSeeds},
      {"movie", DriveMovie, MovieSeeds},
      {"light_grid", DriveLightGrid, LightGridSeeds},
      {"sun_mask", DriveSunMask, SunMaskSeeds},
      {"http", DriveHttp, HttpSeeds},
      {"animation_script", DriveAnimationScript, AnimationScriptSeeds},
      {"effect_messages", DriveEffectMessages, EffectMessagesSeeds},
      {"client_messages", DriveClientMessages, ClientMessagesSeeds},
  };
  return readers;
}

const Reader* FindReader(std::string_view name) {
  for (const Reader& r : Readers())
    if (name == r.name) return &r;
  return nullptr;
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

namespace {

struct ScratchFiles {
  std::mutex mutex;
  std::map<std::string, std::string> paths;
  ~ScratchFiles() {
    for (auto& [tag, path] : paths) std::remove(path.c_str());
  }
};

ScratchFiles& Scratch() {
  static ScratchFiles files;
  return files;
}

}  // namespace

const std::string& ScratchPath(const char* tag, const char* suffix) {
  ScratchFiles& s = Scratch();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The suffix counts only on a tag's first call; later calls return the stored path whatever
  // suffix they pass.
  auto it = s.paths.find(tag);
  if (it != s.paths.end()) return it->second;
  std::string tmpl = std::string("/tmp/drev_fuzz_") + tag + "_XXXXXX" + suffix;
  // mkstemps fills in the six X characters in place and needs the suffix length to find them, 4
  // for ".ini".
  const int fd = mkstemps(tmpl.data(), static_cast<int>(std::strlen(suffix)));
  // A failure is stored as an empty path, so the tag is not tried again and WriteScratch refuses
  // it.
  if (fd < 0) tmpl.clear();
  else ::close(fd);
  // Map nodes stay put on later inserts, so the returned reference remains valid after the lock is
  // released.
  return s.paths.emplace(tag, tmpl).first->second;
}

bool WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
  if (path.empty()) return false;
  // Truncating drops the previous input: 10 bytes written after 100 leave a file of 10.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace drev::fuzz
