// Surface effects as level designers write them: mirrors, overlay mirrors and panning
// textures, and the scroll offset of a pan at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "render/core/surface_effects.h"

namespace drev::render {
namespace {

TEST(SurfaceEffectsTest, NamesAndParametersBecomeEffects) {
  struct Case {
    const char* name;
    const char* parameter;
    uint16_t mirror;
    bool has_pan;
    float u, v;
  } cases[] = {
      {"PAN ", "0.5", kNotMirror, true, 0.5f, 0.0f},
      {" pan", "0 0", kNotMirror, false, 0.0f, 0.0f},
      {"pan", "1.5x -2e1 7", kNotMirror, true, 1.5f, -20.0f},  // longest number prefixes, two at most
      {"pan", "fast 2", kNotMirror, false, 0.0f, 0.0f},         // stops at the first word that is no number
      {"Mirror", "  Overlay further", kMirrorOverlay, false, 0, 0},
      {"mirror", "overlays", kMirror, false, 0, 0},
      {"MIRROR", "", kMirror, false, 0, 0},
      {" mirror", "overlay", kNotMirror, false, 0, 0},  // the mirror name is not trimmed
      {"panning", "1 1", kNotMirror, false, 0, 0},
      {"", "", kNotMirror, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.name + "' '" + c.parameter + "'");
    const SurfaceEffect e = ParseSurfaceEffect(c.name, c.parameter);
    EXPECT_EQ(e.mirror, c.mirror);
    EXPECT_EQ(e.has_pan, c.has_pan);
    EXPECT_FLOAT_EQ(e.pan_u, c.u);
    EXPECT_FLOAT_EQ(e.pan_v, c.v);
  }
}

TEST(SurfaceEffectsTest, PanOffsetStaysInTheUnitRange) {
  EXPECT_FLOAT_EQ(TexturePanOffset(-0.25f, 1.0), 0.75f);
  EXPECT_FLOAT_EQ(TexturePanOffset(0.25f, 1.0), 0.25f);
  EXPECT_FLOAT_EQ(TexturePanOffset(0.0f, 123.0), 0.0f);
  // Long sessions keep their precision: the product is taken in double.
  EXPECT_NEAR(TexturePanOffset(0.1f, 1e6 + 0.5), std::fmod(static_cast<double>(0.1f) * (1e6 + 0.5), 1.0), 1e-6);
  // (-1 x 1e-10 leaves a remainder so small that one minus it is 1 in float.)
  for (auto [rate, t] : {std::pair{-1.7f, 0.0}, {-1.7f, 3.3}, {-1.7f, 1e5}, {-1.7f, 7e7}, {-1.0f, 1e-10}}) {
    const float o = TexturePanOffset(rate, t);
    EXPECT_GE(o, 0.0f);
    EXPECT_LT(o, 1.0f);
  }
}

}  // namespace
}  // namespace drev::render
