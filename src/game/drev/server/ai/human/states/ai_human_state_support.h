#pragma once
// Small pieces the state kinds of this library share: the clock, console lines, the
// restore refusal, point and movement words of the command texts, and node lookups.
#include <cstdint>

#include "drev/server/ai/human/ai_human_state.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/objects/level_object.h"

struct AIBrainRecord;
class CAIHumanStrategyFollowPath;
class CAIHuman;

float StateNow();
// The brain record of the AI, or null.
const AIBrainRecord* StateBrain(CAIHuman* ai);
// The AI's target is seen: either visibility flag, or both.
bool TargetSeenEither(CAIHuman* ai);
bool TargetSeenBoth(CAIHuman* ai);
float StateFrameTime();
// A line on the server console (the level designer's messages).
void StateConsole(const char* format, ...);
// Logs the refusal of the state's record with the reason; false, for returning.
bool RefuseStateRestore(CAIHumanState* state, const char* why);
// True (after logging) when the record ran past its end.
bool StateRecordEnded(CAIHumanState* state, const LevelSaveReader& r);
// "%f,%f,%f"; missing components read as 0.
KRVector ParseStatePoint(const char* text);
// The movement of a "MOVE" value, read up to its first ",": kMovementWalk, kMovementRun,
// kMovementSwim when swim is allowed, or kMovementNone for anything else.
int32_t MovementOfWord(const char* value, bool allowSwim);
// The node of an index (-1 or a node the manager no longer has: null).
CAINode* StateNode(int32_t index);
// Unlocks the held node (when any) and locks the new one (when any); the new index.
int32_t SwapLockedNode(int32_t held, const CAINode* next);
// The named object when it is of the class; else null, with the console line
// "<key>=<value> -- this object does not exist!" or "... -- this object is not a <notKind>!".
ObjectHandle LinkedByName(const char* key, const char* value, const char* className, const char* notKind);
// The object's name ("" for none).
const char* StateObjectName(ObjectHandle handle);
// An inter-object link between the AI and the object (so the AI hears when it goes), and its end.
void LinkTo(CAIHuman* ai, ObjectHandle other);
void UnlinkFrom(CAIHuman* ai, ObjectHandle other);
// A boolean key's value: true when its first character is T, t, Y, y or 1.
bool StateFlagText(const char* value);
// Stand or Sit by the state's pose (nothing for any other pose).
void StandOrSitProp(CAIHuman* ai, int32_t pose);
// Investigate and FollowFootprint: standing, weapon up, and while the path is followed the
// investigating walk.
void InvestigatingAnimation(CAIHuman* ai, CAIHumanStrategyFollowPath* path);
// Registers a kind of this library with the kernel (static initialisers).
#define DREV_HUMAN_STATE_KIND(Kind, Class)                                                  \
  [[maybe_unused]] static const bool g_registered_##Class = RegisterHumanStateKind(Kind, \
                                                                                   &TakeHumanStateOf<Class>)
