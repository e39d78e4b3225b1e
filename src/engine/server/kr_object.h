#pragma once
// The engine's record of one object in an object table. Records are owned by their
// table; everyone else keeps an ObjectHandle and resolves it on each use.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/interface/kr_math.h"

struct ServerClassRecord;
class BaseClass;

namespace drev::compat {

struct KRObject;

struct ObjectAttachment {
  KRObject* child = nullptr;  // null entries stay in the list and are skipped
  std::string socket;         // empty: placed by PlaceAttachments, else by the model service
  KRVector offset;
  KRRotation offsetRotation;
};

struct ModelAsset;

// The animation state of one animation slot: the main animation of a model object, and
// the head of every tracker snapshot and sample the model service hands to sampling.
// Times are milliseconds unless named otherwise.
struct AnimState {
  uint32_t animation = 0;
  float timeMs = 0;
  uint32_t restartCounter = 0;  // the change counter: every set, reset and seek adds one
  uint8_t playing = 1;
  uint8_t looping = 1;
  float startTime = 0;          // game seconds at which time 0 of the animation was (main state)
  float lastSampled = -1.0f;    // the engine tick's last key-event time (main state)
  uint8_t finished = 0;
  uint32_t fadeFromAnimation = 0;  // cross-fade: the previous animation ...
  float fadeFromTime = 0;          // ... frozen at this time
  float fadeElapsed = 0;
  float fadeLengthMs = 0;          // 0: no fade
  float fadeStartTime = 0;         // game seconds (main state)
  uint8_t frozenIdle = 0;          // sample the animation's first frame
  uint8_t prevFrozenIdle = 0;
  uint8_t keepHandNodes = 0;       // with frozenIdle: the hand nodes stay live
  float timeCap = 0;               // when above 0 the render-side clock never passes it
};
using MainAnimState = AnimState;

// Writes of a record's place, size or teleport serial, counted per thread. Every engine path
// that writes them notes it, so a pass that keeps copies of records can tell from an unchanged
// count that nothing moved while a game handler ran.
void NotePlaceWrite();
uint64_t PlaceWriteCount();

struct KRObject {
  // Everything an update record compares, together at the start of the record: the
  // replicated scalars, then the texts and lists (their own bytes here, their contents
  // out of line), then the main animation state, which an update compares in part. A
  // replication pass compares this run of bytes against the copy kept when the object
  // was last sent or found matching, and passes an unchanged object over after that one
  // comparison. obj_rep.cpp checks that the run still holds every compared field.
  alignas(64) uint16_t slotIndex = 0xFFFF;
  uint8_t type = 0;
  uint8_t blendMode = 0;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  uint32_t userFlags = 0;
  KRVector position;
  KRRotation rotation;
  uint32_t teleportSerial = 0;
  // On the first line with the type, flags and position: what a collision query reads of
  // every object it finds (the box is position and dims).
  KRVector dims;
  KRVector scale{1, 1, 1};
  float color[4] = {1, 1, 1, 1};
  uint32_t clientFlags = 0;
  // The model part: the current-animation copy and the looping and playing copies that
  // the model service keeps beside the main state (replicated with it).
  uint32_t requestedAnimation = 0;
  uint8_t animSwitchA = 0;  // looping copy
  uint8_t animSwitchB = 1;  // playing copy
  uint16_t containerCode = 0;
  float lightColor[3] = {1, 1, 1};
  float lightRadius = 0;
  float cameraFovX = 1.0472f;
  float cameraFovY = 0.7854f;
  float cameraNear = 1.0f;
  float cameraFar = 10000.0f;
  float nextUpdate = 0;
  uint32_t state = 0;
  std::string name;
  std::string fileName;
  std::vector<std::string> skins;
  std::vector<ObjectAttachment> attachments;
  AnimState mainAnim;

  // Not replicated.
  KRVector previousPosition;
  KRRotation previousRotation;
  KRVector renderPosition;
  KRRotation renderRotation;
  KRVector motionStep;
  uint8_t hasPrevious = 0;
  KRVector velocity;
  KRVector acceleration;
  float friction = 0;
  float deactivationDelay = 0;
  float deactivationDeadline = 0;
  uint8_t dormant = 0;
  uint8_t removePending = 0;
  uint8_t freeQueued = 0;
  uint8_t modelBound = 0;
  // On the line of the motion fields and the removal flag, which an update reads with them.
  BaseClass* gameObject = nullptr;
  const ServerClassRecord* classRecord = nullptr;
  std::string pendingAnimationName;
  uint8_t isTerrain = 0;
  const ModelAsset* model = nullptr;  // cache of the shared model asset; not owned
  NodeControlFn nodeControl = nullptr;
  void* nodeControlUser = nullptr;
  uint8_t nodeControlWorldSpace = 0;  // the callback gets world-space matrices
  std::vector<uint8_t> effectMessage;
  // The storage of skin names a record kept for a later object had (see ObjectTable).
  std::string keptSkinTexts[4];
  // Counts the changes of fileName: a model-load answer is bound only for the change its
  // request was made in (a file changed away and back names the same file).
  uint32_t fileChanges = 0;

  // Places socket-less attachments from this object's transform, at most nine levels.
  void PlaceAttachments(int depth = 0);
  // Skins of a creation request: up to the last non-empty of the four names.
  void SetSkinsFromCreateStruct(const ObjectCreateStruct& ocs);
  // As a new record, the storage of its texts and lists kept for the next object's.
  void ClearKeepingStorage();
  // Room in a new record for a model's texts: a file name, a few skins and attachments, an
  // effect message.
  void MakeTextRoom();
  bool HasTextRoom() const;
};

// Asks for every line of a record to be brought into the cache: passes over scattered
// records ask for the ones a few entries on while they read the current one.
inline void PrefetchRecord(const KRObject* object) {
  if (!object) return;
  const char* at = reinterpret_cast<const char*>(object);
  for (size_t line = 0; line < sizeof(KRObject); line += 64) __builtin_prefetch(at + line);
}

// Identity below length 1e-6; renormalised when |length - 1| >= 1e-4.
void NormalizeRotation(KRRotation& q);

}  // namespace drev::compat
