/*
 * Holds a player's mission inventory as four lists of owned entries, carries it through engine
 * messages, and builds the per-mission summaries. Small templates search, add, copy and filter by
 * id, so the four entry types share one set of rules. Where gadgets or known ammunition have to be
 * told apart, the weapon manager's singleton is asked at that moment. The message carries no
 * labels, so WriteToMessage and ReadFromMessage must go through the same fields in the same order.
 * Reading fills the lists through the Add methods, which applies their duplicate and amount rules
 * to received data too.
 */
#include "drev/shared/mission_data.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "drev/shared/weapon_mgr.h"

namespace {

// The key of the scrambled-file mode of the summary reader; nothing uses it.
constexpr const char* kSummaryKey = "VorLenSumKey";

template <typename Entry>
Entry* FindEntry(const std::vector<std::unique_ptr<Entry>>& list, int32_t id) {
  for (const auto& e : list)
    if (e->m_nID == id) return e.get();
  return nullptr;
}

// The id is not compared with the weapon manager's records, so an unknown id, even the -1 from
// IdFromFloat, becomes an entry. Code that walks the lists has to expect ids without a record.
template <typename Entry>
int AddOnce(std::vector<std::unique_ptr<Entry>>& list, int32_t id) {
  if (FindEntry(list, id)) return 0;
  auto entry = std::make_unique<Entry>();
  entry->m_nID = id;
  list.push_back(std::move(entry));
  return 1;
}

template <typename Entry>
int32_t CopyOut(const std::vector<std::unique_ptr<Entry>>& list, Entry** out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  const int32_t n = std::min(capacity, static_cast<int32_t>(list.size()));
  // The pointers handed out stay owned by the list; they dangle once the entry is removed or the
  // list is cleared.
  for (int32_t i = 0; i < n; ++i) out[i] = list[static_cast<size_t>(i)].get();
  return n;
}

template <typename Entry, typename Pred>
void RemoveIf(std::vector<std::unique_ptr<Entry>>& list, Pred pred) {
  // remove_if keeps the survivors in their old order, so a removal does not reorder what CopyOut
  // returns or WriteToMessage sends.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return pred(*e); }), list.end());
}

// An unknown id, or a missing weapon manager, answers false. RemoveGadgets then keeps such an
// entry and RemoveNonGadgetWeapons drops it.
bool IsGadgetWeapon(int32_t id) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const WeaponRecord* w = weapons ? weapons->GetWeapon(id) : nullptr;
  return w && w->bGadget;
}

// Ids travel as floats; one that is no whole number in range (a forged message) is no record.
int32_t IdFromFloat(float value) {
  // The range is tested before the cast because converting an out-of-range float to an integer is
  // undefined. 2147483648.0f is the first float too large for int32_t.
  if (!std::isfinite(value) || value <= -2147483648.0f || value >= 2147483648.0f) return -1;
  return static_cast<int32_t>(value);
}

}  // namespace

CMissionData::~CMissionData() { m_nMission = -1; }

void CMissionData::Init(int32_t missionNum) {
  m_nMission = missionNum;
  ClearWeapons();
  ClearAmmo();
  ClearMods();
  ClearGear();
}

int CMissionData::AddWeapon(int32_t id) { return AddOnce(m_weapons, id); }
int CMissionData::AddMod(int32_t id) { return AddOnce(m_mods, id); }
int CMissionData::AddGear(int32_t id) { return AddOnce(m_gear, id); }

int CMissionData::AddAmmo(int32_t id, int32_t amount) {
  if (amount == 0) return 0;
  CAmmoData* entry = FindEntry(m_ammo, id);
  if (!entry) {
    auto created = std::make_unique<CAmmoData>();
    created->m_nID = id;
    entry = created.get();
    m_ammo.push_back(std::move(created));
  }
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!weapons || !weapons->GetAmmo(id)) return 0;
  // Amounts from a message may add past the count's range: held at its ends.
  const int64_t sum = int64_t{entry->m_nCount} + amount;
  // The 64-bit sum avoids signed overflow, which is undefined: 2147483000 + 1000 makes 2147484000
  // and is stored as 2147483647.
  entry->m_nCount = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  return 1;
}

void CMissionData::RemoveGadgets() {
  RemoveIf(m_weapons, [](const CWeaponData& w) { return IsGadgetWeapon(w.m_nID); });
}

void CMissionData::RemoveNonGadgetWeapons() {
  RemoveIf(m_weapons, [](const CWeaponData& w) { return !IsGadgetWeapon(w.m_nID); });
}

void CMissionData::RemoveNonGadgetAmmo() {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  RemoveIf(m_ammo, [weapons](const CAmmoData& a) {
    const AmmoRecord* ammo = weapons ? weapons->GetAmmo(a.m_nID) : nullptr;
    // Without a weapon manager the lookup is null for each entry, so the whole list is emptied.
    return !ammo || ammo->eType != 3;
  });
}

int32_t CMissionData::GetNumWeapons() const {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!weapons) return 0;
  int32_t n = 0;
  for (const auto& e : m_weapons) {
    const WeaponRecord* w = weapons->GetWeapon(e->m_nID);
    if (w && !w->bGadget) ++n;
  }
  return n;
}

int32_t CMissionData::GetWeapons(CWeaponData** out, int32_t capacity) const {
  return CopyOut(m_weapons, out, capacity);
}
int32_t CMissionData::GetAmmo(CAmmoData** out, int32_t capacity) const { return CopyOut(m_ammo, out, capacity); }
int32_t CMissionData::GetMods(CModData** out, int32_t capacity) const { return CopyOut(m_mods, out, capacity); }
int32_t CMissionData::GetGear(CGearData** out, int32_t capacity) const { return CopyOut(m_gear, out, capacity); }
CModData* CMissionData::FindMod(int32_t id) const { return FindEntry(m_mods, id); }

// Each list goes out as its length followed by its entries. Lengths have to stay within
// kMaxMessageEntries, since the reader stops there and takes the next value for the following
// list's count.
void CMissionData::WriteToMessage(IKRCSBase* engine, IKRMessage* msg) const {
  if (!engine || !msg) return;
  // Numbers sent as floats are exact up to 16777216; 16777217 would arrive as 16777216.
  engine->WriteMsgFloat(msg, static_cast<float>(m_nMission));
  engine->WriteMsgFloat(msg, static_cast<float>(m_nLevel));
  engine->WriteMsgU32(msg, static_cast<uint32_t>(m_weapons.size()));
  for (const auto& w : m_weapons) engine->WriteMsgFloat(msg, static_cast<float>(w->m_nID));
  engine->WriteMsgU32(msg, static_cast<uint32_t>(m_ammo.size()));
  for (const auto& a : m_ammo) {
    engine->WriteMsgFloat(msg, static_cast<float>(a->m_nID));
    engine->WriteMsgFloat(msg, static_cast<float>(a->m_nCount));
  }
  engine->WriteMsgU32(msg, static_cast<uint32_t>(m_mods.size()));
  for (const auto& m : m_mods) engine->WriteMsgFloat(msg, static_cast<float>(m->m_nID));
  engine->WriteMsgU32(msg, static_cast<uint32_t>(m_gear.size()));
  for (const auto& g : m_gear) engine->WriteMsgFloat(msg, static_cast<float>(g->m_nID));
}

void CMissionData::ReadFromMessage(IKRCSBase* engine, IKRMessage* msg) {
  if (!engine || !msg) return;
  m_nMission = -1;
  // Init leaves the level number alone, so it is reset here separately.
  m_nLevel = -1;
  Init(-1);
  m_nMission = IdFromFloat(engine->ReadMsgFloat(msg));
  m_nLevel = IdFromFloat(engine->ReadMsgFloat(msg));
  // A count is trusted only as far as the message holds entries.
  auto count = [&]() { return std::min(engine->ReadMsgU32(msg), kMaxMessageEntries); };
  auto more = [&]() { return !msg->HasReadPastEnd(); };
  uint32_t n = count();
  for (uint32_t i = 0; i < n && more(); ++i) {
    const int32_t id = IdFromFloat(engine->ReadMsgFloat(msg));
    // The end is tested again after the read, because a value read past it is filler and must not
    // become an entry.
    if (more()) AddWeapon(id);
  }
  n = count();
  for (uint32_t i = 0; i < n && more(); ++i) {
    const int32_t id = IdFromFloat(engine->ReadMsgFloat(msg));
    const int32_t amount = IdFromFloat(engine->ReadMsgFloat(msg));
    // The test follows both reads, so a pair cut after its id is dropped whole. A repeated id adds
    // its amounts together instead of making a second entry.
    if (more()) AddAmmo(id, amount);
  }
  n = count();
  for (uint32_t i = 0; i < n && more(); ++i) {
    const int32_t id = IdFromFloat(engine->ReadMsgFloat(msg));
    if (more()) AddMod(id);
  }
  n = count();
  for (uint32_t i = 0; i < n && more(); ++i) {
    const int32_t id = IdFromFloat(engine->ReadMsgFloat(msg));
    if (more()) AddGear(id);
  }
}

CPlayerSummaryMgr::CPlayerSummaryMgr() {
  m_buteMgr.key_text = kSummaryKey;
  m_buteMgr.plain_text = 0;
}

CPlayerSummaryMgr::~CPlayerSummaryMgr() {
  m_buteMgr.Clear();
  m_summaries.clear();
}

int CPlayerSummaryMgr::Load(IKRCSBase* engine, const char* fileName) {
  const CMissionMgr* missions = CMissionMgr::Instance();
  if (!fileName || !missions) return 0;
  m_fileName = fileName;
  char tag[48];
  // Counting down fixes the layout: with three missions, indices 0, 1 and 2 hold missions 2, 1 and
  // 0, so mission n sits at count - 1 - n.
  for (int32_t n = missions->GetNumMissions() - 1; n >= 0; --n) {
    auto summary = std::make_unique<MissionSummary>();
    // A number without a mission record ends the load with 0; summaries already pushed stay in the
    // list.
    if (!summary->ReadLevelIntel(m_buteMgr, FormatButeTag(tag, "MissionSummary", n), missions->GetMission(n))) return 0;
    summary->nId = n;
    m_summaries.push_back(std::move(summary));
  }
  m_summaries.push_back(std::make_unique<MissionSummary>());
  m_rankData.Read(m_buteMgr);
  return 1;
}
