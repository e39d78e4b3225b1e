#pragma once
// Scanners: level models that watch a cone in front of them for the player and for dead
// bodies and send a trigger message to a named target when they spot one. CScanner holds
// the cone and ray tests and the focus/spot logic; SecurityCamera pans between two yaw
// limits with a blinking light, focuses for a time that depends on the difficulty, and can
// be switched off, tripped, disabled by the camera-disabler gadget or shot; SearchLight
// sweeps, follows a named target and swings onto whoever it spots (its beam and flare are
// drawn by the client, effect 33); ControlledSearchLight is carried and aimed by a
// helicopter and, until one controls it, acts on its own object.
#include <cstdint>

#include "drev/server/character_mgr.h"
#include "drev/server/objects/props.h"
#include "drev/server/objects/timers_flares.h"

// The segment filters of the scanners' ray tests (user data: the scanner's handle, which
// never blocks its own view). The object filter drops see-through surfaces and volume
// brushes; the position filter also drops bodies and character hit boxes.
int ScannerObjectFilter(ObjectHandle handle, void* userData);
int ScannerPositionFilter(ObjectHandle handle, void* userData);

// The to-and-fro pan of a security camera and a search light: from the first yaw limit to
// the second and back at one rate, pausing at each limit for its own time (a pause of 0 turns
// straight back). The owner keeps the state, whose first four values are these legs.
struct YawSweep {
  enum Leg : int32_t { kTurnToYaw1 = 0, kTurnToYaw2 = 1, kPauseAtYaw1 = 2, kPauseAtYaw2 = 3 };

  // The limits from the authored ones (degrees about the start yaw) and the seconds of one
  // pass; returns the leg to start on.
  int32_t Start(float startYaw, float yaw1Degrees, float yaw2Degrees, float seconds);
  // Back at the start yaw, limits kept; returns the leg to start on.
  int32_t Restart(float startYaw);
  // One step of dt seconds. A turning leg moves the yaw and gives the turn (radians) the
  // object makes, true; a pause counts down, false; any other state holds still, false.
  // A leg that ends leaves the one it was in as the previous state.
  bool Step(float dt, int32_t& state, int32_t& previous, float& turn);

  float yaw = 0, yaw1 = 0, yaw2 = 0, rate = 0;  // radians, radians a second
  float pause1 = 0, pause2 = 0, timer = 0;       // seconds
};

class CScanner : public Prop, public IScannerView {
 public:
  enum Seen : int32_t { kSeenNothing = 0, kSeenFocusing = 1, kSeenSpotted = 2 };

  CScanner();
  ~CScanner() override;
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override;
  // The record's own fields, walked by save and load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  // Slot 9: who the scanner sees this update, with the focus time and the spot message.
  virtual int32_t UpdateDetect();
  virtual void SetFocusObject(ObjectHandle object);
  virtual KRVector GetScanPosition();
  virtual KRRotation GetScanRotation();
  virtual float GetFocusTime() { return 0.0f; }

  // The cone (and team) test and the segment query; the object must be what the segment hits.
  bool CanSeeObject(ObjectFilterFn filter, ObjectHandle object);
  // The cone test and a segment query that must hit nothing.
  bool CanSeePos(ObjectFilterFn filter, const KRVector& position);
  bool CanSeeObject(ObjectHandle object) override { return CanSeeObject(ScannerObjectFilter, object); }
  bool CanSeePos(const KRVector& position) override { return CanSeePos(ScannerPositionFilter, position); }

  ObjectHandle FocusObject() const { return focusObject_; }
  float CosHalfFov() const { return cosHalfFov_; }
  float VisualRangeSq() const { return visualRangeSq_; }
  bool CanSpot() const { return canSpot_ != 0; }
  const CTimer& FocusTimer() const { return focusTimer_; }

 protected:
  // The scanner's fields before the prop's.
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // In view of the cone and range from the scan position (no segment query).
  bool InCone(const KRVector& position);
  void SetDestroyedModel();

  float cosHalfFov_ = 0;
  float visualRangeSq_ = 0;
  uint32_t playerTeamFilter_ = 0;
  // Reads the sweep's properties: the limits and pass time into the given values (kept
  // where a property is missing), the pause times into the sweep.
  void ReadSweepProps(float& yaw1Degrees, float& yaw2Degrees, float& seconds, YawSweep& sweep);

  KRVector initialRotation_;  // pitch, yaw, roll in radians
  KeptString destroyedFilename_, destroyedSkin_, spotMessage_, spotTarget_;
  ObjectHandle focusObject_ = 0;
  CTimer focusTimer_;
  uint8_t canSpot_ = 1;
};

class SecurityCamera : public CScanner {
 public:
  enum State : int32_t {
    kTurnToYaw1 = YawSweep::kTurnToYaw1,
    kTurnToYaw2 = YawSweep::kTurnToYaw2,
    kPauseAtYaw1 = YawSweep::kPauseAtYaw1,
    kPauseAtYaw2 = YawSweep::kPauseAtYaw2,
    kDetected = 4,
    kFocusing = 5,
    kOff = 6,
    kReset = 7,
    kDisabled = 8,
    kDestroyed = 9
  };

  SecurityCamera();
  ~SecurityCamera() override;
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  int32_t UpdateDetect() override;  // the camera's look-out
  KRRotation GetScanRotation() override;
  float GetFocusTime() override;

  int32_t State() const { return state_; }
  int32_t PreviousState() const { return previousState_; }
  float Yaw() const { return sweep_.yaw; }
  float Yaw1() const { return sweep_.yaw1; }
  float Yaw2() const { return sweep_.yaw2; }
  float YawRate() const { return sweep_.rate; }
  bool Tripped() const { return tripped_ != 0; }
  bool DisabledByGadget() const { return disabledByGadget_ != 0; }
  ObjectHandle Light() const { return lightObject_; }
  ObjectHandle Disabler() const { return disablerObject_; }
  HSOUNDDE PanSound() const { return loopSound_; }
  HSOUNDDE FocusingSound() const { return focusingSound_; }

 protected:
  // The camera's fields before the scanner's; once every part is read, a camera that was
  // focusing focuses again.
  void OnSave(IKRMessage* msg, uint32_t flags) override { Save(msg); CScanner::OnSave(msg, flags); }
  void OnLoad(IKRMessage* msg, uint32_t flags) override { Load(msg); CScanner::OnLoad(msg, flags); }
  void AfterLoad(IKRMessage* msg, uint32_t flags) override;

 private:
  void Update();
  void UpdateRotation();
  void UpdateSounds(int32_t stateBefore);
  void StartFocusing();
  void StopSounds();
  void BlinkLight();
  void CreateLight();
  void ShowLight(const char* file);
  void ShowLightOf(const char* key);  // the light file the attributes name under key
  void HideLight();
  void Disable();
  void Off();
  void Destroyed();
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);
  std::string Attribute(const char* key) const;

  int32_t state_ = kPauseAtYaw1;
  int32_t previousState_ = kPauseAtYaw1;
  YawSweep sweep_;
  KRVector position_;
  float soundRadius_ = 500;
  HSOUNDDE focusingSound_ = 0, loopSound_ = 0;
  ObjectHandle disablerObject_ = 0, lightObject_ = 0;
  uint8_t disabledByGadget_ = 0;
  uint8_t tripped_ = 0;
  CTimer lightTimer_;
};

class SearchLight : public CScanner {
 public:
  enum State : int32_t {
    kTurnToYaw1 = YawSweep::kTurnToYaw1,
    kTurnToYaw2 = YawSweep::kTurnToYaw2,
    kPauseAtYaw1 = YawSweep::kPauseAtYaw1,
    kPauseAtYaw2 = YawSweep::kPauseAtYaw2,
    kSpotted = 4,
    kDestroyed = 5
  };

  SearchLight();
  ~SearchLight() override;
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  int32_t UpdateDetect() override;
  KRVector GetScanPosition() override { return GetPosition(); }
  KRRotation GetScanRotation() override { return GetRotation(); }

  // Slots 14 to 20: what carries the light (its own object for the plain light).
  virtual void HandleLinkBroken(ObjectHandle gone);
  virtual void SetRotation(const KRRotation& rotation);
  virtual KRRotation GetRotation();
  virtual void SetPosition(const KRVector& position);
  virtual KRVector GetPosition();
  virtual void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  virtual void Load(IKRMessage* msg);

  int32_t State() const { return state_; }
  float Yaw() const { return sweep_.yaw; }
  bool On() const { return on_ != 0; }
  ObjectHandle Target() const { return target_; }
  const CTimer& LostFocusTimer() const { return lostFocusTimer_; }
  SearchLightFX EffectFields() const;

 protected:
  // The light's fields (Save and Load) before the scanner's.
  void OnSave(IKRMessage* msg, uint32_t flags) override { Save(msg); CScanner::OnSave(msg, flags); }
  void OnLoad(IKRMessage* msg, uint32_t flags) override { Load(msg); CScanner::OnLoad(msg, flags); }
  void Update();
  void UpdateRotation();
  void ResetRotation();

  int32_t state_ = kPauseAtYaw1;
  int32_t previousState_ = kPauseAtYaw1;
  // Before its properties are read the limits and rate hold the authored defaults: -45 and
  // 45 degrees, a pass of 5 seconds.
  YawSweep sweep_{.yaw = 0, .yaw1 = -45, .yaw2 = 45, .rate = 5};
  uint8_t resolveTarget_ = 1;
  uint8_t on_ = 1;
  KeptString targetName_;
  ObjectHandle target_ = 0;
  CTimer lostFocusTimer_;
  float beamLength_ = 500, beamRadius_ = 30, beamAlpha_ = 0.4f, beamRotationTime_ = 20, lightRadius_ = 75;
  uint8_t beamAdditive_ = 1;
  KRVector lightColor_{255, 255, 255};
  LensFlareBlock lensFlare_;
};

// What carries a controlled search light (the helicopter): the light sits where its
// carrier says and hands it the rotations it would turn to.
class ISearchLightCarrier {
 public:
  virtual KRVector GetSearchLightPosition() = 0;
  virtual KRRotation GetSearchLightRotation() = 0;
  virtual void AimSearchLight(const KRRotation& rotation) = 0;

 protected:
  ~ISearchLightCarrier() = default;
};

class ControlledSearchLight : public SearchLight {
 public:
  ~ControlledSearchLight() override;
  // The object the light follows (its old link broken, a new one made); 0 follows none.
  void Follow(ObjectHandle object);
  // The helicopter that carries the light (linked); 0 lets it act on its own object.
  void SetController(ObjectHandle controller);
  ObjectHandle Controller() const { return controller_; }

  void HandleLinkBroken(ObjectHandle gone) override;
  void SetRotation(const KRRotation& rotation) override;
  KRRotation GetRotation() override;
  void SetPosition(const KRVector& position) override;
  KRVector GetPosition() override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg) override;

 private:
  // The carrier that controls the light, or null (the light then acts on its own object).
  ISearchLightCarrier* Carrier() const;
  ObjectHandle controller_ = 0;
};

extern const ServerClassRecord CScanner_ClassRecord;
extern const ServerClassRecord SecurityCamera_ClassRecord;
extern const ServerClassRecord SearchLight_ClassRecord;
extern const ServerClassRecord ControlledSearchLight_ClassRecord;
