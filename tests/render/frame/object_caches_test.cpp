// The model cache's keys, models and skins, and the sprite cache, over a fake texture
// maker (no GL): what is made once, what is shared, what failed and stays failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/base/alloc_stats.h"
#include "app/base/log.h"
#include "engine/assets/vfs.h"
#include "engine/assets/vision_modes.h"
#include "render/frame/model_cache.h"
#include "render/frame/sprite_cache.h"
#include "support/assets/bute_builder.h"
#include "support/assets/byte_writer.h"
#include "support/render_core/sprite_writer.h"
#include "support/render_frame/object_scene.h"

namespace drev::engine {
namespace {

using drev::test::AddFile;
using drev::test::ColourDtx;
using drev::test::FakeTextureMaker;

// Alpha is 255 everywhere, so a texture painted with this has neither clear nor partly clear
// texels.
std::array<uint8_t, 4> Grey(uint32_t, uint32_t) { return {128, 128, 128, 255}; }

// Counts the retained log lines that contain the text, not its occurrences. A short fragment
// therefore also counts messages about other files, which several tests use to show that nothing
// else was logged.
int LinesWith(const std::string& text) {
  int n = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

class ObjectCachesTest : public ::testing::Test {
 protected:
  // The log ring is reached through one shared instance, so without this reset the exact line
  // counts would include what earlier tests logged.
  void SetUp() override { LogRing::Instance().ResetForTest(); }
  // Each test builds its cache as a local over these two members, so the cache is gone before they
  // are. Files added after a cache is built are still visible to it, which the tests of remembered
  // failures rely on.
  drev::assets::VFS vfs_;
  FakeTextureMaker maker_;
};

TEST(ModelCacheKeys, NormalisedTextAndSkinLists) {
  EXPECT_EQ(ModelCacheModelKey("Models\\Guard.ABC"), "models/guard.abc");
  EXPECT_EQ(ModelCacheModelKey("Models\\Guard.ABC"), ModelCacheModelKey("models/guard.abc"));
  EXPECT_EQ(ModelCacheRendererKey("M.abc", {"Skins\\A.dtx"}), "m.abc|skins/a.dtx");
  // An empty skin slot keeps its separator, so {"a.dtx", ""} and {"a.dtx"} give different keys.
  // With no skins at all the key is the bare model key.
  EXPECT_EQ(ModelCacheRendererKey("M.abc", {"a.dtx", ""}), "m.abc|a.dtx|");
  EXPECT_EQ(ModelCacheRendererKey("M.abc", {}), "m.abc");
  EXPECT_EQ(DeriveHeadSkinName("skins\\x.dtx"), "skins/x_head.dtx");
  // The suffix goes in before the first dot of the name, not before the last extension. A name
  // without a dot gives an empty result.
  EXPECT_EQ(DeriveHeadSkinName("skins/x.tga.dtx"), "skins/x_head.tga.dtx");
  EXPECT_EQ(DeriveHeadSkinName("noext"), "");
}

TEST_F(ObjectCachesTest, ModelsLoadOnceAndFailuresStayFailed) {
  drev::test::AddModelFile(vfs_, "models/guard.abc", drev::test::ArmBoxModel());
  ModelCache cache(maker_, vfs_);
  const ModelAsset* a = cache.LoadModel("Models\\Guard.ABC");
  ASSERT_NE(a, nullptr);
  // The same pointer, not just an equal model, shows that both spellings reach one entry.
  EXPECT_EQ(cache.LoadModel("models/guard.abc"), a);
  EXPECT_EQ(cache.ModelCount(), 1u);
  EXPECT_EQ(cache.LoadModel(""), nullptr);
  EXPECT_EQ(cache.LoadModel(nullptr), nullptr);

  EXPECT_EQ(cache.LoadModel("Models\\Missing.abc"), nullptr);
  // The message has its slashes normalised but keeps the letter case of the request, unlike the
  // key.
  EXPECT_EQ(LinesWith("ModelCache: failed to load model 'Models/Missing.abc'"), 1);
  // Cached: not read again, even once the file exists.
  drev::test::AddModelFile(vfs_, "models/missing.abc", drev::test::ArmBoxModel());
  EXPECT_EQ(cache.PrecacheModel("models/missing.abc"), nullptr);
  EXPECT_EQ(cache.GetRenderer("models/missing.abc", {"a.dtx"}), nullptr);
  // Counted over the whole test: the null and empty names, the precache and the renderer lookup
  // added no line of their own.
  EXPECT_EQ(LinesWith("failed to load model"), 1);
  cache.Destroy();
}

// The render worker asks for each entry's renderer every frame, that of a model which
// failed to load too: once the cache knows the model, a lookup allocates nothing and
// answers alike. (A found model's lookup builds the same key; making its renderer needs GL.)
TEST_F(ObjectCachesTest, LookupsOfAFailedModelAllocateNothing) {
  ModelCache cache(maker_, vfs_);
  // These names are longer than the inline buffer of common std::string implementations, so a key
  // built in a fresh string on each lookup would show up as an allocation. Both lists are built
  // before counting starts.
  const std::vector<std::string> long_skins = {"Skins\\Characters\\GuardWinterParka.dtx",
                                               "Skins\\Characters\\GuardHead01.dtx"};
  const std::vector<std::string> none;
  for (const std::vector<std::string>* skins : {&long_skins, &none}) {
    SCOPED_TRACE(skins->size());
    const char* model = "Models\\Characters\\NeverWrittenToTheFolder.abc";
    // The first lookup stays outside the counted stretch, because it is the one that tries the
    // load, logs the failure and stores the entry.
    EXPECT_EQ(cache.GetRenderer(model, *skins), nullptr);
    AllocCounts counts[kAllocTagCount];
    TakeAllocCounts(counts);
    SetAllocStatsEnabledForTest(true);
    // Results are gathered in a bool so that no gtest assertion runs while allocations are
    // counted. After a first non-null result the && skips the remaining lookups and the check
    // below fails.
    bool none_made = true;
    for (int i = 0; i < 10; ++i) none_made = none_made && cache.GetRenderer(model, *skins) == nullptr;
    SetAllocStatsEnabledForTest(false);
    TakeAllocCounts(counts);
    EXPECT_TRUE(none_made);
    uint64_t allocations = 0;
    for (const AllocCounts& n : counts) allocations += n.allocations;
    EXPECT_EQ(allocations, 0u);
  }
  // One line for 22 lookups: eleven with each skin list. The failure belongs to the model, not to
  // the model and skins together.
  EXPECT_EQ(LinesWith("failed to load model"), 1);
  cache.Destroy();
}

// The cases pin the rule down: some texel must be partly clear and none fully opaque, so 0 beside
// 100 is translucent while 100 beside 255 is not. Header bit 0 turns the result off even for
// alphas that would otherwise qualify.
TEST_F(ObjectCachesTest, SkinTranslucencyFollowsTheTopLevelAlpha) {
  struct Case {
    const char* what;
    uint8_t a0, a1;  // alpha of the left and right half
    uint32_t header_flags;
    bool translucent;
  } cases[] = {
      {"fully opaque", 255, 255, 0, false},
      {"alpha all 0", 0, 0, 0, false},
      {"partial and clear", 0, 100, 0, true},
      {"partial beside opaque", 255, 100, 0, false},
      {"header bit 0 set", 0, 100, 1, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Every case gets its own file name and a new cache, so no skin remembered from an earlier
    // case can answer.
    const std::string name = "skins/t" + std::to_string(i++) + ".dtx";
    AddFile(vfs_, name, ColourDtx(4, 4, [&](uint32_t x, uint32_t) {
              return std::array<uint8_t, 4>{9, 9, 9, x < 2 ? c.a0 : c.a1};
            }, "", 1, c.header_flags));
    ModelCache cache(maker_, vfs_);
    const ModelSkin& skin = cache.GetSkin(name.c_str());
    EXPECT_NE(skin.texture, 0u) << c.what;
    EXPECT_EQ(skin.translucent, c.translucent) << c.what;
    cache.Destroy();
  }
}

TEST_F(ObjectCachesTest, SkinCarriesAlphaReferenceDetailAndTextureStateSwitches) {
  // The "Normal" vision mode's default state disables fog: the skin's no-fog switch.
  vfs_.AddMemoryFile(drev::assets::kVisionModeFile,
                     drev::test::ToBytes(drev::test::VisionModeText("Normal", "Plain", "Plain", 0, 28, 0)));
  AddFile(vfs_, "skins/body.dtx", ColourDtx(16, 8, Grey, "AlphaRef 96; DetailTex Tex\\Detail.dtx"));
  AddFile(vfs_, "tex/detail.dtx", ColourDtx(4, 4, Grey));
  AddFile(vfs_, "skins/nodetail.dtx", ColourDtx(8, 8, Grey, "DetailTex tex/none.dtx"));
  ModelCache cache(maker_, vfs_);
  const ModelSkin& skin = cache.GetSkin("Skins\\Body.dtx");
  EXPECT_EQ(skin.alphaRef, 96);
  ASSERT_NE(skin.detail.texture, 0u);
  // The scale is skin size over detail size on each axis: 16 / 4 = 4 across and 8 / 4 = 2 down.
  EXPECT_FLOAT_EQ(skin.detail.scaleU, 4.0f);
  EXPECT_FLOAT_EQ(skin.detail.scaleV, 2.0f);
  EXPECT_EQ(skin.switches.noFog, 1);
  EXPECT_EQ(skin.switches.unlit, 0);
  ASSERT_EQ(maker_.made.size(), 2u);
  EXPECT_FALSE(maker_.made[0].regenerate);  // the skin: its own levels
  EXPECT_TRUE(maker_.made[1].regenerate);   // the detail: a complete chain regenerated

  const ModelSkin& plain = cache.GetSkin("skins/nodetail.dtx");
  EXPECT_NE(plain.texture, 0u);
  EXPECT_EQ(plain.detail.texture, 0u);  // a missing detail is left out silently
  // -1 means the texture's text names no alpha reference, which keeps it distinct from a reference
  // of 0.
  EXPECT_EQ(plain.alphaRef, -1);
  EXPECT_EQ(LinesWith("ModelCache"), 0);

  cache.Destroy();
  // Only the skins' main textures are the cache's to delete.
  std::vector<uint32_t> deleted = maker_.deleted;
  std::sort(deleted.begin(), deleted.end());
  // The detail, made[1], must not be among the deleted. Only the deleted list is sorted, so the
  // comparison also relies on the maker handing out rising texture numbers.
  EXPECT_EQ(deleted, (std::vector<uint32_t>{maker_.made[0].texture, maker_.made[2].texture}));
}

TEST_F(ObjectCachesTest, SpriteSkinsKeepTheirFramesAndFailuresLogOnce) {
  // Four frames are named but only three get a file; the gap sits third, so a good frame after it
  // must still be loaded.
  AddFile(vfs_, "fx/glow.spr", drev::test::WriteSprite({.names = {"fx\\g0.dtx", "fx\\g1.dtx", "fx\\gone.dtx", "fx/g2.dtx"}}));
  for (const char* f : {"fx/g0.dtx", "fx/g1.dtx", "fx/g2.dtx"}) AddFile(vfs_, f, ColourDtx(4, 4, Grey));
  AddFile(vfs_, "fx/bad.spr", "not a sprite");
  ModelCache cache(maker_, vfs_);

  const ModelSkin& glow = cache.GetSkin("fx/glow.SPR");
  EXPECT_EQ(glow.spriteFrames.size(), 3u);  // the frame that failed is skipped
  ASSERT_NE(glow.texture, 0u);
  // Three good frames plus the main texture make four. The main texture is made last, which is why
  // the next check looks at the back of the list.
  EXPECT_EQ(maker_.made.size(), 4u);  // the first frame is made once more as the main texture
  EXPECT_EQ(glow.texture, maker_.made.back().texture);

  EXPECT_EQ(cache.GetSkin("fx/bad.spr").texture, 0u);
  EXPECT_EQ(LinesWith("ModelCache: sprite skin 'fx/bad.spr' unreadable"), 1);

  EXPECT_FALSE(cache.PrecacheTexture("Skins\\Missing.dtx"));
  EXPECT_FALSE(cache.PrecacheTexture("skins/missing.dtx"));
  EXPECT_FALSE(cache.PrecacheTexture(""));
  EXPECT_EQ(LinesWith("ModelCache: skin 'Skins/Missing.dtx' failed to load"), 1);
  // The wider text still matches once, so neither the skipped sprite frame nor the empty name
  // logged a load failure.
  EXPECT_EQ(LinesWith("failed to load"), 1);
  // Equal addresses: null and empty names share one skin instead of each making an entry.
  EXPECT_EQ(&cache.GetSkin(nullptr), &cache.GetSkin(""));
  cache.Destroy();
}

TEST_F(ObjectCachesTest, SpriteCacheSharesEntriesPerWrapMode) {
  AddFile(vfs_, "sprites/smoke.spr", drev::test::WriteSprite({.names = {"Sprites\\Smoke0.dtx", "sprites/smoke1.dtx"}}));
  AddFile(vfs_, "sprites/smoke0.dtx", ColourDtx(8, 4, Grey));
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("sprites/f" + std::to_string(i) + ".dtx");
  AddFile(vfs_, "sprites/twelve.spr", drev::test::WriteSprite({.names = twelve}));
  for (const std::string& f : twelve) AddFile(vfs_, f, ColourDtx(2, 2, Grey));
  AddFile(vfs_, "Tex/Water/Lake.dtx", ColourDtx(2, 2, Grey));
  SpriteCache cache(maker_, vfs_);

  const SpriteCacheEntry* a = cache.Get("Sprites\\Smoke.SPR", 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cache.Get("sprites/smoke.spr", 2), a);  // any value but 1 is the clamped map
  EXPECT_EQ(a->width, 8u);
  EXPECT_EQ(a->height, 4u);
  // One texture after two lookups under different spellings, though the sprite names two frames:
  // only the first is made.
  ASSERT_EQ(maker_.made.size(), 1u);
  EXPECT_TRUE(maker_.made[0].firstLevelOnly);
  EXPECT_TRUE(maker_.repeated.empty());
  const SpriteCacheEntry* r = cache.Get("sprites/smoke.spr", 1);
  // Wrap mode 1 has an entry and texture of its own, so setting that texture to repeat leaves the
  // clamped one untouched.
  ASSERT_NE(r, a);
  EXPECT_EQ(maker_.repeated, (std::vector<uint32_t>{r->texture}));

  cache.Get("sprites/twelve.spr", 0);
  // Smoke clamped, smoke repeated and one of the twelve frames make three.
  EXPECT_EQ(maker_.made.size(), 3u);  // only the first frame
  EXPECT_TRUE(cache.Get("tex\\water\\lake.dtx", 1)->water);
  EXPECT_FALSE(a->water);
  EXPECT_EQ(cache.Get("", 0), nullptr);
  EXPECT_EQ(cache.Get(nullptr, 0), nullptr);

  // ".dtx" alone is too short to be a texture name: it is read as a sprite file.
  EXPECT_EQ(cache.Get(".dtx", 0)->texture, 0u);
  EXPECT_EQ(LinesWith("SpriteCache: sprite '.dtx' missing or unparseable"), 1);
  // A sprite that can't be loaded still gives a non-null entry, with texture 0; only an empty or
  // null name gives null. Callers have to check both.
  EXPECT_EQ(cache.Get("Sprites/None.spr", 0)->texture, 0u);
  EXPECT_EQ(cache.Get("sprites/none.spr", 0)->texture, 0u);
  // The two lines are for '.dtx' and for the first request of none.spr; the second spelling finds
  // the failed entry and logs nothing.
  EXPECT_EQ(LinesWith("missing or unparseable"), 2);
  AddFile(vfs_, "sprites/lost.spr", drev::test::WriteSprite({.names = {"sprites/lost.dtx"}}));
  EXPECT_EQ(cache.Get("sprites/lost.spr", 0)->texture, 0u);
  // The sprite file itself reads well here, so the message names the missing frame and the sprite
  // that asked for it.
  EXPECT_EQ(LinesWith("SpriteCache: DTX frame 'sprites/lost.dtx' (from 'sprites/lost.spr') failed to load"), 1);
}

// The two flags exclude each other in these cases, and alphas of only 0 and 255 set neither: {0,
// 255} is not partial, {0, 200} is.
TEST_F(ObjectCachesTest, SpriteAlphaFacts) {
  struct Case {
    uint8_t a0, a1;
    bool all_zero, partial;
  } cases[] = {{255, 255, false, false}, {0, 0, true, false}, {0, 200, false, true}, {0, 255, false, false}};
  SpriteCache cache(maker_, vfs_);
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = "tex/a" + std::to_string(i++) + ".dtx";
    AddFile(vfs_, name, ColourDtx(2, 2, [&](uint32_t x, uint32_t) {
              return std::array<uint8_t, 4>{1, 2, 3, x == 0 ? c.a0 : c.a1};
            }));
    const SpriteCacheEntry* e = cache.Get(name.c_str(), 0);
    // The casts make a failure print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(e->allAlphaZero, c.all_zero) << int(c.a0) << " " << int(c.a1);
    EXPECT_EQ(e->partialAlpha, c.partial) << int(c.a0) << " " << int(c.a1);
  }
  // With the second argument true, the first chooses between 2 and 3; with both false the mode is
  // 0.
  EXPECT_EQ(SpriteBlendMode(true, true), 2);
  EXPECT_EQ(SpriteBlendMode(false, true), 3);
  EXPECT_EQ(SpriteBlendMode(false, false), 0);
  const SpriteSize s = SpriteScaledSize(0.5f, 2.0f, 64, 32);
  // Each scale multiplies its own dimension: 0.5 x 64 = 32 and 2 x 32 = 64. These products are
  // exact in float, so plain equality is enough.
  EXPECT_EQ(s.width, 32.0f);
  EXPECT_EQ(s.height, 64.0f);
}

}  // namespace
}  // namespace drev::engine
