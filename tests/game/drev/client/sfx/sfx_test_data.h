/*
 * Builds, in memory, attribute file text that lets a weapon's shot be followed through all its
 * effects. Records point to one another by name across files: a weapon names its ammo, the ammo
 * names its impact, fire and tracer records, and those name sprites, showers, lights and debris,
 * so a record renamed in one function must be renamed wherever it is used. EffectGameData lays
 * four of these texts over the minimal game data, and EffectData loads the result through its own
 * engine on construction, keeping the outcome and the reported manager names for the test to
 * check.
 */
#pragma once
// The attribute files the effect tests load: the minimal game data with effect, weapon,
// surface and debris records made for these tests (a rifle whose shots eject shells, flash,
// draw tracers and hit with a full impact; a wall surface that shows marks and clinks).
#include <string>

#include "drev/shared/global_mgr.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/game_data_engine.h"
#include "support/game_shared/game_data_writer.h"

namespace drev::test {

// Surface ids of the fixture: 5 a wall that shows marks, 2 flesh, 201 liquid, 110 sky.
constexpr int kWallSurface = 5;

inline std::string EffectFxText() {
  ButeBuilder b;
  // The sprite sits DirOffset units along the shot past the hit: with 2, a hit at x = 400 puts it
  // at 402. Hit and GunMuzzle both use Flare, so a change here alters the impact and the muzzle
  // flash alike.
  b.Tag("ScaleFX0").Num("Type", 1).Str("Name", "Flare").Str("File", "Fx\\Flare.spr").Vec("InitialScale", 1, 1, 1)
      .Vec("FinalScale", 2, 2, 2).Vec("InitialColor", 255, 255, 255).Vec("FinalColor", 255, 0, 0)
      .Num("InitialAlpha", 1).Num("FinalAlpha", 0).Num("LifeTime", 0.5).Num("DirOffset", 2);
  b.Tag("ScaleFX1").Num("Type", 1).Str("Name", "Glint").Str("File", "Fx\\Glint.spr").Num("AlignToSurface", 1)
      .Num("LifeTime", 0.25);
  // Count, speed and duration are real ranges here, so a test can only hold Grit to bounds such as
  // 4 to 8 particles. Liquid and Bubbles below have equal ends, which makes their counts exactly 3
  // and 2.
  b.Tag("PShowerFX0").Str("Name", "Grit").Num("MinParticles", 4).Num("MaxParticles", 8).Num("MinVel", 100)
      .Num("MaxVel", 200).Num("MinDuration", 0.5).Num("MaxDuration", 1).Str("Texture", "Fx\\Grit.dtx");
  b.Tag("PShowerFX1").Str("Name", "Liquid").Num("MinParticles", 3).Num("MaxParticles", 3).Num("MinDuration", 1)
      .Num("MaxDuration", 1).Str("Texture", "Fx\\Drop.dtx");
  b.Tag("PShowerFX2").Str("Name", "Bubbles").Num("MinParticles", 2).Num("MaxParticles", 2).Num("MinDuration", 1)
      .Num("MaxDuration", 1).Str("Texture", "Fx\\Bubble.dtx");
  // Number, size and duration are fixed and only the velocity varies: sideways to either side of
  // zero, upwards between 100 and 200.
  b.Tag("PolyDebrisFX0").Str("Name", "Shards").Str("Texture", "Fx\\Shard.dtx").Num("MinDebris", 3)
      .Num("MaxDebris", 3).Vec("MinVel", -50, 100, -50).Vec("MaxVel", 50, 200, 50).Num("MinDuration", 1)
      .Num("MaxDuration", 1).Num("MinLength", 4).Num("MaxLength", 4).Num("MinWidth", 1).Num("MaxWidth", 1)
      .Num("InitialAlpha", 1).Num("GravityScale", 1);
  b.Tag("BeamFX0").Str("Name", "Ray").Str("Texture", "Fx\\Ray.dtx").Num("Duration", 0.3).Num("Width", 3)
      .Num("InitialAlpha", 1).Vec("Color", 255, 0, 0);
  b.Tag("DLightFX0").Str("Name", "Pop").Vec("Color", 255, 200, 100).Num("MinRadius", 50).Num("MaxRadius", 150)
      .Num("MinTime", 0).Num("MaxTime", 0.1).Num("RampUpTime", 0.05).Num("RampDownTime", 0.1);
  b.Tag("FireFX0").Str("Name", "GunFire").Str("ShellModel", "Fx\\Shell.abc").Str("ShellSkin", "Fx\\Shell.dtx")
      .Num("EjectShells", 1).Num("MuzzleLight", 1).Num("FireSound", 1).Vec("ShellScale", 2, 2, 2)
      .Numbered("BeamName", {"Ray"});
  // With nothing but a name, this is the counterpart of GunFire: no shell, muzzle light or fire
  // sound is asked for.
  b.Tag("FireFX1").Str("Name", "QuietFire");
  // SURFACE takes the sound and the mark from the surface that was hit. The mark's scale is
  // MarkScale times the surface's bullet hole scale, so on Brick it is 0.5 * 1 = 0.5.
  b.Tag("ImpactFX0").Str("Name", "Hit").Str("Sound", "SURFACE").Str("Mark", "SURFACE").Num("SoundRadius", 800)
      .Num("CreateMark", 1).Num("ScreenTint", 1).Vec("TintColor", 255, 128, 0).Num("TintRampUp", 0.1)
      .Num("TintMaxTime", 0.3).Num("TintRampDown", 0.5).Num("MarkScale", 0.5).Num("DoSurfaceFX", 1)
      .Numbered("DebrisName", {"Chips"}).Numbered("ScaleName", {"Flare"}).Numbered("PShowerName", {"Grit"})
      .Numbered("DLightName", {"Pop"}).Numbered("PolyDebrisName", {"Shards"});
  b.Tag("ImpactFX1").Str("Name", "SoftHit").Num("IgnoreFlesh", 1).Str("Sound", "Snd\\Soft.wav");
  // Length 8 shared by four particles places them at 0, 2, 4 and 6 along the muzzle. Radius is
  // taken over the screen width, so 640 gives 1 on a screen 640 wide.
  b.Tag("ParticleMuzzleFX0").Str("Name", "GunSparks").Num("Length", 8).Num("NumParticles", 4).Num("Duration", 0.1)
      .Num("Radius", 640).Num("MaxScale", 2).Str("File", "Fx\\Spark.dtx");
  b.Tag("MuzzleFX0").Str("Name", "GunMuzzle").Str("PMuzzleFXName", "GunSparks").Str("ScaleFXName", "Flare")
      .Str("DLightFXName", "Pop");
  // At 5000 units a second the tracer covers a shot of 400 units in 0.08 seconds.
  b.Tag("TracerFX0").Str("Name", "Streak").Str("Texture", "Fx\\Streak.dtx").Num("Velocity", 5000).Num("Width", 2)
      .Num("InitialAlpha", 1).Num("FinalAlpha", 0.5).Vec("Color", 255, 255, 200);
  b.Tag("ProjectileFX0").Str("Name", "Rocket").Num("SmokeTrail", 1).Num("Flare", 1).Num("Light", 1)
      .Num("FlySound", 1).Str("FlareSprite", "Fx\\Glow.spr").Str("Sound", "Snd\\Whoosh.wav")
      .Vec("LightColor", 255, 128, 0).Num("LightRadius", 150).Num("SoundRadius", 600).Num("FlareScale", 0.5)
      .Num("SmokeTrailType", 2);
  // A flying sound is asked for with a radius of 0, the edge case beside Rocket's 600; smoke,
  // flare and light are left out.
  b.Tag("ProjectileFX1").Str("Name", "Dart").Num("FlySound", 1).Str("Sound", "Snd\\Whoosh.wav")
      .Num("SoundRadius", 0);
  return b.Text();
}

inline std::string EffectWeaponsText() {
  ButeBuilder b;
  b.Tag("Ammo0").Str("Name", "Slugs").Num("Type", 0).Num("InstDamageType", 2).Str("ImpactFXName", "Hit")
      .Str("FireFXName", "GunFire").Str("TracerFXName", "Streak");
  b.Tag("Ammo1").Str("Name", "Pads").Num("Type", 0).Num("InstDamageType", 2).Str("ImpactFXName", "SoftHit")
      .Str("FireFXName", "QuietFire");
  // Blanks names no impact, fire or tracer record, which gives the case of a shot without any
  // effect records.
  b.Tag("Ammo2").Str("Name", "Blanks").Num("Type", 0);
  // Shares Hit with Slugs but adds an area damage radius and leaves out the fire and tracer
  // records, so a difference between the two comes from those keys.
  b.Tag("Ammo3").Str("Name", "Bolts").Num("Type", 0).Num("InstDamageType", 2).Str("ImpactFXName", "Hit")
      .Num("AreaDamageRadius", 120);
  b.Tag("Ammo4").Str("Name", "Rockets").Num("Type", 1).Str("ProjectileFXName", "Rocket");
  b.Tag("Ammo5").Str("Name", "Darts").Num("Type", 1).Str("ProjectileFXName", "Dart");
  // The ammo names are listed in the order of their records, so a position in this list equals the
  // ammo's record number: Pads is 1 in both.
  b.Tag("Weapon0").Str("Name", "Rivet").Numbered("AmmoName", {"Slugs", "Pads", "Blanks", "Bolts"})
      .Num("HHBreachOffset", 10).Vec("MuzzlePos", 0, 0, 20).Str("HHMuzzleFXName", "GunMuzzle")
      .Str("PVMuzzleFXName", "GunMuzzle");
  b.Tag("Weapon1").Str("Name", "Plain").Numbered("AmmoName", {"Slugs"});
  b.Tag("WeaponOrder").Numbered("Weapon", {"Rivet", "Plain"}).Num("FirstPlayerWeapon", 0).Num("LastPlayerWeapon", 1);
  return b.Text();
}

inline std::string EffectSurfaceText() {
  ButeBuilder b;
  // Both bullet sounds are the same file, so whichever is picked the expected name is Brick1.wav.
  // The final 1 makes the numbering start at BulletImpactSnd1, while lists such as ImpactScaleName
  // start at 0.
  b.Tag("Surface0").Str("Name", "Brick").Num("Id", kWallSurface).Num("ShowsMark", 1)
      .Str("BulletHoleSpr", "Fx\\Hole.spr").Num("BulletHoleMinScale", 1).Num("BulletHoleMaxScale", 1)
      .Numbered("BulletImpactSnd", {"Snd\\Brick1.wav", "Snd\\Brick1.wav"}, 1).Str("ShellImpactSnd1", "Snd\\Clink.wav")
      .Num("ShellSndRadius", 300).Numbered("ImpactScaleName", {"Glint"}).Numbered("ImpactPShowerName", {"Grit"})
      .Numbered("UWImpactPShowerName", {"Bubbles"}).Str("BodyFallSnd", "Snd\\Thud.wav")
      .Num("BodyFallSndRadius", 500).Str("BodyLedgeFallSnd", "Snd\\Slam.wav").Num("BodyLedgeFallSndRadius", 900);
  b.Tag("Surface1").Str("Name", "Skin").Num("Id", 2).Num("ShowsMark", 0);
  b.Tag("Surface2").Str("Name", "Pond").Num("Id", 201).Num("ShowsMark", 0);
  return b.Text();
}

inline std::string EffectDebrisText() {
  ButeBuilder b;
  // The number, lifetime, scale and bounce count have no spread, so only the starting velocity
  // differs between the six pieces.
  b.Tag("Debris0").Str("Name", "Chips").Str("Model1", "Fx\\Chip.abc").Str("Skin", "Fx\\Chip.dtx")
      .Str("BounceSnd1", "Snd\\Tick.wav").Str("ExplodeSnd1", "Snd\\Crack.wav").Vec("MinVel", -20, 100, -20)
      .Vec("MaxVel", 20, 200, 20).Num("MinScale", 1).Num("MaxScale", 1).Num("MinLifetime", 2).Num("MaxLifetime", 2)
      .Num("Fadetime", 1).Num("GravityScale", 1).Num("Alpha", 1).Num("Number", 6).Num("MinBounce", 2)
      .Num("MaxBounce", 2);
  // Thirty pieces against Pair's two gives a large and a small burst that are otherwise alike,
  // neither with sounds.
  b.Tag("Debris1").Str("Name", "Crowd").Str("Model1", "Fx\\Chip.abc").Str("Skin", "Fx\\Chip.dtx").Num("Number", 30)
      .Num("MinLifetime", 3).Num("MaxLifetime", 3).Num("GravityScale", 1).Num("Alpha", 1);
  b.Tag("Debris2").Str("Name", "Pair").Str("Model1", "Fx\\Chip.abc").Str("Skin", "Fx\\Chip.dtx").Num("Number", 2)
      .Num("MinLifetime", 3).Num("MaxLifetime", 3).Num("GravityScale", 1).Num("Alpha", 1);
  return b.Text();
}

inline GameDataFiles EffectGameData() {
  // Assigning to a key replaces that file whole: no record of the minimal data's own version of
  // these four survives, while its other files stay as they are.
  GameDataFiles files = MinimalGameData();
  files["Attributes\\Fx.txt"] = EffectFxText();
  files["Attributes\\Weapons.txt"] = EffectWeaponsText();
  files["Attributes\\Surface.txt"] = EffectSurfaceText();
  files["Attributes\\Debris.txt"] = EffectDebrisText();
  return files;
}

// The shared managers loaded from those files for an object's lifetime.
class EffectData : public CGlobalMgr {
 public:
  // Init runs in this constructor's body, when engine_ and errors are already built and a virtual
  // call reaches the override below; from a base constructor it would not.
  EffectData() : engine_(EffectGameData()) { loaded = Init(&engine_); }
  void ReportInitError(const char* manager, const char* file) override { errors += std::string(manager) + " "; }
  // Init's result; 1 means that everything loaded.
  int loaded = 0;
  std::string errors;

 private:
  // Init is given this engine's address, so the engine is a member and lives as long as the loaded
  // managers' owner.
  GameDataEngine engine_;
};

}  // namespace drev::test
