// The character classes levels place: their records, allegiances, templates, the three
// characters with behaviour of their own, and the reaction listing they are written into.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "drev/server/ai/human/ai_human_states.h"
#include "drev/server/character_mgr.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "drev/shared/game_messages.h"
#include "human_fixture.h"
#include "drev/shared/sfx_messages.h"

namespace drev::test {
namespace {

// Checks the human character classes at three levels: their class records and property defaults as
// the engine holds them, the state of a character placed in a level, and the listing of reactions
// written to a text file. Place builds a level with a single character, loads it, sets
// g_bAutoSaved and runs one update at time 1.0, so the tests look at an AI that has already been
// through its first update. It returns null if the load or the lookup fails. Each call loads
// another level, so the tests finish with one character before they place the next.
class HumanCharacterTest : public ::testing::Test, public HumanFixture {
 protected:
  CAIHuman* Place(const char* cls, const char* name) {
    LevelWorldWriter world;
    world.Add(cls, name, {0, 0, 0});
    if (!Load(world)) return nullptr;
    g_bAutoSaved = 1;
    auto* ai = Find<CAIHuman>(name);
    if (ai) Update(ai, 1.0f);
    return ai;
  }
};

TEST_F(HumanCharacterTest, EveryCharacterHasAnAbstractClassAndThreePlaceableVariants) {
  const char* characters[] = {"Baron",        "Baroness",      "Butler",        "Cosmonaut",  "DockGuard",
                              "Doctor",       "EliteAsian",    "EliteBlack",    "EliteWhite", "EuroAgent",
                              "FemaleBystander", "Frogman",    "German",        "HARMGuard",  "Hero",
                              "Maid",         "MaleBystander", "Mentor",        "MoroccanAgent", "OvercoatAgent",
                              "Paratrooper",  "Partner",       "Russian",       "STASIGuard", "Scotsman",
                              "SubGuard",     "UNITYAgent",    "UNITYCouncil",  "WinterGuard", "WorkGuard"};
  const ServerClassRecord* human = engine.GetClass("CAIHuman");
  ASSERT_NE(human, nullptr);
  // Each of the thirty names must form a chain of three, such as CAIHuman, AI_Maid,
  // AI_NEUTRAL_Maid. The middle class carries flag 1 and the variants carry none.
  for (const char* c : characters) {
    SCOPED_TRACE(c);
    const ServerClassRecord* base = engine.GetClass((std::string("AI_") + c).c_str());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->parent, human);
    EXPECT_EQ(base->flags, 1u);
    // Asserted and not merely expected, because the next line reads the first property.
    ASSERT_GE(base->propertyCount, 1);
    EXPECT_STREQ(base->properties[0].name, "Dims");
    for (const char* variant : {"AI_BAD_", "AI_GOOD_", "AI_NEUTRAL_"}) {
      const ServerClassRecord* v = engine.GetClass((std::string(variant) + c).c_str());
      ASSERT_NE(v, nullptr) << variant;
      EXPECT_EQ(v->parent, base);
      EXPECT_EQ(v->flags, 0u);
      // The neutral variant brings 64 properties of its own, while the bad and good ones add none.
      EXPECT_EQ(v->propertyCount, std::strcmp(variant, "AI_NEUTRAL_") == 0 ? 64 : 0);
    }
  }
  // Spot checks of the neutral list by position, from the first entry (0) to the last (63), so an
  // inserted or reordered property fails here even if its values are right.
  const ServerClassRecord* neutral = engine.GetClass("AI_NEUTRAL_Maid");
  struct Row {
    int index;
    const char* name;
    const char* value;
    uint32_t flags;
  } rows[] = {{0, "ISE1st", "Nothing", 0x40080},   {1, "ISE", "Distress", 0x20080}, {3, "ISEFalse", "Nothing", 0x1},
              {17, "IHEWeaponFire", "Panic", 0x20080}, {27, "IHAWeaponFire", "Nothing", 0x1},
              {29, "GSE", "Distress", 0x20400}, {55, "GHAWeaponFire", "Nothing", 0x1},
              {56, "CanSeeEnemyFlashlight", "FALSE", 0x101}, {63, "HearEnemyDisturbanceDistance", "0", 0x103}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(neutral->properties[r.index].name, r.name);
    EXPECT_STREQ(neutral->properties[r.index].defaultText, r.value);
    EXPECT_EQ(neutral->properties[r.index].flags, r.flags);
  }
}

TEST_F(HumanCharacterTest, VariantsSetAllegianceSensePeriodAndTemplate) {
  struct Row {
    const char* cls;
    int32_t alignment;
    float period;
  } rows[] = {{"AI_BAD_Russian", 2, 0.1f}, {"AI_GOOD_Partner", 1, 0.1f}, {"AI_NEUTRAL_Maid", 3, 1.0f}};
  // Good and bad characters poll their senses every 0.1, neutral ones every 1.0, ten times less
  // often.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    CAIHuman* ai = Place(r.cls, "someone");
    ASSERT_NE(ai, nullptr);
    EXPECT_STREQ(ai->TemplateName(), r.cls);
    EXPECT_EQ(ai->Alignment(), r.alignment);  // no such template in the data: the class's own
    EXPECT_FLOAT_EQ(ai->SensePollInterval(), r.period);
    // A missing state becomes -1, so it fails the comparison instead of being dereferenced.
    EXPECT_EQ(ai->GetHumanState() ? ai->GetHumanState()->GetType() : -1, kHumanStateIdle);
    // The missing template must be reported once for each class, and the character still has to
    // come up in its idle state.
    EXPECT_EQ(ConsoleLines(std::string("Bad AI Attribute Template referenced! : ") + r.cls), 1);
  }
  // A neutral bystander panics at gunfire and ignores what its defaults switch off.
  CAIHuman* maid = Place("AI_NEUTRAL_Maid", "maid");
  ASSERT_NE(maid, nullptr);
  CAISense* fire = maid->GetSenseMgr()->GetSense(kSenseHearEnemyWeaponFire);
  ASSERT_NE(fire, nullptr);
  // The outcome is set by hand, so the reaction lookup is tested without staging any gunfire. The
  // expected "Panic" is the IHEWeaponFire default checked in the property list above.
  fire->outcome = 4;
  const char* reaction = maid->GetSenseReaction(*fire);
  ASSERT_NE(reaction, nullptr);
  EXPECT_STREQ(reaction, "Panic");
  EXPECT_TRUE(maid->FirstReaction());  // the "1st" entries are all "Nothing"
}

TEST_F(HumanCharacterTest, TheHeroIsDeafTheFrogmanSwimsAndTheParatrooperParachutes) {
  CAIHuman* hero = Place("AI_GOOD_Hero", "hero");
  ASSERT_NE(hero, nullptr);
  // The senses are switched off as a whole at the manager; the frogman below is the counterpart
  // whose manager must stay enabled.
  EXPECT_EQ(hero->GetSenseMgr()->enabled, 0);
  EXPECT_FALSE(hero->SwimsFreely());
  CAIHuman* frogman = Place("AI_BAD_Frogman", "frogman");
  ASSERT_NE(frogman, nullptr);
  EXPECT_TRUE(frogman->SwimsFreely());
  // Swimming must show in the engine object's user flags as well as in the AI's own answer.
  EXPECT_NE(engine.GetObjectUserFlags(frogman->GetHandle()) & 0x100u, 0u);
  EXPECT_NE(frogman->GetSenseMgr()->enabled, 0);
  CAIHuman* para = Place("AI_NEUTRAL_Paratrooper", "para");
  ASSERT_NE(para, nullptr);
  EXPECT_TRUE(para->CanParachute());
  EXPECT_FALSE(para->SwimsFreely());
}

// A human's character effect says it is not the player (the client gives only the others a
// flashlight of their own) and that it is a human AI (character kind 2); its trackers are
// numbered on from there.
TEST_F(HumanCharacterTest, TheCharacterEffectOfAHumanIsNotThePlayersAndNamesItsKind) {
  CAIHuman* guard = Place("AI_BAD_WinterGuard", "guard");
  ASSERT_NE(guard, nullptr);
  const drev::compat::KRObject* record = drev::compat::LookupObject(guard->GetHandle());
  ASSERT_NE(record, nullptr);
  ASSERT_FALSE(record->effectMessage.empty());
  // Reads the stored effect message in the order it was written: the effect's id byte first, then
  // the character structure. Skipping the byte would shift every field after it.
  GameBodyView r(record->effectMessage.data(), record->effectMessage.size());
  EXPECT_EQ(r.U8(), SFX_CHARACTER);
  CHARCREATESTRUCT cs;
  ReadCharacterFX(r, &cs);
  EXPECT_EQ(cs.subclassByte0, 0) << "the player flag";
  // A tracker id of 0 means that the tracker is absent, so the expected counter depends on how
  // many exist: 2 with none, 3 with one, 4 with both.
  const int trackers = (guard->TwitchTrackerId() != 0) + (guard->BlinkTrackerId() != 0);
  EXPECT_EQ(cs.trackerIdCounter, 2 + trackers) << "the character kind, then one a tracker";
  // Ids start above 2 because the counter itself starts at the character kind, 2.
  for (int32_t id : {guard->TwitchTrackerId(), guard->BlinkTrackerId()})
    if (id) EXPECT_GT(id, 2);
}

TEST_F(HumanCharacterTest, TheReactionListingHoldsEachPlacedHumanWithItsAllegiancesDefaults) {
  LevelWorldWriter world;
  world.Add("AI_BAD_Russian", "Ivan", {0, 0, 0});
  world.Add("AI_NEUTRAL_Maid", "Greta", {200, 0, 0});
  ASSERT_TRUE(Load(world));
  g_bAutoSaved = 1;
  auto* ivan = Find<CAIHuman>("Ivan");
  auto* greta = Find<CAIHuman>("Greta");
  ASSERT_NE(ivan, nullptr);
  ASSERT_NE(greta, nullptr);
  Update(ivan, 1.0f);
  Update(greta, 1.0f);
  // What the crosshair shows does not make the BAD guard a bystander.
  SendTriggerMsgToObject(nullptr, ivan->GetHandle(), "CROSSHAIR NEUTRAL");
  // Makes sure the trigger really changed the guard's current alignment to neutral. Without this
  // the listing could show the bad defaults simply because nothing had happened.
  ASSERT_EQ(ivan->GetAlignmentValue(), 3);
  CCharacterMgr* mgr = CCharacterMgr::Instance();
  ASSERT_NE(mgr, nullptr);
  // A writable array and not a string literal, since mkdtemp replaces the six X characters in
  // place.
  char dir[] = "/tmp/humanreactionsXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/AIReactionReset.txt";
  ASSERT_TRUE(mgr->DumpReactions(path.c_str()));
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  // The file goes first, because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
  const std::string s = text.str();
  // A section is headed by the class name, three underscores and the object's name, with the name
  // repeated on the line below. The position found is where the key searches for that character
  // start.
  const size_t bad = s.find("[AI_BAD_Russian___Ivan]\nName = \"Ivan\"\n");
  const size_t neutral = s.find("[AI_NEUTRAL_Maid___Greta]\nName = \"Greta\"\n");
  ASSERT_NE(bad, std::string::npos) << s.substr(0, 200);
  ASSERT_NE(neutral, std::string::npos) << s.substr(0, 200);
  // Each section's value of a key (the text between the quotes of its line).
  const auto value = [&](size_t section, const std::string& key) {
    // The newline before the key and the tab after it make the match exact, so "ISE" does not stop
    // at "ISE1st". The search begins at the section's header, which is how one key gives "Attack"
    // for Ivan and "Distress" for Greta.
    const size_t line = s.find("\n" + key + "\t", section);
    const size_t open = s.find('"', line);
    return line == std::string::npos ? std::string("<none>") : s.substr(open + 1, s.find('"', open + 1) - open - 1);
  };
  struct Row {
    const char* key;
    const char* bad;
    const char* neutral;
  } rows[] = {{"ISE1st", "Nothing", "Nothing"},         {"ISE", "Attack", "Distress"},
              {"IHEWeaponImpact", "Attack from cover", "Panic"}, {"GSEFlashlight", "AttacK", "Nothing"},
              {"GHAPain", "Nothing", "Panic"},         {"GHAWeaponFire", "Attack", "Nothing"}};
  // The comparison respects case, so "AttacK" has to appear in the file exactly as in the table.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(value(bad, r.key), r.bad);
    EXPECT_EQ(value(neutral, r.key), r.neutral);
  }
}

}  // namespace
}  // namespace drev::test
