// The player's vehicles: speed, steering and impacts as pure functions of the tuning; a ride
// through the movement with the view model, sounds and camera follow; the VR rig's fit and
// hands over a fake model service and scripted poses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "app/base/log.h"
#include "drev/client/game_client_shell.h"
#include "drev/client/move_mgr.h"
#include "drev/client/sfx/dynamic_light_fx.h"
#include "move_world_client.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/game_data_writer.h"
#include "drev/client/vehicle_services.h"

namespace drev::test {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
constexpr float kDt = 1.0f / 60.0f;

VehicleTuning Tuning(int type) {
  VehicleTuning t;
  MakeVehicleTuning(type, &t);
  return t;
}

float Drive(float speed, VehicleDrive drive, float seconds, const VehicleTuning& t, float amount = 1) {
  for (int i = 0, n = static_cast<int>(std::lround(seconds / kDt)); i < n; ++i)
    speed = UpdateVehicleSpeed(speed, drive, kDt, t, amount);
  return speed;
}

TEST(VehicleTuningTable, SnowmobileDiffersOnlyInItsCoastTime) {
  const VehicleTuning moto = Tuning(1), snow = Tuning(2), foot = Tuning(0);
  for (int i = 0; i < 21; ++i) {
    SCOPED_TRACE(i);
    if (i == 4) continue;
    EXPECT_EQ(moto.v[i], snow.v[i]);
  }
  EXPECT_EQ(moto.CoastTime(), 3);
  EXPECT_EQ(snow.CoastTime(), 5);
  EXPECT_EQ(foot.TopSpeed(), 0);
  EXPECT_EQ(Tuning(7).TopSpeed(), 0);
  EXPECT_NEAR(moto.MaxSteer(), 45 * kDeg, 1e-6f);
  EXPECT_EQ(moto.ViewOffsetUp(), -1.2f);
  EXPECT_EQ(moto.ViewOffsetForward(), 2.5f);
}

// Coasting from 800 stops in 3 s (Motorcycle) and 5 s (Snowmobile); full throttle reaches 800
// in 3 s; reversing (braking from a stand or rolling back) holds at 20 % of top speed times
// the braking amount.
TEST(VehicleSpeed, CoastThrottleBrakeAndReverse) {
  struct Case {
    const char* label;
    int type;
    float from;
    VehicleDrive drive;
    float amount, seconds, expect;
  } cases[] = {
      {"moto coasts 3 s", 1, 800, VehicleDrive::Coast, 1, 3, 0},
      {"moto still rolling at 2.9 s", 1, 800, VehicleDrive::Coast, 1, 2.9f, 800 * 0.1f / 3},
      {"snow coasts 5 s", 2, 800, VehicleDrive::Coast, 1, 5, 0},
      {"snow still rolling at 4 s", 2, 800, VehicleDrive::Coast, 1, 4, 160},
      {"full throttle 3 s", 1, 0, VehicleDrive::Accelerate, 1, 3, 800},
      {"half throttle holds 400", 1, 800, VehicleDrive::Accelerate, 0.5f, 3, 400},
      {"brake 1 s", 1, 800, VehicleDrive::Brake, 1, 1, 0},
      {"reverse to 160", 1, 20, VehicleDrive::Reverse, 1, 10, -160},
      {"reverse at half amount", 1, -20, VehicleDrive::Reverse, 0.5f, 10, -80},
      {"reverse past target slows back", 1, -400, VehicleDrive::Reverse, 1, 10, -160},
      {"on foot nothing", 0, 50, VehicleDrive::Coast, 1, 1, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NEAR(Drive(c.from, c.drive, c.seconds, Tuning(c.type), c.amount), c.expect, 0.5f);
  }
}

// Steering held right locks beyond the dead zone, stops at 45 degrees and, released, comes
// back to the centre by itself; below the stop fraction the bar moves but the heading does not.
TEST(VehicleSteering, LocksClampsAndReturns) {
  const VehicleTuning t = Tuning(1);
  VehicleSteerState s;
  float heading = 0;
  for (int i = 0; i < 90; ++i) heading += UpdateVehicleSteering(s, 1, false, kDt, t);
  EXPECT_EQ(s.lock, 1);
  EXPECT_NEAR(s.angle, 45 * kDeg, 0.03f);
  EXPECT_TRUE(s.turning);
  EXPECT_EQ(s.direction, 1);
  EXPECT_GT(heading, 0.5f);
  for (int i = 0; i < 180; ++i) UpdateVehicleSteering(s, 0, false, kDt, t);
  EXPECT_EQ(s.lock, 0);
  EXPECT_LE(s.angle, 0.0f);
  EXPECT_GE(s.angle, -t.SteerDeadZone());
  EXPECT_FALSE(s.turning);
  EXPECT_EQ(UpdateVehicleSteering(s, 0, false, kDt, t), 0.0f);

  VehicleSteerState stopped;
  float turned = 0;
  for (int i = 0; i < 30; ++i) turned += UpdateVehicleSteering(stopped, -1, true, kDt, t);
  EXPECT_EQ(turned, 0.0f);
  EXPECT_LT(stopped.angle, -0.4f);
}

TEST(VehicleImpactTable, WallsCharactersAndSkippedTouches) {
  // Heading 0: the side axis is +x.
  struct Case {
    const char* label;
    VehicleImpactInput in;
    bool none, impact;
    float damage, angleDeg, deflectionDeg, factor;
    const char* effect;
    int impactClass;
  } cases[] = {
      {"wall at half speed", {0.5f, {0.05f, 0, -0.99875f}, 0, false, true, true, false}, false, true, 0, 85.5f, 42.75f,
       0.05f, "VehicleMedium", 2},
      {"glancing wall", {0.5f, {0.9f, 0, -0.43589f}, 0, false, true, true, false}, false, false, 0, 9, 0, 1, nullptr, 0},
      {"character at full speed", {1, {0, 0, -1}, 0, false, true, false, true}, false, true, 100, 90, -45, 0, nullptr, 4},
      {"slow character", {0.05f, {0, 0, -1}, 0, false, true, false, true}, false, true, 0, 90, -45, 0, nullptr, 4},
      {"floor to drive on", {1, {0, 0.8f, -0.6f}, 0, false, true, true, false}, true, false, 0, 0, 0, 1, nullptr, 0},
      {"the player itself", {1, {0, 0, -1}, 0, true, true, false, false}, true, false, 0, 0, 0, 1, nullptr, 0},
      {"not solid", {1, {0, 0, -1}, 0, false, false, false, false}, true, false, 0, 0, 0, 1, nullptr, 0},
      {"fast wall", {0.8f, {0, 0, -1}, 0, false, true, true, false}, false, true, 0, 90, -45, 0, "VehicleFast", 3},
      {"slow wall", {0.2f, {0, 0, -1}, 0, false, true, true, false}, false, true, 0, 90, -45, 0, "VehicleSlow", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const VehicleImpact r = ComputeVehicleImpact(c.in);
    EXPECT_EQ(r.none, c.none);
    EXPECT_EQ(r.impact, c.impact);
    EXPECT_NEAR(r.damage, c.damage, 0.01f);
    EXPECT_EQ(r.damageHeavy, c.damage > 75);
    if (c.none) continue;
    EXPECT_NEAR(r.impactAngle / kDeg, c.angleDeg, 0.05f);
    if (!c.impact) continue;
    EXPECT_NEAR(r.deflection / kDeg, c.deflectionDeg, 0.05f);
    EXPECT_NEAR(r.speedFactor, c.factor, 0.001f);
    EXPECT_STREQ(r.effect ? r.effect : "", c.effect ? c.effect : "");
    EXPECT_EQ(r.impactClass, c.impactClass);
  }
}

// What the vehicle hands to the renderer and asks of the model service, scripted.
class FakeVehicleServices : public VehicleServices {
 public:
  // Render bridge.
  void SetPlayerOnVehicle(bool riding) override { onVehicle = riding; }
  void SetVehicleModelObject(ObjectHandle h) override { vehicleModel = h; }
  void SetVehicleTransform(const KRVector*, const KRRotation*) override {}
  void SetVehicleLean(float) override {}
  void SetVehicleSeatOffset(const KRVector* o) override { seatOffset = o ? *o : KRVector{-1, -1, -1}; }
  void SetVehicleHandsModel(ObjectHandle prop, const uint64_t m[2]) override {
    handsModel = prop;
    if (m) mask[0] = m[0], mask[1] = m[1];
  }
  void SetVehicleGripPoint(int, const KRVector*, bool) override {}
  void SetVehicleCameraYawDelta(float r) override { yawDeltas.push_back(r); }
  void SetWeaponModelObject(ObjectHandle h) override { weaponModel = h; }
  bool IsVrModeActive() override { return true; }
  bool GetVrVehicleStick(int* hand, float t[2]) override {
    *hand = mainHand;
    t[0] = triggers[0], t[1] = triggers[1];
    return mainHand >= 0;
  }
  bool GetVrHandPose(int hand, KRVector* p, KRRotation* r) override {
    if (!tracked[hand]) return false;
    *p = hands[hand];
    *r = KRRotation{};
    return true;
  }
  bool GetVrHeadPose(KRVector* p, KRVector* lean) override {
    *p = KRVector{};
    *lean = headLean;
    return true;
  }
  void RequestVrHaptic(int hand, float amplitude, float seconds) override {
    haptics.push_back({static_cast<float>(hand), amplitude, seconds});
  }
  // Model service: the seated hands 40 apart over a prop whose bar spans 50.
  ObjectHandle FindAttachmentByName(ObjectHandle, const char* name) override {
    return std::string(name) == "Motorcycle" ? kProp : 0;
  }
  uint32_t GetModelNodeCount(ObjectHandle) override { return static_cast<uint32_t>(nodes.size()); }
  bool GetNodePosInAnim(ObjectHandle, const char* node, const char* anim, KRVector* p) override {
    const std::string n(node), a(anim);
    if (n == "Left_arml_hand_node") *p = {-20, 100, 30};
    else if (n == "right_arml_hand_node") *p = {20, 100, 30};
    else if (n == "Head_node") *p = a == "base" ? KRVector{0, 150, 0} : KRVector{0, 120, 10};
    else return false;
    return true;
  }
  bool GetNodeVertexCentreInAnim(ObjectHandle, const char*, const char*, KRVector* c) override {
    *c = KRVector{};
    return true;
  }
  bool GetNodeVertexBoundsInAnim(ObjectHandle, const char* node, const char*, KRVector* lo, KRVector* hi,
                                 KRVector* c) override {
    const bool left = std::string(node) == "grip";
    *lo = left ? KRVector{-10, -1, -1} : KRVector{6, -1, -1};
    *hi = left ? KRVector{-6, 1, 1} : KRVector{10, 1, 1};
    *c = left ? KRVector{-8, 0, 0} : KRVector{8, 0, 0};
    return true;
  }
  bool GetSocketTransformInAnim(ObjectHandle, const char*, const char*, KRVector* p, KRRotation* r) override {
    *p = KRVector{};
    *r = KRRotation{};
    return true;
  }
  bool GetNodeVertexBounds(ObjectHandle, int32_t node, KRVector* lo, KRVector* hi, KRVector* a, KRVector* b) override {
    ++boundsAsked;
    if (node < 0 || node >= static_cast<int32_t>(nodes.size()) || !nodes[node].valid) return false;
    *lo = nodes[node].minimum, *hi = nodes[node].maximum, *a = nodes[node].end1, *b = nodes[node].end2;
    return true;
  }
  bool BuildHandOverlapMask(ObjectHandle, ObjectHandle, const char*, const char*, float, const KRRotation&,
                            const KRVector&, uint64_t m[2]) override {
    m[0] = 0x3, m[1] = 0x10;
    return true;
  }
  bool FindNode(ObjectHandle, const char* name, uint64_t* node) override {
    const std::string n(name);
    *node = n == "wristL" ? 5 : n == "wristR" ? 6 : 0;
    return *node != 0;
  }
  bool GetNodeTransform(ObjectHandle, uint64_t node, KRVector* p, KRRotation* r) override {
    *p = node == 5 ? hands[0] : hands[1];
    *r = KRRotation{};
    return true;
  }
  bool FindSocket(ObjectHandle, const char*, uint64_t*) override { return false; }
  bool GetSocketTransform(ObjectHandle, uint64_t, KRVector*, KRRotation*) override { return false; }

  static constexpr ObjectHandle kProp = 4242;
  std::vector<RigBarNode> nodes{{true, {-30, 95, 25}, {30, 105, 35}, {-25, 100, 30}, {25, 100, 30}}};
  bool onVehicle = false;
  ObjectHandle vehicleModel = 0, handsModel = 0, weaponModel = 0;
  uint64_t mask[2] = {0, 0};
  KRVector seatOffset;
  std::vector<float> yawDeltas;
  int mainHand = -1;
  float triggers[2] = {0, 0};
  bool tracked[2] = {false, false};
  KRVector hands[2];
  KRVector headLean;
  std::vector<std::array<float, 3>> haptics;
  int boundsAsked = 0;
};

// A ride on the box world: the client shell started (sounds, the view rotation, the player
// alive), the movement of the test driven tick by tick.
class VehicleRide : public ::testing::Test {
 protected:
  VehicleRide() : VehicleRide(GameDataFiles{}) {}
  // The start-up data with these files over it.
  explicit VehicleRide(const GameDataFiles& files) {
    LogRing::Instance().ResetForTest();
    WorldModelBuilder world;
    world.AddRoom({-2048, 0, -2048}, {2048, 600, 2048}, 32);
    scene_ = std::make_unique<CollisionScene>(world);
    client_ = std::make_unique<MoveWorldClient>(*scene_);
    for (const auto& [path, text] : StartUpGameData()) client_->SetFile(path, text);
    for (const auto& [path, text] : files) client_->SetFile(path, text);
    shell_ = static_cast<CGameClientShell*>(CreateClientShell(client_.get()));
    EXPECT_EQ(shell_->OnEngineInitialized(nullptr, nullptr), KR_OK);
    VehicleServices::Replace(&fake_);
    client_->AddPlayer({0, 0, 0});
    move_.Init(client_.get());
    move_.OnEnterWorld();
  }
  ~VehicleRide() override {
    move_.OnExitWorld();
    VehicleServices::Replace(nullptr);
    shell_->OnEngineTerm();
    DeleteClientShell(shell_);
  }
  void Mount(uint8_t model) {
    MovePhysicsBody body;
    body.flags = MOVEPHYS_MODEL;
    body.physicsModel = model;
    IKRMessage* msg = MakeMessage([&](IKRMessage* w) { WriteMovePhysics(w, body); });
    move_.OnPhysicsUpdate(msg);
    msg->Release();
  }
  void Tick(int n) {
    for (int i = 0; i < n; ++i) {
      client_->time += kDt;
      move_.Update();
    }
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : LogRing::Instance().NewestLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  KRVector ModelPos() {
    KRVector p;
    client_->GetObjectPos(move_.GetVehicleModel(), &p);
    return p;
  }

  FakeVehicleServices fake_;
  std::unique_ptr<CollisionScene> scene_;
  std::unique_ptr<MoveWorldClient> client_;
  CGameClientShell* shell_ = nullptr;
  CMoveMgr move_;
};

TEST_F(VehicleRide, MountRidesAndDismounts) {
  Mount(1);
  EXPECT_TRUE(move_.IsOnVehicle());
  EXPECT_TRUE(fake_.onVehicle);
  EXPECT_NE(move_.GetVehicleModel(), 0u);
  EXPECT_EQ(fake_.vehicleModel, move_.GetVehicleModel());
  EXPECT_TRUE(Logged("[F179] physics model -> 1 (vehicle=1)"));
  EXPECT_TRUE(Logged("[F179] vehicle model 'Guns\\Models_PV\\moto_pv.abc' up"));
  EXPECT_EQ(client_->CountSounds("Motorcycle\\startup.wav"), 1);
  EXPECT_FALSE(shell_->GetWeaponModel().IsVisible());
  EXPECT_EQ(fake_.weaponModel, 0u) << "no weapon model drawn on a vehicle";

  client_->commandsOn = {0};  // forward: throttle
  Tick(90);
  EXPECT_NEAR(move_.GetVehicleSpeed(), 400, 3);
  EXPECT_EQ(move_.GetEngineSoundState(), 2);
  EXPECT_EQ(client_->CountSounds("Motorcycle\\accel.wav"), 1);
  EXPECT_GT(client_->Feet().z, 150);  // heading 0: along +z
  client_->commandsOn = {};
  Tick(1);
  EXPECT_EQ(move_.GetEngineSoundState(), 3);

  Mount(3);  // not a vehicle: refused
  EXPECT_TRUE(move_.IsOnVehicle());
  fake_.weaponModel = 0x5EED;
  Mount(0);
  EXPECT_FALSE(move_.IsOnVehicle());
  EXPECT_FALSE(fake_.onVehicle);
  EXPECT_EQ(fake_.weaponModel, shell_->GetWeaponModel().GetModelObject()) << "the weapon's model drawn again on foot";
  EXPECT_EQ(fake_.vehicleModel, 0u);
  EXPECT_EQ(client_->CountSounds("Motorcycle\\turnoff.wav"), 1);
  EXPECT_EQ(move_.GetEngineSoundState(), 0);
  EXPECT_TRUE(shell_->GetWeaponModel().IsVisible());
}

// Two hard impacts within half a second play one impact sound; each takes the speed down.
TEST_F(VehicleRide, ImpactsWithinHalfASecondPlayOneSound) {
  Mount(1);
  compat::KRObject* wall = scene_->AddModel("crate", {0, 50, 500}, {50, 50, 10});
  move_.SetVehicleSpeed(400);
  CollisionInfo touch;
  touch.planeNormal = {0.05f, 0, -0.99875f};
  touch.object = scene_->HandleOf(wall);
  move_.OnTouchNotify(&touch, 0);
  EXPECT_NEAR(move_.GetVehicleSpeed(), 20, 0.1f);
  EXPECT_NEAR(move_.GetSteering().angle / kDeg, 42.75f, 0.05f);
  client_->time += 0.3f;
  move_.SetVehicleSpeed(400);
  move_.OnTouchNotify(&touch, 0);
  EXPECT_EQ(client_->CountSounds("impact.wav"), 1);
  EXPECT_EQ(client_->CountSounds("Motorcycle\\medimpact.wav"), 1);
  client_->time += 0.3f;
  move_.SetVehicleSpeed(400);
  move_.OnTouchNotify(&touch, 0);
  EXPECT_EQ(client_->CountSounds("impact.wav"), 2);
  EXPECT_TRUE(client_->Actions().empty());  // walls take no damage

  // A character's hit box at full speed: 100 damage toward it.
  compat::KRObject* guard = scene_->AddModel("guard", {0, 50, 300}, {16, 50, 16});
  guard->userFlags = 0x1000;
  move_.SetVehicleSpeed(800);
  touch.object = scene_->HandleOf(guard);
  touch.planeNormal = {0, 0, -1};
  move_.OnTouchNotify(&touch, 0);
  const std::vector<PlayerActionBody> actions = client_->Actions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, PA_VEHICLE_IMPACT);
  EXPECT_EQ(actions[0].damageType, 7);
  EXPECT_NEAR(actions[0].amount, 100, 0.01f);
  EXPECT_EQ(actions[0].position, (KRVector{0, 50, 300}));
  EXPECT_EQ(actions[0].target, scene_->HandleOf(guard));
}

// The effect file with a look for the medium and fast hard impacts (a flash light each); the
// slow one has no record.
GameDataFiles ImpactLooks() {
  ButeBuilder b;
  b.Tag("DLightFX0").Str("Name", "Flash").Vec("Color", 255, 255, 255).Num("MaxRadius", 200);
  b.Tag("ImpactFX0").Str("Name", "VehicleMedium").Numbered("DLightName", {"Flash"});
  b.Tag("ImpactFX1").Str("Name", "VehicleFast").Numbered("DLightName", {"Flash", "Flash"});
  return {{"Attributes\\Fx.txt", b.Text()}};
}

class VehicleImpactLooks : public VehicleRide {
 protected:
  VehicleImpactLooks() : VehicleRide(ImpactLooks()) {}
};

// A hard impact makes its record's look at the player, facing out of what was hit: the wall at
// half speed the medium look (one light), at full speed the fast one (two); the slow impact's
// record is missing and a character hit has no look.
TEST_F(VehicleImpactLooks, AHardImpactMakesItsRecordsLookAtThePlayer) {
  struct Case {
    const char* name;
    float speed;
    bool character;
    uint32_t lights;
  } cases[] = {
      {"wall at half speed: VehicleMedium", 400, false, 1},
      {"wall at full speed: VehicleFast", 800, false, 2},
      {"wall slowly: VehicleSlow has no record", 200, false, 0},
      {"a character at full speed", 800, true, 0},
  };
  Mount(1);
  compat::KRObject* wall = scene_->AddModel("crate", {0, 50, 500}, {50, 50, 10});
  compat::KRObject* guard = scene_->AddModel("guard", {0, 50, 300}, {16, 50, 16});
  guard->userFlags = 0x1000;
  CSFXMgr& effects = shell_->SFXMgr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    effects.RemoveAll();
    move_.SetVehicleSpeed(c.speed);
    CollisionInfo touch;
    touch.planeNormal = c.character ? KRVector{0, 0, -1} : KRVector{0.05f, 0, -0.99875f};
    touch.object = scene_->HandleOf(c.character ? guard : wall);
    move_.OnTouchNotify(&touch, 0);
    CSFXList& lights = effects.List(SFX_DYNAMICLIGHT);
    ASSERT_EQ(lights.Count(), c.lights);
    KRVector player;
    client_->GetObjectPos(client_->clientObject, &player);
    for (uint32_t i = 0; i < lights.Capacity(); ++i)
      if (auto* light = dynamic_cast<CDynamicLightFX*>(lights.Get(i))) EXPECT_EQ(light->Fields().vPos, player);
  }
}

TEST_F(VehicleRide, CameraFollowsTheHeadingUnlessSwitchedOff) {
  for (float follow : {1.0f, 0.0f}) {
    SCOPED_TRACE(follow);
    client_->vars["VehicleCameraFollow"] = follow;
    Mount(1);
    move_.SetVehicleSpeed(600);
    client_->commandsOn = {0, 11};  // throttle, turn right
    fake_.yawDeltas.clear();
    Tick(30);
    float sum = 0;
    for (float d : fake_.yawDeltas) sum += std::fabs(d);
    if (follow != 0) {
      EXPECT_GT(sum, 0.1f);
    } else {
      EXPECT_EQ(sum, 0.0f);
    }
    EXPECT_GT(move_.GetVehicleLean(), 0.0f);
    client_->commandsOn = {};
    Mount(0);
  }
}

// The rig fits the view model's grips (span 20) onto the prop's bar (span 50) once: scale 2.5,
// the seat's eye offset published, the hidden triangles handed over.
TEST_F(VehicleRide, RigFitsTheGripsOntoThePropBar) {
  Mount(1);
  Tick(1);
  ASSERT_TRUE(move_.IsRigPlaced());
  EXPECT_NEAR(move_.GetRigScale(), 2.5f, 1e-4f);
  EXPECT_NEAR(move_.GetRigAttachOffset().y, 100, 1e-3f);
  EXPECT_NEAR(move_.GetRigAttachOffset().z, 30, 1e-3f);
  EXPECT_EQ(fake_.seatOffset, (KRVector{0, -30, 10}));
  EXPECT_EQ(fake_.handsModel, FakeVehicleServices::kProp);
  EXPECT_EQ(fake_.mask[1], 0x10u);
  EXPECT_TRUE(Logged("[F1755] 'LRdM' rig on prop bar node 0: scale 2.5 attach (0.0,100.0,30.0) hidden 10:3"));
  const int asked = fake_.boundsAsked;
  Tick(5);
  EXPECT_EQ(fake_.boundsAsked, asked);  // once a ride
}

TEST_F(VehicleRide, RigWithoutABarNodeFailsOnceAndKeepsTheFixedOffset) {
  fake_.nodes[0].maximum.x = 10;  // does not reach the right hand
  Mount(1);
  Tick(3);
  EXPECT_TRUE(move_.IsRigFailed());
  EXPECT_FALSE(move_.IsRigPlaced());
  EXPECT_TRUE(Logged("[F1755] 'Motorcycle': no prop node under the seat pose's hands (1 nodes)"));
  const KRVector model = ModelPos(), feet = client_->Feet();
  EXPECT_NEAR(model.y - (feet.y + 53), -1.2f, 1e-3f);
  EXPECT_NEAR(model.z - feet.z, 2.5f, 1e-3f);
}

// A hand takes the bar within 10 units of its grip with one pulse, keeps it out to 18 and
// leaves beyond that unless its trigger is held.
TEST_F(VehicleRide, HandsTakeKeepAndLeaveTheBar) {
  Mount(1);
  Tick(1);
  ASSERT_TRUE(move_.IsRigPlaced());
  const KRVector grip{ModelPos().x - 8 * 2.5f, ModelPos().y, ModelPos().z};
  fake_.tracked[0] = true;
  struct Step {
    float distance;
    float trigger;
    bool on;
    int pulses;
  } steps[] = {{12, 0, false, 0}, {9, 0, true, 1}, {15, 0, true, 1}, {19, 0.5f, true, 1}, {19, 0, false, 1},
               {9, 0, true, 2}};
  fake_.mainHand = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.distance);
    fake_.hands[0] = KRVector{grip.x - s.distance, grip.y, grip.z};
    fake_.triggers[0] = s.trigger;
    Tick(1);
    EXPECT_EQ(move_.IsHandOnBar(0), s.on);
    int pulses = 0;
    for (const auto& h : fake_.haptics) pulses += h[0] == 0 && h[1] == 0.5f && h[2] == 0.06f ? 1 : 0;
    EXPECT_EQ(pulses, s.pulses);
  }
  fake_.tracked[0] = false;
  Tick(1);
  EXPECT_FALSE(move_.IsHandOnBar(0));
}

// With a hand on the bar a sideways head lean of 2 does nothing, 15 steers fully (45 degrees),
// the angle moving at most 2.5 radians a second; with no hand on the bar leaning does nothing.
TEST_F(VehicleRide, HeadLeanSteersWithAHandOnTheBar) {
  Mount(1);
  Tick(1);
  const KRVector grip{ModelPos().x + 8 * 2.5f, ModelPos().y, ModelPos().z};
  fake_.tracked[1] = true;
  fake_.hands[1] = grip;
  fake_.headLean = {2, 0, 0};
  Tick(60);
  ASSERT_TRUE(move_.IsHandOnBar(1));
  EXPECT_TRUE(move_.IsVrSteerOverride());
  EXPECT_EQ(move_.GetVrSteerAngle(), 0.0f);
  fake_.headLean = {15, 0, 0};
  float before = move_.GetVrSteerAngle();
  for (int i = 0; i < 120; ++i) {
    Tick(1);
    EXPECT_LE(move_.GetVrSteerAngle() - before, 2.5f * kDt + 1e-5f);
    before = move_.GetVrSteerAngle();
  }
  EXPECT_NEAR(move_.GetVrSteerAngle(), 45 * kDeg, 1e-3f);
  // The keyboard steering takes the angle and its lock pulls it back by one tick's turn.
  EXPECT_GT(move_.GetSteering().angle, 40 * kDeg);
  fake_.tracked[1] = false;
  Tick(1);
  EXPECT_FALSE(move_.IsVrSteerOverride());
}

TEST(VehicleRigFit, BarNodeSearch) {
  const KRVector left{-20, 100, 30}, right{20, 100, 30};
  RigBarNode bar{true, {-30, 95, 25}, {30, 105, 35}, {-25, 100, 30}, {25, 100, 30}};
  RigBarNode shortNode{true, {-30, 95, 25}, {10, 105, 35}, {}, {}};
  RigBarNode empty;
  // Two candidates at the same distance: the first found.
  std::vector<RigBarNode> nodes{shortNode, bar, empty, bar};
  EXPECT_EQ(FindPropBarNode(nodes.data(), static_cast<int>(nodes.size()), left, right), 1);
  // Only the first 128 nodes are searched.
  std::vector<RigBarNode> many(200, shortNode);
  many[150] = bar;
  EXPECT_EQ(FindPropBarNode(many.data(), 200, left, right), -1);
  many[127] = bar;
  EXPECT_EQ(FindPropBarNode(many.data(), 200, left, right), 127);

  RigTransform identity;
  float scale = 0;
  KRVector offset;
  EXPECT_TRUE(FitGripsToBar(identity, bar, {-10, 0, 0}, {10, 0, 0}, &scale, &offset));
  EXPECT_FLOAT_EQ(scale, 2.5f);
  EXPECT_EQ(offset, (KRVector{0, 100, 30}));
  EXPECT_FALSE(FitGripsToBar(identity, bar, {0, 0, 0}, {0.01f, 0, 0}, &scale, &offset));  // grips too close
  EXPECT_FALSE(FitGripsToBar(identity, bar, {NAN, 0, 0}, {10, 0, 0}, &scale, &offset));
  EXPECT_EQ(DistanceToBox({0, 0, 0}, {1, -1, -1}, {2, 1, 1}), 1.0f);
  EXPECT_EQ(DistanceToBox({0, 0, 0}, {-1, -1, -1}, {1, 1, 1}), 0.0f);
}

}  // namespace
}  // namespace drev::test

namespace drev::test {
namespace {

using MoveWithShell = VehicleRide;

// The zip-cord pull ends, with its end reported, when the player dies on the way.
TEST_F(MoveWithShell, ZipCordIsCutByDeath) {
  compat::KRObject* hook = scene_->AddModel("hook", {0, 300, 1500}, {8, 8, 8}, 0);
  MovePhysicsBody tunables;
  tunables.flags = MOVEPHYS_TUNABLES;
  const float values[10] = {140, 280, 175, 550, 600, 1, 3000, 1, 200, 0};
  std::copy(values, values + 10, tunables.tunables);
  IKRMessage* msg = MakeMessage([&](IKRMessage* w) { WriteMovePhysics(w, tunables); });
  move_.OnPhysicsUpdate(msg);
  msg->Release();
  move_.StartZipCord(scene_->HandleOf(hook));
  Tick(10);
  ASSERT_TRUE(move_.IsOnZipCord());
  EXPECT_EQ(client_->CountSounds("Zipcord.wav"), 1);
  IKRMessage* dead = MakeMessage([](IKRMessage* w) { w->WriteU8(PS_DEAD); });
  shell_->OnMessage(MID_PLAYER_STATE, dead);
  dead->Release();
  Tick(1);
  EXPECT_FALSE(move_.IsOnZipCord());
  // The pull's velocity is gone; the tick goes on and gravity takes the player.
  EXPECT_EQ(move_.GetVelocity().x, 0);
  EXPECT_EQ(move_.GetVelocity().z, 0);
  EXPECT_LT(move_.GetVelocity().y, 0);
  EXPECT_EQ(client_->CountActions(PA_ZIPCORD, ZIPCORD_END), 1);
  EXPECT_EQ(client_->killedSounds, 1);
}

}  // namespace
}  // namespace drev::test
