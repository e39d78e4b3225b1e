#pragma once
// CPlayerStats: what the player carries and knows (ammunition, owned weapons and mods, gear
// carried into the mission, air, current and completed objectives), the equipment later
// missions may offer (three console variables saved to autoexec.cfg), and the flat HUD's
// crosshair, use and innocent icons and air bar, and the OBJECTIVES image.
#include <cstdint>
#include <vector>

#include "drev/client/client_weapon_inventory.h"
#include "drev/shared/game_helpers.h"
#include "ikr_client.h"
#include "drev/shared/mission_mgr.h"

class CGameClientShell;

class CPlayerStats : public drev::game::IPlayerItems {
 public:
  static constexpr int kMaxItems = 64;
  static constexpr int kMaxObjectives = 20;

  struct ObjectiveList {
    uint32_t ids[kMaxObjectives] = {};
    uint32_t count = 0;
    bool Holds(uint32_t id) const;
  };
  // Crosshair sizes and colour as the console variables give them.
  struct CrosshairSettings {
    float gapMin = 5, gapMax = 8, barMin = 5, barMax = 8;
    int32_t style = 0;
    float r = 1, g = 1, b = 1, alpha = 1;
  };

  CPlayerStats();
  void SetShell(CGameClientShell* shell) { shell_ = shell; }
  // Frees the surfaces it made.
  void Term();

  // ---- Inventory ----
  bool OwnsWeapon(int32_t id) const { return id >= 0 && id < kMaxItems && weapons_[id]; }
  bool IsWeaponOwned(int32_t id) const override { return OwnsWeapon(id); }
  void SetWeaponOwned(int32_t id, bool owned);
  bool OwnsMod(int32_t id) const { return id >= 0 && id < kMaxItems && mods_[id]; }
  void SetModOwned(int32_t id, bool owned);
  // Gear carried into the current mission.
  bool OwnsGear(int32_t id) const { return id >= 0 && id < kMaxItems && carried_[id]; }
  void SetGearOwned(int32_t id, bool owned);
  // -1 for an id beyond 63 or one whose count is not known.
  int32_t GetAmmoCount(int32_t id) const override {
    return id >= 0 && id < kMaxItems && ammoKnown_[id] ? ammo_[id] : -1;
  }
  void SetAmmoCount(int32_t id, int32_t count);
  void ClearOwnedWeapons();
  void ClearOwnedMods();
  void ClearOwnedGear();
  void ClearAmmo();
  // Owned weapons cleared, every count 0 and known; with the flag mods and carried gear too.
  void ResetInventory(bool all);
  void SetAir(float air);
  float GetAir() const { return air_; }
  bool IsCrosshairOn() const { return crosshairOn_ != 0; }
  void SetCrosshairOn(bool on) { crosshairOn_ = on ? 1 : 0; }

  // ---- Permissions ("CanUseWeapons", "CanUseMods", "CanUseGear") ----
  void LoadPermissions();
  bool CanUseWeapon(int32_t id) const { return id >= 0 && id < kMaxItems && usableWeapons_[id]; }
  bool CanUseMod(int32_t id) const { return id >= 0 && id < kMaxItems && usableMods_[id]; }
  bool CanUseGear(int32_t id) const { return id >= 0 && id < kMaxItems && usableGear_[id]; }
  void ClearMissionGear();
  void UnlockCarriedGear();
  void UnlockMissionItems(const MissionRecord* mission);
  void UnlockGear(int32_t id);
  std::vector<int32_t> GetUsableWeaponList(bool gadgets);
  std::vector<int32_t> GetUsableModList();
  std::vector<int32_t> GetOwnedGearList();

  // ---- Objectives ----
  // 0 add, 1 remove from both lists, 2 complete (added to both), 3 clear; then the listing
  // and the OBJECTIVES image.
  void UpdateObjective(int32_t action, uint32_t id);
  void AddObjective(uint32_t id) { UpdateObjective(0, id); }
  void RemoveObjective(uint32_t id) { UpdateObjective(1, id); }
  void CompleteObjective(uint32_t id) { UpdateObjective(2, id); }
  void ClearObjectives() { UpdateObjective(3, 0); }
  ObjectiveList& Objectives() { return objectives_; }
  ObjectiveList& CompletedObjectives() { return completed_; }
  void PrintObjectives();
  void UpdateObjectivesDisplay();
  SurfaceHandle ObjectivesImage() const { return objectivesImage_; }
  int32_t ObjectivesVersion() const { return objectivesVersion_; }

  // ---- Crosshair and air bar ----
  void DrawCrosshair(SurfaceHandle screen, int32_t cx, int32_t cy);
  void DrawStaticCrosshair(SurfaceHandle screen, int32_t cx, int32_t cy);
  void DrawDynamicCrosshair(SurfaceHandle screen, int32_t cx, int32_t cy);
  void DrawCrosshairShape(SurfaceHandle screen, int32_t cx, int32_t cy, float spread);
  void DrawAirBar(SurfaceHandle screen, int32_t width, int32_t height);
  void RefreshCrosshairPixel();
  void ApplyCrosshairStyle();
  bool IsCrosshairDynamic();
  // Binds the crosshair variables (made with their defaults when missing) and reads them;
  // colour values held to 0.1..1, rewritten when outside.
  CrosshairSettings ReadCrosshairSettings();

 private:
  IKRClient* Client() const;
  void WriteFlagsVar(const char* name, const uint8_t* flags, int32_t count);
  float ClampColorVar(size_t index);
  void EnsureCrosshairVars();
  bool DrawIcon(SurfaceHandle screen, int32_t cx, int32_t cy, SurfaceHandle* icon, bool* tried, const char* file);

  CGameClientShell* shell_ = nullptr;
  SurfaceHandle objectivesImage_ = 0;
  int32_t objectivesVersion_ = 0;
  int32_t crosshairOn_ = 1;
  float air_ = 1.0f;
  SurfaceHandle crosshairPixel_ = 0;
  SurfaceHandle useIcon_ = 0;
  bool useTried_ = false;
  SurfaceHandle innocentIcon_ = 0;
  bool innocentTried_ = false;
  int32_t ammo_[kMaxItems] = {};
  uint8_t ammoKnown_[kMaxItems] = {};
  uint8_t mods_[kMaxItems] = {};
  uint8_t weapons_[kMaxItems] = {};
  uint8_t usableWeapons_[kMaxItems] = {};
  uint8_t usableMods_[kMaxItems] = {};
  uint8_t usableGear_[kMaxItems] = {};
  uint8_t carried_[kMaxItems] = {};
  ObjectiveList objectives_;
  ObjectiveList completed_;
  static constexpr size_t kCrosshairVars = 10;
  HCONSOLEVAR crosshairVars_[kCrosshairVars] = {};
  float crosshairDefaults_[4] = {5, 8, 5, 8};
};

// The crosshair's rectangles (left, top, right, bottom) for a style and the sizes already
// spread: at most 11.
int BuildCrosshairRects(int32_t style, int32_t cx, int32_t cy, int32_t gap, int32_t bar, int32_t tick,
                        KRRect out[11]);
