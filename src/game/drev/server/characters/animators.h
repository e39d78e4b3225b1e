#pragma once
// The animators built on CAnimator: the player's (an upper half for weapon actions over a
// lower half for movement, or a full-body animation), the AI vehicle's (a main animation
// and a firing overlay), the AI animal's (a main animation) and the body's (nothing of its
// own). Owners write the inputs every tick and call Update; the animator plays what the
// inputs ask for, remembers them as the last values and clears them. A table cell without
// a record prints "missing ani ..." and leaves the inputs for the next tick.
#include <cstdint>
#include <memory>
#include <vector>

#include "drev/shared/animator.h"
#include "ikr_message.h"

class CCharacter;

// One lower-body record of the player: its animation and looping; the kinds answer which
// upper variant goes over it.
class AniPlayerLower {
 public:
  AniPlayerLower(int32_t animation, bool loop) : animation(animation), loop(loop) {}
  virtual ~AniPlayerLower() = default;
  virtual bool IsStrafe() const { return false; }
  virtual bool IsCrouch() const { return false; }
  virtual bool IsSwim() const { return false; }
  int32_t animation;
  bool loop;
};
class AniPlayerLowerStrafe : public AniPlayerLower {
 public:
  using AniPlayerLower::AniPlayerLower;
  bool IsStrafe() const override { return true; }
};
class AniPlayerLowerCrouch : public AniPlayerLower {
 public:
  using AniPlayerLower::AniPlayerLower;
  bool IsCrouch() const override { return true; }
};
class AniPlayerLowerCrouchStrafe : public AniPlayerLower {
 public:
  using AniPlayerLower::AniPlayerLower;
  bool IsStrafe() const override { return true; }
  bool IsCrouch() const override { return true; }
};
class AniPlayerLowerSwim : public AniPlayerLower {
 public:
  using AniPlayerLower::AniPlayerLower;
  bool IsSwim() const override { return true; }
};

class CAnimatorPlayer : public CAnimator {
 public:
  static constexpr int kWeaponTypes = 5;
  static constexpr int kActions = 7;
  static constexpr int kMovements = 6;
  static constexpr int kDirections = 10;
  static constexpr int kFullBody = 7;
  enum Movement : int32_t { MOVE_WALK = 0, MOVE_RUN = 1, MOVE_CROUCH = 2, MOVE_SWIM = 3, MOVE_JUMP = 4 };

  CAnimatorPlayer() = default;
  // Removes its four trackers from the model service.
  ~CAnimatorPlayer() override;
  // Refused the second time ("CAnimatorPlayer already initialized!") until Reset.
  void Init(IKRCSBase* engine, ObjectHandle object) override;
  void Update() override;
  // Restarts the tracker and tells the clients (message 231, sub-id 7 with 0 main, 1 lower,
  // 2 upper).
  void ResetAniTracker(int32_t tracker) override;
  // A new lower (or main) animation plays only when the owner takes its dimensions; a
  // crouching player that cannot stand up stays crouched (forced crouch).
  bool SetDims(uint32_t animation) override;

  // The owner whose dimensions follow the animation, and its forced-crouch mark.
  void SetOwner(CCharacter* owner, bool* forcedCrouch) {
    owner_ = owner;
    forcedCrouch_ = forcedCrouch;
  }
  bool IsLowerAnimationDone(int32_t direction);
  bool IsUpperAnimationPlaying(int32_t action);
  bool IsUpperAnimationDone(int32_t action);
  // The five last values as 32-bit words.
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);
  // Back to an uninitialised animator, initialised again for the object.
  void Reset(ObjectHandle object);
  // SetDims with the lower tracker's current animation.
  void UpdateDims();

  // Inputs, written by the owner every tick.
  int32_t fullBody = 0;     // 0 none, 1 to 6
  int32_t weaponType = 0;   // 0 to 4 (the weapon's AniType)
  int32_t action = 0;       // 0 to 6
  int32_t movement = 0;     // 0 to 5
  int32_t altMovement = 0;  // used for walk and run with the gait override
  bool gaitOverride = false;
  int32_t direction = 0;    // 0 to 9

  int32_t LastFullBody() const { return lastFullBody_; }
  int32_t LastWeaponType() const { return lastWeaponType_; }
  int32_t LastAction() const { return lastAction_; }
  int32_t LastMovement() const { return lastMovement_; }
  int32_t LastDirection() const { return lastDirection_; }
  int32_t UpperTracker() const { return upper_; }
  int32_t LowerTracker() const { return lower_; }

 private:
  struct FullRecord {
    int32_t animation = -1;
    bool loop = true;
  };
  struct UpperRecord {
    int32_t animation = -1;
    int32_t strafe = -1, crouch = -1, swim = -1, crouchStrafe = -1;
    bool loop = true;
  };
  template <class Kind>
  AniPlayerLower* Lower(const char* name, bool loop = true);
  void RegisterTables();
  void RemoveOwnTrackers();
  void Missing(const char* format, ...);

  // What Update reads of a lower record, kept in the animator so that a tick touches no
  // record: its animation and its kind (filled from the records at Init). The upper
  // records are the cells of the upper table themselves (every cell has one).
  struct LowerCell {
    int32_t animation = -1;
    uint8_t flags = 0;  // LowerFlags
  };
  enum LowerFlags : uint8_t { kPresent = 1, kLoop = 2, kStrafe = 4, kCrouch = 8, kSwim = 16 };
  static LowerCell CellOf(const AniPlayerLower* record);

  int32_t lastFullBody_ = 0, lastWeaponType_ = 0, lastAction_ = 0, lastMovement_ = 0, lastDirection_ = 0;
  int32_t upper_ = -1, lower_ = -1;
  int32_t fullBodyBase_ = -1, lowerBase_ = -1, upperBase_ = -1;
  CCharacter* owner_ = nullptr;
  bool* forcedCrouch_ = nullptr;
  LowerCell lowerCells_[kMovements * kDirections];
  LowerCell specialCell_;
  UpperRecord uppers_[kWeaponTypes * kActions];
  FullRecord fulls_[kFullBody];
  const AniPlayerLower* lowerTable_[kMovements * kDirections] = {};
  const FullRecord* fullTable_[kFullBody] = {};
  AniPlayerLower* specialLower_ = nullptr;
  std::vector<std::unique_ptr<AniPlayerLower>> lowers_;
};

class CAnimatorAIVehicle : public CAnimator {
 public:
  static constexpr int kMainSelectors = 8;
  static constexpr int kFireSelectors = 6;

  CAnimatorAIVehicle() = default;
  ~CAnimatorAIVehicle() override;
  void Init(IKRCSBase* engine, ObjectHandle object) override;
  void Update() override;
  void ResetAniTracker(int32_t tracker) override;
  bool SetDims(uint32_t animation) override;

  void SetOwner(CCharacter* owner) { owner_ = owner; }
  bool IsMainAnimationDone(int32_t selector);

  int32_t mainSelector = 0;
  int32_t fireSelector = 0;
  int32_t LastMain() const { return lastMain_; }
  int32_t LastFire() const { return lastFire_; }
  int32_t FiringTracker() const { return firing_; }

 protected:
  struct MainRecord {
    int32_t animation = -1;
    bool loop = true;
    bool present = false;
  };
  // Registers the main table; the first count selectors.
  void RegisterMain(const char* const* names, const bool* once, int count);
  bool PlayMain();

  CCharacter* owner_ = nullptr;
  int32_t lastMain_ = 0, lastFire_ = 0;
  int32_t firing_ = -1;
  int32_t base_ = -1;
  MainRecord main_[16];
  int32_t mainCount_ = 0;
  int32_t fire_[kFireSelectors] = {-1, -1, -1, -1, -1, -1};
};

class CAnimatorAIAnimal : public CAnimatorAIVehicle {
 public:
  static constexpr int kAnimalSelectors = 16;
  ~CAnimatorAIAnimal() override = default;
  void Init(IKRCSBase* engine, ObjectHandle object) override;
  void Update() override;
};

// The body's animator: the base alone, with an update that does nothing.
class CAnimatorBody : public CAnimator {
 public:
  void Update() override {}
};
