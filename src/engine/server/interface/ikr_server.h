/*
 * Gives game code a complete set of engine calls that can be made even where the engine supplies
 * nothing, because each slot here has a body instead of being pure virtual. Work usually starts
 * from a class record or a handle: a record leads to a created object, ObjectToHandle turns the
 * object into a handle, and the state, movement, sound and attachment calls take that handle.
 * Messages go through a Start call, the Write calls and then a send. The class declares no data
 * members, so in these bodies nothing passed to a setter comes back from its getter.
 */
#pragma once
// The server engine interface through which all game server code reaches the engine.
// Slots are in a fixed order. Every slot has a neutral body (outputs cleared, empty
// text, identity rotation, unit scale, white colour; result 0, 61 for the property
// getters, 1 for GetNextPoly); the engine server replaces the ones it serves.
#include <cstring>

#include "ikr_csbase.h"

// An implementation has to repeat a slot's signature exactly, including const. A near match
// declares a new function instead of replacing the slot, and callers holding an IKRServer would go
// on getting the neutral body without an error. Marking each replacement with override makes the
// compiler catch this.
class IKRServer : public IKRCSBase {
 public:
  ~IKRServer() override = default;
  using IKRCSBase::GetContainerCode;

  // The Reserved slots keep the positions of those declared after them. Removing one, or inserting
  // a method between existing slots, would move each later slot, and callers built against the old
  // order would reach the wrong function.
  virtual uint32_t Reserved3() { return 0; }
  virtual uint32_t Reserved4() { return 0; }
  virtual uint32_t Reserved5() { return 0; }
  virtual TransformServices* GetTransformServices() { return nullptr; }
  virtual IKRLightAnim* GetLightAnimInterface() { return nullptr; }

  // Classes and game objects.
  virtual BaseClass* HandleToObject(ObjectHandle handle) { return nullptr; }
  // Handle 0 stands for no object in these bodies. Writing it, instead of leaving the variable
  // alone, keeps a caller from going on with a handle from an earlier call.
  virtual void ObjectToHandle(BaseClass* object, ObjectHandle* handle) {
    if (handle) *handle = 0;
  }
  virtual const ServerClassRecord* GetClass(const char* className) { return nullptr; }
  virtual const ServerClassRecord* GetObjectClass(ObjectHandle handle) { return nullptr; }
  // Gives an empty string instead of null, so the result can go straight into a string comparison.
  // An empty name therefore has to be read as no class.
  virtual const char* GetClassName(const ServerClassRecord* cls) { return ""; }
  virtual uint32_t IsKindOf(const ServerClassRecord* cls, const ServerClassRecord* base) { return 0; }
  // Gives null here, so a caller has to test the pointer before it uses the new object or asks for
  // its handle.
  virtual BaseClass* CreateObject(const ServerClassRecord* cls, ObjectCreateStruct* ocs) { return nullptr; }
  virtual BaseClass* CreateObjectProps(const ServerClassRecord* cls, ObjectCreateStruct* ocs, const char* props) {
    return nullptr;
  }
  // Removal is deferred to the end of the tick.
  virtual void RemoveObject(ObjectHandle handle) {}
  // The array is a reference and must exist, while total may be null. Resetting count is enough to
  // empty the result; the entries themselves are not cleared, so nothing at or beyond count may be
  // read.
  virtual KRRESULT FindNamedObjects(const char* name, ObjectHandleArray& objects, uint32_t* total, uint32_t maximum) {
    objects.count = 0;
    if (total) *total = 0;
    return KR_OK;
  }
  virtual KRRESULT GetBlockingObjects(ObjectHandleArray& objects) {
    objects.count = 0;
    return KR_OK;
  }
  // A result of 0 ends a walk over the objects, so with this body a loop stops at its first step.
  virtual ObjectHandle GetNextObject(ObjectHandle handle) { return 0; }
  virtual ObjectHandle GetNextInactiveObject(ObjectHandle handle) { return 0; }

  // Object state.
  virtual uint8_t GetObjectType(ObjectHandle handle) { return 0; }
  virtual const char* GetObjectName(ObjectHandle handle) { return ""; }
  virtual void GetObjectPos(ObjectHandle handle, KRVector* pos) {
    if (pos) *pos = KRVector{};
  }
  virtual void SetObjectPos(ObjectHandle handle, const KRVector* pos) {}
  // Fills the output and still reports an error. A caller that ignores the result works with a
  // defined rotation, but only the result tells it that the value did not come from an object.
  virtual KRRESULT GetObjectRotation(ObjectHandle handle, KRRotation* rot) {
    if (rot) *rot = KRRotation{};
    return KR_ERROR;
  }
  virtual KRRESULT SetObjectRotation(ObjectHandle handle, const KRRotation* rot) { return KR_ERROR; }
  // Has the same signature as SetObjectRotation, so the compiler cannot notice when one is called
  // in place of the other. The same holds for the SetObjectDims and SetObjectFilenames pairs.
  virtual KRRESULT SetObjectRotation2(ObjectHandle handle, const KRRotation* rot) { return KR_ERROR; }
  virtual void SetObjectScale(ObjectHandle handle, const KRVector* scale) {}
  // A null output has its own result code, so a caller can tell its own mistake from a failed
  // query. The scale is one and not zero so that multiplying by it keeps sizes: an extent of 16
  // stays 16 instead of collapsing to 0.
  virtual KRRESULT GetObjectScale(ObjectHandle handle, KRVector* scale) {
    if (!scale) return KR_MISSING_OUTPUT;
    *scale = KRVector{1, 1, 1};
    return KR_ERROR;
  }
  virtual KRRESULT GetObjectDims(ObjectHandle handle, KRVector* dims) {
    if (dims) *dims = KRVector{};
    return KR_ERROR;
  }
  virtual KRRESULT SetObjectDims(ObjectHandle handle, const KRVector* dims) { return KR_ERROR; }
  virtual KRRESULT SetObjectDims2(ObjectHandle handle, const KRVector* dims) { return KR_ERROR; }
  virtual uint32_t GetObjectFlags(ObjectHandle handle) { return 0; }
  virtual void SetObjectFlags(ObjectHandle handle, uint32_t flags) {}
  virtual uint32_t GetObjectUserFlags(ObjectHandle handle) { return 0; }
  // KR_OK does not prove that the flags were stored: after this body GetObjectUserFlags still
  // gives 0.
  virtual KRRESULT SetObjectUserFlags(ObjectHandle handle, uint32_t flags) { return KR_OK; }
  virtual void SetObjectState(ObjectHandle handle, uint32_t state) {}
  virtual uint32_t GetObjectState(ObjectHandle handle) { return 0; }
  virtual uint32_t GetServerFlags(ObjectHandle handle) { return 0; }
  virtual uint32_t SetServerFlags(ObjectHandle handle, uint32_t flags) { return 0; }
  virtual KRRESULT Reserved6(ObjectHandle handle, uint32_t* out) {
    if (out) *out = 0;
    return KR_OK;
  }
  virtual KRRESULT SetObjectPhysicsGroup(ObjectHandle handle, uint32_t group) { return KR_OK; }
  virtual uint32_t Reserved7() { return 0; }
  virtual void Reserved8() {}
  // Checks the output pointer as GetObjectScale does, whereas GetAcceleration accepts null and
  // reports success.
  virtual KRRESULT GetVelocity(ObjectHandle handle, KRVector* velocity) {
    if (!velocity) return KR_MISSING_OUTPUT;
    *velocity = KRVector{};
    return KR_ERROR;
  }
  virtual KRRESULT SetVelocity(ObjectHandle handle, const KRVector* velocity) { return KR_ERROR; }
  virtual KRRESULT GetAcceleration(ObjectHandle handle, KRVector* acceleration) {
    if (acceleration) *acceleration = KRVector{};
    return KR_OK;
  }
  virtual KRRESULT SetAcceleration(ObjectHandle handle, const KRVector* acceleration) { return KR_OK; }

  // Movement and collision.
  virtual KRRESULT MoveObject(ObjectHandle handle, const KRVector* target) { return KR_ERROR; }
  virtual KRRESULT TeleportObject(ObjectHandle handle, const KRVector* pos) { return KR_ERROR; }
  // The record is cleared together with the error, so a caller that skips the result check sees an
  // empty contact and not the one from its previous query.
  virtual KRRESULT GetStandingOn(ObjectHandle handle, CollisionInfo* info) {
    if (info) *info = CollisionInfo{};
    return KR_ERROR;
  }
  virtual KRRESULT GetPolySurfaceType(HPOLY poly, uint32_t* surface) {
    if (surface) *surface = 0;
    return KR_ERROR;
  }
  // Reports success with a cleared record, unlike GetStandingOn. KR_OK alone therefore does not
  // show that a collision took place; the contents of the record have to be examined.
  virtual KRRESULT GetLastCollision(CollisionInfo* info) {
    if (info) *info = CollisionInfo{};
    return KR_OK;
  }
  // One and not zero, so that dividing by the mass stays finite: 500 / 1 gives 500.
  virtual float GetObjectMass(ObjectHandle handle) { return 1.0f; }
  virtual void SetObjectMass(ObjectHandle handle, float mass) {}
  virtual KRRESULT SetObjectForceLimit(ObjectHandle handle, float limit) { return KR_OK; }
  virtual KRRESULT SetObjectFriction(ObjectHandle handle, float friction) { return KR_OK; }
  virtual KRRESULT SetObjectBlockPriority(ObjectHandle handle, uint8_t priority) { return KR_OK; }
  // The default vector points straight down, because +Y is up in the engine's frame.
  virtual KRRESULT GetGlobalForce(KRVector* force) {
    if (force) *force = KRVector{0, -2000, 0};
    return KR_OK;
  }
  virtual KRRESULT SetGlobalForce(const KRVector* force) { return KR_OK; }
  // Each component pointer is tested by itself, so a caller that needs only alpha may pass null
  // for the other three. Ones leave a colour multiplied by them unchanged: 0.4 * 1 is still 0.4.
  virtual KRRESULT GetObjectColor(ObjectHandle handle, float* r, float* g, float* b, float* a) {
    if (r) *r = 1.0f;
    if (g) *g = 1.0f;
    if (b) *b = 1.0f;
    if (a) *a = 1.0f;
    return KR_OK;
  }
  virtual void SetObjectColor(ObjectHandle handle, float r, float g, float b, float a) {}
  // 1 on a hit.
  virtual uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* info) { return 0; }
  // On a result of 0 info is not written, here or in IntersectSegment, so it may be read only
  // after a hit.
  virtual uint32_t CastRay(IntersectQuery* query, IntersectInfo* info) { return 0; }
  // Sets count alone and leaves containers and flags as they were. Only the first count entries of
  // either array have a meaning, which is none of them here.
  virtual KRRESULT GetObjectContainers(ObjectHandle handle, ObjectHandle* containers, uint32_t* flags,
                                       uint32_t* count) {
    if (count) *count = 0;
    return KR_ERROR;
  }
  // Declaring this name hides the functions of the same name in IKRCSBase. The using-declaration
  // at the head of the class keeps them callable through an IKRServer.
  virtual uint16_t GetContainerCode(ObjectHandle handle) { return 0; }
  virtual ObjectHandle GetPolyObject(HPOLY poly) { return 0; }

  // Messages.
  virtual IKRMessage* StartSpecialEffectMessage(BaseClass* object) { return nullptr; }
  virtual IKRMessage* StartInstantSpecialEffectMessage(const KRVector* pos) { return nullptr; }
  // The message id is eight bits wide here but 32 bits in StartMessageToObject. A larger number is
  // cut to its low byte on the way in: 300 would arrive as 44.
  virtual IKRMessage* StartMessage(ClientRecord* client, uint8_t messageId) { return nullptr; }
  virtual IKRMessage* StartMessageToObject(BaseClass* sender, ObjectHandle recipient, uint32_t messageId) {
    return nullptr;
  }
  // Sends and releases the message.
  virtual KRRESULT EndMessage(IKRMessage* msg) { return KR_OK; }
  // The flags are the one difference in signature from EndMessage; both bodies report success
  // without touching the message.
  virtual KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) { return KR_OK; }
  virtual KRRESULT SetObjectSFXMessage(ObjectHandle handle, IKRMessage* msg) { return KR_OK; }
  virtual uint32_t Reserved9() { return 0; }
  virtual KRRESULT SendToServerApp(IKRMessage* msg) { return KR_OK; }
  virtual KRRESULT SendToObject(IKRMessage* msg, uint32_t messageId, ObjectHandle sender, ObjectHandle recipient) {
    return KR_OK;
  }
  virtual KRRESULT SendToClientShell(IKRMessage* msg, uint32_t messageId) { return KR_OK; }
  // The error result and INVALID_HPOLY are given together, so a loop that tests either of them
  // stops at once.
  virtual KRRESULT GetNextPoly(HPOLY* poly, ObjectHandle worldModel) {
    if (poly) *poly = INVALID_HPOLY;
    return KR_ERROR;
  }
  virtual KRRESULT Reserved10(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t* out) {
    if (out) *out = 0;
    return KR_OK;
  }
  virtual void WriteMsgText(IKRMessage* msg, const char* text) {}
  virtual void WriteMsgCompPosition(IKRMessage* msg, const KRVector* v) {}
  virtual void WriteMsgCompVector(IKRMessage* msg, const KRVector* v) {}
  virtual void WriteMsgMessage(IKRMessage* msg, IKRMessage* embedded) {}
  virtual void WriteMsgObjectRef(IKRMessage* msg, ObjectHandle handle) {}
  virtual ObjectHandle ReadMsgObjectRef(IKRMessage* msg) { return 0; }
  // Hands the reference back through a pointer, where ReadMsgObjectRef returns it. The variable is
  // set to 0 so that no earlier handle survives the read.
  virtual void ReadMsgObjectRefInto(IKRMessage* msg, ObjectHandle* handle) {
    if (handle) *handle = 0;
  }
  virtual void ReadMsgCompPosition(IKRMessage* msg, KRVector* v) {
    if (v) *v = KRVector{};
  }
  virtual IKRMessage* ReadMsgMessage(IKRMessage* msg) { return nullptr; }
  virtual KRRESULT FreeMessage(IKRMessage* msg) { return KR_OK; }
  virtual KRRESULT FreeReadMessage(IKRMessage* msg) { return KR_OK; }

  // Creation properties of the object being created (61 when not found).
  virtual KRRESULT GetPropString(const char* name, char* buffer, int32_t size) {
    if (buffer && size > 0) buffer[0] = 0;
    return KR_NOT_FOUND;
  }
  virtual KRRESULT GetPropVector(const char* name, KRVector* v) {
    if (v) *v = KRVector{};
    return KR_NOT_FOUND;
  }
  virtual KRRESULT GetPropColor(const char* name, KRVector* v) {
    if (v) *v = KRVector{};
    return KR_NOT_FOUND;
  }
  // The scalar getters leave *value untouched when they report not found, unlike the vector and
  // colour getters, which zero their output. A caller can set its default first and let a missing
  // property keep it, but an unset variable stays unset.
  virtual KRRESULT GetPropReal(const char* name, float* value) { return KR_NOT_FOUND; }
  // The value is a full uint32_t and not a C++ bool, so the caller needs a 32-bit variable for it.
  virtual KRRESULT GetPropBool(const char* name, uint32_t* value) { return KR_NOT_FOUND; }
  virtual KRRESULT GetPropLongInt(const char* name, int32_t* value) { return KR_NOT_FOUND; }

  // Worlds and saves.
  virtual uint32_t GetRestoreVersion() { return 0; }
  virtual KRRESULT GetSaveFileWorldName(const char* path, char* buffer, int32_t size) {
    if (buffer && size > 0) buffer[0] = 0;
    return KR_ERROR;
  }
  virtual uint8_t IsWorldLoadPending() { return 0; }
  // The result of 0 comes with all three outputs unwritten, so they may be used only after a
  // non-zero result.
  virtual uint32_t FindWorldObjectPlacement(const char* name, KRVector* pos, KRRotation* rot, KRVector* euler) {
    return 0;
  }
  virtual KRRESULT GetPropRotationEuler(const char* name, float* euler) { return KR_NOT_FOUND; }
  virtual KRRESULT GetPropGeneric(const char* name, GenericProp* prop) { return KR_NOT_FOUND; }
  // A null output gives KR_ERROR here, not KR_MISSING_OUTPUT as in GetObjectScale. A non-zero box
  // is written even though the call fails, so a caller that goes on regardless does not work with
  // an object of no size.
  virtual KRRESULT GetModelAnimDims(ObjectHandle handle, KRVector* dims, uint32_t animation) {
    if (!dims) return KR_ERROR;
    *dims = KRVector{16, 32, 16};
    return KR_ERROR;
  }
  // The two buffers are checked separately, so either name can be left out by passing null or a
  // size of 0.
  virtual KRRESULT GetObjectFilenames(ObjectHandle handle, char* file, int32_t fileSize, char* skin,
                                      int32_t skinSize) {
    if (file && fileSize > 0) file[0] = 0;
    if (skin && skinSize > 0) skin[0] = 0;
    return KR_ERROR;
  }
  virtual KRRESULT SetObjectFilenames(ObjectHandle handle, const char* file, const char* skin) { return KR_ERROR; }
  virtual KRRESULT SetObjectFilenames2(ObjectHandle handle, const char* file, const char* skin) { return KR_ERROR; }

  // Sounds.
  virtual KRRESULT PlaySound(PlaySoundInfo* info) {
    if (!info) return KR_MISSING_OUTPUT;
    info->soundHandle = 0;
    return KR_OK;
  }
  virtual KRRESULT KillSound(HSOUNDDE sound) { return KR_OK; }
  virtual KRRESULT KillSoundLoop(HSOUNDDE sound) { return KR_OK; }
  virtual KRRESULT GetSoundDuration(HSOUNDDE sound, float* duration) {
    if (duration) *duration = 1.0f;
    return KR_OK;
  }
  // Reports the sound as finished, so code that waits for it to end goes on instead of waiting
  // forever.
  virtual KRRESULT IsSoundDone(HSOUNDDE sound, uint32_t* done) {
    if (done) *done = 1;
    return KR_OK;
  }

  // Clients: one local client.
  virtual ClientRecord* GetNextClient(ClientRecord* client) { return nullptr; }
  virtual ClientRecord* GetNextClientRecord(ClientRecord* record) { return nullptr; }
  virtual void KickClient(ClientRecord* client) {}
  virtual uint32_t GetClientID(ClientRecord* client) { return 0; }
  virtual KRRESULT GetClientPing(ClientRecord* client, float* ping) {
    if (ping) *ping = 0;
    return KR_OK;
  }
  virtual KRRESULT GetClientName(ClientRecord* client, char* buffer, int32_t size) {
    if (buffer && size > 0) buffer[0] = 0;
    return KR_OK;
  }
  virtual KRRESULT GetClientRecordName(ClientRecord* record, char* buffer, int32_t size) {
    if (buffer && size > 0) buffer[0] = 0;
    return KR_OK;
  }
  virtual ObjectHandle GetClientRecordObject(ClientRecord* record) { return 0; }
  // With a single local client any record counts as local, so the neutral answer is 1 where most
  // other queries give 0.
  virtual uint32_t IsLocalClientRecord(ClientRecord* record) { return 1; }
  virtual void SetClientInfoFlags(ClientRecord* client, uint32_t flags) {}
  virtual uint32_t GetClientInfoFlags(ClientRecord* client) { return 0; }
  virtual void SetClientViewPos(ClientRecord* client, const KRVector* pos) {}
  // Pointer and size are cleared together, so a caller that copies size bytes copies none and does
  // not touch the null pointer.
  virtual KRRESULT GetClientData(ClientRecord* client, void** data, uint32_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    return KR_OK;
  }
  virtual void* GetClientUserData(ClientRecord* client) { return nullptr; }
  virtual void SetClientUserData(ClientRecord* client, void* data) {}
  virtual KRRESULT GetHostAddress(char* buffer, uint32_t size, uint16_t* port) {
    if (port) *port = 0;
    return KR_OK;
  }

  // Object lists (the caller relinquishes them).
  virtual ObjectList* CreateObjectList() { return nullptr; }
  virtual ObjectLink* AddObjectToList(ObjectList* list, ObjectHandle handle) { return nullptr; }
  virtual void RemoveObjectFromList(ObjectList* list, ObjectHandle handle) {}
  virtual void RelinquishList(ObjectList* list) {}
  // The result may be null as well as empty, so it has to be tested before it is walked.
  virtual ObjectList* FindObjectsTouchingSphere(const KRVector* centre, float radius) { return nullptr; }

  // Attachments and links; an attachment token only names the attachment.
  virtual KRRESULT CreateAttachment(ObjectHandle parent, ObjectHandle child, const char* socket,
                                    const KRVector* offset, const KRRotation* rotation, void** token) {
    if (token) *token = nullptr;
    return KR_ERROR;
  }
  virtual KRRESULT RemoveAttachment(void* token) { return KR_ERROR; }
  virtual KRRESULT FindAttachment(ObjectHandle parent, ObjectHandle child, void** token) {
    if (token) *token = nullptr;
    return KR_ERROR;
  }
  virtual KRRESULT CreateInterObjectLink(ObjectHandle owner, ObjectHandle linked) { return KR_ERROR; }
  virtual void BreakInterObjectLink(ObjectHandle owner, ObjectHandle linked) {}

  virtual KRRESULT LoadWorld(const char* worldName, uint32_t flags) { return KR_ERROR; }
  virtual KRRESULT RunWorld() { return KR_OK; }
  virtual const char* GetCurrentWorldName() { return ""; }
  // The default box is centred on the origin and 20000 units long on each axis. Either corner may
  // be left out by passing null.
  virtual KRRESULT GetWorldBox(KRVector* minimum, KRVector* maximum) {
    if (minimum) *minimum = KRVector{-10000, -10000, -10000};
    if (maximum) *maximum = KRVector{10000, 10000, 10000};
    return KR_OK;
  }
  virtual KRRESULT GetSkyDef(SkyDef* sky) { return KR_NOT_FOUND; }
  virtual KRRESULT SetSkyDef(const SkyDef* sky) { return KR_ERROR; }
  virtual KRRESULT AddObjectToSky(ObjectHandle handle, uint32_t index) { return KR_ERROR; }
  virtual KRRESULT RemoveObjectFromSky(ObjectHandle handle) { return KR_NOT_FOUND; }
  virtual KRRESULT SaveObjects(const char* path, ObjectList* objects, uint32_t param, uint32_t flags) {
    return KR_ERROR;
  }
  virtual KRRESULT RestoreObjects(const char* path, uint32_t param, uint32_t unused) { return KR_ERROR; }
  virtual KRRESULT CacheFile(uint32_t fileType, const char* fileName) { return KR_OK; }
  virtual void SetNextUpdate(ObjectHandle handle, float seconds) {}
  virtual void SetDeactivationTime(ObjectHandle handle, float seconds) {}
  virtual void Reserved11() {}

  // Console and utilities.
  virtual void DebugPrint(const char* format, ...) {}
  // The server's own store of console variables (null when missing). Declared const so
  // that it is a slot of its own: it hides IKRCSBase::GetConsoleVar (the application's
  // variables) for callers that hold an IKRServer, without overriding it.
  virtual HCONSOLEVAR GetConsoleVar(const char* name) const { return nullptr; }
  virtual void SetConsoleVar(const char* name, const char* value) {}
  virtual void RunConsoleString(const char* text) {}
  virtual KRRESULT Reserved12(void** data, uint32_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    return KR_OK;
  }
  // Tokenises one command of text into buffer (5120 bytes) and argv (64 entries); 1 when
  // another command follows. See CommonServices::Parse for the rules.
  virtual uint32_t Parse(const char* command, const char** next, char* buffer, const char** argv, int32_t* argc) {
    if (argc) *argc = 0;
    return 0;
  }
  // A uniform value in [low, high].
  virtual float GetRandom(float low, float high) { return low; }
  virtual KRRESULT GetGameInfo(void** data, uint32_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    return KR_OK;
  }
  virtual void StartCounter(PerfCounter* counter) {}
  virtual uint32_t EndCounter(PerfCounter* counter) { return 0; }
  virtual uint32_t IsClientCommandOn(ClientRecord* client, uint32_t command) { return 0; }
  virtual uint32_t IsCommandOn(uint32_t command) { return 0; }
};
