/*
 * Checks a texture decoder that reads a header, a command string and a chain of mip levels, and
 * turns 32-bit and block-compressed pixels into RGBA bytes. DecodeDtx works on bytes alone, while
 * LoadDtx finds the file in the VFS and also resolves the normal view state from the vision-mode
 * table. LoadDtxInto must give the same answers while reusing one room's memory. Test images come
 * from a writer driven by a DtxSpec, whose defaults describe a valid 8 x 8 texture with four
 * levels.
 */
#include "engine/assets/dtx_texture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/assets/asset_log.h"
#include "engine/assets/vfs.h"
#include "support/alloc_counting.h"
#include "support/assets/bute_builder.h"
#include "support/assets/byte_writer.h"
#include "support/assets/dtx_writer.h"
#include "support/assets/fuzz.h"

namespace drev::assets {
namespace {

using test::DtxSpec;

// Views the string's bytes without copying, so the string has to outlive the span.
std::span<const uint8_t> Span(const std::string& s) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
// The temporary image lives until the end of the full expression, long enough for the decode;
// nothing in t may point into it afterwards.
bool Decode(const DtxSpec& spec, DtxTexture& t) { return DecodeDtx(Span(test::WriteDtx(spec)), t); }

TEST(DtxTest, HeaderChecksAndMipChain) {
  struct Case {
    const char* what;
    DtxSpec spec;
    bool ok;
  };
  DtxSpec v4, w0, h0, m0, f7, f0, cut, six;
  v4.version = -4;
  w0.width = 0;
  h0.height = 0;
  m0.mips = 0;
  f7.format = 7;
  f0.format = 0;
  cut.drop_tail = 1;  // 339 of the 340 level bytes
  // 6 x 6 halves to 3 x 3 and then, rounding down, to 1 x 1.
  six.width = six.height = 6;
  six.mips = 3;
  const Case cases[] = {{"version -4", v4, false}, {"width 0", w0, false}, {"height 0", h0, false},
                        {"no levels", m0, false},  {"format 7", f7, false}, {"format 0", f0, true},
                        {"cut", cut, false},       {"6x6", six, true},      {"plain", DtxSpec{}, true}};
  for (const Case& c : cases) {
    DtxTexture t;
    EXPECT_EQ(Decode(c.spec, t), c.ok) << c.what;
  }
  // The four levels take 8 * 8, 4 * 4, 2 * 2 and 1 pixels, 85 in all, and 85 * 4 bytes is 340.
  EXPECT_EQ(test::WriteDtx(DtxSpec{}).size(), kDtxHeaderSize + 340);
  DtxTexture t;
  ASSERT_TRUE(Decode(f0, t));
  // Format 0 is accepted as another way to say 32-bit, and the decoded texture carries the normal
  // value.
  EXPECT_EQ(t.format, kDtxFormat32Bit);
  EXPECT_EQ(t.flags, 0x10u);
  EXPECT_EQ(t.extra_byte, 9);
  ASSERT_EQ(t.mips.size(), 4u);
  EXPECT_EQ(t.mips[3].width, 1u);
  // Pixel (3, 2) of level 1 was written as blue 3, green 2, red 1, alpha 200.
  const uint8_t* px = &t.mips[1].rgba[(2 * 4 + 3) * 4];
  // Level 1 is 4 pixels wide, so the pixel sits at (2 * 4 + 3) * 4 = 44. The stored order is blue,
  // green, red, and the decoder swaps it to red, green, blue.
  EXPECT_EQ(px[0], 1);
  EXPECT_EQ(px[1], 2);
  EXPECT_EQ(px[2], 3);
  EXPECT_EQ(px[3], 200);
  ASSERT_TRUE(Decode(six, t));
  ASSERT_EQ(t.mips.size(), 3u);
  EXPECT_EQ(t.mips[1].width, 3u);
  EXPECT_EQ(t.mips[2].height, 1u);
}

TEST(DtxTest, MipBias) {
  struct Case {
    uint8_t bias;
    uint16_t mips;
    uint8_t expect;
  };
  // The results fit the smallest of the stored bias, the last level's index and 3: bias 5 with 2
  // levels gives 1, with 8 levels it gives 3, and a single level leaves 0.
  for (Case c : {Case{5, 2, 1}, {5, 8, 3}, {0, 8, 0}, {2, 1, 0}}) {
    DtxSpec s;
    s.width = s.height = 128;
    s.mips = c.mips;
    s.bias = c.bias;
    DtxTexture t;
    ASSERT_TRUE(Decode(s, t));
    EXPECT_EQ(t.mip_bias, c.expect) << int(c.bias) << "/" << c.mips;
  }
}

TEST(DtxTest, DxtBlocks) {
  uint8_t tex[16][4];
  // Equal endpoints select the three-colour mode, where index 3 means transparent black. All 16
  // indexes are 3 here, so every channel must be 0.
  DecodeDxtColorBlock(reinterpret_cast<const uint8_t*>(test::DxtColorBlock(0xFFFF, 0xFFFF, 0xFFFFFFFF).data()), tex,
                      true);
  for (auto& t : tex) EXPECT_EQ(t[0] + t[1] + t[2] + t[3], 0);
  // Colours 2 and 3 of red and blue endpoints; texel 0 takes index 2, texel 1 index 3.
  std::string block = test::DxtColorBlock(0xF800, 0x001F, 0b1110);
  DecodeDxtColorBlock(reinterpret_cast<const uint8_t*>(block.data()), tex, true);
  // The first endpoint is the larger number, which selects four colours. Index 2 is two thirds red
  // and one third blue, 170 and 85, and index 3 is the reverse.
  EXPECT_EQ(std::vector<uint8_t>(tex[0], tex[0] + 4), (std::vector<uint8_t>{170, 0, 85, 255}));
  EXPECT_EQ(std::vector<uint8_t>(tex[1], tex[1] + 4), (std::vector<uint8_t>{85, 0, 170, 255}));
  // 5-bit channel 16 expands to 131, 30 to 246.
  block = test::DxtColorBlock((16 << 11) | 30, 0, 0);
  DecodeDxtColorBlock(reinterpret_cast<const uint8_t*>(block.data()), tex, false);
  // The channel is scaled by 255 / 31 and cut: 16 gives 131.6 and 30 gives 246.8. Repeating the
  // high bits instead would give 132 and 247, so these values tell the two methods apart.
  EXPECT_EQ(tex[0][0], 131);
  EXPECT_EQ(tex[0][2], 246);

  // Gives texel i the 3-bit index i for the first eight texels, so the returned alphas list the
  // block's whole palette in index order.
  auto alphas = [&](uint8_t a0, uint8_t a1) {
    uint64_t idx = 0;
    for (int i = 0; i < 8; ++i) idx |= uint64_t(i) << (3 * i);
    std::string b = test::Dxt5AlphaBlock(a0, a1, idx) + test::DxtColorBlock(0, 0, 0);
    DecodeDxt5Block(reinterpret_cast<const uint8_t*>(b.data()), tex);
    std::vector<int> out;
    for (int i = 0; i < 8; ++i) out.push_back(tex[i][3]);
    return out;
  };
  // With the first endpoint larger, six steps of 255 / 7 are rounded to the nearest, such as 218.6
  // to 219. Otherwise four steps of 51 are used, and indexes 6 and 7 are fixed at 0 and 255.
  EXPECT_EQ(alphas(255, 0), (std::vector<int>{255, 0, 219, 182, 146, 109, 73, 36}));
  EXPECT_EQ(alphas(0, 255), (std::vector<int>{0, 255, 51, 102, 153, 204, 0, 255}));

  std::string dxt3 = std::string("\x21\x43\x65\x87\xA9\xCB\xED\x0F", 8) + test::DxtColorBlock(0, 0, 0);
  DecodeDxt3Block(reinterpret_cast<const uint8_t*>(dxt3.data()), tex);
  // Each texel has 4 bits, the low half of a byte first, so 0x21 gives 1 and then 2. Multiplying
  // by 17 stretches 0 to 15 over 0 to 255.
  EXPECT_EQ(tex[0][3], 1 * 17);
  EXPECT_EQ(tex[1][3], 2 * 17);
  EXPECT_EQ(tex[15][3], 0);

  std::vector<uint8_t> rgba;
  std::string two = test::DxtColorBlock(0xF800, 0, 0) + test::DxtColorBlock(0x001F, 0, 0);
  // Two 4 x 4 blocks cover 8 x 4 pixels, and the image takes a 5 x 3 part of them: 5 * 3 * 4 = 60
  // bytes. The source must still hold both blocks in full, so 15 bytes are refused, and so is
  // format 3, which has no blocks.
  ASSERT_TRUE(DecodeDxtImage(Span(two), 5, 3, 4, rgba));
  EXPECT_EQ(rgba.size(), 60u);
  EXPECT_EQ(rgba[4 * 4 + 2], 255);  // x = 4 comes from the second block (blue)
  EXPECT_FALSE(DecodeDxtImage(Span(two.substr(0, 15)), 5, 3, 4, rgba));
  EXPECT_FALSE(DecodeDxtImage(Span(two), 5, 3, 3, rgba));
}

TEST(DtxTest, CompressedFormatsDecodeEveryLevel) {
  for (uint8_t format : {4, 5, 6}) {
    DtxSpec s;
    s.format = format;
    // 20 x 12 is a multiple of 4, but the levels below it, 10 x 6 and 5 x 3, are not. Decoding has
    // to read whole blocks there and still give exactly width * height pixels.
    s.width = 20;
    s.height = 12;
    s.mips = 5;
    DtxTexture t;
    ASSERT_TRUE(Decode(s, t)) << int(format);
    ASSERT_EQ(t.mips.size(), 5u);
    for (const DtxMipLevel& m : t.mips) EXPECT_EQ(m.rgba.size(), size_t{m.width} * m.height * 4);
    s.drop_tail = 1;
    EXPECT_FALSE(Decode(s, t)) << int(format);
  }
}

TEST(DtxTest, CommandStrings) {
  struct Case {
    const char* cmd;
    int alpha;
    const char* detail;
    const char* env;
  };
  const std::string long_value(121, 'e');
  // Kept in a named string because the table below stores only its c_str pointer.
  const std::string env_long = "EnvMap " + long_value;
  // An alpha of -1 means that no reference was given. Numbers are held within 0 to 255, and text
  // that is no number reads as 0. A command ends at a semicolon, so without one the AlphaRef after
  // x becomes part of the EnvMap value. One space after the command word is dropped and the others
  // are kept, while trailing spaces go.
  const Case cases[] = {
      {"AlphaRef 300", 255, "", ""},
      {"AlphaRef -7", 0, "", ""},
      {"AlphaRef", -1, "", ""},
      {"AlphaRefX 5", -1, "", ""},
      {"AlphaRef abc", 0, "", ""},
      {"EnvMap sky.dtx; AlphaRef 12", 12, "", "sky.dtx"},
      {"EnvMap x AlphaRef 9", -1, "", "x AlphaRef 9"},
      {"DetailTex d.dtx;EnvMap e.dtx", -1, "d.dtx", ""},
      {";; EnvMap  two   ", -1, "", " two"},
      {env_long.c_str(), -1, "", nullptr},
  };
  for (const Case& c : cases) {
    DtxTexture t;
    ParseDtxCommandString(c.cmd, t);
    EXPECT_EQ(t.alpha_ref, c.alpha) << c.cmd;
    EXPECT_EQ(t.detail_texture, c.detail) << c.cmd;
    if (c.env) {
      EXPECT_EQ(t.env_map, c.env) << c.cmd;
    } else {
      // A null expectation marks the overlong row: of its 121 characters 119 are kept.
      EXPECT_EQ(t.env_map, long_value.substr(0, 119));
    }
  }
  // The command word matches in any letter case. The last argument counts one place more than the
  // text may use, so 3 leaves two characters.
  EXPECT_EQ(FindDtxCommandValue("envmap abc;", "EnvMap", 3), "ab");
  EXPECT_EQ(FindDtxCommandValue(std::string(130, ' ') + ";EnvMap a", "EnvMap", 10), "");
}

TEST(DtxTest, LoadSetsTheNormalStateAndUserFlags) {
  VFS vfs;
  vfs.AddMemoryFile(kVisionModeFile, test::ToBytes(test::VisionModeText("Normal", "Plain", "Plain", 0, 28, 0) +
                                                   "[TextureState1]\nTextureStateName = Glow\n"));
  DtxSpec s;
  // The four words after ViewModes are two pairs of mode and state, hence a count of 2. The table
  // names Normal as a mode, which selects Glow as the normal state.
  s.command = "AlphaRef 128; ViewModes Normal Glow Night Dark";
  vfs.AddMemoryFile("tex/a.dtx", test::ToBytes(test::WriteDtx(s)));
  DtxSpec no_width;
  no_width.width = 0;
  vfs.AddMemoryFile("tex/b.dtx", test::ToBytes(test::WriteDtx(no_width)));
  DtxTexture t;
  // The request differs from the stored path in letter case and slash direction and must still
  // find it.
  ASSERT_TRUE(LoadDtx(vfs, "Tex\\A.DTX", t));
  EXPECT_EQ(t.alpha_ref, 128);
  EXPECT_EQ(t.view_mode_count, 2);
  EXPECT_STREQ(t.normal_state.name, "Glow");
  DtxTexture d;
  ASSERT_TRUE(DecodeDtx(Span(test::WriteDtx(s)), d));
  // Decoding alone has no VFS to look up the vision-mode table, so the state stays unnamed.
  EXPECT_EQ(d.normal_state.name[0], '\0');
  uint32_t flags = 1;
  // The flags can be read from a texture that LoadDtx refuses for its zero width. A missing file
  // returns false and also sets the caller's value to 0, replacing the earlier flags.
  EXPECT_TRUE(ReadDtxUserFlags(vfs, "tex/b.dtx", &flags));
  EXPECT_EQ(flags, 0x00050007u);
  EXPECT_FALSE(ReadDtxUserFlags(vfs, "tex/none.dtx", &flags));
  EXPECT_EQ(flags, 0u);
  EXPECT_FALSE(LoadDtx(vfs, "tex/b.dtx", t));
}

// One kept room loads texture after texture: each answers as a fresh LoadDtx does, whatever the
// room held before (more levels, larger levels, a command's names, a refused file), and those
// that fit the room's size allocate nothing.
TEST(DtxTest, LoadingIntoAKeptRoomAnswersAsAFreshLoad) {
  ScopedQuietAssetLog quiet;
  VFS vfs;
  struct Row {
    const char* path;
    DtxSpec spec;
    bool fits;  // within the room's 64 x 64 chain
  };
  auto spec = [](uint8_t format, uint16_t w, uint16_t h, uint16_t mips, std::string command = "",
                 size_t drop_tail = 0) {
    DtxSpec s;
    s.format = format;
    s.width = w;
    s.height = h;
    s.mips = mips;
    s.command = std::move(command);
    s.drop_tail = drop_tail;
    return s;
  };
  const std::string longName(119, 'n');
  // The order is part of the test: small textures follow large ones, plain ones follow long names,
  // and a refused file sits between good ones, so anything left over in the room would show in the
  // next row. After the large row has forced growth, the next one must again allocate nothing.
  const Row rows[] = {
      {"tex/chain.dtx", spec(3, 64, 64, 7, "AlphaRef 77; EnvMap Tex\\SomeShinyEnvironmentMap.dtx"), true},
      {"tex/small.dtx", spec(3, 4, 2, 1), true},
      {"tex/wide.dtx", spec(0, 64, 16, 3, "DetailTex " + longName), true},
      {"tex/blocks1.dtx", spec(4, 20, 12, 5), true},
      {"tex/cut.dtx", spec(3, 32, 32, 4, "", 1), true},
      {"tex/blocks5.dtx", spec(6, 64, 64, 7, "DetailTex Tex\\AFairlyLongDetailName.dtx"), true},
      {"tex/blocks3.dtx", spec(5, 8, 8, 2, "EnvMap e"), true},
      {"tex/large.dtx", spec(3, 128, 128, 8), false},
      {"tex/again.dtx", spec(3, 64, 32, 6), true},
      {"tex/none.dtx", {}, true},
  };
  // The last path stays out of the VFS so that both loaders meet a missing file.
  for (const Row& r : rows)
    if (std::string(r.path) != "tex/none.dtx") vfs.AddMemoryFile(r.path, test::ToBytes(test::WriteDtx(r.spec)));
  DtxDecodeRoom room(64, 64);
  {
    // Without this load, the table's own allocations would be charged to the first row.
    DtxTexture warm;  // the vision-mode table loads at the first load
    LoadDtx(vfs, "tex/small.dtx", warm);
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    DtxTexture fresh;
    const bool want = LoadDtx(vfs, r.path, fresh);
    bool got = false;
    // Only the load into the room is counted; the fresh load above allocates as it likes.
    const uint64_t allocations = test::AllocationsDuring([&] { got = LoadDtxInto(vfs, r.path, room); });
    ASSERT_EQ(got, want);
    // The count means something only when the counting operators are linked in, so other builds
    // skip this check and still compare the results.
    if (r.fits && test::CountingOperatorsLinked()) {
      EXPECT_EQ(allocations, 0u);
    }
    // After a refusal there is no fresh texture to compare with, and the next row shows that the
    // room still works.
    if (!want) continue;
    const DtxTexture& t = room.texture;
    EXPECT_EQ(t.width, fresh.width);
    EXPECT_EQ(t.height, fresh.height);
    EXPECT_EQ(t.format, fresh.format);
    EXPECT_EQ(t.flags, fresh.flags);
    EXPECT_EQ(t.extra_byte, fresh.extra_byte);
    EXPECT_EQ(t.mip_bias, fresh.mip_bias);
    EXPECT_EQ(t.alpha_ref, fresh.alpha_ref);
    EXPECT_EQ(t.env_map, fresh.env_map);
    EXPECT_EQ(t.detail_texture, fresh.detail_texture);
    EXPECT_EQ(t.view_mode_count, fresh.view_mode_count);
    EXPECT_STREQ(t.normal_state.name, fresh.normal_state.name);
    ASSERT_EQ(t.mips.size(), fresh.mips.size());
    for (size_t i = 0; i < t.mips.size(); ++i) {
      EXPECT_EQ(t.mips[i].width, fresh.mips[i].width) << i;
      EXPECT_EQ(t.mips[i].height, fresh.mips[i].height) << i;
      EXPECT_EQ(t.mips[i].rgba, fresh.mips[i].rgba) << i;
    }
  }
}

TEST(DtxTest, TruncationsAreRefusedAndMutationsStaySafe) {
  ScopedQuietAssetLog quiet;
  for (uint8_t format : {3, 4, 5, 6}) {
    DtxSpec s;
    s.format = format;
    s.width = 16;
    s.height = 8;
    s.mips = 5;
    s.command = "AlphaRef 5; DetailTex d; ViewModes a b c d";
    std::string bytes = test::WriteDtx(s);
    // The levels fill the image to its end, so any cut loses needed bytes and must be refused.
    test::ForEachTruncation(bytes, 600, [&](const std::string& cut) {
      DtxTexture t;
      EXPECT_FALSE(DecodeDtx(Span(cut), t)) << cut.size();
    });
    test::ForEachMutation(bytes, 1500, format, [&](const std::string& m) {
      DtxTexture t;
      // Damage may leave a readable texture or not. A refusal is accepted, and a success must keep
      // its sizes consistent and its names and view modes within their limits.
      if (!DecodeDtx(Span(m), t)) return;
      for (const DtxMipLevel& level : t.mips) ASSERT_EQ(level.rgba.size(), size_t{level.width} * level.height * 4);
      EXPECT_LE(t.env_map.size(), 119u);
      EXPECT_LE(t.view_mode_count, 8);
    });
  }
}

}  // namespace
}  // namespace drev::assets
