#pragma once
// The kinds that move a human along AI nodes or to a point: Goto (walks, runs or swims to a
// point or through up to twelve nodes), Flee (a goto that lasts while a named danger
// object exists) and Patrol (walks up to twelve nodes there and back, in a circle or once,
// pausing or doing a small task at each and now and then saying a patrol line).
#include "drev/server/ai/human/ai_human_state.h"

class CAINode;

// The goto part Goto and Flee share; each has its own pool.
class CAIHumanStateGotoCore : public CAIHumanState {
 public:
  static constexpr int kMaxNodes = 12;
  CAIHumanStateGotoCore() { returnText_.reserve(kReturnTextRoom); }
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  bool IsReturnable() override { return true; }
  const char* GetReturnCommand() override;
  bool Load(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load; the reader stops (false) before the
  // node list when its count or a position is out of range.
  template <class V, class Rec>
  static bool SaveFields(V& v, Rec& self);
  void Save(IKRMessage* msg) override;

  // The node at a list position, or null.
  CAINode* GetNode(int32_t position) const;
  int32_t NodeCount() const { return count_; }
  int32_t NextPosition() const { return next_; }
  const KRVector& Goal() const { return goal_; }
  bool Loops() const { return loop_ != 0; }
  bool Faces() const { return face_ != 0; }

 protected:
  void ConstructGoto();

 private:
  int32_t face_ = 1;
  KRVector goal_;
  int32_t nodes_[kMaxNodes] = {};
  int32_t count_ = 0;
  int32_t next_ = 0;
  int32_t loop_ = 0;
};

class CAIHumanStateGoto : public AIPooled<CAIHumanStateGoto>, public CAIHumanStateGotoCore {
 public:
  DREV_AI_POOLED(CAIHumanStateGoto)
  void UpdateSenses() override { PollSharedSenses(); }
  int32_t GetMusicMood() override { return 1; }
  int32_t GetType() override { return kHumanStateGoto; }
};

class CAIHumanStateFlee : public AIPooled<CAIHumanStateFlee>, public CAIHumanStateGotoCore {
 public:
  DREV_AI_POOLED(CAIHumanStateFlee)
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  int32_t GetMusicMood() override { return 3; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateFlee; }
  ObjectHandle Danger() const { return danger_; }

 private:
  void DropDanger();
  ObjectHandle danger_ = 0;
};

class CAIHumanStatePatrol : public AIPooled<CAIHumanStatePatrol>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStatePatrol)
  static constexpr int kMaxNodes = 12;
  CAIHumanStatePatrol() { returnText_.reserve(kReturnTextRoom); }
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  void HandleNameValuePair(const char* name, const char* value) override;
  bool IsReturnable() override { return count_ > 0; }
  const char* GetReturnCommand() override;
  int32_t GetMusicMood() override { return 1; }
  bool Load(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load; the reader stops (false) before the
  // node list when its count or a position is out of range.
  template <class V, class Rec>
  static bool SaveFields(V& v, Rec& self);
  void Save(IKRMessage* msg) override;
  int32_t GetType() override { return kHumanStatePatrol; }

  CAINode* GetNode(int32_t position) const;
  int32_t NodeCount() const { return count_; }
  int32_t NextPosition() const { return next_; }
  int32_t CurrentPosition() const { return current_; }
  bool Forward() const { return forward_ != 0; }
  int32_t Task() const { return task_; }
  const CAnimationProp& TaskProp() const { return taskProp_; }
  float WaitTimer() const { return waitTimer_; }
  bool Loops() const { return loop_ != 0; }
  bool Circles() const { return circle_ != 0; }

 private:
  float waitTimer_ = 0;
  float soundTimer_ = 0;
  int32_t forward_ = 1;
  int32_t nodes_[kMaxNodes] = {};
  int32_t count_ = 0;
  int32_t next_ = 0;
  int32_t current_ = 0;
  int32_t face_ = 1;
  int32_t task_ = 0;
  int32_t loop_ = 1;
  int32_t circle_ = 0;
  CAnimationProp taskProp_;
};
