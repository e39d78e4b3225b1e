// The holder of the seven shared managers: loading order, the report of the first failure,
// and the one process-owned set both shells' holders share.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game_data_fixture.h"

namespace {

using drev::test::GameDataEngine;
using drev::test::LoadedGameData;
using drev::test::MinimalGameData;
using drev::test::RecordingHolder;

// Whether each class has its instance, in loading order.
std::vector<bool> LoadedClasses() {
  return {CDebrisMgr::Instance() != nullptr,      CFXButeMgr::Instance() != nullptr,
          CSoundFilterMgr::Instance() != nullptr, CWeaponMgr::Instance() != nullptr,
          CModelButeMgr::Instance() != nullptr,   CSurfaceMgr::Instance() != nullptr,
          CMissionMgr::Instance() != nullptr};
}

TEST(GlobalMgrTest, LoadsTheSevenFilesInOrder) {
  LoadedGameData data;
  EXPECT_EQ(data.loaded, 1);
  EXPECT_TRUE(data.holder.reports.empty());
  EXPECT_EQ(LoadedClasses(), std::vector<bool>(7, true));
  EXPECT_EQ(CWeaponMgr::Instance(), &data.holder.WeaponMgr());
  EXPECT_EQ(CMissionMgr::Instance(), &data.holder.MissionMgr());
  // Later files resolved names of earlier ones while they were read.
  EXPECT_EQ(CFXButeMgr::Instance()->GetImpactFXByName("BulletImpact")->aDebrisFXTypes[2], 1);
  EXPECT_EQ(CMissionMgr::Instance()->GetMission(0)->defaultWeapons.nCount, 1);
}

TEST(GlobalMgrTest, TheFirstMissingFileIsReportedAndStopsTheRest) {
  for (int missing = 0; missing < 7; ++missing) {
    const CGlobalMgr::Entry& entry = CGlobalMgr::kLoadOrder[missing];
    SCOPED_TRACE(entry.fileName);
    GameDataEngine engine(MinimalGameData());
    engine.RemoveFile(entry.fileName);
    RecordingHolder holder;
    EXPECT_EQ(holder.Init(&engine), 0);
    EXPECT_EQ(holder.reports, std::vector<std::string>{std::string(entry.managerName) + " " + entry.fileName});
    std::vector<bool> want(7, false);
    for (int i = 0; i < missing; ++i) want[i] = true;
    EXPECT_EQ(LoadedClasses(), want);
  }
  EXPECT_STREQ(CGlobalMgr::kLoadOrder[3].managerName, "WeaponMgr");
  EXPECT_STREQ(CGlobalMgr::kLoadOrder[3].fileName, "Attributes\\Weapons.txt");
}

TEST(GlobalMgrTest, TheManagersOutliveTheShellThatLoadedThem) {
  GameDataEngine engine(MinimalGameData());
  auto server = std::make_unique<RecordingHolder>();
  ASSERT_EQ(server->Init(&engine), 1);
  auto client = std::make_unique<RecordingHolder>();
  ASSERT_EQ(client->Init(&engine), 1);  // reads nothing: the shared managers are loaded
  EXPECT_EQ(&client->WeaponMgr(), &server->WeaponMgr());
  EXPECT_EQ(CGlobalMgr::HolderCount(), 2);
  const WeaponRecord* pistol = CWeaponMgr::Instance()->GetWeaponByName("Pistol");

  server.reset();  // the server shell stops first; the client still plays
  ASSERT_NE(CWeaponMgr::Instance(), nullptr);
  EXPECT_EQ(CWeaponMgr::Instance()->GetWeaponByName("Pistol"), pistol);
  EXPECT_EQ(LoadedClasses(), std::vector<bool>(7, true));
  EXPECT_STREQ(GetLanguageRecord()->Name, "English");

  client.reset();  // both gone: released, and the next holder reads the files again
  EXPECT_EQ(CGlobalMgr::HolderCount(), 0);
  EXPECT_EQ(LoadedClasses(), std::vector<bool>(7, false));
  EXPECT_EQ(GetLanguageRecord(), nullptr);
  engine.SetFile("Attributes\\Debris.txt", "[Debris0]\nName = \"Fresh\"\n");
  RecordingHolder next;
  ASSERT_EQ(next.Init(&engine), 1);
  EXPECT_NE(CDebrisMgr::Instance()->GetDebrisByName("Fresh"), nullptr);
}

TEST(GlobalMgrTest, TheLanguageRecordIsEnglishAndQuietIsOff) {
  RecordingHolder holder;
  holder.Language().Quiet = 3;
  holder.Language().Name[0] = 'X';
  RecordingHolder second;  // a later holder sets the record up again
  EXPECT_EQ(GetLanguageRecord(), &holder.Language());
  EXPECT_STREQ(holder.Language().Name, "English");
  EXPECT_EQ(holder.Language().Quiet, 0);
  LanguageRecord own;
  own.Quiet = 1;
  EXPECT_EQ(InitLanguageName(&own), &own);
  EXPECT_EQ(own.Quiet, 0);
  EXPECT_EQ(GetLanguageRecord(), &own);
  ForgetLanguageRecord(&own);
}

}  // namespace
