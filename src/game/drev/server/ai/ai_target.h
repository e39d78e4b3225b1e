#pragma once
// CAITarget: the one character an AI fights, re-checked every update with one of eight
// probe heights, the last place it was seen, and where the AI aims: the last known
// position plus an error that shrinks with the aim lag. Pooled; owned by its AI.
#include <cstdint>

#include "drev/server/ai/ai_pooled.h"
#include "ikr_server.h"

class CAI;

class CAITarget : public AIPooled<CAITarget> {
 public:
  void Construct() override;

  void Save(IKRMessage* msg) const;

  // The record's own fields, walked by Save and Load.

  template <class V, class Rec>

  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  CAI* ai = nullptr;
  int32_t valid = 0;
  int32_t visible = 0;
  int32_t inView = 0;
  ObjectHandle object = 0;
  KRVector lastKnownPosition;
  KRVector aimPosition;
  KRVector aimOffset;
  int32_t shotNear = 0;
  int32_t scanPhase = 0;
  int32_t lastVisiblePhase = 0;
  int32_t aimOffsetChosen = 0;
};

// The difficulty factor: 0.8, 0.9, 1.0 or 1.1 for the server shell's difficulty 0 to 3;
// 1.0 for any other value or without a shell.
float GetDifficultyFactor();

// Whether a shot from origin a that hit b passed within 100 units of q. A shot whose
// impact is its origin is taken as passing at its origin.
bool ShotPassedNear(const KRVector& a, const KRVector& b, const KRVector& q);
