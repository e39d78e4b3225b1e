#pragma once
// What the client's special objects hold, kept beside their object records: particle
// systems (pooled particles with per-system and overall caps and an emission budget),
// line systems, polygrids and canvases. Process-wide, main thread only; the snapshot
// extraction reads them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/server/interface/ikr_client.h"

// The engine's line record behind the interface's opaque KRLine.
struct KRLine {
  KRLineInfo info;
  KRLine* next = nullptr;
};

namespace drev::compat {

struct KRObject;
class ObjectTable;

// Particle-system flags.
constexpr uint32_t kParticlesNeverAge = 4;
constexpr uint32_t kParticlesFrozen = 8;

// Every record remembers the handle of the object it was made for: a record whose object
// has gone (removed without the client's remove slot, or a cleared world) is recognised
// and dropped even when a new object takes the old one's memory.
struct ClientParticleSystem {
  ObjectHandle owner = 0;
  std::string texture;  // at most 127 characters
  float gravity = 0;
  uint32_t flags = 0;
  float particleSize = 1.0f;
  KRParticle* head = nullptr;  // oldest first
  KRParticle* tail = nullptr;
  uint32_t count = 0;
  float rate = 0;  // emission rate, 0 = none
  double carry = 0;
  KRVector boundsMin, boundsMax;  // particle positions at the last snapshot
  bool boundsValid = false;
};

struct ClientLineSystem {
  ObjectHandle owner = 0;
  KRLine* head = nullptr;
  KRLine* tail = nullptr;
};

// Polygrids larger than this many cells are refused.
constexpr uint64_t kMaxPolyGridCells = uint64_t{1} << 20;

struct ClientPolyGrid {
  ObjectHandle owner = 0;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> heights;  // width x height, row-major
  std::array<PolyGridColor, 256> colors{};
  std::string texture;  // at most 255 characters
  std::string envMap;   // empty = none
  float textureInfo[4] = {};
};

struct ClientCanvas {
  ObjectHandle owner = 0;
  CanvasDrawFn fn = nullptr;
  void* userData = nullptr;
  float radius = 0;
};

class ClientStores {
 public:
  static ClientStores& Instance();
  ~ClientStores();

  // Records of the object (resolved in the calling thread's current table), created on
  // first use where the operation creates them.
  ClientParticleSystem& ParticleSystem(const KRObject* object);
  ClientParticleSystem* FindParticleSystem(const KRObject* object);
  ClientLineSystem* FindLineSystem(const KRObject* object);
  ClientPolyGrid* FindPolyGrid(const KRObject* object);
  ClientCanvas& Canvas(const KRObject* object);
  ClientCanvas* FindCanvas(const KRObject* object);

  // Particles.
  void SetupParticleSystem(const KRObject* object, const char* texture, float gravity, uint32_t flags, float size);
  KRParticle* AddParticle(const KRObject* object, const KRVector* pos, const KRVector* velocity,
                          const KRVector* color, float lifetime);
  // A batch drawn from the random source; with an emission rate the budget limits it.
  void AddParticles(const KRObject* object, uint32_t count, const KRVector& posMin, const KRVector& posMax,
                    const KRVector& velocityMin, const KRVector& velocityMax, const KRVector& colorMin,
                    const KRVector& colorMax, float lifetimeMin, float lifetimeMax);
  void RemoveParticle(const KRObject* object, KRParticle* particle);
  void SetParticleSystemRate(const KRObject* object, float rate);
  // Moves and ages every particle; expired particles go back to the pool.
  void UpdateParticleSystems(float dt);

  // Lines.
  KRLine* AddLine(const KRObject* object, const KRLineInfo* info);
  KRLine* NextLine(const KRObject* object, KRLine* line);
  void RemoveLine(const KRObject* object, KRLine* line);

  // Polygrids: false (nothing changed) when width x height is above the cap.
  bool InitPolyGrid(const KRObject* object, uint32_t width, uint32_t height);

  // Drops every record of the object (before the object is removed).
  void RemoveObjectData(const KRObject* object);
  // Drops the records whose objects are no longer live in the table (once a frame, on the
  // client table), returning their particles and lines.
  void DropStale(const ObjectTable& table);

  const std::unordered_map<const KRObject*, ClientParticleSystem>& ParticleSystems() const { return particles_; }

  // Pool figures.
  uint32_t SystemCap() const;  // P
  uint64_t LiveParticles() const { return live_; }
  uint32_t RateSystems() const { return rateSystems_; }
  size_t PoolBlocks() const { return blocks_.size(); }

  // The process-wide random source: state' = 1664525 state + 1013904223, value in [0, 1).
  float NextRandom();
  uint32_t RandomState() const { return random_; }

  // Tests: a given P (0 goes back to the tunable), and everything emptied.
  void SetSystemCapForTest(uint32_t cap) { capOverride_ = cap; }
  void ResetForTest();

 private:
  template <typename Record>
  Record* Live(std::unordered_map<const KRObject*, Record>& map, const KRObject* object);
  template <typename Record>
  Record& Make(std::unordered_map<const KRObject*, Record>& map, const KRObject* object);
  void Release(ClientParticleSystem& s);
  void Release(ClientLineSystem& s) { FreeLines(s); }
  void Release(ClientPolyGrid&) {}
  void Release(ClientCanvas&) {}

  KRParticle* TakeParticle();
  void ReturnParticle(KRParticle* p) {
    p->next = free_;
    free_ = p;
  }
  // Unlinks the particle (whose predecessor is prev, null for the head) and returns it.
  void Unlink(ClientParticleSystem& s, KRParticle* prev, KRParticle* p);
  void FreeLines(ClientLineSystem& s);

  std::unordered_map<const KRObject*, ClientParticleSystem> particles_;
  std::unordered_map<const KRObject*, ClientLineSystem> lines_;
  std::unordered_map<const KRObject*, ClientPolyGrid> polygrids_;
  std::unordered_map<const KRObject*, ClientCanvas> canvases_;
  std::vector<std::unique_ptr<KRParticle[]>> blocks_;
  KRParticle* free_ = nullptr;
  uint64_t live_ = 0;
  uint32_t rateSystems_ = 0;
  uint32_t random_ = 74565;
  uint32_t capOverride_ = 0;
};

// The per-system cap P from VORLEN_MAX_PARTICLES (read once): unset, unparsable or not
// above 0 gives 2048.
uint32_t ParticleCapFromText(const char* text);

}  // namespace drev::compat
