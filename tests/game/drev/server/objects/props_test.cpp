// Props: the prop-type records, destruction (spawn, debris, world-model debris, the weapon),
// HIDDEN, touch sounds, alarms, and their saves.
#include "drev/server/objects/props.h"

#include <cmath>

#include <gtest/gtest.h>

#include <map>

#include "drev/server/objects/door_kinds.h"
#include "game/drev/server/objects/level_fixture.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/server/prop_type_mgr.h"
#include "drev/shared/sfx_messages.h"
#include "support/assets/bute_builder.h"
#include "support/demo/demo_data.h"
#include "drev/server/weapons/weapon.h"

namespace {

using drev::test::ButeBuilder;
using drev::test::LevelFixture;
using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;
using drev::test::Recorder;

// Runs small hand-written levels in a test server and checks what props, prop types and alarms do
// in them. The fixture starts with the demo's attribute files plus the prop-type records built
// here. A test then usually describes objects with LevelWorldWriter, calls Load, finds them by
// name and acts on them with damage, command texts or touches. Results are read from the engine's
// object records, sounds and instant effects, from RecordedShots and from the texts a Recorder
// received. Destroyed props stay readable until EndTick, so checks on them come before it.
drev::test::GameDataFiles GameFiles() {
  drev::test::GameDataFiles files;
  for (const auto& [path, text] : drev::test::DemoGameAttributeFiles()) files[path] = text;
  ButeBuilder types;
  // Adds one numbered record; only the type, file, hit points and scale differ between them. The
  // skin list holds an empty entry and a fifth name, so a prop that takes it shows both that
  // blanks are dropped and that the list stops at four.
  auto record = [&](int n, const char* type, const char* file, double hitPoints, double scale) -> ButeBuilder& {
    return types.Tag("PropType" + std::to_string(n))
        .Str("Type", type)
        .Str("Filename", file)
        .Str("Skin", "Skins\\Wood.dtx;Skins\\Metal.dtx;;Skins\\Rope.dtx;Skins\\Paint.dtx;Skins\\Fifth.dtx")
        .Str("TouchSound", "Snd\\Thud.wav")
        .Str("DebrisType", "Plaster")
        .Vec("Scale", scale, scale, scale)
        .Vec("ObjectColor", 255, 128, 0)
        .Num("Alpha", 0.5)
        .Num("Visible", 1)
        .Num("Solid", 1)
        .Num("Shadow", 0)
        .Num("Gravity", 1)
        .Num("MoveToFloor", 0)
        .Num("Additive", 1)
        .Num("Chromakey", 1)
        .Num("RayHit", 0)
        .Num("TouchSoundRadius", 250)
        .Num("HitPoints", hitPoints);
  };
  record(0, "Crate", "Props\\Crate.abc", 40, 3);
  record(1, "Armoured", "Props\\Safe.abc", -1, 1);
  record(2, "Glass", "Props\\Glass.abc", 0, 1);
  // Records without a type name or a model still count as loaded, so numbers 0 to 4 make five.
  record(3, "", "Props\\Nameless.abc", 5, 1);
  record(4, "NoModel", "", 5, 1);
  record(6, "Unreachable", "Props\\Gap.abc", 5, 1);  // after the gap at 5
  // Assigned after the demo's files are copied, so this text wins over any prop types among them.
  files["Attributes/PropTypes.txt"] = types.Text();
  return files;
}

// The shots a destructible object's weapon hands on (instant hits), with their shooter and
// direction.
class RecordedShots : public IProjectileServices {
 public:
  struct Shot {
    ObjectHandle shooter;
    KRVector direction;
    KRVector from;
  };
  // Publishes itself for as long as it exists; the destructor puts back null, not an earlier
  // service. Keep one alive at a time, and declare it before the damage or command that fires.
  RecordedShots() { SetProjectileServices(this); }
  ~RecordedShots() override { SetProjectileServices(nullptr); }
  void HitScan(CWeapon&, const WeaponFireInfo& info) override {
    shots.push_back({info.firedFrom, info.direction, info.firePosition});
  }
  // Projectiles are refused and not recorded, so the tests that count shots need a weapon that
  // hits instantly.
  bool SetupProjectile(BaseClass*, CWeapon&, const WeaponFireInfo&) override { return false; }
  std::vector<Shot> shots;
};

// For unit vectors this is the cosine of the angle between them: a result over 0.9 means within
// about 26 degrees, over 0.99 within about 8.
float Dot(const KRVector& a, const KRVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class PropTest : public ::testing::Test, public LevelFixture {
 protected:
  // The files go in at construction because the prop-type manager must have its records before the
  // test body starts, even when no level is loaded.
  PropTest() : LevelFixture(false, 0, GameFiles()) {}
  // Sends damage along +z with the target's own handle, so a test needs no second object to hurt
  // one.
  void Damage(BaseClass* target, float amount) {
    DamageRecord r;
    r.amount = amount;
    r.direction = KRVector{0, 0, 1};
    r.Send(target, target->GetHandle(), 0);
  }
};

TEST_F(PropTest, PropTypeRecordsLoadUpToTheFirstGap) {
  const CPropTypeMgr* types = CPropTypeMgr::Instance();
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types, &shell->ServerMgrs().PropTypeMgr());
  EXPECT_EQ(types->GetNumPropTypes(), 5);
  const PropTypeRecord* crate = types->GetPropType("cRATE");
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(crate->id, 0);
  EXPECT_STREQ(crate->fileName, "Props\\Crate.abc");
  EXPECT_EQ(crate->colour, (KRVector{255, 128, 0}));
  EXPECT_EQ(crate->hitPoints, 40);
  EXPECT_EQ(types->GetPropType(""), nullptr);  // the record without a type name never matches
  EXPECT_EQ(types->GetPropType(nullptr), nullptr);
  EXPECT_EQ(types->GetPropType("Unreachable"), nullptr);
  // A second manager while one is published fails and changes nothing.
  CPropTypeMgr second;
  EXPECT_EQ(second.Init(&engine, "Attributes\\PropTypes.txt"), 0);
  EXPECT_EQ(CPropTypeMgr::Instance(), types);
}

TEST_F(PropTest, APropTypeTakesItsRecord) {
  LevelWorldWriter world;
  world.Add("PropType", "crate").Text("Type", "Crate");
  world.Add("PropType", "big").Text("Type", "Crate").Vector("Scale", {2, 2, 2});
  world.Add("PropType", "safe").Text("Type", "armoured");
  world.Add("PropType", "glass").Text("Type", "Glass");
  world.Add("PropType", "own").Text("Type", "NoSuchType").Text("Filename", "Props\\Own.abc");
  world.Add("PropType", "nomodel").Text("Type", "NoModel").Text("Filename", "Props\\Own.abc");
  ASSERT_TRUE(Load(world));
  auto* crate = Find<PropType>("crate");
  ASSERT_NE(crate, nullptr);
  drev::compat::KRObject* o = Record(crate);
  EXPECT_EQ(o->fileName, "Props\\Crate.abc");
  // The skin list splits like a command text: the first word of each command, four at most.
  EXPECT_EQ(o->skins, (std::vector<std::string>{"Skins\\Wood.dtx", "Skins\\Metal.dtx", "Skins\\Rope.dtx",
                                                "Skins\\Paint.dtx"}));
  EXPECT_EQ(crate->Scale(), (KRVector{3, 3, 3}));
  EXPECT_EQ(Find<PropType>("big")->Scale(), (KRVector{2, 2, 2}));  // its own scale stays
  EXPECT_EQ(crate->Colour(), (KRVector{1, 128 / 255.0f, 0}));
  EXPECT_EQ(crate->Alpha(), 0.5f);
  EXPECT_FALSE(crate->MovesToFloor());
  EXPECT_STREQ(crate->TouchSound(), "Snd\\Thud.wav");
  EXPECT_EQ(crate->TouchSoundRadius(), 250.0f);
  // The mask below adds FLAG_RAYHIT and FLAG_SHADOW to the wanted bits, so the comparison also
  // proves that the record's zeros left those two clear. The touch notification goes with having a
  // touch sound.
  const uint32_t wanted = FLAG_VISIBLE | FLAG_SOLID | FLAG_GRAVITY | FLAG_TOUCH_NOTIFY | 0x80;
  EXPECT_EQ(o->flags & (wanted | FLAG_RAYHIT | FLAG_SHADOW), wanted);
  EXPECT_EQ(o->flags2 & 0xE, 0x4u | 0x2u);
  EXPECT_EQ(crate->Damage().GetMaxHitPoints(), 40.0f);
  EXPECT_EQ(crate->Damage().GetArmor(), 0.0f);
  EXPECT_EQ(crate->Damage().debrisId, 0);  // "Plaster", the demo's first debris

  // Negative hit points: nothing can destroy it; none: the first damage does.
  auto* safe = Find<PropType>("safe");
  Damage(safe, 1000);
  EXPECT_FALSE(safe->Damage().IsDead());
  auto* glass = Find<PropType>("glass");
  Damage(glass, 0.5f);
  EXPECT_TRUE(glass->Damage().IsDead());

  // A type no record has, or one without a model, leaves the prop as it made itself.
  EXPECT_EQ(Record(Find("own"))->fileName, "Props\\Own.abc");
  EXPECT_EQ(Record(Find("nomodel"))->fileName, "Props\\Own.abc");
  EXPECT_EQ(Find<PropType>("own")->Damage().GetMaxHitPoints(), 100.0f);
}

TEST_F(PropTest, DestructionLeavesWhatTheLevelAsksFor) {
  RecordedShots fired;
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  // Spawn is a class name followed by a property and its value, so destroying the crate makes a
  // Recorder named "spawned".
  world.Add("Prop", "crate", {10, 20, 30})
      .Text("Spawn", "Recorder Name spawned")
      .Text("DebrisType", "Plaster")
      .Bool("CreateExplosion", true)
      .Real("HitPoints", 5);
  // Debris belongs to the crate by name: the crate's name, "Debris" and a number counted up from 0
  // until a number has no object. Pieces may share a number and are then launched together. The
  // Recorder at 2 keeps the count going without being launched.
  world.Add("WorldModelDebris", "crateDebris0");
  world.Add("WorldModelDebris", "crateDebris0");
  world.Add("WorldModelDebris", "crateDebris1");
  world.Add("Recorder", "crateDebris2");  // not world-model debris: skipped
  world.Add("WorldModelDebris", "crateDebris4");  // after the gap at 3
  world.Add("Prop", "plain").Real("HitPoints", 5);
  ASSERT_TRUE(Load(world));
  auto* crate = Find<Prop>("crate");
  ASSERT_NE(crate, nullptr);
  // Emptied so that from here on the list holds only what the destruction sends.
  engine.instantEffects.clear();
  Damage(crate, 10);
  EXPECT_TRUE(crate->Damage().IsDead());
  EXPECT_EQ(crate->Damage().destroyed, 1);
  auto* spawned = Find("spawned");
  ASSERT_NE(spawned, nullptr);
  drev::compat::KRObject* made = Record(spawned);
  EXPECT_EQ(made->position, (KRVector{10, 20, 30}));
  ASSERT_EQ(engine.instantEffects.size(), 1u);
  EXPECT_EQ(engine.instantEffects[0][0], SFX_DEBRIS);
  EXPECT_EQ(engine.instantEffects[0].back(), 0);  // debris id 0, "Plaster"
  int started = 0;
  // Number 4 is searched too, so that a piece launched past the gap would raise the count above
  // the 2 + 1 expected.
  for (const char* name : {"crateDebris0", "crateDebris1", "crateDebris4"}) {
    ObjectHandle found[4];
    ObjectHandleArray list{found, 4, 0};
    engine.FindNamedObjects(name, list, nullptr, 4);
    for (uint32_t i = 0; i < list.count; ++i) {
      // A launched piece flies (visible, ray hit, gravity) with a velocity in the launch's
      // ranges and turns each axis at least once a second (spin components within -1..1).
      auto* d = dynamic_cast<WorldModelDebris*>(engine.HandleToObject(found[i]));
      ASSERT_NE(d, nullptr);
      // A piece that was not launched has other flags and is passed over, not failed.
      if (Record(d)->flags != 0x21001u) continue;
      ++started;
      KRVector velocity;
      engine.GetVelocity(d->GetHandle(), &velocity);
      EXPECT_TRUE(velocity.x >= -200 && velocity.x <= 200 && velocity.y >= 100 && velocity.y <= 300);
      const float spin = d->SpinSpeeds().z;
      EXPECT_TRUE(spin == 0 || std::fabs(spin) >= 6.28f);
    }
  }
  EXPECT_EQ(started, 3);
  // CreateExplosion: one shot of its weapon (the first, a pistol with a fire delay), straight
  // down from the object.
  ASSERT_EQ(fired.shots.size(), 1u);
  EXPECT_EQ(fired.shots[0].shooter, crate->GetHandle());
  EXPECT_EQ(fired.shots[0].from, (KRVector{10, 20, 30}));
  EXPECT_GT(Dot(fired.shots[0].direction, KRVector{0, -1, 0}), 0.9f);
  EndTick();
  EXPECT_EQ(Find("crate"), nullptr);

  // Without debris, spawn or a name's debris: the object only goes.
  auto* plain = Find<Prop>("plain");
  Damage(plain, 10);
  EndTick();
  EXPECT_EQ(Find("plain"), nullptr);
  // Still the crate's single effect and single spawned object: the plain prop added none.
  EXPECT_EQ(engine.instantEffects.size(), 1u);
  EXPECT_EQ(Count("spawned"), 1u);
}

// "FIRE": one shot of the object's weapon from an inventory made for it, along its forward
// axis or straight down, or at the first object of the named target, which it then faces.
TEST_F(PropTest, FireShootsTheObjectsWeaponOnce) {
  RecordedShots fired;
  LevelWorldWriter world;
  world.Add("Prop", "turret", {0, 50, 0}).Bool("FireAlongForward", true);
  world.Add("Prop", "dropper", {0, 50, 0});
  world.Add("Recorder", "mark", {300, 50, 0});
  ASSERT_TRUE(Load(world));
  struct Case {
    const char* object;
    const char* text;
    KRVector direction;
  } cases[] = {
      {"turret", "FIRE", {0, 0, 1}},          // its forward axis
      {"dropper", "FIRE", {0, -1, 0}},        // straight down
      {"dropper", "FIRE nosuch", {0, -1, 0}},  // a target of no object: the default direction
      {"turret", "FIRE mark", {1, 0, 0}},     // at the target
  };
  // The turret turns to face a target it fires at, so its row with "mark" has to come after the
  // row that expects its original forward axis. The mark is 300 units along x at the same height,
  // which gives the direction (1, 0, 0).
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + " " + c.text);
    fired.shots.clear();
    Send(Find(c.object), c.text);
    ASSERT_EQ(fired.shots.size(), 1u);
    EXPECT_GT(Dot(fired.shots[0].direction, c.direction), 0.9f);
  }
  // The turret now faces the mark.
  KRRotation facing;
  KRVector right, up, forward;
  engine.GetObjectRotation(Find("turret")->GetHandle(), &facing);
  engine.GetRotationAxes(facing, right, up, forward);
  EXPECT_GT(Dot(forward, KRVector{1, 0, 0}), 0.99f);
}

TEST_F(PropTest, HiddenHidesAndShowsTheFlagsOfTheInitialUpdate) {
  LevelWorldWriter world;
  world.Add("Prop", "box").Bool("Solid", true);
  ASSERT_TRUE(Load(world));
  auto* box = Find<Prop>("box");
  // Taken before any command, since showing the prop again puts back these flags with FLAG_VISIBLE
  // added.
  const uint32_t initial = Record(box)->flags;
  ASSERT_TRUE(initial & FLAG_SOLID);
  struct Case {
    const char* text;
    uint32_t flags;
    bool canDamage;
  };
  const Case cases[] = {
      {"HIDDEN", initial, true},  // no argument: nothing
      {"HIDDEN 1", 0, false},
      {"HIDDEN maybe", 0, false},  // the current flags are set back unchanged
      {"hidden FALSE", initial | FLAG_VISIBLE, true},
      {"HIDDEN TRUE", 0, false},
      {"HIDDEN 0", initial | FLAG_VISIBLE, true},
  };
  // The rows build on one another: "HIDDEN maybe" follows "HIDDEN 1", so the flags it leaves
  // unchanged are 0. While hidden, the prop also takes no damage and cannot be destroyed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Send(box, c.text);
    EXPECT_EQ(Record(box)->flags, c.flags);
    EXPECT_EQ(box->Damage().CanDamage(), c.canDamage);
    EXPECT_EQ(box->Damage().NeverDestroy(), !c.canDamage);
  }
  // A dead object ignores it.
  Damage(box, 1000);
  Send(box, "HIDDEN 1");
  EXPECT_EQ(Record(box)->flags, initial | FLAG_VISIBLE);
}

TEST_F(PropTest, TouchSoundPlaysAgainOnlyOnceItEnded) {
  LevelWorldWriter world;
  world.Add("Prop", "bell").Text("TouchSound", "Snd\\Bell.wav").Real("TouchSoundRadius", 90);
  ASSERT_TRUE(Load(world));
  auto* bell = Find<Prop>("bell");
  EXPECT_TRUE(Record(bell)->flags & FLAG_TOUCH_NOTIFY);
  auto* guy = Make(CCharacter_ClassRecord, "guy");
  // The toucher's handle travels as the value of the pointer argument itself, not as an address to
  // read from.
  auto touch = [&] {
    bell->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(uintptr_t{guy->GetHandle()}), 0);
  };
  touch();
  touch();
  ASSERT_EQ(engine.sounds.size(), 1u);
  EXPECT_EQ(engine.sounds[0].file, "Snd\\Bell.wav");
  EXPECT_EQ(engine.sounds[0].radius, 90.0f);
  EXPECT_EQ(engine.sounds[0].flags & 0x30u, 0x30u);
  // Marks the first sound as ended. The next touch then kills its old handle before the count of
  // played sounds reaches two, so the finished handle is not left behind.
  engine.finished.insert(engine.sounds[0].handle);
  touch();
  EXPECT_EQ(engine.sounds.size(), 2u);
  EXPECT_EQ(engine.killed, (std::vector<HSOUNDDE>{engine.sounds[0].handle}));
}

TEST_F(PropTest, AlarmActivatesOnceAndStays) {
  LevelWorldWriter world;
  // Solid is asked for here but the alarm does not keep it, as the flag check below shows.
  world.Add("Alarm", "Alarm01").Text("ActivateTarget", "siren").Text("ActivateMessage", "WAIL").Bool("Solid", true);
  world.Add("Recorder", "siren");
  world.Add("CPlayerObj", "Player");
  world.Add("Alarm", "usable").Bool("PlayerUsable", true).Text("ActivateTarget", "siren").Text("ActivateMessage",
                                                                                                 "HOWL");
  ASSERT_TRUE(Load(world));
  auto* alarm = Find<Alarm>("Alarm01");
  auto* siren = Find<Recorder>("siren");
  auto* player = Find("Player");
  EXPECT_FALSE(Record(alarm)->flags & FLAG_SOLID);
  EXPECT_STREQ(Record(alarm)->fileName.c_str(), "Props\\Models\\Alarm.abc");
  Send(alarm, "ACTIVATE", player);  // not usable by the player
  EXPECT_TRUE(siren->received.empty());
  // The siren is not the player, so PlayerUsable does not matter to it as a sender. The second
  // activation adds nothing to the siren's list.
  Send(alarm, "activate", siren);
  Send(alarm, "ACTIVATE", siren);
  EXPECT_EQ(siren->Texts(), (std::vector<std::string>{"WAIL"}));
  Send(Find("usable"), "ACTIVATE", player);
  EXPECT_EQ(siren->Texts(), (std::vector<std::string>{"WAIL", "HOWL"}));
  Send(alarm, "LOCK");
  EXPECT_TRUE(alarm->Locked());
  Send(alarm, "UNLOCK");
  EXPECT_FALSE(alarm->Locked());
  Damage(alarm, 1000);
  EXPECT_EQ(alarm->State(), Alarm::kDestroyed);
  // An object due for removal would go at this point, so finding the alarm afterwards proves it
  // was kept.
  EndTick();
  EXPECT_EQ(Find("Alarm01"), alarm);  // alarms stay when destroyed
}

// An alarm whose message comes back to it (it shares its target's name) sends it once.
TEST_F(PropTest, AnAlarmsMessageThatComesBackIsNotSentAgain) {
  // The alarm's message goes to both objects named "bell", itself included, and is again an
  // activation. Without a guard against a second one it would keep triggering itself.
  LevelWorldWriter world;
  world.Add("Alarm", "bell").Text("ActivateTarget", "bell").Text("ActivateMessage", "ACTIVATE");
  world.Add("Recorder", "bell");
  ASSERT_TRUE(Load(world));
  // A search for a single object could return either one, so both handles are fetched and told
  // apart by type. The count is asserted before the loop because the loop walks the whole array.
  ObjectHandle found[2];
  ObjectHandleArray list{found, 2, 0};
  engine.FindNamedObjects("bell", list, nullptr, 2);
  ASSERT_EQ(list.count, 2u);
  Alarm* alarm = nullptr;
  Recorder* recorder = nullptr;
  for (ObjectHandle h : found) {
    BaseClass* object = engine.HandleToObject(h);
    if (!alarm) alarm = dynamic_cast<Alarm*>(object);
    if (!recorder) recorder = dynamic_cast<Recorder*>(object);
  }
  ASSERT_TRUE(alarm && recorder);
  Send(alarm, "ACTIVATE");
  EXPECT_EQ(recorder->Texts(), (std::vector<std::string>{"ACTIVATE"}));
}

TEST_F(PropTest, PropsSurviveASave) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  world.Add("Prop", "box").Color("ObjectColor", {255, 0, 51}).Real("Alpha", 0.25f).Text("Spawn", "Recorder x").Text(
      "TouchSound", "Snd\\Tap.wav");
  world.Add("PropType", "crate").Text("Type", "Crate");
  world.Add("Alarm", "alarm").Text("ActivateTarget", "box").Text("ActivateMessage", "HIDDEN 1").Bool("PlayerUsable", true);
  world.Add("ZipHook", "hook");
  ASSERT_TRUE(Load(world));
  // These changes come after loading, so a restore that only read the level's own values again
  // would not match the blobs.
  Send(Find("alarm"), "LOCK");
  Send(Find("box"), "HIDDEN 1");
  std::map<std::string, std::vector<uint8_t>> before;
  for (const char* name : {"box", "crate", "alarm", "hook"}) before[name] = SaveBlob(Find(name));
  ASSERT_TRUE(SaveAndRestore());
  for (const char* name : {"box", "crate", "alarm", "hook"}) {
    SCOPED_TRACE(name);
    // Looked up again by name, because pointers from before the restore must not be relied on.
    BaseClass* restored = Find(name);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(SaveBlob(restored), before[name]);
  }
  // Checked apart from the blobs, since two equal blobs would not show that the saved values were
  // right. The colour's 51 / 255 is 0.2, and the refused damage is the effect of the HIDDEN
  // command.
  auto* box = Find<Prop>("box");
  EXPECT_EQ(box->Colour(), (KRVector{1, 0, 0.2f}));
  EXPECT_FALSE(box->Damage().CanDamage());
  EXPECT_TRUE(Find<Alarm>("alarm")->Locked());
  EXPECT_TRUE(Record(Find("hook"))->userFlags & 0x40080u);
}

}  // namespace
