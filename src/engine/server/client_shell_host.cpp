/*
 * Wraps the game's client shell in an object that implements the engine-side interface, so engine
 * calls reach the shell through one stored pointer. Creation goes through a factory that refuses a
 * null shell, and the forwarders rely on that and make no check of their own. Nearly every call
 * passes its arguments and result straight through, but a few land on a shell method of another
 * name, and the camera override leaves its rotation output as the caller had it. Destroying the
 * host ends with the delete callback, so the host must outlive its last forwarded call.
 */
#include "engine/server/client_shell_host.h"

#include "app/base/log.h"

namespace drev::compat {
namespace {

class ClientShellHostGen1 final : public drev::engine::IEngineClientShell {
 public:
  // The private constructor leaves this as the way in, which keeps shell_ non-null for the host's
  // whole life. A null shell gives a null host, and onDelete is then never called.
  static ClientShellHostGen1* Create(IClientShell* shell, ClientShellDeleteFn onDelete) {
    return shell ? new ClientShellHostGen1(shell, onDelete) : nullptr;
  }
  ~ClientShellHostGen1() override {
    // With no callback the shell is left as it is, and its owner must dispose of it.
    if (onDelete_) onDelete_(shell_);
  }

  KRRESULT OnEngineInitialized() override {
    // The shell's two parameters are passed as null. A failure is logged and returned but not
    // remembered here: later calls would still be forwarded, so stopping is up to the caller.
    KRRESULT r = shell_->OnEngineInitialized(nullptr, nullptr);
    if (r != KR_OK) {
      LogMessage(2, "client shell OnEngineInitialized failed (KRRESULT %d) — the shell is only partly initialised",
                 static_cast<int>(r));
    }
    return r;
  }
  void OnEngineTerm() override { shell_->OnEngineTerm(); }
  void OnEnterWorld() override { shell_->OnEnterWorld(); }
  void OnExitWorld() override { shell_->OnExitWorld(); }
  void PreUpdate() override { shell_->PreUpdate(); }
  void Update() override { shell_->Update(); }
  void Draw() override { shell_->Draw(); }
  void OnCommandOn(int32_t c) override { shell_->OnCommandOn(c); }
  void OnCommandOff(int32_t c) override { shell_->OnCommandOff(c); }
  void OnKeyDown(int32_t k, int32_t r) override { shell_->OnKeyDown(k, r); }
  void OnKeyUp(int32_t k) override { shell_->OnKeyUp(k); }
  void OnChar(uint32_t c) override { shell_->OnChar(c); }
  void OnLButtonDown(float x, float y) override { shell_->OnLButtonDown(x, y); }
  void OnLButtonUp(float x, float y) override { shell_->OnLButtonUp(x, y); }
  void OnMouseMove(float x, float y) override { shell_->OnMouseMove(x, y); }
  void OnMouseWheel(int32_t d) override { shell_->OnMouseWheel(d); }
  uint32_t IsInFolders() override { return shell_->IsInFolders(); }
  uint32_t IsLoadingScreenVisible() override { return shell_->IsLoadingScreenVisible(); }
  void HideLoadingScreen() override { shell_->HideLoadingScreen(); }
  uint32_t IsInterfaceVisible() override { return shell_->IsInterfaceVisible(); }
  // The override point carries the shell's additive screen tint.
  uint32_t GetCameraOverridePoint(KRVector* p, KRRotation*) override { return shell_->GetScreenTint(p); }
  uint32_t GetInfraredColors(KRVector* hot, KRVector* cold) override { return shell_->GetIRColors(hot, cold); }
  float GetEyeHeightOffset() override { return shell_->GetEyeHeightOffset(); }
  float GetStandingEyeHeight() override { return shell_->GetStandingEyeHeight(); }
  float GetPlayerPitch() override { return shell_->GetPlayerPitch(); }
  uint32_t IsInGameplay() override { return shell_->IsInGameplay(); }
  void SkipCinematic() override { shell_->SkipCinematic(); }
  void OnCinematicCamera(uint32_t on) override { shell_->OnCinematicCamera(on); }
  // The shell answers this through its Reserved4 slot; the value comes back unconverted.
  uint32_t StartCampaign() override { return shell_->Reserved4(); }
  // This hook reaches the shell's "drawing" call and Reserved31 its "drawn" call, so the two must
  // not be swapped.
  void Reserved30(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ww, int32_t wh) override {
    shell_->OnMenuScreenDrawing(x, y, w, h, ww, wh);
  }
  void Reserved31(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ww, int32_t wh) override {
    shell_->OnMenuScreenDrawn(x, y, w, h, ww, wh);
  }
  uint32_t IsInWorld() override { return shell_->IsInWorld(); }
  int32_t GetGameState() override { return shell_->GetGameState(); }
  uint32_t OnTouchNotify(ObjectHandle o, CollisionInfo* i, float f) override { return shell_->OnTouchNotify(o, i, f); }
  void OnModelKey(ObjectHandle o, ArgList* args) override { shell_->OnModelKey(o, args); }
  IClientShell* ClientShell() override { return shell_; }

 private:
  ClientShellHostGen1(IClientShell* shell, ClientShellDeleteFn onDelete) : shell_(shell), onDelete_(onDelete) {}
  // Held as a raw pointer, so the shell has to stay alive until the destructor hands it over.
  IClientShell* shell_;
  ClientShellDeleteFn onDelete_;
};

}  // namespace

drev::engine::IEngineClientShell* CreateClientShellHost(IClientShell* shell, ClientShellDeleteFn onDelete) {
  return ClientShellHostGen1::Create(shell, onDelete);
}

}  // namespace drev::compat
