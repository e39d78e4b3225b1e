#pragma once
// CFlashLightPlayer: the player's hand-held flashlight as the client shell uses it (switched
// on and off, updated each step in the world). Its light, beam and the messages it sends come
// with the client's character and light effects; until then it keeps its on flag and says
// once that it is not available in this build.
class CFlashLightPlayer {
 public:
  bool IsOn() const { return on_; }
  void TurnOn();
  void TurnOff();
  void Update();

 private:
  bool on_ = false;
};
