// The human AI class, its state pools and saved state, the command table and the
// resting and impaired states.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drev/server/ai/human/ai_human_states.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/shared/game_messages.h"
#include "human_fixture.h"
#include "drev/shared/sfx_messages.h"

namespace drev::test {
namespace {

// A state that holds commands for later, as the get-backup kind does.
class QueueingState : public AIPooled<QueueingState>, public CAIHumanState {
 public:
  DREV_AI_POOLED(QueueingState)
  bool QueuesCommands() override { return true; }
  // Answers with the get-backup kind's id, not one of its own, so whatever asks for the kind takes
  // this object for a GetBackup state.
  int32_t GetType() override { return kHumanStateGetBackup; }
};
void QueueingState::Construct() { CAIHumanState::Construct(); }
void QueueingState::Destruct() { CAIHumanState::Destruct(); }

// Joins the gtest base with the helpers for making a human, sending it commands and reading its
// kind and the logs. HumanSaveTest builds on it, so a change here reaches the save tests as well.
class HumanStateTest : public ::testing::Test, public HumanFixture {};

TEST_F(HumanStateTest, PoolsGrowByDoublingAndReleaseSwapsTheLastLiveObject) {
  // A kind of the tests' own, so no other test has grown its pool; the fixture's level load
  // made room in every pool, given back first.
  ASSERT_EQ(QueueingState::LiveCount(), 0);
  // Capacity has to start from zero, or the list of capacities checked below would not begin at 1.
  ASSERT_TRUE(QueueingState::Resize(0));
  std::vector<QueueingState*> taken;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 5; ++i) {
    taken.push_back(QueueingState::Take());
    capacities.push_back(QueueingState::Capacity());
  }
  // The capacity is noted after each take: the first grows 0 to 1, the second to 2, the third to
  // 4, the fourth still fits, and the fifth doubles it to 8.
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
  // Releasing from the middle moves the last live object into the freed slot.
  taken[1]->Release();
  EXPECT_EQ(QueueingState::LiveCount(), 4);
  // Before the release the five objects sat at indices 0 to 4. The last one takes over index 1 and
  // the released one goes to index 4, just past the four still live, so the live objects stay
  // packed at the front.
  EXPECT_EQ(taken[4]->PoolIndex(), 1);
  EXPECT_EQ(taken[1]->PoolIndex(), 4);
  // The last live object goes back where it is.
  taken[3]->Release();
  // The live order is now 0, 4, 2, 3 by position in the vector, so taken[3] is the last live
  // object and keeps its index.
  EXPECT_EQ(taken[3]->PoolIndex(), 3);
  // Warm: taking and giving back hands out the same objects without growing.
  for (int round = 0; round < 50; ++round) {
    // Three objects are live here, so the two extra takes peak at five and stay within the
    // capacity of 8.
    QueueingState* a = QueueingState::Take();
    QueueingState* b = QueueingState::Take();
    b->Release();
    a->Release();
  }
  EXPECT_EQ(QueueingState::Capacity(), 8);
  // The pool is shared by the whole test program, and this test begins by requiring that none of
  // its objects is live, so the remaining three must go back.
  for (QueueingState* s : {taken[0], taken[2], taken[4]}) s->Release();
  EXPECT_EQ(QueueingState::LiveCount(), 0);
}

TEST_F(HumanStateTest, SwitchingToTheSameKindHandsBackTheReleasedObjectFreshlyConstructed) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  // Sets three values away from their defaults, so that the second command shows whether each of
  // them was reset.
  Send(ai, "AWARE POSE=SIT INTERRUPT=no NEXT=IDLE");
  CAIHumanState* first = ai->GetHumanState();
  ASSERT_EQ(Kind(ai), kHumanStateAware);
  EXPECT_EQ(first->GetPose(), CAIHumanState::kPoseSit);
  EXPECT_FALSE(first->Interrupt());
  Send(ai, "aware");
  // The old state goes back to the pool before the new one is taken, so the same address returns.
  // A pointer to a state therefore cannot tell whether the state was replaced; the pose, interrupt
  // flag and next commands checked below can.
  EXPECT_EQ(ai->GetHumanState(), first);
  EXPECT_EQ(first->GetPose(), CAIHumanState::kPoseUnknown);
  EXPECT_TRUE(first->Interrupt());
  EXPECT_EQ(first->NextCount(), 0);
}

TEST_F(HumanStateTest, BaseKeysSetPoseAndInterrupt) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  CAIHumanState* s = ai->GetHumanState();
  ASSERT_NE(s, nullptr);
  struct Row {
    const char* name;
    const char* value;
    int32_t pose;
    bool interrupt;
  } rows[] = {
      {"POSE", "lean", 1, true},     {"POSE", "floor", 1, true}, {"pose", "CHAIR", 2, true},
      {"POSE", "Stand", 1, true},    {"INTERRUPT", "no", 1, false}, {"INTERRUPT", "yes", 1, true},
      {"INTERRUPT", "0", 1, false},  {"interrupt", "1", 1, true},  {"POSE", nullptr, 1, true},
  };
  // All rows act on one state, so each expects what the earlier rows left behind. CHAIR sets the
  // pose to 2 so that the return to 1 on "Stand" shows, and the INTERRUPT rows also prove that the
  // pose stays put. Unknown pose words such as "lean" end at 1, the same as "Stand".
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + "=" + (r.value ? r.value : "<none>"));
    s->HandleNameValuePair(r.name, r.value);
    EXPECT_EQ(s->GetPose(), r.pose);
    EXPECT_EQ(s->Interrupt(), r.interrupt);
  }
}

TEST_F(HumanStateTest, TheKindTableGivesNamesDistanceWideBerthAndTheSearchMask) {
  struct Row {
    int32_t id;
    const char* name;
    bool distance, wideBerth, clearsSearch;
  } rows[] = {
      {0, "Idle", false, false, false},      {3, "Drowsy", false, true, false},
      {8, "Attack", true, false, true},      {9, "AttackFromCover", true, true, true},
      {17, "Patrol", false, true, false},    {29, "GetBackup", true, true, false},
      {31, "Charge", true, false, true},     {41, "IngeSing", true, true, false},
  };
  for (const Row& r : rows) {
    const HumanStateKind* k = FindHumanStateKind(r.id);
    ASSERT_NE(k, nullptr) << r.id;
    EXPECT_STREQ(k->name, r.name);
    EXPECT_EQ(k->liftsDistance, r.distance) << r.name;
    EXPECT_EQ(k->wideBerth, r.wideBerth) << r.name;
    EXPECT_EQ(k->clearsSearch, r.clearsSearch) << r.name;
  }
  // The ids have gaps: 30 and 40 lie inside the range but have no kind, while -1 and 42 lie
  // outside it. A caller must be ready for a null result even for an id between 0 and 41.
  for (int32_t missing : {30, 40, -1, 42}) EXPECT_EQ(FindHumanStateKind(missing), nullptr) << missing;
}

TEST_F(HumanStateTest, EveryKeywordLeadsToItsKindWithoutRegardToCase) {
  struct Row {
    const char* keyword;
    int32_t kind;
  } rows[] = {
      {"IDLE", 0},  {"AWARE", 1},  {"LOOKAT", 2},  {"TAIL", 22},  {"FOLLOWFOOTPRINT", 23},  {"INVESTIGATE", 24},
      {"CHECKBODY", 25},  {"SEARCH", 20},  {"CHARGE", 31},  {"CHASE", 21},  {"PANIC", 15},  {"DISTRESS", 16},
      {"DROWSY", 3},  {"UNCONSCIOUS", 4},  {"STUNNED", 5},  {"ATTACK", 8},  {"DRAW", 7},  {"ATTACKFROMCOVER", 9},
      {"ATTACKFROMVANTAGE", 10},  {"ATTACKFROMVIEW", 11},  {"ATTACKONSIGHT", 12},  {"ASSASSINATE", 6},
      {"COVER", 14},  {"PATROL", 17},  {"GOTO", 18},  {"FLEE", 19},  {"FOLLOW", 33},  {"GETBACKUP", 29},
      {"USEOBJECT", 27},  {"PICKUPOBJECT", 26},  {"TALK", 28},  {"ANIMATE", 32},  {"PARADIVE", 34},
      {"PARASHOOT", 35},  {"PARADIE", 36},  {"PARAESCAPE", 37},  {"ATTACKPROP", 13},  {"HELIATTACK", 38},
      {"SCOT-BOX", 39},  {"INGE-SING", 41},
  };
  // Both counts are asserted before the loop because it indexes the two arrays together up to 40.
  // A new keyword needs a new row here, at the same position as in the table.
  ASSERT_EQ(HumanStateCommandCount, 40);
  ASSERT_EQ(sizeof rows / sizeof rows[0], 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_STREQ(HumanStateCommandTable[i].keyword, rows[i].keyword);
    EXPECT_EQ(HumanStateCommandTable[i].kind, rows[i].kind);
    std::string lower = rows[i].keyword;
    // std::tolower is undefined for negative values other than EOF, hence the cast through
    // unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindHumanStateCommand(lower.c_str()), rows[i].kind) << lower;
    EXPECT_EQ(FindHumanStateCommand(("?" + lower).c_str()), rows[i].kind) << lower;
  }
  // TRACKPLAYER is a command of the AI itself and has no row in this table.
  EXPECT_EQ(FindHumanStateCommand("TRACKPLAYER"), -1);
  EXPECT_EQ(FindHumanStateCommand("??IDLE"), -1);
}

TEST_F(HumanStateTest, CommandsSwitchStatesAndAKindNotBuiltKeepsTheState) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  struct Row {
    const char* command;
    int32_t kind;  // the kind afterwards
  } rows[] = {
      {"aware", kHumanStateAware},       {"Drowsy", kHumanStateDrowsy},   {"LOOKAT POSITION=1,2,3", kHumanStateLookAt},
      {"PATROL", kHumanStateLookAt},     {"patrol", kHumanStateLookAt},   {"idle", kHumanStateIdle},
  };
  // The rows build on each other: both PATROL rows expect LookAt because that is the state the row
  // before them entered. The closing "idle" shows that the AI still takes commands afterwards.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    Send(ai, r.command);
    EXPECT_EQ(Kind(ai), r.kind);
  }
  // Not a pool that cannot grow: nothing to report.
  EXPECT_EQ(LogLines("no Patrol state"), 0);
}

TEST_F(HumanStateTest, ConditionalCommandsFollowTheMask) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  // The mask belongs to the current state object, not to the AI, so it lasts only until the next
  // switch. Here it blocks Aware, while Drowsy still passes and brings a new mask with it.
  ai->GetHumanState()->SetMask(kHumanStateAware, false);
  Send(ai, "?AWARE");
  EXPECT_EQ(Kind(ai), kHumanStateIdle);
  Send(ai, "?DROWSY");
  EXPECT_EQ(Kind(ai), kHumanStateDrowsy);
  Send(ai, "?AWARE");  // the new state's mask is whole again
  EXPECT_EQ(Kind(ai), kHumanStateAware);
  Send(ai, "?TRACKPLAYER");  // only table keywords take the question mark
  EXPECT_EQ(ConsoleLines("Unrecognized command (\"?TRACKPLAYER\")"), 1);
  Send(ai, "FROBNICATE now");
  // The message quotes just the command word and leaves out its arguments.
  EXPECT_EQ(ConsoleLines("Unrecognized command (\"FROBNICATE\")"), 1);
}

TEST_F(HumanStateTest, ImpairedStatesRejectTableCommandsButNotTheOwnKeywords) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  MakePlayer({100, 0, 0});
  for (const char* impaired : {"STUNNED", "UNCONSCIOUS TIME=100"}) {
    SCOPED_TRACE(impaired);
    Send(ai, impaired);
    const int32_t kind = Kind(ai);
    ASSERT_TRUE(kind == kHumanStateStunned || kind == kHumanStateUnconscious);
    Send(ai, "IDLE");
    Send(ai, "ATTACK");
    EXPECT_EQ(Kind(ai), kind);
    // HOLSTER is not a table keyword, so the state's refusal of table commands does not reach it.
    Send(ai, "HOLSTER Pistol");
    EXPECT_STREQ(ai->HolsterText(), "Pistol");
    ai->GetHumanState()->HandleNameValuePair("POSE", "SIT");
  }
}

TEST_F(HumanStateTest, AQueueingStateTakesTheCommandAsItsNextTextAndRefusesAnOverlongOne) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  QueueingState* q = QueueingState::Take();
  ai->Put(q);
  Send(ai, "?AWARE FIRSTSOUND=TRUE");
  EXPECT_EQ(ai->GetHumanState(), q);
  ASSERT_EQ(q->NextCount(), 1);
  // The question mark is kept, so the condition is not settled at the time of queueing. Each word
  // is stored with a space after it, the last one too, which is why a plain "AWARE" reads back as
  // "AWARE ".
  EXPECT_STREQ(q->NextCommand(0), "?AWARE FIRSTSOUND=TRUE ");
  Send(ai, "AWARE");
  EXPECT_STREQ(q->NextCommand(1), "AWARE ");
  // An over-long command is refused whole, never cut into another command.
  const std::string longArg = "RETURN=" + std::string(1100, 'x');
  Send(ai, ("AWARE " + longArg).c_str());
  EXPECT_EQ(q->NextCount(), 2);
  EXPECT_EQ(LogLines("queued command \"AWARE\" refused"), 1);
}

TEST_F(HumanStateTest, OwnKeywordsTrackThePlayerForceTheGroundAndHolster) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  SensedPlayer* player = MakePlayer({100, 0, 0});
  ASSERT_NE(player, nullptr);
  struct Row {
    const char* command;
    uint8_t flag;
    float time;
  } rows[] = {{"TRACKPLAYER", 1, 0}, {"TRACKPLAYER OFF", 0, 0}, {"TRACKPLAYER 45", 1, 45}, {"trackplayer on", 1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    // Drops the messages of earlier rows, so that the size check counts what this command alone
    // sent.
    engine.sent.clear();
    Send(ai, r.command);
    const auto sent = Sent(MID_EFFECT_MESSAGE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->flags, 2u);
    GameBodyView body(sent[0]->bytes.data(), sent[0]->bytes.size());
    CharacterFXMessage m;
    ASSERT_TRUE(ReadCharacterFXMessage(body, &m));
    EXPECT_EQ(m.object, ai->GetHandle());
    EXPECT_EQ(m.subId, CFX_LOOK_AT_OBJECT);
    EXPECT_EQ(m.lookObject, player->GetHandle());
    EXPECT_STREQ(m.node, "Head_node");
    EXPECT_FLOAT_EQ(m.turnRate, 130.0f);
    EXPECT_FLOAT_EQ(m.duration, r.time);
    // OFF sends the same full message as ON, with object, node and turn rate filled in; the flag
    // is what tells them apart. A number in place of ON or OFF switches tracking on and becomes
    // the duration, as 45 does.
    EXPECT_EQ(m.value, r.flag);
  }
  Send(ai, "FORCEGROUND yes");
  EXPECT_TRUE(ai->ForceGround());
  Send(ai, "FORCEGROUND F");
  EXPECT_FALSE(ai->ForceGround());
  Send(ai, "HOLSTER Rifle");
  Send(ai, "HOLSTER Knife");
  EXPECT_STREQ(ai->HolsterText(), "Knife");
  // No weapon and no socket: the cinematic shot does nothing.
  Send(ai, "CINEFIRE");
  EXPECT_EQ(ConsoleLines("Unrecognized command"), 0);
}

TEST_F(HumanStateTest, AStatePoolThatCannotGrowLeavesTheAIWithoutAStateAndOneLogLine) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  // The pool is full and may not grow.
  std::vector<CAIHumanStateAware*> held;
  while (CAIHumanStateAware::LiveCount() < CAIHumanStateAware::Capacity()) held.push_back(CAIHumanStateAware::Take());
  // With every slot taken and the limit at the present capacity, the next Take would have to grow
  // the pool and fails.
  CAIHumanStateAware::SetGrowthLimitForTests(CAIHumanStateAware::Capacity());
  Send(ai, "AWARE NEXT=IDLE");
  // The previous state has already been given up when the take fails, so the AI is left with none
  // and does not fall back to the old one. Code that uses the current state must allow for null.
  EXPECT_EQ(ai->GetHumanState(), nullptr);
  EXPECT_EQ(ai->GetState(), nullptr);
  EXPECT_EQ(LogLines("no Aware state (its pool cannot grow)"), 1);
  Update(ai, 2.0f);  // no state: nothing to consult
  EXPECT_EQ(ai->GetBodyState(), 0);
  Send(ai, "?IDLE");  // without a state a conditional command runs
  EXPECT_EQ(Kind(ai), kHumanStateIdle);
  // The limit is static and would outlast this test, and other tests need Aware states too.
  CAIHumanStateAware::SetGrowthLimitForTests(-1);
  for (CAIHumanStateAware* s : held) s->Release();
}

// ---- Saved state ----

class HumanSaveTest : public HumanStateTest {
 protected:
  HumanSaveTest() { engine.SetRestoreVersion(14); }
  // Saving writes the AI's handle as the number 1, and LoadInto passes a list whose entry 1 is the
  // fresh human's handle. References to the saved AI thus become references to the restored one.
  std::vector<uint8_t> SaveOf(TestHuman* ai) { return SaveBlob(ai, {{ai->GetHandle(), 1}}); }
  TestHuman* LoadInto(const std::vector<uint8_t>& blob) {
    TestHuman* fresh = Fresh();
    if (fresh) LoadBlob(fresh, blob, {0, fresh->GetHandle()});
    return fresh;
  }
};

TEST_F(HumanSaveTest, EachKindAndNoStateRoundTripByteForByte) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  const char* commands[] = {"IDLE POSE=SIT", "AWARE INTERRUPT=FALSE NEXT=IDLE", "LOOKAT POSITION=5,0,0",
                            "DROWSY", "UNCONSCIOUS TIME=30 AWARE=FALSE", "STUNNED",
                            "ATTACK POSTURE=CROUCH CHASE=FALSE CHASEDELAY=4", nullptr};
  for (const char* command : commands) {
    SCOPED_TRACE(command ? command : "no state");
    if (command) {
      Send(ai, command);
      ASSERT_NE(ai->GetHumanState(), nullptr);
    } else {
      ai->Put(nullptr);
      ASSERT_EQ(ai->GetHumanState(), nullptr);
    }
    // Both are the AI's own commands, so they work in each pass, even without a state. They give
    // the record values to carry that lie outside the state.
    Send(ai, "HOLSTER Sidearm;FORCEGROUND 1");
    const std::vector<uint8_t> blob = SaveOf(ai);
    TestHuman* restored = LoadInto(blob);
    ASSERT_NE(restored, nullptr);
    EXPECT_FALSE(restored->RestoreFailed());
    EXPECT_EQ(Kind(restored), Kind(ai));
    EXPECT_STREQ(restored->HolsterText(), "Sidearm");
    EXPECT_TRUE(restored->ForceGround());
    // The restored AI's handle is written as 1 as well; otherwise the two records could differ
    // merely because the objects have different handles.
    const std::vector<uint8_t> again = SaveBlob(restored, {{restored->GetHandle(), 1}});
    // Finds the first differing byte, so that a failure names the offset at which saving and
    // loading part ways.
    size_t differs = 0;
    while (differs < again.size() && differs < blob.size() && again[differs] == blob[differs]) ++differs;
    EXPECT_EQ(again.size(), blob.size());
    EXPECT_EQ(differs, blob.size()) << "the records differ from byte " << differs;
    if (Kind(ai) == kHumanStateAware) {
      auto* a = static_cast<CAIHumanStateAware*>(ai->GetHumanState());
      auto* b = static_cast<CAIHumanStateAware*>(restored->GetHumanState());
      EXPECT_EQ(a->AlertProp(), b->AlertProp());
      EXPECT_FALSE(b->Interrupt());
    }
    engine.RemoveObject(restored->GetHandle());
    EndTick();
  }
}

// The record's end mark may be missing (a record written without it restores whole); any
// other cut inside the human part is refused.
TEST_F(HumanSaveTest, ADamagedRecordIsRefusedWithALogLineWhereverItIsCut) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  Send(ai, "UNCONSCIOUS TIME=12");
  const std::vector<uint8_t> blob = SaveOf(ai);
  // The end mark is the last four bytes of the record.
  const size_t unmarked = blob.size() - 4;
  TestHuman* plain = LoadInto(std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<long>(unmarked)));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->RestoreFailed()) << "a record without the end mark";
  EXPECT_EQ(Kind(plain), Kind(ai));
  engine.RemoveObject(plain->GetHandle());
  EndTick();
  // Every cut inside the human part, which ends the record.
  const size_t humanLength = Written([&](IKRMessage* w) { ai->Save(w); }).size() -
                             Written([&](IKRMessage* w) { ai->CAI::Save(w); }).size();
  ASSERT_GT(humanLength, 40u);
  // The human part is what the full Save writes beyond CAI::Save, and it closes the record, so its
  // start is counted back from the end. The first cut leaves none of it, the last drops a single
  // byte.
  const size_t humanStart = blob.size() - humanLength;
  int refused = 0, tried = 0;
  for (size_t cut = humanStart; cut < blob.size(); ++cut) {
    if (cut == unmarked) continue;
    TestHuman* broken = LoadInto(std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<long>(cut)));
    ASSERT_NE(broken, nullptr);
    ++tried;
    refused += broken->RestoreFailed() ? 1 : 0;
    EXPECT_TRUE(broken->RestoreFailed()) << "cut at " << cut << " of " << blob.size();
    engine.RemoveObject(broken->GetHandle());
    EndTick();
  }
  EXPECT_EQ(refused, tried);
  EXPECT_GE(LogLines("refused restore"), 1);
}

TEST_F(HumanSaveTest, AnUnknownOrUnavailableKindIsRefusedAndNotReadOn) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  // Two records that differ first in the kind's low byte (both kinds want a wide berth).
  Send(ai, "DROWSY");
  const std::vector<uint8_t> drowsy = SaveOf(ai);
  ai->SetState(kHumanStateStunned, false);
  const std::vector<uint8_t> blob = SaveOf(ai);
  size_t at = 0;
  while (at < blob.size() && at < drowsy.size() && blob[at] == drowsy[at]) ++at;
  ASSERT_LT(at + 4, blob.size());
  // Stunned is kind 5, which confirms that the first difference between the records is the kind
  // and not some other field. The patches below overwrite four bytes from here.
  ASSERT_EQ(blob[at], 5);
  // 30 and 40 are gaps in the kind table, 42 lies past its end, 21 is Chase, a kind with a
  // keyword, and the last value is -2 when read as signed.
  for (uint32_t kind : {30u, 40u, 42u, 21u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(kind);
    std::vector<uint8_t> patched = blob;
    std::memcpy(&patched[at], &kind, 4);
    TestHuman* broken = LoadInto(patched);
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->RestoreFailed());
    engine.RemoveObject(broken->GetHandle());
    EndTick();
  }
  EXPECT_GE(LogLines("cannot be restored"), 5);
}

// ---- Resting and impaired states ----

TEST_F(HumanStateTest, LookAtTurnsTowardTheSideOfThePoint) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  // The points are built from the AI's own right vector, so the test holds whichever way the human
  // faces.
  const KRVector right = ai->Right();
  struct Row {
    std::string position;
    bool looksRight;
  } rows[] = {
      {std::to_string(right.x * 10) + "," + std::to_string(right.y * 10) + "," + std::to_string(right.z * 10), true},
      {std::to_string(-right.x * 10) + "," + std::to_string(-right.y * 10) + "," + std::to_string(-right.z * 10), false},
      {"", false},         // no numbers: the AI's own position, dot 0
      {"abc", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.position);
    Send(ai, ("LOOKAT POSITION=" + r.position).c_str());
    ASSERT_EQ(Kind(ai), kHumanStateLookAt);
    auto* s = static_cast<CAIHumanStateLookAt*>(ai->GetHumanState());
    // A positive dot product with the right vector gives the look to the right. Zero counts as
    // left, which is why the rows without numbers expect left.
    EXPECT_EQ(s->LookProp(), HumanAnimProps[r.looksRight ? kHumanLookRight : kHumanLookLeft]);
  }
}

TEST_F(HumanStateTest, UnconsciousLiesForItsTimeOverTheDifficultyAndRejectsCommandsUntilUp) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  struct Row {
    const char* time;
    float duration;
  } rows[] = {{"30", 30.0f}, {"soon", 0.0f}, {"7.5", 7.5f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.time);
    At(10.0f);
    // Set directly, because the unconscious state left by the previous row would refuse an IDLE
    // command.
    ai->SetState(kHumanStateIdle, true);
    Send(ai, (std::string("UNCONSCIOUS AWARE=FALSE TIME=") + r.time).c_str());
    ASSERT_EQ(Kind(ai), kHumanStateUnconscious);
    auto* s = static_cast<CAIHumanStateUnconscious*>(ai->GetHumanState());
    EXPECT_FLOAT_EQ(s->Duration(), r.duration);
    // A higher difficulty factor shortens the sleep: 30 seconds at a factor of 2 would end at 25,
    // not 40. Text that is no number, like "soon", gives a duration of 0 and a wake time of now.
    EXPECT_NEAR(s->WakeTime(), 10.0f + r.duration / GetDifficultyFactor(), 0.001f);
    EXPECT_FALSE(s->ComesToAware());
    EXPECT_TRUE(s->RejectsCommands());
    Send(ai, "UNCONSCIOUS");  // refused while lying
    EXPECT_EQ(ai->GetHumanState(), s);
    // A sleeping hit restarts the full count from now.
    At(12.0f);
    DamageRecord d;
    d.damageType = 11;
    s->HandleDamage(d);
    // The whole duration is counted again from the hit, not just the rest of it: 30 seconds at a
    // factor of 1 would move the wake time from 40 to 42.
    EXPECT_NEAR(s->WakeTime(), 12.0f + r.duration / GetDifficultyFactor(), 0.001f);
    EXPECT_EQ(s->Phase(), 0);
  }
}

TEST_F(HumanStateTest, DrowsyStartsAsleepWakesOnCommandAndDiesOfABulletButNotAStun) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  Send(ai, "DROWSY");
  auto* s = static_cast<CAIHumanStateDrowsy*>(ai->GetHumanState());
  ASSERT_NE(s, nullptr);
  // A new state reports awake until its first update, so code that asks before then gets the
  // opposite of what follows.
  EXPECT_TRUE(s->Awake());
  Update(ai, 2.0f);
  EXPECT_FALSE(s->Awake());  // the first update flips it
  Send(ai, "AWAKE");
  EXPECT_TRUE(s->Awake());
  EXPECT_EQ(ai->GetHumanState(), s);
  Send(ai, "ASLEEP");
  EXPECT_FALSE(s->Awake());
  struct Row {
    int32_t type;
    bool dies;
  } rows[] = {{12, false}, {13, false}, {10, false}, {2, true}};
  // The rows share one AI, so the deadly type must come last; after it IsDead would stay true for
  // any row that followed.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    DamageRecord d;
    d.damageType = r.type;
    d.amount = 1;
    s->HandleDamage(d);
    EXPECT_EQ(ai->IsDead(), r.dies);
  }
}

TEST_F(HumanStateTest, StunnedQueuesAttackAfterItsTimeButRefusesCommandsForFifteenSeconds) {
  TestHuman* ai = Human();
  ASSERT_NE(ai, nullptr);
  // The factor must be above 1 to open a gap between two times: the attack is queued after 15
  // seconds divided by the factor, but commands are refused for the full 15. At a factor of 1.25
  // the gap would run from 12 to 15 seconds.
  SetDifficulty(3);  // the hardest level: the factor is above 1
  const float factor = GetDifficultyFactor();
  ASSERT_GT(factor, 1.0f);
  Send(ai, "STUNNED");
  auto* s = static_cast<CAIHumanStateStunned*>(ai->GetHumanState());
  ASSERT_NE(s, nullptr);
  float t = 2.0f;
  Update(ai, t);
  EXPECT_GT(s->StunTimer(), 0.0f);
  EXPECT_TRUE(s->RejectsCommands());
  while (s->Elapsed() <= 15.0f / factor + 0.2f) Update(ai, t += 0.1f);
  EXPECT_TRUE(s->RejectsCommands());
  // The attack command the state queues runs as a table command: refused while stunned,
  // taken once fifteen seconds have passed.
  while (Kind(ai) == kHumanStateStunned && s->Elapsed() <= 15.0f) Update(ai, t += 0.1f);
  // Allows a few more frames for the queued attack to run once the refusal ends. The bound makes a
  // state that never leaves fail the check below instead of looping forever.
  for (int i = 0; i < 5 && Kind(ai) == kHumanStateStunned; ++i) Update(ai, t += 0.1f);
  EXPECT_EQ(Kind(ai), kHumanStateAttack);
}

}  // namespace
}  // namespace drev::test
