#pragma once
// What the human state kinds' tests share: a small made-up level (a west and an east floor
// joined by a hall, a region over the east floor with two search nodes, patrol, cover,
// vantage, view and backup nodes, and a recorder that keeps the trigger texts the nodes
// send), the tests' own human armed with a sidearm, and the clock and frame loop that walk
// it through the engine's updates.
#include <functional>
#include <string>
#include <vector>

#include "drev/server/ai/human/ai_human_state.h"
#include "game/drev/server/ai/human/human_fixture.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/server/weapons/weapon.h"

class CWeapon;
class CAINode;

namespace drev::test {

// Every shot recorded as it leaves the weapon.
class StateShotRecorder : public IProjectileServices {
 public:
  StateShotRecorder() { SetProjectileServices(this); }
  ~StateShotRecorder() override { SetProjectileServices(nullptr); }
  void HitScan(CWeapon&, const WeaponFireInfo& info) override { shots.push_back(info); }
  bool SetupProjectile(BaseClass*, CWeapon&, const WeaponFireInfo& info) override {
    shots.push_back(info);
    return false;
  }
  std::vector<WeaponFireInfo> shots;
};

// The level's layout, for the tests that place things by it.
namespace states_level {
inline constexpr KRVector kPatrolA{100, 20, 100}, kPatrolB{576, 20, 256}, kPatrolC{1000, 20, 400};
inline constexpr KRVector kCoverWest{400, 20, 256};
inline constexpr KRVector kVantageWest{100, 20, 450};
inline constexpr KRVector kEastView{800, 20, 100};
inline constexpr KRVector kSearchA{900, 20, 100}, kSearchB{1100, 20, 450};
inline constexpr KRVector kBackupWest{50, 20, 256};
inline constexpr float kCoverBoost = 1.5f;
}  // namespace states_level

// Changes a test makes to a node of the level as it is written, and objects it adds.
using StatesNodeChange = std::function<void(const std::string& name, LevelObjectSpec& node)>;
using StatesLevelExtra = std::function<void(LevelWorldWriter& world)>;
// The level: volumes "West", "Hall", "East" (its view node "EastView"), the region
// "EastRegion" over the east floor, the nodes named in states_level, the recorder "Bell"
// and the world properties.
LevelWorldWriter StatesLevel(const StatesNodeChange& change = {}, const StatesLevelExtra& extra = {});

// The game data the level's tests play on (made-up brain values, a sidearm with burst
// figures, a small human property script).
GameDataFiles StatesGameData();

class StatesFixture : public HumanFixture {
 public:
  StatesFixture();
  // The same over other game data (the demo mission's).
  explicit StatesFixture(const GameDataFiles& files);
  // Loads the level (with the given changes) and places the guard, updated past its first update.
  TestHuman* LoadLevel(const StatesNodeChange& change = {}, const StatesLevelExtra& extra = {},
                       const KRVector& guardAt = states_level::kPatrolA);
  // A sidearm in the AI's right hand with ammunition.
  CWeapon* Arm(TestHuman* ai);
  // Game time moves on by one frame; the engine updates every object (the AIs included)
  // and the animations the AIs asked to play once end at once.
  void Frame(float dt = 0.1f);
  // Frames until the test holds (true) or the seconds run out (false).
  bool RunUntil(const std::function<bool()>& done, float seconds, float dt = 0.1f);
  // The player as the AIs sense it, standing at the point (its AI volume known).
  SensedPlayer* PlacePlayer(const KRVector& at);
  void MovePlayer(const KRVector& at);
  // Whether the AIs' sight rays reach the player (hidden at first).
  void SetPlayerSeen(bool seen);
  // Whether the AI's animation request holds the property.
  static bool Requested(CAIHuman* ai, int prop);
  static float Distance2D(const KRVector& a, const KRVector& b);
  static CAINode* NodeNamed(const char* name);
  // The texts the recorder (named "Bell") received.
  std::vector<std::string> BellTexts();
  // The AI's record saved and loaded into a fresh object; null when the restore refused.
  TestHuman* RoundTrip(TestHuman* ai, std::vector<uint8_t>* saved = nullptr);
  TestHuman* LoadRecord(const std::vector<uint8_t>& blob);
  std::vector<uint8_t> SaveOf(TestHuman* ai);
  // The bytes the AI's state writes.
  static std::vector<uint8_t> StateRecord(TestHuman* ai);
  // For each command: the AI takes it (then prepare, when given) and runs the frames; its
  // record saved and restored into a fresh object holds the same kind and state record
  // (check sees each restored AI).
  void ExpectEachKindRoundTrips(TestHuman* ai, const std::vector<const char*>& commands, int frames = 3,
                                const std::function<void(TestHuman*)>& prepare = {},
                                const std::function<void(TestHuman* restored)>& check = {});
  // The AI's state as the kind, or null.
  template <class T>
  static T* State(CAIHuman* ai) {
    return ai ? dynamic_cast<T*>(ai->GetHumanState()) : nullptr;
  }
  // The model's animation key, as the animation sends it to the state.
  static void ModelKey(CAIHumanState* state, const char* key);
  // Frames at whose end the guard's animation driver was locked (an animation asked to
  // play once), before the frame loop unlocked it.
  int guardLocks = 0;
  // The humans whose once-played animations the frame loop ends.
  std::vector<std::string> animated{"guard", "second"};
  // Further objects (by name) whose references a saved AI keeps.
  std::vector<std::string> kept;
  SensedPlayer* player = nullptr;
  float now = 10.0f;
  StateShotRecorder shots;

 private:
  bool playerSeen_ = false;
};

}  // namespace drev::test
