// EngineServer: object state calls, class queries, lists, attachments and clients.
#include <algorithm>
#include <cstring>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_hooks.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/object_boxes.h"
#include "engine/server/text_copy.h"

namespace drev::compat {
namespace {

// Object calls resolve a handle to its KRObject through LookupObject and then read or write that
// record directly, with a default or an error when there is none. Searches by name or class
// instead walk active_, the server's own list of live entries. Work on models goes through a
// service seam that may be absent, and some writes notify engine hooks or callbacks. Object lists
// recycle their nodes through freeLinks_ and freeLists_, while attachments live in the parent's
// record and are identified by the child's record pointer.
void CopyTruncated(char* out, int32_t size, std::string_view text) {
  if (size > 0) CopyTextInto(out, static_cast<size_t>(size), text);
}

// Compares just the last path component, ignoring case and accepting either slash.
// "Models/1X1_Square.abc" matches "1x1_square.abc", but "Models/big_1x1_square.abc" does not. A
// path without a separator is compared whole.
bool EndsWithComponentNoCase(const std::string& path, const char* leaf) {
  size_t cut = path.find_last_of("/\\");
  std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
  return CompareNoCase(last.c_str(), leaf) == 0;
}

}  // namespace

BaseClass* EngineServer::HandleToObject(ObjectHandle handle) {
  if (!handle) return nullptr;
  KRObject* rec = LookupObject(handle);
  return rec ? rec->gameObject : nullptr;
}

void EngineServer::ObjectToHandle(BaseClass* object, ObjectHandle* handle) {
  if (handle) *handle = object ? object->GetHandle() : 0;
}

const ServerClassRecord* EngineServer::GetClass(const char* className) {
  return findClass_ && className ? findClass_(className) : nullptr;
}

const ServerClassRecord* EngineServer::GetObjectClass(ObjectHandle handle) {
  // The handle must be in active_ as well as resolve to a record; an object known only to
  // LookupObject yields null.
  if (!active_.Find(handle)) return nullptr;
  KRObject* rec = LookupObject(handle);
  return rec ? rec->classRecord : nullptr;
}

const char* EngineServer::GetClassName(const ServerClassRecord* cls) { return cls && cls->name ? cls->name : ""; }

// Walks from cls up the parent chain and compares record pointers, not names. A class counts as a
// kind of itself, and a null cls or base gives 0.
uint32_t EngineServer::IsKindOf(const ServerClassRecord* cls, const ServerClassRecord* base) {
  for (; cls; cls = cls->parent) {
    if (cls == base) return 1;
  }
  return 0;
}

// Fills the array up to the smaller of maximum and capacity but keeps counting, so total reports
// all matches. With 5 matches, maximum 3 and capacity 10, objects.count is 3 and total is 5. A
// maximum of 0 means no limit, and a null handles array makes this a pure count.
KRRESULT EngineServer::FindNamedObjects(const char* name, ObjectHandleArray& objects, uint32_t* total,
                                        uint32_t maximum) {
  objects.count = 0;
  uint32_t matches = 0;
  for (const ActiveObject& e : active_) {
    if (!MatchesClassOrName(e, name)) continue;
    ++matches;
    if ((maximum == 0 || matches <= maximum) && objects.count < objects.capacity && objects.handles) {
      objects.handles[objects.count++] = e.handle;
    }
  }
  if (total) *total = matches;
  return KR_OK;
}

// Handle 0 starts the walk at the front of active_; passing back the last result asks for the
// entry after it.
ObjectHandle EngineServer::GetNextObject(ObjectHandle handle) {
  if (active_.empty()) return 0;
  if (!handle) return active_.front().handle;
  return active_.Next(handle);
}

ObjectHandle EngineServer::FindObjectByClassName(const char* name) const {
  for (const ActiveObject& e : active_) {
    if (MatchesClassOrName(e, name)) return e.handle;
  }
  return 0;
}

uint8_t EngineServer::GetObjectType(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o ? o->type : 0;
}

const char* EngineServer::GetObjectName(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o ? o->name.c_str() : "";
}

void EngineServer::GetObjectPos(ObjectHandle handle, KRVector* pos) {
  if (pos) GetObjectPosition(handle, *pos);
}

void EngineServer::SetObjectPos(ObjectHandle handle, const KRVector* pos) {
  if (pos) SetObjectPosChecked(handle, *pos);
}

// Uses the same setter as SetObjectPos. KR_OK says that a handle and a position were given, not
// that the object was found.
KRRESULT EngineServer::TeleportObject(ObjectHandle handle, const KRVector* pos) {
  if (!handle || !pos) return KR_ERROR;
  SetObjectPosChecked(handle, *pos);
  return KR_OK;
}

KRRESULT EngineServer::GetObjectRotation(ObjectHandle handle, KRRotation* rot) {
  if (!rot) return KR_ERROR;
  KRObject* o = LookupObject(handle);
  *rot = o ? o->rotation : KRRotation{};
  return o ? KR_OK : KR_ERROR;
}

KRRESULT EngineServer::SetObjectRotation(ObjectHandle handle, const KRRotation* rot) {
  if (!handle || !rot) return KR_ERROR;
  SetObjectRotationNormalized(handle, *rot);
  return KR_OK;
}

KRRESULT EngineServer::SetObjectRotation2(ObjectHandle handle, const KRRotation* rot) {
  return SetObjectRotation(handle, rot);
}

void EngineServer::SetObjectScale(ObjectHandle handle, const KRVector* scale) {
  if (scale) SetObjectScaleVec(handle, *scale);
}

// An unknown object reports a scale of 1 on each axis together with KR_ERROR, so a caller that
// ignores the result still multiplies by a neutral value.
KRRESULT EngineServer::GetObjectScale(ObjectHandle handle, KRVector* scale) {
  if (!scale) return KR_MISSING_OUTPUT;
  KRObject* o = LookupObject(handle);
  *scale = o ? o->scale : KRVector{1, 1, 1};
  return o ? KR_OK : KR_ERROR;
}

KRRESULT EngineServer::GetObjectDims(ObjectHandle handle, KRVector* dims) {
  if (!dims) return KR_ERROR;
  KRObject* o = LookupObject(handle);
  *dims = o ? o->dims : KRVector{};
  return o ? KR_OK : KR_ERROR;
}

KRRESULT EngineServer::SetObjectDims(ObjectHandle handle, const KRVector* dims) {
  KRObject* o = LookupObject(handle);
  if (!o || !dims) return KR_ERROR;
  // The hook receives both old and new dimensions, so it must run before the record is
  // overwritten.
  if (auto note = GetEngineHooks().dimsChanged) note(o->dims, *dims);
  o->dims = *dims;
  NotePlaceWrite();
  return KR_OK;
}

KRRESULT EngineServer::SetObjectDims2(ObjectHandle handle, const KRVector* dims) { return SetObjectDims(handle, dims); }

uint32_t EngineServer::GetObjectFlags(ObjectHandle handle) { return GetObjectFlagsWithExtra(handle); }

void EngineServer::SetObjectFlags(ObjectHandle handle, uint32_t flags) { SetObjectFlagsWord(handle, flags); }

uint32_t EngineServer::GetObjectUserFlags(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o ? o->userFlags : 0;
}

// Stores the flags, then reports a change of bit 0x20 through clientListFlag_, for camera entries
// only. An unknown object is ignored and still returns KR_OK.
KRRESULT EngineServer::SetObjectUserFlags(ObjectHandle handle, uint32_t flags) {
  KRObject* o = LookupObject(handle);
  if (!o) return KR_OK;
  uint32_t old = o->userFlags;
  o->userFlags = flags;
  // XOR leaves the bits that differ. Going from 0x21 to 0x01 gives 0x20, so the callback runs with
  // false; going from 0x20 to 0x21 gives 0x01 and nothing is reported.
  if (((old ^ flags) & 0x20) && clientListFlag_) {
    const ActiveObject* entry = active_.Find(handle);
    if (entry && entry->isCamera) clientListFlag_(handle, (flags & 0x20) != 0);
  }
  return KR_OK;
}

void EngineServer::SetObjectState(ObjectHandle handle, uint32_t state) {
  KRObject* o = LookupObject(handle);
  if (!o) return;
  o->state = state;
  // Entering state 3 restarts the countdown from the stored delay: at time 100 with a delay of 5,
  // the deadline is 105. This happens only while dormancy_ is on.
  if (dormancy_ && state == 3) {
    o->deactivationDeadline = GetGameTime() + o->deactivationDelay;
  } else if (state == 0) {
    o->dormant = 0;
    o->deactivationDeadline = 0;
  }
}

uint32_t EngineServer::GetObjectState(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o ? o->state : 0;
}

void EngineServer::SetDeactivationTime(ObjectHandle handle, float seconds) {
  KRObject* o = LookupObject(handle);
  if (!o) return;
  // The delay is remembered even with dormancy_ off, because SetObjectState reads it later.
  o->deactivationDelay = seconds;
  if (dormancy_) {
    // Deadlines are absolute game times. A delay of zero or less stores 0 instead of the current
    // time, and setting any delay here also wakes the object.
    o->deactivationDeadline = seconds > 0 ? GetGameTime() + seconds : 0;
    o->dormant = 0;
  }
}

void EngineServer::SetNextUpdate(ObjectHandle handle, float seconds) {
  KRObject* o = LookupObject(handle);
  if (!o) return;
  // Turns a relative delay into an absolute game time: 0.5 at time 40 gives 40.5. Zero or a
  // negative value stores 0.
  o->nextUpdate = seconds > 0 ? GetGameTime() + seconds : 0;
}

KRRESULT EngineServer::GetVelocity(ObjectHandle handle, KRVector* velocity) {
  if (!velocity) return KR_MISSING_OUTPUT;
  KRObject* o = LookupObject(handle);
  *velocity = o ? o->velocity : KRVector{};
  return o ? KR_OK : KR_ERROR;
}

KRRESULT EngineServer::SetVelocity(ObjectHandle handle, const KRVector* velocity) {
  KRObject* o = LookupObject(handle);
  if (!o || !velocity) return KR_ERROR;
  o->velocity = *velocity;
  return KR_OK;
}

KRRESULT EngineServer::GetGlobalForce(KRVector* force) {
  // The hook's vector takes precedence over ownGlobalForce_. SetGlobalForce makes the same choice,
  // and the two must agree or a value set here would not be read back. Nothing copies the value
  // across if the hook pointer changes in between.
  const KRVector* store = GetEngineHooks().globalForce ? GetEngineHooks().globalForce : &ownGlobalForce_;
  if (force) *force = *store;
  return KR_OK;
}

// The physics record handed to game code keeps its own gravity (set at construction).
KRRESULT EngineServer::SetGlobalForce(const KRVector* force) {
  if (!force) return KR_ERROR;
  KRVector* store = GetEngineHooks().globalForce ? GetEngineHooks().globalForce : &ownGlobalForce_;
  *store = *force;
  return KR_OK;
}

// An unknown object reads as 1 in all four channels, still with KR_OK. Each output pointer is
// optional.
KRRESULT EngineServer::GetObjectColor(ObjectHandle handle, float* r, float* g, float* b, float* a) {
  KRObject* o = LookupObject(handle);
  float c[4] = {1, 1, 1, 1};
  if (o) std::memcpy(c, o->color, sizeof c);
  if (r) *r = c[0];
  if (g) *g = c[1];
  if (b) *b = c[2];
  if (a) *a = c[3];
  return KR_OK;
}

void EngineServer::SetObjectColor(ObjectHandle handle, float r, float g, float b, float a) {
  if (KRObject* o = LookupObject(handle)) {
    o->color[0] = r;
    o->color[1] = g;
    o->color[2] = b;
    o->color[3] = a;
  }
}

KRRESULT EngineServer::GetObjectFilenames(ObjectHandle handle, char* file, int32_t fileSize, char* skin,
                                          int32_t skinSize) {
  KRObject* o = LookupObject(handle);
  // Both copies run even without a record, passing empty text, so the buffers are handled before
  // KR_ERROR is returned. Only the first skin is reported.
  CopyTruncated(file, fileSize, o ? std::string_view(o->fileName) : std::string_view());
  CopyTruncated(skin, skinSize, o && !o->skins.empty() ? std::string_view(o->skins[0]) : std::string_view());
  return o ? KR_OK : KR_ERROR;
}

KRRESULT EngineServer::SetObjectFilenames(ObjectHandle handle, const char* file, const char* skin) {
  KRObject* o = LookupObject(handle);
  if (!o) return KR_ERROR;
  // Compared in place: objects set the same names again every update.
  const char* f = file ? file : "";
  const char* s = skin ? skin : "";
  // A new file name makes the bound model stale, so the pointer and the bound mark are cleared,
  // the change counter moves on and the render state hook runs. Repeating the same name skips all
  // of this and keeps the model.
  if (o->fileName != f) {
    o->fileName = f;
    o->model = nullptr;
    o->modelBound = 0;
    ++o->fileChanges;
    if (auto reset = GetEngineHooks().resetRenderState) reset(handle);
  }
  // Slot 0 must exist before it is assigned. The loop below then trims empty names from the end:
  // {"a"} given an empty skin becomes an empty list, while {"a", "", "c"} keeps three slots
  // because its last one is set.
  if (o->skins.empty()) o->skins.emplace_back();
  o->skins[0] = s;
  while (!o->skins.empty() && o->skins.back().empty()) o->skins.pop_back();
  PrecacheObjectFiles(o);
  return KR_OK;
}

KRRESULT EngineServer::SetObjectFilenames2(ObjectHandle handle, const char* file, const char* skin) {
  return SetObjectFilenames(handle, file, skin);
}

// The output is usable even on failure: it starts at 16, 32, 16 and is replaced when a better
// answer exists. KR_OK is returned only if the model service supplies the dimensions.
KRRESULT EngineServer::GetModelAnimDims(ObjectHandle handle, KRVector* dims, uint32_t animation) {
  if (!dims) return KR_ERROR;
  *dims = KRVector{16, 32, 16};
  if (!handle) return KR_ERROR;
  KRObject* o = LookupObject(handle);
  if (!o) return KR_ERROR;
  ModelServiceSeam* models = GetModelServiceSeam();
  if (!models) NoteModelServiceUnavailable("GetModelAnimDims");
  if (models && models->AnimationDims(o, animation, *dims)) return KR_OK;
  // Without a loaded model, this one file is recognised by name and given unit dimensions. The
  // result is still KR_ERROR, because the size did not come from the service.
  if (!o->model && EndsWithComponentNoCase(o->fileName, "1x1_square.abc")) *dims = KRVector{1, 1, 1};
  return KR_ERROR;
}

// ---- Main animation: the model service behind its seam ----

ModelManager* EngineServer::GetModelManager() {
  // A manager set on this server wins over the one from the seam; with neither, the result is
  // null.
  if (models_) return models_;
  ModelServiceSeam* models = GetModelServiceSeam();
  return models ? models->Manager() : nullptr;
}

namespace {
// Shared entry for the animation calls below. It reports a missing service under the caller's slot
// name and returns null, and each caller then supplies its own neutral result.
ModelServiceSeam* AnimationSeam(const char* slot) {
  ModelServiceSeam* models = GetModelServiceSeam();
  if (!models) NoteModelServiceUnavailable(slot);
  return models;
}
}  // namespace

uint32_t EngineServer::GetAnimIndex(ObjectHandle object, const char* name) {
  ModelServiceSeam* m = AnimationSeam("GetAnimIndex");
  // All bits set is the no-animation answer when the service is absent, since 0 could be a real
  // index.
  return m ? m->GetAnimIndex(object, name) : 0xFFFFFFFFu;
}

void EngineServer::SetModelAnimation(ObjectHandle object, uint32_t animation) {
  if (ModelServiceSeam* m = AnimationSeam("SetModelAnimation")) m->SetModelAnimation(object, animation);
}

uint32_t EngineServer::GetModelAnimation(ObjectHandle object) {
  ModelServiceSeam* m = AnimationSeam("GetModelAnimation");
  return m ? m->GetModelAnimation(object) : 0xFFFFFFFFu;
}

KRRESULT EngineServer::ResetModelAnimation(ObjectHandle object) {
  ModelServiceSeam* m = AnimationSeam("ResetModelAnimation");
  return m ? m->ResetModelAnimation(object) : KR_ERROR;
}

uint32_t EngineServer::GetModelLooping(ObjectHandle object) {
  ModelServiceSeam* m = AnimationSeam("GetModelLooping");
  return m ? m->GetModelLooping(object) : 0;
}

void EngineServer::SetModelLooping(ObjectHandle object, uint32_t looping) {
  if (ModelServiceSeam* m = AnimationSeam("SetModelLooping")) m->SetModelLooping(object, looping);
}

uint32_t EngineServer::IsModelAnimDone(ObjectHandle object) {
  ModelServiceSeam* m = AnimationSeam("IsModelAnimDone");
  return m ? m->IsModelAnimDone(object) : 0;
}

// ---- Clients: one local client ----

ClientRecord* EngineServer::GetNextClientRecord(ClientRecord* record) { return record ? nullptr : &localClient_; }

// The record is not consulted, as there is just one client. Its object is the first active entry
// that matches the player class, or 0 if there is none.
ObjectHandle EngineServer::GetClientRecordObject(ClientRecord* record) {
  for (const ActiveObject& e : active_) {
    if (MatchesClassOrName(e, "CPlayerObj")) return e.handle;
  }
  return 0;
}

// ---- Object lists ----

ObjectList* EngineServer::CreateObjectList() {
  if (freeLists_.empty()) return new ObjectList();
  ObjectList* list = freeLists_.back();
  freeLists_.pop_back();
  *list = ObjectList{};
  return list;
}

// Inserts at the front, so adding 1, 2, 3 gives the order 3, 2, 1. Duplicates are accepted. The
// returned link belongs to the list and goes back to the pool when it is removed.
ObjectLink* EngineServer::AddObjectToList(ObjectList* list, ObjectHandle handle) {
  if (!list) return nullptr;
  ObjectLink* link = freeLinks_;
  if (link) {
    // The pool head must advance before the link is overwritten, because the assignment replaces
    // its next pointer.
    freeLinks_ = link->next;
    *link = ObjectLink{handle, list->first};
  } else {
    link = new ObjectLink{handle, list->first};
  }
  list->first = link;
  ++list->count;
  return link;
}

// Removes the first link with this handle; later duplicates stay.
void EngineServer::RemoveObjectFromList(ObjectList* list, ObjectHandle handle) {
  if (!list) return;
  // p points at the pointer that leads to the current link, so unlinking the first link and a
  // middle one is the same assignment.
  for (ObjectLink** p = &list->first; *p; p = &(*p)->next) {
    if ((*p)->handle == handle) {
      ObjectLink* doomed = *p;
      *p = doomed->next;
      doomed->next = freeLinks_;
      freeLinks_ = doomed;
      if (list->count) --list->count;
      return;
    }
  }
}

// Returns every link and then the list itself to the pools. The caller must not use the list or
// its links afterwards, since later calls may hand them out again.
void EngineServer::RelinquishList(ObjectList* list) {
  if (!list) return;
  for (ObjectLink* l = list->first; l;) {
    // Read before the next line redirects l->next into the pool; otherwise the walk would continue
    // through freeLinks_.
    ObjectLink* next = l->next;
    l->next = freeLinks_;
    freeLinks_ = l;
    l = next;
  }
  freeLists_.push_back(list);
}

// ---- Attachments ----

KRRESULT EngineServer::CreateAttachment(ObjectHandle parent, ObjectHandle child, const char* socket,
                                        const KRVector* offset, const KRRotation* rotation, void** token) {
  if (token) *token = nullptr;
  if (!parent || !child) return KR_ERROR;
  KRObject* p = LookupObject(parent);
  if (!p) return KR_ERROR;
  ObjectAttachment a;
  a.child = LookupObject(child);
  if (socket) a.socket = socket;
  if (offset) a.offset = *offset;
  if (rotation) a.offsetRotation = *rotation;
  p->attachments.push_back(a);
  // The token is the child's record pointer, not a separate object. FindAttachment returns the
  // same value, and RemoveAttachment compares against it.
  if (token) *token = a.child;
  return KR_OK;
}

KRRESULT EngineServer::FindAttachment(ObjectHandle parent, ObjectHandle child, void** token) {
  if (token) *token = nullptr;
  if (!parent || !child) return KR_ERROR;
  KRObject* p = LookupObject(parent);
  KRObject* c = LookupObject(child);
  // Zero handles are an error, whereas handles that no longer resolve are reported as not found.
  if (!p || !c) return KR_NOT_FOUND;
  for (const ObjectAttachment& a : p->attachments) {
    if (a.child == c) {
      if (token) *token = c;
      return KR_OK;
    }
  }
  return KR_NOT_FOUND;
}

// The token does not say which parent holds it, so every active object is searched, and all
// attachments of that child are removed, not just one.
KRRESULT EngineServer::RemoveAttachment(void* token) {
  if (!token) return KR_ERROR;
  bool erased = false;
  for (const ActiveObject& e : active_) {
    KRObject* o = LookupObject(e.handle);
    if (!o) continue;
    auto& at = o->attachments;
    // Runs backwards so that an erase shifts only entries already checked. The test happens before
    // the decrement, which keeps the unsigned index from wrapping inside the body.
    for (size_t i = at.size(); i-- > 0;) {
      if (at[i].child == token) {
        at.erase(at.begin() + static_cast<std::ptrdiff_t>(i));
        erased = true;
      }
    }
  }
  return erased ? KR_OK : KR_NOT_FOUND;
}

// Fills three parallel arrays, each of which needs room for count entries. For the engine server
// it reads the records directly instead of making two virtual calls per object; other servers go
// through the interface.
void GetObjectBoxes(IKRServer* server, const ObjectHandle* handles, uint32_t count, KRVector* positions,
                    KRVector* dims, uint8_t* found) {
  if (!server) return;
  // The engine server's GetObjectPos and GetObjectDims both read the object's record.
  if (dynamic_cast<EngineServer*>(server)) {
    ObjectTable* table = GetCurrentTable();
    // The objects lie apart in memory: their slots, then their records, are asked for a
    // block at a time before any is read.
    constexpr uint32_t kBlock = 32;
    const KRObject* block[kBlock];
    for (uint32_t first = 0; first < count; first += kBlock) {
      // The last block may be short: a count of 70 gives blocks of 32, 32 and 6.
      const uint32_t n = std::min(kBlock, count - first);
      if (table) {
        for (uint32_t i = 0; i < n; ++i) table->PrefetchSlot(handles[first + i]);
      }
      for (uint32_t i = 0; i < n; ++i) {
        // The second pass resolves handles whose slots were requested above and keeps the
        // pointers, so the third pass needs no further lookup.
        const KRObject* o = LookupObject(handles[first + i]);
        block[i] = o;
        if (o) {
          __builtin_prefetch(&o->position);
          __builtin_prefetch(&o->dims);
        }
      }
      for (uint32_t i = 0; i < n; ++i) {
        const KRObject* o = block[i];
        // A handle without a record gets default vectors and found 0, which tells it apart from an
        // object that really has such values.
        positions[first + i] = o ? o->position : KRVector{};
        dims[first + i] = o ? o->dims : KRVector{};
        found[first + i] = o ? 1 : 0;
      }
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    server->GetObjectPos(handles[i], &positions[i]);
    // On this path, found depends on the result of GetObjectDims alone, as GetObjectPos returns
    // nothing.
    found[i] = server->GetObjectDims(handles[i], &dims[i]) == KR_OK ? 1 : 0;
  }
}

}  // namespace drev::compat
