// The animation driver over the real engine server and model service: a model whose
// animations stand for the records of a small property script (some of them one keyframe
// long, so that they are done as soon as they play), the selection, transitions, locked and
// scripted play with their states, and the up/down aim layer's weight sets.
#include <string>
#include <vector>

#include "drev/server/animation/animation_driver.h"
#include "drev/server/animation/animation_mgr.h"
#include "game/drev/server/characters/character_fixture.h"

using namespace drev::test;

namespace {

constexpr const char* kDrivenFile = "Models/Driven.abc";

// Table order is the reverse of the file's: 0 CrouchAim, 1 StandFire, 2 StandAim, 3 StandSalute
// (which the model lacks).
constexpr const char* kScript =
    "[properties]\n"
    "Posture { Stand Crouch }\n"
    "Action { Aim Fire Salute }\n"
    "[animations]\n"
    "StandSalute { Stand Salute }\n"
    "StandAim { Stand Aim }\n"
    "StandFire { Stand Fire }\n"
    "CrouchAim { Crouch Aim }\n"
    "[transitions]\n"
    "StandToCrouch { Stand } + { Crouch } ~ { } = { } ! { }\n";

// StandAim has both aim variants (the up one under its "+" name); StandFire, the transition
// and the scripted "Wave" are one keyframe long.
ModelFileSpec DrivenModel() {
  ModelFileSpec m = HumanoidFigureModel(
      {"StandAim", "+StandAim*u", "StandAim*d", "StandFire", "CrouchAim", "StandToCrouch", "Wave", "base"});
  const size_t nodes = m.nodes.size();
  for (ModelAnimSpec& a : m.animations) {
    if (a.name != "StandFire" && a.name != "StandToCrouch" && a.name != "Wave") continue;
    const size_t frames = a.keyframes.size();
    std::vector<NodeTransform> first;
    for (size_t n = 0; n < nodes && !a.keys.empty(); ++n) first.push_back(a.keys[n * frames]);
    a.keyframes.resize(1);
    a.keys = first;
  }
  return m;
}

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() {
    f.scene.AddFile(kDrivenFile, DrivenModel());
    EXPECT_EQ(mgr.InitFromText(kScript, std::strlen(kScript)), 1);
    human = f.Make<TestCharacter>(TestCharacter_ClassRecord, "Driven", KRVector{}, kDrivenFile);
    driver = mgr.CreateAnimationDriver(human->GetHandle());
  }
  ~DriverTest() override { mgr.DestroyAnimationDriver(driver); }

  void Request(const char* a, const char* b) {
    driver->Request().Set(mgr.GetProperty(a));
    driver->Request().Set(mgr.GetProperty(b));
  }
  uint32_t Anim(const char* name) { return f.engine.GetAnimIndex(human->GetHandle(), name); }
  uint32_t Main() { return f.engine.GetModelAnimation(human->GetHandle()); }

  CharacterFixture f;
  CAnimationMgr mgr;
  TestCharacter* human = nullptr;
  CAnimationDriver* driver = nullptr;
};

}  // namespace

// Selection, the transition played to its end first, and the request cleared by every step.
TEST_F(DriverTest, SelectionAndTransitions) {
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(mgr.Animations().size(), 4u);
  const uint32_t before = Main();
  // Table index 0 is current from creation: choosing it starts nothing.
  Request("Crouch", "Aim");
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kNormal);
  EXPECT_EQ(Main(), before);
  for (uint32_t k = 0; k < CAnimationProps::kMaxProps; ++k) EXPECT_EQ(driver->Request()[k].valueId, 0);
  // Another animation with no transition to it: it loops at once.
  Request("Stand", "Aim");
  driver->Update();
  EXPECT_EQ(driver->Current(), 2u);
  EXPECT_EQ(Main(), Anim("StandAim"));
  EXPECT_TRUE(driver->HasCurrentProp(mgr.GetProperty("Stand")));
  // Standing to crouching: the transition plays first, the request is not looked at while
  // it does, then the chosen animation loops.
  Request("Crouch", "Aim");
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kTransition);
  EXPECT_EQ(driver->Current(), 0u);
  EXPECT_EQ(driver->Previous(), 2u);
  EXPECT_EQ(Main(), Anim("StandToCrouch"));
  EXPECT_FALSE(driver->HasCurrentProp(mgr.GetProperty("Crouch")));
  Request("Stand", "Fire");
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kNormal);
  EXPECT_EQ(Main(), Anim("CrouchAim"));
  EXPECT_EQ(driver->Current(), 0u);
}

// A locked change plays once from the start and selects again when it has ended; a scripted
// animation plays once and leaves the driver in the done state, from which the selection
// sets the main animation again; an unknown name is said and kept as none.
TEST_F(DriverTest, LockedAndScriptedPlay) {
  ASSERT_NE(driver, nullptr);
  driver->Lock();
  Request("Stand", "Fire");
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kLocked);
  EXPECT_EQ(Main(), Anim("StandFire"));
  driver->Update();  // one keyframe: done at once
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kUnlocking);
  EXPECT_FALSE(driver->IsLocked());
  Request("Stand", "Aim");
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kNormal);
  EXPECT_EQ(Main(), Anim("StandAim"));

  driver->SetScriptedAnimation("Wave");
  EXPECT_EQ(driver->ScriptedAnimation(), static_cast<int32_t>(Anim("Wave")));
  driver->PlayScriptedAnimationOnce();
  EXPECT_FALSE(driver->HasCurrentProp(mgr.GetProperty("Stand")));
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kScriptOnce);
  EXPECT_EQ(Main(), Anim("Wave"));
  driver->Update();
  EXPECT_TRUE(driver->IsScriptedAnimationDone());
  // The same selection as before the scripted play sets the main animation again.
  Request("Stand", "Aim");
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kNormal);
  EXPECT_EQ(Main(), Anim("StandAim"));
  driver->LoopScriptedAnimation();
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kScriptLoop);
  driver->StopScriptedAnimation();
  EXPECT_TRUE(driver->IsScriptedAnimationDone());

  driver->SetScriptedAnimation("Nope");
  EXPECT_EQ(driver->ScriptedAnimation(), -1);
}

// A lock whose request chooses the animation already playing plays it once more from the
// start and ends like any other: its owner, waiting for the lock to end, goes on.
TEST_F(DriverTest, ALockOnTheAnimationAlreadyPlayingEnds) {
  ASSERT_NE(driver, nullptr);
  Request("Stand", "Fire");
  driver->Update();
  ASSERT_EQ(driver->GetState(), CAnimationDriver::kNormal);
  ASSERT_EQ(Main(), Anim("StandFire"));
  driver->Lock();
  Request("Stand", "Fire");
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kLocked);
  EXPECT_EQ(Main(), Anim("StandFire"));
  Request("Stand", "Fire");
  driver->Update();  // one keyframe: done at once
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kUnlocking);
  EXPECT_FALSE(driver->IsLocked());
  Request("Stand", "Fire");
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kNormal);
  EXPECT_EQ(Main(), Anim("StandFire"));
}

// A lock whose request chooses a record the model has no animation for ends at once, as a
// done animation's would: nothing can play, and its owner waits for the lock to end.
TEST_F(DriverTest, ALockOnARecordTheModelLacksEndsAtOnce) {
  ASSERT_NE(driver, nullptr);
  Request("Stand", "Aim");
  driver->Update();
  ASSERT_EQ(Main(), Anim("StandAim"));
  driver->Lock();
  Request("Stand", "Salute");
  driver->Update();
  EXPECT_FALSE(driver->IsLocked());
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kUnlocking);
  EXPECT_EQ(driver->Current(), 3u);
  Request("Stand", "Aim");
  driver->Update();
  EXPECT_EQ(driver->GetState(), CAnimationDriver::kNormal);
  EXPECT_EQ(Main(), Anim("StandAim"));
}

// The aim layer over an animation with both variants: above 0.5 the up variant, below it the
// down one; the weight set follows from the second step on, (aim - 0.5) x 200 (or
// (0.5 - aim) x 200) truncated; out-of-range aims are used as 0 or 1.
TEST_F(DriverTest, TheAimLayersMorphIndex) {
  ASSERT_NE(driver, nullptr);
  struct Case {
    float aim;
    bool up;
    int morph;
    float used;
  };
  const Case cases[] = {{0.75f, true, 50, 0.75f}, {0.2f, false, 60, 0.2f}, {2.0f, true, 100, 1.0f},
                        {-1.0f, false, 100, 0.0f}, {0.5f, false, 0, 0.5f}};
  Request("Stand", "Aim");
  driver->Update();
  ASSERT_EQ(Main(), Anim("StandAim"));
  for (const Case& c : cases) {
    driver->SetAim(c.aim);
    Request("Stand", "Aim");
    driver->Update();
    Request("Stand", "Aim");
    driver->Update();  // the weights follow once the layer is ready
    const AnimTracker& a = driver->TrackerA();
    const AnimTracker& b = driver->TrackerB();
    const uint32_t variant = Anim(c.up ? "+StandAim*u" : "StandAim*d");
    EXPECT_EQ(a.animation, variant) << c.aim;
    EXPECT_EQ(b.animation, variant) << c.aim;
    EXPECT_EQ((c.up ? b : a).weightSet, driver->MorphSet(c.morph)) << c.aim;
    EXPECT_EQ((c.up ? a : b).weightSet, driver->MorphSet(0)) << c.aim;
    EXPECT_FLOAT_EQ(driver->AimUsed(), c.used);
  }
  // An animation without the variants resets the layer to "base".
  Request("Stand", "Fire");
  driver->Update();
  EXPECT_FALSE(driver->AimLayerReady());
  EXPECT_EQ(driver->TrackerA().animation, Anim("base"));
}
