#pragma once
// The one interface through which the application drives the game's client side. The
// host forwards every operation to the game's client shell unchanged, so the
// application never depends on the game's slot order.
#include "engine/server/interface/iclient_shell.h"

namespace drev::engine {

class IEngineClientShell {
 public:
  virtual ~IEngineClientShell() = default;
  // The client shell's own result: anything but KR_OK leaves the shell half made, and
  // the caller must not run it.
  virtual KRRESULT OnEngineInitialized() = 0;
  virtual void OnEngineTerm() = 0;
  virtual void OnEnterWorld() = 0;
  virtual void OnExitWorld() = 0;
  virtual void PreUpdate() = 0;
  virtual void Update() = 0;
  virtual void Draw() = 0;
  virtual void OnCommandOn(int32_t command) = 0;
  virtual void OnCommandOff(int32_t command) = 0;
  virtual void OnKeyDown(int32_t key, int32_t repeat) = 0;
  virtual void OnKeyUp(int32_t key) = 0;
  virtual void OnChar(uint32_t character) = 0;
  virtual void OnLButtonDown(float x, float y) = 0;
  virtual void OnLButtonUp(float x, float y) = 0;
  virtual void OnMouseMove(float x, float y) = 0;
  virtual void OnMouseWheel(int32_t delta) = 0;
  virtual uint32_t IsInFolders() = 0;
  virtual uint32_t IsLoadingScreenVisible() = 0;
  virtual void HideLoadingScreen() = 0;
  virtual uint32_t IsInterfaceVisible() = 0;
  virtual uint32_t GetCameraOverridePoint(KRVector* position, KRRotation* rotation) = 0;
  // True while the infrared view is on (both colours written).
  virtual uint32_t GetInfraredColors(KRVector* hot, KRVector* cold) = 0;
  virtual float GetEyeHeightOffset() = 0;
  virtual float GetStandingEyeHeight() = 0;
  virtual float GetPlayerPitch() = 0;
  virtual uint32_t IsInGameplay() = 0;
  virtual void SkipCinematic() = 0;
  virtual void OnCinematicCamera(uint32_t on) = 0;
  virtual uint32_t StartCampaign() = 0;
  // The flat frame's hooks around the menu screen (drawing thread): the letterboxed
  // rectangle x, y, width, height and the window's width and height.
  virtual void Reserved30(int32_t x, int32_t y, int32_t width, int32_t height, int32_t windowWidth,
                          int32_t windowHeight) = 0;
  virtual void Reserved31(int32_t x, int32_t y, int32_t width, int32_t height, int32_t windowWidth,
                          int32_t windowHeight) = 0;
  virtual uint32_t IsInWorld() = 0;
  virtual int32_t GetGameState() = 0;
  // A blocked move of the player's client object (installed with SetPlayerTouchNotify).
  virtual uint32_t OnTouchNotify(ObjectHandle object, CollisionInfo* info, float force) = 0;
  // A key string the client world's animation clock of an object passed (the words of one
  // key, valid for the call); the client table is current.
  virtual void OnModelKey(ObjectHandle object, ArgList* args) = 0;
  // The game's client shell itself, for the engine's message delivery.
  virtual IClientShell* ClientShell() = 0;
};

}  // namespace drev::engine

namespace drev::compat {

using ClientShellDeleteFn = void (*)(IClientShell* shell);
// A new host around the client shell (null for a null shell); the caller owns it.
// Destroying the host hands the shell to the delete callback (when set), never deletes it.
drev::engine::IEngineClientShell* CreateClientShellHost(IClientShell* shell, ClientShellDeleteFn onDelete);

}  // namespace drev::compat
