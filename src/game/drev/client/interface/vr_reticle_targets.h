#pragma once
// The VR reticle's pieces and the tutorial signs of the training levels: what the aim ray may
// stop at, what kind of target it shows, and the signs' pages in the player's hand and
// controller words.
#include <cstdint>

#include "ikr_client.h"

struct TutorialSign {
  static constexpr int kMaxLines = 16;
  KRVector position;
  char lines[kMaxLines][96] = {};
  bool title[kMaxLines] = {};
  int32_t lineCount = 0;
};

// 1 nothing hit; 3 gadget flags shared with the user flags within range; else 4 innocent;
// else 2 an activatable object within 100 units; else 1.
int ReticleKind(uint32_t userFlags, float distance, bool objectHit, uint32_t gadgetFlags, float range, bool innocent);
// Whether the aim ray may stop at the object (the engine client's IntersectQuery filter).
int AimRayFilter(ObjectHandle object, void* userData);
// The page's lines (at most 16 of 96 characters): the number written, 0 for a kind above 12.
int32_t BuildTutorialPage(int32_t kind, int32_t handFlag, char lines[][96], int32_t controllerKind);
// The signs of a world: pages whose rows lie within 200 units share a sign.
int32_t CollectTutorialSigns(const char* world, int32_t handFlag, TutorialSign* signs, int32_t maximum,
                             int32_t controllerKind);
