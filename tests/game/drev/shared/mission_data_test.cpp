// Missions (records, availability, levels, loadout and ammunition), the inventory carried
// into a mission with its message form, the player summary and the bonus-mission graft.
#include "drev/shared/mission_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/message_buffer.h"
#include "game_data_fixture.h"
#include "drev/shared/mission_graft.h"
#include "drev/shared/mission_mgr.h"
#include "support/corpus_file.h"
#include "support/server/hex_bytes.h"
#include "drev/shared/weapon_mgr.h"

namespace {

using drev::compat::MessageBuffer;
using drev::test::LoadedGameData;

template <int N>
std::vector<int32_t> Ids(const MissionRecord::IdList<N>& list) {
  return std::vector<int32_t>(list.aIds, list.aIds + list.nCount);
}

TEST(MissionMgrTest, MissionRecords) {
  LoadedGameData data;
  ASSERT_EQ(data.loaded, 1);
  const CMissionMgr& mgr = *CMissionMgr::Instance();
  ASSERT_EQ(mgr.GetNumMissions(), 3);
  const MissionRecord* m = mgr.GetMission(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->nNameId, 100);
  EXPECT_STREQ(m->szPhoto, "Interface\\Mission0.pcx");
  struct Case {
    const char* list;
    std::vector<int32_t> got, want;
  } cases[] = {
      {"ObjectiveIds 3,0,-2,7", Ids(m->objectives), {3, 7}},
      {"DefaultWeapons: no gadgets", Ids(m->defaultWeapons), {0}},
      {"DefaultGadgets: only gadgets", Ids(m->defaultGadgets), {2}},
      {"RequiredWeapons in order", Ids(m->requiredWeapons), {1, 0}},
      {"AllowedAmmo skips unknown names", Ids(m->allowedAmmo), {2}},
      {"RequiredGear keeps repeats", Ids(m->requiredGear), {0, 0}},
      {"RequiredMods", Ids(m->requiredMods), {0, 1}},
      {"Awards HighAmmoAward", Ids(mgr.GetAwards().highAmmo), {1, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.list;
  EXPECT_EQ(m->nNumLevels, 1);  // Level0 and Level2: the gap ends the levels
  const uint8_t rank0[] = {2, 10, 5, 1, 0, 0, 3};
  const uint8_t rank1[] = {44, 5, 2, 7, 0, 0, 0};  // R300 keeps its low 8 bits; AX4 is no bonus
  EXPECT_EQ(0, std::memcmp(m->aRankBonus[0], rank0, sizeof rank0));
  EXPECT_EQ(0, std::memcmp(m->aRankBonus[1], rank1, sizeof rank1));
  EXPECT_EQ(mgr.GetMissionRating().nSuccessPts, 10);
  EXPECT_EQ(mgr.GetMissionRating().nReputationMax, 44);
  EXPECT_EQ(mgr.GetMissionRating().nNumRanks, 2);
  EXPECT_EQ(mgr.GetMissionRating().aRanks[1].nId, 101);
  EXPECT_EQ(mgr.GetMission(3), nullptr);
  EXPECT_EQ(mgr.GetMission(-1), nullptr);
}

TEST(MissionMgrTest, AvailabilityAndLevels) {
  LoadedGameData data;
  const CMissionMgr& mgr = *CMissionMgr::Instance();
  struct Case {
    int32_t mission;
    bool withoutEngine, withEngine;
  } cases[] = {{0, true, true}, {1, true, false}, {2, false, false}, {3, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(mgr.IsMissionAvailable(nullptr, c.mission), c.withoutEngine) << c.mission;
    EXPECT_EQ(mgr.IsMissionAvailable(&data.engine, c.mission), c.withEngine) << c.mission;
  }
  int32_t mission = -7, level = -7;
  EXPECT_TRUE(mgr.FindLevel("WORLDS\\m02s02", &mission, &level));
  EXPECT_EQ(mission, 1);
  EXPECT_EQ(level, 1);
  mission = level = -7;
  EXPECT_FALSE(mgr.FindLevel("Worlds\\m01s03", &mission, &level));  // beyond Mission0's gap
  EXPECT_FALSE(mgr.FindLevel(nullptr, &mission, &level));
  EXPECT_EQ(mission, -7);
}

TEST(MissionMgrTest, LoadoutGivesWeaponsTheirAmmunitionGearAndMods) {
  LoadedGameData data;
  const MissionRecord* m = CMissionMgr::Instance()->GetMission(0);
  CMissionData inventory;
  inventory.Init(9);
  inventory.AddGear(1);
  ApplyMissionLoadout(m, &inventory);
  EXPECT_EQ(inventory.GetMissionNum(), 0);
  EXPECT_EQ(inventory.GetLevelNum(), 0);
  CWeaponData* weapons[8];
  const int32_t nw = inventory.GetWeapons(weapons, 8);
  ASSERT_EQ(nw, 3);  // defaults, required, default gadgets; no repeats
  EXPECT_EQ(weapons[0]->m_nID, 0);
  EXPECT_EQ(weapons[1]->m_nID, 1);
  EXPECT_EQ(weapons[2]->m_nID, 2);
  EXPECT_EQ(inventory.GetNumWeapons(), 2);  // the lock pick is a gadget
  CAmmoData* ammo[8];
  ASSERT_EQ(inventory.GetAmmo(ammo, 8), 3);
  // Bullets 30 x multiplier 2; rockets 5; lock picks 1. The knife and the launcher's
  // bullets are neither allowed, required nor one-time.
  const std::pair<int32_t, int32_t> want[] = {{0, 60}, {2, 5}, {3, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ammo[i]->m_nID, want[i].first);
    EXPECT_EQ(ammo[i]->m_nCount, want[i].second);
  }
  CGearData* gear[4];
  ASSERT_EQ(inventory.GetGear(gear, 4), 1);  // the earlier gear is gone, the repeat dropped
  EXPECT_EQ(gear[0]->m_nID, 0);
  CModData* mods[4];
  EXPECT_EQ(inventory.GetMods(mods, 4), 2);
  ApplyMissionLoadout(nullptr, &inventory);  // nothing
  EXPECT_EQ(inventory.GetMods(mods, 4), 2);
}

TEST(MissionMgrTest, AmmunitionRulesOfTheMissionLists) {
  LoadedGameData data;
  MissionRecord m;
  auto set = [](auto& list, std::vector<int32_t> ids) {
    list.nCount = static_cast<int32_t>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) list.aIds[i] = ids[i];
  };
  using Ammo = std::vector<std::pair<int32_t, int32_t>>;
  // The first ammunition of a weapon comes even when denied.
  set(m.deniedAmmo, {0});
  EXPECT_EQ(ComputeMissionAmmo({0}, m), (Ammo{{0, 60}}));
  // A second one only when listed and not denied.
  set(m.allowedAmmo, {1});
  set(m.deniedAmmo, {1});
  EXPECT_EQ(ComputeMissionAmmo({0}, m), (Ammo{{0, 60}}));
  set(m.deniedAmmo, {});
  EXPECT_EQ(ComputeMissionAmmo({0}, m), (Ammo{{0, 60}, {1, 0}}));
  // Weapons sharing an ammunition add up, held to its MaxAmount (100).
  set(m.allowedAmmo, {0});
  EXPECT_EQ(ComputeMissionAmmo({0, 1}, m), (Ammo{{0, 90}, {2, 5}}));
  EXPECT_EQ(ComputeMissionAmmo({0, 0}, m), (Ammo{{0, 100}}));
  // A weapon whose only ammunition name was unknown gives none; unknown weapons nothing.
  EXPECT_EQ(ComputeMissionAmmo({3, 42}, m), Ammo{});
  EXPECT_EQ(CollectMissionItems(nullptr, {0}), Ammo{});
  EXPECT_EQ(CollectMissionItems(&m, {1}), (Ammo{{2, 5}, {0, 30}}));
}

TEST(MissionDataTest, InventoryOperations) {
  LoadedGameData data;
  CMissionData d;
  EXPECT_EQ(d.AddWeapon(3), 1);
  EXPECT_EQ(d.AddWeapon(3), 0);
  EXPECT_EQ(d.AddAmmo(0, 10), 1);
  EXPECT_EQ(d.AddAmmo(0, -4), 1);
  EXPECT_EQ(d.AddAmmo(2, 0), 0);   // nothing, not even an entry
  EXPECT_EQ(d.AddAmmo(42, 3), 0);  // unknown: an entry with 0 stays
  EXPECT_EQ(d.AddAmmo(3, 2), 1);
  EXPECT_EQ(d.AddAmmo(2, 1), 1);
  CAmmoData* ammo[8];
  ASSERT_EQ(d.GetAmmo(ammo, 8), 4);
  EXPECT_EQ(ammo[0]->m_nCount, 6);
  EXPECT_EQ(ammo[1]->m_nID, 42);
  EXPECT_EQ(ammo[1]->m_nCount, 0);
  d.RemoveNonGadgetAmmo();  // keeps the lock picks (type 3) only
  ASSERT_EQ(d.GetAmmo(ammo, 8), 1);
  EXPECT_EQ(ammo[0]->m_nID, 3);

  for (int id : {0, 1, 2, 4, 5}) d.AddWeapon(id);
  CWeaponData* weapons[8];
  ASSERT_EQ(d.GetWeapons(weapons, 2), 2);
  EXPECT_EQ(weapons[0]->m_nID, 3);
  EXPECT_EQ(weapons[1]->m_nID, 0);
  EXPECT_EQ(d.GetNumWeapons(), 3);  // pistol, launcher, misspelt; not the gadget or unknown ids
  d.RemoveGadgets();
  EXPECT_EQ(d.GetWeapons(weapons, 8), 5);
  d.RemoveNonGadgetWeapons();
  EXPECT_EQ(d.GetWeapons(weapons, 8), 0);

  d.AddMod(1);
  EXPECT_EQ(d.AddMod(1), 0);
  EXPECT_NE(d.FindMod(1), nullptr);
  EXPECT_EQ(d.FindMod(0), nullptr);
  d.SetLevelNum(2);
  d.Init(4);
  EXPECT_EQ(d.GetLevelNum(), 2);
  EXPECT_EQ(d.GetMods(nullptr, 4), 0);
  CModData* mods[2];
  EXPECT_EQ(d.GetMods(mods, 2), 0);
}

// A message reader over bytes, released with the test.
struct Reader {
  explicit Reader(const std::vector<uint8_t>& bytes) : msg(MessageBuffer::CreateReader(bytes.data(), bytes.size())) {}
  ~Reader() { msg->Release(); }
  MessageBuffer* msg;
};

std::vector<uint8_t> Written(const CMissionData& d, IKRCSBase* engine) {
  MessageBuffer* w = MessageBuffer::CreateWriter();
  d.WriteToMessage(engine, w);
  uint64_t n = 0;
  const uint8_t* p = w->GetWrittenBytes(&n);
  std::vector<uint8_t> bytes(p, p + n);
  w->Release();
  return bytes;
}

TEST(MissionDataTest, MessageFormRoundTrips) {
  LoadedGameData data;
  CMissionData d;
  d.Init(1);
  d.SetLevelNum(2);
  d.AddWeapon(3);
  d.AddAmmo(0, 6);
  d.AddGear(1);
  const std::vector<uint8_t> bytes = Written(d, &data.engine);
  EXPECT_EQ(drev::test::HexBytes(bytes),
            "00 00 80 3F 00 00 00 40 01 00 00 00 00 00 40 40 01 00 00 00 00 00 00 00 00 00 C0 40 "
            "00 00 00 00 01 00 00 00 00 00 80 3F");
  Reader r(bytes);
  CMissionData back;
  back.ReadFromMessage(&data.engine, r.msg);
  EXPECT_EQ(Written(back, &data.engine), bytes);
  EXPECT_EQ(back.GetMissionNum(), 1);
  back.Init(4);
  EXPECT_EQ(back.GetLevelNum(), 2);

  // Repeated ids in a message become one entry; amounts of a repeated ammunition add up.
  const std::vector<uint8_t> repeats = drev::test::BytesFromHex(
      "00 00 00 00 00 00 00 00 02 00 00 00 00 00 80 3F 00 00 80 3F "
      "02 00 00 00 00 00 00 00 00 00 80 40 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 00");
  Reader rr(repeats);
  back.ReadFromMessage(&data.engine, rr.msg);
  CWeaponData* weapons[4];
  EXPECT_EQ(back.GetWeapons(weapons, 4), 1);
  CAmmoData* ammo[4];
  ASSERT_EQ(back.GetAmmo(ammo, 4), 1);
  EXPECT_EQ(ammo[0]->m_nCount, 6);
  d.WriteToMessage(nullptr, rr.msg);  // nothing for a missing engine
}

TEST(MissionDataTest, CutOrForgedMessagesStopAndStayCapped) {
  LoadedGameData data;
  // Two weapon ids where the count claims a thousand, cut inside the third.
  std::vector<uint8_t> cut =
      drev::test::BytesFromHex("00 00 80 3F 00 00 00 00 E8 03 00 00 00 00 00 00 00 00 80 3F 00 00");
  Reader r(cut);
  CMissionData d;
  d.AddMod(5);
  d.ReadFromMessage(&data.engine, r.msg);
  CWeaponData* weapons[300];
  ASSERT_EQ(d.GetWeapons(weapons, 300), 2);
  EXPECT_EQ(weapons[1]->m_nID, 1);
  CModData* mods[4];
  EXPECT_EQ(d.GetMods(mods, 4), 0);  // the rest reads as nothing
  CAmmoData* ammo[4];
  EXPECT_EQ(d.GetAmmo(ammo, 4), 0);

  // A count of 0xFFFFFFFF over 300 distinct ids: at most kMaxMessageEntries are read, fast.
  MessageBuffer* w = MessageBuffer::CreateWriter();
  w->WriteFloat(1);
  w->WriteFloat(0);
  w->WriteU32(0xFFFFFFFFu);
  for (int i = 0; i < 300; ++i) w->WriteFloat(static_cast<float>(i));
  uint64_t n = 0;
  const uint8_t* p = w->GetWrittenBytes(&n);
  const std::vector<uint8_t> forged(p, p + n);
  w->Release();
  Reader rf(forged);
  const auto start = std::chrono::steady_clock::now();
  d.ReadFromMessage(&data.engine, rf.msg);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(d.GetWeapons(weapons, 300), static_cast<int32_t>(CMissionData::kMaxMessageEntries));

  // Values no id can hold (not finite, out of range) are no record, never undefined.
  const std::vector<uint8_t> odd = drev::test::BytesFromHex("00 00 C0 7F 00 00 80 7F 01 00 00 00 CA F2 49 F1");
  Reader ro(odd);
  d.ReadFromMessage(&data.engine, ro.msg);
  EXPECT_EQ(d.GetMissionNum(), -1);
  EXPECT_EQ(d.GetLevelNum(), -1);
  ASSERT_EQ(d.GetWeapons(weapons, 4), 1);
  EXPECT_EQ(weapons[0]->m_nID, -1);
}

// Amounts of one ammunition add up in its 32-bit count and stop at its ends instead of
// overflowing; a message that repeats an id with large amounts is the way in.
TEST(MissionDataTest, AmmunitionAmountsSaturateAtTheCountsEnds) {
  LoadedGameData data;
  MessageBuffer* w = MessageBuffer::CreateWriter();
  w->WriteFloat(0);
  w->WriteFloat(0);
  w->WriteU32(0);
  w->WriteU32(2);
  for (float amount : {2013265920.0f, 134217728.0f}) {
    w->WriteFloat(0);
    w->WriteFloat(amount);
  }
  w->WriteU32(0);
  w->WriteU32(0);
  uint64_t n = 0;
  const uint8_t* p = w->GetWrittenBytes(&n);
  const std::vector<uint8_t> message(p, p + n);
  w->Release();
  std::string why;
  EXPECT_TRUE(drev::test::CorpusFileHolds("mission_data", "add-ammo-overflow.bin",
                                          std::string(message.begin(), message.end()), &why))
      << why;
  Reader r(message);
  CMissionData fromMessage;
  fromMessage.ReadFromMessage(&data.engine, r.msg);
  CAmmoData* ammo[2];
  ASSERT_EQ(fromMessage.GetAmmo(ammo, 2), 1);
  EXPECT_EQ(ammo[0]->m_nCount, INT32_MAX);

  struct Case {
    std::vector<int32_t> amounts;
    int32_t count;
  } cases[] = {
      {{INT32_MAX - 5, 5}, INT32_MAX},
      {{INT32_MAX - 5, 6, 1}, INT32_MAX},
      {{INT32_MAX, INT32_MAX, -7}, INT32_MAX - 7},
      {{-2013265920, -268435456}, INT32_MIN},
      {{INT32_MIN, -1, 3}, INT32_MIN + 3},
      {{INT32_MAX, INT32_MIN}, -1},
  };
  for (const Case& c : cases) {
    CMissionData d;
    for (int32_t amount : c.amounts) EXPECT_EQ(d.AddAmmo(2, amount), 1);
    ASSERT_EQ(d.GetAmmo(ammo, 2), 1);
    EXPECT_EQ(ammo[0]->m_nCount, c.count) << c.amounts[0] << " + " << c.amounts[1];
  }
}

TEST(PlayerSummaryTest, SummariesForEveryMissionLastToFirstThenTheOverall) {
  CPlayerSummaryMgr none;
  EXPECT_EQ(none.Load(nullptr, "Save\\Summary.sav"), 0);  // no mission manager
  LoadedGameData data;
  CPlayerSummaryMgr summary;
  EXPECT_EQ(summary.Load(&data.engine, nullptr), 0);
  ASSERT_EQ(summary.Load(&data.engine, "Save\\Summary.sav"), 1);
  EXPECT_EQ(summary.GetFileName(), "Save\\Summary.sav");
  const auto& list = summary.GetSummaries();
  ASSERT_EQ(list.size(), 4u);
  const int32_t ids[] = {2, 1, 0, -1};
  const int32_t levels[] = {0, 2, 1, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i]->nId, ids[i]);
    EXPECT_EQ(list[i]->nNumLevels, levels[i]);
    EXPECT_EQ(list[i]->aLevels[0].nTotalIntel, -1);  // nothing is read from a file
  }
  EXPECT_EQ(summary.GetRankData().fHealthMultiplier, 1.0f);
  EXPECT_EQ(summary.GetRankData().nReputation, 0);
}

TEST(MissionGraftTest, BonusSectionsFromLowerArchives) {
  auto missions = [](int first, int last, int skip = -1) {
    std::string text;
    for (int n = first; n <= last; ++n)
      if (n != skip) text += "[Mission" + std::to_string(n) + "]\nNameId = " + std::to_string(n) + "\n";
    return text;
  };
  const std::string base = missions(0, 20);
  int added = -1;
  std::string merged = GraftBonusMissions({base, missions(0, 24)}, &added);
  EXPECT_EQ(added, 4);
  EXPECT_EQ(FindLastMissionSection(merged), 24);
  EXPECT_EQ(merged, base +
                        "\n\n[Mission21]\nNameId = 21\n\n\n[Mission22]\nNameId = 22\n\n\n[Mission23]\nNameId = 23\n" +
                        "\n\n[Mission24]\nNameId = 24\n");
  // A gap in the lower text ends the graft.
  merged = GraftBonusMissions({base, missions(0, 24, 22)}, &added);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(FindLastMissionSection(merged), 21);
  // Sections come from the first lower text that holds them.
  merged =
      GraftBonusMissions({"[Mission1]\n", "[Mission2]\nfirst\n[Other]\n", "[Mission2]\nsecond\n[Mission3]\n"}, &added);
  EXPECT_EQ(merged, "[Mission1]\n\n\n[Mission2]\nfirst\n\n\n[Mission3]\n");
  EXPECT_EQ(added, 2);

  EXPECT_EQ(GraftBonusMissions({}, &added), "");
  EXPECT_EQ(added, 0);
  EXPECT_EQ(GraftBonusMissions({"no missions", "[Mission0]\n"}, &added), "no missions");
  EXPECT_EQ(added, 0);
  EXPECT_EQ(GraftBonusMissions({base}, &added), base);
  EXPECT_EQ(FindLastMissionSection("[Mission255] [Mission256]"), 255);
  EXPECT_EQ(FindLastMissionSection("[Mission]"), -1);
}

}  // namespace
