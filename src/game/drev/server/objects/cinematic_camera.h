#pragma once
// Camera: the level object whose view the clients take during a cinematic; while on it
// counts in the level's active-camera count (g_nActiveCinematicCameras) and tells the clients
// its settings in effect 13. CDialogueWindow: the server side of the dialogue window, one for
// the process, that sends the window's contents (message 25) and hands the player's choice
// back to the cinematic or character that opened it.
#include <cstdint>

#include "drev/server/objects/level_object.h"

class CinematicTrigger;
class CCharacter;

class Camera : public LevelObject<BaseClass> {
 public:
  void TurnOn();
  void TurnOff();
  // Reads the camera settings of the object being created (a cinematic's own properties).
  void ReadProps();
  // Effect 13 with the camera's settings, kept with the object for clients that come later.
  void SendEffect();

  bool Active() const { return active_ != 0; }
  float ActiveTime() const { return activeTime_; }
  int32_t Type() const { return type_; }
  bool OneTime() const { return oneTime_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void OnTrigger(ObjectHandle sender, const char* text) override;

 public:
  ~Camera() override;

 private:
  float activeTime_ = 1.0f;
  float offTime_ = 0;
  int32_t type_ = 1;
  int32_t allowPlayerMovement_ = 0;
  int32_t oneTime_ = 1;
  int32_t startActive_ = 0;
  int32_t isListener_ = 0;
  int32_t active_ = 0;
};

// Counts the live Camera objects that are on into g_nActiveCinematicCameras (after a restore).
void CountActiveCameras();

class CDialogueWindow {
 public:
  static CDialogueWindow& Instance();

  // False when already initialised; else initialised, closed and without owners.
  bool Init();
  void Term();
  // Opens the window for a cinematic (linked as its owner).
  bool DisplayText(uint32_t promptId, uint8_t windowFlag, const char* speaker, const char* decisions,
                   CinematicTrigger* owner);
  // Sends message 25 and opens the window.
  bool SendDisplay(uint32_t promptId, uint8_t windowFlag, const char* speaker, const char* decisions);
  // The player closed the window (decision 0) or chose.
  void Finish(uint8_t decision, uint32_t stringId);
  // The player asked the speaking character to stop its line (message 51).
  void StopSound();
  // An owner went away.
  void Forget(ObjectHandle gone);
  void SetOwnerCharacter(ObjectHandle character) { ownerCharacter_ = character; }

  bool Initialised() const { return initialised_; }
  bool IsOpen() const { return open_; }
  ObjectHandle OwnerCinematic() const { return ownerCinematic_; }
  ObjectHandle OwnerCharacter() const { return ownerCharacter_; }

 private:
  bool initialised_ = false;
  ObjectHandle ownerCharacter_ = 0;
  ObjectHandle ownerCinematic_ = 0;
  bool open_ = false;
};

extern const ServerClassRecord Camera_ClassRecord;
