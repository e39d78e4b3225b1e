// The animators over a character's model: the player's upper and lower halves (variants by
// the legs' kind, missing variants, the gait override), its full-body mode, missing
// cells, the forced crouch, the clients' tracker-reset notices and the saved last values;
// the AI vehicle's and animal's main and firing tables.
#include <string>
#include <vector>

#include "drev/server/characters/animators.h"
#include "game/drev/server/characters/character_fixture.h"

namespace drev::test {
namespace {

// The name of the animation a tracker plays, among the figure's names.
std::string Playing(CharacterFixture& f, CAnimator& a, int32_t tracker, const std::vector<std::string>& names) {
  // Trackers report an animation index, so each name is looked up on the same model and compared
  // by index. An index outside the list gives "(other)" and -1 gives "(none)", which keeps a
  // failed comparison readable.
  const int32_t current = a.GetCurAni(tracker);
  for (const std::string& n : names) {
    if (static_cast<int32_t>(f.engine.GetAnimIndex(a.GetObject(), n.c_str())) == current) return n;
  }
  return current == -1 ? "(none)" : "(other)";
}

// The lookup result is ignored: if the name is not found and nothing is written, the answer stays
// 0. It is narrowed to 32 bits for comparison with a tracker's weightSet.
uint32_t WeightSet(CharacterFixture& f, ObjectHandle h, const char* name) {
  uint64_t set = 0;
  f.engine.GetModelManager()->FindWeightSet(h, name, &set);
  return static_cast<uint32_t>(set);
}

// One character with a player animator on its model. The animator is handed the address of
// forcedCrouch and reports through it, so a rig must stay where it was built and outlive its
// animator's updates.
struct PlayerRig {
  PlayerRig(CharacterFixture& f, const char* name, const char* file = kFigureFile) : f(f) {
    c = f.Make<TestCharacter>(TestCharacter_ClassRecord, name, {}, file);
    animator.SetOwner(c, &forcedCrouch);
    animator.Init(&f.engine, c->GetHandle());
    names = PlayerAnimatorNames();
    // Added by hand so that the special run of the Sprinter model is reported by name and not as
    // "(other)".
    names.push_back("2StRuGd");
  }
  std::string Upper() { return Playing(f, animator, animator.UpperTracker(), names); }
  std::string Lower() { return Playing(f, animator, animator.LowerTracker(), names); }
  std::string Main() { return Playing(f, animator, 0, names); }
  CharacterFixture& f;
  TestCharacter* c = nullptr;
  CAnimatorPlayer animator;
  bool forcedCrouch = false;
  std::vector<std::string> names;
};

TEST(AnimatorsTest, PlayerHalvesFollowWeaponActionAndMovement) {
  CharacterFixture f;
  // The first model lacks the crouching pistol aim, to force a fallback. The second has an extra
  // run animation, to show that it is preferred when present.
  f.scene.AddFile("Models/NoCrouchAim.abc", PlayerFigureModel({"UPCAm"}));
  f.scene.AddFile("Models/Sprinter.abc", PlayerFigureModel({}, {"2StRuGd"}));
  struct Row {
    const char* what;
    const char* file;
    int32_t type, action, movement, alt;
    bool gait;
    int32_t direction;
    const char* upper;
    const char* lower;
  };
  // The upper name follows weapon and action, with a variant for the legs' movement where one
  // exists; the lower name follows movement and direction. Rifle aim (0, 2) running left (1, 3)
  // gives "URSAm" over "LRL". Pistol aim while swimming has no variant of its own and stays
  // "UPAm", as does the crouching aim on the model without "UPCAm".
  const Row rows[] = {
      {"rifle aim standing", kFigureFile, 0, 2, 0, 0, false, 0, "URAm", "LSt"},
      {"rifle aim running left", kFigureFile, 0, 2, 1, 0, false, 3, "URSAm", "LRL"},
      {"rifle fire crouching right", kFigureFile, 0, 3, 2, 0, false, 4, "URCSFi", "LCR"},
      {"rifle aim swimming", kFigureFile, 0, 2, 3, 0, false, 1, "URSwAm", "LSwF"},
      {"rifle reload swimming", kFigureFile, 0, 4, 3, 0, false, 0, "URSwRe", "LSw"},
      {"pistol aim swimming", kFigureFile, 1, 2, 3, 0, false, 1, "UPAm", "LSwF"},
      {"pistol select crouching", kFigureFile, 1, 5, 2, 0, false, 0, "UPCRe", "LC"},
      {"pistol aim crouching, no crouch aim", "Models/NoCrouchAim.abc", 1, 2, 2, 0, false, 1, "UPAm", "LCF"},
      {"pistol unarmed walking back", kFigureFile, 1, 0, 0, 0, false, 2, "UPUn", "LWB"},
      {"sunglasses", kFigureFile, 4, 6, 0, 0, false, 0, "Sung", "LSt"},
      {"jump", kFigureFile, 2, 1, 4, 0, false, 6, "UMAl", "LJT"},
      {"walk with the run gait", kFigureFile, 3, 1, 0, 1, true, 1, "UTAl", "LRF"},
      {"run gait with the special run", "Models/Sprinter.abc", 3, 1, 0, 1, true, 1, "UTAl", "2StRuGd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new rig for each row, so no last value or playing animation leaks from one case into the
    // next.
    PlayerRig rig(f, row.what, row.file);
    CAnimatorPlayer& a = rig.animator;
    a.weaponType = row.type;
    a.action = row.action;
    a.movement = row.movement;
    a.altMovement = row.alt;
    // With movement 0, altMovement 1 and this flag set, the legs play the run "LRF", yet
    // LastMovement must still report the 0 that was asked for.
    a.gaitOverride = row.gait;
    a.direction = row.direction;
    // A successful update plays both halves, copies the inputs to the last values and then clears
    // them, so a caller has to set them again for every update.
    a.Update();
    EXPECT_EQ(rig.Upper(), row.upper);
    EXPECT_EQ(rig.Lower(), row.lower);
    EXPECT_EQ(a.LastWeaponType(), row.type);
    EXPECT_EQ(a.LastAction(), row.action);
    EXPECT_EQ(a.LastMovement(), row.movement);
    EXPECT_EQ(a.LastDirection(), row.direction);
    EXPECT_EQ(a.weaponType + a.action + a.movement + a.direction + a.fullBody, 0);  // inputs cleared
    // Actions 0 to 2 are held and loop; the rows with actions 3 to 6 play once.
    EXPECT_EQ(a.IsAniTrackerLooping(a.UpperTracker()), row.action < 3);
  }
}

TEST(AnimatorsTest, PlayerFullBodyModeAndMissingCells) {
  CharacterFixture f;
  PlayerRig rig(f, "Para");
  CAnimatorPlayer& a = rig.animator;
  const ObjectHandle h = rig.c->GetHandle();
  // These pointers are used only before the Reset further down, which replaces the trackers.
  AnimTracker* upper = a.GetTracker(a.UpperTracker());
  AnimTracker* lower = a.GetTracker(a.LowerTracker());
  a.Update();
  EXPECT_EQ(upper->weightSet, WeightSet(f, h, "Upper"));
  // Full-body mode plays on the main tracker. Both halves must drop to the "Null" weight set, or
  // they would go on blending over it.
  a.fullBody = 6;
  a.Update();
  EXPECT_EQ(rig.Main(), "ParaIdle");
  EXPECT_EQ(upper->weightSet, WeightSet(f, h, "Null"));
  EXPECT_EQ(lower->weightSet, WeightSet(f, h, "Null"));
  // Leaving the mode has to put "Base" back on the main tracker and give each half its own weight
  // set again.
  a.fullBody = 0;
  a.Update();
  EXPECT_EQ(rig.Main(), "Base");
  EXPECT_EQ(upper->weightSet, WeightSet(f, h, "Upper"));
  EXPECT_EQ(lower->weightSet, WeightSet(f, h, "Lower"));

  // A cell without a record changes nothing and keeps the inputs for the next tick.
  a.action = 2;
  a.movement = 5;
  a.Update();
  // The line reads weapon/action, then movement/direction: 0/2 and 5/0 are the inputs just set.
  EXPECT_EQ(f.engine.CountLines("missing ani 0/2  5/0"), 1);
  EXPECT_EQ(a.movement, 5);
  EXPECT_EQ(a.LastMovement(), 0);
  // The refused update kept its inputs, so the bad movement must be cleared by hand before the
  // full-body case can be tried on its own.
  a.movement = 0;
  a.fullBody = 9;
  a.Update();
  EXPECT_EQ(f.engine.CountLines("missing ani 9"), 1);
  EXPECT_EQ(a.LastFullBody(), 0);

  // A second Init is refused until Reset.
  a.Init(&f.engine, h);
  EXPECT_EQ(f.engine.CountLines("CAnimatorPlayer already initialized!"), 1);
  a.Reset(h);
  EXPECT_TRUE(a.IsInitialised());
  EXPECT_EQ(a.GetTrackerCount(), 5);
  std::vector<AnimTracker*> trackers;
  f.engine.GetModelManager()->ListTrackers(trackers);
  int mine = 0;
  // The list is not limited to this character, so it is filtered by object. A reset that left the
  // old trackers behind would count eight here.
  for (const AnimTracker* t : trackers) mine += t->object == h ? 1 : 0;
  EXPECT_EQ(mine, 4);  // the old four went with the reset
}

TEST(AnimatorsTest, ACrouchThatCannotStandUpStaysACrouch) {
  CharacterFixture f;
  PlayerRig rig(f, "Croucher");
  CAnimatorPlayer& a = rig.animator;
  // Crouch first: the refusal below matters only when the character has to grow from crouching to
  // standing size.
  a.movement = CAnimatorPlayer::MOVE_CROUCH;
  a.Update();
  ASSERT_EQ(rig.Lower(), "LC");
  rig.c->refuseDims = true;  // standing up does not fit
  // The walk is refused because the larger size does not fit. The crouch goes on, the flag is
  // raised through the rig's pointer, and the last movement records the crouch that really played,
  // not the walk requested.
  a.movement = CAnimatorPlayer::MOVE_WALK;
  a.Update();
  EXPECT_EQ(rig.Lower(), "LC");
  EXPECT_TRUE(rig.forcedCrouch);
  EXPECT_EQ(a.LastMovement(), CAnimatorPlayer::MOVE_CROUCH);
  rig.c->refuseDims = false;
  // The request is made again once there is room; the same input now stands the character up and
  // lowers the flag.
  a.movement = CAnimatorPlayer::MOVE_WALK;
  a.Update();
  EXPECT_EQ(rig.Lower(), "LSt");
  EXPECT_FALSE(rig.forcedCrouch);
}

TEST(AnimatorsTest, TrackerResetsAreToldToTheClientsAndLastValuesSaved) {
  CharacterFixture f;
  PlayerRig rig(f, "Reset");
  CAnimatorPlayer& a = rig.animator;
  struct Row {
    int32_t tracker;
    int code;  // -1: a bare message
  };
  // The three main trackers are sent as fixed codes, 0 for main, 1 for lower and 2 for upper, not
  // as their tracker numbers. A blend tracker has no code.
  const Row rows[] = {{0, 0}, {a.LowerTracker(), 1}, {a.UpperTracker(), 2}, {a.GetBlendTrackerA(), -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tracker);
    // Dropped so that the count below covers this one reset and not messages from the rig's setup
    // or the previous row.
    f.engine.sent.clear();
    a.ResetAniTracker(row.tracker);
    auto sent = f.engine.Sent(MID_EFFECT_MESSAGE);
    ASSERT_EQ(sent.size(), 1u);
    GameBodyView r = sent[0]->Body();
    CharacterFXMessage m;
    if (row.code < 0) {
      // The reader reports failure because nothing follows the object, but it has already filled
      // in the object, which is checked below.
      EXPECT_FALSE(ReadCharacterFXMessage(r, &m));  // ends after the object
      EXPECT_EQ(sent[0]->bytes.size(), 9u);
      EXPECT_EQ(m.object, rig.c->GetHandle());
    } else {
      ASSERT_TRUE(ReadCharacterFXMessage(r, &m));
      EXPECT_EQ(m.subId, CFX_RESET_TRACKER);
      EXPECT_EQ(m.value, row.code);
    }
  }
  // Two updates: the first plays a full-body animation and clears fullBody, so the second records
  // the halves' values with a last full-body value of 0.
  a.fullBody = 2;
  a.Update();
  a.weaponType = 3;
  a.action = 4;
  a.movement = 1;
  a.direction = 2;
  a.Update();
  auto* writer = drev::compat::MessageBuffer::CreateWriter();
  a.Save(writer);
  uint64_t n = 0;
  const uint8_t* bytes = writer->GetWrittenBytes(&n);
  auto* reader = drev::compat::MessageBuffer::CreateReader(bytes, n);
  writer->Release();
  PlayerRig other(f, "Other");
  other.animator.Load(reader);
  reader->Release();
  // Five last values of four bytes each.
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(other.animator.LastFullBody(), 0);
  EXPECT_EQ(other.animator.LastWeaponType(), 3);
  EXPECT_EQ(other.animator.LastAction(), 4);
  EXPECT_EQ(other.animator.LastMovement(), 1);
  EXPECT_EQ(other.animator.LastDirection(), 2);
  // This rig has never run an update, so it can know action 4 only from the load. Whether the
  // animation counts as done or still playing does not matter here.
  EXPECT_TRUE(other.animator.IsUpperAnimationDone(4) || other.animator.IsUpperAnimationPlaying(4));
}

TEST(AnimatorsTest, VehicleAndAnimalTables) {
  CharacterFixture f;
  const std::vector<std::string> vehicleNames = {"Closed", "Open",  "Opened", "Close", "Aiming", "Firing",
                                                 "Fire1",  "Fire2", "Fire3",  "Fire4", "Base"};
  f.scene.AddFile("Models/Turret.abc", AnimationSetModel(vehicleNames, {"Null", "Firing"}));
  auto* turret = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Turret", {}, "Models/Turret.abc");
  CAnimatorAIVehicle v;
  v.SetOwner(turret);
  v.Init(&f.engine, turret->GetHandle());
  // The two selectors are independent: 4 plays "Open" once on the main tracker while 1 plays
  // "Firing" on a tracker of its own.
  v.mainSelector = 4;
  v.fireSelector = 1;
  v.Update();
  EXPECT_EQ(Playing(f, v, 0, vehicleNames), "Open");
  EXPECT_FALSE(v.IsAniTrackerLooping(0));
  EXPECT_EQ(Playing(f, v, v.FiringTracker(), vehicleNames), "Firing");
  EXPECT_FALSE(v.IsMainAnimationDone(4));
  CharacterFixture::Record(turret)->animSwitchB = 0;  // "Open" has played to its end
  EXPECT_TRUE(v.IsMainAnimationDone(4));
  // Done is answered only for the selector that was last played, so 5 stays false although the
  // main animation has ended.
  EXPECT_FALSE(v.IsMainAnimationDone(5));
  // For the vehicle, a selector without a record is logged and leaves the last value at 4.
  for (int32_t missing : {2, 3}) {
    v.mainSelector = missing;
    v.Update();
    EXPECT_EQ(f.engine.CountLines("missing ani " + std::to_string(missing)), 1);
    EXPECT_EQ(v.LastMain(), 4);
  }

  const std::vector<std::string> animalNames = {"Idle", "Walking", "Running", "Attack", "Sit", "Maul", "Base"};
  f.scene.AddFile("Models/Hound.abc", AnimationSetModel(animalNames, {"Null"}));
  auto* hound = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Hound", {}, "Models/Hound.abc");
  CAnimatorAIAnimal d;
  d.SetOwner(hound);
  d.Init(&f.engine, hound->GetHandle());
  // The animal has no firing table, and -1 stands for the absent tracker.
  EXPECT_EQ(d.FiringTracker(), -1);
  d.mainSelector = 6;
  d.Update();
  EXPECT_EQ(Playing(f, d, 0, animalNames), "Attack");
  EXPECT_FALSE(d.IsAniTrackerLooping(0));
  d.mainSelector = 15;
  d.Update();
  EXPECT_EQ(Playing(f, d, 0, animalNames), "Maul");
  EXPECT_TRUE(d.IsAniTrackerLooping(0));
  d.mainSelector = 10;  // "FenceJump": registered as missing, skipped
  d.Update();
  EXPECT_EQ(Playing(f, d, 0, animalNames), "Maul");
  // Unlike the vehicle's unknown selectors, this one has a record whose animation the model lacks.
  // The selector is therefore accepted as the last value while "Maul" keeps playing.
  EXPECT_EQ(d.LastMain(), 10);
}

}  // namespace
}  // namespace drev::test
