// EngineClient: client-world objects, segment queries and the special-object slots
// (particle systems, lines, polygrids, canvases).
#include <cmath>
#include <cstring>

#include "engine/assets/dtx_texture.h"
#include "engine/client/client_stores.h"
#include "engine/client/engine_client.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "engine/server/spatial_query.h"
#include "engine/world/collision_env.h"
#include "engine/world/main_animation.h"
#include "engine/world/object_physics.h"
#include "engine/world/model_service.h"

namespace drev::compat {

namespace {
// Gives game code handle-based access to client-world objects: their creation, placement, colour
// and flags, collision movement, animation, segment tests, and the data behind canvases,
// polygrids, particle systems and line systems. Many calls resolve the handle to an object first,
// while others forward to free functions of the same namespace. Canvas, grid, particle and line
// data is held in the shared ClientStores instance and reached through the object pointer, so
// RemoveObject has to clear it there. Grid calls other than InitPolyGrid need a record in those
// stores and fail without one.
ClientStores& Stores() { return ClientStores::Instance(); }
}  // namespace

// Gives null both for a handle that does not resolve and for an object of another type, so one
// null test keeps the store calls below from receiving the wrong kind of object.
KRObject* EngineClient::TypedObject(ObjectHandle handle, uint8_t type) const {
  KRObject* o = LookupObject(handle);
  return o && o->type == type ? o : nullptr;
}

// ---- Objects ----

ObjectHandle* EngineClient::CreateObject(ObjectHandle* out, ObjectCreateStruct* ocs) {
  ObjectHandle handle = 0;
  if (ocs) {
    // One byte longer than the source field and zero-filled, so a name that fills ocs->name
    // without a terminator still ends in one after the copy.
    char name[sizeof ocs->name + 1] = {};
    std::memcpy(name, ocs->name, sizeof ocs->name);
    handle = AllocateObject(ocs->objectType, name, &ocs->pos, &ocs->rotation);
    // AllocateObject takes only the type, name, position and rotation; the other settings are
    // copied here, and skipped if the new handle does not resolve.
    if (KRObject* o = LookupObject(handle)) {
      o->flags = ocs->flags;
      o->flags2 = ocs->flags2;
      o->userFlags = ocs->userFlags;
      o->blendMode = ocs->blendMode;
      // The length is bounded by the field's size in case the name has no terminator; an empty
      // name leaves the object's fileName alone.
      if (ocs->fileName[0]) o->fileName.assign(ocs->fileName, strnlen(ocs->fileName, sizeof ocs->fileName));
      o->SetSkinsFromCreateStruct(*ocs);
      o->scale = ocs->scale;
    }
  }
  if (out) *out = handle;
  return out;
}

// Store data is reached through the object pointer, so it is dropped first, while the handle can
// still be looked up. An unknown handle also returns KR_OK.
KRRESULT EngineClient::RemoveObject(ObjectHandle object) {
  if (KRObject* o = LookupObject(object)) Stores().RemoveObjectData(o);
  RemoveObjectDeferred(object);
  return KR_OK;
}

ObjectHandle* EngineClient::GetClientObject(ObjectHandle* out) {
  if (!out) return out;
  // The recorded handle counts only if it still resolves; otherwise the server is searched by
  // class name. With no server the result is 0, meaning no object.
  ObjectHandle candidate = GetEngineWorlds().clientPlayerObject;
  if (candidate == 0 || !LookupObject(candidate))
    candidate = server_ ? server_->FindObjectByClassName("CPlayerObj") : 0;
  *out = candidate;
  return out;
}

// Here and in the next three calls KR_ERROR means a null pointer only; KR_OK does not tell whether
// the handle resolved.
KRRESULT EngineClient::GetObjectPos(ObjectHandle object, KRVector* pos) {
  if (!pos) return KR_ERROR;
  GetObjectPosition(object, *pos);
  return KR_OK;
}
KRRESULT EngineClient::SetObjectPos(ObjectHandle object, const KRVector* pos) {
  if (!pos) return KR_ERROR;
  SetObjectPosChecked(object, *pos);
  return KR_OK;
}
KRRESULT EngineClient::GetObjectRotation(ObjectHandle object, KRRotation* rot) {
  if (!rot) return KR_ERROR;
  GetObjectRotationQuat(object, *rot);
  return KR_OK;
}
KRRESULT EngineClient::SetObjectRotation(ObjectHandle object, const KRRotation* rot) {
  if (!rot) return KR_ERROR;
  SetObjectRotationNormalized(object, *rot);
  return KR_OK;
}
void EngineClient::SetObjectScale(ObjectHandle object, const KRVector* scale) {
  if (scale) SetObjectScaleVec(object, *scale);
}
void EngineClient::GetObjectScale(ObjectHandle object, KRVector* scale) {
  if (scale) GetObjectScaleVec(object, *scale);
}
void EngineClient::SetObjectColor(ObjectHandle object, float r, float g, float b, float a) {
  if (KRObject* o = LookupObject(object)) {
    o->color[0] = r, o->color[1] = g, o->color[2] = b, o->color[3] = a;
  }
}
void EngineClient::GetObjectColor(ObjectHandle object, float* r, float* g, float* b, float* a) {
  const KRObject* o = LookupObject(object);
  // Each output may be null and is then skipped; an unknown object reads as 1.0 in all four
  // channels.
  float* outs[4] = {r, g, b, a};
  for (int i = 0; i < 4; ++i)
    if (outs[i]) *outs[i] = o ? o->color[i] : 1.0f;
}
uint32_t EngineClient::GetObjectFlags(ObjectHandle object) { return GetObjectFlagsWithExtra(object); }
void EngineClient::SetObjectFlags(ObjectHandle object, uint32_t flags) { SetObjectFlagsWord(object, flags); }
KRRESULT EngineClient::GetObjectUserFlags(ObjectHandle object, uint32_t* flags) {
  const KRObject* o = LookupObject(object);
  if (!o || !flags) return KR_ERROR;
  *flags = o->userFlags;
  return KR_OK;
}
void EngineClient::SetLightColor(ObjectHandle object, float r, float g, float b) {
  if (KRObject* o = LookupObject(object)) {
    o->lightColor[0] = r, o->lightColor[1] = g, o->lightColor[2] = b;
  }
}
void EngineClient::SetLightRadius(ObjectHandle object, float radius) {
  if (KRObject* o = LookupObject(object)) o->lightRadius = radius;
}
// The namespace prefix is required: the bare name would find this member first and call itself
// without end. The forwarders below that share their name with a free function need it too.
uint32_t EngineClient::GetObjectClientFlags(ObjectHandle object) { return drev::compat::GetObjectClientFlags(object); }
void EngineClient::SetObjectClientFlags(ObjectHandle object, uint32_t flags) {
  drev::compat::SetObjectClientFlags(object, flags);
}
KRRESULT EngineClient::GetContainerCode(ObjectHandle object, uint16_t* code) {
  const KRObject* o = LookupObject(object);
  // Zero covers both an unknown object and an object without a code. The return value is a yes or
  // no, 1 for a nonzero code, not a KR_OK or KR_ERROR.
  const uint16_t c = o ? o->containerCode : 0;
  if (code) *code = c;
  return c ? 1u : 0u;
}

// ---- Object physics: the player's movement through the client collision ----

KRRESULT EngineClient::GetObjectDims(ObjectHandle object, KRVector* dims) {
  const KRObject* o = LookupObject(object);
  if (dims) *dims = o ? o->dims : KRVector{};
  return o && dims ? KR_OK : KR_ERROR;
}
KRRESULT EngineClient::SetObjectDims(ObjectHandle object, const KRVector* dims) {
  // A NaN or infinite dimension is refused before the free function is called, so the old
  // dimensions stay in place.
  if (!dims || !LookupObject(object) || !IsFiniteVector(*dims)) return KR_ERROR;
  return drev::compat::SetObjectDims(object, dims);
}
KRRESULT EngineClient::MoveObjectTo(ObjectHandle object, const KRVector* pos, uint32_t flags) {
  if (!pos || !LookupObject(object)) return KR_ERROR;
  return drev::compat::MoveObjectTo(object, pos, flags);
}
uint32_t EngineClient::GetObjectTeleportSerial(ObjectHandle object) {
  return drev::compat::GetObjectTeleportSerial(object);
}

// ---- Model service: the main animation and node control ----

ModelManager* EngineClient::GetModelManager() { return drev::compat::GetModelManager(); }
uint32_t EngineClient::GetAnimIndex(ObjectHandle object, const char* name) {
  return drev::compat::GetAnimIndex(object, name);
}
void EngineClient::SetModelAnimation(ObjectHandle object, uint32_t animation) {
  drev::compat::SetModelAnimation(object, animation);
}
uint32_t EngineClient::GetModelAnimation(ObjectHandle object) { return drev::compat::GetModelAnimation(object); }
KRRESULT EngineClient::ResetModelAnimation(ObjectHandle object) { return drev::compat::ResetModelAnimation(object); }
uint32_t EngineClient::GetModelLooping(ObjectHandle object) { return drev::compat::GetModelLooping(object); }
void EngineClient::SetModelLooping(ObjectHandle object, uint32_t looping) {
  drev::compat::SetModelLooping(object, looping);
}
uint32_t EngineClient::IsModelAnimDone(ObjectHandle object) { return drev::compat::IsModelAnimDone(object); }
KRRESULT EngineClient::SetNodeControl(ObjectHandle object, NodeControlFn fn, void* userData) {
  return drev::compat::SetNodeControl(object, fn, userData);
}

// Changes the caller's rotation in place and touches no object; SetObjectRotation is needed to
// apply it.
void EngineClient::RotateLocalX(KRRotation* rotation, float angle) {
  if (rotation) RotateAboutLocalX(*rotation, angle);
}
void EngineClient::RotateLocalY(KRRotation* rotation, float angle) {
  if (rotation) RotateAboutLocalY(*rotation, angle);
}
void EngineClient::RotateLocalZ(KRRotation* rotation, float angle) {
  if (rotation) RotateAboutLocalZ(*rotation, angle);
}

// ---- Segment queries ----

uint32_t EngineClient::IntersectSegment(IntersectQuery* query, IntersectInfo* info) {
  // Finds the leading hit between query->from and query->to by testing the world, then world
  // models, then objects, with best pointing at the leader so far. Returns 1 with info filled, or
  // 0 with info untouched.
  void* tree = GetEngineGlobals().collisionTree;
  if (!query || !info || !tree) return 0;
  const auto finite = [](const KRVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  if (!finite(query->from) || !finite(query->to)) return 0;
  const SpatialQueryHooks& hooks = GetSpatialQueryHooks();
  // A missing world hook does not end the query: models and objects can still be hit.
  if (!hooks.intersectWorld) NoteCollisionUnavailable("IntersectSegment");

  SpatialTrace w, m, o;
  bool wHit = hooks.intersectWorld && hooks.intersectWorld(query->from, query->to, tree,
                                                           GetEngineGlobals().visibilityTree,
                                                           (query->flags & 0x2) != 0, w);
  if (wHit) {
    // A world hit within half a unit of the end point does not count.
    const KRVector d = w.point - query->to;
    // The limit is squared: a hit 0.4 short of the end gives 0.16 and is dropped, one 0.6 short
    // gives 0.36 and stays. After a drop, best is null and sets no limit for the tests below.
    if (VectorDot(d, d) < 0.25f) wHit = false;
  }
  const SpatialTrace* best = wHit ? &w : nullptr;
  ObjectHandle bestObject = 0;
  if (query->flags & 0x1) {
    ObjectHandle mObject = 0;
    // World models win near ties: against a world hit at 0.5000, a model at 0.5008 is taken and
    // one at 0.5020 is not. The filter runs last, on a model that would otherwise win, and a zero
    // result rejects it.
    if (hooks.intersectWorldModels && hooks.intersectWorldModels(query->from, query->to, m, &mObject) &&
        (!best || m.fraction <= best->fraction + 0.001f) &&
        !(query->filter && !query->filter(mObject, query->userData))) {
      best = &m;
      bestObject = mObject;
    }
    ObjectHandle oObject = 0;
    // Objects must be strictly nearer than the leader, so a tie keeps the earlier hit. The hook
    // receives the whole query; the filter is not called here for objects.
    if (hooks.intersectObjects && hooks.intersectObjects(query->from, query->to, *query, o, &oObject) &&
        (!best || o.fraction < best->fraction)) {
      best = &o;
      bestObject = oObject;
    }
  }
  if (!best) return 0;

  info->point = best->point;
  info->planeNormal = best->normal;
  info->planeDist = best->distance;
  // A hit that names no object, such as one on the world, is reported under the handle built from
  // the world object's index.
  info->object = bestObject ? bestObject : MakeObjectHandle(ObjectTable::kWorldObjectIndex, 0);
  info->poly = INVALID_HPOLY;
  // The negative test must precede the cast, which would turn -1 into a huge index. Without a
  // usable texture, poly stays INVALID_HPOLY.
  if (fileSystem_ && best->textureNames && best->textureIndex >= 0 &&
      static_cast<size_t>(best->textureIndex) < best->textureNames->size()) {
    const std::string& name = (*best->textureNames)[static_cast<size_t>(best->textureIndex)];
    auto it = textureSurfaceCache_.find(name);
    // Flags are read once per texture name. A failed read is cached as 0 as well, so repeated hits
    // do not go back to the file system.
    if (it == textureSurfaceCache_.end()) {
      uint32_t flags = 0;
      if (!drev::assets::ReadDtxUserFlags(*fileSystem_, name, &flags)) flags = 0;
      it = textureSurfaceCache_.emplace(name, flags).first;
    }
    info->poly = MakeSurfaceCode(it->second);
  }
  info->traceWord = best->word;
  return 1;
}

// ---- Canvases ----

KRRESULT EngineClient::SetCanvasFn(ObjectHandle canvas, CanvasDrawFn fn, void* userData) {
  KRObject* o = LookupObject(canvas);
  if (!canvas || !o) return KR_ERROR;
  ClientCanvas& c = Stores().Canvas(o);
  c.fn = fn;
  c.userData = userData;
  return KR_OK;
}

KRRESULT EngineClient::SetCanvasRadius(ObjectHandle canvas, float radius) {
  KRObject* o = LookupObject(canvas);
  if (!canvas || !o) return KR_ERROR;
  Stores().Canvas(o).radius = radius;
  return KR_OK;
}

// ---- Polygrids ----

uint32_t EngineClient::InitPolyGrid(ObjectHandle grid, uint32_t width, uint32_t height, uint32_t) {
  KRObject* o = TypedObject(grid, OT_POLYGRID);
  return o && Stores().InitPolyGrid(o, width, height) ? 1 : 0;
}

// Shared lookup with two kinds of failure: KR_MISSING_OUTPUT when the handle is not a polygrid,
// leaving *out alone, and KR_ERROR when it is one but the stores hold no record, with *out set to
// null.
KRRESULT EngineClient::PolyGridRecord(ObjectHandle grid, ClientPolyGrid** out) const {
  KRObject* o = TypedObject(grid, OT_POLYGRID);
  if (!o) return KR_MISSING_OUTPUT;
  *out = Stores().FindPolyGrid(o);
  return *out ? KR_OK : KR_ERROR;
}

KRRESULT EngineClient::SetPolyGridTexture(ObjectHandle grid, const char* name) {
  ClientPolyGrid* g = nullptr;
  if (!name || !TypedObject(grid, OT_POLYGRID)) return KR_MISSING_OUTPUT;
  // Relies on KR_OK being zero: a nonzero r is a failure and is passed on unchanged.
  if (KRRESULT r = PolyGridRecord(grid, &g)) return r;
  g->texture.assign(name, strnlen(name, 255));
  return KR_OK;
}

// A null name is a valid request here and clears the map, whereas SetPolyGridTexture rejects it.
KRRESULT EngineClient::SetPolyGridEnvMap(ObjectHandle grid, const char* name) {
  ClientPolyGrid* g = nullptr;
  if (KRRESULT r = PolyGridRecord(grid, &g)) return r;
  if (name) g->envMap.assign(name, strnlen(name, 255));
  else g->envMap.clear();
  return KR_OK;
}

KRRESULT EngineClient::GetPolyGridTextureInfo(ObjectHandle grid, float* a, float* b, float* c, float* d) {
  ClientPolyGrid* g = nullptr;
  if (KRRESULT r = PolyGridRecord(grid, &g)) return r;
  float* outs[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i)
    if (outs[i]) *outs[i] = g->textureInfo[i];
  return KR_OK;
}

KRRESULT EngineClient::SetPolyGridTextureInfo(ObjectHandle grid, float a, float b, float c, float d) {
  ClientPolyGrid* g = nullptr;
  if (KRRESULT r = PolyGridRecord(grid, &g)) return r;
  g->textureInfo[0] = a, g->textureInfo[1] = b, g->textureInfo[2] = c, g->textureInfo[3] = d;
  return KR_OK;
}

// Hands out pointers into the grid's own buffers, so writes through them change the grid directly,
// and they must not be kept once those buffers are resized.
KRRESULT EngineClient::GetPolyGridInfo(ObjectHandle grid, uint8_t** data, uint32_t* width, uint32_t* height,
                                       PolyGridColor** colors) {
  ClientPolyGrid* g = nullptr;
  if (KRRESULT r = PolyGridRecord(grid, &g)) return r;
  if (data) *data = g->heights.empty() ? nullptr : g->heights.data();
  if (width) *width = g->width;
  if (height) *height = g->height;
  if (colors) *colors = g->colors.data();
  return KR_OK;
}

// Computes a position and scale that fit the grid to a box, without applying them to the object.
// For a box from (0,0,0) to (100,254,50) and a 10 by 5 grid, position is (50,127,25) and scale is
// 10 in x, 10 in z and about 1 in y.
KRRESULT EngineClient::FitPolyGrid(ObjectHandle grid, const KRVector* minimum, const KRVector* maximum,
                                   KRVector* position, KRVector* scale) {
  if (!TypedObject(grid, OT_POLYGRID) || !minimum || !maximum || !position || !scale) return KR_MISSING_OUTPUT;
  ClientPolyGrid* g = nullptr;
  if (KRRESULT r = PolyGridRecord(grid, &g)) return r;
  *position = (*minimum + *maximum) * 0.5f;
  // A zero width or height counts as 1 to avoid dividing by zero.
  scale->x = (maximum->x - minimum->x) / static_cast<float>(g->width ? g->width : 1);
  scale->z = (maximum->z - minimum->z) / static_cast<float>(g->height ? g->height : 1);
  scale->y = (maximum->y - position->y) * 0.007874016f;
  return KR_OK;
}

// ---- Particle systems ----

KRRESULT EngineClient::SetupParticleSystem(ObjectHandle system, const char* texture, float gravity, uint32_t flags,
                                           float particleSize) {
  KRObject* o = TypedObject(system, OT_PARTICLESYSTEM);
  if (!o) return KR_MISSING_OUTPUT;
  Stores().SetupParticleSystem(o, texture, gravity, flags, particleSize);
  return KR_OK;
}

KRParticle* EngineClient::AddParticle(ObjectHandle system, const KRVector* pos, const KRVector* velocity,
                                      const KRVector* color, float lifetime) {
  KRObject* o = TypedObject(system, OT_PARTICLESYSTEM);
  return o ? Stores().AddParticle(o, pos, velocity, color, lifetime) : nullptr;
}

void EngineClient::AddParticles(ObjectHandle system, uint32_t count, const KRVector* posMin, const KRVector* posMax,
                                const KRVector* velocityMin, const KRVector* velocityMax, const KRVector* colorMin,
                                const KRVector* colorMax, float lifetimeMin, float lifetimeMax) {
  KRObject* o = TypedObject(system, OT_PARTICLESYSTEM);
  // All six range ends are dereferenced below, so one null pointer cancels the whole batch.
  if (!o || !posMin || !posMax || !velocityMin || !velocityMax || !colorMin || !colorMax) return;
  Stores().AddParticles(o, count, *posMin, *posMax, *velocityMin, *velocityMax, *colorMin, *colorMax, lifetimeMin,
                        lifetimeMax);
}

// The result tells only whether the system has a record, so a caller should test *first before
// walking the particles.
uint32_t EngineClient::GetParticles(ObjectHandle system, KRParticle** first, KRParticle** last) {
  KRObject* o = TypedObject(system, OT_PARTICLESYSTEM);
  ClientParticleSystem* s = o ? Stores().FindParticleSystem(o) : nullptr;
  if (first) *first = s ? s->head : nullptr;
  if (last) *last = s ? s->tail : nullptr;
  return s ? 1 : 0;
}

// The particle getters and setter here ignore the system handle and work on the pointer alone, so
// the caller must pass a particle that has not been removed.
void EngineClient::GetParticlePos(ObjectHandle, KRParticle* particle, KRVector* pos) {
  if (pos) *pos = particle ? particle->pos : KRVector{};
}
void EngineClient::SetParticlePos(ObjectHandle, KRParticle* particle, const KRVector* pos) {
  if (particle && pos) particle->pos = *pos;
}
KRRESULT EngineClient::GetParticleLifetime(ObjectHandle, KRParticle* particle, float* lifetime) {
  if (lifetime) *lifetime = particle ? particle->lifetime : 0;
  return KR_OK;
}
KRRESULT EngineClient::GetParticleTotalLifetime(ObjectHandle, KRParticle* particle, float* lifetime) {
  if (lifetime) *lifetime = particle ? particle->totalLifetime : 0;
  return KR_OK;
}
void EngineClient::RemoveParticle(ObjectHandle system, KRParticle* particle) {
  if (KRObject* o = TypedObject(system, OT_PARTICLESYSTEM)) Stores().RemoveParticle(o, particle);
}

// ---- Line systems ----

KRLine* EngineClient::GetNextLine(ObjectHandle system, KRLine* line) {
  KRObject* o = TypedObject(system, OT_LINESYSTEM);
  return o ? Stores().NextLine(o, line) : nullptr;
}
void EngineClient::GetLineInfo(KRLine* line, KRLineInfo* out) {
  if (line && out) *out = line->info;
}
// Replaces the whole record; to change one field, fetch the rest with GetLineInfo first.
void EngineClient::SetLineInfo(KRLine* line, const KRLineInfo* in) {
  if (line && in) line->info = *in;
}
KRLine* EngineClient::AddLine(ObjectHandle system, const KRLineInfo* info) {
  KRObject* o = TypedObject(system, OT_LINESYSTEM);
  return o ? Stores().AddLine(o, info) : nullptr;
}
void EngineClient::RemoveLine(ObjectHandle system, KRLine* line) {
  if (KRObject* o = TypedObject(system, OT_LINESYSTEM)) Stores().RemoveLine(o, line);
}

}  // namespace drev::compat
