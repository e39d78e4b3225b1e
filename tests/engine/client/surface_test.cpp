// Client 2D surfaces: the handle table, fill, blits with colour keys, scaling, colours,
// images loaded into surfaces and the screen hand-over.
#include "engine/client/surface.h"

#include <gtest/gtest.h>

#include <thread>

#include "client_test_env.h"
#include "engine/assets/vfs.h"
#include "support/assets/byte_writer.h"
#include "support/assets/dtx_writer.h"
#include "support/client/pcx_writer.h"
#include "support/client/png_writer.h"

namespace drev::test {
namespace {

using compat::GetSurfaceTable;
using compat::Surface;

// Looks the handle up anew at each use and gives null for one that names no live surface.
Surface* Get(SurfaceHandle h) { return GetSurfaceTable().Get(h); }

// A w x h surface of distinct opaque pixels.
SurfaceHandle Pattern(compat::EngineClient& client, uint32_t w, uint32_t h) {
  // Pixels are stored as 0xRRGGBBAA. Pixel i holds i + 1 above an alpha of 255, so the first is
  // 0x000001FF and none equals the zero of an untouched surface.
  const SurfaceHandle s = client.CreateSurface(w, h);
  for (uint32_t i = 0; i < w * h; ++i) Get(s)->pixels[i] = (i + 1) << 8 | 0xFF;
  return s;
}

TEST_F(ClientTest, HandlesCarryGenerationsAndTheTableIsBounded) {
  EXPECT_EQ(client->CreateSurface(0, 10), 0u);
  const SurfaceHandle a = client->CreateSurface(4, 4);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(client->DeleteSurface(a), KR_OK);
  const SurfaceHandle b = client->CreateSurface(4, 4);
  // The low byte of a handle is its slot and the bits from 16 up are the generation. Reusing the
  // slot changes the generation, which is why the old handle a no longer finds anything.
  EXPECT_EQ(b & 0xFF, a & 0xFF);  // the same slot again
  EXPECT_NE(b >> 16, a >> 16);    // with a new generation
  EXPECT_EQ(Get(a), nullptr);
  EXPECT_NE(Get(b), nullptr);
  EXPECT_EQ(Get(b | 0x100), nullptr);  // bits 8 to 15 name no surface
  EXPECT_EQ(Get(0), nullptr);

  // b already holds one slot, so 255 more creations bring the table to its limit of 256.
  for (int i = 1; i < 256; ++i) ASSERT_NE(client->CreateSurface(1, 1), 0u) << i;
  EXPECT_EQ(client->CreateSurface(1, 1), 0u);  // the 257th
}

TEST_F(ClientTest, FillRectConvertsColoursAndClips) {
  const SurfaceHandle s = client->CreateSurface(4, 3);
  const KRRect all{-5, -5, 50, 50};
  client->FillRect(s, &all, 0x80FF0000);  // transparent red
  EXPECT_EQ(Get(s)->pixels[0], 0xFF000000u);
  // Right and bottom are exclusive: this covers x 1 and 2 in row 1, so pixels (3, 1) and (1, 2)
  // keep the first fill.
  const KRRect inner{1, 1, 3, 2};
  // With a top byte of zero the stored alpha is 255, so 0x0000FF00 becomes 0x00FF00FF. The 0x80 in
  // the first fill gave alpha 0.
  client->FillRect(s, &inner, 0x0000FF00);
  EXPECT_EQ(Get(s)->pixels[1 * 4 + 1], 0x00FF00FFu);
  EXPECT_EQ(Get(s)->pixels[1 * 4 + 3], 0xFF000000u);
  EXPECT_EQ(Get(s)->pixels[2 * 4 + 1], 0xFF000000u);
  client->FillRect(s, nullptr, 0);  // nothing
  // The screen already counts as dirty, though these fills went to s and none to the screen.
  EXPECT_TRUE(client->ScreenDirty());

  // 0.5 * 255 = 127.5 rounds up to 0x80, and the last argument sets the top bit. Values outside 0
  // to 1 are clamped, as the next line shows.
  EXPECT_EQ(client->MakeColor(1.0f, 0.5f, 0.0f, 1), 0x80FF8000u);
  EXPECT_EQ(client->MakeColor(2.0f, -1.0f, 0.2f, 0), 0x00FF0033u);

  // A handle that names nothing draws on the screen surface.
  client->FillRect(0, &inner, 0x00123456);
  const Surface* screen = Get(client->GetScreenSurface());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->width, 640u);
  EXPECT_EQ(screen->pixels[640 + 1], 0x123456FFu);
}

TEST_F(ClientTest, BlitsClipAndSkipTheColourKey) {
  const SurfaceHandle src = Pattern(*client, 3, 2);
  const SurfaceHandle dst = client->CreateSurface(4, 4);
  EXPECT_EQ(client->DrawSurfaceToSurface(dst, 0xDEAD, nullptr, 0, 0), 0u);  // no source
  const KRRect part{1, 0, 3, 2};
  // Source columns 1 and 2 would land at x 3 and 4, and rows 0 and 1 at y -1 and 0. Only source
  // pixel (1, 1) stays inside, at (3, 0).
  client->DrawSurfaceToSurface(dst, src, &part, 3, -1);  // clipped right and top
  EXPECT_EQ(Get(dst)->pixels[3], Get(src)->pixels[3 + 1]);
  EXPECT_EQ(Get(dst)->pixels[2], 0u);
  EXPECT_EQ(Get(dst)->pixels[4 + 3], 0u);

  // Magenta keys: only the top 24 bits are compared.
  Get(src)->pixels[0] = 0xFF00FF00;
  Get(src)->pixels[1] = 0xFF00FFFF;
  // A new surface is all zeros, so a zero after the blit means that the pixel was skipped.
  const SurfaceHandle keyed = client->CreateSurface(3, 2);
  client->DrawSurfaceToSurfaceTransparent(keyed, src, nullptr, 0, 0, 0xFF00FFFF);
  EXPECT_EQ(Get(keyed)->pixels[0], 0u);
  EXPECT_EQ(Get(keyed)->pixels[1], 0u);
  EXPECT_EQ(Get(keyed)->pixels[2], Get(src)->pixels[2]);
  EXPECT_EQ(Get(keyed)->pixels[5], Get(src)->pixels[5]);
}

TEST_F(ClientTest, ScaleRepeatsPixelsAndScalesAlpha) {
  const SurfaceHandle src = Pattern(*client, 2, 2);
  const SurfaceHandle dst = client->CreateSurface(4, 4);
  // The last rectangle has equal left and right edges, so its width is 0. Such a source is
  // refused, and so is a missing destination rectangle.
  const KRRect to{0, 0, 4, 4}, from{0, 0, 2, 2}, empty{2, 2, 2, 4};
  EXPECT_EQ(client->ScaleSurfaceToSurface(dst, src, &to, &empty), KR_ERROR);
  EXPECT_EQ(client->ScaleSurfaceToSurface(dst, src, nullptr, &from), KR_ERROR);
  ASSERT_EQ(client->ScaleSurfaceToSurface(dst, src, &to, &from), KR_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(Get(dst)->pixels[y * 4 + x], Get(src)->pixels[(y / 2) * 2 + x / 2]) << x << "," << y;

  EXPECT_EQ(client->SetSurfaceAlpha(0xDEAD, 0.5f), KR_ERROR);
  EXPECT_EQ(client->SetSurfaceAlpha(src, 2.0f), KR_OK);
  EXPECT_EQ(Get(src)->alpha, 1.0f);
  client->SetSurfaceAlpha(src, -1.0f);
  EXPECT_EQ(Get(src)->alpha, 0.0f);
  client->SetSurfaceAlpha(src, 0.5f);
  client->ScaleSurfaceToSurface(dst, src, &to, &from);
  // The surface's alpha multiplies that of the pixel: 255 * 0.5 = 127.5, rounded to 128.
  EXPECT_EQ(Get(dst)->pixels[0] & 0xFF, 128u);
}

TEST_F(ClientTest, ImagesLoadIntoSurfacesByTheirFirstBytes) {
  drev::assets::VFS vfs;
  std::vector<uint32_t> png(3 * 2);
  for (size_t i = 0; i < png.size(); ++i) png[i] = static_cast<uint32_t>(0x10203040u * (i + 1));
  vfs.AddMemoryFile("Interface/Logo.png", ToBytes(WritePng(3, 2, png)));
  // One pixel wider than 4096. The image itself is well formed, so its refusal below is about its
  // size.
  vfs.AddMemoryFile("Interface/Wide.png", ToBytes(WritePng(4097, 1, std::vector<uint32_t>(4097, 0xFF))));
  PcxSpec pcx;
  vfs.AddMemoryFile("Interface/Menu.pcx", ToBytes(WritePcx(pcx)));
  DtxSpec dtx;
  dtx.width = dtx.height = 4;
  dtx.mips = 1;
  vfs.AddMemoryFile("Interface/Panel.dtx", ToBytes(WriteDtx(dtx)));
  // Starts with 0x89 as a PNG does but does not go on like one, so it must give no surface.
  vfs.AddMemoryFile("Interface/Junk.bin", ToBytes(std::string("\x89XYZ and more", 12)));

  EXPECT_EQ(client->CreateSurfaceFromBitmap("Interface/Logo.png"), 0u);  // no file system yet
  client->SetFileSystem(&vfs);
  // The same name failed before the file system was set, and that failure must not be remembered.
  const SurfaceHandle logo = client->CreateSurfaceFromBitmap("Interface/Logo.png");
  ASSERT_NE(logo, 0u);
  EXPECT_EQ(Get(logo)->pixels, png);
  EXPECT_EQ(client->CreateSurfaceFromBitmap("Interface/Wide.png"), 0u);
  const SurfaceHandle menu = client->CreateSurfaceFromBitmap("Interface/Menu.pcx");
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(Get(menu)->width, 4u);
  const SurfaceHandle panel = client->CreateSurfaceFromBitmap("Interface/Panel.dtx");
  ASSERT_NE(panel, 0u);
  EXPECT_EQ(Get(panel)->pixels.size(), 16u);
  EXPECT_EQ(client->CreateSurfaceFromBitmap("Interface/Junk.bin"), 0u);
  EXPECT_EQ(client->CreateSurfaceFromBitmap("Interface/Missing.pcx"), 0u);
  EXPECT_EQ(client->CreateSurfaceFromBitmap(nullptr), 0u);
}

TEST_F(ClientTest, ScreenHandOverPublishesOnlyWhatDrewAndSwapsOnTheRenderSide) {
  std::vector<uint32_t>* pixels = nullptr;
  uint32_t w = 0, h = 0;
  client->PublishScreenSurface();  // nothing drew
  EXPECT_FALSE(client->TakeScreenPixels(&pixels, &w, &h));

  EXPECT_EQ(client->ClearScreen(nullptr, 0), KR_OK);  // flag bit 0 clear: nothing
  EXPECT_FALSE(client->ScreenDirty());
  const KRRect r{0, 0, 2, 1};
  client->FillRect(0, &r, 0x00FFFFFF);
  client->PublishScreenSurface();
  EXPECT_FALSE(client->ScreenDirty());
  // The render thread takes it; a second take finds nothing new.
  std::thread render([&] { EXPECT_TRUE(client->TakeScreenPixels(&pixels, &w, &h)); });
  // The join makes the values written by the render thread visible here before they are read.
  render.join();
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ((*pixels)[1], 0xFFFFFFFFu);
  EXPECT_FALSE(client->TakeScreenPixels(&pixels, &w, &h));

  client->ClearScreen(&r, 1);
  EXPECT_TRUE(client->ScreenDirty());
  client->PublishScreenSurface();
  // The pointer is set afresh by this take, and the pixel that was white in the first hand-over
  // must now read 0.
  ASSERT_TRUE(client->TakeScreenPixels(&pixels, &w, &h));
  EXPECT_EQ((*pixels)[1], 0u);
}

}  // namespace
}  // namespace drev::test
