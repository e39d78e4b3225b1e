// The armoury's yard: a wide hall with two parked motorcycles and a block, where the player
// rides into walls at the three speeds of a vehicle impact. The motorcycle straight ahead of
// the start runs into the block a few hundred units on (a medium impact) and backs into the
// near wall (reversing is slow); the one ahead and to the right, mounted with the view turned
// to it, runs diagonally past the block the yard's length into the far wall (fast). Left of
// the start lies a mine, which the mine detector (picked up at the start) shows. Two more
// grenades lie at the start: a corrosive one and a poison one, whose clouds kill the player
// who tosses them to its feet, leaving a body of the damage's kind. In the far left corner a
// clerk stands with a badge (a prop) in its left hand and a lamp (an object) in its right.
#include "support/demo/demo_levels.h"

namespace drev::test {
namespace {

std::string YardWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {1400, 256, 1024}, kDemoYardStart);
    const KRVector a = kDemoYardBlockMin, b = kDemoYardBlockMax;
    hall.main.brushes.AddBrush(LookedBox(a, b, l.stone));
    w.AddObject(DemoObject("PlayerVehicle", kDemoYardBikeAhead, kDemoYardBikeAheadAt,
                           {PropString("VehicleType", "Motorcycle")}));
    w.AddObject(DemoObject("PlayerVehicle", kDemoYardBikeAside, kDemoYardBikeAsideAt,
                           {PropString("VehicleType", "Motorcycle")}));
    w.AddObject(DemoObject("WeaponItem", "YardDetector", {kDemoYardStart.x, 40, kDemoYardStart.z},
                           {PropString("WeaponType", kDemoYardDetectorWeapon), PropFloat("AmmoAmount", 1, 6),
                            PropBool("MoveToFloor", false)}));
    for (const char* weapon : {kDemoYardAcidWeapon, kDemoYardPoisonWeapon})
      w.AddObject(DemoObject(
          "WeaponItem", std::string("Yard") + weapon, {kDemoYardStart.x, 40, kDemoYardStart.z},
          {PropString("WeaponType", weapon), PropFloat("AmmoAmount", 1, 6), PropBool("MoveToFloor", false)}));
    w.AddObject(DemoObject("AI_NEUTRAL_MaleBystander", kDemoYardClerkName, kDemoYardClerkAt,
                           {PropRotation("Rotation", 0, 3.1415927f, 0), PropString("Brain", "DemoBrain"),
                            PropString("ModelStyle", "Default"), PropString("LeftHand", "GuideBadge"),
                            PropString("RightHand", kDemoYardLampAttachment)}));
    w.AddObject(DemoObject(
        "Mine", kDemoYardMineName, kDemoYardMineAt,
        {PropString("ImpactFXName", "DemoBlastFX"), PropFloat("MaxDamage", 20, 3), PropFloat("DamageRadius", 150, 3)}));
    DemoHallFinish(w, hall);
    return w.WorldBytes();
  }();
  return bytes;
}

// The impact effects a motorcycle makes against a wall, by speed (the client looks them up by
// these names): a spark each, larger the faster.
void YardButes(DemoButes& b) {
  int n = NextRecordNumber(b.fx, "ImpactFX");
  for (const char* name : {"VehicleSlow", "VehicleMedium", "VehicleFast"})
    b.fx.Tag("ImpactFX" + std::to_string(n++))
        .Str("Name", name)
        .Str("Sound", "Snd\\DemoBlast.wav")
        .Num("SoundRadius", 800)
        .Numbered("ScaleName", {"DemoSpark"});
  // The clerk's lamp: an object attachment (a prop object of its own, not the character's).
  b.attachments.Tag("Attachment" + std::to_string(NextRecordNumber(b.attachments, "Attachment")))
      .Str("Name", kDemoYardLampAttachment)
      .Num("Type", 1)
      .Str("Class", "Prop")
      .Str("Model", "Guns\\DemoSilencer.abc")
      .Str("Skin", "Guns\\Skins\\DemoGun.dtx")
      .Str("Properties", "");
  // The mine detector: a gadget whose charge shows mines through the sunglasses' view.
  const int ammo = NextRecordNumber(b.weapons, "Ammo");
  b.weapons.Tag("Ammo" + std::to_string(ammo)).Str("Name", "DemoMineSense").Num("Type", 3).Num("InstDamageType", 28);
  b.weapons.Tag("Weapon" + std::to_string(NextRecordNumber(b.weapons, "Weapon")))
      .Str("Name", kDemoYardDetectorWeapon)
      .Num("Gadget", 1)
      .Numbered("AmmoName", {"DemoMineSense"})
      .Num("InfiniteAmmo", 1)
      .Num("Range", 1000);
  b.weaponOrder.push_back(kDemoYardDetectorWeapon);
  // The deadly grenades: each goes off where it lands in a cloud that lingers half a second;
  // whoever stands in it takes 60 a second of its damage (3 burn: corrosive; 9 poison) for
  // three seconds after.
  struct Deadly {
    const char* weapon;
    const char* ammo;
    const char* fx;
    int type;
  };
  int fx = NextRecordNumber(b.fx, "ProjectileFX");
  int ammoNumber = NextRecordNumber(b.weapons, "Ammo");
  int w = NextRecordNumber(b.weapons, "Weapon");
  for (const Deadly& d : {Deadly{kDemoYardAcidWeapon, "DemoAcidCharge", "DemoAcidFX", 3},
                          Deadly{kDemoYardPoisonWeapon, "DemoPoisonCharge", "DemoPoisonFX", 9}}) {
    b.fx.Tag("ProjectileFX" + std::to_string(fx++))
        .Str("Name", d.fx)
        .Str("Class", "CLipstickImpact")
        .Num("Velocity", 150)
        .Num("Lifetime", 10)
        .Num("Gravity", 1)
        .Str("Model", kDemoGrenadeFile)
        .Str("Skin", "Guns\\Skins\\DemoFrag.dtx")
        .Vec("ModelScale", 1, 1, 1);
    b.weapons.Tag("Ammo" + std::to_string(ammoNumber++))
        .Str("Name", d.ammo)
        .Num("Type", 1)
        .Str("ImpactFXName", "DemoBlastFX")
        .Num("SelectionAmount", 1)
        .Num("MaxAmount", 3)
        .Str("ProjectileFXName", d.fx)
        .Num("ProgDamageType", d.type)
        .Num("ProgDamage", 60)
        .Num("ProgDamageDuration", 3)
        .Num("ProgDamageRadius", 120)
        .Num("ProgDamageLifetime", 0.5);
    b.weapons.Tag("Weapon" + std::to_string(w++))
        .Str("Name", d.weapon)
        .Numbered("AmmoName", {d.ammo})
        .Num("ShotsPerClip", 1)
        .Num("VectorsPerRound", 1)
        .Num("FireDelay", 500)
        .Num("Range", 4000)
        .Num("AniType", 4)
        .Str("PVModel", kDemoGrenadeViewModel)
        .Str("PVSkin", "Guns\\Skins\\DemoGun.dtx")
        .Str("FireSnd", "Snd\\DemoClick.wav");
    b.weaponOrder.push_back(d.weapon);
  }
}

}  // namespace

DemoLevel DemoArmouryYardLevel() {
  return {kDemoYardWorldName, "vehicle impacts", 5250, &YardWorldBytes, nullptr, &YardButes, nullptr};
}

}  // namespace drev::test
