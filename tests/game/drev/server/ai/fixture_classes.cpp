// The classes of the AI tests and the fixture's set-up.
#include "ai_fixture.h"

#include "drev/server/ai/ai_path.h"

#include "engine/server/message_buffer.h"
#include "engine/server/spatial_query_collision.h"
#include "engine/server/spatial_query.h"
#include "drev/shared/game_messages.h"
#include "drev/server/weapons/weapons.h"

namespace drev::test {

// ---- The test kind ----

TestAI::TestAI() {
  SetTemplateName("TestGuard");
  SetSensePollInterval(0.1f);
}

// The head sits at a fixed 20 units above the object's position and looks along its heading;
// TestAttackState fires from the same height.
void TestAI::UpdateHeadTracking() { SetHeadTracking(Position() + KRVector{0, 20, 0}, Forward()); }

// The tag is pushed before the base method runs, here and in the other traced overrides that call
// their base, so whatever the base call adds to the trace comes after it.
void TestAI::PreUpdate() {
  trace.push_back("pre");
  CAI::PreUpdate();
}

void TestAI::RunQueuedCommand() {
  trace.push_back("queue");
  CAI::RunQueuedCommand();
}

void TestAI::UpdateTarget() {
  trace.push_back("target");
  CAI::UpdateTarget();
}

// Replaces the base movement with a straight walk to the first patrol point, one stepLength per
// update. With 100 units to go and a step of 30 it advances 30, 60 and 90, then lands exactly on
// the point and drops it from the list.
void TestAI::UpdateMovement() {
  trace.push_back("move");
  if (patrol.empty() || !g_pKRServer) return;
  KRVector to = patrol.front();
  // The target takes the AI's own height, so a point above or below neither lengthens the distance
  // nor lifts the AI.
  to.y = Position().y;
  KRVector d = to - Position();
  const float dist = VectorMagnitude(d);
  KRVector next = to;
  if (dist > stepLength) next = Position() + d * (stepLength / dist);
  FacePosition(to);
  g_pKRServer->SetObjectPos(GetHandle(), &next);
  if (dist <= stepLength) patrol.erase(patrol.begin());
}

void TestAI::PostUpdate() {
  trace.push_back("post");
  CAI::PostUpdate();
}

// Records each reaction before acting on it, with null stored as an empty string. Null and empty
// reactions are recorded and still set reacted, but queue nothing; other texts are queued as a
// command and not run on the spot.
void TestAI::ReactToSense(const char* reaction, CAISense& sense, bool individual) {
  reactions.push_back({reaction ? reaction : "", sense.GetType(), sense.outcome, individual});
  GetSenseMgr()->reacted = 1;
  if (reaction && reaction[0]) QueueCommandText(reaction);
}

// The base class gets the command first and only what it declines is matched here. The state is
// switched before the name=value pairs are handled, so they are processed with the new state in
// place. An unknown word is noted and returns false without touching the state or the pairs.
bool TestAI::HandleAICommand(const char* const* args, int32_t count) {
  if (CAI::HandleAICommand(args, count)) return true;
  if (SameWord(args[0], "IDLE")) {
    SetState(TestIdleState::Take());
  } else if (SameWord(args[0], "ATTACK")) {
    SetState(TestAttackState::Take());
  } else {
    unknownCommands.push_back(args[0]);
    return false;
  }
  HandleNameValuePairs(args, count);
  return true;
}

void TestAI::HandleDamage(const DamageRecord& damage) {
  damages.push_back(damage);
  CAI::HandleDamage(damage);
}

// ---- States ----

void TestIdleState::Construct() {
  // Resets the fields on each construction, so a state does not start with an earlier run's damage
  // count or a cleared canActivate.
  CAIState::Construct();
  canActivate = true;
  damageSeen = 0;
}
void TestIdleState::Destruct() { CAIState::Destruct(); }

void TestIdleState::UpdateSenses() {
  if (auto* ai = dynamic_cast<TestAI*>(GetAI())) ai->trace.push_back("senses");
  CAISenseMgr* senses = GetAI()->GetSenseMgr();
  // Only these seven senses are polled while idle; a test that relies on another one has to poll
  // it itself.
  for (AISenseType k : {kSenseSeeEnemy, kSenseHearEnemyFootstep, kSenseHearEnemyWeaponFire, kSenseSeeAllyDeath,
                        kSenseHearAllyPain, kSenseSeeEnemyFootprint, kSenseHearEnemyDisturbance}) {
    senses->PollSense(k);
  }
}
void TestIdleState::PreUpdate() {
  if (auto* ai = dynamic_cast<TestAI*>(GetAI())) ai->trace.push_back("state-pre");
  CAIState::PreUpdate();
}
void TestIdleState::Update() {
  if (auto* ai = dynamic_cast<TestAI*>(GetAI())) ai->trace.push_back("state");
}
void TestIdleState::PostUpdate() {
  if (auto* ai = dynamic_cast<TestAI*>(GetAI())) ai->trace.push_back("state-post");
  CAIState::PostUpdate();
}
// Counts the hit and does not pass it to the base state.
void TestIdleState::HandleDamage(const DamageRecord&) { ++damageSeen; }
bool TestIdleState::HandleCommand(const char* const* args, int32_t count) {
  // The state sees every command first: "NOACTIVATE" is its own.
  if (SameWord(args[0], "NOACTIVATE")) {
    canActivate = false;
    return true;
  }
  return false;
}

void TestAttackState::Construct() {
  CAIState::Construct();
  SetAlert(true);
  shots = 0;
  fired = 0;
}
void TestAttackState::Destruct() { CAIState::Destruct(); }
void TestAttackState::UpdateSenses() { GetAI()->GetSenseMgr()->PollSense(kSenseSeeEnemy); }
// Without a target it asks for IDLE and stops. It turns to the target even when that is not
// visible, but counts a shot only when it is. So shots counts attempts, including those without a
// weapon, while fired counts those for which DoFire returned kFired.
void TestAttackState::Update() {
  CAI* ai = GetAI();
  if (!ai->HasTarget()) {
    RunNext("IDLE");
    return;
  }
  ai->FaceTarget();
  if (!ai->GetTarget()->visible) return;
  ++shots;
  // The first listed weapon fires at the target's aim point.
  CWeapon* weapon = ai->ListedWeapon(0);
  if (!weapon) return;
  WeaponFireInfo info;
  info.firedFrom = ai->GetHandle();
  info.firePosition = info.flashPosition = ai->Position() + KRVector{0, 20, 0};
  KRVector to = ai->GetTarget()->aimPosition - info.firePosition;
  const float length = VectorMagnitude(to);
  // With the aim point exactly at the muzzle the length is 0, so the heading is used instead of
  // dividing by zero.
  info.direction = length > 0 ? to * (1.0f / length) : ai->Forward();
  // Game time is in seconds and the timestamp in milliseconds: 1.5 becomes 1500.
  info.timestamp = static_cast<uint32_t>(g_pKRServer->GetTime() * 1000.0f);
  if (weapon->DoFire(info) == CWeapon::kFired) ++fired;
}

// ---- The fixture ----

GameDataFiles AIFixture::AIGameData() {
  GameDataFiles files = MinimalGameData();
  files["Attributes\\AIButes.txt"] = TestAIButesText();
  return files;
}

AIFixture::AIFixture(const GameDataFiles& files) : LevelFixture(false, 0, files) {
  // Sight rays meet objects and world models; the test worlds' stand-in tree is no level
  // geometry, so the world itself is left out of the rays.
  drev::compat::InstallSpatialQueryCollision();
  drev::compat::InstallServerWorldCollision();
  // Cleared after the install calls, so that they cannot set the hook again.
  drev::compat::GetSpatialQueryHooks().intersectWorld = nullptr;
  drev::compat::SetThreadFrameTime(100.0f);
  ResetAISensePollStagger();
  AISetNavigationReadyForTests(true);
}

AIFixture::~AIFixture() {
  // The world's collision trees are freed through the hooks that built them: tear the world
  // down before those hooks go (the level fixture's own teardown comes after this one).
  engine.TeardownWorld();
  drev::compat::RemoveServerCollision();
  AISetNavigationReadyForTests(false);
  // Tests set this global to 1 themselves; clearing it here keeps it from leaking into the next
  // test.
  g_bAutoSaved = 0;
}

// Sets the clock first, then sends the update message to this one AI directly, so a test decides
// which AI thinks and when.
void AIFixture::Update(CAI* ai, float at) {
  At(at);
  ai->HandleEngineMessage(MID_UPDATE, nullptr, 0);
}

SensedPlayer* AIFixture::MakePlayer(const KRVector& at) {
  auto* p = Make<SensedPlayer>(CPlayerObj_ClassRecord, "Player", at);
  if (p) {
    KRVector dims{24, 53, 24};
    engine.SetObjectDims(p->GetHandle(), &dims);
    p->SetAlignment(ALIGN_GOOD);
  }
  return p;
}

LevelObjectSpec& AIFixture::AddVolume(LevelWorldWriter& world, const std::string& name, const KRVector& min,
                                     const KRVector& max) {
  // A volume takes two entries under the same name: the world model with the bounds and the
  // AIVolume object at its centre. Bounds {0, 0, 0} to {512, 128, 512} put the object at {256, 64,
  // 256}. The returned spec is the object's, for adding further properties.
  world.AddWorldModel(name, min, max);
  return world.Add("AIVolume", name, (min + max) * 0.5f);
}

bool AIFixture::LoadNavigation(const LevelWorldWriter& world) {
  if (!Load(world)) return false;
  Tick();
  EndTick();
  return true;
}

std::vector<uint8_t> NavigationBlock() {
  auto* w = drev::compat::MessageBuffer::CreateWriter();
  CAIPathMgr::Instance()->Save(w);
  uint64_t n = 0;
  const uint8_t* bytes = w->GetWrittenBytes(&n);
  // The bytes belong to the writer, so they are copied before it is released.
  std::vector<uint8_t> out(bytes, bytes + n);
  w->Release();
  return out;
}

void AIFixture::SetDifficulty(uint8_t level) {
  auto* msg = drev::compat::MessageBuffer::CreateReader(&level, 1);
  shell->OnMessage(client, MID_DIFFICULTY, msg);
  msg->Release();
}

}  // namespace drev::test

using drev::test::TestAI;
using drev::test::SensedPlayer;
using CPlayerObj = drev::test::SensedPlayer;
// The aliases above let the macros name these classes at global scope; SensedPlayer goes in under
// the class name CPlayerObj, whose record MakePlayer uses.
DEFINE_CLASS_NOPROPS(TestAI, &CAI_ClassRecord, 0)
DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, ClassFlagHidden)
namespace drev::test {
DEFINE_CLASS_NOPROPS(Recorder, &GameBase_ClassRecord, 0)
}  // namespace drev::test
