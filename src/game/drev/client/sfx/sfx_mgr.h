#pragma once
// CSFXMgr: the client's effect manager. It makes every effect (from an object's effect
// message, from a create struct client code filled, or for game message 231), keeps each in
// the list of its SFX id (the camera effect in a list of its own), updates them once per
// client step and deletes them when they ask to go, when their server object goes or when
// the world is left. The client shell owns one; the last one initialised is the process's
// current manager, which effects use to make their sub-effects.
#include <cstdint>

#include "drev/client/sfx/client_physics.h"
#include "ikr_client.h"
#include "drev/client/sfx/sfx_host.h"
#include "drev/client/sfx/sfx_list.h"
#include "drev/client/sfx/special_fx.h"

class CSFXMgr;
// Makes one effect object of a class (constructed, not initialised); null when unavailable.
using SFXFactoryFn = CSpecialFX* (*)();

class CSFXMgr {
 public:
  static constexpr int kNumSFXLists = kSFXIdCount;  // ids 0..45
  static constexpr uint32_t kCameraListSize = 20;

  CSFXMgr() = default;
  ~CSFXMgr();
  CSFXMgr(const CSFXMgr&) = delete;
  CSFXMgr& operator=(const CSFXMgr&) = delete;

  // Becomes the current manager, then (false for a null client) stores the client and
  // allocates every list not yet allocated with its capacity (at most 500), then the camera
  // list. A list that cannot be allocated stays empty and refuses effects.
  bool Init(IKRClient* client);
  bool IsInitialized() const { return client_ != nullptr; }
  IKRClient* GetClient() const { return client_; }
  // The client shell's services (null: the neutral host).
  void SetHost(SFXHost* host) { host_ = host; }
  SFXHost& Host();

  // The factory: makes the effect of the id, initialises it from the struct or else the
  // message (neither: no initialisation), creates its object and stores it. Null for ids
  // outside 1..45, when any step fails (the effect is terminated and deleted) or when no list
  // takes it. The manager owns what it returns.
  CSpecialFX* CreateSFX(uint8_t id, const SFXCREATESTRUCT* cs, IKRMessage* msg = nullptr, ObjectHandle serverObject = 0);

  // The router of an object's effect message (object 0 for an effect at a place).
  void HandleSFXMsg(ObjectHandle serverObject, IKRMessage* msg);
  // Game message 231: SFX id, object, then the effect's payload.
  void HandleObjectFXMsg(IKRMessage* msg);
  void OnObjectRemove(ObjectHandle object);
  void OnTouchNotify(ObjectHandle object, CollisionInfo* info, float force);
  // A key string of the client's animation of an object: every effect bound to that object
  // (as its server object) gets it.
  void OnModelKey(ObjectHandle object, ArgList* args);
  // Every effect asked to go, then one update pass deletes them (the camera list stays).
  void RemoveAll();
  void UpdateSpecialFX();
  // The first live character effect bound to the server object, or null.
  CSpecialFX* FindCharacterFX(ObjectHandle serverObject);
  // The first effect in the id's list bound to the server object, or null.
  CSpecialFX* FindFX(uint8_t id, ObjectHandle serverObject);

  CSFXList& List(int id) { return lists_[id]; }
  CSFXList& Cameras() { return cameras_; }
  // 0 the normal set, 1 the liquid set (the client shell sets both every step).
  ClientPhysicsState& Physics(int which) { return which ? ClientPhysicsState::Liquid() : ClientPhysicsState::Normal(); }

  // The list capacity of an id before the 500 cap (0 for ids outside 0..45).
  static uint32_t ListCapacity(int id);
  // The manager initialised last (null once it is destroyed).
  static CSFXMgr* Current();
  // Replaces the factory of an id (tests, and effect families that arrive later); returns
  // the previous one. Ids outside 1..45 are ignored (null).
  static SFXFactoryFn SetFactory(uint8_t id, SFXFactoryFn factory);
  // Whether the router logged the "not routed" line for the id (ids below 32).
  static bool WasUnroutedLogged(uint8_t id);

 private:
  void UpdateList(CSFXList& list);

  IKRClient* client_ = nullptr;
  SFXHost* host_ = nullptr;
  CSFXList lists_[kNumSFXLists];
  CSFXList cameras_;
};

// The effects' view of their surroundings: the current manager, its host and client.
namespace sfx {
CSFXMgr* Manager();
SFXHost& Host();
// The client shell's frame time.
float FrameTime();
// Whether VORLEN_CINE_TRACE is set (read once).
bool CineTrace();
}  // namespace sfx
