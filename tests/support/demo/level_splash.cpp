// The splash hall: what shots leave behind. Two guards shoot the player from the far half, one
// from the floor, one from a ledge, so the player's blood lands on the wall behind and on the
// floor; the player's own shots go into a column of water straight ahead and, turned aside,
// into the wall, with the level's pistol that draws a beam and lights its blasts; a bolt of
// lightning strikes again and again in the far right corner; a laser beam across the hall
// shows bright through the level's infrared goggles.
#include <string>
#include <utility>
#include <vector>

#include "support/assets/world_writer.h"
#include "support/demo/demo_data.h"
#include "support/demo/demo_levels.h"

namespace drev::test {
namespace {

std::string SplashWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    // The wall behind the start stands well back: the lower guard's blood lands on it, the
    // upper guard's, shot downward, on the floor before it.
    DemoHall hall = DemoHallStart(w, l, {0, 0, -120}, {512, 256, 640}, {256, 40, 200});
    // The ledge the upper guard stands on, by the left wall.
    hall.main.brushes.AddBrush(LookedBox({24, 0, 440}, {136, 96, 540}, l.stone));
    DemoHallFinish(w, hall);
    // The infrared goggles at the start's feet, taken before the pistol, which so comes up.
    w.AddObject(DemoObject("WeaponItem", "SplashGogglesPickup", {256, 40, 200},
                           {PropString("WeaponType", kDemoSplashGogglesName), PropFloat("AmmoAmount", 1, 6),
                            PropBool("MoveToFloor", false)}));
    // The level's pistol with a clip at the start's feet: the touch gives it to the player.
    w.AddObject(DemoObject("WeaponItem", "SplashPickup", {256, 40, 200},
                           {PropString("WeaponType", kDemoSplashPistolName), PropFloat("AmmoAmount", 8, 6),
                            PropBool("MoveToFloor", false)}));
    // A laser beam across the hall ahead of the start, faint to the eye and bright through the
    // goggles (nothing walks into it).
    w.AddObject(DemoObject("LaserTrigger", kDemoSplashLaserName, {256, 70, 300},
                           {PropVector("Dims", 200, 20, 4), PropVector("Color", 255, 60, 60, 2),
                            PropString("SpriteFilename", "")}));
    // The water column straight ahead, as tall as the hall is high where the player looks.
    RenderModelSpec column;
    column.name = kDemoSplashWaterName;
    const KRVector a{226, 0, 330}, b{286, 200, 390};
    column.brushes.AddBrush(LookedBox(a, b, l.water));
    w.AddModel(std::move(column));
    w.AddObject(DemoObject("Water", kDemoSplashWaterName, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2},
                           {PropString("SpriteSurfaceName", "")}));
    // The guards, facing the start, their lines of fire clear of the column.
    const struct {
      const char* name;
      KRVector at;
    } guards[] = {{kDemoSplashFloorGuardName, {140, 40, 560}}, {kDemoSplashLedgeGuardName, {80, 136, 490}}};
    for (const auto& g : guards)
      w.AddObject(DemoObject("AI_BAD_WinterGuard", g.name, g.at,
                             {PropRotation("Rotation", 0, 3.14159265f, 0), PropString("RightHand", kDemoSplashGuardGunName),
                              PropString("Brain", "DemoBrain"), PropString("ModelStyle", "Default")}));
    // The bolt: from under the ceiling to the floor in the far right corner, again and again.
    // A bolt's line is stamped, and starts to fade, when it is struck, and shows after its
    // delay: delays short beside its life and fade keep each bolt in sight most of the time.
    // It is drawn untextured (a plain band).
    w.AddObject(DemoObject("Lightning", kDemoSplashLightningName, {440, 240, 600},
                           {PropVector("EndPos", 440, 0, 600), PropBool("StartOn", true), PropBool("PlaySound", false),
                            PropString("Texture", ""), PropFloat("MinDelayTime", 0.1f, 3),
                            PropFloat("MaxDelayTime", 0.3f, 3), PropFloat("Lifetime", 1, 3),
                            PropFloat("AlphaLifetime", 1, 3), PropFloat("MinWidth", 6, 3),
                            PropFloat("MaxWidth", 12, 3), PropFloat("Perturb", 30, 3),
                            PropFloat("LightRadius", 300, 3), PropVector("InnerColorStart", 255, 255, 230, 2),
                            PropVector("InnerColorEnd", 160, 190, 255, 2), PropVector("LightColor", 200, 220, 255, 2)}));
    return w.WorldBytes();
  }();
  return bytes;
}

void SplashButes(DemoButes& b) {
  // The guards' pistols: the demo guard's in look and rate, with light rounds, so the player
  // bleeds a while before it falls.
  AddDemoGuardPistol(b.weapons, kDemoSplashGuardGunName, "SplashPellet", 3);
  // The pistol's look: a beam from the muzzle to where the shot lands and, where it lands on
  // a surface that takes marks, a blast with its light.
  b.fx.Tag("BeamFX" + std::to_string(NextRecordNumber(b.fx, "BeamFX")))
      .Str("Name", "SplashBeam")
      .Str("Texture", "SFX\\Particle\\particle.dtx")
      .Num("Duration", 0.4)
      .Num("Width", 3)
      .Num("InitialAlpha", 1)
      .Num("FinalAlpha", 0)
      .Vec("Color", 120, 255, 160)
      .Num("AlignUp", 1);
  b.fx.Tag("FireFX" + std::to_string(NextRecordNumber(b.fx, "FireFX")))
      .Str("Name", "SplashFire")
      .Num("FireSound", 1)
      .Numbered("BeamName", {"SplashBeam"});
  b.fx.Tag("ImpactFX" + std::to_string(NextRecordNumber(b.fx, "ImpactFX")))
      .Str("Name", "SplashBlastFX")
      .Num("BlastMark", 1)
      .Vec("BlastColor", 120, 255, 160)
      .Num("BlastTimeMin", 0.3)
      .Num("BlastTimeMax", 0.4)
      .Num("BlastFadeMin", 0.3)
      .Num("BlastFadeMax", 0.4)
      .Num("DoSurfaceFX", 1)
      .Numbered("ScaleName", {"DemoSpark"});
  const std::string ammo = "SplashCharge";
  b.weapons.Tag("Ammo" + std::to_string(NextRecordNumber(b.weapons, "Ammo")))
      .Str("Name", ammo)
      .Num("Type", 0)
      .Num("InstDamage", 10)
      .Num("InstDamageType", 2)
      .Num("AreaDamageRadius", 120)
      .Num("SelectionAmount", 8)
      .Num("MaxAmount", 24)
      .Str("ImpactFXName", "SplashBlastFX")
      .Str("FireFXName", "SplashFire");
  b.weapons.Tag("Weapon" + std::to_string(NextRecordNumber(b.weapons, "Weapon")))
      .Str("Name", kDemoSplashPistolName)
      .Numbered("AmmoName", {ammo})
      .Num("ShotsPerClip", 8)
      .Num("FireDelay", 250)
      .Num("Range", 4000)
      .Num("VectorsPerRound", 1)
      .Num("AniType", 1)
      .Str("PVModel", kDemoPistolViewModel)
      .Str("SmallIcon", kDemoPistolIcon)
      .Str("PVSkin", "Guns\\Skins\\DemoGun.dtx")
      .Str("HHModel", kDemoPistolHandModel)
      .Str("HHSkin", "Guns\\Skins_HH\\DemoPistol_hh.dtx")
      .Str("FireSnd", "Snd\\DemoPistol.wav")
      .Str("DryFireSnd", "Snd\\DemoClick.wav");
  b.weaponOrder.push_back(kDemoSplashPistolName);
  // The goggles: a gadget whose charge puts the view in infrared.
  b.weapons.Tag("Ammo" + std::to_string(NextRecordNumber(b.weapons, "Ammo")))
      .Str("Name", "SplashInfrared")
      .Num("Type", 3)
      .Num("InstDamageType", 29);
  b.weapons.Tag("Weapon" + std::to_string(NextRecordNumber(b.weapons, "Weapon")))
      .Str("Name", kDemoSplashGogglesName)
      .Num("Gadget", 1)
      .Numbered("AmmoName", {"SplashInfrared"})
      .Num("InfiniteAmmo", 1)
      .Num("Range", 1000);
  b.weaponOrder.push_back(kDemoSplashGogglesName);
}

// The morgue: five cells in a row ahead of the start, each a volume that kills the unarmed
// guard standing in it at once, each death of the kind its place or damage gives the body:
// stairs and a ledge (AI volumes with their directions), a tank of water, live wire, a press;
// two more nearer the start for a body left to decay and a guard killed in its seat.
std::string MorgueWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {640, 256, 400}, {320, 40, 64});
    DemoHallFinish(w, hall);
    const struct {
      const char* cls;
      const char* damageType;
      const char* stairs;
      const char* ledge;
      bool aiVolume;
    } cells[] = {{"VolumeBrush", "CHOKE", "0 0 1", nullptr, true},
                 {"VolumeBrush", "CHOKE", nullptr, "0 0 1", true},
                 {"Water", "CHOKE", nullptr, nullptr, true},
                 {"Electricity", "ELECTROCUTE", nullptr, nullptr, false},
                 {"VolumeBrush", "CRUSH", nullptr, nullptr, false}};
    for (int i = 0; i < 5; ++i) {
      const auto& c = cells[i];
      const float x = 64 + 128.0f * i;
      const KRVector a{x - 48, 0, 252}, b{x + 48, 128, 348}, centre{x, 64, 300};
      const std::string n = "0" + std::to_string(i);
      RenderModelSpec cell;
      cell.name = "MorgueCell" + n;
      cell.brushes.AddBrush(LookedBox(a, b, l.water));
      w.AddModel(std::move(cell));
      w.AddObject(DemoObject(c.cls, "MorgueCell" + n, centre,
                             {PropFloat("Damage", 100000, 3), PropString("DamageType", c.damageType),
                              PropString("SpriteSurfaceName", "")}));
      if (c.aiVolume) {
        RenderModelSpec volume;
        volume.name = "MorgueFloor" + n;
        volume.brushes.AddBrush(LookedBox(a, b, l.stone));
        w.AddModel(std::move(volume));
        std::vector<PropSpec> props;
        if (c.stairs) props.push_back(PropString("StairsDir", c.stairs));
        if (c.ledge) props.push_back(PropString("LedgeDir", c.ledge));
        w.AddObject(DemoObject("AIVolume", "MorgueFloor" + n, centre, props));
      }
      w.AddObject(DemoObject("AI_BAD_WinterGuard", std::string(kDemoSplashVictimPrefix) + n, {x, 40, 300},
                             {PropRotation("Rotation", 0, 3.14159265f, 0), PropString("Brain", "DemoBrain"),
                              PropString("ModelStyle", "Default")}));
    }
    // Two cells nearer the start, left and right, switched on a while into play: a guard that
    // died plainly lies in the left one when its live wire comes on, so its body decays and
    // fades away; a guard sits in the right one, which then chokes it where it sits.
    const struct {
      float x;
      bool chokesAtOnce;
      const char* wire;
      const char* initial;
    } later[] = {{128, true, "MorgueWire05", "SENSES FALSE"}, {512, false, nullptr, "SENSES FALSE;IDLE POSE=SIT"}};
    std::vector<PropSpec> switchOn = {PropVector("Dims", 40, 40, 40), PropFloat("SendDelay", 2, 3)};
    for (int i = 0; i < 2; ++i) {
      const auto& c = later[i];
      const KRVector a{c.x - 48, 0, 132}, b{c.x + 48, 128, 228}, centre{c.x, 64, 180};
      const std::string n = "0" + std::to_string(5 + i);
      RenderModelSpec cell;
      cell.name = "MorgueCell" + n;
      cell.brushes.AddBrush(LookedBox(a, b, l.water));
      w.AddModel(std::move(cell));
      w.AddObject(DemoObject("VolumeBrush", "MorgueCell" + n, centre,
                             {PropFloat("Damage", 100000, 3), PropString("DamageType", "CHOKE"),
                              PropBool("Hidden", !c.chokesAtOnce), PropString("SpriteSurfaceName", "")}));
      const std::string switched = c.wire ? c.wire : "MorgueCell" + n;
      if (c.wire) {
        RenderModelSpec wire;
        wire.name = c.wire;
        wire.brushes.AddBrush(LookedBox(a, b, l.stone));
        w.AddModel(std::move(wire));
        w.AddObject(DemoObject("Electricity", c.wire, centre,
                               {PropFloat("Damage", 50, 3), PropString("DamageType", "ELECTROCUTE"),
                                PropBool("Hidden", true), PropString("SpriteSurfaceName", "")}));
      }
      switchOn.push_back(PropString("TargetName" + std::to_string(i + 1), switched));
      switchOn.push_back(PropString("MessageName" + std::to_string(i + 1), "ON"));
      w.AddObject(DemoObject("AI_BAD_WinterGuard", std::string(kDemoSplashVictimPrefix) + n, {c.x, 40, 180},
                             {PropRotation("Rotation", 0, 3.14159265f, 0), PropString("Brain", "DemoBrain"),
                              PropString("ModelStyle", "Default"), PropString("Initial", c.initial)}));
    }
    // The switch: the player stands in it from the start.
    w.AddObject(DemoObject("Trigger", "MorgueSwitch", {320, 40, 64}, switchOn));
    return w.WorldBytes();
  }();
  return bytes;
}

}  // namespace

DemoLevel DemoSplashMorgueLevel() {
  return {kDemoSplashMorgueWorldName, "the bodies' kinds", 6150, &MorgueWorldBytes, nullptr, nullptr, nullptr};
}

DemoLevel DemoSplashLevel() {
  return {kDemoSplashWorldName, "what shots leave behind", 6100, &SplashWorldBytes, nullptr, &SplashButes, nullptr};
}

}  // namespace drev::test
