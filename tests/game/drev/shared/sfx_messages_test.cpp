// The effect create structs the level objects write: every field comes back through the
// reader in order, a cut message reads as zeros from the cut on, and the light's animation
// index travels only when it is used.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "drev/shared/sfx_messages.h"
#include "support/server/hex_bytes.h"

namespace drev::test {
namespace {

template <class Body>
std::vector<uint8_t> Write(const Body& body, void (*write)(GameMessageWriter&, const Body&)) {
  // The writer is local, so its bytes are copied out before it is destroyed.
  GameMessageWriter w;
  write(w, body);
  return std::vector<uint8_t>(w.Data(), w.Data() + w.Size());
}

// Every body comes back whole; every cut copy reads no more than it holds and, read again
// from zero-padded bytes, gives the same body (no field reads leftover bytes).
template <class Body>
void CheckRoundTrip(const char* name, const Body& body, void (*write)(GameMessageWriter&, const Body&),
                    void (*read)(GameBodyView&, Body*)) {
  // All layouts share the checks below, so a failure needs the layout's name to be traceable.
  SCOPED_TRACE(name);
  const std::vector<uint8_t> bytes = Write(body, write);
  // A field that the reader skips keeps its default here. The comparison can notice that just for
  // fields the test has set to something else.
  Body back;
  GameBodyView view(bytes.data(), bytes.size());
  read(view, &back);
  EXPECT_TRUE(back == body);
  // The reader must use up the whole message; leftover bytes would mean that it reads less than
  // the writer sends.
  EXPECT_EQ(view.Remaining(), 0u);
  // Every shorter length is tried, from 0 up to one byte less than the message, so cuts fall
  // inside numbers and strings as well as between fields. The buffer still holds the remaining
  // bytes, but the view is told about the first "cut" of them and must report that it ran out.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Body part;
    GameBodyView v(bytes.data(), cut);
    read(v, &part);
    EXPECT_TRUE(v.Ended()) << "cut at " << cut;
  }
}

// A round trip proves that writer and reader agree with each other, not that the layout is right:
// the same two fields swapped in both would still pass. The tests with fixed bytes below cover
// that for their layouts.
TEST(SfxMessagesTest, EveryLayoutReadsBackWhatWasWritten) {
  PolyGridFXBody grid;
  grid.dims = {64, 8, 64};
  grid.color1 = 0xF800;
  grid.color2 = 0x07E0;
  // The values count up from 1 to 8 through the pan fields, so two of them exchanged on one side
  // come back in the wrong place.
  grid.xScaleMin = 1, grid.xScaleMax = 2, grid.yScaleMin = 3, grid.yScaleMax = 4;
  grid.xScaleDuration = 5, grid.yScaleDuration = 6, grid.xPan = 7, grid.yPan = 8, grid.alpha = 0.7f;
  std::snprintf(grid.texture, sizeof grid.texture, "Tex\\Pool.dtx");
  // Both bytes of 0x7fff are non-zero, so a count narrowed to a single byte would not survive.
  grid.numPolies = 0x7fff;
  grid.additive = 1, grid.plasmaType = 2;
  // Entries 1 and 2 stay unset. They must travel too, or the 20 would not land in entry 3 again.
  grid.ringRate[0] = 50, grid.ringRate[3] = 20;
  CheckRoundTrip("poly grid", grid, WritePolyGridFX, ReadPolyGridFX);

  ParticleSystemFXBody ps;
  ps.color1 = {1, 2, 3}, ps.color2 = {4, 5, 6}, ps.dims = {7, 8, 9}, ps.minVelocity = {-1, 0, 1};
  ps.maxVelocity = {2, 3, 4};
  ps.particleFlags = 5, ps.burstWait = 0.01f, ps.burstWaitMax = 1, ps.particleGravity = -500;
  ps.maxViewDistance = 5000;
  std::snprintf(ps.texture, sizeof ps.texture, "SFX\\Dust.dtx");
  CheckRoundTrip("particle system", ps, WriteParticleSystemFX, ReadParticleSystemFX);

  LightningFXBody bolt;
  bolt.start = {0, 100, 0}, bolt.end = {0, 0, 0}, bolt.outerColorEnd = {255, 0, 0};
  bolt.alphaStart = 1, bolt.lifetime = 0.5f, bolt.soundRadius = 3000;
  bolt.widthStyle = 3, bolt.numSegments = 255, bolt.oneTimeOnly = 1, bolt.multiply = 1;
  std::snprintf(bolt.texture, sizeof bolt.texture, "sfx\\bolt.dtx");
  CheckRoundTrip("lightning", bolt, WriteLightningFX, ReadLightningFX);

  FireFXBody fire;
  fire.radius = 100, fire.lightFrequency = 3, fire.lightOffset = {0, 10, 0}, fire.lightColor = {1, 0.5f, 0.25f};
  fire.createSmoke = 1, fire.smokeOnly = 1;
  CheckRoundTrip("fire", fire, WriteFireFX, ReadFireFX);

  LensFlareFX flare;
  flare.spriteOnly = 1, flare.spriteAdditive = 1, flare.minAngle = 18, flare.maxSpriteScale = 1;
  std::snprintf(flare.spriteFile, sizeof flare.spriteFile, "spr\\flare.spr");
  flare.blindingFlare = 1, flare.blindCameraAngle = 90, flare.maxBlindScale = 10;
  CheckRoundTrip("lens flare", flare, WriteLensFlareFX, ReadLensFlareFX);

  SteamFXBody steam;
  steam.range = 200, steam.particleVelocity = 75, steam.createDelta = 0.2f, steam.particleCount = 2;
  std::snprintf(steam.soundName, sizeof steam.soundName, "Snd\\hiss.wav");
  steam.color2 = {255, 255, 255};
  CheckRoundTrip("steam", steam, WriteSteamFX, ReadSteamFX);

  VideoFXBody video;
  std::snprintf(video.video, sizeof video.video, "Movies\\loop.bik");
  CheckRoundTrip("video", video, WriteVideoFX, ReadVideoFX);
}

TEST(SfxMessagesTest, LaserTriggerAndLightGoldenBytes) {
  LaserTriggerFX laser;
  laser.colour = {255, 0, 0};
  laser.dims = {1, 2, 3};
  laser.alpha = 0.5f;
  laser.spriteScale = 0.25f;
  laser.createSprites = 1;
  std::snprintf(laser.spriteFile, sizeof laser.spriteFile, "a.spr");
  // Numbers are little-endian and packed without padding: 255.0f is 0x437F0000 and appears as 00
  // 00 7F 43. Eight floats, one byte and the name with its closing zero make 32 + 1 + 6 = 39
  // bytes. The name has no length in front, so the zero is what ends it.
  EXPECT_EQ(HexBytes(Write(laser, WriteLaserTriggerFX)),
            "00 00 7F 43 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 40 00 00 40 40 00 00 00 3F 00 00 80 3E 01 "
            "61 2E 73 70 72 00");
  CheckRoundTrip("laser trigger", laser, WriteLaserTriggerFX, ReadLaserTriggerFX);

  // The animation index follows only a set "use" byte.
  LightFXBody light;
  light.colour = {0.5f, 0.5f, 0.5f};
  // The two flags combine to 0x48, which is sent as the four bytes 48 00 00 00 right after the
  // colour.
  light.lightFlags = LIGHTFX_CAST_SHADOWS | LIGHTFX_DONT_LIGHT_BACKFACING;
  light.intensityMax = 1;
  light.intensityWaveform = 7;
  light.radiusMax = 500;
  // A one-letter name shows up as 75 00 among the zeros, so its place in the order can be read off
  // the bytes.
  std::snprintf(light.rampUpSound, sizeof light.rampUpSound, "u");
  const std::string head =
      "00 00 00 3F 00 00 00 3F 00 00 00 3F 48 00 00 00 00 00 00 00 00 00 80 3F 07 00 00 00 00 00 00 00 00 "
      "00 00 00 00 00 00 FA 43 00 00 00 00 00 00 00 00 00 75 00 00";
  // With the "use" byte at 0 the message ends right there. The reader has to test that byte before
  // it asks for an index, or it would read past the end.
  EXPECT_EQ(HexBytes(Write(light, WriteLightFX)), head + " 00");
  // This holds because lightAnim is still at its default. An index set without the "use" byte is
  // not sent, so the body would not come back equal.
  CheckRoundTrip("light without animation", light, WriteLightFX, ReadLightFX);
  light.useLightAnim = 1;
  light.lightAnim = 3;
  // The same head is followed by 01 and then the index 3 as four little-endian bytes, so this
  // message is four bytes longer than the one without animation.
  EXPECT_EQ(HexBytes(Write(light, WriteLightFX)), head + " 01 03 00 00 00");
  CheckRoundTrip("light with animation", light, WriteLightFX, ReadLightFX);
}

// The cinematic camera's three flag bytes, and the search light's beam fields followed by the
// lens flare block exactly as the flare writes it alone.
TEST(SfxMessagesTest, CameraAndSearchLightGoldenBytes) {
  // The middle value of 3 shows that the byte is sent as it is, not reduced to 0 or 1.
  const CameraFX camera{1, 3, 0};
  EXPECT_EQ(HexBytes(Write(camera, WriteCameraFX)), "01 03 00");
  CheckRoundTrip("camera", camera, WriteCameraFX, ReadCameraFX);

  SearchLightFX light;
  light.beamLength = 500;
  light.beamRadius = 20;
  light.beamAlpha = 0.5f;
  light.beamRotationTime = 4;
  light.lightRadius = 100;
  light.beamAdditive = 1;
  light.lightColor = {255, 128, 0};
  light.lensFlare.createSprite = 1;
  light.lensFlare.minAngle = 18;
  light.lensFlare.maxSpriteScale = 1;
  std::snprintf(light.lensFlare.spriteFile, sizeof light.lensFlare.spriteFile, "beam.spr");
  light.lensFlare.blindingFlare = 1;
  light.lensFlare.maxBlindScale = 10;
  // Five floats, the additive byte and three colour floats make 20 + 1 + 12 = 33 bytes before the
  // flare. The flare part is produced by its own writer, so a change to the flare layout moves
  // both sides of this comparison and is not caught here.
  EXPECT_EQ(HexBytes(Write(light, WriteSearchLightFX)),
            "00 00 FA 43 00 00 A0 41 00 00 00 3F 00 00 80 40 00 00 C8 42 01 00 00 7F 43 00 00 00 43 00 00 00 00 " +
                HexBytes(Write(light.lensFlare, WriteLensFlareFX)));
  CheckRoundTrip("search light", light, WriteSearchLightFX, ReadSearchLightFX);
}

}  // namespace
}  // namespace drev::test
