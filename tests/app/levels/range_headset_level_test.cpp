// The range in the simulated headset: the view weapons' forearms and hands joined to the
// tracked body, the two-handed carbine's clip anchor, and the weapon wheel with every
// weapon's small icon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <tuple>

#include "levels/level_run.h"
#include "mission/mission_headset_run.h"
#include "support/demo/demo_levels.h"
#include "support/run_folder.h"
#include "support/vr/eye_image.h"

namespace drev::test {
namespace {

// The control lines at this test's own marks. The wheel lists the weapons held in the order
// round the whole wheel: the pistol at the top, the carbine at 120 degrees, the sidearm at 240.
constexpr const char* kSteady = "grip left 0.24 1.3 -0.44\naim left 0.24 1.3 -0.44\n@+2 input left squeeze/value 1\n";
const std::map<std::string, std::string>& RangeMarkLines() {
  static const std::map<std::string, std::string> lines = {
      {"wheel", "input right b/click 1\n@+1 input right b/click 0\n@+1 input right thumbstick -0.866 -0.5\n"},
      {"choose", "input right b/click 1\n@+1 input right b/click 0\n@+1 input right thumbstick 0 0\n"},
      // The off hand 9 cm ahead of the gun hand (where the carbine's clip is) and 10 cm above
      // it, its grip closed; then let go and back where it was.
      {"steady carbine", kSteady},
      {"steady sidearm", kSteady},
      {"loosen", "input left squeeze/value 0\ngrip left -0.08 1.3 -0.45\naim left -0.08 1.3 -0.45\n"},
  };
  return lines;
}

// The upward part of the first shot's direction after `from` as the server got it
// ("[F178] server fire recv: ... dir=(x,y,z)").
float ShotRise(const std::string& log, size_t from) {
  const size_t at = log.find("[F178] server fire recv: ", from);
  if (at == std::string::npos) return -9;
  const size_t dir = log.find("dir=(", at);
  float x = 0, y = -9, z = 0;
  if (dir == std::string::npos || std::sscanf(log.c_str() + dir, "dir=(%f,%f,%f)", &x, &y, &z) != 3) return -9;
  return y;
}

// Pixels of an eye image within 24 of a colour in every channel.
int PixelsNear(const EyeImage& image, int r, int g, int b) {
  int n = 0;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    const auto* p = reinterpret_cast<const uint8_t*>(image.rgb.data() + i);
    if (std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - b) <= 24) ++n;
  }
  return n;
}

TEST(RangeHeadsetLevelTest, TheHandsRigHoldsTheRangeWeaponsAndTheWheelShowsTheirIcons) {
  if (!SimXrAvailable()) GTEST_SKIP() << "the simulated runtime is not built";
  SimXrEnvironment env;
  RunFolder dir;
  const HeadsetDriver drive = DriveByMarks(RangeMarkLines());
  // The script names the range weapons' ids as @CARBINE@ and @SIDEARM@.
  std::string script = LevelScript("range_headset.script");
  for (const auto& [mark, weapon] : {std::pair<std::string, const char*>{"@CARBINE@", "RangeCarbine"},
                                     {"@SIDEARM@", "RangeSidearm"}})
    for (size_t at = script.find(mark); at != std::string::npos; at = script.find(mark, at))
      script.replace(at, mark.size(), std::to_string(DemoWeaponId(weapon)));
  const ChildResult r = PlayMissionInTheHeadset(dir.str(), "range", script, 256,
                                                {{"VORLEN_AUTOSTART", kDemoRangeWorldName}, {"VORLEN_HANDS_TRACE", "1"}}, drive);
  dir.SaveLog("range.log", r.out);
  const std::string& log = r.out;
  EXPECT_EQ(log.find("[simxr] script line"), std::string::npos) << "a control line refused";
  const size_t play = FindInOrder(log, {"[autostart] DemoRange", "[gstate] 2 -> 1", "[input-script] mark in play"});
  const std::string carbineId = std::to_string(DemoWeaponId("RangeCarbine"));
  const std::string sidearmId = std::to_string(DemoWeaponId("RangeSidearm"));
  // The carbine's forearms and wrists make a rig the body can hold, and its clip is the
  // anchor; the sidearm's too, while the demo's pistol's view model has no forearms.
  FindInOrder(log, {"WeaponModel::Create weapon=" + carbineId, "[pv-hands] active",
                    "[F1092] 2H anchor node 'clip' (model Guns/RangeCarbine_pv.abc)"},
              play);
  const size_t pistol = FindInOrder(log, {"[input-script] mark eyes sidearm", "WeaponModel::Create weapon=0"}, play);
  EXPECT_EQ(log.rfind("unsupported PV wrist rig", pistol), std::string::npos);
  FindInOrder(log, {"[pv-hands] unsupported PV wrist rig"}, pistol);
  // The rig solves the frame: the weapon's free hand laid on the tracked hand, the forearms
  // swung into the body's, the body's arms reaching for the weapon's hands, and both wrist
  // seams fitted to the body's sleeves.
  FindInOrder(log, {"[pv-hands] active", "[hands-trace] solve 1 reach 1 seam fit 1 1"}, play);
  // Chosen on the wheel: the sidearm, whose one-handed grip has no anchor searched.
  FindInOrder(log, {"[input-script] mark choose", "WeaponModel::Create weapon=" + sidearmId,
                    "CWeapons::ChangeWeapon(" + sidearmId + ") cur=" + carbineId}, play);
  EXPECT_EQ(log.find("RangeSidearm_pv.abc)"), std::string::npos) << "an anchor node searched on a one-handed grip";
  // Held in both hands the carbine points from the gun hand toward the off hand, up; the
  // sidearm's pistol grip keeps it pointing ahead under the same grip.
  const size_t carbine = FindInOrder(log, {"[input-script] mark steady carbine", "[input-script] mark fire"}, play);
  const size_t sidearm = FindInOrder(log, {"[input-script] mark steady sidearm", "[input-script] mark fire"}, play);
  EXPECT_GT(ShotRise(log, carbine), 0.4f);
  EXPECT_LT(std::abs(ShotRise(log, sidearm)), 0.2f);

  // The eyes: the carbine held (its hands on the tracked hands), then the wheel open with the
  // icons of what it holds, the pistol's amber, the carbine's orange and the sidearm's blue,
  // hovered (the highlight's amber over the plate), none of them before it opened.
  const EyeImage held = ReadEye(KeptEyesAfter(log, "carbine") + ".eye0.ppm");
  const EyeImage wheel = ReadEye(KeptEyesAfter(log, "wheel") + ".eye0.ppm");
  ASSERT_GT(held.width, 0);
  ASSERT_GT(wheel.width, 0);
  for (const auto& [r, g, b] : {std::tuple{230, 150, 40}, std::tuple{220, 90, 40}, std::tuple{40, 180, 220},
                                 std::tuple{200, 152, 32}}) {
    SCOPED_TRACE(std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
    EXPECT_GT(PixelsNear(wheel, r, g, b), 8);
    EXPECT_EQ(PixelsNear(held, r, g, b), 0) << "shown before the wheel opened";
  }
}

}  // namespace
}  // namespace drev::test
