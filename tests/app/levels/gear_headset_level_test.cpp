// The gear hall in the simulated headset: a mod picked up mounts on the view weapon, and the
// sunglasses held to the eye zoom on the main hand's grip.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "levels/level_run.h"
#include "mission/mission_headset_run.h"
#include "support/demo/demo_levels.h"
#include "support/run_folder.h"
#include "support/vr/eye_image.h"

namespace drev::test {
namespace {

// The control lines at this test's own marks: the gun hand 15 cm in front of the eyes (near
// enough for the sunglasses' zoom), and the main hand's grip, the zoom's button.
const std::map<std::string, std::string>& GearMarkLines() {
  static const std::map<std::string, std::string> lines = {
      {"at the eye", "grip right 0.03 1.58 -0.15\naim right 0.03 1.58 -0.15\n"},
      {"squeeze", "input right squeeze/value 1\n"},
      {"let go", "input right squeeze/value 0\n"},
  };
  return lines;
}

TEST(GearHeadsetLevelTest, TheSilencerMountsOnThePistolAndTheSunglassesZoomAtTheEye) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  RunFolder dir;
  const HeadsetDriver drive = DriveByMarks(GearMarkLines());
  const ChildResult r = PlayMissionInTheHeadset(dir.str(), "gear", LevelScript("gear_headset.script"), 256,
                                                {{"VORLEN_AUTOSTART", kDemoGearWorldName}}, drive);
  const std::string& log = r.out;
  const size_t mounted = FindInOrder(log, {"[pickup] 'GearSilencer01' taken by 'Player'",
                                           "[F1046] mounted mod 'DemoSilencer' (type 0, socket 'Silencer') on 'DemoPistol'"});
  ASSERT_NE(mounted, std::string::npos);
  FindInOrder(log, {"[F178] WeaponModel::Create weapon=3", "[sunglasses] zoom level 1", "[sunglasses] zoom level 2"},
              mounted);
  // The visor the sunglasses hold before the eyes: its sprite loads (no fallback warning) and
  // its white rim rings the middle of the view.
  EXPECT_EQ(log.find("F820:"), std::string::npos);
  const EyeImage strong = ReadEye(KeptEyesAfter(log, "strong") + ".eye0.ppm");
  ASSERT_EQ(strong.rgb.size(), static_cast<size_t>(strong.width) * strong.height * 3) << "the kept eye image";
  int rim = 0;
  for (int y = strong.height * 3 / 8; y < strong.height * 5 / 8; ++y)
    for (int x = strong.width * 3 / 8; x < strong.width * 5 / 8; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(strong.rgb.data() + (static_cast<size_t>(y) * strong.width + x) * 3);
      if (p[0] >= 220 && p[1] >= 220 && p[2] >= 220) ++rim;
    }
  EXPECT_GT(rim, 20) << "the visor's rim";
}

}  // namespace
}  // namespace drev::test
