/*
 * Builds the small level, data files and helpers that the human AI state tests run on. The data
 * functions patch the combat tests' text files, and StatesLevel lays out three joined volumes with
 * their nodes and a recorder named Bell. A test calls LoadLevel first, then places a player, sends
 * commands and advances time through Frame or RunUntil, which move one shared clock. The save
 * helpers write an AI to a blob and read it into a fresh one, and both sides must number the
 * referenced objects alike.
 */
#include "states_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/attachments.h"
#include "engine/server/engine_globals.h"
#include "engine/server/message_buffer.h"
#include "support/game_shared/combat_data_writer.h"
#include "drev/server/weapons/weapons.h"

namespace drev::test {
namespace {

// The brain values the state kinds read, made up for the tests.
constexpr const char* kBrainValues =
    "AttackFromCoverCoverTime = 1\nAttackFromCoverCoverTimeRandom = 0\n"
    "AttackFromCoverUncoverTime = 0.5\nAttackFromCoverUncoverTimeRandom = 0\n"
    "AttackFromCoverReactionTime = 0.2\nAttackFromCoverSoundChance = 0\n"
    "AttackFromVantageAttackTime = 2\nAttackFromVantageAttackTimeRandom = 0\n"
    "AttackFromViewChaseTime = 1.5\n"
    "ChaseSearchTime = 2\nChaseExtraTime = 1\nChaseExtraTimeRandom = [0.5, 0.5]\n"
    "ChaseSoundTime = 2\nChaseSoundTimeRandom = [0, 0]\n"
    "PatrolSoundTime = 5\nPatrolSoundTimeRandom = [1, 1]\nPatrolSoundChance = 0\n";

}  // namespace

GameDataFiles StatesGameData() {
  GameDataFiles files = CombatGameData();
  std::string butes = TestAIButesText();
  const std::string brain = "Name = \"Default\"\n";
  // The values go right behind the name line, which places them in the Default brain. The name
  // line has to be present in the text for this to work.
  butes.insert(butes.find(brain) + brain.size(), kBrainValues);
  // Distress: the default brain panics at its second level, the cautious one at its third.
  const std::string distress = "DistressFacingThreshhold = 0.5\nDistressIncreaseRate = 2\nDistressDecreaseRate = 1\n";
  butes.insert(butes.find(brain) + brain.size(), distress);
  // The position is looked up after the insertions above, which shift everything behind them.
  const size_t cautious = butes.find("Name = \"Cautious\"\n");
  butes.insert(cautious, distress);
  const std::string levels = "DistressLevels = 4";
  // The search starts at the cautious brain, so it skips the default one's line. The next
  // replacement starts from the top and takes the first line that still says 4.
  butes.replace(butes.find(levels, cautious), levels.size(), "DistressLevels = 3");
  butes.replace(butes.find(levels), levels.size(), "DistressLevels = 2");
  files["Attributes\\AIButes.txt"] = butes;
  std::string weapons = CombatWeaponsText();
  const std::string name = "Name = \"Sidearm\"\n";
  // Equal minimum and maximum leave no spread: a burst is 3 shots and the interval 0.2.
  weapons.replace(weapons.find(name), name.size(),
                  name + "AIMinBurstShots = 3\nAIMaxBurstShots = 3\nAIMinBurstInterval = 0.2\nAIMaxBurstInterval = 0.2\n");
  files["Attributes\\Weapons.txt"] = weapons;
  files["Attributes\\AnimationsHuman.txt"] =
      "[properties]\n"
      "Posture { Stand Crouch Prone Sit }\n"
      "Action { Aim Fire Reload Throw OpenDoor KnockOnDoor Popup Blind CheckPulse Clipboard Dust Sweep Wipe "
      "Investigate Flashlight LookUnder LookOver LookLeft LookRight Alert1 Alert2 Alert3 }\n"
      "Motion { Walk Run Swim }\n"
      "Weapon { Weapon1 Weapon2 Weapon3 }\n"
      "Height { Up Down Lower }\n"
      "Cover { Covered Uncovered Covering Uncovering }\n"
      "Side { CornerLeft CornerRight }\n"
      "Extra { Patrol }\n"
      "Mood { Silent Happy Angry Sad Tense Agree Disagree }\n"
      "Boss { Box Punch1 Punch2 Punch3 Punch4 Slam Taunting Victory Defeat Sing Sword1 Sword2 PushButton }\n"
      "[animations]\n"
      "Anything { }\n"
      "[transitions]\n";
  return files;
}

// The rooms join at x 512 and x 640, so a walk from West to East leads through Hall. Only East
// belongs to a region, which is why a target in West cannot be searched for there.
LevelWorldWriter StatesLevel(const StatesNodeChange& change, const StatesLevelExtra& extra) {
  using namespace states_level;
  LevelWorldWriter world;
  AIFixture::AddVolume(world, "West", {0, 0, 0}, {512, 128, 512});
  AIFixture::AddVolume(world, "Hall", {512, 0, 192}, {640, 128, 320});
  AIFixture::AddVolume(world, "East", {640, 0, 0}, {1152, 128, 512}).Text("ViewNode1", "EastView");
  world.Add("AIRegion", "EastRegion").Text("Volume1", "East").Text("PostSearchMsg1", "msg Bell (SEARCHED)")
      .Text("PostSearchMsg2", "msg Bell (SEARCHED2)");
  // The test's change runs after the node's own properties are set, so it sees them and can add to
  // them. It is called for every node made through this helper, and picks its node by name.
  auto node = [&](const std::string& name, const KRVector& at, const std::function<void(LevelObjectSpec&)>& props) {
    LevelObjectSpec& spec = world.Add("AINode", name, at);
    if (props) props(spec);
    if (change) change(name, spec);
  };
  node("PatrolA", kPatrolA, {});
  node("PatrolB", kPatrolB, {});
  node("PatrolC", kPatrolC, {});
  // Faces east, toward the hall, with a narrow field of view.
  node("CoverWest", kCoverWest, [](LevelObjectSpec& s) {
    s.Bool("Duck", true)
        .Real("CoverRadius", 2000)
        .Real("CoverThreatRadius", 128)
        .Real("CoverFov", 90)
        .Real("CoverHitpointsBoost", kCoverBoost)
        .Text("CoverObject", "Bell")
        .Rotation("Rotation", 0, 1.5707963f, 0);
  });
  node("VantageWest", kVantageWest, [](LevelObjectSpec& s) {
    s.Bool("Vantage", true).Real("VantageRadius", 2000).Real("VantageThreatRadius", 128).Bool("IgnoreVantageDir", true);
  });
  node("EastView", kEastView, {});
  node("SearchA", kSearchA, [](LevelObjectSpec& s) { s.Bool("LookLeft", true); });
  node("SearchB", kSearchB, [](LevelObjectSpec& s) { s.Bool("Alert1", true).Bool("LookUnder", true); });
  node("BackupWest", kBackupWest, [](LevelObjectSpec& s) {
    // The second message goes to the AI that LoadLevel names guard, so the node's command also
    // gives an order to the one who triggered it.
    s.Text("BackupCmd", "msg Bell (BACKUP);msg guard (AWARE)").Real("BackupRadius", 2000);
  });
  // This point lies far outside the three volumes, which end at x 1152 and z 512, so no path leads
  // to it.
  node("BackupFar", {5000, 20, 5000}, [](LevelObjectSpec& s) { s.Text("BackupCmd", "msg Bell (FAR)"); });
  world.Add("Recorder", "Bell", {0, 20, 0});
  if (extra) extra(world);
  world.Add("WorldProperties", "WorldProperties");
  return world;
}

StatesFixture::StatesFixture() : StatesFixture(StatesGameData()) {}

StatesFixture::StatesFixture(const GameDataFiles& files) : HumanFixture(files) {
  drev::compat::SetGameTime(now);
  engine.SetRestoreVersion(14);
  // While the player is hidden, a ray toward it stops short of it.
  engine.intersect = [this](IntersectQuery* q, IntersectInfo* info) -> uint32_t {
    // Only a ray ending within 30 units of the player, measured in the ground plane, is cut short.
    // It reports a hit halfway with no object: a ray from x 0 to x 100 stops at 50. Other rays go
    // on to the normal test below.
    if (!playerSeen_ && player && q && info) {
      KRVector at;
      engine.GetObjectPos(player->GetHandle(), &at);
      if (Distance2D(q->to, at) < 30.0f) {
        info->point = (q->from + q->to) * 0.5f;
        info->object = 0;
        return 1;
      }
    }
    // The qualified name calls ShellEngine's own version directly, past any override.
    return engine.ShellEngine::IntersectSegment(q, info);
  };
}

TestHuman* StatesFixture::LoadLevel(const StatesNodeChange& change, const StatesLevelExtra& extra,
                                    const KRVector& guardAt) {
  LevelWorldWriter world = StatesLevel(change, extra);
  world.Add("TestHuman", "guard", guardAt);
  player = nullptr;  // the load removes the player of an earlier level
  // Null is returned when the level fails to load or the guard is not found, so tests assert on
  // the result before using it.
  if (!LoadNavigation(world)) return nullptr;
  g_bAutoSaved = 1;
  auto* ai = Find<TestHuman>("guard");
  if (!ai) return nullptr;
  const KRVector dims{24, 53, 24};
  // The size is set before the first update, so the AI already has it when that update runs.
  engine.SetObjectDims(ai->GetHandle(), &dims);
  Update(ai, now);
  return ai;
}

CWeapon* StatesFixture::Arm(TestHuman* ai) {
  ai->Attachments()->Attach("RightHand", "Sidearm");
  CAttachmentPosition* hand = ai->Attachments()->FindPosition("RightHand");
  // The cast below relies on the hand holding the weapon just attached, so an empty hand ends the
  // function with null.
  if (!hand || !hand->attachment) return nullptr;
  CWeapons& inventory = static_cast<CAttachmentWeapon*>(hand->attachment)->Weapons();
  inventory.AddAmmo(combat::kRounds, 20);
  inventory.GetCurrentWeapon()->ReloadClip(0, -1);
  // The AI's weapon list is rebuilt after the attachment, and only then is its first entry read.
  ai->RelistWeapons();
  return ai->ListedWeapon(0);
}

void StatesFixture::Frame(float dt) {
  now += dt;
  drev::compat::SetGameTime(now);
  // The clock runs in seconds but the frame time is set in milliseconds, so a dt of 0.1 is passed
  // as 100.
  drev::compat::SetThreadFrameTime(dt * 1000.0f);
  engine.Tick();
  EndTick();
  // No models here: an animation asked to play once has played by the next frame (the driver
  // ends a lock on an animation the model lacks at once, leaving it unlocking for the frame).
  for (const std::string& name : animated) {
    auto* ai = Find<CAIHuman>(name.c_str());
    CAnimationDriver* d = ai ? ai->GetAnimationDriver() : nullptr;
    if (!d) continue;
    // The lock is counted before Unlock is called, which would wipe out the evidence. The count is
    // of frames in which the guard was locked or unlocking, not of separate animations.
    if ((d->IsLocked() || d->GetState() == CAnimationDriver::kUnlocking) && name == "guard") ++guardLocks;
    d->Unlock();
  }
}

bool StatesFixture::RunUntil(const std::function<bool()>& done, float seconds, float dt) {
  // The condition is tested before each frame and once more after the last. With 1 second and a dt
  // of 0.25 that is up to four frames and five tests, so a condition with side effects must allow
  // for the extra call.
  for (float t = 0; t < seconds; t += dt) {
    if (done()) return true;
    Frame(dt);
  }
  return done();
}

SensedPlayer* StatesFixture::PlacePlayer(const KRVector& at) {
  player = MakePlayer(at);
  // Moving the player to the spot where it was just made looks redundant, but it runs the update
  // that finds its volume.
  if (player) MovePlayer(at);
  return player;
}

void StatesFixture::MovePlayer(const KRVector& at) {
  if (!player) return;
  engine.SetObjectPos(player->GetHandle(), &at);
  // Its character update finds the AI volume it stands in.
  player->HandleEngineMessage(MID_UPDATE, nullptr, 0);
}

void StatesFixture::SetPlayerSeen(bool seen) { playerSeen_ = seen; }

bool StatesFixture::Requested(CAIHuman* ai, int prop) {
  CAnimationDriver* d = ai ? ai->GetAnimationDriver() : nullptr;
  const CAnimationProp& p = HumanAnimProps[prop];
  // A property whose value is 0 never counts as requested; without that test it would match a
  // request slot that is also 0.
  return d && p.valueId != 0 && d->Request()[p.groupId].valueId == p.valueId;
}

float StatesFixture::Distance2D(const KRVector& a, const KRVector& b) {
  // Height is ignored, so points 3 apart in x, 4 in z and 50 in y are 5 apart.
  return std::hypot(a.x - b.x, a.z - b.z);
}

CAINode* StatesFixture::NodeNamed(const char* name) {
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  return nodes ? nodes->FindNodeByName(name) : nullptr;
}

std::vector<std::string> StatesFixture::BellTexts() {
  auto* bell = Find<Recorder>("Bell");
  return bell ? bell->Texts() : std::vector<std::string>{};
}

// The AI, the recorder, the player, a prop named "Crate" and the objects named in `kept` keep
// their references across the save.
std::vector<uint8_t> StatesFixture::SaveOf(TestHuman* ai) {
  // These numbers are positions in the handle list that LoadRecord builds, so a change here needs
  // the same change there.
  std::unordered_map<ObjectHandle, uint32_t> indices{{ai->GetHandle(), 1}};
  if (auto* bell = Find<BaseClass>("Bell")) indices[bell->GetHandle()] = 2;
  if (player) indices[player->GetHandle()] = 3;
  if (auto* crate = Find<BaseClass>("Crate")) indices[crate->GetHandle()] = 4;
  for (size_t i = 0; i < kept.size(); ++i) {
    // The number follows from the place in the list, even if an earlier name is not found: the
    // second kept name is always 6.
    if (auto* o = Find<BaseClass>(kept[i].c_str())) indices[o->GetHandle()] = static_cast<uint32_t>(5 + i);
  }
  return SaveBlob(ai, indices);
}

std::vector<uint8_t> StatesFixture::StateRecord(TestHuman* ai) {
  CAIHumanState* state = ai ? ai->GetHumanState() : nullptr;
  // No state gives an empty record, so two AIs without one would compare equal.
  return state ? Written([&](IKRMessage* w) { state->Save(w); }) : std::vector<uint8_t>{};
}

TestHuman* StatesFixture::LoadRecord(const std::vector<uint8_t>& blob) {
  TestHuman* fresh = Fresh();
  auto* bell = Find<BaseClass>("Bell");
  auto* crate = Find<BaseClass>("Crate");
  if (fresh) {
    // Slot 0 stands for no object, and slot 1 is the fresh AI, so references the saved AI held to
    // itself now point at the copy.
    std::vector<ObjectHandle> handles{0, fresh->GetHandle(), bell ? bell->GetHandle() : 0,
                                      player ? player->GetHandle() : 0, crate ? crate->GetHandle() : 0};
    for (const std::string& name : kept) {
      auto* o = Find<BaseClass>(name.c_str());
      // A missing object still takes a slot, which keeps the later names at their saved numbers.
      handles.push_back(o ? o->GetHandle() : 0);
    }
    LoadBlob(fresh, blob, handles);
  }
  return fresh;
}

void StatesFixture::ExpectEachKindRoundTrips(TestHuman* ai, const std::vector<const char*>& commands, int frames,
                                             const std::function<void(TestHuman*)>& prepare,
                                             const std::function<void(TestHuman*)>& check) {
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    // A command left in the queue could replace the state under test. The queue is emptied again
    // before saving, for orders that came up during the frames.
    ai->ClearQueued();
    Send(ai, command);
    if (prepare) prepare(ai);
    for (int i = 0; i < frames; ++i) Frame();
    ai->ClearQueued();
    TestHuman* restored = RoundTrip(ai);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(Kind(restored), Kind(ai));
    // Comparing the written bytes covers whatever the state saves, without a check per field.
    EXPECT_EQ(StateRecord(restored), StateRecord(ai));
    if (check) check(restored);
    // The copy is removed before the next command, so it does not take part in that command's
    // frames.
    engine.RemoveObject(restored->GetHandle());
    EndTick();
  }
}

void StatesFixture::ModelKey(CAIHumanState* state, const char* key) {
  // The argument list wants writable strings, hence the cast. It lives on the stack and is valid
  // only during the call.
  char* argv[] = {const_cast<char*>(key)};
  ArgList args;
  args.argv = argv;
  args.argc = 1;
  state->HandleModelString(&args);
}

TestHuman* StatesFixture::RoundTrip(TestHuman* ai, std::vector<uint8_t>* saved) {
  const std::vector<uint8_t> blob = SaveOf(ai);
  // The blob is handed out before loading, so the caller has it even if the restore fails and null
  // is returned.
  if (saved) *saved = blob;
  TestHuman* restored = LoadRecord(blob);
  return restored && !restored->RestoreFailed() ? restored : nullptr;
}

}  // namespace drev::test
