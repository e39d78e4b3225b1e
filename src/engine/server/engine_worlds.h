#pragma once
// The server and client object tables of the process and the per-thread current
// table in which every handle is resolved.
#include "engine/server/object_table.h"

namespace drev::compat {

struct EngineWorlds {
  ObjectTable* serverTable = nullptr;
  ObjectTable* clientTable = nullptr;
  ObjectHandle clientPlayerObject = 0;
  bool Split() const { return serverTable && clientTable && serverTable != clientTable; }
};

EngineWorlds& GetEngineWorlds();

// Index ranges of split worlds: server objects below 0x8000, the client's own objects
// from 0x8000, so replicated server indices never meet client-created ones.
constexpr uint16_t kServerRangeLow = 1;
constexpr uint16_t kServerRangeHigh = 0x8000;
constexpr uint16_t kClientRangeLow = 0x8000;
constexpr uint16_t kClientRangeHigh = 0xFFFE;

// True unless the value of the split switch begins with '0' (null = default, split).
bool SplitWorldsRequested(const char* switchValue);
// Gives the tables their ranges and fills EngineWorlds: split when server != client.
// The calling thread's current table becomes the client table.
void SetupEngineWorlds(ObjectTable* serverTable, ObjectTable* clientTable);

// Current-table functions (thread-local).
ObjectTable* GetCurrentTable();
void SetCurrentTable(ObjectTable* table);
void SwitchCurrentTable(ObjectTable* table, ObjectTable** previous);
void RestoreCurrentTable(ObjectTable* saved);

// Makes a table current for a scope and restores the previous one on every exit.
class CurrentTableScope {
 public:
  explicit CurrentTableScope(ObjectTable* table) { SwitchCurrentTable(table, &saved_); }
  ~CurrentTableScope() { RestoreCurrentTable(saved_); }
  CurrentTableScope(const CurrentTableScope&) = delete;
  CurrentTableScope& operator=(const CurrentTableScope&) = delete;

 private:
  ObjectTable* saved_ = nullptr;
};

KRObject* LookupObject(ObjectHandle handle);
ObjectHandle HandleOfObject(const KRObject* object);
ObjectHandle AllocateObject(uint8_t type, const char* name, const KRVector* position, const KRRotation* rotation);
void RemoveObjectDeferred(ObjectHandle handle);
void GetObjectPosition(ObjectHandle handle, KRVector& out);
void GetObjectRotationQuat(ObjectHandle handle, KRRotation& out);
void GetObjectScaleVec(ObjectHandle handle, KRVector& out);
uint32_t GetObjectTeleportSerial(ObjectHandle handle);
uint32_t GetObjectClientFlags(ObjectHandle handle);
void SetObjectClientFlags(ObjectHandle handle, uint32_t value);
uint32_t GetObjectFlagsWithExtra(ObjectHandle handle);
void SetObjectFlagsWord(ObjectHandle handle, uint32_t value);
void SetObjectPosChecked(ObjectHandle handle, const KRVector& position);
void SetObjectRotationNormalized(ObjectHandle handle, const KRRotation& rotation);
void SetObjectScaleVec(ObjectHandle handle, const KRVector& scale);

}  // namespace drev::compat
