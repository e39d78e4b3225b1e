// The program's HUD icon loader: PCX pictures through the engine file system with pure
// black made transparent, a sprite's first DTX frame, and refusals of what is missing or
// damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_vr_body.h"
#include "engine/assets/vfs.h"
#include "support/assets/dtx_writer.h"
#include "support/client/pcx_writer.h"
#include "support/render_core/sprite_writer.h"

namespace drev::engine {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(HudIconLoaderTest, PcxWithBlackTransparentAndASpritesFirstFrame) {
  drev::assets::VFS vfs;
  // A 2x1 picture: index 0 pure black, index 1 a red.
  test::PcxSpec pcx;
  pcx.width = 2;
  pcx.height = 1;
  pcx.data = {0, 1};
  pcx.palette.assign(768, 0);
  pcx.palette[3] = 200, pcx.palette[4] = 10, pcx.palette[5] = 20;
  vfs.AddMemoryFile("StatBar/Art/Lure.pcx", Bytes(test::WritePcx(pcx)));
  // A sprite whose first frame is a 2x2 32-bit texture.
  test::DtxSpec dtx;
  dtx.width = dtx.height = 2;
  dtx.mips = 1;
  dtx.rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  vfs.AddMemoryFile("Tex/Visor1.dtx", Bytes(test::WriteDtx(dtx)));
  test::SpriteSpec sprite;
  sprite.names = {"Tex/Visor1.dtx", "Tex/Missing.dtx"};
  vfs.AddMemoryFile("StatBar/Spr/Visor.spr", Bytes(test::WriteSprite(sprite)));
  vfs.AddMemoryFile("StatBar/Art/Torn.pcx", {10, 5, 1, 8, 0, 0});
  test::SpriteSpec empty_sprite;
  empty_sprite.names = {"Tex/Missing.dtx"};
  vfs.AddMemoryFile("StatBar/Spr/Gone.spr", Bytes(test::WriteSprite(empty_sprite)));

  struct Case {
    const char* file;
    bool loads;
    int32_t width, height;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"StatBar/Art/Lure.pcx", true, 2, 1, {0, 0, 0, 0, 200, 10, 20, 255}},
      {"StatBar/Spr/Visor.spr", true, 2, 2, dtx.rgba},
      {"StatBar/Art/Absent.pcx", false, 0, 0, {}},
      {"StatBar/Art/Torn.pcx", false, 0, 0, {}},
      {"StatBar/Spr/Gone.spr", false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    ASSERT_EQ(LoadHudIconFrom(&vfs, c.file, &rgba, &w, &h), c.loads);
    if (!c.loads) continue;
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(rgba, c.rgba);
  }
  std::vector<uint8_t> rgba;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(LoadHudIconFrom(nullptr, "StatBar/Art/Lure.pcx", &rgba, &w, &h));
}

}  // namespace
}  // namespace drev::engine
