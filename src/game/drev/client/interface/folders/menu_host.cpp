#include "menu_host.h"

#include "game_client_shell.h"
#include "ikr_client.h"
#include "interface_mgr.h"

namespace {

class ShellMenuHost final : public MenuHost {
 public:
  bool IsInWorld() override {
    CGameClientShell* shell = Shell();
    return shell && shell->IsInWorld() != 0;
  }
  int32_t GetPlayerState() override {
    CGameClientShell* shell = Shell();
    return shell ? shell->GetPlayerState() : 0;
  }
  bool IsCinematicLive() override {
    CGameClientShell* shell = Shell();
    return shell && shell->IsCinematicLive();
  }
  bool ChangeState(int32_t state) override {
    InterfaceMgr* mgr = InterfaceMgr::Get();
    return mgr && mgr->ChangeState(state);
  }
  int LoadGame(const char* world, const char* file) override {
    CGameClientShell* shell = Shell();
    return shell ? shell->LoadGame(world, file) : 0;
  }
  int SaveGame(const char* file) override {
    CGameClientShell* shell = Shell();
    return shell ? shell->SaveGame(file) : 0;
  }
  int RestartLevel() override {
    CGameClientShell* shell = Shell();
    return shell ? shell->RestartLevel() : 0;
  }
  const char* GetWorldName() override {
    CGameClientShell* shell = Shell();
    return shell ? shell->GetWorldName() : "";
  }
  bool GetMissionLevel(int32_t* mission, int32_t* level) override {
    CGameClientShell* shell = Shell();
    if (!shell || shell->IsCustomLevel()) return false;
    *mission = shell->GetMission();
    *level = shell->GetLevel();
    return true;
  }
  uint32_t GetFailureMessage() override {
    InterfaceMgr* mgr = InterfaceMgr::Get();
    return mgr ? mgr->GetFailureMessage() : 0;
  }
  void Shutdown() override {
    InterfaceMgr* mgr = InterfaceMgr::Get();
    if (IKRClient* client = mgr ? mgr->Client() : nullptr) client->Shutdown();
  }

 private:
  static CGameClientShell* Shell() {
    InterfaceMgr* mgr = InterfaceMgr::Get();
    return mgr ? mgr->Shell() : nullptr;
  }
};

ShellMenuHost g_shellHost;
MenuHost* g_host = nullptr;

}  // namespace

MenuHost& GetMenuHost() { return g_host ? *g_host : g_shellHost; }
void SetMenuHost(MenuHost* host) { g_host = host; }
