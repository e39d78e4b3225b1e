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
#include "engine/server/object_table.h"
#include "engine/server/world_load.h"

namespace drev::compat {

namespace {
constexpr int kFirstUpdatesPerTick = 32;

// Calls fn(entry, record) for every entry of the list in order, with the entry's record in
// the current table (null when it has none). Records are scattered over memory and a pass
// reads a line or two of each: the slot of the entry 16 on is asked for early, and `ask`
// asks for the lines of the record of the entry 8 on. fn must not change the list.
template <class Ask, class Fn>
void ScanActive(const ActiveList& list, Ask&& ask, Fn&& fn) {
  const ObjectTable* const table = GetCurrentTable();
  const auto end = list.end();
  auto slotAhead = list.begin(), lineAhead = list.begin();
  for (int i = 0; i < 16 && slotAhead != end; ++i) ++slotAhead;
  for (int i = 0; i < 8 && lineAhead != end; ++i) ++lineAhead;
  for (auto it = list.begin(); it != end; ++it) {
    if (table && slotAhead != end) {
      table->PrefetchSlot(slotAhead->handle);
      ++slotAhead;
    }
    if (table && lineAhead != end) {
      if (const KRObject* ahead = table->Lookup(lineAhead->handle)) ask(ahead);
      ++lineAhead;
    }
    fn(*it, LookupObject(it->handle));
  }
}
void AskFlags(const KRObject* o) { __builtin_prefetch(&o->flags); }
void AskAnimation(const KRObject* o) { __builtin_prefetch(&o->mainAnim); }

}  // namespace

void WakeObject(KRObject* object, float now) {
  if (!object) return;
  object->dormant = 0;
  object->deactivationDeadline = object->deactivationDelay > 0 ? now + object->deactivationDelay : 0;
  if (object->nextUpdate <= 0) object->nextUpdate = now;
}

namespace {

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Splits `length` bytes at `chars` in place (white space to terminators) and lists up to
// `capacity` word starts; the count of words, which may be above the capacity.
size_t SplitInPlace(char* chars, size_t length, char** words, size_t capacity) {
  size_t count = 0;
  bool inWord = false;
  for (size_t i = 0; i < length; ++i) {
    if (IsWordBreak(chars[i])) {
      chars[i] = '\0';
      inWord = false;
    } else if (!inWord) {
      if (count < capacity) words[count] = &chars[i];
      ++count;
      inWord = true;
    }
  }
  return count;
}

}  // namespace

size_t SplitWords(const char* text, std::vector<char>& buffer, std::vector<char*>& words) {
  buffer.clear();
  words.clear();
  if (!text) return 0;
  buffer.assign(text, text + std::strlen(text) + 1);
  if (buffer.size() <= 1) return 0;
  words.resize(buffer.size() / 2 + 1);
  words.resize(SplitInPlace(buffer.data(), buffer.size() - 1, words.data(), words.size()));
  return words.size();
}

void FireModelKey(BaseClass* gameObject, const char* text, float value) {
  if (!gameObject || !text) return;
  // Local buffers: a handler may fire further keys while it still reads its words. A key
  // text is short; a longer one takes buffers of its own.
  constexpr size_t kChars = 256, kWords = 32;
  const size_t length = std::strlen(text);
  char chars[kChars];
  char* wordsHere[kWords];
  ArgList args;
  std::vector<char> buffer;
  std::vector<char*> words;
  size_t count = 0;
  if (length < kChars) {
    std::memcpy(chars, text, length + 1);
    count = SplitInPlace(chars, length, wordsHere, kWords);
    args.argv = wordsHere;
  }
  if (length >= kChars || count > kWords) {
    count = SplitWords(text, buffer, words);
    args.argv = words.data();
  }
  if (count == 0) return;
  args.argc = static_cast<int32_t>(count);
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

KRVector EngineServer::PlaceSince(const TouchPlace* was, const KRObject& now) {
  if (!was || was->teleportSerial != now.teleportSerial) return now.position;
  const KRVector& p = was->position;
  const float dx = now.position.x - p.x, dy = now.position.y - p.y, dz = now.position.z - p.z;
  return dx * dx + dy * dy + dz * dz > 512.0f * 512.0f ? now.position : p;
}

KRVector EngineServer::PlaceAtLastTouchPass(ObjectHandle handle, const KRObject& now) const {
  const uint16_t index = HandleIndex(handle);
  const TouchPlace* was = index < touchPlaces_.size() ? &touchPlaces_[index] : nullptr;
  return PlaceSince(was && was->handle == handle && was->pass == touchPass_ ? was : nullptr, now);
}

namespace {

// Whether the segment from `from` to `to` passes through the box of half size `half` about
// `centre` (slabs, the ends included). Non-finite input meets nothing: every comparison with
// a NaN is false, so the slab test alone would let such a segment through every box.
bool SegmentMeetsBox(const KRVector& from, const KRVector& to, const KRVector& centre, const KRVector& half) {
  const float all[12] = {from.x, from.y, from.z, to.x, to.y, to.z, centre.x, centre.y, centre.z, half.x, half.y, half.z};
  for (float v : all)
    if (!std::isfinite(v)) return false;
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

// One axis of a toucher at `ap` of half size `ad`, at `aw` at the last pass, and a touchable
// at `bp` of half size `bd`, at `bw` then: whether their boxes overlap on it, and whether the
// touchable's way relative to the toucher (the segment SegmentMeetsBox is given, worked out in
// the same operations) lies wholly beyond one face of the reach by more than 4e-6 of the sum
// of the magnitudes involved. Then SegmentMeetsBox is false: the rounding of its slab
// quotients is far smaller than that margin, so its entry parameter on the axis comes out
// above 1 or its exit parameter below 0.
// Bit for bit: a copy that compares so gives the same results in every test made with it.
inline bool SameBits(const KRVector& a, const KRVector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first marked index from j on, n when none: unmarked runs are passed over eight at a
// time (a toucher marks a few of the touchables, and the walk resumes after each notice).
inline size_t NextMarked(const std::vector<uint8_t>& maybe, size_t j, size_t n) {
  const uint8_t* m = maybe.data();
  for (uint64_t word = 0; j + 8 <= n; j += 8) {
    std::memcpy(&word, m + j, sizeof word);
    if (word) break;
  }
  while (j < n && !m[j]) ++j;
  return j;
}

inline void TouchAxis(float ap, float ad, float aw, float bp, float bd, float bw, bool& overlap, bool& beyond) {
  const float reach = ad + bd;
  overlap = std::fabs(ap - bp) <= reach;
  const float from = bw + ap - aw;
  const float lo = ap - reach, hi = ap + reach;
  const float m = 4e-6f * (std::fabs(lo) + std::fabs(hi) + std::fabs(from) + std::fabs(bp));
  const float below = lo - m, above = hi + m;
  beyond = ((from < below) & (bp < below)) | ((from > above) & (bp > above));
}

// Each of the touch copies' lists with one entry per touchable (what Resize and Reserve go
// through alike).
template <typename Copies, typename F>
void ForEachTouchColumn(Copies& c, F&& f) {
  f(c.object), f(c.last), f(c.copied), f(c.serial), f(c.maybe);
  for (std::vector<float>* v : {&c.px, &c.py, &c.pz, &c.dx, &c.dy, &c.dz, &c.wx, &c.wy, &c.wz, &c.x0, &c.x1, &c.z0, &c.z1})
    f(*v);
}

}  // namespace

void EngineServer::TouchCopies::Resize(size_t n) {
  ForEachTouchColumn(*this, [n](auto& column) { column.resize(n); });
  orderStale = true;
}

void EngineServer::TouchCopies::Reserve(size_t n) {
  ForEachTouchColumn(*this, [n](auto& column) { column.reserve(n); });
  byX0.reserve(n);
  unordered.reserve(n);
  for (std::vector<float>* v : {&sortedX0, &sortedX1, &sortedZ0, &sortedZ1}) v->reserve(n);
}

void EngineServer::ReserveTickRoom() {
  // The touch pass's touchables are the characters and bodies: room for every character of
  // the level and a few players, and a body for each of them, so a kill in play finds it. The
  // other lists hold some of the active objects: room for the level's and as many again as
  // play makes at once (shots, effects, drops).
  constexpr size_t kPlayersAhead = 4, kObjectsAhead = 256;
  size_t characters = 0;
  for (const ActiveObject& e : active_) characters += e.isCharacter ? 1 : 0;
  const size_t touchables = 2 * (characters + kPlayersAhead);
  lists_.touchables.reserve(touchables);
  touchCopies_.Reserve(touchables);
  const size_t objects = active_.size() + kObjectsAhead;
  for (std::vector<ObjectHandle>* v : {&lists_.touchers, &lists_.animated, &lists_.bodies, &lists_.projectiles,
                                       &lists_.characters, &lists_.containers, &lists_.containerOrder,
                                       &lists_.updateOrder, &due_})
    v->reserve(objects);
  // The last places are kept by slot, and the table hands slots out in turn from its cursor:
  // room for the slots of the next few thousand objects made.
  constexpr size_t kSlotsAhead = 4096;
  if (ObjectTable* table = GetCurrentTable())
    touchPlaces_.reserve(std::min<size_t>(static_cast<size_t>(table->Cursor()) + kSlotsAhead, 0x10000));
}

void EngineServer::TouchCopies::Order() {
  byX0.clear();
  unordered.clear();
  widest = 0;
  for (uint32_t k = 0; k < x0.size(); ++k) {
    if (std::isfinite(x0[k]) && std::isfinite(x1[k])) {
      byX0.push_back(k);
      widest = std::max(widest, static_cast<double>(x1[k]) - static_cast<double>(x0[k]));
    } else {
      unordered.push_back(k);
    }
  }
  std::sort(byX0.begin(), byX0.end(), [this](uint32_t a, uint32_t b) { return x0[a] < x0[b] || (x0[a] == x0[b] && a < b); });
  for (std::vector<float>* v : {&sortedX0, &sortedX1, &sortedZ0, &sortedZ1}) v->clear();
  for (uint32_t k : byX0) {
    sortedX0.push_back(x0[k]), sortedX1.push_back(x1[k]);
    sortedZ0.push_back(z0[k]), sortedZ1.push_back(z1[k]);
  }
  orderStale = false;
}

namespace {

// The first of the m ascending values at xs not below `from`, m when none (halving without
// branches on the comparisons, which a walk's data leaves unpredictable).
size_t FirstNotBelow(const float* xs, size_t m, double from) {
  const float* first = xs;
  while (m > 0) {
    const size_t half = m / 2;
    const bool below = static_cast<double>(first[half]) < from;
    first = below ? first + half + 1 : first;
    m = below ? m - half - 1 : half;
  }
  return static_cast<size_t>(first - xs);
}

}  // namespace

// Marks from j on the touchables that may touch the toucher: those whose boxes overlap it and
// those whose way the slab test must judge. Unmarked ones neither touch nor passed it.
void EngineServer::MarkTouchCandidates(TouchCopies& c, size_t j, size_t n, const KRVector& ap, const KRVector& ad,
                                       const KRVector& aw) {
  // First across the ground: a touchable whose places then and now, with its size, lie clear
  // of the toucher's box widened by the toucher's own move, by a slack far above the rounding
  // of the tests of TouchAxis (and of the margin they allow), is beyond it there and does not
  // overlap it.
  const float moveX = std::fabs(ap.x - aw.x), moveZ = std::fabs(ap.z - aw.z);
  const float slackX = 1e-4f * (std::fabs(ap.x) + std::fabs(aw.x) + ad.x + 3.0f * c.extent) + 1e-3f;
  const float slackZ = 1e-4f * (std::fabs(ap.z) + std::fabs(aw.z) + ad.z + 3.0f * c.extent) + 1e-3f;
  const float x0 = ap.x - ad.x - moveX - slackX, x1 = ap.x + ad.x + moveX + slackX;
  const float z0 = ap.z - ad.z - moveZ - slackZ, z1 = ap.z + ad.z + moveZ + slackZ;
  // Past the ground test: whether their boxes overlap or the slab test must judge the way.
  auto reaches = [&](size_t k) -> uint8_t {
    bool ox, bx, oy, by, oz, bz;
    TouchAxis(ap.x, ad.x, aw.x, c.px[k], c.dx[k], c.wx[k], ox, bx);
    TouchAxis(ap.y, ad.y, aw.y, c.py[k], c.dy[k], c.wy[k], oy, by);
    TouchAxis(ap.z, ad.z, aw.z, c.pz[k], c.dz[k], c.wz[k], oz, bz);
    return (ox & oy & oz) | !(bx | by | bz);
  };
  if (n - j <= 16) {
    for (size_t k = j; k < n; ++k) {
      // The four bounds are compared without branching (`|` on purpose: none has a side
      // effect); as ints, since clang takes `|` between bools for a mistyped `||`.
      const bool clear = int(c.x1[k] < x0) | int(c.x0[k] > x1) | int(c.z1[k] < z0) | int(c.z0[k] > z1);
      c.maybe[k] = clear ? 0 : reaches(k);
    }
    return;
  }
  // Many: only those whose span starts no further left than the widest span (and a slack) before
  // the toucher's can reach it, and none that starts right of it; the rest are unmarked, as the
  // test above leaves them.
  if (c.orderStale) c.Order();
  std::fill(c.maybe.begin() + static_cast<std::ptrdiff_t>(j), c.maybe.begin() + static_cast<std::ptrdiff_t>(n), 0);
  const double from = static_cast<double>(x0) - c.widest - (1.0 + 1e-4 * (std::fabs(static_cast<double>(x0)) + c.widest));
  // The spans in their order lie side by side: the walk reads them there, not through the
  // indices, and tests the ground first without branching on each bound.
  const size_t m = c.sortedX0.size();
  const float *sx0 = c.sortedX0.data(), *sx1 = c.sortedX1.data(), *sz0 = c.sortedZ0.data(), *sz1 = c.sortedZ1.data();
  for (size_t s = FirstNotBelow(sx0, m, from); s < m && !(sx0[s] > x1); ++s) {
    const uint32_t k = c.byX0[s];
    const bool clear = (sx1[s] < x0) | (sz1[s] < z0) | (sz0[s] > z1) | (k < j) | (k >= n);
    if (!clear) c.maybe[k] = reaches(k);
  }
  for (uint32_t k : c.unordered) {
    if (k < j || k >= n) continue;
    const bool clear = int(c.x1[k] < x0) | int(c.x0[k] > x1) | int(c.z1[k] < z0) | int(c.z0[k] > z1);
    c.maybe[k] = clear ? 0 : reaches(k);
  }
}

void EngineServer::Tick() {
  if (auto bump = GetObjRepServices().bumpCollisionGeneration) bump();
  if (worldLoadPending_) {
    worldLoadPending_ = false;
    if (serverShell_) serverShell_->OnWorldLoaded();
    ReserveTickRoom();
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

  TouchPass();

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
  std::vector<ObjectHandle>& order = lists_.updateOrder;
  order.clear();
  for (const ActiveObject& e : active_) order.push_back(e.handle);
  ObjectTable* const table = GetCurrentTable();
  for (size_t k = 0; k < order.size(); ++k) {
    // Records are scattered: the slot 16 on and the clock's line of the record 8 on are
    // asked for early.
    if (table && k + 16 < order.size()) table->PrefetchSlot(order[k + 16]);
    if (k + 8 < order.size()) {
      if (const KRObject* ahead = LookupObject(order[k + 8])) {
        __builtin_prefetch(&ahead->nextUpdate);
        if (dormancy) __builtin_prefetch(&ahead->dormant);
      }
    }
    const ObjectHandle h = order[k];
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
  for (size_t k = 0; k < due_.size(); ++k) {
    // Each update's move floods the caches: the next due object's slot and record are asked
    // for while this one updates (looked up afresh, as a handler may free records), and this
    // one's record lines all at once, before its handler reads them one after another.
    if (table && k + 2 < due_.size()) table->PrefetchSlot(due_[k + 2]);
    if (k + 1 < due_.size()) PrefetchRecord(LookupObject(due_[k + 1]));
    const ObjectHandle h = due_[k];
    KRObject* o = LookupObject(h);
    PrefetchRecord(o);
    if (!o || o->removePending || !o->gameObject) continue;
    __builtin_prefetch(o->gameObject);
    __builtin_prefetch(reinterpret_cast<const char*>(o->gameObject) + 64);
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

void EngineServer::TouchPass() {
  // Objects asking for touch notices against characters and bodies. Two that passed each other
  // since the last pass also touch: a character that came several steps (a burst of its
  // client's movement reports, a slow frame) through a trigger, a fast projectile through a
  // thin target. Their way is the segment of one's place relative to the other's from the last
  // pass to this one; a teleport or a jump of more than 512 units is no way.
  std::vector<ObjectHandle>& touchables = lists_.touchables;
  touchables.clear();
  for (const ActiveObject& e : active_) {
    if (e.isCharacter || e.isBody) touchables.push_back(e.handle);
  }
  if (!touchables.empty()) {
    std::vector<ObjectHandle>& touchers = lists_.touchers;
    touchers.clear();
    for (const ActiveObject& e : active_) touchers.push_back(e.handle);
    // Each touchable's record and last place, found once. Its place and size are copied, and
    // serve until a notice runs (only a notice's handler changes records during the pass);
    // `copied` holds the count of notices at the copy, 0 for none yet in this pass. A
    // toucher's walk marks the touchables that may touch it from the copies, then tests the
    // marked ones in order. After a notice that wrote a place, a size or a teleport serial, or
    // changed the table, it checks the copies of the rest against their records and marks
    // again what changed (all of them when the toucher changed); after one that wrote none of
    // them (most handlers) the copies still hold.
    TouchCopies& c = touchCopies_;
    const size_t n = touchables.size();
    c.Resize(n);
    for (size_t j = 0; j < n; ++j) {
      if (j + 8 < n) {
        const uint16_t ahead = HandleIndex(touchables[j + 8]);
        if (ahead < touchPlaces_.size()) __builtin_prefetch(&touchPlaces_[ahead]);
      }
      const uint16_t index = HandleIndex(touchables[j]);
      const TouchPlace* was = index < touchPlaces_.size() ? &touchPlaces_[index] : nullptr;
      c.last[j] = was && was->handle == touchables[j] && was->pass == touchPass_ ? was : nullptr;
      c.copied[j] = 0;
    }
    c.extent = 0;
    // `notices` counts the notices that may have changed records; `allCopied`, the count at
    // which every copy was last known current.
    uint64_t notices = 1, allCopied = 0;
    ObjectTable* resolvedIn = nullptr;
    uint64_t resolvedAt = 0;
    auto askAhead = [&](const ObjectTable& table, size_t i) {
      if (i + 16 < touchers.size()) table.PrefetchSlot(touchers[i + 16]);
      if (i + 8 < touchers.size()) {
        if (const KRObject* ahead = table.Lookup(touchers[i + 8])) {
          __builtin_prefetch(&ahead->flags);
          __builtin_prefetch(&ahead->dims.z);
          __builtin_prefetch(&ahead->removePending);
          const uint16_t index = HandleIndex(touchers[i + 8]);
          if (index < touchPlaces_.size()) __builtin_prefetch(&touchPlaces_[index]);
        }
      }
      if (i + 2 < touchers.size()) {
        const KRObject* ahead = table.Lookup(touchers[i + 2]);
        if (ahead && (ahead->flags & FLAG_TOUCH_NOTIFY) && ahead->gameObject) __builtin_prefetch(ahead->gameObject);
      }
    };
    // Records found for `table` as it is; found again when it is another or has changed.
    auto resolve = [&](ObjectTable* table) {
      if (table && table == resolvedIn && table->GetChangeCount() == resolvedAt) return;
      // The slot 16 on asked for early, and the lines of the record 8 on the copies read.
      for (size_t j = 0; j < n; ++j) {
        if (table && j + 16 < n) table->PrefetchSlot(touchables[j + 16]);
        if (table && j + 8 < n) {
          if (const KRObject* ahead = table->Lookup(touchables[j + 8])) {
            __builtin_prefetch(&ahead->position);
            __builtin_prefetch(&ahead->dims.z);
          }
        }
        c.object[j] = table ? table->Lookup(touchables[j]) : nullptr;
      }
      resolvedIn = table;
      resolvedAt = table ? table->GetChangeCount() : 0;
    };
    for (size_t i = 0; i < touchers.size(); ++i) {
      const ObjectHandle h = touchers[i];
      ObjectTable* table = GetCurrentTable();
      // The touchers' records, last places and game objects lie scattered: the slot 16 on is
      // asked for early, the record's lines and last place 8 on, and the game object (whose
      // handler the notices call) of a touch-notified one 2 on.
      if (table) askAhead(*table, i);
      KRObject* a = table ? table->Lookup(h) : nullptr;
      if (!a || a->removePending || !(a->flags & FLAG_TOUCH_NOTIFY) || !a->gameObject) continue;
      resolve(table);
      KRVector aWas = PlaceAtLastTouchPass(h, *a);
      // The toucher as the marks from `j` on were made for.
      bool marked = false;
      KRVector markedAt, markedDims, markedWas;
      size_t j = 0;
      bool walking = true;
      while (walking && j < n) {
        const bool sameToucher = marked && SameBits(a->position, markedAt) && SameBits(a->dims, markedDims) &&
                                 SameBits(aWas, markedWas);
        for (size_t k = allCopied == notices ? n : j; k < n; ++k) {
          const KRObject* b = c.object[k];
          if (!b || c.copied[k] == notices) continue;
          const bool same = c.copied[k] != 0 && b->teleportSerial == c.serial[k] &&
                            SameBits(b->position, KRVector{c.px[k], c.py[k], c.pz[k]}) &&
                            SameBits(b->dims, KRVector{c.dx[k], c.dy[k], c.dz[k]});
          c.copied[k] = notices;
          if (same) continue;
          // Its place then depends only on its last entry, place and teleport serial.
          const KRVector was = PlaceSince(c.last[k], *b);
          c.px[k] = b->position.x, c.py[k] = b->position.y, c.pz[k] = b->position.z;
          c.dx[k] = b->dims.x, c.dy[k] = b->dims.y, c.dz[k] = b->dims.z;
          c.wx[k] = was.x, c.wy[k] = was.y, c.wz[k] = was.z;
          c.serial[k] = b->teleportSerial;
          c.x0[k] = std::min(was.x, b->position.x) - b->dims.x, c.x1[k] = std::max(was.x, b->position.x) + b->dims.x;
          c.z0[k] = std::min(was.z, b->position.z) - b->dims.z, c.z1[k] = std::max(was.z, b->position.z) + b->dims.z;
          c.extent = std::max({c.extent, std::fabs(was.x), std::fabs(was.z), std::fabs(b->position.x),
                               std::fabs(b->position.z), b->dims.x, b->dims.z});
          c.orderStale = true;
          if (sameToucher) MarkTouchCandidates(c, k, k + 1, a->position, a->dims, aWas);
        }
        if (j == 0) allCopied = notices;
        if (!sameToucher) {
          MarkTouchCandidates(c, j, n, a->position, a->dims, aWas);
          marked = true;
          markedAt = a->position;
          markedDims = a->dims;
          markedWas = aWas;
        }
        walking = false;
        for (j = NextMarked(c.maybe, j, n); j < n; j = NextMarked(c.maybe, j + 1, n)) {
          const ObjectHandle other = touchables[j];
          KRObject* b = c.object[j];
          if (other == h || !b) continue;
          const KRVector bPos{c.px[j], c.py[j], c.pz[j]}, bWas{c.wx[j], c.wy[j], c.wz[j]};
          const KRVector reach{a->dims.x + c.dx[j], a->dims.y + c.dy[j], a->dims.z + c.dz[j]};
          bool touching = std::fabs(a->position.x - bPos.x) <= reach.x &&
                          std::fabs(a->position.y - bPos.y) <= reach.y &&
                          std::fabs(a->position.z - bPos.z) <= reach.z;
          if (!touching) {
            // b's place then as seen from where a stands now.
            const KRVector from{bWas.x + a->position.x - aWas.x, bWas.y + a->position.y - aWas.y,
                                bWas.z + a->position.z - aWas.z};
            touching = SegmentMeetsBox(from, bPos, a->position, reach);
          }
          if (!touching || b->removePending) continue;
          const uint64_t writes = PlaceWriteCount();
          ObjectTable* const tableBefore = resolvedIn;
          const uint64_t changesBefore = resolvedAt;
          a->gameObject->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(static_cast<uintptr_t>(other)),
                                             0.0f);
          if (a->removePending) break;
          // The handler may have moved anything (a too), made or freed objects, or changed the
          // current table.
          resolve(GetCurrentTable());
          if (PlaceWriteCount() != writes || resolvedIn != tableBefore || resolvedAt != changesBefore) ++notices;
          aWas = PlaceAtLastTouchPass(h, *a);
          ++j;
          walking = true;
          break;
        }
      }
    }
  }
  ++touchPass_;
  // The flags first: most objects take part in no touch and their record's other lines stay
  // unread.
  ScanActive(active_, AskFlags, [this](const ActiveObject& e, const KRObject* o) {
    if (o && (e.isCharacter || e.isBody || (o->flags & FLAG_TOUCH_NOTIFY)) && !o->removePending) {
      const uint16_t index = HandleIndex(e.handle);
      if (index >= touchPlaces_.size()) touchPlaces_.resize(index + 1);
      touchPlaces_[index] = TouchPlace{e.handle, touchPass_, o->position, o->teleportSerial};
    }
  });
}

EngineServer::KeyListLease::KeyListLease(EngineServer& server) : server_(server), list(server.TakeKeyList()) {}
EngineServer::KeyListLease::~KeyListLease() { --server_.keyListDepth_; }

// A key list's room: a step's keys of one object, a long step over many loops of a walk
// included, so that more keys than before in play do not grow the list.
constexpr size_t kKeysAhead = 32;

std::vector<AnimKeyEvent>& EngineServer::TakeKeyList() {
  if (keyListDepth_ == keyLists_.size()) {
    keyLists_.push_back(std::make_unique<std::vector<AnimKeyEvent>>());
    keyLists_.back()->reserve(kKeysAhead);
  }
  std::vector<AnimKeyEvent>& list = *keyLists_[keyListDepth_++];
  list.clear();
  return list;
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
  KeyListLease lease(*this);
  std::vector<AnimKeyEvent>& events = lease.list;
  models->CollectKeyEvents(o, a.animation, a.lastSampled, e, a.looping != 0, events);
  a.lastSampled = e;
  BaseClass* game = o->gameObject;
  for (const AnimKeyEvent& k : events) FireModelKey(game, k.text, 0.0f);
  if (finished && LookupObject(handle) == o && o->gameObject == game) FireModelKey(game, "KRAnim_End", 0.0f);
}

void EngineServer::FireAnimationKeyEvents() {
  ModelServiceSeam* models = GetModelServiceSeam();
  if (!models) return;
  std::vector<ObjectHandle>& started = lists_.animated;
  started.clear();
  ScanActive(active_, AskAnimation, [&started](const ActiveObject& e, const KRObject* o) {
    if (o && o->mainAnim.startTime > 0 && !(!o->mainAnim.playing && o->mainAnim.looping)) started.push_back(e.handle);
  });
  for (ObjectHandle h : started) FireMainAnimationKeys(h);

  // The registry's list is taken again only after a tracker came or went (the listing walks
  // every registered tracker's hash node).
  const uint64_t changes = models->TrackerRegistryChanges();
  if (keyTrackersSeam_ != models || keyTrackersChanges_ != changes) {
    models->ListTrackers(keyTrackers_);
    keyTrackersSeam_ = models;
    keyTrackersChanges_ = changes;
  }
  const uint64_t removals = models->TrackerRemovals();
  // The trackers lie in their owners and their records in the table, scattered, and most
  // trackers are stopped: each tracker is asked for 16 on, its object's slot 8 on and the
  // record's lines 4 on, so the walk waits on none of them. What lies ahead is read only while
  // no tracker was unregistered (a listed one may be freed by then).
  const ObjectTable* const table = GetCurrentTable();
  const size_t count = keyTrackers_.size();
  for (size_t i = 0; i < count; ++i) {
    AnimTracker* const t = keyTrackers_[i];
    const bool noneRemoved = models->TrackerRemovals() == removals;
    if (i + 16 < count) __builtin_prefetch(keyTrackers_[i + 16]);
    if (table && noneRemoved) {
      if (i + 8 < count) table->PrefetchSlot(keyTrackers_[i + 8]->object);
      if (i + 4 < count) {
        if (const KRObject* ahead = table->Lookup(keyTrackers_[i + 4]->object)) {
          __builtin_prefetch(&ahead->removePending);
          __builtin_prefetch(&ahead->model);
        }
      }
    }
    // A key handler may have unregistered (and freed) a tracker listed before it ran; while
    // none was unregistered, every listed one still is registered.
    if (!noneRemoved && !models->IsRegisteredTracker(t)) continue;
    if (!t->playing && !t->finished) continue;  // before its object is looked up
    KRObject* o = LookupObject(t->object);
    if (!o || o->removePending || !o->gameObject) continue;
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
        if (keyEvents_.capacity() < kKeysAhead) keyEvents_.reserve(kKeysAhead);
        models->CollectKeyEvents(o, t->animation, t->eventCursor, t->eventCursor + d, t->looping != 0, keyEvents_);
        t->eventCursor += d;
        KeyListLease lease(*this);
        std::vector<AnimKeyEvent>& events = lease.list;
        events.assign(keyEvents_.begin(), keyEvents_.end());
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
  ScanActive(active_, AskAnimation, [models](const ActiveObject&, KRObject* o) {
    if (o && o->mainAnim.startTime > 0) models->RefreshMainAnimTime(o);
  });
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
    // After the place: the turn (a quaternion) and the colour's alpha, for what turns or fades in place.
    if (pos)
      LogMessage(0, "[posprobe] '%s' pos=(%.1f,%.1f,%.1f) rot=(%.2f,%.2f,%.2f,%.2f) alpha=%.2f", o->name.c_str(),
                 o->position.x, o->position.y, o->position.z, o->rotation.x, o->rotation.y, o->rotation.z,
                 o->rotation.w, o->color[3]);
  }
}

void EngineServer::CheckWorldModelDrift() {
  const ServerWorldHooks& hooks = GetServerWorldHooks();
  if (!hooks.listWorldModelBlockers) return;
  std::vector<std::pair<ObjectHandle, KRVector>>& blockers = lists_.blockers;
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
  std::vector<ObjectHandle>& bodies = lists_.bodies;
  std::vector<ObjectHandle>& projectiles = lists_.projectiles;
  bodies.clear();
  projectiles.clear();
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
  std::vector<ObjectHandle>& characters = lists_.characters;
  characters.clear();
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
  std::vector<ObjectHandle>& containers = lists_.containers;
  containers.clear();
  // The flags first: they share the record's first line, which the prefetch brings.
  ScanActive(active_, AskFlags, [&containers](const ActiveObject& e, const KRObject* o) {
    if (o && (o->flags & FLAG_CONTAINER) && o->gameObject && !o->removePending) containers.push_back(e.handle);
  });
  if (containers.empty()) return;
  std::vector<ObjectHandle>& order = lists_.containerOrder;
  order.clear();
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
