#pragma once
// A client engine interface for the effect tests: client objects live in a table (type,
// place, scale, colour, flags, file), particles are kept per system, lines drawn through a
// canvas are recorded, and the world is a floor plane (y = 0) with an optional wall (x =
// wallX) that segment queries hit. Time and frame time are fields the test steps.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/hstring.h"
#include "ikr_client.h"
#include "sfx_host.h"

namespace drev::test {

class SfxTestClient : public IKRClient {
 public:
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
    std::vector<std::unique_ptr<KRParticle>> particles;
    // Canvases.
    CanvasDrawFn canvasFn = nullptr;
    void* canvasData = nullptr;
    bool removed = false;
  };

  float GetTime() override { return time; }
  float GetFrameTime() override { return frameTime; }
  HSTRING CreateString(const char* text) override { return drev::compat::StringCreate(text); }
  const char* GetStringData(HSTRING h) override { return drev::compat::StringGetData(h); }
  void FreeString(HSTRING h) override { drev::compat::StringFree(h); }

  ObjectHandle* CreateObject(ObjectHandle* out, ObjectCreateStruct* ocs) override {
    if (out) *out = 0;
    if (!ocs || failCreate) return out;
    const ObjectHandle h = nextHandle++;
    Object& o = objects[h];
    o.type = ocs->objectType;
    o.flags = ocs->flags;
    o.pos = ocs->pos;
    o.rot = ocs->rotation;
    o.scale = ocs->scale;
    o.file = ocs->fileName;
    o.skin = ocs->skinNames[0];
    ++created;
    if (out) *out = h;
    return out;
  }
  KRRESULT RemoveObject(ObjectHandle h) override {
    auto it = objects.find(h);
    if (it == objects.end()) return KR_ERROR;
    objects.erase(it);
    ++removedCount;
    return KR_OK;
  }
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
  uint32_t GetObjectFlags(ObjectHandle h) override {
    Object* o = Find(h);
    return o ? o->flags : 0;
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
  void GetSurfaceDims(SurfaceHandle, uint32_t* w, uint32_t* h) override {
    if (w) *w = screenWidth;
    if (h) *h = 480;
  }

  // Containers: one box per container object (min, max).
  uint32_t FindContainersAtPoint(const KRVector* p, ObjectHandle* handles, uint32_t capacity) override {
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
    containers[h] = {lo, hi};
    return h;
  }

  // The floor y = floorY (normal up) and, when wall, the plane x = wallX (normal -x).
  uint32_t IntersectSegment(IntersectQuery* q, IntersectInfo* info) override {
    ++segmentQueries;
    if (!q || !info) return 0;
    float best = 2;
    KRVector normal;
    const KRVector d = q->to - q->from;
    if (floor && q->from.y >= floorY && q->to.y < floorY && d.y != 0) {
      const float t = (floorY - q->from.y) / d.y;
      if (t < best) {
        best = t;
        normal = KRVector{0, 1, 0};
      }
    }
    if (wall && q->from.x <= wallX && q->to.x > wallX && d.x != 0) {
      const float t = (wallX - q->from.x) / d.x;
      if (t < best) {
        best = t;
        normal = KRVector{-1, 0, 0};
      }
    }
    if (best > 1) return 0;
    info->point = q->from + d * best;
    info->planeNormal = normal;
    info->object = worldObject;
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
    o->particles.push_back(std::move(p));
    Relink(*o);
    ++o->added;
    return o->particles.back().get();
  }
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
  KRRESULT GetParticleLifetime(ObjectHandle, KRParticle* p, float* life) override {
    if (life) *life = p ? p->lifetime : 0;
    return KR_OK;
  }
  KRRESULT GetParticleTotalLifetime(ObjectHandle, KRParticle* p, float* life) override {
    if (life) *life = p ? p->totalLifetime : 0;
    return KR_OK;
  }
  void RemoveParticle(ObjectHandle h, KRParticle* p) override {
    Object* o = Find(h);
    if (!o) return;
    for (auto it = o->particles.begin(); it != o->particles.end(); ++it)
      if (it->get() == p) {
        o->particles.erase(it);
        break;
      }
    Relink(*o);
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
    info->soundHandle = sounds.size();
    return KR_OK;
  }

  HCONSOLEVAR GetConsoleVar(const char* name) override {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : reinterpret_cast<HCONSOLEVAR>(&it->second);
  }
  void RunConsoleString(const char* text) override { consoleLines.push_back(text ? text : ""); }

  float time = 0;
  float frameTime = 1.0f / 60;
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
  ObjectHandle worldObject = 1;
  int segmentQueries = 0;
  KRVector lastVelMin, lastVelMax, lastPosMin, lastPosMax;
  float lastLifeMin = 0, lastLifeMax = 0;
  std::vector<std::string> sounds;
  std::map<std::string, float> vars;
  std::vector<std::string> consoleLines;

 private:
  static void Relink(Object& o) {
    for (size_t i = 0; i < o.particles.size(); ++i)
      o.particles[i]->next = i + 1 < o.particles.size() ? o.particles[i + 1].get() : nullptr;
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
  std::string GetSpecialFXString(const char* key) override {
    auto it = specialFX.find(key ? key : "");
    return it == specialFX.end() ? std::string() : it->second;
  }
  uintptr_t PlayWeaponSound(const WeaponRecord*, const KRVector&, int32_t kind) override {
    weaponSounds.push_back(kind);
    return 1;
  }
  ObjectHandle GetPlayerViewWeaponObject() override { return viewWeapon; }
  bool IsPlayerViewWeaponUp() override { return viewWeaponUp; }
  void RebuildPlayerViewWeapon() override { ++rebuilds; }
  bool IsVrModeActive() override { return vr; }
  void AddWaterRipple(float x, float z, float s) override { ripples.push_back({x, 0, z}); }
  bool IsWorldObject(ObjectHandle h) override { return h == worldObject; }
  void SetParticleSystemRate(ObjectHandle system, float rate) override { rates.push_back({system, rate}); }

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
  std::vector<HSOUNDDE> killed;
  std::map<std::string, std::string> specialFX;
};

}  // namespace drev::test
