// The AI base with the test kind: the update order, held trigger texts, the first sleep,
// difficulty scaling, damage, and the save record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_fixture.h"
#include "drev/server/characters/character_sound_sets.h"
#include "drev/shared/model_bute_mgr.h"
#include "support/assets/bute_builder.h"

namespace drev::test {
// A kind whose constructor picks the first model and style.
class StyledAI : public TestAI {
 public:
  StyledAI() {
    modelId_ = 0;
    style_ = 0;
  }
};
}  // namespace drev::test
using drev::test::StyledAI;
DEFINE_CLASS_NOPROPS(StyledAI, &TestAI_ClassRecord, ClassFlagHidden)

namespace drev::test {
namespace {

class AIBaseTest : public ::testing::Test, public AIFixture {
 protected:
  TestAI* LoadGuard(const std::string& initial = "", KRVector at = {}) {
    LevelWorldWriter world;
    auto& spec = world.Add("TestAI", "guard", at);
    if (!initial.empty()) spec.Text("Initial", initial);
    spec.Text("ISE", "TARGETPLAYER;ATTACK").Text("GHEWeaponFire", "IDLE");
    if (!Load(world)) return nullptr;
    return Find<TestAI>("guard");
  }
};

TEST_F(AIBaseTest, UpdateRunsInItsFixedOrderOnceTheGateOpens) {
  TestAI* ai = LoadGuard("IDLE");
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(g_bAutoSaved, 0);  // an AI from the world file closes the gate
  Update(ai, 1.0f);
  EXPECT_TRUE(ai->trace.empty());

  g_bAutoSaved = 1;
  Update(ai, 1.1f);
  // The initial command arrives while the first update still holds trigger texts.
  EXPECT_EQ(ai->trace, (std::vector<std::string>{"pre", "queue", "move", "queue", "post"}));
  EXPECT_EQ(ai->GetState(), nullptr);
  EXPECT_EQ(ai->HeldTriggerTexts(), "IDLE");

  ai->trace.clear();
  Update(ai, 1.2f);
  EXPECT_EQ(ai->trace, (std::vector<std::string>{"pre", "queue", "senses", "state-pre", "state", "state-post", "move",
                                                 "queue", "post"}));
  ASSERT_NE(ai->GetState(), nullptr);
  EXPECT_STREQ(ai->GetState()->GetName(), "Idle");

  SensedPlayer* player = MakePlayer({2000, 0, 0});
  ASSERT_NE(player, nullptr);
  Send(ai, "TARGETPLAYER");
  ASSERT_TRUE(ai->HasTarget());
  ai->trace.clear();
  Update(ai, 1.3f);
  EXPECT_EQ(ai->trace, (std::vector<std::string>{"pre", "queue", "target", "senses", "state-pre", "state", "state-post",
                                                 "move", "queue", "post"}));

  // Without the node manager the state waits; the senses still run.
  AISetNavigationReadyForTests(false);
  ai->trace.clear();
  Update(ai, 1.4f);
  EXPECT_EQ(ai->trace, (std::vector<std::string>{"pre", "queue", "target", "senses", "move", "queue", "post"}));

  // A target that dies is dropped at the next update, and the kind hears of it.
  AISetNavigationReadyForTests(true);
  DamageRecord kill;
  kill.amount = 100000;
  kill.Send(ai, player->GetHandle(), 0);
  ai->trace.clear();
  Update(ai, 1.5f);
  EXPECT_FALSE(ai->HasTarget());
  EXPECT_NE(std::find(ai->trace.begin(), ai->trace.end(), "lost"), ai->trace.end());
}

TEST_F(AIBaseTest, TextsHeldBeforeTheFirstUpdateRunWholeAndInOrder) {
  TestAI* ai = LoadGuard();
  ASSERT_NE(ai, nullptr);
  g_bAutoSaved = 1;
  // One text far longer than any fixed buffer: 150 commands and a last one.
  std::string chain;
  for (int i = 0; i < 150; ++i) chain += "FOVBIAS 45;";
  chain += "DEBUG 7";
  Send(ai, "FOVBIAS 0");
  Send(ai, chain.c_str());
  Send(ai, "FOVBIAS 180");
  EXPECT_EQ(ai->HeldTriggerTexts(), "FOVBIAS 0;" + chain + ";FOVBIAS 180");
  EXPECT_EQ(ai->DebugLevel(), 0);  // nothing ran yet

  Update(ai, 1.0f);  // the first update ends the holding
  EXPECT_FALSE(ai->HoldsTriggerTexts());
  EXPECT_EQ(ai->DebugLevel(), 0);
  Update(ai, 1.1f);
  EXPECT_TRUE(ai->HeldTriggerTexts().empty());
  EXPECT_EQ(ai->DebugLevel(), 7);
  EXPECT_NEAR(ai->FovBias(), 0.0f, 1e-6f);  // the last FOVBIAS ran last
  EXPECT_TRUE(ai->unknownCommands.empty());
}

TEST_F(AIBaseTest, AnIdleAIGoesToSleepOnceUnlessSomethingIsPending) {
  struct Case {
    const char* what;
    bool gateOpen;
    const char* initial;
    bool cinematic;
    bool sleeps;
  } cases[] = {
      {"nothing pending", true, "", false, true},
      {"the gate closed", false, "", false, false},
      {"an initial command waiting", true, "IDLE", false, false},
      {"a cinematic in control", true, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestAI* ai = LoadGuard(c.initial);
    ASSERT_NE(ai, nullptr);
    if (c.initial[0]) AISetNavigationReadyForTests(false);  // the command keeps waiting
    auto* trigger = Make<Recorder>(Recorder_ClassRecord, "cine");
    if (c.cinematic) ai->LinkCinematicTrigger(trigger->GetHandle());
    g_bAutoSaved = c.gateOpen ? 1 : 0;
    Update(ai, 1.0f);
    EXPECT_EQ(ai->IsSettled(), c.sleeps);
    EXPECT_EQ(engine.GetObjectState(ai->GetHandle()) == 3, c.sleeps);
    AISetNavigationReadyForTests(true);
  }
}

TEST_F(AIBaseTest, DifficultyScalesToughnessAccuracyAndLag) {
  struct Case {
    uint8_t level;
    float factor;
  } cases[] = {{0, 0.8f}, {1, 0.9f}, {2, 1.0f}, {3, 1.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    SetDifficulty(c.level);
    EXPECT_FLOAT_EQ(GetDifficultyFactor(), c.factor);
    TestAI* ai = LoadGuard();
    ASSERT_NE(ai, nullptr);
    EXPECT_FLOAT_EQ(ai->HitPointOverride(), 100.0f * c.factor);  // template hit points 100
    EXPECT_FLOAT_EQ(ai->ArmorOverride(), 10.0f * c.factor);
    EXPECT_FLOAT_EQ(ai->GetAccuracy(), 0.8f * c.factor);
    ai->SetAccuracyModifier(0.5f, 4.0f);
    EXPECT_FLOAT_EQ(ai->ModifierTimeLeft(), 4.0f / c.factor);
    // Without a target the lag grows towards its limit over the factor.
    g_bAutoSaved = 1;
    for (int i = 0; i < 60; ++i) Update(ai, 1.0f + 0.1f * static_cast<float>(i));
    EXPECT_NEAR(ai->Lag(), 2.0f / c.factor, 1e-4f);
  }
}

TEST_F(AIBaseTest, DamageReachesTheStateUnlessImmuneAndDeathEndsTheCinematic) {
  TestAI* ai = LoadGuard("IDLE");
  ASSERT_NE(ai, nullptr);
  g_bAutoSaved = 1;
  Update(ai, 1.0f);
  Update(ai, 1.1f);
  auto* idle = dynamic_cast<TestIdleState*>(ai->GetState());
  ASSERT_NE(idle, nullptr);
  auto* trigger = Make<Recorder>(Recorder_ClassRecord, "cine");
  ai->LinkCinematicTrigger(trigger->GetHandle());
  struct Case {
    const char* what;
    int type;
    float amount;
    bool canDamage;
    int stateSees;
  } cases[] = {{"a bullet", 0, 5.0f, true, 1},
               {"a melee blow: AIs other than the baroness are immune", 13, 5.0f, true, 0},
               {"a bullet at an AI made invulnerable (its state would take it)", 0, 5.0f, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ai->Destructible().SetCanDamage(c.canDamage);
    const int before = idle->damageSeen;
    DamageRecord d;
    d.damageType = c.type;
    d.amount = c.amount;
    d.Send(trigger, ai->GetHandle(), 0);
    EXPECT_EQ(idle->damageSeen - before, c.stateSees);
  }
  ai->Destructible().SetCanDamage(true);
  EXPECT_EQ(ai->CinematicTrigger(), trigger->GetHandle());
  ASSERT_EQ(ai->WeaponCount(), -1) << "no weapon list built";
  DamageRecord lethal;
  lethal.amount = 100000;
  lethal.Send(trigger, ai->GetHandle(), 0);
  EXPECT_TRUE(ai->IsDead());
  EXPECT_EQ(ai->WeaponCount(), 0) << "death empties the lists";
  EXPECT_EQ(ai->CinematicTrigger(), 0u);
  ASSERT_FALSE(trigger->received.empty());
  EXPECT_EQ(trigger->received.back().second, "OFF");
}

// An AI kind that chooses its model and style itself, made by code from a bare create
// struct (no properties, so no file names chosen before creation), takes its model's file
// and skin at start-up.
TEST_F(AIBaseTest, AnAIMadeByCodeTakesItsModelsFilesAtStartUp) {
  LevelWorldWriter world;
  ASSERT_TRUE(Load(world));
  auto* ai = Make<StyledAI>(StyledAI_ClassRecord, "spawned");
  ASSERT_NE(ai, nullptr);
  const CModelButeMgr* models = CModelButeMgr::Instance();
  ASSERT_NE(models, nullptr);
  const std::string file = models->GetModelFile(ai->ModelId(), ai->Style());
  const std::string skin = models->GetSkinFile(ai->ModelId(), ai->Style());
  ASSERT_FALSE(file.empty());
  char gotFile[128] = {}, gotSkin[128] = {};
  ASSERT_EQ(engine.GetObjectFilenames(ai->GetHandle(), gotFile, sizeof gotFile, gotSkin, sizeof gotSkin), KR_OK);
  EXPECT_EQ(std::string(gotFile), file);
  EXPECT_EQ(std::string(gotSkin), skin);
}

// A cinematic trigger takes the AIs that speak its lines while it runs (they then keep
// their ten-second deactivation delay) and gives them back when it ends.
TEST_F(AIBaseTest, ACinematicTakesTheAIsThatSpeakItsLinesAndGivesThemBack) {
  LevelWorldWriter world;
  world.Add("TestAI", "guard", {});
  world.Add("CinematicTrigger", "scene", {0, 100, 0})
      .Text("Dialogue1", "101")
      .Text("WhoPlaysDialogue1", "guard")
      .Real("Delay1", 100)
      .Bool("CreateCamera", false);
  ASSERT_TRUE(Load(world));
  auto* ai = Find<TestAI>("guard");
  BaseClass* scene = Find("scene");
  ASSERT_TRUE(ai && scene);
  Send(scene, "ON");
  for (float t = 0.05f; t <= 0.5f; t += 0.05f) {
    At(t);
    engine.Tick();
  }
  EXPECT_EQ(ai->CinematicTrigger(), scene->GetHandle());
  Send(scene, "OFF");
  EXPECT_EQ(ai->CinematicTrigger(), 0u);
  EXPECT_EQ(LogLines("not available in this build"), 0);
}

// The AI speaks with the voice of its model: pain when hurt, its death sounds on asking.
class AIVoiceTest : public ::testing::Test, public AIFixture {
 protected:
  static GameDataFiles Files() {
    GameDataFiles files = AIGameData();
    ButeBuilder b;
    b.Tag("Agent").Numbered("Pain", {"Snd\\AgentPain.wav"}).Numbered("Death", {"Snd\\AgentDeath.wav"});
    b.Tag("Female").Numbered("DeathQuiet", {"Snd\\HerLastSigh.wav"});
    b.Tag("Paths").Str("Dialogue", "Snd\\Dialogue\\");
    files["Attributes\\ServerSnd.txt"] = b.Text();
    return files;
  }
  AIVoiceTest() : AIFixture(Files()) {}
};

TEST_F(AIVoiceTest, PainAndDeathSoundsComeFromTheModelsVoice) {
  LevelWorldWriter world;
  world.Add("TestAI", "guard", {});
  ASSERT_TRUE(Load(world));
  auto* ai = Find<TestAI>("guard");
  ASSERT_NE(ai, nullptr);
  ai->SetModel(0);  // "Agent": female, of nowhere
  g_bAutoSaved = 1;
  Update(ai, 1.0f);
  const auto text = [](const char* s) { return std::string(s ? s : "(none)"); };
  EXPECT_EQ(text(ai->GetDamageSound()), "Snd\\AgentPain.wav");
  EXPECT_EQ(text(ai->GetDeathSound()), "Snd\\AgentDeath.wav");
  EXPECT_EQ(text(ai->GetDeathQuietSound()), "Snd\\HerLastSigh.wav");
  // A kind the voice has no file for says nothing.
  ai->PlayAISound(CSK_PATROL);
  EXPECT_EQ(ai->DialogueSound(), 0u);
  DamageRecord hurt;
  hurt.damageType = 0;
  hurt.amount = 5;
  hurt.Send(ai, ai->GetHandle(), 0);
  EXPECT_NE(ai->DialogueSound(), 0u);
  EXPECT_EQ(ai->DialogueKind(), GetSoundPriority(CSK_PAIN));
  EXPECT_EQ(LogLines("not available in this build"), 0);
}

TEST_F(AIBaseTest, SaveRecordIsByteExactAndADamagedOneIsRefused) {
  engine.SetRestoreVersion(14);
  TestAI* ai = LoadGuard("IDLE");
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({300, 0, 0});
  g_bAutoSaved = 1;
  Update(ai, 1.0f);
  Send(ai, "TARGETPLAYER");
  Send(ai, "FOVBIAS 120");
  Send(ai, "ALWAYSACTIVATE 1");
  Update(ai, 1.1f);
  ai->QueueCommand("FACEPOS %d,%d,%d", 1, 2, 3);
  ASSERT_TRUE(ai->HasTarget());
  const std::unordered_map<ObjectHandle, uint32_t> indices{{player->GetHandle(), 1}, {ai->GetHandle(), 2}};
  const std::vector<uint8_t> blob = SaveBlob(ai, indices);

  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "restored");
  auto* restored = dynamic_cast<TestAI*>(
      engine.CreateObjectFromClass(&TestAI_ClassRecord, &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  ASSERT_NE(restored, nullptr);
  g_bAutoSaved = 0;
  LoadBlob(restored, blob, {0, player->GetHandle(), restored->GetHandle()});
  EXPECT_EQ(g_bAutoSaved, 1);  // a restored AI opens the gate
  EXPECT_FALSE(restored->RestoreFailed());
  EXPECT_TRUE(restored->HasTarget());
  EXPECT_STREQ(restored->QueuedCommand(), "FACEPOS 1,2,3");
  const std::vector<uint8_t> again = SaveBlob(restored, {{player->GetHandle(), 1}, {restored->GetHandle(), 2}});
  size_t differs = 0;
  while (differs < again.size() && differs < blob.size() && again[differs] == blob[differs]) ++differs;
  EXPECT_EQ(again.size(), blob.size());
  EXPECT_EQ(differs, blob.size()) << "the records differ from byte " << differs;

  // Cuts inside a field (a cut between fields rewinds the record for the next handler).
  for (size_t cut : {blob.size() - 5, blob.size() / 2 + 1, size_t{3}}) {
    SCOPED_TRACE(cut);
    auto* broken = dynamic_cast<TestAI*>(
        engine.CreateObjectFromClass(&TestAI_ClassRecord, &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
    ASSERT_NE(broken, nullptr);
    LoadBlob(broken, std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<long>(cut)),
             {0, player->GetHandle(), broken->GetHandle()});
    EXPECT_TRUE(broken->RestoreFailed());
    broken->trace.clear();
    Update(broken, 2.0f);
    EXPECT_TRUE(broken->trace.empty());  // a refused AI stays inert
  }
}

}  // namespace
}  // namespace drev::test
