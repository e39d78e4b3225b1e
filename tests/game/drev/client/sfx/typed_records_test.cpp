// The effects read outside data as it comes: attribute files typed by hand (line ends of
// another system, tabs, comments of both kinds, numbers written as people write them) and
// effect messages assembled byte by byte, shared with none of the test writers. What each
// effect makes is worked out from the records and the message layouts alone.
#include <cstring>
#include <string>
#include <vector>

#include "drev/shared/global_mgr.h"
#include "drev/client/sfx/muzzle_flash_fx.h"
#include "sfx_fixture.h"
#include "support/game_shared/game_data_engine.h"
#include "support/game_shared/game_data_writer.h"

namespace drev::test {
namespace {

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string FxText() {
  return Crlf({
      "// Effects of the hand-typed game",
      "[ScaleFX0]",
      "Name = \"Glow\"",
      "Type = 1",
      "File = \"Fx\\Glow.spr\"",
      "InitialScale = <1,1,1>",
      "FinalScale = < 3 , 3 , 3 >",
      "InitialColor = <255, 102, 0>\t// orange, stored over 255",
      "FinalColor = <0,0,255>",
      "InitialAlpha = 1",
      "FinalAlpha = .5",
      "DirOffset = 4",
      "LifeTime = 0.5",
      "Additive = 1",
      "",
      "[PShowerFX0]",
      "Name = \"Dust\"",
      "MinParticles = 7",
      "MaxParticles = 7",
      "Color1 = <10, 20, 30>",
      "Color2 = <40, 50, 60>",
      "MinVel = 100",
      "MaxVel = 100",
      "MinDuration = 2",
      "MaxDuration = 2",
      "EmissionRadius = 3",
      "Radius = 640",
      "Gravity = -300",
      "Texture = \"Fx\\Dust.dtx\"",
      "/* the light of both the impact",
      "   and the muzzle */",
      "[DLightFX0]",
      "Name = \"Blink\"",
      "Color = <255, 51, 0>",
      "MinRadius = 20",
      "MaxRadius = 80",
      "MinTime = 0",
      "MaxTime = 0.5",
      "RampUpTime = 0.25",
      "RampDownTime = 0.25",
      "",
      "[ImpactFX0]",
      "Name = \"Thud\"",
      "Sound = \"SURFACE\"",
      "Mark = \"SURFACE\"",
      "SoundRadius = 600",
      "CreateMark = 1",
      "MarkScale = 0.5",
      "ScaleName0 = \"Glow\"",
      "PShowerName0 = \"Dust\"",
      "DLightName0 = \"Blink\"",
      "",
      "[FireFX0]",
      "Name = \"Bang\"",
      "EjectShells = 1",
      "MuzzleLight = 1",
      "FireSound = 1",
      "ShellModel = \"Fx\\Case.abc\"",
      "ShellSkin = \"Fx\\Case.dtx\"",
      "ShellScale = <3, 3, 3>",
      "",
      "[TracerFX0]",
      "Name = \"Line\"",
      "Texture = \"Fx\\Line.dtx\"",
      "Frequency = 1",
      "Velocity = 2000",
      "Width = 4",
      "InitialAlpha = 1",
      "FinalAlpha = 1",
      "Color = <200, 100, 50>",
      "",
      "[ParticleMuzzleFX0]",
      "Name = \"Sparkle\"",
      "File = \"Fx\\Sparkle.dtx\"",
      "Length = 8",
      "NumParticles = 4",
      "Duration = 0.1",
      "Radius = 640",
      "MaxScale = 2",
      "",
      "[MuzzleFX0]",
      "Name = \"Spit\"",
      "PMuzzleFXName = \"Sparkle\"",
      "ScaleFXName = \"Glow\"",
      "DLightFXName = \"Blink\"",
  });
}

std::string WeaponsText() {
  return Crlf({
      "[Ammo0]",
      "Name = \"Pellets\"",
      "Type = 0",
      "InstDamageType = 2",
      "ImpactFXName = \"Thud\"",
      "FireFXName = \"Bang\"",
      "TracerFXName = \"Line\"",
      "",
      "[Weapon0]",
      "Name = \"Popper\"",
      "AmmoName0 = \"Pellets\"",
      "MuzzlePos = <0, 0, 10>",
      "HHBreachOffset = 5",
      "HHMuzzleFXName = \"Spit\"",
      "PVMuzzleFXName = \"Spit\"",
      "",
      "[WeaponOrder]",
      "Weapon0 = \"Popper\"",
      "FirstPlayerWeapon = 0",
      "LastPlayerWeapon = 0",
  });
}

constexpr uint8_t kTile = 9;

std::string SurfaceText() {
  return Crlf({
      "[Surface0]",
      "Name = \"Tile\"",
      "Id = 9",
      "ShowsMark = 1",
      "BulletHoleSpr = \"Fx\\Chip.spr\"",
      "BulletHoleMinScale = 2",
      "BulletHoleMaxScale = 2",
      "BulletImpactSnd1 = \"Snd\\Tile.wav\"",
      "ShellImpactSnd1 = \"Snd\\Ting.wav\"",
      "ShellSndRadius = 250",
  });
}

// The attribute files loaded for a test's life.
class TypedData : public CGlobalMgr {
 public:
  TypedData() : engine_(Files()) { loaded = Init(&engine_); }
  void ReportInitError(const char* manager, const char* file) override { errors += std::string(manager) + " "; }
  int loaded = 0;
  std::string errors;

 private:
  static GameDataFiles Files() {
    GameDataFiles files = MinimalGameData();
    files["Attributes\\Fx.txt"] = FxText();
    files["Attributes\\Weapons.txt"] = WeaponsText();
    files["Attributes\\Surface.txt"] = SurfaceText();
    return files;
  }
  GameDataEngine engine_;
};

// A message assembled byte by byte: little-endian integers, floats as their bits, strings
// with their terminator.
class Bytes {
 public:
  Bytes& U8(uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  Bytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  Bytes& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
  Bytes& F(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return U32(bits);
  }
  Bytes& V(float x, float y, float z) { return F(x).F(y).F(z); }
  Bytes& S(const char* text) {
    for (const char* c = text; *c; ++c) U8(static_cast<uint8_t>(*c));
    return U8(0);
  }
  // An object: the handle and a 32-bit 0.
  Bytes& Object(uint32_t handle) { return U32(handle).U32(0); }
  void RouteTo(CSFXMgr& mgr, ObjectHandle object) const {
    auto* msg = compat::MessageBuffer::CreateReader(b_.data(), b_.size());
    mgr.HandleSFXMsg(object, msg);
    msg->Release();
  }

 private:
  std::vector<uint8_t> b_;
};

class TypedRecordsTest : public SfxFixture {
 protected:
  void SetUp() override {
    SfxFixture::SetUp();
    ASSERT_EQ(data.loaded, 1) << data.errors;
  }
  SfxTestClient::Object* ObjectOf(uint8_t id) {
    CSpecialFX* fx = First<CSpecialFX>(id);
    return fx ? client.Find(fx->GetObject()) : nullptr;
  }
  TypedData data;
};

// Another player's shot along +x into a tile wall: the weapon message as the server lays it
// out (shooter, weapon, ammo, surface, ignore flags 0x1E00 of an unsilenced shot, client id,
// fire and impact points, the normal to be normalised), each sub-effect from its record.
TEST_F(TypedRecordsTest, AShotFromTypedRecordsMakesWhatTheRecordsSay) {
  client.wall = true;
  client.wallX = 400;
  client.hitSurface = kTile;
  client.localClientId = 0;
  const ObjectHandle shooter = client.AddObject(KRVector{0, 50, 0});
  Bytes shot;
  shot.U8(6).Object(shooter).U8(0).U8(0).U8(kTile).U16(0x1E00).U8(7);
  shot.V(0, 50, 0).V(400, 50, 0).V(-3, 0, 0);
  shot.RouteTo(mgr, 0);

  // The fire record's shell, 5 units along the shot from the muzzle.
  SfxTestClient::Object* shell = ObjectOf(SFX_SHELLCASING);
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->file, "Fx\\Case.abc");
  EXPECT_EQ(shell->skin, "Fx\\Case.dtx");
  EXPECT_FLOAT_EQ(shell->scale.x, 3);
  EXPECT_FLOAT_EQ(shell->pos.x, 5);
  // The muzzle record (another's shot flashes): its light in the light record's colour (over
  // 255) from its minimum radius, its sprite, and the particle line along the muzzle.
  ASSERT_EQ(Live(SFX_MUZZLEFLASH), 1);
  // The tracer over 400 units at the record's 2000 a second.
  ASSERT_EQ(Live(SFX_TRACER), 1);
  // The mark from the surface's bullet hole at the record's scale times the surface's 2.
  SfxTestClient::Object* mark = ObjectOf(SFX_MARK);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->file, "Fx\\Chip.spr");
  EXPECT_EQ(mark->flags, 0x209u);
  EXPECT_FLOAT_EQ(mark->scale.x, 1.0f);
  EXPECT_FLOAT_EQ(mark->r, 0.5f);
  // The impact record's sprite: 4 units along the shot past the hit, its colours over 255,
  // additive.
  SfxTestClient::Object* glow = ObjectOf(SFX_BASESCALE);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->file, "Fx\\Glow.spr");
  EXPECT_FLOAT_EQ(glow->pos.x, 404);
  EXPECT_EQ(glow->flags & 0x205u, 0x205u);
  EXPECT_EQ(glow->clientFlags & 0x4u, 0x4u);
  EXPECT_NEAR(glow->r, 1.0f, 1e-4f);
  EXPECT_NEAR(glow->g, 0.4f, 1e-4f);
  EXPECT_NEAR(glow->b, 0.0f, 1e-4f);
  // Its shower: seven particles of the record's texture, thrown back along the normal at 100.
  SfxTestClient::Object* dust = ObjectOf(SFX_PARTICLESHOWER);
  ASSERT_NE(dust, nullptr);
  EXPECT_EQ(dust->texture, "Fx\\Dust.dtx");
  EXPECT_EQ(dust->added, 7u);
  EXPECT_FLOAT_EQ(client.lastLifeMax, 2);
  // Its light and the muzzle's: colour (1, 0.2, 0), starting at 20.
  int lights = 0;
  for (const auto& [h, o] : client.objects) {
    if (o.type != 4) continue;
    ++lights;
    EXPECT_NEAR(o.lightColour.y, 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ(o.lightRadius, 20);
  }
  EXPECT_EQ(lights, 2);
  // The surface's impact sound at the record's radius (priority 0, as effects play); the
  // fire sound of another's shot.
  ASSERT_EQ(sounds.played, std::vector<std::string>{"Snd\\Tile.wav"});
  EXPECT_FLOAT_EQ(sounds.radii[0], 600);
  EXPECT_EQ(sounds.priorities[0], 0);
  EXPECT_EQ(host.weaponSounds, std::vector<int32_t>{6});

  CMuzzleFlashFX* flash = First<CMuzzleFlashFX>(SFX_MUZZLEFLASH);
  ASSERT_NE(flash, nullptr);
  ASSERT_TRUE(flash->HasLight() && flash->HasScale() && flash->HasParticles());
  SfxTestClient::Object* sparkle = client.Find(flash->Particles().GetObject());
  ASSERT_NE(sparkle, nullptr);
  EXPECT_EQ(sparkle->texture, "Fx\\Sparkle.dtx");
  // Length 8 in four: particles at 0, 2, 4 and 6 along the muzzle, the first two small.
  ASSERT_EQ(sparkle->particles.size(), 4u);
  const float radius = 640.0f / 640;  // the record's radius over the screen width
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(sparkle->particles[i]->pos.z, 2.0f * static_cast<float>(i));
    const float k = (sparkle->particles[i]->size / radius - 1) / 2;  // size = (1 + MaxScale k) radius
    EXPECT_GE(k, i < 2 ? 0.1f - 1e-4f : 0.5f - 1e-4f);
    EXPECT_LE(k, i < 2 ? 0.33f + 1e-4f : 1.0f + 1e-4f);
  }
  // One step: the flash's pieces sit at the shooter's muzzle (its position plus MuzzlePos
  // along its axes); the tracer is still on its way (0.2 s to the wall).
  Step(1.0f / 60);
  ASSERT_EQ(Live(SFX_MUZZLEFLASH), 1);
  for (ObjectHandle piece : {flash->Scale().GetObject(), flash->Particles().GetObject(), flash->Light().GetObject()}) {
    SfxTestClient::Object* o = client.Find(piece);
    ASSERT_NE(o, nullptr);
    EXPECT_FLOAT_EQ(o->pos.y, 50);
    EXPECT_FLOAT_EQ(o->pos.z, 10);
  }
  Step(0.25f);
  EXPECT_EQ(Live(SFX_TRACER), 1) << "the last segment fades over 0.2 s";
  Step(0.25f);
  EXPECT_EQ(Live(SFX_TRACER), 0);
}

// A steam vent's message as the server lays it out: ten floats, the count, the two names,
// the drift velocities and the colours. Range 100 at 50 a second gives lifetimes of 1.6 to
// 2.4 s; the hiss plays at the vent's sound radius once the vent is on.
TEST_F(TypedRecordsTest, ASteamVentFromItsBytes) {
  const ObjectHandle vent = client.AddObject(KRVector{10, 0, 10}, 0x1);
  Bytes steam;
  steam.U8(35).F(100).F(50).F(300).F(800).F(1).F(0).F(1).F(2).F(0.1f).F(5).U8(3);
  steam.S("Snd\\Hiss.wav").S("Fx\\Steam.dtx").V(0, 0, 0).V(0, 0, 0).V(200, 200, 200).V(255, 255, 255);
  steam.RouteTo(mgr, vent);
  ASSERT_EQ(Live(SFX_STEAM), 1);
  Run(0.5f, 1.0f / 60);
  ASSERT_EQ(sounds.Count("Snd\\Hiss.wav"), 1);
  EXPECT_FLOAT_EQ(sounds.radii[0], 300);
  SfxTestClient::Object* system = nullptr;
  for (auto& [h, o] : client.objects)
    if (o.type == 6) system = &o;
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->texture, "Fx\\Steam.dtx");
  ASSERT_FALSE(system->particles.empty());
  for (const auto& p : system->particles) {
    EXPECT_GE(p->totalLifetime, 1.6f - 1e-4f);
    EXPECT_LE(p->totalLifetime, 2.4f + 1e-4f);
  }
}

// A level particle system's message: five vectors, the flags as a number, ten floats and the
// texture. Thirty a second, continuous, at 90 client steps a second for two seconds: sixty
// particles, though no single step is owed a whole one.
TEST_F(TypedRecordsTest, AParticleSystemFromItsBytes) {
  const ObjectHandle emitter = client.AddObject(KRVector{0, 100, 0}, 0x1);
  Bytes ps;
  ps.U8(3).V(100, 100, 100).V(200, 200, 200).V(5, 5, 5).V(-1, 0, -1).V(1, 2, 1);
  ps.F(4).F(0).F(0.01f).F(1).F(30).F(1.5f).F(640).F(-100).F(0).F(1000).S("Fx\\Mist.dtx");
  ps.RouteTo(mgr, emitter);
  ASSERT_EQ(Live(SFX_PARTICLESYSTEM), 1);
  SfxTestClient::Object* system = ObjectOf(SFX_PARTICLESYSTEM);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->texture, "Fx\\Mist.dtx");
  EXPECT_FLOAT_EQ(system->gravity, -100);
  Run(2.0f, 1.0f / 90);
  EXPECT_NEAR(static_cast<int>(system->added), 60, 1);
  EXPECT_FLOAT_EQ(client.lastLifeMax, 1.5f);
}

}  // namespace
}  // namespace drev::test
