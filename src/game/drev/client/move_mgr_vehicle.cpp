// CMoveMgr on a vehicle: the physics model change with the view model and its sounds, the
// vehicle input (keys and the VR triggers), the speed, steering, lean and heading, the engine
// loop, the view model's place, animations and gauges, and impacts with the world and with
// characters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drev/client/client_globals.h"
#include "drev/client/client_interface.h"
#include "engine_services.h"
#include "drev/shared/fx_bute_mgr.h"
#include "drev/shared/game_helpers.h"
#include "drev/client/sfx/fx_creators.h"
#include "drev/client/game_client_shell.h"
#include "drev/shared/game_random.h"
#include "drev/client/move_mgr.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/client/vehicle_services.h"

using drev::compat::GameLog;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
// Limits only the drawn turn of the handlebar; the steering angle itself is measured against the
// tuning's MaxSteer.
constexpr float kSteerVisualMax = 20 * kDeg;
constexpr float kLeanRate = 120;  // degrees a second
// Equal to kTriggerHeld in the rig code, so a trigger pressed far enough to drive also keeps its
// hand on the bar.
constexpr float kTriggerCounts = 0.15f;

// These are the command numbers passed to IsCommandOn, not bits. UpdateVehicleInput turns them
// into MOVE_ flags, where strafing and turning become the same flag.
enum VehicleCommand : uint32_t {
  VCMD_FORWARD = 0,
  VCMD_BACKWARD = 1,
  VCMD_JUMP = 6,
  VCMD_RUN = 7,
  VCMD_TURN_LEFT = 10,
  VCMD_TURN_RIGHT = 11,
  VCMD_STRAFE_LEFT = 13,
  VCMD_STRAFE_RIGHT = 14,
};

// Animation slots of the view model.
enum VehicleAnim { VA_SELECT, VA_DESELECT, VA_IDLE, VA_CLUTCH, VA_ACCEL, VA_BRAKE, VA_FIRE, VA_COUNT };
// The order must follow VehicleAnim, because CreateVehicleModel fills anims_ by the same index.
constexpr const char* kAnimNames[VA_COUNT] = {"Select", "Deselect", "Idle_0", "Clutch", "Accellerate", "BrakeOn", "Fire"};

void Identity(float* m) {
  static const KRMatrix kIdentity;
  std::memcpy(m, kIdentity.m, sizeof kIdentity.m);
}

// m = m × r (4x4 row-major).
void MultiplyRight(float* m, const float* r) {
  // The product is built aside because each row of m is still being read while its result is
  // formed. With r on the right, a rotation turns the node about its own origin and leaves its
  // translation alone.
  float out[16];
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += m[row * 4 + k] * r[k * 4 + col];
      out[row * 4 + col] = v;
    }
  std::memcpy(m, out, sizeof out);
}

// A node matrix turned about an axis of the node by the angle.
void SetNodeRotation(IKRClient* client, const KRVector& axis, float angle, float* m) {
  // The matrix is replaced, not added to, so callers pass the whole angle each tick and not a
  // change.
  KRRotation q;
  client->RotateAboutAxis(q, axis, angle);
  KRMatrix out;
  client->RotationToMatrix(out, q);
  std::memcpy(m, out.m, sizeof out.m);
}

}  // namespace

// Built anew from physicsModel_ at each call, so it follows a change of vehicle at once. Callers
// guard their divisions against a zero top speed.
VehicleTuning CMoveMgr::GetVehicleTuning() const {
  VehicleTuning t;
  MakeVehicleTuning(physicsModel_, &t);
  return t;
}

void CMoveMgr::PlayVehicleSound(const char* motorcycle, const char* snowmobile, uint32_t flags, bool keep) {
  if (!g_pClientSoundMgr) return;
  // Any model other than 2 gets the motorcycle's file, so physicsModel_ must be right at the time
  // of the call.
  const char* file = physicsModel_ == 2 ? snowmobile : motorcycle;
  auto* sounds = static_cast<CClientSoundMgr*>(g_pClientSoundMgr);
  const uintptr_t handle = sounds->PlaySoundLocal(file, 6, flags, 100, 1.0f);
  // Only a kept handle can be stopped by StopVehicleEngineSound. Storing a new one drops the old,
  // so a running loop has to be stopped first.
  if (keep) engineSound_ = handle;
}

// ---- Getting on and off ----

void CMoveMgr::SetPhysicsModel(uint8_t model) {
  // Asking for the current model changes nothing, so a repeated request does not restart the ride
  // or refit the rig.
  if (model == physicsModel_) return;
  if (model > 2) {
    GameLog(1, "[F179] physics model %d refused: not a vehicle the player rides", model);
    return;
  }
  const uint8_t old = physicsModel_;
  VehicleServices& vs = VehicleServices::Get();
  // Runs before the model is replaced, so the prop's callback and the services' rig state from the
  // previous ride are gone before a new one begins.
  ResetRig();
  cameraFollow_ = nullptr;
  physicsModel_ = model;
  vehicleSpeed_ = lean_ = 0;
  speedClass_ = 0;
  nearlyStopped_ = true;
  turning_ = false;
  steering_ = VehicleSteerState{};
  if (model != 0) {
    KRVector right, up, forward;
    if (client_) client_->GetRotationAxes(ViewRotation(), right, up, forward);
    // The ride starts facing where the view looks. Heading 0 points along +z and a quarter turn
    // along +x, which matches the sine and cosine used for velocity and for the model's axes.
    heading_ = std::atan2(forward.x, forward.z);
    CreateVehicleModel();
  } else {
    DestroyVehicleModel();
  }
  vs.SetPlayerOnVehicle(model != 0);
  if (model != 0) {
    PlayVehicleSound("Snd\\Vehicle\\Motorcycle\\startup.wav", "Snd\\Vehicle\\Snowmobile\\startup.wav", 0, false);
  } else {
    // The turn-off sound of the vehicle left.
    physicsModel_ = old;
    // PlayVehicleSound chooses by physicsModel_, which is already 0 here. Without the old value
    // put back for this one call, leaving a snowmobile would play the motorcycle's file.
    PlayVehicleSound("Snd\\Vehicle\\Motorcycle\\turnoff.wav", "Snd\\Vehicle\\Snowmobile\\turnoff.wav", 0, false);
    physicsModel_ = 0;
    StopVehicleEngineSound();
  }
  // The view weapon rides hidden: the renderer gets no weapon model on a vehicle and the
  // weapon's own one back on foot.
  ObjectHandle weapon = 0;
  if (g_pGameClientShell) {
    WeaponModel& view = g_pGameClientShell->GetWeaponModel();
    view.SetVisible(model == 0);
    weapon = view.GetModelObject();
  }
  // The handle stays 0 on a vehicle, and also on foot when there is no shell to give one.
  vs.SetWeaponModelObject(model == 0 ? weapon : 0);
  GameLog(0, "[F179] physics model -> %d (vehicle=%d)", model, IsOnVehicle() ? 1 : 0);
}

void CMoveMgr::LeaveVehicle() {
  // This returns early when the player is already on foot, so the lines after it clear the state
  // themselves. They also reset heading_ and the input flags, which SetPhysicsModel leaves alone
  // when getting off.
  SetPhysicsModel(0);
  DestroyVehicleModel();
  nearlyStopped_ = true;
  steering_ = VehicleSteerState{};
  vehicleSpeed_ = 0;
  vehicleFlags_ = 0;
  heading_ = lean_ = 0;
  speedClass_ = 0;
}

void CMoveMgr::CreateVehicleModel() {
  // Removing the old model first means a failure below ends with no model instead of a stale one.
  DestroyVehicleModel();
  if (!client_) return;
  const bool snow = physicsModel_ == 2;
  const char* file = snow ? "Guns\\Models_PV\\snow_pv.abc" : "Guns\\Models_PV\\moto_pv.abc";
  const char* skin = snow ? "Guns\\Skins_PV\\snow_pv.dtx" : "Guns\\Skins_PV\\moto_pv.dtx";
  std::string hands;
  if (g_pGameClientShell) hands = g_pGameClientShell->Globals().ModelButeMgr().GetHandsSkinFile(0);
  if (hands.empty()) hands = "Guns\\Skins_PV\\ActionHands_pv.dtx";

  ObjectCreateStruct ocs;
  ocs.objectType = OT_MODEL;
  ocs.flags = FLAG_VISIBLE;
  std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", file);
  std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%s", skin);
  std::snprintf(ocs.skinNames[1], sizeof ocs.skinNames[1], "%s", hands.c_str());
  ObjectHandle model = 0;
  client_->CreateObject(&model, &ocs);
  // vehicleModel_ is still 0 here, so the per-tick model code returns early while input and motion
  // keep working without a view model.
  if (!model) {
    GameLog(1, "[F179] vehicle model '%s' failed to create", file);
    return;
  }
  vehicleModel_ = model;
  // A negative index marks an animation the model lacks. PlayVehicleAnimation and
  // UpdateVehicleAnimation test for it before use.
  for (int i = 0; i < VA_COUNT; ++i) anims_[i] = static_cast<int32_t>(client_->GetAnimIndex(model, kAnimNames[i]));
  if (anims_[VA_SELECT] >= 0) {
    // Played once: UpdateVehicleAnimation waits for it to finish before choosing another
    // animation.
    client_->SetModelLooping(model, 0);
    client_->SetModelAnimation(model, static_cast<uint32_t>(anims_[VA_SELECT]));
  }
  VehicleServices& vs = VehicleServices::Get();
  // Zero means the node is absent, and VehicleModelNodeControl skips zero. The motorcycle has two
  // dials and a bar here, the snowmobile only a bar.
  dialNode_ = dial2Node_ = barNode_ = 0;
  if (snow) {
    vs.FindNode(model, "post", &barNode_);
  } else {
    vs.FindNode(model, "dail", &dialNode_);
    vs.FindNode(model, "dail2", &dial2Node_);
    vs.FindNode(model, "brace", &barNode_);
  }
  wristNode_[0] = wristNode_[1] = 0;
  vs.FindNode(model, "wristL", &wristNode_[0]);
  vs.FindNode(model, "wristR", &wristNode_[1]);
  wristWeight_[0] = wristWeight_[1] = 0;
  // The next tick with tracked hands then measures wrist offsets afresh on this model, instead of
  // using those of the last one.
  gripCaptured_[0] = gripCaptured_[1] = false;
  // The matrices are set before the callback is installed, so a call ahead of the first gauge
  // update leaves the nodes as animated.
  Identity(dialMatrix_);
  Identity(dial2Matrix_);
  Identity(barMatrix_);
  client_->SetNodeControl(model, &CMoveMgr::VehicleModelNodeControl, this);
  vs.SetVehicleModelObject(model);
  // The windshield is an object of its own, not part of the model. UpdateVehicleModel moves it to
  // the socket each tick, and a socket left at 0 means it is not moved.
  if (snow) {
    ObjectCreateStruct w;
    w.objectType = OT_MODEL;
    w.flags = FLAG_VISIBLE;
    std::snprintf(w.fileName, sizeof w.fileName, "Guns\\Models_PV\\windshield.abc");
    std::snprintf(w.skinNames[0], sizeof w.skinNames[0], "Guns\\Skins_PV\\snow_pv.dtx");
    client_->CreateObject(&windshield_, &w);
    if (windshield_) client_->SetModelLooping(windshield_, 0);
    windshieldSocket_ = 0;
    vs.FindSocket(model, "windshield", &windshieldSocket_);
  }
  throttleBlend_ = 0;
  GameLog(0, "[F179] vehicle model '%s' up", file);
}

void CMoveMgr::DestroyVehicleModel() {
  VehicleServices& vs = VehicleServices::Get();
  // The services let go of the model before it is removed, so they are not left holding a dead
  // handle. A second call is harmless to the client objects, since both handles are zero by then.
  vs.SetVehicleModelObject(0);
  vs.SetVehicleTransform(nullptr, nullptr);
  if (windshield_ && client_) client_->RemoveObject(windshield_);
  windshield_ = 0;
  windshieldSocket_ = 0;
  if (vehicleModel_ && client_) {
    // Detached before removal because the callback carries a pointer to this object.
    client_->SetNodeControl(vehicleModel_, nullptr, nullptr);
    client_->RemoveObject(vehicleModel_);
  }
  vehicleModel_ = 0;
}

// ---- Input and motion ----

void CMoveMgr::UpdateVehicleInput() {
  // The last tick's flags are saved before clearing, so a change can be found even on the tick the
  // player gets off.
  previousVehicleFlags_ = vehicleFlags_;
  vehicleFlags_ = 0;
  if (!IsOnVehicle() || !client_) return;
  uint32_t f = 0;
  if (client_->IsCommandOn(VCMD_FORWARD)) f |= MOVE_FORWARD;
  // With both keys down, backward takes the forward bit away, so the brake wins.
  if (client_->IsCommandOn(VCMD_BACKWARD)) f = (f | MOVE_BACKWARD) & ~MOVE_FORWARD;
  accelerateAmount_ = (f & MOVE_FORWARD) ? 1.0f : 0.0f;
  brakeAmount_ = (f & MOVE_BACKWARD) ? 1.0f : 0.0f;
  int hand = -1;
  float triggers[2] = {0, 0};
  mainHand_ = -1;
  // The hand number is checked because it indexes triggers and handOnBar_. When no stick is read,
  // mainHand_ stays -1, which also turns off the trigger hold and the throttle haptics in
  // UpdateVehicleHands.
  if (VehicleServices::Get().GetVrVehicleStick(&hand, triggers) && (hand == 0 || hand == 1)) {
    mainHand_ = hand;
    triggers_[0] = triggers[0];
    triggers_[1] = triggers[1];
    const int other = 1 - hand;
    // The main hand's trigger is the throttle and the other's the brake, each counting only while
    // that hand is on the bar. A throttle trigger at 0.5 gives an amount of 0.5, where a key gives
    // 1.
    if (handOnBar_[hand] && triggers[hand] > kTriggerCounts) {
      f |= MOVE_FORWARD;
      accelerateAmount_ = std::min(1.0f, triggers[hand]);
    }
    if (handOnBar_[other] && triggers[other] > kTriggerCounts) {
      f = (f | MOVE_BACKWARD) & ~MOVE_FORWARD;
      brakeAmount_ = std::min(1.0f, triggers[other]);
    }
  } else {
    // Old trigger values would otherwise outlast the stick.
    triggers_[0] = triggers_[1] = 0;
  }
  if (client_->IsCommandOn(VCMD_TURN_LEFT) || client_->IsCommandOn(VCMD_STRAFE_LEFT)) f |= MOVE_TURN_LEFT;
  if (client_->IsCommandOn(VCMD_TURN_RIGHT) || client_->IsCommandOn(VCMD_STRAFE_RIGHT)) f |= MOVE_TURN_RIGHT;
  if (client_->IsCommandOn(VCMD_RUN)) f |= MOVE_RUN;
  if (client_->IsCommandOn(VCMD_JUMP)) f |= MOVE_JUMP;
  vehicleFlags_ = f;
}

VehicleDrive CMoveMgr::VehicleDriveMode() const {
  // Backward means braking while rolling forward, and reversing once nearly stopped or already
  // going back. With a top speed of 100 and a stop fraction of 0.05, speed 30 brakes, while 3 and
  // -20 reverse.
  if (vehicleFlags_ & MOVE_FORWARD) return VehicleDrive::Accelerate;
  if (vehicleFlags_ & MOVE_BACKWARD) {
    const VehicleTuning t = GetVehicleTuning();
    const float f = t.TopSpeed() > 0 ? vehicleSpeed_ / t.TopSpeed() : 0;
    return (std::fabs(f) < t.StopFraction() || f < 0) ? VehicleDrive::Reverse : VehicleDrive::Brake;
  }
  return VehicleDrive::Coast;
}

void CMoveMgr::UpdateVehicleMotion() {
  // The negated test refuses a NaN frame time as well as zero and negative ones.
  if (!client_ || !g_pGameClientShell || !(frameTime_ > 0)) return;
  const VehicleTuning t = GetVehicleTuning();
  const float dt = frameTime_;
  const VehicleDrive drive = VehicleDriveMode();
  // Coasting has no input of its own and runs at full amount; braking and reversing share
  // brakeAmount_.
  const float amount = drive == VehicleDrive::Accelerate ? accelerateAmount_
                       : drive == VehicleDrive::Coast    ? 1.0f
                                                         : brakeAmount_;
  vehicleSpeed_ = UpdateVehicleSpeed(vehicleSpeed_, drive, dt, t, amount);
  const float top = t.TopSpeed();
  const float f = top > 0 ? std::fabs(vehicleSpeed_) / top : 0;

  int32_t input = 0;
  if ((vehicleFlags_ & MOVE_TURN_RIGHT) && !(vehicleFlags_ & MOVE_TURN_LEFT)) input = 1;
  if ((vehicleFlags_ & MOVE_TURN_LEFT) && !(vehicleFlags_ & MOVE_TURN_RIGHT)) input = -1;
  // The lean steering has already limited its own rate, so its angle is written in directly and
  // the key input dropped, or the two would add up. The flag and angle come from the last
  // UpdateVehicleHands.
  if (vrSteerOverride_) {
    steering_.angle = vrSteerAngle_;
    input = 0;
  }
  float turn = UpdateVehicleSteering(steering_, input, f < t.StopFraction(), dt, t);
  const float maxSteer = t.MaxSteer();
  const float a = steering_.angle;
  // The drawn turn has the opposite sign to the steering angle and is proportional to it: half of
  // maxSteer gives -10 degrees. A tuning without steering draws none.
  steerVisual_ = maxSteer > 0 ? -(a > 0 ? 1.0f : a < 0 ? -1.0f : 0.0f) * std::min(1.0f, std::fabs(a) / maxSteer) *
                                    kSteerVisualMax
                              : 0.0f;
  const bool driving = drive == VehicleDrive::Accelerate || drive == VehicleDrive::Reverse;
  // The blend takes AccelerationTime seconds to go from 0 to 1, and as long to fall back. With 2
  // seconds, a 0.1 second tick moves it by 0.05.
  const float blendStep = t.AccelerationTime() > 0 ? dt / t.AccelerationTime() : 1.0f;
  throttleBlend_ = std::clamp(throttleBlend_ + (driving ? blendStep : -blendStep), 0.0f, 1.0f);
  // Going backwards, the same bar angle swings the heading the other way.
  if (vehicleSpeed_ < 0) turn = -turn;
  heading_ += turn;

  // The camera follows the heading unless "VehicleCameraFollow" is 0.
  // The variable is bound once a ride (made with 1 when missing).
  if (!cameraFollow_) cameraFollow_ = ClientVarMadeByConsole(client_, "VehicleCameraFollow", 1.0f);
  const float followValue = cameraFollow_ ? client_->GetVarValueFloat(cameraFollow_) : 1.0f;
  // Set on each update, with zero when following is off, so a turn from an earlier tick is not
  // left in place.
  VehicleServices::Get().SetVehicleCameraYawDelta(followValue != 0 ? turn : 0.0f);

  // Once a second: the heading against the view.
  const float ms = dt * 1000.0f;
  minFrameMs_ = std::min(minFrameMs_, ms);
  maxFrameMs_ = std::max(maxFrameMs_, ms);
  ++yawLogTicks_;
  const float now = client_->GetTime();
  // A negative time means the log has not started; the first line then comes a second later.
  if (yawLogTime_ < 0) yawLogTime_ = now;
  if (now - yawLogTime_ >= 1.0f) {
    KRVector right, up, forward;
    client_->GetRotationAxes(ViewRotation(), right, up, forward);
    // heading_ is not wrapped while atan2 stays within -180 to 180, so diff can be off by whole
    // turns: a heading of 370 against a view of 10 logs 360 though both point the same way.
    const float bike = heading_ * 57.2958f, cam = std::atan2(forward.x, forward.z) * 57.2958f;
    GameLog(0, "[F179] yaw: bike=%.1f cam=%.1f diff=%.1f (deg) steer=%d follow=%.0f speed=%.0f dt=%.1f..%.1fms updates=%d",
            bike, cam, bike - cam, steering_.direction, followValue, vehicleSpeed_, minFrameMs_, maxFrameMs_,
            yawLogTicks_);
    yawLogTime_ = now;
    minFrameMs_ = 1000;
    maxFrameMs_ = 0;
    yawLogTicks_ = 0;
  }

  turning_ = steering_.turning;
  turnDirection_ = steering_.direction;
  // Lean grows with both steering and speed: half steering at half speed gives a quarter of
  // MaxLean, and a vehicle standing still does not lean. The value is in degrees, moved toward by
  // kLeanRate, so a 0.02 second tick changes it by at most 2.4.
  const float target = maxSteer > 0 ? std::clamp(a / maxSteer, -1.0f, 1.0f) * std::clamp(f, 0.0f, 1.0f) * t.MaxLean() : 0;
  const float leanStep = kLeanRate * dt;
  lean_ = lean_ < target ? std::min(target, lean_ + leanStep) : std::max(target, lean_ - leanStep);
  // Class 0 is below 5% of top speed, class 1 below half and class 2 the rest. UpdateVehicleGauges
  // reads it for the second dial.
  speedClass_ = f < 0.05f ? 0 : f < 0.5f ? 1 : 2;
  nearlyStopped_ = f < t.StopFraction();
  atTopSpeed_ = f > t.TopFraction();
  // Speed is signed, so reversing gives a velocity against the heading. The vertical part is left
  // as it was.
  velocity_.x = std::sin(heading_) * vehicleSpeed_;
  velocity_.z = std::cos(heading_) * vehicleSpeed_;
}

// ---- Sound ----

void CMoveMgr::StopVehicleEngineSound() {
  if (engineSound_ && g_pClientSoundMgr) static_cast<CClientSoundMgr*>(g_pClientSoundMgr)->KillSound(engineSound_);
  engineSound_ = 0;
  // State 0 makes the next UpdateVehicleEngineSound on a vehicle see a change and start its loop
  // again, which HandleVehicleImpact relies on.
  engineSoundState_ = 0;
}

void CMoveMgr::UpdateVehicleEngineSound() {
  if (!g_pClientSoundMgr) return;
  // The state indexes the file tables below: 0 none, 1 idle, 2 accelerating or reversing, 3
  // coasting down, 4 braking.
  int state = 0;
  if (IsOnVehicle()) {
    const VehicleDrive drive = VehicleDriveMode();
    const VehicleTuning t = GetVehicleTuning();
    const float f = t.TopSpeed() > 0 ? std::fabs(vehicleSpeed_) / t.TopSpeed() : 0;
    if (drive == VehicleDrive::Accelerate || drive == VehicleDrive::Reverse) {
      state = 2;
    } else if (drive == VehicleDrive::Brake) {
      state = 4;
    } else {
      state = f < t.StopFraction() ? 1 : 3;
    }
  }
  // An unchanged state leaves the loop running; starting it each tick would keep it at its
  // beginning.
  if (state == engineSoundState_) return;
  StopVehicleEngineSound();
  // Must follow the stop, which sets the state to 0. Off the vehicle the state is 0, whose table
  // entry is null, so the next line returns before the tables are used.
  engineSoundState_ = state;
  if (!IsOnVehicle()) return;
  static const char* const kMoto[] = {nullptr, "Snd\\Vehicle\\Motorcycle\\idle.wav", "Snd\\Vehicle\\Motorcycle\\accel.wav",
                                      "Snd\\Vehicle\\Motorcycle\\decel.wav", "Snd\\Vehicle\\Motorcycle\\brake.wav"};
  static const char* const kSnow[] = {nullptr, "Snd\\Vehicle\\Snowmobile\\idle.wav", "Snd\\Vehicle\\Snowmobile\\accel.wav",
                                      "Snd\\Vehicle\\Snowmobile\\decel.wav", "Snd\\Vehicle\\Snowmobile\\brake.wav"};
  PlayVehicleSound(kMoto[state], kSnow[state], 4, true);
}

// ---- The view model ----

void CMoveMgr::UpdateVehicleModel() {
  if (!IsOnVehicle() || !vehicleModel_ || !client_) return;
  VehicleServices& vs = VehicleServices::Get();
  KRVector pos;
  KRRotation rot;
  if (object_) {
    client_->GetObjectPos(object_, &pos);
    client_->GetObjectRotation(object_, &rot);
  } else {
    client_->GetListener(nullptr, &pos, nullptr);
  }
  vs.SetVehicleTransform(&pos, &rot);
  // Tried before the offset is chosen, so a fit made this tick is used this tick.
  PlaceVehicleRig(object_);
  const VehicleTuning t = GetVehicleTuning();
  const KRVector offset = rigPlaced_ ? rigAttach_ : KRVector{t.ViewOffsetRight(), t.ViewOffsetUp(), t.ViewOffsetForward()};
  const float h = heading_, r = -lean_ * kPi / 180.0f;
  // These axes are a turn by h about y after a roll by r about the model's forward axis, so
  // forward stays level. At h = 0 and r = 0 they are the plain x, y and z axes; at h = 90 degrees
  // forward is +x and right is -z.
  const KRVector right{std::cos(r) * std::cos(h), std::sin(r), -std::cos(r) * std::sin(h)};
  const KRVector up{-std::sin(r) * std::cos(h), std::cos(r), std::sin(r) * std::sin(h)};
  const KRVector forward{std::sin(h), 0, std::cos(h)};
  const KRVector at{pos.x + offset.x * right.x + offset.y * up.x + offset.z * forward.x,
                    pos.y + offset.x * right.y + offset.y * up.y + offset.z * forward.y,
                    pos.z + offset.x * right.z + offset.y * up.z + offset.z * forward.z};
  // The same turn and roll as a quaternion in half angles. It must stay in step with the axes
  // above, or the grips computed in UpdateVehicleHands would drift from the drawn model.
  const KRRotation q{std::sin(r / 2) * std::sin(h / 2), std::cos(r / 2) * std::sin(h / 2),
                     std::sin(r / 2) * std::cos(h / 2), std::cos(r / 2) * std::cos(h / 2)};
  client_->SetObjectPos(vehicleModel_, &at);
  client_->SetObjectRotation(vehicleModel_, &q);
  vs.SetVehicleLean(r);
  // Comes after the model is moved, because it reads the model's position back to place the grips.
  UpdateVehicleHands(right, up, forward);
  UpdateVehicleAnimation();
  UpdateVehicleGauges();
  // Done last, so the socket is read with the model already at this tick's place.
  if (windshield_ && windshieldSocket_) {
    KRVector sp;
    KRRotation sr;
    if (vs.GetSocketTransform(vehicleModel_, windshieldSocket_, &sp, &sr)) {
      client_->SetObjectPos(windshield_, &sp);
      client_->SetObjectRotation(windshield_, &sr);
    }
  }
}

void CMoveMgr::PlayVehicleAnimation(int32_t animation, bool looping) {
  if (animation < 0 || !vehicleModel_) return;
  client_->SetModelLooping(vehicleModel_, looping ? 1 : 0);
  client_->SetModelAnimation(vehicleModel_, static_cast<uint32_t>(animation));
}

void CMoveMgr::UpdateVehicleAnimation() {
  if (!vehicleModel_) return;
  const bool braking = (vehicleFlags_ & MOVE_BACKWARD) && IsVehicleGrounded();
  const int32_t current = static_cast<int32_t>(client_->GetModelAnimation(vehicleModel_));
  const auto is = [&](int slot) { return anims_[slot] >= 0 && current == anims_[slot]; };
  // The opening animation runs to its end before driving animations start, and a Deselect is not
  // interrupted here.
  if (is(VA_SELECT) && !client_->IsModelAnimDone(vehicleModel_)) return;
  if (is(VA_DESELECT)) return;
  int slot = -1;
  bool looping = false;
  if (!(vehicleFlags_ & MOVE_FORWARD)) {
    // Braking shows only while moving and grounded. Coasting, reversing from near rest and braking
    // in the air all fall to the idle loop.
    if (braking && !nearlyStopped_) {
      slot = VA_BRAKE;
    } else {
      slot = VA_IDLE;
      looping = true;
    }
  } else if (physicsModel_ == 1 && (vehicleFlags_ & MOVE_JUMP) && !nearlyStopped_) {
    slot = VA_FIRE;
  } else if (atTopSpeed_) {
    // At top speed the current animation is left to run on.
    return;
  } else if (physicsModel_ == 2) {
    // The snowmobile goes straight to this slot. The motorcycle goes through Clutch first and
    // moves on to it when Clutch is done, and each is left alone while it plays.
    slot = VA_ACCEL;
  } else if (is(VA_ACCEL)) {
    return;
  } else if (is(VA_CLUTCH) && client_->IsModelAnimDone(vehicleModel_)) {
    slot = VA_ACCEL;
  } else if (is(VA_CLUTCH)) {
    return;
  } else {
    slot = VA_CLUTCH;
  }
  // Skips an animation the model lacks, and does not restart the one already set.
  if (anims_[slot] < 0 || current == anims_[slot]) return;
  PlayVehicleAnimation(anims_[slot], looping);
}

bool CMoveMgr::IsVehicleGrounded() {
  // The flags decide in order, and only when none settles it is a line cast 150 units down. From
  // height 200 it reaches 50, so a short hop over a bump still counts as grounded.
  if (onLadder_) return true;
  if (headUnder_) return false;
  if (onGround_) return true;
  if (jumped_) return false;
  if (!client_ || !object_) return false;
  const KRVector p = Position();
  IntersectQuery q;
  q.from = p;
  q.to = KRVector{p.x, p.y - 150, p.z};
  q.flags = 7;
  IntersectInfo info;
  return client_->IntersectSegment(&q, &info) != 0;
}

void CMoveMgr::UpdateVehicleGauges() {
  if (!client_) return;
  const VehicleTuning t = GetVehicleTuning();
  const float f = t.TopSpeed() > 0 ? std::fabs(vehicleSpeed_) / t.TopSpeed() : 0;
  const KRVector yAxis{0, 1, 0};
  if (physicsModel_ == 1) {
    // The 20 acts as the wheel's radius, turning distance into radians: speed 200 for 0.1 seconds
    // gives 200 / 20 * 0.1 = 1 radian. Wrapping keeps the phase small over a long ride, and a
    // negative phase from reversing is lifted back into one turn.
    wheelPhase_ = std::fmod(wheelPhase_ + vehicleSpeed_ / 20.0f * frameTime_, 2 * kPi);
    if (wheelPhase_ < 0) wheelPhase_ += 2 * kPi;
    SetNodeRotation(client_, KRVector{1, 0, 0}, wheelPhase_, wheelMatrix_);
    // Full speed turns the needle by 270 degrees and half speed by 135; reversing reads like going
    // forward.
    SetNodeRotation(client_, yAxis, -(std::clamp(f, 0.0f, 1.0f) * 270.0f) * kDeg, dialMatrix_);
    // In speed class 1 the needle reaches its end at a blend of 0.8, then drops to the plain blend
    // on entering class 2, from 1.0 to 0.8 at that blend.
    float rpm = speedClass_ == 1 ? throttleBlend_ / 0.8f : throttleBlend_;
    // The floor of 0.07 less a random part up to 0.05 keeps the needle trembling between 0.02 and
    // 0.07 at rest, about 4.5 to 16 degrees.
    rpm = std::clamp(std::max(0.07f, rpm) + GetRandomFloat(-0.05f, 0.0f), 0.0f, 1.0f);
    SetNodeRotation(client_, yAxis, -(rpm * 225.0f) * kDeg, dial2Matrix_);
    SetNodeRotation(client_, yAxis, steerVisual_ / 2, barMatrix_);
  } else if (physicsModel_ == 2) {
    SetNodeRotation(client_, yAxis, steerVisual_, barMatrix_);
  }
}

// ---- Impacts ----

// The impact record's look at the player's position, facing out of what was hit; the ride
// plays its own impact sound, so the record's sound stays quiet.
void CMoveMgr::CreateVehicleImpactEffect(const char* name, const KRVector& normal) {
  const CFXButeMgr* fx = CFXButeMgr::Instance();
  const ImpactFXRecord* record = fx ? fx->GetImpactFXByName(name) : nullptr;
  // Without a record or an effects manager there is nothing to show, and the rest of the impact
  // goes on. The caller has already checked client_.
  if (!record || !CSFXMgr::Current()) return;
  ImpactFXParams params;
  if (object_) client_->GetObjectPos(object_, &params.pos);
  params.dir = KRVector{std::sin(heading_), 0, std::cos(heading_)};
  params.normal = normal;
  client_->RotationFromForwardUp(params.rot, normal, KRVector{0, 1, 0});
  params.playSound = false;
  fxcreate::CreateImpactFX(record, params);
}

void CMoveMgr::HandleVehicleImpact(CollisionInfo* info) {
  if (!IsOnVehicle() || !client_ || !g_pGameClientShell || !info) return;
  const VehicleTuning t = GetVehicleTuning();
  VehicleImpactInput in;
  // Taken before the slowdown below, so the impact is judged by the speed at contact.
  in.speedFraction = t.TopSpeed() > 0 ? std::fabs(vehicleSpeed_) / t.TopSpeed() : 0;
  in.normal = info->planeNormal;
  in.heading = heading_;
  const ObjectHandle touched = info->object;
  in.touchedIsPlayer = touched != 0 && touched == object_;
  uint32_t user = 0;
  if (touched) client_->GetObjectUserFlags(touched, &user);
  in.touchedIsWorld = touched != 0 && drev::compat::IsWorldObjectHandle(touched);
  // Solid means the world, an object flagged solid, or one with user bit 0x1000, which by itself
  // also marks a hit box. With no touched object all of these stay false.
  in.touchedSolid = in.touchedIsWorld || (touched && ((client_->GetObjectFlags(touched) & FLAG_SOLID) || (user & 0x1000)));
  in.touchedHitBox = (user & 0x1000) != 0;
  const VehicleImpact impact = ComputeVehicleImpact(in);
  if (impact.none) return;
  // Sent before the test of impact.impact, so a hit can do damage without slowing or deflecting
  // the vehicle.
  if (impact.damage > 0 && touched) {
    PlayerActionBody body;
    body.kind = PA_VEHICLE_IMPACT;
    body.damageType = 7;  // EXPLODE
    body.amount = impact.damage;
    body.direction = KRVector{std::sin(heading_), 0, std::cos(heading_)};
    client_->GetObjectPos(touched, &body.position);
    body.hasDuration = 0;
    body.target = touched;
    char detail[64];
    std::snprintf(detail, sizeof detail, "(vehicle impact %.1f)", impact.damage);
    SendAction(body, detail);
  }
  if (!impact.impact) return;
  if (impact.effect) CreateVehicleImpactEffect(impact.effect, in.normal);
  // The deflection replaces the steering angle, while speed and throttle blend shrink by one
  // factor: 300 with a factor of 0.5 becomes 150.
  steering_.angle = impact.deflection;
  vehicleSpeed_ *= impact.speedFactor;
  throttleBlend_ *= impact.speedFactor;
  StopVehicleEngineSound();
  if (!g_pClientSoundMgr) return;
  const float now = client_->GetTime();
  // At most one impact sound in half a second, so scraping along a wall does not stack them; a
  // negative time means none has played yet. The slowdown and effect above still apply to each
  // contact.
  if (lastImpactSoundTime_ >= 0 && now - lastImpactSoundTime_ < 0.5f) return;
  switch (impact.impactClass) {
    case 1:
      PlayVehicleSound("Snd\\Vehicle\\Motorcycle\\slowimpact.wav", "Snd\\Vehicle\\Snowmobile\\slowimpact.wav", 0, false);
      break;
    case 2:
      PlayVehicleSound("Snd\\Vehicle\\Motorcycle\\medimpact.wav", "Snd\\Vehicle\\Snowmobile\\medimpact.wav", 0, false);
      break;
    case 3:
      PlayVehicleSound("Snd\\Vehicle\\Motorcycle\\fastimpact.wav", "Snd\\Vehicle\\Snowmobile\\fastimpact.wav", 0, false);
      break;
    default: {
      // Both vehicles share these two sounds, so the chosen file is passed for either.
      const char* hit = GetRandom(0, 1) == 1 ? "Snd\\Vehicle\\vehiclehit2.wav" : "Snd\\Vehicle\\vehiclehit1.wav";
      PlayVehicleSound(hit, hit, 0, false);
    }
  }
  lastImpactSoundTime_ = now;
}

// ---- Node controls ----

void CMoveMgr::VehicleModelNodeControl(ObjectHandle, uint32_t node, float* matrix, void* user) {
  auto* self = static_cast<CMoveMgr*>(user);
  if (!self || !matrix || node == 0xFFFFFFFFu) return;
  // The second test matters because an absent node is stored as 0, and node 0 would otherwise
  // match it. The matrices are prepared by UpdateVehicleGauges; this callback just applies them.
  if (node == self->dialNode_ && node) MultiplyRight(matrix, self->dialMatrix_);
  if (node == self->dial2Node_ && node) MultiplyRight(matrix, self->dial2Matrix_);
  if (node == self->barNode_ && node) MultiplyRight(matrix, self->barMatrix_);
  for (int hand = 0; hand < 2; ++hand) {
    // At zero weight the wrist keeps its animated matrix, which is what UpdateVehicleHands needs
    // when it captures the grip.
    if (!self->wristNode_[hand] || node != self->wristNode_[hand] || !(self->wristWeight_[hand] > 0)) continue;
    BlendWristNode(matrix, self->wristTargetPos_[hand], self->wristTargetRot_[hand], self->wristWeight_[hand]);
  }
}

void CMoveMgr::VehiclePropWheelNodeControl(ObjectHandle, uint32_t node, float* matrix, void* user) {
  auto* self = static_cast<CMoveMgr*>(user);
  // Node 0 is turned away here because a wheel that was not found is stored as 0.
  if (!self || !matrix || node == 0xFFFFFFFFu || node == 0) return;
  // Both wheels share one matrix, so they turn together.
  if (node == self->frontWheelNode_ || node == self->rearWheelNode_) MultiplyRight(matrix, self->wheelMatrix_);
}
