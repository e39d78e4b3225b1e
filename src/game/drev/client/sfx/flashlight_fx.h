#pragma once
// The flashlights: a client light where a beam from a hand or the eye meets the world, and
// the beam's ribbon from the hand to that point. CFlashLightPlayer is the player's (the beam
// follows the view, or the tracked flashlight in VR, where it also shows the hand-held model;
// a second light near the player; it tells the server when it goes on and off and where the
// beam ends). CFlashLightAI is a character's (the beam leaves its "LeftHand" socket; it is on
// while the character's object carries user flag 0x400000). Both hand their lights to the
// renderer through the effects' host.
#include "drev/client/sfx/poly_line_fx.h"

class CFlashLight {
 public:
  static constexpr float kMinRadius = 110.0f;
  static constexpr float kMaxRadius = 320.0f;
  static constexpr float kRange = 10000.0f;

  CFlashLight() = default;
  CFlashLight(const CFlashLight&) = delete;
  CFlashLight& operator=(const CFlashLight&) = delete;
  // Removes the light object (the beam's canvas goes with the beam).
  virtual ~CFlashLight();

  // While on with a light: traces the beam, places and colours the light, rebuilds the beam.
  virtual void Update();
  // Makes the light object the first time (gives up when that fails), shows it.
  virtual void TurnOn();
  // Hides the light and the beam.
  virtual void TurnOff();
  // Whether the server hears of this flashlight (client message 119, kind 4).
  virtual bool ReportsToServer() const { return false; }
  // The beam's start and end (before the trace) and the two offsets of the ribbon's start.
  virtual void GetBeamPoints(KRVector* start, KRVector* end, KRVector* offsetA, KRVector* offsetB) = 0;

  bool IsOn() const { return on_; }
  ObjectHandle GetLight() const { return light_; }
  const CPolyLineFX& Beam() const { return beam_; }
  // The last update's beam start, its end where the trace stopped it, and its end before.
  const KRVector& BeamStart() const { return beamStart_; }
  const KRVector& BeamEnd() const { return beamEnd_; }
  const KRVector& BeamAim() const { return beamAim_; }

 protected:
  // The engine client of the current effect manager (null without one).
  static IKRClient* Client();
  // Client message 119 {4, event[, point]}.
  static void SendFlashlightEvent(uint8_t event, const KRVector* point);

  bool on_ = false;
  ObjectHandle light_ = 0;
  CPolyLineFX beam_;
  PLFXCREATESTRUCT beamStruct_;
  float reportTimer_ = 0;
  KRVector beamStart_, beamEnd_, beamAim_;
};

class CFlashLightPlayer : public CFlashLight {
 public:
  static constexpr const char* kHandHeldModel = "Guns\\Models_HH\\Flashlight_hh.abc";
  static constexpr const char* kHandHeldSkin = "Guns\\Skins_HH\\Flashlight_hh.dtx";
  static constexpr float kSecondLightRadius = 260.0f;
  static constexpr float kSecondLightDistance = 90.0f;

  ~CFlashLightPlayer() override;
  void Update() override;
  void TurnOn() override;
  void TurnOff() override;
  bool ReportsToServer() const override { return true; }
  // In VR with a tracked flashlight pose: from the pose along its direction. Otherwise from
  // the listener (camera) along its forward axis, the ribbon starting 5 below and 8 left.
  void GetBeamPoints(KRVector* start, KRVector* end, KRVector* offsetA, KRVector* offsetB) override;

  ObjectHandle GetHandHeldModel() const { return model_; }
  ObjectHandle GetSecondLight() const { return second_; }

 private:
  void RemoveExtras();

  ObjectHandle model_ = 0;
  ObjectHandle second_ = 0;
};

class CFlashLightAI : public CFlashLight {
 public:
  ~CFlashLightAI() override;
  // Follows the character's user flag 0x400000, then the base update, then the renderer's
  // record of this flashlight (removed while off). Nothing without a character.
  void Update() override;
  // From the character's "LeftHand" socket: start 4 below and 8 ahead of it, end 200 ahead;
  // all zero without a character or the socket.
  void GetBeamPoints(KRVector* start, KRVector* end, KRVector* offsetA, KRVector* offsetB) override;

  void SetCharacter(ObjectHandle object) { character_ = object; }
  ObjectHandle GetCharacter() const { return character_; }

 private:
  ObjectHandle character_ = 0;
  bool recorded_ = false;
};
