// The range: the headset's weapons in the hands. Two weapons lie at the start point, each a
// view model with the player's forearms and hands: a carbine held in both hands (its clip is
// where the off hand steadies it) and a sidearm whose grip is one-handed. Every weapon has a
// small icon, so the weapon wheel shows what it holds.
#include "support/client/pcx_writer.h"
#include "support/demo/demo_levels.h"
#include "support/demo/range_weapons.h"

namespace drev::test {
namespace {

constexpr KRVector kRangeStart{384, 80, 96};
constexpr const char* kCarbineIcon = "Interface\\Icons\\RangeCarbine.pcx";
constexpr const char* kSidearmIcon = "Interface\\Icons\\RangeSidearm.pcx";

std::string Icon(uint8_t r, uint8_t g, uint8_t b) {
  PcxSpec spec;
  spec.width = spec.height = 16;
  spec.data.assign(256, 1);
  spec.palette.assign(768, 0);
  spec.palette[3] = r;
  spec.palette[4] = g;
  spec.palette[5] = b;
  return WritePcx(spec);
}

std::string RangeWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {768, 256, 1024}, kRangeStart);
    // Two posts down the range to aim at.
    hall.main.brushes.AddBrush(LookedBox({300, 0, 700}, {340, 160, 740}, l.wall));
    hall.main.brushes.AddBrush(LookedBox({430, 0, 820}, {470, 120, 860}, l.wall));
    DemoHallFinish(w, hall);
    // The weapons at the start point's feet (the touch pass hands them over at once): the
    // demo's pistol, whose view model has no forearms, beside the range's two.
    const KRVector atFeet{kRangeStart.x, 40, kRangeStart.z};
    for (const char* weapon : {"DemoPistol", "RangeCarbine", "RangeSidearm"}) {
      w.AddObject(DemoObject("WeaponItem", std::string("Rack") + weapon, atFeet,
                             {PropString("WeaponType", weapon), PropFloat("AmmoAmount", 20, 6),
                              PropBool("MoveToFloor", false)}));
    }
    return w.WorldBytes();
  }();
  return bytes;
}

std::vector<std::pair<std::string, std::string>> RangeFiles() {
  std::vector<std::pair<std::string, std::string>> files = RangeViewWeaponFiles();
  files.push_back({DemoIconFile(kCarbineIcon), Icon(220, 90, 40)});
  files.push_back({DemoIconFile(kSidearmIcon), Icon(40, 180, 220)});
  return files;
}

void RangeButes(DemoButes& b) {
  int n = NextRecordNumber(b.weapons, "Weapon");
  // Grip class 0: held in both hands, the off hand at the clip.
  b.weapons.Tag("Weapon" + std::to_string(n++))
      .Str("Name", "RangeCarbine")
      .Num("NameId", 5500)
      .Numbered("AmmoName", {"DemoRounds"})
      .Num("ShotsPerClip", 20)
      .Num("FireDelay", 150)
      .Num("Range", 4000)
      .Num("VectorsPerRound", 1)
      .Num("AniType", 0)
      .Vec("MuzzlePos", 0, 0, 1.2)
      .Str("PVMuzzleFXName", "DemoMuzzle")
      .Str("PVModel", kRangeCarbineViewModel)
      .Str("PVSkin", "Guns\\Skins\\DemoGun.dtx")
      .Str("SmallIcon", kCarbineIcon)
      .Str("FireSnd", "Snd\\DemoPistol.wav")
      .Str("DryFireSnd", "Snd\\DemoClick.wav");
  // Grip class 1: a pistol grip, never swung toward the off hand.
  b.weapons.Tag("Weapon" + std::to_string(n++))
      .Str("Name", "RangeSidearm")
      .Num("NameId", 5501)
      .Numbered("AmmoName", {"DemoRounds"})
      .Num("ShotsPerClip", 10)
      .Num("FireDelay", 250)
      .Num("Range", 3000)
      .Num("VectorsPerRound", 1)
      .Num("AniType", 1)
      .Vec("MuzzlePos", 0, 0, 0.7)
      .Str("PVMuzzleFXName", "DemoMuzzle")
      .Str("PVModel", kRangeSidearmViewModel)
      .Str("PVSkin", "Guns\\Skins\\DemoGun.dtx")
      .Str("SmallIcon", kSidearmIcon)
      .Str("FireSnd", "Snd\\DemoPistol.wav")
      .Str("DryFireSnd", "Snd\\DemoClick.wav");
  b.weaponOrder.push_back("RangeCarbine");
  b.weaponOrder.push_back("RangeSidearm");
}

std::vector<std::pair<int32_t, std::u16string>> RangeStrings() { return {{5500, u"Range Carbine"}, {5501, u"Range Sidearm"}}; }

}  // namespace

DemoLevel DemoRangeLevel() {
  return {kDemoRangeWorldName, "weapons in the hands", 5500, &RangeWorldBytes, &RangeFiles, &RangeButes, &RangeStrings};
}

}  // namespace drev::test
