// The flashlights: the beam's trace and what may stop it, the light and ribbon it places, the
// player's messages to the server, its second light and hand-held model, the VR pose, and an
// AI's flashlight following its character's flag and hand with the renderer's record.
#include <cmath>

#include "drev/client/sfx/flashlight_fx.h"
#include "drev/shared/game_messages.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

constexpr float kPi = 3.14159265f;

class FlashlightTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    // The camera 50 above the floor looking along +x at a wall 500 away.
    client.listenerPos = KRVector{0, 50, 0};
    client.RotationFromEuler(client.listenerRot, 0, kPi / 2, 0);
    client.wall = true;
    client.wallX = 500;
  }
  // The messages 119 sent so far, as their bytes.
  std::vector<std::vector<uint8_t>> Actions() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : client.sent)
      if (m.id == MID_PLAYER_ACTION) out.push_back(m.bytes);
    return out;
  }
  // Steps the flashlight n times at the fixture's step.
  void Run(CFlashLight& light, int n) {
    for (int i = 0; i < n; ++i) {
      client.time += client.frameTime;
      light.Update();
    }
  }
  KRVector LightPos(const CFlashLight& light) { return client.Find(light.GetLight())->pos; }
};

// What stops the beam: solid objects unless they let beams through, and the local player's
// object always; anything else is passed and the beam ends on the wall.
TEST_F(FlashlightTest, TheBeamStopsAtWhatTheFilterTakes) {
  struct Case {
    const char* name;
    uint32_t flags, userFlags;
    bool player;
    float endX;
  } cases[] = {
      {"a solid object", 0x2000, 0, false, 190},
      {"a solid object beams pass", 0x2000, 0x1000000, false, 500},
      {"an object that is not solid", 0x1, 0, false, 500},
      {"the local player's object", 0, 0x1000000, true, 190},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjectHandle box = client.AddObject(KRVector{200, 50, 0}, c.userFlags);
    client.Find(box)->flags = c.flags;
    client.Find(box)->dims = KRVector{10, 50, 10};
    client.blockers = {box};
    client.playerObject = c.player ? box : 0;
    CFlashLightPlayer light;
    light.TurnOn();
    ASSERT_NE(light.GetLight(), 0u);
    light.Update();
    EXPECT_NEAR(LightPos(light).x, c.endX, 0.01f);
    EXPECT_NEAR(light.Beam().Fields().vEndPos.x, c.endX, 0.01f);
    client.RemoveObject(box);
  }
}

// The light's radius grows with the beam's length; a short beam fades its start and one
// under two units stops drawing until it is 50 long again. Colours are new each update.
TEST_F(FlashlightTest, LightAndRibbonFollowTheBeamLength) {
  CFlashLightPlayer light;
  light.TurnOn();
  light.Update();
  const CPolyLineFX& beam = light.Beam();
  ASSERT_NE(beam.GetObject(), 0u) << "the first update makes the ribbon";
  EXPECT_STREQ(beam.Fields().szTexture, "sfx\\test\\fxtest42.dtx");
  EXPECT_EQ(beam.Fields().nNumSegments, 4);
  EXPECT_FLOAT_EQ(beam.Fields().fMinWidth, 4.0f);
  EXPECT_FLOAT_EQ(beam.Fields().fMaxWidth, 16.0f);
  EXPECT_TRUE(beam.Fields().bAdditive && beam.Fields().bMultiply);
  struct Step {
    float wall;
    bool shown;
    float startAlpha;
  } steps[] = {
      {400, true, 0.3f},   // long: drawn at full alpha
      {30, true, 0.18f},   // short: still drawn, fainter at the start
      {1, false, 0.006f},  // too faint: stops drawing
      {30, false, 0.18f},  // stays off while shorter than 50
      {60, true, 0.3f},    // on again
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.wall);
    client.wallX = s.wall;
    light.Update();
    const SfxTestClient::Object* o = client.Find(light.GetLight());
    EXPECT_NEAR(o->lightRadius, 210.0f * s.wall / 10000.0f + 110.0f, 0.001f);
    EXPECT_EQ(beam.IsCanvasShown(), s.shown);
    EXPECT_NEAR(beam.Fields().fAlphaStart, s.startAlpha, 1e-5f);
    EXPECT_GE(o->lightColour.x, 235.0f / 255.0f);
    EXPECT_LE(o->lightColour.y, 1.0f);
    EXPECT_GE(o->lightColour.z, 200.0f / 255.0f);
    EXPECT_LE(o->lightColour.z, 235.0f / 255.0f);
    EXPECT_NEAR(beam.Fields().vInnerColorStart.x, o->lightColour.x * 127.5f, 0.01f) << "half the light's colour";
  }
}

// Only the player's flashlight talks to the server: on, off and the beam's end at most ten
// times a second, at 60 Hz as at 90 Hz.
TEST_F(FlashlightTest, ThePlayersFlashlightReportsToTheServer) {
  for (float hz : {60.0f, 90.0f}) {
    SCOPED_TRACE(hz);
    client.sent.clear();
    SetStep(1.0f / hz);
    CFlashLightPlayer light;
    light.TurnOn();
    ASSERT_EQ(Actions().size(), 1u);
    EXPECT_EQ(Actions()[0], (std::vector<uint8_t>{PA_FLASHLIGHT, FLASHLIGHT_ON}));
    Run(light, static_cast<int>(hz));
    const auto actions = Actions();
    ASSERT_GE(actions.size(), 1u + 8u);
    ASSERT_LE(actions.size(), 1u + 10u) << "not every step";
    GameBodyView r(actions[1].data(), actions[1].size());
    PlayerActionBody body;
    ReadPlayerAction(r, &body);
    EXPECT_EQ(body.kind, PA_FLASHLIGHT);
    EXPECT_EQ(body.event, FLASHLIGHT_BEAM_POINT);
    EXPECT_NEAR(body.point.x, 500, 0.01f);
    EXPECT_NEAR(body.point.y, 50, 0.01f);
    light.TurnOff();
    EXPECT_EQ(Actions().back(), (std::vector<uint8_t>{PA_FLASHLIGHT, FLASHLIGHT_OFF}));
  }
  client.sent.clear();
  const ObjectHandle guard = client.AddObject(KRVector{0, 0, 0}, 0x400000);
  host.AddSocket(guard, "LeftHand", KRVector{0, 50, 0});
  CFlashLightAI ai;
  ai.SetCharacter(guard);
  Run(ai, 30);
  ASSERT_TRUE(ai.IsOn());
  client.Find(guard)->userFlags = 0;
  ai.Update();
  EXPECT_FALSE(ai.IsOn());
  EXPECT_TRUE(Actions().empty()) << "an AI's flashlight sends nothing";
}

// On a monitor: no hand-held model, the ribbon starts 5 below and 8 left of the eye, the
// second light sits 90 along the beam; both lights go to the renderer, and off takes them back.
TEST_F(FlashlightTest, ThePlayersFlashlightOnAMonitor) {
  CFlashLightPlayer light;
  light.TurnOn();
  light.Update();
  EXPECT_EQ(light.GetHandHeldModel(), 0u);
  EXPECT_EQ(host.flashlightModel, 0u);
  ASSERT_NE(light.GetSecondLight(), 0u);
  EXPECT_EQ(host.flashlightObjects, std::make_pair(light.GetLight(), light.GetSecondLight()));
  const SfxTestClient::Object* second = client.Find(light.GetSecondLight());
  EXPECT_FLOAT_EQ(second->lightRadius, 260.0f);
  EXPECT_EQ(second->lightColour, (KRVector{0.55f, 0.55f, 0.5f}));
  EXPECT_NEAR(second->pos.x, 90.0f, 0.01f);
  EXPECT_NEAR(second->pos.y, 50.0f, 0.01f);
  // Facing +x: up is +y, right is -z.
  const KRVector start = light.Beam().Fields().vStartPos;
  EXPECT_NEAR(start.x, 0, 1e-4f);
  EXPECT_NEAR(start.y, 45, 1e-4f);
  EXPECT_NEAR(start.z, 8, 1e-4f);
  light.Update();
  EXPECT_EQ(client.Find(light.Beam().GetObject())->pos, (KRVector{0, 50, 0})) << "the canvas at the beam's start";

  const ObjectHandle lamp = light.GetLight(), extra = light.GetSecondLight();
  light.TurnOff();
  EXPECT_EQ(host.flashlightObjects, std::make_pair(ObjectHandle{0}, ObjectHandle{0}));
  EXPECT_EQ(client.Find(extra), nullptr) << "the second light goes";
  EXPECT_EQ(client.Find(lamp)->flags & 0x1u, 0u) << "the light stays, hidden";
  EXPECT_FALSE(light.Beam().IsCanvasShown());
  light.Update();
  EXPECT_EQ(client.Find(lamp)->pos.x, 500.0f) << "nothing moves while off";
}

// In VR the beam follows the tracked pose the VR body publishes and the hand-held model is
// made and registered; without a valid pose the view is used.
TEST_F(FlashlightTest, TheTrackedFlashlightInVr) {
  host.vr = true;
  host.vrPoseValid = true;
  host.vrPosePosition = KRVector{10, 60, 20};
  host.vrPoseDirection = KRVector{0, -0.6f, 0.8f};
  CFlashLightPlayer light;
  light.TurnOn();
  ASSERT_NE(light.GetHandHeldModel(), 0u);
  EXPECT_EQ(host.flashlightModel, light.GetHandHeldModel());
  const SfxTestClient::Object* model = client.Find(light.GetHandHeldModel());
  EXPECT_EQ(model->type, 1);
  EXPECT_EQ(model->file, "Guns\\Models_HH\\Flashlight_hh.abc");
  EXPECT_EQ(model->skin, "Guns\\Skins_HH\\Flashlight_hh.dtx");
  light.Update();
  EXPECT_NEAR(LightPos(light).x, 10, 0.01f);
  EXPECT_NEAR(LightPos(light).y, 0, 0.01f) << "on the floor, 100 along the pose";
  EXPECT_NEAR(LightPos(light).z, 100, 0.01f);
  EXPECT_EQ(light.Beam().Fields().vStartPos, host.vrPosePosition) << "no offsets in VR";

  host.vrPoseValid = false;
  light.Update();
  EXPECT_NEAR(LightPos(light).x, 500, 0.01f) << "back on the view's line";

  const ObjectHandle model0 = light.GetHandHeldModel();
  light.TurnOff();
  EXPECT_EQ(client.Find(model0), nullptr);
  EXPECT_EQ(host.flashlightModel, 0u);
}

// An AI's flashlight: on while its character carries 0x400000, leaving the "LeftHand"
// socket; the renderer's record follows it and goes in the update that turns it off.
TEST_F(FlashlightTest, AnAiFlashlightFollowsItsCharacter) {
  client.wall = false;
  const ObjectHandle guard = client.AddObject(KRVector{100, 0, 100});
  KRRotation turned;  // facing +x
  client.RotationFromEuler(turned, 0, kPi / 2, 0);
  host.AddSocket(guard, "LeftHand", KRVector{100, 50, 100}, turned);
  auto ai = std::make_unique<CFlashLightAI>();
  ai->Update();
  EXPECT_FALSE(ai->IsOn()) << "no character yet";
  ai->SetCharacter(guard);
  ai->Update();
  EXPECT_FALSE(ai->IsOn());
  EXPECT_TRUE(host.aiFlashlights.empty());

  client.Find(guard)->userFlags = 0x400000;
  ai->Update();
  ASSERT_TRUE(ai->IsOn());
  ASSERT_EQ(host.aiFlashlights.count(ai.get()), 1u);
  const SfxTestHost::AiRecord r = host.aiFlashlights[ai.get()];
  EXPECT_NEAR(r.position.x, 108, 1e-3f) << "8 ahead of the hand";
  EXPECT_NEAR(r.position.y, 46, 1e-3f) << "4 below it";
  EXPECT_NEAR(r.position.z, 100, 1e-3f);
  EXPECT_NEAR(r.direction.x, 0.99978f, 1e-4f);
  EXPECT_NEAR(r.direction.y, 0.02083f, 1e-4f);
  EXPECT_NEAR(VectorMagnitude(r.direction), 1.0f, 1e-5f);
  EXPECT_EQ(r.light, ai->GetLight());
  EXPECT_NEAR(LightPos(*ai).x, 300, 1e-3f) << "200 ahead of the hand";

  // The hand moves: the record follows.
  host.sockets[guard][0].second.pos = KRVector{150, 50, 100};
  ai->Update();
  EXPECT_NEAR(host.aiFlashlights[ai.get()].position.x, 158, 1e-3f);

  client.Find(guard)->userFlags = 0;
  ai->Update();
  EXPECT_FALSE(ai->IsOn());
  EXPECT_TRUE(host.aiFlashlights.empty()) << "the record goes in the same update";
  EXPECT_EQ(client.Find(ai->GetLight())->flags & 0x1u, 0u);

  // A hand without the socket gives a beam of nothing at the origin.
  client.Find(guard)->userFlags = 0x400000;
  host.sockets.clear();
  ai->Update();
  EXPECT_EQ(host.aiFlashlights[ai.get()].position, (KRVector{0, 0, 0}));
  const ObjectHandle lamp = ai->GetLight();
  ai.reset();
  EXPECT_TRUE(host.aiFlashlights.empty()) << "destruction removes the record";
  EXPECT_EQ(client.Find(lamp), nullptr) << "and the light";
}

}  // namespace
}  // namespace drev::test
