// The sprite cache on a GL context: a name first drawn in play (a splat picked at a hit) loads
// into the cache's kept storage without allocating, with the same facts as ever; past the
// room the cache grows and keeps every entry; a level's own textures and the names drawn in
// the worlds before leave that room whole for the next world's first loads.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/assets/vfs.h"
#include "render/core/texture_manager.h"
#include "render/core/world_gl_fixture.h"
#include "render/frame/model_cache.h"
#include "render/frame/sprite_cache.h"
#include "render/frame/texture_maker.h"
#include "support/alloc_counting.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_core/sprite_writer.h"
#include "support/render_frame/object_scene.h"
#include "support/render_core/render_world.h"

namespace drev::engine {
namespace {

using drev::test::AddFile;
using drev::test::ColourDtx;
using drev::test::WriteSprite;

std::array<uint8_t, 4> Opaque(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), 40, 255};
}
std::array<uint8_t, 4> HalfSeen(uint32_t x, uint32_t) { return {200, 10, 10, static_cast<uint8_t>(x % 2 ? 128 : 0)}; }
std::array<uint8_t, 4> Unseen(uint32_t, uint32_t) { return {9, 9, 9, 0}; }

class SpriteCacheGLTest : public drev::test::GLTest {
 protected:
  void TearDown() override {
    sprites_.reset();
    textures_.DeleteAll();
    drev::test::GLTest::TearDown();
  }
  drev::assets::VFS vfs_;
  drev::render::TextureManager textures_;
  ManagedTextureMaker maker_{textures_};
  std::unique_ptr<SpriteCache> sprites_;
};

TEST_F(SpriteCacheGLTest, FirstLoadsInPlayAllocateNothingWithinTheRoomAndKeepTheirFacts) {
  if (!test::CountingOperatorsLinked()) GTEST_SKIP() << "no counting operators in this binary";
  AddFile(vfs_, "Sfx/Test/Spr/WarmUpSplat.spr", WriteSprite({.names = {"Sfx/Test/Spr/WarmUpSplatTexture.dtx"}}));
  AddFile(vfs_, "Sfx/Test/Spr/WarmUpSplatTexture.dtx", ColourDtx(8, 8, Opaque));
  AddFile(vfs_, "Sfx/Test/Spr/OpaqueSplatNumberOne.spr",
          WriteSprite({.names = {"Sfx\\Test\\Spr\\OpaqueSplatTextureOne.dtx", "Sfx/Test/Spr/NeverDrawnFrame.dtx"}}));
  AddFile(vfs_, "Sfx/Test/Spr/OpaqueSplatTextureOne.dtx", ColourDtx(64, 32, Opaque, "", 6));
  AddFile(vfs_, "Sfx/Test/Spr/HalfSeenSplatNumberTwo.spr", WriteSprite({.names = {"Sfx/Test/Spr/HalfSeenTexture.dtx"}}));
  AddFile(vfs_, "Sfx/Test/Spr/HalfSeenTexture.dtx", ColourDtx(256, 256, HalfSeen, "AlphaRef 96", 9));
  AddFile(vfs_, "Sfx/Test/Spr/UnseenSplatNumberThree.spr", WriteSprite({.names = {"Sfx/Test/Spr/UnseenTexture.dtx"}}));
  AddFile(vfs_, "Sfx/Test/Spr/UnseenTexture.dtx", ColourDtx(16, 4, Unseen));
  AddFile(vfs_, "Sfx/Test/Spr/RipplingPondSurface.spr", WriteSprite({.names = {"sfx\\water\\ripplingpondsurface.dtx"}}));
  AddFile(vfs_, "Sfx/Water/RipplingPondSurface.dtx", ColourDtx(32, 32, Opaque, "", 3));
  AddFile(vfs_, "Sfx/Test/Spr/DirectlyNamedTexture.dtx", ColourDtx(4, 128, HalfSeen));
  AddFile(vfs_, "Sfx/Test/Spr/GarbledSplatFile.spr", "this is not a sprite file at all");
  AddFile(vfs_, "Sfx/Test/Spr/OversizedSplat.spr", WriteSprite({.names = {"Sfx/Test/Spr/OversizedTexture.dtx"}}));
  AddFile(vfs_, "Sfx/Test/Spr/OversizedTexture.dtx", ColourDtx(512, 256, Unseen, "", 2));
  sprites_ = std::make_unique<SpriteCache>(maker_, vfs_);
  ASSERT_NE(sprites_->Get("Sfx/Test/Spr/WarmUpSplat.spr", 0)->texture, 0u);

  struct Row {
    const char* name;
    int repeating;
    bool loads;  // a texture is made
    uint32_t width, height;
    bool allAlphaZero, partialAlpha, water;
    bool withinRoom;
  } rows[] = {
      {"Sfx\\Test\\Spr\\OpaqueSplatNumberOne.SPR", 0, true, 64, 32, false, false, false, true},
      {"Sfx/Test/Spr/HalfSeenSplatNumberTwo.spr", 0, true, 256, 256, false, true, false, true},
      {"Sfx/Test/Spr/UnseenSplatNumberThree.spr", 0, true, 16, 4, true, false, false, true},
      {"Sfx/Test/Spr/RipplingPondSurface.spr", 1, true, 32, 32, false, false, true, true},
      {"Sfx/Test/Spr/DirectlyNamedTexture.dtx", 0, true, 4, 128, false, true, false, true},
      {"Sfx/Test/Spr/OpaqueSplatNumberOne.spr", 1, true, 64, 32, false, false, false, true},
      {"Sfx/Test/Spr/NobodyWroteThisSplat.spr", 0, false, 0, 0, false, false, false, true},
      {"Sfx/Test/Spr/GarbledSplatFile.spr", 0, false, 0, 0, false, false, false, true},
      {"Sfx/Test/Spr/OversizedSplat.spr", 0, true, 512, 256, true, false, false, false},
      // After the larger texture grew the storage, a smaller one still loads into it.
      {"Sfx/Test/Spr/HalfSeenTexture.dtx", 0, true, 256, 256, false, true, false, true},
  };
  std::vector<const SpriteCacheEntry*> got;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const SpriteCacheEntry* e = nullptr;
    const uint64_t allocations = test::AllocationsDuring([&] { e = sprites_->Get(r.name, r.repeating); });
    if (r.withinRoom) {
      EXPECT_EQ(allocations, 0u);
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->texture != 0, r.loads);
    EXPECT_EQ(e->width, r.width);
    EXPECT_EQ(e->height, r.height);
    EXPECT_EQ(e->allAlphaZero, r.allAlphaZero);
    EXPECT_EQ(e->partialAlpha, r.partialAlpha);
    EXPECT_EQ(e->water, r.water);
    if (r.loads) {
      EXPECT_EQ(textures_.Width(e->texture), r.width);
      EXPECT_EQ(textures_.Height(e->texture), r.height);
    }
    got.push_back(e);
  }
  // Each entry is found again under its name, in any case and with either separator.
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(sprites_->Get(rows[i].name, rows[i].repeating), got[i]);
  EXPECT_EQ(sprites_->Get("sfx/test/spr/opaquesplatnumberone.spr", 0), got[0]);
  EXPECT_NE(got[0]->texture, got[5]->texture);  // a map of its own per wrap mode
}

// Past the room for names the maps and the names' storage grow: every entry stays where it
// was, under its own name.
TEST_F(SpriteCacheGLTest, MoreNamesThanTheRoomKeepEveryEntry) {
  constexpr size_t kNames = 3 * SpriteCache::kRoomNames + 5;
  std::vector<std::string> names;
  for (size_t i = 0; i < kNames; ++i) {
    names.push_back("Tex/Test/ManyLittleTextures/SomewhatLongTextureName" + std::to_string(i) + ".dtx");
    AddFile(vfs_, names.back(), ColourDtx(static_cast<uint16_t>(1 + i % 7), 2, Opaque));
  }
  sprites_ = std::make_unique<SpriteCache>(maker_, vfs_);
  std::vector<const SpriteCacheEntry*> got;
  for (const std::string& n : names) got.push_back(sprites_->Get(n.c_str(), 0));
  EXPECT_EQ(sprites_->Count(), kNames);
  for (size_t i = 0; i < kNames; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(sprites_->Get(names[i].c_str(), 0), got[i]);
    EXPECT_EQ(got[i]->width, 1 + i % 7);
    EXPECT_NE(got[i]->texture, 0u);
  }
  EXPECT_EQ(sprites_->Count(), kNames);
}

// A level of its own textures: n floor tiles, each with a texture no other tile has.
void TiledLevel(drev::test::RenderWorldBuilder& w, size_t n, const std::string& prefix) {
  drev::test::RenderModelSpec main;
  main.name = "PhysicsBSP";
  for (size_t i = 0; i < n; ++i) {
    const std::string name = prefix + std::to_string(i);
    w.AddTexture(drev::test::SolidTexture(name, {static_cast<uint8_t>(i), 80, 120}));
    drev::test::SurfaceLook look;
    look.texture = name + ".dtx";
    look.lightmap = false;
    const int id = w.AddLook(look);
    const float x = static_cast<float>(i % 16) * 64, z = static_cast<float>(i / 16) * 64;
    main.brushes.AddBrush(drev::test::FloorSheet(x, z, x + 60, z + 60, 0, id));
  }
  w.AddModel(std::move(main));
}

// The caches made at start-up beside the world renderer, over the same texture records, as
// the program holds them; levels entered one after another.
class SpriteCacheWorldGLTest : public drev::test::WorldGLTest {
 protected:
  void SetUp() override {
    drev::test::WorldGLTest::SetUp();
    if (IsSkipped()) return;
    if (!test::CountingOperatorsLinked()) GTEST_SKIP() << "no counting operators in this binary";
    AddSprite("Sfx/Test/Spr/FirstSplatOfTheRun");
    StartRun();
  }
  void TearDown() override {
    EndRun();
    drev::test::WorldGLTest::TearDown();
  }
  // The caches made anew over fresh texture records, as a run starts; the first name ever
  // drawn on this thread also makes the key's room.
  void StartRun() {
    models_ = std::make_unique<ModelCache>(maker_, vfs_);
    sprites_ = std::make_unique<SpriteCache>(maker_, vfs_);
    ASSERT_NE(sprites_->Get("Sfx/Test/Spr/FirstSplatOfTheRun.spr", 0)->texture, 0u);
  }
  void EndRun() {
    if (models_) models_->Destroy();
    models_.reset();
    sprites_.reset();
    renderer().ReleaseWorld();
    textures_.DeleteAll();
    textures_ = drev::render::TextureManager();
  }
  void AddSprite(const std::string& stem) {
    AddFile(vfs_, stem + ".spr", WriteSprite({.names = {stem + "Frame.dtx"}}));
    AddFile(vfs_, stem + "Frame.dtx", ColourDtx(8, 4, Opaque));
  }
  // The first draws of names in play: what they allocated of ours, in all.
  uint64_t FirstLoads(const std::vector<std::pair<std::string, int>>& names) {
    uint64_t allocations = 0;
    for (const auto& [name, repeating] : names) {
      const SpriteCacheEntry* e = nullptr;
      allocations += test::AllocationsDuring(
          [&, &name = name, repeating = repeating] { e = sprites_->Get(name.c_str(), repeating); });
      EXPECT_NE(e->texture, 0u) << name;
    }
    return allocations;
  }

  ManagedTextureMaker maker_{textures_};
  std::unique_ptr<ModelCache> models_;
  std::unique_ptr<SpriteCache> sprites_;
};

// A level's own textures outnumbering the records made at start-up, or the skins its warm-up
// precaches after its load: every name the sprite cache has room for still loads in play
// without allocating.
TEST_F(SpriteCacheWorldGLTest, ALevelsOwnTexturesLeaveTheRoomForFirstLoadsInPlay) {
  std::vector<std::pair<std::string, int>> names;
  for (size_t i = 0; i < SpriteCache::kRoomNames; ++i) {
    const std::string stem = "Sfx/Test/Spr/SplatDrawnAfterTheLevel" + std::to_string(i);
    AddSprite(stem);
    names.emplace_back(stem + ".spr", 0);
    names.emplace_back(stem + ".spr", 1);
  }
  constexpr size_t kSkins = 128;
  for (size_t i = 0; i < kSkins; ++i)
    AddFile(vfs_, "Skins/Test/PrecachedSkin" + std::to_string(i) + ".dtx", ColourDtx(8, 8, Opaque));
  struct Row {
    const char* what;
    size_t tiles, skins;
  } rows[] = {
      {"a level of 200 textures", 200, 0},
      {"a small level whose warm-up precaches many skins", 40, kSkins},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EndRun();
    StartRun();
    // Play in an earlier world left the cache's room whole.
    sprites_->KeepRoomForPlay();
    drev::test::RenderWorldBuilder level;
    TiledLevel(level, r.tiles, "Tex/Test/Tiles/LevelTile");
    ASSERT_TRUE(Load(level));
    for (size_t i = 0; i < r.skins; ++i)
      EXPECT_TRUE(models_->PrecacheTexture(("Skins/Test/PrecachedSkin" + std::to_string(i) + ".dtx").c_str()));
    ASSERT_EQ(textures_.Count(), 1 + r.tiles + r.skins);
    EXPECT_GE(textures_.RoomLeft(), drev::render::TextureManager::kRoomInPlay);
    EXPECT_EQ(FirstLoads(names), 0u);
    EXPECT_EQ(sprites_->Count(), 2 * SpriteCache::kRoomNames + 1);
  }
}

// Ten levels entered in turn, two of them alternately, each drawing new names in play (more
// than the cache's room over the run): each world's entry makes the room again, so no first
// load allocates; doing it again makes nothing, the records' room follows what is held (at
// most twice the room beyond it) rather than the number of entries, and every name keeps its entry.
TEST_F(SpriteCacheWorldGLTest, EveryWorldEntryMakesTheRoomAgainWithoutGrowingPastIt) {
  constexpr size_t kRoom = drev::render::TextureManager::kRoomInPlay;
  constexpr size_t kClampedPerWorld = 16, kRepeatingPerWorld = 4;
  drev::test::RenderWorldBuilder levels[2];
  TiledLevel(levels[0], 200, "Tex/Test/Tiles/HallTile");
  TiledLevel(levels[1], 40, "Tex/Test/Tiles/AnnexTile");
  std::vector<std::pair<std::string, int>> all;
  std::vector<const SpriteCacheEntry*> entries;
  size_t most_held = 0;
  for (int world = 0; world < 10; ++world) {
    SCOPED_TRACE(world);
    // The world's load, then the cache's own room, as the frame composition enters a world.
    ASSERT_TRUE(Load(levels[world % 2]));
    sprites_->KeepRoomForPlay();
    most_held = std::max(most_held, textures_.Count());
    EXPECT_GE(textures_.RoomLeft(), kRoom);
    EXPECT_LE(textures_.Count() + textures_.RoomLeft(), most_held + 2 * kRoom);
    EXPECT_EQ(test::AllocationsDuring([&] {
                sprites_->KeepRoomForPlay();
                textures_.KeepRoomForPlay();
              }),
              0u);

    std::vector<std::pair<std::string, int>> names;
    for (size_t i = 0; i < kClampedPerWorld + kRepeatingPerWorld; ++i) {
      const std::string stem =
          "Sfx/Test/Spr/World" + std::to_string(world) + "/SplatFirstDrawnInPlayNumber" + std::to_string(i);
      AddSprite(stem);
      names.emplace_back(stem + ".spr", i < kClampedPerWorld ? 0 : 1);
    }
    EXPECT_EQ(FirstLoads(names), 0u);
    for (const auto& [name, repeating] : names) {
      all.emplace_back(name, repeating);
      entries.push_back(sprites_->Get(name.c_str(), repeating));
    }
  }
  EXPECT_EQ(sprites_->Count(), all.size() + 1);
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].first);
    EXPECT_EQ(sprites_->Get(all[i].first.c_str(), all[i].second), entries[i]);
    EXPECT_EQ(entries[i]->width, 8u);
    EXPECT_EQ(textures_.Width(entries[i]->texture), 8u);
  }
}

}  // namespace
}  // namespace drev::engine
