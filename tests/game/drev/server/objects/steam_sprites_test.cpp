// Steam that scalds what stands in its jet and switches itself off, sprinkle types with
// their count clamp, the objective marker's sprites and the scale sprite's switches, its
// lens flare and its move onto the wall behind it.
#include <gtest/gtest.h>

#include "fx_fixture.h"
#include "drev/server/objects/steam_sprites.h"
#include "drev/shared/weapon_mgr.h"

namespace drev::test {

// Keeps every damage message that reaches it.
class Scalded : public GameBase {
 public:
  Scalded() : GameBase(OT_MODEL) {}
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override {
    if (id == MID_DAMAGE) {
      DamageRecord d;
      d.Read(msg);
      hits.push_back(d);
    }
    // The damage is only noted, not swallowed: the base class handles the message as it would for
    // another object.
    return GameBase::HandleObjectMessage(sender, id, msg);
  }
  float Total() const {
    float sum = 0;
    for (const DamageRecord& d : hits) sum += d.amount;
    return sum;
  }
  std::vector<DamageRecord> hits;
};
DEFINE_CLASS_NOPROPS(Scalded, &GameBase_ClassRecord, 0)

namespace {

// A surface across the z axis at z = at: segments crossing it hit it there (the object
// hit, 0 for the world).
std::function<bool(const IntersectQuery&, IntersectInfo*)> SurfaceAt(float at, ObjectHandle object) {
  // Both values are captured by copy because the function outlives this call; the engine keeps it
  // and asks it during later ticks.
  return [at, object](const IntersectQuery& q, IntersectInfo* info) {
    const float dz = q.to.z - q.from.z;
    // A segment that runs along the surface never crosses it, and dividing by its zero length in z
    // would fail.
    if (dz == 0) return false;
    // The share of the way along the segment at which it meets the surface. From z = 0 to 200 with
    // the surface at 100 it is 0.5, a hit; to 50 it is 2, beyond the end, so a miss.
    const float t = (at - q.from.z) / dz;
    if (t < 0 || t > 1) return false;
    info->point = KRVector{q.from.x + (q.to.x - q.from.x) * t, q.from.y + (q.to.y - q.from.y) * t, at};
    // The normal points back to the side the segment came from, as on a real wall: travelling
    // towards +z gives -1.
    info->planeNormal = KRVector{0, 0, dz > 0 ? -1.0f : 1.0f};
    info->object = object;
    return true;
  };
}

class SteamSpriteTest : public testing::Test, public FxFramework {
 protected:
  const KeptMessage* EffectOf(BaseClass* o) {
    for (const KeptMessage& m : engine.effects) {
      // A null object matches no message, so asking for the effect of something that was not made
      // gives null and not a crash.
      if (o && m.object == o->GetHandle()) return &m;
    }
    return nullptr;
  }
  std::string FileOf(BaseClass* o) { return Record(o->GetHandle())->fileName; }
  uint32_t FlagsOf(BaseClass* o) { return engine.GetObjectFlags(o->GetHandle()); }
};

TEST_F(SteamSpriteTest, SteamScaldsWhatStandsInItsJetAndSwitchesItselfOff) {
  struct Case {
    const char* what;
    float range;
    bool worldHit;
    bool scalds;
  } cases[] = {
      {"in range", 200, false, true},
      {"out of range", 50, false, false},
      {"behind a wall", 200, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* victim = Plain<Scalded>(Scalded_ClassRecord, "Victim", {0, 0, 100});
    auto* steam = FromWorld<Steam>(Steam_ClassRecord, "Jet",
                                   {Real("Damage", 10), Real("Lifetime", 2), Real("Range", c.range)});
    // The surface stands where the victim does, 100 units down the jet: a range of 200 reaches it
    // and one of 50 does not. In the wall row it reports the world as the object hit, so the
    // victim is out of reach though nothing else has moved.
    engine.segmentHit = SurfaceAt(100, c.worldHit ? 0 : victim->GetHandle());
    EXPECT_FALSE(steam->IsOn());  // StartActive false
    Trigger(steam, "ON");
    // Bit 0 of the user flags follows the on state, going up with ON and down again when the
    // lifetime ends.
    EXPECT_EQ(UserFlags(steam) & 1u, 1u);
    Advance(1.0f);
    if (c.scalds) {
      // The damage arrives in portions over the updates, so the sum is only near 10 for one
      // second, hence the wide tolerance.
      EXPECT_NEAR(victim->Total(), 10.0f, 1.0f);  // about 10 a second
      ASSERT_FALSE(victim->hits.empty());
      const DamageRecord& d = victim->hits.front();
      EXPECT_EQ(d.damageType, DT_BURN);
      EXPECT_EQ(d.damager, steam->GetHandle());
      EXPECT_EQ(d.container, 0u);
      EXPECT_EQ(d.direction, (KRVector{0, 0, 1}));
    } else {
      EXPECT_TRUE(victim->hits.empty());
    }
    // 1.0 and 1.2 make 2.2 seconds, just past the lifetime of 2.
    Advance(1.2f);  // 2 s after ON it is off and deals nothing more
    EXPECT_FALSE(steam->IsOn());
    EXPECT_EQ(UserFlags(steam) & 1u, 0u);
    const float dealt = victim->Total();
    Advance(1.0f);
    EXPECT_EQ(victim->Total(), dealt);
    Trigger(steam, "on");  // again: another 2 s
    // The lifetime starts afresh with the second ON: still on after 1.5 seconds, off after another
    // 0.7.
    Advance(1.5f);
    EXPECT_TRUE(steam->IsOn());
    EXPECT_EQ(victim->Total() > dealt, c.scalds);
    Advance(0.7f);
    EXPECT_FALSE(steam->IsOn());
    // The steam switches itself off but stays in the level, so both objects are taken out by hand
    // before the next row sets up its own pair.
    engine.RemoveObject(victim->GetHandle());
    engine.RemoveObject(steam->GetHandle());
    EndTick();
  }
}

TEST_F(SteamSpriteTest, HarmlessSteamWithoutLifetimeNeverUpdates) {
  auto* steam = FromWorld<Steam>(Steam_ClassRecord, "Jet", {Bool("StartActive", true)});
  EXPECT_TRUE(steam->IsOn());
  EXPECT_EQ(UserFlags(steam) & 1u, 1u);
  // A next update of 0 means none is due. With no damage to deal and no lifetime to watch, the
  // steam has nothing to do between messages, even while on.
  EXPECT_EQ(Record(steam->GetHandle())->nextUpdate, 0.0f);
  Trigger(steam, "OFF");
  Trigger(steam, "ON ");  // the whole text is compared: a trailing blank is no word
  EXPECT_FALSE(steam->IsOn());
  Trigger(steam, "ON");
  EXPECT_EQ(Record(steam->GetHandle())->nextUpdate, 0.0f);
}

TEST_F(SteamSpriteTest, SteamEffectCarriesItsStruct) {
  auto* steam = FromWorld<Steam>(Steam_ClassRecord, "Jet",
                                 {Real("Range", 300), Long("NumParticles", 7), Text("Particle", ""),
                                  Vec("MaxDriftVel", {1, 2, 3}), Colour("Color2", {10, 20, 30})});
  // The expected message is written out field by field, so this pins the byte layout itself;
  // swapping two fields in the sender would fail here.
  GameMessageWriter w;
  w.U8(35);
  // range, particle velocity, sound radius, particle radius, alphas, scales, create delta,
  // volume radius; the empty Particle leaves no text, the sound comes from the table
  for (float v : {300.0f, 75.0f, 300.0f, 10000.0f, 0.5f, 0.0f, 1.0f, 2.0f, 0.2f, 10.0f}) w.Float(v);
  w.U8(7);
  w.String("Snd\\Event\\steam.wav");
  w.String("");
  // Unset vectors go out as zeros. Color2 is sent as given, 10, 20, 30, and is not scaled to the
  // range 0 to 1 as the scale sprite does with its own colour.
  w.Vector({}), w.Vector({1, 2, 3}), w.Vector({}), w.Vector({10, 20, 30});
  const KeptMessage* m = EffectOf(steam);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(HexBytes(m->bytes), HexBytes(w.Data(), w.Size()));
}

TEST_F(SteamSpriteTest, SetupTakesTheStructAndStarts) {
  // Made without level properties, so what it sends and how long it runs come from Setup alone.
  auto* steam = Plain<Steam>(Steam_ClassRecord, "Made");
  SteamCreateStruct fx;
  fx.range = 80;
  fx.soundName.Set("Snd\\hiss.wav");
  // The 3 is the lifetime in seconds and true starts the steam at once, which is why it is off
  // after 3.1 seconds below.
  steam->Setup(fx, 3, true);
  EXPECT_FALSE(fx.soundName.IsSet());  // the text passed to the steam
  EXPECT_STREQ(steam->Fx().soundName.Text(), "Snd\\hiss.wav");
  EXPECT_TRUE(steam->IsOn());
  SteamFXBody body;
  // The first byte tells which effect it is; the body read here begins after it.
  GameBodyView v(engine.effects.back().bytes.data() + 1, engine.effects.back().bytes.size() - 1);
  ReadSteamFX(v, &body);
  EXPECT_EQ(body.range, 80.0f);
  EXPECT_STREQ(body.soundName, "Snd\\hiss.wav");
  Advance(3.1f);
  EXPECT_FALSE(steam->IsOn());
}

TEST_F(SteamSpriteTest, SprinkleTypesStopAtTheFirstGapAndClampTheirCount) {
  struct Case {
    const char* what;
    std::vector<Prop> props;
    int types;
    uint32_t count0;
    int warnings;
  } cases[] = {
      {"count 300", {Text("SkinName0", ""), Long("Count0", 300)}, 1, 255, 1},
      {"count -1", {Text("SkinName0", ""), Long("Count0", -1)}, 1, 255, 1},
      {"two types, a gap after", {Text("SkinName0", ""), Text("Filename1", "b.dtx"), Text("SkinName1", "s"),
                                  Text("Filename2", ""), Text("SkinName2", ""), Text("Filename3", "d.dtx"),
                                  Text("SkinName3", "")}, 2, 16, 0},
      {"no skin name", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log keeps lines from earlier rows, so the count is taken before and after and only the
    // difference is compared.
    const int before = Lines("Warning: SprinklesFX count > 255, clamping");
    const int ignored = engine.sfxMessagesIgnored;
    const size_t effects = engine.effects.size();
    auto* s = FromWorld<Sprinkles>(Sprinkles_ClassRecord, "Snow", c.props);
    // Types are counted from 0 up to the first one with no texts, so in the third row type 3 is
    // never reached although its file name is filled in. A SkinName0 present but empty still makes
    // a type; leaving it out makes none.
    EXPECT_EQ(s->TypeCount(), c.types);
    if (c.types > 0) {
      // A count of -1 ends at 255 and not at 0, as it would when read unsigned, where it lies far
      // above the limit. Without Count0 the type gets 16.
      EXPECT_EQ(s->GetType(0).count, c.count0);
      EXPECT_STREQ(s->GetType(0).filename.Text(), "SFX\\Snow\\SprTex\\Snow1.dtx");
    }
    EXPECT_EQ(Lines("Warning: SprinklesFX count > 255, clamping") - before, c.warnings);
    // Its message goes to the engine, which keeps nothing: no client hears of it.
    EXPECT_EQ(engine.sfxMessagesIgnored, ignored + 1);
    EXPECT_EQ(engine.effects.size(), effects);
  }
}

TEST_F(SteamSpriteTest, ObjectiveSpriteShowsItsNumberAndTheCompletedMark) {
  struct Case {
    int32_t number;
    const char* sprite;
  } cases[] = {{7, "spr\\spr0043.spr"}, {0, "spr\\spr0040.spr"}, {2, "spr\\spr0041.spr"}};
  // The numbers 0, 2 and 7 lead to files 40, 41 and 43, so there is no fixed offset between an
  // objective number and its sprite.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    auto* mark = FromWorld<ObjectiveSprite>(ObjectiveSprite_ClassRecord, "Goal",
                                            {Long("ObjectiveNumber", c.number), Bool("StartOn", true),
                                             Real("ScaleX", 2)});
    EXPECT_EQ(FileOf(mark), c.sprite);
    EXPECT_EQ(FlagsOf(mark) & 0x9u, 0x9u);  // visible, rotatable sprite
    // Only ScaleX is set; 0.5 and 1 are what the other two axes have without a property.
    EXPECT_EQ(Record(mark->GetHandle())->scale, (KRVector{2, 0.5f, 1}));
    // The message is the effect's number alone, with no body after it.
    EXPECT_EQ(EffectOf(mark)->bytes, std::vector<uint8_t>{44});
    EXPECT_NEAR(Alpha(mark), 0.999f, 1e-6f);
    Trigger(mark, "complete");
    EXPECT_EQ(FileOf(mark), "spr\\spr0039.spr");
    Trigger(mark, "RESET");
    // RESET returns to the sprite of the mark's own number, so that number must outlive the change
    // to the completed sprite.
    EXPECT_EQ(FileOf(mark), c.sprite);
    Trigger(mark, "OFF");
    // OFF hides the mark without removing it, and both the object flag and the user flag must
    // drop; ON brings the two back together.
    EXPECT_EQ(FlagsOf(mark) & 0x1u, 0u);
    EXPECT_EQ(UserFlags(mark) & 0x1u, 0u);
    Trigger(mark, "ON");
    EXPECT_EQ(FlagsOf(mark) & 0x1u, 0x1u);
    EXPECT_EQ(UserFlags(mark) & 0x1u, 0x1u);
  }
}

TEST_F(SteamSpriteTest, ScaleSpriteLiesFlatOnTheWallBehindIt) {
  auto* sprite = FromWorld<ScaleSprite>(ScaleSprite_ClassRecord, "Poster",
                                        {Bool("FlushWithWorld", true), Text("Filename", "spr\\poster.spr")},
                                        {10, 20, 0});
  // Set after the sprite is made but before its first update, because that is when it looks for
  // the wall.
  engine.segmentHit = SurfaceAt(-50, 0);  // facing +z, the wall 50 units behind
  EXPECT_EQ(FlagsOf(sprite) & 0x1u, 0u);  // shown at its first update
  Advance(0.35f);
  // The wall is at -50 and the sprite stops at -49, one unit in front of it; x and y stay as
  // placed.
  EXPECT_EQ(Record(sprite->GetHandle())->position, (KRVector{10, 20, -49}));
  EXPECT_EQ(FlagsOf(sprite) & 0x1u, 0x1u);
  EXPECT_EQ(UserFlags(sprite) & 0x1u, 0x1u);
  EXPECT_EQ(Record(sprite->GetHandle())->nextUpdate, 0.0f);  // one update only
}

TEST_F(SteamSpriteTest, ScaleSpriteWordsFlagsAndFlare) {
  auto* plain = FromWorld<ScaleSprite>(ScaleSprite_ClassRecord, "Plain",
                                       {Colour("Color", {255, 0, 51}), Real("Alpha", 0.5f), Bool("Glow", false),
                                        Bool("Multiply", true), Real("ScaleX", 3)});
  // Colour parts are divided by 255, so 51 becomes 0.2.
  EXPECT_EQ(Rgb(plain), (KRVector{1, 0, 0.2f}));
  EXPECT_EQ(Alpha(plain), 0.5f);
  // ZBias 0x4, rotatable sprite 0x8 not asked for, blending 0x80; Glow off
  EXPECT_EQ(FlagsOf(plain) & 0xACu, 0x84u);
  EXPECT_EQ(plain->ExtraFlags(), ScaleSprite::kZBias);
  EXPECT_EQ(Record(plain->GetHandle())->scale, (KRVector{3, 0.5f, 1}));
  EXPECT_EQ(EffectOf(plain), nullptr);  // no lens flare without CreateSprite

  auto* flare = FromWorld<ScaleSprite>(ScaleSprite_ClassRecord, "Flare",
                                       {Bool("CreateSprite", true), Text("SpriteFile", "spr\\flare.spr"),
                                        Text("DamagedFilename", "spr\\cracked.spr"),
                                        Text("DestroyedFilename", "spr\\broken.spr")});
  // Fields not named below keep the struct's own starting values, so they are compared as well.
  LensFlareFX expected;
  expected.createSprite = 1, expected.spriteOnly = 1, expected.spriteAdditive = 1;
  expected.minAngle = 18, expected.maxSpriteAlpha = 1, expected.minSpriteScale = 1, expected.maxSpriteScale = 1;
  std::snprintf(expected.spriteFile, sizeof expected.spriteFile, "spr\\flare.spr");
  expected.blindObjectAngle = 5, expected.blindCameraAngle = 90, expected.minBlindScale = 1;
  expected.maxBlindScale = 10;  // BlindingFlare: the table's false
  GameMessageWriter w;
  w.U8(31);
  // Written with the game's own writer, so this checks the values the sprite fills in, not the
  // layout of the message.
  WriteLensFlareFX(w, expected);
  ASSERT_NE(EffectOf(flare), nullptr);
  EXPECT_EQ(HexBytes(EffectOf(flare)->bytes), HexBytes(w.Data(), w.Size()));

  // The damaged and destroyed files each replace the one shown, and the words work in upper or
  // lower case.
  Trigger(flare, "DAMAGE");
  EXPECT_EQ(FileOf(flare), "spr\\cracked.spr");
  Trigger(flare, "destroy");
  EXPECT_EQ(FileOf(flare), "spr\\broken.spr");
  const ObjectHandle plainHandle = plain->GetHandle();  // freed at the end of the tick below
  Trigger(plain, "DAMAGE");  // no damaged sprite: nothing
  EXPECT_TRUE(Alive(plainHandle));
  Trigger(plain, "DESTROY");  // no destroyed sprite: the sprite removes itself
  // The removal is carried out at the end of the tick, so the handle is checked only after it.
  EndTick();
  EXPECT_FALSE(Alive(plainHandle));
}

TEST_F(SteamSpriteTest, OldSavesGetTheSpriteColourBack) {
  auto* sprite = FromWorld<ScaleSprite>(ScaleSprite_ClassRecord, "Tint", {Colour("Color", {0, 255, 0})});
  struct Case {
    uint32_t version;
    bool applied;
  } cases[] = {{0, false}, {1, true}, {8, true}, {9, false}};
  // The rows sit on both edges of the range: versions 1 to 8 get the saved colour put back, while
  // 0 and 9 leave the restored sprite white.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    engine.SetRestoreVersion(c.version);
    auto* back = SaveAndRestore(sprite, ScaleSprite_ClassRecord);
    // Set back at once, so the chosen version applies to this one restore and to nothing after it.
    engine.SetRestoreVersion(0);
    EXPECT_EQ(Rgb(back), c.applied ? (KRVector{0, 1, 0}) : (KRVector{1, 1, 1}));
  }
}

}  // namespace
}  // namespace drev::test
