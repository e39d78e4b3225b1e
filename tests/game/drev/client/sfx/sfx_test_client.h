/*
 * Stands in for the engine and for the game around it, so effect code can run against plain
 * memory. SfxTestClient answers the engine's calls and SfxTestHost the game's; a call changes a
 * table, lands in a public list the test reads afterwards, or is answered from a public field the
 * test set beforehand. Object calls turn a handle into its record through Find. Nothing advances
 * by itself: particles neither move nor age here, and canvas and node control callbacks are stored
 * without being called. The two classes share no state, so fields both have, such as frameTime and
 * worldObject, must be set alike in each.
 */
#pragma once
// A client engine interface for the effect tests: client objects live in a table (type,
// place, scale, colour, flags, file), particles are kept per system (its newest, as many as
// the engine keeps), lines drawn through a canvas are recorded, and the world is a floor
// plane (y = 0) with an optional wall (x = wallX) that segment queries hit. Time and frame
// time are fields the test steps.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/server/hstring.h"
#include "engine/server/message_buffer.h"
#include "ikr_client.h"
#include "drev/client/sfx/sfx_host.h"

namespace drev::test {

// Unknown handles are tolerated rather than asserted on: setters ignore them or return KR_ERROR,
// and getters give a neutral value such as zero, or one for scale and colour. An effect that keeps
// using an object after removing it therefore shows up in its results, not as a crash.
class SfxTestClient : public IKRClient {
 public:
  // The particles a system keeps, as many as the engine's store keeps of one by default.
  static constexpr uint32_t kParticlesPerSystem = 2048;

  // One record serves every object type, so the particle, canvas, grid and node parts stay at
  // their defaults until the matching setup call fills them. The unique_ptr deque makes it
  // move-only, which is why records are built in place in the map and handled by reference.
  struct Object {
    uint8_t type = 0;
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    uint32_t clientFlags = 0;
    uint32_t userFlags = 0;
    KRVector pos;
    KRRotation rot;
    KRVector scale{1, 1, 1};
    float r = 1, g = 1, b = 1, a = 1;
    std::string file;
    std::string skin;
    float lightRadius = 0;
    KRVector dims;
    KRVector lightColour;
    uint16_t containerCode = 0;
    // Particle systems.
    std::string texture;
    float gravity = 0;
    float particleRadius = 0;
    uint32_t addCalls = 0;
    uint32_t added = 0;
    // Each particle has its own allocation, so the raw pointers given to effects and the next
    // links stay good while the deque shifts its elements. They end when that particle is evicted
    // or removed, or when its object goes.
    std::deque<std::unique_ptr<KRParticle>> particles;  // oldest first
    // Canvases.
    CanvasDrawFn canvasFn = nullptr;
    void* canvasData = nullptr;
    // Poly grids.
    std::vector<uint8_t> heights;
    uint32_t gridWidth = 0, gridHeight = 0;
    std::vector<PolyGridColor> gridColours;
    std::string gridTexture;
    float gridTextureInfo[4] = {};
    // Node control.
    NodeControlFn nodeControl = nullptr;
    void* nodeControlData = nullptr;
    bool removed = false;
  };

  float GetTime() override { return time; }
  float GetFrameTime() override { return frameTime; }
  HSTRING CreateString(const char* text) override { return drev::compat::StringCreate(text); }
  const char* GetStringData(HSTRING h) override { return drev::compat::StringGetData(h); }
  void FreeString(HSTRING h) override { drev::compat::StringFree(h); }

  // The out handle is zeroed before anything can fail, so a refused creation reads as 0. With
  // failCreate set, no handle is used up and created does not rise, which lets a test exercise an
  // effect's failure path.
  ObjectHandle* CreateObject(ObjectHandle* out, ObjectCreateStruct* ocs) override {
    if (out) *out = 0;
    if (!ocs || failCreate) return out;
    const ObjectHandle h = nextHandle++;
    // A std::map node does not move when others are inserted, so this reference, and pointers from
    // Find, last until that very object is erased.
    Object& o = objects[h];
    o.type = ocs->objectType;
    o.flags = ocs->flags;
    o.flags2 = ocs->flags2;
    o.pos = ocs->pos;
    o.rot = ocs->rotation;
    o.scale = ocs->scale;
    o.file = ocs->fileName;
    o.skin = ocs->skinNames[0];
    ++created;
    if (out) *out = h;
    return out;
  }
  // Erasing the record also frees its particles and grid data, so pointers obtained from them end
  // here. A second removal of the same handle returns KR_ERROR and is not counted, so removedCount
  // holds successful removals only.
  KRRESULT RemoveObject(ObjectHandle h) override {
    auto it = objects.find(h);
    if (it == objects.end()) return KR_ERROR;
    objects.erase(it);
    ++removedCount;
    return KR_OK;
  }
  // The pointer is for immediate use: it dangles once RemoveObject takes the handle.
  Object* Find(ObjectHandle h) {
    auto it = objects.find(h);
    return it == objects.end() ? nullptr : &it->second;
  }
  // Objects of a type still alive.
  int CountOfType(uint8_t type) const {
    int n = 0;
    for (const auto& [h, o] : objects)
      if (o.type == type) ++n;
    return n;
  }

  KRRESULT GetObjectPos(ObjectHandle h, KRVector* pos) override {
    if (!pos) return KR_ERROR;
    Object* o = Find(h);
    *pos = o ? o->pos : KRVector{};
    return o ? KR_OK : KR_ERROR;
  }
  KRRESULT SetObjectPos(ObjectHandle h, const KRVector* pos) override {
    Object* o = Find(h);
    if (!o || !pos) return KR_ERROR;
    o->pos = *pos;
    return KR_OK;
  }
  // Unlike GetObjectPos, an unknown handle still returns KR_OK here, with a default rotation; only
  // a null output is an error.
  KRRESULT GetObjectRotation(ObjectHandle h, KRRotation* rot) override {
    if (!rot) return KR_ERROR;
    Object* o = Find(h);
    *rot = o ? o->rot : KRRotation{};
    return KR_OK;
  }
  KRRESULT SetObjectRotation(ObjectHandle h, const KRRotation* rot) override {
    Object* o = Find(h);
    if (!o || !rot) return KR_ERROR;
    o->rot = *rot;
    return KR_OK;
  }
  void SetObjectScale(ObjectHandle h, const KRVector* s) override {
    if (Object* o = Find(h); o && s) o->scale = *s;
  }
  void GetObjectScale(ObjectHandle h, KRVector* s) override {
    Object* o = Find(h);
    if (s) *s = o ? o->scale : KRVector{1, 1, 1};
  }
  void SetObjectColor(ObjectHandle h, float r, float g, float b, float a) override {
    if (Object* o = Find(h)) {
      o->r = r;
      o->g = g;
      o->b = b;
      o->a = a;
    }
  }
  void GetObjectColor(ObjectHandle h, float* r, float* g, float* b, float* a) override {
    Object* o = Find(h);
    if (r) *r = o ? o->r : 1;
    if (g) *g = o ? o->g : 1;
    if (b) *b = o ? o->b : 1;
    if (a) *a = o ? o->a : 1;
  }
  // As the engine does, the word reports 0x10 for an object drawn in the last frame.
  uint32_t GetObjectFlags(ObjectHandle h) override {
    Object* o = Find(h);
    // The 0x10 bit is worked out at read time from the drawn set and is not stored by this call. A
    // test makes an object visible by adding its handle to drawn, and hides it by taking it out.
    return o ? o->flags | (drawn.count(h) ? 0x10u : 0u) : 0;
  }
  void SetObjectFlags(ObjectHandle h, uint32_t flags) override {
    if (Object* o = Find(h)) o->flags = flags;
  }
  KRRESULT GetObjectUserFlags(ObjectHandle h, uint32_t* flags) override {
    Object* o = Find(h);
    if (flags) *flags = o ? o->userFlags : 0;
    return o ? KR_OK : KR_ERROR;
  }
  uint32_t GetObjectClientFlags(ObjectHandle h) override {
    Object* o = Find(h);
    return o ? o->clientFlags : 0;
  }
  void SetObjectClientFlags(ObjectHandle h, uint32_t flags) override {
    if (Object* o = Find(h)) o->clientFlags = flags;
  }
  KRRESULT GetObjectDims(ObjectHandle h, KRVector* dims) override {
    Object* o = Find(h);
    if (dims) *dims = o ? o->dims : KRVector{};
    return o ? KR_OK : KR_ERROR;
  }
  void SetLightColor(ObjectHandle h, float r, float g, float b) override {
    if (Object* o = Find(h)) o->lightColour = KRVector{r, g, b};
  }
  void SetLightRadius(ObjectHandle h, float radius) override {
    if (Object* o = Find(h)) o->lightRadius = radius;
  }
  // The world's light animations (the engine registry) when lightAnims is set.
  IKRLightAnim* GetLightAnimInterface() override { return lightAnims ? &lightAnim : nullptr; }
  ObjectHandle* GetClientObject(ObjectHandle* out) override {
    if (out) *out = playerObject;
    return out;
  }
  KRRESULT GetLocalClientID(int32_t* id) override {
    if (id) *id = localClientId;
    return KR_OK;
  }
  void GetListener(uint32_t* inside, KRVector* pos, KRRotation* rot) override {
    if (inside) *inside = 0;
    if (pos) *pos = listenerPos;
    if (rot) *rot = listenerRot;
  }
  SurfaceHandle GetScreenSurface() override { return 1; }
  // The surface handle is ignored, so any surface reports the screen's size. Only the width can be
  // changed by a test; the height is fixed.
  void GetSurfaceDims(SurfaceHandle, uint32_t* w, uint32_t* h) override {
    if (w) *w = screenWidth;
    if (h) *h = 480;
  }

  // Containers: one box per container object (min, max).
  uint32_t FindContainersAtPoint(const KRVector* p, ObjectHandle* handles, uint32_t capacity) override {
    // Bounds are inclusive on all three axes, so a point on a face counts as within. The result
    // never exceeds capacity, and overlapping boxes come out in ascending handle order because the
    // map is sorted by handle.
    uint32_t n = 0;
    for (const auto& [h, box] : containers) {
      const auto& [lo, hi] = box;
      if (p && p->x >= lo.x && p->x <= hi.x && p->y >= lo.y && p->y <= hi.y && p->z >= lo.z && p->z <= hi.z &&
          n < capacity)
        handles[n++] = h;
    }
    return n;
  }
  KRRESULT GetContainerCode(ObjectHandle h, uint16_t* code) override {
    Object* o = Find(h);
    if (code) *code = o ? o->containerCode : 0;
    return o ? KR_OK : KR_ERROR;
  }
  // A plain object at the position (a server object stand-in).
  ObjectHandle AddObject(const KRVector& pos, uint32_t userFlags = 0) {
    ObjectCreateStruct ocs;
    ocs.pos = pos;
    ObjectHandle h = 0;
    CreateObject(&h, &ocs);
    objects[h].userFlags = userFlags;
    return h;
  }
  // A liquid box (user flag 1) of the code.
  ObjectHandle AddContainer(const KRVector& lo, const KRVector& hi, uint16_t code) {
    ObjectCreateStruct ocs;
    ocs.objectType = 0;
    ObjectHandle h = 0;
    CreateObject(&h, &ocs);
    Object& o = objects[h];
    o.userFlags = 1;
    o.containerCode = code;
    // The point query reads this table and not the object's position, so moving the container
    // object does not move its box.
    containers[h] = {lo, hi};
    return h;
  }

  // The floor y = floorY (normal up) and, when wall, the plane x = wallX (normal -x).
  uint32_t IntersectSegment(IntersectQuery* q, IntersectInfo* info) override {
    ++segmentQueries;
    if (!q || !info) return 0;
    // Real hits have t in 0..1, so 2 means nothing found yet and the test for best > 1 below
    // reports a miss.
    float best = 2;
    KRVector normal;
    const KRVector d = q->to - q->from;
    // Only a downward crossing counts, and the end must lie strictly below. A step ending exactly
    // on the floor misses, and the next one starting there and going down hits at t = 0, so a path
    // split at the floor gets one hit, not two. From y = 3 to y = -1 with the floor at 0, t = (0 -
    // 3) / -4 = 0.75.
    if (floor && q->from.y >= floorY && q->to.y < floorY && d.y != 0) {
      const float t = (floorY - q->from.y) / d.y;
      if (t < best) {
        best = t;
        normal = KRVector{0, 1, 0};
      }
    }
    // The wall is one-sided too: only movement towards +x hits it. From x = 0 to x = 8 with wallX
    // = 2, t = 2 / 8 = 0.25; the way back passes through.
    if (wall && q->from.x <= wallX && q->to.x > wallX && d.x != 0) {
      const float t = (wallX - q->from.x) / d.x;
      if (t < best) {
        best = t;
        normal = KRVector{-1, 0, 0};
      }
    }
    // Floor and wall both report worldObject; a nearer blocker replaces it with its own handle.
    ObjectHandle hitObject = worldObject;
    for (ObjectHandle h : blockers) {
      Object* o = Find(h);
      // A blocker whose object has been removed may stay in the list; it is simply passed over.
      if (!o) continue;
      // The box is built from the live position and dims, with dims as half extents, so a blocker
      // that moves between queries is hit at its new place.
      const float t = BoxEntry(q->from, d, o->pos - o->dims, o->pos + o->dims);
      // The filter comes last in the condition, so it is asked only about boxes that would become
      // the nearest hit. A filter that counts its calls does not see boxes behind a hit already
      // found.
      if (t >= 0 && t < best && (!q->filter || q->filter(h, q->userData))) {
        best = t;
        hitObject = h;
        // A box hit does not work out which face was struck: its normal is the reversed segment,
        // with the segment's length rather than unit length.
        normal = d * -1.0f;
      }
    }
    if (best > 1) return 0;
    info->point = q->from + d * best;
    info->planeNormal = normal;
    info->object = hitObject;
    // The surface number itself travels as the poly handle, and GetPolySurfaceType hands it back.
    // A hitSurface of 0 goes out as INVALID_HPOLY, which that method turns into 0 again. It
    // applies to blocker hits as well as to floor and wall.
    info->poly = hitSurface ? hitSurface : INVALID_HPOLY;
    return 1;
  }
  KRRESULT GetPolySurfaceType(HPOLY poly, uint32_t* surface) override {
    if (surface) *surface = poly == INVALID_HPOLY ? 0 : poly;
    return KR_OK;
  }

  // Particles.
  KRRESULT SetupParticleSystem(ObjectHandle h, const char* texture, float gravity, uint32_t flags,
                               float size) override {
    Object* o = Find(h);
    if (!o) return KR_ERROR;
    o->texture = texture ? texture : "";
    o->gravity = gravity;
    o->particleRadius = size;
    return KR_OK;
  }
  // Keeps the deque and the particles' next links in step, since effects may walk the links from
  // GetParticles while tests read the deque. The added counter includes evicted particles: 3000
  // calls on one system leave added at 3000 and 2048 particles held.
  KRParticle* AddParticle(ObjectHandle h, const KRVector* pos, const KRVector* velocity, const KRVector* color,
                          float lifetime) override {
    Object* o = Find(h);
    if (!o) return nullptr;
    auto p = std::make_unique<KRParticle>();
    p->pos = pos ? *pos : KRVector{};
    p->velocity = velocity ? *velocity : KRVector{};
    p->color = color ? *color : KRVector{};
    p->lifetime = lifetime;
    p->totalLifetime = lifetime;
    // A full system gives up its oldest, as the engine's store does: a vent emitting on every
    // step otherwise grows without end, and every step walks all it ever made.
    if (o->particles.size() >= kParticlesPerSystem) o->particles.pop_front();
    // Appended in constant time: relinking the whole list made a busy emitter quadratic.
    if (!o->particles.empty()) o->particles.back()->next = p.get();
    // The link above has to be made first, because this move empties p.
    o->particles.push_back(std::move(p));
    ++o->added;
    return o->particles.back().get();
  }
  // Only records the call: addCalls rises by one and added by count, but no KRParticle is made, so
  // GetParticles does not show these. The last ranges are shared by all systems and hold the most
  // recent call's values alone.
  void AddParticles(ObjectHandle h, uint32_t count, const KRVector* posMin, const KRVector* posMax,
                    const KRVector* velMin, const KRVector* velMax, const KRVector* colMin, const KRVector* colMax,
                    float lifeMin, float lifeMax) override {
    Object* o = Find(h);
    if (!o) return;
    ++o->addCalls;
    o->added += count;
    lastVelMin = velMin ? *velMin : KRVector{};
    lastVelMax = velMax ? *velMax : KRVector{};
    lastPosMin = posMin ? *posMin : KRVector{};
    lastPosMax = posMax ? *posMax : KRVector{};
    lastLifeMin = lifeMin;
    lastLifeMax = lifeMax;
  }
  uint32_t GetParticles(ObjectHandle h, KRParticle** first, KRParticle** last) override {
    Object* o = Find(h);
    if (first) *first = o && !o->particles.empty() ? o->particles.front().get() : nullptr;
    if (last) *last = o && !o->particles.empty() ? o->particles.back().get() : nullptr;
    return o ? static_cast<uint32_t>(o->particles.size()) : 0;
  }
  // Reads the particle's own field, so an effect sees whatever lifetime was last written to it;
  // the object handle plays no part.
  KRRESULT GetParticleLifetime(ObjectHandle, KRParticle* p, float* life) override {
    if (life) *life = p ? p->lifetime : 0;
    return KR_OK;
  }
  KRRESULT GetParticleTotalLifetime(ObjectHandle, KRParticle* p, float* life) override {
    if (life) *life = p ? p->totalLifetime : 0;
    return KR_OK;
  }
  // Finds the particle by address and reads p->next only after a match, so a pointer that is not
  // in this system is left alone without being dereferenced.
  void RemoveParticle(ObjectHandle h, KRParticle* p) override {
    Object* o = Find(h);
    if (!o) return;
    for (auto it = o->particles.begin(); it != o->particles.end(); ++it)
      if (it->get() == p) {
        // Only the one before it links anew: clearing a system from its head is linear.
        if (it != o->particles.begin()) (*std::prev(it))->next = p->next;
        // The erase destroys the particle, so the previous link must already be patched, and
        // neither p nor the iterator may be used afterwards; hence the break.
        o->particles.erase(it);
        break;
      }
  }

  // Poly grids: heights and colour table per grid; a fit centres the grid in the box with the
  // box's half extents as its scale.
  uint32_t InitPolyGrid(ObjectHandle h, uint32_t width, uint32_t height, uint32_t) override {
    Object* o = Find(h);
    if (!o) return 0;
    o->gridWidth = width;
    o->gridHeight = height;
    // The cast makes the product size_t, so two large 32-bit sides do not wrap where size_t is
    // wider. Setting up a grid again zeroes its heights and replaces its colours.
    o->heights.assign(static_cast<size_t>(width) * height, 0);
    o->gridColours.assign(256, PolyGridColor{});
    return 1;
  }
  KRRESULT GetPolyGridInfo(ObjectHandle h, uint8_t** data, uint32_t* width, uint32_t* height,
                           PolyGridColor** colours) override {
    Object* o = Find(h);
    // Empty heights stand for a grid that was never set up, so a grid with a zero side is refused
    // in the same way.
    if (!o || o->heights.empty()) return KR_ERROR;
    // These point straight into the object's vectors, so writes by the effect are what the test
    // later reads. They hold until the next InitPolyGrid on the object or its removal.
    if (data) *data = o->heights.data();
    if (width) *width = o->gridWidth;
    if (height) *height = o->gridHeight;
    if (colours) *colours = o->gridColours.data();
    return KR_OK;
  }
  // Only computes the fit; the caller has to apply it to the object. A box from (0, 0, 0) to (10,
  // 2, 4) gives position (5, 1, 2) and scale (5, 1, 2), whatever the grid's width and height.
  KRRESULT FitPolyGrid(ObjectHandle h, const KRVector* lo, const KRVector* hi, KRVector* pos,
                       KRVector* scale) override {
    if (!Find(h) || !lo || !hi) return KR_ERROR;
    if (pos) *pos = (*lo + *hi) * 0.5f;
    if (scale) *scale = (*hi - *lo) * 0.5f;
    return KR_OK;
  }
  KRRESULT SetPolyGridTexture(ObjectHandle h, const char* name) override {
    Object* o = Find(h);
    if (!o) return KR_ERROR;
    o->gridTexture = name ? name : "";
    return KR_OK;
  }
  KRRESULT GetPolyGridTextureInfo(ObjectHandle h, float* a, float* b, float* c, float* d) override {
    Object* o = Find(h);
    if (!o) return KR_ERROR;
    *a = o->gridTextureInfo[0], *b = o->gridTextureInfo[1], *c = o->gridTextureInfo[2], *d = o->gridTextureInfo[3];
    return KR_OK;
  }
  KRRESULT SetPolyGridTextureInfo(ObjectHandle h, float a, float b, float c, float d) override {
    Object* o = Find(h);
    if (!o) return KR_ERROR;
    o->gridTextureInfo[0] = a, o->gridTextureInfo[1] = b, o->gridTextureInfo[2] = c, o->gridTextureInfo[3] = d;
    return KR_OK;
  }

  // Line systems: each line knows its system; the lines of a system in the order added.
  struct TestLine {
    KRLineInfo info;
    ObjectHandle system = 0;
  };
  KRLine* AddLine(ObjectHandle system, const KRLineInfo* info) override {
    if (!Find(system)) return nullptr;
    auto line = std::make_unique<TestLine>();
    line->system = system;
    if (info) line->info = *info;
    // The line's address serves only as a lookup key and is never read as a KRLine here. It must
    // be taken before the move on the next line, and it stays unique for as long as the line
    // lives.
    KRLine* key = reinterpret_cast<KRLine*>(line.get());
    lines[key] = std::move(line);
    return key;
  }
  void GetLineInfo(KRLine* line, KRLineInfo* out) override {
    auto it = lines.find(line);
    if (it != lines.end() && out) *out = it->second->info;
  }
  void SetLineInfo(KRLine* line, const KRLineInfo* in) override {
    auto it = lines.find(line);
    if (it != lines.end() && in) it->second->info = *in;
  }
  void RemoveLine(ObjectHandle system, KRLine* line) override {
    auto it = lines.find(line);
    // The line goes only if the given system owns it; naming another system leaves it in place.
    if (it != lines.end() && it->second->system == system) lines.erase(it);
  }
  int LinesOf(ObjectHandle system) const {
    int n = 0;
    for (const auto& [key, line] : lines) n += line->system == system ? 1 : 0;
    return n;
  }

  KRRESULT SetCanvasFn(ObjectHandle h, CanvasDrawFn fn, void* data) override {
    Object* o = Find(h);
    if (!o) return KR_ERROR;
    o->canvasFn = fn;
    o->canvasData = data;
    return KR_OK;
  }
  KRRESULT SetCanvasRadius(ObjectHandle, float) override { return KR_OK; }
  void RotateLocalY(KRRotation* q, float a) override {
    if (q) RotateAboutLocalY(*q, a);
  }

  KRRESULT PlaySound(PlaySoundInfo* info) override {
    if (!info) return KR_MISSING_OUTPUT;
    sounds.push_back(info->fileName);
    // Handles count from 1, so 0 never names a sound and the file of handle n is sounds[n - 1].
    info->soundHandle = sounds.size();
    return KR_OK;
  }

  // Client-to-server messages: the id and the bytes of each one ended.
  struct Sent {
    uint8_t id;
    std::vector<uint8_t> bytes;
  };
  IKRMessage* StartMessage(uint8_t id) override {
    auto* msg = drev::compat::MessageBuffer::CreateWriter();
    // The writer is created without the id, so it is kept aside by pointer until EndMessage pairs
    // it with the bytes. Entries left in startedIds show messages that were begun but not ended.
    startedIds[msg] = id;
    return msg;
  }
  // Expects a message from StartMessage, since it casts to that concrete type. The bytes are
  // copied into sent before Release, so the record does not depend on the buffer's life.
  KRRESULT EndMessage(IKRMessage* msg, uint32_t) override {
    auto* buffer = static_cast<drev::compat::MessageBuffer*>(msg);
    uint64_t n = 0;
    const uint8_t* bytes = buffer->GetWrittenBytes(&n);
    sent.push_back({startedIds[msg], std::vector<uint8_t>(bytes, bytes + n)});
    startedIds.erase(msg);
    buffer->Release();
    return KR_OK;
  }

  HCONSOLEVAR GetConsoleVar(const char* name) override {
    auto it = vars.find(name);
    // The handle is the address of the float inside the map. Map nodes stay put, so a held handle
    // remains valid as variables are added and sees later values at once.
    return it == vars.end() ? nullptr : reinterpret_cast<HCONSOLEVAR>(&it->second);
  }
  float GetVarValueFloat(HCONSOLEVAR var) override { return var ? *reinterpret_cast<float*>(var) : 0.0f; }
  // "+name value" makes (or sets) the variable, as the console does.
  void RunConsoleString(const char* text) override {
    consoleLines.push_back(text ? text : "");
    char name[64];
    float value = 0;
    // The width of 63 leaves room for the terminator in name. Both fields must parse: "+Gamma 1.5"
    // sets Gamma to 1.5, while a line without the plus or without a number is only recorded in
    // consoleLines.
    if (text && std::sscanf(text, "+%63s %f", name, &value) == 2) vars[name] = value;
  }

  // Sounds' levels by handle (a sound without one has ended); the windows asked for.
  KRRESULT GetSoundLevel(HSOUNDDE sound, float seconds, float* level) override {
    if (!level) return KR_MISSING_OUTPUT;
    levelWindows.push_back(seconds);
    // The function takes precedence over the table, which is then not looked at. Without it, a
    // sound missing from soundLevels reads as -1.
    if (soundLevelOf) {
      *level = soundLevelOf(sound, seconds);
      return KR_OK;
    }
    auto it = soundLevels.find(sound);
    *level = it == soundLevels.end() ? -1.0f : it->second;
    return KR_OK;
  }
  // Only notes the handle. The sound's entry in soundLevels stays, so a test that wants it to read
  // as ended must erase that entry.
  KRRESULT KillSound(HSOUNDDE sound) override {
    killedSounds.push_back(sound);
    return KR_OK;
  }
  // Node control: the callback and data each object holds.
  KRRESULT SetNodeControl(ObjectHandle object, NodeControlFn fn, void* data) override {
    Object* o = Find(object);
    if (!o) return KR_ERROR;
    o->nodeControl = fn;
    o->nodeControlData = data;
    ++nodeControlCalls;
    return KR_OK;
  }
  KRRESULT ResetModelAnimation(ObjectHandle object) override {
    animationResets.push_back(object);
    return KR_OK;
  }

  float time = 0;
  float frameTime = 1.0f / 60;
  // Starting at 100 keeps created objects clear of worldObject's default of 1 and of 0, which
  // means no object.
  ObjectHandle nextHandle = 100;
  std::map<ObjectHandle, Object> objects;
  std::map<ObjectHandle, std::pair<KRVector, KRVector>> containers;
  int created = 0;
  int removedCount = 0;
  bool failCreate = false;
  bool lightAnims = false;
  IKRLightAnim lightAnim;
  ObjectHandle playerObject = 0;
  int32_t localClientId = 0;
  KRVector listenerPos;
  KRRotation listenerRot;
  uint32_t screenWidth = 640;
  bool floor = true;
  float floorY = 0;
  bool wall = false;
  float wallX = 0;
  uint32_t hitSurface = 0;
  // Must match the host's worldObject, or its IsWorldObject will not recognise floor and wall
  // hits.
  ObjectHandle worldObject = 1;
  int segmentQueries = 0;
  KRVector lastVelMin, lastVelMax, lastPosMin, lastPosMax;
  float lastLifeMin = 0, lastLifeMax = 0;
  std::vector<std::string> sounds;
  std::map<std::string, float> vars;
  std::vector<std::string> consoleLines;
  // Objects whose boxes (position +- dims) segment queries hit when the query's filter takes them.
  std::vector<ObjectHandle> blockers;
  std::vector<Sent> sent;
  std::map<IKRMessage*, uint8_t> startedIds;
  std::map<HSOUNDDE, float> soundLevels;
  // When set, the levels come from it instead (a sound system behind the test).
  std::function<float(HSOUNDDE, float)> soundLevelOf;
  std::vector<float> levelWindows;
  std::vector<HSOUNDDE> killedSounds;
  int nodeControlCalls = 0;
  // Objects the renderer drew in the last frame.
  std::set<ObjectHandle> drawn;
  std::map<KRLine*, std::unique_ptr<TestLine>> lines;
  std::vector<ObjectHandle> animationResets;

 private:
  // Where the segment from + d t (t in 0..1) enters the box; -1 when it misses or starts inside.
  static float BoxEntry(const KRVector& from, const KRVector& d, const KRVector& lo, const KRVector& hi) {
    float t0 = 0, t1 = 1;
    const float f[3] = {from.x, from.y, from.z}, dd[3] = {d.x, d.y, d.z}, l[3] = {lo.x, lo.y, lo.z},
                h[3] = {hi.x, hi.y, hi.z};
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
      // A start exactly on a face counts as inside, so a segment leaving a surface it touches does
      // not hit that box again.
      inside = inside && f[i] >= l[i] && f[i] <= h[i];
      // Without movement on this axis the division below would be by zero. The start alone
      // decides: outside the slab is a miss, within it the axis sets no limit.
      if (dd[i] == 0) {
        if (f[i] < l[i] || f[i] > h[i]) return -1;
        continue;
      }
      float a = (l[i] - f[i]) / dd[i], b = (h[i] - f[i]) / dd[i];
      // Moving in the negative direction reaches the high face first: from 10 with d = -10 and a
      // box from 4 to 6, a = 0.6 and b = 0.4, and the swap restores entry before exit.
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
      if (t0 > t1) return -1;
    }
    return inside ? -1 : t0;
  }

};

// A host with settings from a map, a camera, a sunglass mode and a recorded screen flash.
class SfxTestHost : public SFXHost {
 public:
  bool HasClientShell() override { return shell; }
  float GetFrameTime() override { return frameTime; }
  float GetGameVarFloat(const char* name, float def) override {
    auto it = vars.find(name);
    return it == vars.end() ? def : it->second;
  }
  int32_t GetGameVarInt(const char* name, int32_t def) override {
    auto it = vars.find(name);
    // Shares the float map with GetGameVarFloat, and the cast drops the fraction towards zero, so
    // 2.9 reads as 2 and -2.9 as -2.
    return it == vars.end() ? def : static_cast<int32_t>(it->second);
  }
  void StartScreenFlash(const KRVector& colour, const KRVector& position, float range, float hold, float rise,
                        float fall) override {
    flashes.push_back({colour, position, range, hold, rise, fall});
  }
  bool GetCameraPosition(KRVector* p) override {
    if (p) *p = camera;
    return true;
  }
  void GetPlayerViewRotation(KRRotation* r) override {
    if (r) *r = viewRotation;
  }
  int32_t GetSunglassMode() override { return sunglassMode; }
  CGameSoundMgr* GetSoundMgr() override { return soundMgr; }
  void KillSound(HSOUNDDE sound) override { killed.push_back(sound); }
  // Keeps just the latest position for each sound, not the path it took.
  void SetSoundPosition(HSOUNDDE sound, const KRVector& position) override { soundMoves[sound] = position; }
  std::string GetWeatherString(const char* key) override {
    auto it = weather.find(key ? key : "");
    return it == weather.end() ? std::string() : it->second;
  }
  // Parses the text from GetWeatherString, so a missing key, or text that does not start with a
  // number, reads as 0.
  float GetWeatherFloat(const char* key) override { return static_cast<float>(std::atof(GetWeatherString(key).c_str())); }
  std::string GetSpecialFXString(const char* key) override {
    auto it = specialFX.find(key ? key : "");
    return it == specialFX.end() ? std::string() : it->second;
  }
  // Records only the kind, and returns the same handle for each call, so weapon sounds cannot be
  // told apart by handle.
  uintptr_t PlayWeaponSound(const WeaponRecord*, const KRVector&, int32_t kind) override {
    weaponSounds.push_back(kind);
    return 1;
  }
  ObjectHandle GetPlayerViewWeaponObject() override { return viewWeapon; }
  bool IsPlayerViewWeaponUp() override { return viewWeaponUp; }
  void RebuildPlayerViewWeapon() override { ++rebuilds; }
  bool IsVrModeActive() override { return vr; }
  // Stores the place with y as 0; the third argument is not kept.
  void AddWaterRipple(float x, float z, float s) override { ripples.push_back({x, 0, z}); }
  bool IsWorldObject(ObjectHandle h) override { return h == worldObject; }
  void SetParticleSystemRate(ObjectHandle system, float rate) override { rates.push_back({system, rate}); }
  void SetFlashlightObjects(ObjectHandle light, ObjectHandle second) override { flashlightObjects = {light, second}; }
  void SetFlashlightModelObject(ObjectHandle model) override { flashlightModel = model; }
  bool GetVrFlashlightPose(KRVector* p, KRVector* d) override {
    // On failure the outputs are left untouched, so the caller must go by the return value.
    if (!vrPoseValid) return false;
    *p = vrPosePosition;
    *d = vrPoseDirection;
    return true;
  }
  void UpdateAiFlashlight(const void* owner, const KRVector* p, const KRVector* d, ObjectHandle light,
                          bool on) override {
    ++aiFlashlightCalls;
    // Switching off, or a missing position or direction, drops the owner's entry, so aiFlashlights
    // holds only lights that are on now. The call counter rises either way.
    if (!on || !p || !d) {
      aiFlashlights.erase(owner);
      return;
    }
    aiFlashlights[owner] = {*p, *d, light};
  }
  uintptr_t PlayClientSound(const char* file, const KRVector& position, float radius, uint8_t priority,
                            bool local) override {
    clientSounds.push_back({file ? file : "", position, radius, priority, local});
    // The call is recorded first and then passed to the base class, whose return value the effect
    // receives.
    return SFXHost::PlayClientSound(file, position, radius, priority, local);
  }
  float GetSoundDuration(HSOUNDDE sound) override { return soundDurationOf ? soundDurationOf(sound) : soundDuration; }
  bool ShowSubtitle(int32_t id, CSpecialFX* speaker, const KRVector& position, float range, float duration) override {
    // With interface off the subtitle is refused and the one already held stays as it was.
    // Otherwise the single slot is overwritten, whoever spoke before.
    if (!interface) return false;
    subtitle = {true, id, speaker, position, range, duration};
    return true;
  }
  // The shown check matters because a cleared subtitle has a null speaker, which a null argument
  // would otherwise match.
  bool IsSubtitleOf(const CSpecialFX* speaker) override { return subtitle.shown && subtitle.speaker == speaker; }
  // Clears whichever speaker's subtitle is up, and counts the call even when none was.
  void ClearSubtitle() override {
    subtitle = Subtitle();
    ++subtitleClears;
  }
  void TimeSubtitleBySound(CSpecialFX* speaker, float seconds) override {
    // Logged before the ownership check, so soundTimings also has calls from speakers whose
    // subtitle has been replaced; those leave the current duration alone.
    soundTimings.push_back(seconds);
    if (subtitle.shown && subtitle.speaker == speaker) subtitle.duration = seconds;
  }
  bool IsCinematicLive() override { return cinematic; }
  uint8_t GetBossMeter() override { return bossMeter; }
  bool IsExternalView() override { return externalView; }

  // Model queries: nodes and sockets by object and name, at fixed world transforms.
  struct Transform {
    KRVector pos;
    KRRotation rot;
  };
  bool FindNode(ObjectHandle object, const char* name, uint64_t* node) override {
    return Lookup(nodes, object, name, node);
  }
  bool GetNodeTransform(ObjectHandle object, uint64_t node, KRVector* p, KRRotation* r) override {
    return Transformed(nodes, object, node, p, r);
  }
  bool FindSocket(ObjectHandle object, const char* name, uint64_t* socket) override {
    return Lookup(sockets, object, name, socket);
  }
  bool GetSocketTransform(ObjectHandle object, uint64_t socket, KRVector* p, KRRotation* r) override {
    return Transformed(sockets, object, socket, p, r);
  }
  bool ResetTrackerById(ObjectHandle object, uint8_t tracker) override {
    trackerResets.push_back({object, tracker});
    return true;
  }
  // Adds a node (or socket) to an object; its 1-based index.
  using Named = std::map<ObjectHandle, std::vector<std::pair<std::string, Transform>>>;
  // The returned index stays valid as more nodes are added, since entries are only appended.
  // Transforms are stored as given and do not follow the object when it moves.
  uint64_t AddNode(ObjectHandle object, const std::string& name, const KRVector& pos, const KRRotation& rot = {}) {
    nodes[object].push_back({name, {pos, rot}});
    return nodes[object].size();
  }
  uint64_t AddSocket(ObjectHandle object, const std::string& name, const KRVector& pos, const KRRotation& rot = {}) {
    sockets[object].push_back({name, {pos, rot}});
    return sockets[object].size();
  }
  // Gives a test write access to a node, so it can move it between steps. The pointer lies inside
  // a vector, so fetch it again after adding another node to the same object.
  Transform* NodeOf(ObjectHandle object, const std::string& name) {
    for (auto& [n, t] : nodes[object])
      if (n == name) return &t;
    return nullptr;
  }

  struct Flash {
    KRVector colour, position;
    float range, hold, rise, fall;
  };
  bool shell = true;
  float frameTime = 1.0f / 60;
  std::map<std::string, float> vars;
  std::vector<Flash> flashes;
  KRVector camera;
  KRRotation viewRotation;
  int32_t sunglassMode = -1;
  CGameSoundMgr* soundMgr = nullptr;
  std::vector<int32_t> weaponSounds;
  ObjectHandle viewWeapon = 0;
  bool viewWeaponUp = false;
  int rebuilds = 0;
  bool vr = false;
  std::vector<KRVector> ripples;
  ObjectHandle worldObject = 1;
  std::vector<std::pair<ObjectHandle, float>> rates;
  // Sounds stopped through the host; those stopped through the client go to its own killedSounds.
  std::vector<HSOUNDDE> killed;
  std::map<HSOUNDDE, KRVector> soundMoves;
  std::map<std::string, std::string> specialFX;
  std::map<std::string, std::string> weather;
  std::pair<ObjectHandle, ObjectHandle> flashlightObjects{0, 0};
  ObjectHandle flashlightModel = 0;
  bool vrPoseValid = false;
  KRVector vrPosePosition, vrPoseDirection;
  struct AiRecord {
    KRVector position, direction;
    ObjectHandle light;
  };
  std::map<const void*, AiRecord> aiFlashlights;
  int aiFlashlightCalls = 0;
  Named nodes, sockets;
  std::vector<std::pair<ObjectHandle, uint8_t>> trackerResets;
  struct ClientSound {
    std::string file;
    KRVector position;
    float radius;
    uint8_t priority;
    bool local;
  };
  std::vector<ClientSound> clientSounds;
  float soundDuration = -1;
  // When set, sounds' lengths come from it instead (-1 unknown).
  std::function<float(HSOUNDDE)> soundDurationOf;
  // The sound lengths handed to the subtitle after it came up.
  std::vector<float> soundTimings;
  struct Subtitle {
    bool shown = false;
    int32_t id = 0;
    CSpecialFX* speaker = nullptr;
    KRVector position;
    float range = 0, duration = 0;
  };
  bool interface = true;
  Subtitle subtitle;
  int subtitleClears = 0;
  bool cinematic = false;
  uint8_t bossMeter = 255;
  bool externalView = false;

 private:
  // The first entry of a name wins when names repeat. Results are i + 1, so 0 never names a node
  // or socket, and the output is written only on success.
  static bool Lookup(Named& table, ObjectHandle object, const char* name, uint64_t* out) {
    auto it = table.find(object);
    if (!name || it == table.end()) return false;
    for (size_t i = 0; i < it->second.size(); ++i) {
      if (it->second[i].first == name) {
        *out = i + 1;
        return true;
      }
    }
    return false;
  }
  static bool Transformed(Named& table, ObjectHandle object, uint64_t index, KRVector* p, KRRotation* r) {
    auto it = table.find(object);
    // Accepts the 1-based values that Lookup and the Add methods give: with two entries 1 and 2
    // are valid, while 0 and 3 are refused and leave the outputs unwritten.
    if (it == table.end() || index < 1 || index > it->second.size()) return false;
    *p = it->second[index - 1].second.pos;
    *r = it->second[index - 1].second.rot;
    return true;
  }
};

}  // namespace drev::test
