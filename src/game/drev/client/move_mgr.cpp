// CMoveMgr: the per-tick order, the control flags, crouching, fall tracking and damage, the
// velocity with its containers, the zip-cord and the two messages (212 in, 119 out). The
// moves themselves are in move_mgr_physics.cpp.
#include "drev/client/move_mgr.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "drev/client/client_globals.h"
#include "drev/client/client_interface.h"
#include "client_services.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"

using drev::compat::GameTunable;
using drev::compat::InputBindings;

namespace {

// Input commands the movement reads.
enum MoveCommand : int32_t {
  // These ids match the command column of kKeyBindingDefaults; a number changed on one side alone
  // would cut the key off from its movement.
  CMD_FORWARD = 0,
  CMD_BACKWARD = 1,
  CMD_DUCK = 5,
  CMD_JUMP = 6,
  CMD_RUN = 7,
  CMD_FIRE = 8,
  CMD_STRAFE_LEFT = 13,
  CMD_STRAFE_RIGHT = 14,
};

constexpr float kPi = 3.14159265358979f;

// The whole text as a finite number.
bool ParseNumber(const char* text, float* out) {
  // An unset tunable arrives as null and fails here, so callers can pass GameTunable's result
  // directly.
  if (!text || !*text) return false;
  // strtof sets errno on a range error but does not clear it, so a value left by an earlier call
  // would look like a failure.
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  // The end pointer must reach the terminator: "28" passes, "28px" does not. Infinity and NaN are
  // turned down as well.
  if (errno != 0 || !end || *end != 0 || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A tunable read once a process: its text, or none.
struct OnceText {
  // A separate flag is needed because null is a valid result: an unset tunable is remembered too
  // and not looked up again. The pointer is kept without copying the text, so the text must stay
  // alive.
  bool read = false;
  const char* text = nullptr;
  const char* Get(const char* name) {
    if (!read) {
      read = true;
      text = GameTunable(name);
    }
    return text;
  }
};
OnceText g_autowalk, g_moveTrace, g_msgTrace;
// A number tunable read once a process: the value when its text is a number the check
// accepts, else the default.
struct OnceNumber {
  // The first Get fixes the value, and later calls ignore their name, fallback and check. Each
  // instance must therefore serve one tunable.
  bool read = false;
  float value = 0;
  float Get(const char* name, float fallback, bool (*accept)(float)) {
    if (!read) {
      read = true;
      float v = 0;
      value = ParseNumber(GameTunable(name), &v) && accept(v) ? v : fallback;
    }
    return value;
  }
};
OnceNumber g_crouchHalf, g_airGravity, g_followGrade, g_followMin;

float Length(const KRVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
KRVector Scale(const KRVector& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
KRVector Add(const KRVector& a, const KRVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
KRVector Sub(const KRVector& a, const KRVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
bool Finite(float v) { return std::isfinite(v); }

}  // namespace

// Presence is what counts: any text turns the trace on, "0" included.
bool CMoveMgr::IsMoveTraceOn() { return g_moveTrace.Get("VORLEN_MOVE_TRACE") != nullptr; }

float CMoveMgr::GetCrouchHalfHeight() {
  // A setting outside 16 to 53, such as 60, gives the default 28 and is not clamped.
  return g_crouchHalf.Get("VORLEN_CROUCH_HALF_HEIGHT", 28, [](float v) { return v >= 16 && v <= 53; });
}

// Scales a vehicle's gravity in ApplyGravity and its fall height in ApplyFallDamage, so changing
// it alters both the flight and the harm on landing.
float CMoveMgr::GetVehicleAirGravity() {
  return g_airGravity.Get("VORLEN_VEHICLE_AIR_GRAVITY", 0.4f, [](float v) { return v > 0 && v <= 1; });
}

float CMoveMgr::GetVehicleFollowGrade() {
  return g_followGrade.Get("VORLEN_VEHICLE_FOLLOW_GRADE", 30, [](float v) { return v >= 0 && v <= 89; });
}

float CMoveMgr::GetVehicleFollowMin() {
  return g_followMin.Get("VORLEN_VEHICLE_FOLLOW_MIN", 3, [](float v) { return v >= 0 && v <= 32; });
}

// Clears the read marks so that the next getter asks GameTunable again; otherwise a changed
// setting stays unseen for the life of the process.
void CMoveMgr::ForgetTunablesForTest() {
  g_autowalk = g_moveTrace = g_msgTrace = OnceText{};
  g_crouchHalf = g_airGravity = g_followGrade = g_followMin = OnceNumber{};
}

CMoveMgr::CMoveMgr() { Init(nullptr); }

// ---- Life cycle ----

bool CMoveMgr::Init(IKRClient* client) {
  client_ = client;
  jumped_ = inAir_ = fallTracking_ = swimming_ = onLadder_ = zipActive_ = false;
  velocity_ = KRVector{};
  controlFlags_ = previousControlFlags_ = 0;
  containerCount_ = 0;
  onGround_ = true;
  // Speeds and gravity return to their defaults until OnPhysicsUpdate brings the server's values.
  tunables_ = MoveTunables{};
  // The vehicle state starts on foot (a ride in progress ends without its sounds).
  if (physicsModel_ != 0) LeaveVehicle();
  physicsModel_ = 0;
  return true;
}

void CMoveMgr::OnEnterWorld() {
  fallTracking_ = inAir_ = false;
  velocity_ = KRVector{};
  controlFlags_ = previousControlFlags_ = 0;
  containerCount_ = 0;
  swimming_ = onLadder_ = zipActive_ = crouching_ = false;
  crouchOffset_ = 0;
  onGround_ = true;
  // The player object may not exist yet. EnsureStandingDims then returns at once, and Update
  // repeats both steps on later ticks.
  object_ = GetObject();
  EnsureStandingDims();
}

void CMoveMgr::OnExitWorld() {
  LeaveVehicle();
  fallTracking_ = false;
  object_ = 0;
  velocity_ = KRVector{};
  inAir_ = false;
  controlFlags_ = 0;
  containerCount_ = 0;
  onGround_ = true;
  // The view leaves the level's water with the level.
  drev::compat::SetPlayerInLiquid(false);
}

ObjectHandle CMoveMgr::GetObject() const {
  ObjectHandle handle = 0;
  if (client_) client_->GetClientObject(&handle);
  return handle;
}

KRVector CMoveMgr::Position() const {
  KRVector p;
  if (client_) client_->GetObjectPos(object_, &p);
  return p;
}

KRVector CMoveMgr::Dims() const {
  KRVector d;
  if (client_) client_->GetObjectDims(object_, &d);
  return d;
}

KRRotation CMoveMgr::ViewRotation() const {
  KRRotation r;
  // The shell's view rotation is preferred, and the object's own rotation serves when there is no
  // shell. UpdateVelocity uses this for free swimming and ladders, where the look direction steers
  // up and down.
  if (g_pGameClientShell) {
    g_pGameClientShell->GetPlayerViewRotation(&r);
  } else if (client_) {
    client_->GetObjectRotation(object_, &r);
  }
  return r;
}

// ---- One tick ----

void CMoveMgr::Update() {
  if (!client_) return;
  const ObjectHandle object = GetObject();
  // Another object means another height, and the difference must not be counted as a fall.
  if (object != object_) fallTracking_ = false;
  object_ = object;
  frameTime_ = client_->GetFrameTime();
  // Skipped during a crouch, because it would stretch the lowered box back to standing size every
  // tick.
  if (!crouching_) EnsureStandingDims();
  previousControlFlags_ = controlFlags_;
  UpdateControlFlags();
  // The flags above are refreshed even without an object. The negated test stops a zero, negative
  // or NaN frame time before any motion is computed.
  if (!object_ || !(frameTime_ > 0)) return;
  UpdateCrouch();
  // Fall tracking brackets the move: this pass sees the ground state from before it and sets the
  // starting height, the later one sees the landing and measures the drop.
  UpdateFallTracking(false);
  UpdateVelocity();
  MovePlayer();
  UpdateAirborne();
  UpdateFallTracking(true);
  ApplyGroundFriction();
  // Taken last, so during the next tick's UpdateContainers, drag and ripples work from this tick's
  // final speed.
  speed_ = Length(velocity_);
  drev::compat::SetPlayerInLiquid(swimming_ && (headUnder_ || surfacing_));
}

void CMoveMgr::UpdateControlFlags() {
  // On a vehicle its own input routine supplies the flags, and the commands below are not polled.
  if (IsOnVehicle()) {
    UpdateVehicleInput();
    controlFlags_ = vehicleFlags_;
    return;
  }
  uint32_t flags = 0;
  if (const char* autowalk = g_autowalk.Get("VORLEN_AUTOWALK")) {
    flags |= MOVE_FORWARD | MOVE_RUN;
    // The command states are set as well as the flags, so other readers of InputBindings also see
    // forward and run held.
    InputBindings::Instance().SetCommandState(CMD_FORWARD, true);
    InputBindings::Instance().SetCommandState(CMD_RUN, true);
    float yaw = 0;
    // The text doubles as a heading in degrees. Values up to 1 just switch the walk on, so "1"
    // walks without turning the player.
    if (ParseNumber(autowalk, &yaw) && yaw > 1 && object_) {
      // A quaternion about the y axis takes half the angle, hence 360 and not 180: a yaw of 90
      // gives sine and cosine of 45 degrees, about 0.707 each.
      const KRRotation q{0, std::sin(yaw * kPi / 360.0f), 0, std::cos(yaw * kPi / 360.0f)};
      client_->SetObjectRotation(object_, &q);
    }
  }
  static constexpr std::pair<int32_t, uint32_t> kCommands[] = {
      {CMD_FORWARD, MOVE_FORWARD},          {CMD_BACKWARD, MOVE_BACKWARD}, {CMD_STRAFE_LEFT, MOVE_STRAFE_LEFT},
      {CMD_STRAFE_RIGHT, MOVE_STRAFE_RIGHT}, {CMD_JUMP, MOVE_JUMP},         {CMD_DUCK, MOVE_DUCK},
      {CMD_RUN, MOVE_RUN},                  {CMD_FIRE, MOVE_FIRE}};
  for (const auto& [command, bit] : kCommands)
    if (client_->IsCommandOn(static_cast<uint32_t>(command))) flags |= bit;
  drev::compat::SetPlayerWalking((flags & MOVE_RUN) != 0);
  // Friction and the surface float test this one bit. Jump and duck do not set it, so a player who
  // merely ducks still slows down.
  if (flags & (MOVE_FORWARD | MOVE_BACKWARD | MOVE_STRAFE_LEFT | MOVE_STRAFE_RIGHT)) flags |= MOVE_MOVING;
  controlFlags_ = flags;
}

void CMoveMgr::EnsureStandingDims() {
  if (!client_ || !object_) return;
  KRVector dims;
  // Returns when the size already matches, which makes the call cheap enough to repeat each tick.
  if (client_->GetObjectDims(object_, &dims) != KR_OK || dims == kStandingDims) return;
  client_->SetObjectDims(object_, &kStandingDims);
  // The box grows about its centre, so the centre is raised by the added half height to keep the
  // feet where they were. A box that was already taller is resized without being moved.
  if (dims.y > 0 && dims.y < kStandingHalfHeight) {
    KRVector pos = Position();
    pos.y += kStandingHalfHeight - dims.y;
    client_->SetObjectPos(object_, &pos);
  }
}

// Asks the list from the last physics message and not onLadder_, which UpdateVelocity refreshes
// later in the tick than the crouch runs.
bool CMoveMgr::LadderListed() const {
  for (int i = 0; i < containerCount_; ++i)
    if (containers_[i].code == CC_LADDER && !containers_[i].hidden) return true;
  return false;
}

void CMoveMgr::UpdateCrouch() {
  if (!(frameTime_ > 0)) return;
  const float crouchHalf = GetCrouchHalfHeight();
  // A new crouch needs ground or liquid underfoot, and near a ladder duck means climbing down
  // instead. Once these conditions fail, the branch below tries to stand up.
  const bool wanted = (controlFlags_ & MOVE_DUCK) && (onGround_ || swimming_) && !LadderListed() && !onLadder_;
  KRVector dims = Dims();
  if (wanted) {
    crouching_ = true;
    if (dims.y != crouchHalf) {
      // The box shrinks about its centre; gravity settles the player.
      const KRVector crouched{dims.x, crouchHalf, dims.z};
      client_->SetObjectDims(object_, &crouched);
    }
  } else if (crouching_) {
    // Stand up only where the standing box has room above.
    const KRVector pos = Position();
    IntersectQuery query;
    query.from = pos;
    // The standing centre will lie higher by the difference of the two half heights, and the box
    // top a full standing half height above that, so the segment reaches the future top.
    query.to = KRVector{pos.x, pos.y + (kStandingHalfHeight - crouchHalf) + kStandingHalfHeight, pos.z};
    query.flags = 0;
    IntersectInfo info;
    // A hit leaves crouching_ set, and the test is repeated next tick until there is room.
    if (!client_->IntersectSegment(&query, &info)) {
      crouching_ = false;
      const float old = dims.y;
      const KRVector standing{dims.x, kStandingHalfHeight, dims.z};
      client_->SetObjectDims(object_, &standing);
      // Uses the height read before the resize; the centre moves up by the growth so that the feet
      // stay on the floor.
      if (kStandingHalfHeight - old > 0) {
        const KRVector raised{pos.x, pos.y + (kStandingHalfHeight - old), pos.z};
        client_->SetObjectPos(object_, &raised);
      }
    }
  }
  float target = crouching_ ? kCrouchCameraOffset : 0.0f;
  // A player who physically crouches has already lowered the view, and an offset would lower it
  // twice.
  if (drev::compat::IsVrPhysicalCrouch()) target = 0;
  if (drev::compat::IsVrModeActive()) {
    crouchOffset_ = target;
  } else {
    const float step = kCrouchCameraRate * frameTime_;
    // Moves toward the target at a fixed rate, and min or max stops it exactly there whatever the
    // frame time.
    crouchOffset_ = crouchOffset_ < target ? std::min(target, crouchOffset_ + step) : std::max(target, crouchOffset_ - step);
  }
}

// ---- Falls ----

void CMoveMgr::UpdateFallTracking(bool after) {
  // Liquid over the head, a ladder or the zip-cord breaks a fall. Tracking starts afresh from the
  // height at which that state ends.
  if (!object_ || headUnder_ || onLadder_ || zipActive_) {
    fallTracking_ = false;
    return;
  }
  const uint32_t serial = client_->GetObjectTeleportSerial(object_);
  // A changed serial means the object was teleported, and the jump in height must not pass for a
  // fall.
  if (serial != lastTeleportSerial_) {
    fallTracking_ = false;
    lastTeleportSerial_ = serial;
  }
  const float y = Position().y;
  if (!Finite(y)) {
    fallTracking_ = false;
    return;
  }
  // While grounded, the peak restarts at the current height before every move, so walking down a
  // long slope does not add up to one big fall.
  if (!fallTracking_ || (!after && onGround_)) {
    fallPeak_ = y;
    fallTracking_ = true;
  }
  // The peak follows the player upward: leaving a ledge at 100, rising to 160 and landing at 0
  // counts as a fall of 160.
  fallPeak_ = std::max(fallPeak_, y);
  if (after && onGround_) {
    const float height = fallPeak_ - y;
    // Reset before the damage is applied, so one drop can't be counted twice.
    fallPeak_ = y;
    ApplyFallDamage(height);
  }
}

bool CMoveMgr::IsFallDamageEnabled() const {
  if (!client_) return true;
  HCONSOLEVAR on = client_->GetConsoleVar("FallDamage");
  // Fall damage is on when the variable is missing, and any nonzero value keeps it on.
  return !on || client_->GetVarValueFloat(on) != 0;
}

void CMoveMgr::ApplyFallDamage(float height) {
  if (!(height > 0) || !client_) return;
  IKRCSBase* base = client_;
  auto var = [&](const char* name, float fallback) {
    HCONSOLEVAR v = base->GetConsoleVar(name);
    return v ? client_->GetVarValueFloat(v) : fallback;
  };
  if (!IsFallDamageEnabled()) return;
  // Either code is enough. lastContainerCode_ is not reset by an empty container list, so a net
  // the player has just passed through still protects.
  if (headContainerCode_ == CC_SAFETY_NET || lastContainerCode_ == CC_SAFETY_NET) return;
  float minHeight = 300, maxHeight = 500;
  if (IsOnVehicle()) {
    // The weaker gravity also shortens the counted height: at 0.4 a drop of 1000 counts as 400,
    // which just reaches the default vehicle minimum.
    height *= GetVehicleAirGravity();
    minHeight = var("VehicleFallDamageMinHeight", 400);
    maxHeight = var("VehicleFallDamageMaxHeight", 600);
  } else {
    minHeight = var("FallDamageMinHeight", minHeight);
    maxHeight = var("FallDamageMaxHeight", maxHeight);
  }
  const float minDamage = var("FallDamageMin", 5);
  const float maxDamage = var("FallDamageMax", 500);
  if (!Finite(height) || !Finite(minHeight) || !Finite(maxHeight) || !Finite(minDamage) || !Finite(maxDamage)) return;
  // Inconsistent settings, such as a minimum height at or above the maximum, mean no damage at
  // all. This also keeps the divisor below positive.
  if (minHeight <= 0 || !(minHeight < maxHeight) || minDamage < 0 || minDamage > maxDamage || height < minHeight) return;
  // Linear and not capped at the maximum height. With the on-foot defaults, 400 gives 495 * 100 /
  // 200 + 5 = 252.5, and 600 gives 747.5, more than FallDamageMax.
  const float damage = (maxDamage - minDamage) * (height - minHeight) / (maxHeight - minHeight) + minDamage;
  if (!Finite(damage) || damage <= 0) return;
  PlayerActionBody body;
  body.kind = PA_DAMAGE;
  body.damageType = 5;  // CRUSH
  body.amount = damage;
  body.direction = KRVector{0, 1, 0};
  body.hasDuration = 0;
  body.target = GetObject();
  char detail[64];
  std::snprintf(detail, sizeof detail, "(fall damage %.1f)", damage);
  SendAction(body, detail);
}

// ---- Velocity ----

int32_t CMoveMgr::GetHeadContainerCode() {
  const KRVector pos = Position();
  // Dims are half extents, so the probe sits three quarters of the way from the centre to the top:
  // 30 units up for a half height of 40. At most one container is asked for, and 0 means none.
  const KRVector head{pos.x, pos.y + 0.75f * Dims().y, pos.z};
  ObjectHandle found = 0;
  if (client_->FindContainersAtPoint(&head, &found, 1) == 0 || !found) return 0;
  uint16_t code = 0;
  client_->GetContainerCode(found, &code);
  return code;
}

void CMoveMgr::ApplyViscosity(const MovementContainer& c) {
  if (c.hidden) return;
  // A jump with the head out of liquid and off a ladder is left undamped, so drag does not eat its
  // height.
  if (!onLadder_ && jumped_ && !headUnder_) return;
  if (c.viscosity <= 0 || speed_ <= 1) return;
  const float length = Length(velocity_);
  const KRVector direction = length > 0 ? Scale(velocity_, 1.0f / length) : KRVector{};
  // The drag is a loss of speed for this tick: 0.02 s at a viscosity of 0.1 takes off 0.02 * 0.1 *
  // 5000 = 10.
  const KRVector d = Scale(direction, frameTime_ * c.viscosity * 5000.0f);
  // When the drag would use up all the speed, the player stops; subtracting it would push the
  // player backwards.
  if (speed_ * speed_ > d.x * d.x + d.y * d.y + d.z * d.z) {
    velocity_ = Sub(velocity_, d);
  } else {
    velocity_ = KRVector{};
  }
}

void CMoveMgr::UpdateContainers() {
  // Recomputed from the list every tick. Ladders get their own pass first because the liquid pass
  // below reads onLadder_.
  containerGravity_ = swimming_ = onLadder_ = false;
  for (int i = 0; i < containerCount_; ++i) {
    const MovementContainer& c = containers_[i];
    if (c.hidden || c.code != CC_LADDER) continue;
    lastContainerCode_ = CC_LADDER;
    if (onLadder_) continue;
    // Set before the drag, since ApplyViscosity tests onLadder_. Further ladders in the list add
    // no drag of their own.
    onLadder_ = containerGravity_ = true;
    ApplyViscosity(c);
  }
  bool liquidHandled = false;
  for (int i = 0; i < containerCount_; ++i) {
    const MovementContainer& c = containers_[i];
    if (c.hidden || c.code == CC_LADDER) continue;
    lastContainerCode_ = c.code;
    if (!IsLiquidCode(c.code)) {
      ApplyViscosity(c);
      continue;
    }
    // Overlapping liquids count once, otherwise their drag and gravity would add up.
    if (liquidHandled) continue;
    liquidHandled = true;
    ApplyViscosity(c);
    swimming_ = true;
    // On a ladder in liquid the drag and swimming_ still apply, but ripples and the liquid's
    // gravity do not.
    if (onLadder_) continue;
    const float now = client_->GetTime();
    if (!headUnder_ && speed_ > 20 && now >= nextRippleTime_) {
      nextRippleTime_ = now + kRippleInterval;
      const KRVector pos = Position();
      // Ripple strength follows speed within limits: 100 gives 0.5, anything up to 60 gives 0.3,
      // and 200 or more gives 1.
      drev::compat::AddWaterRipple(pos.x, pos.z, std::clamp(speed_ / 200.0f, 0.3f, 1.0f));
    }
    // surfacing_ still holds last tick's result here, because UpdateVelocity updates it after this
    // call.
    if (surfacing_) {
      containerGravity_ = true;
      // An idle swimmer at the surface feels the liquid's own gravity; one who moves just loses
      // any upward speed.
      if (speed_ <= 0.01f && !(controlFlags_ & MOVE_MOVING)) {
        velocity_.y += frameTime_ * c.gravity;
      } else if (velocity_.y > 0) {
        velocity_.y = 0;
      }
    }
    if (headUnder_) {
      containerGravity_ = true;
      velocity_.y += frameTime_ * c.gravity;
    }
  }
}

void CMoveMgr::ApplyGravity(float step) {
  // containerGravity_ means a ladder or liquid has taken over this tick, and world gravity must
  // not come on top.
  if (onGround_ || containerGravity_) return;
  const float g = IsOnVehicle() ? tunables_.gravity * GetVehicleAirGravity() : tunables_.gravity;
  // Gravity is signed and added, so a downward pull has to be a negative value.
  velocity_.y += g * step;
}

void CMoveMgr::UpdateVelocity() {
  if (IsOnVehicle()) {
    UpdateVehicleMotion();
    UpdateVehicleEngineSound();
    UpdateVehicleModel();
    // Upward speed clears onGround_ here, and without that ApplyGravity would skip a vehicle that
    // has just left the ground.
    UpdateAirborne();
    ApplyGravity(frameTime_);
    return;
  }
  if (!object_ || !(frameTime_ > 0)) return;
  const float dt = frameTime_;

  // 1. The zip-cord pull, cut by death.
  if (zipActive_) {
    const int32_t state = g_pGameClientShell ? g_pGameClientShell->GetPlayerState() : PS_ALIVE;
    // Death ends the pull but not the tick: the ordinary movement below still runs, whereas an
    // arrival returns.
    if (g_pGameClientShell && (state == PS_DEAD || state == PS_DYING)) {
      velocity_ = KRVector{};
      EndZipCord();
    } else {
      const KRVector d = Sub(zipTarget_, Position());
      const float l = Length(d);
      // Arrival is a distance below the sum of both boxes' half diagonals, so the player stops
      // near the target and not at its centre.
      if (l < Length(Dims()) + Length(zipTargetDims_)) {
        velocity_ = KRVector{};
        EndZipCord();
      } else {
        // The velocity is replaced, not accelerated: 500 units away at a zipSpeed of 1000 the
        // offset is scaled by 2. The return then skips input, drag and gravity.
        velocity_ = l > 0.00001f ? Scale(d, tunables_.zipSpeed / l) : KRVector{};
      }
      return;
    }
  }

  // 2. The volumes around the player.
  previousHeadContainerCode_ = headContainerCode_;
  // Order matters: the old code is saved above, then headUnder_ is refreshed, because
  // UpdateContainers and its drag depend on it.
  headContainerCode_ = GetHeadContainerCode();
  headUnder_ = IsLiquidCode(headContainerCode_);
  UpdateContainers();

  // 3, 4. Surfacing: the head just came out while the body is still in the liquid.
  if (IsLiquidCode(previousHeadContainerCode_) && !headUnder_ && !onGround_) {
    surfacing_ = true;
  } else if (headUnder_) {
    surfacing_ = false;
    // Remembers that the head was under, which grants one jump after it comes out, even off the
    // bottom.
    submergedLatch_ = true;
  }
  if (!swimming_) surfacing_ = false;
  if (swimming_ && surfacing_ && !headUnder_ && !jumped_) {
    float rest = 0;
    // In shallow liquid the player stands on the bottom instead of floating, once within
    // kSurfaceStandDepth of the resting height.
    if (ProbeGround(Position(), Dims(), &rest) && Position().y <= rest + kSurfaceStandDepth) surfacing_ = false;
  }

  // 5. Orientation: full 3D while swimming free or on a ladder, else flat.
  freeSwimming_ = swimming_ && (headUnder_ || surfacing_);
  KRRotation rotation;
  if (freeSwimming_ || onLadder_) {
    rotation = ViewRotation();
  } else {
    client_->GetObjectRotation(object_, &rotation);
  }
  KRVector right, up, forward;
  client_->GetRotationAxes(rotation, right, up, forward);
  auto normalise = [](KRVector& v) {
    const float l = Length(v);
    // A vector of almost no length is left alone, which avoids a division by zero.
    if (l > 0.00001f) v = Scale(v, 1.0f / l);
  };
  if (!freeSwimming_ && !onLadder_) {
    // Flattened and then normalised, so a tilt of the object does not slow walking.
    forward.y = 0;
    normalise(forward);
  } else if (onLadder_ && swimming_ && !headUnder_ && !surfacing_) {
    // With the head out on a partly sunk ladder, looking up does not add lift through forward;
    // looking down still leads down.
    forward.y = std::min(forward.y, 0.0f);
    normalise(forward);
  }

  // 6. Top speed and acceleration.
  float m = tunables_.speedMultiplier;
  // A multiplier below 1 does not slow swimming or climbing: 0.5 becomes 1, while 1.5 stays.
  if (swimming_ || onLadder_) m = std::max(1.0f, m);
  float a = m * tunables_.acceleration;
  const bool running = (controlFlags_ & MOVE_RUN) != 0;
  float speed = 0;
  if ((controlFlags_ & MOVE_DUCK) && onGround_ && !swimming_ && !onLadder_) {
    // With a walkSpeed of 100, crouching moves at 100 with run held and 50 without, at half the
    // acceleration.
    speed = running ? tunables_.walkSpeed : tunables_.walkSpeed * 0.5f;
    a *= 0.5f;
  } else if (swimming_) {
    speed = tunables_.swimSpeed;
  } else if (onLadder_) {
    speed = running ? tunables_.ladderSpeed : tunables_.ladderSpeed * 0.5f;
  } else {
    speed = running ? tunables_.runSpeed : tunables_.walkSpeed;
  }
  const float topSpeed = m * speed;

  // 7. The wanted acceleration.
  KRVector acc;
  if (controlFlags_ & MOVE_FORWARD) acc = Add(acc, Scale(forward, a));
  if (controlFlags_ & MOVE_BACKWARD) acc = Sub(acc, Scale(forward, a));
  if (controlFlags_ & MOVE_STRAFE_LEFT) {
    // Strafing uses just the horizontal parts of right, so it adds no height even where forward is
    // fully 3D.
    acc.x -= right.x * a;
    acc.z -= right.z * a;
  }
  if (controlFlags_ & MOVE_STRAFE_RIGHT) {
    acc.x += right.x * a;
    acc.z += right.z * a;
  }
  if (onLadder_) {
    if (controlFlags_ & MOVE_JUMP) acc.y += a;
    // Assigned and not added, so duck overrides both the climb from looking up and a jump held at
    // the same time.
    if (controlFlags_ & MOVE_DUCK) acc.y = -a;
  } else if (swimming_) {
    if ((controlFlags_ & MOVE_JUMP) && (headUnder_ || surfacing_)) acc.y = a;
    if (controlFlags_ & MOVE_DUCK) acc.y = -a;
  }

  // 8. The jump; in a liquid, holding jump keeps repeating it.
  const bool pressed = (controlFlags_ & MOVE_JUMP) && (!jumped_ || swimJumpLatch_);
  // pressed was worked out with the old latch, so the latch lasts until jump is released or the
  // player leaves the liquid.
  if (swimJumpLatch_) swimJumpLatch_ = swimming_ && pressed;
  if (pressed) {
    bool jump = false;
    if (swimming_ && !headUnder_) {
      // The single jump earned by having been under; clearing the latch spends it.
      if (submergedLatch_) {
        swimJumpLatch_ = true;
        submergedLatch_ = false;
        jump = true;
      } else if (onGround_ || surfacing_) {
        swimJumpLatch_ = true;
        jump = true;
      }
    } else {
      // Reached out of liquid or with the head under: a latched swim jump carries on, and
      // otherwise it takes solid ground, clear of liquid and ladders.
      jump = swimJumpLatch_ || (onGround_ && !swimming_ && !onLadder_);
    }
    if (jump) {
      // Replaces the vertical speed, so the jump starts at the same rate whatever the player was
      // doing.
      velocity_.y = tunables_.jumpSpeed * tunables_.jumpMultiplier;
      // With both flags set, UpdateAirborne does not report leaving the ground on top of the jump
      // event.
      jumped_ = inAir_ = true;
      // Off the ground at once, so ApplyGravity already acts in this tick unless a container has
      // taken over.
      surfacing_ = onGround_ = false;
      SendMovementEvent(MOVE_JUMPED);
    }
  }

  // 9, 10. Accelerate, then hold to the top speed.
  velocity_ = Add(velocity_, Scale(acc, dt));
  if (swimming_ || onLadder_) {
    // Vertical speed counts toward the limit only when the player steers in 3D; a wader's fall is
    // left out.
    const bool vertical = onLadder_ || headUnder_ || surfacing_;
    const float counted = vertical ? velocity_.y : 0.0f;
    const float l = std::sqrt(velocity_.x * velocity_.x + counted * counted + velocity_.z * velocity_.z);
    if (l > topSpeed && l > 0) {
      // Scaling all parts alike keeps the direction: (300, 400) has length 500, and a limit of 250
      // halves it to (150, 200).
      const float s = topSpeed / l;
      velocity_.x *= s;
      velocity_.z *= s;
      if (vertical) velocity_.y *= s;
    }
  } else {
    // Height is left out, so a fast fall neither gets capped nor slows the horizontal motion.
    const float l = std::sqrt(velocity_.x * velocity_.x + velocity_.z * velocity_.z);
    if (l > topSpeed && l > 0) {
      const float s = topSpeed / l;
      velocity_.x *= s;
      velocity_.z *= s;
    }
  }

  // 11.
  ApplyGravity(dt);
}

void CMoveMgr::UpdateAirborne() {
  // A climber counts as neither grounded nor airborne, so stepping off upward can report leaving
  // the ground again.
  if (onLadder_) {
    onGround_ = inAir_ = false;
    return;
  }
  if (velocity_.y > 0) {
    onGround_ = false;
    // Sent on the change to airborne and not on each rising tick; a jump has already sent its own
    // event.
    if (!inAir_ && !jumped_) SendMovementEvent(MOVE_LEFT_GROUND);
    inAir_ = true;
  }
  if (headUnder_) onGround_ = false;
}

void CMoveMgr::ApplyGroundFriction() {
  if ((controlFlags_ & MOVE_MOVING) || jumped_ || !onGround_) return;
  const float h = std::sqrt(velocity_.x * velocity_.x + velocity_.z * velocity_.z);
  if (h > 5) {
    // The rate brings runSpeed to zero in 0.1 s: at 200 and a 0.01 s frame, 20 is taken off.
    const float d = frameTime_ * tunables_.runSpeed / 0.1f;
    if (h * h > d * d) {
      velocity_.x -= velocity_.x / h * d;
      velocity_.z -= velocity_.z / h * d;
    } else {
      // The remaining speed is less than one step, so it is zeroed; a full step would reverse it.
      velocity_.x = velocity_.z = 0;
    }
  } else {
    // At 5 or below the vertical part is cleared too, which puts the player fully at rest.
    velocity_ = KRVector{};
  }
}

// ---- The zip-cord ----

void CMoveMgr::StartZipCord(ObjectHandle target) {
  if (!target || zipActive_ || !client_) return;
  // The target's place is read once below, so a target that moves later is not followed.
  zipActive_ = true;
  client_->GetObjectPos(target, &zipTarget_);
  client_->GetObjectDims(target, &zipTargetDims_);
  PlayerActionBody body;
  body.kind = PA_ZIPCORD;
  body.event = ZIPCORD_START;
  body.point = zipTarget_;
  SendAction(body, "(zip-cord start)");
  // A sound handle still held means the sound was started before, and a second one would lose that
  // handle.
  if (!zipSound_ && g_pClientSoundMgr) {
    PlaySoundInfo info;
    info.flags = 0x214;
    std::snprintf(info.fileName, sizeof info.fileName, "%s", kZipCordSound);
    info.priority = 6;
    info.volume = 100;
    info.pitch = 1.0f;
    zipSound_ = g_pClientSoundMgr->PlaySound(&info);
  }
}

void CMoveMgr::EndZipCord() {
  // Makes repeated calls harmless: the end message goes out once for each start.
  if (!zipActive_) return;
  zipActive_ = false;
  PlayerActionBody body;
  body.kind = PA_ZIPCORD;
  body.event = ZIPCORD_END;
  SendAction(body, "(zip-cord end)");
  // The client sound manager's kill goes to the engine client.
  if (g_pClientSoundMgr && zipSound_) client_->KillSound(zipSound_);
  // Cleared in every case, so the next StartZipCord can play its sound.
  zipSound_ = 0;
}

// ---- Messages ----

void CMoveMgr::SendAction(const PlayerActionBody& body, const char* detail) {
  if (!client_) return;
  IKRMessage* msg = client_->StartMessage(MID_PLAYER_ACTION);
  if (!msg) return;
  WritePlayerAction(msg, body);
  // The shell's EndMessage also takes the message id and the detail text; without a shell the
  // detail is dropped.
  if (g_pGameClientShell) {
    g_pGameClientShell->EndMessage(msg, MID_PLAYER_ACTION, detail);
  } else {
    client_->EndMessage(msg, 0);
  }
}

void CMoveMgr::SendMovementEvent(uint8_t event) {
  PlayerActionBody body;
  body.kind = PA_MOVEMENT;
  body.event = event;
  static const char* const kDetails[] = {"(movement)", "(movement 1 jumped)", "(movement 2 left the ground)",
                                         "(movement 3 landed)"};
  // An event above 3 falls back to the general text, which keeps the index inside the table.
  SendAction(body, kDetails[event <= 3 ? event : 0]);
}

void CMoveMgr::OnPhysicsUpdate(IKRMessage* msg) {
  MovePhysicsBody body;
  ReadMovePhysics(msg, &body);
  if (body.abandoned) return;  // a count of 4 or more: nothing else of the message counts
  // Each flag marks a group present in the message, and groups not flagged keep their earlier
  // values. The container list is replaced as a whole, so a count of 0 empties it.
  if (body.flags & MOVEPHYS_CONTAINERS) {
    containerCount_ = body.containerCount;
    for (int i = 0; i < containerCount_; ++i) {
      const MovementContainerBody& in = body.containers[i];
      containers_[i] = MovementContainer{in.code, in.gravity, in.current, in.viscosity, in.hidden != 0};
    }
    if (g_msgTrace.Get("VORLEN_MSG_TRACE")) {
      std::fprintf(stderr, "[physupd] containers=%d", containerCount_);
      for (int i = 0; i < containerCount_; ++i) {
        const MovementContainer& c = containers_[i];
        std::fprintf(stderr, " {code=%d current=(%.1f,%.1f,%.1f) gravity=%.1f viscosity=%.3f hidden=%d}", c.code,
                     c.current.x, c.current.y, c.current.z, c.gravity, c.viscosity, c.hidden ? 1 : 0);
      }
      std::fprintf(stderr, " friction=%.2f\n", body.friction);
    }
  }
  // Of the global force only the vertical part is used; ApplyGravity adds it as signed
  // acceleration.
  if (body.flags & MOVEPHYS_GRAVITY) tunables_.gravity = body.globalForce.y;
  if (body.flags & MOVEPHYS_TUNABLES) {
    // The array order is fixed by the message, so these indices must change together with the
    // sender.
    const float* t = body.tunables;
    tunables_.walkSpeed = t[0];
    tunables_.runSpeed = t[1];
    tunables_.swimSpeed = t[2];
    tunables_.jumpSpeed = t[3];
    tunables_.zipSpeed = t[4];
    tunables_.speedMultiplier = t[5];
    tunables_.acceleration = t[6];
    tunables_.jumpMultiplier = t[7];
    tunables_.ladderSpeed = t[8];
    if (g_msgTrace.Get("VORLEN_MSG_TRACE")) {
      std::fprintf(stderr, "[physupd] walk=%.1f run=%.1f swim=%.1f jump=%.1f zip=%.1f mult=%.2f accel=%.0f jmul=%.2f ladder=%.1f\n",
                   t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
    }
  }
  // Comes last, so a change of model already finds the new gravity and speeds in place.
  if (body.flags & MOVEPHYS_MODEL) SetPhysicsModel(body.physicsModel);
}

void CMoveMgr::OnTouchNotify(CollisionInfo* info, float) {
  // On foot a touch changes nothing.
  if (IsOnVehicle()) HandleVehicleImpact(info);
}
