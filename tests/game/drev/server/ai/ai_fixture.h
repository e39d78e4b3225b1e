#pragma once
// What the AI tests share: the server shell over the real engine server with the AI
// attribute data loaded, the player as the AIs sense it (a character of class
// "CPlayerObj"), bodies by class name, and a minimal AI kind of the tests' own ("TestAI")
// with three states: idle (polls seeing, footsteps and shots), patrol (walks the nodes it
// is given) and attack (faces and shoots its target). The kind keeps a trace of the update
// steps it saw and of its reactions.
#include <string>
#include <vector>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_navigation_hooks.h"
#include "game/drev/server/objects/level_fixture.h"
#include "support/game_shared/ai_data_writer.h"
#include "support/game_shared/game_data_writer.h"

namespace drev::test {

// The player: a character with a client, its noise records set by the tests.
class SensedPlayer : public CCharacter, public IServerPlayer {
 public:
  BaseClass* PlayerObject() override { return this; }
  void SetFootstep(float time, float volume) {
    footstep_.time = time;
    footstep_.volume = volume;
  }
  void SetAlignment(int32_t a) { alignment_ = a; }
  void SetOnGround(bool on) { onGround_ = on ? 1 : 0; }
  void LeaveFootprint(const KRVector& at, float created) { footprints_.push_back(Footprint{at, 10.0f, 0, created}); }
  void ClearFootprints() { footprints_.clear(); }
  void SetLastVolumePos(const KRVector& p) { lastVolumePos_ = p; }
  void SetLastDamage(float time, float weight) {
    lastDamageTime_ = time;
    damageWeight_ = weight;
  }
  bool Flashlight(KRVector* point) const override {
    if (!flashlightOn) return false;
    if (point) *point = flashlightPoint;
    return true;
  }
  bool flashlightOn = false;
  KRVector flashlightPoint;
  int32_t GetWeaponKind() override { return weaponKind; }
  int32_t weaponKind = 0;
  void AddFootprint(const KRVector& at, float created) {
    Footprint f;
    f.position = at;
    f.created = created;
    f.lifetime = 10;
    footprints_.push_back(f);
  }
};

// One reaction the kind was asked for.
struct SeenReaction {
  std::string text;
  int sense = -1;
  uint32_t outcome = 255;
  bool individual = false;
};

class TestAI : public CAI {
 public:
  TestAI();
  void UpdateHeadTracking() override;
  void PreUpdate() override;
  void RunQueuedCommand() override;
  void UpdateTarget() override;
  void UpdateMovement() override;
  void PostUpdate() override;
  void OnTargetLost() override { trace.push_back("lost"); }
  void ReactToSense(const char* reaction, CAISense& sense, bool individual) override;
  bool HandleAICommand(const char* const* args, int32_t count) override;
  void HandleDamage(const DamageRecord& damage) override;

  // Test access to the base's fields.
  void SetAlignment(int32_t a) { alignment_ = a; }
  void SetAwareness(float a) { awareness_ = a; }
  void SetModel(int32_t id) { modelId_ = id; }
  void ForceHold(bool on) { holdTriggerTexts_ = on ? 1 : 0; }
  CAISense* Sense(int kind) { return GetSenseMgr()->GetSense(kind); }

  std::vector<std::string> trace;
  std::vector<SeenReaction> reactions;
  std::vector<DamageRecord> damages;
  std::vector<std::string> unknownCommands;
  // Where the patrol walks, and how far a step goes.
  std::vector<KRVector> patrol;
  float stepLength = 40.0f;
};

// States of the test kind.
class TestIdleState : public AIPooled<TestIdleState>, public CAIState {
 public:
  DREV_AI_POOLED(TestIdleState)
  void UpdateSenses() override;
  void PreUpdate() override;
  void Update() override;
  void PostUpdate() override;
  const char* GetName() override { return "Idle"; }
  int32_t GetType() override { return 1; }
  void HandleDamage(const DamageRecord& damage) override;
  bool HandleCommand(const char* const* args, int32_t count) override;
  bool CanActivate() override { return canActivate; }
  bool canActivate = true;
  int damageSeen = 0;
};

class TestAttackState : public AIPooled<TestAttackState>, public CAIState {
 public:
  DREV_AI_POOLED(TestAttackState)
  void UpdateSenses() override;
  void Update() override;
  const char* GetName() override { return "Attack"; }
  int32_t GetType() override { return 2; }
  int shots = 0;  // updates with the target in sight
  int fired = 0;  // shots the first listed weapon fired
};

// The path manager's save block (the navigation data of a saved game).
std::vector<uint8_t> NavigationBlock();

class AIFixture : public LevelFixture {
 public:
  explicit AIFixture(const GameDataFiles& files = AIGameData());
  ~AIFixture();

  static GameDataFiles AIGameData();
  // One engine update of the AI (the engine's message 2), at the game time given.
  void Update(CAI* ai, float at);
  void Update(CAI* ai) { ai->HandleEngineMessage(MID_UPDATE, nullptr, 0); }
  SensedPlayer* MakePlayer(const KRVector& at);
  // An AIVolume over the box (its world model and the object at its centre).
  static LevelObjectSpec& AddVolume(LevelWorldWriter& world, const std::string& name, const KRVector& min,
                                    const KRVector& max);
  // Loads the world and runs the first tick, which builds the navigation data.
  bool LoadNavigation(const LevelWorldWriter& world);
  // Sets the game's difficulty (0 to 3) as the client's message does.
  void SetDifficulty(uint8_t level);
};

}  // namespace drev::test

extern const ServerClassRecord TestAI_ClassRecord;
