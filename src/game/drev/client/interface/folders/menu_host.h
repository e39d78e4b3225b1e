#pragma once
// What the menu screens ask of the running game: the world and player state, the game
// states, loading, saving and restarting, the failure message and quitting. The game's own
// host reaches the client shell and the interface manager; tests install one of their own.
#include <cstdint>
#include <string>
#include <vector>

class CMissionData;
class CPlayerStats;

class MenuHost {
 public:
  virtual ~MenuHost() = default;
  virtual bool IsInWorld() = 0;
  // 0 none, 1 alive, 2 dead, 3 dying.
  virtual int32_t GetPlayerState() = 0;
  virtual bool IsCinematicLive() = 0;
  virtual bool ChangeState(int32_t state) = 0;
  // 1 when the load went out.
  virtual int LoadGame(const char* world, const char* file) = 0;
  // 1 when the save went out. Once the game reports it written whole, the save index's
  // slot key (when given) gets the value and its "Continue" entry names the save.
  virtual int SaveGame(const char* file, const char* slotKey, const char* slotValue) = 0;
  // The level again, from its autosave when there is one.
  virtual int RestartLevel() = 0;
  virtual const char* GetWorldName() = 0;
  // False when the current world belongs to no mission.
  virtual bool GetMissionLevel(int32_t* mission, int32_t* level) = 0;
  virtual uint32_t GetFailureMessage() = 0;
  virtual void Shutdown() = 0;
  // 1 when the mission's first level load went out.
  virtual int StartMission(int32_t mission) = 0;
  virtual void SetDifficulty(int32_t difficulty) = 0;
  // An unpositioned voice; its handle, 0 when none started.
  virtual uintptr_t PlayVoice(const char* file) = 0;
  virtual void KillSound(uintptr_t handle) = 0;
  // The interface manager's mission data; null outside its lifetime.
  virtual CMissionData* GetMissionData() = 0;
  // The player's statistics (the usable items of the loadout screens); null when none.
  virtual CPlayerStats* GetPlayerStats() { return nullptr; }
  // The client shell's difficulty and fade-bodies flag; false (outputs untouched) without
  // a client shell.
  virtual bool GetShellSettings(int32_t* difficulty, bool* fadeBodies) { return false; }
  virtual void SetFadeBodies(bool on) {}
  // The program runs in the headset; the headset's display capabilities (refresh rate,
  // render scale, anti-aliasing: nonzero when the runtime offers them).
  virtual bool IsVrModeActive() { return false; }
  virtual void GetVrDisplayCaps(uint8_t caps[3]) { caps[0] = caps[1] = caps[2] = 0; }
  // The names of the attached controllers, in device order ("" for a device without one).
  virtual std::vector<std::string> GetControllerNames() { return {}; }

  // True for "is in play": in a world and neither dead nor dying.
  bool IsPlaying() {
    const int32_t state = GetPlayerState();
    return IsInWorld() && state != 2 && state != 3;
  }
};

// The host the screens use: the installed one, else the game's (over the running client
// shell and interface manager; answers "no" for everything outside their lifetime).
MenuHost& GetMenuHost();
// Null puts the game's host back.
void SetMenuHost(MenuHost* host);
