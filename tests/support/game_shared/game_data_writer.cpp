/*
 * Builds the text of the attribute files that game-data tests load, in two families: small
 * hand-made sets with edge cases, and generated sets of any size whose records are alike. The
 * Minimal functions each fill a builder of their own and return its text, while the Scaled ones
 * append to a builder passed in. A Tag call opens a record and the calls after it add that
 * record's keys. Records refer to each other by name across files: missions name weapons, weapons
 * name ammunition, ammunition names effects and effects name debris. Renaming a record therefore
 * means following its name through the other functions.
 */
#include "support/game_shared/game_data_writer.h"

#include <string>

#include "support/assets/bute_builder.h"

namespace drev::test {

std::string MinimalDebrisText() {
  ButeBuilder b;
  b.Line("// Debris kinds; Debris3 follows a gap and is never read.");
  // The numbered keys have holes: models 1, 3 and 5 without 2 and 4, and a second bounce sound
  // without a first. A reader has to cope with a number missing inside a list, not just with a
  // short list.
  b.Tag("Debris0")
      .Str("Name", "Glass")
      .Str("Model1", "Debris\\Glass1.abc")
      .Str("Model3", "Debris\\Glass3.abc")
      .Str("Model5", "Debris\\Glass5.abc")
      .Str("Skin", "Debris\\Glass.dtx")
      .Str("BounceSnd2", "Snd\\Tink2.wav")
      .Str("ExplodeSnd1", "Snd\\Shatter1.wav")
      .Str("ExplodeSnd2", "Snd\\Shatter2.wav")
      .Num("SurfaceId", 12)
      .Vec("MinVel", -10, 50, -10)
      .Vec("MaxVel", 10, 150, 10)
      .Vec("MinDebrisOffset", -5, 0, -5)
      .Vec("MaxDebrisOffset", 5, 10, 5)
      .Num("MinScale", 0.5)
      .Num("MaxScale", 1.5)
      .Num("MinLifetime", 2)
      .Num("MaxLifetime", 4)
      .Num("Fadetime", 1)
      .Num("GravityScale", 0.75)
      .Num("Alpha", 1)
      .Num("Number", 8)
      .Num("MinBounce", 1)
      .Num("MaxBounce", 3)
      .Num("Rotate", 1);
  // Sets two keys and leaves the rest to the reader's defaults. The impact effect "BulletImpact"
  // refers to both this record and "Glass" by name.
  b.Tag("Debris1").Str("Name", "Stone").Str("Model1", "Debris\\Stone1.abc");
  b.Tag("Debris3").Str("Name", "Hidden");
  return b.Text();
}

// Records that name other effects stand below the ones they name: beams before fire effects,
// pushers and scale effects before impacts, lights and sounds before the PVFX record, and muzzle
// particles before the muzzle effect.
std::string MinimalFxText() {
  ButeBuilder b;
  // FinalColor starts at 510, twice the 255 used as a full channel elsewhere, so the colour
  // conversion meets a value above its usual range.
  b.Tag("ScaleFX0")
      .Num("Type", 1)
      .Str("Name", "Sparks")
      .Str("File", "Sprites\\Spark.spr")
      .Vec("InitialScale", 1, 1, 1)
      .Vec("FinalScale", 2, 2, 2)
      .Num("Loop", 1)
      .Vec("InitialColor", 255, 128, 0)
      .Vec("FinalColor", 510, 0, 255)
      .Num("InitialAlpha", 1)
      .Num("LifeTime", 0.5);
  b.Tag("ScaleFX1").Str("Name", kFortyCharName);
  // There is no ScaleFX2, so this record lies behind a gap in the numbering, as Debris3 does in
  // the debris text.
  b.Tag("ScaleFX3").Str("Name", "Orphan");
  b.Tag("PShowerFX0")
      .Str("Name", "Dust")
      .Num("MinParticles", 4)
      .Num("MaxParticles", 8)
      .Vec("Color1", 255, 128, 0)
      .Str("Texture", "Sprites\\Dust.dtx");
  b.Tag("PolyDebrisFX0").Str("Name", "Chips").Num("MinDebris", 2).Num("MaxDebris", 6);
  b.Tag("ProxClassData").Str("ArmSound", "Snd\\Arm.wav").Num("ActivateRadius", 100).Num("ArmDelay", 1.5);
  // ClassData spells the tag above in lower case, so the two match only when tag names are
  // compared without regard to case.
  b.Tag("ProjectileFX0")
      .Str("Name", "Rocket")
      .Str("Class", "CProjectile")
      .Num("Velocity", 1000)
      .Num("Flare", 1)
      .Num("SmokeTrailType", 3)
      .Num("Gravity", 5)
      .Vec("LightColor", 255, 255, 0)
      .Str("ClassData", "proxclassdata");
  b.Tag("ProjectileFX1").Str("Name", "Grenade").Str("Class", "CGRENADE").Num("SmokeTrailType", 1);
  b.Tag("BeamFX0").Str("Name", "Laser").Num("Width", 2);
  // "NoSuchBeam" matches no beam record and sits between valid names, so the list shows what
  // becomes of the entries after a failed lookup. With seven names it is also the longest list in
  // this text.
  b.Tag("FireFX0")
      .Str("Name", "RifleFire")
      .Num("EjectShells", 1)
      .Num("MuzzleLight", 2)
      .Numbered("BeamName", {"Laser", "NoSuchBeam", "Laser", "Laser", "Laser", "Laser", "Laser"});
  // Has a BeamName1 but no BeamName0, so the list lacks its very first entry.
  b.Tag("FireFX1").Str("Name", "BeamGap").Str("BeamName1", "Laser");
  b.Tag("PExplFX0").Str("Name", "Burst").Num("NumEmitters", 2);
  // A record without a single key. It still takes number 0, which leaves "Flash" with number 1, so
  // a reference to "Flash" that was wrongly left at 0 can be told from a resolved one.
  b.Tag("DLightFX0");
  b.Tag("DLightFX1").Str("Name", "Flash").Vec("Color", 255, 255, 255).Num("MaxRadius", 200);
  b.Tag("SoundFX0").Str("Name", "Hum").Str("File", "Snd\\Hum.wav");
  b.Tag("PusherFX0").Str("Name", "Shove").Num("Radius", 100);
  // The middle debris name is unknown while its neighbours are records 0 and 1 of the debris text.
  // The word SURFACE stands where "Blast" below has a file name, for both the sound and the mark.
  b.Tag("ImpactFX0")
      .Str("Name", "BulletImpact")
      .Str("Sound", "SURFACE")
      .Str("Mark", "SURFACE")
      .Num("CreateMark", 1)
      .Str("PusherName", "Shove")
      .Numbered("DebrisName", {"Glass", "Nothing", "Stone"})
      .Numbered("ScaleName", {"Sparks"});
  b.Tag("ImpactFX1").Str("Name", "Blast").Str("Sound", "Snd\\Blast.wav").Str("Mark", "Marks\\Scorch.dtx");
  // The same word as in "BulletImpact" but in lower case, so both spellings are covered.
  b.Tag("ImpactFX2").Str("Name", "Soft").Str("Sound", "surface").Str("Mark", "surface");
  // The one valid scale name has a misspelt name on either side, so a failed lookup comes both
  // before and after a good one.
  b.Tag("PVFX0")
      .Str("Name", "Glow")
      .Str("Socket", "Flash")
      .Numbered("ScaleName", {"Sparkz", "Sparks", "Sparkz"})
      .Numbered("DLightName", {"Flash"})
      .Numbered("SoundName", {"Hum"});
  b.Tag("ParticleMuzzleFX0").Str("Name", "MuzzleParticles").Num("NumParticles", 12);
  // All three names resolve within this text: to the particle record just above, to ScaleFX0 and
  // to DLightFX1.
  b.Tag("MuzzleFX0")
      .Str("Name", "RifleMuzzle")
      .Str("PMuzzleFXName", "MuzzleParticles")
      .Str("ScaleFXName", "Sparks")
      .Str("DLightFXName", "Flash");
  b.Tag("TracerFX0").Str("Name", "Tracer").Num("Frequency", 3);
  return b.Text();
}

std::string MinimalSoundFiltersText() {
  ButeBuilder b;
  // Variables 0 and 2 are set and 1 is missing, so a value has to stay paired with the name of its
  // own number.
  b.Tag("SoundFilter0")
      .Str("Name", "Cave")
      .Str("FilterName", "Reverb")
      .Str("Var0", "Decay")
      .Num("Value0", 2.5)
      .Str("Var2", "Mix")
      .Num("Value2", 0.25);
  // A filter with no variables at all, the empty counterpart of "Cave".
  b.Tag("SoundFilter1").Str("Name", "Room").Str("FilterName", "Dry");
  return b.Text();
}

// The effect names used here have to exist in MinimalFxText. The missions text in turn names these
// weapons, ammunition, mods and gear, so the spelling of those names is shared between three
// functions.
std::string MinimalWeaponsText() {
  ButeBuilder b;
  b.Tag("Mod0")
      .Str("Name", "Silencer")
      .Num("Type", 0)
      .Str("ZoomInSound", "Snd\\ZoomIn.wav")
      .Str("AttachModel", "Guns\\Silencer.abc")
      .Num("Integrated", 1);
  b.Tag("Mod1").Str("Name", "Scope").Num("Type", 1).Num("NightVision", 1);
  // A Protection above 1 and a negative Stealth both lie outside the range of a 0 to 1 fraction.
  b.Tag("Gear0").Str("Name", "Vest").Num("Protection", 1.5).Num("Stealth", -1).Num("Armor", 50).Num("Exclusive", 1);
  b.Tag("Gear1").Str("Name", "Goggles");
  // "Rockets" below names this set as its animation override.
  b.Tag("WeaponAnis0")
      .Str("Name", "PistolAnis")
      .Str("Select", "Draw")
      .Numbered("Idle", {"Idle0", "Idle1"})
      .Numbered("Fire", {"Fire0"});
  // Its impact, fire and tracer names each lead to record 0 of their kind in the effects text, so
  // a correct result of 0 looks the same as an index that was never filled in. The muzzle light
  // "Flash" is the case to use for telling those apart.
  b.Tag("Ammo0")
      .Str("Name", "Bullets")
      .Num("Type", 0)
      .Num("InstDamage", 20)
      .Num("InstDamageType", 2)
      .Num("SelectionAmount", 30)
      .Num("MaxAmount", 100)
      .Str("ImpactFXName", "BulletImpact")
      .Str("FireFXName", "RifleFire")
      .Str("TracerFXName", "Tracer");
  // Has the same Type as "Bullets" but another InstDamageType, and "Pistol" carries both, so a
  // choice between them cannot rest on Type alone.
  b.Tag("Ammo1").Str("Name", "Knife").Num("Type", 0).Num("InstDamageType", 13).Str("ImpactFXName", "BulletImpact");
  b.Tag("Ammo2")
      .Str("Name", "Rockets")
      .Num("Type", 1)
      .Num("SelectionAmount", 5)
      .Str("ImpactFXName", "BulletImpact")
      .Str("ProjectileFXName", "Rocket")
      .Str("WeaponAniOverride", "PistolAnis");
  b.Tag("Ammo3").Str("Name", "Lockpicks").Num("Type", 3).Num("SelectionAmount", 1);
  b.Tag("Ammo4").Str("Name", "Darts").Num("Type", 2).Str("ImpactFXName", "BulletImpact");
  // With "Bullets" and "Shells" this covers the three forms an impact sound takes in the effects
  // text: the word SURFACE in capitals, the same word in lower case, and a sound file of its own.
  b.Tag("Ammo5").Str("Name", "Pellets").Num("Type", 0).Str("ImpactFXName", "Soft");
  b.Tag("Ammo6").Str("Name", "Shells").Num("Type", 1).Str("ImpactFXName", "Blast");
  // FireDelay is negative, which exercises the handling of a delay below zero. MinPerturb and
  // MaxPerturb differ, leaving a real span between them.
  b.Tag("Weapon0")
      .Str("Name", "Pistol")
      .Numbered("AmmoName", {"Bullets", "Knife"})
      .Numbered("ModName", {"Silencer"})
      .Numbered("PVFXName", {"Glow"})
      .Num("MinPerturb", 10)
      .Num("MaxPerturb", 50)
      .Num("FireDelay", -5)
      .Num("ShotsPerClip", 12)
      .Num("AmmoMultiplier", 2)
      .Str("PVModel", "Guns\\Pistol_pv.abc")
      .Str("FireSnd", "Snd\\Pistol.wav")
      .Numbered("ReloadSnd", {"Snd\\Reload1.wav", "Snd\\Reload2.wav", "Snd\\Reload3.wav"}, 1)
      .Str("PVMuzzleFXName", "RifleMuzzle");
  // Shares "Bullets" and "Silencer" with the pistol, so one ammunition type and one mod each
  // belong to two weapons. A search that starts from the ammunition or the mod therefore has more
  // than one match.
  b.Tag("Weapon1")
      .Str("Name", "Launcher")
      .Numbered("AmmoName", {"Rockets", "Bullets"})
      .Numbered("ModName", {"Silencer"});
  // The only weapon in this text with Gadget set. Mission0 lists it next to "Pistol" under both
  // weapons and gadgets.
  b.Tag("Weapon2").Str("Name", "LockPick").Num("Gadget", 1).Numbered("AmmoName", {"Lockpicks"});
  // Its single ammunition name matches no record, which makes it a weapon whose whole list fails
  // to resolve. It is also left out of WeaponOrder below.
  b.Tag("Weapon3").Str("Name", "Misspelt").Numbered("AmmoName", {"Bulets"});
  // Three of the four weapons are listed, and the player range 0 to 2 spans exactly those three
  // entries. A weapon added to the order needs LastPlayerWeapon raised with it.
  b.Tag("WeaponOrder")
      .Numbered("Weapon", {"Pistol", "Launcher", "LockPick"})
      .Num("FirstPlayerWeapon", 0)
      .Num("LastPlayerWeapon", 2);
  return b.Text();
}

std::string MinimalModelButesText() {
  ButeBuilder b;
  // "Head" names node 1 as its parent, so a child comes before its parent in the file. Node 2 is
  // missing, which puts "Beyond" behind a gap. The default hit node, 1, is "Torso".
  b.Tag("Skeleton0")
      .Str("DefaultFrontDeathAni", "DeathF")
      .Str("DefaultBackDeathAni", "DeathB")
      .Num("DefaultHitNode", 1)
      .Str("Node0Name", "Head")
      .Num("Node0Flags", 1)
      .Num("Node0DamageFactor", 2)
      .Num("Node0Radius", 8)
      .Num("Node0Parent", 1)
      .Str("Node0FrontDeathAni", "HeadDeath")
      .Str("Node1Name", "Torso")
      .Num("Node1Priority", 3)
      .Str("Node3Name", "Beyond");
  // Point 0 gives just a rotation and point 1 just a position, so each leaves the other offset to
  // its default.
  b.Tag("NodeScript0")
      .Str("NodeName", "Head")
      .Num("Flags", 2)
      .Num("Pt0Time", 0)
      .Vec("Pt0RotOffset", 90, 0, 0)
      .Num("Pt1Time", 0.5)
      .Vec("Pt1PosOffset", 0, 1, 0);
  b.Tag("Style0").Str("Name", "Default");
  b.Tag("Style1").Str("Name", "Winter");
  // The attachment requirements refer to this model by name, in three different spellings.
  b.Tag("Model0")
      .Str("Name", "Agent")
      .Str("Sex", "Female")
      .Str("Nationality", "Nowhere")
      .Num("Skeleton", 0)
      .Num("Type", 1)
      .Key("EnvironmentMap", "true")
      .Num("Mass", 150)
      .Num("HitPoints", 100)
      .Num("MaxHitPoints", 120)
      .Num("Armor", 25)
      .Num("MaxArmor", 50);
  // The only skeleton here is number 0, so 300 refers to nothing. It also does not fit a byte: cut
  // to eight bits it would turn into 44.
  b.Tag("Model1").Str("Name", "Guard").Num("Skeleton", 300);
  return b.Text();
}

std::string MinimalSurfaceText() {
  ButeBuilder b;
  // The first impact scale name is a real effect and the second is a misspelling of it; the names
  // come from the effects text.
  b.Tag("Surface0")
      .Str("Name", "Stone")
      .Num("Id", 5)
      .Num("ShowsMark", 1)
      .Num("CanShootThrough", 0)
      .Str("BulletHoleSpr", "Marks\\Hole.spr")
      .Num("BulletHoleMinScale", 0.5)
      .Num("BulletHoleMaxScale", 1.0)
      .Numbered("BulletImpactSnd", {"Snd\\BulletStone1.wav", "Snd\\BulletStone2.wav"}, 1)
      .Numbered("ProjectileImpactSnd", {"Snd\\ProjStone1.wav", "Snd\\ProjStone2.wav"}, 1)
      .Numbered("MeleeImpactSnd", {"Snd\\MeleeStone1.wav", "Snd\\MeleeStone2.wav"}, 1)
      .Numbered("RtFootSnd", {"Snd\\RtStone1.wav", "Snd\\RtStone2.wav"}, 1)
      .Numbered("LtFootSnd", {"Snd\\LtStone1.wav", "Snd\\LtStone2.wav"}, 1)
      .Numbered("MotorcycleSnd", {"Snd\\BikeStone1.wav", "Snd\\BikeStone2.wav"}, 1)
      .Numbered("SnowmobileSnd", {"Snd\\SledStone1.wav", "Snd\\SledStone2.wav"}, 1)
      .Str("ShellImpactSnd1", "Snd\\Shell.wav")
      .Num("Hardness", 0.9)
      .Vec("FootPrintScale", 1, 1, 1)
      .Numbered("ImpactScaleName", {"Sparks", "Sparkz"})
      .Numbered("ImpactPShowerName", {"Dust"});
  // Repeats the id of "Stone", so a lookup by id 5 has two candidates and has to settle on one.
  b.Tag("Surface1").Str("Name", "StoneCopy").Num("Id", 5);
  // Record 2 carries id 7 and id 6 is unused, so a record's position and its surface id cannot be
  // swapped for each other.
  b.Tag("Surface2").Str("Name", "Carpet").Num("Id", 7).Num("ShowsMark", 0);
  return b.Text();
}

std::string MinimalMissionsText() {
  ButeBuilder b;
  // ReputationMax equals the 300 that Mission0 gives as R300 in its Rank1 list.
  b.Tag("MissionRating").Num("SuccessPoints", 10).Num("HealthInc", 5).Num("ReputationMax", 300);
  b.Tag("Rank0").Num("Id", 100).Num("Percent", 0.5);
  b.Tag("Rank1").Num("Id", 101).Num("Percent", 0.9);
  b.Tag("Awards").Num("Accuracy", 0.8).Str("HighAmmoAward", "1,2,3");
  // Most lists here hold an awkward entry. ObjectiveIds has a zero and a negative number between
  // valid ones, AllowedAmmo starts with an unknown name, and RequiredGear names the vest twice.
  // "Silencer" is both a default and a required mod. Level1 is missing between Level0 and Level2.
  // Rank0 and Rank1 write the same kind of list with different letter case, spacing and order.
  b.Tag("Mission0")
      .Num("NameId", 100)
      .Num("BriefingId", 102)
      .Str("ObjectiveIds", "3,0,-2,7")
      .Num("NumWeapons", 3)
      .Str("Photo", "Interface\\Mission0.pcx")
      .Str("DefaultWeapons", "Pistol,LockPick")
      .Str("DefaultGadgets", "Pistol,LockPick")
      .Str("RequiredWeapons", "Launcher,Pistol")
      .Str("AllowedAmmo", "Nothing,Rockets")
      .Str("RequiredGear", "Vest,Vest")
      .Str("DefaultMods", "Silencer")
      .Str("RequiredMods", "Silencer,Scope")
      .Str("Level0", "Worlds\\m01s01")
      .Str("Level2", "Worlds\\m01s03")
      .Str("Rank0", "R2, H10, AR5, AM1, S3")
      .Str("Rank1", "h5,ar2,am7,AX4,R300");
  // The two level paths differ in letter case, and neither has a world file in MinimalGameData.
  b.Tag("Mission1").Num("NameId", 110).Str("Level0", "Worlds\\m02s01").Str("Level1", "worlds\\M02S02");
  // A mission without any level, weapon or rank, the emptiest one a loader has to accept or
  // refuse.
  b.Tag("Mission2").Num("NameId", 120);
  return b.Text();
}

std::string MinimalAttachmentsText() {
  ButeBuilder b;
  // Gives a model and a skin, whereas "Lamp" gives a class and a property string, so the two
  // records use different sets of keys.
  b.Tag("Attachment0").Str("Name", "Gun").Num("Type", 0).Str("Model", "Props\\Gun.abc").Str("Skin", "Props\\Gun.dtx");
  b.Tag("Attachment1")
      .Str("Name", "Lamp")
      .Num("Type", 1)
      .Str("Class", "Prop")
      .Str("Properties", "Filename Props\\Lamp.abc");
  // There is no Attachment2, so this record comes after a gap.
  b.Tag("Attachment3").Str("Name", "Beyond");
  // The three requirements write the model name as "Agent", "agent" and "AGENT". Comparing without
  // regard to case makes all three apply to one model; an exact comparison would leave just this
  // one.
  b.Tag("Requirement0").Str("Model", "Agent").Str("Attachment", "Gun").Str("Socket", "RightHand");
  // The only requirement tied to a style, so whether it applies depends on the style asked for as
  // well as on the model.
  b.Tag("Requirement1").Str("Model", "agent").Str("Style", "Winter").Str("Attachment", "Lamp").Str("Socket", "Back");
  // Its attachment does not exist. The requirement still matches the model by name, so the failure
  // has to be dealt with when the attachment is resolved.
  b.Tag("Requirement2").Str("Model", "AGENT").Str("Attachment", "Missing").Str("Socket", "Head");
  return b.Text();
}

std::string MinimalServerOptionsText() {
  ButeBuilder b;
  // A numeric option with a bracketed slider range and a fractional scale; its default of 3 lies
  // inside that range.
  b.Tag("Option0").Str("Variable", "FragLimit").Num("Default", 3).Num("SliderScale", 0.5).Str("SliderRange", "[0,50]");
  // The only option whose server variable has a name of its own, and the one with the longest
  // StringIds list, seven entries.
  b.Tag("Option1")
      .Str("Variable", "TimeLimit")
      .Str("ServVariable", "ServerTimeLimit")
      .Num("Type", 2)
      .Num("GameType", 2)
      .Str("StringIds", "1,2,3,4,5,6,7");
  // Has neither a Type nor a Default, so both come from the reader.
  b.Tag("Option2").Str("Variable", "Friendly").Str("StringIds", "8,9");
  return b.Text();
}

std::string MinimalServerSoundText() {
  ButeBuilder b;
  // Sounds 0, 1 and 3 exist and 2 does not, so counting upwards until a key is missing gives two
  // sounds, not three.
  b.Tag("Agent").Numbered("Pain", {"Snd\\Pain0.wav", "Snd\\Pain1.wav"}).Str("Pain3", "Snd\\Pain3.wav");
  b.Tag("Paths").Str("Dialogue", "Snd\\Dialogue\\");
  return b.Text();
}

// The paths are the contract between this set and the code that swaps single files in it: a
// replacement must use the same string or it becomes a second entry. The one world file belongs to
// Level0 of Mission0, so that level is present while the other levels named in the missions text
// are not.
GameDataFiles MinimalGameData() {
  return {
      {"Attributes\\Debris.txt", MinimalDebrisText()},
      {"Attributes\\Fx.txt", MinimalFxText()},
      {"Attributes\\SoundFilters.txt", MinimalSoundFiltersText()},
      {"Attributes\\Weapons.txt", MinimalWeaponsText()},
      {"Attributes\\ModelButes.txt", MinimalModelButesText()},
      {"Attributes\\Surface.txt", MinimalSurfaceText()},
      {"Attributes\\Missions.txt", MinimalMissionsText()},
      {"Attributes\\Attachments.txt", MinimalAttachmentsText()},
      {"Attributes\\ServerOptions.txt", MinimalServerOptionsText()},
      {"Attributes\\ServerSnd.txt", MinimalServerSoundText()},
      {"Worlds\\m01s01.dat", "world"},
  };
}

std::string MinimalClientButesText() {
  ButeBuilder b;
  b.Tag("SpecialFX").Str("FireTex", "SFX\\Flame.dtx").Str("SearchBeam", "Models\\Beam.abc");
  b.Tag("Weather").Num("RainVelNormal", 900).Str("SnowParticle", "SFX\\Flake.spr");
  return b.Text();
}

// Its Paths record matches the one in the server sound text, so client and server look for
// dialogue in the same place.
std::string MinimalClientSoundText() {
  ButeBuilder b;
  b.Tag("Paths").Str("Dialogue", "Snd\\Dialogue\\");
  b.Tag("Pickup").Numbered("Sound", {"Snd\\Pickup0.wav", "Snd\\Pickup1.wav"});
  return b.Text();
}

// Adds the two client files to the minimal set, leaving every server-side file as it was.
GameDataFiles StartUpGameData() {
  GameDataFiles files = MinimalGameData();
  files["Attributes\\ClientButes.txt"] = MinimalClientButesText();
  files["Attributes\\ClientSnd.txt"] = MinimalClientSoundText();
  return files;
}

namespace {

// N("Debris", 7) gives "Debris7". The scaled records use it for tags, names and references alike,
// and that is what makes the references line up.
std::string N(const char* prefix, int i) { return prefix + std::to_string(i); }

// SurfaceId is i % 20, so record 23 gets 3. The result is never above i, so it always matches one
// of the ids 0 to n - 1 that ScaledSurfaces writes.
void ScaledDebris(ButeBuilder& b, int i) {
  b.Tag(N("Debris", i))
      .Str("Name", N("Debris", i))
      .Numbered("Model", {N("Debris\\M1_", i), N("Debris\\M2_", i), N("Debris\\M3_", i)}, 1)
      .Str("Skin", N("Debris\\Skin", i))
      .Numbered("BounceSnd", {N("Snd\\B1_", i), N("Snd\\B2_", i)}, 1)
      .Numbered("ExplodeSnd", {N("Snd\\E1_", i), N("Snd\\E2_", i)}, 1)
      .Num("SurfaceId", i % 20)
      .Vec("MinVel", -10, 50, -10)
      .Vec("MaxVel", 10, 150, 10)
      .Vec("MinDebrisOffset", -5, 0, -5)
      .Vec("MaxDebrisOffset", 5, 10, 5)
      .Num("MinScale", 0.5)
      .Num("MaxScale", 1.5)
      .Num("MinLifetime", 2)
      .Num("MaxLifetime", 4)
      .Num("Fadetime", 1)
      .Num("GravityScale", 1)
      .Num("Alpha", 1)
      .Num("Number", 8)
      .Num("MinBounce", 1)
      .Num("MaxBounce", 3)
      .Num("Rotate", 1);
}

// Writes n records of every effect kind, plus a single ProxClassData that all projectiles share.
// Record i mostly refers to record i of the other kinds, so nearly every reference is to a
// different name and a lookup has to search for it. The kinds keep the order of the minimal text,
// with referenced records first.
void ScaledFx(ButeBuilder& b, int n) {
  for (int i = 0; i < n; ++i)
    b.Tag(N("ScaleFX", i))
        .Num("Type", 1)
        .Str("Name", N("Scale", i))
        .Str("File", N("Sprites\\S", i))
        .Str("Skin", N("Skins\\S", i))
        .Vec("InitialScale", 1, 1, 1)
        .Vec("FinalScale", 2, 2, 2)
        .Num("UseColors", 1)
        .Num("Loop", 0)
        .Num("Additive", 1)
        .Vec("InitialColor", 255, 128, 0)
        .Vec("FinalColor", 0, 0, 255)
        .Num("InitialAlpha", 1)
        .Num("FinalAlpha", 0)
        .Num("DirOffset", 2)
        .Vec("Velocity", 0, 10, 0)
        .Num("LifeTime", 0.5)
        .Num("DelayTime", 0.1);
  for (int i = 0; i < n; ++i)
    b.Tag(N("PShowerFX", i))
        .Str("Name", N("Shower", i))
        .Num("MinParticles", 4)
        .Num("MaxParticles", 8)
        .Vec("Color1", 255, 128, 0)
        .Vec("Color2", 255, 255, 0)
        .Num("MinVel", 10)
        .Num("MaxVel", 50)
        .Num("MinDuration", 0.5)
        .Num("MaxDuration", 1)
        .Num("Radius", 4)
        .Num("Gravity", -500)
        .Str("Texture", N("Sprites\\Shower", i));
  for (int i = 0; i < n; ++i)
    b.Tag(N("PolyDebrisFX", i))
        .Str("Name", N("Chips", i))
        .Str("Texture", N("Tex\\Chips", i))
        .Num("MinDebris", 2)
        .Num("MaxDebris", 6)
        .Vec("MinColor1", 100, 100, 100)
        .Vec("MaxColor1", 200, 200, 200)
        .Vec("MinVel", -50, 50, -50)
        .Vec("MaxVel", 50, 200, 50)
        .Num("MinDuration", 1)
        .Num("MaxDuration", 2)
        .Num("MinWidth", 1)
        .Num("MaxWidth", 2)
        .Num("GravityScale", 1);
  // Outside the loops because a single tag serves every projectile's ClassData.
  b.Tag("ProxClassData").Str("ArmSound", "Snd\\Arm.wav").Num("ActivateRadius", 100).Num("ArmDelay", 1.5);
  for (int i = 0; i < n; ++i)
    b.Tag(N("ProjectileFX", i))
        .Str("Name", N("Projectile", i))
        .Str("Class", "CProjectile")
        .Str("Model", N("Models\\P", i))
        .Str("Skin", N("Skins\\P", i))
        .Num("Velocity", 1000)
        .Num("Lifetime", 5)
        .Num("SmokeTrail", 1)
        .Num("Light", 1)
        .Vec("LightColor", 255, 200, 100)
        .Num("LightRadius", 100)
        .Vec("ModelScale", 1, 1, 1)
        .Num("SmokeTrailType", 2)
        .Str("ClassData", "ProxClassData");
  for (int i = 0; i < n; ++i)
    b.Tag(N("BeamFX", i))
        .Str("Name", N("Beam", i))
        .Str("Texture", "Tex\\Beam")
        .Num("Duration", 0.2)
        .Num("Width", 2)
        .Vec("Color", 255, 0, 0);
  for (int i = 0; i < n; ++i)
    b.Tag(N("FireFX", i))
        .Str("Name", N("Fire", i))
        .Str("ShellModel", "Guns\\Shell.abc")
        .Num("EjectShells", 1)
        .Num("MuzzleSmoke", 1)
        .Num("FireSound", 1)
        .Vec("ShellScale", 1, 1, 1)
        .Numbered("BeamName", {N("Beam", i)});
  for (int i = 0; i < n; ++i)
    b.Tag(N("PExplFX", i))
        .Str("Name", N("Expl", i))
        .Str("File", "Sprites\\Expl")
        .Num("NumEmitters", 2)
        .Num("LifeTime", 1)
        .Num("Radius", 50);
  for (int i = 0; i < n; ++i)
    b.Tag(N("DLightFX", i))
        .Str("Name", N("Light", i))
        .Vec("Color", 255, 255, 200)
        .Num("MinRadius", 50)
        .Num("MaxRadius", 200)
        .Num("MaxTime", 0.2);
  for (int i = 0; i < n; ++i)
    b.Tag(N("SoundFX", i))
        .Str("Name", N("Sound", i))
        .Str("File", N("Snd\\Fx", i))
        .Num("Radius", 500)
        .Num("PitchShift", 1);
  for (int i = 0; i < n; ++i)
    b.Tag(N("PusherFX", i)).Str("Name", N("Pusher", i)).Num("Radius", 100).Num("Strength", 500);
  // Odd records take their sound from the surface and even ones from a file. The second debris and
  // scale name is that of the next record, wrapping at the end: with n = 3, Impact2 names Debris2
  // and Debris0. With n = 1 both names are the same. The debris records themselves come from
  // ScaledDebris, so both must be called with the same count.
  for (int i = 0; i < n; ++i)
    b.Tag(N("ImpactFX", i))
        .Str("Name", N("Impact", i))
        .Str("Sound", i % 2 ? "SURFACE" : "Snd\\Impact.wav")
        .Str("Mark", "SURFACE")
        .Num("SoundRadius", 500)
        .Num("CreateMark", 1)
        .Num("MarkScale", 1)
        .Vec("TintColor", 255, 0, 0)
        .Str("PusherName", N("Pusher", i))
        .Numbered("DebrisName", {N("Debris", i), N("Debris", (i + 1) % n)})
        .Numbered("ScaleName", {N("Scale", i), N("Scale", (i + 1) % n)})
        .Numbered("PExplName", {N("Expl", i)})
        .Numbered("DLightName", {N("Light", i)})
        .Numbered("PolyDebrisName", {N("Chips", i)})
        .Numbered("PShowerName", {N("Shower", i)});
  for (int i = 0; i < n; ++i)
    b.Tag(N("PVFX", i))
        .Str("Name", N("PV", i))
        .Str("Socket", "Flash")
        .Numbered("ScaleName", {N("Scale", i)})
        .Numbered("DLightName", {N("Light", i)})
        .Numbered("SoundName", {N("Sound", i)});
  for (int i = 0; i < n; ++i)
    b.Tag(N("ParticleMuzzleFX", i))
        .Str("Name", N("PMuzzle", i))
        .Num("NumParticles", 12)
        .Num("Length", 10)
        .Str("File", "Sprites\\Muzzle");
  // Muzzle i refers to the particle, scale and light records of the same number, which all precede
  // it in the text.
  for (int i = 0; i < n; ++i)
    b.Tag(N("MuzzleFX", i))
        .Str("Name", N("Muzzle", i))
        .Num("Duration", 0.1)
        .Str("PMuzzleFXName", N("PMuzzle", i))
        .Str("ScaleFXName", N("Scale", i))
        .Str("DLightFXName", N("Light", i));
  for (int i = 0; i < n; ++i)
    b.Tag(N("TracerFX", i))
        .Str("Name", N("Tracer", i))
        .Str("Texture", "Tex\\Tracer")
        .Num("Frequency", 3)
        .Num("Velocity", 5000);
}

// Relies on ScaledFx having been given the same n, since ammunition and weapons name effects up to
// n - 1. The display ids start at 2000 for mods, 3000 for gear, 4000 for ammunition and 5000 for
// weapons, so they stay distinct up to 1000 records.
void ScaledWeapons(ButeBuilder& b, int n) {
  for (int i = 0; i < n; ++i)
    b.Tag(N("Mod", i))
        .Str("Name", N("Mod", i))
        .Num("Type", i % 3)
        .Str("Socket", "Muzzle")
        .Str("Icon", "Icons\\Mod")
        .Str("ZoomInSound", "Snd\\ZoomIn.wav")
        .Str("AttachModel", N("Guns\\Mod", i))
        .Str("AttachSkin", N("Guns\\ModSkin", i))
        .Vec("AttachScale", 1, 1, 1)
        .Num("NameId", 2000 + i)
        .Num("ZoomLevel", 2)
        .Num("PowerupModelScale", 1);
  for (int i = 0; i < n; ++i)
    b.Tag(N("Gear", i))
        .Str("Name", N("Gear", i))
        .Num("NameId", 3000 + i)
        .Str("Model", N("Gear\\G", i))
        .Str("Skin", N("Gear\\GS", i))
        .Str("PickUpSound", "Snd\\Pickup.wav")
        .Num("ProtectionType", 2)
        .Num("Protection", 0.5)
        .Num("Armor", 25)
        .Num("Stealth", 0.2)
        .Num("Selectable", 1);
  for (int i = 0; i < n; ++i)
    b.Tag(N("WeaponAnis", i))
        .Str("Name", N("Anis", i))
        .Str("Select", "Select")
        .Str("Deselect", "Deselect")
        .Str("Reload", "Reload")
        .Numbered("Idle", {"Idle0", "Idle1", "Idle2"})
        .Numbered("Fire", {"Fire0", "Fire1"});
  // Types alternate between 0 and 1, yet every record names a projectile effect as well as fire
  // and tracer effects, so each reference is resolved whatever the type.
  for (int i = 0; i < n; ++i)
    b.Tag(N("Ammo", i))
        .Str("Name", N("Ammo", i))
        .Num("NameId", 4000 + i)
        .Num("Type", i % 2)
        .Str("Icon", "Icons\\Ammo")
        .Num("SpawnedAmount", 10)
        .Num("SelectionAmount", 30)
        .Num("InstDamage", 20)
        .Num("InstDamageType", 2)
        .Num("AreaDamage", 0)
        .Num("ProgDamage", 0)
        .Str("ProjectileFXName", N("Projectile", i))
        .Str("ImpactFXName", N("Impact", i))
        .Str("UWImpactFXName", N("Impact", i))
        .Str("FireFXName", N("Fire", i))
        .Str("TracerFXName", N("Tracer", i))
        .Str("WeaponAniOverride", N("Anis", i))
        .Num("MaxAmount", 200);
  // Every fifth weapon is a gadget: numbers 4, 9, 14 and so on, which means fewer than five
  // records give none. Each weapon takes its own ammunition and the next one's, so every
  // ammunition type is shared by two weapons once n is 2 or more.
  for (int i = 0; i < n; ++i)
    b.Tag(N("Weapon", i))
        .Str("Name", N("Weapon", i))
        .Num("NameId", 5000 + i)
        .Num("Gadget", i % 5 == 4 ? 1 : 0)
        .Str("Icon", "Icons\\Weapon")
        .Vec("Pos", 1, -2, 3)
        .Vec("MuzzlePos", 0, 0, 10)
        .Str("PVModel", N("Guns\\PV", i))
        .Str("PVSkin", N("Guns\\PVSkin", i))
        .Str("HHModel", N("Guns\\HH", i))
        .Str("HHSkin", N("Guns\\HHSkin", i))
        .Vec("HHModelScale", 1, 1, 1)
        .Str("FireSnd", "Snd\\Fire.wav")
        .Str("DryFireSnd", "Snd\\Dry.wav")
        .Numbered("ReloadSnd", {"Snd\\R1.wav", "Snd\\R2.wav", "Snd\\R3.wav"}, 1)
        .Str("SelectSnd", "Snd\\Select.wav")
        .Num("FireSndRadius", 1000)
        .Num("ShotsPerClip", 12)
        .Numbered("AmmoName", {N("Ammo", i), N("Ammo", (i + 1) % n)})
        .Num("AmmoMultiplier", 2)
        .Numbered("ModName", {N("Mod", i)})
        .Numbered("PVFXName", {N("PV", i)})
        .Num("MinPerturb", 10)
        .Num("MaxPerturb", 50)
        .Num("Range", 5000)
        .Vec("Recoil", 0, 1, 0)
        .Num("VectorsPerRound", 1)
        .Num("AIMinBurstInterval", 0.5)
        .Num("AIMaxBurstInterval", 1.5)
        .Str("PVMuzzleFXName", N("Muzzle", i))
        .Str("HHMuzzleFXName", N("Muzzle", i))
        .Num("FireDelay", 100);
  // Opens the record that the loop and the line after it go on filling, so no other Tag call may
  // come between them.
  b.Tag("WeaponOrder");
  // Key and value are the same string because weapon i is named after its number; Weapon3 =
  // "Weapon3" is position 3 in the order.
  for (int i = 0; i < n; ++i) b.Str(N("Weapon", i), N("Weapon", i));
  // The range covers the whole order. It needs n to be at least 1, or the last weapon would be -1;
  // ScaledGameData sees to that.
  b.Num("FirstPlayerWeapon", 0).Num("LastPlayerWeapon", n - 1);
}

// Produces n skeletons of eight nodes each, so the node count grows eight times as fast as the
// number of models.
void ScaledModels(ButeBuilder& b, int n) {
  for (int i = 0; i < n; ++i) {
    b.Tag(N("Skeleton", i))
        .Str("DefaultFrontDeathAni", "DeathF")
        .Str("DefaultBackDeathAni", "DeathB")
        .Num("DefaultHitNode", 1);
    // The nodes form a single chain: node 0 gives itself as parent, node 1 has parent 0, and node
    // 7 has parent 6. Flags alternate between 0 and 1, and Priority rises with the number, so the
    // last node has the highest.
    for (int k = 0; k < 8; ++k) {
      const std::string node = N("Node", k);
      b.Str(node + "Name", N("Node", k))
          .Str(node + "FrontDeathAni", "DeathF")
          .Num(node + "Flags", k % 2)
          .Num(node + "DamageFactor", 1.5)
          .Num(node + "Parent", k ? k - 1 : 0)
          .Num(node + "Radius", 8)
          .Num(node + "Priority", k);
    }
  }
  for (int i = 0; i < n; ++i)
    b.Tag(N("NodeScript", i))
        .Str("NodeName", "Head")
        .Num("Pt0Time", 0)
        .Vec("Pt0RotOffset", 90, 0, 0)
        .Num("Pt1Time", 0.5)
        .Vec("Pt1PosOffset", 0, 1, 0);
  for (int i = 0; i < n; ++i) b.Tag(N("Style", i)).Str("Name", N("Style", i));
  // Model i uses skeleton i, so every skeleton is referred to exactly once and all the references
  // are valid, unlike the 300 in the minimal text.
  for (int i = 0; i < n; ++i)
    b.Tag(N("Model", i))
        .Str("Name", N("Model", i))
        .Str("Sex", "Male")
        .Str("Nationality", "Nowhere")
        .Num("Skeleton", i % n)
        .Num("Type", 1)
        .Num("Mass", 150)
        .Num("HitPoints", 100)
        .Num("MaxHitPoints", 100)
        .Num("Armor", 25)
        .Num("MaxArmor", 50);
}

// Ids equal the record numbers, so unlike in the minimal text none repeats. The impact and exit
// names refer to effects of the same number, which ScaledFx must have written with at least this
// n.
void ScaledSurfaces(ButeBuilder& b, int n) {
  for (int i = 0; i < n; ++i)
    b.Tag(N("Surface", i))
        .Str("Name", N("Surface", i))
        .Num("Id", i)
        .Num("ShowsMark", 1)
        .Str("BulletHoleSpr", "Marks\\Hole.spr")
        .Num("BulletHoleMinScale", 0.5)
        .Num("BulletHoleMaxScale", 1.0)
        .Numbered("BulletImpactSnd", {"Snd\\B1.wav", "Snd\\B2.wav"}, 1)
        .Numbered("ProjectileImpactSnd", {"Snd\\P1.wav", "Snd\\P2.wav"}, 1)
        .Numbered("RtFootSnd", {"Snd\\R1.wav", "Snd\\R2.wav"}, 1)
        .Numbered("LtFootSnd", {"Snd\\L1.wav", "Snd\\L2.wav"}, 1)
        .Str("BodyFallSnd", "Snd\\Fall.wav")
        .Num("BodyFallSndRadius", 500)
        .Num("Hardness", 0.5)
        .Vec("FootPrintScale", 1, 1, 1)
        .Numbered("ImpactScaleName", {N("Scale", i)})
        .Numbered("ImpactPShowerName", {N("Shower", i)})
        .Numbered("ImpactPolyDebrisName", {N("Chips", i)})
        .Numbered("ExitScaleName", {N("Scale", i)});
}

// The names refer to weapons, ammunition, mods and gear from ScaledWeapons, so n has to be the
// same there.
void ScaledMissions(ButeBuilder& b, int n) {
  b.Tag("MissionRating").Num("SuccessPoints", 10).Num("HealthInc", 5);
  b.Tag("Rank0").Num("Id", 100).Num("Percent", 0.5);
  b.Tag("Awards").Num("Accuracy", 0.8).Str("HighAmmoAward", "1,2,3");
  // Mission i gets weapons i and i + 1 by default and allows i + 2, wrapping at n. With n = 4,
  // mission 3 has Weapon3 and Weapon0 and allows Weapon1. Below three records the allowed weapon
  // is also one of the defaults. The level paths end in a and b, as in L0a and L0b, and the set
  // holds no world files for them.
  for (int i = 0; i < n; ++i)
    b.Tag(N("Mission", i))
        .Num("NameId", 100 + i)
        .Str("ObjectiveIds", "1,2,3")
        .Str("DefaultWeapons", N("Weapon", i) + "," + N("Weapon", (i + 1) % n))
        .Str("AllowedWeapons", N("Weapon", (i + 2) % n))
        .Str("AllowedAmmo", N("Ammo", i))
        .Str("DefaultMods", N("Mod", i))
        .Str("RequiredGear", N("Gear", i))
        .Numbered("Level", {N("Worlds\\L", i) + "a", N("Worlds\\L", i) + "b"})
        .Str("Rank0", "R2, H10, AR5, AM1, S3");
}

}  // namespace

// All files are built with the same record count, which is what keeps the references between them
// valid: every name used ends in a number from 0 to n - 1.
GameDataFiles ScaledGameData(int records) {
  // Zero and negative counts become 1. The helpers compute remainders with n, so a count of zero
  // would divide by zero as soon as a record were written, and the weapon order would end at -1.
  const int n = records < 1 ? 1 : records;
  // One builder per file, so the calls below may run in any order; only the order inside each
  // builder shapes the text.
  ButeBuilder debris, fx, filters, weapons, models, surfaces, missions;
  for (int i = 0; i < n; ++i) ScaledDebris(debris, i);
  ScaledFx(fx, n);
  for (int i = 0; i < n; ++i)
    filters.Tag(N("SoundFilter", i))
        .Str("Name", N("Filter", i))
        .Str("FilterName", "Reverb")
        .Str("Var0", "Decay")
        .Num("Value0", 2)
        .Str("Var1", "Mix")
        .Num("Value1", 0.5);
  ScaledWeapons(weapons, n);
  ScaledModels(models, n);
  ScaledSurfaces(surfaces, n);
  ScaledMissions(missions, n);
  // Holds seven attribute files. Attachments, server options, server sounds and worlds are not
  // part of it, so a test that needs those has to add them, for instance from MinimalGameData.
  return {
      {"Attributes\\Debris.txt", debris.Text()},        {"Attributes\\Fx.txt", fx.Text()},
      {"Attributes\\SoundFilters.txt", filters.Text()}, {"Attributes\\Weapons.txt", weapons.Text()},
      {"Attributes\\ModelButes.txt", models.Text()},    {"Attributes\\Surface.txt", surfaces.Text()},
      {"Attributes\\Missions.txt", missions.Text()},
  };
}

}  // namespace drev::test
