/*
 * Mounts the user's game data and the program's own packs into one VFS, and shows the setup
 * notice. MountGameData drives the mounting: the profile's folders, archive folders and single
 * archives go in first, then the packs and the bonus-mission graft, and last the probe that
 * decides whether the data is usable. The order matters, because the add-on check, the graft and
 * the probe look at what is already mounted. Folder and archive scans ignore ASCII case, and a
 * folder that cannot be opened counts as having no match.
 */
#include "app/data_mounting.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "drev/shared/mission_graft.h"
#include "engine/assets/vfs.h"

namespace drev::engine {
namespace fs = std::filesystem;

// Only A to Z change, whatever the locale; other bytes, UTF-8 sequences among them, pass through.
std::string ToLowerCopy(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  const std::string la = ToLowerCopy(a), lb = ToLowerCopy(b);
  // Plain char may be signed, so the bytes are compared as unsigned: bytes from 0x80 up sort after
  // ASCII on every platform.
  return std::lexicographical_compare(
      la.begin(), la.end(), lb.begin(), lb.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

bool DirectoryHasFile(const std::string& folder, const std::string& file_name) {
  const std::string wanted = ToLowerCopy(file_name);
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? "." : folder, ec);
  if (ec) return false;
  for (const fs::directory_entry& entry : it) {
    // An entry whose type cannot be read is passed over instead of ending the scan with an
    // exception.
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    if (ToLowerCopy(entry.path().filename().string()) == wanted) return true;
  }
  return false;
}

std::string ResolveFolderNoCase(const std::string& path) {
  std::error_code ec;
  if (path.empty() || fs::is_directory(path, ec)) return path;
  const fs::path given(path);
  const std::string wanted = ToLowerCopy(given.filename().string());
  if (wanted.empty() || wanted == "." || wanted == "..") return path;
  // Only the last name is searched; the parent must exist as written. For "data/custom" beside
  // "data/CUSTOM" and "data/Custom" the bytewise sort puts "CUSTOM" first, so "data/CUSTOM" comes
  // back. A bare name is looked up in the working folder and returned bare.
  const fs::path parent = given.has_parent_path() ? given.parent_path() : fs::path(".");
  fs::directory_iterator it(parent, ec);
  if (ec) return path;
  std::vector<std::string> matches;
  for (const fs::directory_entry& entry : it) {
    std::error_code type_ec;
    const std::string name = entry.path().filename().string();
    if (entry.is_directory(type_ec) && ToLowerCopy(name) == wanted) matches.push_back(name);
  }
  if (matches.empty()) return path;
  std::sort(matches.begin(), matches.end());  // several spellings: the same one every run
  return given.has_parent_path() ? (parent / matches.front()).string() : matches.front();
}

std::string ScanDataDirectories(const std::vector<std::string>& candidates,
                                const std::string& file_name) {
  for (const std::string& c : candidates) {
    if (DirectoryHasFile(c, file_name)) return c;
  }
  return candidates.empty() ? std::string() : candidates.front();
}

const std::vector<std::string>& ExcludedArchiveNames() {
  // Entries must be lower case, because the scan compares them with the lower-cased file name.
  static const std::vector<std::string> names = {"vorlen.rez", "revamper.rez"};
  return names;
}

void MountArchiveFolder(drev::assets::VFS* vfs, const std::string& folder, int32_t base_priority,
                        const std::vector<std::string>* excluded) {
  if (!vfs) return;
  std::vector<std::string> candidates;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? "." : folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    const std::string lower = ToLowerCopy(name);
    // The length test rejects a file called just ".rez" and keeps size() - 4 in range for the
    // compare.
    if (name.size() <= 4 || lower.compare(lower.size() - 4, 4, ".rez") != 0) continue;
    if (excluded && std::find(excluded->begin(), excluded->end(), lower) != excluded->end()) continue;
    candidates.push_back(name);
  }
  // Directory order is unspecified and the priority follows the position, so the sort makes it
  // repeatable. From base 10, a.rez, B.rez and c.rez get 10, 11 and 12; c.rez keeps 12 even if
  // B.rez fails to mount.
  std::sort(candidates.begin(), candidates.end(), LessNoCase);
  int32_t priority = base_priority;
  for (const std::string& name : candidates) {
    const std::string path = folder + "/" + name;
    if (vfs->MountArchive(path, priority)) LogMessage(0, "Mounted %s (priority %d)", path.c_str(), priority);
    ++priority;
  }
}

void MountAddOnPack(drev::assets::VFS* vfs, const std::string& data_folder) {
  // The marker file in an earlier mount means the add-on's content is already there, so the pack
  // is left out. Otherwise the first place that mounts ends the search: the data folder, then
  // assets/, then the working folder.
  if (!vfs || vfs->Exists(kAddOnMarker)) return;
  const std::string candidates[] = {data_folder + "/" + kAddOnPackName,
                                    std::string("assets/") + kAddOnPackName, kAddOnPackName};
  for (const std::string& path : candidates) {
    if (vfs->MountArchive(path, kAddOnPackPriority)) {
      LogMessage(0, "Mounted bundled %s from %s (priority %d)", kAddOnPackName, path.c_str(),
                 kAddOnPackPriority);
      return;
    }
  }
  LogMessage(0, "No bundled %s \xE2\x80\x94 REVAMPER assets come from the user's Custom/ if present",
             kAddOnPackName);
}

void MountShippedPack(drev::assets::VFS* vfs, const std::string& data_folder) {
  if (!vfs) return;
  const std::string candidates[] = {data_folder + "/" + kShippedPackName,
                                    std::string("assets/") + kShippedPackName, kShippedPackName};
  // Same search order as for the add-on pack, but without a marker check.
  for (const std::string& path : candidates) {
    if (vfs->MountArchive(path, kShippedPackPriority)) {
      LogMessage(0, "Mounted shipped pack %s (priority %d)", path.c_str(), kShippedPackPriority);
      return;
    }
  }
  LogMessage(0, "No %s found \xE2\x80\x94 running on user archives alone", kShippedPackName);
}

int GraftBonusMissionsInto(drev::assets::VFS* vfs) {
  if (!vfs) return 0;
  const std::vector<std::vector<uint8_t>> versions = vfs->ReadAllVersions(kMissionsFile);
  // With fewer than two versions of the file there is nothing to graft from.
  if (versions.size() < 2) return 0;
  std::vector<std::string> texts;
  texts.reserve(versions.size());
  for (const auto& v : versions) texts.emplace_back(v.begin(), v.end());
  int added = 0;
  std::string merged = GraftBonusMissions(texts, &added);
  if (added < 1) return 0;
  LogMessage(0, "[missions] grafted %d bonus mission(s) from lower-priority archives (now 0-%d)", added,
             FindLastMissionSection(merged));
  // The merged text joins the VFS under the missions file's own name, and only when a section was
  // added.
  vfs->AddMemoryFile(kMissionsFile, std::vector<uint8_t>(merged.begin(), merged.end()));
  return added;
}

MountResult MountGameData(drev::assets::VFS* vfs, const GameProfile& profile,
                          const std::string& data_folder, const std::string& shipped_content) {
  MountResult result;
  if (!vfs) return result;
  for (const MountEntry& m : profile.folder_mounts) vfs->MountDirectory(ResolveFolderNoCase(m.path), m.priority);
  // The exclusion applies to the data folder alone, since its two names are the packs mounted
  // separately below with fixed priorities. The test compares the paths as written, before the
  // folder's case is resolved.
  for (const MountEntry& m : profile.archive_folder_mounts)
    MountArchiveFolder(vfs, ResolveFolderNoCase(m.path), m.priority,
                       m.path == data_folder ? &ExcludedArchiveNames() : nullptr);
  for (const MountEntry& m : profile.archive_mounts) {
    if (vfs->MountArchive(m.path, m.priority)) LogMessage(0, "Mounted %s (priority %d)", m.path.c_str(), m.priority);
  }
  if (!profile.world_only && shipped_content == "1") {
    MountAddOnPack(vfs, data_folder);
    MountShippedPack(vfs, data_folder);
    GraftBonusMissionsInto(vfs);
  }
  // An empty probe name turns the check off. A failed probe sets the flag and leaves the mounts in
  // place.
  if (!profile.data_probe.empty() && !vfs->Exists(profile.data_probe)) {
    result.no_game_data = true;
    LogMessage(2, "No usable game data at %s \xE2\x80\x94 showing the setup screen", data_folder.c_str());
  }
  return result;
}

void ShowSetupNotice(const char* text) {
  const char* body = text ? text : "";
  // Written and flushed first, because the message box blocks until it is closed.
  std::fprintf(stderr, "%s\n", body);
  std::fflush(stderr);
  // A box only where someone can see it: a display exists, the window is not hidden and
  // the video driver is a real one.
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  const bool real_driver = !driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
  if (display && real_driver && !GetEnvConfig("VORLEN_HIDDEN_WINDOW")) {
    // The box runs its own loop, which never reads the quit event SDL turns a signal into:
    // with the default actions back, SIGTERM and Ctrl-C end the program while it is up.
    void (*term)(int) = std::signal(SIGTERM, SIG_DFL);
    // The handlers found here are put back after the box closes.
    void (*interrupt)(int) = std::signal(SIGINT, SIG_DFL);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "VorLen Setup", body, nullptr);
    std::signal(SIGTERM, term);
    std::signal(SIGINT, interrupt);
  }
}

}  // namespace drev::engine
