#pragma once
// The paratrooper's jump, played by scripted animations of the AI's model: ParaDive (the
// dive, crushing whatever character it touches), ParaShoot (firing on the way down),
// ParaDie and ParaEscape (the chute opened, one animation, then its final loop). The level's
// commands move the AI from one to the next; none ends by itself.
#include "drev/server/ai/human/ai_human_state.h"

class CAIHumanStatePara : public CAIHumanState {
 public:
  // The scripted animations drive the model: only the pose check.
  void UpdateAnimation() override { PoseCheck(); }
  int32_t GetMusicMood() override { return 3; }

 protected:
  void ConstructPara(int32_t kind);
  // Stops the scripted animation, then the base part.
  void DestructPara();
  void StartScripted(const char* name, bool loop);
};

class CAIHumanStateParaDive : public AIPooled<CAIHumanStateParaDive>, public CAIHumanStatePara {
 public:
  DREV_AI_POOLED(CAIHumanStateParaDive)
  void Update() override;
  void HandleTouch(ObjectHandle touched) override;
  int32_t GetType() override { return kHumanStateParaDive; }
};

class CAIHumanStateParaShoot : public AIPooled<CAIHumanStateParaShoot>, public CAIHumanStatePara {
 public:
  DREV_AI_POOLED(CAIHumanStateParaShoot)
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  int32_t GetType() override { return kHumanStateParaShoot; }
};

// ParaDie and ParaEscape: phase 0 opens the chute, 1 waits for the first animation, 2 loops.
class CAIHumanStateParaLanding : public CAIHumanStatePara {
 public:
  void Update() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t Phase() const { return phase_; }

 protected:
  void ConstructLanding(int32_t kind, const char* first, const char* final);
  int32_t phase_ = 0;
  const char* first_ = "";
  const char* final_ = "";
};

class CAIHumanStateParaDie : public AIPooled<CAIHumanStateParaDie>, public CAIHumanStateParaLanding {
 public:
  DREV_AI_POOLED(CAIHumanStateParaDie)
  int32_t GetType() override { return kHumanStateParaDie; }
};

class CAIHumanStateParaEscape : public AIPooled<CAIHumanStateParaEscape>, public CAIHumanStateParaLanding {
 public:
  DREV_AI_POOLED(CAIHumanStateParaEscape)
  int32_t GetType() override { return kHumanStateParaEscape; }
};
