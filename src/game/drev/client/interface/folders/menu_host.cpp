/*
 * Answers the menu screens' questions by forwarding them to the client shell or the interface
 * manager, and gives a neutral answer when either is absent. The default host holds no state: it
 * looks up its targets again on each call, so it follows them as they come and go. The headset and
 * controller queries bypass both and go straight to the compat functions. GetMenuHost picks
 * between this host and one installed through SetMenuHost.
 */
#include "drev/client/interface/folders/menu_host.h"

#include "client_services.h"
#include "drev/client/game_client_shell.h"
#include "ikr_client.h"
#include "drev/client/interface/interface_mgr.h"

namespace {

class ShellMenuHost final : public MenuHost {
 public:
  bool IsInWorld() override {
    CGameClientShell* shell = Shell();
    return shell && shell->IsInWorld() != 0;
  }
  int32_t GetPlayerState() override {
    CGameClientShell* shell = Shell();
    // Without a shell the state is 0, the interface's "none"; IsPlaying still answers false then,
    // because IsInWorld is false as well.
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
  int SaveGame(const char* file, const char* slotKey, const char* slotValue) override {
    CGameClientShell* shell = Shell();
    return shell ? shell->SaveGame(file, true, slotKey, slotValue) : 0;
  }
  int RestartLevel() override {
    CGameClientShell* shell = Shell();
    return shell ? shell->RestartLevel() : 0;
  }
  const char* GetWorldName() override {
    CGameClientShell* shell = Shell();
    // The fallback is an empty string rather than null, so a caller may read the text without a
    // check of its own when there is no shell.
    return shell ? shell->GetWorldName() : "";
  }
  bool GetMissionLevel(int32_t* mission, int32_t* level) override {
    CGameClientShell* shell = Shell();
    // A custom level belongs to no mission, so it is refused like a missing shell, before either
    // output is written.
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
    // Both the manager and its client may be null; in either case the request to quit is dropped
    // silently.
    if (IKRClient* client = mgr ? mgr->Client() : nullptr) client->Shutdown();
  }
  int StartMission(int32_t mission) override {
    CGameClientShell* shell = Shell();
    return shell ? shell->StartMission(mission) : 0;
  }
  void SetDifficulty(int32_t difficulty) override {
    if (CGameClientShell* shell = Shell()) shell->SetDifficulty(difficulty);
  }
  uintptr_t PlayVoice(const char* file) override {
    CGameClientShell* shell = Shell();
    // The sound handle travels as a plain integer so that the interface needs no sound types;
    // KillSound casts it back to HSOUNDDE.
    return shell ? shell->Globals().ClientSoundMgr().PlaySoundLocal(file, 2, 0, 100, 1.0f) : 0;
  }
  void KillSound(uintptr_t handle) override {
    if (CGameClientShell* shell = Shell()) shell->Globals().ClientSoundMgr().KillSound(static_cast<HSOUNDDE>(handle));
  }
  CMissionData* GetMissionData() override {
    InterfaceMgr* mgr = InterfaceMgr::Get();
    // Points into the interface manager itself, so the caller must not keep it beyond the
    // manager's lifetime or delete it.
    return mgr ? &mgr->MissionData() : nullptr;
  }
  CPlayerStats* GetPlayerStats() override {
    InterfaceMgr* mgr = InterfaceMgr::Get();
    return mgr ? &mgr->PlayerStats() : nullptr;
  }
  bool GetShellSettings(int32_t* difficulty, bool* fadeBodies) override {
    CGameClientShell* shell = Shell();
    if (!shell) return false;
    *difficulty = shell->GetDifficulty();
    *fadeBodies = shell->GetFadeBodies() != 0;
    return true;
  }
  void SetFadeBodies(bool on) override {
    if (CGameClientShell* shell = Shell()) shell->SetFadeBodies(on);
  }
  bool IsVrModeActive() override { return drev::compat::IsVrModeActive(); }
  void GetVrDisplayCaps(uint8_t caps[3]) override { drev::compat::GetVrDisplayCaps(caps); }
  std::vector<std::string> GetControllerNames() override { return drev::compat::GetControllerNames(); }

 private:
  // The single path to the shell: null when the manager is missing or has no shell, which is why
  // each caller tests the result.
  static CGameClientShell* Shell() {
    InterfaceMgr* mgr = InterfaceMgr::Get();
    return mgr ? mgr->Shell() : nullptr;
  }
};

ShellMenuHost g_shellHost;
MenuHost* g_host = nullptr;

}  // namespace

// Never fails: with nothing installed it refers to the static shell host.
MenuHost& GetMenuHost() { return g_host ? *g_host : g_shellHost; }
// Stores the bare pointer without taking ownership, so an installed host must outlive its use and
// be replaced with null before it is destroyed.
void SetMenuHost(MenuHost* host) { g_host = host; }
