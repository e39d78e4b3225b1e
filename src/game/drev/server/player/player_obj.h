#pragma once
// CPlayerObj: the server-side object of the player, the character the local client drives.
// Its movement is computed on the client and reported every client step (message 100);
// its weapons live in its attachments (CPlayerAttachments holding the CWeapons); its body
// is animated by a CAnimatorPlayer; it keeps its client informed of everything the client
// shows (hit points, armour, air, ammunition, physics parameters, state, position
// corrections). The server shell creates one when the client enters a world and hands it
// the client's game messages through IServerPlayer.
//
// Files: player_obj.cpp (object, update, save), player_messages.cpp (what it sends to its
// client), player_client.cpp (what its client sends), player_activate.cpp (the "use"
// ray), player_life_cycle.cpp (respawn and the steps of spawn, death and inventory).
#include <cstdint>
#include <string>
#include <vector>

#include "drev/server/characters/animators.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/characters/character.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/mission_data.h"
#include "drev/server/server_player.h"

class CWeapons;
class PlayerVehicle;

// Player states (message 105).
enum PlayerState : int32_t { PS_ALIVE = 1, PS_DEAD = 2, PS_DYING = 3, PS_OUT = 4 };

// Bits of the physics-update mask (message 212).
enum PlayerPhysicsBits : uint16_t {
  PHYS_FILES = 0x01,
  PHYS_GRAVITY = 0x02,
  PHYS_CONTAINERS = 0x04,
  PHYS_SPEEDS = 0x08,
  PHYS_MODEL = 0x10,
};

class CPlayerObj : public CCharacter, public IServerPlayer {
 public:
  static constexpr int kMaxContainers = 3;
  static constexpr float kFullAir = 100.0f;

  CPlayerObj();
  ~CPlayerObj() override;

  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  // ---- CCharacter overrides ----
  void CreateAttachments() override;
  CAttachments* DestroyAttachments() override;
  float GetNodeDamageFactor(int32_t node) override;
  std::string GetHeadSkinFilename() override;
  int32_t GetWeaponKind() override;
  KRVector GetHeadOffset() override { return KRVector{0, 41, 0}; }
  void Revive() override;
  float GetFootstepVolume() override;
  const char* GetDamageSound() override;
  const char* GetDeathSound() override;
  void SpawnBody(bool removeCharacter) override;
  void PrepareDeath() override;
  void Teleport(ObjectHandle teleportPoint) override;
  void ProcessDamageMsg(IKRMessage* msg) override;
  void HandleCommand(const char* const* args, int32_t count) override;
  void PreCreateCharacterFX(CHARCREATESTRUCT& cs) override;
  void SendStealth() override;

  // ---- Operations the player adds ----
  virtual bool DoActivate(const KRVector& start, const KRVector& direction, bool showProperties);
  // The gadget poodle's spawn in front of the player (fire of the poodle gadget).
  void SpawnGadgetPoodle();
  virtual void UpdateBodyAnimation();
  virtual void UpdateClientPosition();

  // ---- IServerPlayer: what the shell calls ----
  BaseClass* PlayerObject() override { return this; }
  bool HandleClientUpdate(IKRMessage* msg) override;
  void HandleClientMovement(IKRMessage* msg) override;
  void HandleActivateMessage(IKRMessage* msg) override;
  void HandleClientStateMessage(IKRMessage* msg) override;
  bool HandleClientInfo(IKRMessage* msg) override;
  void HandleWeaponSoundMessage(IKRMessage* msg) override;
  void HandleWeaponFire(IKRMessage* msg) override;
  void SetStatusFlag(uint8_t status) override;
  void DoWeaponChange(uint8_t weaponId) override;
  void ApplyLoadout() override;
  void Respawn(uint8_t mode) override;
  void ChangeState(int32_t newState) override;
  void ToggleGodMode() override;
  void FillAmmo() override;
  void FillArmor() override;
  void FillHealth() override;
  void SetSpectatorMode(uint8_t on) override;
  void GiveAllWeapons() override;
  void GiveAllMods() override;
  void GiveAllGear() override;
  // Message 201: the start point's trigger, then the player moves.
  void RunExitTriggers() override { RunStartPointTrigger(); }
  void PrepareKeepAlives(ObjectList* list) override;
  bool SetClientSaveData(IKRMessage* msg) override;
  void ToggleClientFlag() override;
  // At most 15 characters, also into the first 16 bytes of the engine's client data block
  // (when it hands out one of 20 bytes).
  void SetNetName(const char* name) override;
  void ClearSolidFlags() override;
  void UpdateTeam() override;
  void SetKillCount(int32_t count) override { frags = count; }
  void AddKill() override;
  void RemoveKill() override { --frags; }
  void RemovePlayer() override;
  void SendWeaponChange(uint8_t command, uint8_t flag, float value) override;

  // ---- Messages to the client ----
  void SendStats(bool forced);
  void SendPhysicsUpdate();
  void SendCameraPosition() override;
  void SyncWeaponModsToClient();
  void SyncOwnedWeaponsToClient();
  void SyncCurrentWeaponToClient();
  // Message 103 to the player's client.
  void SendPlayerInfo(uint8_t kind, uint8_t item, uint8_t subItem, float value, uint32_t flags);
  void SendViewAngles(const KRVector& pitchYawRoll);
  // Message 116: the kept client data, once the restore that brought it has a client to
  // tell (a restored player is bound only after every object has loaded).
  void SendRestoredClientData();
  // Effect 25 at a position: the player's sound of a kind.
  void SendPlayerSound(uint8_t kind, uint8_t weaponId, const KRVector& position);
  // ---- Vehicles ----
  // The physics model: 0 on foot, 1 motorcycle, 2 snowmobile; with notify, bit 0x10 joins
  // the physics-update mask. 1 and 2 mount the vehicle (a new one when there is none), 0
  // releases it.
  void SetPhysicsModel(uint8_t model, bool notify = true);
  void RideVehicle(PlayerVehicle* vehicle);
  void MountVehicle(uint8_t model);
  void ReleaseVehicle();
  void RunStartPointTrigger();

  // ---- Spawn, death and inventory ----
  void ResetModel();
  void ResetHealth();
  // Kills every other player whose doubled box holds the spawn position.
  void TelefragAtSpawn(const KRVector& position);
  // The level-script texts (music, objectives, fades ...): true when taken.
  bool HandlePlayerTriggerText(const char* text);
  void SendFade(float seconds, bool fadeIn);
  bool HandleObjectiveText(const std::vector<std::string>& words);
  void ResetInventory(bool full);
  void GiveDefaultWeapon();
  void AddScore(int32_t points) override;

  // ---- Inventory queries ----
  CPlayerAttachments* PlayerAttachments() const;
  CWeapons* Weapons() const;
  CWeapon* GetCurrentWeapon() const;
  CWeapon* GetOwnedWeapon(int32_t weaponId) const;

  // ---- State read by other parts and tests ----
  int32_t PlayerStateValue() const { return state; }
  bool Spawned() const { return spawned_ != 0; }
  bool InWorld() const { return inWorld_ != 0; }
  uint8_t TeleportSequence() const { return teleportSequence_; }
  float Air() const { return air_; }
  void SetAir(float air) { air_ = air; }
  float DrownTime() const { return drownTime_; }
  uint16_t PhysicsMask() const { return physicsMask_; }
  void AddPhysicsBits(uint16_t bits) { physicsMask_ |= bits; }
  uint8_t PhysicsModel() const { return physicsModel_; }
  ObjectHandle Vehicle() const { return vehicle_; }
  void SetVehicle(ObjectHandle vehicle) { vehicle_ = vehicle; }
  bool MultiplayerFlag() const { return multiplayer_ != 0; }
  uint8_t RunLock() const { return clientFlag; }
  uint8_t JumpState() const { return jumpState_; }
  float JumpStartTime() const { return jumpStartTime_; }
  uint8_t WeaponAction() const { return weaponAction_; }
  uint8_t FlashlightOn() const { return flashlight_; }
  const KRVector& FlashlightPoint() const { return flashlightPoint_; }
  bool Flashlight(KRVector* point) const override {
    if (!flashlight_) return false;
    if (point) *point = flashlightPoint_;
    return true;
  }
  uint8_t ZipCordState() const { return zipCordState_; }
  uint8_t StatusByte() const { return static_cast<uint8_t>(status_); }
  uint16_t ClientUpdateFlags() const { return clientUpdateFlags_; }
  bool ServerFirePosition() const { return serverFirePosition_ != 0; }
  uint8_t ControlByte() const { return static_cast<uint8_t>(control_); }
  bool ClientMoved() const { return clientMoved_ != 0; }
  const KRVector& LastClientPosition() const { return lastClientPos_; }
  int32_t Score() const { return score_; }
  float LeashLength() const { return leashLength_; }
  float LeashSpring() const { return leashSpring_; }
  float LeashRate() const { return leashRate_; }
  int32_t RestoreKind() const { return restoreKind_; }
  const char* ModelString() const { return modelString_; }
  const char* HeadSkinString() const { return headSkinString_; }
  CAnimatorPlayer& Animator() { return playerAnimator_; }
  const CPlayerSummaryMgr& Summary() const { return summary_; }
  float ZipCordSpeed() const { return zipCordSpeed_; }
  float MoveMultiplier() const { return moveMultiplier_; }
  float LadderSpeed() const { return ladderSpeed_; }
  float SwimSpeed() const { return swimSpeed_; }
  bool HasClientData() const { return clientData_ != nullptr; }
  int32_t LastSentAmmo(int32_t ammoId) const;

 protected:
  void PreCreate(ObjectCreateStruct* ocs);
  void PlayerInitialUpdate(int kind);
  void PlayerUpdate();
  void UpdateAir(float frameTime);
  void RefreshConsoleVars();
  void SavePlayer(IKRMessage* msg);
  void LoadPlayer(IKRMessage* msg, uint32_t loadFlags);
  // The fields after the animator's record, the client's data last, walked by SavePlayer
  // and LoadPlayer; the ammunition count is the current weapon's on saving.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, float& ammoCount);
  void DamageSelf(uint8_t damageType, float amount);
  bool HeadInLiquid() const;
  void HandleClientDamage(const PlayerActionBody& body);
  void NextWeapon();
  void HandleJumpReport(uint8_t jumpState);
  // Places the player without collision, marked as teleported, active and on the floor.
  void PlaceAt(const KRVector& position);
  void FreeStartTrigger();

  int32_t multiplayer_ = 0;
  int32_t spawned_ = 0;
  int32_t inWorld_ = 0;
  int32_t restoreKind_ = 0;
  int32_t weaponsSynced_ = 0;
  // A message 130 went to the client since the last respawn: the client's answer to it sets
  // the weapon in hand; otherwise the sync after the spawn tells the client that weapon.
  bool weaponChangeSent_ = false;
  uint8_t teleportSequence_ = 0;
  int32_t clientMoved_ = 0;
  KRVector lastClientPos_;
  uint16_t clientUpdateFlags_ = 0;
  PlayerUpdateBody pendingUpdate_;
  int32_t serverFirePosition_ = 0;
  int32_t control_ = 1;
  uint8_t jumpState_ = 0;
  float jumpStartTime_ = -1.0f;
  uint8_t weaponAction_ = 0;
  uint8_t flashlight_ = 0;
  KRVector flashlightPoint_;
  uint8_t zipCordState_ = 1;
  int32_t status_ = 0;
  int32_t characterFXDirty_ = 1;
  char modelString_[128] = {};
  char headSkinString_[128] = {};
  int32_t score_ = 0;
  HSTRING startTriggerTarget_ = nullptr;
  HSTRING startTriggerMessage_ = nullptr;
  IKRMessage* clientData_ = nullptr;
  // The client data came with a restore and has not reached a client yet.
  bool clientDataDue_ = false;
  float leashLength_ = 2.0f;
  float leashSpring_ = 0;
  float leashRate_ = 0;
  int32_t nodeDisplay_ = 0;
  CAnimatorPlayer playerAnimator_;
  // The player's summary: its rank data's health and armour factors scale hit points and
  // armour in single player.
  CPlayerSummaryMgr summary_;
  bool forcedCrouch_ = false;
  ObjectHandle vehicle_ = 0;
  uint8_t physicsModel_ = 0;
  uint16_t physicsMask_ = 0;
  ObjectHandle sentContainers_[kMaxContainers] = {};
  uint32_t sentContainerCount_ = 0;
  float friction_ = 5.0f;
  float zipCordSpeed_ = 0;
  float air_ = kFullAir;
  float drownTime_ = 0;
  float lastSentHitPoints_ = 0;
  float lastSentArmor_ = 0;
  float lastSentAir_ = 0;
  float constructionOne_ = 1.0f;
  uint32_t savedObjectFlags_ = 0;
  uint8_t reservedByte_ = 0;
  KRVector zeroVector_;
  float savedAmmoCount_ = 0;
  std::vector<int32_t> lastSentAmmo_;  // one per ammunition type
};

extern const ServerClassRecord CPlayerObj_ClassRecord;

// The object as the player, or null.
CPlayerObj* AsPlayerObj(BaseClass* object);
