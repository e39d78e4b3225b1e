// The character base: its properties from a world file, the character effect (its create
// struct and the 231 sub-messages), the dims rule, the per-frame update's gate and
// trackers, the stealth change through the damage aggregate, and its save record: byte
// exact, and refused when damaged.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "drev/shared/animator.h"
#include "drev/server/object_messages.h"
#include "drev/shared/weapon_mgr.h"
#include "game/drev/server/characters/character_fixture.h"

namespace drev::test {
namespace {

// Decodes the create struct held in the engine's record of the object, not one that was sent, so a
// test sees what is stored at that moment. The first byte must name the character effect and the
// reader must end with nothing left, so a field written but not read fails here.
CHARCREATESTRUCT EffectOf(const BaseClass* c) {
  CHARCREATESTRUCT cs;
  const auto* record = CharacterFixture::Record(c);
  // With no record or no stored bytes the test is marked failed and a default struct goes back, so
  // the caller's checks still run without reading an empty buffer.
  if (!record || record->effectMessage.empty()) {
    ADD_FAILURE() << "no effect message";
    return cs;
  }
  GameBodyView r(record->effectMessage.data(), record->effectMessage.size());
  EXPECT_EQ(r.U8(), SFX_CHARACTER);
  ReadCharacterFX(r, &cs);
  EXPECT_EQ(r.Remaining(), 0u);
  return cs;
}

// Returns the character effect messages in the order they were sent. The list grows for the
// engine's whole life, so callers clear engine.sent just before the act they want to look at.
std::vector<CharacterFXMessage> EffectMessages(const CombatEngine& engine) {
  std::vector<CharacterFXMessage> out;
  for (const SentMessage* m : engine.Sent(MID_EFFECT_MESSAGE)) {
    // The 2 has to come from EndMessage2; a message closed with plain EndMessage is recorded with
    // flags 0 and fails here.
    EXPECT_EQ(m->flags, 2u);
    GameBodyView r = m->Body();
    CharacterFXMessage decoded;
    EXPECT_TRUE(ReadCharacterFXMessage(r, &decoded));
    EXPECT_EQ(r.Remaining(), 0u) << "sub-id " << int(decoded.subId);
    out.push_back(decoded);
  }
  return out;
}

TEST(CharacterTest, PropertiesComeFromTheWorldFile) {
  CharacterFixture f;
  LevelWorldWriter world;
  // The reference return type matters: without it the lambda would return a copy, and the
  // properties chained by the callers would never reach the world.
  auto add = [&](const char* name) -> LevelObjectSpec& {
    return world.Add("TestCharacter", name, {0, 50, 0}).Text("Filename", kFigureFile).Text("Model", "Runner");
  };
  // Zero is a real value and gives 0 of 0, while -1 on the next line asks for the model's own
  // numbers, 100 of 120 hit points and 10 of 50 armor. A positive value, as in "Overrides", sets
  // current and maximum alike: 55 of 55.
  add("Zero").Real("HitPoints", 0).Real("ArmorPoints", 0);
  add("ModelValues").Real("HitPoints", -1).Real("ArmorPoints", -1);
  add("Overrides")
      .Real("HitPoints", 55)
      .Real("ArmorPoints", 7)
      .Bool("MoveToFloor", false)
      .Real("ShowDeadBody", 0)
      .Text("SpawnItem", "Gem")
      .Text("HeadExtension", "_hood")
      .Text("Style", "Plain");
  add("Defaults");  // the class table answers: the first "HitPoints" row (100), "ArmorPoints" -1
  ASSERT_TRUE(f.Load(world));

  struct Row {
    const char* name;
    float hp, maxHp, armor, maxArmor;
    bool floor;
    float body;
    const char* spawn;
    const char* head;
    uint8_t style;
  };
  // "Defaults" mixes both rules. Its hit points of 100 count as a given value, so the maximum is
  // 100 and not the model's 120, while its armor of -1 yields the model's 10 of 50. A character
  // without a "Style" property carries 255 in the create struct; "Plain" is 0.
  const Row rows[] = {
      {"Zero", 0, 0, 0, 0, true, -1, "", "_head", 255},
      {"ModelValues", 100, 120, 10, 50, true, -1, "", "_head", 255},
      {"Overrides", 55, 55, 7, 7, false, 0, "Gem", "_hood", 0},
      {"Defaults", 100, 100, 10, 50, true, -1, "", "_head", 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* c = f.Find<TestCharacter>(row.name);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->Destructible().GetHitPoints(), row.hp);
    EXPECT_FLOAT_EQ(c->Destructible().GetMaxHitPoints(), row.maxHp);
    EXPECT_FLOAT_EQ(c->Destructible().GetArmor(), row.armor);
    EXPECT_FLOAT_EQ(c->Destructible().GetMaxArmor(), row.maxArmor);
    EXPECT_EQ(c->MoveToFloor(), row.floor);
    EXPECT_FLOAT_EQ(c->ShowDeadBody(), row.body);
    EXPECT_STREQ(c->SpawnItemText(), row.spawn);
    EXPECT_STREQ(c->HeadExtension(), row.head);
    // Masking and comparing with the same mask demands that 0x1000, 0x20 and 0x2 are all set, and
    // leaves the other user flags open.
    EXPECT_EQ(f.engine.GetObjectUserFlags(c->GetHandle()) & 0x1022u, 0x1022u);
    EXPECT_EQ(f.engine.GetObjectFlags(c->GetHandle()) & CCharacter::kDefaultObjectFlags, CCharacter::kDefaultObjectFlags);
    const CHARCREATESTRUCT cs = EffectOf(c);
    EXPECT_EQ(cs.modelId, combat::kRunner);
    EXPECT_EQ(cs.style, row.style);
    EXPECT_FLOAT_EQ(cs.stealth, 1.0f);
  }
  // The skin name joins the model name, the style name and the head extension, so it is checked on
  // the one character that has a "Style".
  EXPECT_EQ(f.Find<TestCharacter>("Overrides")->HeadSkin(), "chars\\skins\\Runner_Plain_hood.dtx");
}

TEST(CharacterTest, EffectChangesSendTheirSubIdsAndKeepTheCreateStruct) {
  CharacterFixture f;
  auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Smoker");
  ASSERT_NE(c, nullptr);
  using Act = std::function<void(TestCharacter&)>;
  // The steps run in order on one character and each starts from the flags the last one left. Heat
  // gives 0x02, sleep adds 0x08 for 0x0A, flag 1 makes 0x0B, heat off leaves 0x09 and waking
  // leaves 0x01. Moving or adding a step changes the expected flags of those after it.
  struct Step {
    const char* what;
    Act act;
    std::vector<uint8_t> subIds;
    uint8_t flags;        // the character's
    uint8_t effectFlags;  // the object's effect message
  };
  const Step steps[] = {
      {"cigarette with smoke", [](TestCharacter& t) { t.AttachCigarette(true); }, {16, 18}, 0x30, 0x30},
      {"cigarette without smoke", [](TestCharacter& t) { t.AttachCigarette(false); }, {16}, 0x10, 0x10},
      {"cigarette away", [](TestCharacter& t) { t.RemoveCigarette(); }, {17, 19}, 0x00, 0x00},
      {"heat", [](TestCharacter& t) { t.StartHeatFX(); }, {12}, 0x02, 0x02},
      {"asleep", [](TestCharacter& t) { t.StartSleepFX(); }, {23}, 0x0A, 0x0A},
      {"flag 1", [](TestCharacter& t) { t.EnableFXFlag1(); }, {10}, 0x0B, 0x0B},
      {"heat off", [](TestCharacter& t) { t.StopHeatFX(); }, {13}, 0x09, 0x09},
      {"awake", [](TestCharacter& t) { t.StopSleepFX(); }, {24}, 0x01, 0x01},
      // The meter is told to the effect, its flag kept for the next create struct.
      {"meter shown", [](TestCharacter& t) { t.SendMeter(254); }, {26}, 0x41, 0x01},
      {"meter hidden", [](TestCharacter& t) { t.SendMeter(255); }, {26}, 0x01, 0x01},
      {"meter value", [](TestCharacter& t) { t.SendMeter(7); }, {26}, 0x01, 0x01},
      {"stealth", [](TestCharacter& t) { t.SendStealth(); }, {6}, 0x01, 0x01},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Drops what creation or the previous step sent; otherwise the count below would include it.
    f.engine.sent.clear();
    step.act(*c);
    const std::vector<CharacterFXMessage> got = EffectMessages(f.engine);
    // Has to stop the test on a mismatch, because the loop and the checks after it index both
    // lists.
    ASSERT_EQ(got.size(), step.subIds.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].object, c->GetHandle());
      EXPECT_EQ(got[i].subId, step.subIds[i]);
    }
    EXPECT_EQ(c->EffectFlags(), step.flags);
    EXPECT_EQ(EffectOf(c).effectFlags, step.effectFlags);
    if (step.subIds[0] == CFX_STEALTH) {
      EXPECT_FLOAT_EQ(got[0].stealth, 1.0f);
    }
    if (step.subIds[0] == CFX_BOSS_QUANTITY) {
      // The three meter steps share one sub-id, so the value is worked out from the row. The name
      // is tested first because "meter value" has flags 0x01, just like "meter hidden", and would
      // otherwise be taken for 255. With 0x40 set the value is 254.
      const int value = std::string(step.what) == "meter value" ? 7 : (step.flags & 0x40 ? 254 : 255);
      EXPECT_EQ(got[0].value, value);
    }
  }

  // The crosshair alignment wins over the alignment; BAD clears user flag 0x10.
  c->SetAlignment(ALIGN_GOOD);
  c->SetCrosshair(ALIGN_BAD);
  // Both trackers are enabled before the effect is rebuilt, since the rebuild is expected to hand
  // out their ids: twitch gets 1, blink gets 2, and the counter in the struct ends at 2.
  c->EnableTrackers(true, true);
  f.engine.sent.clear();
  // With true the rebuilt struct is stored on the object and also sent as one sub-message; the two
  // copies are compared below.
  c->CreateCharacterFX(true);
  const CHARCREATESTRUCT cs = EffectOf(c);
  EXPECT_EQ(cs.alignment, ALIGN_BAD);
  EXPECT_EQ(f.engine.GetObjectUserFlags(c->GetHandle()) & 0x10u, 0u);
  EXPECT_EQ(cs.trackerIdCounter, 2);
  EXPECT_EQ(c->TwitchTrackerId(), 1);
  EXPECT_EQ(c->BlinkTrackerId(), 2);
  EXPECT_EQ(cs.subclassByte0, 0);
  EXPECT_EQ(cs.subclassByte1, 0);
  EXPECT_EQ(cs.subclassByte2, 255);
  const std::vector<CharacterFXMessage> resent = EffectMessages(f.engine);
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0].subId, CFX_CREATE_STRUCT);
  EXPECT_EQ(resent[0].createStruct, cs);
  // Taking the crosshair alignment away lets the plain alignment through again, and user flag 0x10
  // comes back with it. This rebuild is checked through the stored struct only.
  c->SetCrosshair(ALIGN_NONE);
  c->CreateCharacterFX(false);
  EXPECT_EQ(EffectOf(c).alignment, ALIGN_GOOD);
  EXPECT_NE(f.engine.GetObjectUserFlags(c->GetHandle()) & 0x10u, 0u);
}

TEST(CharacterTest, ANewStealthModifierReachesTheCharacterEffect) {
  CharacterFixture f;
  auto* player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "Sneak");
  ASSERT_NE(player, nullptr);
  f.engine.sent.clear();
  // Wearing the cloak halves stealth from 1.0 to 0.5. The new value must show up in two places,
  // the one message sent and the stored create struct, so a change to one path alone is caught.
  EXPECT_EQ(player->Destructible().AddGear(combat::kCloak), 1u);
  const std::vector<CharacterFXMessage> got = EffectMessages(f.engine);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].subId, CFX_STEALTH);
  EXPECT_FLOAT_EQ(got[0].stealth, 0.5f);
  EXPECT_FLOAT_EQ(EffectOf(player).stealth, 0.5f);
  f.engine.sent.clear();
  EXPECT_EQ(player->Destructible().AddGear(combat::kCloak), 0u);  // owned already: no change, no message
  EXPECT_TRUE(EffectMessages(f.engine).empty());
}

TEST(CharacterTest, LingeringDamageShowsInTheCharacterEffectBits) {
  CharacterFixture f;
  auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Victim");
  // Enough hit points that the lingering damage does not kill it (a dead character dies).
  c->Destructible().SetMaxHitPoints(1000);
  c->Destructible().Reset(1000, 0);
  auto* source = f.Make<TestTrinket>(TestTrinket_ClassRecord, "Source", {}, nullptr);
  struct Row {
    int32_t type;
    uint32_t bit;
  };
  const Row rows[] = {{DT_BLEEDING, 0x4000}, {DT_POISON, 0x8000},       {DT_STUN, 0x10000},
                      {DT_SLEEPING, 0x20000}, {DT_BURN, 0x80000}, {DT_ELECTROCUTE, 0x100000}};
  // Comparing all six bits with the row's single bit proves that its own bit is on and the other
  // five are off. 0x40000 lies between them but is not part of the mask.
  constexpr uint32_t kAll = 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x80000 | 0x100000;
  // This frame time is not something the fixture resets, so the end of the test sets it to -1 to
  // keep 16 from reaching later tests.
  drev::compat::SetThreadFrameTime(16.0f);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    DamageRecord hurt;
    hurt.damageType = row.type;
    hurt.damager = source->GetHandle();
    // The amount is tiny and the duration long, so the damage is still lingering when the update
    // sets the bits.
    hurt.amount = 0.01f;
    hurt.duration = 5.0f;
    hurt.Send(source, c->GetHandle(), 0);
    c->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    EXPECT_EQ(f.engine.GetObjectUserFlags(c->GetHandle()) & kAll, row.bit);
    // The counter is global and must return to 0 before the next row, or that row's damage would
    // be dropped as well. The drop also gives the next row a character with none of the bits set.
    g_nActiveCinematicCameras = 1;  // a cinematic drops the lingering damage and its bits
    c->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    g_nActiveCinematicCameras = 0;
    EXPECT_EQ(f.engine.GetObjectUserFlags(c->GetHandle()) & kAll, 0u);
  }
  drev::compat::SetThreadFrameTime(-1.0f);
}

TEST(CharacterTest, SetDimsThresholds) {
  CharacterFixture f;
  auto* box = f.Make<TestTrinket>(TestTrinket_ClassRecord, "Box", {}, nullptr);
  struct Row {
    const char* what;
    KRVector start, wanted;
    bool result;
    KRVector after;
    float moved;  // down
  };
  // Growth below half a unit is ignored yet still reported as success: 16.4 leaves 16, while 16.5
  // is taken. Losing height lowers the object by the loss less 0.01, so 32 to 12 moves it down
  // 19.99. Growing taller does not move it.
  const Row rows[] = {
      {"0.4 larger everywhere", {16, 32, 16}, {16.4f, 32.4f, 16.4f}, true, {16, 32, 16}, 0},
      {"0.5 larger on one axis", {16, 32, 16}, {16.5f, 32, 16}, true, {16.5f, 32, 16}, 0},
      {"taller", {16, 32, 16}, {16, 40, 16}, true, {16, 40, 16}, 0},
      {"20 shorter", {16, 32, 16}, {16, 12, 16}, true, {16, 12, 16}, 19.99f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, row.what, {0, 500, 0}, nullptr);
    ASSERT_NE(c, nullptr);
    c->SetHitBox(box->GetHandle());
    // Character and hit box start with the same dims, so any later difference in the box is the
    // work of SetDims.
    f.engine.SetObjectDims(c->GetHandle(), &row.start);
    f.engine.SetObjectDims(box->GetHandle(), &row.start);
    KRVector before, after, dims, boxDims;
    f.engine.GetObjectPos(c->GetHandle(), &before);
    EXPECT_EQ(c->SetDims(&row.wanted, false), row.result);
    f.engine.GetObjectPos(c->GetHandle(), &after);
    f.engine.GetObjectDims(c->GetHandle(), &dims);
    f.engine.GetObjectDims(box->GetHandle(), &boxDims);
    EXPECT_EQ(dims, row.after);
    EXPECT_NEAR(before.y - after.y, row.moved, 1e-3);
    // Once dims are taken, the hit box is 1.2 times the character's new height: 40 gives 48 and 12
    // gives 14.4.
    if (row.moved > 0 || !(dims == row.start)) {
      EXPECT_NEAR(boxDims.y, row.after.y * 1.2f, 1e-4);
    } else {
      EXPECT_EQ(boxDims, row.start);  // nothing taken: the hit box keeps its box
    }
    // One box serves all the rows, so each character lets go of it before the next takes it over.
    c->SetHitBox(0);
  }
  auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, "none", {}, nullptr);
  // Null dims are refused even when the change is forced.
  EXPECT_FALSE(c->SetDims(nullptr, true));
}

// An animator that counts what the character asks of it.
class CountingAnimator : public CAnimator {
 public:
  // Passes on to the real Init so the animator is properly bound, while Update below only counts
  // and runs no animation.
  void Init(IKRCSBase* engine, ObjectHandle object) override {
    ++inits;
    CAnimator::Init(engine, object);
  }
  void Update() override { ++updates; }
  int inits = 0, updates = 0;
};

TEST(CharacterTest, UpdateWaitsForTheAutosaveGateThenSetsUpTrackers) {
  CharacterFixture f;
  // This model has a "Blink" weightset but no "Twitch" one, which is what brings out the critical
  // line in the second row.
  f.scene.AddFile("Models/Plain.abc", AnimationSetModel({"Base", "Blink"}, {"Null", "Blink"}));
  struct Row {
    const char* model;
    int criticalLines;
  };
  const Row rows[] = {{kFigureFile, 0}, {"Models/Plain.abc", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, row.model, {}, row.model);
    ASSERT_NE(c, nullptr);
    CountingAnimator animator;
    c->SetAnimator(&animator);
    c->EnableTrackers(true, true);
    // The engine's lines pile up over both rows, so only the difference from this count belongs to
    // the current one.
    const int before = f.engine.CountLines("Critical error, no Twitch weightset on Character!");
    // The fixture opens the gate, so the test closes it first. While it is closed an update must
    // neither set up the trackers nor reach the animator.
    g_bAutoSaved = 0;
    c->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    EXPECT_FALSE(c->TrackersReady());
    EXPECT_EQ(animator.updates, 0);
    g_bAutoSaved = 1;
    // Two updates show that setup happens once, with one Init and at most one critical line, while
    // the animator is updated both times.
    c->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    c->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    EXPECT_TRUE(c->TrackersReady());
    EXPECT_EQ(animator.inits, 1);
    EXPECT_EQ(animator.updates, 2);
    std::vector<AnimTracker*> trackers;
    f.engine.GetModelManager()->ListTrackers(trackers);
    int mine = 0;
    // The manager lists the trackers of every object, including the first row's character, so they
    // are filtered by handle. Both models are expected to have two, so a missing weightset is
    // logged but does not cost the character a tracker.
    for (const AnimTracker* t : trackers) mine += t->object == c->GetHandle() ? 1 : 0;
    EXPECT_EQ(mine, 2);  // twitch and blink
    EXPECT_EQ(f.engine.CountLines("Critical error, no Twitch weightset on Character!") - before, row.criticalLines);
    // The animator is local to the loop body and the character outlives it, so the pointer must be
    // cleared before it dangles.
    c->SetAnimator(nullptr);
  }
}

// A character with its state filled in, two stuck objects and a sidearm in its hand.
TestCharacter* MakeFilledCharacter(CharacterFixture& f, TestTrinket* stuck) {
  auto* c = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Filled");
  // Made by code and not loaded from a world file, this character gets its model and style set by
  // hand.
  c->SetModel(combat::kRunner, 0);
  c->SetFields(640.0f, 123.5f, 0x12);
  c->SetAlignment(ALIGN_NEUTRAL);
  c->AddStuck(stuck->GetHandle(), 3);
  // A stuck entry without an object still counts and keeps its node, so the record must carry the
  // 7 for a null handle too.
  c->AddStuck(0, 7);
  // Attaching creates an object of its own in the hand, whose handle the saving tests must also
  // give an index.
  c->Attachments()->Attach("RightHand", "Sidearm,Darts");
  WeaponFireRecord fire;
  fire.object = stuck->GetHandle();
  fire.firePos = {1, 2, 3};
  fire.weaponId = 1;
  fire.time = 4.5f;
  c->SetWeaponFireInfo(fire);
  return c;
}

TEST(CharacterTest, SaveAndLoadAreByteExact) {
  CharacterFixture f;
  f.engine.SetRestoreVersion(14);
  auto* stuck = f.Make<TestTrinket>(TestTrinket_ClassRecord, "Dart", {}, nullptr);
  auto* c = MakeFilledCharacter(f, stuck);
  CAttachmentPosition* hand = c->Attachments()->FindPosition("RightHand");
  ASSERT_NE(hand->attachment, nullptr);
  const ObjectHandle model = hand->attachment->GetObject();
  const std::vector<uint8_t> saved =
      f.SaveBlob(c, {{c->GetHandle(), 1}, {stuck->GetHandle(), 2}, {model, 3}});

  auto* restored = f.MakeRestored<TestCharacter>(TestCharacter_ClassRecord, "Restored");
  ASSERT_NE(restored, nullptr);
  // The table is the reverse of the map used for saving: slot i holds the handle for saved index
  // i, and slot 0 is the null handle. The restored character takes slot 1, so references to the
  // old character now lead to the new one.
  f.LoadBlob(restored, saved, {0, restored->GetHandle(), stuck->GetHandle(), model});
  EXPECT_FALSE(restored->RestoreRefused());
  EXPECT_EQ(restored->ModelId(), combat::kRunner);
  EXPECT_EQ(restored->StuckObjectCount(), 2);
  EXPECT_EQ(restored->Stuck(0).object, stuck->GetHandle());
  EXPECT_EQ(restored->Stuck(1).node, 7);
  EXPECT_EQ(restored->ActiveCount(), c->ActiveCount());
  // Keeps the comparison above from passing merely because both counts are 0.
  EXPECT_GT(c->ActiveCount(), 0);
  EXPECT_EQ(restored->GetCurrentVolumeIndex(), -1);
  EXPECT_EQ(restored->GetWeaponFireInfo().object, stuck->GetHandle());
  EXPECT_EQ(f.engine.GetObjectUserFlags(restored->GetHandle()) & 0x10u, 0x10u);  // neutral
  const std::vector<uint8_t> again =
      f.SaveBlob(restored, {{restored->GetHandle(), 1}, {stuck->GetHandle(), 2}, {model, 3}});
  // Saving the copy under the same indices must give identical bytes, which also covers fields
  // that have no getter to check.
  EXPECT_EQ(again, saved);
}

// Finds the first 32-bit float of the value in the bytes (its offset; npos when none).
size_t FindFloat(const std::vector<uint8_t>& bytes, float value) {
  // Steps one byte at a time because a float in the record need not be aligned, hence also the
  // memcpy. Adding 4 to i, not subtracting it from the size, keeps a blob shorter than four bytes
  // from wrapping around.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    float v;
    std::memcpy(&v, bytes.data() + i, 4);
    if (v == value) return i;
  }
  return std::string::npos;
}

TEST(CharacterTest, DamagedRecordsRefuseTheRestore) {
  CharacterFixture f;
  f.engine.SetRestoreVersion(14);
  auto* stuck = f.Make<TestTrinket>(TestTrinket_ClassRecord, "Dart", {}, nullptr);
  auto* c = MakeFilledCharacter(f, stuck);
  const ObjectHandle model = c->Attachments()->FindPosition("RightHand")->attachment->GetObject();
  // SaveBlob takes its map by value, so this one can be reused for every row.
  const std::unordered_map<ObjectHandle, uint32_t> indices = {{c->GetHandle(), 1}, {stuck->GetHandle(), 2}, {model, 3}};

  struct Row {
    const char* what;
    int32_t stuckCount;   // written as the character's count (0: left as it is)
    float positionCount;  // written as the attachments' count (0: left as it is)
    const char* logged;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Row rows[] = {
      {"17 stuck objects", 17, 0, "saved stuck-object count 17 is outside 0..16: restore refused"},
      {"-1 stuck objects", -1, 0, "saved stuck-object count -1 is outside 0..16: restore refused"},
      {"17 positions", 0, 17, "[attachments] saved position count 17 is outside 0..16: restore refused"},
      {"-1 positions", 0, -1, "[attachments] saved position count -1 is outside 0..16: restore refused"},
      {"NaN positions", 0, nan, "[attachments] saved position count nan is outside 0..16: restore refused"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.stuckCount) c->SetStuckCount(row.stuckCount);  // a save written with this count
    std::vector<uint8_t> blob = f.SaveBlob(c, indices);
    // Puts the true count back after the save, so the rows that damage the attachments write a
    // valid stuck count.
    c->SetStuckCount(2);
    // NaN compares unequal to 0, so the NaN row is patched as well.
    if (row.positionCount != 0) {
      // The count is found by value, as the first float equal to 11. This holds only while nothing
      // saved before it equals 11; a new field with that value would draw the patch to the wrong
      // place.
      const size_t at = FindFloat(blob, 11.0f);  // the human positions' count
      ASSERT_NE(at, std::string::npos);
      // Overwrites four bytes in place, so the record keeps its length and only the count is
      // wrong.
      std::memcpy(blob.data() + at, &row.positionCount, 4);
    }
    auto* restored = f.MakeRestored<TestCharacter>(TestCharacter_ClassRecord, row.what);
    // The log ring is shared, so the refusal is measured as exactly one more matching line than
    // before the load.
    const int before = CharacterFixture::LogLines(row.logged);
    f.LoadBlob(restored, blob, {0, restored->GetHandle(), stuck->GetHandle(), model});
    EXPECT_TRUE(restored->RestoreRefused());
    EXPECT_EQ(CharacterFixture::LogLines(row.logged) - before, 1);
    // Even a refused load must leave the count within the array, so that later code walking the
    // stuck objects stays inside it.
    EXPECT_LE(restored->StuckObjectCount(), CCharacter::kMaxStuckObjects);
    // The refused object is either gone from the engine's records already or marked for removal.
    EXPECT_TRUE(CharacterFixture::Record(restored) == nullptr || CharacterFixture::Record(restored)->removePending);
    // A refused character does nothing more.
    restored->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  }
}

}  // namespace
}  // namespace drev::test
