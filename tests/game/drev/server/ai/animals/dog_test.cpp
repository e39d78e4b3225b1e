// The animal kinds' shared pattern (allegiance variants, command tables, attributes, the
// state switch and save record) and the dog: its sense reactions, the Bark state's run to
// the fence node and its jump, bark and drop cycle with the call for backup, its bite,
// and paths through door waypoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drev/server/ai/animals/ai_dog.h"
#include "animal_fixture.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_path.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_class_registry.h"
#include "drev/shared/weapon_mgr.h"

namespace drev::test {
namespace {

// Time is handed in with each update, so a test decides how far the dog's state has advanced.
// Level content has to be written before Place is called, because Place loads the level and then
// looks the dog up by name.
class DogTest : public ::testing::Test, public AnimalFixture {
 protected:

  // A dog of the class placed alone (plus what the world already holds) and updated once.
  AI_Dog* Place(LevelWorldWriter& world, const char* cls = "AI_BAD_Dog", const char* name = "Dog01",
                KRVector at = {100, 20, 100}) {
    // The qualified name is needed: the two Place overloads here hide the fixture's template of
    // the same name.
    return AnimalFixture::Place<AI_Dog>(world, cls, name, at);
  }
  // The level holds a floor volume and no AINode, which the test of Bark without a node depends
  // on.
  AI_Dog* Place(const char* cls = "AI_BAD_Dog") {
    LevelWorldWriter world;
    AddVolume(world, "Floor", {0, 0, 0}, {1024, 128, 1024});
    return Place(world, cls);
  }
  // Nothing queued is a null pointer, and a std::string must not be built from null, so it is
  // turned into an empty text that a case can compare with.
  static std::string Queued(AI_Dog* dog) { return dog->QueuedCommand() ? dog->QueuedCommand() : ""; }
  // Runs the dog's queued command now.
  void RunQueued(AI_Dog* dog, float at) {
    At(at);
    dog->RunQueuedCommand();
  }
  // Feeds the dog one word as if its model's animation had sent it. ArgList takes writable char
  // pointers, so the word is copied out of the literal first; the buffer holds 15 characters and
  // the terminator, and snprintf cuts anything longer.
  static void Key(AI_Dog* dog, const char* word) {
    char text[16];
    std::snprintf(text, sizeof text, "%s", word);
    char* argv[1] = {text};
    ArgList args{argv, 1};
    dog->HandleModelString(&args);
  }
};

TEST_F(DogTest, AllegianceVariantsSetAlignmentPollIntervalAndTemplate) {
  struct Case {
    const char* cls;
    int32_t alignment;
    float poll;
  };
  // The neutral dog polls its senses at an interval of 1.0, ten times the 0.1 of the other two.
  for (const Case& c : {Case{"AI_BAD_Dog", 2, 0.1f}, Case{"AI_GOOD_Dog", 1, 0.1f}, Case{"AI_NEUTRAL_Dog", 3, 1.0f}}) {
    SCOPED_TRACE(c.cls);
    LevelWorldWriter world;
    AddVolume(world, "Floor", {0, 0, 0}, {1024, 128, 1024});
    AI_Dog* dog = Place(world, c.cls);
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(dog->Alignment(), c.alignment);
    EXPECT_FLOAT_EQ(dog->SensePollInterval(), c.poll);
    EXPECT_STREQ(dog->TemplateName(), c.cls);
    EXPECT_FLOAT_EQ(dog->BarkDistance(), 800);
    EXPECT_FLOAT_EQ(dog->RunSpeed(), 300);
    EXPECT_EQ(dog->StateType(), kDogIdle);
    // Each case loads its own level with a dog of the same name, so the world is emptied before
    // the next one. The dog pointer must not be used after this.
    engine.TeardownWorld();
  }
  // The kind itself is abstract; every kind's variants are placeable.
  const ServerClassRecord* kind = FindServerClass("AI_Dog");
  ASSERT_NE(kind, nullptr);
  // Bit 0 of the flags tells the two apart: set on the kind, clear on the variants checked below.
  EXPECT_EQ(kind->flags & 1, 1);
  for (const char* cls : {"AI_BAD_Helicopter", "AI_GOOD_Poodle", "AI_NEUTRAL_Shark"}) {
    ASSERT_NE(FindServerClass(cls), nullptr) << cls;
    EXPECT_EQ(FindServerClass(cls)->flags & 1, 0) << cls;
  }
  const ServerClassRecord* neutral = FindServerClass("AI_NEUTRAL_Dog");
  ASSERT_NE(neutral, nullptr);
  bool distress = false;
  // The flag starts false, so a table without the property fails the test just as a wrong default
  // does.
  for (int i = 0; i < neutral->propertyCount; ++i) {
    if (std::strcmp(neutral->properties[i].name, "ISE") == 0) distress = std::strcmp(neutral->properties[i].defaultText, "Distress") == 0;
  }
  EXPECT_TRUE(distress);
}

TEST_F(DogTest, PropertiesOverrideTheTemplateAndAMissingTemplateIsLogged) {
  LevelWorldWriter world;
  AddVolume(world, "Floor", {0, 0, 0}, {1024, 128, 1024});
  // The level's 300 must win over the template's 800 for BarkDistance, while the empty RunSpeed
  // counts as not given.
  world.Add("AI_BAD_Dog", "Dog01", {100, 20, 100}).Text("BarkDistance", "300").Text("RunSpeed", "");
  ASSERT_TRUE(LoadNavigation(world));
  auto* dog = Find<AI_Dog>("Dog01");
  ASSERT_NE(dog, nullptr);
  // No update has run yet, so the values have to be in place as soon as the level is loaded.
  EXPECT_FLOAT_EQ(dog->BarkDistance(), 300);
  EXPECT_FLOAT_EQ(dog->RunSpeed(), 300);  // an empty text keeps the template's
  EXPECT_FLOAT_EQ(dog->AttackDistance(), 64);
}

TEST_F(DogTest, CommandKeywordsSelectStatesInAnyCase) {
  AI_Dog* dog = Place();
  ASSERT_NE(dog, nullptr);
  struct Case {
    const char* text;
    int32_t type;
  };
  // The last case gives POSE twice, and the later one wins: LAY is replaced by SIT. It has to stay
  // last, because the pose check after the loop looks at the state this case leaves behind.
  for (const Case& c : {Case{"bark", kDogBark}, Case{"Excited", kDogExcited}, Case{"HEAT", kDogHeat},
                        Case{"idle POSE=LAY POSE=SIT", kDogIdle}}) {
    SCOPED_TRACE(c.text);
    Send(dog, c.text);
    EXPECT_EQ(dog->StateType(), c.type);
  }
  auto* idle = dynamic_cast<CAIDogStateIdle*>(dog->GetState());
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->Pose(), kAnimalSit);
  Send(dog, "HEAT");
  // Entering Heat sets this bit and changing to Idle must clear it again, so both sides of the
  // state switch are checked.
  EXPECT_NE(dog->EffectFlags() & 0x02, 0);  // the heat effect while in Heat
  Send(dog, "IDLE");
  EXPECT_EQ(dog->EffectFlags() & 0x02, 0);
}

TEST_F(DogTest, ReactionsBecomeCommandsAndALevelTextIsNeverAFormat) {
  AI_Dog* dog = Place();
  ASSERT_NE(dog, nullptr);
  SensedPlayer* player = MakePlayer({400, 20, 100});
  ASSERT_NE(player, nullptr);
  struct Case {
    const char* reaction;
    const char* queued;
  };
  // The reaction words match by exact case: "Bark" becomes a target command followed by BARK,
  // while "bark" is queued as it stands. "Nothing" queues no command, and a text with percent
  // signs has to come through unchanged.
  for (const Case& c : {Case{"Bark", "TARGET Player;BARK"}, Case{"bark", "bark"}, Case{"Excited", "EXCITED"},
                        Case{"Heat", "HEAT"}, Case{"Nothing", ""}, Case{"TARGET %s;%n%s", "TARGET %s;%n%s"}}) {
    SCOPED_TRACE(c.reaction);
    CAISense* sense = dog->GetSenseMgr()->GetSense(kSenseSeeEnemy);
    sense->stimulusObject = player->GetHandle();
    // Cleared in each case, so that a 1 afterwards can come from this reaction alone.
    dog->GetSenseMgr()->reacted = 0;
    dog->ReactToSense(c.reaction, *sense, true);
    EXPECT_EQ(Queued(dog), c.queued);
    // The first character of an empty expected text is its terminator, so a case that queues
    // nothing expects the flag to stay 0.
    EXPECT_EQ(dog->GetSenseMgr()->reacted, c.queued[0] ? 1 : 0);
    At(2.0f);
    // Running the command empties the queue for the next case. Otherwise HEAT would still be
    // waiting when "Nothing" expects an empty text.
    dog->RunQueuedCommand();
  }
}

TEST_F(DogTest, WithoutANodeBarkGivesUpAfterTheStartDelay) {
  AI_Dog* dog = Place();
  ASSERT_NE(dog, nullptr);
  // A fixed seed gives the same start delay on every run; the checks below ask just for a value
  // from 0 to 1.
  SeedRandom(7);
  Send(dog, "BARK");
  auto* bark = dynamic_cast<CAIDogStateBark*>(dog->GetState());
  ASSERT_NE(bark, nullptr);
  float t = 1.0f;
  Update(dog, t += 0.1f);
  const float delay = bark->StartDelay();
  EXPECT_GE(delay, 0.0f);
  EXPECT_LE(delay, 1.0f);
  // Until the delay has passed the dog must stay in Bark. The limit on t ends the loop if Elapsed
  // stops advancing.
  while (bark->Elapsed() < delay && t < 5.0f) {
    EXPECT_EQ(dog->StateType(), kDogBark);
    Update(dog, t += 0.1f);
  }
  // The delay seldom falls on a step of 0.1, so up to three more updates are allowed for the
  // change to Idle.
  for (int i = 0; i < 3 && dog->StateType() == kDogBark; ++i) Update(dog, t += 0.1f);
  EXPECT_EQ(dog->StateType(), kDogIdle);
}

TEST_F(DogTest, BarkRunsToTheNearestNodeAndJumpsAtTheFence) {
  LevelWorldWriter world;
  AddVolume(world, "Floor", {0, 0, 0}, {1024, 128, 1024});
  // The node lies 300 units along x from the dog's start at 100.
  world.Add("AINode", "Fence", {400, 20, 100}).Text("BackupCmd", "msg Helper (CALLED)");
  AI_Dog* dog = Place(world);
  ASSERT_NE(dog, nullptr);
  Send(dog, "BARK");
  auto* bark = dynamic_cast<CAIDogStateBark*>(dog->GetState());
  ASSERT_NE(bark, nullptr);
  float t = 1.0f;
  bool ran = false;
  // At a run speed of 300 the way takes roughly one second after a start delay of at most one. The
  // 200 updates of 0.1 leave ample room and still end the loop if the dog gets stuck.
  for (int i = 0; i < 200 && bark->CurrentPhase() == CAIDogStateBark::kRunning; ++i) {
    Update(dog, t += 0.1f);
    // Remembered across updates, since the running selector has been replaced by the time the loop
    // ends.
    ran = ran || dog->Animator().mainSelector == kAnimalRunning || dog->Animator().LastMain() == kAnimalRunning;
  }
  ASSERT_EQ(dog->StateType(), kDogBark);
  EXPECT_TRUE(ran);
  EXPECT_EQ(bark->CurrentPhase(), CAIDogStateBark::kJumping);
  // The fence is the level's single node, hence index 0.
  EXPECT_EQ(bark->FenceNode(), 0);
  // Arriving means coming close to the node, not landing exactly on it, so 40 units of difference
  // are accepted.
  EXPECT_NEAR(dog->Position().x, 400, 40);
  EXPECT_FLOAT_EQ(dog->MovementSpeed(), 0);
  // The main selector (the test dog has no model to play it on).
  EXPECT_TRUE(dog->Animator().mainSelector == kAnimalFenceJump || dog->Animator().LastMain() == kAnimalFenceJump);
  EXPECT_TRUE(bark->OneShot().Playing());
}

TEST_F(DogTest, StandingStillItKeepsItsFacingAndMovingItFacesWhereItGoes) {
  AI_Dog* dog = Place();
  ASSERT_NE(dog, nullptr);
  KRRotation turned;
  engine.RotationFromEuler(turned, 0, 2.0f, 0);
  engine.SetObjectRotation(dog->GetHandle(), &turned);
  // The rotation was set on the engine object, so the dog has to take it over before Forward is
  // read.
  dog->UpdateTransform();
  const KRVector facing = dog->Forward();
  // No behaviour on: no force, no speed, no heading.
  dog->SetMovementSpeed(200);
  // The speed of 200 is set on purpose: with no behaviour on, even that must not turn the dog.
  dog->UpdateMovement();
  dog->UpdateTransform();
  EXPECT_NEAR(VectorDot(dog->Forward(), facing), 1.0f, 1e-4f);
  // Seeking a point straight behind it: it turns (within its turn limit) toward it.
  dog->Steering().EnableBehaviour(0);
  dog->Steering().seek.SetTarget(dog->Position() - facing * 300.0f);
  // The dog starts out moving forward, so its heading has to swing round from there toward the
  // target.
  dog->Steerable().velocity = facing * 50.0f;
  dog->UpdateMovement();
  dog->UpdateTransform();
  // A dot product of 0.9999 is an angle of about 0.8 degrees, so any clear turn passes and a full
  // turn in one update is not expected.
  EXPECT_LT(VectorDot(dog->Forward(), facing), 0.9999f);
}

TEST_F(DogTest, BiteHurtsOnlyAHitBoxAhead) {
  AI_Dog* dog = Place();
  ASSERT_NE(dog, nullptr);
  Key(dog, "BITE");  // nothing within reach: nothing happens
  // Made after the first bite, so the single damage record expected below belongs to the second.
  auto* victim = Make<TestAI>(TestAI_ClassRecord, "Victim", dog->Position() + dog->Forward() * 50.0f);
  ASSERT_NE(victim, nullptr);
  // Read just before the bite, because the counter runs on: one bite must cost exactly one sight
  // query.
  const uint64_t rays = AISightQueryCount();
  Key(dog, "BITE");
  EXPECT_EQ(AISightQueryCount(), rays + 1);
  ASSERT_EQ(victim->damages.size(), 1u);
  EXPECT_FLOAT_EQ(victim->damages[0].amount, 10.0f);
  EXPECT_EQ(victim->damages[0].damageType, DT_CRUSH);
  EXPECT_EQ(victim->damages[0].damager, dog->GetHandle());
}

TEST_F(DogTest, DeathAnimationComesFromTheBarkStateOnly) {
  AI_Dog* dog = Place();
  ASSERT_NE(dog, nullptr);
  Send(dog, "BARK");
  ASSERT_NE(dog->GetState(), nullptr);
  // The test dog has no model: the Bark state asks the model and, without its animations,
  // the character's own choice stands.
  EXPECT_EQ(dog->GetState()->GetDeathAnimation(), -1);
  Send(dog, "EXCITED");
  EXPECT_EQ(dog->GetState()->GetDeathAnimation(), -1);
}

TEST_F(DogTest, SaveRecordRoundTripsByteExactInBark) {
  LevelWorldWriter world;
  AddVolume(world, "Floor", {0, 0, 0}, {1024, 128, 1024});
  world.Add("AINode", "Fence", {400, 20, 100});
  AI_Dog* dog = Place(world);
  ASSERT_NE(dog, nullptr);
  Send(dog, "BARK");
  // Nearly two seconds of updates, more than the longest start delay, so the record holds values
  // that have moved on from their starting ones.
  for (float t = 1.1f; t < 3.0f; t += 0.1f) Update(dog, t);
  ASSERT_EQ(dog->StateType(), kDogBark);
  const std::vector<uint8_t> blob = SaveBlob(dog);
  engine.SetRestoreVersion(14);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Restored");
  // Apart from its class the copy is given just a name, so the Bark state it shows afterwards must
  // have come from the blob.
  auto* copy = dynamic_cast<AI_Dog*>(engine.CreateObjectFromClass(engine.GetClass("AI_BAD_Dog"), &ocs,
                                                                   PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  ASSERT_NE(copy, nullptr);
  LoadBlob(copy, blob);
  EXPECT_FALSE(copy->RestoreFailed());
  EXPECT_EQ(copy->StateType(), kDogBark);
  // Saving the copy again compares every stored byte at once, without naming the fields.
  EXPECT_EQ(SaveBlob(copy), blob);
  // A record cut inside the state is refused.
  std::vector<uint8_t> cut(blob.begin(), blob.begin() + static_cast<long>(blob.size() - 30));
  auto* broken = dynamic_cast<AI_Dog*>(engine.CreateObjectFromClass(engine.GetClass("AI_BAD_Dog"), &ocs,
                                                                     PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  ASSERT_NE(broken, nullptr);
  LoadBlob(broken, cut);
  EXPECT_TRUE(broken->RestoreFailed());
}

// The idle pose is kept after the state's own record: a restored sitting dog sits, and a
// record cut in the pose is refused.
TEST_F(DogTest, AnIdlePoseRoundTripsThroughTheSave) {
  AI_Dog* dog = Place();
  ASSERT_NE(dog, nullptr);
  Send(dog, "IDLE POSE=SIT");
  ASSERT_EQ(dog->StateType(), kDogIdle);
  const std::vector<uint8_t> blob = SaveBlob(dog);
  engine.SetRestoreVersion(14);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Restored");
  // Creates a fresh dog for each record, so that a refused load cannot affect the other check.
  auto restore = [&](const std::vector<uint8_t>& record) {
    auto* copy = dynamic_cast<AI_Dog*>(engine.CreateObjectFromClass(engine.GetClass("AI_BAD_Dog"), &ocs,
                                                                     PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
    // A failed creation is handed back as null for the caller's assertion to report.
    if (copy) LoadBlob(copy, record);
    return copy;
  };
  AI_Dog* copy = restore(blob);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->RestoreFailed());
  auto* idle = dynamic_cast<CAIDogStateIdle*>(copy->GetState());
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->Pose(), kAnimalSit);
  // Compared before the update below, which moves the dog's state on.
  EXPECT_EQ(SaveBlob(copy), blob);
  // The pose reaches the animator with an update, so LastMain is read after one.
  Update(copy, 1.1f);
  EXPECT_EQ(copy->Animator().LastMain(), kAnimalSit);
  // Two bytes off the end fall inside the pose.
  AI_Dog* broken = restore(std::vector<uint8_t>(blob.begin(), blob.end() - 2));
  ASSERT_NE(broken, nullptr);
  EXPECT_TRUE(broken->RestoreFailed());
}

TEST_F(DogTest, DoorWaypointsTheDogWaitsAtARotatingDoorAndAPlainDoorStopsIt) {
  AI_Dog* dog = Place();
  ASSERT_NE(dog, nullptr);
  // Serves merely as an object whose handle the waypoint can carry.
  auto* door = Make<TestAI>(TestAI_ClassRecord, "DoorStandIn", {300, 20, 100});
  ASSERT_NE(door, nullptr);
  struct Case {
    AnimalWalkerKind kind;
    int32_t doorInstruction;
    bool ok;
    int32_t current;  // the waypoint index after three updates
  };
  // In three updates all walkers get past the face-door waypoint at index 0. The dog then waits at
  // index 1, the shark goes on to 2, and the plain door makes the dog's update fail at 1.
  for (const Case& c : {Case{kWalkerDog, eInstructionRotatingDoor, true, 1}, Case{kWalkerShark, eInstructionRotatingDoor, true, 2},
                        Case{kWalkerDog, eInstructionDoor, false, 1}}) {
    SCOPED_TRACE(c.kind * 100 + c.doorInstruction);
    // The log is not cleared between cases, so the lines are counted as a difference.
    const int before = LogLines("CAIDogStrategyFollowPath::Update - unrecognized waypoint instruction");
    CAIFollowPathStrategy follow;
    // Take comes before Init, and Release at the end of the case gives back what it took.
    ASSERT_TRUE(follow.Take());
    ASSERT_TRUE(follow.Init(dog, &dog->Steering(), c.kind));
    CAIPath* path = follow.Path();
    CAIPathWaypoint face;
    face.instruction = eInstructionFaceDoor;
    face.point = {300, 20, 100};
    path->AddWaypoint(face);
    CAIPathWaypoint through;
    through.instruction = c.doorInstruction;
    through.point = {300, 20, 100};
    path->AddWaypoint(through);
    // The door is set on the waypoint held by the path, after it has been added.
    path->waypoints[1].SetDoor(1, door->GetHandle());
    CAIPathWaypoint on;
    on.instruction = eInstructionMoveTo;
    on.point = {600, 20, 100};
    path->AddWaypoint(on);
    bool ok = true;
    // Stops at the first failure, so the refused door is met once and logs one line.
    for (int i = 0; i < 3 && ok; ++i) {
      ok = follow.Update();
      // Passes the selector chosen by the strategy on to the animator, where the check for the
      // idle animation reads it.
      dog->UpdateAnimation();
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(path->current, c.current);
    if (c.doorInstruction == eInstructionRotatingDoor && c.kind == kWalkerDog) {
      EXPECT_EQ(dog->Animator().LastMain(), kAnimalIdle);
    }
    EXPECT_EQ(LogLines("CAIDogStrategyFollowPath::Update - unrecognized waypoint instruction") - before, c.ok ? 0 : 1);
    follow.Release();
  }
}

}  // namespace
}  // namespace drev::test
