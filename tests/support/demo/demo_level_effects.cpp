#include <array>
#include <cmath>
#include <string>

#include "support/assets/dtx_writer.h"
#include "support/assets/world_writer.h"
#include "support/audio/wav_writer.h"
#include "support/demo/demo_data.h"
#include "support/render_core/sprite_writer.h"

namespace drev::test {

namespace {

// A disc of the colour on a clear ground: soft (alpha and colour falling from the middle out, a
// puff or a glint) or with a narrow soft rim (a hole).
TextureSpec RoundTexture(const std::string& name, Rgb colour, uint16_t size, bool soft) {
  TextureSpec t;
  t.name = name;
  t.size = size;
  t.texel = [colour, size, soft](int x, int y) {
    const float half = size / 2.0f;
    const float d = std::hypot(x + 0.5f - half, y + 0.5f - half) / half;
    float a = soft ? 1.0f - d : (d < 0.8f ? 1.0f : (1.0f - d) / 0.2f);
    a = a < 0 ? 0 : (a > 1 ? 1 : a);
    // A soft one fades in its colour too, for the effects drawn additively (alpha unused).
    const float c = soft ? a : 1.0f;
    const auto scaled = [c](uint8_t v) { return static_cast<uint8_t>(v * c); };
    return std::array<uint8_t, 4>{scaled(colour.r), scaled(colour.g), scaled(colour.b),
                                  static_cast<uint8_t>(255.0f * a)};
  };
  return t;
}

}  // namespace

void AddDemoEffectObjects(RenderWorldBuilder& w) {
  // The marker's sprites: objective 1 and the completed mark.
  w.AddTexture(SolidTexture("spr/DemoObjective1", {250, 200, 40}));
  w.AddTexture(SolidTexture("spr/DemoObjectiveDone", {60, 200, 90}));
  // The shots' looks: the particle texture, the spark and muzzle sprite, the bullet hole.
  // Round, so that smoke, dust, flames, sparks and holes do not show as squares.
  w.AddTexture(RoundTexture("SFX/Particle/particle", {255, 250, 235}, 16, true));
  w.AddTexture(RoundTexture("Sprites/SparkTex", {255, 220, 120}, 16, true));
  w.AddTexture(RoundTexture("Marks/HoleTex", {24, 22, 20}, 32, false));  // marks 4.8 units across
  // The splats a hit on a character leaves on the walls behind it (the game names four).
  w.AddTexture(SolidTexture("Sfx/Test/Spr/DemoBloodTex", {110, 12, 10}, 255, 32));
  // The lamp's glow and its flare (a pink nothing else in the room has), for the effect pieces.
  w.AddTexture(SolidTexture("Sprites/LampGlowTex", {255, 244, 214}, 255, 16));
  w.AddTexture(SolidTexture("SFX/Flares/DemoFlareTex", {255, 60, 160}, 255, 64));

  // Dust drifting over the basin, and a steam vent by the door blowing into the room.
  ObjectSpec dust;
  dust.class_name = "ParticleSystem";
  dust.props = {PropString("Name", kDemoDustName),
                PropVector("Pos", kDemoDust.x, kDemoDust.y, kDemoDust.z),
                PropBool("StartOn", true),
                PropVector("Dims", 80, 20, 80),
                PropVector("MinVelocity", -6, 2, -6),
                PropVector("MaxVelocity", 6, 10, 6),
                PropFloat("BurstWait", 0, 3),
                PropFloat("ParticlesPerSecond", 24, 3),
                PropFloat("ParticleLifetime", 3, 3),
                PropFloat("ParticleRadius", 1200, 3),
                PropFloat("ParticleGravity", 0, 3),
                PropVector("Color1", 190, 180, 150, 2),
                PropVector("Color2", 235, 225, 195, 2),
                PropString("TextureName", "SFX\\Particle\\particle.dtx")};
  w.AddObject(dust);
  ObjectSpec vent;
  vent.class_name = "Steam";
  vent.props = {PropString("Name", kDemoVentName),
                PropVector("Pos", kDemoVent.x, kDemoVent.y, kDemoVent.z),
                PropBool("StartActive", true),
                PropFloat("Range", 160, 3),
                PropFloat("VolumeRadius", 6, 3),
                PropFloat("ParticleVelocity", 70, 3),
                PropFloat("ParticleRadius", 3000, 3),
                PropString("Particle", "SFX\\Particle\\particle.dtx"),
                PropFloat("CreateDelta", 0.08f, 3),
                PropFloat("NumParticles", 3, 6),
                PropFloat("StartAlpha", 0.6f, 3),
                PropFloat("EndAlpha", 0, 3),
                PropFloat("StartScale", 1, 3),
                PropFloat("EndScale", 3, 3),
                PropVector("MinDriftVel", -4, 10, -4),
                PropVector("MaxDriftVel", 4, 20, 4),
                PropVector("Color1", 220, 220, 225, 2),
                PropVector("Color2", 245, 245, 250, 2),
                PropString("SoundName", "")};
  w.AddObject(vent);

  ObjectSpec glow;
  glow.class_name = "ClientLightFX";
  glow.props = {PropString("Name", kDemoGlowName),
                PropVector("Pos", kDemoGlow.x, kDemoGlow.y, kDemoGlow.z),
                PropVector("Color", 255, 170, 90, 2),
                PropFloat("RadiusMin", 150, 3),
                PropFloat("RadiusMax", 260, 3),
                PropBool("UseLightAnims", false)};
  w.AddObject(glow);
  ObjectSpec fader;
  fader.class_name = "Controller";
  fader.props = {PropString("Name", kDemoFaderName), PropVector("Pos", kDemoGlow.x, kDemoGlow.y - 40, kDemoGlow.z),
                 PropString("Target0", kDemoGlowName)};
  w.AddObject(fader);
  ObjectSpec fire;
  fire.class_name = "Fire";
  fire.props = {PropString("Name", kDemoFireName), PropVector("Pos", kDemoFire.x, kDemoFire.y, kDemoFire.z),
                PropFloat("Radius", 40, 3), PropBool("CreateSound", false)};
  w.AddObject(fire);
  ObjectSpec objective;
  objective.class_name = "ObjectiveSprite";
  objective.props = {PropString("Name", kDemoObjectiveName),
                     PropVector("Pos", kDemoObjective.x, kDemoObjective.y, kDemoObjective.z),
                     PropFloat("ObjectiveNumber", 1, 6), PropBool("StartOn", true), PropFloat("ScaleX", 0.25f, 3),
                     PropFloat("ScaleY", 0.25f, 3)};
  w.AddObject(objective);
  ObjectSpec clock;
  clock.class_name = "DisplayTimer";
  clock.props = {PropString("Name", kDemoClockName), PropVector("Pos", kDemoStart.x, kDemoStart.y, kDemoStart.z),
                 PropBool("RemoveWhenDone", true)};
  w.AddObject(clock);
  ObjectSpec quake;
  quake.class_name = "ScreenShake";
  quake.props = {PropString("Name", kDemoQuakeName), PropVector("Pos", 384, 100, 384),
                 PropVector("Amount", 2, 2, 2), PropFloat("NumShakes", 3, 6), PropFloat("Frequency", 0.5f, 3),
                 PropFloat("AreaOfEffect", -1, 3)};
  w.AddObject(quake);
  ObjectSpec chime;
  chime.class_name = "SoundFX";
  chime.props = {PropString("Name", kDemoChimeName), PropVector("Pos", kDemoStart.x, kDemoStart.y, kDemoStart.z + 64),
                 PropString("Sound", kDemoChimeSound), PropBool("StartOn", false), PropBool("Loop", false),
                 PropBool("Ambient", false), PropFloat("OuterRadius", 900, 3), PropFloat("InnerRadius", 200, 3)};
  w.AddObject(chime);
}

std::vector<ObjectSpec> DemoEffectPieceObjects() {
  // The lamp's glow with a flare that shows, fully opaque, while the view looks within 60
  // degrees of it (the start's view does).
  ObjectSpec flare;
  flare.class_name = "ScaleSprite";
  flare.props = {PropString("Name", kDemoFlareName), PropVector("Pos", kDemoFlare.x, kDemoFlare.y, kDemoFlare.z),
                 PropString("Filename", "Sprites\\LampGlow.spr"), PropFloat("ScaleX", 0.5f, 3),
                 PropFloat("ScaleY", 0.5f, 3), PropBool("StartOn", true), PropBool("CreateSprite", true),
                 PropBool("SpriteOnly", true), PropFloat("MinAngle", 30, 3), PropFloat("MinSpriteAlpha", 1, 3),
                 PropFloat("MaxSpriteAlpha", 1, 3), PropFloat("MinSpriteScale", 1, 3),
                 PropFloat("MaxSpriteScale", 1, 3), PropString("SpriteFile", "SFX\\Flares\\DemoFlare.spr"),
                 PropBool("BlindingFlare", false), PropBool("SpriteAdditive", false)};
  ObjectSpec rain;
  rain.class_name = "Weather";
  rain.props = {PropString("Name", kDemoRainName), PropBool("NormalRain", true), PropBool("LightRain", false),
                PropBool("HeavyRain", false), PropBool("LightSnow", false), PropBool("NormalSnow", false),
                PropBool("HeavySnow", false), PropFloat("MaxViewDistance", 3000, 3)};
  // A tall narrow barrel in the crate's looks that one shot destroys; its death starts a small
  // blast that hurts nobody, with the blast's look and sound (an explosion plays its record's
  // sound as a file: the shots' record names "SURFACE", the surface's own sounds, instead).
  ObjectSpec barrel;
  barrel.class_name = "Prop";
  barrel.props = {PropString("Name", kDemoBarrelName), PropVector("Pos", kDemoBarrel.x, kDemoBarrel.y, kDemoBarrel.z),
                  PropString("Filename", kDemoCrateFile), PropString("Skin", kDemoCrateSkin),
                  PropVector("Scale", 0.4f, 2, 0.4f), PropBool("MoveToFloor", false), PropBool("Visible", true),
                  PropBool("Solid", true), PropBool("RayHit", true), PropFloat("HitPoints", 1, 3),
                  PropFloat("MaxHitPoints", 1, 3), PropFloat("Armor", 0, 3), PropFloat("MaxArmor", 0, 3),
                  PropString("DeathTriggerTarget", kDemoBarrelBlastName), PropString("DeathTriggerMessage", "START")};
  ObjectSpec blast;
  blast.class_name = "Explosion";
  blast.props = {PropString("Name", kDemoBarrelBlastName), PropVector("Pos", kDemoBarrel.x, 40, kDemoBarrel.z),
                 PropString("ImpactFXName", "DemoBlastFX"), PropFloat("DamageRadius", 40, 3),
                 PropFloat("MaxDamage", 0, 3), PropString("DamageType", "EXPLODE")};
  // A light over the door flickering in brightness and reach (the first flicker table, a turn
  // of it every 1.6 seconds).
  ObjectSpec flicker;
  flicker.class_name = "ClientLightFX";
  flicker.props = {PropString("Name", kDemoDoorLightName),
                   PropVector("Pos", kDemoDoorLight.x, kDemoDoorLight.y, kDemoDoorLight.z),
                   PropVector("Color", 255, 236, 200, 2),
                   PropFloat("IntensityMin", 0, 3),
                   PropFloat("IntensityMax", 1, 3),
                   PropFloat("IntensityWaveform", 6, 6),
                   PropFloat("IntensityFreq", 4, 3),
                   PropFloat("RadiusMin", 50, 3),
                   PropFloat("RadiusMax", 100, 3),
                   PropFloat("RadiusWaveform", 6, 6),
                   PropFloat("RadiusFreq", 4, 3),
                   PropBool("UseLightAnims", false)};
  return {flare, rain, barrel, blast, flicker};
}

std::string WithDemoBrazierButes(std::string clientButes) {
  const std::string tag = "[SpecialFX]\n";
  const size_t at = clientButes.find(tag);
  // The demo's own record may name them already: a key is written once.
  if (at == std::string::npos || clientButes.find("FireSmokeTex") != std::string::npos) return clientButes;
  clientButes.insert(at + tag.size(),
                     "FireSmokeTex = \"SFX\\Demo\\Smoke.dtx\"\nFireTex2 = \"SFX\\Demo\\Flame2.dtx\"\n");
  return clientButes;
}

std::vector<std::pair<std::string, std::string>> DemoBrazierFiles() {
  // Round soft particles: the colour everywhere, the alpha falling from the middle out.
  auto particle = [](uint8_t r, uint8_t g, uint8_t b) {
    DtxSpec spec;
    spec.width = spec.height = 16;
    spec.mips = 1;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const float d = std::hypot(x - 7.5f, y - 7.5f) / 8.0f;
        const auto a = static_cast<uint8_t>(d >= 1.0f ? 0 : 255.0f * (1.0f - d));
        spec.rgba.insert(spec.rgba.end(), {r, g, b, a});
      }
    return WriteDtx(spec);
  };
  return {{"SFX/Demo/Flame.dtx", particle(255, 150, 40)},
          {"SFX/Demo/Flame2.dtx", particle(255, 215, 110)},
          {"SFX/Demo/Smoke.dtx", particle(110, 110, 112)}};
}

std::vector<std::pair<std::string, std::string>> DemoEffectFiles() {
  SpriteSpec mark;
  mark.names = {"spr/DemoObjective1.dtx"};
  SpriteSpec done;
  done.names = {"spr/DemoObjectiveDone.dtx"};
  // A quarter second of a falling two-note chime, 16-bit mono.
  std::vector<uint8_t> samples;
  const int rate = 22050, count = rate / 4;
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double note = i < count / 2 ? 880.0 : 660.0;
    const double fade = 1.0 - static_cast<double>(i) / count;
    const auto v = static_cast<int16_t>(std::sin(2 * 3.14159265358979 * note * t) * 9000 * fade);
    samples.push_back(static_cast<uint8_t>(v & 0xFF));
    samples.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  const std::vector<uint8_t> wav = WavWriter().PcmFmt(1, rate, 16).Data(samples).Bytes();
  SpriteSpec spark;
  spark.names = {"Sprites/SparkTex.dtx"};
  SpriteSpec hole;
  hole.names = {"Marks/HoleTex.dtx"};
  SpriteSpec glow;
  glow.names = {"Sprites/LampGlowTex.dtx"};
  SpriteSpec flare;
  flare.names = {"SFX/Flares/DemoFlareTex.dtx"};
  SpriteSpec blood;
  blood.names = {"Sfx/Test/Spr/DemoBloodTex.dtx"};
  // The smoke a projectile trails (the fire's smoke texture, written with the fire's files).
  SpriteSpec smoke;
  smoke.names = {"SFX/Demo/Smoke.dtx"};
  return {{"Sprites/Spark.spr", WriteSprite(spark)},
          {"SFX/Smoke/Spr/WhiteTrailShort.spr", WriteSprite(smoke)},
          {"SFX/Smoke/Spr/WhiteTrailLong.spr", WriteSprite(smoke)},
          {"SFX/Smoke/Spr/BlackTrailShort.spr", WriteSprite(smoke)},
          {"SFX/Impact/Spr/RandomSpark.spr", WriteSprite(spark)},  // the sparks a fire and a hit throw
          {"Sfx/Test/Spr/BloodL1.spr", WriteSprite(blood)},
          {"Sfx/Test/Spr/BloodL2.spr", WriteSprite(blood)},
          {"Sfx/Test/Spr/BloodL3.spr", WriteSprite(blood)},
          {"Sfx/Test/Spr/BloodL4.spr", WriteSprite(blood)},
          {"Sprites/LampGlow.spr", WriteSprite(glow)},
          {"SFX/Flares/DemoFlare.spr", WriteSprite(flare)},
          {"Marks/Hole.spr", WriteSprite(hole)},
          {"spr/spr0040.spr", WriteSprite(mark)},
          {"spr/spr0039.spr", WriteSprite(done)},
          {"Snd/DemoChime.wav", std::string(wav.begin(), wav.end())}};
}

}  // namespace drev::test
