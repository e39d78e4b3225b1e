// The armoury: a long hall where the player, at its near end, picks up the thrown and shot
// weapons the room's kit does not hold (three lipstick grenades: timed, on impact and by
// proximity; a coin; a spear gun; a gas grenade whose cloud lingers) and the pistol, and
// throws or fires each down the hall. Halfway down, left and right of the aisle, stand two
// panes the pistol's shots pass: a mesh the shots go through and an invisible surface. In the
// far right corner stands a tank of water to swim in.
#include "support/demo/demo_levels.h"

#include <cmath>

#include "support/assets/dtx_writer.h"
#include "support/audio/wav_writer.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_writer.h"

namespace drev::test {
namespace {

constexpr const char* kMeshTexture = "Tex/ArmouryMesh.dtx";
constexpr const char* kInvisibleTexture = "Tex/ArmouryInvisible.dtx";
constexpr int kMeshSurfaceId = 60;
constexpr int kInvisibleSurfaceId = 202;  // the game's surface id of invisible surfaces

// A solid 8 x 8 texture whose header names the surface id.
std::string SurfaceTexture(uint8_t r, uint8_t g, uint8_t b, int surface) {
  DtxSpec d;
  d.mips = 1;
  d.user_flags = 0x00050000u | static_cast<uint32_t>(surface);
  for (int i = 0; i < 64; ++i) d.rgba.insert(d.rgba.end(), {r, g, b, 255});
  return WriteDtx(d);
}

constexpr const char* kHarpoonHandModel = "Guns/Models_HH/DemoHarpoon_hh.abc";
constexpr const char* kHarpoonSelectSound = "Snd/DemoHarpoonSelect.wav";

// The spear gun as a character holds it: a long box whose "Hand" animation has a sound key
// that plays the weapon's select sound a tenth of a second in.
std::string HarpoonHandModel() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  ModelPieceSpec box;
  box.name = "harpoon";
  s.AddBox(box, s.Index("root"), {1.5f, 1.5f, 12});
  m.pieces = {box};
  for (const char* name : {"World", "Hand"}) {
    ModelAnimSpec a;
    a.name = name;
    a.dims = {1.5f, 1.5f, 12};
    a.keyframes = {{0, ""}, {100, std::string(name) == "Hand" ? "SOUND_KEY 4" : ""}, {500, ""}};
    m.animations.push_back(a);
  }
  return WriteModelFile(m);
}

std::string Tone(double hz) {
  std::vector<int16_t> tone(4410);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(8000 * std::sin(6.2831853 * hz * static_cast<double>(i) / 22050.0));
  const std::vector<uint8_t> wav = PcmWav(1, 22050, 16, Pcm16Bytes(tone));
  return std::string(wav.begin(), wav.end());
}

std::vector<std::pair<std::string, std::string>> ArmouryFiles() {
  return {{kMeshTexture, SurfaceTexture(60, 150, 160, kMeshSurfaceId)},
          {kInvisibleTexture, SurfaceTexture(200, 200, 230, kInvisibleSurfaceId)},
          {kHarpoonHandModel, HarpoonHandModel()},
          {kHarpoonSelectSound, Tone(520)}};
}

std::string ArmouryWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    const KRVector start = kDemoArmouryStart;
    DemoHall hall = DemoHallStart(w, l, {0, 0, 0}, {512, 256, 1024}, start);
    // The panes, 8 thick, world models of their own (a shot inside one meets none of its faces
    // from behind): the mesh left of the aisle, the invisible surface right of it.
    auto pane = [&w](const char* name, const char* texture, const KRVector& a) {
      SurfaceLook look;
      look.texture = texture;
      RenderModelSpec model;
      model.name = name;
      const KRVector b{a.x + 200, a.y + 200, a.z + 8};
      model.brushes.AddBrush(LookedBox(a, b, w.AddLook(look)));
      w.AddModel(std::move(model));
      w.AddObject(DemoObject("TranslucentWorldModel", name, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}));
    };
    pane(kDemoArmouryMeshName, kMeshTexture, kDemoArmouryPaneLeftMin);
    pane(kDemoArmouryInvisibleName, kInvisibleTexture, kDemoArmouryPaneRightMin);
    // The tank: water standing 200 deep in the far right corner (no walls: the volume is the
    // water), deeper than the player is tall.
    {
      RenderModelSpec model;
      model.name = kDemoArmouryTankName;
      const KRVector a = kDemoArmouryTankMin, b = kDemoArmouryTankMax;
      model.brushes.AddBrush(LookedBox(a, b, l.water));
      w.AddModel(std::move(model));
      w.AddObject(DemoObject("Water", kDemoArmouryTankName, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2},
                             {PropString("SpriteSurfaceName", "")}));
    }
    // The weapons at the player's feet, taken at once by the standing player.
    const KRVector atFeet{start.x, 40, start.z};
    int n = 1;
    for (const char* weapon : {kDemoArmouryTimedWeapon, kDemoArmouryImpactWeapon, kDemoArmouryProxWeapon,
                               kDemoArmouryCoinWeapon, kDemoArmourySpearWeapon, kDemoArmouryGasWeapon})
      w.AddObject(DemoObject(
          "WeaponItem", "ArmouryPickup0" + std::to_string(n++), atFeet,
          {PropString("WeaponType", weapon), PropFloat("AmmoAmount", 3, 6), PropBool("MoveToFloor", false)}));
    w.AddObject(DemoObject(
        "WeaponItem", "ArmouryPistol", atFeet,
        {PropString("WeaponType", "DemoPistol"), PropFloat("AmmoAmount", 8, 6), PropBool("MoveToFloor", false)}));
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
  // A lasting damage (per second, for `progDuration` seconds) in a cloud of `progRadius` that
  // lingers `progLifetime` seconds where it went off.
  int progType = 0;
  double progDamage = 0, progDuration = 0, progRadius = 0, progLifetime = 0;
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
      // Poison (damage type 9) in a cloud that lingers half a second where it went off: whoever
      // stands in it takes 6 a second for three seconds after.
      {kDemoArmouryGasWeapon, "DemoGasCharge", "DemoGasFX", "CLipstickImpact", 150, 10, true, 0, "", 9, 6, 3, 120, 0.5},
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
        .Str("ProjectileFXName", l.projectile)
        .Num("ProgDamageType", l.progType)
        .Num("ProgDamage", l.progDamage)
        .Num("ProgDamageDuration", l.progDuration)
        .Num("ProgDamageRadius", l.progRadius)
        .Num("ProgDamageLifetime", l.progLifetime);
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
    // The spear gun in hand: its model's sound key plays its select sound.
    if (std::string(l.weapon) == kDemoArmourySpearWeapon)
      b.weapons.Str("HHModel", kHarpoonHandModel)
          .Str("HHSkin", "Guns\\Skins\\DemoGun.dtx")
          .Str("SelectSnd", kHarpoonSelectSound);
    b.weaponOrder.push_back(l.weapon);
  }
  // The panes' surfaces: shots go through the mesh (up to 16 thick) with half their damage and
  // four fifths of the range left, and pass the invisible one unchanged.
  int surface = NextRecordNumber(b.surfaces, "Surface");
  b.surfaces.Tag("Surface" + std::to_string(surface++))
      .Str("Name", "DemoMesh")
      .Num("Id", kMeshSurfaceId)
      .Num("CanShootThrough", 1)
      .Num("MaxShootThroughThickness", 16)
      .Num("BulletRangeDampen", 0.8)
      .Num("BulletDamageDampen", 0.5)
      .Num("Hardness", 0.3);
  b.surfaces.Tag("Surface" + std::to_string(surface++))
      .Str("Name", "DemoInvisible")
      .Num("Id", kInvisibleSurfaceId)
      .Num("CanShootThrough", 1)
      .Num("BulletRangeDampen", 1)
      .Num("BulletDamageDampen", 1)
      .Num("Hardness", 0);
}

}  // namespace

DemoLevel DemoArmouryLevel() {
  return {kDemoArmouryWorldName, "thrown and shot weapons", 5200, &ArmouryWorldBytes,
          &ArmouryFiles,         &ArmouryButes,             nullptr};
}

}  // namespace drev::test
