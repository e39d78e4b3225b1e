#pragma once
// The game's client shell as the engine calls it. The engine reaches it through the
// client-shell host (drev::engine::IEngineClientShell) and, for replicated messages,
// effect messages and removal notices, from the server's message routing. Neutral
// bodies; the game derives from it.
#include "ikr_message.h"
#include "kr_types.h"

class IClientShell {
 public:
  virtual ~IClientShell() = default;
  // Start-up; the engine passes two null pointers. 0 on success.
  virtual KRRESULT OnEngineInitialized(void* reserved1, void* reserved2) { return KR_OK; }
  virtual void OnEngineTerm() {}
  virtual void OnEnterWorld() {}
  virtual void OnExitWorld() {}
  // Reserved slot; the game uses it to start a campaign. 0 by default.
  virtual uint32_t Reserved4() { return 0; }
  virtual void OnCinematicCamera(uint32_t on) {}
  virtual void PreUpdate() {}
  virtual void Update() {}
  virtual void Draw() {}
  virtual void OnCommandOn(int32_t command) {}
  virtual void OnCommandOff(int32_t command) {}
  virtual void OnKeyDown(int32_t key, int32_t repeat) {}
  virtual void OnKeyUp(int32_t key) {}
  virtual void OnChar(uint32_t character) {}
  virtual void OnLButtonDown(float x, float y) {}
  virtual void OnLButtonUp(float x, float y) {}
  virtual void OnMouseMove(float x, float y) {}
  virtual void OnMouseWheel(int32_t delta) {}
  virtual uint32_t IsInFolders() { return 0; }
  virtual uint32_t IsLoadingScreenVisible() { return 0; }
  virtual void HideLoadingScreen() {}
  virtual uint32_t IsInterfaceVisible() { return 0; }
  // While the infrared view is on: its light scale and model colour, and true.
  virtual uint32_t GetIRColors(KRVector* hot, KRVector* cold) { return 0; }
  virtual float GetEyeHeightOffset() { return 0; }
  virtual float GetStandingEyeHeight() { return 0; }
  virtual float GetPlayerPitch() { return 0; }
  virtual uint32_t IsInGameplay() { return 0; }
  virtual void SkipCinematic() {}
  // One server-to-client game message; the engine releases the message after the call.
  virtual void OnMessage(uint8_t messageId, IKRMessage* msg) {}
  // Creates the effect an effect message describes (handle 0: an instant effect).
  virtual void OnSpecialEffectMessage(ObjectHandle object, IKRMessage* msg) {}
  virtual void OnObjectRemove(ObjectHandle object) {}
  // Keeps at most 255 characters of the current world's name.
  virtual void SetWorldName(const char* name) {}
  virtual uint32_t IsInWorld() { return 0; }
  // The interface's game state (1 playing, 2 loading, 7 menus); -1 without one.
  virtual int32_t GetGameState() { return -1; }
  // The additive full-screen tint; true (colour written) when any channel is above 0.
  virtual uint32_t GetScreenTint(KRVector* colour) { return 0; }
  // A blocked move of an object the client moves (the player's own, or an effect's).
  virtual uint32_t OnTouchNotify(ObjectHandle object, CollisionInfo* info, float force) { return 0; }
  // A key string the client's own animation of an object passed, split into words (at least
  // one); the words live only for the call.
  virtual void OnModelKey(ObjectHandle object, ArgList* args) {}
  // Around the menu screen of the flat frame, on the drawing thread: the screen's letterboxed
  // rectangle (x, y, width, height) and the window's size.
  virtual uint32_t OnMenuScreenDrawing(int32_t x, int32_t y, int32_t width, int32_t height, int32_t windowWidth,
                                       int32_t windowHeight) {
    return 0;
  }
  virtual uint32_t OnMenuScreenDrawn(int32_t x, int32_t y, int32_t width, int32_t height, int32_t windowWidth,
                                     int32_t windowHeight) {
    return 0;
  }
};
