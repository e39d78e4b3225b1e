#pragma once
// The server's view of the player object (IServerPlayer), the running shell's facts and
// the level-wide counts, and what a volume brush and a cinematic trigger tell the player.
// The framework reaches the player class, the volumes and the triggers through these.
#include <cstdint>

#include "base_class.h"
#include "ikr_server.h"

// The player object as the server shell and the damage aggregate use it. The player class
// implements it; every body here is the neutral answer of a player without that behaviour.
class IServerPlayer {
 public:
  virtual ~IServerPlayer() = default;

  // Client binding and identity.
  ClientRecord* client = nullptr;
  char netName[100] = {};
  int32_t frags = 0;
  int32_t teamId = 0;
  int32_t respawnCount = 0;
  int32_t state = 0;  // 2 dead, 4 out
  bool dead = false;
  bool godMode = false;
  bool handshakeComplete = false;
  bool readyToContinue = false;
  uint8_t clientFlag = 0;
  float saveRequestValue = 0;
  float damageFactor = 1.0f;
  float stealthFactor = 1.0f;

  virtual BaseClass* PlayerObject() = 0;
  // Client messages; each reads its own fields from the message.
  virtual bool HandleClientUpdate(IKRMessage*) { return false; }
  virtual void HandleClientMovement(IKRMessage*) {}
  virtual void HandleActivateMessage(IKRMessage*) {}
  virtual void HandleClientStateMessage(IKRMessage*) {}
  virtual bool HandleClientInfo(IKRMessage*) { return false; }
  virtual void HandleWeaponSoundMessage(IKRMessage*) {}
  virtual void HandleWeaponFire(IKRMessage*) {}
  virtual void SetStatusFlag(uint8_t) {}
  virtual void DoWeaponChange(uint8_t) {}
  virtual void ApplyLoadout() {}
  // Places the player; mode is the restore flags or 2 for a plain respawn.
  virtual void Respawn(uint8_t) {}
  virtual void ChangeState(int32_t newState) { state = newState; }
  virtual void ToggleGodMode() { godMode = !godMode; }
  virtual void FillAmmo() {}
  virtual void FillArmor() {}
  virtual void FillHealth() {}
  virtual void SetSpectatorMode(uint8_t) {}
  virtual void GiveAllWeapons() {}
  virtual void GiveAllMods() {}
  virtual void GiveAllGear() {}
  virtual void RunExitTriggers() {}
  virtual void PrepareKeepAlives(ObjectList*) {}
  // The client's data block (a nested message the player keeps; it takes ownership).
  virtual bool SetClientSaveData(IKRMessage*) { return false; }
  virtual void ToggleClientFlag() { clientFlag = clientFlag ? 0 : 1; }
  // The player's name (the player object keeps at most 15 characters).
  virtual void SetNetName(const char* name);
  virtual void ClearSolidFlags() {}
  virtual void UpdateTeam() {}
  virtual void SetKillCount(int32_t count) { frags = count; }
  virtual void AddKill() { ++frags; }
  virtual void RemoveKill() { --frags; }
  // Removes the player when its client leaves.
  virtual void RemovePlayer() {}
  // Tells the client the player's stealth modifier.
  virtual void SendStealth() {}
  // The flashlight as others see it: false while it is off; on, the point it lights (where
  // the client last reported the beam's end).
  virtual bool Flashlight(KRVector* point) const {
    (void)point;
    return false;
  }
  // Sends the client the change-weapon message 130: the weapon's command number, a flag
  // byte and a value (the ammunition id, or -1).
  virtual void SendWeaponChange(uint8_t commandId, uint8_t flag, float value) {
    (void)commandId;
    (void)flag;
    (void)value;
  }
  // Sends the client the player's position with the next teleport sequence (message 214),
  // so the client's camera follows a move the server made.
  virtual void SendCameraPosition() {}
  // Adds to the player's score (and, in a team game, its team's).
  virtual void AddScore(int32_t points) { (void)points; }
};

// The object's player interface, or null.
IServerPlayer* AsPlayer(BaseClass* object);
IServerPlayer* PlayerOfHandle(ObjectHandle handle);

// Level-wide counts kept by the cinematic and camera objects.
extern int32_t g_nRunningCinematics;
extern int32_t g_nActiveCinematicCameras;

// The player objects' post-restore countdown: 10 again whenever a player object goes away,
// one less at every player update. A restored keyframer holds still while it is not
// negative, so it waits for the restored player to run before it moves.
extern int32_t g_nPlayerWarmUp;

// What the running server shell tells the rest of the game: its game type (0 single
// player, 1 team game, 2 deathmatch) and its client-list-changed flag. Neutral without a
// shell.
struct ShellFacts {
  int32_t gameType = 0;
  int32_t* clientListChanged = nullptr;
  const int32_t* fadeBodies = nullptr;  // the FadeBodies option
};
ShellFacts& GetShellFacts();
inline int32_t CurrentGameType() { return GetShellFacts().gameType; }
inline bool FadeBodiesOn() { return GetShellFacts().fadeBodies && *GetShellFacts().fadeBodies != 0; }
inline bool ServerShellRunning() { return GetShellFacts().clientListChanged != nullptr; }
inline void MarkClientListChanged() {
  if (int32_t* flag = GetShellFacts().clientListChanged) *flag = 1;
}

// What a container volume (a volume brush) tells the player's physics update: its current,
// the gravity inside its liquid, viscosity, friction and whether it is hidden. The volume
// class implements it; a container without it reads as plain (zeros, friction 1).
class IVolumeFacts {
 public:
  virtual ~IVolumeFacts() = default;
  virtual KRVector VolumeCurrent() const = 0;
  virtual float VolumeLiquidGravity() const = 0;
  virtual float VolumeViscosity() const = 0;
  virtual float VolumeFriction() const = 0;
  virtual bool VolumeHidden() const = 0;
};

// A cinematic trigger as the player's use sees it: whether it runs now.
class ICinematicFacts {
 public:
  virtual ~ICinematicFacts() = default;
  virtual bool IsRunning() const = 0;
};
