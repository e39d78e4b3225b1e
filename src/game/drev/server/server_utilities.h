#pragma once
// Plain operations the server game code uses everywhere: class tests on handles, the
// senders of trigger text (object message 1000), which hand level commands to the
// command manager instead, settling an object onto the floor, a segment-box test and
// the console timing pair.
#include "base_class.h"
#include "ikr_server.h"

bool IsAI(ObjectHandle handle);
bool IsBody(ObjectHandle handle);
bool IsCharacter(ObjectHandle handle);
bool IsCharacterHitBox(ObjectHandle handle);
bool IsGameBase(ObjectHandle handle);
bool IsPlayer(ObjectHandle handle);
// An "Intelligence" object (what shots pass through).
bool IsIntelligence(ObjectHandle h);
// The kinds above in one class look-up: a mask of ClassKind bits.
enum ClassKind : uint32_t {
  kKindAI = 1,
  kKindBody = 2,
  kKindCharacter = 4,
  kKindHitBox = 8,
  kKindGameBase = 16,
  kKindPlayer = 32,
  kKindIntelligence = 64,
};
uint32_t ClassKindsOf(ObjectHandle h);
// Object a's class is object b's class or derives from it.
bool IsKindOfObject(ObjectHandle a, ObjectHandle b);
bool IsKindOf(ObjectHandle handle, const char* className);
// The handle is the loaded world's own object.
bool IsMainWorld(ObjectHandle handle);
// Forget the class records the class tests looked up (a new engine in tests).
void ResetClassTestCache();

// A count stored as a float in a save, back as an integer: out-of-range values saturate
// and NaN gives the fallback (a damaged save must not reach an undefined conversion).
int32_t SaturatingInt32(float value, int32_t nanValue);

// 1 when no character is alphabetic (the empty text too).
int ContainsNoLetters(const char* text);
// 1 when the segment enters the box through a face that faces the start point (0.05
// tolerance across the face); the entry point into hitPoint when given.
int IntersectSegmentBox(const KRVector& start, const KRVector& end, const KRVector& boxMin, const KRVector& boxMax,
                        KRVector* hitPoint);
// Drops the object onto what lies below it; 1 when it moved.
int MoveObjectToFloor(ObjectHandle handle);

// Trigger text to one object; a level command runs in the command manager instead.
void SendTriggerMsgToObject(BaseClass* sender, ObjectHandle target, const char* text);
void SendTriggerMsgToObjectFromHString(BaseClass* sender, ObjectHandle target, HSTRING message);
// Splits at ';' (empty parts dropped, at most 256 parts) and sends each part.
void SendTriggerMsgsToObject(BaseClass* sender, ObjectHandle target, const char* text);
void SendTriggerMsgsToObjectFromHString(BaseClass* sender, ObjectHandle target, HSTRING message);
// A command's result, or 1 when at least one of the (at most 32) named objects got it.
int SendTriggerMsgToNamedObjects(BaseClass* sender, const char* targetName, const char* text);
int SendTriggerMsgToNamedObjectsFromHStrings(BaseClass* sender, HSTRING targetName, HSTRING message);

// Trigger texts that trigger texts send, nested deeper than this, are dropped with a log
// line: two objects that answer each other would otherwise never return.
constexpr int kMaxTriggerDepth = 32;

void StartTimingCounter();
void EndTimingCounter(const char* format, ...);
