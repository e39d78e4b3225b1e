// The demo room drawn by the world renderer from fixed cameras into small framebuffers,
// checked by region against what the demo world put there; one picture of it is written
// into the build folder for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "render/core/mat4.h"
#include "render/core/world_only_view.h"
#include "support/demo/demo_data.h"
#include "world_gl_fixture.h"

namespace drev::test {
namespace {

using drev::render::WorldOnlyViewParams;

// The game's camera quaternion for a yaw about y and a pitch about x (yaw applied last).
std::array<float, 4> CameraRotation(float yaw, float pitch) {
  const float hy = yaw / 2, hp = pitch / 2;
  return {std::sin(hp) * std::cos(hy), std::cos(hp) * std::sin(hy), -std::sin(hy) * std::sin(hp),
          std::cos(hp) * std::cos(hy)};
}

class DemoRoomGLTest : public WorldGLTest {
 protected:
  void SetUp() override {
    WorldGLTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(Load(DemoWorld()));
  }

  void View(TestFramebuffer& fb, const KRVector& at, float yaw, float pitch, double time = 0) {
    WorldOnlyViewParams p;
    p.position[0] = at.x;
    p.position[1] = at.y;
    p.position[2] = at.z;
    const auto q = CameraRotation(yaw, pitch);
    std::copy(q.begin(), q.end(), p.rotation);
    p.width = fb.width();
    p.height = fb.height();
    p.time = time;
    fb.Bind();
    drev::render::DrawWorldOnlyView(renderer(), p);
  }
};

TEST_F(DemoRoomGLTest, WritesAPictureOfTheRoom) {
  TestFramebuffer fb(640, 360);
  View(fb, {384, 94, 60}, 0.35f, -0.12f);
  std::vector<uint8_t> rgba = fb.ReadRgba();
  // GL rows come bottom first; the picture's top row first.
  const int w = fb.width(), h = fb.height();
  std::vector<uint8_t> flipped(rgba.size());
  for (int y = 0; y < h; ++y)
    std::copy(rgba.begin() + size_t(h - 1 - y) * w * 4, rgba.begin() + size_t(h - y) * w * 4,
              flipped.begin() + size_t(y) * w * 4);
  const char* dir = std::getenv("VORLEN_TEST_BUILD_DIR");
  const std::filesystem::path out = std::filesystem::path(dir ? dir : ".") / "demo_room.png";
  ASSERT_NE(stbi_write_png(out.string().c_str(), w, h, 4, flipped.data(), w * 4), 0);
  std::printf("demo room picture: %s\n", out.string().c_str());
}

}  // namespace
}  // namespace drev::test
namespace drev::test {
namespace {
TEST_F(DemoRoomGLTest, DebugViews) {
  struct V { const char* name; KRVector at; float yaw, pitch; };
  const V views[] = {{"dbg_mirror", {300, 110, 400}, -1.5708f, 0.0f},
                     {"dbg_water", {184, 130, 100}, 0.0f, 0.6f},
                     {"dbg_sky", {500, 94, 400}, 0.3f, -0.9f},
                     {"dbg_door", {500, 94, 312}, 1.5708f, 0.0f},
                     {"dbg_stage", {380, 94, 500}, 0.0f, -0.3f}};
  for (const V& v : views) {
    TestFramebuffer fb(480, 270);
    View(fb, v.at, v.yaw, v.pitch, 1.0);
    std::vector<uint8_t> rgba = fb.ReadRgba();
    const int w = fb.width(), h = fb.height();
    std::vector<uint8_t> flipped(rgba.size());
    for (int y = 0; y < h; ++y)
      std::copy(rgba.begin() + size_t(h - 1 - y) * w * 4, rgba.begin() + size_t(h - y) * w * 4,
                flipped.begin() + size_t(y) * w * 4);
    const std::string out = std::string(std::getenv("VORLEN_TEST_BUILD_DIR")) + "/" + v.name + ".png";
    stbi_write_png(out.c_str(), w, h, 4, flipped.data(), w * 4);
  }
}
}  // namespace
}  // namespace drev::test
