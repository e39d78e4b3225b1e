#pragma once
// AI_Helicopter: the hovering gunship. A vehicle AI that flies node paths (Goto), fires its
// mounted guns in bursts at a target (Attack), opens and closes its side door, carries a
// search light and a gunner (a human AI riding at one of its attachment positions), plays
// impact effects at its sockets on command and dies in stages that level messages drive.
#include <cstdint>

#include "drev/server/ai/animals/ai_animal.h"
#include "drev/server/ai/ai_world.h"
#include "drev/server/objects/scanners.h"

class CWeapon;

enum AIHelicopterStateType : int32_t { kHelicopterIdle = 0, kHelicopterGoto = 1, kHelicopterAttack = 2 };

extern const AIKindCommand HelicopterStateCommandTable[];
extern const int HelicopterStateCommandCount;

// The vehicle animator's main selectors of the side door.
enum HelicopterDoorAnimation : int32_t { kDoorOpen = 4, kDoorOpened = 5, kDoorClose = 6, kDoorClosed = 7 };
// The Attack state's fire modes ("FIRE" argument), which are the animator's fire selectors:
// 0 "Aiming", 1 "Firing", 2 to 5 "Fire1" to "Fire4".
enum HelicopterFireMode : int32_t { kFireAiming = 0, kFireFull = 1, kFire1 = 2, kFire4 = 5 };

class AI_Helicopter;

// Flies the planner's path, one move-to waypoint an update, at the helicopter's FlySpeed.
class CAIHelicopterStrategyFollowPath {
 public:
  enum FollowState : int32_t { kNoPath = 0, kFollowing = 1, kDone = 2 };
  CAIHelicopterStrategyFollowPath() = default;
  ~CAIHelicopterStrategyFollowPath() { Release(); }
  CAIHelicopterStrategyFollowPath(const CAIHelicopterStrategyFollowPath&) = delete;
  CAIHelicopterStrategyFollowPath& operator=(const CAIHelicopterStrategyFollowPath&) = delete;

  // Takes the path from its pool; false when the pool cannot grow.
  bool Take();
  void Release();
  // False without a path.
  bool Init(AI_Helicopter* heli);
  bool SetDestination(const KRVector& point);
  bool SetDestinationNode(const CAINode* node);
  // False on a waypoint that is not a move-to (logged).
  bool Update();
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  bool Load(IKRMessage* msg);

  CAIPath* Path() const { return path_; }
  int32_t State() const { return followState_; }
  CAIDirectedMovement& Mover() { return mover_; }

 private:
  AI_Helicopter* heli_ = nullptr;
  CAIPath* path_ = nullptr;
  int32_t followState_ = kNoPath;
  CAIDirectedMovement mover_;
};

// Fires the mounted guns at the target in bursts; the model's "FIRE <position>" keys pull
// the triggers, the burst records pick between aiming and firing animations.
class CAIHelicopterStrategyShoot {
 public:
  static constexpr int kWeapons = 4;
  struct WeaponRecord {
    int32_t fireRequested = 0;
    int32_t enabled = 1;
    int32_t lastClip = 0;
    float burstDelay = 0;
    int32_t burstShotsLeft = 0;
  };
  // As the pool makes it: every record enabled, all else 0.
  void Reset();
  bool Init(AI_Helicopter* heli);
  void SetTarget(ObjectHandle target);
  void HandleBrokenLink(ObjectHandle handle);
  // False without a target.
  bool Update();
  void FireWeapon(CWeapon* weapon, WeaponRecord& record);
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  WeaponRecord records[kWeapons];
  int32_t fireMode = kFireAiming;
  ObjectHandle Target() const { return target_; }

 private:
  AI_Helicopter* heli_ = nullptr;
  ObjectHandle target_ = 0;
};

class CAIHelicopterState : public CAIState {
 public:
  bool Init(CAI* ai) override;
  AI_Helicopter* Helicopter() const { return heli_; }

 protected:
  AI_Helicopter* heli_ = nullptr;
};

class CAIHelicopterStateIdle : public AIPooled<CAIHelicopterStateIdle>, public CAIHelicopterState {
 public:
  DREV_AI_POOLED(CAIHelicopterStateIdle)
  int32_t GetType() override { return kHelicopterIdle; }
};

class CAIHelicopterStateGoto : public AIPooled<CAIHelicopterStateGoto>, public CAIHelicopterState {
 public:
  DREV_AI_POOLED(CAIHelicopterStateGoto)
  bool Init(CAI* ai) override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  int32_t GetType() override { return kHelicopterGoto; }
  const CAIGotoPlan& Plan() const { return plan_; }
  CAIHelicopterStrategyFollowPath& Follow() { return follow_; }

 private:
  CAIHelicopterStrategyFollowPath follow_;
  CAIGotoPlan plan_;
  bool constructed_ = false;
};

class CAIHelicopterStateAttack : public AIPooled<CAIHelicopterStateAttack>, public CAIHelicopterState {
 public:
  DREV_AI_POOLED(CAIHelicopterStateAttack)
  bool Init(CAI* ai) override;
  void HandleNameValuePair(const char* name, const char* value) override;
  bool HandleCommand(const char* const* args, int32_t count) override;
  void HandleModelString(const ArgList* args) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, ObjectHandle& target);
  int32_t GetType() override { return kHelicopterAttack; }
  ObjectHandle Target() const { return target_; }
  CAIHelicopterStrategyShoot& Shoot() { return shoot_; }

 private:
  void SetTarget(ObjectHandle target);

  CAIHelicopterStrategyShoot shoot_;
  int32_t reserved_[4] = {1, 1, 1, 1};
  ObjectHandle target_ = 0;
};

class AI_Helicopter : public CAIVehicle, public IAIHelicopter, public ISearchLightCarrier {
 public:
  AI_Helicopter();
  ~AI_Helicopter() override;

  bool SetState(int32_t type) { return SetKindState(type); }
  bool SetKindState(int32_t type) override;

  void CreateAttachments() override;
  void UpdateAnimation() override;
  void PostUpdate() override;
  void HandleDamage(const DamageRecord& damage) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  bool HandleAICommand(const char* const* args, int32_t count) override;
  void ReadAttributes() override;
  void InitialUpdate() override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  bool Load(IKRMessage* msg) override;
  void UpdateWeapons() override;

  // The gunner's side.
  void OpenDoor() override;
  void CloseDoor() override;
  bool IsDoorOpen() override { return doorOpen_ && !closeRequested_; }
  KRVector GetGunnerPosition() override;
  KRRotation GetGunnerRotation() override;
  // The search light's side.
  KRVector GetSearchLightPosition() override;
  KRRotation GetSearchLightRotation() override;
  void AimSearchLight(const KRRotation& rotation) override;

  // Where the attachment holding the object (a gun's model object) sits in the world; zero
  // and identity without one.
  KRVector GetAttachmentPosition(ObjectHandle object);
  KRRotation GetAttachmentRotation(ObjectHandle object);
  // The attachment position (socket) of listed weapon i, or null.
  const char* WeaponSocket(int i) const;

  float FlySpeed() const { return flySpeed_; }
  bool Dying() const { return dying_ != 0; }
  float DeathTime() const { return deathTime_; }
  bool DoorOpenRequested() const { return openRequested_ != 0; }
  int32_t GunnerIndex() const { return gunnerIndex_; }
  int32_t SearchLightIndex() const { return lightIndex_; }
  ObjectHandle Gunner() const;
  ObjectHandle SearchLightObject() const;

 private:
  // The attachment's world placement; false when the object is not attached.
  bool AttachmentTransform(ObjectHandle object, KRVector* position, KRRotation* rotation);
  void RunOnce(KeptString& message);

  int32_t openRequested_ = 0;
  int32_t closeRequested_ = 0;
  int32_t doorOpen_ = 0;
  int32_t reserved_[3] = {0, 0, 0};
  float flySpeed_ = 0;
  KRRotation lightRotation_;
  KRVector lightPosition_;
  int32_t lightIndex_ = -1;
  KRRotation gunnerRotation_;
  KRVector gunnerPosition_;
  int32_t gunnerIndex_ = -1;
  float deathTime_ = 0;  // the DeathDelay until it dies, then the game time of its removal
  KeptString deathMessage_;
  KeptString death0_, death1_, death2_;
  int32_t dying_ = 0;
};

extern const ServerClassRecord AI_Helicopter_ClassRecord;
