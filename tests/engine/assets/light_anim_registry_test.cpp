/*
 * Checks how a light animation's state is packed, and the process-wide registry that holds one
 * such state for each animation of a world. A rebuild from a WorldFile gives out indices from 1,
 * leaving 0 to mean none, and resets the states. The tests share one registry instance, so each
 * test that uses it rebuilds it before reading states.
 */
#include "engine/assets/light_anim_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/assets/world_file.h"

namespace drev::assets {
namespace {

WorldFile TwoAnims() {
  WorldFile w;
  w.light_anims.resize(2);
  w.light_anims[0].name = "light01";
  w.light_anims[0].frame_count = 8;
  w.light_anims[1].name = "Flicker";
  w.light_anims[1].frame_count = 3;
  return w;
}

TEST(LightAnimRegistryTest, PackingRoundTrips) {
  struct Case {
    LightAnimInfo in;
    LightAnimInfo out;
  };
  // Frame 65534 survives, while 65535 and 70000 both come back as -1. A blend of 0.25 scales to
  // 16383.75 and is rounded to 16384; NaN becomes 0, and a percent outside 0 to 1 is clamped.
  const Case cases[] = {
      {{-1, 3, 0.25f, 2.0f}, {-1, 3, 16384 / 65535.0f, 1.0f}},
      {{70000, 65534, 0.0f, -1.0f}, {-1, 65534, 0.0f, 0.0f}},
      {{65535, 0, NAN, 1.0f}, {-1, 0, 0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    LightAnimInfo got = UnpackLightAnimInfo(PackLightAnimInfo(c.in));
    EXPECT_EQ(got.frame1, c.out.frame1);
    EXPECT_EQ(got.frame2, c.out.frame2);
    EXPECT_FLOAT_EQ(got.blend, c.out.blend);
    EXPECT_FLOAT_EQ(got.percent, c.out.percent);
  }
}

TEST(LightAnimRegistryTest, RebuildIndicesAndBounds) {
  LightAnimRegistry& reg = LightAnimRegistry::Instance();
  // Only the step of 1 is checked, because the starting value depends on which tests ran before.
  uint32_t gen = reg.Generation();
  reg.Rebuild(TwoAnims());
  EXPECT_EQ(reg.Generation(), gen + 1);
  EXPECT_EQ(reg.Find("LIGHT01"), 1u);
  EXPECT_EQ(reg.Find("flicker"), 2u);
  EXPECT_EQ(reg.Find(""), 0u);
  EXPECT_EQ(reg.Find(nullptr), 0u);
  EXPECT_EQ(reg.GetBlockCount(1), 8u);
  EXPECT_EQ(reg.GetBlockCount(0), 0u);
  EXPECT_EQ(reg.GetBlockCount(3), 0u);
  LightAnimInfo info;
  EXPECT_FALSE(reg.GetInfo(0, &info));
  EXPECT_FALSE(reg.GetInfo(3, &info));
  EXPECT_FALSE(reg.SetInfo(3, info));
  ASSERT_TRUE(reg.GetInfo(2, &info));
  EXPECT_EQ(info.frame1, 0);
  EXPECT_EQ(info.frame2, 0);
  EXPECT_EQ(info.blend, 0.0f);
  EXPECT_EQ(info.percent, 1.0f);
  ASSERT_TRUE(reg.SetInfo(2, LightAnimInfo{-1, 3, 0.25f, 2.0f}));
  std::vector<LightAnimInfo> states;
  reg.CopyStates(states);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].frame1, -1);
  EXPECT_EQ(states[1].frame2, 3);
  reg.Rebuild(TwoAnims());
  ASSERT_TRUE(reg.GetInfo(2, &info));
  EXPECT_EQ(info.frame1, 0);
}

TEST(LightAnimRegistryTest, ReadersSeeWholeUpdates) {
  LightAnimRegistry& reg = LightAnimRegistry::Instance();
  reg.Rebuild(TwoAnims());
  std::thread writer([&] {
    // Both frames get the same number, so a reader that finds them different has seen half of an
    // update.
    for (int i = 0; i < 20000; ++i) reg.SetInfo(1, LightAnimInfo{i % 100, i % 100, 0.5f, 0.5f});
  });
  std::vector<LightAnimInfo> states;
  for (int i = 0; i < 20000; ++i) {
    reg.CopyStates(states);
    ASSERT_EQ(states[0].frame1, states[0].frame2);
  }
  writer.join();
}

}  // namespace
}  // namespace drev::assets
