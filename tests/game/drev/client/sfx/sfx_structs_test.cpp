// The create structs that travel in messages: each written by its Write and read back by its
// Read, with the byte count of its layout, as one table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "drev/client/sfx/sfx_create_structs.h"

namespace {

// Checks the framing and leaves the values to the caller. Read must consume exactly what Write
// produced: running past the end would set Ended, and stopping early would leave bytes over. The
// size is returned so that the table can compare it with the layout.
template <typename T>
size_t RoundTrip(const T& in, T* out) {
  GameMessageWriter w;
  in.Write(w);
  GameBodyView r(w.Data(), w.Size());
  out->Read(r);
  EXPECT_FALSE(r.Ended());
  EXPECT_EQ(r.Remaining(), 0u);
  return w.Size();
}

const KRVector kA{1.5f, -2.25f, 3}, kB{40, 50, 60}, kC{-7, 8, -9};
// Not of unit length (the squares add up to 0.95), so an exact comparison after the trip also
// shows that neither side normalises rotations.
const KRRotation kQ{0.1f, 0.2f, 0.3f, 0.9f};

struct Case {
  const char* name;
  size_t bytes;
  // Each struct has its own fields to set and compare, so the table stores a function instead of
  // values.
  std::function<size_t()> run;  // writes, reads back, checks, returns the byte count
};

TEST(SFXCreateStructTest, EveryStructReadsBackWhatItWroteInItsLayout) {
  const Case cases[] = {
      {"PGCREATESTRUCT (1)", 12 + 2 + 2 + 36 + 5 + 2 + 3 + 4,
       [] {
         PGCREATESTRUCT in, out;
         in.body.dims = kA;
         // Only the five red bits are set, which is why Colour1 gives 31 * 8 = 248 for red and 0
         // for the others.
         in.body.color1 = 0xF800;
         in.body.color2 = 0x07E0;
         in.body.alpha = 0.5f;
         // Strings take their length plus a terminator, not the size of the array: "Grid" accounts
         // for the 5 in the sum of 66 bytes. Changing a text in this table changes the expected
         // count.
         std::strcpy(in.body.texture, "Grid");
         // The largest value a signed 16-bit field can hold.
         in.body.numPolies = 32767;
         in.body.plasmaType = 2;
         in.body.ringRate[3] = 9;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         EXPECT_EQ(out.Colour1(), (KRVector{248, 0, 0}));
         return n;
       }},
      {"DEBRISCREATESTRUCT (16)", 16 + 6 + 1,
       [] {
         DEBRISCREATESTRUCT in, out;
         in.rRot = kQ;
         // The position travels as three 16-bit integers, 6 bytes in all, so fractions are lost:
         // -5.7 returns as -5 and 100.2 as 100. -32768 is the lowest value that fits without
         // wrapping.
         in.vPos = KRVector{-5.7f, 100.2f, -32768};
         in.nDebrisId = 7;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.rRot, kQ);
         EXPECT_EQ(out.vPos, (KRVector{-5, 100, -32768}));
         EXPECT_EQ(out.nDebrisId, 7);
         return n;
       }},
      {"MARKCREATESTRUCT (20)", 16 + 12 + 4 + 2,
       [] {
         MARKCREATESTRUCT in, out;
         in.rRot = kQ;
         // Unlike the debris position, this one travels as three full floats, 12 bytes, so the
         // fractions in kA have to survive.
         in.vPos = kA;
         in.fScale = 0.25f;
         in.nAmmoId = 3;
         in.nSurfaceType = 12;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.rRot, kQ);
         EXPECT_EQ(out.vPos, kA);
         EXPECT_EQ(out.fScale, 0.25f);
         EXPECT_EQ(out.nAmmoId, 3);
         EXPECT_EQ(out.nSurfaceType, 12);
         return n;
       }},
      {"PICKUPITEMCREATESTRUCT (23)", 2,
       [] {
         PICKUPITEMCREATESTRUCT_FX in, out;
         in.body.rotate = 1;
         in.body.bounce = 1;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"VBCREATESTRUCT (11)", 1 + 8 + 36 + 2,
       [] {
         VBCREATESTRUCT in, out;
         in.body.fogEnable = 1;
         in.body.fogFarZ = 900;
         in.body.lightAdd = kB;
         in.body.soundFilterId = 4;
         in.body.canPlayMovementSounds = 0;
         const size_t n = RoundTrip(in, &out);
         // Comparing whole bodies also covers the fields this case leaves at their defaults.
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"WFXCREATESTRUCT (27)", 1 + 8 + 36 + 2 + 4 + 4,
       [] {
         WFXCREATESTRUCT in, out;
         in.body.tintColor = kB;
         // Two flags together show that the field carries a combined mask and not just a single
         // choice.
         in.body.weatherFlags = WFLAG_HEAVY_SNOW | WFLAG_LIGHT_RAIN;
         in.body.maxViewDistance = 5000;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"CHARCREATESTRUCT (24)", 12,
       [] {
         CHARCREATESTRUCT_FX in, out;
         in.body.subclassByte0 = 1;
         in.body.effectFlags = CHARFX_HEAT | CHARFX_SMOKE;
         // Id 255 matters for the checks below, where Read has to fill in the skeleton and model
         // type without a model manager being present.
         in.body.modelId = 255;
         in.body.style = 2;
         in.body.stealth = 0.5f;
         in.body.alignment = 3;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         EXPECT_EQ(out.nSkeleton, 255);  // model 255: no model manager asked
         EXPECT_EQ(out.nModelType, 255);
         return n;
       }},
      {"BODYCREATESTRUCT (38)", 2,
       [] {
         BODYCREATESTRUCT in, out;
         in.body.bodyState = 5;
         in.body.clientId = 1;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"EXPLOSIONCREATESTRUCT (36)", 1 + 4 + 12 + 16,
       [] {
         EXPLOSIONCREATESTRUCT in, out;
         in.body.impactFXId = 9;
         in.body.radius = 300;
         in.body.position = kC;
         in.body.rotation = kQ;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"LTCREATESTRUCT (39)", 12 + 12 + 4 + 4 + 1 + 8,
       [] {
         LTCREATESTRUCT in, out;
         in.body.colour = kB;
         in.body.dims = KRVector{10, 50, 50};
         in.body.alpha = 0.75f;
         in.body.spriteScale = 2;
         // Seven characters and the terminator give the final 8 of the 41 bytes.
         std::strcpy(in.body.spriteFile, "Dot.spr");
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"MINECREATESTRUCT (40)", 8,
       [] {
         MINECREATESTRUCT in, out;
         in.body.size = 12;
         in.body.radius = 200;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"PVCREATESTRUCT (42)", 1,
       [] {
         PVCREATESTRUCT_FX in, out;
         in.body.vehicleType = 2;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"STEAMCREATESTRUCT (35)", 40 + 1 + 5 + 6 + 48,
       [] {
         STEAMCREATESTRUCT in, out;
         in.body.range = 100;
         in.body.particleVelocity = 50;
         in.body.particleCount = 6;
         // Two strings in a row of different lengths, 5 and 6 bytes with their terminators. The
         // second is found only if the first is read up to exactly its own end.
         std::strcpy(in.body.soundName, "Hiss");
         std::strcpy(in.body.particle, "Steam");
         in.body.maxDriftVel = kA;
         in.body.color2 = kB;
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"LFXCREATESTRUCT (28)", 84 + 44 + 7 + 5,
       [] {
         LFXCREATESTRUCT in, out;
         in.body.start = kA;
         in.body.end = kC;
         in.body.outerColorEnd = kB;
         in.body.maxDelay = 3;
         in.body.soundRadius = 700;
         in.body.widthStyle = 2;
         in.body.numSegments = 8;
         in.body.multiply = 1;
         // "Bolt" and its terminator are the last 5 of the 140 bytes.
         std::strcpy(in.body.texture, "Bolt");
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"WCREATESTRUCT (6)", 8 + 3 + 2 + 1 + 36,
       [] {
         WCREATESTRUCT in, out;
         in.body.shooter = 41;
         in.body.weaponId = 2;
         in.body.ammoId = 3;
         in.body.surfaceType = 201;
         in.body.flags = WFX_SENT | WFX_IGNORE_SHELL;
         in.body.clientId = 0;
         in.body.startPos = kA;
         in.body.impactPos = kB;
         // With the start and impact positions this makes three vectors of 12 bytes, the 36 at the
         // end of the sum.
         in.body.normal = KRVector{0, 1, 0};
         const size_t n = RoundTrip(in, &out);
         EXPECT_EQ(out.body, in.body);
         return n;
       }},
      {"PSCREATESTRUCT (3)", 60 + 40 + 5,
       [] {
         PSCREATESTRUCT in, out;
         in.vColor1 = kA;
         in.vColor2 = kB;
         in.vDims = kC;
         in.vMaxVel = kA;
         in.dwFlags = 0x44;
         in.fBurstWait = 0.5f;
         in.fParticlesPerSecond = 30;
         in.fRotationVelocity = 1;
         std::strcpy(in.szTexture, "Dust");
         const size_t n = RoundTrip(in, &out);
         // This struct keeps its fields directly instead of in a body, so they are compared one by
         // one. A field not set above is covered only by the byte count of 105, and a new field
         // needs its own line here.
         EXPECT_EQ(out.vColor1, kA);
         EXPECT_EQ(out.vColor2, kB);
         EXPECT_EQ(out.vDims, kC);
         EXPECT_EQ(out.vMaxVel, kA);
         EXPECT_EQ(out.dwFlags, 0x44u);
         EXPECT_EQ(out.fBurstWait, 0.5f);
         EXPECT_EQ(out.fParticlesPerSecond, 30.0f);
         EXPECT_EQ(out.fRotationVelocity, 1.0f);
         EXPECT_STREQ(out.szTexture, "Dust");
         return n;
       }},
  };
  for (const Case& c : cases) {
    // The checks inside the functions and in RoundTrip report only their own place, so the trace
    // is what names the struct that failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.bytes);
  }
}

TEST(SFXCreateStructTest, ShortBodiesReadAsZerosAndTheBaseReadsNothing) {
  // Three bytes of a weapon shot: the shooter cut short reads as 0 and every later field too.
  const uint8_t bytes[] = {7, 0, 0};
  GameBodyView r(bytes, sizeof bytes);
  WCREATESTRUCT w;
  // A stale value: if Read gave up at the short shooter and left the later fields alone, the 9
  // would still be there.
  w.body.weaponId = 9;
  w.Read(r);
  // The expected body is a default one, so a field whose default is not zero has to be set to 0
  // explicitly, as clientId is.
  EXPECT_EQ(w.body, WeaponFX{.clientId = 0});
  SFXCREATESTRUCT base;
  GameMessageWriter out;
  // The plain base struct has no layout of its own, so writing it adds no bytes to a message.
  base.Write(out);
  EXPECT_EQ(out.Size(), 0u);
}

}  // namespace
