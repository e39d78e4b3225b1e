#pragma once
// CinematicTrigger: a scripted scene of up to twenty dialogue lines spoken in order by named
// characters, each optionally with a decision window whose choice selects a reply, messages
// at the start and end of the dialogue and at each line, and optionally its own Camera and a
// KeyFramer that moves that camera. ON (or StartOn) starts it; it ends by itself when the
// dialogue, the keyframer and the camera are done, or at once on OFF or a permitted SKIP.
// While on it counts in g_nRunningCinematics.
#include <cstdint>

#include "drev/server/objects/level_object.h"

class CinematicTrigger : public LevelObject<BaseClass> {
 public:
  static constexpr int kLines = 20;

  CinematicTrigger();
  ~CinematicTrigger() override;

  void TurnOn();
  void TurnOff();
  // The dialogue window closed: decision 0 (closed without a choice) or the choice made.
  bool DialogueFinished(uint8_t decision, uint32_t stringId);

  bool On() const { return on_ != 0; }
  int CurrentLine() const { return currentLine_; }
  bool DialogueDone() const { return dialogueDone_ != 0; }
  ObjectHandle CameraObject() const { return camera_; }
  ObjectHandle KeyFramerObject() const { return keyframer_; }
  ObjectHandle Speaker() const { return speaker_; }
  bool OwnsCamera() const { return camera_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  struct Line {
    float delay = 0;
    KeptString dialogue, who, startTarget, startMessage, whoDecisions, decisions, replies, replyTarget, replyMessage;
    int32_t window = 0;
  };

  void ReadProps();
  void CreateCamera(ObjectCreateStruct* ocs);
  void CreateKeyFramer(ObjectCreateStruct* ocs);
  bool UpdateDialogue();
  bool PlayLine(uint8_t decision);
  void SendReplyMessage(uint8_t decision);
  void LinkSpeaker(ObjectHandle speaker);
  void StopSpeaker(ObjectHandle* which);
  void LinkAIs(bool link);
  void CacheLineSounds();
  void SendPair(const KeptString& target, const KeptString& message);
  void Sleep();
  float Now() const;

  Line lines_[kLines];
  int32_t on_ = 0, aisLinked_ = 0;
  int32_t createCamera_ = 0, createKeyFramer_ = 0, startOn_ = 0, allWindows_ = 0, leaveCameraOn_ = 0,
          removeBadAI_ = 0;
  int32_t oneTimeOnly_ = 1, canSkip_ = 1;
  int32_t dialogueDone_ = 0;
  uint8_t decision_ = 0, pendingDecision_ = 0;
  uint8_t currentLine_ = 0;
  float nextLineTime_ = -1;
  ObjectHandle speaker_ = 0, lastSpeaker_ = 0, camera_ = 0, keyframer_ = 0;
  KeptString cleanUpTarget_, cleanUpMessage_, doneTarget_, doneMessage_, startTarget_, startMessage_;
  int32_t number_ = 0;
  bool counted_ = false;  // in g_nRunningCinematics
};

// 61 for an empty name or when no object has it; 0 with the handle for exactly one (or the
// first of several when accepted); 1 after printing an error when several have it.
uint32_t FindObjectByNameHString(HSTRING name, ObjectHandle* out, bool acceptFirst);

extern const ServerClassRecord CinematicTrigger_ClassRecord;
