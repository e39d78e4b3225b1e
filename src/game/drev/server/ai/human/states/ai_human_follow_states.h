#pragma once
// Moving with the target: Follow (keeps within a range of it), FollowFootprint (walks from
// one of its footprints to the next newer one it can see) and Tail (shadows it along a
// list of nodes, one node behind).
#include "drev/server/ai/human/ai_human_state.h"

class CAIHumanStateFollow : public AIPooled<CAIHumanStateFollow>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateFollow)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  void HandleNameValuePair(const char* name, const char* value) override;
  int32_t GetMusicMood() override { return 1; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateFollow; }

  bool Holding() const { return holding_ != 0; }
  float RangeSqr() const { return rangeSqr_; }
  float RangeTime() const { return rangeTime_; }

 private:
  int32_t holding_ = 0;
  float rangeSqr_ = 10000;
  float rangeTime_ = 0.25f;
  float holdUntil_ = 0;
  float repathTimer_ = 0;
};

class CAIHumanStateFollowFootprint : public AIPooled<CAIHumanStateFollowFootprint>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateFollowFootprint)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  int32_t GetMusicMood() override { return 2; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateFollowFootprint; }

  float LastFootprintTime() const { return lastTime_; }
  bool Searches() const { return search_ != 0; }

 private:
  float lastTime_ = 0;
  int32_t search_ = 0;
};

class CAIHumanStateTail : public AIPooled<CAIHumanStateTail>, public CAIHumanState {
 public:
  static constexpr int kMaxNodes = 16;
  DREV_AI_POOLED(CAIHumanStateTail)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleModelString(const ArgList* args) override;
  int32_t GetMusicMood() override { return 1; }
  bool Load(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load; the reader stops (false) before the
  // node list when its count or a position is out of range.
  template <class V, class Rec>
  static bool SaveFields(V& v, Rec& self);
  void Save(IKRMessage* msg) override;
  int32_t GetType() override { return kHumanStateTail; }

  bool Moving() const { return moving_ != 0; }
  int32_t CurrentNode() const { return current_; }
  int32_t NodeCount() const { return count_; }
  int32_t Node(int i) const { return i >= 0 && i < kMaxNodes ? nodes_[i] : -1; }

 private:
  int32_t moving_ = 0;
  int32_t current_ = -1;
  int32_t count_ = 0;
  int32_t nodes_[kMaxNodes] = {};
};
