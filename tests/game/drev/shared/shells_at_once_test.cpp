// Both game shells at once: each thread makes its holder and initialises it at the same
// time, then reads the shared managers while the other does; the server shell stops first
// and the client keeps reading. Built a second time with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "drev/shared/global_mgr.h"
#include "drev/shared/mission_data.h"
#include "support/game_shared/game_data_writer.h"

namespace {

// The shared file call of the engine over the attribute files in memory (the engine itself
// is tested elsewhere; here it must not stand between the two threads).
class MemoryStream : public IKRStream {
 public:
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
  void Release() override { delete this; }
  KRRESULT Read(void* destination, uint32_t length) override {
    if (length > bytes_.size() - pos_) return KR_ERROR;
    std::memcpy(destination, bytes_.data() + pos_, length);
    pos_ += length;
    return KR_OK;
  }
  KRRESULT GetLen(uint32_t* len) override {
    *len = static_cast<uint32_t>(bytes_.size());
    return KR_OK;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

class MemoryFiles : public IKRCSBase {
 public:
  explicit MemoryFiles(drev::test::GameDataFiles files) : files_(std::move(files)) {}
  KRRESULT OpenFile(const char* name, IKRStream** stream) override {
    *stream = nullptr;
    auto it = files_.find(name);
    if (it == files_.end()) return KR_ERROR;
    *stream = new MemoryStream(it->second);
    return KR_OK;
  }
  void PrintToConsole(const char*, ...) override { lines.fetch_add(1); }
  std::atomic<int> lines{0};

 private:
  const drev::test::GameDataFiles files_;
};

class ShellHolder : public CGlobalMgr {
 public:
  void ReportInitError(const char*, const char*) override { failed = true; }
  bool failed = false;
};

// One pass over what game code on either side reads; false when an answer is wrong.
bool ReadEverything(int32_t step) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  const CModelButeMgr* models = CModelButeMgr::Instance();
  const CMissionMgr* missions = CMissionMgr::Instance();
  const CFXButeMgr* fx = CFXButeMgr::Instance();
  const CDebrisMgr* debris = CDebrisMgr::Instance();
  if (!weapons || !models || !missions || !fx || !debris || !CSurfaceMgr::Instance()) return false;
  bool ok = weapons->GetWeaponByName("Pistol")->nShotsPerClip == 12;
  const std::string impact = GetImpactSound(5, 0);
  ok = ok && (impact == "Snd\\BulletStone1.wav" || impact == "Snd\\BulletStone2.wav");
  ok = ok && models->GetModelFile(step % 2, 1) ==
                 (step % 2 ? "chars\\models\\Guard_Winter.abc" : "chars\\models\\Agent_Winter.abc");
  ok = ok && models->GetHeadSkinFile(0, 0) == "chars\\skins\\Agent_Default_head.dtx";
  ok = ok && GetMovementSound(5, step & 1, VT_NORMAL)[0] == 'S';
  ok = ok && fx->GetImpactFXByName("BulletImpact")->aDebrisFXTypes[0] == 0;
  ok = ok && debris->GetDebris(0)->GetRandomModel() != nullptr;
  ok = ok && missions->GetMission(0)->nNumLevels == 1;
  CMissionData inventory;
  ApplyMissionLoadout(missions->GetMission(0), &inventory);
  ok = ok && inventory.GetNumWeapons() == 2;
  WeaponPerturbRequest shot;
  shot.vDir = {0, 0, 1};
  shot.vR = {1, 0, 0};
  shot.vU = {0, 1, 0};
  shot.nWeaponId = 0;
  shot.fPerturbR = shot.fPerturbU = 0.5f;
  weapons->ApplyWeaponPerturb(&shot);
  ok = ok && shot.vDir.z > 0.99f;
  ok = ok && std::string(GetBuildVersionString()).rfind("0.4.1+", 0) == 0;
  return ok;
}

TEST(ShellsAtOnceTest, BothShellsReadTheSharedManagersWhileOneStops) {
  MemoryFiles engine(drev::test::MinimalGameData());
  std::atomic<int> initialised{0};
  std::atomic<bool> serverStopped{false};
  std::atomic<int> wrong{0};
  auto waitForBoth = [&] {
    while (initialised.load() < 2) std::this_thread::yield();
  };

  std::thread server([&] {
    ShellHolder holder;
    if (!holder.Init(&engine) || holder.failed) wrong.fetch_add(1000);
    initialised.fetch_add(1);
    waitForBoth();
    for (int i = 0; i < 300; ++i)
      if (!ReadEverything(i)) wrong.fetch_add(1);
    // The holder that read the files goes away here while the client still reads.
  });
  std::thread client([&] {
    ShellHolder holder;
    if (!holder.Init(&engine) || holder.failed) wrong.fetch_add(1000);
    initialised.fetch_add(1);
    waitForBoth();
    int i = 0;
    for (; !serverStopped.load(); ++i)
      if (!ReadEverything(i)) wrong.fetch_add(1);
    for (int k = 0; k < 300; ++k)
      if (!ReadEverything(k)) wrong.fetch_add(1);
  });
  server.join();
  serverStopped.store(true);
  client.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(CGlobalMgr::HolderCount(), 0);
  EXPECT_EQ(CWeaponMgr::Instance(), nullptr);
}

}  // namespace
