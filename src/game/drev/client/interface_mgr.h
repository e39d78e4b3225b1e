#pragma once
// InterfaceMgr: the client's interface manager as the client shell uses it. This stand-in
// keeps everything the shell reads and writes: the game state, the loading screen, the
// current folder and the failure screen, the player statistics (owned weapons, mods and gear,
// ammunition counts, objectives), the mission data carried into a mission, the HUD message
// list and the subtitles. Drawing, the menus, the key bindings, the decision window and the
// interface's own messages come with the interface and menu framework; each says once that
// it is not available in this build.
#include <cstdint>

#include "client_weapon_inventory.h"
#include "hud_font.h"
#include "hud_messages.h"
#include "ikr_client.h"
#include "mission_data.h"
#include "subtitles.h"

enum GameState : int32_t { GS_NONE = 0, GS_PLAYING = 1, GS_LOADING = 2, GS_FOLDER = 7 };
enum FolderId : int32_t { FOLDER_NONE = -1, FOLDER_BRIEFING = 43, FOLDER_FAILURE = 48 };

class CPlayerStats : public drev::game::IPlayerItems {
 public:
  static constexpr int kMaxItems = 64;
  static constexpr int kMaxObjectives = 20;

  struct ObjectiveList {
    uint32_t ids[kMaxObjectives] = {};
    uint32_t count = 0;
  };

  CPlayerStats();

  bool OwnsWeapon(int32_t id) const { return id >= 0 && id < kMaxItems && weapons_[id]; }
  bool IsWeaponOwned(int32_t id) const override { return OwnsWeapon(id); }
  void SetWeaponOwned(int32_t id, bool owned);
  bool OwnsMod(int32_t id) const { return id >= 0 && id < kMaxItems && mods_[id]; }
  void SetModOwned(int32_t id, bool owned);
  bool OwnsGear(int32_t id) const { return id >= 0 && id < kMaxItems && gear_[id]; }
  void SetGearOwned(int32_t id, bool owned);
  // The count of an ammunition, -1 when it is not owned (or no such id).
  int32_t GetAmmoCount(int32_t id) const override { return id >= 0 && id < kMaxItems ? ammo_[id] : -1; }
  void SetAmmoCount(int32_t id, int32_t count);
  void ClearOwnedWeapons();
  void ClearOwnedMods();
  void ClearOwnedGear();
  void ClearAmmo();

  // Objective string ids: added, removed, moved to the completed list, all cleared.
  void AddObjective(uint32_t id);
  void RemoveObjective(uint32_t id);
  void CompleteObjective(uint32_t id);
  void ClearObjectives();
  ObjectiveList& Objectives() { return objectives_; }
  ObjectiveList& CompletedObjectives() { return completed_; }

  // The mission's gear and unlocks, and the objectives display: the interface's part.
  void ClearMissionGear();
  void UnlockCarriedGear();
  void UnlockMissionItems(const MissionRecord* mission);
  void UpdateObjectivesDisplay();

 private:
  bool weapons_[kMaxItems] = {};
  bool mods_[kMaxItems] = {};
  bool gear_[kMaxItems] = {};
  int32_t ammo_[kMaxItems];
  ObjectiveList objectives_;
  ObjectiveList completed_;
};

class CGameClientShell;

class InterfaceMgr {
 public:
  explicit InterfaceMgr(CGameClientShell* shell) : shell_(shell) {}
  bool Init(IKRClient* client);
  void Term();
  bool IsInitialized() const { return client_ != nullptr; }
  // The HUD message list ages and the subtitle times out.
  void Update();
  void Draw();
  bool OnKeyDown(int32_t scancode);
  bool OnKeyUp(int32_t scancode);
  // The folder's mouse input (640 x 480 interface coordinates).
  void OnFolderMouse();
  // Server messages the client shell passes on: 103 (player info), 127, 170 and 242.
  void OnMessage(uint8_t id, IKRMessage* msg);
  void OnExitWorld();

  int32_t GetGameState() const { return state_; }
  // Logs "[gstate] %d -> %d"; always true.
  bool ChangeState(int32_t state);
  int32_t GetCurrentFolder() const { return folder_; }
  // Game state 7 and that folder.
  void SwitchToFolder(int32_t folder);
  // Unless the failure folder is up: the shell leaves the world, game state 7, folder 48
  // with the message. False when it was up already.
  bool ShowFailureScreen(uint32_t messageId);
  uint32_t GetFailureMessage() const { return failureMessage_; }

  void ShowLoadingScreen(const char* image);
  void HideLoadingScreen();
  bool IsLoadingScreenVisible() const { return loadingScreen_; }
  const char* GetLoadingScreenImage() const { return loadingImage_; }
  // Any 2D overlay up: the loading screen, the subtitles or the folders.
  bool IsVisible() const;

  // Message 185 from the mission data when it holds any weapons; false otherwise.
  bool SendMissionData(uint8_t applyNow);
  void SetCameraHandle(ObjectHandle camera) { camera_ = camera; }
  ObjectHandle GetCameraHandle() const { return camera_; }
  void ClearEscapeSkipLatch() { escapeSkipLatch_ = false; }
  // Message 25: false when the window cannot show the decision (the shell then answers 50).
  bool InitDecision(uint32_t promptId, const char* ids);

  // The sunglasses view mode (-1 none, 0 camera, 1 mine detector, 2 infrared): entering 2
  // turns the shell's infrared view on, leaving it off; a change is logged.
  void SetSunglassMode(int32_t mode);
  int32_t GetSunglassMode() const { return sunglassMode_; }
  // Whether the crosshair widens with the weapon's perturbation: the console variable
  // "CrosshairDynamic" at 1 or more, true when it is missing.
  bool IsCrosshairDynamic() const;
  // The HUD font (CGameFont) comes with the interface: null until then.
  IHudFont* GetHudFont();

  // The infrared view's colours from the layout file.
  KRVector GetIRLightScale() const { return {224.0f / 255.0f, 32.0f / 255.0f, 32.0f / 255.0f}; }
  KRVector GetIRModelColor() const { return {96.0f, 32.0f, 0.0f}; }

  CPlayerStats& PlayerStats() { return stats_; }
  CMissionData& MissionData() { return missionData_; }
  HUDMessageList& Messages() { return messages_; }
  CSubtitles& Subtitles() { return subtitles_; }

 private:
  CGameClientShell* shell_;
  IKRClient* client_ = nullptr;
  int32_t state_ = GS_NONE;
  int32_t folder_ = FOLDER_NONE;
  uint32_t failureMessage_ = 0;
  bool loadingScreen_ = false;
  char loadingImage_[64] = {};
  bool escapeSkipLatch_ = false;
  ObjectHandle camera_ = 0;
  int32_t sunglassMode_ = -1;
  CPlayerStats stats_;
  CMissionData missionData_;
  HUDMessageList messages_;
  CSubtitles subtitles_;
};

// The 32 commands the player may rebind, each with its default key (an SDL scancode; 1, 2
// and 3 the left, right and middle mouse buttons).
struct KeyBindingDefault {
  int32_t command;
  int32_t key;
};
inline constexpr int kKeyBindingCount = 32;
extern const KeyBindingDefault kKeyBindingDefaults[kKeyBindingCount];
// The 32 default key bindings and the player's "KeyBind_%d" overrides.
void ApplyDefaultKeyBindings();
void LoadKeyBindings();
