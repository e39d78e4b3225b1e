/*
 * Resolves object handles in whichever table the calling thread has made current, then reads or
 * writes fields of the object found. SetupEngineWorlds records the two tables, assigns their index
 * ranges and sets the current table for its own thread; another thread starts with none and has to
 * set one first. With no current table or no matching object, lookups give null, getters give
 * default values and setters do nothing. The flags and position setters also call hooks, which may
 * be unset.
 */
#include "engine/server/engine_worlds.h"

#include <atomic>
#include <cmath>

#include "app/base/log.h"

#include "engine/server/engine_hooks.h"

namespace drev::compat {
namespace {
thread_local ObjectTable* t_current = nullptr;
}

EngineHooks& GetEngineHooks() {
  static EngineHooks hooks;
  return hooks;
}

EngineWorlds& GetEngineWorlds() {
  static EngineWorlds worlds;
  return worlds;
}

bool SplitWorldsRequested(const char* switchValue) { return !(switchValue && switchValue[0] == '0'); }

void SetupEngineWorlds(ObjectTable* serverTable, ObjectTable* clientTable) {
  EngineWorlds& w = GetEngineWorlds();
  w.serverTable = serverTable;
  w.clientTable = clientTable;
  w.clientPlayerObject = 0;
  if (serverTable && clientTable && serverTable != clientTable) {
    serverTable->SetIndexRange(kServerRangeLow, kServerRangeHigh);
    clientTable->SetIndexRange(kClientRangeLow, kClientRangeHigh);
  } else if (serverTable) {
    // With one table for both worlds, or no client table, the server table takes the whole span, 1
    // to 0xFFFE.
    serverTable->SetIndexRange(kServerRangeLow, kClientRangeHigh);
  }
  // With no client table this leaves null, so lookups on this thread fail until a table is set.
  t_current = clientTable;
}

ObjectTable* GetCurrentTable() { return t_current; }
void SetCurrentTable(ObjectTable* table) { t_current = table; }

void SwitchCurrentTable(ObjectTable* table, ObjectTable** previous) {
  if (previous) *previous = t_current;
  // A null table keeps the current one, yet the previous value is still saved, so a scope opened
  // with null changes nothing.
  if (table) t_current = table;
}

// Unlike the switch above, this accepts null, so a scope entered without a current table returns
// to having none.
void RestoreCurrentTable(ObjectTable* saved) { t_current = saved; }

KRObject* LookupObject(ObjectHandle handle) { return t_current ? t_current->Lookup(handle) : nullptr; }

ObjectHandle HandleOfObject(const KRObject* object) { return t_current ? t_current->HandleOf(object) : 0; }

ObjectHandle AllocateObject(uint8_t type, const char* name, const KRVector* position, const KRRotation* rotation) {
  return t_current ? t_current->Allocate(type, name, position, rotation) : 0;
}

void RemoveObjectDeferred(ObjectHandle handle) {
  if (t_current && handle) t_current->Remove(handle);
}

void GetObjectPosition(ObjectHandle handle, KRVector& out) {
  KRObject* o = LookupObject(handle);
  out = o ? o->position : KRVector{};
}

void GetObjectRotationQuat(ObjectHandle handle, KRRotation& out) {
  KRObject* o = LookupObject(handle);
  out = o ? o->rotation : KRRotation{};
}

void GetObjectScaleVec(ObjectHandle handle, KRVector& out) {
  KRObject* o = LookupObject(handle);
  // A missing object reads as unit scale, so multiplying by the result leaves sizes unchanged.
  out = o ? o->scale : KRVector{1, 1, 1};
}

uint32_t GetObjectTeleportSerial(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o ? o->teleportSerial : 0;
}

uint32_t GetObjectClientFlags(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o ? o->clientFlags : 0;
}

void SetObjectClientFlags(ObjectHandle handle, uint32_t value) {
  if (KRObject* o = LookupObject(handle)) o->clientFlags = value;
}

uint32_t GetObjectFlagsWithExtra(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  if (!o) return 0;
  uint32_t flags = o->flags;
  auto drew = GetEngineHooks().drewLastFrame;
  // The bit goes into the returned copy; the stored flags stay as they were.
  if (drew && drew(handle)) flags |= FLAG_DRAWN_LAST_FRAME;
  return flags;
}

void SetObjectFlagsWord(ObjectHandle handle, uint32_t value) {
  KRObject* o = LookupObject(handle);
  if (!o) return;
  // Must come before the store, since the hook is given the old word and the new one.
  if (auto note = GetEngineHooks().flagsChanged) note(o->flags, value);
  o->flags = value;
}

void SetObjectPosChecked(ObjectHandle handle, const KRVector& position) {
  KRObject* o = LookupObject(handle);
  if (!o) return;
  auto check = GetEngineHooks().positionCommitted;
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
    // A non-finite position is never committed: the object keeps where it was and stops.
    // The collision layer's hook reports it once per object; without it, once per run.
    if (check) {
      check(o, position, "SetObjectPos");
    } else {
      static std::atomic<bool> reported{false};
      // exchange returns the earlier value, so even with several threads here just one of them
      // logs.
      if (!reported.exchange(true))
        LogMessage(1, "SetObjectPos: non-finite position refused for '%s'", o->name.c_str());
    }
    o->velocity = {};
    return;
  }
  // During this call the object still holds its old position.
  if (check) check(o, position, "SetObjectPos");
  o->position = position;
  NotePlaceWrite();
  if (!o->attachments.empty()) o->PlaceAttachments();
}

void SetObjectRotationNormalized(ObjectHandle handle, const KRRotation& rotation) {
  KRObject* o = LookupObject(handle);
  if (!o) return;
  o->rotation = rotation;
  // Works on the stored copy, before attachments are placed; the caller's rotation is untouched.
  NormalizeRotation(o->rotation);
  if (!o->attachments.empty()) o->PlaceAttachments();
}

void SetObjectScaleVec(ObjectHandle handle, const KRVector& scale) {
  if (KRObject* o = LookupObject(handle)) o->scale = scale;
}

}  // namespace drev::compat
