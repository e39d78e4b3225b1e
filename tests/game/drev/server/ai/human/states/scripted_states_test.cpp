// Animate, talk, use-object and pick-up on the tests' level, with an alarm that rings the
// recorder, a use node naming it, a sidearm lying at a pickup node and a plain prop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_scripted_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/attachments.h"
#include "states_fixture.h"

namespace drev::test {
namespace {

using namespace states_level;

// The use tests measure arrival against kUseNode, and the siren's and the lever's nodes both sit
// on it, so one distance check serves both rows.
constexpr KRVector kUseNode{300, 20, 100}, kPickupNode{300, 20, 400};

// LoadLevel takes this as its extra step, which runs after the standard nodes and the bell are in
// the world. Nodes refer to objects by name, so each UseObject or PickupObject text has to match a
// name added here, except where a test wants the lookup to fail.
void AddTaskObjects(LevelWorldWriter& w) {
  w.Add("Alarm", "Siren", {330, 20, 60}).Text("ActivateTarget", "Bell").Text("ActivateMessage", "RANG");
  w.Add("Prop", "Crate", {330, 20, 300});
  w.Add("WeaponItem", "Gun", {330, 20, 400}).Text("WeaponType", "Sidearm");
  // The volumes span 1152 by 512 units, so a radius of 2000 reaches from one end of the level to
  // the other.
  w.Add("AINode", "UseSiren", kUseNode).Text("UseObject", "Siren").Real("UseRadius", 2000);
  // A wall switch beside the alarm that rings the same bell.
  const KRVector lever{350, 40, 60}, half{5, 5, 5};
  w.AddWorldModel("Lever", lever - half, lever + half);
  // The switch carries the same name as its world model. It sends FLIPPED where the alarm sends
  // RANG, so the bell's texts tell which of the two was pushed.
  w.Add("Switch", "Lever", lever)
      .Vector("MoveDir", {0, 0, -1})
      .Bool("AITriggerable", true)
      .Text("OnTriggerTarget", "Bell")
      .Text("OnTriggerMessage", "FLIPPED");
  w.Add("AINode", "UseLever", kUseNode).Text("UseObject", "Lever").Real("UseRadius", 2000);
  w.Add("AINode", "UseCrate", {300, 20, 300}).Text("UseObject", "Crate").Real("UseRadius", 2000);
  // No object is called Nowhere, which gives the refusal test a node that exists but points at
  // nothing.
  w.Add("AINode", "UseNothing", {300, 20, 200}).Text("UseObject", "Nowhere").Real("UseRadius", 2000);
  w.Add("AINode", "TakeGun", kPickupNode).Text("PickupObject", "Gun").Real("PickupRadius", 2000);
  w.Add("AINode", "TakeCrate", {300, 20, 300}).Text("PickupObject", "Crate").Real("PickupRadius", 2000);
}

class ScriptedStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  // Frames until the AI sends itself a command; the one-shot animation of the state ends
  // as soon as it is asked for (no model here).
  std::vector<std::string> RunToCommand(TestHuman* ai, float seconds, const std::function<void()>& each = {}) {
    // Commands recorded before this call would end the wait at once, so the list starts empty.
    ai->dispatched.clear();
    RunUntil(
        [&] {
          // Both the state and its one-shot animation can be null. Only a requested animation is
          // moved to done; other phases are left as they are.
          if (CAIHumanStrategyOneShotAni* ani = ai->GetHumanState() ? ai->GetHumanState()->OneShotAni() : nullptr) {
            if (ani->phase == CAIHumanStrategyOneShotAni::kRequested) ani->phase = CAIHumanStrategyOneShotAni::kDone;
          }
          // The callback runs before the check for a command, so it is also called on the poll
          // that ends the wait, when the state may already have been replaced.
          if (each) each();
          return !ai->dispatched.empty();
        },
        seconds);
    // On a timeout the list is empty, which is how callers check that nothing was sent.
    return ai->dispatched;
  }
};

TEST_F(ScriptedStatesTest, AnAnimationPlaysOnceThenTheNextCommandsOrLoopsUntilReplaced) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  Send(ai, "ANIMATE ANIM=Wave LOOP=FALSE NEXT=(AWARE)");
  // The missing animation is reported, yet the checks below show that the state keeps running and
  // does not count as finished.
  EXPECT_EQ(ConsoleLines("Could not find scripted animation: Wave"), 1);
  Frame();
  CAnimationDriver* d = ai->GetAnimationDriver();
  EXPECT_NE(d->GetState(), CAnimationDriver::kScriptDone);
  EXPECT_TRUE(RunToCommand(ai, 1).empty());
  d->StopScriptedAnimation();  // the animation ends
  EXPECT_EQ(RunToCommand(ai, 1), std::vector<std::string>{"AWARE"});
  // Looping: never done by itself; the return command brings it back as it was.
  Send(ai, "ANIMATE ANIM=Wave LOOP=TRUE");
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(d->GetState(), CAnimationDriver::kScriptLoop);
  // The list may still hold AWARE from the step before, so only its last entry is looked at.
  EXPECT_TRUE(ai->dispatched.empty() || ai->dispatched.back() != "IDLE");
  const std::string back = ai->GetHumanState()->GetReturnCommand();
  EXPECT_NE(back.find("MOVE=WALK NEXT=(ANIMATE ANIM=Wave LOOP=TRUE NEXT=NEXT INTERRUPT=TRUE)"), std::string::npos) << back;
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // command begins with the walk back to the AI's place.
  EXPECT_EQ(back.rfind("GOTO PT=", 0), 0u);
  Send(ai, "IDLE");
  // Leaving the state has to end the loop as well, since a looping animation does not finish by
  // itself.
  EXPECT_TRUE(d->IsScriptedAnimationDone());
}

TEST_F(ScriptedStatesTest, ATalkerShowsItsMoodOnlyWhileItSpeaksAndFacesItsListenerForItsFaceTime) {
  TestHuman* ai = LoadLevel({}, {}, {100, 20, 256});
  ASSERT_NE(ai, nullptr);
  PlacePlayer({300, 20, 256});
  // The facing is taken before any TALK turns the AI, as the reference for the turn back at the
  // end.
  const KRVector rest = ai->Forward();
  Send(ai, "TALK MOOD=ANGRY FACE=Player FACETIME=5");
  auto* t = State<CAIHumanStateTalk>(ai);
  EXPECT_EQ(t->Mood(), 1);
  EXPECT_EQ(t->FaceObject(), player->GetHandle());
  // The mood commands; another word is not the talker's.
  const char* sad[] = {"SAD"};
  EXPECT_TRUE(t->HandleCommand(sad, 1));
  EXPECT_EQ(t->Mood(), 2);
  const char* jump[] = {"JUMP"};
  EXPECT_FALSE(t->HandleCommand(jump, 1));
  Send(ai, "TALK MOOD=CROSS");
  // An unknown mood word gives 0, and the SAD set on the talk before it does not carry over.
  EXPECT_EQ(State<CAIHumanStateTalk>(ai)->Mood(), 0);
  Send(ai, "TALK MOOD=TENSE FACE=Player FACETIME=5");
  // Each TALK command may bring a new state object, so the pointer is fetched again instead of
  // reusing the earlier one.
  t = State<CAIHumanStateTalk>(ai);
  // Silent while no line plays; it turns to the listener until the face time has run, then
  // back to where it faced.
  t->UpdateAnimation();
  EXPECT_TRUE(Requested(ai, kHumanSilent));
  EXPECT_FALSE(Requested(ai, kHumanTense));
  // The player stands at the same z and 200 units further along x, so facing the listener means a
  // forward x near 1. A value of 0.95 is within about 18 degrees.
  EXPECT_TRUE(RunUntil([&] { return ai->Forward().x > 0.95f; }, 3));
  const float until = t->FaceUntil();
  EXPECT_TRUE(RunUntil([&] { return now > until && ai->Forward().x < 0.05f; }, 8));
  EXPECT_GT(now, until);
  // A small x fits both directions along z, so z is compared too, to show that it turned back to
  // its first facing.
  EXPECT_NEAR(ai->Forward().z, rest.z, 0.05f);
}

TEST_F(ScriptedStatesTest, UseAndPickupNodesAreRefusedWithTheirReasons) {
  TestHuman* ai = LoadLevel({}, AddTaskObjects, {100, 20, 256});
  ASSERT_NE(ai, nullptr);
  struct Row {
    const char* command;
    const char* console;
    const char* firstUpdate;
  } rows[] = {
      {"USEOBJECT DEST=Nowhere", "USEOBJECT DEST=Nowhere -- unable to find node by this name!", "ATTACK"},
      {"USEOBJECT DEST=PatrolA", "USEOBJECT DEST=PatrolA -- this node has no UseInfo!", "ATTACK"},
      {"USEOBJECT DEST=UseNothing", "USEOBJECT DEST=UseNothing::Nowhere -- this object does not exist!", "ATTACK"},
      {"USEOBJECT DEST=UseCrate", "USEOBJECT OBJECT=UseCrate::Crate -- object is not a usable type!", "ATTACK"},
      {"PICKUPOBJECT DEST=PatrolA", "PICKUPOBJECT DEST=PatrolA -- this node has no PickupObject!", "PANIC"},
      {"PICKUPOBJECT DEST=TakeCrate", "PICKUPOBJECT OBJECT=TakeCrate::Crate -- object is not a pickupable type!",
       "PANIC"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    Send(ai, r.command);
    // The texts differ from row to row, so the count stays 1 although the console keeps the lines
    // of earlier rows.
    EXPECT_EQ(ConsoleLines(r.console), 1);
    // A refused command still enters its state; the fallback order comes from the updates in the
    // next frames. Clearing here makes the first entry that fallback.
    ai->dispatched.clear();
    Frame();
    Frame();
    ASSERT_FALSE(ai->dispatched.empty());
    EXPECT_EQ(ai->dispatched.front(), r.firstUpdate);
  }
  // A node another AI holds (leaving the state gave it back).
  Send(ai, "USEOBJECT DEST=UseSiren");
  CAINode* node = NodeNamed("UseSiren");
  EXPECT_EQ(node->locked, 1);
  Send(ai, "IDLE");
  EXPECT_EQ(node->locked, 0);
  // Setting the lock by hand plays the part of another AI holding the node. It is released again
  // after the check.
  node->locked = 1;
  Send(ai, "USEOBJECT DEST=UseSiren");
  EXPECT_EQ(ConsoleLines("USEOBJECT DEST=UseSiren - use node is already locked!"), 1);
  node->locked = 0;
}

TEST_F(ScriptedStatesTest, AUserPushesTheAlarmOrSwitchAtItsNodeAndALockedAlarmSendsItStraightToAttack) {
  struct Row {
    const char* node;
    int32_t kind;
    const char* rings;  // what the bell hears once the object is pushed
  } rows[] = {{"UseSiren", 1, "RANG"}, {"UseLever", 2, "FLIPPED"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.node);
    // Each row loads a fresh level, so the bell's list holds only what this row's object sent.
    TestHuman* ai = LoadLevel({}, AddTaskObjects, {100, 20, 256});
    ASSERT_NE(ai, nullptr);
    Send(ai, (std::string("USEOBJECT DEST=") + r.node + " MOVE=WALK NEXT=(AWARE)").c_str());
    auto* u = State<CAIHumanStateUseObject>(ai);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->ObjectKind(), r.kind);
    bool pushed = false;
    EXPECT_EQ(RunToCommand(ai, 20,
                           [&] {
                             // The state is looked up on every poll because it is gone once AWARE
                             // has been carried out. The local name hides the fixture's clock
                             // inside this block.
                             if (auto* now = State<CAIHumanStateUseObject>(ai)) {
                               // The result is latched, since the push animation is requested for
                               // only part of the run.
                               pushed = pushed || now->OneShotAni()->prop == HumanAnimProps[kHumanPushButton];
                             }
                           }),
              std::vector<std::string>{"AWARE"});
    EXPECT_TRUE(pushed) << "the push-button animation";
    EXPECT_LT(Distance2D(ai->Position(), kUseNode), 25.0f);
    Frame();
    EXPECT_EQ(BellTexts(), std::vector<std::string>{r.rings});
  }
  // Locked: no kind, so the first update attacks.
  TestHuman* ai = LoadLevel({}, AddTaskObjects, {100, 20, 256});
  ASSERT_NE(ai, nullptr);
  // The lock has to come before USEOBJECT, because the kind is already settled when the command
  // returns.
  Send(Find<BaseClass>("Siren"), "LOCK");
  Send(ai, "USEOBJECT DEST=UseSiren");
  EXPECT_EQ(State<CAIHumanStateUseObject>(ai)->ObjectKind(), 0);
  EXPECT_EQ(RunToCommand(ai, 1), std::vector<std::string>{"ATTACK"});
}

TEST_F(ScriptedStatesTest, APickerArmsItselfWithTheItemOrPanicsWhenItGoesFirst) {
  for (bool takenFirst : {false, true}) {
    SCOPED_TRACE(takenFirst ? "taken by another first" : "picked up");
    TestHuman* ai = LoadLevel({}, AddTaskObjects, {100, 20, 400});
    ASSERT_NE(ai, nullptr);
    Send(ai, "PICKUPOBJECT DEST=TakeGun");
    auto* p = State<CAIHumanStatePickupObject>(ai);
    ASSERT_EQ(p->ObjectKind(), 1);
    // RunUntil is used here and not RunToCommand, which would mark the pickup animation done
    // before the test can look at it or send its key.
    ASSERT_TRUE(RunUntil([&] { return p->FollowPath()->IsDone(); }, 20));
    EXPECT_EQ(p->OneShotAni()->prop.valueId, HumanAnimProps[kHumanPickup].valueId);
    if (takenFirst) {
      engine.RemoveObject(Find<BaseClass>("Gun")->GetHandle());
      // Ending the tick completes the removal, so the AI's next update finds the gun gone.
      EndTick();
      EXPECT_EQ(RunToCommand(ai, 1), std::vector<std::string>{"PANIC"});
      continue;
    }
    // Without a model no animation key arrives, so the test sends it. It must come before
    // RunToCommand, which finishes the animation.
    ModelKey(p, "PICKUP");
    EXPECT_EQ(RunToCommand(ai, 2), std::vector<std::string>{"ATTACK"});
    EXPECT_EQ(Find<BaseClass>("Gun"), nullptr);
    CAttachmentPosition* hand = ai->Attachments()->FindPosition("RightHand");
    ASSERT_NE(hand, nullptr);
    EXPECT_NE(hand->attachment, nullptr);
  }
}

TEST_F(ScriptedStatesTest, EachKindRoundTrips) {
  TestHuman* ai = LoadLevel({}, AddTaskObjects, {100, 20, 256});
  ASSERT_NE(ai, nullptr);
  PlacePlayer({300, 20, 256});
  // The talker needs the player as its listener, and the last two commands need the nodes from
  // AddTaskObjects.
  ExpectEachKindRoundTrips(ai, {"ANIMATE ANIM=Wave LOOP=TRUE", "TALK MOOD=SAD FACE=Player FACETIME=3",
                               "USEOBJECT DEST=UseSiren", "PICKUPOBJECT DEST=TakeGun"});
}

TEST_F(ScriptedStatesTest, AFlashlightRestoredWithItsHolderIsForgottenWhenItGoes) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  Send(ai, "ANIMATE ANIM=Wave LOOP=TRUE");
  Frame();
  ASSERT_NE(State<CAIHumanStateAnimate>(ai), nullptr);
  ModelKey(ai->GetHumanState(), "FL_ON");
  ASSERT_NE(ai->GetHumanState()->Flashlight()->Flashlight(), 0u);
  ASSERT_TRUE(SaveAndRestore());
  // The restore replaces the objects, so the guard is found again by name and the light's handle
  // is read anew below.
  ai = Find<TestHuman>("guard");
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(State<CAIHumanStateAnimate>(ai), nullptr);
  const ObjectHandle light = ai->GetHumanState()->Flashlight()->Flashlight();
  ASSERT_NE(light, 0u);
  ASSERT_NE(engine.HandleToObject(light), nullptr);
  // The flag is read from the engine on each call, so the same check serves before and after the
  // light is removed.
  const auto on = [&] { return (engine.GetObjectUserFlags(ai->GetHandle()) & 0x400000u) != 0; };
  EXPECT_TRUE(on());
  // The flashlight's object goes (a level removes it): the AI forgets it and its beam.
  engine.RemoveObject(light);
  EndTick();
  EXPECT_EQ(ai->GetHumanState()->Flashlight()->Flashlight(), 0u);
  EXPECT_FALSE(on());
}

}  // namespace
}  // namespace drev::test
