#pragma once
// CAI: the base of every computer-controlled character. A CCharacter with one current
// behaviour state (CAIState), a target (CAITarget), eleven senses with their manager, the
// memory of stimuli already reacted to, two reaction sets, the accuracy and aim-lag
// model, the visibility tests and timed turning, the trigger commands and activation, and
// the fixed per-frame update order: autosave gate, sense expiry, queued command, target,
// senses, state, movement. The AI kinds add movement, animation and reactions.
//
// The trigger texts an AI receives before its first update has ended are held, whole,
// and run at the start of its second update; commands it issues to itself go through a
// one-text queue (QueueCommand), formatted into a growable text.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "drev/server/ai/ai_sense_records.h"
#include "drev/server/ai/ai_senses.h"
#include "drev/server/ai/ai_state.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/characters/character.h"
#include "drev/server/objects/level_object.h"

class AIGroup;
class CWeapon;
struct CAttachmentPosition;

// Ray filters the sight tests hand to IntersectSegment.
int SightFilter(ObjectHandle object, void* user);
int BodySightFilter(ObjectHandle object, void* user);
int SeeThroughPolyFilter(HPOLY poly, void* user);
int ShootThroughPolyFilter(HPOLY poly, void* user);
int WorldGeometryFilter(ObjectHandle object, void* user);
int MainWorldFilter(ObjectHandle object, void* user);
using AIObjectFilter = ObjectFilterFn;
using AIPolyFilter = int (*)(HPOLY, void*);

// Optional outputs of the visibility tests.
struct AISightResult {
  float distanceSqr = 0;
  float verticalDot = 0;
  KRVector direction;
};

class CAI : public CCharacter {
 public:
  static constexpr int kMaxListed = 4;

  CAI();
  ~CAI() override;

  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  // ---- CCharacter operations CAI replaces ----
  float GetNodeDamageFactor(int32_t node) override;
  void UpdateAnimation() override;
  void UpdateStandingOn() override;
  // A random pain or death sound of the AI's voice (its sound set).
  const char* GetDamageSound() override;
  const char* GetDeathSound() override;
  void PlayDamageSound(int32_t) override {}
  void HandleAttach() override { UpdateWeapons(); }
  void HandleDetach() override { UpdateWeapons(); }
  void Teleport(ObjectHandle point) override;
  void HandleTriggerText(const char* text) override;
  void HandleCommand(const char* const* args, int32_t count) override;

  // ---- Operations CAI adds, in slot order ----
  virtual KRVector GetEyePosition();
  virtual float EaseTurn(float fraction) { return fraction; }
  virtual bool IsObjectVisibleFromPos(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object, float maxDistSqr,
                                      bool fov, AISightResult* out = nullptr);
  virtual bool IsObjectVisibleFromEye(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object, float maxDistSqr,
                                      bool fov, AISightResult* out = nullptr);
  virtual bool IsObjectVisible(AIObjectFilter of, AIPolyFilter pf, const KRVector& from, ObjectHandle object,
                               float maxDistSqr, bool fov, AISightResult* out = nullptr);
  virtual bool IsObjectPositionVisibleFromPos(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object,
                                              const KRVector& point, float maxDistSqr, bool fov,
                                              AISightResult* out = nullptr);
  virtual bool IsObjectPositionVisibleFromEye(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object,
                                              const KRVector& point, float maxDistSqr, bool fov,
                                              AISightResult* out = nullptr);
  virtual bool IsObjectPositionVisible(AIObjectFilter of, AIPolyFilter pf, const KRVector& from, ObjectHandle object,
                                       const KRVector& point, float maxDistSqr, bool fov,
                                       AISightResult* out = nullptr);
  virtual bool IsPositionVisibleFromPos(AIObjectFilter of, AIPolyFilter pf, const KRVector& point, float maxDistSqr,
                                        bool fov, AISightResult* out = nullptr);
  virtual bool IsPositionVisibleFromEye(AIObjectFilter of, AIPolyFilter pf, const KRVector& point, float maxDistSqr,
                                        bool fov, AISightResult* out = nullptr);
  virtual bool IsPositionVisible(AIObjectFilter of, AIPolyFilter pf, const KRVector& from, const KRVector& to,
                                 float maxDistSqr, bool fov, AISightResult* out = nullptr);
  virtual void PlayAISoundFile(const char* file);
  virtual void PlayAISound(int32_t kind);
  virtual const char* GetDeathQuietSound();
  virtual bool CanTakeDamage();
  virtual void ReactToSense(const char* reaction, CAISense& sense, bool individual) {}
  virtual void PreUpdate();
  virtual void Update();
  virtual void PostUpdate();
  virtual void UpdateTarget();
  virtual void UpdateMovement() {}
  virtual void UpdateTransform();
  virtual void UpdateHeadTracking() {}
  virtual void RunQueuedCommand();
  // Sends the command text to the AI itself (traced under VORLEN_ACT_TRACE) and clears it.
  void Dispatch(KeptString* command);
  virtual void UpdateFX() {}
  virtual void UpdateMusicMood();
  virtual void Move(const KRVector& point);
  // The human mover's steps (CAIHumanMovement): the speed turned towards the goal, the next
  // move position and the movement property (walk, run, swim, AIMovementProp) with the speed
  // that goes with it. The human AI moves that way; the base AI stands still.
  virtual float GetTurnAdjustedSpeed() const { return 0.0f; }
  virtual void SetMovePosition(const KRVector& point) { (void)point; }
  virtual void ApplyMovementProp(int32_t movement) { (void)movement; }
  virtual void HandleDamage(const DamageRecord& damage);
  virtual void HandleTouch(ObjectHandle object);
  virtual void HandleModelString(const ArgList* args);
  virtual void HandleBrokenLink(ObjectHandle handle);
  virtual void OnTargetLost() {}
  virtual void HandleTriggerMessage(ObjectHandle sender, const char* text);
  // The state first, then the AI's keyword table; false when neither knows the command.
  virtual bool HandleAICommand(const char* const* args, int32_t count);
  virtual void ReadAttributes();
  virtual void PreCreate(ObjectCreateStruct* ocs);
  // The model file (with the cinematic extension when that file exists) and the two skins
  // of the model and style; fields without a file stay as they are.
  void FillModelFiles(ObjectCreateStruct* ocs);
  virtual void InitialUpdate();
  virtual void Save(IKRMessage* msg);
  // False when the record is refused (logged); the AI then stays inert.
  virtual bool Load(IKRMessage* msg);
  // The fields before the target's and senses' records, those after them up to the held
  // trigger texts, and the rest, walked by Save and Load.
  template <class V, class Rec>
  static void HeadFields(V& v, Rec& self);
  template <class V, class Rec>
  static void BodyFields(V& v, Rec& self);
  template <class V, class Rec>
  static void TailFields(V& v, Rec& self);
  virtual void ChooseSoundSet();
  virtual void UpdateWeapons();
  virtual void CacheSquaredDistances();

  // ---- Other operations ----
  CAITarget* GetTarget() const { return target_; }
  bool HasTarget() const { return target_ && target_->valid; }
  void SetTarget(ObjectHandle handle);
  // Queues one command text (formatted) unless one is already queued.
  void QueueCommand(const char* format, ...);
  // Queues a complete text as it stands (never read as a format).
  void QueueCommandText(const char* text);
  bool FacePosition(const KRVector& point);
  bool FaceDirection(const KRVector& direction);
  bool FaceObject(ObjectHandle handle);
  bool FaceTarget();
  float GetAccuracy() const;
  void SetAccuracyModifier(float amount, float duration);
  bool IsAlert() const { return state_ && state_->IsAlert(); }
  void HandleNameValuePairs(const char* const* args, int32_t count);
  void UpdateActivateFlag();
  void LinkCinematicTrigger(ObjectHandle handle);
  void UnlinkCinematicTrigger(ObjectHandle handle);
  void CheckSenseReaction(CAISense& sense);
  const char* GetSenseReaction(const CAISense& sense);
  void PrintSenseBanner(const CAISense& sense);
  // Replaces the current state (the old one goes back to its pool; null clears it) and
  // recomputes the activate flag.
  void SetState(CAIState* state);

  // ---- State read by the AI parts ----
  CAIState* GetState() const { return state_; }
  CAISenseMgr* GetSenseMgr() const { return senseMgr_; }
  CAISenseRecorder* GetSenseRecorder() const { return senseRecorder_; }
  AIReactionSet& IndividualReactions() { return individual_; }
  AIReactionSet& GroupReactions() { return group_; }
  bool FirstReaction() const { return firstReaction_ != 0; }
  void ClearFirstReaction() { firstReaction_ = 0; }
  AIGroup* GetGroup() const { return groupObject_; }
  void SetGroup(AIGroup* group) { groupObject_ = group; }
  const KRVector& Position() const { return position_; }
  const KRRotation& Rotation() const { return rotation_; }
  const KRVector& Right() const { return right_; }
  const KRVector& Up() const { return up_; }
  const KRVector& Forward() const { return forward_; }
  const KRVector& HeadPosition() const { return headPosition_; }
  const KRVector& HeadForward() const { return headForward_; }
  const KRVector& Dims() const { return dims_; }
  float Radius() const { return radius_; }
  bool IsTurning() const { return turning_ != 0; }
  float TurnDuration() const { return turnDuration_; }
  float Awareness() const { return awareness_; }
  float FovBias() const { return fovBias_; }
  bool SeeThrough() const { return seeThrough_ != 0; }
  bool ShootThrough() const { return shootThrough_ != 0; }
  int32_t DebugLevel() const { return debugLevel_; }
  float Lag() const { return lag_; }
  float LagLimit() const { return lagLimit_; }
  float Accuracy() const { return accuracy_; }
  float ModifierTimeLeft() const { return modifierTimeLeft_; }
  bool IsDead() { return Destructible().IsDead(); }
  bool HoldsTriggerTexts() const { return holdTriggerTexts_ != 0; }
  const std::string& HeldTriggerTexts() const { return heldTexts_; }
  const char* QueuedCommand() const { return queued_.Text(); }
  bool IsActivated() const { return activated_ != 0; }
  bool IsSettled() const { return settled_ != 0; }
  const char* TemplateName() const { return templateName_.Text(); }
  int32_t Alignment() const { return alignment_; }
  const KRVector& LastVolumePosition() const { return lastVolumePos_; }
  void SetCurrentVolume(int32_t volume) { currentVolume_ = volume; }
  int32_t WeaponCount() const { return weaponCount_; }
  CWeapon* ListedWeapon(int i) const { return i >= 0 && i < weaponCount_ ? weapons_[i] : nullptr; }
  ObjectHandle CinematicTrigger() const { return cinematicTrigger_; }
  float SensePollInterval() const { return sensePollInterval_; }
  bool RestoreFailed() const { return loadRefused_; }

 protected:
  void SetTemplateName(const char* name) { templateName_.Set(name); }
  void SetSensePollInterval(float seconds) { sensePollInterval_ = seconds; }
  void SetHeadTracking(const KRVector& position, const KRVector& forward) {
    headPosition_ = position;
    headForward_ = forward;
    headBase_ = position_;
  }
  void RunHeldTexts();
  void DeactivationRule();
  void ReadReactionSet(AIReactionSet& set, const char* prefix);
  void AdvanceTurn(float dt);

  KeptString cinematicExtension_;
  KeptString bodySkinExtension_;
  int32_t groundFollow_ = 0;
  int32_t holdTriggerTexts_ = 1;
  std::string heldTexts_;
  int32_t weaponsListed_ = 0;
  CWeapon* weapons_[kMaxListed] = {};
  CAttachmentPosition* weaponPositions_[kMaxListed] = {};
  int32_t weaponCount_ = -1;
  ObjectHandle objects_[kMaxListed] = {};
  CAttachmentPosition* objectPositions_[kMaxListed] = {};
  int32_t objectCount_ = -1;
  CAIState* state_ = nullptr;
  KeptString queued_;
  float queuedTime_ = 0;
  KRVector position_;
  KRRotation rotation_;
  KRVector right_, up_, forward_;
  KRVector headPosition_, headForward_, headBase_;
  KRVector dims_;
  float radius_ = 0;
  KRRotation turnGoal_, turnStart_;
  KRVector goalRight_, goalUp_, goalForward_;
  int32_t turning_ = 0;
  float turnDuration_ = -1.0f;
  float turnElapsed_ = 0;
  float turnRate_ = 2.0f;
  CAISenseRecorder* senseRecorder_ = nullptr;
  CAISenseMgr* senseMgr_ = nullptr;
  AIReactionSet individual_;
  AIReactionSet group_;
  int32_t firstReaction_ = 1;
  float sensePollInterval_ = 0;
  CAITarget* target_ = nullptr;
  int32_t shootThrough_ = 0;
  int32_t seeThrough_ = 0;
  float baseAccuracy_ = 0, accuracy_ = 0;
  float accuracyIncreaseRate_ = 0, accuracyDecreaseRate_ = 0;
  float accuracyModifier_ = 1.0f;
  float modifierDuration_ = 1.0f, modifierTimeLeft_ = 0;
  float lagLimit_ = 0, lag_ = 0;
  float lagIncreaseRate_ = 0, lagDecreaseRate_ = 0;
  float lagTimer_ = 0;
  float awareness_ = 0;
  float fovBias_ = 0;
  KeptString templateName_;
  KeptString initialCommand_;
  KeptString activateOn_, activateOff_;
  int32_t activated_ = 0;
  int32_t alwaysActivate_ = 0;
  int32_t preserveActivateCommands_ = 0;
  int32_t settled_ = 0;
  int32_t deactivateNext_ = 0;
  AIGroup* groupObject_ = nullptr;
  ObjectHandle cinematicTrigger_ = 0;
  int32_t debugLevel_ = 0;
  bool loadRefused_ = false;
};

extern const ServerClassRecord CAI_ClassRecord;

// The object as an AI, or null.
CAI* AsAI(BaseClass* object);
CAI* AIOfHandle(ObjectHandle handle);

// The first grenade at rest within the squared radius of the point, if any.
bool FindNearbyGrenade(const KRVector& point, float radiusSqr, ObjectHandle* grenade, KRVector* position);

// The AI whose ray query runs (the sight filters skip it) and the count of sight rays.
ObjectHandle AIQueryingObject();
uint64_t AISightQueryCount();
// Counts a ray query an AI kind makes itself (the dog's bite).
void AICountSightQuery();
