#pragma once
// CMissionMgr: the campaign's missions of "Attributes\Missions.txt" in play order, each
// with its levels, text ids, the items it gives or allows and its rank bonuses; one
// mission-rating record and one awards record. Also the records the player summary fills
// and the loadout that fills the inventory carried into a mission.
#include <memory>
#include <utility>
#include <vector>

#include "drev/shared/game_bute_mgr.h"

class CMissionData;

struct MissionRecord {
  static constexpr int kMaxObjectives = 10;
  static constexpr int kMaxWeapons = 25;
  static constexpr int kMaxGadgets = 10;
  static constexpr int kMaxAmmo = 25;
  static constexpr int kMaxMods = 25;
  static constexpr int kMaxGear = 10;
  static constexpr int kMaxLevels = 10;
  static constexpr int kMaxRanks = 10;

  enum RankBonus { kReputation, kHealth, kArmor, kAmmo, kPerturb, kDamage, kStealth, kNumRankBonuses };

  // A counted list of record ids.
  template <int N>
  struct IdList {
    int32_t nCount = 0;
    int32_t aIds[N] = {};
    bool Holds(int32_t id) const {
      for (int32_t i = 0; i < nCount; ++i)
        if (aIds[i] == id) return true;
      return false;
    }
  };

  int32_t nNumber = 0;
  int32_t nNameId = 0, nDescriptionId = 0, nBriefingId = 0;
  IdList<kMaxObjectives> objectives;  // only values above 0
  int32_t nNumWeapons = 0, nNumGadgets = 0, nNumAmmo = 0, nNumSupplies = 0, nNumWeaponMods = 0, nNumGear = 0;
  char szPhoto[64] = {};
  IdList<kMaxWeapons> defaultWeapons, allowedWeapons, requiredWeapons, oneTimeWeapons, deniedWeapons;
  IdList<kMaxGadgets> defaultGadgets, allowedGadgets, requiredGadgets, oneTimeGadgets, deniedGadgets;
  IdList<kMaxAmmo> allowedAmmo, requiredAmmo, oneTimeAmmo, deniedAmmo;
  IdList<kMaxMods> allowedMods, defaultMods, requiredMods;
  IdList<kMaxGear> allowedGear, requiredGear, oneTimeGear, deniedGear;
  int32_t nNumLevels = 0;
  char aLevels[kMaxLevels][34] = {};  // world names; the world file adds ".dat"
  uint8_t aRankBonus[kMaxRanks][kNumRankBonuses] = {};
  int32_t bAllowAwards = 0, nHighAmmo = 0, nLowAmmo = 0, nMaxDetections = 0;

  int Read(const ButeFile& file, const char* tag);
};

struct MissionRatingRecord {
  uint8_t nSuccessPts = 0, nIntelPts = 0, nReputationInc = 0, nReputationMax = 0;
  float fHealthInc = 0, fHealthMax = 0;
  float fArmorInc = 0, fArmorMax = 0;
  float fAmmoInc = 0, fAmmoMax = 0;
  float fPerturbInc = 0, fPerturbMin = 0;
  float fDamageInc = 0, fDamageMax = 0;
  float fStealthInc = 0, fStealthMin = 0;
  int32_t nNumRanks = 0;
  struct Rank {
    int32_t nId = 0;
    float fPercent = 0;
  } aRanks[10];

  int Read(const ButeFile& file, const char* tag);
};

struct AwardsRecord {
  float fAccuracy = 0, fMarksman = 0;
  MissionRecord::IdList<10> highAmmo, lowAmmo, accuracy, marksman, nonInjury, notShot, stealth;

  int Read(const ButeFile& file, const char* tag);
};

// What the player summary keeps per mission; mission -1 is the overall summary.
struct MissionSummary {
  struct Level {
    int32_t nTotalIntel = -1;
    int32_t nMaxNumIntel = 0;
    int32_t nNumIntel = 0;
  };
  int32_t nId = -1;
  int32_t nNumLevels = 0;
  Level aLevels[MissionRecord::kMaxLevels];
  // The player summary's own counters.
  float fTotalMissionTime = 0;
  int32_t nNumShotsFired = 0, nNumHits = 0, nNumDetections = 0;

  // 0 for a null tag or mission: the level count is the mission's, and each level's intel
  // counts come from "TotalLevelIntel<i>" and "MaxNumLevelIntel<i>" when present.
  int ReadLevelIntel(const ButeFile& file, const char* tag, const MissionRecord* mission);
};

struct RankData {
  float fHealthMultiplier = 1.0f, fArmorMultiplier = 1.0f, fAmmoMultiplier = 1.0f, fDamageMultiplier = 1.0f,
        fPerturbMultiplier = 1.0f, fStealthMultiplier = 1.0f;
  uint8_t nReputation = 0;

  // The tag "RankData"; missing keys keep 1.0 and 0.
  void Read(const ButeFile& file);
};

class CMissionMgr : public CGameButeMgr, public ButeMgrInstance<CMissionMgr> {
 public:
  CMissionMgr() = default;
  ~CMissionMgr() override;

  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();

  int32_t GetNumMissions() const { return static_cast<int32_t>(m_missions.size()); }
  // Null below 0, above the count, or when no mission has that number.
  const MissionRecord* GetMission(int32_t number) const;
  // The mission exists and has a level; with an engine, its first level's world file opens.
  bool IsMissionAvailable(IKRCSBase* engine, int32_t number) const;
  // The first mission and level (in order) whose name equals the argument ignoring case.
  bool FindLevel(const char* level, int32_t* mission, int32_t* levelIndex) const;

  const MissionRatingRecord& GetMissionRating() const { return m_rating; }
  const AwardsRecord& GetAwards() const { return m_awards; }

 private:
  std::vector<std::unique_ptr<MissionRecord>> m_missions;
  MissionRatingRecord m_rating;
  AwardsRecord m_awards;
};

using MissionAmmo = std::vector<std::pair<int32_t, int32_t>>;  // (ammo id, amount)

// The mission's start inventory: default and required weapons and gadgets, their ammunition,
// the required gear, the default and required mods. Nothing for a null mission.
void ApplyMissionLoadout(const MissionRecord* mission, CMissionData* data);
// The ammunition the mission's ammo lists give with these weapons.
MissionAmmo CollectMissionItems(const MissionRecord* mission, const std::vector<int32_t>& weapons);
MissionAmmo ComputeMissionAmmo(const std::vector<int32_t>& weapons, const MissionRecord& mission);
