/*
 * Adapts the engine's client-shell interface to the one the application calls. Each call goes
 * straight to the wrapped host, and only the types change on the way: the host's integer answers
 * become bool, and mouse coordinates become float. The bridge keeps no state but the host it owns,
 * so the order of calls is left to the application.
 */
#include "app/client_shell_bridge.h"

#include "engine/server/client_shell_host.h"

namespace drev::engine {
namespace {

class EngineClientShellBridge final : public AppClientShellHost {
 public:
  explicit EngineClientShellBridge(IEngineClientShell* host) : host_(host) {}
  // False when the game's shell refused to initialise (the host has logged its result).
  bool OnEngineInitialized() override { return host_->OnEngineInitialized() == KR_OK; }
  void OnEngineTerm() override { host_->OnEngineTerm(); }
  void PreUpdate() override { host_->PreUpdate(); }
  void Update() override { host_->Update(); }
  void Draw() override { host_->Draw(); }
  bool IsInFolders() override { return host_->IsInFolders() != 0; }
  bool IsInGameplay() override { return host_->IsInGameplay() != 0; }
  bool IsLoadingScreenVisible() override { return host_->IsLoadingScreenVisible() != 0; }
  void HideLoadingScreen() override { host_->HideLoadingScreen(); }
  void OnExitWorld() override { host_->OnExitWorld(); }
  // The campaign name is dropped, since the host's call takes none; its nonzero answer becomes
  // true.
  bool StartCampaign(const char*) override { return host_->StartCampaign() != 0; }
  float GetPlayerPitch() override { return host_->GetPlayerPitch(); }
  float GetEyeHeightOffset() override { return host_->GetEyeHeightOffset(); }
  float GetStandingEyeHeight() override { return host_->GetStandingEyeHeight(); }
  void OnCinematicCamera(bool live) override { host_->OnCinematicCamera(live ? 1 : 0); }
  void OnKeyDown(int scan_code, int flags) override { host_->OnKeyDown(scan_code, flags); }
  void OnKeyUp(int scan_code) override { host_->OnKeyUp(scan_code); }
  void OnCommandOn(int command) override { host_->OnCommandOn(command); }
  void OnCommandOff(int command) override { host_->OnCommandOff(command); }
  // Going through unsigned char keeps codes above 127 positive where char is signed: -23 arrives
  // as 233.
  void OnChar(char c) override { host_->OnChar(static_cast<unsigned char>(c)); }
  void OnMouseMove(int x, int y) override { host_->OnMouseMove(static_cast<float>(x), static_cast<float>(y)); }
  void OnLButtonDown(int x, int y) override { host_->OnLButtonDown(static_cast<float>(x), static_cast<float>(y)); }
  void OnLButtonUp(int x, int y) override { host_->OnLButtonUp(static_cast<float>(x), static_cast<float>(y)); }
  void OnMouseWheel(int delta, int) override { host_->OnMouseWheel(delta); }
  void SkipCinematic() override { host_->SkipCinematic(); }
  // The bridge keeps ownership, so the pointer is good only while the bridge lives and must not be
  // deleted by the caller.
  IEngineClientShell* EngineHost() override { return host_.get(); }

 private:
  std::unique_ptr<IEngineClientShell> host_;
};

}  // namespace

AppClientShellHost* WrapEngineClientShell(IEngineClientShell* host) {
  return host ? new EngineClientShellBridge(host) : nullptr;
}

}  // namespace drev::engine
