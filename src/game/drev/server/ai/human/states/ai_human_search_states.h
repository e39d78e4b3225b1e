#pragma once
// The kinds with which a human looks into something: Search (works through the search
// nodes of the region it stands in), Investigate (walks to where it saw or heard an
// enemy), CheckBody (walks to a body, feels its pulse, raises the alarm) and GetBackup
// (runs to a node with a backup command, triggers it, then attacks).
#include "drev/server/ai/human/ai_human_state.h"

class CAINode;
class CAIRegion;

class CAIHumanStateSearch : public AIPooled<CAIHumanStateSearch>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateSearch)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override { PollSharedSenses(); }
  void HandleNameValuePair(const char* name, const char* value) override;
  int32_t GetMusicMood() override { return 2; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateSearch; }

  // The nearest unlocked, unsearched search node with an action of the region the AI
  // stands in gets the path and the lock; the first success counts the AI as a searcher.
  bool PickNextSearchNode();
  int32_t SearchNode() const { return node_; }
  int32_t Region() const { return region_; }
  bool Done() const { return done_ != 0; }
  bool Engaging() const { return engage_ != 0; }
  bool Counted() const { return counted_ != 0; }
  bool Pausing() const { return pause_ != 0; }
  const CAnimationProp& ActionProp() const { return action_; }

 private:
  // The search action of the node's flags in bit order; Alert1 (logged) without any.
  static CAnimationProp RandomSearchAction(const CAINode& node);
  void StartAction(const CAINode& node);

  int32_t node_ = -1;
  int32_t region_ = -1;
  int32_t face_ = 1;
  int32_t engage_ = 0;
  int32_t pause_ = 0;
  int32_t done_ = 0;
  int32_t counted_ = 0;
  int32_t started_ = 0;
  CAnimationProp action_;
};

class CAIHumanStateInvestigate : public AIPooled<CAIHumanStateInvestigate>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateInvestigate)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  int32_t GetMusicMood() override { return 2; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateInvestigate; }

  ObjectHandle Enemy() const { return enemy_; }
  int32_t Sense() const { return sense_; }
  const KRVector& Position() const { return position_; }
  bool Searches() const { return search_ != 0; }

 private:
  void DropEnemy();
  // At the end: the enemy becomes the target and the AI searches (or is aware), or it gives up.
  void Conclude();

  ObjectHandle enemy_ = 0;
  int32_t sense_ = 255;
  KRVector position_;
  int32_t search_ = 0;
};

class CAIHumanStateCheckBody : public AIPooled<CAIHumanStateCheckBody>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateCheckBody)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void UpdateSenses() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  int32_t GetMusicMood() override { return 2; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateCheckBody; }

  ObjectHandle BodyObject() const { return body_; }
  bool Searches() const { return search_ != 0; }

 private:
  void DropBody();
  void Conclude();
  // The pulse check keeps the AI's hand at the body's neck.
  void KeepHandAtNeck(const KRVector& neck);

  ObjectHandle body_ = 0;
  int32_t search_ = 0;
};

class CAIHumanStateGetBackup : public AIPooled<CAIHumanStateGetBackup>, public CAIHumanState {
 public:
  DREV_AI_POOLED(CAIHumanStateGetBackup)
  bool Init(CAI* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  int32_t GetMusicMood() override { return 3; }
  bool QueuesCommands() override { return sending_; }
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() override { return kHumanStateGetBackup; }

  int32_t Destination() const { return dest_; }

 private:
  int32_t dest_ = -1;
  bool sending_ = false;
};
