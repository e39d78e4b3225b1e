/*
 * Finds out which game data a replay refers to and which of it is absent. ScanReplayRequirements
 * gathers the world, model and other file names from the stored records, FindMissingReplayData
 * looks them up in the VFS, and ReportMissingReplayData puts the result into one line of text.
 */
#include "tools/replay_requirements.h"

#include <cctype>

#include "engine/assets/vfs.h"
#include "render/core/sprite_file.h"
#include "tools/replay_reader.h"

namespace drev::engine {
namespace {

// Only s is lowered, so the suffix must be given in lower case: "A.ABC" matches ".abc", but
// nothing matches ".ABC".
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const std::string tail(suffix);
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

// The sets drop repeated names, comparing them byte for byte, so two spellings that differ in case
// are both kept.
void AddRequiredFile(std::set<std::string>& models, std::set<std::string>& files, const std::string& name) {
  if (name.empty()) return;
  (EndsWithNoCase(name, ".abc") ? models : files).insert(name);
}

bool ScanReplayRequirements(const std::string& path, ReplayRequirements& out, std::string& error) {
  ReplayReader reader;
  if (!reader.Load(path)) {
    // Every load failure gets this one text; the exact reason is in the line that Load logs.
    error = "not a readable .drevreplay (bad magic, unsupported version, or truncated): " + path;
    return false;
  }
  out.world = reader.Header().worldName;
  out.models.clear();
  out.files.clear();
  ReplayFrame frame;
  for (uint32_t i = 0; i < reader.FrameCount(); ++i) {
    bool keyframe = false;
    // Reads records as stored instead of rebuilding frames: a name carried over from an earlier
    // record was already collected there. A failure here leaves out partly filled.
    if (!reader.DecodeAt(reader.FrameOffset(i), frame, keyframe)) {
      error = "frame " + std::to_string(i) + " is unreadable in: " + path;
      return false;
    }
    for (const ReplayObjectRecord& r : frame.objects) {
      if (r.hasStrings) {
        AddRequiredFile(out.models, out.files, r.modelName);
        for (const std::string& skin : r.skinNames) AddRequiredFile(out.models, out.files, skin);
      }
      for (const ReplayCanvasPoly& c : r.canvasPolys) AddRequiredFile(out.models, out.files, c.textureName);
      if (r.hasPolyGrid) {
        AddRequiredFile(out.models, out.files, r.polyGridTextureA);
        AddRequiredFile(out.models, out.files, r.polyGridTextureB);
      }
    }
  }
  return true;
}

// Accepts names with or without the folder, in any case and with either slash: "Worlds\a\B" and
// "a/B" both give "WORLDS/a/B.dat". Only the prefix is compared in lower case; the rest keeps its
// spelling.
std::string ReplayWorldPath(const std::string& world) {
  std::string name = world;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.size() >= 7) {
    std::string head = name.substr(0, 7);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "worlds/") name.erase(0, 7);
  }
  return "WORLDS/" + name + ".dat";
}

MissingReplayData FindMissingReplayData(const drev::assets::VFS& vfs, const ReplayRequirements& requirements) {
  MissingReplayData missing;
  const std::string world = ReplayWorldPath(requirements.world);
  if (!vfs.Exists(world)) missing.worldPath = world;
  for (const std::string& model : requirements.models)
    if (!vfs.Exists(model)) missing.models.push_back(model);
  for (const std::string& file : requirements.files) {
    // A sprite that parses is judged by the frames it names, and only absent frames are listed.
    // One that is empty or does not parse is listed itself. A frame shared by two sprites can
    // appear twice.
    if (EndsWithNoCase(file, ".spr")) {
      const std::vector<uint8_t> bytes = vfs.ReadFile(file);
      drev::render::SpriteFile sprite;
      if (!bytes.empty() && drev::render::SpriteFile::Parse(bytes.data(), bytes.size(), &sprite)) {
        for (const std::string& frame : sprite.frames)
          if (!vfs.Exists(frame)) missing.files.push_back(frame);
      } else {
        missing.files.push_back(file);
      }
    } else if (!vfs.Exists(file)) {
      missing.files.push_back(file);
    }
  }
  return missing;
}

// The opening words are written even when nothing is missing, so callers need to test the fields
// first. Two models come out as " models: a.abc, b.abc;".
std::string ReportMissingReplayData(const MissingReplayData& missing) {
  std::string out = "replay needs game data that is not installed:";
  if (!missing.worldPath.empty()) out += " world " + missing.worldPath + ";";
  if (!missing.models.empty()) out += " models: " + Join(missing.models) + ";";
  if (!missing.files.empty()) out += " files: " + Join(missing.files) + ";";
  return out;
}

}  // namespace drev::engine
