// The requirement check: every file a replay's frames name, looked up in mounted game
// data, and the refusal text for what is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/assets/vfs.h"
#include "support/temp_dir.h"
#include "tools/replay_requirements.h"
#include "tools/replay_writer.h"

namespace drev::engine {
namespace {

// A sprite file naming the given frame textures.
std::string SpriteBytes(const std::vector<std::string>& frames) {
  // The layout is five 32-bit values, the first being the frame count, followed by each name as a
  // 16-bit length and its bytes without a terminator. Two 14-character names give 20 + 2 * (2 +
  // 14) = 52 bytes.
  std::string out;
  // Writes the low byte first whatever the host's byte order, so 10 becomes 0A 00 00 00.
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  u32(static_cast<uint32_t>(frames.size()));
  u32(10);
  u32(0);
  u32(0);
  u32(0);
  for (const std::string& f : frames) {
    // Only 16 bits of the length are stored, so names must stay below 65536 bytes.
    out.push_back(static_cast<char>(f.size() & 0xFF));
    out.push_back(static_cast<char>(f.size() >> 8));
    out += f;
  }
  return out;
}

// Two frames: the first carries every name, the second is a delta that carries none.
std::string WriteSceneReplay(const test::TempDir& dir) {
  ReplayFrame f;
  ReplayObjectRecord& figure = f.objects.emplace_back();
  figure.id = 1;
  figure.objectType = 1;
  figure.modelName = "models/figure.ABC";
  // A model name sits among the skins here, so the scan has to sort by extension and not by the
  // field a name came from.
  figure.skinNames = {"skins/figure.dtx", "models/hat.abc"};
  ReplayObjectRecord& flame = f.objects.emplace_back();
  flame.id = 2;
  flame.objectType = 3;
  flame.modelName = "sprites/flame.spr";
  ReplayObjectRecord& smoke = f.objects.emplace_back();
  smoke.id = 3;
  smoke.objectType = 3;
  smoke.modelName = "sprites/smoke.spr";
  ReplayObjectRecord& glass = f.objects.emplace_back();
  glass.id = 4;
  glass.objectType = 10;
  glass.canvasPolys.emplace_back().textureName = "tex/glass.dtx";
  // An empty texture name must not turn into a required file; the scan test's expected set has no
  // empty entry.
  glass.canvasPolys.emplace_back().textureName = "";
  ReplayObjectRecord& pool = f.objects.emplace_back();
  pool.id = 5;
  pool.objectType = 7;
  pool.hasPolyGrid = true;
  pool.polyGridTextureA = "tex/water.dtx";
  pool.polyGridTextureB = "tex/env.dtx";
  const std::string path = (dir / "scene.drevreplay").string();
  ReplayWriter writer;
  ReplayHeader header;
  header.worldName = "Worlds\\Caves\\Deep";
  // EXPECT is used because gtest's ASSERT macros return without a value, which does not compile in
  // a function returning a string.
  EXPECT_TRUE(writer.Open(path, header, 0));
  EXPECT_TRUE(writer.WriteFrame(f));
  // Only the frame number changes, so the second frame has no new names to store.
  f.frameNumber = 1;
  EXPECT_TRUE(writer.WriteFrame(f));
  // The file is closed before its path is handed out, so callers open a finished replay.
  EXPECT_TRUE(writer.Close());
  return path;
}

TEST(ReplayRequirementsTest, NamesAreSortedIntoModelsAndFiles) {
  std::set<std::string> models, files;
  // The .abc ending is matched without regard to case and the spelling is kept. "d.ab" and the
  // dotless "abc" count as plain files, and the empty name is dropped.
  for (const char* name : {"a/b.ABC", "c.abc", "d.ab", "abc", "", "e.Abc"}) AddRequiredFile(models, files, name);
  EXPECT_EQ(models, (std::set<std::string>{"a/b.ABC", "c.abc", "e.Abc"}));
  EXPECT_EQ(files, (std::set<std::string>{"abc", "d.ab"}));

  // A leading worlds folder is replaced by WORLDS, backslashes become slashes and .dat is
  // appended. A bare "worlds" has no separator after it, so it is taken as the world's own name.
  const std::pair<const char*, const char*> worlds[] = {
      {"Worlds\\Caves\\Deep", "WORLDS/Caves/Deep.dat"},
      {"WORLDS/room", "WORLDS/room.dat"},
      {"room", "WORLDS/room.dat"},
      {"worlds", "WORLDS/worlds.dat"},
  };
  for (const auto& [world, path] : worlds) EXPECT_EQ(ReplayWorldPath(world), path) << world;
}

TEST(ReplayRequirementsTest, ScanLookupAndRefusalText) {
  test::TempDir dir;
  const std::string path = WriteSceneReplay(dir);
  ReplayRequirements req;
  std::string error;
  ASSERT_TRUE(ScanReplayRequirements(path, req, error)) << error;
  EXPECT_EQ(req.world, "Worlds\\Caves\\Deep");
  EXPECT_EQ(req.models, (std::set<std::string>{"models/figure.ABC", "models/hat.abc"}));
  EXPECT_EQ(req.files, (std::set<std::string>{"skins/figure.dtx", "sprites/flame.spr", "sprites/smoke.spr",
                                              "tex/env.dtx", "tex/glass.dtx", "tex/water.dtx"}));

  // The data: the world, one model, the flame sprite with one of its two frames; the
  // smoke sprite is no sprite at all.
  test::TempDir data;
  // The data is stored in lower case while the replay asks for WORLDS/Caves/Deep.dat and
  // models/figure.ABC, so both are found only if the lookup ignores case.
  data.write("worlds/caves/deep.dat", "world");
  data.write("models/figure.abc", "model");
  data.write("sprites/flame.spr", SpriteBytes({"tex/flame1.dtx", "tex/flame2.dtx"}));
  data.write("tex/flame1.dtx", "t");
  data.write("sprites/smoke.spr", "not a sprite");
  data.write("tex/glass.dtx", "t");
  drev::assets::VFS vfs;
  ASSERT_TRUE(vfs.MountDirectory(data.path().string(), 0));
  MissingReplayData missing = FindMissingReplayData(vfs, req);
  EXPECT_EQ(missing.worldPath, "");
  EXPECT_EQ(missing.models, std::vector<std::string>{"models/hat.abc"});
  // Order follows the sorted required names, with a sprite's missing frames listed in the sprite's
  // place. That puts tex/flame2.dtx before sprites/smoke.spr. The unreadable smoke sprite is
  // reported under its own name.
  EXPECT_EQ(missing.files, (std::vector<std::string>{"skins/figure.dtx", "tex/flame2.dtx", "sprites/smoke.spr",
                                                     "tex/env.dtx", "tex/water.dtx"}));
  // Each non-empty group ends with a semicolon; the world is left out because its path is empty
  // when found.
  EXPECT_EQ(ReportMissingReplayData(missing),
            "replay needs game data that is not installed: models: models/hat.abc; files: skins/figure.dtx, "
            "tex/flame2.dtx, sprites/smoke.spr, tex/env.dtx, tex/water.dtx;");

  // With nothing mounted even the world is missing, and it is reported as the converted path, not
  // as the header's spelling.
  drev::assets::VFS nothing;
  missing = FindMissingReplayData(nothing, req);
  EXPECT_EQ(missing.worldPath, "WORLDS/Caves/Deep.dat");
  EXPECT_EQ(ReportMissingReplayData(MissingReplayData{"WORLDS/a.dat", {"x.abc", "y.abc"}, {}}),
            "replay needs game data that is not installed: world WORLDS/a.dat; models: x.abc, y.abc;");
}

TEST(ReplayRequirementsTest, DamagedFilesAreRefusedWithTheirReason) {
  test::TempDir dir;
  const std::string good = WriteSceneReplay(dir);
  std::string bytes = dir.read("scene.drevreplay");
  dir.write("junk.drevreplay", "nothing like a replay");
  // The first 20 bytes of a valid replay: it starts correctly but ends too early. The third case
  // names a file that was never written.
  dir.write("cut.drevreplay", bytes.substr(0, 20));
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "junk.drevreplay").string(), "not a readable .drevreplay (bad magic, unsupported version, or truncated): "},
      {(dir / "cut.drevreplay").string(), "not a readable .drevreplay (bad magic, unsupported version, or truncated): "},
      {(dir / "none.drevreplay").string(), "not a readable .drevreplay (bad magic, unsupported version, or truncated): "},
  };
  for (const auto& [path, text] : cases) {
    ReplayRequirements req;
    std::string error;
    EXPECT_FALSE(ScanReplayRequirements(path, req, error)) << path;
    // All three failures share one message, with the path appended to tell them apart.
    EXPECT_EQ(error, text + path);
  }
}

}  // namespace
}  // namespace drev::engine
