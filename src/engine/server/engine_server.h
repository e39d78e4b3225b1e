#pragma once
// drev::compat::EngineServer: the server engine behind IKRServer. It keeps the server
// world's bookkeeping beside the object table (active list of game objects, live
// handles, links, the property source of the object being created) and the seams that
// bind it to the file system, the sound front and the game's class registry.
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/base/kept_node_allocator.h"
#include "engine/server/active_list.h"
#include "engine/server/engine_common_services.h"
#include "engine/server/interface/base_class.h"
#include "engine/server/interface/engine_services.h"
#include "engine/server/interface/ikr_server.h"
#include "engine/server/model_seam.h"
#include "engine/server/obj_rep.h"
#include "engine/server/property_record.h"

class IClientShell;
namespace drev::assets {
struct WorldFile;
}

namespace drev::compat {

struct KRObject;

// Reads a whole file; false when the file does not exist (an existing empty file is true).
using FileReaderFn = std::function<bool(const std::string& path, std::vector<uint8_t>& out)>;

// The sound front as the server's sound calls reach it. Unset members mean no sound.
struct ServerSoundFront {
  // 0 and a handle in the request on success, non-zero when the sound cannot play:
  // KR_UNSUPPORTED when no sound device exists and the front has said so itself (the server
  // then adds no line of its own).
  std::function<KRRESULT(PlaySoundInfo& request)> play;
  std::function<void(HSOUNDDE)> kill;
  std::function<void(HSOUNDDE)> stop;
  std::function<bool(HSOUNDDE, float* seconds)> duration;
  std::function<bool(HSOUNDDE)> isDone;
  std::function<void()> stopAll;  // world teardown
};

// The box of the world model named by a creation request (world loading provides it).
using WorldModelLookupFn = std::function<bool(const char* name, KRVector& minimum, KRVector& maximum,
                                              KRVector& authoredPosition)>;


class EngineServer : public IKRServer, public ObjRepSink {
 public:
  EngineServer();
  ~EngineServer() override;
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  // Binding.
  void SetClassLookup(FindClassFn find, CountClassesFn count);
  void SetFileReader(FileReaderFn reader);
  void SetSoundFront(ServerSoundFront front) { sound_ = std::move(front); }
  void SetServerShell(IServerShell* shell) { serverShell_ = shell; }
  // The process-wide model service (owned by the model layer).
  void SetModelManager(ModelManager* models) { models_ = models; }
  IServerShell* GetServerShell() const { return serverShell_; }
  void SetWorldModelLookup(WorldModelLookupFn fn) { worldModelLookup_ = std::move(fn); }
  void SetSpawnAll(bool on) { spawnAll_ = on; }
  // Dormancy starts as VORLEN_AI_DORMANCY says (IsAIDormancyEnabled); tests switch it.
  void SetDormancyEnabled(bool on) { dormancy_ = on; }
  // Makes this the process's server interface.
  void InstallGlobal();
  static EngineServer* Installed();
  // Single-table mode: the client shell hears removals at once (set by message routing).
  void SetObjectRemovedNotice(std::function<void(ObjectHandle)> fn) { removedNotice_ = std::move(fn); }
  // Replication: a camera's user-flag bit 0x20 changed.
  void SetClientListFlagSink(std::function<void(ObjectHandle, bool)> fn) { clientListFlag_ = std::move(fn); }
  void SetRestoring(bool on) { restoring_ = on; }
  void SetRestoreVersion(uint32_t version) { restoreVersion_ = version; }
  // Save and restore maps of object references.
  void SetSaveIndexMap(std::unordered_map<ObjectHandle, uint32_t> map) { saveIndex_ = std::move(map); }
  void SetRestoreTable(std::vector<ObjectHandle> table) { restoreTable_ = std::move(table); }
  // Empties the restore table, keeping its room for the next restore.
  void ClearRestoreTable() { restoreTable_.clear(); }

  // Server world (world loading, saves, routing to the client shell).
  // Also routes removal notices to it when both worlds share one table.
  void SetClientShell(IClientShell* shell);
  IClientShell* GetClientShell() const { return clientShell_; }
  // The loaded world's record (null without a world) and its name.
  const drev::assets::WorldFile* World() const { return world_.get(); }
  void SetWorldRecord(std::unique_ptr<drev::assets::WorldFile> world, const std::string& name);
  bool AwakeResetPending() const { return awakeReset_; }
  bool IsRestoring() const { return restoring_; }
  const std::vector<ObjectHandle>& RestoreTable() const { return restoreTable_; }
  bool InEffectMessageSet(ObjectHandle h) const { return effectMessageSet_.count(h) != 0; }
  // Rebuilds the collision layer's world-model blockers from the active world models.
  void RebuildWorldModelBlockers();
  // Lifts restored characters that were saved below their authored floor.
  void HealSpawnDrops();

  // Creation from a class record with a kind (PreCreate) and an InitialUpdate float.
  BaseClass* CreateObjectFromClass(const ServerClassRecord* cls, ObjectCreateStruct* ocs, float kind,
                                   float initialUpdateKind);
  // Creation with a property record as the source (world files use kind 1.0).
  BaseClass* CreateObjectFromRecord(const ServerClassRecord* cls, ObjectCreateStruct* ocs,
                                    const PropertyRecord& record, float kind, float initialUpdateKind);
  // Frees the game objects removed this tick (repeats while destructors remove more).
  void FlushPendingFrees();
  // Tears the world's objects down (before each world load and at destruction).
  void TeardownWorld();
  static bool IsWorldTearingDown();
  void OnClientEnteredWorld();

  const ActiveList& Active() const { return active_; }
  const std::vector<ActiveObject>& PendingFrees() const { return pendingFree_; }
  // Live game objects: created and not yet removed.
  bool IsLiveHandle(ObjectHandle h) const { return active_.Find(h) != nullptr; }
  size_t LinkOwnerCount(ObjectHandle linked) const;
  ObjectHandle FindObjectByClassName(const char* name) const;
  // Class chain or object name equals the name (ASCII case-insensitive).
  static bool MatchesClassOrName(const ActiveObject& entry, const char* name);

  // IKRCSBase.
  ModelManager* GetModelManager() override;
  CommonServices* GetCommonServices() override { return &common_; }
  PhysicsServices* GetPhysicsServices() override { return &physics_; }
  IKRMath* GetMathInterface() override;
  KRRESULT OpenFile(const char* fileName, IKRStream** stream) override;
  float GetTime() override;
  float GetFrameTime() override;
  void WriteMsgU8(IKRMessage* msg, uint8_t value) override;
  void WriteMsgU16(IKRMessage* msg, uint16_t value) override;
  void WriteMsgU32(IKRMessage* msg, uint32_t value) override;
  void WriteMsgFloat(IKRMessage* msg, float value) override;
  void WriteMsgVector(IKRMessage* msg, const KRVector* v) override;
  void WriteMsgString(IKRMessage* msg, HSTRING text) override;
  void WriteMsgRotation(IKRMessage* msg, const KRRotation* q) override;
  void WriteMsgObject(IKRMessage* msg, ObjectHandle handle) override;
  ObjectHandle ReadMsgObject(IKRMessage* msg) override;
  uint8_t ReadMsgU8(IKRMessage* msg) override;
  uint16_t ReadMsgU16(IKRMessage* msg) override;
  uint32_t ReadMsgU32(IKRMessage* msg) override;
  float ReadMsgFloat(IKRMessage* msg) override;
  void ReadMsgVector(IKRMessage* msg, KRVector* out) override;
  HSTRING ReadMsgString(IKRMessage* msg) override;
  void ReadMsgRotation(IKRMessage* msg, KRRotation* out) override;
  uint32_t FindContainersAtPoint(const KRVector* point, ObjectHandle* handles, uint32_t capacity) override;
  uint32_t GetAnimIndex(ObjectHandle object, const char* name) override;
  void SetModelAnimation(ObjectHandle object, uint32_t animation) override;
  uint32_t GetModelAnimation(ObjectHandle object) override;
  KRRESULT ResetModelAnimation(ObjectHandle object) override;
  uint32_t GetModelLooping(ObjectHandle object) override;
  void SetModelLooping(ObjectHandle object, uint32_t looping) override;
  uint32_t IsModelAnimDone(ObjectHandle object) override;
  HSTRING CreateString(const char* text) override;
  HSTRING CopyString(HSTRING text) override;
  void FreeString(HSTRING text) override;
  const char* GetStringData(HSTRING text) override;

  // IKRServer.
  TransformServices* GetTransformServices() override { return &transform_; }
  IKRLightAnim* GetLightAnimInterface() override { return &lightAnim_; }
  BaseClass* HandleToObject(ObjectHandle handle) override;
  void ObjectToHandle(BaseClass* object, ObjectHandle* handle) override;
  const ServerClassRecord* GetClass(const char* className) override;
  const ServerClassRecord* GetObjectClass(ObjectHandle handle) override;
  const char* GetClassName(const ServerClassRecord* cls) override;
  uint32_t IsKindOf(const ServerClassRecord* cls, const ServerClassRecord* base) override;
  BaseClass* CreateObject(const ServerClassRecord* cls, ObjectCreateStruct* ocs) override;
  BaseClass* CreateObjectProps(const ServerClassRecord* cls, ObjectCreateStruct* ocs, const char* props) override;
  void RemoveObject(ObjectHandle handle) override;
  KRRESULT FindNamedObjects(const char* name, ObjectHandleArray& objects, uint32_t* total, uint32_t maximum) override;
  ObjectHandle GetNextObject(ObjectHandle handle) override;
  uint8_t GetObjectType(ObjectHandle handle) override;
  const char* GetObjectName(ObjectHandle handle) override;
  void GetObjectPos(ObjectHandle handle, KRVector* pos) override;
  void SetObjectPos(ObjectHandle handle, const KRVector* pos) override;
  KRRESULT GetObjectRotation(ObjectHandle handle, KRRotation* rot) override;
  KRRESULT SetObjectRotation(ObjectHandle handle, const KRRotation* rot) override;
  KRRESULT SetObjectRotation2(ObjectHandle handle, const KRRotation* rot) override;
  void SetObjectScale(ObjectHandle handle, const KRVector* scale) override;
  KRRESULT GetObjectScale(ObjectHandle handle, KRVector* scale) override;
  KRRESULT GetObjectDims(ObjectHandle handle, KRVector* dims) override;
  KRRESULT SetObjectDims(ObjectHandle handle, const KRVector* dims) override;
  KRRESULT SetObjectDims2(ObjectHandle handle, const KRVector* dims) override;
  uint32_t GetObjectFlags(ObjectHandle handle) override;
  void SetObjectFlags(ObjectHandle handle, uint32_t flags) override;
  uint32_t GetObjectUserFlags(ObjectHandle handle) override;
  KRRESULT SetObjectUserFlags(ObjectHandle handle, uint32_t flags) override;
  void SetObjectState(ObjectHandle handle, uint32_t state) override;
  uint32_t GetObjectState(ObjectHandle handle) override;
  KRRESULT GetVelocity(ObjectHandle handle, KRVector* velocity) override;
  KRRESULT SetVelocity(ObjectHandle handle, const KRVector* velocity) override;
  KRRESULT TeleportObject(ObjectHandle handle, const KRVector* pos) override;
  KRRESULT GetGlobalForce(KRVector* force) override;
  KRRESULT SetGlobalForce(const KRVector* force) override;
  KRRESULT GetObjectColor(ObjectHandle handle, float* r, float* g, float* b, float* a) override;
  void SetObjectColor(ObjectHandle handle, float r, float g, float b, float a) override;
  void WriteMsgText(IKRMessage* msg, const char* text) override;
  void WriteMsgCompPosition(IKRMessage* msg, const KRVector* v) override;
  void WriteMsgCompVector(IKRMessage* msg, const KRVector* v) override;
  void WriteMsgMessage(IKRMessage* msg, IKRMessage* embedded) override;
  void WriteMsgObjectRef(IKRMessage* msg, ObjectHandle handle) override;
  ObjectHandle ReadMsgObjectRef(IKRMessage* msg) override;
  void ReadMsgObjectRefInto(IKRMessage* msg, ObjectHandle* handle) override;
  void ReadMsgCompPosition(IKRMessage* msg, KRVector* v) override;
  IKRMessage* ReadMsgMessage(IKRMessage* msg) override;
  KRRESULT FreeMessage(IKRMessage* msg) override;
  KRRESULT FreeReadMessage(IKRMessage* msg) override { return KR_OK; }
  KRRESULT GetPropString(const char* name, char* buffer, int32_t size) override;
  KRRESULT GetPropVector(const char* name, KRVector* v) override;
  KRRESULT GetPropColor(const char* name, KRVector* v) override;
  KRRESULT GetPropReal(const char* name, float* value) override;
  KRRESULT GetPropBool(const char* name, uint32_t* value) override;
  KRRESULT GetPropLongInt(const char* name, int32_t* value) override;
  uint32_t GetRestoreVersion() override { return restoreVersion_; }
  KRRESULT GetPropRotationEuler(const char* name, float* euler) override;
  KRRESULT GetPropGeneric(const char* name, GenericProp* prop) override;
  KRRESULT GetModelAnimDims(ObjectHandle handle, KRVector* dims, uint32_t animation) override;
  KRRESULT GetObjectFilenames(ObjectHandle handle, char* file, int32_t fileSize, char* skin,
                              int32_t skinSize) override;
  KRRESULT SetObjectFilenames(ObjectHandle handle, const char* file, const char* skin) override;
  KRRESULT SetObjectFilenames2(ObjectHandle handle, const char* file, const char* skin) override;
  KRRESULT PlaySound(PlaySoundInfo* info) override;
  KRRESULT KillSound(HSOUNDDE sound) override;
  KRRESULT KillSoundLoop(HSOUNDDE sound) override;
  KRRESULT GetSoundDuration(HSOUNDDE sound, float* duration) override;
  KRRESULT IsSoundDone(HSOUNDDE sound, uint32_t* done) override;
  ClientRecord* GetNextClientRecord(ClientRecord* record) override;
  ObjectHandle GetClientRecordObject(ClientRecord* record) override;
  void* GetClientUserData(ClientRecord* client) override { return clientUserData_; }
  void SetClientUserData(ClientRecord* client, void* data) override { clientUserData_ = data; }
  ObjectList* CreateObjectList() override;
  ObjectLink* AddObjectToList(ObjectList* list, ObjectHandle handle) override;
  void RemoveObjectFromList(ObjectList* list, ObjectHandle handle) override;
  void RelinquishList(ObjectList* list) override;
  KRRESULT CreateAttachment(ObjectHandle parent, ObjectHandle child, const char* socket, const KRVector* offset,
                            const KRRotation* rotation, void** token) override;
  KRRESULT RemoveAttachment(void* token) override;
  KRRESULT FindAttachment(ObjectHandle parent, ObjectHandle child, void** token) override;
  KRRESULT CreateInterObjectLink(ObjectHandle owner, ObjectHandle linked) override;
  void BreakInterObjectLink(ObjectHandle owner, ObjectHandle linked) override;
  void SetNextUpdate(ObjectHandle handle, float seconds) override;
  void SetDeactivationTime(ObjectHandle handle, float seconds) override;
  void RunConsoleString(const char* text) override;

  // Save files (object_save.cpp, save_restore.cpp).
  KRRESULT SaveObjects(const char* path, ObjectList* objects, uint32_t param, uint32_t flags) override;
  KRRESULT RestoreObjects(const char* path, uint32_t param, uint32_t unused) override;
  KRRESULT GetSaveFileWorldName(const char* path, char* buffer, int32_t size) override;
  const char* GetCurrentWorldName() override { return worldName_.c_str(); }

  // World loading and sky (world_load.cpp, sky.cpp).
  KRRESULT LoadWorld(const char* worldName, uint32_t flags) override;
  KRRESULT GetWorldBox(KRVector* minimum, KRVector* maximum) override;
  uint8_t IsWorldLoadPending() override { return worldLoadPending_ ? 1 : 0; }
  KRRESULT GetSkyDef(SkyDef* sky) override;
  KRRESULT SetSkyDef(const SkyDef* sky) override;
  KRRESULT AddObjectToSky(ObjectHandle handle, uint32_t index) override;
  KRRESULT RemoveObjectFromSky(ObjectHandle handle) override;
  // Copy of the sky list (handle, index) in index order, for the frame production.
  void GetSkyObjects(std::vector<std::pair<ObjectHandle, uint32_t>>& out) const;
  bool IsUpdateHeld() const { return updateHold_; }
  uint32_t WorldLoadCount() const { return worldLoadCount_; }
  static KRObject& MainWorldObject();

  // Server tick (server_tick.cpp).
  void Tick();
  // Before the client messages of a step: main-animation times from the game clock.
  void RefreshAnimationTimes();
  // Key events of one object's main animation up to now (also before every change of it).
  void FireMainAnimationKeys(ObjectHandle handle);
  void DeliverClientMessages();
  void DeliverClientMessagesBeforeBarrier();
  void DeliverMessage(uint64_t client, uint32_t messageId, const uint8_t* bytes, size_t length);
  ObjectHandle FindCameraObject() const;
  KRRESULT GetLastCollision(CollisionInfo* info) override;

  // Spatial queries (spatial_query.cpp).
  uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* info) override;
  uint32_t CastRay(IntersectQuery* query, IntersectInfo* info) override;
  KRRESULT GetStandingOn(ObjectHandle handle, CollisionInfo* info) override;
  ObjectList* FindObjectsTouchingSphere(const KRVector* centre, float radius) override;
  KRRESULT GetObjectContainers(ObjectHandle handle, ObjectHandle* containers, uint32_t* flags,
                               uint32_t* count) override;
  uint16_t GetContainerCode(ObjectHandle handle) override;
  KRRESULT GetContainerCode(ObjectHandle object, uint16_t* code) override;
  KRRESULT GetNextPoly(HPOLY* poly, ObjectHandle worldModel) override;
  KRRESULT GetPolySurfaceType(HPOLY poly, uint32_t* surface) override;
  uint32_t FindWorldObjectPlacement(const char* name, KRVector* pos, KRRotation* rot, KRVector* euler) override;
  KRRESULT MoveObject(ObjectHandle handle, const KRVector* target) override;
  // 0x40000000 | the texture's surface type (low 16 bits of its user flags), read once
  // per texture name and cached for the life of the engine server.
  HPOLY GetTextureSurfaceCode(const char* textureName);
  size_t TextureSurfaceCacheSize() const { return textureSurfaceCache_.size(); }
  // Fills the cache for every texture of every world model of the loaded world (world
  // loading calls it so that traces during play rarely read texture headers).
  void CacheWorldTextureSurfaces();

  // Console store, console output, tokenizer and input (server_console_calls.cpp).
  float GetVarValueFloat(HCONSOLEVAR var) override;
  const char* GetVarValueString(HCONSOLEVAR var) override;
  void PrintToConsole(const char* format, ...) override;
  void DebugPrint(const char* format, ...) override;
  // Slot 20, the application's variables; reached through IKRCSBase.
  HCONSOLEVAR GetConsoleVar(const char* name) override;
  // Slot 208, the server's own store.
  HCONSOLEVAR GetConsoleVar(const char* name) const override;
  void SetConsoleVar(const char* name, const char* value) override;
  uint32_t Parse(const char* command, const char** next, char* buffer, const char** argv, int32_t* argc) override;
  KRRESULT GetGameInfo(void** data, uint32_t* size) override;
  uint32_t IsClientCommandOn(ClientRecord* client, uint32_t command) override;
  uint32_t IsCommandOn(uint32_t command) override;

  // Message routing (message_routing.cpp).
  IKRMessage* StartSpecialEffectMessage(BaseClass* object) override;
  IKRMessage* StartInstantSpecialEffectMessage(const KRVector* pos) override;
  IKRMessage* StartMessage(ClientRecord* client, uint8_t messageId) override;
  IKRMessage* StartMessageToObject(BaseClass* sender, ObjectHandle recipient, uint32_t messageId) override;
  KRRESULT EndMessage(IKRMessage* msg) override;
  KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) override;
  KRRESULT SendToObject(IKRMessage* msg, uint32_t messageId, ObjectHandle sender, ObjectHandle recipient) override;
  KRRESULT SendToClientShell(IKRMessage* msg, uint32_t messageId) override;

  // ObjRepSink: what the replication drain hands to the client shell.
  void DeliverSpecialEffectMessage(ObjectHandle handle, const uint8_t* bytes, size_t length) override;
  void DeliverMessage(uint32_t messageId, const uint8_t* bytes, size_t length) override;
  void NotifyObjectRemoved(ObjectHandle handle) override;
  float GetRandom(float low, float high) override;

 private:
  struct PropertySource {
    const PropertyRecord* record = nullptr;
    const ServerClassRecord* classDefaults = nullptr;
  };
  // The class default of a property name for the object being created, and its index entry
  // (engine_server.cpp).
  const ClassPropertyRecord* ClassDefault(const char* name);
  const struct ClassDefaultSlot* FindClassDefaultSlot(const char* name);
  BaseClass* CreateWithSource(const ServerClassRecord* cls, ObjectCreateStruct* ocs, const PropertySource& source,
                              float kind, float initialUpdateKind);
  void BreakLinksOf(ObjectHandle handle);
  void NotifyRemoved(ObjectHandle handle);
  void PrecacheObjectFiles(const KRObject* obj);
  const PropertyValue* FindProperty(const char* name) const;

  // Where each character, body and touch-notified object stood at the last touch pass, and its
  // teleport serial then, by handle index; an entry counts when that pass wrote it.
  struct TouchPlace {
    ObjectHandle handle = 0;
    uint64_t pass = 0;
    KRVector position;
    uint32_t teleportSerial = 0;
  };
  std::vector<TouchPlace> touchPlaces_;
  uint64_t touchPass_ = 0;
  // The touchables of a touch pass: records and entries of the last pass, and each one's
  // place, size and place then as last copied (`copied`: the count of notices at the copy),
  // with the marks of those that may touch the toucher at hand.
  struct TouchCopies {
    std::vector<KRObject*> object;
    std::vector<const TouchPlace*> last;
    std::vector<uint64_t> copied;
    std::vector<float> px, py, pz, dx, dy, dz, wx, wy, wz;
    std::vector<uint32_t> serial;
    // The span of each one's places then and now with its size, across the ground, and the
    // largest magnitude among them (a bound on the rounding of the tests).
    std::vector<float> x0, x1, z0, z1;
    float extent = 0;
    std::vector<uint8_t> maybe;
    // The touchables with finite spans by where their spans start (with their spans in that
    // order), the others, the widest span; made again when a copy changed.
    std::vector<uint32_t> byX0, unordered;
    std::vector<float> sortedX0, sortedX1, sortedZ0, sortedZ1;
    double widest = 0;
    bool orderStale = true;
    void Resize(size_t n);
    void Reserve(size_t n);
    void Order();
  } touchCopies_;
  // Room in the step's lists for what the loaded level and play will put there.
  void ReserveTickRoom();
  // Room, made as a level's objects are in, for the objects play makes: their records,
  // replication, tracker lists and effect entries.
  void MakeLevelRoom();
  static void MarkTouchCandidates(TouchCopies& c, size_t j, size_t n, const KRVector& ap, const KRVector& ad,
                                  const KRVector& aw);
  void TouchPass();
  // The place of `was` for an object now as `now`: now's own when there is none or on a
  // teleport or a jump of more than 512 units since.
  static KRVector PlaceSince(const TouchPlace* was, const KRObject& now);
  // Where the object stood at the last touch pass; where it stands now when it was not there
  // then, was teleported since, or came more than 512 units.
  KRVector PlaceAtLastTouchPass(ObjectHandle handle, const KRObject& now) const;

  PhysicsServices physics_;
  KRVector ownGlobalForce_{0, -2000, 0};
  TransformServices transform_;
  IKRLightAnim lightAnim_;
  EngineCommonServices common_;
  FileReaderFn fileReader_;
  ServerSoundFront sound_;
  WorldModelLookupFn worldModelLookup_;
  std::function<void(ObjectHandle)> removedNotice_;
  std::function<void(ObjectHandle, bool)> clientListFlag_;
  FindClassFn findClass_ = nullptr;
  CountClassesFn countClasses_ = nullptr;
  IServerShell* serverShell_ = nullptr;
  ModelManager* models_ = nullptr;
  bool spawnAll_ = false;
  bool dormancy_;  // state, deactivation and tick calls all read this one switch
  bool restoring_ = false;
  bool clientEntered_ = false;
  bool updateHold_ = false;
  uint32_t restoreVersion_ = 0;
  PropertySource propSource_;
  // The parsed property texts of creations from a text, one a nesting level, kept with
  // their values' storage.
  struct KeptPropertyText {
    PropertyRecord record;
    std::vector<PropertyValue> spare;
  };
  std::vector<std::unique_ptr<KeptPropertyText>> propTexts_;
  size_t propTextsInUse_ = 0;
  // The first declaration of each property name along a class's chain, per class, and the
  // index of the class whose object is being created (set on its first property read).
  std::unique_ptr<struct ClassDefaultIndexes> classDefaultIndexes_;
  const struct ClassChainIndex* creationIndex_ = nullptr;
  ActiveList active_;  // also the live-handle set: an object is live while it is listed
  std::vector<ActiveObject> pendingFree_;
  std::vector<ActiveObject> freeing_;  // the batch being freed; both lists keep their storage
  bool flushing_ = false;
  // Object lists and links given back, kept for the next queries (the sphere queries of
  // every AI step would allocate otherwise); links are chained through their next field.
  std::vector<ObjectList*> freeLists_;
  ObjectLink* freeLinks_ = nullptr;
  // Keeps erased entries' nodes (an effect object comes and goes with every body and shot).
  std::unordered_set<ObjectHandle, std::hash<ObjectHandle>, std::equal_to<ObjectHandle>,
                     drev::engine::KeptNodeAllocator<ObjectHandle>>
      effectMessageSet_;
  // Owners by linked object. Erased entries' nodes and owner lists serve the next links (a
  // pickup touched, a shot's target, a body's weapon make and break them in play).
  drev::engine::KeptNodeMap<ObjectHandle, std::vector<ObjectHandle>> links_;
  std::vector<std::vector<ObjectHandle>> spareLinkOwners_;
  std::unordered_map<ObjectHandle, uint32_t> saveIndex_;  // set by SetSaveIndexMap
  // A running save's indices by slot (handle 0: not saved); emptied when it ends.
  struct SaveSlot {
    ObjectHandle handle = 0;
    uint32_t index = 0;
  };
  std::vector<SaveSlot> saveSlots_;
  // The save index of an object (0: not saved), from the running save, else the map.
  uint32_t SaveIndexOf(ObjectHandle handle) const;
  std::vector<ObjectHandle> restoreTable_;
  // A restore's file bytes and each record's blob, kept from one restore to the next: a
  // fresh megabyte-sized buffer each time cost the allocator's consolidation and the
  // kernel's page faults, about a tenth of restoring 10,000 objects.
  std::vector<uint8_t> restoreBytes_;
  std::vector<std::span<const uint8_t>> restoreBlobs_;
  void* clientUserData_ = nullptr;
  ClientRecord localClient_;
  // Server world.
  IClientShell* clientShell_ = nullptr;
  std::unique_ptr<drev::assets::WorldFile> world_;
  std::string worldName_;
  bool awakeReset_ = false;
  struct PendingMessage {
    bool toClientShell = false;
    uint8_t clientMessageId = 0;
    bool specialEffect = false;
    ObjectHandle effectObject = 0;
    ObjectHandle recipient = 0;
    uint32_t objectMessageId = 0;
    BaseClass* sender = nullptr;
  };
  PendingMessage pending_;
  bool worldLoadPending_ = false;
  uint32_t worldLoadCount_ = 0;
  void* collisionTree_ = nullptr;
  void* visibilityTree_ = nullptr;
  mutable std::mutex skyMutex_;
  std::vector<std::pair<ObjectHandle, uint32_t>> sky_;
  SkyDef skyDef_;
  bool skySet_ = false;
  void ClearSky();
  void ReleaseTrees();
  // Tick state.
  std::vector<ObjectHandle> due_;
  // The passes' own lists of one step, kept so that a warm step allocates nothing.
  struct TickLists {
    std::vector<ObjectHandle> touchables, touchers, animated, bodies, projectiles, characters, containers,
        containerOrder, updateOrder;
    std::vector<std::pair<ObjectHandle, KRVector>> blockers;  // the drift check's
  } lists_;
  ObjectHandle lastAnnouncedPlayer_ = 0;
  uint64_t tickCount_ = 0;
  uint64_t animProbeTicks_ = 0, posProbeTicks_ = 0;
  std::unordered_set<uint16_t> driftWarned_;
  CollisionInfo lastCollision_;
  std::unordered_map<std::string, uint32_t> textureSurfaceCache_;  // texture name -> user flags
  void RunProbes();
  void FireAnimationKeyEvents();
  std::vector<AnimTracker*> keyTrackers_;
  // The seam and its registry change count keyTrackers_ was listed at.
  ModelServiceSeam* keyTrackersSeam_ = nullptr;
  uint64_t keyTrackersChanges_ = 0;
  std::vector<AnimKeyEvent> keyEvents_;
  // The key lists being fired, one a nesting level (a key handler may start another object's
  // keys), kept so that a warm step allocates nothing.
  std::vector<std::unique_ptr<std::vector<AnimKeyEvent>>> keyLists_;
  size_t keyListDepth_ = 0;
  std::vector<AnimKeyEvent>& TakeKeyList();
  struct KeyListLease {
    explicit KeyListLease(EngineServer& server);
    ~KeyListLease();
    KeyListLease(const KeyListLease&) = delete;
    KeyListLease& operator=(const KeyListLease&) = delete;
    EngineServer& server_;
    std::vector<AnimKeyEvent>& list;
  };
  void CheckWorldModelDrift();
  void MotionPass(float dt);
  void CharacterPhysicsPass(float dt);
  // Each container hears, once a step, of every object whose box touches it (engine message 9).
  void ContainerPhysicsPass();
};

}  // namespace drev::compat
