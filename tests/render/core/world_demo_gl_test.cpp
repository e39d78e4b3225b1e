// The demo room as the program shows it, drawn from fixed cameras into small framebuffers
// and checked by region; one picture of it goes into the build folder for a person to
// look at ("demo_room.png").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "app/base/alloc_stats.h"
#include "render/core/gl_functions.h"
#include "support/demo/demo_data.h"
#include "world_gl_fixture.h"

namespace drev::test {
namespace {

using drev::render::WorldOnlyViewParams;

constexpr float kPi = 3.14159265f;

class DemoRoomGLTest : public WorldGLTest {
 protected:
  void SetUp() override {
    WorldGLTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(Load(DemoWorld()));
  }
};

bool WritePng(const TestFramebuffer& fb, const std::filesystem::path& path) {
  std::vector<uint8_t> rgba = fb.ReadRgba();
  const int w = fb.width(), h = fb.height();
  std::vector<uint8_t> rows(rgba.size());  // GL reads bottom row first; PNG wants the top first
  for (int y = 0; y < h; ++y)
    std::copy(rgba.begin() + size_t(h - 1 - y) * w * 4, rgba.begin() + size_t(h - y) * w * 4,
              rows.begin() + size_t(y) * w * 4);
  return stbi_write_png(path.string().c_str(), w, h, 4, rows.data(), w * 4) != 0;
}

TEST_F(DemoRoomGLTest, WritesAPictureOfTheRoom) {
  TestFramebuffer fb(640, 360);
  WorldOnlyViewParams p;
  p.time = 1.5;
  View(fb, {700, 150, 60}, -0.75f, 0.12f, p);
  const char* dir = std::getenv("VORLEN_TEST_BUILD_DIR");
  // Run by hand (no build folder named), the picture goes to the temporary folder rather
  // than into whatever folder the test was started from.
  const std::filesystem::path out =
      (dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / "demo_room.png";
  ASSERT_TRUE(WritePng(fb, out));
  std::printf("the demo room: %s\n", out.string().c_str());
  // Something of the room fills the picture: no pixel row is left at the clear colour.
  for (int y = 0; y < fb.height(); y += 40) {
    const auto px = fb.Pixel(fb.width() / 2, y);
    EXPECT_GT(px[0] + px[1] + px[2], 30) << "row " << y;
  }
}

TEST_F(DemoRoomGLTest, SkylightShowsTheSkyBox) {
  TestFramebuffer fb(48, 48);
  const KRVector under{(kDemoSkylightMin.x + kDemoSkylightMax.x) / 2, 100,
                       (kDemoSkylightMin.z + kDemoSkylightMax.z) / 2};
  View(fb, under, 0, -kPi / 2 + 0.01f, {});
  EXPECT_GT(renderer().Stats().portal_stencil_draws, 0u);
  const auto sky = fb.Pixel(24, 24);
  EXPECT_GT(sky[2], sky[0] + 40) << "blue sky through the skylight";
  const auto ceiling = fb.Pixel(1, 1);
  EXPECT_LT(std::abs(int(ceiling[2]) - int(ceiling[0])), 40) << "the ceiling around it";
}

TEST_F(DemoRoomGLTest, MirrorShowsTheRoomAndTheLampAnimates) {
  TestFramebuffer fb(64, 48);
  View(fb, {300, 128, 400}, -kPi / 2, 0, {});  // facing the mirror on the -x wall
  ASSERT_EQ(renderer().VisibleMirrors().size(), 1u);
  const auto in_mirror = fb.Pixel(32, 24);
  renderer().Inputs().draw_portals = 0;
  View(fb, {300, 128, 400}, -kPi / 2, 0, {});
  const auto glass = fb.Pixel(32, 24);
  EXPECT_GT(std::abs(int(in_mirror[0]) - int(glass[0])) + std::abs(int(in_mirror[2]) - int(glass[2])), 40)
      << "the mirror shows the room, not its own glass";
  renderer().Inputs().draw_portals = 1;

  // The lamp over the stage: frame 1 of its animation reddens the stage.
  std::vector<drev::assets::LightAnimInfo> states(world_.light_anims.size());
  WorldOnlyViewParams p;
  p.light_states = &states;
  states[1] = {0, -1, 0, 1};
  View(fb, {380, 120, 600}, 0, 0.9f, p);
  const auto off = fb.Pixel(32, 24);
  states[1] = {1, -1, 0, 1};
  View(fb, {380, 120, 600}, 0, 0.9f, p);
  const auto on = fb.Pixel(32, 24);
  EXPECT_GT(on[0], off[0] + 30);
}

// Views drawn again and again, as frames are: the sky through the skylight, the mirror with
// the room in it, translucent and sky passes in both. Once warm our drawing allocates
// nothing (what the GL driver allocates inside our calls is its own).
TEST_F(DemoRoomGLTest, WarmViewsAllocateNothing) {
  drev::render::MarkDriverCalls();
  TestFramebuffer fb(48, 48);
  const KRVector under{(kDemoSkylightMin.x + kDemoSkylightMax.x) / 2, 100,
                       (kDemoSkylightMin.z + kDemoSkylightMax.z) / 2};
  struct Case {
    const char* what;
    KRVector eye;
    float yaw, pitch;
  } cases[] = {
      {"the sky through the skylight", under, 0, -kPi / 2 + 0.01f},
      {"the mirror", {300, 128, 400}, -kPi / 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t allocations = 0;
    for (int frame = 0; frame < 8; ++frame) {
      drev::engine::AllocCounts mine[drev::engine::kAllocTagCount], driver[drev::engine::kAllocTagCount];
      drev::engine::TakeAllocCounts(mine, driver);
      drev::engine::SetAllocStatsEnabledForTest(true);
      View(fb, c.eye, c.yaw, c.pitch, {});
      drev::engine::SetAllocStatsEnabledForTest(false);
      drev::engine::TakeAllocCounts(mine, driver);
      if (frame >= 3)
        for (const drev::engine::AllocCounts& n : mine) allocations += n.allocations;
    }
    EXPECT_EQ(allocations, 0u);
  }
  EXPECT_EQ(renderer().VisibleMirrors().size(), 1u);
}

}  // namespace
}  // namespace drev::test
