/*
 * Writes small made-up attribute texts for combat tests and lays them over the minimal game data.
 * Each function fills a ButeBuilder with numbered records and returns its text; CombatGameData
 * gathers the five texts under their file paths. Records refer to each other across texts: weapons
 * name ammo and mods, ammo names effects, requirements name a model and an attachment, and models
 * give a skeleton's number. A renamed or renumbered record must therefore be changed wherever it
 * is referred to. Many records leave keys out on purpose of variety, giving full and sparse cases
 * side by side.
 */
#include "support/game_shared/combat_data_writer.h"

#include "support/assets/bute_builder.h"

namespace drev::test {

// Ammo comes before the weapons that name it. Effect names such as "Streak", "Dull" and "Lob" must
// match records in CombatFxText.
std::string CombatWeaponsText() {
  ButeBuilder b;
  b.Tag("Mod0").Str("Name", "Hush").Num("Type", 0);
  b.Tag("Mod1").Str("Name", "Scope").Num("Type", 1);
  b.Tag("Gear0").Str("Name", "Cloak").Num("Stealth", 0.5).Num("Exclusive", 1);
  b.Tag("Ammo0").Str("Name", "Knuckles").Num("Type", 0).Num("InstDamage", 5).Num("InstDamageType", 13).Num(
      "MaxAmount", 1);
  b.Tag("Ammo1")
      .Str("Name", "Rounds")
      .Num("Type", 0)
      .Num("InstDamage", 20)
      .Num("InstDamageType", 2)
      .Num("SpawnedAmount", 8)
      .Num("SelectionAmount", 8)
      .Num("MaxAmount", 100)
      .Str("TracerFXName", "Streak");
  b.Tag("Ammo2")
      .Str("Name", "Buckshot")
      .Num("Type", 0)
      .Num("InstDamage", 6)
      .Num("SelectionAmount", 6)
      .Num("MaxAmount", 50)
      .Str("TracerFXName", "Dull");
  // The one ammo here with a projectile effect in place of a tracer; it gives no damage of its
  // own.
  b.Tag("Ammo3")
      .Str("Name", "Shells")
      .Num("Type", 1)
      .Num("SelectionAmount", 3)
      .Num("MaxAmount", 20)
      .Str("ProjectileFXName", "Lob");
  // Has neither damage nor effect keys. Three weapons name it: Sidearm, Sunglasses and Spare.
  b.Tag("Ammo4").Str("Name", "Darts").Num("Type", 0).Num("SelectionAmount", 4).Num("MaxAmount", 40);
  // The one weapon without an HHModel.
  b.Tag("Weapon0")
      .Str("Name", "Fisty Cuffs")
      .Numbered("AmmoName", {"Knuckles"})
      .Num("InfiniteAmmo", 1)
      .Num("VectorsPerRound", 1);
  // The fullest record: two ammo kinds, two mods, sounds, a clip and a spread. The doubled
  // backslashes are C++ escapes, so the text holds single ones.
  b.Tag("Weapon1")
      .Str("Name", "Sidearm")
      .Num("AniType", 1)
      .Numbered("AmmoName", {"Rounds", "Darts"})
      .Numbered("ModName", {"Hush", "Scope"})
      .Str("HHModel", "Guns\\Sidearm_hh.abc")
      .Str("HHSkin", "Guns\\Sidearm_hh.dtx")
      .Str("SelectSnd", "Snd\\Select.wav")
      .Numbered("ReloadSnd", {"Snd\\Reload1.wav", "Snd\\Reload2.wav", "Snd\\Reload3.wav"}, 1)
      .Num("ShotsPerClip", 8)
      .Num("FireDelay", 250)
      .Num("VectorsPerRound", 1)
      .Num("MinPerturb", 0)
      .Num("MaxPerturb", 40);
  // FireDelay is written as 0 here, while the next weapon leaves the key out: two separate cases
  // for a reader.
  b.Tag("Weapon2")
      .Str("Name", "Scatter")
      .Numbered("AmmoName", {"Buckshot"})
      .Str("HHModel", "Guns\\Scatter_hh.abc")
      .Num("ShotsPerClip", 2)
      .Num("FireDelay", 0)
      .Num("VectorsPerRound", 8)
      .Num("MinPerturb", 20)
      .Num("MaxPerturb", 120);
  b.Tag("Weapon3")
      .Str("Name", "Tube")
      .Numbered("AmmoName", {"Shells"})
      .Str("HHModel", "Guns\\Tube_hh.abc")
      .Num("ShotsPerClip", 0)
      .Num("VectorsPerRound", 1);
  // Shares "Rounds" with Sidearm but lists just the "Hush" mod.
  b.Tag("Weapon4")
      .Str("Name", "Hushed")
      .Numbered("AmmoName", {"Rounds"})
      .Numbered("ModName", {"Hush"})
      .Str("HHModel", "Guns\\Hushed_hh.abc")
      .Num("ShotsPerClip", 8)
      .Num("VectorsPerRound", 1);
  b.Tag("Weapon5").Str("Name", "Sunglasses").Str("HHModel", "Gear\\Shades.abc").Numbered("AmmoName", {"Darts"});
  b.Tag("Weapon6").Str("Name", "Spare").Numbered("AmmoName", {"Darts"}).Str("HHModel", "Guns\\Spare_hh.abc");
  // The list follows the record numbers, so counting from zero 1 and 2 mean Sidearm and Scatter
  // either way. Sunglasses and Spare are left out of the order.
  b.Tag("WeaponOrder")
      .Numbered("Weapon", {"Fisty Cuffs", "Sidearm", "Scatter", "Tube", "Hushed"})
      .Num("FirstPlayerWeapon", 1)
      .Num("LastPlayerWeapon", 2);
  return b.Text();
}

std::string CombatFxText() {
  ButeBuilder b;
  // The class name comes from a shared constant, so this text and other users of the constant
  // cannot drift apart.
  b.Tag("ProjectileFX0").Str("Name", "Lob").Str("Class", combat::kShellClass).Num("Velocity", 800);
  b.Tag("TracerFX0").Str("Name", "Streak").Num("Frequency", 3);
  b.Tag("TracerFX1").Str("Name", "Dull");
  return b.Text();
}

std::string CombatModelButesText() {
  ButeBuilder b;
  b.Tag("Skeleton0").Str("Node0Name", "Head").Num("Node0DamageFactor", 2).Str("Node1Name", "Torso").Num(
      "Node1DamageFactor", 1);
  // Nodes of the figure model: "upper" 10 above the origin, "lower" 10 below.
  b.Tag("Skeleton1")
      .Str("Node0Name", "upper")
      .Num("Node0DamageFactor", 2)
      .Num("Node0Radius", 12.5)
      .Num("Node0Priority", 2)
      .Num("Node0Location", 1)
      .Str("Node1Name", "lower")
      .Num("Node1DamageFactor", 0.5)
      .Num("Node1Radius", 12.5)
      .Num("Node1Priority", 1)
      .Num("Node1Location", 4)
      .Num("DefaultHitNode", 1);
  // The same nodes with no radius on "upper", a radius of 0 on "lower" and no DefaultHitNode.
  b.Tag("Skeleton2")
      .Str("Node0Name", "upper")
      .Num("Node0DamageFactor", 2)
      .Num("Node0Priority", 2)
      .Str("Node1Name", "lower")
      .Num("Node1DamageFactor", 0.5)
      .Num("Node1Radius", 0)
      .Num("Node1Priority", 1);
  b.Tag("Style0").Str("Name", "Plain");
  b.Tag("Model0")
      .Str("Name", "Runner")
      .Num("Skeleton", 0)
      .Num("Mass", 70)
      .Num("HitPoints", 100)
      .Num("MaxHitPoints", 120)
      .Num("Armor", 10)
      .Num("MaxArmor", 50);
  // Uses the same skeleton as Runner but gives no mass, hit points or armor.
  b.Tag("Model1").Str("Name", "Hollow").Num("Skeleton", 0);
  return b.Text();
}

std::string CombatAttachmentsText() {
  ButeBuilder b;
  b.Tag("Attachment0").Str("Name", "Lantern").Num("Type", 1).Str("Class", "TestTrinket").Str("Model",
                                                                                              "Props\\Lantern.abc");
  // Has just a name and a type, and no requirement refers to it.
  b.Tag("Attachment1").Str("Name", "Oddity").Num("Type", 7);
  b.Tag("Requirement0").Str("Model", "Runner").Str("Attachment", "Lantern").Str("Socket", "Back");
  return b.Text();
}

// Surfaces are told apart by Id, which follows neither the record number nor any order: Surface3
// has 202 and Surface4 has 110.
std::string CombatSurfaceText() {
  ButeBuilder b;
  b.Tag("Surface0").Str("Name", "Granite").Num("Id", 5).Num("Hardness", 0.9);
  b.Tag("Surface1")
      .Str("Name", "Plank")
      .Num("Id", 30)
      .Num("CanShootThrough", 1)
      .Num("MaxShootThroughThickness", 8)
      .Num("BulletDamageDampen", 0.5)
      .Num("BulletRangeDampen", 0.75)
      .Num("Hardness", 0.6)
      .Num("DeathNoiseMod", 2)
      .Str("GrenadeImpactSnd", "Snd\\Knock.wav");
  // Matches Plank in damage dampening but has twice the thickness limit and a range value of 1, so
  // the two give different results.
  b.Tag("Surface2")
      .Str("Name", "Crate")
      .Num("Id", 31)
      .Num("CanShootThrough", 1)
      .Num("MaxShootThroughThickness", 16)
      .Num("BulletDamageDampen", 0.5)
      .Num("BulletRangeDampen", 1);
  // Can be shot through like Plank and Crate, but states no thickness limit.
  b.Tag("Surface3").Str("Name", "Veil").Num("Id", 202).Num("CanShootThrough", 1).Num("BulletDamageDampen", 1).Num(
      "BulletRangeDampen", 1);
  b.Tag("Surface4").Str("Name", "Heaven").Num("Id", 110);
  return b.Text();
}

// Starts from the minimal set, and an assignment replaces the text at that path. The paths need
// the same spelling, backslash included, as the minimal set uses, or both entries would remain.
GameDataFiles CombatGameData() {
  GameDataFiles files = MinimalGameData();
  files["Attributes\\Surface.txt"] = CombatSurfaceText();
  files["Attributes\\Weapons.txt"] = CombatWeaponsText();
  files["Attributes\\Fx.txt"] = CombatFxText();
  files["Attributes\\ModelButes.txt"] = CombatModelButesText();
  files["Attributes\\Attachments.txt"] = CombatAttachmentsText();
  return files;
}

}  // namespace drev::test
