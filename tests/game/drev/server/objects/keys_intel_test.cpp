// Intelligence items (the item records, pick-up by activation and by the camera gadget,
// popups, team games, hiding and respawning), locks and keypads worked on with gadgets.
#include "drev/server/objects/keys_intel.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/drev/server/objects/door_support.h"
#include "drev/shared/game_messages.h"
#include "drev/server/intel_mgr.h"
#include "drev/server/object_messages.h"
#include "support/assets/bute_builder.h"
#include "support/demo/demo_data.h"

namespace {

using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;
using drev::test::ButeBuilder;
using drev::test::Recorder;

// Ammunition 0 lock pick (24), 1 code decipherer (22), 2 welder (25), 3 bullets (2),
// 4 camera (27); weapons "Lighter" and "Code Breaker". Intel items: a photo with a popup
// in slot 1 only, and a document.
drev::test::GameDataFiles Files() {
  drev::test::GameDataFiles files;
  // The demo files go in first, so the weapon and intel texts written below replace entries at the
  // same paths.
  for (const auto& [path, text] : drev::test::DemoGameAttributeFiles()) files[path] = text;
  ButeBuilder weapons;
  const std::pair<const char*, int> ammo[] = {{"Pick", 24}, {"Decoder", 22}, {"Torch", 25}, {"Slugs", 2}, {"Film", 27}};
  // The position in the list becomes the ammunition id that the tests send, so "GADGET 4" means
  // Film with damage type 27. Reordering the list changes what those trigger texts mean.
  for (int i = 0; i < 5; ++i) weapons.Tag("Ammo" + std::to_string(i)).Str("Name", ammo[i].first).Num("Type", 3).Num("InstDamageType", ammo[i].second);
  weapons.Tag("Weapon0").Str("Name", "Lighter").Numbered("AmmoName", {"Torch"});
  weapons.Tag("Weapon1").Str("Name", "Code Breaker").Numbered("AmmoName", {"Decoder"});
  files["Attributes/Weapons.txt"] = weapons.Text();
  ButeBuilder intel;
  intel.Tag("Intel0")
      .Str("Name", "Snapshot")
      .Num("DefaultTextId", 500)
      .Num("Chromakey", 1)
      .Str("Filename", "Props\\Models\\Snap.abc")
      .Str("Skin", "Props\\Skins\\SnapA.dtx Props\\Skins\\SnapB.dtx")
      .Str("ScaleName1", "Zoomed");
  intel.Tag("Intel1").Str("Name", "Ledger").Num("DefaultTextId", 600).Str("Filename", "Props\\Models\\Ledger.abc");
  files["Attributes/IntelItems.txt"] = intel.Text();
  return files;
}

class IntelTest : public ::testing::Test, public drev::test::SteppedLevel {
 protected:
  // The defaults give a single player level; TeamIntelTest passes other values through the same
  // constructor.
  IntelTest(bool multiplayer = false, uint8_t gameType = 0) : SteppedLevel(multiplayer, gameType, Files()) {}
  // The item starts with MoveToFloor off, and fill then adds the test's own properties. One update
  // runs before the item is returned, so tests see it after its first one. A failed load gives
  // null, which the callers assert on.
  Intelligence* LoadIntel(const std::function<void(LevelObjectSpec&)>& fill) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    LevelObjectSpec& i = world.Add("Intelligence", "Item", {0, 20, 0}).Bool("MoveToFloor", false);
    fill(i);
    world.Add("Recorder", "lamp", {500, 0, 0});
    if (!Load(world)) return nullptr;
    Advance(0.05f);
    return Find<Intelligence>("Item");
  }
};

TEST_F(IntelTest, ItemRecordsFromTheFile) {
  const CIntelMgr* intel = CIntelMgr::Instance();
  ASSERT_NE(intel, nullptr);
  ASSERT_EQ(intel->GetNumIntelItems(), 2);
  // The file says "Snapshot", so this also shows that the lookup ignores case.
  const IntelItemRecord* snap = intel->GetIntelItemByName("SNAPSHOT");
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->id, 0);
  EXPECT_EQ(snap->popupCount, 1);  // only ScaleName1, kept in its own slot
  EXPECT_STREQ(snap->popupNames[0], "");
  EXPECT_STREQ(snap->popupNames[1], "Zoomed");
  EXPECT_EQ(intel->GetIntelItem(1)->defaultTextId, 600);
  // Ids run from 0 to 1 here, so 2 is the first one past the end.
  EXPECT_EQ(intel->GetIntelItem(2), nullptr);
  EXPECT_EQ(intel->GetIntelItem(-1), nullptr);
  EXPECT_EQ(intel->GetIntelItemByName(nullptr), nullptr);
  EXPECT_EQ(intel->GetIntelItemByName(""), nullptr);
}

TEST_F(IntelTest, PickedUpByActivationWithItsMessagePopupAndCommand) {
  Intelligence* item = LoadIntel([](LevelObjectSpec& i) {
    i.Text("Type", "Snapshot").Text("PickedUpCommand", "msg lamp PICKED");
  });
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->InfoId(), 500);  // the record's default text
  EXPECT_EQ(Record(item)->fileName, "Props\\Models\\Snap.abc");
  EXPECT_TRUE(engine.GetObjectUserFlags(item->GetHandle()) & 0x200000u);  // activatable
  auto* player = Make<drev::test::StandInPlayer>(CPlayerObj_ClassRecord, nullptr, {0, 0, 0});
  ASSERT_NE(player, nullptr);
  player->client = client;
  Send(item, "GADGET 4", player);  // not a photo: the camera does nothing
  EXPECT_EQ(Count("Item"), 1u);
  Send(item, "ACTIVATE", player);
  const auto info = Sent(MID_PLAYER_INFO);
  ASSERT_EQ(info.size(), 1u);
  // 500.0f is 0x43fa0000, written lowest byte first as 00 00 fa 43.
  EXPECT_EQ(info[0]->bytes, (std::vector<uint8_t>{IC_INTEL, 0, 0, 0x00, 0x00, 0xfa, 0x43}));  // 500.0f
  // The popup command reaches the player with the record's one popup name (slot 0, empty).
  ASSERT_FALSE(player->Texts().empty());
  // Finding the text at position 0 makes this a prefix check; what follows "popup 500" is left
  // open.
  EXPECT_EQ(player->Texts()[0].rfind("popup 500", 0), 0u) << player->Texts()[0];
  EXPECT_EQ(Find<Recorder>("lamp")->Texts(), (std::vector<std::string>{"PICKED"}));
  // A removed object is still counted until the tick ends.
  EndTick();
  EXPECT_EQ(Count("Item"), 0u);  // single player: the item goes
}

TEST_F(IntelTest, PhotoOnlyItemsAreTakenWithTheCamera) {
  Intelligence* item = LoadIntel([](LevelObjectSpec& i) { i.Text("Type", "Ledger").Bool("PhotoOnly", true); });
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(engine.GetObjectUserFlags(item->GetHandle()) & 0x20000u);  // a camera target
  Make(CPlayerObj_ClassRecord, nullptr, {0, 0, 0});
  Send(item, "ACTIVATE");
  // The tick is ended before counting, so a wrongly removed item would show up as missing.
  EndTick();
  EXPECT_EQ(Count("Item"), 1u);
  Send(item, "GADGET 4");  // from no player: the one named "Player" takes it
  EndTick();
  EXPECT_EQ(Count("Item"), 0u);
}

TEST_F(IntelTest, StartHiddenShowsOnRespawn) {
  Intelligence* item = LoadIntel([](LevelObjectSpec& i) {
    i.Text("Type", "Ledger").Bool("StartHidden", true).Bool("MoveToFloor", true).Real("RespawnTime", 2);
  });
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(Record(item)->flags & FLAG_VISIBLE);
  Send(item, "RESPAWN");
  // The two waits lie on either side of the 2 second respawn time: still hidden after 1.0, shown
  // after 2.2.
  Advance(1.0f);
  EXPECT_FALSE(Record(item)->flags & FLAG_VISIBLE);
  Advance(1.2f);
  EXPECT_TRUE(Record(item)->flags & FLAG_VISIBLE);
  EXPECT_EQ(SoundsOf("Powerups\\Snd\\spawn_intel.wav"), 1);
}

class TeamIntelTest : public IntelTest {
 protected:
  TeamIntelTest() : IntelTest(true, 1) {}
};

TEST_F(TeamIntelTest, OnlyTheFilteredTeamTakesItAndItComesBack) {
  // Set before the level loads; the same 10 comes back below in the message and in the player's
  // score.
  engine.SetConsoleVar("NetIntelScore", "10");
  Intelligence* item = LoadIntel([](LevelObjectSpec& i) { i.Text("Type", "Ledger").Long("PlayerTeamFilter", 2); });
  ASSERT_NE(item, nullptr);
  auto* p = Make<drev::test::StandInPlayer>(CPlayerObj_ClassRecord, "p1", {0, 0, 0});
  p->client = client;
  p->teamId = 1;
  Send(item, "ACTIVATE", p);
  // Team 1 does not match the filter of 2, so nothing is sent and the item is still there for the
  // next try.
  EXPECT_TRUE(Sent(MID_TEAM_INTEL_SCORE).empty());
  p->teamId = 2;
  Send(item, "ACTIVATE", p);
  const auto score = Sent(MID_TEAM_INTEL_SCORE);
  ASSERT_EQ(score.size(), 1u);
  const std::vector<uint8_t>& b = score[0]->bytes;
  // Only the last two of the six bytes are compared; the first four are covered by the size alone.
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[4], 2);   // the team
  EXPECT_EQ(b[5], 10);  // the points
  EXPECT_EQ(p->scoresAdded, (std::vector<int32_t>{10}));  // only the team it is filtered to scores
  // Multiplayer: hidden, not removed; a hidden item cannot be taken; RESPAWN brings it back.
  EndTick();
  // Checked after the tick has ended, so a pending removal cannot pass for a hidden item.
  EXPECT_EQ(Count("Item"), 1u);
  EXPECT_FALSE(Record(item)->flags & FLAG_VISIBLE);
  Send(item, "ACTIVATE", p);
  // Kept messages add up over the test, so a count still at 1 means the second try sent none.
  EXPECT_EQ(Sent(MID_TEAM_INTEL_SCORE).size(), 1u);
  Send(item, "RESPAWN");
  // No RespawnTime is given here, so the wait is the class's own, and 31 seconds has to cover it.
  Advance(31);
  EXPECT_TRUE(Record(item)->flags & FLAG_VISIBLE);
}

class LockTest : public IntelTest {
 protected:
  // The lock gets an unlock command that "lamp" records, so a test can see both that the lock
  // opened and how often the command ran. The properties from fill come after that command.
  Lock* LoadLock(const std::function<void(LevelObjectSpec&)>& fill) {
    LevelWorldWriter world;
    LevelObjectSpec& l = world.Add("Lock", "Lock01", {0, 20, 0}).Text("UnlockCommand", "msg lamp OPEN");
    fill(l);
    world.Add("Recorder", "lamp", {500, 0, 0});
    if (!Load(world)) return nullptr;
    Advance(0.05f);
    return Find<Lock>("Lock01");
  }
};

TEST_F(LockTest, GadgetWorkAndGunfire) {
  struct Case {
    const char* what;
    std::function<void(LevelObjectSpec&)> props;
    const char* work;   // the trigger text, sent until the lock opens (at most 40 times)
    // With 100 points and 5 to 10 taken by each use, the quickest opening needs 100 / 10 = 10 uses
    // and the slowest 100 / 5 = 20. The limit of 40 uses is twice the slowest, so a lock still
    // shut by then is not just unlucky with its draws.
    int minUses, maxUses;  // 0, 0: never opens
    int sounds;         // pick sounds after the first use
  };
  const Case cases[] = {
      {"lock pick, 100 points at 5 to 10", [](LevelObjectSpec&) {}, "GADGET 0", 10, 20, 1},
      {"a decipherer is not its gadget", [](LevelObjectSpec&) {}, "GADGET 1", 0, 0, 0},
      {"no ammunition id", [](LevelObjectSpec&) {}, "GADGET", 0, 0, 0},
      {"an id without a record", [](LevelObjectSpec&) {}, "GADGET 77", 0, 0, 0},
      {"weldable wants the welder", [](LevelObjectSpec& l) { l.Bool("Weldable", true); }, "GADGET 0", 0, 0, 0},
      {"weldable, welded", [](LevelObjectSpec& l) { l.Bool("Weldable", true); }, "GADGET 2", 10, 20, 1},
      {"lightable takes the pick but drops its damage",
       [](LevelObjectSpec& l) { l.Bool("Lightable", true); }, "GADGET 0", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case loads the level anew, so damage and recorded texts do not carry over from the
    // case before.
    Lock* lock = LoadLock(c.props);
    ASSERT_NE(lock, nullptr);
    // Sounds from earlier cases and from loading would spoil the count after the first use.
    engine.sounds.clear();
    int uses = 0;
    while (!lock->Unlocked() && uses < 40) {
      Send(lock, c.work);
      ++uses;
      // Counted after the first use only, so the table says nothing about sounds from later uses.
      if (uses == 1) EXPECT_EQ(SoundsOf("Snd\\Doors\\lockpick.wav"), c.sounds);
    }
    if (c.minUses == 0) {
      EXPECT_FALSE(lock->Unlocked());
      continue;
    }
    EXPECT_TRUE(lock->Unlocked());
    EXPECT_GE(uses, c.minUses);
    EXPECT_LE(uses, c.maxUses);
    // Comparing the whole list also proves that the command ran just once, however many uses the
    // lock took.
    EXPECT_EQ(Find<Recorder>("lamp")->Texts(), (std::vector<std::string>{"OPEN"}));
    EXPECT_EQ(Count("Lock01"), 1u);  // stays, opened
  }
}

TEST_F(LockTest, ShootableLocksOpenFromGunfireOnly) {
  struct Case {
    const char* what;
    // Both properties are written in every case. The plain lock has Shootable false and still
    // opens, so that property matters only together with Lightable.
    bool lightable, shootable;
    int damageType;
    bool opens;
  };
  const Case cases[] = {
      {"a plain lock is shootable", false, false, 2, true},
      {"explosions count", false, false, 7, true},
      {"other damage is masked", false, false, 13, false},
      {"a lightable lock that is not shootable", true, false, 2, false},
      {"a lightable, shootable lock", true, true, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lambda reads c by reference, which holds because LoadLock calls it before returning.
    Lock* lock = LoadLock([&](LevelObjectSpec& l) { l.Bool("Lightable", c.lightable).Bool("Shootable", c.shootable); });
    ASSERT_NE(lock, nullptr);
    DamageRecord d;
    d.damageType = c.damageType;
    // Far above the 100 points that picking has to wear down, so a lock that stays shut refused
    // the damage type and was not merely hit too lightly.
    d.amount = 500;
    d.Send(lock, lock->GetHandle(), 0);
    EXPECT_EQ(lock->Unlocked(), c.opens);
  }
}

TEST_F(LockTest, KeyPadBreaksAfterThePickTime) {
  LevelWorldWriter world;
  // Equal limits leave no spread in the pick time, so the pad must give way after 1 second.
  world.Add("KeyPad", "Pad", {0, 40, 0}).Real("MinPickTime", 1).Real("MaxPickTime", 1).Text("DisabledCmd", "msg lamp DONE");
  world.Add("Recorder", "lamp", {500, 0, 0});
  ASSERT_TRUE(Load(world));
  Advance(0.05f);
  auto* pad = Find<KeyPad>("Pad");
  ASSERT_NE(pad, nullptr);
  // The flag is set while the pad waits for a gadget and is gone once a code breaker is at work,
  // as checked below.
  EXPECT_TRUE(engine.GetObjectUserFlags(pad->GetHandle()) & 0x4000u);
  Send(pad, "GADGET 0");  // the lock pick: nothing
  EXPECT_EQ(pad->CodeBreaker(), 0u);
  Send(pad, "GADGET 1");
  // Kept to show that the second decipherer does not replace the first breaker.
  const ObjectHandle breaker = pad->CodeBreaker();
  ASSERT_NE(breaker, 0u);
  EXPECT_FALSE(engine.GetObjectUserFlags(pad->GetHandle()) & 0x4000u);
  EXPECT_EQ(SoundsOf("Guns\\Snd\\Code_dec\\activate.wav"), 1);
  Send(pad, "GADGET 1");  // a second decipherer while one works: nothing
  EXPECT_EQ(pad->CodeBreaker(), breaker);
  // The checks come at 0.8 and 1.2 seconds, either side of the 1 second pick time, with room for
  // the update step.
  Advance(0.8f);
  EXPECT_FALSE(pad->Disabled());
  Advance(0.4f);
  EXPECT_TRUE(pad->Disabled());
  EXPECT_EQ(Find<Recorder>("lamp")->Texts(), (std::vector<std::string>{"DONE"}));
  // The handle returns to 0 once the work is done, the same value as before a breaker was placed.
  EXPECT_EQ(pad->CodeBreaker(), 0u);
  EXPECT_EQ(engine.killed.size(), 1u);  // the pick sound stopped
  // Without a model the socket cannot be found: the breaker is not left behind, and it says so.
  EXPECT_EQ(LogLines("[F1778] keypad 'Pad': no 'Decipher' socket on its model - the code breaker cannot be left behind"), 1);
}

}  // namespace
