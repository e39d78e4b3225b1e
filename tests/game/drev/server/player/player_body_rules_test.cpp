// The player's body animation rules: a table of inputs against a fake animator report, then
// the player object feeding them from held commands and a fake VR body.
#include <gtest/gtest.h>

#include <string>

#include "engine_services.h"
#include "game/drev/server/player/player_fixture.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/player/player_body_rules.h"
#include "vr_body_services.h"

using namespace drev::test;

namespace {

// What the animator played last and whether its halves have finished.
struct FakeReports : IPlayerBodyAnimator {
  int32_t upperPosture = 0;
  bool upperDone = false;
  int32_t lowerDirection = 0;
  bool lowerDone = false;
  bool UpperPlaying(int32_t p) override { return upperPosture == p && !upperDone; }
  bool UpperFinished(int32_t p) override { return upperPosture == p && upperDone; }
  bool LowerFinished(int32_t d) override { return lowerDirection == d && lowerDone; }
};

uint32_t Cmd(std::initializer_list<int32_t> ids) {
  uint32_t bits = 0;
  for (int32_t id : ids) bits |= 1u << id;
  return bits;
}

struct Outcome {
  PlayerBodyProps props;
  PlayerBodyState state;
};

Outcome Rules(const PlayerBodyInputs& in, FakeReports reports = {}, PlayerBodyState state = {}) {
  Outcome o;
  o.state = state;
  ApplyPlayerBodyRules(in, reports, o.state, o.props);
  return o;
}

}  // namespace

TEST(PlayerBodyRulesTest, MovementDirectionAndPostureTable) {
  struct Case {
    const char* what;
    uint32_t commands;
    float legSpeed, legDirection;
    int32_t movement, movementCopy, direction, posture;
    bool vrBody;
  };
  const Case cases[] = {
      {"idle", 0, -1, 999, 0, 0, 0, 2, false},
      {"run forward", Cmd({PBC_RUN, PBC_FORWARD}), -1, 999, 1, 1, 1, 2, false},
      {"back and fire", Cmd({PBC_BACKWARD, PBC_FIRE}), -1, 999, 0, 0, 2, 3, false},
      {"crouch keeps the copy", Cmd({PBC_CROUCH, PBC_RUN}), -1, 999, 2, 1, 0, 2, false},
      {"turn left without strafe", Cmd({PBC_TURN_LEFT}), -1, 999, 0, 0, 0, 2, false},
      {"strafe modifier turns", Cmd({PBC_STRAFE, PBC_TURN_RIGHT}), -1, 999, 0, 0, 4, 2, false},
      {"strafe left beats right", Cmd({PBC_STRAFE_RIGHT, PBC_STRAFE_LEFT}), -1, 999, 0, 0, 3, 2, false},
      {"VR legs ahead", 0, 40, 0.5f, 0, 0, 1, 2, true},
      {"VR legs right", Cmd({PBC_FORWARD}), 40, 2.0f, 0, 0, 4, 2, true},
      {"VR legs back", 0, 40, -2.5f, 0, 0, 2, 2, true},
      {"VR legs left", 0, 40, -1.0f, 0, 0, 3, 2, true},
      {"VR legs standing", Cmd({PBC_FORWARD}), 0, 999, 0, 0, 1, 2, true},
  };
  for (const Case& c : cases) {
    PlayerBodyInputs in;
    in.commands = c.commands;
    in.vrLegSpeed = c.legSpeed;
    in.vrLegDirection = c.legDirection;
    const Outcome o = Rules(in);
    EXPECT_EQ(o.props.movement, c.movement) << c.what;
    EXPECT_EQ(o.props.movementCopy, c.movementCopy) << c.what;
    EXPECT_EQ(o.props.direction, c.direction) << c.what;
    EXPECT_EQ(o.props.posture, c.posture) << c.what;
    EXPECT_EQ(o.props.vrBody, c.vrBody) << c.what;
    EXPECT_EQ(o.props.weaponClass, 1) << c.what;  // no weapon
    EXPECT_EQ(o.props.mainState, 0) << c.what;
  }
}

TEST(PlayerBodyRulesTest, PosturesPlayToTheirEnd) {
  PlayerBodyInputs in;
  // Fire released while the fire animation still plays: posture 3 until it has finished.
  FakeReports firing;
  firing.upperPosture = 3;
  EXPECT_EQ(Rules(in, firing).props.posture, 3);
  firing.upperDone = true;
  EXPECT_EQ(Rules(in, firing).props.posture, 2);

  // Weapon action 2: posture 5 while it plays, then the action is cleared.
  PlayerBodyState state;
  state.weaponAction = 2;
  Outcome o = Rules(in, {}, state);
  EXPECT_EQ(o.props.posture, 5);
  EXPECT_EQ(o.state.weaponAction, 2);
  FakeReports playing;
  playing.upperPosture = 5;
  EXPECT_EQ(Rules(in, playing, state).props.posture, 5);
  playing.upperDone = true;
  o = Rules(in, playing, state);
  EXPECT_EQ(o.state.weaponAction, 0);
  EXPECT_EQ(o.props.posture, 2);
  // A posture 4 still playing after its report was cleared gives way to aim at once.
  FakeReports four;
  four.upperPosture = 4;
  EXPECT_EQ(Rules(in, four).props.posture, 2);
}

TEST(PlayerBodyRulesTest, JumpsParachuteAndCrouchCancel) {
  PlayerBodyInputs in;
  in.now = 10.0f;
  PlayerBodyState state;
  state.jumpState = 1;
  Outcome o = Rules(in, {}, state);
  EXPECT_EQ(o.props.movement, 4);
  EXPECT_EQ(o.props.direction, 5);

  // The jump start has played: in the air from now.
  FakeReports started;
  started.lowerDirection = 5;
  started.lowerDone = true;
  o = Rules(in, started, state);
  EXPECT_EQ(o.state.jumpState, 2);
  EXPECT_FLOAT_EQ(o.state.jumpStartTime, 10.0f);
  EXPECT_EQ(o.props.direction, 6);

  // 1.6 s in the air: a model with "ParaIdle" opens the parachute, another keeps falling.
  in.now = 11.6f;
  o = Rules(in, {}, o.state);
  EXPECT_EQ(o.props.mainState, 0);
  EXPECT_EQ(o.props.movement, 4);
  EXPECT_EQ(o.props.direction, 6);
  in.hasParaIdle = true;
  o = Rules(in, {}, o.state);
  EXPECT_EQ(o.props.mainState, 6);
  EXPECT_EQ(o.props.direction, 0);

  // Landing: movement 4 direction 7 until the landing has played.
  state.jumpState = 3;
  o = Rules(in, {}, state);
  EXPECT_EQ(o.props.direction, 7);
  FakeReports landed;
  landed.lowerDirection = 7;
  landed.lowerDone = true;
  o = Rules(in, landed, state);
  EXPECT_EQ(o.state.jumpState, 0);
  EXPECT_EQ(o.props.movement, 0);

  // A crouch cancels a jump at once; swimming cancels an airborne one.
  state.jumpState = 1;
  state.jumpStartTime = 3.0f;
  in.commands = Cmd({PBC_CROUCH});
  o = Rules(in, {}, state);
  EXPECT_EQ(o.state.jumpState, 0);
  EXPECT_FLOAT_EQ(o.state.jumpStartTime, -1.0f);
  EXPECT_EQ(o.props.movement, 2);
  in.commands = 0;
  in.inLiquid = true;
  in.onGround = false;
  state.jumpState = 2;
  o = Rules(in, {}, state);
  EXPECT_EQ(o.state.jumpState, 0);
  EXPECT_EQ(o.props.movement, 3);
}

TEST(PlayerBodyRulesTest, VehiclesLaddersLiquidAndWeapons) {
  PlayerBodyInputs in;
  in.commands = Cmd({PBC_FORWARD, PBC_RUN});
  // On a motorcycle or snowmobile nothing moves the legs.
  for (uint8_t model : {1, 2}) {
    in.physicsModel = model;
    const Outcome o = Rules(in);
    EXPECT_EQ(o.props.mainState, model == 1 ? 4 : 5);
    EXPECT_EQ(o.props.movement, 0);
    EXPECT_EQ(o.props.direction, 0);
  }
  in.physicsModel = 0;

  struct Ladder {
    uint32_t commands;
    int32_t mainState;
  };
  for (const Ladder& l : {Ladder{Cmd({PBC_JUMP}), 2}, Ladder{Cmd({PBC_CROUCH}), 3}, Ladder{0, 1}}) {
    in.commands = l.commands;
    in.onLadder = true;
    const Outcome o = Rules(in);
    EXPECT_EQ(o.props.mainState, l.mainState);
    EXPECT_NE(o.props.movement, 2);  // no crouch on a ladder
  }
  in.onLadder = false;

  // The head under water: no crouch, swimming.
  in.commands = Cmd({PBC_CROUCH});
  in.headInLiquid = true;
  EXPECT_EQ(Rules(in).props.movement, 3);
  in.headInLiquid = false;
  // A player that cannot stand up stays crouched.
  in.commands = 0;
  in.forcedCrouch = true;
  EXPECT_EQ(Rules(in).props.movement, 2);
  in.forcedCrouch = false;

  in.hasWeapon = true;
  in.weaponAniType = 3;
  EXPECT_EQ(Rules(in).props.weaponClass, 3);
  in.skydiveWeapon = true;
  EXPECT_EQ(Rules(in).props.mainState, 0);  // without "ParaIdle"
  in.hasParaIdle = true;
  EXPECT_EQ(Rules(in).props.mainState, 6);
}

TEST(PlayerBodyRulesTest, TheGaitIsTracedOnChange) {
  ResetTracedPlayerGait();
  const int before = PlayerFixture::LogLines("[F1722] leg gait");
  PlayerBodyInputs in;
  Rules(in);
  Rules(in);
  EXPECT_EQ(LastTracedPlayerGait(), -1);
  in.vrLegSpeed = 30;
  in.runLock = true;
  Rules(in);
  EXPECT_EQ(LastTracedPlayerGait(), 1);
  in.runLock = false;
  Rules(in);
  EXPECT_EQ(LastTracedPlayerGait(), 0);
  EXPECT_EQ(PlayerFixture::LogLines("[F1722] leg gait") - before, 3);
  EXPECT_EQ(PlayerFixture::LogLines("[F1722] leg gait RUN (full-body run clip)"), 1);
}

namespace {
float g_legSpeed = -1, g_legDirection = 999;
bool g_walking = false;
const KRVrBodyServices kFakeVrBody = {[] { return g_legSpeed; }, [] { return g_legDirection; },
                                      [] { return g_walking; }};
}  // namespace

TEST(PlayerBodyRulesTest, ThePlayerFeedsItsAnimatorFromCommandsAndTheVrLegs) {
  PlayerFixture f;
  CPlayerObj* p = f.EnterInWorld();
  ASSERT_NE(p, nullptr);
  drev::compat::InputBindings& input = drev::compat::InputBindings::Instance();
  input.ResetForTest();
  VrBodyServicesSlot() = &kFakeVrBody;
  g_legSpeed = 55;
  g_legDirection = 2.0f;
  input.SetCommandState(PBC_RUN, true);
  input.SetCommandState(PBC_FIRE, true);
  p->UpdateBodyAnimation();
  CAnimatorPlayer& a = p->Animator();
  EXPECT_EQ(a.movement, CAnimatorPlayer::MOVE_RUN);
  EXPECT_EQ(a.altMovement, CAnimatorPlayer::MOVE_RUN);
  EXPECT_TRUE(a.gaitOverride);
  EXPECT_EQ(a.direction, 4);
  EXPECT_EQ(a.action, 3);
  EXPECT_EQ(a.weaponType, 0);  // the fists' AniType
  ASSERT_NE(p->GetOwnedWeapon(drev::test::combat::kSidearm), nullptr);
  p->Weapons()->ChangeWeapon(drev::test::combat::kSidearm);
  p->UpdateBodyAnimation();
  EXPECT_EQ(a.weaponType, 1);  // the sidearm's

  // Without a VR body the legs follow the commands alone.
  VrBodyServicesSlot() = nullptr;
  input.ResetForTest();
  a.direction = 0;
  p->UpdateBodyAnimation();
  EXPECT_FALSE(a.gaitOverride);
  EXPECT_EQ(a.direction, 0);
  EXPECT_EQ(a.movement, CAnimatorPlayer::MOVE_WALK);

  // Crouching steps are heard only while the client's walk flag is set.
  auto* out = drev::compat::MessageBuffer::CreateWriter();
  {
    LevelSaveWriter w(out);
    for (int32_t v : {0, 1, 2, int32_t{CAnimatorPlayer::MOVE_CROUCH}, 0}) w.I32(v);
  }
  uint64_t n = 0;
  const uint8_t* bytes = out->GetWrittenBytes(&n);
  IKRMessage* in = drev::compat::MessageBuffer::CreateReader(bytes, n);
  a.Load(in);
  in->Release();
  out->Release();
  ASSERT_EQ(a.LastMovement(), CAnimatorPlayer::MOVE_CROUCH);
  VrBodyServicesSlot() = &kFakeVrBody;
  g_walking = false;
  EXPECT_EQ(p->GetFootstepVolume(), 0.0f);
  g_walking = true;
  EXPECT_FLOAT_EQ(p->GetFootstepVolume(), 0.5f);  // "WalkFootstepVolume"
  VrBodyServicesSlot() = nullptr;
}
