// The effects whose behaviour is the base's, made by the real factory: bound to their
// server object, they follow its position and velocity and make no client object; the camera
// effect is kept in the manager's camera list.
#include "sfx_fixture.h"

namespace drev::test {
namespace {

using BaseBehaviourTest = SfxFixture;

TEST_F(BaseBehaviourTest, TheEffectsFollowTheirObjectAndTheCameraEffectKeepsToItsList) {
  struct Case {
    const char* name;
    uint8_t id;
    bool cameraList;
  } cases[] = {
      {"camera", SFX_CAMERA, true},
      {"death", SFX_DEATH, false},
      {"player sound", SFX_PLAYERSOUND, false},
      {"video", SFX_VIDEO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjectHandle object = client.AddObject({30, 40, 50});
    const int madeBefore = client.created;
    SFXCREATESTRUCT bound;
    bound.hServerObj = object;
    CSpecialFX* fx = mgr.CreateSFX(c.id, &bound);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetSFXId(), c.id);
    EXPECT_EQ(fx->GetServerObj(), object);
    EXPECT_EQ(fx->GetLastServerPos(), (KRVector{30, 40, 50}));
    EXPECT_EQ(client.created, madeBefore) << "no client object";
    EXPECT_EQ(mgr.Cameras().Count(), c.cameraList ? 1u : 0u);
    EXPECT_EQ(mgr.List(c.id).Count(), c.cameraList ? 0u : 1u);

    client.Find(object)->pos = KRVector{36, 40, 50};
    SetStep(0.5f);
    EXPECT_TRUE(fx->Update());
    EXPECT_EQ(fx->GetLastServerPos(), (KRVector{36, 40, 50}));
    EXPECT_EQ(fx->GetServerVelocity(), (KRVector{12, 0, 0}));
    mgr.Cameras().Destroy();
    mgr.List(c.id).Destroy();
    ASSERT_TRUE(mgr.Init(&client));
  }
}

}  // namespace
}  // namespace drev::test
