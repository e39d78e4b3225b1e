#pragma once
// CCharacter: the server-side base of every acting being of a level: the player object,
// the plain talking Speaker and every AI. It is a GameBase that owns a damage aggregate
// (CDestructible), an editable-properties aggregate (CEditable) and, made by the concrete
// class in CreateAttachments, an attachments aggregate. It keeps the model description
// (model, skeleton, style), alignment, movement speeds, the noise records the AI senses
// hear, the dialogue sound, the objects stuck in its body, its hit box, the blink and
// twitch trackers, and the client-side character effect it describes to clients through
// CHARCREATESTRUCT (effect 24), changed by game message 231.
// The character manager's lists and the AI volume a character stands in are reached
// through character_ai.h.
#include <cstdint>
#include <string>
#include <vector>

#include "drev/server/destructible.h"
#include "drev/server/editable.h"
#include "drev/server/game_base.h"
#include "model_manager.h"
#include "drev/shared/sfx_messages.h"

class Body;
class CAnimator;
class CAttachments;
class CWeapon;

// CharacterAlignment: the alignment of a character (command word "UNKNOWN" for none).
enum CharacterAlignment : int32_t { ALIGN_NONE = 0, ALIGN_GOOD = 1, ALIGN_BAD = 2, ALIGN_NEUTRAL = 3 };

// A character's last shot or impact as the AI senses hear it.
struct WeaponFireRecord {
  ObjectHandle object = 0;  // linked to the character while named here
  KRVector firePos;
  KRVector impactPos;
  uint8_t weaponId = 255;
  uint8_t ammoId = 0;
  float time = -2147483648.0f;
  uint8_t silenced = 0;
  uint32_t impactSurface = 0;
};

struct FootstepSoundInfo {
  float time = -2147483648.0f;
  float volume = 0;
  uint32_t surface = 0;
};

struct DisturbanceInfo {
  float time = -2147483648.0f;
  float volume = 0;
  uint32_t surface = 0;
  KRVector position;
};

struct Footprint {
  KRVector position;
  float lifetime = 0;  // seconds left
  uint32_t surface = 0;
  float created = 0;
};

// An object stuck in the body at a skeleton node.
struct StuckObject {
  ObjectHandle object = 0;
  int32_t node = 255;
  KRRotation rotation;
};

class CCharacter : public GameBase {
 public:
  static constexpr int kMaxStuckObjects = 16;
  static constexpr float kNeverTime = -2147483648.0f;
  static constexpr uint32_t kDefaultObjectFlags = 0xF3083;

  CCharacter();
  ~CCharacter() override;

  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  // ---- Virtual operations after GameBase's, in slot order ----
  // Concrete kinds make their attachments aggregate here and store it in attachments_.
  virtual void CreateAttachments() {}
  // Releases the attached characters, takes the aggregate off the object and hands it over.
  virtual CAttachments* DestroyAttachments();
  // The skeleton node's damage factor; 0 while the skeleton is unknown.
  virtual float GetNodeDamageFactor(int32_t node);
  virtual std::string GetHeadSkinFilename();
  virtual bool CanBodyStick();
  virtual void Remove();
  virtual void SpawnItem(const char* createString, const KRVector& position, const KRRotation& rotation);
  virtual bool UsesLipSync() { return true; }
  virtual bool UsesSpeakerDialogue() { return false; }
  virtual bool PlayDlgSnd(const char* sound, int32_t kind);
  virtual void KillDlgSnd();
  virtual void StopDialogue();
  // Takes the dimensions unless each lies within 0.5 of the current ones; false when
  // refused (or when no dimensions are given).
  virtual bool SetDims(const KRVector* dims, bool force);
  virtual int32_t GetWeaponKind() { return 0; }
  virtual void UpdateAnimation();
  virtual KRVector GetHeadOffset();
  virtual void Revive();
  virtual void UpdateStandingOn();
  virtual void UpdateOnGround() { UpdateStandingOn(); }
  virtual void UpdateSounds();
  virtual void UpdateFootprints();
  virtual void Die();
  // The model animation of the death from the front or back; -1 for none.
  virtual int32_t GetDeathAnimation(bool front);
  virtual float GetFootstepVolume() { return 1.0f; }
  virtual const char* GetDamageSound() { return nullptr; }
  virtual const char* GetDeathSound() { return nullptr; }
  virtual void PlayDamageSound(int32_t damageType);
  virtual void PlayDeathSound();
  virtual void SpawnBody(bool removeCharacter);
  virtual void HandleGadget(uint8_t ammoId) {}
  virtual void ReservedOperation() {}
  virtual void PrepareDeath();
  virtual BaseClass* CreateBody();
  virtual void SetupBody(BaseClass* body);
  virtual void HandleAttach() {}
  virtual void HandleDetach() {}
  virtual void Teleport(ObjectHandle teleportPoint) {}
  virtual int32_t GetBodyState();
  virtual void HandleTriggerText(const char* text);
  virtual void ProcessDamageMsg(IKRMessage* msg);
  virtual void HandleCommand(const char* const* args, int32_t count);
  virtual void PlaySound(const char* sound, float radius);
  virtual KRVector GetWeaponFirePosition(CWeapon* weapon);
  virtual void CreateHitBox();
  virtual void UpdateHitBox();
  virtual void CreateCharacterFX(bool resend);
  virtual void PreCreateCharacterFX(CHARCREATESTRUCT& cs) {}

  // ---- Commands, model keys and damage reaction ----
  void HandleModelKey(const ArgList* args);
  void PlayHitTwitch();

  // ---- Death, bodies and stuck objects ----
  // The first kind when it has a behaviour of its own, else the second when it has one.
  static int32_t PickBodyState(int32_t first, int32_t second);
  // Hangs a sticking projectile on the skeleton node (removed when that fails).
  void AttachStuckObject(ObjectHandle object, int32_t node, const KRRotation& rotation);
  void TransferStuckObjects(Body* body);
  // The held weapon's copy attached to the body (0 for none).
  ObjectHandle TransferWeaponToBody(Body* body);
  bool Pinned() const { return pinned_ != 0; }
  // Whether a hit travelling along the direction struck the character from the front.
  bool IsHitFromFront(const KRVector& direction) const;

  // ---- Other operations ----
  // Dialogue: polls the playing line (ends it when done); scripted lines by number (the
  // "Dialogue" path of the sounds) or by file, optionally with the dialogue window.
  void PollDialogue();
  bool PlayDialogueById(uint32_t number, ObjectHandle owner, bool openWindow, uint32_t windowFlags, const char* text,
                        const char* decisions);
  bool PlayDialogue(const char* soundOrNumber, ObjectHandle owner, bool openWindow, uint32_t windowFlags,
                    const char* text, const char* decisions);
  // Opens the dialogue window for the owner (a cinematic) unless it is open already.
  bool OpenDialogueWindow(uint32_t number, ObjectHandle owner, uint32_t windowFlags, const char* text,
                          const char* decisions);
  // The footstep of the model key: the noise record, a footprint, the surface's sound.
  void PlayFootstep(bool leftFoot);
  int32_t DialogueKind() const { return dialogueKind_; }
  uintptr_t DialogueSound() const { return dialogueSound_; }
  // The line is over: no window open for it and no dialogue sound playing.
  bool DialogueOver() const { return !dialogueWindowOpen_ && !dialogueSound_; }
  void SetInLiquid() { inLiquid_ = 1; }
  void SetOnLadder() { onLadder_ = 1; }
  // Clears user-flag bit 0x10 for alignment 2 (BAD), sets it otherwise; nothing for 0.
  static void SetAlignmentUserFlag(ObjectHandle handle, int32_t alignment);
  int32_t GetAlignmentValue() const { return crosshairAlignment_ ? crosshairAlignment_ : alignment_; }
  void InitAnimTrackers();
  // Takes the blink and twitch trackers off the model; the next update adds them again
  // (a model whose files changed).
  void RemoveAnimTrackers();
  void EnableBlink(bool on);
  // Character effect changes (game message 231 and the effect's create struct).
  void AttachCigarette(bool smoking);
  void RemoveCigarette();
  void StartHeatFX();
  void StopHeatFX();
  void StartSleepFX();
  void StopSleepFX();
  void EnableFXFlag1();
  void SendMeter(uint8_t value);
  // Sub-id 6 with the stealth modifier; the player's override also tells its client.
  virtual void SendStealth();
  // Sends one message 231 to every client.
  void SendCharacterFXMessage(const CharacterFXMessage& m);
  // The per-level reset a character that moves on to the next level runs.
  void ResetForNextLevel();
  // The current volume index (-1 none).
  int32_t GetCurrentVolumeIndex() const { return currentVolume_; }
  // Where the character last stood inside an AI volume.
  const KRVector& LastVolumePos() const { return lastVolumePos_; }

  // ---- State read by the other character parts ----
  CDestructible& Destructible() { return destructible_; }
  CEditable& Editable() { return editable_; }
  CAttachments* Attachments() const { return attachments_; }
  const CHARCREATESTRUCT& CreateStruct() const { return createStruct_; }
  uint8_t EffectFlags() const { return effectFlags_; }
  int32_t ModelId() const { return modelId_; }
  int32_t SkeletonId() const { return skeletonId_; }
  int32_t Style() const { return style_; }
  float HitPointOverride() const { return hitPointOverride_; }
  float ArmorOverride() const { return armorOverride_; }
  float ShowDeadBody() const { return showDeadBody_; }
  bool MoveToFloor() const { return moveToFloor_ != 0; }
  const char* SpawnItemText() const;
  const char* HeadExtension() const;
  ObjectHandle HitBox() const { return hitBox_; }
  int32_t LastHitNode() const { return lastHitNode_; }
  void SetLastHitNode(int32_t node) { lastHitNode_ = node; }
  bool HitNodeDetection() const { return hitNodeDetection_ != 0; }
  int32_t Alignment() const { return alignment_; }
  bool IsDeadFlag() const { return dead_ != 0; }
  // The movement state the player's movement updates report (on the ground); set for a new character.
  bool OnGround() const { return onGround_ != 0; }
  float LastDamageTime() const { return lastDamageTime_; }
  float DamageWeight() const { return damageWeight_; }
  int32_t SubclassFlag() const { return subclassFlag_; }
  int32_t ActiveCount() const { return activeCount_; }
  int32_t StuckObjectCount() const { return stuckCount_; }
  const StuckObject& Stuck(int i) const { return stuck_[i]; }
  bool RestoreRefused() const { return restoreRefused_; }
  uint32_t ContainerCode() const { return containerCode_; }
  bool InLiquid() const { return inLiquid_ != 0; }
  int32_t BlinkTrackerId() const { return blinkTrackerId_; }
  int32_t TwitchTrackerId() const { return twitchTrackerId_; }
  bool TrackersReady() const { return trackersReady_ != 0; }
  const WeaponFireRecord& GetWeaponFireInfo() const { return weaponFire_; }
  void SetWeaponFireInfo(const WeaponFireRecord& record);
  const FootstepSoundInfo& GetFootstepSoundInfo() const { return footstep_; }
  const DisturbanceInfo& GetDisturbanceInfo() const { return disturbance_; }
  void SetDisturbanceInfo(const DisturbanceInfo& info) { disturbance_ = info; }
  const std::vector<Footprint>& Footprints() const { return footprints_; }

 protected:
  void InitialUpdate(int kind);
  void Update();
  void ReadProperties();
  void Save(IKRMessage* msg);
  void Load(IKRMessage* msg);
  // The last weapon fire's fields and the character's own (the reader stops, false, at a
  // stuck-object count out of range), walked by Save and Load.
  template <class V, class F>
  static void FireFields(V& v, F& fire);
  template <class V, class Rec>
  static bool SaveFields(V& v, Rec& self);
  // Logs the error, drops the object and keeps it from acting on what was read.
  void RefuseRestore(const char* reason);
  // Lip sync on the clients: the class uses it and the game is single player.
  bool LipSyncNow();
  // Effect sub-id 2 (lip sync) or 21 (speaker) with the line, or nothing.
  void SendDialogueToClients(const char* sound, float radius, bool lipSync);
  void ClearWeaponFireRecord();

  CHARCREATESTRUCT createStruct_;
  int32_t footstepSurface_ = 0;
  float showDeadBody_ = -1.0f;
  int32_t moveToFloor_ = 1;
  int32_t subclassFlag_ = 0;
  int32_t dead_ = 0;
  int32_t reservedFlagA_ = 0, reservedFlagB_ = 0;
  int32_t reservedFlagC_ = 1, reservedFlagD_ = 1;
  int32_t onGround_ = 1;
  int32_t spectator_ = 0;
  int32_t containerCode_ = 0;
  int32_t lastContainerCode_ = 0;
  int32_t inLiquid_ = 0;
  int32_t wasInLiquid_ = 0;
  int32_t onLadder_ = 0;
  KRVector reservedVector_;
  float reservedValue_ = 1.0f;
  int32_t reservedInt_ = 0;
  int32_t lastHitNode_ = 255;
  int32_t reservedFlagE_ = 1;
  int32_t modelId_ = 255;
  int32_t skeletonId_ = 255;
  int32_t style_ = 255;
  HSTRING spawnItem_ = nullptr;
  uint8_t effectFlags_ = 0;
  float lastDamageTime_ = kNeverTime;
  float damageWeight_ = 0;
  WeaponFireRecord weaponFire_;
  FootstepSoundInfo footstep_;
  DisturbanceInfo disturbance_;
  float hitPointOverride_ = -1.0f;
  float armorOverride_ = -1.0f;
  float soundRadius_ = 1000.0f;
  int32_t soundPriority_ = 4;
  float acceleration_ = 3000.0f;
  float ladderSpeed_ = 400.0f;
  float runSpeed_ = 100.0f;
  float walkSpeed_ = 60.0f;
  float swimSpeed_ = 175.0f;
  float rollSpeed_ = 50.0f;
  float jumpSpeed_ = 50.0f;
  int32_t hitNodeDetection_ = 1;
  int32_t alignment_ = ALIGN_NONE;
  int32_t crosshairAlignment_ = ALIGN_NONE;
  uint32_t objectFlags_ = kDefaultObjectFlags;
  int32_t scriptedDialogueAllowed_ = 1;
  int32_t reservedFlagF_ = 1;
  int32_t currentVolume_ = -1;
  KRVector lastVolumePos_;
  ObjectHandle hitBox_ = 0;
  int32_t twitchPlaying_ = 0;
  int32_t stuckCount_ = 0;
  StuckObject stuck_[kMaxStuckObjects];
  std::vector<Footprint> footprints_;
  uintptr_t dialogueSound_ = 0;
  int32_t dialogueKind_ = 0;
  std::string weaponSocket_ = "GUNHAND";
  CDestructible destructible_;
  CAttachments* attachments_ = nullptr;
  CEditable editable_;
  HSTRING headExtension_ = nullptr;
  int32_t dialogueWindowOpen_ = 0;
  float moveMultiplier_ = 1.0f;
  float jumpMultiplier_ = 1.0f;
  std::string displayName_;
  CAnimator* animator_ = nullptr;  // the subclass's
  int32_t blinkEnabled_ = 0;
  AnimTracker blinkTracker_;
  int32_t blinkTrackerId_ = 0;
  int32_t twitchEnabled_ = 0;
  AnimTracker twitchTracker_;
  int32_t twitchTrackerId_ = 0;
  int32_t blinkWeightSet_ = 0;
  int32_t twitchWeightSet_ = 0;
  int32_t nullWeightSet_ = 0;
  int32_t trackersReady_ = 0;
  // The hit box is kept at 1.2 times the object's dimensions however they were set: the
  // player's client sets its standing and crouching size on the object directly.
  bool hitBoxFollowsDims_ = false;
  int32_t pinned_ = 0;
  int32_t activeCount_ = 0;
  bool trackersAdded_ = false;
  // Cleared by the base HandleCommand when it does not know the keyword (an override
  // that handles its own keyword leaves it set).
  bool commandHandled_ = true;
  bool restoreRefused_ = false;
};

extern const ServerClassRecord CCharacter_ClassRecord;

// The process-wide autosave gate: while 0 no AI updates and characters only poll their
// dialogue. Set when the player spawns, respawns or is saved.
extern int32_t g_bAutoSaved;

// The Hamilton product a x b of two rotations (x, y, z, w).
KRRotation QuaternionMultiply(const KRRotation& a, const KRRotation& b);
// Chatter lines (dialogue kind 5) playing over all characters.
int32_t ChatterLinesPlaying();

// The object as a character, or null.
CCharacter* AsCharacter(BaseClass* object);
CCharacter* CharacterOfHandle(ObjectHandle handle);
