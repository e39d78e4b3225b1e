#pragma once
// Object replication between the server and client object tables of one process.
// The server side writes byte records (create, remove, update with a change mask,
// effect and client-shell messages, player id, step marker, client-list flag) into one
// queue; the client drains the whole queue at once and applies it to its table. A
// second queue carries the client's locally moved player object back to the server.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/server/interface/engine_services.h"
#include "engine/server/object_table.h"

namespace drev::compat {

using ObjRepMessage = std::vector<uint8_t>;

enum ObjRepType : uint8_t {
  kObjRepCreate = 1,
  kObjRepRemove = 2,
  kObjRepUpdate = 3,
  kObjRepEffect = 4,
  kObjRepClientShell = 5,
  kObjRepPlayerId = 6,
  kObjRepStepMarker = 7,
  kObjRepClientList = 8,
};

// Change-mask blocks of an update record.
enum ObjRepBlock : uint16_t {
  kRepTransform = 0x001,
  kRepSize = 0x002,
  kRepFlags = 0x004,
  kRepColour = 0x008,
  kRepAnimation = 0x010,
  kRepLight = 0x020,
  kRepCamera = 0x040,
  kRepFiles = 0x080,
  kRepAttachments = 0x100,
  kRepSchedule = 0x200,
  kRepAllBlocks = 0x3FF,
};

// Receives what the drain hands to the client shell (the engine server implements it).
class ObjRepSink {
 public:
  virtual ~ObjRepSink() = default;
  virtual void DeliverSpecialEffectMessage(ObjectHandle handle, const uint8_t* bytes, size_t length) = 0;
  virtual void DeliverMessage(uint32_t messageId, const uint8_t* bytes, size_t length) = 0;
  virtual void NotifyObjectRemoved(ObjectHandle handle) = 0;
};

// What the drain needs of the collision layer and the renderer; unset members are skipped.
struct ObjRepServices {
  // Downward trace of a rider for rider carrying (the rider itself is not hit): true and
  // the hit object's handle on a hit.
  bool (*traceSegment)(KRObject* rider, const KRVector& from, const KRVector& to, ObjectHandle* hitObject) = nullptr;
  // Moves an object with collision toward target (move parameters gravity y -2000, step 32).
  void (*moveObject)(KRObject* object, const KRVector& target) = nullptr;
  void (*bumpCollisionGeneration)() = nullptr;
  void (*queueRenderReset)(ObjectHandle handle) = nullptr;
};
ObjRepServices& GetObjRepServices();

// Server side.
void EnableReplication(ObjectTable& table);
void DisableReplication(ObjectTable& table);
void OnObjRepCreateRemove(KRObject* object, ObjectHandle handle, int created, void* user);
bool EmitObjRepUpdate(KRObject* object, ObjectHandle handle, std::vector<uint8_t>& scratch,
                      std::vector<ObjRepMessage>* staging);
size_t RunObjRepPass(const ObjectTable& table, uint64_t step, double time, bool withMarker);
size_t ReplicateFull(const ObjectTable& table);
size_t ReplicateDelta(const ObjectTable& table, uint64_t step, double time);
void PushReplicationRecord(ObjRepMessage record);
void QueueSpecialEffectRecord(ObjectHandle handle, const void* bytes, size_t length);
void QueueClientShellMessage(uint32_t messageId, const void* bytes, size_t length);
void QueuePlayerIdRecord(ObjectHandle handle);
void QueueClientListFlag(ObjectHandle handle, bool on);
size_t GetReplicationQueueLength();

// Makes room ahead for a level's play: shadows for slots below `slots`, the texts and lists
// of `shadows` objects (each with room for a model with a few skins and attachments), and
// `records` records in the pool, `largeRecords` of them with room for a new object's whole
// record. The objects play makes within those bounds then allocate nothing here.
void MakeReplicationRoom(size_t slots, size_t shadows, size_t records, size_t largeRecords);

// Client side.
struct ObjRepMarkers {
  uint64_t count = 0;
  uint64_t step = 0;
  double time = 0;
};
void ApplyObjRepMessages(ObjectTable& table, ObjRepSink* sink, ObjRepMarkers* markers);
void QueueClientWriteBack(const KRObject& object, ObjectHandle handle);
size_t GetPendingWriteBackCount();
ObjectHandle FirstLiveClientListObject(const ObjectTable& table);
void ResetReplicationQueues();
void ApplyClientWriteBacks(ObjectTable& serverTable);
// Moves riders standing on a solid world model that moved by displacement.
void CarryRiders(ObjectTable& table, KRObject& mover, const KRVector& displacement);

// Tests and diagnostics.
size_t GetShadowCount();
// Text records of shadows waiting for new objects.
size_t SpareShadowTextRecords();
// Takes the queued records without applying them.
std::vector<ObjRepMessage> TakeReplicationRecords();
// On by default: an object whose bytes are the ones kept when it last matched its
// shadow is passed over without comparing field by field. Off, every object is
// compared in full (the answers are the same; tests hold both to it).
void SetReplicationShortcut(bool on);
bool ConcurrentEmitWarned();
// For measuring a pass: walks the live objects as a pass does and reads, without
// comparing, what it reads of each: `reach` 0 the list, the slot's generation and the
// object's first line; 1 every line of the object a pass compares; 2 those and every
// line of the run kept in its shadow. Returns a sum of what was read.
uint64_t TouchReplicationLines(const ObjectTable& table, int reach);
// The bytes of each object a pass compares with the copy it keeps of them.
size_t ReplicationComparedBytes();

}  // namespace drev::compat
