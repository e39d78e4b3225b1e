// Scanners: the cone and ray tests against a wall, the focus times per difficulty, the
// security camera's pan, focus, spot, trip, reset, disabler and destruction, and the search
// light's sweep, follow and effect message.
#include "drev/server/objects/scanners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "drev/server/characters/character.h"
#include "drev/server/character_mgr.h"
#include "game/drev/server/objects/door_support.h"
#include "game/drev/server/shell_fixture.h"
#include "drev/server/object_messages.h"
#include "drev/shared/sfx_messages.h"
#include "support/assets/bute_builder.h"
#include "support/demo/demo_data.h"

// A character the scanners look for: listed with the player's side once activated.
class Sneak : public CCharacter {
 public:
  void Enlist() {
    alignment_ = ALIGN_GOOD;
    if (CCharacterMgr* m = CCharacterMgr::Instance()) m->Add(this);
  }
};
DEFINE_CLASS_NOPROPS(Sneak, &CCharacter_ClassRecord, 0)

namespace {

using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;
using drev::test::Recorder;

constexpr float kRad = 3.14159265f / 180.0f;

// Ammunition 0 is the camera disabler (damage type 21), 1 a lock pick (24). The cameras'
// tag: focus 3/2/1/0.5 s from easy to very hard, a light blinking every 0.5 s.
drev::test::GameDataFiles Files() {
  drev::test::GameDataFiles files;
  for (const auto& [path, text] : drev::test::DemoGameAttributeFiles()) files[path] = text;
  drev::test::ButeBuilder weapons;
  weapons.Tag("Ammo0").Str("Name", "Blinder").Num("Type", 3).Num("InstDamageType", 21);
  weapons.Tag("Ammo1").Str("Name", "Pick").Num("Type", 3).Num("InstDamageType", 24);
  files["Attributes/Weapons.txt"] = weapons.Text();
  drev::test::ButeBuilder camera;
  camera.Tag("SecurityCamera")
      .Num("EasyFocusTime", 3)
      .Num("NormalFocusTime", 2)
      .Num("HardFocusTime", 1)
      .Num("VeryHardFocusTime", 0.5)
      .Str("GreenLight", "Spr\\Lamp_G.spr")
      .Str("YellowLight", "Spr\\Lamp_Y.spr")
      .Str("RedLight", "Spr\\Lamp_R.spr")
      .Num("LightScale", 0.25)
      .Num("LightTimer", 0.5);
  files["Attributes/ServerButes.txt"] += "\n" + camera.Text();
  return files;
}

class ScannerTest : public ::testing::Test, public drev::test::SteppedLevel {
 protected:
  ScannerTest() : SteppedLevel(false, 0, Files()) {
    engine.intersect = [this](IntersectQuery* q, IntersectInfo* info) { return Intersect(q, info); };
  }
  ~ScannerTest() override { engine.intersect = nullptr; }

  // The nearest box of the scene the segment enters from outside and the filter keeps.
  uint32_t Intersect(IntersectQuery* q, IntersectInfo* info) {
    ++queries;
    float best = 2;
    for (ObjectHandle h : scene) {
      if (!engine.HandleToObject(h) || (q->filter && !q->filter(h, q->userData))) continue;
      KRVector p, d;
      engine.GetObjectPos(h, &p);
      engine.GetObjectDims(h, &d);
      const float from[3] = {q->from.x, q->from.y, q->from.z}, to[3] = {q->to.x, q->to.y, q->to.z};
      const float lo[3] = {p.x - d.x, p.y - d.y, p.z - d.z}, hi[3] = {p.x + d.x, p.y + d.y, p.z + d.z};
      float tIn = 0, tOut = 1;
      bool entered = false, miss = false;
      for (int i = 0; i < 3 && !miss; ++i) {
        const float dir = to[i] - from[i];
        if (std::fabs(dir) < 1e-9f) {
          miss = from[i] < lo[i] || from[i] > hi[i];
          continue;
        }
        float t0 = (lo[i] - from[i]) / dir, t1 = (hi[i] - from[i]) / dir;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > tIn) tIn = t0, entered = true;
        tOut = std::fmin(tOut, t1);
        miss = tIn > tOut;
      }
      if (miss || !entered || tIn >= best) continue;
      best = tIn;
      info->object = h;
    }
    return best <= 1 ? 1 : 0;
  }

  // A camera at the origin facing +z (yaw 0) and the "Alarm01" that hears it.
  SecurityCamera* LoadCamera(const std::function<void(LevelObjectSpec&)>& fill = nullptr) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    LevelObjectSpec& c = world.Add("SecurityCamera", "Cam", {0, 0, 0})
                             .Text("SpotTarget", "Alarm01")
                             .Text("SpotMessage", "ALARM")
                             .Rotation("Rotation", 0, 0, 0);
    if (fill) fill(c);
    world.Add("Recorder", "Alarm01", {900, 0, 0});
    if (!Load(world)) return nullptr;
    return Find<SecurityCamera>("Cam");
  }
  // The character in the scene at the position.
  Sneak* Place(const KRVector& pos) {
    auto* sneak = Make<Sneak>(Sneak_ClassRecord, "Sneak", pos);
    if (!sneak) return nullptr;
    const KRVector dims{16, 32, 16};
    engine.SetObjectDims(sneak->GetHandle(), &dims);
    sneak->Enlist();
    scene.push_back(sneak->GetHandle());
    return sneak;
  }
  void Wall(const KRVector& pos, const KRVector& half) {
    BaseClass* wall = Make(drev::test::Recorder_ClassRecord, "Wall", pos);
    engine.SetObjectDims(wall->GetHandle(), &half);
    scene.push_back(wall->GetHandle());
  }
  void MoveTo(BaseClass* o, const KRVector& pos) { engine.SetObjectPos(o->GetHandle(), &pos); }
  std::vector<std::string> Alarms() { return Find<Recorder>("Alarm01")->Texts(); }
  void SetDifficulty(uint8_t level) {
    drev::test::ClientMessage(&engine).U8(level).SendTo(shell.get(), client, MID_DIFFICULTY);
  }
  std::string LightFile(SecurityCamera* cam) { return Record(engine.HandleToObject(cam->Light()))->fileName; }
  bool LightVisible(SecurityCamera* cam) { return engine.GetObjectFlags(cam->Light()) & FLAG_VISIBLE; }

  std::vector<ObjectHandle> scene;
  int queries = 0;
};

TEST_F(ScannerTest, ConeRangeAndWallDecideWhatTheCameraSees) {
  // Placed pitched down: the camera's cone stays level along its yaw.
  SecurityCamera* cam = LoadCamera([](LevelObjectSpec& c) {
    c.Rotation("Rotation", 0.6f, 0, 0).Real("FOV", 60).Real("VisualRange", 400).Real("YawTime", 1e6f);
  });
  ASSERT_NE(cam, nullptr);
  EXPECT_NEAR(cam->CosHalfFov(), std::cos(30 * kRad), 1e-5f);
  Sneak* sneak = Place({0, 0, 300});
  ASSERT_NE(sneak, nullptr);
  struct Case {
    const char* name;
    KRVector pos;
    bool wall;
    bool seen;
  } cases[] = {
      {"straight ahead", {0, 0, 300}, false, true},
      {"29 degrees off", {300 * std::sin(29 * kRad), 0, 300 * std::cos(29 * kRad)}, false, true},
      {"31 degrees off", {300 * std::sin(31 * kRad), 0, 300 * std::cos(31 * kRad)}, false, false},
      {"exactly at the visual range", {0, 0, 400}, false, false},
      {"just inside the range", {0, 0, 399}, false, true},
      {"behind the camera", {0, 0, -300}, false, false},
      {"behind a wall", {0, 0, 300}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene = {sneak->GetHandle()};
    if (c.wall) Wall({0, 0, 150}, {100, 100, 5});
    MoveTo(sneak, c.pos);
    EXPECT_EQ(cam->CanSeeObject(ScannerObjectFilter, sneak->GetHandle()), c.seen);
    EXPECT_EQ(cam->CanSeeObject(ScannerObjectFilter, 0), false);
  }
  // A point is seen when nothing is in the way.
  scene = {};
  EXPECT_TRUE(cam->CanSeePos(ScannerPositionFilter, {0, 0, 200}));
  Wall({0, 0, 150}, {100, 100, 5});
  EXPECT_FALSE(cam->CanSeePos(ScannerPositionFilter, {0, 0, 200}));
  EXPECT_FALSE(cam->CanSeePos(ScannerPositionFilter, {0, 0, -200}));
}

TEST_F(ScannerTest, FocusTimeFollowsTheDifficulty) {
  SecurityCamera* cam = LoadCamera();
  ASSERT_NE(cam, nullptr);
  const std::pair<uint8_t, float> cases[] = {{0, 3}, {1, 2}, {2, 1}, {3, 0.5f}, {7, 3}};
  for (const auto& [level, seconds] : cases) {
    SetDifficulty(level);
    EXPECT_FLOAT_EQ(cam->GetFocusTime(), seconds) << "difficulty " << int(level);
  }
}

TEST_F(ScannerTest, PansBetweenItsLimitsWithoutAPanSoundWhenItNeverPauses) {
  SecurityCamera* cam = LoadCamera([](LevelObjectSpec& c) {
    c.Real("Yaw1PauseTime", 0).Real("Yaw2PauseTime", 0);
  });
  ASSERT_NE(cam, nullptr);
  EXPECT_NEAR(cam->YawRate(), 18 * kRad, 1e-5f);  // 90 degrees in 5 s
  EXPECT_EQ(cam->State(), SecurityCamera::kTurnToYaw2);
  Advance(1.0f);
  EXPECT_NEAR(cam->Yaw(), 18 * kRad, 0.02f);
  // The model turns with the yaw about the world's up axis.
  KRVector right, up, forward;
  engine.GetRotationAxes(Rot(cam), right, up, forward);
  EXPECT_NEAR(std::atan2(forward.x, forward.z), cam->Yaw(), 0.02f);
  // It turns back on the first step past the limit and keeps the overshoot.
  float before = cam->Yaw();
  for (int i = 0; i < 60 && cam->State() == SecurityCamera::kTurnToYaw2; ++i) {
    before = cam->Yaw();
    Advance(0.05f);
  }
  EXPECT_EQ(cam->State(), SecurityCamera::kTurnToYaw1);
  EXPECT_LE(before, 45 * kRad);
  EXPECT_GT(cam->Yaw(), 45 * kRad);
  Advance(5.0f);
  EXPECT_EQ(cam->State(), SecurityCamera::kTurnToYaw2);
  EXPECT_EQ(SoundsOf("Snd\\Props\\SecurityCamera\\Loop.wav"), 0);
  ASSERT_NE(cam->Light(), 0u);
  EXPECT_EQ(LightFile(cam), "Spr\\Lamp_G.spr");
}

TEST_F(ScannerTest, FocusesThenSpotsOnceAndReturnsToThePanWhenTheViewIsLost) {
  SecurityCamera* cam = LoadCamera([](LevelObjectSpec& c) {
    c.Real("FOV", 120).Real("Yaw1", -5).Real("Yaw2", 5).Real("Yaw1PauseTime", 0.5).Real("Yaw2PauseTime", 0.5);
  });
  ASSERT_NE(cam, nullptr);  // normal difficulty: 2 s
  Sneak* sneak = Place({0, 0, 300});
  ASSERT_NE(sneak, nullptr);
  Advance(0.5f);
  EXPECT_EQ(cam->State(), SecurityCamera::kFocusing);
  EXPECT_EQ(LightFile(cam), "Spr\\Lamp_Y.spr");
  EXPECT_EQ(SoundsOf("Snd\\Props\\SecurityCamera\\Focusing.wav"), 1);
  MoveTo(sneak, {0, 0, -300});  // out of view
  Advance(1.2f);
  EXPECT_EQ(cam->State(), SecurityCamera::kFocusing);  // the focus time runs on
  Advance(0.5f);
  EXPECT_NE(cam->State(), SecurityCamera::kFocusing);
  EXPECT_NE(cam->State(), SecurityCamera::kDetected);
  EXPECT_EQ(LightFile(cam), "Spr\\Lamp_G.spr");
  EXPECT_TRUE(Alarms().empty());
  EXPECT_EQ(SoundsOf("Snd\\Props\\SecurityCamera\\Loop.wav"), 1);  // the pan sound after focusing

  // In view when the focus time ends: spotted, the message goes once.
  MoveTo(sneak, {0, 0, 300});
  Advance(2.5f);
  EXPECT_EQ(cam->State(), SecurityCamera::kDetected);
  EXPECT_EQ(Alarms(), (std::vector<std::string>{"ALARM"}));
  EXPECT_EQ(cam->FocusObject(), sneak->GetHandle());
  EXPECT_EQ(LightFile(cam), "Spr\\Lamp_R.spr");
  EXPECT_EQ(SoundsOf("Snd\\Props\\SecurityCamera\\Detect.wav"), 1);

  // After RESET a second detection sends it again.
  Send(cam, "RESET");
  Advance(3.0f);
  EXPECT_EQ(Alarms(), (std::vector<std::string>{"ALARM", "ALARM"}));
}

TEST_F(ScannerTest, SpotsAtOnceWithoutAFocusTime) {
  SecurityCamera* cam = LoadCamera();
  ASSERT_NE(cam, nullptr);
  SetDifficulty(1);
  engine.SetFile("Attributes/ServerButes.txt", "[SecurityCamera]\nNormalFocusTime = 0\n");
  CServerButeMgr::Instance()->Term();
  ASSERT_TRUE(shell->ServerMgrs().ServerButeMgr().Init(&engine, "Attributes\\ServerButes.txt"));
  Place({0, 0, 300});
  Advance(0.1f);
  EXPECT_EQ(cam->State(), SecurityCamera::kDetected);
  EXPECT_EQ(Alarms(), (std::vector<std::string>{"ALARM"}));
}

TEST_F(ScannerTest, TrippedBlinksRedUntilReset) {
  SecurityCamera* cam = LoadCamera();
  ASSERT_NE(cam, nullptr);
  Advance(0.1f);
  const float yaw = cam->Yaw();
  Send(cam, "TRIPPED");
  EXPECT_EQ(cam->State(), SecurityCamera::kOff);
  EXPECT_EQ(LightFile(cam), "Spr\\Lamp_R.spr");
  std::vector<bool> shown;
  for (int i = 0; i < 6; ++i) {
    Advance(0.3f);
    shown.push_back(LightVisible(cam));
  }
  EXPECT_NE(std::count(shown.begin(), shown.end(), true), 0);
  EXPECT_NE(std::count(shown.begin(), shown.end(), false), 0);
  EXPECT_FLOAT_EQ(cam->Yaw(), yaw);  // still
  Send(cam, "RESET");
  EXPECT_EQ(cam->State(), SecurityCamera::kTurnToYaw2);
  Advance(0.1f);
  EXPECT_TRUE(LightVisible(cam));
  EXPECT_EQ(LightFile(cam), "Spr\\Lamp_G.spr");
  EXPECT_GT(cam->Yaw(), yaw);
}

TEST_F(ScannerTest, TheDisablerStopsTheLookOutButNotThePan) {
  SecurityCamera* cam = LoadCamera([](LevelObjectSpec& c) { c.Real("FOV", 170); });
  ASSERT_NE(cam, nullptr);
  const ObjectHandle h = cam->GetHandle();
  EXPECT_TRUE(engine.GetObjectUserFlags(h) & 0x2000u);
  for (const char* nothing : {"GADGET", "GADGET 1", "GADGET 9"}) {
    Send(cam, nothing);
    EXPECT_FALSE(cam->DisabledByGadget()) << nothing;
  }
  Send(cam, "GADGET 0");
  EXPECT_TRUE(cam->DisabledByGadget());
  const ObjectHandle disabler = cam->Disabler();
  ASSERT_NE(disabler, 0u);
  EXPECT_EQ(Record(engine.HandleToObject(disabler))->fileName, "Guns\\Models_HH\\Cameradis_hh.abc");
  EXPECT_FALSE(engine.GetObjectUserFlags(h) & 0x2000u);
  EXPECT_EQ(SoundsOf("Guns\\Snd\\Cam_dis\\activate.wav"), 1);
  Send(cam, "GADGET 0");  // a second one does nothing
  EXPECT_EQ(cam->Disabler(), disabler);
  EXPECT_EQ(SoundsOf("Guns\\Snd\\Cam_dis\\activate.wav"), 1);
  Place({0, 0, 300});
  const float yaw = cam->Yaw();
  Advance(4.0f);
  EXPECT_NE(cam->Yaw(), yaw);
  EXPECT_NE(cam->State(), SecurityCamera::kFocusing);
  EXPECT_NE(cam->State(), SecurityCamera::kDetected);
  EXPECT_TRUE(Alarms().empty());
}

TEST_F(ScannerTest, ShotToPiecesItTakesItsBrokenModelAndStaysSo) {
  SecurityCamera* cam = LoadCamera();
  ASSERT_NE(cam, nullptr);
  Advance(0.1f);
  DamageRecord r;
  r.amount = 50;
  r.direction = KRVector{0, 0, 1};
  r.Send(cam, cam->GetHandle(), 0);
  EXPECT_EQ(cam->State(), SecurityCamera::kDestroyed);
  EXPECT_EQ(Record(cam)->fileName, "Props\\Models\\SecurityCamBroke.abc");
  EXPECT_FALSE(LightVisible(cam));
  EXPECT_FALSE(engine.GetObjectUserFlags(cam->GetHandle()) & 0x2000u);
  EndTick();
  EXPECT_EQ(Count("Cam"), 1u);  // the camera stays
  // Nothing brings a destroyed camera back.
  for (const char* word : {"RESET", "TRIPPED", "OFF", "GADGET 0"}) {
    Send(cam, word);
    EXPECT_EQ(cam->State(), SecurityCamera::kDestroyed) << word;
  }
  const float yaw = cam->Yaw();
  Advance(1.0f);
  EXPECT_FLOAT_EQ(cam->Yaw(), yaw);
}

TEST_F(ScannerTest, SaveAndRestoreKeepThePanAndTheFocus) {
  SecurityCamera* cam = LoadCamera([](LevelObjectSpec& c) { c.Real("FOV", 120).Real("Yaw1", -5).Real("Yaw2", 5); });
  ASSERT_NE(cam, nullptr);
  Place({0, 0, 300});
  Advance(0.5f);
  ASSERT_EQ(cam->State(), SecurityCamera::kFocusing);
  const float yaw = cam->Yaw();
  const int focusing = SoundsOf("Snd\\Props\\SecurityCamera\\Focusing.wav");
  ASSERT_TRUE(SaveAndRestore());
  cam = Find<SecurityCamera>("Cam");
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->State(), SecurityCamera::kFocusing);
  EXPECT_FLOAT_EQ(cam->Yaw(), yaw);
  EXPECT_NEAR(cam->CosHalfFov(), std::cos(60 * kRad), 1e-5f);
  EXPECT_EQ(SoundsOf("Snd\\Props\\SecurityCamera\\Focusing.wav"), focusing + 1);  // focusing again
  EXPECT_TRUE(cam->CanSpot());
}

class SearchLightTest : public ScannerTest {
 protected:
  SearchLight* LoadLight(const std::function<void(LevelObjectSpec&)>& fill = nullptr) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    LevelObjectSpec& l = world.Add("SearchLight", "Beam", {0, 0, 0})
                             .Text("SpotTarget", "Alarm01")
                             .Text("SpotMessage", "SEEN")
                             .Rotation("Rotation", 0, 0, 0)
                             .Real("FOV", 60)
                             .Color("LightColor", {200, 100, 50});
    if (fill) fill(l);
    world.Add("Recorder", "Alarm01", {900, 0, 0});
    world.Add("Recorder", "Ship", {0, 0, -300});
    if (!Load(world)) return nullptr;
    return Find<SearchLight>("Beam");
  }
  KRVector Forward(BaseClass* o) {
    KRVector right, up, forward;
    engine.GetRotationAxes(Rot(o), right, up, forward);
    return forward;
  }
};

TEST_F(SearchLightTest, WritesItsBeamEffectOnce) {
  const int before = engine.effectStarts;
  SearchLight* light = LoadLight([](LevelObjectSpec& l) { l.Real("BeamRadius", 40).Bool("BeamAdditive", false); });
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(engine.effectStarts - before, 1);
  const SearchLightFX fx = light->EffectFields();
  EXPECT_FLOAT_EQ(fx.beamRadius, 40);
  EXPECT_FLOAT_EQ(fx.beamLength, 1000);  // the scanner's VisualRange default
  EXPECT_EQ(fx.beamAdditive, 0);
  EXPECT_FLOAT_EQ(fx.lightColor.x, 200);
  EXPECT_FLOAT_EQ(fx.lensFlare.spriteOffset, 0);  // the table's first entry of the name
  // The stored effect message: id 33 and the fields in their travelling order.
  GameMessageWriter w;
  w.U8(SFX_SEARCHLIGHT);
  WriteSearchLightFX(w, fx);
  const auto* record = Record(light);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->effectMessage, std::vector<uint8_t>(w.Data(), w.Data() + w.Size()));
  EXPECT_TRUE(engine.GetObjectUserFlags(light->GetHandle()) & 0x1u);
}

TEST_F(SearchLightTest, SweepsAboutItsOwnUpAxisAndFreezesWhenOff) {
  SearchLight* light = LoadLight();
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->State(), SearchLight::kTurnToYaw2);
  Advance(1.0f);
  EXPECT_NEAR(light->Yaw(), 18 * kRad, 0.02f);
  const KRVector f = Forward(light);
  EXPECT_NEAR(std::atan2(f.x, f.z), light->Yaw(), 0.02f);
  Send(light, "OFF");
  Advance(1.0f);
  EXPECT_NEAR(light->Yaw(), 18 * kRad, 0.02f);
  Send(light, "ON");
  Advance(1.0f);
  EXPECT_NEAR(light->Yaw(), 36 * kRad, 0.03f);
}

TEST_F(SearchLightTest, FollowsWhomItSpotsThroughWallsThenReturnsAfterLosingHim) {
  SearchLight* light = LoadLight([](LevelObjectSpec& l) { l.Real("VisualRange", 800); });
  ASSERT_NE(light, nullptr);
  Sneak* sneak = Place({0, 0, 300});
  Advance(0.1f);
  EXPECT_EQ(light->FocusObject(), sneak->GetHandle());
  EXPECT_EQ(Alarms(), (std::vector<std::string>{"SEEN"}));
  // Behind a wall and to the side: the light keeps turning to him.
  Wall({0, 0, 150}, {400, 100, 5});
  MoveTo(sneak, {300, 32, 300});
  Advance(0.2f);
  KRVector f = Forward(light);
  EXPECT_NEAR(f.x, f.z, 0.02f);  // 45 degrees, level with his feet
  EXPECT_NEAR(f.y, 0, 0.02f);
  // Out of range: lost, held still for 5 s, then back to the placement and its pan.
  MoveTo(sneak, {0, 0, 2000});
  Advance(0.1f);
  EXPECT_EQ(light->FocusObject(), 0u);
  const KRVector held = Forward(light);
  Advance(4.5f);
  EXPECT_TRUE(drev::test::Near(Forward(light), held));
  Advance(1.0f);
  EXPECT_EQ(light->LostFocusTimer().duration, 0);
  EXPECT_NE(light->State(), SearchLight::kSpotted);
}

TEST_F(SearchLightTest, ATargetIsFollowedAndAControlledLightActsOnItsOwnObject) {
  SearchLight* light = LoadLight([](LevelObjectSpec& l) { l.Text("Target", "Ship"); });
  ASSERT_NE(light, nullptr);
  Advance(0.1f);
  EXPECT_EQ(light->Target(), Find("Ship")->GetHandle());
  const KRVector f = Forward(light);
  EXPECT_NEAR(f.z, -1, 0.01f);

  auto* controlled = Make<ControlledSearchLight>(ControlledSearchLight_ClassRecord, "Carried", {0, 0, 0});
  ASSERT_NE(controlled, nullptr);
  controlled->SetController(Find("Ship")->GetHandle());
  KRRotation turned;
  engine.RotationFromEuler(turned, 0, 1.0f, 0);
  controlled->SetRotation(turned);
  EXPECT_TRUE(drev::test::Near(Forward(controlled), KRVector{std::sin(1.0f), 0, std::cos(1.0f)}));
  // A controller that is no helicopter carries nothing: the light keeps acting on itself.
  EXPECT_EQ(LogLines("not available in this build"), 0);
  Make(drev::test::Recorder_ClassRecord, "Other");
  engine.RemoveObject(Find("Ship")->GetHandle());
  EndTick();
  EXPECT_EQ(controlled->Controller(), 0u);
}

}  // namespace

// The sweep both scanners pan with: limits 10 degrees either side, one pass in 1.1 s, a
// different pause at each limit. Stepped in tenths of a second from the start it turns to
// the second limit, holds there for its own pause, turns back past the start to the first,
// holds for that limit's pause, and turns on; the previous state is the leg just ended.
TEST(YawSweepTest, TurnsBetweenTheLimitsAndPausesAtEachForItsOwnTime) {
  YawSweep sweep;
  sweep.pause1 = 0.35f;
  sweep.pause2 = 0.15f;
  int32_t state = sweep.Start(0, -10, 10, 1.1f);
  int32_t previous = -1;
  ASSERT_EQ(state, YawSweep::kTurnToYaw2);
  EXPECT_NEAR(sweep.rate, 20 / 1.1 * 3.14159265 / 180, 1e-6);

  struct Leg {
    int32_t state;
    int steps;  // tenth-second steps spent in it
    int32_t previous;
  };
  const std::vector<Leg> legs = {
      {YawSweep::kTurnToYaw2, 6, -1},  // 1.82 degrees a step: past 10 on the sixth
      {YawSweep::kPauseAtYaw2, 2, YawSweep::kTurnToYaw2},
      {YawSweep::kTurnToYaw1, 12, YawSweep::kPauseAtYaw2},  // from 10.9 past -10 on the twelfth
      {YawSweep::kPauseAtYaw1, 4, YawSweep::kTurnToYaw1},
      {YawSweep::kTurnToYaw2, 1, YawSweep::kPauseAtYaw1},
  };
  for (const Leg& leg : legs) {
    EXPECT_EQ(state, leg.state);
    EXPECT_EQ(previous, leg.previous) << "entering state " << leg.state;
    const bool pausing = leg.state == YawSweep::kPauseAtYaw1 || leg.state == YawSweep::kPauseAtYaw2;
    for (int i = 0; i < leg.steps; ++i) {
      float turn = 0;
      const float before = sweep.yaw;
      EXPECT_EQ(sweep.Step(0.1f, state, previous, turn), !pausing) << "state " << leg.state << " step " << i;
      EXPECT_FLOAT_EQ(sweep.yaw - before, pausing ? 0.0f : turn);
      if (i + 1 < leg.steps) {
        ASSERT_EQ(state, leg.state) << "left state " << leg.state << " after " << i + 1 << " steps";
      }
    }
  }

  // A state that is no leg of the sweep holds still.
  int32_t spotted = 4, before = previous;
  float turn = 0;
  const float yaw = sweep.yaw;
  EXPECT_FALSE(sweep.Step(0.1f, spotted, previous, turn));
  EXPECT_EQ(spotted, 4);
  EXPECT_EQ(previous, before);
  EXPECT_EQ(sweep.yaw, yaw);
}
