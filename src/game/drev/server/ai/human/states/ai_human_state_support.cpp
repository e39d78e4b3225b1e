/*
 * Gives the human AI states shared helpers for time, targets, nodes, linked objects, command texts
 * and animation props. They hold no data of their own: the server and the node manager are fetched
 * afresh on each call, and a missing one yields a neutral answer such as 0, null or -1. Command
 * values arrive as raw text, so the parsing helpers turn bad input into a default instead of an
 * error. Locks and object links outlast the call that makes them, so the calling state must keep
 * the index or handle to release them later.
 */
#include "drev/server/ai/human/states/ai_human_state_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "drev/server/ai/ai_brain.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_target.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"

float StateNow() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetTime() : 0.0f;
}

const AIBrainRecord* StateBrain(CAIHuman* ai) {
  CAIBrain* brain = ai ? ai->GetBrain() : nullptr;
  return brain ? brain->Record() : nullptr;
}

bool TargetSeenEither(CAIHuman* ai) {
  const CAITarget* t = ai && ai->HasTarget() ? ai->GetTarget() : nullptr;
  return t && (t->visible || t->inView);
}

bool TargetSeenBoth(CAIHuman* ai) {
  const CAITarget* t = ai && ai->HasTarget() ? ai->GetTarget() : nullptr;
  return t && t->visible && t->inView;
}

float StateFrameTime() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetFrameTime() : 0.0f;
}

void StateConsole(const char* format, ...) {
  IKRServer* s = g_pKRServer;
  if (!s || !format) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut, as the last byte is kept for the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes in as an argument, so a percent sign in an object name is not read as a
  // format again.
  s->PrintToConsole("%s", text);
}

bool RefuseStateRestore(CAIHumanState* state, const char* why) {
  drev::compat::GameLog(2, "[server] human AI state '%s': refused restore (%s)", state ? state->GetName() : "",
                        why ? why : "");
  return false;
}

bool StateRecordEnded(CAIHumanState* state, const LevelSaveReader& r) {
  if (!r.PastEnd()) return false;
  RefuseStateRestore(state, "record ends early");
  return true;
}

KRVector ParseStatePoint(const char* text) {
  KRVector v;
  // Scanning stops at the first mismatch: "10,20" sets x and y and leaves z as the constructor
  // made it.
  if (text) std::sscanf(text, "%f,%f,%f", &v.x, &v.y, &v.z);
  return v;
}

int32_t MovementOfWord(const char* value, bool allowSwim) {
  if (!value) return kMovementNone;
  char word[16] = {};
  const char* comma = std::strchr(value, ',');
  const size_t n = comma ? static_cast<size_t>(comma - value) : std::strlen(value);
  // Refusing 16 characters or more keeps at least one zero of the array as the terminator; "RUN,5"
  // copies three characters and matches RUN.
  if (n >= sizeof word) return kMovementNone;
  std::memcpy(word, value, n);
  if (SameWord(word, "WALK")) return kMovementWalk;
  if (SameWord(word, "RUN")) return kMovementRun;
  if (allowSwim && SameWord(word, "SWIM")) return kMovementSwim;
  return kMovementNone;
}

CAINode* StateNode(int32_t index) {
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  // The sign is tested before the cast, since -1 would become 4294967295.
  return nodes && index >= 0 ? nodes->GetNode(static_cast<uint32_t>(index)) : nullptr;
}

// Unlocking comes first, so passing the node already held still ends with it locked. The caller
// must store the result as its held index, or the next swap unlocks the wrong node.
int32_t SwapLockedNode(int32_t held, const CAINode* next) {
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  if (!nodes) return -1;
  if (held >= 0) nodes->UnlockNode(static_cast<uint32_t>(held));
  if (!next) return -1;
  nodes->LockNode(static_cast<uint32_t>(next->index));
  return next->index;
}

ObjectHandle LinkedByName(const char* key, const char* value, const char* className, const char* notKind) {
  ObjectHandle h = 0;
  if (FindObjectByName(value, &h, false) != 0 || !h) {
    StateConsole("%s=%s -- this object does not exist!", key, value);
    return 0;
  }
  if (!IsKindOf(h, className)) {
    StateConsole("%s=%s -- this object is not a %s!", key, value, notKind);
    return 0;
  }
  return h;
}

const char* StateObjectName(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  const char* name = s && handle ? s->GetObjectName(handle) : nullptr;
  return name ? name : "";
}

void LinkTo(CAIHuman* ai, ObjectHandle other) {
  if (IKRServer* s = g_pKRServer; s && ai && other) s->CreateInterObjectLink(ai->GetHandle(), other);
}

void UnlinkFrom(CAIHuman* ai, ObjectHandle other) {
  if (IKRServer* s = g_pKRServer; s && ai && other) s->BreakInterObjectLink(ai->GetHandle(), other);
}

bool StateFlagText(const char* value) {
  const char c = value ? value[0] : 0;
  return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1';
}

void StandOrSitProp(CAIHuman* ai, int32_t pose) {
  if (!ai) return;
  if (pose == CAIHumanState::kPoseStand) {
    ai->SetAnimProp(kHumanStand);
  } else if (pose == CAIHumanState::kPoseSit) {
    ai->SetAnimProp(kHumanSit);
  }
}

void InvestigatingAnimation(CAIHuman* ai, CAIHumanStrategyFollowPath* path) {
  if (!ai || !path) return;
  ai->SetAnimProp(kHumanStand);
  ai->SetAnimProp(kHumanUp);
  if (path->IsFollowing()) {
    ai->SetAnimProp(kHumanInvestigate);
    path->UpdateAnimation();
  }
}
