// Weather volumes made through the router: rain as a line system (slots, the shared line
// cap, refilling at any step, the step cap, the view distance, splashes and rings where drops
// end, the distance fade, the weather setting) and snow as a particle system.
#include <cmath>

#include "engine/server/message_buffer.h"
#include "sfx_fixture.h"
#include "drev/client/sfx/weather_fx.h"

namespace drev::test {
namespace {

class WeatherTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    host.weather = {{"RainVelNormal", "-500"}, {"RainVelLight", "-500"}, {"RainNumNormalDrops", "500"},
                    {"RainNumLightDrops", "30"}, {"RainSplashSprite", "Fx\\Splash.spr"},
                    {"RainRingSprite", "Fx\\Ring.spr"}, {"SnowVelLight", "-100"}, {"SnowNumLightFlakes", "200"},
                    {"SnowParticleRadius", "4"}, {"SnowParticle", "Fx\\Flake.dtx"}};
    client.hitSurface = 5;
  }
  // A volume of half extents dims standing on the floor at x.
  CWeatherFX* Make(uint32_t flags, const KRVector& dims, float x = 0, float viewDistance = 100000) {
    const ObjectHandle volume = client.AddObject(KRVector{x, dims.y, 0}, 0x1);
    client.Find(volume)->dims = dims;
    VolumeBrushFX body;
    body.weatherFlags = flags;
    body.maxViewDistance = viewDistance;
    GameMessageWriter w;
    w.U8(SFX_WEATHER);
    WriteVolumeBrushFX(w, body, true);
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(volume, msg);
    msg->Release();
    CSFXList& list = mgr.List(SFX_WEATHER);
    for (uint32_t i = 0; i < list.Capacity(); ++i)
      if (auto* fx = dynamic_cast<CWeatherFX*>(list.Get(i)); fx && fx->GetServerObj() == volume) return fx;
    return nullptr;
  }
  int Lines(const CWeatherFX* fx) { return client.LinesOf(fx->Rain().GetObject()); }
};

TEST_F(WeatherTest, RainFillsItsSlotsUnderTheSharedCap) {
  struct Case {
    const char* drops;
    int volumes;
    uint32_t slots;   // of each volume
    int lines;        // of the last volume
  };
  // 10^9 cubic units at 500 drops and 2 s of fall: 500 lines a second in 1000 slots; 5000
  // drops would want 10000 slots and keep 2000; three such volumes meet the 4000-line cap.
  const Case cases[] = {{"500", 1, 1000, 1000}, {"5000", 1, 2000, 2000}, {"5000", 3, 2000, 0}};
  for (const Case& c : cases) {
    mgr.RemoveAll();
    ASSERT_EQ(CLineSystemFX::LineCount(), 0);
    host.weather["RainNumNormalDrops"] = c.drops;
    CWeatherFX* fx = nullptr;
    for (int i = 0; i < c.volumes; ++i) fx = Make(WFLAG_NORMAL_RAIN, KRVector{500, 500, 500}, i * 5000.0f);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->Rain().Slots().size(), c.slots) << c.drops;
    EXPECT_EQ(Lines(fx), c.lines) << c.drops << " x" << c.volumes;
    EXPECT_LE(CLineSystemFX::LineCount(), CLineSystemFX::kMaxLines);
    EXPECT_EQ(static_cast<int>(client.lines.size()), CLineSystemFX::LineCount());
  }
  // The rain object stands at the volume's top centre; the lines start within the box.
  mgr.RemoveAll();
  host.weather["RainNumNormalDrops"] = "500";
  CWeatherFX* fx = Make(WFLAG_NORMAL_RAIN, KRVector{500, 500, 500});
  EXPECT_EQ(client.Find(fx->Rain().GetObject())->pos, (KRVector{0, 1000, 0}));
  for (const auto& [key, line] : client.lines) {
    const KRVector mid = (line->info.points[0].pos + line->info.points[1].pos) * 0.5f;
    ASSERT_LE(std::fabs(mid.x), 500.01f);
    ASSERT_LE(mid.y, 0.01f);
    ASSERT_GE(mid.y, -2000.01f);
    ASSERT_NEAR(line->info.points[0].pos.y - line->info.points[1].pos.y, 150, 1e-3f);
  }
}

TEST_F(WeatherTest, ASlowVolumeKeepsRefillingAtAnyStepAndASlowFrameMovesLinesAtMostTheCap) {
  // 30 drops a second (a third of a line a frame at 90 Hz) over 2 s of fall: 60 slots.
  CWeatherFX* fx = Make(WFLAG_LIGHT_RAIN, KRVector{500, 500, 500});
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Rain().Slots().size(), 60u);
  Run(6.0f, 1.0f / 90);
  EXPECT_GE(Lines(fx), 50);  // its first fill has long gone; it refilled
  EXPECT_LE(Lines(fx), 60);

  // At 5 frames a second a line moves by at most 0.0666 s of its velocity per update.
  const auto& [key, line] = *client.lines.begin();
  const float before = line->info.points[0].pos.y;
  KRLine* const tracked = key;
  Step(0.2f);
  if (client.lines.count(tracked)) {
    EXPECT_NEAR(before - client.lines[tracked]->info.points[0].pos.y, 500 * 0.0666f, 0.05f);
  }
}

TEST_F(WeatherTest, DropsEndInSplashesOrRingsNearTheCamera) {
  struct Case {
    uint32_t surface;
    const char* file;
    uint32_t flags;
    float camera;  // horizontal distance from the volume
    bool splash;
  };
  const Case cases[] = {{5, "Fx\\Splash.spr", 0x204, 0, true},
                        {201, "Fx\\Ring.spr", 0x208, 0, true},
                        {5, "Fx\\Splash.spr", 0x204, 2600, false}};
  for (const Case& c : cases) {
    mgr.RemoveAll();
    client.hitSurface = c.surface;
    client.listenerPos = KRVector{c.camera, 0, 0};
    CWeatherFX* fx = Make(WFLAG_NORMAL_RAIN, KRVector{100, 200, 100});
    ASSERT_NE(fx, nullptr);
    Step(1.0f / 60);
    EXPECT_EQ(fx->SplashSurface(), static_cast<int32_t>(c.surface));
    const SfxTestClient::Object* splash = client.Find(fx->Splash(0).GetObject());
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->file, c.file);
    EXPECT_EQ(splash->flags & ~0x1u, c.flags);
    bool shown = false;
    for (int i = 0; i < 60 && !shown; ++i) {
      Step(1.0f / 60);
      for (int s = 0; s < CWeatherFX::kSplashes; ++s)
        if (const SfxTestClient::Object* o = client.Find(fx->Splash(s).GetObject()); o && (o->flags & 0x1)) {
          shown = true;
          EXPECT_NEAR(o->pos.y, 1.0f, 1e-3f);  // the volume's bottom
          EXPECT_LE(std::fabs(o->pos.x), 100.01f);
        }
    }
    EXPECT_EQ(shown, c.splash) << c.surface << " at " << c.camera;
  }
}

TEST_F(WeatherTest, RainFadesWithDistanceAndTheSettingHidesAndFreezesIt) {
  CWeatherFX* fx = Make(WFLAG_NORMAL_RAIN, KRVector{100, 200, 100});
  ASSERT_NE(fx, nullptr);
  struct Case {
    float distance;
    float alpha;
  };
  const Case cases[] = {{0, 0.9f}, {2000, 0.9f}, {3000, 0.692f}, {4000, 0.4f}, {9000, 0.4f}};
  for (const Case& c : cases) {
    client.listenerPos = KRVector{0, 0, c.distance};
    Step(1.0f / 60);
    EXPECT_NEAR(client.Find(fx->Rain().GetObject())->a, c.alpha, 1e-3f) << c.distance;
  }
  host.vars["EnableWeatherFX"] = 0;
  const KRLineInfo before = client.lines.begin()->second->info;
  KRLine* const tracked = client.lines.begin()->first;
  Step(1.0f / 60);
  EXPECT_EQ(client.Find(fx->Rain().GetObject())->flags & 0x1, 0u);
  EXPECT_EQ(client.lines[tracked]->info.points[0].pos, before.points[0].pos);
  host.vars["EnableWeatherFX"] = 1;
  Step(1.0f / 60);
  EXPECT_EQ(client.Find(fx->Rain().GetObject())->flags & 0x1, 0x1u);
}

TEST_F(WeatherTest, AVolumeSwitchedOffHidesItsRainAndSnowUntilSwitchedOn) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool rain;
  };
  const Case cases[] = {{"rain", WFLAG_NORMAL_RAIN, true}, {"snow", WFLAG_LIGHT_SNOW, false}};
  float x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWeatherFX* fx = Make(c.flags, KRVector{100, 200, 100}, x += 3000);
    ASSERT_NE(fx, nullptr);
    const ObjectHandle shown = c.rain ? fx->Rain().GetObject() : fx->Snow().GetObject();
    ASSERT_NE(shown, 0u);
    Step(1.0f / 60);
    EXPECT_EQ(client.Find(shown)->flags & 0x1, 0x1u);
    client.Find(fx->GetServerObj())->userFlags &= ~0x1u;  // the volume's OFF
    Step(1.0f / 60);
    EXPECT_EQ(client.Find(shown)->flags & 0x1, 0u);
    client.Find(fx->GetServerObj())->userFlags |= 0x1u;  // and ON again
    Step(1.0f / 60);
    EXPECT_EQ(client.Find(shown)->flags & 0x1, 0x1u);
  }
}

TEST_F(WeatherTest, LinesBeyondTheViewDistanceAreNotPlacedAfterTheFirstFill) {
  client.listenerPos = KRVector{0, 0, 0};
  CWeatherFX* fx = Make(WFLAG_NORMAL_RAIN, KRVector{500, 500, 500}, 1200, 1000);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(Lines(fx), 1000);  // the creation's fill is whole
  Run(3.0f, 1.0f / 60);  // every line of the first fill has fallen
  for (const auto& [key, line] : client.lines) {
    const float x = 1200 + line->info.points[0].pos.x;
    ASSERT_LT(std::fabs(x), 1000.01f);
  }
  EXPECT_GT(Lines(fx), 0);
  EXPECT_LT(Lines(fx), 1000);
}

TEST_F(WeatherTest, SnowIsAParticleSystemAndAVolumeWithoutItsTextureFails) {
  CWeatherFX* fx = Make(WFLAG_LIGHT_SNOW, KRVector{500, 500, 500});
  ASSERT_NE(fx, nullptr);
  const SfxTestClient::Object* snow = client.Find(fx->Snow().GetObject());
  ASSERT_NE(snow, nullptr);
  EXPECT_EQ(snow->texture, "Fx\\Flake.dtx");
  EXPECT_NEAR(snow->a, 0.9f, 1e-6f);
  EXPECT_EQ(fx->Rain().GetObject(), 0u);

  host.weather.erase("SnowParticle");
  EXPECT_EQ(Make(WFLAG_LIGHT_SNOW | WFLAG_NORMAL_RAIN, KRVector{100, 100, 100}, 4000), nullptr);
  // A rain speed of 0.01 or less: no slots, no rain, but the volume stands.
  host.weather["RainVelLight"] = "0.005";
  fx = Make(WFLAG_LIGHT_RAIN, KRVector{100, 100, 100}, 8000);
  ASSERT_NE(fx, nullptr);
  EXPECT_TRUE(fx->Rain().Slots().empty());
}

}  // namespace
}  // namespace drev::test
