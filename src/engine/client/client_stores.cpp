/*
 * Keeps the client's particle, line, polygrid and canvas data in maps keyed by object address.
 * Access goes through Live and Make, which compare the stored owner handle so that a reused
 * address does not inherit old data. Particles come from shared blocks through a free list, and
 * live_ and rateSystems_ must follow each change because the emission budget is computed from
 * them. Records leave through Release before they are erased, which returns their particles or
 * deletes their lines.
 */
#include "engine/client/client_stores.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"

namespace drev::compat {

namespace {
// Used as the per-system cap; four times the cap is the limit for all systems together.
constexpr uint32_t kDefaultCap = 2048;
constexpr uint32_t kBlockParticles = 4096;
}  // namespace

uint32_t ParticleCapFromText(const char* text) {
  if (!text) return kDefaultCap;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Leading digits are enough, so "12abc" gives 12. A number too large for long counts as unusable
  // and gives the default, while one that fits but exceeds 0x10000000 is clamped to that value.
  if (end == text || errno == ERANGE || v <= 0) return kDefaultCap;
  return v > 0x10000000L ? 0x10000000u : static_cast<uint32_t>(v);
}

ClientStores& ClientStores::Instance() {
  static ClientStores stores;
  return stores;
}

ClientStores::~ClientStores() {
  // Lines are allocated one by one and the map does not own them, so they are deleted here;
  // particles go with blocks_.
  for (auto& [object, system] : lines_) FreeLines(system);
}

uint32_t ClientStores::SystemCap() const {
  // The override is tested before the cached value, so a test can change the cap after the setting
  // has been read.
  if (capOverride_) return capOverride_;
  static const uint32_t cap = ParticleCapFromText(drev::engine::GetEnvConfig("VORLEN_MAX_PARTICLES"));
  return cap;
}

template <typename Record>
Record* ClientStores::Live(std::unordered_map<const KRObject*, Record>& map, const KRObject* object) {
  auto it = map.find(object);
  if (it == map.end()) return nullptr;
  // The address matches but the handle differs, so this memory now belongs to another object. The
  // old data is released before the erase; otherwise its particles would stay counted as live.
  if (it->second.owner != HandleOfObject(object)) {
    Release(it->second);
    map.erase(it);
    return nullptr;
  }
  return &it->second;
}

template <typename Record>
Record& ClientStores::Make(std::unordered_map<const KRObject*, Record>& map, const KRObject* object) {
  if (Record* r = Live(map, object)) return *r;
  // References to unordered_map elements survive later insertions, so the returned record stays
  // valid until it is erased.
  Record& r = map[object];
  r.owner = HandleOfObject(object);
  return r;
}

ClientParticleSystem& ClientStores::ParticleSystem(const KRObject* object) { return Make(particles_, object); }
ClientParticleSystem* ClientStores::FindParticleSystem(const KRObject* object) { return Live(particles_, object); }
ClientLineSystem* ClientStores::FindLineSystem(const KRObject* object) { return Live(lines_, object); }
ClientPolyGrid* ClientStores::FindPolyGrid(const KRObject* object) { return Live(polygrids_, object); }
ClientCanvas& ClientStores::Canvas(const KRObject* object) { return Make(canvases_, object); }
ClientCanvas* ClientStores::FindCanvas(const KRObject* object) { return Live(canvases_, object); }

void ClientStores::Release(ClientParticleSystem& s) {
  while (s.head) Unlink(s, nullptr, s.head);
  // rateSystems_ counts the systems with a rate above 0, so it drops only if this one was counted.
  if (s.rate > 0) --rateSystems_;
  s.rate = 0;
}

void ClientStores::DropStale(const ObjectTable& table) {
  auto drop = [&table, this](auto& map) {
    for (auto it = map.begin(); it != map.end();) {
      // The stored handle has to lead back to the very address used as key; a removed or replaced
      // object fails this test.
      if (table.Lookup(it->second.owner) == it->first) {
        ++it;
      } else {
        Release(it->second);
        it = map.erase(it);
      }
    }
  };
  drop(particles_);
  drop(lines_);
  drop(polygrids_);
  drop(canvases_);
}

float ClientStores::NextRandom() {
  // The 32-bit state wraps by design. From 74565 the first step gives 575159264, a value of about
  // 0.134.
  random_ = 1664525u * random_ + 1013904223u;
  // 24 bits fit a float exactly, so the largest result is 16777215/16777216 and 1.0 is not
  // reached.
  return static_cast<float>(random_ >> 8) * (1.0f / 16777216.0f);
}

void ClientStores::SetupParticleSystem(const KRObject* object, const char* texture, float gravity, uint32_t flags,
                                       float size) {
  ClientParticleSystem& s = ParticleSystem(object);
  // A null texture keeps the earlier name.
  if (texture) s.texture.assign(texture, std::min<size_t>(std::strlen(texture), 127));
  s.gravity = gravity;
  s.flags = flags;
  s.particleSize = size;
  // Particles that do not expire would make steady emission pile up, so these flags switch the
  // rate off.
  if (flags & (kParticlesNeverAge | kParticlesFrozen)) {
    if (s.rate > 0) --rateSystems_;
    s.rate = 0;
    s.carry = 0;
  }
}

void ClientStores::SetParticleSystemRate(const KRObject* object, float rate) {
  ClientParticleSystem& s = ParticleSystem(object);
  const bool enabled = std::isfinite(rate) && rate > 0 && !(s.flags & (kParticlesNeverAge | kParticlesFrozen));
  // Only a change between off and on touches the counter: going from 50 to 80 keeps both the count
  // and the carried fraction.
  if (enabled != (s.rate > 0)) {
    rateSystems_ += enabled ? 1 : -1;
    s.carry = 0;
  }
  s.rate = enabled ? rate : 0;
}

KRParticle* ClientStores::TakeParticle() {
  if (!free_) {
    auto block = std::make_unique<KRParticle[]>(kBlockParticles);
    for (uint32_t i = 0; i < kBlockParticles; ++i) ReturnParticle(&block[i]);
    // Moving the unique_ptr does not move the array, so the free-list pointers into the block stay
    // valid.
    blocks_.push_back(std::move(block));
  }
  KRParticle* p = free_;
  free_ = p->next;
  return p;
}

void ClientStores::Unlink(ClientParticleSystem& s, KRParticle* prev, KRParticle* p) {
  (prev ? prev->next : s.head) = p->next;
  if (s.tail == p) s.tail = prev;
  --s.count;
  --live_;
  // Must come last, because ReturnParticle overwrites the next pointer read above.
  ReturnParticle(p);
}

KRParticle* ClientStores::AddParticle(const KRObject* object, const KRVector* pos, const KRVector* velocity,
                                      const KRVector* color, float lifetime) {
  ClientParticleSystem& s = ParticleSystem(object);
  const uint64_t cap = SystemCap(), total = 4 * cap;
  if (s.count >= cap || live_ >= total) {
    // At a limit the system gives up its own oldest particle. With a cap of 2048 the total is
    // 8192, so after four full systems a fifth, empty one has nothing to give up and gets null.
    if (s.head) Unlink(s, nullptr, s.head);
    if (!s.head && live_ >= total) return nullptr;
  }
  KRParticle* p = TakeParticle();
  *p = KRParticle{};
  p->size = s.particleSize;
  if (pos) p->pos = *pos;
  if (velocity) p->velocity = *velocity;
  if (color) p->color = *color;
  p->lifetime = p->totalLifetime = lifetime;
  (s.tail ? s.tail->next : s.head) = p;
  s.tail = p;
  ++s.count;
  ++live_;
  return p;
}

void ClientStores::AddParticles(const KRObject* object, uint32_t count, const KRVector& posMin,
                                const KRVector& posMax, const KRVector& velocityMin, const KRVector& velocityMax,
                                const KRVector& colorMin, const KRVector& colorMax, float lifetimeMin,
                                float lifetimeMax) {
  ClientParticleSystem& s = ParticleSystem(object);
  const uint64_t cap = SystemCap(), total = 4 * cap;
  if (s.rate > 0) {
    if (!std::isfinite(lifetimeMin) || !std::isfinite(lifetimeMax) || !(lifetimeMin > 0) || !(lifetimeMax > 0))
      return;
    // Each emitting system gets an equal part of the total, but no more than its cap: 8192 shared
    // by 8 systems is 1024 each.
    const uint64_t d = std::min<uint64_t>(total / std::max<uint32_t>(rateSystems_, 1), cap);
    // Rate times the longest lifetime estimates the steady population. With d = 1024, a lifetime
    // of 4 and a rate of 512 that is 2048, so the share is 0.5.
    const double share = std::min(1.0, double(d) / (double(std::max(lifetimeMin, lifetimeMax)) * double(s.rate)));
    const double g = share * count + s.carry;
    const double n = std::floor(g);
    // The fraction carries over to the next call: a share of 0.5 and batches of 5 give 2, then 3.
    s.carry = g - n;
    // Both counts are clamped before the unsigned subtraction, which would otherwise wrap to a
    // huge room.
    const uint64_t room = std::min(d - std::min<uint64_t>(s.count, d), total - std::min<uint64_t>(live_, total));
    count = static_cast<uint32_t>(std::min<double>(n, double(room)));
  }
  // A system never holds more than P particles: a larger batch would only recycle its own.
  count = static_cast<uint32_t>(std::min<uint64_t>(count, cap));
  auto lerp = [this](float lo, float hi) { return lo + (hi - lo) * NextRandom(); };
  for (uint32_t i = 0; i < count; ++i) {
    // Ten draws per particle in a fixed order; reordering them changes the result for a given
    // random state.
    KRVector p, v, c;
    p.x = lerp(posMin.x, posMax.x);
    v.x = lerp(velocityMin.x, velocityMax.x);
    c.x = lerp(colorMin.x, colorMax.x);
    p.y = lerp(posMin.y, posMax.y);
    v.y = lerp(velocityMin.y, velocityMax.y);
    c.y = lerp(colorMin.y, colorMax.y);
    p.z = lerp(posMin.z, posMax.z);
    v.z = lerp(velocityMin.z, velocityMax.z);
    c.z = lerp(colorMin.z, colorMax.z);
    const float life = lerp(lifetimeMin, lifetimeMax);
    AddParticle(object, &p, &v, &c, life);
  }
}

void ClientStores::RemoveParticle(const KRObject* object, KRParticle* particle) {
  ClientParticleSystem* s = FindParticleSystem(object);
  if (!s || !particle) return;
  KRParticle* prev = nullptr;
  // The list is singly linked, so the walk also finds the predecessor Unlink needs. A pointer not
  // in this system changes nothing.
  for (KRParticle* p = s->head; p; prev = p, p = p->next)
    if (p == particle) {
      Unlink(*s, prev, p);
      return;
    }
}

void ClientStores::UpdateParticleSystems(float dt) {
  // Written this way, the test rejects NaN as well as zero and negative steps.
  if (!(dt > 0)) return;
  for (auto& [object, s] : particles_) {
    if (s.flags & kParticlesFrozen) continue;
    const bool ages = !(s.flags & kParticlesNeverAge);
    const float dv = dt * s.gravity;
    KRParticle* prev = nullptr;
    for (KRParticle* p = s.head; p;) {
      // Saved first, because Unlink puts p on the free list and rewrites its next.
      KRParticle* next = p->next;
      // Velocity changes before position: from rest, gravity -10 and a step of 0.1 give a velocity
      // of -1 and a move of -0.1.
      p->velocity.y += dv;
      p->pos.x += dt * p->velocity.x;
      p->pos.y += dt * p->velocity.y;
      p->pos.z += dt * p->velocity.z;
      if (ages) {
        p->lifetime -= dt;
        if (!(p->lifetime > 0)) {
          Unlink(s, prev, p);
          p = next;
          continue;
        }
      }
      prev = p;
      p = next;
    }
  }
}

KRLine* ClientStores::AddLine(const KRObject* object, const KRLineInfo* info) {
  ClientLineSystem& s = Make(lines_, object);
  KRLine* line = new KRLine;
  if (info) line->info = *info;
  (s.tail ? s.tail->next : s.head) = line;
  s.tail = line;
  return line;
}

KRLine* ClientStores::NextLine(const KRObject* object, KRLine* line) {
  ClientLineSystem* s = FindLineSystem(object);
  if (!s) return nullptr;
  // Null starts the walk. Fetch the next line before removing the current one, since RemoveLine
  // deletes it.
  return line ? line->next : s->head;
}

void ClientStores::RemoveLine(const KRObject* object, KRLine* line) {
  ClientLineSystem* s = FindLineSystem(object);
  if (!s || !line) return;
  KRLine* prev = nullptr;
  for (KRLine* l = s->head; l; prev = l, l = l->next) {
    if (l != line) continue;
    (prev ? prev->next : s->head) = l->next;
    if (s->tail == l) s->tail = prev;
    delete l;
    return;
  }
}

void ClientStores::FreeLines(ClientLineSystem& s) {
  for (KRLine* l = s.head; l;) {
    KRLine* next = l->next;
    delete l;
    l = next;
  }
  s.head = s.tail = nullptr;
}

bool ClientStores::InitPolyGrid(const KRObject* object, uint32_t width, uint32_t height) {
  // 64-bit: in 32 bits the product of two large sides wraps to a small allocation.
  const uint64_t cells = uint64_t{width} * height;
  // 1024 x 1024 is exactly the limit and passes. The test precedes Make, so a refusal leaves an
  // existing grid as it was.
  if (cells > kMaxPolyGridCells) {
    LogMessage(1, "InitPolyGrid: %ux%u cells refused (at most %llu)", width, height,
               static_cast<unsigned long long>(kMaxPolyGridCells));
    return false;
  }
  ClientPolyGrid& g = Make(polygrids_, object);
  g.width = width;
  g.height = height;
  // Initialising again zeroes the heights but keeps the colours and textures.
  g.heights.assign(cells, 0);
  return true;
}

void ClientStores::RemoveObjectData(const KRObject* object) {
  auto drop = [object, this](auto& map) {
    // Finds records by address alone, without the owner check, so stale ones go too.
    if (auto it = map.find(object); it != map.end()) {
      Release(it->second);
      map.erase(it);
    }
  };
  drop(particles_);
  drop(lines_);
  drop(polygrids_);
  drop(canvases_);
}

void ClientStores::ResetForTest() {
  // Must precede lines_.clear(), which would lose the only pointers to the lines.
  for (auto& [object, system] : lines_) FreeLines(system);
  particles_.clear();
  lines_.clear();
  polygrids_.clear();
  canvases_.clear();
  blocks_.clear();
  // The free list points into the blocks just destroyed, so it has to be emptied with them.
  free_ = nullptr;
  live_ = 0;
  rateSystems_ = 0;
  random_ = 74565;
  capOverride_ = 0;
}

}  // namespace drev::compat
