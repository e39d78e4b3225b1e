/*
 * Makes, files, updates and deletes the client's effects, and routes server messages and engine
 * notices to them. Both message handlers and client code end in CreateSFX, which initialises an
 * effect, creates its object and puts it in a list; UpdateSpecialFX later walks those lists and is
 * where finished effects are deleted. Removal is therefore in two steps: a notice marks the
 * effect, and the next pass frees it. Effects hold no pointer to the manager but reach it through
 * g_current, which Init sets, and through it the host. Without a host or client, the neutral host
 * answers from the engine client or with plain defaults.
 */
#include "drev/client/sfx/sfx_mgr.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "engine_services.h"
#include "model_manager.h"
#include "drev/client/sfx/sfx_create_structs.h"
#include "drev/client/sfx/sfx_factory.h"
#include "drev/shared/sound_mgr.h"

namespace {

// Stored with release in Init and loaded with acquire in Manager, so a thread that sees the
// pointer also sees what was written before it was published.
std::atomic<CSFXMgr*> g_current{nullptr};
// One bit per SFX id below 32, shared by every manager in the process and never cleared, so a line
// is logged once per run and not once per world.
std::atomic<uint32_t> g_unroutedLogged{0};

// The capacity table by id (26 is capped to 500 when its list is made).
constexpr uint16_t kCapacity[CSFXMgr::kNumSFXLists] = {
    10,  50, 1,   50,  50,  50,  1,   50,  50,  50,   // 0-9
    50,  50, 200, 1,   20,  200, 100, 50,  50,  50,   // 10-19
    100, 100, 50, 50,  200, 20,  1000, 100, 50, 10,   // 20-29
    100, 50, 20,  100, 100, 100, 100, 200, 200, 100,  // 30-39
    100, 50, 10,  10,  10,  10,                        // 40-45
};

// The 15 ids whose effects read their own message, in the router's order.
constexpr uint8_t kMessageBuilt[] = {SFX_BODY,      SFX_PROJECTILE,   SFX_WEAPON, SFX_EXPLOSION, SFX_CHARACTER,
                                     SFX_FIRE,      SFX_LIGHT,        SFX_STEAM,  SFX_SEARCHLIGHT,
                                     SFX_PARTICLESYSTEM, SFX_LASERTRIGGER, SFX_LIGHTNING, SFX_PLAYERVEHICLE,
                                     SFX_MINE,      SFX_LENSFLARE};

// Stands in when there is no current manager or it was given no host, so sfx::Host() can return a
// reference and callers need no null test.
SFXHost g_neutralHost;

}  // namespace

// ---- the effects' surroundings ----

namespace sfx {

CSFXMgr* Manager() { return g_current.load(std::memory_order_acquire); }

SFXHost& Host() {
  CSFXMgr* m = Manager();
  return m ? m->Host() : g_neutralHost;
}

float FrameTime() { return Host().GetFrameTime(); }

bool CineTrace() {
  static const bool on = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  return on;
}

}  // namespace sfx

// ---- the neutral host ----

float SFXHost::GetFrameTime() {
  CSFXMgr* m = sfx::Manager();
  IKRClient* c = m ? m->GetClient() : nullptr;
  // Without a client a step counts as 0.016 seconds, about 60 steps a second, so time-based
  // movement still advances.
  return c ? c->GetFrameTime() : 0.016f;
}

bool SFXHost::GetCameraPosition(KRVector* position) {
  CSFXMgr* m = sfx::Manager();
  IKRClient* c = m ? m->GetClient() : nullptr;
  if (!c || !position) return false;
  uint32_t inside = 0;
  c->GetListener(&inside, position, nullptr);
  return true;
}

// The rotation is reset before the client is looked up, so the caller gets a defined value even
// when nobody can fill it.
void SFXHost::GetPlayerViewRotation(KRRotation* rotation) {
  if (!rotation) return;
  *rotation = KRRotation{};
  CSFXMgr* m = sfx::Manager();
  if (IKRClient* c = m ? m->GetClient() : nullptr) c->GetListener(nullptr, nullptr, rotation);
}

bool SFXHost::IsWorldObject(ObjectHandle object) { return drev::compat::IsWorldObjectHandle(object); }

// Returns 0 when nothing is played: no sound manager, an empty name or a radius that is not
// positive. The local flag plays no part in this host's version.
uintptr_t SFXHost::PlayClientSound(const char* file, const KRVector& position, float radius, uint8_t priority,
                                   bool local) {
  CGameSoundMgr* sounds = GetSoundMgr();
  if (!sounds || !file || !file[0] || radius <= 0) return 0;
  return sounds->PlaySoundFromPos(position, file, radius, priority);
}

namespace {
// Null until the current manager has a client; the node, socket and tracker calls below then
// answer false and leave their outputs untouched.
ModelManager* EngineModels() {
  CSFXMgr* m = sfx::Manager();
  IKRClient* c = m ? m->GetClient() : nullptr;
  return c ? c->GetModelManager() : nullptr;
}
}  // namespace

bool SFXHost::FindNode(ObjectHandle object, const char* name, uint64_t* node) {
  ModelManager* mm = EngineModels();
  return mm && name && mm->FindNode(object, name, node) == KR_OK;
}

bool SFXHost::GetNodeTransform(ObjectHandle object, uint64_t node, KRVector* position, KRRotation* rotation) {
  ModelManager* mm = EngineModels();
  return mm && mm->GetNodeTransform(object, node, position, rotation) == KR_OK;
}

bool SFXHost::FindSocket(ObjectHandle object, const char* name, uint64_t* socket) {
  ModelManager* mm = EngineModels();
  return mm && name && mm->FindSocket(object, name, socket) == KR_OK;
}

bool SFXHost::GetSocketTransform(ObjectHandle object, uint64_t socket, KRVector* position, KRRotation* rotation) {
  ModelManager* mm = EngineModels();
  return mm && mm->GetSocketTransform(object, socket, position, rotation) == KR_OK;
}

bool SFXHost::ResetTrackerById(ObjectHandle object, uint8_t tracker) {
  ModelManager* mm = EngineModels();
  return mm && mm->ResetTrackerById(object, tracker) == KR_OK;
}

// Turns an offset in the object's own axes into a world position: local (0, 0, 10) becomes the
// object's position plus 10 units along its forward axis. With no client or object the offset
// comes back unchanged, so for object 0 it is read as a world position already.
KRVector SFXHost::ObjectLocalToWorld(ObjectHandle object, const KRVector& local) {
  CSFXMgr* m = sfx::Manager();
  IKRClient* c = m ? m->GetClient() : nullptr;
  if (!c || !object) return local;
  KRVector pos;
  KRRotation rot;
  c->GetObjectPos(object, &pos);
  c->GetObjectRotation(object, &rot);
  KRVector right, up, forward;
  c->GetRotationAxes(rot, right, up, forward);
  return pos + right * local.x + up * local.y + forward * local.z;
}

// ---- the manager ----

CSFXMgr::~CSFXMgr() {
  // The effects go while this is still the current manager, so that they reach its host
  // (a steam vent stops its sound).
  for (CSFXList& list : lists_) list.Destroy();
  cameras_.Destroy();
  // The exchange clears the pointer only if it still names this manager; one initialised later
  // stays current when an older one is destroyed. The local copy is needed because a failed
  // exchange overwrites its first argument.
  CSFXMgr* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

SFXHost& CSFXMgr::Host() { return host_ ? *host_ : g_neutralHost; }

CSFXMgr* CSFXMgr::Current() { return sfx::Manager(); }

uint32_t CSFXMgr::ListCapacity(int id) { return id >= 0 && id < kNumSFXLists ? kCapacity[id] : 0; }

bool CSFXMgr::WasUnroutedLogged(uint8_t id) {
  // The bound comes first because shifting a 32-bit one by 32 or more is undefined; ids 32 to 45
  // therefore always answer false.
  return id < 32 && (g_unroutedLogged.load(std::memory_order_relaxed) & (1u << id)) != 0;
}

SFXFactoryFn CSFXMgr::SetFactory(uint8_t id, SFXFactoryFn factory) { return sfx::SetFactory(id, factory); }

// The manager is published before the client is tested, so it becomes current even when this
// returns false. Calling it again replaces the client but leaves allocated lists, and the effects
// in them, alone. A list that fails to allocate is logged and does not fail the call.
bool CSFXMgr::Init(IKRClient* client) {
  g_current.store(this, std::memory_order_release);
  if (!client) return false;
  client_ = client;
  for (int id = 0; id < kNumSFXLists; ++id) {
    if (lists_[id].IsAllocated()) continue;
    if (!lists_[id].Create(kCapacity[id]))
      drev::compat::GameLog(2, "[sfx] the effect list of id %d could not be allocated", id);
  }
  if (!cameras_.IsAllocated()) cameras_.Create(kCameraListSize);
  sfx::KeepShotEffectRoom(&CSFXMgr::ListCapacity);
  return true;
}

// The struct wins when both sources are given, and serverObject is used only with a message; a
// struct carries its own hServerObj. The order is fixed: Init binds the server object,
// CreateObject may read its position, and only a complete effect enters a list. Until Add succeeds
// this function owns the effect, so each failure path must both terminate and delete it.
CSpecialFX* CSFXMgr::CreateSFX(uint8_t id, const SFXCREATESTRUCT* cs, IKRMessage* msg, ObjectHandle serverObject) {
  if (id < 1 || id >= kNumSFXLists) return nullptr;
  CSpecialFX* fx = sfx::MakeEffect(id);
  if (!fx) return nullptr;
  bool ok = true;
  if (cs) ok = fx->Init(cs);
  else if (msg) ok = fx->InitFromMessage(serverObject, msg);
  if (ok) ok = fx->CreateObject(client_);
  if (!ok) {
    fx->Term();
    delete fx;
    return nullptr;
  }
  // Camera effects go to cameras_, so the searches, notices and update pass below, which walk
  // lists_, do not reach them.
  CSFXList& list = id == SFX_CAMERA ? cameras_ : lists_[id];
  if (!list.Add(fx)) {
    // No list takes it (its allocation failed): it would belong to nobody.
    fx->Term();
    delete fx;
    return nullptr;
  }
  static const bool messageTrace = drev::compat::GameTunable("VORLEN_MSG_TRACE") != nullptr;
  if (messageTrace)
    std::fprintf(stderr, "[sfx] made id=%u object=%u\n", static_cast<unsigned>(id),
                 static_cast<unsigned>(fx->GetServerObj()));
  // A new character effect for the local player calls for the view weapon to be rebuilt if it is
  // up. The test on the server object also keeps an unset player handle of 0 from matching an
  // unbound effect.
  if (id == SFX_CHARACTER && host_ && host_->HasClientShell() && client_ && fx->GetServerObj()) {
    ObjectHandle player = 0;
    client_->GetClientObject(&player);
    if (player == fx->GetServerObj() && host_->IsPlayerViewWeaponUp()) host_->RebuildPlayerViewWeapon();
  }
  return fx;
}

// The first byte is the SFX id, and what follows belongs to the effect. The id decides who reads
// it: the effect itself for the ids in kMessageBuilt, or a create struct filled here for the five
// ids in the switch.
void CSFXMgr::HandleSFXMsg(ObjectHandle serverObject, IKRMessage* msg) {
  if (!client_ || !msg) return;
  const uint8_t id = msg->ReadU8();
  static const bool messageTrace = drev::compat::GameTunable("VORLEN_MSG_TRACE") != nullptr;
  if (messageTrace)
    std::fprintf(stderr, "[msg] server->client effect id=%u object=%u (-> CSFXMgr)\n", static_cast<unsigned>(id),
                 static_cast<unsigned>(serverObject));
  if (sfx::CineTrace())
    std::fprintf(stderr, "[sfx] id=%u obj=%p\n", static_cast<unsigned>(id),
                 reinterpret_cast<void*>(static_cast<uintptr_t>(serverObject)));
  for (uint8_t built : kMessageBuilt) {
    // These effects get the message with its read position just past the id, so this loop must run
    // before TakeMessageBody uses up the unread bytes.
    if (built == id) {
      CreateSFX(id, nullptr, msg, serverObject);
      return;
    }
  }
  GameBodyView body = TakeMessageBody(msg);
  // The ids whose create struct the router reads from the message body itself.
  auto create = [&](auto cs) {
    // The object comes from the caller because it is not in the body. The struct lives only for
    // this call, so an effect must copy what it needs from it during Init.
    cs.hServerObj = serverObject;
    cs.Read(body);
    CreateSFX(id, &cs);
  };
  switch (id) {
    case SFX_POLYGRID:
      return create(PGCREATESTRUCT{});
    case SFX_DEBRIS:
      return create(DEBRISCREATESTRUCT{});
    case SFX_MARK:
      return create(MARKCREATESTRUCT{});
    case SFX_PICKUPITEM:
      return create(PICKUPITEMCREATESTRUCT_FX{});
    case SFX_WEATHER:
      return create(WFXCREATESTRUCT{});
    default:
      break;
  }
  if (id < 32) {
    const uint32_t bit = 1u << id;
    // fetch_or returns the bits as they were, so exactly one caller sees the bit clear and logs.
    // Id 9, for instance, uses bit 0x200: the first message finds it 0, later ones find it set.
    if ((g_unroutedLogged.fetch_or(bit, std::memory_order_relaxed) & bit) == 0)
      drev::compat::GameLog(0, "[sfx] id %u not routed by HandleSFXMsg \xe2\x80\x94 effect dropped (F834 parity)",
                            static_cast<unsigned>(id));
  }
}

// Also returns effects marked for removal if they are still bound, and object 0 finds the first
// unbound effect in the list.
CSpecialFX* CSFXMgr::FindFX(uint8_t id, ObjectHandle serverObject) {
  if (id >= kNumSFXLists) return nullptr;
  CSFXList& list = lists_[id];
  for (uint32_t i = 0; i < list.Capacity(); ++i) {
    CSpecialFX* fx = list.Get(i);
    if (fx && fx->GetServerObj() == serverObject) return fx;
  }
  return nullptr;
}

CSpecialFX* CSFXMgr::FindCharacterFX(ObjectHandle serverObject) {
  CSFXList& list = lists_[SFX_CHARACTER];
  for (uint32_t i = 0; i < list.Capacity(); ++i) {
    CSpecialFX* fx = list.Get(i);
    // Unlike FindFX this skips an effect waiting for removal, so a caller is not handed one that
    // the next pass deletes.
    if (fx && !fx->IsWaitingForRemove() && fx->GetServerObj() == serverObject) return fx;
  }
  return nullptr;
}

// The id and object must be read in this order, as the effect then reads its payload from where
// they end. A character effect that does not exist yet is made on the spot so that its payload is
// not lost; for other ids a message without a matching effect is dropped.
void CSFXMgr::HandleObjectFXMsg(IKRMessage* msg) {
  if (!msg) return;
  const uint8_t id = msg->ReadU8();
  const ObjectHandle object = msg->ReadObject();
  if (id >= kNumSFXLists) return;
  CSpecialFX* fx = FindFX(id, object);
  if (!fx && id == SFX_CHARACTER && object) {
    CHARCREATESTRUCT_FX cs;
    cs.hServerObj = object;
    fx = CreateSFX(SFX_CHARACTER, &cs);
  }
  if (fx) fx->OnServerMessage(msg);
}

void CSFXMgr::OnObjectRemove(ObjectHandle object) {
  // Unbound effects have server object 0, so without this test a removal of object 0 would mark
  // every one of them.
  if (!object) return;
  for (CSFXList& list : lists_) {
    for (uint32_t i = 0; i < list.Capacity(); ++i) {
      CSpecialFX* fx = list.Get(i);
      if (fx && fx->GetServerObj() == object) fx->WantRemove(true);
    }
  }
}

// Matches the effect's own client object, whereas removal and model keys match the server object
// it is bound to.
void CSFXMgr::OnTouchNotify(ObjectHandle object, CollisionInfo* info, float force) {
  for (CSFXList& list : lists_) {
    for (uint32_t i = 0; i < list.Capacity(); ++i) {
      CSpecialFX* fx = list.Get(i);
      if (fx && fx->GetObject() == object) fx->OnTouchNotify(info, force);
    }
  }
}

void CSFXMgr::OnModelKey(ObjectHandle object, ArgList* args) {
  if (!object || !args) return;
  for (CSFXList& list : lists_) {
    for (uint32_t i = 0; i < list.Capacity(); ++i) {
      CSpecialFX* fx = list.Get(i);
      if (fx && !fx->IsWaitingForRemove() && fx->GetServerObj() == object) fx->OnModelKey(object, args);
    }
  }
}

// Walks slots up to the capacity and not the count, since empty slots can lie between used ones.
void CSFXMgr::UpdateList(CSFXList& list) {
  if (list.Count() == 0) return;
  const uint32_t capacity = list.Capacity();
  for (uint32_t i = 0; i < capacity; ++i) {
    CSpecialFX* fx = list.Get(i);
    if (!fx) continue;
    // A marked effect is deleted without another Update. It leaves the list before it is freed, so
    // no slot points at dead memory, and Term runs while the whole object still exists, so
    // overrides can use their own members.
    if (fx->IsWaitingForRemove() || !fx->Update()) {
      list.Remove(fx);
      fx->Term();
      delete fx;
    }
  }
}

void CSFXMgr::UpdateSpecialFX() {
  for (CSFXList& list : lists_) UpdateList(list);
}

// Everything is marked first, so the pass that follows deletes the marked effects instead of
// updating them.
void CSFXMgr::RemoveAll() {
  for (CSFXList& list : lists_) {
    for (uint32_t i = 0; i < list.Capacity(); ++i)
      if (CSpecialFX* fx = list.Get(i)) fx->WantRemove(true);
  }
  UpdateSpecialFX();
}
