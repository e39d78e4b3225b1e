// The transport bar and the refusal panel as drawn: colours where the layout puts the bar,
// the progress, the playhead and the strip, and texts upright where they belong.
#include <gtest/gtest.h>

#include <array>

#include "render/core/drawer_2d.h"
#include "render/frame/particle_renderer.h"
#include "support/render_core/gl_test_context.h"
#include "tools/replay_transport.h"

namespace drev::engine {
namespace {

using drev::test::TestFramebuffer;

class ReplayTransportGLTest : public drev::test::GLTest {
 protected:
  void TearDown() override {
    particles_.Release();
    drawer_.Release();
    drev::test::GLTest::TearDown();
  }
  // The pixel at (x, y) counted from the top, as the layout counts.
  std::array<uint8_t, 4> At(const TestFramebuffer& fb, int x, int y, int height) const {
    return fb.Pixel(x, height - 1 - y);
  }
  drev::render::Drawer2D drawer_;
  ParticleRenderer particles_;
};

void ExpectColour(const std::array<uint8_t, 4>& got, float r, float g, float b, const char* what) {
  const float want[3] = {r, g, b};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k] * 255.0f, 3.0f) << what << " channel " << k;
}

TEST_F(ReplayTransportGLTest, BarProgressPlayheadAndUprightTexts) {
  const int w = 200, h = 100;
  TestFramebuffer fb(w, h);
  fb.Clear(1, 1, 1, 1);
  ReplayTransportView view;
  view.frameIndex = 50;
  view.frameCount = 101;  // halfway: the playhead at x = 40 + 120 / 2
  view.playing = true;
  DrawReplayTransport(drawer_, particles_, w, h, view);
  const int y0 = h - 44;
  ExpectColour(At(fb, 60, y0 + 5, h), 0.35f, 0.55f, 0.9f, "progress");
  ExpectColour(At(fb, 140, y0 + 5, h), 0.25f, 0.25f, 0.28f, "bar");
  ExpectColour(At(fb, 100, y0 - 3, h), 0.9f, 0.9f, 0.95f, "playhead above the bar");
  ExpectColour(At(fb, 10, h - 5, h), 0.4f, 0.4f, 0.4f, "strip: black at 0.6 over white");
  ExpectColour(At(fb, 10, 5, h), 1, 1, 1, "nothing above the help line");
  // "PLAY" at (40, y0 - 14), scale 2: the P's top row is lit across four columns, its
  // bottom row only in the first.
  ExpectColour(At(fb, 47, y0 - 14 - 13, h), 0.92f, 0.92f, 0.95f, "top of the P");
  ExpectColour(At(fb, 41, y0 - 14 - 1, h), 0.92f, 0.92f, 0.95f, "foot of the P");
  ExpectColour(At(fb, 47, y0 - 14 - 1, h), 0.4f, 0.4f, 0.4f, "beside the foot of the P");
}

TEST_F(ReplayTransportGLTest, RefusalPanelCoversTheWindow) {
  const int w = 640, h = 160;
  TestFramebuffer fb(w, h);
  fb.Clear(1, 1, 1, 1);
  ReplayTransportView view;
  view.refusal = "no replay path given";
  DrawReplayTransport(drawer_, particles_, w, h, view);
  const float dark = 0.02f * 0.94f + 0.06f;
  ExpectColour(At(fb, 5, 5, h), dark, dark, 0.03f * 0.94f + 0.06f, "panel");
  ExpectColour(At(fb, w - 5, h - 5, h), dark, dark, 0.03f * 0.94f + 0.06f, "panel");
  // "REPLAY REFUSED" at (60, 60), scale 3: the R's top row spans columns 0 to 3.
  ExpectColour(At(fb, 61, 60 - 20, h), 1.0f, 0.35f, 0.3f, "top of the R");
  // The reason at (60, 100), scale 2: the n's first column.
  int lit = 0;
  for (int y = 86; y < 100; ++y)
    for (int x = 60; x < 200; ++x)
      if (At(fb, x, y, h)[0] > 200) ++lit;
  EXPECT_GT(lit, 100);
  // Nothing of the bar.
  ExpectColour(At(fb, 100, h - 39, h), dark, dark, 0.03f * 0.94f + 0.06f, "no bar");
}

}  // namespace
}  // namespace drev::engine
