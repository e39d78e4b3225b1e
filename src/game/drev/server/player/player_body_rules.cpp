// The player's body animation rules (see player_body_rules.h) and the player object's
// update step that feeds them.
#include "drev/server/player/player_body_rules.h"

#include <cmath>

#include "engine_services.h"
#include "drev/server/player/player_obj.h"
#include "drev/server/server_globals.h"
#include "vr_body_services.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kParachuteDelay = 1.5f;
// -2 lies outside the traced values -1, 0 and 1, so the first gait after start or reset is always
// logged.
int32_t g_lastGait = -2;

// Called on each pass through the walking rules, so it logs only when the gait differs from the
// last one traced.
void TraceGait(int32_t gait) {
  if (gait == g_lastGait) return;
  g_lastGait = gait;
  const char* what = gait < 0 ? "command rule (no VR body)" : gait == 1 ? "RUN (full-body run clip)" : "walk";
  drev::compat::GameLog(0, "[F1722] leg gait %s", what);
}

// Weapon actions 1, 2 and 3 play postures 4, 5 and 6 until their animation has finished.
void ApplyPosture(const PlayerBodyInputs& in, IPlayerBodyAnimator& animator, PlayerBodyState& state,
                  PlayerBodyProps& props) {
  // The lowest action that is pending or still playing wins, and the loop stops there. Action 2,
  // for example, holds posture 5 until that animation reports its end.
  for (int32_t action = 1; action <= 3; ++action) {
    const int32_t posture = action + 3;
    if (state.weaponAction == action || animator.UpperPlaying(posture)) {
      if (animator.UpperFinished(posture)) {
        // Clearing the action here lets the line after the loop choose the fire or idle posture in
        // the same call.
        state.weaponAction = 0;
      } else {
        props.posture = posture;
      }
      break;
    }
  }
  // Posture 3 outlasts the fire command until its animation stops playing, so a short press still
  // shows the whole movement.
  if (state.weaponAction == 0) props.posture = in.On(PBC_FIRE) || animator.UpperPlaying(3) ? 3 : 2;
}

// Later tests override earlier ones: backward beats forward, and strafing left beats strafing
// right. Turning counts only while the strafe command is on. With no command and standing legs,
// the direction passed in stays.
void ApplyDirection(const PlayerBodyInputs& in, PlayerBodyProps& props) {
  if (in.On(PBC_FORWARD)) props.direction = 1;
  if (in.On(PBC_BACKWARD)) props.direction = 2;
  if (in.On(PBC_STRAFE)) {
    if (in.On(PBC_TURN_LEFT)) props.direction = 3;
    if (in.On(PBC_TURN_RIGHT)) props.direction = 4;
  }
  if (in.On(PBC_STRAFE_RIGHT)) props.direction = 4;
  if (in.On(PBC_STRAFE_LEFT)) props.direction = 3;
  const float d = in.vrLegDirection;
  // Moving VR legs override the commands. The angle is in radians with 0 straight ahead: up to 45
  // degrees either side is forward, from 135 degrees backward. An angle of 1.57 gives 4 and -1.57
  // gives 3.
  if (d < 100.0f) {  // 999 while the legs stand
    const float a = std::fabs(d);
    if (a <= kPi / 4) {
      props.direction = 1;
    } else if (a >= 3 * kPi / 4) {
      props.direction = 2;
    } else {
      props.direction = d > 0 ? 4 : 3;
    }
  }
}

}  // namespace

int32_t LastTracedPlayerGait() { return g_lastGait; }
void ResetTracedPlayerGait() { g_lastGait = -2; }

// The order of the rules decides conflicts, since later ones overwrite earlier ones. Fields that
// no rule writes keep the values the caller passed in.
void ApplyPlayerBodyRules(const PlayerBodyInputs& in, IPlayerBodyAnimator& animator, PlayerBodyState& state,
                          PlayerBodyProps& props) {
  ApplyPosture(in, animator, state, props);

  if (in.hasWeapon) {
    props.weaponClass = in.weaponAniType;
    if (in.skydiveWeapon && in.hasParaIdle) props.mainState = 6;
  } else {
    props.weaponClass = 1;
  }

  // The end of the lower body animation drives the jump: state 1 moves on to 2, state 3 back to 0,
  // at most one step per call. A start time already recorded is kept; a negative one means none
  // yet.
  if (state.jumpState == 1 && animator.LowerFinished(5)) {
    state.jumpState = 2;
    if (state.jumpStartTime < 0.0f) state.jumpStartTime = in.now;
  } else if (state.jumpState == 3 && animator.LowerFinished(7)) {
    state.jumpState = 0;
  }

  // Wading with the feet on the ground is not swimming unless the head is under. Dropping the jump
  // here lets the movement rules below pick the swim movement in the same call.
  const bool swimming = in.headInLiquid || (in.inLiquid && !in.onGround);
  if (swimming && (state.jumpState == 2 || state.jumpState == 3)) state.jumpState = 0;

  // A vehicle comes before jumping and walking, so movement and direction are left alone while
  // riding.
  if (in.physicsModel == 1 || in.physicsModel == 2) {
    props.mainState = in.physicsModel == 1 ? 4 : 5;
  } else if (state.jumpState == 0 || in.On(PBC_CROUCH)) {
    // A crouch cancels any jump.
    state.jumpState = 0;
    // Forgets the old start time, so the next jump records its own.
    state.jumpStartTime = -1.0f;
    props.movement = in.On(PBC_RUN) || in.runLock ? CAnimatorPlayer::MOVE_RUN : CAnimatorPlayer::MOVE_WALK;
    // Taken before crouching and swimming replace the movement, so the copy still holds the plain
    // run or walk gait.
    props.movementCopy = props.movement;
    props.vrBody = in.vrLegSpeed >= 0.0f;
    TraceGait(!props.vrBody ? -1 : props.movement == CAnimatorPlayer::MOVE_RUN ? 1 : 0);
    if (!in.onLadder && !in.spectating && !in.headInLiquid && (in.On(PBC_CROUCH) || in.forcedCrouch)) {
      props.movement = CAnimatorPlayer::MOVE_CROUCH;
    }
    // Set after the crouch test, so swimming wins over crouching.
    if (swimming) props.movement = CAnimatorPlayer::MOVE_SWIM;
    ApplyDirection(in, props);
  } else if (state.jumpState == 1) {
    props.movement = CAnimatorPlayer::MOVE_JUMP;
    props.direction = 5;
  } else if (state.jumpState == 2) {
    // The delay runs from the end of the jump animation, not from take-off. With a start time of
    // 10.0, the falling pose still shows at 11.5 and state 6 begins just after it.
    if (in.hasParaIdle && state.jumpStartTime >= 0.0f && in.now - state.jumpStartTime > kParachuteDelay) {
      props.mainState = 6;
    } else {
      props.movement = CAnimatorPlayer::MOVE_JUMP;
      props.direction = 6;
    }
  } else if (state.jumpState == 3) {
    props.movement = CAnimatorPlayer::MOVE_JUMP;
    props.direction = 7;
  }

  // Comes last so that a ladder overrides the main state set by a vehicle, the skydive weapon or
  // the parachute. Climbing up wins when up and down commands are both on.
  if (in.onLadder) {
    if (in.On(PBC_FORWARD) || in.On(PBC_JUMP)) {
      props.mainState = 2;
    } else if (in.On(PBC_BACKWARD) || in.On(PBC_CROUCH)) {
      props.mainState = 3;
    } else {
      props.mainState = 1;
    }
  }
}

namespace {

// Lets the rules query the animator through the interface alone. It keeps only a reference, so the
// animator must outlive it.
class AnimatorReports final : public IPlayerBodyAnimator {
 public:
  explicit AnimatorReports(CAnimatorPlayer& animator) : animator_(animator) {}
  bool UpperPlaying(int32_t posture) override { return animator_.IsUpperAnimationPlaying(posture); }
  bool UpperFinished(int32_t posture) override { return animator_.IsUpperAnimationDone(posture); }
  bool LowerFinished(int32_t direction) override { return animator_.IsLowerAnimationDone(direction); }

 private:
  CAnimatorPlayer& animator_;
};

}  // namespace

// Gathers the player's inputs, runs the rules on copies of the jump, weapon and animator values,
// then writes the results back. Without a client or while control_ is 0, everything stays as it
// was.
void CPlayerObj::UpdateBodyAnimation() {
  IKRServer* s = g_pKRServer;
  if (!s || !client || control_ == 0) return;
  PlayerBodyInputs in;
  for (int32_t command : {PBC_FORWARD, PBC_BACKWARD, PBC_CROUCH, PBC_JUMP, PBC_RUN, PBC_FIRE, PBC_STRAFE,
                          PBC_TURN_LEFT, PBC_TURN_RIGHT, PBC_STRAFE_LEFT, PBC_STRAFE_RIGHT}) {
    // The command number is the bit position, so each command listed must be below 32.
    if (s->IsClientCommandOn(client, static_cast<uint32_t>(command))) in.commands |= 1u << command;
  }
  in.now = drev::compat::GetGameTime();
  in.physicsModel = physicsModel_;
  in.onLadder = onLadder_ != 0;
  in.spectating = spectator_ != 0;
  in.headInLiquid = HeadInLiquid();
  in.inLiquid = inLiquid_ != 0;
  in.onGround = onGround_ != 0;
  in.runLock = clientFlag != 0;
  in.forcedCrouch = forcedCrouch_;
  const CWeapon* weapon = GetCurrentWeapon();
  const WeaponRecord* record = weapon ? weapon->GetWeaponRecord() : nullptr;
  // A weapon without a record counts as no weapon, and the rules then use weapon class 1.
  in.hasWeapon = record != nullptr;
  if (record) {
    in.weaponAniType = record->nAniType;
    in.skydiveWeapon = drev::compat::CompareNoCase(record->szName, "SMG_Skydive") == 0;
  }
  in.hasParaIdle = s->GetAnimIndex(GetHandle(), "ParaIdle") != 0xFFFFFFFFu;
  in.vrLegSpeed = GetVrLegSpeed();
  in.vrLegDirection = GetVrLegDirection();

  // Both initialisers go by position, so their order must follow the fields of the structs.
  // Starting from the animator's current values preserves what no rule changes.
  PlayerBodyState state{weaponAction_, jumpState_, jumpStartTime_};
  CAnimatorPlayer& a = playerAnimator_;
  PlayerBodyProps props{a.fullBody, a.weaponType, a.action, a.movement, a.altMovement, a.gaitOverride, a.direction};
  AnimatorReports reports(a);
  ApplyPlayerBodyRules(in, reports, state, props);
  weaponAction_ = state.weaponAction;
  jumpState_ = state.jumpState;
  jumpStartTime_ = state.jumpStartTime;
  a.fullBody = props.mainState;
  a.weaponType = props.weaponClass;
  a.action = props.posture;
  a.movement = props.movement;
  a.altMovement = props.movementCopy;
  a.gaitOverride = props.vrBody;
  a.direction = props.direction;
}
