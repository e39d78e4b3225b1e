// The demo mission's shots as the effects see them: the demo's attribute files give every
// shot of the pistol its muzzle flash, shell, tracer, mark, sparks, grit, debris and light.
#include "engine/server/message_buffer.h"
#include "drev/shared/global_mgr.h"
#include "sfx_fixture.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/game_data_engine.h"

namespace drev::test {
namespace {

class DemoData : public CGlobalMgr {
 public:
  DemoData() {
    for (const auto& [path, text] : DemoGameAttributeFiles()) engine_.SetFile(path, text);
    loaded = Init(&engine_);
  }
  void ReportInitError(const char* manager, const char* file) override { errors += std::string(manager) + " "; }
  int loaded = 0;
  std::string errors;

 private:
  GameDataEngine engine_;
};

class DemoEffectsTest : public SfxFixture {
 protected:
  DemoData data;
};

TEST_F(DemoEffectsTest, EveryPistolShotFlashesEjectsDrawsATracerAndMarksTheWall) {
  ASSERT_EQ(data.loaded, 1) << data.errors;
  client.wall = true;
  client.wallX = 700;
  client.hitSurface = kDemoSurfaceId;  // plaster
  const ObjectHandle guard = client.AddObject(KRVector{100, 60, 300});
  for (int shot = 0; shot < 3; ++shot) {
    GameMessageWriter w;
    w.U8(SFX_WEAPON);
    WeaponFX fx;
    fx.shooter = guard;
    fx.weaponId = 0;  // DemoPistol
    fx.ammoId = 0;    // DemoRounds
    fx.surfaceType = kDemoSurfaceId;
    fx.flags = WFX_SENT | WFX_IGNORE_SILENCED_FIRE_SOUND | WFX_IGNORE_ALT_FIRE_SOUND;
    fx.clientId = 2;
    fx.startPos = KRVector{100, 60, 300};
    fx.impactPos = KRVector{700, 60, 300 + 20.0f * static_cast<float>(shot)};
    fx.normal = KRVector{-1, 0, 0};
    WriteWeaponFX(w, fx);
    auto* msg = compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(0, msg);
    msg->Release();
    // The short-lived ones show right after the shot.
    EXPECT_GE(Live(SFX_MUZZLEFLASH), 1);
    EXPECT_GE(Live(SFX_TRACER), 1);
    EXPECT_GE(Live(SFX_DYNAMICLIGHT), 1);
    EXPECT_GE(Live(SFX_BASESCALE), 1);
    EXPECT_GE(Live(SFX_PARTICLESHOWER), 1);
    Step(0.1f);
  }
  EXPECT_EQ(Live(SFX_SHELLCASING), 3);
  EXPECT_EQ(Live(SFX_MARK), 3);
  EXPECT_EQ(Live(SFX_DEBRIS), 3);
  EXPECT_EQ(client.CountOfType(1) >= 3 + 3 * 4, true);  // the shells and the plaster pieces
  EXPECT_EQ(client.Find(First<CSpecialFX>(SFX_MARK)->GetObject())->file, "Marks\\Hole.spr");
  Run(4.0f, 1.0f / 60);
  EXPECT_EQ(Live(SFX_MARK), 3);  // marks stay
  EXPECT_EQ(Live(SFX_TRACER), 0);
}

}  // namespace
}  // namespace drev::test
