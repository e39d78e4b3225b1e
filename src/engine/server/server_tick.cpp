// The engine server's share of one server step: the world-loaded call, touch
// notifications, dormancy, due updates with the first-update budget, deferred frees,
// the player announcement, and the delivery of client-to-server messages.
#include "engine/server/server_tick.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/server/client_message_queue.h"
#include "engine/server/engine_globals.h"
#include "engine/server/interface/container_physics.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/interface/model_manager.h"
#include "engine/server/message_buffer.h"
#include "engine/server/obj_rep.h"
#include "engine/server/world_load.h"

namespace drev::compat {

namespace {
constexpr int kFirstUpdatesPerTick = 32;
}

void WakeObject(KRObject* object, float now) {
  if (!object) return;
  object->dormant = 0;
  object->deactivationDeadline = object->deactivationDelay > 0 ? now + object->deactivationDelay : 0;
  if (object->nextUpdate <= 0) object->nextUpdate = now;
}

size_t SplitWords(const char* text, std::vector<char>& buffer, std::vector<char*>& words) {
  buffer.clear();
  words.clear();
  if (!text) return 0;
  buffer.assign(text, text + std::strlen(text) + 1);
  if (buffer.size() <= 1) return 0;
  bool inWord = false;
  for (size_t i = 0; i + 1 < buffer.size(); ++i) {
    const char c = buffer[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      buffer[i] = '\0';
      inWord = false;
    } else if (!inWord) {
      words.push_back(&buffer[i]);
      inWord = true;
    }
  }
  return words.size();
}

void FireModelKey(BaseClass* gameObject, const char* text, float value) {
  if (!gameObject || !text) return;
  // Local buffers: a handler may fire further keys while it still reads its words.
  std::vector<char> buffer;
  std::vector<char*> words;
  if (SplitWords(text, buffer, words) == 0) return;
  ArgList args;
  args.argv = words.data();
  args.argc = static_cast<int32_t>(words.size());
  gameObject->HandleEngineMessage(MID_MODELSTRINGKEY, &args, value);
}

void NoteMainAnimationChange(KRObject* object) {
  EngineServer* server = EngineServer::Installed();
  if (server && object) server->FireMainAnimationKeys(HandleOfObject(object));
}

float GetAIActivateRadius() {
  static const float radius = [] {
    double r = drev::engine::EnvDouble("VORLEN_AI_ACTIVATE_RADIUS", 2000.0);
    return r > 0 ? static_cast<float>(r) : 2000.0f;
  }();
  return radius;
}

bool IsAIDormancyEnabled() {
  static const bool on = drev::engine::EnvPresent("VORLEN_AI_DORMANCY");
  return on;
}

ObjectHandle EngineServer::FindCameraObject() const {
  for (const ActiveObject& e : active_) {
    KRObject* o = LookupObject(e.handle);
    if (!o || !(o->userFlags & 0x20u)) continue;
    if (MatchesClassOrName(e, "Camera")) return e.handle;
  }
  return 0;
}

KRVector EngineServer::PlaceAtLastTouchPass(ObjectHandle handle, const KRObject& now) const {
  const auto was = touchPlaces_.find(handle);
  if (was == touchPlaces_.end() || was->second.teleportSerial != now.teleportSerial) return now.position;
  const KRVector& p = was->second.position;
  const float dx = now.position.x - p.x, dy = now.position.y - p.y, dz = now.position.z - p.z;
  return dx * dx + dy * dy + dz * dz > 512.0f * 512.0f ? now.position : p;
}

namespace {

// Whether the segment from `from` to `to` passes through the box of half size `half` about
// `centre` (slabs, the ends included).
bool SegmentMeetsBox(const KRVector& from, const KRVector& to, const KRVector& centre, const KRVector& half) {
  const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  const float o[3] = {from.x, from.y, from.z};
  const float lo[3] = {centre.x - half.x, centre.y - half.y, centre.z - half.z};
  const float hi[3] = {centre.x + half.x, centre.y + half.y, centre.z + half.z};
  float t0 = 0, t1 = 1;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(d[i]) < 1e-9f) {
      if (o[i] < lo[i] || o[i] > hi[i]) return false;
      continue;
    }
    float a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

void EngineServer::Tick() {
  if (auto bump = GetObjRepServices().bumpCollisionGeneration) bump();
  if (worldLoadPending_) {
    worldLoadPending_ = false;
    if (serverShell_) serverShell_->OnWorldLoaded();
  }
  if (updateHold_) return;
  if (awakeReset_) {
    awakeReset_ = false;
    std::vector<ObjectHandle> handles;
    for (const ActiveObject& e : active_) handles.push_back(e.handle);
    for (ObjectHandle h : handles) {
      if (ActiveObject* e = active_.Find(h)) e->awake = e->isAI ? 0 : 1;
    }
  }
  FireAnimationKeyEvents();
  const float now = GetGameTime();
  RunProbes();

  // Touch pass: objects asking for touch notices against characters and bodies. Two that
  // passed each other since the last pass also touch: a character that came several steps
  // (a burst of its client's movement reports, a slow frame) through a trigger, a fast
  // projectile through a thin target. Their way is the segment of one's place relative to the
  // other's from the last pass to this one; a teleport or a jump of more than 512 units is no
  // way.
  std::vector<ObjectHandle> touchables;
  for (const ActiveObject& e : active_) {
    if (e.isCharacter || e.isBody) touchables.push_back(e.handle);
  }
  if (!touchables.empty()) {
    std::vector<ObjectHandle> toucher;
    for (const ActiveObject& e : active_) toucher.push_back(e.handle);
    for (ObjectHandle h : toucher) {
      KRObject* a = LookupObject(h);
      if (!a || a->removePending || !(a->flags & FLAG_TOUCH_NOTIFY) || !a->gameObject) continue;
      for (ObjectHandle other : touchables) {
        if (other == h) continue;
        KRObject* b = LookupObject(other);
        if (!b || b->removePending) continue;
        const KRVector reach{a->dims.x + b->dims.x, a->dims.y + b->dims.y, a->dims.z + b->dims.z};
        bool touching = std::fabs(a->position.x - b->position.x) <= reach.x &&
                        std::fabs(a->position.y - b->position.y) <= reach.y &&
                        std::fabs(a->position.z - b->position.z) <= reach.z;
        if (!touching) {
          const KRVector aWas = PlaceAtLastTouchPass(h, *a), bWas = PlaceAtLastTouchPass(other, *b);
          // b's place then as seen from where a stands now.
          const KRVector from{bWas.x + a->position.x - aWas.x, bWas.y + a->position.y - aWas.y,
                              bWas.z + a->position.z - aWas.z};
          touching = SegmentMeetsBox(from, b->position, a->position, reach);
        }
        if (touching) {
          a->gameObject->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(static_cast<uintptr_t>(other)),
                                             0.0f);
          if (a->removePending) break;
        }
      }
    }
  }
  std::unordered_map<ObjectHandle, TouchPlace> places;
  for (const ActiveObject& e : active_) {
    const KRObject* o = LookupObject(e.handle);
    if (o && !o->removePending && (e.isCharacter || e.isBody || (o->flags & FLAG_TOUCH_NOTIFY))) {
      places[e.handle] = TouchPlace{o->position, o->teleportSerial};
    }
  }
  touchPlaces_.swap(places);

  if (++tickCount_ % 30 == 0) CheckWorldModelDrift();
  MotionPass(GetFrameTime());

  const bool dormancy = dormancy_;
  if (dormancy) {
    KRObject* player = nullptr;
    for (const ActiveObject& e : active_) {
      if (e.isPlayer) {
        player = LookupObject(e.handle);
        break;
      }
    }
    KRObject* camera = LookupObject(FindCameraObject());
    float r = GetAIActivateRadius();
    for (const ActiveObject& e : active_) {
      if (!e.isAI) continue;
      KRObject* o = LookupObject(e.handle);
      if (!o) continue;
      if (!o->dormant) {
        if (o->state != 3) continue;
        if (o->deactivationDeadline > 0 && now > o->deactivationDeadline) o->dormant = 1;
      }
      for (KRObject* act : {player, camera}) {
        if (!act || act == o) continue;
        float dx = act->position.x - o->position.x, dy = act->position.y - o->position.y,
              dz = act->position.z - o->position.z;
        if (dx * dx + dy * dy + dz * dz <= r * r) {
          WakeObject(o, now);
          break;
        }
      }
    }
  }

  CharacterPhysicsPass(GetThreadFrameTime());
  ContainerPhysicsPass();

  // Due updates, with at most 32 first updates of not-yet-awake objects per tick.
  due_.clear();
  int budget = kFirstUpdatesPerTick;
  std::vector<ObjectHandle> order;
  for (const ActiveObject& e : active_) order.push_back(e.handle);
  for (ObjectHandle h : order) {
    ActiveObject* e = active_.Find(h);
    KRObject* o = e ? LookupObject(h) : nullptr;
    if (!o) continue;
    if (dormancy && o->dormant) continue;
    if (!(o->nextUpdate > 0 && o->nextUpdate <= now)) continue;
    if (!e->awake) {
      if (budget == 0) continue;
      --budget;
      e->awake = 1;
    }
    due_.push_back(h);
  }
  const bool timed = drev::engine::IsPerfTraceEnabled();
  const auto stepStart = std::chrono::steady_clock::now();
  double slowestMs = -1;
  ObjectHandle slowest = 0;
  for (ObjectHandle h : due_) {
    KRObject* o = LookupObject(h);
    if (!o || o->removePending || !o->gameObject) continue;
    o->nextUpdate = 0;
    const auto updateStart = timed ? std::chrono::steady_clock::now() : stepStart;
    o->gameObject->HandleEngineMessage(MID_UPDATE, nullptr, 0.0f);
    if (!timed) continue;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - updateStart).count();
    if (ms > slowestMs) {
      slowestMs = ms;
      slowest = h;
    }
  }
  if (timed && slowest) {
    const double stepMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart).count();
    if (stepMs > 16.0) {
      const ActiveObject* e = active_.Find(slowest);
      const char* cls = e && e->classRecord && e->classRecord->name ? e->classRecord->name : "?";
      LogMessage(1, "[perf-spike] updateObjects=%.1fms top=%s(ai=%d) %.1fms rays=%llu due=%zu", stepMs, cls,
                 e && e->isAI ? 1 : 0, slowestMs, 0ULL, due_.size());
    }
  }

  FlushPendingFrees();

  ObjectHandle player = 0;
  for (const ActiveObject& e : active_) {
    if (e.isPlayer) {
      player = e.handle;
      break;
    }
  }
  if (player != lastAnnouncedPlayer_) {
    QueuePlayerIdRecord(player);
    lastAnnouncedPlayer_ = player;
  }
}

void EngineServer::FireMainAnimationKeys(ObjectHandle handle) {
  KRObject* o = handle ? LookupObject(handle) : nullptr;
  if (!o || o->removePending || !o->gameObject) return;
  AnimState& a = o->mainAnim;
  if (a.startTime <= 0 || (!a.playing && a.looping)) return;
  ModelServiceSeam* models = GetModelServiceSeam();
  uint32_t length = 0;
  if (!models || !models->KeyedAnimationLength(o, a.animation, length)) return;
  const bool finished = a.finished != 0;
  a.finished = 0;
  float e = GetGameTime() * 1000.0f - a.startTime * 1000.0f;
  if (!a.looping) e = std::min(e, static_cast<float>(length));
  // Own list: a key handler may change this or another object's animation.
  std::vector<AnimKeyEvent> events;
  models->CollectKeyEvents(o, a.animation, a.lastSampled, e, a.looping != 0, events);
  a.lastSampled = e;
  BaseClass* game = o->gameObject;
  for (const AnimKeyEvent& k : events) FireModelKey(game, k.text, 0.0f);
  if (finished && LookupObject(handle) == o && o->gameObject == game) FireModelKey(game, "KRAnim_End", 0.0f);
}

void EngineServer::FireAnimationKeyEvents() {
  ModelServiceSeam* models = GetModelServiceSeam();
  if (!models) return;
  std::vector<ObjectHandle> started;
  for (const ActiveObject& e : active_) {
    const KRObject* o = LookupObject(e.handle);
    if (o && o->mainAnim.startTime > 0 && !(!o->mainAnim.playing && o->mainAnim.looping)) started.push_back(e.handle);
  }
  for (ObjectHandle h : started) FireMainAnimationKeys(h);

  models->ListTrackers(keyTrackers_);
  for (AnimTracker* t : keyTrackers_) {
    // A key handler may have unregistered (and freed) a tracker listed before it ran.
    if (!models->IsRegisteredTracker(t)) continue;
    KRObject* o = LookupObject(t->object);
    if (!o || o->removePending || (!t->playing && !t->finished) || !o->gameObject) continue;
    uint32_t length = 0;
    if (!models->KeyedAnimationLength(o, t->animation, length)) continue;
    const bool finished = t->finished != 0;
    t->finished = 0;
    const float time = static_cast<float>(t->time);
    const float id = static_cast<float>(t->id);
    BaseClass* game = o->gameObject;
    if (t->animation != t->eventLastAnimation || t->eventCursor < 0) {
      t->eventCursor = time;
      t->eventLastTime = time;
      t->eventLastAnimation = t->animation;
    } else {
      float d = time - t->eventLastTime;
      if (d < 0) d += static_cast<float>(length);
      t->eventLastTime = time;
      if (d > 0) {
        keyEvents_.clear();
        models->CollectKeyEvents(o, t->animation, t->eventCursor, t->eventCursor + d, t->looping != 0, keyEvents_);
        t->eventCursor += d;
        std::vector<AnimKeyEvent> events = keyEvents_;
        for (const AnimKeyEvent& k : events) FireModelKey(game, k.text, id);
      }
    }
    if (finished) FireModelKey(game, "KRAnim_End", id);
  }
}

void EngineServer::RefreshAnimationTimes() {
  ModelServiceSeam* models = GetModelServiceSeam();
  if (!models) return;
  CurrentTableScope scope(GetEngineWorlds().serverTable ? GetEngineWorlds().serverTable : GetCurrentTable());
  for (const ActiveObject& e : active_) {
    KRObject* o = LookupObject(e.handle);
    if (o && o->mainAnim.startTime > 0) models->RefreshMainAnimTime(o);
  }
}

void EngineServer::DeliverMessage(uint64_t client, uint32_t messageId, const uint8_t* bytes, size_t length) {
  if (!serverShell_) return;
  auto started = std::chrono::steady_clock::now();
  uint32_t loads = worldLoadCount_;
  MessageBuffer* reader = MessageBuffer::CreateReader(bytes, length);
  {
    CurrentTableScope scope(GetEngineWorlds().serverTable ? GetEngineWorlds().serverTable : GetCurrentTable());
    serverShell_->OnMessage(&localClient_, static_cast<uint8_t>(messageId & 0xFF), reader);
  }
  reader->Release();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  bool loaded = worldLoadCount_ != loads;
  if (loaded || ms >= 50.0) {
    LogMessage(0, "[perf-load] msg 0x%02x: %.0f ms%s", messageId & 0xFF, ms, loaded ? " (world load)" : "");
  }
  (void)client;
}

void EngineServer::DeliverClientMessages() {
  if (!serverShell_) return;
  ClientMessageQueue::Instance().DeliverAll([this](uint64_t client, int32_t id, const uint8_t* b, size_t n) {
    DeliverMessage(client, static_cast<uint32_t>(id), b, n);
  });
}

void EngineServer::DeliverClientMessagesBeforeBarrier() {
  if (!serverShell_) return;
  ClientMessageQueue::Instance().DeliverBeforeBarrier([this](uint64_t client, int32_t id, const uint8_t* b, size_t n) {
    DeliverMessage(client, static_cast<uint32_t>(id), b, n);
  });
}

KRRESULT EngineServer::GetLastCollision(CollisionInfo* info) {
  if (!info) return KR_ERROR;
  *info = lastCollision_;
  return KR_OK;
}

void EngineServer::RunProbes() {
  static const char* const probe = drev::engine::GetEnvConfig("VORLEN_ANIM_PROBE");
  if (!probe) return;
  ObjectTable* table = GetCurrentTable();
  if (!table) return;
  bool anim = ++animProbeTicks_ % 144 == 1;
  bool pos = ++posProbeTicks_ % 12 == 1;
  if (!anim && !pos) return;
  for (KRObject* o : table->LiveList()) {
    if (!o || o->name.find(probe) == std::string::npos) continue;
    if (anim) {
      LogMessage(0,
                 "[animprobe] '%s' anim=%u clk=%.0f playing=%d looping=%d serial=%u modelAnim=%u dormant=%d "
                 "nextUpd=%.2f model='%s'",
                 o->name.c_str(), o->mainAnim.animation, o->mainAnim.timeMs, o->mainAnim.playing, o->mainAnim.looping,
                 o->mainAnim.restartCounter, o->requestedAnimation, o->dormant, o->nextUpdate, o->fileName.c_str());
    }
    if (pos) LogMessage(0, "[posprobe] '%s' pos=(%.1f,%.1f,%.1f)", o->name.c_str(), o->position.x, o->position.y, o->position.z);
  }
}

void EngineServer::CheckWorldModelDrift() {
  const ServerWorldHooks& hooks = GetServerWorldHooks();
  if (!hooks.listWorldModelBlockers) return;
  std::vector<std::pair<ObjectHandle, KRVector>> blockers;
  hooks.listWorldModelBlockers(blockers);
  for (const auto& [h, built] : blockers) {
    KRObject* o = LookupObject(h);
    if (!o || driftWarned_.count(HandleIndex(h))) continue;
    float dx = o->position.x - built.x, dy = o->position.y - built.y, dz = o->position.z - built.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 <= 65536.0f) continue;
    driftWarned_.insert(HandleIndex(h));
    LogMessage(1, "[F1076] worldmodel '%s' drifted %.0fu from its authored brush (%.0f,%.0f,%.0f) -> (%.0f,%.0f,%.0f)",
               o->name.c_str(), std::sqrt(d2), built.x, built.y, built.z, o->position.x, o->position.y, o->position.z);
  }
}

namespace {

// Projectiles never hit what they start inside (their shooter).
struct StartInside {
  KRVector start;
};
int RefuseStartInside(ObjectHandle object, void* user) {
  const KRVector& p = static_cast<StartInside*>(user)->start;
  KRObject* o = LookupObject(object);
  if (!o) return 1;
  bool inside = std::fabs(p.x - o->position.x) <= o->dims.x && std::fabs(p.y - o->position.y) <= o->dims.y &&
                std::fabs(p.z - o->position.z) <= o->dims.z;
  return inside ? 0 : 1;
}

}  // namespace

void EngineServer::MotionPass(float dt) {
  const ServerWorldHooks& hooks = GetServerWorldHooks();
  if (!(dt > 0) || !GetEngineGlobals().collisionTree || !hooks.stepObjectMotion) return;
  const ServerClassRecord* projectileClass = GetClass("CProjectile");
  if (!projectileClass) return;
  const ServerClassRecord* bodyClass = GetClass("Body");
  std::vector<ObjectHandle> bodies, projectiles;
  for (const ActiveObject& e : active_) {
    KRObject* o = LookupObject(e.handle);
    if (!o || o->removePending) continue;
    const ServerClassRecord* cls = GetObjectClass(e.handle);
    bool isBody = bodyClass ? IsKindOf(cls, bodyClass) != 0 : (cls && cls->name && CompareNoCase(cls->name, "Body") == 0);
    if (isBody && (o->flags & FLAG_GRAVITY)) {
      bodies.push_back(e.handle);
    } else if ((o->flags & FLAG_TOUCH_NOTIFY) && IsKindOf(cls, projectileClass)) {
      projectiles.push_back(e.handle);
    }
  }
  for (ObjectHandle h : bodies) {
    KRObject* o = LookupObject(h);
    if (!o || o->removePending) continue;
    MotionHit hit;
    if (hooks.stepObjectMotion(o, physics_.gravity, dt, 0, nullptr, nullptr, &hit) && hit.normal.y > 0.5f) {
      o->velocity = KRVector{};
      o->flags &= ~FLAG_GRAVITY;
    }
  }
  for (ObjectHandle h : projectiles) {
    KRObject* o = LookupObject(h);
    if (!o || o->removePending) continue;
    StartInside filter{o->position};
    MotionHit hit;
    if (!hooks.stepObjectMotion(o, physics_.gravity, dt, 1, &RefuseStartInside, &filter, &hit)) continue;
    ObjectHandle hitHandle = hit.object ? hit.object : MakeObjectHandle(ObjectTable::kWorldObjectIndex, 0);
    lastCollision_.planeNormal = hit.normal;
    lastCollision_.planeDist = hit.normal.x * hit.point.x + hit.normal.y * hit.point.y + hit.normal.z * hit.point.z;
    lastCollision_.object = hitHandle;
    lastCollision_.poly = hit.surface < 0 ? INVALID_HPOLY : (0x40000000u | (static_cast<uint32_t>(hit.surface) & 0xFFFFu));
    lastCollision_.stopVelocity = hit.correction;
    if (o->gameObject) {
      o->gameObject->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(static_cast<uintptr_t>(hitHandle)),
                                         0.0f);
    }
    o = LookupObject(h);
    if (o && !o->removePending) {
      o->velocity.x += hit.correction.x;
      o->velocity.y += hit.correction.y;
      o->velocity.z += hit.correction.z;
    }
  }
  FlushPendingFrees();
}

void EngineServer::CharacterPhysicsPass(float dt) {
  const ServerWorldHooks& hooks = GetServerWorldHooks();
  if (!serverShell_ || !hooks.stepObjectPhysics || !GetEngineGlobals().collisionTree) return;
  if (!std::isfinite(dt) || !(dt > 0)) return;
  if (serverShell_->ShouldRunPhysics(dt) != 1) return;
  std::vector<ObjectHandle> characters;
  for (const ActiveObject& e : active_) {
    if (e.isCharacter && !e.isPlayer) characters.push_back(e.handle);
  }
  for (ObjectHandle h : characters) {
    KRObject* o = LookupObject(h);
    if (!o || o->removePending || !o->gameObject || o->dormant || (o->state != 0 && o->state != 3)) continue;
    hooks.stepObjectPhysics(physics_, h, dt);
  }
}

void EngineServer::ContainerPhysicsPass() {
  // The volumes first: most steps have none and the pass ends here.
  std::vector<ObjectHandle> containers;
  for (const ActiveObject& e : active_) {
    const KRObject* o = LookupObject(e.handle);
    if (o && o->gameObject && !o->removePending && (o->flags & FLAG_CONTAINER)) containers.push_back(e.handle);
  }
  if (containers.empty()) return;
  std::vector<ObjectHandle> order;
  for (const ActiveObject& e : active_) order.push_back(e.handle);
  for (ObjectHandle h : order) {
    KRObject* o = LookupObject(h);
    // Volumes, world models and the world itself are not inside anything.
    if (!o || o->removePending || !o->gameObject || (o->flags & FLAG_CONTAINER) || o->type == OT_WORLDMODEL) continue;
    for (ObjectHandle c : containers) {
      KRObject* v = LookupObject(c);
      if (!v || v->removePending || !v->gameObject || !(v->flags & FLAG_CONTAINER)) continue;
      // In the volume when its box touches it, as GetObjectContainers (and with it the
      // player's movement report to the client) counts it: a player standing in a shallow
      // pool, his middle above the water, is in it on both sides.
      if (std::fabs(o->position.x - v->position.x) > v->dims.x + o->dims.x ||
          std::fabs(o->position.y - v->position.y) > v->dims.y + o->dims.y ||
          std::fabs(o->position.z - v->position.z) > v->dims.z + o->dims.z)
        continue;
      ContainerPhysics record;
      record.acceleration = o->acceleration;
      record.velocity = o->velocity;
      record.flags = o->flags;
      record.object = h;
      v->gameObject->HandleEngineMessage(MID_AFFECTPHYSICS, &record, 1.0f);
      o = LookupObject(h);  // the volume may have removed it
      if (!o || o->removePending) break;
      o->velocity = record.velocity;
      o->acceleration = record.acceleration;
    }
  }
}

}  // namespace drev::compat
