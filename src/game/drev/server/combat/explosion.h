#pragma once
// Explosion: area damage once (full to a quarter of the radius, falling to nothing at the
// radius; characters behind world geometry are spared) and, optionally, lingering damage
// for a while; its blast shows on the clients as effect 36. Levels start it with START or
// ON; projectiles make one at an impact with area or lingering damage. Mine: an explosion
// that a character sets off by touching it, after a delay; its look is effect 40.
#include <cstdint>

#include "drev/server/game_base.h"
#include "object_plugin.h"
#include "drev/server/objects/timers_flares.h"

struct ExplosionFX;
// Sends the explosion effect (impact effect, radius, place) as an instant message at its
// position, to every client.
void SendExplosionFX(const ExplosionFX& fx);

// The explosion's level-editor plug-in: nothing offered (the running game never asks it).
class CExplosionPlugin : public IObjectPlugin {};

class Explosion : public GameBase {
 public:
  Explosion();
  ~Explosion() override;

  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;
  KRVector GetDebugBoxColor() override { return {0, 0, 1}; }
  virtual void Start(ObjectHandle damager);

  void SetupFromAmmo(ObjectHandle shooter, int32_t ammoId);
  void AreaDamage();
  void ProgressiveDamage();
  // The shielding filter: solid world geometry blocks.
  static bool BlastBlockerFilter(ObjectHandle object);
  // The share of the maximum damage at the distance (1 within a quarter of the radius).
  static float FallOff(float dist, float radius);

  // Fields a level object or a test sets.
  float damageRadius = 200;
  float maxDamage = 200;
  int32_t damageType = 0;
  int32_t removeWhenDone = 1;
  uint8_t impactFX = 255;
  float progDamage = 0;
  float progLifetime = 0;
  float progDuration = 0;
  float progRadius = 0;
  int32_t progDamageType = 0;
  ObjectHandle Damager() const { return damager_; }
  const CTimer& Timer() const { return timer_; }

 protected:
  void ReadProperties();
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);
  void DamageAround(float radius, int32_t type, float amount, float duration, bool fallOff);
  void RemoveOnce();

  ObjectHandle damager_ = 0;
  KRVector position_;
  CTimer timer_;
  bool removed_ = false;
};

class Mine : public Explosion {
 public:
  Mine();
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  KRVector GetDebugBoxColor() override { return {0.5f, 0.5f, 0}; }

  float activateDelay = 0.2f;
  KRVector dims{25, 25, 25};
  int32_t moveToFloor = 1;
  // Set off and counting down: a character standing on the mine touches it every tick,
  // which must not put the blast off again and again.
  bool setOff = false;
  float mineRadius = 0;
};

extern const ServerClassRecord Explosion_ClassRecord;
extern const ServerClassRecord Mine_ClassRecord;
