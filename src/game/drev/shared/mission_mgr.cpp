/*
 * Turns the mission attribute file into records and works out from them which levels and items a
 * mission has. CMissionMgr::Init reads rating, awards and missions under a lock and publishes the
 * object last; Term withdraws it before emptying the records. Item names are resolved to ids while
 * a record is read, so the weapon manager has to be ready before Init. ApplyMissionLoadout merges
 * a record's default and required ids, has ComputeMissionAmmo derive the ammunition, and writes
 * the result into a CMissionData.
 */
#include "drev/shared/mission_mgr.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "drev/shared/mission_data.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// Comma-separated pieces of at most limit characters of text; empty pieces are skipped.
template <typename Fn>
void ForEachPiece(std::string text, size_t limit, Fn fn) {
  // The cut can fall inside a name, leaving a shortened last piece. Pieces are not trimmed: "A,,B"
  // gives "A" and "B", but "A, B" gives "A" and " B".
  if (text.size() > limit) text.resize(limit);
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) fn(text.substr(start, comma - start));
    // After the last piece comma equals the text size, so start becomes size + 1 and ends the
    // loop.
    start = comma + 1;
  }
}

constexpr size_t kListTextLimit = 511;

// Names resolved through find (a record or null); keep(record) decides whether it is stored.
template <int N, typename Find, typename Keep>
void ParseNameList(const ButeTagReader& in, const char* key, MissionRecord::IdList<N>& list, Find find, Keep keep) {
  list.nCount = 0;
  ForEachPiece(in.Text(key), kListTextLimit, [&](const std::string& name) {
    // Once N ids are stored, further names are ignored. Unknown or rejected names take up no slot,
    // while a name listed twice is stored twice.
    if (list.nCount >= N) return;
    const auto* record = find(name.c_str());
    if (record && keep(*record)) list.aIds[list.nCount++] = record->nId;
  });
}

template <int N>
void ParseWeaponNameList(const ButeTagReader& in, const char* key, MissionRecord::IdList<N>& list, bool gadgets) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  // This returns before ParseNameList resets the count, so without a weapon manager the list keeps
  // what it held.
  if (!weapons) return;
  // The flag makes the filter work both ways: a gadget named in a weapon list is dropped, and so
  // is a plain weapon named in a gadget list.
  ParseNameList(
      in, key, list, [weapons](const char* n) { return weapons->GetWeaponByName(n); },
      [gadgets](const WeaponRecord& w) { return (w.bGadget != 0) == gadgets; });
}

template <int N, typename Find>
void ParseItemNameList(const ButeTagReader& in, const char* key, MissionRecord::IdList<N>& list, Find find) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!weapons) return;
  ParseNameList(
      in, key, list, [&](const char* n) { return find(*weapons, n); }, [](const auto&) { return true; });
}

// Every piece's integer value (0 for text that is no number); positiveOnly keeps values above 0.
template <int N>
void ParseIntList(const std::string& text, MissionRecord::IdList<N>& list, bool positiveOnly = false) {
  list.nCount = 0;
  ForEachPiece(text, kListTextLimit, [&](const std::string& piece) {
    if (list.nCount >= N) return;
    // atoi skips leading blanks and gives 0 for text without a number, so "3, x, 7" stores 3, 0,
    // 7, or 3, 7 with positiveOnly.
    const int32_t value = static_cast<int32_t>(std::atoi(piece.c_str()));
    if (!positiveOnly || value > 0) list.aIds[list.nCount++] = value;
  });
}

// "R2, H10, AR5, AM1, S3": a letter (or two for armor and ammo) and a number per piece.
void ParseRankBonuses(std::string text, uint8_t (&bonus)[MissionRecord::kNumRankBonuses]) {
  // Bonuses that no piece names keep their present value; when a letter comes twice, the later
  // piece wins.
  ForEachPiece(std::move(text), 255, [&](const std::string& piece) {
    size_t i = piece.find_first_not_of(" \t");
    if (i == std::string::npos) return;
    const size_t digit = piece.find_first_of("0123456789", i);
    if (digit == std::string::npos) return;
    // Just the low byte is kept, so "R300" stores 300 - 256 = 44. The number starts at the first
    // digit after the letters, which means a minus sign is passed over.
    const uint8_t value = static_cast<uint8_t>(std::atoi(piece.c_str() + digit) & 0xFF);
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[i])));
    const char second =
        i + 1 < piece.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(piece[i + 1]))) : 0;
    switch (first) {
      case 'R':
        bonus[MissionRecord::kReputation] = value;
        break;
      case 'H':
        bonus[MissionRecord::kHealth] = value;
        break;
      case 'P':
        bonus[MissionRecord::kPerturb] = value;
        break;
      case 'D':
        bonus[MissionRecord::kDamage] = value;
        break;
      case 'S':
        bonus[MissionRecord::kStealth] = value;
        break;
      case 'A':
        // Armor and ammo share their first letter, so the second decides; a piece such as "A5"
        // matches neither and changes nothing.
        if (second == 'R') bonus[MissionRecord::kArmor] = value;
        if (second == 'M') bonus[MissionRecord::kAmmo] = value;
        break;
      default:
        break;
    }
  });
}

template <int N>
void AppendOnce(std::vector<int32_t>& out, const MissionRecord::IdList<N>& list) {
  // Keeps the order of first appearance: appending 5, 7 to 3, 5 gives 3, 5, 7.
  for (int32_t i = 0; i < list.nCount; ++i) {
    bool present = false;
    for (int32_t id : out) present = present || id == list.aIds[i];
    if (!present) out.push_back(list.aIds[i]);
  }
}

// The default ammunition has to come first, because ComputeMissionAmmo grants index 0 without
// asking the mission's lists. Negative ids mean no ammunition; with a negative default, the first
// valid id of the weapon's list takes index 0.
std::vector<int32_t> AmmoIdsForWeapon(const WeaponRecord& weapon) {
  std::vector<int32_t> ids;
  const int32_t def = weapon.nDefaultAmmoType;
  if (def >= 0) ids.push_back(def);
  for (int32_t i = 0; i < weapon.nNumAmmoTypes; ++i)
    if (weapon.aAmmoTypes[i] >= 0 && weapon.aAmmoTypes[i] != def) ids.push_back(weapon.aAmmoTypes[i]);
  return ids;
}

}  // namespace

int MissionRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  nNameId = in.Int("NameId");
  nDescriptionId = in.Int("DescriptionId");
  nBriefingId = in.Int("BriefingId");
  ParseIntList(in.Text("ObjectiveIds"), objectives, true);
  nNumWeapons = in.Int("NumWeapons");
  nNumGadgets = in.Int("NumGadgets");
  nNumAmmo = in.Int("NumAmmo");
  nNumSupplies = in.Int("NumSupplies");
  nNumWeaponMods = in.Int("NumWeaponMods");
  nNumGear = in.Int("NumGear");
  in.Text("Photo", szPhoto);
  // The last argument says which kind the key may hold, so weapons and gadgets end up in separate
  // lists although both are weapon records.
  ParseWeaponNameList(in, "DefaultWeapons", defaultWeapons, false);
  ParseWeaponNameList(in, "AllowedWeapons", allowedWeapons, false);
  ParseWeaponNameList(in, "RequiredWeapons", requiredWeapons, false);
  ParseWeaponNameList(in, "OneTimeWeapons", oneTimeWeapons, false);
  ParseWeaponNameList(in, "DeniedWeapons", deniedWeapons, false);
  ParseWeaponNameList(in, "DefaultGadgets", defaultGadgets, true);
  ParseWeaponNameList(in, "AllowedGadgets", allowedGadgets, true);
  ParseWeaponNameList(in, "RequiredGadgets", requiredGadgets, true);
  ParseWeaponNameList(in, "OneTimeGadgets", oneTimeGadgets, true);
  ParseWeaponNameList(in, "DeniedGadgets", deniedGadgets, true);
  auto ammo = [](const CWeaponMgr& w, const char* n) { return w.GetAmmoByName(n); };
  auto mod = [](const CWeaponMgr& w, const char* n) { return w.GetModByName(n); };
  auto gear = [](const CWeaponMgr& w, const char* n) { return w.GetGearByName(n); };
  ParseItemNameList(in, "AllowedAmmo", allowedAmmo, ammo);
  ParseItemNameList(in, "RequiredAmmo", requiredAmmo, ammo);
  ParseItemNameList(in, "OneTimeAmmo", oneTimeAmmo, ammo);
  ParseItemNameList(in, "DeniedAmmo", deniedAmmo, ammo);
  ParseItemNameList(in, "AllowedMods", allowedMods, mod);
  ParseItemNameList(in, "DefaultMods", defaultMods, mod);
  ParseItemNameList(in, "RequiredMods", requiredMods, mod);
  ParseItemNameList(in, "AllowedGear", allowedGear, gear);
  ParseItemNameList(in, "RequiredGear", requiredGear, gear);
  ParseItemNameList(in, "OneTimeGear", oneTimeGear, gear);
  ParseItemNameList(in, "DeniedGear", deniedGear, gear);

  char key[32];
  nNumLevels = 0;
  // The condition also writes the key that the body reads. Levels have to be numbered without
  // gaps: with Level0 and Level2 present, counting stops at one level.
  while (nNumLevels < kMaxLevels && in.Has(FormatButeTag(key, "Level", nNumLevels))) {
    in.Text(key, aLevels[nNumLevels]);
    ++nNumLevels;
  }
  // Unlike the levels, ranks may have gaps: a missing number is skipped and its bonuses stay as
  // they were.
  for (int j = 0; j < kMaxRanks; ++j)
    if (in.Has(FormatButeTag(key, "Rank", j))) ParseRankBonuses(in.Text(key), aRankBonus[j]);
  bAllowAwards = in.Int("AllowAwards");
  nHighAmmo = in.Int("HighAmmoUsage");
  nLowAmmo = in.Int("LowAmmoUsage");
  nMaxDetections = in.Int("MaxDetections");
  return 1;
}

int MissionRatingRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  // The narrowing keeps the low eight bits, so a value of 256 would be stored as 0; these points
  // have to stay within 0 to 255.
  nSuccessPts = static_cast<uint8_t>(in.Int("SuccessPoints"));
  nIntelPts = static_cast<uint8_t>(in.Int("IntelPoints"));
  nReputationInc = static_cast<uint8_t>(in.Int("ReputationInc"));
  nReputationMax = static_cast<uint8_t>(in.Int("ReputationMax"));
  fHealthInc = in.Float("HealthInc");
  fHealthMax = in.Float("HealthMax");
  fArmorInc = in.Float("ArmorInc");
  fArmorMax = in.Float("ArmorMax");
  fAmmoInc = in.Float("AmmoInc");
  fAmmoMax = in.Float("AmmoMax");
  fPerturbInc = in.Float("PerturbInc");
  fPerturbMin = in.Float("PerturbMin");
  fDamageInc = in.Float("DamageInc");
  fDamageMax = in.Float("DamageMax");
  fStealthInc = in.Float("StealthInc");
  fStealthMin = in.Float("StealthMin");
  nNumRanks = 0;
  ForEachButeTag(file, "Rank", [&](const char* rankTag, int) {
    // Guards the rank array, which takes entries in the order visited. The rank's own id is stored
    // beside its percentage, so an array index must not be taken for a rank id.
    if (nNumRanks >= 10) return false;
    ButeTagReader rank(file, rankTag);
    aRanks[nNumRanks].nId = rank.Int("Id");
    aRanks[nNumRanks].fPercent = rank.Float("Percent");
    ++nNumRanks;
    return true;
  });
  return 1;
}

int AwardsRecord::Read(const ButeFile& file, const char* tag) {
  if (!tag) return 0;
  ButeTagReader in(file, tag);
  fAccuracy = in.Float("Accuracy");
  fMarksman = in.Float("Marksman");
  // These lists are read without positiveOnly, so zeros and negative values are stored as well and
  // keep their position.
  ParseIntList(in.Text("HighAmmoAward"), highAmmo);
  ParseIntList(in.Text("LowAmmoAward"), lowAmmo);
  ParseIntList(in.Text("AccuracyAward"), accuracy);
  ParseIntList(in.Text("MarksmanAward"), marksman);
  ParseIntList(in.Text("NonInjuryAward"), nonInjury);
  ParseIntList(in.Text("NotShotAward"), notShot);
  ParseIntList(in.Text("StealthAward"), stealth);
  return 1;
}

int MissionSummary::ReadLevelIntel(const ButeFile& file, const char* tag, const MissionRecord* mission) {
  if (!tag || !mission) return 0;
  ButeTagReader in(file, tag);
  nNumLevels = mission->nNumLevels;
  char key[48];
  // The level count comes from the mission record, not from the summary's tag, so ReadLevelIntel
  // needs a mission that has been read. A level whose keys are absent keeps its initial values.
  for (int32_t i = 0; i < nNumLevels && i < MissionRecord::kMaxLevels; ++i) {
    if (in.Has(FormatButeTag(key, "TotalLevelIntel", i))) aLevels[i].nTotalIntel = in.Int(key);
    if (in.Has(FormatButeTag(key, "MaxNumLevelIntel", i))) aLevels[i].nMaxNumIntel = in.Int(key);
  }
  return 1;
}

void RankData::Read(const ButeFile& file) {
  ButeTagReader in(file, "RankData");
  // A default of 1 leaves a multiplied value unchanged when the key is missing.
  fHealthMultiplier = in.Float("Health", 1.0f);
  fArmorMultiplier = in.Float("Armor", 1.0f);
  fAmmoMultiplier = in.Float("Ammo", 1.0f);
  fDamageMultiplier = in.Float("Damage", 1.0f);
  fPerturbMultiplier = in.Float("Perturb", 1.0f);
  fStealthMultiplier = in.Float("Stealth", 1.0f);
  nReputation = static_cast<uint8_t>(in.Int("Reputation", 0));
}

CMissionMgr::~CMissionMgr() { Term(); }

int CMissionMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  // std::mutex is not recursive: code running under this lock must not call Init or Term, which
  // take it again.
  std::lock_guard<std::mutex> lock(LoadLock());
  // When a manager is already published, success is returned without reading anything into this
  // object; callers have to go through Instance() to reach the records.
  if (Instance()) return 1;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  m_rating.Read(m_buteMgr, "MissionRating");
  NoteFamilyEnd("Rank", m_rating.nNumRanks);
  m_awards.Read(m_buteMgr, "Awards");
  ForEachButeTag(*this, "Mission", [this](const char* tag, int n) {
    auto record = std::make_unique<MissionRecord>();
    record->Read(m_buteMgr, tag);
    // The number comes from the tag and is what GetMission and FindLevel work with, not the
    // position in the vector.
    record->nNumber = n;
    m_missions.push_back(std::move(record));
    return true;
  });
  NoteFamilyNeeded("Mission", static_cast<int>(m_missions.size()), "no mission can be chosen");
  // Publishing comes after the reading, so Instance() does not hand out a half-filled manager; a
  // failed ReadFile returns earlier and publishes nothing.
  Publish(this);
  return 1;
}

void CMissionMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  // An object that was not published is left alone, so a second Term, or the destructor after
  // Term, does nothing.
  if (!IsInstance(this)) return;
  // Withdrawn first so that new callers of Instance() do not reach records being destroyed.
  // Mission pointers obtained earlier dangle after the clear.
  Publish(nullptr);
  m_missions.clear();
  m_rating = MissionRatingRecord();
  m_awards = AwardsRecord();
  m_buteMgr.Clear();
}

const MissionRecord* CMissionMgr::GetMission(int32_t number) const {
  if (number < 0 || number > GetNumMissions()) return nullptr;
  for (const auto& m : m_missions)
    if (m->nNumber == number) return m.get();
  return nullptr;
}

bool CMissionMgr::IsMissionAvailable(IKRCSBase* engine, int32_t number) const {
  const MissionRecord* mission = GetMission(number);
  if (!mission || mission->nNumLevels < 1) return false;
  if (!engine) return true;
  // The first level stands for the whole mission: for "abc" the file "abc.dat" is looked for.
  // Without an engine, having a level is enough.
  const std::string world = std::string(mission->aLevels[0]) + ".dat";
  IKRStream* stream = nullptr;
  if (engine->OpenFile(world.c_str(), &stream) != KR_OK || !stream) return false;
  // Opening serves purely as the existence test, so the stream is given back at once.
  stream->Release();
  return true;
}

bool CMissionMgr::FindLevel(const char* level, int32_t* mission, int32_t* levelIndex) const {
  if (!level) return false;
  for (const auto& m : m_missions) {
    for (int32_t i = 0; i < m->nNumLevels; ++i) {
      // The first match in record order wins if a level belongs to several missions. Both outputs
      // are optional and stay untouched when nothing matches.
      if (!ButeNamesEqual(m->aLevels[i], level)) continue;
      if (mission) *mission = m->nNumber;
      if (levelIndex) *levelIndex = i;
      return true;
    }
  }
  return false;
}

MissionAmmo ComputeMissionAmmo(const std::vector<int32_t>& weapons, const MissionRecord& mission) {
  MissionAmmo result;
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  if (!mgr) return result;
  for (int32_t weaponId : weapons) {
    const WeaponRecord* weapon = mgr->GetWeapon(weaponId);
    if (!weapon) continue;
    const std::vector<int32_t> ammoIds = AmmoIdsForWeapon(*weapon);
    for (size_t k = 0; k < ammoIds.size(); ++k) {
      const int32_t ammoId = ammoIds[k];
      // The weapon's first ammunition always comes with it; the others only when listed.
      if (k > 0) {
        // A denial outranks the other lists: ammunition both denied and required is left out,
        // unless it is the weapon's first.
        if (mission.deniedAmmo.Holds(ammoId)) continue;
        if (!mission.allowedAmmo.Holds(ammoId) && !mission.requiredAmmo.Holds(ammoId) &&
            !mission.oneTimeAmmo.Holds(ammoId))
          continue;
      }
      const AmmoRecord* ammo = mgr->GetAmmo(ammoId);
      int32_t amount = 0;
      if (ammo)
        amount =
            weapon->nAmmoMultiplier > 0 ? ammo->nSelectionAmount * weapon->nAmmoMultiplier : ammo->nSelectionAmount;
      auto it = result.begin();
      while (it != result.end() && it->first != ammoId) ++it;
      // Weapons sharing an ammunition add to one entry, and entries keep the order in which they
      // were first met. An ammunition without a record still gets an entry, with amount 0.
      if (it == result.end()) it = result.insert(result.end(), {ammoId, 0});
      it->second += amount;
      const int32_t max = ammo ? ammo->GetMaxAmount() : 0;
      // The cap is applied after each addition. With a selection amount of 30, a multiplier of 2
      // and a maximum of 100, two such weapons give 60, then 120 held to 100. A maximum of 0 or
      // less sets no cap.
      if (max > 0 && max < it->second) it->second = max;
    }
  }
  return result;
}

MissionAmmo CollectMissionItems(const MissionRecord* mission, const std::vector<int32_t>& weapons) {
  return mission ? ComputeMissionAmmo(weapons, *mission) : MissionAmmo();
}

void ApplyMissionLoadout(const MissionRecord* mission, CMissionData* data) {
  if (!mission || !data) return;
  std::vector<int32_t> weapons;
  // Defaults go before required items, and gadgets join the same list because CMissionData stores
  // them as weapons. Items that are merely allowed or one-time are not handed out here.
  AppendOnce(weapons, mission->defaultWeapons);
  AppendOnce(weapons, mission->requiredWeapons);
  AppendOnce(weapons, mission->defaultGadgets);
  AppendOnce(weapons, mission->requiredGadgets);
  const MissionAmmo ammo = ComputeMissionAmmo(weapons, *mission);
  std::vector<int32_t> gear;
  AppendOnce(gear, mission->requiredGear);
  std::vector<int32_t> mods;
  AppendOnce(mods, mission->defaultMods);
  AppendOnce(mods, mission->requiredMods);

  // Init must precede the Add calls since it empties the lists; the level is set separately
  // because Init does not touch it.
  data->Init(mission->nNumber);
  data->SetLevelNum(0);
  for (int32_t id : weapons) data->AddWeapon(id);
  // AddAmmo ignores an amount of 0, so ammunition computed as 0 leaves no entry in the inventory.
  for (const auto& [id, amount] : ammo) data->AddAmmo(id, amount);
  for (int32_t id : gear) data->AddGear(id);
  for (int32_t id : mods) data->AddMod(id);
}
