#pragma once
// CMissionData: the inventory a player carries into a mission (mission and level numbers,
// weapons, ammunition with amounts, mods, gear) and its message form between the client
// and the server. CPlayerSummaryMgr: the player's rank data and one summary per mission.
#include <memory>
#include <string>
#include <vector>

#include "drev/shared/game_bute_mgr.h"
#include "drev/shared/mission_mgr.h"

class CWeaponData {
 public:
  virtual ~CWeaponData() = default;
  int32_t m_nID = 255;
};

class CAmmoData {
 public:
  virtual ~CAmmoData() = default;
  int32_t m_nID = 255;
  int32_t m_nCount = 0;
};

class CModData {
 public:
  virtual ~CModData() = default;
  int32_t m_nID = 255;
};

class CGearData {
 public:
  virtual ~CGearData() = default;
  int32_t m_nID = 255;
};

class CMissionData {
 public:
  // A message's lists are read up to this many entries each; ids are records of one
  // attribute file, far fewer than this.
  static constexpr uint32_t kMaxMessageEntries = 256;

  CMissionData() = default;
  virtual ~CMissionData();
  CMissionData(const CMissionData&) = delete;
  CMissionData& operator=(const CMissionData&) = delete;

  // Sets the mission number and empties the four lists; the level number stays.
  void Init(int32_t missionNum);
  int32_t GetMissionNum() const { return m_nMission; }
  int32_t GetLevelNum() const { return m_nLevel; }
  void SetLevelNum(int32_t level) { m_nLevel = level; }

  // 1 when added, 0 when an entry with that id exists.
  int AddWeapon(int32_t id);
  // 0 for an amount of 0 (nothing changes) or an unknown ammunition (its entry stays, with
  // whatever amount it had); otherwise the amount is added to the id's entry, the sum
  // held within the 32-bit range.
  int AddAmmo(int32_t id, int32_t amount);
  int AddMod(int32_t id);
  int AddGear(int32_t id);

  void ClearWeapons() { m_weapons.clear(); }
  void ClearAmmo() { m_ammo.clear(); }
  void ClearMods() { m_mods.clear(); }
  void ClearGear() { m_gear.clear(); }
  // Weapons whose record is a gadget / every other weapon entry (unknown ids are no gadgets).
  void RemoveGadgets();
  void RemoveNonGadgetWeapons();
  // Ammunition entries whose type is not 3 (gadget), unknown ids included.
  void RemoveNonGadgetAmmo();

  // Weapon entries whose weapon exists and is no gadget.
  int32_t GetNumWeapons() const;
  // Up to capacity entries in list order; the number copied.
  int32_t GetWeapons(CWeaponData** out, int32_t capacity) const;
  int32_t GetAmmo(CAmmoData** out, int32_t capacity) const;
  int32_t GetMods(CModData** out, int32_t capacity) const;
  int32_t GetGear(CGearData** out, int32_t capacity) const;
  CModData* FindMod(int32_t id) const;

  void WriteToMessage(IKRCSBase* engine, IKRMessage* msg) const;
  // Replaces the contents. A list stops at its count, at kMaxMessageEntries, or where the
  // message ran out (a cut message reads as zeros from there, never as a huge count).
  void ReadFromMessage(IKRCSBase* engine, IKRMessage* msg);

 private:
  int32_t m_nMission = -1;
  int32_t m_nLevel = -1;
  std::vector<std::unique_ptr<CWeaponData>> m_weapons;
  std::vector<std::unique_ptr<CAmmoData>> m_ammo;
  std::vector<std::unique_ptr<CModData>> m_mods;
  std::vector<std::unique_ptr<CGearData>> m_gear;
};

class CPlayerSummaryMgr {
 public:
  CPlayerSummaryMgr();
  ~CPlayerSummaryMgr();
  CPlayerSummaryMgr(const CPlayerSummaryMgr&) = delete;
  CPlayerSummaryMgr& operator=(const CPlayerSummaryMgr&) = delete;

  // Builds a summary for each mission of the mission manager, last to first, then the overall
  // summary (-1), then reads the rank data. No file is read: every value is its default.
  // 0 for a null name or without a mission manager.
  int Load(IKRCSBase* engine, const char* fileName);

  const RankData& GetRankData() const { return m_rankData; }
  const std::vector<std::unique_ptr<MissionSummary>>& GetSummaries() const { return m_summaries; }
  const std::string& GetFileName() const { return m_fileName; }

 private:
  RankData m_rankData;
  std::string m_fileName;
  ButeFile m_buteMgr;  // scrambled mode; nothing feeds it
  std::vector<std::unique_ptr<MissionSummary>> m_summaries;
};
