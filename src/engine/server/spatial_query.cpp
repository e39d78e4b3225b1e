// The engine server's spatial queries: segment and ray traces (world, world-model
// blockers, objects), standing-on, sphere and container queries, world-model polygon
// handles, surface types, world-file placements and MoveObject.
#include "engine/server/spatial_query.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "app/base/log_once.h"
#include "engine/assets/byte_reader.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/world_file.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/world_load.h"

namespace drev::compat {

// Answers segment, ray, standing, sphere and container queries, reads placements and surface codes
// from the loaded world, and moves objects. The hooks held here supply the collision work;
// IntersectSegment merges their hits, counting a missing hook as no hit. CastRay and GetStandingOn
// both build a segment and hand it to IntersectSegment. MoveObject uses GetStandingOn to find what
// rides a world model, then carries those riders by the same displacement. Surface codes come from
// texture flags cached by name.
SpatialQueryHooks& GetSpatialQueryHooks() {
  static SpatialQueryHooks hooks;
  return hooks;
}

namespace {

// Looked up by the caller's text, so a query repeated without a collision layer allocates nothing.
UnavailableNotes& Notes() {
  static UnavailableNotes notes;
  return notes;
}

bool Finite(const KRVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

ObjectHandle WorldHandle() { return MakeObjectHandle(ObjectTable::kWorldObjectIndex, 0); }

// A value of 0 or more replaces the environment setting, so 0 forces tracing off; -1 hands control
// back to the environment.
std::atomic<int> g_actTraceOverride{-1};

// VORLEN_ACT_TRACE: 0 off, 1 filtered segments of 80 to 140 units, 2 every query.
int ActTraceMode() {
  int forced = g_actTraceOverride.load(std::memory_order_relaxed);
  if (forced >= 0) return forced;
  static const int mode = [] {
    const char* v = drev::engine::GetEnvConfig("VORLEN_ACT_TRACE");
    if (!v) return 0;
    return v[0] == '2' ? 2 : 1;
  }();
  return mode;
}

// The returned pointer may be the object's own name storage, so use it at once and don't keep it
// past the object's life.
const char* NameOr(ObjectHandle h, const char* fallback) {
  KRObject* o = h ? LookupObject(h) : nullptr;
  return o ? o->name.c_str() : fallback;
}

}  // namespace

void NoteCollisionUnavailable(const char* what) {
  Notes().Say(what ? what : "", "%s unavailable: no collision layer", what);
}

void SetActTraceForTest(int mode) { g_actTraceOverride.store(mode, std::memory_order_relaxed); }

void ResetSpatialQueryNotesForTest() { Notes().Reset(); }

// Reads the version at byte 4 and the flags at byte 20. A short buffer, a different version and a
// failed read all give 0, which can't be told from a texture whose flags are 0.
uint32_t DtxUserFlagsFromBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < drev::assets::kDtxHeaderSize) return 0;
  drev::assets::ByteReader r(bytes);
  r.seek(4);
  if (r.i32() != drev::assets::kDtxVersion) return 0;
  r.seek(20);
  uint32_t flags = r.u32();
  return r.ok() ? flags : 0;
}

HPOLY EngineServer::GetTextureSurfaceCode(const char* textureName) {
  std::string name = textureName ? textureName : "";
  auto it = textureSurfaceCache_.find(name);
  // Failed reads are cached as 0 as well, so a missing texture costs one attempt and isn't retried
  // while its entry stays. The file system takes precedence: fileReader_ is used when there is
  // none, not when a read from it fails.
  if (it == textureSurfaceCache_.end()) {
    uint32_t flags = 0;
    if (drev::assets::VFS* vfs = GetEngineGlobals().fileSystem) {
      if (!drev::assets::ReadDtxUserFlags(*vfs, name, &flags)) flags = 0;
    } else if (fileReader_) {
      std::vector<uint8_t> bytes;
      if (fileReader_(name, bytes)) flags = DtxUserFlagsFromBytes(bytes);
    }
    it = textureSurfaceCache_.emplace(std::move(name), flags).first;
  }
  return MakeSurfaceCode(it->second);
}

void EngineServer::CacheWorldTextureSurfaces() {
  // Without a source, every name would be cached with flags 0 and would keep that value after a
  // source appeared.
  if (!world_ || (!GetEngineGlobals().fileSystem && !fileReader_)) return;
  for (const drev::assets::WorldFileModel& m : world_->models) {
    for (const std::string& name : m.texture_names) GetTextureSurfaceCode(name.c_str());
  }
}

// Returns 1 and fills info for the chosen hit. On 0 info is left untouched, so callers must test
// the result before reading it.
uint32_t EngineServer::IntersectSegment(IntersectQuery* query, IntersectInfo* info) {
  void* tree = GetEngineGlobals().collisionTree;
  if (!query || !info || !tree) return 0;
  // A segment with a non-finite end hits nothing; the trees never see it.
  if (!Finite(query->from) || !Finite(query->to)) return 0;
  const SpatialQueryHooks& hooks = GetSpatialQueryHooks();
  if (!hooks.intersectWorld) NoteCollisionUnavailable("IntersectSegment");

  SpatialTrace w, m, o;
  bool wHit = hooks.intersectWorld &&
              hooks.intersectWorld(query->from, query->to, tree, GetEngineGlobals().visibilityTree,
                                   (query->flags & 0x2) != 0, w);
  ObjectHandle mObject = 0;
  bool mHit = hooks.intersectWorldModels && hooks.intersectWorldModels(query->from, query->to, m, &mObject);

  const SpatialTrace* best = nullptr;
  ObjectHandle bestObject = 0;
  // A world model wins near ties against the world, so a surface lying flush with world geometry
  // is still reported as the model. With the world at 0.5000, a model at 0.5005 is within the
  // 0.001 margin and wins; one at 0.5020 loses.
  bool nearest = mHit && (!wHit || m.fraction <= w.fraction + 0.001f);
  // The filter is asked about a world model only when it is nearest and has a handle. A rejected
  // model gives way to the world hit behind it, if there is one, instead of ending the query.
  bool kept = nearest && !(query->filter && mObject && !query->filter(mObject, query->userData));
  if (kept) {
    best = &m;
    bestObject = mObject;
  } else if (wHit) {
    best = &w;
  }

  bool objectPass = (query->flags & 0x1) != 0;
  ObjectHandle oObject = 0;
  bool oHit = objectPass && hooks.intersectObjects &&
              hooks.intersectObjects(query->from, query->to, *query, o, &oObject);
  // Objects get no margin: they must be strictly closer than the hit kept so far, so an exact tie
  // stays with the world or world model. The query's filter isn't applied here; the hook receives
  // the whole query.
  if (oHit && (!best || o.fraction < best->fraction)) {
    best = &o;
    bestObject = oObject;
  }

  if (int mode = ActTraceMode()) {
    float dx = query->to.x - query->from.x, dy = query->to.y - query->from.y, dz = query->to.z - query->from.z;
    float len2 = dx * dx + dy * dy + dz * dz;
    // Compares squared lengths to avoid a root: 6400 is 80 squared and 19600 is 140 squared, both
    // ends excluded.
    if (mode == 2 || (query->filter && len2 > 6400.0f && len2 < 19600.0f)) {
      LogMessage(0, "[acttrace] from=(%.0f,%.0f,%.0f) world got=%d t=%.3f | wm got=%d t=%.3f obj='%s' nearest=%d kept=%d",
                 query->from.x, query->from.y, query->from.z, wHit ? 1 : 0, wHit ? w.fraction : -1.0f, mHit ? 1 : 0,
                 mHit ? m.fraction : -1.0f, NameOr(mObject, "(unresolved)"), nearest ? 1 : 0, kept ? 1 : 0);
      if (objectPass) {
        LogMessage(0, "[acttrace]   objpass got=%d t=%.3f obj='%s'", oHit ? 1 : 0, oHit ? o.fraction : -1.0f,
                   NameOr(oObject, "(none)"));
      }
    }
  }

  if (!best) return 0;
  info->point = best->point;
  info->planeNormal = best->normal;
  info->planeDist = best->distance;
  // A world hit, or a model hit without a handle, is reported as the world object, so info->object
  // is set on every hit.
  info->object = bestObject ? bestObject : WorldHandle();
  info->poly = INVALID_HPOLY;
  bool haveFiles = GetEngineGlobals().fileSystem || fileReader_;
  // The poly of a hit is a surface code made from its texture, not a polygon handle. It stays
  // INVALID_HPOLY when the texture index is out of range or no file source exists; the latter also
  // keeps zero flags out of the cache.
  if (haveFiles && best->textureNames && best->textureIndex >= 0 &&
      static_cast<size_t>(best->textureIndex) < best->textureNames->size()) {
    info->poly = GetTextureSurfaceCode((*best->textureNames)[best->textureIndex].c_str());
  }
  info->traceWord = best->word;
  return 1;
}

// Stretches the direction to 100000 units whatever its length: (0, 0, 2) has length 2, so the
// scale is 50000 and the end lies 100000 along z. Works on a copy, leaving the caller's query
// unchanged, with its flags and filter carried over.
uint32_t EngineServer::CastRay(IntersectQuery* query, IntersectInfo* info) {
  if (!query || !info) return 0;
  const KRVector& d = query->direction;
  float length = std::hypot(d.x, d.y, d.z);  // no overflow for huge components
  // Written as a negation so that a NaN length is refused along with zero.
  if (!(length > 0) || !std::isfinite(length)) return 0;
  IntersectQuery segment = *query;
  float scale = 100000.0f / length;
  segment.to = KRVector{query->from.x + d.x * scale, query->from.y + d.y * scale, query->from.z + d.z * scale};
  return IntersectSegment(&segment, info);
}

KRRESULT EngineServer::GetStandingOn(ObjectHandle handle, CollisionInfo* info) {
  if (!info) return KR_ERROR;
  *info = CollisionInfo{};
  info->poly = INVALID_HPOLY;
  KRObject* o = LookupObject(handle);
  if (!o) return KR_ERROR;
  IntersectQuery q;
  q.from = o->position;
  // Probes straight down from the centre to 4 units below the box, as dims are half extents: with
  // dims.y of 50 the segment is 54 long.
  q.to = KRVector{o->position.x, o->position.y - (o->dims.y + 4.0f), o->position.z};
  q.flags = 7;
  IntersectInfo hit;
  if (IntersectSegment(&q, &hit)) {
    info->planeNormal = hit.planeNormal;
    info->planeDist = hit.planeDist;
    info->object = hit.object;
    info->poly = hit.poly;
  }
  // Finding nothing underneath is also KR_OK, so callers must look at info->object and not at the
  // result. KR_ERROR means a null info or an unknown object.
  return KR_OK;
}

ObjectList* EngineServer::FindObjectsTouchingSphere(const KRVector* centre, float radius) {
  ObjectList* list = CreateObjectList();
  // A non-finite centre or box touches nothing (a NaN gap would read as inside).
  if (!centre || !Finite(*centre)) return list;
  float r2 = radius * radius;
  for (const ActiveObject& e : active_) {
    KRObject* o = LookupObject(e.handle);
    if (!o || !Finite(o->position) || !Finite(o->dims)) continue;
    float d2 = 0;
    const float c[3] = {centre->x, centre->y, centre->z};
    const float p[3] = {o->position.x, o->position.y, o->position.z};
    const float h[3] = {o->dims.x, o->dims.y, o->dims.z};
    for (int i = 0; i < 3; ++i) {
      float lo = p[i] - h[i], hi = p[i] + h[i];
      // Distance from the centre to the box along one axis, 0 when inside its span. With half
      // extents of 10 around the origin, a centre at (13, 14, 0) has gaps 3, 4 and 0, so d2 is 25
      // and a radius of 5 just touches.
      float gap = c[i] < lo ? lo - c[i] : (c[i] > hi ? c[i] - hi : 0.0f);
      d2 += gap * gap;
    }
    if (d2 <= r2) AddObjectToList(list, e.handle);
  }
  return list;
}

// The count is zeroed before the other checks, so a failed call reads as no containers. The
// containers array needs room for four handles, and flags, when given, for as many as are found.
KRRESULT EngineServer::GetObjectContainers(ObjectHandle handle, ObjectHandle* containers, uint32_t* flags,
                                           uint32_t* count) {
  if (!count) return KR_ERROR;
  *count = 0;
  KRObject* o = LookupObject(handle);
  ObjectTable* table = GetCurrentTable();
  if (!o || !containers || !table) return KR_ERROR;
  // At most four, whatever the caller's array holds.
  uint32_t found = table->FindContainersTouchingBox(o->position, o->dims, containers, 4);
  if (flags) {
    for (uint32_t i = 0; i < found; ++i) flags[i] = 0x20000000u;
  }
  *count = found;
  return KR_OK;
}

uint16_t EngineServer::GetContainerCode(ObjectHandle handle) {
  KRObject* o = LookupObject(handle);
  return o ? o->containerCode : 0;
}

// An object that can't be found yields code 0, and the result doesn't reveal it.
KRRESULT EngineServer::GetContainerCode(ObjectHandle object, uint16_t* code) {
  if (code) *code = GetContainerCode(object);
  return 1;  // the shared operation always answers 1
}

// Steps through a world model's polygons: start with INVALID_HPOLY and pass each handle back in. A
// model with 3 polygons gives indices 0, 1 and 2, then KR_ERROR with the handle reset to
// INVALID_HPOLY, which is the normal end of the walk.
KRRESULT EngineServer::GetNextPoly(HPOLY* poly, ObjectHandle worldModel) {
  if (!poly || !world_) return KR_ERROR;
  KRObject* o = LookupObject(worldModel);
  if (!o) return KR_ERROR;
  const drev::assets::WorldFileModel* model = nullptr;
  uint32_t modelIndex = 0;
  for (uint32_t i = 0; i < world_->models.size() && i <= 8191; ++i) {
    // The object is tied to its file model by name, ignoring case, and the first match wins.
    if (CompareNoCase(world_->models[i].name.c_str(), o->name.c_str()) == 0) {
      model = &world_->models[i];
      modelIndex = i;
      break;
    }
  }
  HPOLY current = *poly;
  uint32_t next = (current != INVALID_HPOLY && (current & kPolygonHandleBit)) ? (current & 0xFFFFu) + 1 : 0;
  // The index must fit the low 16 bits of the handle, so a model with more than 65536 polygons
  // isn't walked at all.
  if (model && next < model->polygon_count && model->polygon_count <= 65536) {
    *poly = MakePolygonHandle(modelIndex, next);
    return KR_OK;
  }
  *poly = INVALID_HPOLY;
  return KR_ERROR;
}

// A handle without the surface bit, such as one from GetNextPoly that lacks it, gives surface 0
// and still KR_OK.
KRRESULT EngineServer::GetPolySurfaceType(HPOLY poly, uint32_t* surface) {
  if (!surface) return KR_ERROR;
  *surface = (poly != INVALID_HPOLY && (poly & kSurfaceHandleBit)) ? (poly & 0xFFFFu) : 0;
  return KR_OK;
}

// The first object with a matching name settles the search. Each output may be null, and one whose
// property is missing or unreadable is left as it was, so callers should preset their values.
uint32_t EngineServer::FindWorldObjectPlacement(const char* name, KRVector* pos, KRRotation* rot, KRVector* euler) {
  if (!name || !*name || !world_) return 0;
  for (const drev::assets::WorldFileObject& wo : world_->objects) {
    const drev::assets::WorldFileProperty* n = wo.FindProperty("Name");
    if (!n || CompareNoCase(n->GetString().c_str(), name) != 0) continue;
    drev::assets::WorldVector v;
    if (pos) {
      if (const drev::assets::WorldFileProperty* p = wo.FindProperty("Pos"); p && p->GetVector(&v)) {
        *pos = KRVector{v.x, v.y, v.z};
      }
    }
    const drev::assets::WorldFileProperty* r = wo.FindProperty("Rotation");
    // A placement without a rotation still counts as found.
    if (!r) return 1;
    drev::assets::WorldQuaternion q;
    if (rot && r->GetRotation(&q)) *rot = KRRotation{q.x, q.y, q.z, q.w};
    if (euler && r->GetEuler(&v)) *euler = KRVector{v.x, v.y, v.z};
    return 1;
  }
  return 0;
}

// Takes one of two routes: models with certain flags go through the collision move and perhaps a
// physics step, and everything else is teleported, with riders carried along when it is a world
// model.
KRRESULT EngineServer::MoveObject(ObjectHandle handle, const KRVector* target) {
  if (!target) return KR_ERROR;
  KRObject* o = LookupObject(handle);
  if (!o) return KR_ERROR;
  if (!Finite(*target)) {
    // Refused: the object keeps its place (reported once per object slot).
    static std::set<uint16_t> reported;
    if (reported.insert(HandleIndex(handle)).second) {
      LogMessage(1, "MoveObject: non-finite target for '%s' refused", o->name.c_str());
    }
    return KR_ERROR;
  }
  const SpatialQueryHooks& hooks = GetSpatialQueryHooks();
  auto moveWithCollision = [&hooks](ObjectHandle h, const KRVector& to) {
    if (hooks.moveObjectTo) {
      hooks.moveObjectTo(h, to);
    } else {
      NoteCollisionUnavailable("MoveObject");
      SetObjectPosChecked(h, to);
    }
  };

  // Requires bits 0x20000 and 0x2000 set and 0x200000 clear: flags of 0x22000 pass, 0x222000
  // don't.
  if (o->type == OT_MODEL && (o->flags & 0x222000u) == 0x22000u) {
    // Carried to the place it holds (the usual way to ask for the physics step alone), the
    // collision move would only write the same place back.
    const bool inPlace = std::memcmp(&o->position, target, sizeof *target) == 0;
    if (!inPlace || !hooks.moveObjectTo) moveWithCollision(handle, *target);
    // The class lookup walks the registered classes by name: the record it found is kept
    // per lookup (records are registered before the server runs and never go).
    thread_local FindClassFn bodyFrom = nullptr;
    thread_local const ServerClassRecord* bodyRecord = nullptr;
    // A failed lookup isn't kept, so it is tried again on the next call, and a changed findClass_
    // discards the record. Being per thread, the pair needs no lock.
    if (bodyFrom != findClass_ || !bodyRecord) {
      bodyRecord = GetClass("Body");
      bodyFrom = findClass_;
    }
    const ServerClassRecord* body = bodyRecord;
    bool isBody = body && IsKindOf(GetObjectClass(handle), body);
    if (!isBody) {
      const ServerWorldHooks& world = GetServerWorldHooks();
      // The server's own physics record: slot 114 changes the world's gravity, not this.
      if (world.stepObjectPhysics) world.stepObjectPhysics(physics_, handle, GetFrameTime());
    }
    return KR_OK;
  }

  // Taken before anything moves, because both the object and its riders must shift by this same
  // amount.
  KRVector delta{target->x - o->position.x, target->y - o->position.y, target->z - o->position.z};
  std::vector<ObjectHandle> riders;
  ObjectTable* table = GetCurrentTable();
  if (o->type == OT_WORLDMODEL && (delta.x != 0 || delta.y != 0 || delta.z != 0) && table) {
    const KRVector wp = o->position, wd = o->dims;
    std::vector<ObjectHandle> candidates;
    for (const KRObject* r : table->LiveList()) {
      if (!r || r == o || r->type != OT_MODEL) continue;
      if (!(r->userFlags & 0x1000u) && !(r->flags & FLAG_GRAVITY)) continue;
      // Cheap box test that spares most models a trace. With half widths of 100 and 20, centres up
      // to 136 apart pass. The negated form also drops NaN positions.
      if (!(std::fabs(r->position.x - wp.x) <= wd.x + r->dims.x + 16.0f)) continue;
      if (!(std::fabs(r->position.z - wp.z) <= wd.z + r->dims.z + 16.0f)) continue;
      // The rider's centre may lie from 8 below the platform's bottom to its own half height plus
      // 16 above the top. For a platform at 0 with half height 10 and a rider of 50, that is -18
      // to 76.
      if (!(r->position.y >= wp.y - wd.y - 8.0f && r->position.y <= wp.y + wd.y + r->dims.y + 16.0f)) continue;
      candidates.push_back(table->HandleOf(r));
    }
    // Nearness isn't enough: a model rides only if the downward probe hits this very object. This
    // must run before the platform moves, while the riders still stand on it.
    for (ObjectHandle c : candidates) {
      CollisionInfo standing;
      GetStandingOn(c, &standing);
      if (standing.object == handle) riders.push_back(c);
    }
  }
  auto carryRiders = [&] {
    for (ObjectHandle r : riders) {
      KRObject* ro = LookupObject(r);
      // Handles are resolved again here, as a rider may be gone by the time its turn comes.
      if (!ro) continue;
      moveWithCollision(r, KRVector{ro->position.x + delta.x, ro->position.y + delta.y, ro->position.z + delta.z});
    }
  };
  // Riders sweep through collision, so they must not meet the world model itself:
  // going up they move first (the platform is still below them), otherwise after it.
  bool ridersFirst = delta.y > 0;
  if (ridersFirst) carryRiders();
  // The caller gets the teleport's result; how the riders fared isn't reported.
  KRRESULT result = TeleportObject(handle, target);
  if (!ridersFirst) carryRiders();
  return result;
}

}  // namespace drev::compat
