// The armoury: a long hall where the player, at its near end, picks up the thrown and shot
// weapons the room's kit does not hold (three lipstick grenades: timed, on impact and by
// proximity; a coin; a spear gun) and throws or fires each down the hall.
#include "support/demo/demo_levels.h"

namespace drev::test {
namespace {

std::string ArmouryWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    const KRVector start = kDemoArmouryStart;
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {512, 256, 1024}, start);
    // The weapons at the player's feet, taken at once by the standing player.
    const KRVector atFeet{start.x, 40, start.z};
    int n = 1;
    for (const char* weapon : {kDemoArmouryTimedWeapon, kDemoArmouryImpactWeapon, kDemoArmouryProxWeapon,
                               kDemoArmouryCoinWeapon, kDemoArmourySpearWeapon})
      w.AddObject(DemoObject("WeaponItem", "ArmouryPickup0" + std::to_string(n++), atFeet,
                             {PropString("WeaponType", weapon), PropFloat("AmmoAmount", 3, 6),
                              PropBool("MoveToFloor", false)}));
    DemoHallFinish(w, hall);
    return w.WorldBytes();
  }();
  return bytes;
}

// One thrown or shot weapon: its projectile effect, ammunition and weapon records.
struct Launcher {
  const char* weapon;
  const char* ammo;
  const char* projectile;
  const char* projectileClass;
  double velocity, lifetime;
  bool gravity;
  double areaDamage;
  const char* classData;
};

void ArmouryButes(DemoButes& b) {
  // The proximity grenade arms half a second after it comes to rest and goes off a quarter
  // second after a character comes within 96 units (the thrower too: it lands at the feet).
  b.fx.Tag("ProxClassData")
      .Str("ArmSound", "Snd\\DemoClick.wav")
      .Str("ActivateSound", "Snd\\DemoClick.wav")
      .Num("ActivateRadius", 96)
      .Num("ArmSndRadius", 300)
      .Num("ActivateSndRadius", 300)
      .Num("ArmDelay", 0.5)
      .Num("ActivateDelay", 0.25);
  const Launcher launchers[] = {
      {kDemoArmouryTimedWeapon, "DemoRougeTimedCharge", "DemoRougeTimedFX", "CLipstickTimed", 700, 1.5, true, 5, ""},
      {kDemoArmouryImpactWeapon, "DemoRougeImpactCharge", "DemoRougeImpactFX", "CLipstickImpact", 700, 10, true, 5, ""},
      {kDemoArmouryProxWeapon, "DemoRougeProxCharge", "DemoRougeProxFX", "CLipstickProx", 150, 30, true, 5,
       "ProxClassData"},
      // The coin's weapon and ammunition are named as the coin's own pickup names them.
      {kDemoArmouryCoinWeapon, "Coin", "DemoCoinFX", "CCoin", 500, 30, true, 0, ""},
      {kDemoArmourySpearWeapon, "DemoHarpoonShaft", "DemoHarpoonFX", "CSpear", 1500, 5, false, 0, ""},
  };
  int fx = NextRecordNumber(b.fx, "ProjectileFX");
  int ammo = NextRecordNumber(b.weapons, "Ammo");
  int weapon = NextRecordNumber(b.weapons, "Weapon");
  for (const Launcher& l : launchers) {
    b.fx.Tag("ProjectileFX" + std::to_string(fx++))
        .Str("Name", l.projectile)
        .Str("Class", l.projectileClass)
        .Num("Velocity", l.velocity)
        .Num("Lifetime", l.lifetime)
        .Num("Gravity", l.gravity ? 1 : 0)
        .Str("Model", kDemoGrenadeFile)
        .Str("Skin", "Guns\\Skins\\DemoFrag.dtx")
        .Vec("ModelScale", 1, 1, 1)
        .Str("ClassData", l.classData);
    b.weapons.Tag("Ammo" + std::to_string(ammo++))
        .Str("Name", l.ammo)
        .Num("Type", 1)
        .Num("InstDamage", 5)
        .Num("InstDamageType", 2)
        .Num("AreaDamage", l.areaDamage)
        .Num("AreaDamageRadius", 100)
        .Str("ImpactFXName", "DemoBlastFX")
        .Num("SelectionAmount", 3)
        .Num("MaxAmount", 6)
        .Str("ProjectileFXName", l.projectile);
    b.weapons.Tag("Weapon" + std::to_string(weapon++))
        .Str("Name", l.weapon)
        .Numbered("AmmoName", {l.ammo})
        .Num("ShotsPerClip", 1)
        .Num("VectorsPerRound", 1)
        .Num("FireDelay", 500)
        .Num("Range", 4000)
        .Num("AniType", 4)
        .Str("PVModel", kDemoGrenadeViewModel)
        .Str("PVSkin", "Guns\\Skins\\DemoGun.dtx")
        .Str("FireSnd", "Snd\\DemoClick.wav");
    b.weaponOrder.push_back(l.weapon);
  }
}

}  // namespace

DemoLevel DemoArmouryLevel() {
  return {kDemoArmouryWorldName, "thrown and shot weapons", 5200, &ArmouryWorldBytes, nullptr, &ArmouryButes, nullptr};
}

}  // namespace drev::test
