#pragma once
// What level designers and other states have a human do: Animate (a named scripted
// animation, once or looping), Talk (a talking mood while a line plays, turned to a
// listener for a while), UseObject (walks to a use node and pushes its alarm or switch)
// and PickupObject (walks to a pickup node, picks up the weapon item lying there and arms
// itself with it).
#include <string>

#include "drev/server/ai/human/ai_human_state.h"
#include "drev/server/objects/level_object.h"

class CAIHumanStateAnimate : public AIPooled<CAIHumanStateAnimate>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateAnimate)
  CAIHumanStateAnimate() { returnText_.reserve(kReturnTextRoom); }
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override { PoseCheck(); }
  void UpdateSenses() override { PollSharedSenses(); }
  void HandleNameValuePair(const char* name, const char* value) override;
  bool IsReturnable() override { return true; }
  const char* GetReturnCommand() override;
  int32_t GetMusicMood() override { return 1; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateAnimate; }

  const char* Animation() const { return animation_.Text(); }
  bool Loops() const { return loop_ != 0; }

 private:
  KeptString animation_;
  int32_t loop_ = 0;
};

class CAIHumanStateTalk : public AIPooled<CAIHumanStateTalk>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateTalk)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  bool HandleCommand(const char* const* args, int32_t count) override;
  int32_t GetMusicMood() override { return 1; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateTalk; }

  int32_t Mood() const { return mood_; }
  ObjectHandle FaceObject() const { return face_; }
  float FaceUntil() const { return faceUntil_; }

 private:
  void DropFace();
  int32_t mood_ = 0;
  ObjectHandle face_ = 0;
  float faceTime_ = 15.0f;
  float faceUntil_ = 0;
  KRVector rest_;
};

// UseObject and PickupObject: a walk to a node, a one-shot animation there, an object of
// the node's (linked) and its kind.
class CAIHumanStateNodeTask : public CAIHumanState {
 public:
  bool Init(CAI* ai) override;
  void UpdateAnimation() override;
  void HandleBrokenLink(ObjectHandle handle) override;
  int32_t GetMusicMood() override { return 1; }

  ObjectHandle Object() const { return object_; }
  int32_t ObjectKind() const { return kind_; }
  int32_t NodeIndex() const { return node_; }

 protected:
  void ConstructTask(int32_t kind);
  void DestructTask();
  void DropObject();
  // The DEST key: the node's object of the class (kind 1) or the second class (kind 2).
  struct TaskTexts {
    const char* command;   // "USEOBJECT"
    const char* noInfo;    // "this node has no UseInfo!"
    const char* locked;    // "use node is already locked!"
    const char* notKind;   // "object is not a usable type!"
  };
  void ChooseNode(const char* value, const TaskTexts& texts, bool pickup);
  bool MoveKey(const char* name, const char* value);
  void SaveTask(IKRMessage* msg, bool withPickedUp);
  bool LoadTask(IKRMessage* msg, bool withPickedUp);
  // The task's own fields after the strategies' records, walked by SaveTask and LoadTask.
  template <class V, class Rec>
  static void TaskFields(V& v, Rec& self, bool withPickedUp);
  ObjectHandle object_ = 0;
  int32_t kind_ = 0;
  int32_t node_ = -1;
  int32_t pickedUp_ = 0;
};

class CAIHumanStateUseObject : public AIPooled<CAIHumanStateUseObject>, public CAIHumanStateNodeTask {
 public:
  DREV_AI_POOLED(CAIHumanStateUseObject)
  void Update() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  bool Load(IKRMessage* msg) override { return LoadTask(msg, false); }
  void Save(IKRMessage* msg) override { SaveTask(msg, false); }
  int32_t GetType() override { return kHumanStateUseObject; }
};

class CAIHumanStatePickupObject : public AIPooled<CAIHumanStatePickupObject>, public CAIHumanStateNodeTask {
 public:
  DREV_AI_POOLED(CAIHumanStatePickupObject)
  void Update() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleModelString(const ArgList* args) override;
  bool Load(IKRMessage* msg) override { return LoadTask(msg, true); }
  void Save(IKRMessage* msg) override { SaveTask(msg, true); }
  int32_t GetType() override { return kHumanStatePickupObject; }
  bool PickedUp() const { return pickedUp_ != 0; }
};
