// Textures from DTX and RGBA images, read back from GL, and the filler textures.
#include "render/core/texture_manager.h"

#include <gtest/gtest.h>

#include "engine/assets/dtx_texture.h"
#include "support/assets/dtx_writer.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

using drev::assets::DtxTexture;

// Uploads decoded DTX images and raw RGBA pixels through a TextureManager, then reads levels and
// parameters back from GL to compare them with the CPU data. Decoded writes a DTX image in memory
// and decodes it, so the decoder's own levels are the expected pixels. The fixture's helpers query
// GL directly rather than ask the manager. The manager's byte total and count are checked along
// the way, since they must follow creation, failure and deletion.
DtxTexture Decoded(uint8_t format, uint16_t size, uint16_t mips) {
  drev::test::DtxSpec spec;
  spec.format = format;
  spec.width = spec.height = size;
  spec.mips = mips;
  const std::string bytes = drev::test::WriteDtx(spec);
  DtxTexture t;
  // EXPECT rather than ASSERT, because a fatal gtest assertion compiles only in a function
  // returning void. After a failed decode the test therefore runs on with whatever is in t.
  EXPECT_TRUE(drev::assets::DecodeDtx(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), t));
  return t;
}

class TextureTest : public drev::test::GLTest {
 protected:
  GLint LevelParameter(uint32_t texture, GLint level, GLenum name) {
    GLint v = 0;
    gl().GetTextureLevelParameteriv(texture, level, name, &v);
    return v;
  }
  GLint Parameter(uint32_t texture, GLenum name) {
    GLint v = 0;
    gl().GetTextureParameteriv(texture, name, &v);
    return v;
  }
  std::vector<uint8_t> Level(uint32_t texture, GLint level, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out(size_t{w} * h * 4);
    // The buffer holds w * h * 4 bytes, and GL reports an error instead of writing if the level
    // needs more. Callers must pass the size of that level, not of level 0.
    gl().GetTextureImage(texture, level, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()), out.data());
    return out;
  }
  TextureManager textures_;
  // Textures go first, before the base fixture tears down. The textures_ member itself is
  // destroyed later, with the fixture object, which is too late to rely on for GL calls.
  void TearDown() override {
    textures_.DeleteAll();
    drev::test::GLTest::TearDown();
  }
};

TEST_F(TextureTest, EveryDtxFormatReadsBackLevelForLevel) {
  for (uint8_t format : {3, 4, 5, 6}) {
    const DtxTexture dtx = Decoded(format, 16, 3);
    ASSERT_EQ(dtx.mips.size(), 3u);
    const uint32_t t = textures_.CreateFromDtx(dtx, false, false);
    ASSERT_NE(t, 0u) << int{format};
    // Three stored levels are numbered 0 to 2. A higher maximum would name levels that were not
    // uploaded and leave the texture incomplete for mipmapped filtering.
    EXPECT_EQ(Parameter(t, GL_TEXTURE_MAX_LEVEL), 2);
    EXPECT_EQ(Parameter(t, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(Parameter(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    for (size_t i = 0; i < dtx.mips.size(); ++i)
      EXPECT_EQ(Level(t, static_cast<GLint>(i), dtx.mips[i].width, dtx.mips[i].height), dtx.mips[i].rgba)
          << "format " << int{format} << " level " << i;
    // Stored levels count as they are.
    EXPECT_EQ(textures_.Width(t), 16u);
    EXPECT_EQ(textures_.Height(t), 16u);
  }
  // One chain is 1024 + 256 + 64 = 1344 bytes and four formats make 5376. The total counts four
  // bytes per texel whatever format the image was stored in.
  EXPECT_EQ(textures_.TotalBytes(), 4u * (16 * 16 * 4 + 8 * 8 * 4 + 4 * 4 * 4));
}

// A generated chain is not counted level by level: the exact sum for 64x64 is 5461 texels or 21844
// bytes, while 21954 is 16384 * 1.34 cut to an integer. The regenerated case still counts just its
// three stored levels, 21504 bytes, although its chain goes down to level 6.
TEST_F(TextureTest, MipChainsAreGeneratedFromOneLevelOrOnRequest) {
  struct Case {
    const char* what;
    uint16_t mips;
    bool first_only, regenerate;
    GLint max_level;
    uint64_t bytes;
    GLint wrap;
  } cases[] = {
      {"one stored level", 1, false, false, 6, 21954, GL_REPEAT},
      {"regenerated", 3, false, true, 6, 64 * 64 * 4 + 32 * 32 * 4 + 16 * 16 * 4, GL_REPEAT},
      {"first level only", 3, true, false, 0, 64 * 64 * 4, GL_CLAMP_TO_EDGE},
  };
  for (const Case& c : cases) {
    const DtxTexture dtx = Decoded(3, 64, c.mips);
    // Textures of earlier cases stay alive until TearDown, so each case is measured as a
    // difference.
    const uint64_t before = textures_.TotalBytes();
    const uint32_t t = textures_.CreateFromDtx(dtx, c.first_only, c.regenerate);
    ASSERT_NE(t, 0u) << c.what;
    EXPECT_EQ(Parameter(t, GL_TEXTURE_MAX_LEVEL), c.max_level) << c.what;
    EXPECT_EQ(Parameter(t, GL_TEXTURE_WRAP_T), c.wrap) << c.what;
    EXPECT_EQ(textures_.TotalBytes() - before, c.bytes) << c.what;
    if (c.max_level == 6) {
      // The chain reaches 1x1, filtered from level 0.
      EXPECT_EQ(LevelParameter(t, 6, GL_TEXTURE_WIDTH), 1) << c.what;
      const std::vector<uint8_t> top = Level(t, 0, 64, 64);
      EXPECT_EQ(top, dtx.mips[0].rgba) << c.what;
      if (c.regenerate) {
        // This works only while the writer's stored level 1 differs from a filtered level 0.
        EXPECT_NE(Level(t, 1, 32, 32), dtx.mips[1].rgba) << "stored level 1 was replaced";
      }
    }
  }
}

TEST_F(TextureTest, BadInputMakesNoTextureAndUnknownTexturesReadZero) {
  DtxTexture empty;
  empty.width = empty.height = 8;
  EXPECT_EQ(textures_.CreateFromDtx(empty, false, false), 0u);
  DtxTexture zero = Decoded(3, 8, 1);
  zero.width = 0;
  EXPECT_EQ(textures_.CreateFromDtx(zero, false, false), 0u);
  DtxTexture mismatched = Decoded(3, 8, 2);
  // An 8x8 level needs 256 bytes, so uploading these 10 would read past the buffer.
  mismatched.mips[0].rgba.resize(10);  // level 0 shorter than its size says
  EXPECT_EQ(textures_.CreateFromDtx(mismatched, false, false), 0u);
  const uint8_t pixel[4] = {1, 2, 3, 4};
  EXPECT_EQ(textures_.CreateRgba({0, 4}, pixel), 0u);
  EXPECT_EQ(textures_.CreateRgba({4, 4}, nullptr), 0u);
  EXPECT_EQ(textures_.Count(), 0u);
  EXPECT_EQ(textures_.TotalBytes(), 0u);
  EXPECT_EQ(textures_.Width(12345), 0u);

  // A texture made elsewhere is deleted, the total stays.
  const uint32_t mine = textures_.CreateFromDtx(Decoded(3, 8, 1), true, false);
  const uint64_t total = textures_.TotalBytes();
  GLuint foreign = 0;
  // CreateTextures makes a real texture object at once. A name from GenTextures is no texture
  // until first bound, so the IsTexture check below would pass without any deletion.
  gl().CreateTextures(GL_TEXTURE_2D, 1, &foreign);
  textures_.Delete(foreign);
  EXPECT_FALSE(gl().IsTexture(foreign));
  EXPECT_EQ(textures_.TotalBytes(), total);
  textures_.Delete(mine);
  EXPECT_EQ(textures_.TotalBytes(), 0u);
  EXPECT_EQ(textures_.Count(), 0u);
}

TEST_F(TextureTest, RgbaImagesAndTheFillerTextures) {
  const std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
  const uint32_t plain = textures_.CreateRgba({2, 2, false, false}, pixels.data());
  EXPECT_EQ(Level(plain, 0, 2, 2), pixels);
  EXPECT_EQ(textures_.TotalBytes(), 16u);
  const uint32_t mipped = textures_.CreateRgba({2, 2, true, true}, pixels.data());
  EXPECT_EQ(LevelParameter(mipped, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_SRGB8_ALPHA8);
  EXPECT_EQ(LevelParameter(mipped, 1, GL_TEXTURE_WIDTH), 1);
  // 16 * 1.34 is 21.44, counted as 21, where the exact levels 2x2 and 1x1 would give 20.
  EXPECT_EQ(textures_.TotalBytes(), 16u + 21u);

  struct Filler {
    uint32_t texture;
    std::vector<uint8_t> texel;
    GLint wrap;
  } fillers[] = {{DefaultGreyTexture(), {128, 128, 128, 255}, GL_REPEAT},
                 {DefaultWhiteTexture(), {255, 255, 255, 255}, GL_CLAMP_TO_EDGE}};
  for (const Filler& f : fillers) {
    EXPECT_EQ(Level(f.texture, 0, 1, 1), f.texel);
    EXPECT_EQ(Parameter(f.texture, GL_TEXTURE_WRAP_S), f.wrap);
    EXPECT_EQ(Parameter(f.texture, GL_TEXTURE_MAX_LEVEL), 0);
    EXPECT_EQ(Parameter(f.texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  }
  EXPECT_EQ(DefaultGreyTexture(), fillers[0].texture);  // made once
}

}  // namespace
}  // namespace drev::render
