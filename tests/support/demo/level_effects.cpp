// The effects hall: the pulsing lights of every waveform, a rippling pool surface, pickups that
// spin and bounce and a fire, all in view of the start, and a far wall to shoot at.
#include "support/demo/demo_levels.h"

#include <array>
#include <iterator>

#include "support/assets/dtx_writer.h"
#include "support/assets/world_writer.h"
#include "support/audio/music_level_fixture.h"

namespace drev::test {
namespace {

// The light kinds, each with the waveform its class gives it (the class names them).
struct WaveLight {
  const char* class_name;
  int waveform;
};
constexpr WaveLight kWaveLights[] = {
    {"SquareWaveLightFX", 1},   {"SawWaveLightFX", 2},      {"RampUpWaveLightFX", 3},  {"RampDownWaveLightFX", 4},
    {"SineWaveLightFX", 5},     {"Flicker1WaveLightFX", 6}, {"Flicker2WaveLightFX", 7}, {"Flicker3WaveLightFX", 8},
    {"Flicker4WaveLightFX", 9}, {"StrobeWaveLightFX", 10},  {"SearchWaveLightFX", 11}, {"FlickerLight", 7},
    {"GlowingLight", 5},
};

std::string EffectsWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    // The level's environment map (chrome and glass reflect it), a file of the archive, and its score.
    DemoHall hall = DemoHallStart(
        w, l, {0, 0, 0}, {768, 256, 768}, {384, 80, 96}, 0,
        {PropString("EnvironmentMap", kDemoEffectsSheenFile),
         PropString("MusicControlFile",
                    std::string(kDemoEffectsMusicDirectory) + "\\" + kDemoEffectsMusicControlFile)});
    // The pistol with three rounds and the grenade with one at the start's feet: the touch gives
    // them to the player at once. The pistol is empty by the throw, so nothing comes up after it
    // that would shoot the grenade in flight (a projectile goes off when hit).
    const KRVector atFeet{384, 40, 96};
    w.AddObject(DemoObject("WeaponItem", "FxPistol", atFeet,
                           {PropString("WeaponType", "DemoPistol"), PropFloat("AmmoAmount", 3, 6),
                            PropBool("MoveToFloor", false)}));
    w.AddObject(DemoObject("WeaponItem", "FxGrenade", atFeet,
                           {PropString("WeaponType", "DemoGrenade"), PropFloat("AmmoAmount", 0, 6),
                            PropBool("MoveToFloor", false)}));
    w.AddObject(DemoObject("AmmoBox", "FxFrags", atFeet,
                           {PropString("AmmoType1", "DemoFrag"), PropFloat("AmmoCount1", 1, 6),
                            PropBool("MoveToFloor", false), PropString("Filename", ""), PropString("Skin", "")}));
    // The lights stand in a row along the far wall, coloured apart so the dumps tell them apart;
    // their waveform is the class's own (not written here).
    int i = 0;
    for (const WaveLight& k : kWaveLights) {
      const float x = 40 + i * 56.0f;
      const Rgb c{static_cast<uint8_t>(80 + (i * 53) % 176), static_cast<uint8_t>(80 + (i * 97) % 176),
                  static_cast<uint8_t>(80 + (i * 31) % 176)};
      w.AddObject(DemoObject(k.class_name, std::string(kDemoEffectsLightPrefix) + std::to_string(i),
                             {x, 60, 700},
                             {PropVector("Color", c.r, c.g, c.b, 2), PropFloat("IntensityMin", 0.2f, 3),
                              PropFloat("IntensityMax", 1, 3), PropFloat("IntensityFreq", 3, 3),
                              PropFloat("RadiusMin", 60, 3), PropFloat("RadiusMax", 140, 3),
                              PropFloat("RadiusFreq", 2, 3), PropBool("UseLightAnims", false)}));
      ++i;
    }
    // A rippling surface on the floor in the middle of the hall.
    w.AddObject(DemoObject("PolyGrid", kDemoEffectsPoolName, {384, 4, 420},
                           {PropVector("Dims", 120, 0, 120), PropVector("Color1", 40, 110, 170, 2),
                            PropVector("Color2", 150, 210, 240, 2),
                            PropString("SpriteSurfaceName", "Tex\\DemoRipple.dtx"), PropFloat("Alpha", 0.8f, 3),
                            PropFloat("NumPolies", 64, 6), PropFloat("PlasmaType", 1, 6)}));
    // Two boxes of rounds out of reach of the start: one spins, one bobs.
    w.AddObject(DemoObject("AmmoBox", kDemoEffectsSpinnerName, {300, 40, 300},
                           {PropString("AmmoType1", "DemoRounds"), PropFloat("AmmoCount1", 24, 6),
                            PropString("Filename", kDemoAmmoBoxFile), PropString("Skin", "Powerups/Skins/DemoAmmoBox.dtx"),
                            PropBool("Rotate", true), PropBool("Bounce", false), PropBool("MoveToFloor", false)}));
    w.AddObject(DemoObject("AmmoBox", kDemoEffectsBouncerName, {468, 40, 300},
                           {PropString("AmmoType1", "DemoRounds"), PropFloat("AmmoCount1", 24, 6),
                            PropString("Filename", kDemoAmmoBoxFile), PropString("Skin", "Powerups/Skins/DemoAmmoBox.dtx"),
                            PropBool("Rotate", false), PropBool("Bounce", true), PropBool("MoveToFloor", false)}));
    // A fire with its smoke, flames and light in the near left corner (no sound of its own).
    w.AddObject(DemoObject("Fire", kDemoEffectsFireName, {150, 8, 360},
                           {PropFloat("Radius", 60, 3), PropBool("CreateSound", false)}));
    // Snow falling in the far right corner (the volume's brush is not drawn).
    w.AddObject(DemoObject("Weather", kDemoEffectsSnowName, {670, 128, 520},
                           {PropBool("NormalRain", false), PropBool("LightRain", false), PropBool("HeavyRain", false),
                            PropBool("LightSnow", false), PropBool("NormalSnow", true), PropBool("HeavySnow", false),
                            PropFloat("MaxViewDistance", 3000, 3)}));
    // A blast over the pool, set off by the player standing at the start: its sound, flash,
    // blast light and shards (no damage).
    w.AddObject(DemoObject("Explosion", kDemoEffectsBlastName, {384, 70, 520},
                           {PropString("ImpactFXName", kDemoEffectsBlastFX), PropFloat("DamageRadius", 160, 3),
                            PropFloat("MaxDamage", 0, 3), PropString("DamageType", "EXPLODE")}));
    // The trigger reaches no further ahead than the player's own box: a thrown grenade going
    // through it would go off at the player's feet.
    w.AddObject(DemoObject("Trigger", "FxBlastTrigger", {384, 40, 72},
                           {PropVector("Dims", 48, 40, 24), PropString("TargetName1", kDemoEffectsBlastName),
                            PropString("MessageName1", "START")}));
    DemoHallFinish(w, hall);
    // The snow's volume, a world model after the hall's own.
    RenderModelSpec snow;
    snow.name = kDemoEffectsSnowName;
    snow.brushes.AddBrush(LookedBox({600, 0, 440}, {740, 256, 600}, l.water));
    w.AddModel(std::move(snow));
    return w.WorldBytes();
  }();
  return bytes;
}

// A 16 x 16 texture of two colours in bands (a ripple, a sheen).
std::string BandedDtx(std::array<uint8_t, 3> a, std::array<uint8_t, 3> b) {
  DtxSpec spec;
  spec.width = spec.height = 16;
  spec.mips = 1;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const auto& c = ((x + y) / 4) % 2 ? a : b;
      spec.rgba.insert(spec.rgba.end(), {c[0], c[1], c[2], 255});
    }
  return WriteDtx(spec);
}

std::vector<std::pair<std::string, std::string>> EffectsFiles() {
  std::vector<std::pair<std::string, std::string>> files = {
      {"Tex/DemoRipple.dtx", BandedDtx({40, 110, 170}, {120, 190, 230})},
      {kDemoEffectsSheenFile, BandedDtx({200, 205, 215}, {90, 95, 110})}};
  // The hall's score: three intensities (a transition segment into each from the one below).
  MemoryMusicFiles music;
  LevelFixtureSize size;
  size.samplesPerWave = 2205;
  size.intensities = 3;
  size.segmentsPerIntensity = 1;
  WriteLevelFixture(music, "Music/DemoFxScore", size, kDemoEffectsMusicControlFile);
  for (const auto& [path, bytes] : music.Files()) files.push_back({path, std::string(bytes.begin(), bytes.end())});
  return files;
}

void EffectsButes(DemoButes& b) {
  // The calm mood (no one about) picks either intensity on entry; the tag is the control
  // file's name without its extension.
  b.music.Tag("demoeffects").Num("None0", 2).Num("None1", 3);
  // The blast's look: a real sound (not the surface's), a screen flash, a blast light and
  // polygon shards besides the demo's spark and light.
  b.fx.Tag("PolyDebrisFX" + std::to_string(NextRecordNumber(b.fx, "PolyDebrisFX")))
      .Str("Name", "FxShards")
      .Str("Texture", "SFX\\Particle\\particle.dtx")
      .Num("Additive", 1)
      .Num("MinDebris", 6)
      .Num("MaxDebris", 10)
      .Num("MinBounce", 1)
      .Num("MaxBounce", 2)
      .Vec("MinVel", -120, 60, -120)
      .Vec("MaxVel", 120, 200, 120)
      .Num("MinDuration", 0.8)
      .Num("MaxDuration", 1.5)
      .Num("MinWidth", 1)
      .Num("MaxWidth", 2)
      .Num("MinLength", 4)
      .Num("MaxLength", 8)
      .Num("InitialAlpha", 1)
      .Num("FinalAlpha", 0)
      .Num("GravityScale", 1);
  b.fx.Tag("ImpactFX" + std::to_string(NextRecordNumber(b.fx, "ImpactFX")))
      .Str("Name", kDemoEffectsBlastFX)
      .Str("Sound", "Snd\\DemoBlast.wav")
      .Num("SoundRadius", 1200)
      .Num("ScreenTint", 1)
      .Num("BlastMark", 1)
      .Vec("TintColor", 255, 200, 120)
      .Num("TintRampUp", 0.1)
      .Num("TintRampDown", 0.4)
      .Num("TintMaxTime", 0.1)
      .Vec("BlastColor", 255, 170, 80)
      .Num("BlastTimeMin", 0.2)
      .Num("BlastTimeMax", 0.3)
      .Num("BlastFadeMin", 0.3)
      .Num("BlastFadeMax", 0.5)
      .Numbered("ScaleName", {"DemoSpark"})
      .Numbered("DLightName", {"DemoImpactLight"})
      .Numbered("PolyDebrisName", {"FxShards"});
}

}  // namespace

static_assert(std::size(kWaveLights) == kDemoEffectsLightCount);

DemoLevel DemoEffectsLevel() {
  return {kDemoEffectsWorldName, "effects", 5600, &EffectsWorldBytes, &EffectsFiles, &EffectsButes, nullptr};
}

}  // namespace drev::test
